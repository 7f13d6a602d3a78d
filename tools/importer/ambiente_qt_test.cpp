/*
 * Forwards to the shared test helper of the same name.
 */
#include "tests/support/aplicacao_qt.h"
#include "tools/importer/teste_qt.h"

namespace sondrel {

void GarantirQApplication() {
    testes::GarantirQApplication();
}

}  // namespace sondrel

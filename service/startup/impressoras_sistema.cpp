#include "service/startup/impressoras_sistema.h"

#include "platform/report/documento_preparado.h"

namespace service {

std::vector<std::string> ListaImpressorasSistema() {
    return platform::report::ImpressorasCUPS();
}

}  // namespace service

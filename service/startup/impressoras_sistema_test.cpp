#include "service/startup/impressoras_sistema.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace service {
namespace {

TEST(ImpressorasSistema, SemAgendadorNenhumaImpressora) {
    // A scheduler that does not answer is no failure: the machine has no printers.
    setenv("CUPS_SERVER", "/nonexistent/tovrin-cups.sock", 1);
    EXPECT_TRUE(ListaImpressorasSistema().empty());
    unsetenv("CUPS_SERVER");
}

TEST(ImpressorasSistema, ImpressoraTovrinPeloNomeIgnorandoCaixa) {
    EXPECT_TRUE(VerificaImpressoraTovrinExiste({"HP", "tovrin"}));
    EXPECT_FALSE(VerificaImpressoraTovrinExiste({"HP", "TOVRIN 2"}));
}

}  // namespace
}  // namespace service

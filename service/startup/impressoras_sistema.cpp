/*
 * Gets the printer list from CUPS and looks for the TOVRIN queue by its whole name, so "TOVRIN 2"
 * does not match.
 */
#include "service/startup/impressoras_sistema.h"

#include "platform/report/documento_preparado.h"
#include "service/text/texto_ascii.h"

namespace service {

std::vector<std::string> ListaImpressorasSistema() {
    return platform::report::ImpressorasCUPS();
}

bool VerificaImpressoraTovrinExiste(const std::vector<std::string>& impressoras) {
    for (const auto& nome : impressoras)
        if (IguaisIgnorandoCaixa(nome, "TOVRIN")) return true;
    return false;
}

}  // namespace service

#include "service/impressoras_sistema.h"

#include <cups/cups.h>

namespace service {

std::vector<std::string> ListaImpressorasSistema() {
    cups_dest_t* destinos = nullptr;
    const int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &destinos);
    std::vector<std::string> nomes;
    for (int i = 0; i < n; ++i) {
        // Instances are option sets of one queue, not printers of their own.
        if (destinos[i].instance) continue;
        nomes.emplace_back(destinos[i].name);
    }
    cupsFreeDests(n, destinos);
    return nomes;
}

}  // namespace service

#pragma once
// The printers installed on this machine, as the print system (CUPS) lists
// them. The programs register it as the printer lister of the service
// (DefinirListadorImpressoras), so the printer list and the connector's
// login payload name the same printers.
#include <string>
#include <vector>

namespace service {

// Queue names in the print system's order; none when no scheduler answers.
std::vector<std::string> ListaImpressorasSistema();

// True when one of `impressoras` is named "TOVRIN", ignoring case.
bool VerificaImpressoraTovrinExiste(const std::vector<std::string>& impressoras);

}  // namespace service

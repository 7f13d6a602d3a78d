#pragma once
// Renders events through the DANFE component (in a unit of its own: the
// document model and the event model cannot share one).
#include <string>
#include <vector>

#include "nfe/issuing/events/evento_danfe_dados.h"

namespace nfe::teste {

// The PDF file of the first event, written into `pasta`.
std::string PDFEventos(const std::vector<printouts::EventoDANFE>& eventos,
                       const std::string& pasta);

}  // namespace nfe::teste

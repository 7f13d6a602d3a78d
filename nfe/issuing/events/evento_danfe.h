#pragma once
// What the event printout reads of one event entry.
#include "nfe/issuing/events/evento_danfe_dados.h"
#include "nfe/issuing/events/inf_evento.h"

namespace nfe {

printouts::EventoDANFE EventoParaImpressao(const TInfEventoCollectionItem& AEvento);

}  // namespace nfe

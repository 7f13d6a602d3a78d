#pragma once
// What the event printout reads of one event entry.
#include "nfe/issuing/events/inf_evento.h"
#include "nfe/issuing/events/evento_danfe_dados.h"

namespace nfe {

printouts::TEventoDANFE EventoParaImpressao(const TInfEventoCollectionItem& AEvento);

}  // namespace nfe

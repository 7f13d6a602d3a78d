#pragma once
// The pacing of transmissions: one emitter's documents of one type go to the
// authority at least a second apart, whatever worker sends them.
#include <string>

#include "service/core/enumeracoes.h"

namespace service {

// Returns once a whole second has passed since the last transmission of this
// emitter and document type (at once for the first), recording now as the
// last one. Different emitters or types never wait for each other.
void AguardaTempoProxEnvio(const std::string& cnpj, TTipoDocumentoFiscal tipo);

}  // namespace service

#pragma once
// One row picked by a queue selection, and a selection (ascending row id).
#include <string>
#include <vector>

#include "service/core/enumeracoes.h"

namespace service {

struct TProxDocProcessar {
    TTipoDocumentoFiscal TipoDoc = TTipoDocumentoFiscal::tdfDesconhecido;
    int ID = 0;  // rows with an id of 0 or less are skipped
    tAcao Acao = tAcao::taDesconhecida;
    TTipoProcessamento TipoProcessamento = TTipoProcessamento::tpComum;
    std::string HASH;  // left empty by the selections
};

using TProximosDocProcessar = std::vector<TProxDocProcessar>;

}  // namespace service

#pragma once
// Kept apart from the document model: the event model declares types of the
// same names, so the code that fills this includes the event headers only.
#include <string>
#include <vector>

#include "dfe/conversao_dfe.h"
#include "platform/util/currency.h"
#include "platform/util/data_hora.h"

namespace printouts {

using platform::Currency;

// What the event printout reads of one event and of the authority's result
// (the NF-e component fills it from its event list).
struct EventoDANFE {
    std::string Id;
    dfe::TFdkTipoAmbiente tpAmb = dfe::TFdkTipoAmbiente::taProducao;
    int cOrgao = 0;
    std::string chNFe;
    platform::TDateTime dhEvento = 0;
    dfe::TFdkTipoEvento tpEvento = dfe::TFdkTipoEvento::teNaoMapeado;
    std::string TipoEvento;  // the six-digit code
    std::string DescEvento;  // the type's text
    int nSeqEvento = 0;
    std::string versaoEvento;
    // Detail.
    std::string descEvento;
    std::string xCondUso;
    std::string xCorrecao;
    std::string xJust;
    std::string chNFeRef;
    std::string destCNPJCPF;
    Currency vNF, vICMS, vST;
    std::string idPedidoCancelado;
    platform::TDateTime dhEntrega = 0;
    std::string nDoc;
    std::string xNome;
    std::string xJustMotivo;
    std::vector<std::string> autXML;  // CNPJ or CPF of each authorised party
    // Result.
    int cStat = 0;
    std::string xMotivo;
    std::string nProt;
    platform::TDateTime dhRegEvento = 0;
};

}  // namespace printouts

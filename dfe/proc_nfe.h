#pragma once
// The processed NF-e ("nfeProc"): the authorisation data of one NF-e (the
// fields of its protocol) and the texts it is composed from. The NF-e
// document model keeps one per document as its procNFe.
#include <string>

#include "dfe/conversao_dfe.h"
#include "dfe/gerador.h"
#include "platform/util/data_hora.h"

namespace dfe {

class TProcNFe {
  public:
    TGerador Gerador;

    std::string PathNFe;
    std::string PathRetConsReciNFe;
    std::string PathRetConsSitNFe;
    TFdkTipoAmbiente tpAmb = TFdkTipoAmbiente::taProducao;
    std::string verAplic;
    std::string chNFe;
    platform::TDateTime dhRecbto = 0;
    std::string nProt;  // empty until the document is authorised
    std::string digVal;
    int cStat = 0;
    std::string xMotivo;
    std::string Versao;
    int cMsg = 0;
    std::string xMsg;
    std::string XML_NFe;   // the signed NF-e text
    std::string XML_prot;  // the protocol element text

    // Copies every input field, the texts included; the generator is left alone.
    void Assign(const TProcNFe& Source);
    // Composes the "nfeProc" into Gerador.ArquivoFormatoXML; true when no alert
    // was recorded. A document without its protocol is an alert: nothing is
    // ever stored as processed without one.
    bool GerarXML();
};

}  // namespace dfe

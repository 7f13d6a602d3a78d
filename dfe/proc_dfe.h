#pragma once
// Processed documents: the signed document joined with the authority's
// protocol ("nfeProc", "mdfeProc").
#include <string>

#include "dfe/conversao_dfe.h"
#include "dfe/gerador.h"
#include "dfe/proc_nfe.h"
#include "platform/util/data_hora.h"

namespace dfe {

// Processed document of any family, plain text composition.
class TProcDFe {
  public:
    // ANameSpace goes into the root tag as it is ("xmlns=\"...\"").
    TProcDFe(std::string AVersao, std::string AtagDFe, std::string AtagGrupo,
             std::string ANameSpace)
        : Versao(std::move(AVersao)),
          tagDFe(std::move(AtagDFe)),
          tagGrupo(std::move(AtagGrupo)),
          NameSpace(std::move(ANameSpace)) {}

    std::string PathDFe, PathRetConsReciDFe, PathRetConsSitDFe;
    std::string Id;
    TFdkTipoAmbiente tpAmb = TFdkTipoAmbiente::taHomologacao;
    std::string verAplic;
    std::string chDFe;
    platform::TDateTime dhRecbto = 0;
    std::string nProt;
    std::string digVal;
    int cStat = 0;
    std::string xMotivo;
    int cMsg = 0;
    std::string xMsg;
    std::string XML_DFe;
    std::string XML_prot;

    std::string Versao, tagDFe, tagGrupo, NameSpace;

    void Assign(const TProcDFe& Source);
    // Empty when it cannot be composed; raises when files or fields it must
    // read are missing.
    std::string GerarXML();
};

// The state of the protocol's time zone: the first two letters of verAplic,
// or for a virtual authority ("SV...") the state of the key's first two digits.
std::string UFDoProtocolo(const std::string& verAplic, const std::string& chave);

}  // namespace dfe

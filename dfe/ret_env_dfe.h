#pragma once
// Answer to a batch submission (receipt, or the synchronous result's header).
#include <string>

#include "dfe/conversao_dfe.h"
#include "platform/util/data_hora.h"

namespace dfe {

struct TInfRec {
    std::string nRec;
    platform::TDateTime dhRecbto = 0;
    int tMed = 0;
};

class TretEnvDFe {
  public:
    std::string versao;
    TFdkTipoAmbiente tpAmb = TFdkTipoAmbiente::taHomologacao;
    int cStat = 0;
    int cUF = 0;
    std::string verAplic;
    std::string xMotivo;
    TInfRec infRec;
    std::string XmlRetorno;

    bool LerXml();
};

}  // namespace dfe

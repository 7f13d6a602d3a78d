#pragma once
// Service-status request and answer, shared by the NF-e and MDF-e families.
#include <string>

#include "dfe/conversao_dfe.h"
#include "platform/util/data_hora.h"

namespace dfe {

class TConsStatServ {
  public:
    // AtagGrupoMsg: "" for NF-e, "MDFe" for MDF-e; ANameSpace goes into the
    // root tag as it is ("xmlns=\"...\"").
    TConsStatServ(std::string AVersao, bool AGerarcUF, std::string AtagGrupoMsg,
                  std::string ANameSpace)
        : Versao(std::move(AVersao)),
          NameSpace(std::move(ANameSpace)),
          tagGrupoMsg(std::move(AtagGrupoMsg)),
          GerarcUF(AGerarcUF) {}

    TFdkTipoAmbiente tpAmb = TFdkTipoAmbiente::taHomologacao;
    int cUF = 0;
    std::string Versao;
    std::string NameSpace;
    std::string tagGrupoMsg;
    bool GerarcUF = true;

    std::string GerarXML() const;
    std::string ObterNomeArquivo() const;
};

class TRetConsStatServ {
  public:
    explicit TRetConsStatServ(std::string AtagGrupoMsg = "")
        : tagGrupoMsg(std::move(AtagGrupoMsg)) {}

    std::string versao;
    TFdkTipoAmbiente tpAmb = TFdkTipoAmbiente::taHomologacao;
    std::string verAplic;
    int cStat = 0;
    std::string xMotivo;
    int cUF = 0;
    platform::TDateTime dhRecbto = 0;
    int tMed = 0;
    platform::TDateTime dhRetorno = 0;
    std::string xObs;
    std::string tagGrupoMsg;
    std::string XmlRetorno;

    // False for an empty or unreadable answer, or one without a valid tpAmb.
    bool LerXml();
};

}  // namespace dfe

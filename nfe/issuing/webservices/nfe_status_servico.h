#pragma once
// Whether the authority's NF-e (or NFC-e) services are in operation (107).
#include <string>

#include "nfe/issuing/webservices/nfe_web_service.h"

namespace nfe {

// Host part of the shared authority's addresses (a setting).
inline constexpr const char* kDominioSVRS = "svrs.rs.gov.br";

class TNFeStatusServico : public TNFeWebService {
  public:
    explicit TNFeStatusServico(DonoNFe& AOwner);
    std::string ClassName() const override { return "TNFeStatusServico"; }
    void Clear() override;

    std::string DominioSVRS = kDominioSVRS;

    std::string versao;
    TFdkTipoAmbiente tpAmb = TFdkTipoAmbiente::taHomologacao;
    std::string verAplic;
    int cStat = 0;
    std::string xMotivo;
    int cUF = 0;
    platform::TDateTime dhRecbto = 0;
    int TMed = 0;
    platform::TDateTime dhRetorno = 0;
    std::string xObs;

  protected:
    void DefinirURL() override;
    void DefinirServicoEAction() override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    std::string GerarMsgLog() override;
    std::string GerarMsgErro(const std::exception&) override;
};

// The minutes between the moment a local date-time text with its UTC offset
// ("2026-01-12T11:27:13-03:00", "...Z") denotes and `agora`; false when the
// text carries no offset.
bool MinutosDeDiferenca(const std::string& dataHoraXml, std::chrono::system_clock::time_point agora,
                        long long& minutos);

}  // namespace nfe

#pragma once
// The generic send of a ready-made message to a caller-given address, on the
// web-service base of a family (NF-e, GTIN).
#include <exception>
#include <string>

#include "dfe/mensagens_util.h"
#include "nfe/issuing/webservices/nfe_web_service.h"

namespace nfe {

template <class TBase>
class EnvioWebServiceComum : public TBase {
  public:
    using TBase::TBase;
    void Clear() override {
        TBase::Clear();
        Versao.clear();
    }

    std::string XMLEnvio;
    std::string URLEnvio;
    std::string SoapActionEnvio;
    // The versao attribute of the message's root.
    std::string Versao;

  protected:
    void DefinirURL() override { this->FPURL = URLEnvio; }
    void DefinirServicoEAction() override {
        // The caller gives the action; it names the service as well.
        if (this->FPSoapAction.empty()) this->FPSoapAction = SoapActionEnvio;
        this->FPServico = this->FPSoapAction;
    }
    void DefinirDadosMsg() override {
        auto doc = dfe::LerDocumentoResposta(XMLEnvio);
        Versao = doc ? dfe::AtributoNo(doc->Root(), "versao") : "";
        this->FPDadosMsg = XMLEnvio;
    }
    bool TratarResposta() override {
        this->FPRetWS = ExtrairResposta(this->FPRetornoWS, {"Body"});
        this->VerificarSemResposta();
        return true;
    }
    std::string GerarVersaoDadosSoap() override {
        return "<versaoDados>" + Versao + "</versaoDados>";
    }
    std::string GerarMsgErro(const std::exception&) override {
        return "WebService: " + this->FPServico + CRLF + "- Inativo ou Inoperante tente novamente.";
    }
};

}  // namespace nfe

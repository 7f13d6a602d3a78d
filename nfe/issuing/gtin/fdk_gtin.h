/*
 * Declares a document component that owns its settings and its web services. TFdkGTIN creates a
 * TConfiguracoesGTIN and a WebServicesGTIN, whose services hold a reference back to the component
 * and use it to find their address and report their status. TGTINWebService holds what the
 * services share, and TGTINConsulta adds the request, the parsing and the result fields. A caller
 * sets up Configuracoes(), calls Consultar and then reads WebServices().Consulta.
 */
#pragma once
// The GTIN lookup: a small document component of its own that asks the
// authorities' GTIN registry what is registered for one product barcode.
#include <functional>
#include <memory>
#include <string>

#include "dfe/configuracoes.h"
#include "dfe/dfe_web_service.h"
#include "dfe/fdk_dfe.h"
#include "nfe/issuing/webservices/envio_web_service.h"

namespace nfe {

enum class TLayOutGTIN { LayGTINConsulta };
enum class TSchemaGTIN { schErro, schconsGTIN };
// The number of the enumerator is what GravarIni stores, so existing entries must keep their
// position; ve100 is 0.
enum class TVersaoGTIN { ve100 };
// The state shown by TFdkGTIN::Status: idle between calls, otherwise the service that is running.
enum class TStatusFdkGTIN { stGTINIdle, stGTINConsulta, stGTINEnvioWebService };

namespace FdkGTINConversao {
std::string LayOutToServico(TLayOutGTIN valor);
// EFdkException "Valor string inválido para TLayOutGTIN: " + the text for any other.
TLayOutGTIN ServicoToLayOut(const std::string& texto);
TSchemaGTIN LayOutToSchema(TLayOutGTIN valor);
}  // namespace FdkGTINConversao
std::string SchemaGTINToStr(TSchemaGTIN valor);
double VersaoGTINToDbl(TVersaoGTIN valor);

class TGeralConfGTIN : public dfe::TGeralConf {
  public:
    using dfe::TGeralConf::TGeralConf;
    TVersaoGTIN VersaoDF = TVersaoGTIN::ve100;
    void Assign(const dfe::TGeralConf& Source) override;
    void GravarIni(dfe::IniMemoria& AIni) const override;
    void LerIni(const dfe::IniMemoria& AIni) override;
};

class TArquivosConfGTIN : public dfe::TArquivosConf {
  public:
    using dfe::TArquivosConf::TArquivosConf;
    std::string PathGTIN;
    std::string GetPathGTIN(const std::string& CNPJ = "", const std::string& IE = "",
                            platform::TDateTime Data = 0);
    void Assign(const dfe::TArquivosConf& Source) override;
    void GravarIni(dfe::IniMemoria& AIni) const override;
    void LerIni(const dfe::IniMemoria& AIni) override;
};

class TConfiguracoesGTIN : public dfe::TConfiguracoes {
  public:
    explicit TConfiguracoesGTIN(platform::TFdkComponent* AOwner = nullptr);
    TGeralConfGTIN& Geral() const {
        // The downcast relies on CreateGeralConf building a TGeralConfGTIN; a change to that
        // factory has to be matched here. Arquivos() depends on CreateArquivosConf in the same
        // way.
        return static_cast<TGeralConfGTIN&>(dfe::TConfiguracoes::Geral());
    }
    TArquivosConfGTIN& Arquivos() const {
        return static_cast<TArquivosConfGTIN&>(dfe::TConfiguracoes::Arquivos());
    }

  protected:
    std::unique_ptr<dfe::TGeralConf> CreateGeralConf() override;
    std::unique_ptr<dfe::TArquivosConf> CreateArquivosConf() override;
};

class TFdkGTIN;

class TGTINWebService : public dfe::TDFeWebService {
  public:
    explicit TGTINWebService(TFdkGTIN& AOwner);
    std::string ClassName() const override { return "TGTINWebService"; }
    void Clear() override;

  protected:
    // A typed reference to the owner, through which the service reaches SetStatus and the layout
    // lookup. The component must outlive the service, which holds because it owns it.
    TFdkGTIN& FPGTIN;
    // The status announced when the service starts. Derived classes set it in Clear, after the
    // inherited Clear.
    TStatusFdkGTIN FPStatus = TStatusFdkGTIN::stGTINIdle;
    TLayOutGTIN FPLayout = TLayOutGTIN::LayGTINConsulta;

    void InicializarServico() override;
    void DefinirURL() override;
    void FinalizarServico() override;
};

class TGTINConsulta : public TGTINWebService {
  public:
    explicit TGTINConsulta(TFdkGTIN& AOwner) : TGTINWebService(AOwner) {}
    std::string ClassName() const override { return "TGTINConsulta"; }
    void Clear() override;

    const std::string& GTIN() const { return FGTIN; }
    // Only the digits are kept.
    void SetGTIN(const std::string& AValue);

    // The fields from here to CEST hold the last answer. Clear empties them and TratarResposta
    // fills them, so copy what is needed before the next query.
    std::string versao;
    std::string verAplic;
    int cStat = 0;
    std::string xMotivo;
    platform::TDateTime dhResp = 0;
    int tpGTIN = 0;
    std::string xProd;
    // Either empty or exactly eight characters after a parsed answer.
    std::string NCM;
    std::string CEST;
    // This and UF come from the configuration, not from the reply.
    dfe::TFdkTipoAmbiente TpAmb = dfe::TFdkTipoAmbiente::taHomologacao;
    std::string UF;

  protected:
    void DefinirURL() override;
    void DefinirServicoEAction() override;
    void DefinirDadosMsg() override;
    void DefinirEnvelopeSoap() override;
    bool TratarResposta() override;
    std::string GerarMsgLog() override;
    std::string GerarPrefixoArquivo() override;

  private:
    // Digits only, with no check of length or check digit; it survives Clear, so it can be set
    // before the service runs.
    std::string FGTIN;
};

class TGTINEnvioWebService : public EnvioWebServiceComum<TGTINWebService> {
  public:
    explicit TGTINEnvioWebService(TFdkGTIN& AOwner);
    std::string ClassName() const override { return "TGTINEnvioWebService"; }
    void Clear() override;
};

// Groups the services of one component, all built with the same owner. The owner is still under
// construction at that point, so their constructors should do no more than keep the reference.
class WebServicesGTIN {
  public:
    explicit WebServicesGTIN(TFdkGTIN& AOwner) : Consulta(AOwner), EnvioWebService(AOwner) {}
    TGTINConsulta Consulta;
    TGTINEnvioWebService EnvioWebService;
};

class TFdkGTIN : public dfe::TFdkDFe {
  public:
    TFdkGTIN();
    TConfiguracoesGTIN& Configuracoes() const {
        return static_cast<TConfiguracoesGTIN&>(dfe::TFdkDFe::Configuracoes());
    }
    WebServicesGTIN& WebServices() { return *FWebServices; }

    bool Consultar(const std::string& aGTIN);
    TStatusFdkGTIN Status() const { return FStatus; }
    void SetStatus(TStatusFdkGTIN NewStatus);
    // Called without arguments after a change of status; the handler reads Status() for the new
    // value. A full query fires it twice, on entering stGTINConsulta and on returning to idle. It
    // may be left empty.
    std::function<void()> OnStatusChangeGTIN;

    // The service-address lookup of a layout with the configured state,
    // environment and version; its version written "0.00"; the schema file
    // of the layout (empty when there is none).
    using dfe::TFdkDFe::LerServicoDeParams;
    using dfe::TFdkDFe::LerVersaoDeParams;
    void LerServicoDeParams(TLayOutGTIN LayOutServico, double& Versao, std::string& URL);
    std::string LerVersaoDeParams(TLayOutGTIN LayOutServico);
    std::string GerarNomeArqSchema(TLayOutGTIN LayOutServico, double VersaoServico);
    // Gives schErro for whatever text it gets, even a consGTIN document.
    static TSchemaGTIN IdentificaSchema(const std::string&) { return TSchemaGTIN::schErro; }

    std::string NomeServicoToNomeSchema(const std::string& NomeServico) override;
    std::string GetNomeModeloDFe() override { return "GTIN"; }
    std::string GetNameSpaceURI() override;

  private:
    // Declared before FStatus and therefore constructed earlier, so a service constructor must not
    // call SetStatus, which would read a status not yet initialised.
    std::unique_ptr<WebServicesGTIN> FWebServices;
    TStatusFdkGTIN FStatus = TStatusFdkGTIN::stGTINIdle;
};

}  // namespace nfe

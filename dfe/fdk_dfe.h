#pragma once
// Common base of the document components: owns the configuration and the
// certificate and signing facade, resolves service addresses from the
// service-address table, finds schema files, saves XML files and turns
// failures into document exceptions through an optional log hook.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dfe/configuracoes.h"
#include "dfe/dfe_ssl.h"
#include "dfe/fdk_exception.h"
#include "dfe/ini_memoria.h"
#include "platform/util/fdk_component.h"

namespace platform::mail {
class TFdkMail;
}

namespace dfe {

// The text as it is written to a file or sent: the marker "<-><->" removed,
// and an XML declaration of UTF-8 in front unless it already declares UTF-8.
std::string PrepararConteudoXML(const std::string& ConteudoXML, bool ConteudoEhUTF8);

// Writes a file readable by its owner only; false when `exclusivo` and the
// name is taken. Other failures raise std::runtime_error.
bool GravarArquivoDoDono(const std::string& caminho, const std::string& texto, bool exclusivo);

class TFdkDFe : public platform::TFdkComponent {
  public:
    using FabricaConfiguracoes = std::function<std::unique_ptr<TConfiguracoes>(TFdkDFe&)>;

    TFdkDFe();
    ~TFdkDFe() override;
    TFdkDFe(const TFdkDFe&) = delete;
    TFdkDFe& operator=(const TFdkDFe&) = delete;

    TConfiguracoes& Configuracoes() const { return *FConfiguracoes; }
    TDFeSSL& SSL() const { return *FSSL; }
    // The facade, or none while the component is being built.
    TDFeSSL* SSLPtr() const { return FSSL.get(); }

    // Not owned; the service links none unless it sends e-mail.
    platform::mail::TFdkMail* MAIL = nullptr;

    // Events of the web services and the log hook (Tratado may be set).
    std::function<void(const std::string& Msg, bool& Tratado)> OnGerarLog;
    std::function<void()> OnStatusChange;
    // Given the envelope, address, MIME type and SOAP action; returns the
    // answer with the HTTP result code and an internal error code.
    std::function<void(const std::string& Envelope, const std::string& URL,
                       const std::string& MimeType, const std::string& SoapAction,
                       std::string& Retorno, int& HttpResultCode, int& InternalErrorCode)>
        OnTransmit;
    std::function<void(int HttpError, int InternalError, const std::string& URL,
                       const std::string& DadosEnviados, const std::string& SoapAction,
                       bool& Retentar, bool& Tratado)>
        OnTransmitError;
    std::function<void(const std::string& Envelope, int HttpResultCode)> OnTransmitted;

    void LerParamsIni(bool ApenasSeNaoLido = false);
    void LerServicoDeParams(const std::string& ModeloDFe, const std::string& UF,
                            TFdkTipoAmbiente TipoAmbiente, const std::string& NomeServico,
                            double& Versao, std::string& URL, std::string& Servico,
                            std::string& SoapAction);
    void LerServicoDeParams(const std::string& ModeloDFe, const std::string& UF,
                            TFdkTipoAmbiente TipoAmbiente, const std::string& NomeServico,
                            double& Versao, std::string& URL);
    virtual double LerVersaoDeParams(const std::string& ModeloDFe, const std::string& UF,
                                     TFdkTipoAmbiente TipoAmbiente, const std::string& NomeServico,
                                     double VersaoBase);
    virtual std::string LerURLDeParams(const std::string& ModeloDFe, const std::string& UF,
                                       TFdkTipoAmbiente TipoAmbiente,
                                       const std::string& NomeServico, double VersaoBase);

    virtual std::string NomeServicoToNomeSchema(const std::string& NomeServico);
    virtual std::string ExtrairVersaoNomeArquivoSchema(const std::string& ArqSchema);
    virtual std::string VersaoSchemaDoubleToString(double AVersao);
    virtual double VersaoSchemaStringToDouble(const std::string& AVersao);
    // Names compared without case; ArqSchema empty when nothing is found.
    virtual void AchaArquivoSchema(const std::string& NomeSchema, double& AVersao,
                                   std::string& ArqSchema);
    virtual std::string GetNomeModeloDFe();
    virtual std::string GetNameSpaceURI();

    bool Gravar(const std::string& NomeArquivo, const std::string& ConteudoXML,
                const std::string& aPath = "", bool ConteudoEhUTF8 = true);
    // Writes `Prefixo` + "-" + `Resto` into Arquivos.PathSalvar without ever
    // replacing a file: a taken name gets "_2", "_3"... after the prefix.
    // Returns the path written ("" after a handled failure).
    std::string GravarSemSubstituir(const std::string& Prefixo, const std::string& Resto,
                                    const std::string& ConteudoXML, bool ConteudoEhUTF8 = true);
    void FazerLog(const std::string& Msg, bool& Tratado);
    void GerarException(const std::string& Msg, const std::exception* E = nullptr);
    // Now on the clock the web-service settings' time-zone mode names: the
    // host's (tzSistema), the configured state's legal time (tzFis) or the
    // configured "±hh:mm" offset (tzManual; the state's when it is not one).
    platform::TDateTime DataHoraTimeZoneModoDeteccao();
    virtual void EnviarEmail(const std::string& sPara, const std::string& sAssunto,
                             const std::string& sMensagem, const std::vector<std::string>& sCC,
                             const std::vector<std::string>& Anexos,
                             const std::string& ArquivoNFe = "", const std::string& NomeArq = "",
                             const std::vector<std::string>& sReplyTo = {},
                             const std::vector<std::string>& sBCC = {});

  protected:
    // A family passes the factory of its own configuration class.
    explicit TFdkDFe(const FabricaConfiguracoes& CreateConfiguracoes);

  private:
    void Inicializar(const FabricaConfiguracoes& fabrica);
    void LerServicoChaveDeParams(const std::string& NomeSessao, const std::string& NomeServico,
                                 std::string& URL, double& Versao);

    std::unique_ptr<TConfiguracoes> FConfiguracoes;
    std::unique_ptr<TDFeSSL> FSSL;
    // Shared by every component that read the same table or folder.
    std::shared_ptr<const IniMemoria> FListaDeServicos = std::make_shared<const IniMemoria>();
    bool FParamsLido = false;
    std::string FSeparadorVersaoSchema = "_v";
    // Schema file names of the folder, each beside its lower-case form, sorted by name.
    std::shared_ptr<const std::vector<std::pair<std::string, std::string>>> FListaDeSchemas;
    std::string FPathDeSchemas;
};

}  // namespace dfe

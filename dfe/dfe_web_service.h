#pragma once
// One call to an authority's SOAP 1.2 web service as a template: the base
// fixes the order of the steps (address and action, message, envelope,
// saving, sending, reading the answer, saving, logging, finishing), builds
// the envelope, posts it through the component's facade and handles
// transport errors, time-outs and retries; each service supplies the steps
// that differ.
#include <exception>
#include <string>

#include "dfe/configuracoes.h"
#include "dfe/fdk_dfe.h"
#include "dfe/fdk_xml_writer.h"
#include "dfe/gerador.h"

namespace dfe {

class TDFeWebService {
  public:
    explicit TDFeWebService(TFdkDFe& AOwner);
    virtual ~TDFeWebService() = default;
    TDFeWebService(const TDFeWebService&) = delete;
    TDFeWebService& operator=(const TDFeWebService&) = delete;

    virtual std::string ClassName() const { return "TDFeWebService"; }
    virtual void Clear();
    // What TratarResposta returned; false after a handled failure.
    virtual bool Executar();

    const std::string& DadosMsg() const { return FPDadosMsg; }
    const std::string& EnvelopeSoap() const { return FPEnvelopeSoap; }
    const std::string& RetornoWS() const { return FPRetornoWS; }
    const std::string& RetWS() const { return FPRetWS; }
    const std::string& Msg() const { return FPMsg; }
    const std::string& URL() const { return FPURL; }
    const std::string& Servico() const { return FPServico; }
    const std::string& SoapAction() const { return FPSoapAction; }
    // Whether the last call began to post its message: a failure before it
    // is the caller's own, one after it may have reached the authority.
    bool EnvioIniciado() const { return FEnvioIniciado; }
    // Names of the files saved by the last call (full paths).
    const std::vector<std::string>& ArquivosSalvos() const { return FArquivosSalvos; }

    // Copies the component's writer settings into a writer's options.
    void AjustarOpcoes(TGeradorOpcoes& AOpcoes) const;
    void AjustarOpcoes(TFdkXmlWriterOptions& AOpcoes) const;

  protected:
    std::string FPSoapVersion = "soap12";
    std::string FPSoapEnvelopeAtributtes;
    std::string FPHeaderElement = "nfeCabecMsg";
    std::string FPBodyElement = "nfeDadosMsg";
    std::string FPCabMsg;
    std::string FPDadosMsg;
    std::string FPEnvelopeSoap;
    std::string FPRetornoWS;
    std::string FPRetWS;
    std::string FPMsg;
    std::string FPURL;
    std::string FPVersaoServico;
    TConfiguracoes& FPConfiguracoes;
    TFdkDFe& FPDFeOwner;
    std::string FPArqEnv, FPArqResp;
    std::string FPServico;
    std::string FPSoapAction;
    std::string FPMimeType;
    std::string FPAuthorizationHeader;
    bool FPValidateReturnCode = true;

    virtual void FazerLog(const std::string& Msg, bool Exibir);
    virtual void GerarException(const std::string& Msg, const std::exception* E = nullptr);
    virtual void InicializarServico();
    virtual void DefinirServicoEAction();
    virtual void DefinirURL();
    virtual void DefinirDadosMsg();
    virtual void DefinirDadosIntegrador() {}
    virtual void DefinirEnvelopeSoap();
    virtual void SalvarEnvio();
    virtual void EnviarDados();
    virtual bool TratarResposta();
    virtual void SalvarResposta();
    virtual void FinalizarServico() {}
    virtual void VerificarSemResposta();
    virtual std::string GetUrlWsd();
    virtual void AssinarXML(const std::string& AXML, const std::string& docElement,
                            const std::string& infElement, const std::string& MsgErro,
                            const std::string& SignatureNode = "",
                            const std::string& SelectionNamespaces = "",
                            const std::string& IdSignature = "");
    virtual std::string GerarMsgLog() { return ""; }
    virtual std::string GerarMsgErro(const std::exception&) { return ""; }
    virtual std::string GerarCabecalhoSoap();
    virtual std::string GerarVersaoDadosSoap();
    virtual std::string GerarUFSoap();
    virtual std::string GerarPrefixoArquivo();
    // The service's prefix, or the time stamp when its value cannot name a
    // file: saving never undoes an answer already read.
    std::string PrefixoParaSalvar();

  private:
    // Fails through GerarException (which may be handled).
    void NaoImplementado(const std::string& passo);
    // Saves under a name no other call has taken, even within the same second.
    void SalvarArquivo(const std::string& prefixo, const std::string& resto,
                       const std::string& conteudo, bool utf8);

    std::vector<std::string> FArquivosSalvos;
    bool FEnvioIniciado = false;
};

}  // namespace dfe

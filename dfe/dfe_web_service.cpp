/*
 * Drives one call to a SOAP web service, from building the message to reading and saving the
 * answer. Executar fixes the order: set up the service, build the message and its envelope, save
 * them, send, treat the answer, save it. The steps pass their results on through the object's
 * fields, so a step run out of order would work with empty or old text. Derived classes supply the
 * service's address, action, message and answer handling; the versions here just report that they
 * are not implemented.
 */
#include "dfe/dfe_web_service.h"

#include <algorithm>
#include <string_view>

#include "platform/util/acentos.h"
#include "platform/util/data_hora.h"
#include "platform/util/log.h"
#include "platform/util/utf8.h"

namespace dfe {

namespace {

// Internal error numbers that mean the authority did not answer in time:
// the socket's time-out, and an answer that stalled after the connection.
constexpr int kErroTempoSocket = 10060;
constexpr int kErroTempoRequisicao = 12002;

// Without lower-casing the whole message: it is read for every document.
bool Assinado(const std::string& texto) {
    static constexpr std::string_view alvo = "<signature";
    const auto achado = std::search(
        texto.begin(), texto.end(), alvo.begin(), alvo.end(),
        [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a + ('a' - 'A') : a) == b; });
    return achado != texto.end();
}

}  // namespace

TDFeWebService::TDFeWebService(TFdkDFe& AOwner)
    : FPConfiguracoes(AOwner.Configuracoes()), FPDFeOwner(AOwner) {
    // FPSoapVersion is used as the tag prefix of the envelope, so it has to be a prefix declared
    // here, such as soap12.
    FPSoapEnvelopeAtributtes =
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
        "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"";
    Clear();
}

// Drops the messages and answers of the previous call, so that one object can run again. The URL,
// service, action and envelope are left for the later steps to overwrite.
void TDFeWebService::Clear() {
    FPDadosMsg.clear();
    FPRetornoWS.clear();
    FPRetWS.clear();
    FPMsg.clear();
    FEnvioIniciado = false;
}

void TDFeWebService::NaoImplementado(const std::string& passo) {
    GerarException(passo + " não implementado para: " + ClassName());
}

// Empty text is ignored. The owner gets the message first and may mark it as handled, which
// suppresses the second output.
void TDFeWebService::FazerLog(const std::string& Msg, bool Exibir) {
    if (Msg.empty()) return;
    bool tratado = false;
    FPDFeOwner.FazerLog(Msg, tratado);
    // No message box on a service: what would be shown goes to the log.
    if (!tratado && Exibir && FPConfiguracoes.WebServices().Visualizar) platform::LogInfo(Msg);
}

void TDFeWebService::GerarException(const std::string& Msg, const std::exception* E) {
    FPDFeOwner.GerarException(Msg, E);
}

void TDFeWebService::DefinirURL() {
    NaoImplementado("DefinirURL");
}

void TDFeWebService::DefinirServicoEAction() {
    FPServico.clear();
    FPSoapAction.clear();
    NaoImplementado("DefinirServicoEAction");
}

void TDFeWebService::DefinirDadosMsg() {
    FPDadosMsg.clear();
    NaoImplementado("DefinirDadosMsg");
}

std::string TDFeWebService::GerarVersaoDadosSoap() {
    NaoImplementado("GerarVersaoDadosSoap");
    return "";
}

bool TDFeWebService::TratarResposta() {
    NaoImplementado("TratarResposta");
    return false;
}

// Clearing comes first so that nothing of an earlier call survives. Each value is tested right
// after the step that sets it, so the error names the one that is missing.
void TDFeWebService::InicializarServico() {
    Clear();
    DefinirURL();
    if (FPURL.empty()) GerarException("URL não definida para: " + ClassName());
    DefinirServicoEAction();
    if (FPServico.empty()) GerarException("Servico não definido para: " + ClassName());
    if (FPSoapAction.empty()) GerarException("SoapAction não definido para: " + ClassName());
    // A service with no SOAP action sets "*" to get past the test above; what is sent is then an
    // empty action.
    if (FPSoapAction == "*") FPSoapAction.clear();
}

// Needs the service name and FPDadosMsg from the earlier steps. FPDadosMsg is pasted in without
// escaping, so it must be XML already and carry no declaration, which is not allowed inside an
// element. The header is written just when FPHeaderElement is set.
void TDFeWebService::DefinirEnvelopeSoap() {
    const std::string& V = FPSoapVersion;
    std::string t = "<" + V + ":Envelope " + FPSoapEnvelopeAtributtes + ">";
    if (!FPHeaderElement.empty())
        t += "<" + V + ":Header><" + FPHeaderElement + " xmlns=\"" + FPServico + "\">" +
             GerarCabecalhoSoap() + "</" + FPHeaderElement + "></" + V + ":Header>";
    t += "<" + V + ":Body><" + FPBodyElement + " xmlns=\"" + FPServico + "\">" + FPDadosMsg + "</" +
         FPBodyElement + "></" + V + ":Body></" + V + ":Envelope>";
    FPEnvelopeSoap = t;
}

void TDFeWebService::SalvarArquivo(const std::string& prefixo, const std::string& resto,
                                   const std::string& conteudo, bool utf8) {
    const std::string caminho = FPDFeOwner.GravarSemSubstituir(prefixo, resto, conteudo, utf8);
    // An empty path adds nothing to the list. SalvarEnvio empties the list and SalvarResposta adds
    // to it, so after a full run it covers both directions.
    if (!caminho.empty()) FArquivosSalvos.push_back(caminho);
}

// The bare message and the envelope are saved under separate settings. The list is cleared even
// when there is no file name, so paths from an earlier call do not linger.
void TDFeWebService::SalvarEnvio() {
    FArquivosSalvos.clear();
    if (FPArqEnv.empty()) return;
    const std::string P = PrefixoParaSalvar();
    if (FPConfiguracoes.Geral().Salvar)
        SalvarArquivo(P, FPArqEnv + ".xml", FPDadosMsg, Assinado(FPDadosMsg));
    if (FPConfiguracoes.WebServices().Salvar)
        SalvarArquivo(P, FPArqEnv + "-soap.xml", FPEnvelopeSoap, Assinado(FPEnvelopeSoap));
}

// If working out the prefix fails, the file is still saved: the qualified call goes straight to
// this class's own timestamp.
std::string TDFeWebService::PrefixoParaSalvar() {
    try {
        return GerarPrefixoArquivo();
    } catch (const std::exception&) {
        return TDFeWebService::GerarPrefixoArquivo();
    }
}

void TDFeWebService::SalvarResposta() {
    if (FPArqResp.empty()) return;
    const std::string P = PrefixoParaSalvar();
    if (FPConfiguracoes.Geral().Salvar) SalvarArquivo(P, FPArqResp + ".xml", FPRetWS, true);
    if (FPConfiguracoes.WebServices().Salvar)
        SalvarArquivo(P, FPArqResp + "-soap.xml", FPRetornoWS, true);
}

// Sends FPEnvelopeSoap and leaves the raw answer in FPRetornoWS; FPRetWS is merely cleared, for
// TratarResposta to fill. The expiry test applies when a certificate is configured and checking is
// on, and it stops the call before anything is sent.
void TDFeWebService::EnviarDados() {
    FPRetWS.clear();
    FPRetornoWS.clear();
    TCertificadosConf& cert = FPConfiguracoes.Certificados();
    TDFeSSL& ssl = FPDFeOwner.SSL();
    if ((!cert.NumeroSerie().empty() || !cert.DadosPFX().empty() || !cert.ArquivoPFX().empty()) &&
        cert.VerificarValidade) {
        const platform::TDateTime venc = ssl.CertDataVenc();
        if (venc < platform::Now())
            throw EFdkDFeException("Data de Validade do Certificado já expirou: " +
                                   platform::FormatDateTime("dd/mm/yyyy", venc));
    }
    // The declaration is changed in a copy, so the saved envelope and the one given to
    // OnTransmitted stay as built.
    std::string envio = FPEnvelopeSoap;
    // Signed text and text already declaring UTF-8 go out untouched. Otherwise the first "<?...?>"
    // is swapped for a UTF-8 declaration: one with just version="1.0" before "<a/>" comes out with
    // encoding="UTF-8" added.
    if ((FPMimeType.empty() ||
         platform::ParaMinusculas(FPMimeType).find("xml") != std::string::npos) &&
        !envio.empty() && !Assinado(envio) && !platform::DeclaraUTF8(envio)) {
        const auto a = envio.find("<?");
        if (a != std::string::npos) {
            const auto b = envio.find("?>", a);
            if (b != std::string::npos) envio.erase(a, b + 2 - a);
        }
        envio = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + envio;
    }
    const int tentativas = FPConfiguracoes.WebServices().Tentativas();
    // Set before the first attempt and not reset on failure, so afterwards it tells whether
    // sending was reached.
    FEnvioIniciado = true;
    for (int tentativa = 1;; ++tentativa) {
        bool retentar = false, tratado = false;
        int http = 0, interno = 0;
        FPRetornoWS.clear();
        FPRetWS.clear();
        try {
            if (FPDFeOwner.OnTransmit) {
                FPDFeOwner.OnTransmit(envio, FPURL, FPMimeType, FPSoapAction, FPRetornoWS, http,
                                      interno);
                // An OnTransmit handler reports failure through the internal code; an HTTP status
                // alone does not raise an error here.
                if (interno != 0) throw EFdkDFeException("Erro ao Transmitir");
            } else {
                try {
                    FPRetornoWS = ssl.Enviar(envio, FPURL, FPSoapAction, FPMimeType,
                                             FPAuthorizationHeader, FPValidateReturnCode);
                } catch (...) {
                    // The codes are picked up before the exception moves on, because
                    // OnTransmitError and the time-out test below depend on them.
                    http = ssl.HTTPResultCode();
                    interno = ssl.InternalErrorCode();
                    throw;
                }
            }
            return;
        } catch (const std::exception&) {
            if (FPDFeOwner.OnTransmitError)
                FPDFeOwner.OnTransmitError(http, interno, FPURL, envio, FPSoapAction, retentar,
                                           tratado);
            // A time-out is never retried here: the caller decides, since the
            // authority may have received the message.
            // The code stays in the text: the callers decide on it.
            if (interno == kErroTempoSocket || interno == kErroTempoRequisicao)
                throw EFdkDFeExceptionTimeOut(
                    "Connection Time Out - Erro Interno: " + std::to_string(interno), interno);
            // Tentativas counts sends, not repeats: with 3, the first and second failures may be
            // followed by another send and the third is rethrown. With 0 or 1 there is a single
            // send.
            if (retentar && tentativa < tentativas) continue;
            // A handled error returns normally with an empty answer, so TratarResposta still runs
            // and must cope with that. If a retry was asked for but the attempts are used up, the
            // error is thrown even when marked as handled.
            if (tratado && !retentar) {
                FPRetornoWS.clear();
                return;
            }
            throw;
        }
    }
}

// When something arrived but FPRetWS is empty, the raw answer is added to the error text, so its
// content can still be read there.
void TDFeWebService::VerificarSemResposta() {
    if (FPRetWS.empty())
        throw EFdkDFeException("Erro ao obter resposta do webservice." +
                               (FPRetornoWS.empty() ? std::string() : "\r\n" + FPRetornoWS));
}

std::string TDFeWebService::GetUrlWsd() {
    return FPDFeOwner.GetNameSpaceURI() + "/wsdl/";
}

void TDFeWebService::AssinarXML(const std::string& AXML, const std::string& docElement,
                                const std::string& infElement, const std::string& MsgErro,
                                const std::string& SignatureNode,
                                const std::string& SelectionNamespaces,
                                const std::string& IdSignature) {
    // MsgErro is an input here: it becomes the first line of the error text, before the reason.
    // FPDadosMsg is assigned just when signing succeeds, so a failure leaves its old content.
    try {
        FPDadosMsg = FPDFeOwner.SSL().Assinar(AXML, docElement, infElement, SignatureNode,
                                              SelectionNamespaces, IdSignature);
    } catch (const std::exception& e) {
        GerarException(MsgErro + (MsgErro.empty() ? "" : "\r\n") + e.what());
    }
}

std::string TDFeWebService::GerarUFSoap() {
    return "<cUF>" + std::to_string(FPConfiguracoes.WebServices().UFCodigo()) + "</cUF>";
}

// A service that sets FPHeaderElement must also supply GerarVersaoDadosSoap, as the version in
// this class reports an error.
std::string TDFeWebService::GerarCabecalhoSoap() {
    return GerarUFSoap() + GerarVersaoDadosSoap();
}

std::string TDFeWebService::GerarPrefixoArquivo() {
    // Minutes are "nn", since "mm" already stands for the month. The prefix is precise to the
    // second.
    return platform::FormatDateTime("yyyymmddhhnnss", platform::Now());
}

namespace {
// Both writers' option sets take the same settings.
template <class Configuracoes, class Opcoes>
void CopiarOpcoes(const Configuracoes& c, Opcoes& o) {
    o.FormatoAlerta = c.Geral().FormatoAlerta();
    o.RetirarAcentos = c.Geral().RetirarAcentos;
    o.RetirarEspacos = c.Geral().RetirarEspacos;
    o.IdentarXML = c.Geral().IdentarXML;
    o.QuebraLinha = c.WebServices().QuebradeLinha;
}
}  // namespace

void TDFeWebService::AjustarOpcoes(TGeradorOpcoes& AOpcoes) const {
    CopiarOpcoes(FPConfiguracoes, AOpcoes);
}

void TDFeWebService::AjustarOpcoes(TFdkXmlWriterOptions& AOpcoes) const {
    CopiarOpcoes(FPConfiguracoes, AOpcoes);
}

// Returns what TratarResposta decides, or false when an error was marked as handled. An error
// while setting up the service leaves at once, without FinalizarServico; from DefinirDadosMsg on
// it runs on success and on failure.
bool TDFeWebService::Executar() {
    FazerLog("Inicio " + ClassName(), false);
    FEnvioIniciado = false;
    InicializarServico();
    bool resultado = false;
    try {
        DefinirDadosMsg();
        DefinirEnvelopeSoap();
        SalvarEnvio();
        // Errors from here on are logged or reworded below, whereas those from building or saving
        // the message go straight to the outer handler.
        try {
            EnviarDados();
            try {
                resultado = TratarResposta();
            } catch (...) {
                // What arrived is kept even when it cannot be read (it may
                // hold the authority's protocol).
                try {
                    // A failure to save is swallowed so that it cannot take the place of the error
                    // from TratarResposta, which is rethrown next.
                    SalvarResposta();
                } catch (const std::exception&) {
                }
                throw;
            }
            if (FPDFeOwner.OnTransmitted)
                FPDFeOwner.OnTransmitted(FPEnvelopeSoap, FPDFeOwner.SSL().HTTPResultCode());
            FazerLog(GerarMsgLog(), true);
            SalvarResposta();
        } catch (const EFdkDFeException& e) {
            resultado = false;
            bool tratado = false;
            // The log handler can mark the error as handled, and Executar then returns false
            // instead of throwing. Exceptions of other types go through GerarException with the
            // text from GerarMsgErro.
            FPDFeOwner.FazerLog(std::string("ERRO: ") + e.what(), tratado);
            if (!tratado) throw;
        } catch (const std::exception& e) {
            resultado = false;
            FPDFeOwner.GerarException(GerarMsgErro(e), &e);
        }
    } catch (...) {
        // Together with the call after this block it does the work of a "finally": the service is
        // closed once on either way out.
        FinalizarServico();
        throw;
    }
    FinalizarServico();
    return resultado;
}

}  // namespace dfe

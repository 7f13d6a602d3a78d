/*
 * Asks the NF-e GTIN registry about one product code and leaves the parsed answer in the fields of
 * the query service. Consultar stores the code on the Consulta service and then runs it. The
 * overridden steps pass data on through inherited fields: DefinirURL sets the version that
 * DefinirDadosMsg writes, and DefinirEnvelopeSoap joins what DefinirServicoEAction and
 * DefinirDadosMsg prepared, so the envelope has to come last. TratarResposta turns the reply into
 * fields, which GerarMsgLog prints. The configuration classes add a layout version and a save path
 * to the shared settings, and both go through the same INI section.
 */
#include "nfe/issuing/gtin/fdk_gtin.h"

#include "dfe/conversao_dfe_antigo.h"
#include "dfe/fdk_xml_document.h"
#include "dfe/mensagens_util.h"
#include "nfe/issuing/events/evento_nfe.h"
#include "nfe/issuing/webservices/nfe_web_service.h"
#include "platform/util/acentos.h"
#include "platform/util/digitos.h"

namespace nfe {

namespace {

// XML character references decoded, then every "&" written back as "&amp;",
// so that a description holding an ampersand still parses.
std::string DecodificarEReescapar(const std::string& t) {
    std::string r;
    r.reserve(t.size());
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '&') {
            const auto fim = t.find(';', i);
            // Without a closing ";" the name stays empty, no case below matches and the ampersand
            // itself is escaped: "A & B" becomes "A &amp; B".
            const std::string ent = fim == std::string::npos ? "" : t.substr(i + 1, fim - i - 1);
            std::string c;
            if (ent == "lt")
                c = "<";
            else if (ent == "gt")
                c = ">";
            else if (ent == "quot")
                c = "\"";
            else if (ent == "apos")
                c = "'";
            else if (ent == "amp")
                c = "&";
            if (!c.empty()) {
                // An escaped ampersand has to stay escaped for the parser, so "CAFE &amp; LEITE"
                // comes out unchanged, while "&lt;" and "&gt;" turn into real markup.
                r += c == "&" ? "&amp;" : c;
                // Moves to the ";" and lets the loop's ++i step past it. A non-empty c means that
                // find succeeded, so fim is a real position here.
                i = fim;
                continue;
            }
            r += "&amp;";
            continue;
        }
        r += t[i];
    }
    return r;
}

}  // namespace

namespace FdkGTINConversao {
std::string LayOutToServico(TLayOutGTIN) {
    return "GTINConsulta";
}
TLayOutGTIN ServicoToLayOut(const std::string& texto) {
    // The comparison is exact, case included; it is the inverse of LayOutToServico.
    if (texto == "GTINConsulta") return TLayOutGTIN::LayGTINConsulta;
    throw dfe::EFdkException("Valor string inválido para TLayOutGTIN: " + texto);
}
TSchemaGTIN LayOutToSchema(TLayOutGTIN) {
    return TSchemaGTIN::schconsGTIN;
}
}  // namespace FdkGTINConversao

std::string SchemaGTINToStr(TSchemaGTIN valor) {
    return valor == TSchemaGTIN::schconsGTIN ? "consGTIN" : "Erro";
}

double VersaoGTINToDbl(TVersaoGTIN) {
    return 1.00;
}

// ---- configuration ----

void TGeralConfGTIN::Assign(const dfe::TGeralConf& Source) {
    dfe::TGeralConf::Assign(Source);
    // A source of another configuration type hands over its common settings only, and VersaoDF
    // keeps its value.
    if (const auto* g = dynamic_cast<const TGeralConfGTIN*>(&Source)) VersaoDF = g->VersaoDF;
}
void TGeralConfGTIN::GravarIni(dfe::IniMemoria& AIni) const {
    dfe::TGeralConf::GravarIni(AIni);
    AIni.WriteInteger(FConfiguracoes.SessaoIni, "VersaoDF", static_cast<int>(VersaoDF));
}
void TGeralConfGTIN::LerIni(const dfe::IniMemoria& AIni) {
    dfe::TGeralConf::LerIni(AIni);
    const int v = AIni.ReadInteger(FConfiguracoes.SessaoIni, "VersaoDF", 0);
    // A missing key reads as 0, which is also the number of ve100. Any other number keeps the
    // current version, so a value without an enumerator is never cast into the enum.
    VersaoDF = v == 0 ? TVersaoGTIN::ve100 : VersaoDF;
}

std::string TArquivosConfGTIN::GetPathGTIN(const std::string& CNPJ, const std::string& IE,
                                           platform::TDateTime Data) {
    return GetPath(PathGTIN, "GTIN", CNPJ, IE, Data, "GTIN");
}
void TArquivosConfGTIN::Assign(const dfe::TArquivosConf& Source) {
    dfe::TArquivosConf::Assign(Source);
    if (const auto* a = dynamic_cast<const TArquivosConfGTIN*>(&Source)) PathGTIN = a->PathGTIN;
}
void TArquivosConfGTIN::GravarIni(dfe::IniMemoria& AIni) const {
    dfe::TArquivosConf::GravarIni(AIni);
    AIni.WriteString(FConfiguracoes.SessaoIni, "PathGTIN", PathGTIN);
}
void TArquivosConfGTIN::LerIni(const dfe::IniMemoria& AIni) {
    dfe::TArquivosConf::LerIni(AIni);
    // The current path serves as the default, so a file without the key does not erase it.
    PathGTIN = AIni.ReadString(FConfiguracoes.SessaoIni, "PathGTIN", PathGTIN);
}

TConfiguracoesGTIN::TConfiguracoesGTIN(platform::TFdkComponent* AOwner)
    : dfe::TConfiguracoes(AOwner) {
    SessaoIni = "GTIN";
    // Called in this constructor's body because virtual calls made while the base is being
    // constructed would not reach the two Create overrides below.
    CriarSecoes();
    WebServices().ResourceName = "FdkGTINServicos";
}

std::unique_ptr<dfe::TGeralConf> TConfiguracoesGTIN::CreateGeralConf() {
    return std::make_unique<TGeralConfGTIN>(*this);
}
std::unique_ptr<dfe::TArquivosConf> TConfiguracoesGTIN::CreateArquivosConf() {
    return std::make_unique<TArquivosConfGTIN>(*this);
}

// ---- component ----

TFdkGTIN::TFdkGTIN()
    : dfe::TFdkDFe([](dfe::TFdkDFe& d) { return std::make_unique<TConfiguracoesGTIN>(&d); }),
      FWebServices(std::make_unique<WebServicesGTIN>(*this)) {}

// Returns true even when the registry rejects the code. Callers learn the outcome from
// Consulta.cStat and xMotivo, for example 9495 for a GTIN that was not found.
bool TFdkGTIN::Consultar(const std::string& aGTIN) {
    // Must precede Executar, since the request message is built from the stored code.
    FWebServices->Consulta.SetGTIN(aGTIN);
    FWebServices->Consulta.Executar();
    return true;
}

void TFdkGTIN::SetStatus(TStatusFdkGTIN NewStatus) {
    if (NewStatus == FStatus) return;
    // Stored before the callback runs, so a handler that reads Status() sees the new state.
    FStatus = NewStatus;
    if (OnStatusChangeGTIN) OnStatusChangeGTIN();
}

std::string TFdkGTIN::NomeServicoToNomeSchema(const std::string& NomeServico) {
    return SchemaGTINToStr(
        FdkGTINConversao::LayOutToSchema(FdkGTINConversao::ServicoToLayOut(NomeServico)));
}

void TFdkGTIN::LerServicoDeParams(TLayOutGTIN LayOutServico, double& Versao, std::string& URL) {
    auto& ws = Configuracoes().WebServices();
    Versao = VersaoGTINToDbl(Configuracoes().Geral().VersaoDF);
    // Emptied first so that an address left in the caller's string cannot pass for the result of
    // this lookup.
    URL.clear();
    // The leading text argument selects the base class overload, which the using declaration in
    // the class keeps visible beside this one.
    LerServicoDeParams("GTIN", ws.UF(), ws.Ambiente,
                       FdkGTINConversao::LayOutToServico(LayOutServico), Versao, URL);
}

std::string TFdkGTIN::LerVersaoDeParams(TLayOutGTIN LayOutServico) {
    double v = 0;
    std::string url;
    LerServicoDeParams(LayOutServico, v, url);
    return VersaoServicoTexto(v);
}

std::string TFdkGTIN::GerarNomeArqSchema(TLayOutGTIN LayOutServico, double VersaoServico) {
    const TSchemaGTIN schema = FdkGTINConversao::LayOutToSchema(LayOutServico);
    if (schema == TSchemaGTIN::schErro) return "";
    std::string arq;
    AchaArquivoSchema(SchemaGTINToStr(schema), VersaoServico, arq);
    return arq;
}

std::string TFdkGTIN::GetNameSpaceURI() {
    return kNamespaceNFe;
}

// ---- services ----

TGTINWebService::TGTINWebService(TFdkGTIN& AOwner) : dfe::TDFeWebService(AOwner), FPGTIN(AOwner) {
    FPHeaderElement.clear();
    // Names the operation element that DefinirEnvelopeSoap opens and closes around the message.
    FPBodyElement = "ccgConsGTIN";
}

void TGTINWebService::Clear() {
    dfe::TDFeWebService::Clear();
    FPStatus = TStatusFdkGTIN::stGTINIdle;
    // SSLPtr may give null, so the flag is set only when there is an SSL object to hold it.
    if (auto* ssl = FPDFeOwner.SSLPtr()) ssl->UseCertificateHTTP = true;
}

void TGTINWebService::InicializarServico() {
    dfe::TDFeWebService::InicializarServico();
    // Publishes the status that the concrete service chose in its Clear; FinalizarServico later
    // brings the component back to idle.
    FPGTIN.SetStatus(FPStatus);
}

void TGTINWebService::DefinirURL() {
    double versao = 0;
    FPGTIN.LerServicoDeParams(FPLayout, versao, FPURL);
    // Keeps the version as text, because DefinirDadosMsg copies it into the versao attribute.
    FPVersaoServico = VersaoServicoTexto(versao);
}

void TGTINWebService::FinalizarServico() {
    FPGTIN.SetStatus(TStatusFdkGTIN::stGTINIdle);
}

void TGTINConsulta::Clear() {
    // Runs first because it sets FPStatus to idle, which the next line replaces. FGTIN is
    // deliberately not among the fields reset here: it is input, not part of an answer.
    TGTINWebService::Clear();
    FPStatus = TStatusFdkGTIN::stGTINConsulta;
    FPLayout = TLayOutGTIN::LayGTINConsulta;
    FPArqEnv = "cons-gtin";
    FPArqResp = "gtin";
    versao.clear();
    verAplic.clear();
    cStat = 0;
    xMotivo.clear();
    dhResp = 0;
    tpGTIN = 0;
    xProd.clear();
    NCM.clear();
    CEST.clear();
    TpAmb = FPConfiguracoes.WebServices().Ambiente;
    UF = FPConfiguracoes.WebServices().UF();
}

void TGTINConsulta::SetGTIN(const std::string& AValue) {
    // FGTIN holds digits alone, so a text equal to it needs no filtering.
    if (AValue == FGTIN) return;
    FGTIN = platform::SomenteNumeros(AValue);
}

void TGTINConsulta::DefinirURL() {
    // Read again from the configuration, so the field shows the state in force for this lookup.
    UF = FPConfiguracoes.WebServices().UF();
    TGTINWebService::DefinirURL();
}

void TGTINConsulta::DefinirServicoEAction() {
    FPServico = std::string(kNamespaceNFe) + "/wsdl/ccgConsGtin";
    // Extends FPServico, so the service has to be assigned first.
    FPSoapAction = FPServico + "/ccgConsGTIN";
}

void TGTINConsulta::DefinirDadosMsg() {
    // FGTIN goes in without XML escaping, which holds only as long as SetGTIN keeps nothing but
    // digits.
    FPDadosMsg = std::string("<consGTIN xmlns=\"") + kNamespaceNFe + "\" versao=\"" +
                 FPVersaoServico + "\"><GTIN>" + FGTIN + "</GTIN></consGTIN>";
}

// The registry wants the message inside nfeDadosMsg inside the operation element.
void TGTINConsulta::DefinirEnvelopeSoap() {
    const std::string& V = FPSoapVersion;
    // FPServico becomes the default namespace of the operation element, and nfeDadosMsg inherits
    // it; consGTIN declares its own.
    FPEnvelopeSoap = "<" + V + ":Envelope " + FPSoapEnvelopeAtributtes + "><" + V + ":Body><" +
                     FPBodyElement + " xmlns=\"" + FPServico + "\"><nfeDadosMsg>" + FPDadosMsg +
                     "</nfeDadosMsg></" + FPBodyElement + "></" + V + ":Body></" + V + ":Envelope>";
}

std::string TGTINConsulta::GerarPrefixoArquivo() {
    // The prefix starts the names of saved files: 7891234567895 gives a request file ending in
    // "7891234567895-cons-gtin.xml".
    return PrefixoArquivoSeguro(platform::Aparar(FGTIN), "GTIN");
}

bool TGTINConsulta::TratarResposta() {
    FPRetWS = ExtrairResposta(FPRetornoWS, {"ccgConsGTINResponse"});
    // Some services answer without the operation's wrapper: the body holds the result element.
    if (FPRetWS.empty()) FPRetWS = ExtrairResposta(FPRetornoWS, {"Body"});
    const std::string texto = DecodificarEReescapar(FPRetWS);
    auto doc = dfe::LerDocumentoResposta(texto);
    const dfe::TFdkXmlNode* ret = doc ? dfe::Filho(doc->Root(), "retConsGTIN") : nullptr;
    // A reply that does not parse, or has no retConsGTIN under its root, leaves the fields with
    // the values they already had.
    if (ret) {
        versao = platform::Aparar(dfe::AtributoNo(ret, "versao"));
        verAplic = dfe::TextoFilho(ret, "verAplic");
        cStat = dfe::InteiroFilho(ret, "cStat");
        xMotivo = dfe::TextoFilho(ret, "xMotivo");
        dhResp = dfe::DataHoraFilho(ret, "dhResp");
        tpGTIN = dfe::InteiroFilho(ret, "tpGTIN");
        xProd = dfe::TextoFilho(ret, "xProd");
        CEST = dfe::TextoFilho(ret, "CEST");
        NCM = dfe::TextoFilho(ret, "NCM");
        // Brings the code to eight characters: "9012100" has seven, so one zero is put in front,
        // giving "09012100", and a longer text is cut to its first eight. An absent NCM stays
        // empty instead of turning into eight zeros.
        if (!NCM.empty())
            NCM = NCM.size() >= 8 ? NCM.substr(0, 8) : std::string(8 - NCM.size(), '0') + NCM;
    }
    // The registry's own wording becomes the service message, for rejections as well as for
    // successes.
    FPMsg = xMotivo;
    return true;
}

std::string TGTINConsulta::GerarMsgLog() {
    return "Versão Layout: " + versao + " " + CRLF + "GTIN: " + FGTIN + " " + CRLF +
           "Versão Aplicativo: " + verAplic + " " + CRLF +
           "Status Código: " + std::to_string(cStat) + " " + CRLF + "Status Descrição: " + xMotivo +
           " " + CRLF + "Resposta: " + DataLog(dhResp) + " " + CRLF +
           "Tipo GTIN: " + std::to_string(tpGTIN) + " " + CRLF + "Produto: " + xProd + " " + CRLF +
           "NCM: " + NCM + " " + CRLF + "CEST: " + CEST + " " + CRLF;
}

TGTINEnvioWebService::TGTINEnvioWebService(TFdkGTIN& AOwner)
    : EnvioWebServiceComum<TGTINWebService>(AOwner) {
    FPStatus = TStatusFdkGTIN::stGTINEnvioWebService;
}

void TGTINEnvioWebService::Clear() {
    EnvioWebServiceComum<TGTINWebService>::Clear();
    // Set again after the inherited Clear, because TGTINWebService::Clear puts the status back to
    // idle.
    FPStatus = TStatusFdkGTIN::stGTINEnvioWebService;
}

}  // namespace nfe

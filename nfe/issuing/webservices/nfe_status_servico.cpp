/*
 * Asks the authority whether its service is running and keeps the answer's times and average
 * processing time. DefinirURL picks the address from the configuration, the next steps fix the
 * service names and the request, and TratarResposta reads the reply. It may also shift the
 * reception time by an hour and pass the average time on as the first wait of the receipt query.
 * MinutosDeDiferenca measures the distance between an XML time and the clock for that shift.
 */
#include "nfe/issuing/webservices/nfe_status_servico.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "dfe/cons_stat_serv.h"
#include "dfe/conversao_dfe_antigo.h"
#include "dfe/fuso_horario.h"
#include "dfe/mensagens_util.h"
#include "nfe/issuing/events/evento_nfe.h"

namespace nfe {

using fisConversaoNFe::LayOutToSchema;
using fisConversaoNFe::LayOutToServico;

namespace {

// Daylight saving in force in a state at a moment: its offset then differs
// from its offset in the middle of the year (southern winter).
bool HorarioDeVerao(const std::string& UF, platform::TDateTime dt) {
    // Compares with 1 July of the same year: an offset of -2 in January against -3 in July means
    // daylight saving. A state that keeps one offset all year gives false.
    const auto p = platform::DecodeDateTime(dt);
    return dfe::DeslocamentoUTCdaUF(UF, dt) !=
           dfe::DeslocamentoUTCdaUF(UF, platform::EncodeDate(p.ano, 7, 1));
}

}  // namespace

// Leaves minutos untouched when it returns false. Positive means the text lies after agora; the
// division drops the remainder towards zero, so 3599 seconds give 59 and -59 give 0.
bool MinutosDeDiferenca(const std::string& dataHoraXml, std::chrono::system_clock::time_point agora,
                        long long& minutos) {
    const auto instante = platform::InstanteDataHoraXml(dataHoraXml);
    if (!instante) return false;
    minutos = std::chrono::duration_cast<std::chrono::seconds>(*instante - agora).count() / 60;
    return true;
}

TNFeStatusServico::TNFeStatusServico(DonoNFe& AOwner) : TNFeWebService(AOwner) {}

// The base comes first, as it resets FPStatus to idle. tpAmb and cUF start from the configuration
// and are replaced by the answer's values.
void TNFeStatusServico::Clear() {
    TNFeWebService::Clear();
    FPStatus = TStatusFdkNFe::stNFeStatusServico;
    FPLayout = TLayOut::LayNfeStatusServico;
    FPArqEnv = "ped-sta";
    FPArqResp = "sta";
    versao.clear();
    verAplic.clear();
    cStat = 0;
    xMotivo.clear();
    dhRecbto = 0;
    TMed = 0;
    dhRetorno = 0;
    xObs.clear();
    tpAmb = FPConfiguracoes.WebServices().Ambiente;
    cUF = FPConfiguracoes.WebServices().UFCodigo();
}

// There are no documents here, so state, model and version come from the configuration; in SVC
// contingency the lookup uses that service's place instead of the state.
void TNFeStatusServico::DefinirURL() {
    auto& ws = FPConfiguracoes.WebServices();
    LerServico(FPNFe.ModeloDF(), LugarContingencia(ws.UF()), ws.Ambiente,
               VersaoDFToDbl(FPNFe.VersaoDF()));
}

void TNFeStatusServico::DefinirServicoEAction() {
    const std::string ns = NameSpaceNFe() + "/wsdl/";
    if (Layout400()) {
        // From 4.00 on the names found by LerServico are kept and only empty ones are filled; the
        // older versions below always set both.
        if (FPServico.empty()) FPServico = ns + "NFeStatusServico4";
        if (FPSoapAction.empty()) FPSoapAction = FPServico + "/nfeStatusServicoNF";
        return;
    }
    // One combination uses the service name without the "2" and a separate action: cUF 29, NF-e,
    // version 3.10 and normal emission. If one of the four differs, the general name applies.
    if (FPConfiguracoes.WebServices().UFCodigo() == 29 && FPNFe.ModeloDF() == TfisModeloDF::moNFe &&
        FPNFe.VersaoDF() == TfisVersaoDF::ve310 &&
        FPConfiguracoes.Geral().FormaEmissao == TFdkTipoEmissao::teNormal) {
        FPServico = ns + "NfeStatusServico";
        FPSoapAction = FPServico + "/NfeStatusServicoNF";
    } else {
        FPServico = ns + "NfeStatusServico2";
        FPSoapAction = FPServico;
    }
}

void TNFeStatusServico::DefinirDadosMsg() {
    dfe::TConsStatServ c(FPVersaoServico, true, "", std::string("xmlns=\"") + kNamespaceNFe + "\"");
    c.tpAmb = FPConfiguracoes.WebServices().Ambiente;
    c.cUF = FPConfiguracoes.WebServices().UFCodigo();
    FPDadosMsg = c.GerarXML();
}

bool TNFeStatusServico::TratarResposta() {
    FPRetWS = ExtrairResposta(
        FPRetornoWS, {"nfeStatusServicoNF2Result", "NfeStatusServicoNFResult", "nfeResultMsg"});
    VerificarSemResposta();
    dfe::TRetConsStatServ ret;
    ret.XmlRetorno = FPRetWS;
    ret.LerXml();
    versao = ret.versao;
    tpAmb = ret.tpAmb;
    verAplic = ret.verAplic;
    cStat = ret.cStat;
    xMotivo = ret.xMotivo;
    // Must be set before the time test below, which looks up daylight saving for the state given
    // in the answer.
    cUF = ret.cUF;
    dhRecbto = ret.dhRecbto;
    // The offset written in the answer says which moment it means; the host's
    // own zone (the service may run in UTC) plays no part.
    long long minutos = 0;
    // The order of the tests matters: minutos is filled by the second and read by the third. A
    // text without an offset ends the chain and leaves dhRecbto as read. TDateTime counts days, so
    // 1.0 / 24.0 is one hour.
    if (FPURL.find(DominioSVRS) != std::string::npos &&
        MinutosDeDiferenca(dfe::TextoTag(FPRetWS, "dhRecbto"), FPNFe.Relogio().Agora(), minutos) &&
        std::llabs(minutos) > 50 && !HorarioDeVerao(dfe::CUFtoUF(cUF), ret.dhRecbto))
        dhRecbto = ret.dhRecbto - 1.0 / 24.0;
    TMed = ret.tMed;
    dhRetorno = ret.dhRetorno;
    xObs = ret.xObs;
    FPMsg = xMotivo + CRLF + xObs;
    auto& ws = FPConfiguracoes.WebServices();
    // TMed is in seconds and the wait in milliseconds: 3 becomes 3000. TNFeRetRecepcao::Executar
    // sleeps that long before its first query, so this call changes a shared setting.
    if (ws.AjustaAguardaConsultaRet) ws.AguardarConsultaRet = static_cast<unsigned>(TMed) * 1000u;
    return cStat == 107;
}

std::string TNFeStatusServico::GerarMsgLog() {
    return "Versão Layout: " + versao + CRLF + "Ambiente: " + dfe::TpAmbToStr(tpAmb) + CRLF +
           "Versão Aplicativo: " + verAplic + CRLF + "Status Código: " + std::to_string(cStat) +
           CRLF + "Status Descrição: " + xMotivo + CRLF + "UF: " + dfe::CUFtoUF(cUF) + CRLF +
           "Recebimento: " + DataLog(dhRecbto) + CRLF + "Tempo Médio: " + std::to_string(TMed) +
           CRLF + "Retorno: " + DataLog(dhRetorno) + CRLF + "Observação: " + xObs + CRLF;
}

// The exception is ignored, so its cause does not appear in this message.
std::string TNFeStatusServico::GerarMsgErro(const std::exception&) {
    return std::string("WebService Consulta Status serviço:") + CRLF +
           "- Inativo ou Inoperante tente novamente.";
}

}  // namespace nfe

/*
 * Asks the MDF-e authority for its service status, sends one signed manifest synchronously and
 * polls a batch receipt, merging the returned protocols into the loaded manifests. TMDFeWebService
 * holds the shared parts: address and version lookup, SOAP header values, protocol merging and
 * file writing. The services override its hooks to name the operation, build FPDadosMsg and read
 * FPRetornoWS. The status and receipt messages embed FPVersaoServico, which DefinirURL fills, so
 * the lookup has to come before the message is built. Manifests are held by reference and changed
 * in place.
 */
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "dfe/chave_acesso.h"
#include "dfe/conversao_dfe_antigo.h"
#include "dfe/fdk_xml_document.h"
#include "dfe/mensagens_util.h"
#include "mdfe/issuing/component/manifestos.h"
#include "mdfe/issuing/webservices/resposta_mdfe.h"
#include "mdfe/issuing/webservices/web_services.h"
#include "platform/util/base64.h"
#include "platform/util/caminhos.h"
#include "platform/util/data_hora.h"
#include "platform/util/digitos.h"
#include "platform/util/formatos.h"

namespace mdfe {

using namespace resposta;

// ---------------------------------------------------------------- base

TMDFeWebService::TMDFeWebService(TFdkMDFe& AOwner) : dfe::TDFeWebService(AOwner), FPMDFe(AOwner) {
    FPLayout = TLayOutMDFe::LayMDFeStatusServico;
    FPHeaderElement = "mdfeCabecMsg";
    FPBodyElement = "mdfeDadosMsg";
}

// Derived services call this first and set their own FPStatus afterwards, because it puts the
// status back to idle. A zero FPcUFSoap makes GerarUFSoap fall back to the base class until a
// manifest lookup fills it again.
void TMDFeWebService::Clear() {
    dfe::TDFeWebService::Clear();
    FPStatus = TStatusFdkMDFe::stMDFeIdle;
    ProtocoloNaoConfere = false;
    Aviso.clear();
    FPcUFSoap = 0;
    if (auto* ssl = FPDFeOwner.SSLPtr()) ssl->UseCertificateHTTP = true;
}

// Publishes FPStatus on the component, so the service's Clear must have set it before the call.
void TMDFeWebService::InicializarServico() {
    dfe::TDFeWebService::InicializarServico();
    FPMDFe.SetStatus(FPStatus);
}

void TMDFeWebService::FinalizarServico() {
    FPMDFe.SetStatus(TStatusFdkMDFe::stMDFeIdle);
}

// Default lookup by layout alone; the send and the receipt polling replace it with
// DefinirURLDaLista. The version found is kept as text for the messages.
void TMDFeWebService::DefinirURL() {
    double v = 0;
    FPMDFe.LerServicoDeParams(FPLayout, v, FPURL);
    FPVersaoServico = VersaoMDFeTexto(v);
}

void TMDFeWebService::LerServico(const std::string& UF, dfe::TFdkTipoAmbiente amb, double versao) {
    // Emptied first, so a lookup that finds nothing cannot leave the address of an earlier call in
    // place.
    FPURL.clear();
    FPMDFe.LerServicoDeParams("MDFe", UF, amb, pmdfeConversaoMDFe::LayOutToServico(FPLayout),
                              versao, FPURL);
    FPVersaoServico = VersaoMDFeTexto(versao);
}

// With an empty list, UF and version come from the configuration. Otherwise the first manifest
// decides both: one issued for UF 35 goes to the address of 35 even when the component is
// configured for 41. Later manifests are not examined.
void TMDFeWebService::DefinirURLDaLista(TVersaoMDFe& VersaoDF) {
    TManifestos& lista = FPMDFe.Manifestos();
    int cUF = Conf().WebServices().UFCodigo();
    VersaoDF = Conf().Geral().VersaoDF;
    if (lista.Count() > 0) {
        const TMDFe& m = lista.Items(0).MDFe;
        bool ok = false;
        VersaoDF = DblToVersaoMDFe(ok, m.infMDFe.versao);
        cUF = m.Ide.cUF;
        // The environment is compared, not adopted: a manifest made for one environment must not
        // reach the address of the other.
        if (m.Ide.tpAmb != Conf().WebServices().Ambiente)
            throw EFdkMDFeException(
                "Ambiente do XML (tpAmb) é diferente do configurado no Componente "
                "(Configuracoes.WebServices.Ambiente)");
    }
    // Kept for GerarUFSoap, so that the SOAP header names the same UF whose address is looked up
    // here.
    FPcUFSoap = cUF;
    LerServico(dfe::CUFtoUF(cUF), Conf().WebServices().Ambiente, VersaoMDFeToDbl(VersaoDF));
}

std::string TMDFeWebService::GerarVersaoDadosSoap() {
    // Covers a service whose address lookup left no version; the result is stored, so later uses
    // of FPVersaoServico see it too.
    if (FPVersaoServico.empty()) FPVersaoServico = FPMDFe.LerVersaoDeParams(FPLayout);
    return "<versaoDados>" + FPVersaoServico + "</versaoDados>";
}

std::string TMDFeWebService::GerarUFSoap() {
    // Zero means that no manifest lookup has set a UF, and the base class then supplies the
    // element.
    if (FPcUFSoap == 0) return dfe::TDFeWebService::GerarUFSoap();
    return "<cUF>" + std::to_string(FPcUFSoap) + "</cUF>";
}

// For the status service the action ends in "/wsdl/MDFeStatusServico/mdfeStatusServicoMDF", which
// is why acao has to bring its own leading slash.
void TMDFeWebService::DefinirServico(const char* nome, const char* acao) {
    FPServico = FPDFeOwner.GetNameSpaceURI() + "/wsdl/" + nome;
    FPSoapAction = FPServico + acao;
}

void TMDFeWebService::Avisar(const std::string& texto) {
    ProtocoloNaoConfere = true;
    Aviso = texto;
    FazerLog(texto, false);
}

// Does nothing when saving is off, or when only processed manifests are to be saved and this one
// is not processed.
void TMDFeWebService::GravarManifesto(TManifesto& m) {
    const TArquivosConfMDFe& arq = Conf().Arquivos();
    if (!arq.Salvar || (arq.SalvarApenasMDFeProcessados && !m.Processado())) return;
    std::string escrito;
    // A file the manifest already has on disk is refreshed in place. If that is a.xml and the
    // computed name is b.xml, both end up written; if the names are equal, the second write is
    // skipped.
    if (!m.NomeArq.empty() && std::filesystem::exists(m.NomeArq)) {
        FPDFeOwner.Gravar(m.NomeArq, m.XMLOriginal());
        escrito = m.NomeArq;
    }
    if (m.CalcularNomeArquivoCompleto() != escrito) m.GravarXML();
}

// Finds the manifest by the digits of the key, checks the digest, copies the protocol fields and,
// with reescrever, rebuilds and saves the mdfeProc. Both refusals come before the first
// assignment, so a false result leaves the manifest untouched.
bool TMDFeWebService::IncorporarProtocolo(const dfe::TProcDFe& prot, const std::string& xmlProt,
                                          const std::string& verAplic, dfe::TFdkTipoAmbiente tpAmb,
                                          bool reescrever) {
    TManifestos& lista = FPMDFe.Manifestos();
    const std::string chave = platform::SomenteNumeros(prot.chDFe);
    TManifesto* m = nullptr;
    // Stops at the first match, so if two loaded manifests share a key, the earlier one receives
    // the protocol.
    for (int i = 0; i < lista.Count() && !m; ++i)
        if (lista.Items(i).NumID() == chave) m = &lista.Items(i);
    if (!m) {
        Avisar("Protocolo " + prot.nProt + " da chave " + chave +
               " não corresponde a nenhum MDF-e carregado.");
        return false;
    }
    // The authority authorised another signed text: kept on the service, the
    // manifest left as it is.
    if (Conf().Geral().ValidarDigest && !prot.digVal.empty() &&
        prot.digVal != m->MDFe.signature.DigestValue) {
        Avisar("DigestValue do documento " + m->NumID() + " não confere.");
        return false;
    }
    // A reference into the manifest: these assignments change it directly, also for a refused
    // protocol passed with reescrever false, whose code and reason are recorded without touching
    // the XML.
    dfe::TProcDFe& p = m->MDFe.procMDFe;
    p.cStat = prot.cStat;
    p.tpAmb = tpAmb;
    p.verAplic = verAplic;
    p.chDFe = prot.chDFe;
    p.dhRecbto = prot.dhRecbto;
    p.nProt = prot.nProt;
    p.digVal = prot.digVal;
    p.xMotivo = prot.xMotivo;
    if (!reescrever) return true;
    dfe::TProcDFe proc(FPVersaoServico, "MDFe", "mdfeProc",
                       std::string("xmlns=\"") + kNamespaceMDFe + "\"");
    // The signed text goes inside the mdfeProc element, and XML allows a declaration only at the
    // very start of a document, so it is removed here.
    proc.XML_DFe = SemDeclaracao(m->XMLAssinado());
    proc.XML_prot = xmlProt;
    m->SetXMLOriginal(proc.GerarXML());
    // Has to follow SetXMLOriginal, since GravarManifesto writes XMLOriginal to the existing file.
    GravarManifesto(*m);
    return true;
}

// ---------------------------------------------------------------- status

void TMDFeStatusServico::Clear() {
    TMDFeWebService::Clear();
    FPStatus = TStatusFdkMDFe::stMDFeStatusServico;
    FPLayout = TLayOutMDFe::LayMDFeStatusServico;
    FPArqEnv = "ped-sta";
    FPArqResp = "sta";
    versao.clear();
    verAplic.clear();
    xMotivo.clear();
    xObs.clear();
    cStat = TMed = 0;
    dhRecbto = dhRetorno = 0;
    tpAmb = Conf().WebServices().Ambiente;
    cUF = Conf().WebServices().UFCodigo();
}

void TMDFeStatusServico::DefinirServicoEAction() {
    DefinirServico("MDFeStatusServico", "/mdfeStatusServicoMDF");
}

// Uses the configured environment, not the tpAmb field, which TratarResposta overwrites with the
// one answered.
void TMDFeStatusServico::DefinirDadosMsg() {
    FPDadosMsg = std::string("<consStatServMDFe xmlns=\"") + kNamespaceMDFe + "\" versao=\"" +
                 FPVersaoServico + "\"><tpAmb>" + dfe::TpAmbToStr(Conf().WebServices().Ambiente) +
                 "</tpAmb><xServ>STATUS</xServ></consStatServMDFe>";
}

// Fills the fields before judging the code, so after any answer that can be read the caller finds
// cStat and xMotivo set, even when the result is false.
bool TMDFeStatusServico::TratarResposta() {
    FPRetWS = ExtrairResposta(FPRetornoWS, {"mdfeStatusServicoMDFResult"});
    VerificarSemResposta();
    Resposta r(FPRetWS);
    versao = r.Atributo("versao");
    tpAmb = r.Ambiente();
    verAplic = r.Txt("verAplic");
    cStat = r.Int("cStat");
    xMotivo = r.Txt("xMotivo");
    cUF = r.Int("cUF");
    dhRecbto = r.DataHora("dhRecbto");
    TMed = r.Int("tMed");
    dhRetorno = r.DataHora("dhRetorno");
    xObs = r.Txt("xObs");
    FPMsg = xMotivo + "\r\n" + xObs;
    // Turns tMed into the first wait of TMDFeRetRecepcao::Executar, which sleeps in milliseconds:
    // a tMed of 5 becomes 5000.
    if (Conf().WebServices().AjustaAguardaConsultaRet)
        Conf().WebServices().AguardarConsultaRet = TMed * 1000;
    return cStat == 107;
}

std::string TMDFeStatusServico::GerarMsgLog() {
    return "Versão Layout: " + versao + " \r\nAmbiente: " + dfe::TpAmbToStr(tpAmb) +
           "\r\nVersão Aplicativo: " + verAplic + " \r\nStatus Código: " + std::to_string(cStat) +
           "\r\nStatus Descrição: " + xMotivo + "\r\nUF: " + dfe::CUFtoUF(cUF) +
           "\r\nRecebimento: " + DataLog(dhRecbto) + "\r\nTempo Médio: " + std::to_string(TMed) +
           "\r\nRetorno: " + DataLog(dhRetorno) + "\r\nObservação: " + xObs + "\r\n";
}

std::string TMDFeStatusServico::GerarMsgErro(const std::exception&) {
    return "WebService Consulta Status serviço:\r\n- Inativo ou Inoperante tente novamente.";
}

// ---------------------------------------------------------------- send

TMDFeRecepcao::TMDFeRecepcao(TFdkMDFe& AOwner, TManifestos& AManifestos)
    : TMDFeWebService(AOwner), FManifestos(AManifestos) {
    Clear();
}

// Lote and MsgUnZip are not reset here, so a batch number set by the caller survives.
void TMDFeRecepcao::Clear() {
    TMDFeWebService::Clear();
    FPStatus = TStatusFdkMDFe::stMDFeRecepcao;
    FPLayout = TLayOutMDFe::LayMDFeRecepcaoSinc;
    FPArqEnv = "env-lot";
    FPArqResp = "pro-lot";
    versao.clear();
    verAplic.clear();
    xMotivo.clear();
    Protocolo.clear();
    Recibo.clear();
    cStat = cUF = TMed = 0;
    dhRecbto = 0;
    TpAmb = Conf().WebServices().Ambiente;
    FMDFeRetornoSincrono = std::make_unique<TRetConsSitMDFe>();
}

void TMDFeRecepcao::InicializarServico() {
    Sincrono = true;
    TMDFeWebService::InicializarServico();
}

// The layout is set again before the lookup because LerServico derives the service name from
// FPLayout.
void TMDFeRecepcao::DefinirURL() {
    FPLayout = TLayOutMDFe::LayMDFeRecepcaoSinc;
    DefinirURLDaLista(FVersaoDF);
}

void TMDFeRecepcao::DefinirServicoEAction() {
    DefinirServico("MDFeRecepcaoSinc", "/mdfeRecepcao");
}

// Accepts exactly one manifest, cuts the MDFe element out of its signed text, then compresses it
// and encodes it as Base64. GerarException must not return here: the lines after each check rely
// on the condition it reports being absent.
void TMDFeRecepcao::DefinirDadosMsg() {
    if (FManifestos.Count() > 1)
        GerarException(
            "ERRO: Conjunto de MDF-e transmitidos (máximo de 1 MDF-e) excedido. Quantidade "
            "atual: " +
            std::to_string(FManifestos.Count()));
    if (FManifestos.Count() == 0) GerarException("ERRO: Nenhum MDF-e adicionado ao Lote");
    const std::string assinado = FManifestos.Items(0).XMLAssinado();
    const auto a = assinado.find("<MDFe");
    const auto b = assinado.find("</MDFe>", a == std::string::npos ? 0 : a);
    if (a == std::string::npos || b == std::string::npos)
        GerarException("MDFe não encontrada no XML");
    // The 7 is the length of the end tag. With a at 10 and b at 100 the length is 97, so the cut
    // runs from 10 through 106 and leaves out whatever surrounds the element.
    MsgUnZip = assinado.substr(a, b + 7 - a);
    // UTF-8 bytes: the compressed manifest carries no XML declaration, so the
    // authority reads it as UTF-8; another code page would garble its accents.
    FPDadosMsg = platform::Base64(CompactarGZip(MsgUnZip));
    // The limit applies to the Base64 text, not to the XML: 2,097,152 characters still pass, which
    // corresponds to about 1,572,864 compressed bytes, as Base64 turns 3 bytes into 4 characters.
    if (FPDadosMsg.size() > 2048u * 1024u)
        GerarException("Tamanho do XML de Dados superior a 2048 Kbytes. Tamanho atual: " +
                       std::to_string(FPDadosMsg.size() / 1024) + " Kbytes");
    Recibo.clear();
}

// Succeeds when the answer itself has code 100 and its protocol carries a processed status.
// Otherwise it returns false with the code and reason already in the fields and no manifest
// changed.
bool TMDFeRecepcao::TratarResposta() {
    FPRetWS = ExtrairResposta(FPRetornoWS, {"mdfeRecepcaoLoteResult"});
    if (FPRetWS.empty()) FPRetWS = ExtrairResposta(FPRetornoWS, {"mdfeRecepcaoResult"});
    VerificarSemResposta();
    std::string texto = FPRetWS;
    // TRetConsSitMDFe is reused to read this answer, so the root is renamed in a copy; FPRetWS
    // keeps the text as received.
    if (Minusculas(texto).find("retmdfe") != std::string::npos)
        texto = SubstituirSemCaixa(texto, "retMDFe", "retConsSitMDFe");
    TRetConsSitMDFe& r = *FMDFeRetornoSincrono;
    r.XmlRetorno = texto;
    if (!r.LerXml()) throw EFdkMDFeException("Resposta da autoridade ilegível:\r\n" + FPRetWS);
    versao = r.versao;
    TpAmb = r.tpAmb;
    verAplic = r.verAplic;
    cUF = r.cUF;
    dhRecbto = r.protMDFe.dhRecbto;
    // The protocol's own code and reason win over those of the header, which serve when the answer
    // carries no protocol, as in a rejection of the whole message.
    cStat = r.protMDFe.cStat > 0 ? r.protMDFe.cStat : r.cStat;
    xMotivo = !r.protMDFe.xMotivo.empty() ? r.protMDFe.xMotivo : r.xMotivo;
    FPMsg = xMotivo;
    if (!(r.cStat == 100 && TFdkMDFe::cStatProcessado(r.protMDFe.cStat))) return false;
    Protocolo = r.protMDFe.nProt;
    dhRecbto = r.protMDFe.dhRecbto;
    // The result is deliberately not part of the return value: an authorised protocol counts as a
    // successful send even if no manifest took it, and ProtocoloNaoConfere with Aviso tells the
    // caller.
    IncorporarProtocolo(r.protMDFe, r.XMLprotMDFe, r.verAplic, r.tpAmb, true);
    return true;
}

// Logs the header's code and reason, which can differ from the cStat and xMotivo fields when the
// protocol brought its own.
std::string TMDFeRecepcao::GerarMsgLog() {
    const TRetConsSitMDFe& r = *FMDFeRetornoSincrono;
    return "Versão Layout: " + r.versao + " \r\nAmbiente: " + dfe::TpAmbToStr(r.tpAmb) +
           " \r\nVersão Aplicativo: " + r.verAplic +
           " \r\nStatus Código: " + std::to_string(r.cStat) +
           " \r\nStatus Descrição: " + r.xMotivo + " \r\nUF: " + dfe::CUFtoUF(r.cUF) +
           " \r\ndhRecbto: " + DataLog(r.protMDFe.dhRecbto) + " \r\nchMDFe: " + r.protMDFe.chDFe +
           " \r\n";
}

std::string TMDFeRecepcao::GerarPrefixoArquivo() {
    FPArqResp = "pro-lot";
    return ArquivoSeguro(Lote);
}

// ---------------------------------------------------------------- batch result

TMDFeRetRecepcao::TMDFeRetRecepcao(TFdkMDFe& AOwner, TManifestos& AManifestos)
    : TMDFeWebService(AOwner), FManifestos(AManifestos) {
    Clear();
}

// Recibo is left alone, because it is the caller's input for the next query. The previous answer
// is needed to find which manifests to reset, so it is replaced last.
void TMDFeRetRecepcao::Clear() {
    TMDFeWebService::Clear();
    FPStatus = TStatusFdkMDFe::stMDFeRetRecepcao;
    FPLayout = TLayOutMDFe::LayMDFeRetRecepcao;
    FPArqEnv = "ped-rec";
    FPArqResp = "pro-rec";
    versao.clear();
    verAplic.clear();
    xMotivo.clear();
    xMsg.clear();
    Protocolo.clear();
    ChaveMDFe.clear();
    cStat = cUF = cMsg = 0;
    TpAmb = Conf().WebServices().Ambiente;
    // Null on the first call, made by the constructor. Later calls wipe the protocol data of the
    // manifests named in the old answer, so stale results do not pass for new ones.
    if (MDFeRetorno)
        for (std::size_t i = 0; i < MDFeRetorno->ProtDFe.Count(); ++i) {
            const std::string ch = platform::SomenteNumeros(MDFeRetorno->ProtDFe.Items(i).chDFe);
            for (int j = 0; j < FManifestos.Count(); ++j)
                if (FManifestos.Items(j).NumID() == ch) {
                    dfe::TProcDFe& p = FManifestos.Items(j).MDFe.procMDFe;
                    p.verAplic.clear();
                    p.chDFe.clear();
                    p.dhRecbto = 0;
                    p.nProt.clear();
                    p.digVal.clear();
                    p.cStat = 0;
                    p.xMotivo.clear();
                }
        }
    MDFeRetorno = std::make_unique<dfe::TRetConsReciDFe>("MDFe");
}

void TMDFeRetRecepcao::InicializarServico() {
    TMDFeWebService::InicializarServico();
}

void TMDFeRetRecepcao::DefinirURL() {
    FPLayout = TLayOutMDFe::LayMDFeRetRecepcao;
    DefinirURLDaLista(FVersaoDF);
}

void TMDFeRetRecepcao::DefinirServicoEAction() {
    DefinirServico("MDFeRetRecepcao", "/mdfeRetRecepcao");
}

void TMDFeRetRecepcao::DefinirDadosMsg() {
    FPDadosMsg = PedidoRecibo(Conf().WebServices().Ambiente, Recibo);
}

std::string TMDFeWebService::PedidoRecibo(dfe::TFdkTipoAmbiente tpAmb,
                                          const std::string& recibo) const {
    return std::string("<consReciMDFe xmlns=\"") + kNamespaceMDFe + "\" versao=\"" +
           FPVersaoServico + "\"><tpAmb>" + dfe::TpAmbToStr(tpAmb) + "</tpAmb><nRec>" + recibo +
           "</nRec></consReciMDFe>";
}

// Hands the caller a new object it owns. On unreadable text it throws, with FPRetWS still holding
// what was extracted.
std::unique_ptr<dfe::TRetConsReciDFe> TMDFeWebService::LerResultadoLote() {
    FPRetWS = ExtrairResposta(FPRetornoWS, {"mdfeRetRecepcaoResult"});
    VerificarSemResposta();
    auto r = std::make_unique<dfe::TRetConsReciDFe>("MDFe");
    r->Leitor.Arquivo = FPRetWS;
    if (!r->LerXML()) throw EFdkMDFeException("Resposta da autoridade ilegível:\r\n" + FPRetWS);
    return r;
}

// True asks Executar to poll again; it does not mean success.
bool TMDFeRetRecepcao::TratarResposta() {
    MDFeRetorno = LerResultadoLote();
    CopiarCabecalhoLote(*MDFeRetorno, *this);
    FPMsg = xMotivo;
    return cStat == 105;
}

// Waits AguardarConsultaRet, queries once, then repeats while the batch is in process. With
// Tentativas 5 and an interval of 200, up to 6 queries are made, with pauses raised to 1000 ms.
// FinalizarServico is empty here so the status stays up between queries, hence the reset to idle
// on both the normal and the exception path.
bool TMDFeRetRecepcao::Executar() {
    FPMDFe.SetStatus(TStatusFdkMDFe::stMDFeRetRecepcao);
    bool ok = false;
    try {
        Relogio->Dormir(std::chrono::milliseconds(Conf().WebServices().AguardarConsultaRet));
        const int intervalo =
            std::max(1000, static_cast<int>(Conf().WebServices().IntervaloTentativas()));
        int tentativas = 0;
        bool continuar = TMDFeWebService::Executar();
        while (continuar && tentativas < Conf().WebServices().Tentativas()) {
            ++tentativas;
            Relogio->Dormir(std::chrono::milliseconds(intervalo));
            continuar = TMDFeWebService::Executar();
        }
    } catch (...) {
        FPMDFe.SetStatus(TStatusFdkMDFe::stMDFeIdle);
        throw;
    }
    FPMDFe.SetStatus(TStatusFdkMDFe::stMDFeIdle);
    // Any other code gives false, including 105 when the attempts run out.
    if (cStat == 104) ok = TratarRespostaFinal();
    return ok;
}

// Merges each protocol, then asks the manifests themselves whether they are confirmed. One
// confirmed manifest out of two is enough for true, while FPMsg lists the other; with no manifests
// loaded the result is false.
bool TMDFeRetRecepcao::TratarRespostaFinal() {
    dfe::TProtDFeCollection& prots = MDFeRetorno->ProtDFe;
    if (prots.Count() > 0) FPMsg = xMotivo = prots.Items(0).xMotivo;
    for (std::size_t i = 0; i < prots.Count(); ++i) {
        const dfe::TProtDFeCollectionItem& it = prots.Items(i);
        dfe::TProcDFe p(FPVersaoServico, "MDFe", "mdfeProc", "");
        p.chDFe = it.chDFe;
        p.dhRecbto = it.dhRecbto;
        p.nProt = it.nProt;
        p.digVal = it.digVal;
        p.cStat = it.cStat;
        p.xMotivo = it.xMotivo;
        // The mdfeProc is rebuilt just for code 100; other codes update the protocol fields alone.
        IncorporarProtocolo(p, it.XMLprotDFe, it.verAplic, it.tpAmb, it.cStat == 100);
    }
    bool algum = false, todos = true;
    std::string falta = "Manifesto(s) não confirmado(s):\r\n";
    for (int j = 0; j < FManifestos.Count(); ++j) {
        TManifesto& m = FManifestos.Items(j);
        if (m.Confirmado()) {
            algum = true;
            continue;
        }
        todos = false;
        // Gives lines such as "12->204-reason": manifest number, status code, message.
        falta += std::to_string(m.MDFe.Ide.nMDF) + "->" + std::to_string(m.cStat()) + "-" +
                 m.Msg() + "\r\n";
    }
    if (!todos) FPMsg = falta;
    if (prots.Count() > 0) {
        ChaveMDFe = prots.Items(0).chDFe;
        Protocolo = prots.Items(0).nProt;
        // Replaces the batch code 104 with that of the first protocol, so after a finished batch
        // cStat describes a manifest and not the batch.
        cStat = prots.Items(0).cStat;
    }
    return algum;
}

std::string TMDFeRetRecepcao::GerarMsgLog() {
    return "Versão Layout: " + versao + " \r\nAmbiente: " + dfe::TpAmbToStr(TpAmb) +
           " \r\nVersão Aplicativo: " + verAplic + " \r\nRecibo: " + Recibo +
           " \r\nStatus Código: " + std::to_string(cStat) + " \r\nStatus Descrição: " + xMotivo +
           " \r\nUF: " + dfe::CUFtoUF(cUF) + " \r\ncMsg: " + std::to_string(cMsg) +
           " \r\nxMsg: " + xMsg + " \r\n";
}

std::string TMDFeRetRecepcao::GerarPrefixoArquivo() {
    return ArquivoSeguro(Recibo);
}

}  // namespace mdfe

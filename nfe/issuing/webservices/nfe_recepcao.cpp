/*
 * Sends a batch of signed invoices for authorisation and writes the answer back onto the matching
 * documents. The send takes version, model and state from the first document, builds the enviNFe
 * and then either handles the protocol at once or keeps a receipt number. The receipt query
 * repeats its request while the batch is in processing and matches the returned protocols to
 * documents by access key. Both ways meet in AtualizarDocumento, which checks the digest, fills
 * procNFe and, for a final decision, stores the processed XML. InicializarServico must fix the
 * version and DefinirURL the layout first, since the later steps read them.
 */
#include "nfe/issuing/webservices/nfe_recepcao.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "dfe/cons_sit_nfe.h"
#include "dfe/conversao_dfe_antigo.h"
#include "dfe/mensagens_util.h"
#include "dfe/proc_nfe.h"
#include "dfe/ret_env_dfe.h"
#include "nfe/issuing/events/evento_nfe.h"
#include "nfe/model/fdk_nfe_exception.h"
#include "platform/util/acentos.h"
#include "platform/util/base64.h"
#include "platform/util/digitos.h"

namespace nfe {

using fisConversaoNFe::LayOutToSchema;
using fisConversaoNFe::LayOutToServico;

namespace {

// A directory, an empty name or a failed stat counts as no file; stat follows links, so a link to
// a regular file counts as one.
bool ArquivoExiste(const std::string& nome) {
    struct stat st {};
    return !nome.empty() && ::stat(nome.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The search runs on lower-cased copies while the pieces are cut from texto itself, which works
// because tolower goes byte by byte and keeps the positions. de must not be empty: find would
// match at p again and the loop would not advance.
std::string Substituir(std::string texto, const std::string& de, const std::string& para) {
    std::string minus = texto, deMin = de;
    auto baixa = [](std::string& s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    };
    baixa(minus);
    baixa(deMin);
    std::string r;
    std::size_t p = 0;
    // p moves past the match in the source, so inserted text is not searched again. One call
    // renames both the opening and the closing tag of an element.
    for (std::size_t a; (a = minus.find(deMin, p)) != std::string::npos; p = a + de.size())
        r += texto.substr(p, a - p) + para;
    return r + texto.substr(p);
}

// A match leaves the byte 0x01 in the replaced text, and finding it is the answer. XML 1.0 does
// not allow that character, so a well-formed response cannot contain it beforehand.
bool ContemSemCaixa(const std::string& texto, const std::string& trecho) {
    return Substituir(texto, trecho, "\x01").find('\x01') != std::string::npos;
}

// Chooses between the authorisation layouts and the older reception ones. For cUF 13, a 3.10 NFC-e
// gives false while a 3.10 NF-e gives true; from 4.00 on the result is true whatever the state.
bool LayoutAutorizacao(TfisVersaoDF versao, TfisModeloDF modelo, int cUF) {
    if (versao < TfisVersaoDF::ve310) return false;
    return !(versao == TfisVersaoDF::ve310 && modelo == TfisModeloDF::moNFCe && cUF == 13);
}

// The first document's model, UF and environment, or the configured ones.
struct DadosLote {
    TfisModeloDF modelo;
    int cUF;
};

// The first document speaks for the whole batch, so a batch should not mix models or states. A
// tpAmb unlike the configured environment raises here, while the URL is being chosen. A model
// other than 65 is treated as NF-e.
DadosLote LerDadosLote(DonoNFe& dono, ListaNotasWS& lista) {
    auto& ws = dono.DFe().Configuracoes().WebServices();
    if (lista.Count() == 0) return {dono.ModeloDF(), ws.UFCodigo()};
    TNFe& nfe = lista.Items(0).NFe();
    if (nfe.Ide.tpAmb != ws.Ambiente)
        throw EFdkNFeException(
            "Ambiente do XML (tpAmb) é diferente do configurado no Componente "
            "(Configuracoes.WebServices.Ambiente)");
    return {nfe.Ide.modelo == 65 ? TfisModeloDF::moNFCe : TfisModeloDF::moNFe, nfe.Ide.cUF};
}

// Falls back to the configured version for an empty list and for a version number that
// DblToVersaoDF does not recognise.
TfisVersaoDF VersaoDoLote(DonoNFe& dono, ListaNotasWS& lista) {
    if (lista.Count() == 0) return dono.VersaoDF();
    bool ok = false;
    const TfisVersaoDF v = DblToVersaoDF(ok, lista.Items(0).NFe().infNFe.Versao);
    return ok ? v : dono.VersaoDF();
}

}  // namespace

// The Id starts with letters ("NFe") before the key, so keeping the digits makes it comparable
// with the chDFe of an answer.
std::string ChaveDoDocumento(NotaFiscalWS& nota) {
    return platform::SomenteNumeros(nota.NFe().infNFe.ID);
}

NotaFiscalWS* DocumentoDaChave(ListaNotasWS& lista, const std::string& chave) {
    const std::string digitos = platform::SomenteNumeros(chave);
    // Without this test an empty key would match the first document whose Id has no digits.
    if (digitos.empty()) return nullptr;
    for (std::size_t i = 0; i < lista.Count(); ++i)
        if (ChaveDoDocumento(lista.Items(i)) == digitos) return &lista.Items(i);
    return nullptr;
}

// Reads Confirmada(), so procNFe must already hold the new status. With SalvarApenasNFeProcessadas
// on, a denied document is not written, as only 100 and 150 count as confirmed.
void SalvarDocumento(DonoNFe& dono, NotaFiscalWS& nota) {
    auto& arq = dono.DFe().Configuracoes().Arquivos();
    if (!arq.Salvar || (dono.SalvarApenasNFeProcessadas() && !nota.Confirmada())) return;
    const std::string nome = nota.NomeArq();
    // The known name is rewritten only if that file is already there; the calculated name is
    // written in any case, unless it is the same one, which avoids a second write.
    if (ArquivoExiste(nome)) nota.GravarXML(nome);
    const std::string padrao = nota.CalcularNomeArquivoCompleto();
    if (padrao != nome) nota.GravarXML(padrao);
}

// The protocol's XML comes from the caller because the answer object keeps it apart from the
// parsed fields.
ProtocoloRespostaNFe ProtocoloDe(const dfe::TProcDFe& p, const std::string& XMLprotNFe) {
    ProtocoloRespostaNFe r;
    r.tpAmb = p.tpAmb;
    r.verAplic = p.verAplic;
    r.chDFe = p.chDFe;
    r.dhRecbto = p.dhRecbto;
    r.nProt = p.nProt;
    r.digVal = p.digVal;
    r.cStat = p.cStat;
    r.xMotivo = p.xMotivo;
    r.cMsg = p.cMsg;
    r.xMsg = p.xMsg;
    r.XMLprotDFe = XMLprotNFe;
    return r;
}

// Besides the fields it sets XML_prot, so procNFe holds the protocol both parsed and as text. The
// cStat copied here is what Confirmada() reads later.
void CopiarProtocolo(dfe::TProcNFe& destino, const ProtocoloRespostaNFe& prot) {
    destino.tpAmb = prot.tpAmb;
    destino.verAplic = prot.verAplic;
    destino.chNFe = prot.chDFe;
    destino.dhRecbto = prot.dhRecbto;
    destino.nProt = prot.nProt;
    destino.digVal = prot.digVal;
    destino.cStat = prot.cStat;
    destino.xMotivo = prot.xMotivo;
    destino.cMsg = prot.cMsg;
    destino.xMsg = prot.xMsg;
    destino.XML_prot = prot.XMLprotDFe;
}

// With montarProc false only the status fields change: a rejected document gets its reason but
// keeps its XML, and no file is written.
void AtualizarDocumento(DonoNFe& dono, NotaFiscalWS& nota, const ProtocoloRespostaNFe& prot,
                        const std::string& versao, bool montarProc) {
    const std::string chave = ChaveDoDocumento(nota);
    const std::string assinado = nota.XMLAssinado();
    // The digest is compared before anything is changed, so a protocol for different content
    // raises and leaves the document as it was. A protocol without digVal, as a rejection may
    // have, skips the check.
    if (dono.DFe().Configuracoes().Geral().ValidarDigest && !prot.digVal.empty()) {
        const std::string digest = dfe::TextoTag(assinado, "DigestValue");
        if (digest != prot.digVal)
            throw EFdkNFeException("DigestValue do documento " + chave + " não confere.");
    }
    // Must come before SalvarDocumento, which decides by the status copied here.
    CopiarProtocolo(nota.NFe().procNFe, prot);
    if (!montarProc) return;
    dfe::TProcNFe proc;
    proc.XML_NFe = assinado;
    proc.XML_prot = prot.XMLprotDFe;
    proc.Versao = versao;
    if (!proc.GerarXML()) throw EFdkNFeException("Falha ao montar o documento processado " + chave);
    // The processed XML replaces the document's own before saving, so that the files are written
    // after the protocol has been joined to it.
    nota.SetXMLOriginal(proc.Gerador.ArquivoFormatoXML);
    SalvarDocumento(dono, nota);
}

// ---- TNFeRecepcao ----

TNFeRecepcao::TNFeRecepcao(DonoNFe& AOwner, ListaNotasWS& ANotasFiscais)
    : TNFeWebService(AOwner), FNotasFiscais(ANotasFiscais) {}

std::string TNFeRecepcao::Lote() const {
    return platform::Aparar(FLote);
}
std::string TNFeRecepcao::Recibo() const {
    return platform::Aparar(FRecibo);
}

// The base runs first because it sets FPStatus to idle, which is then replaced. Lote, Sincrono and
// Zipado are the caller's choices and survive a Clear. Ambiente and UF start from the
// configuration until the batch or the answer replaces them.
void TNFeRecepcao::Clear() {
    TNFeWebService::Clear();
    FPStatus = TStatusFdkNFe::stNFeRecepcao;
    FPLayout = TLayOut::LayNfeRecepcao;
    FPArqEnv = "env-lot";
    FPArqResp = "rec";
    versao.clear();
    TMed = 0;
    verAplic.clear();
    cStat = 0;
    xMotivo.clear();
    FRecibo.clear();
    dhRecbto = 0;
    Protocolo.clear();
    FChNFe.clear();
    TpAmb = FPConfiguracoes.WebServices().Ambiente;
    cUF = FPConfiguracoes.WebServices().UFCodigo();
}

void TNFeRecepcao::InicializarServico() {
    const std::size_t n = FNotasFiscais.Count();
    // An NFC-e is forced into synchronous mode whatever the caller set, with one document at most;
    // an NF-e batch may have up to 50. An excess raises before the message is built.
    if (FPNFe.ModeloDF() == TfisModeloDF::moNFCe) {
        Sincrono = true;
        if (n > 1)
            GerarException(
                "ERRO: Conjunto de NFC-e transmitidas (máximo de 1 NFC-e) excedido. Quantidade "
                "atual: " +
                std::to_string(n));
    } else if (n > 50) {
        GerarException(
            "ERRO: Conjunto de NF-e transmitidas (máximo de 50 NF-e) excedido. Quantidade atual: " +
            std::to_string(n));
    }
    // Fixed here because DefinirURL, DefinirServicoEAction, DefinirDadosMsg and TratarResposta all
    // branch on it.
    FVersaoDF = VersaoDoLote(FPNFe, FNotasFiscais);
    TNFeWebService::InicializarServico();
    // The base decides about the header by Layout400(); here the batch's own version has the last
    // word. Below 4.00 the header that the base has just saved in FOldHeaderElement comes back,
    // otherwise it is empty.
    FPHeaderElement = FVersaoDF < TfisVersaoDF::ve400 ? FOldHeaderElement : "";
}

void TNFeRecepcao::DefinirURL() {
    const DadosLote d = LerDadosLote(FPNFe, FNotasFiscais);
    cUF = d.cUF;
    TpAmb = FPConfiguracoes.WebServices().Ambiente;
    // Must be set before LerServico, which turns FPLayout into the service name to look up.
    FPLayout = LayoutAutorizacao(FVersaoDF, d.modelo, cUF) ? TLayOut::LayNfeAutorizacao
                                                           : TLayOut::LayNfeRecepcao;
    LerServico(d.modelo, LugarContingencia(dfe::CUFtoUF(cUF)), TpAmb, VersaoDFToDbl(FVersaoDF));
}

// Below 4.00 the names are fixed and replace what LerServico found; from 4.00 on they only fill in
// what the parameters left empty.
void TNFeRecepcao::DefinirServicoEAction() {
    const std::string ns = NameSpaceNFe() + "/wsdl/";
    if (FPLayout == TLayOut::LayNfeRecepcao) {
        FPServico = ns + "NfeRecepcao2";
        FPSoapAction = FPServico;
    } else if (FVersaoDF < TfisVersaoDF::ve400) {
        FPServico = ns + "NfeAutorizacao";
        FPSoapAction = FPServico;
    } else {
        if (FPServico.empty()) FPServico = ns + "NFeAutorizacao4";
        if (FPSoapAction.empty()) FPSoapAction = FPServico + "/nfeAutorizacaoLote";
    }
    if (Zipado) {
        // Appended to the action, so it relies on LerServico having emptied FPSoapAction for this
        // send; otherwise the suffix would pile up. A 3.10 action ends in "NfeAutorizacaoLoteZip",
        // the 4.00 default in "nfeAutorizacaoLoteZIP".
        FPSoapAction += FVersaoDF < TfisVersaoDF::ve400 ? "LoteZip" : "ZIP";
        FPBodyElement = "nfeDadosMsgZip";
    } else {
        FPBodyElement = "nfeDadosMsg";
    }
}

void TNFeRecepcao::DefinirDadosMsg() {
    std::string sinc;
    // The element is left out only for an NF-e on the reception layout with a version up to 3.00.
    if (FPLayout == TLayOut::LayNfeAutorizacao || FPNFe.ModeloDF() == TfisModeloDF::moNFCe ||
        FVersaoDF > TfisVersaoDF::ve300)
        sinc = std::string("<indSinc>") + (Sincrono ? "1" : "0") + "</indSinc>";
    std::string notas;
    for (std::size_t i = 0; i < FNotasFiscais.Count(); ++i) {
        const std::string xml = FNotasFiscais.Items(i).XMLAssinado();
        // Cuts out just the NFe element, so an XML declaration or an nfeProc around it does not
        // end up inside the batch. A text without that element adds nothing.
        notas += ElementoInteiro(xml, "NFe");
    }
    FPDadosMsg = std::string("<enviNFe xmlns=\"") + kNamespaceNFe + "\" versao=\"" +
                 FPVersaoServico + "\"><idLote>" + dfe::EscaparXml(Lote()) + "</idLote>" + sinc +
                 notas + "</enviNFe>";
    if (Zipado)
        FPDadosMsg = platform::Base64(
            CompactarGZip("<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + FPDadosMsg));
    // 512000 bytes are 500 x 1024. With Zipado the size measured is that of the Base64 text, about
    // a third larger than the compressed data. A text of 614400 bytes is reported as 600 Kbytes.
    if (FPDadosMsg.size() > 512000)
        GerarException("Tamanho do XML de Dados superior a 500 Kbytes. Tamanho atual: " +
                       std::to_string(FPDadosMsg.size() / 1024) + " Kbytes");
    // A receipt from an earlier send must not be taken for the answer to this one.
    FRecibo.clear();
}

// The result means different things by mode: a batch accepted with a receipt (103) when
// asynchronous, an authorised document when synchronous.
bool TNFeRecepcao::TratarResposta() {
    FPRetWS = ExtrairResposta(FPRetornoWS, {"nfeAutorizacaoLoteResult", "nfeAutorizacaoResult",
                                            "nfeAutorizacaoLoteZipResult", "nfeResultMsg",
                                            "nfeResultMsgZip", "nfeRecepcaoLote2Result"});
    VerificarSemResposta();
    // An NF-e below 3.10 is read as a receipt answer even when Sincrono is set.
    const bool assincrono =
        !Sincrono || (FPNFe.ModeloDF() == TfisModeloDF::moNFe && FVersaoDF < TfisVersaoDF::ve310);
    if (assincrono) {
        dfe::TretEnvDFe ret;
        ret.XmlRetorno = FPRetWS;
        ret.LerXml();
        versao = ret.versao;
        TpAmb = ret.tpAmb;
        verAplic = ret.verAplic;
        cStat = ret.cStat;
        xMotivo = ret.xMotivo;
        cUF = ret.cUF;
        dhRecbto = ret.infRec.dhRecbto;
        TMed = ret.infRec.tMed;
        FPMsg = xMotivo;
        FRecibo = ret.infRec.nRec;
        return cStat == 103;
    }
    // The synchronous answer is read by the situation reader, so its root element is renamed to
    // the one that reader expects. The change is made on a copy; FPRetWS keeps the text as
    // received.
    std::string texto = FPRetWS;
    if (ContemSemCaixa(texto, "retEnviNFe"))
        texto = Substituir(texto, "retEnviNFe", "retConsSitNFe");
    else if (ContemSemCaixa(texto, "retConsReciNFe"))
        texto = Substituir(texto, "retConsReciNFe", "retConsSitNFe");
    dfe::TRetConsSitNFe ret(FPVersaoServico);
    ret.XmlRetorno = texto;
    ret.LerXml();
    versao = ret.versao;
    TpAmb = ret.tpAmb;
    verAplic = ret.verAplic;
    dhRecbto = ret.dhRecbto;
    cUF = ret.cUF;
    FRecibo = ret.nRec;
    // The document's own status wins over the batch's: batch 104 with protocol 100 gives 100, and
    // without a protocol the batch status stays.
    cStat = ret.protNFe.cStat > 0 ? ret.protNFe.cStat : ret.cStat;
    xMotivo = !ret.protNFe.xMotivo.empty() ? ret.protNFe.xMotivo : ret.xMotivo;
    FPMsg = xMotivo;
    FChNFe = ret.protNFe.chDFe;
    const bool autorizado =
        ret.cStat == 104 && (ret.protNFe.cStat == 100 || ret.protNFe.cStat == 150);
    // A denial is the authority's decision too: its protocol makes the legal record.
    if (!autorizado && !(ret.cStat == 104 && Denegado(ret.protNFe.cStat))) return false;
    Protocolo = ret.protNFe.nProt;
    // A key that is not in the list updates no document, yet the method still returns the result
    // of the protocol.
    if (NotaFiscalWS* nota = DocumentoDaChave(FNotasFiscais, ret.protNFe.chDFe)) {
        ProtocoloRespostaNFe p = ProtocoloDe(ret.protNFe, ret.XMLprotNFe);
        // Environment and application version are taken from the answer itself, replacing those of
        // the protocol.
        p.tpAmb = ret.tpAmb;
        p.verAplic = ret.verAplic;
        AtualizarDocumento(FPNFe, *nota, p, FPVersaoServico, true);
    }
    // A denial arrives here with its document updated, but still returns false.
    return autorizado;
}

std::string TNFeRecepcao::GerarMsgLog() {
    std::string r = "Versão Layout: " + versao + CRLF + "Ambiente: " + dfe::TpAmbToStr(TpAmb) +
                    CRLF + "Versão Aplicativo: " + verAplic + CRLF +
                    "Status Código: " + std::to_string(cStat) + CRLF +
                    "Status Descrição: " + xMotivo + CRLF + "UF: " + dfe::CUFtoUF(cUF) + CRLF;
    if (Sincrono) return r + "dhRecbto: " + DataLog(dhRecbto) + CRLF + "chNFe: " + FChNFe + CRLF;
    return r + "Recibo: " + Recibo() + CRLF + "Recebimento: " + DataLog(dhRecbto) + CRLF +
           "Tempo Médio: " + std::to_string(TMed) + CRLF;
}

// Also chooses the answer file's suffix, so calling it has a side effect. In synchronous mode the
// receipt names the file once an answer has supplied one; until then the batch number does. Either
// value raises if it is not alphanumeric.
std::string TNFeRecepcao::GerarPrefixoArquivo() {
    if (!Sincrono) return PrefixoArquivoSeguro(Lote(), "Lote");
    if (!Recibo().empty()) {
        FPArqResp = "pro-rec";
        return PrefixoArquivoSeguro(Recibo(), "Recibo");
    }
    FPArqResp = "pro-lot";
    return PrefixoArquivoSeguro(Lote(), "Lote");
}

// ---- TNFeRetRecepcao ----

TNFeRetRecepcao::TNFeRetRecepcao(DonoNFe& AOwner, ListaNotasWS& ANotasFiscais)
    : TNFeWebService(AOwner), FNotasFiscais(ANotasFiscais) {}

std::string TNFeRetRecepcao::Recibo() const {
    return platform::Aparar(FRecibo);
}

// FRecibo is kept, since the caller sets it for the query that follows.
void TNFeRetRecepcao::Clear() {
    TNFeWebService::Clear();
    FPStatus = TStatusFdkNFe::stNFeRetRecepcao;
    FPLayout = TLayOut::LayNfeRetRecepcao;
    FPArqEnv = "ped-rec";
    FPArqResp = "pro-rec";
    verAplic.clear();
    cStat = 0;
    xMotivo.clear();
    versao.clear();
    xMsg.clear();
    cMsg = 0;
    TpAmb = FPConfiguracoes.WebServices().Ambiente;
    cUF = FPConfiguracoes.WebServices().UFCodigo();
    // A new send forgets what the previous answer had put into the documents.
    if (FNFeRetorno && FLimparDocumentos)
        for (std::size_t i = 0; i < FNFeRetorno->ProtDFe.Count(); ++i)
            if (NotaFiscalWS* nota =
                    DocumentoDaChave(FNotasFiscais, FNFeRetorno->ProtDFe.Items(i).chDFe)) {
                // With cStat back at 0, Confirmada() is false again, so an old authorisation
                // cannot pass for the result of the new query.
                auto& p = nota->NFe().procNFe;
                p.verAplic.clear();
                p.chNFe.clear();
                p.dhRecbto = 0;
                p.nProt.clear();
                p.digVal.clear();
                p.cStat = 0;
                p.xMotivo.clear();
                p.cMsg = 0;
                p.xMsg.clear();
            }
    // Replaced last because the loop above still walks the old answer. It also gives NFeRetorno(),
    // which dereferences the pointer, an object before any answer has come.
    FNFeRetorno = std::make_unique<dfe::TRetConsReciDFe>("NFe");
}

void TNFeRetRecepcao::InicializarServico() {
    FVersaoDF = VersaoDoLote(FPNFe, FNotasFiscais);
    TNFeWebService::InicializarServico();
    FPHeaderElement = FVersaoDF < TfisVersaoDF::ve400 ? FOldHeaderElement : "";
}

void TNFeRetRecepcao::DefinirURL() {
    const DadosLote d = LerDadosLote(FPNFe, FNotasFiscais);
    cUF = d.cUF;
    TpAmb = FPConfiguracoes.WebServices().Ambiente;
    FPLayout = LayoutAutorizacao(FVersaoDF, d.modelo, cUF) ? TLayOut::LayNfeRetAutorizacao
                                                           : TLayOut::LayNfeRetRecepcao;
    LerServico(d.modelo, LugarContingencia(dfe::CUFtoUF(cUF)), TpAmb, VersaoDFToDbl(FVersaoDF));
}

void TNFeRetRecepcao::DefinirServicoEAction() {
    const std::string ns = NameSpaceNFe() + "/wsdl/";
    if (FPLayout == TLayOut::LayNfeRetRecepcao) {
        FPServico = ns + "NfeRetRecepcao2";
        FPSoapAction = FPServico;
    } else if (FVersaoDF < TfisVersaoDF::ve400) {
        FPServico = ns + "NfeRetAutorizacao";
        FPSoapAction = FPServico;
    } else {
        // Only gaps are filled: an address or action found in the parameters has priority over
        // these defaults.
        if (FPServico.empty()) FPServico = ns + "NFeRetAutorizacao4";
        if (FPSoapAction.empty()) FPSoapAction = FPServico + "/nfeRetAutorizacaoLote";
    }
}

void TNFeRetRecepcao::DefinirDadosMsg() {
    dfe::TConsReciDFe c(FPVersaoServico, "NFe", std::string("xmlns=\"") + kNamespaceNFe + "\"");
    AjustarOpcoes(c.Gerador.Opcoes);
    c.tpAmb = TpAmb;
    c.nRec = Recibo();
    c.GerarXML();
    FPDadosMsg = c.Gerador.ArquivoFormatoXML;
}

// True means "ask again", not success: Executar polls on while the status is 105.
bool TNFeRetRecepcao::TratarResposta() {
    FPRetWS =
        ExtrairResposta(FPRetornoWS, {"nfeRetAutorizacaoResult", "nfeRetAutorizacaoLoteResult",
                                      "nfeResultMsg", "nfeRetRecepcao2Result"});
    VerificarSemResposta();
    // A new object for each poll, so protocols read from an earlier answer cannot mix with these.
    FNFeRetorno = std::make_unique<dfe::TRetConsReciDFe>("NFe");
    FNFeRetorno->Leitor.Arquivo = FPRetWS;
    FNFeRetorno->LerXML();
    versao = FNFeRetorno->versao;
    TpAmb = FNFeRetorno->tpAmb;
    verAplic = FNFeRetorno->verAplic;
    cStat = FNFeRetorno->cStat;
    cUF = FNFeRetorno->cUF;
    xMotivo = FNFeRetorno->xMotivo;
    cMsg = FNFeRetorno->cMsg;
    xMsg = FNFeRetorno->xMsg;
    FPMsg = xMotivo;
    return cStat == 105;
}

// Restores what the base does but leaves the status alone, so it does not drop to idle between two
// polls; Executar resets it at the end.
void TNFeRetRecepcao::FinalizarServico() {
    FPDFeOwner.SSL().SSLType = FOldSSLType;
    FPHeaderElement = FOldHeaderElement;
}

bool TNFeRetRecepcao::Executar() {
    FPNFe.SetStatus(TStatusFdkNFe::stNFeRetRecepcao);
    try {
        const auto& relogio = FPNFe.Relogio();
        auto& ws = FPConfiguracoes.WebServices();
        relogio.Dormir(std::chrono::milliseconds(ws.AguardarConsultaRet));
        // Waits at least one second between polls: an interval of 200 becomes 1000 ms, one of 3000
        // stays.
        const auto intervalo =
            std::chrono::milliseconds(std::max<unsigned>(1000u, ws.IntervaloTentativas()));
        int repeticoes = 0;
        // The request comes before the count is tested, so 5 Tentativas allow up to 6 requests:
        // the first one and 5 repeats.
        while (TNFeWebService::Executar() && repeticoes < ws.Tentativas()) {
            ++repeticoes;
            relogio.Dormir(intervalo);
        }
    } catch (...) {
        // The status must not stay busy when a request raises; the error itself goes on to the
        // caller.
        FPNFe.SetStatus(TStatusFdkNFe::stIdle);
        throw;
    }
    FPNFe.SetStatus(TStatusFdkNFe::stIdle);
    // 104 must be tested first, because TratarRecibo overwrites cStat with the status of the first
    // protocol. A batch still at 105 when the tries run out gives false.
    return cStat == 104 && TratarRecibo();
}

bool TNFeRetRecepcao::TratarRecibo() {
    auto& protocolos = FNFeRetorno->ProtDFe;
    if (protocolos.Count() > 0) FPMsg = xMotivo = protocolos.Items(0).xMotivo;
    for (std::size_t i = 0; i < protocolos.Count(); ++i) {
        const auto& item = protocolos.Items(i);
        // Protocols with an unknown key are passed over. Authorised and denied documents get the
        // processed XML, others just their status. A digest mismatch raises and leaves the
        // protocols after it unapplied.
        if (NotaFiscalWS* nota = DocumentoDaChave(FNotasFiscais, item.chDFe))
            AtualizarDocumento(FPNFe, *nota, item, FPVersaoServico,
                               item.cStat == 100 || item.cStat == 150 || Denegado(item.cStat));
    }
    bool algumaConfirmada = false, todas = true;
    std::string pendentes;
    for (std::size_t i = 0; i < FNotasFiscais.Count(); ++i) {
        NotaFiscalWS& n = FNotasFiscais.Items(i);
        if (n.Confirmada()) {
            algumaConfirmada = true;
        } else {
            todas = false;
            // One line per document as number, status and reason: number 15 without an answer
            // gives "15->0-".
            pendentes += std::to_string(n.NFe().Ide.nNF) + "->" +
                         std::to_string(n.NFe().procNFe.cStat) + "-" + n.Msg() + CRLF;
        }
    }
    if (!todas) FPMsg = std::string("Nota(s) não confirmadas:") + CRLF + pendentes;
    if (protocolos.Count() > 0) {
        ChaveNFe = protocolos.Items(0).chDFe;
        Protocolo = protocolos.Items(0).nProt;
        cStat = protocolos.Items(0).cStat;
    }
    // True as soon as one document is confirmed, even if others were rejected; those are named in
    // FPMsg. An empty list gives false.
    return algumaConfirmada;
}

std::string TNFeRetRecepcao::GerarMsgLog() {
    return "Versão Layout: " + versao + CRLF + "Ambiente: " + dfe::TpAmbToStr(TpAmb) + CRLF +
           "Versão Aplicativo: " + verAplic + CRLF + "Recibo: " + Recibo() + CRLF +
           "Status Código: " + std::to_string(cStat) + CRLF + "Status Descrição: " + xMotivo +
           CRLF + "UF: " + dfe::CUFtoUF(cUF) + CRLF + "cMsg: " + std::to_string(cMsg) + CRLF +
           "xMsg: " + xMsg + CRLF;
}

std::string TNFeRetRecepcao::GerarPrefixoArquivo() {
    return PrefixoArquivoSeguro(Recibo(), "Recibo");
}

}  // namespace nfe

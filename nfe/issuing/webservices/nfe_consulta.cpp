/*
 * Implements three web service calls: the query of a document by its key, the inutilização of a
 * number range and the sending of events. Each class sets up its state in Clear, picks the address
 * in DefinirURL, names the service, writes the message and reads the reply in TratarResposta. The
 * address step also fixes environment and state fields that the message step uses, so it has to
 * come first. Replies are read into objects, joined with the text that was sent or loaded, and the
 * combined XML is saved when the configuration asks for it.
 */
#include "nfe/issuing/webservices/nfe_consulta.h"

#include <algorithm>

#include "dfe/chave_acesso.h"
#include "dfe/conversao_dfe_antigo.h"
#include "dfe/inut_nfe.h"
#include "dfe/mensagens_util.h"
#include "dfe/proc_nfe.h"
#include "nfe/model/fdk_nfe_exception.h"
#include "platform/util/acentos.h"
#include "platform/util/caminhos.h"
#include "platform/util/digitos.h"

namespace nfe {

using fisConversaoNFe::LayOutToSchema;
using fisConversaoNFe::LayOutToServico;

namespace {

// Put in front of assembled documents, whose parts first lose their own declaration because XML
// allows just one, at the very start.
const std::string kDeclaracao = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

bool Processado(int c) {
    return c == 100 || c == 150;
}
bool Cancelado(int c) {
    return c == 101 || c == 135 || c == 151 || c == 155;
}

// In an access key the model follows state (2 digits), year and month (4) and CNPJ (14), so it
// sits at offset 20. A short key or another model gives the default passed in.
TfisModeloDF ModeloDaChave(const std::string& chave, TfisModeloDF padrao) {
    const std::string m = chave.size() >= 22 ? chave.substr(20, 2) : "";
    if (m == "65") return TfisModeloDF::moNFCe;
    if (m == "55") return TfisModeloDF::moNFe;
    return padrao;
}

// Takes the text between the first '>' and the last "</", so "<a x=\"1\">t</a>" gives "t". A
// self-closed element has no closing tag and gives empty text.
std::string Conteudo(const std::string& elemento) {
    const auto a = elemento.find('>');
    const auto b = elemento.rfind("</");
    if (a == std::string::npos || b == std::string::npos || b < a) return "";
    return elemento.substr(a + 1, b - a - 1);
}

// Removes a leading XML declaration.
std::string SemDeclaracao(const std::string& xml) {
    const auto a = xml.find("<?xml");
    // Text without a declaration, or with one that is not closed, comes back unchanged. Otherwise
    // the remainder is trimmed so that it can be joined directly to other parts.
    if (a == std::string::npos) return xml;
    const auto b = xml.find("?>", a);
    return b == std::string::npos ? xml : platform::Aparar(xml.substr(b + 2));
}

}  // namespace

// ---- TNFeConsulta ----

TNFeConsulta::TNFeConsulta(DonoNFe& AOwner, ListaNotasWS& ANotasFiscais)
    : TNFeWebService(AOwner), FNotasFiscais(ANotasFiscais) {}

// Resets the reply fields and takes environment and state from the configuration. The key is not
// reset here, so it survives a Clear made between setting it and sending.
void TNFeConsulta::Clear() {
    TNFeWebService::Clear();
    FPStatus = TStatusFdkNFe::stNFeConsulta;
    FPLayout = TLayOut::LayNfeConsulta;
    FPArqEnv = "ped-sit";
    FPArqResp = "sit";
    verAplic.clear();
    cStat = 0;
    XMotivo.clear();
    Protocolo.clear();
    DhRecbto = 0;
    versao.clear();
    RetNFeDFe.clear();
    // These two are starting values; DefinirURL replaces them with those of the key and the loaded
    // document.
    TpAmb = FPConfiguracoes.WebServices().Ambiente;
    cUF = FPConfiguracoes.WebServices().UFCodigo();
    FRetorno = std::make_unique<dfe::TRetConsSitNFe>();
}

// Accepts a key with spaces or punctuation and stores its digits. An invalid key throws and leaves
// the previous one in place.
void TNFeConsulta::SetNFeChave(const std::string& AValue) {
    if (AValue == FNFeChave) return;
    const std::string digitos = platform::SomenteNumeros(AValue);
    if (!dfe::ValidarChave(digitos)) throw EFdkNFeException("Chave \"" + AValue + "\" inválida.");
    FNFeChave = digitos;
}

void TNFeConsulta::DefinirURL() {
    // The key decides the model, so the query of an NFC-e key goes to the NFC-e service even if
    // the component is set to NF-e.
    const TfisModeloDF modelo = ModeloDaChave(FNFeChave, FPNFe.ModeloDF());
    // The first two digits of the key are the state code: a key starting with 35 is asked of state
    // 35, whatever the configured state. The setter lets digits alone through, so stoi does not
    // throw; with no key the code is 0.
    cUF = FNFeChave.size() >= 2 ? std::stoi(FNFeChave.substr(0, 2)) : 0;
    // With documents loaded, the first one gives the environment for the query.
    TpAmb = FNotasFiscais.Count() > 0 ? FNotasFiscais.Items(0).NFe().Ide.tpAmb
                                      : FPConfiguracoes.WebServices().Ambiente;
    LerServico(modelo, LugarContingencia(dfe::CUFtoUF(cUF)), TpAmb,
               VersaoDFToDbl(FPNFe.VersaoDF()));
}

void TNFeConsulta::DefinirServicoEAction() {
    const std::string ns = NameSpaceNFe() + "/wsdl/";
    if (Layout400()) {
        // In layout 4.00 a name that is already set is respected; in the older layouts below it is
        // overwritten.
        if (FPServico.empty()) FPServico = ns + "NFeConsultaProtocolo4";
        if (FPSoapAction.empty()) FPSoapAction = FPServico + "/nfeConsultaNF";
        return;
    }
    // State code 29 has the service without the "2" suffix, but just for NF-e in layout 3.10 with
    // normal emission. The configured state is tested here, not that of the key.
    const bool ba = FPConfiguracoes.WebServices().UFCodigo() == 29 &&
                    FPNFe.ModeloDF() == TfisModeloDF::moNFe &&
                    FPNFe.VersaoDF() == TfisVersaoDF::ve310 &&
                    FPConfiguracoes.Geral().FormaEmissao == TFdkTipoEmissao::teNormal;
    FPServico = ns + (ba ? "NfeConsulta" : "NfeConsulta2");
    FPSoapAction = FPServico;
}

void TNFeConsulta::DefinirDadosMsg() {
    dfe::TConsSitNFe c;
    // Environment and key state were settled by DefinirURL; the configuration is not read again.
    c.tpAmb = TpAmb;
    c.chNFe = FNFeChave;
    c.Versao = FPVersaoServico;
    FPDadosMsg = c.GerarXML();
}

std::string TNFeConsulta::GerarUFSoap() {
    return "<cUF>" + std::to_string(cUF) + "</cUF>";
}

std::string TNFeConsulta::GerarPrefixoArquivo() {
    return PrefixoArquivoSeguro(platform::Aparar(FNFeChave), "Chave");
}

// Reads the reply, picks the protocol that applies, then updates and saves the loaded document of
// that key. It returns true for a processed or cancelled document; a denied one is completed too
// but returns false.
bool TNFeConsulta::TratarResposta() {
    // The result element has a different name in each service generation, so the candidates are
    // given together.
    FPRetWS = ExtrairResposta(FPRetornoWS,
                              {"NfeConsultaNF2Result", "NfeConsultaNFResult", "nfeResultMsg"});
    VerificarSemResposta();
    // A new object keeps protocol or events of an earlier query from mixing with this reply.
    FRetorno = std::make_unique<dfe::TRetConsSitNFe>(FPVersaoServico);
    auto& r = *FRetorno;
    r.XmlRetorno = FPRetWS;
    r.LerXml();
    versao = r.versao;
    TpAmb = r.tpAmb;
    verAplic = r.verAplic;
    cStat = r.cStat;
    XMotivo = r.xMotivo;
    cUF = r.cUF;
    FPMsg = XMotivo;
    bool temProtocolo = false;
    // The protocol is chosen by precedence. An old-style cancellation is taken first, a
    // cancellation event found later replaces it, and the authorisation protocol is used when
    // there is neither.
    if (r.retCancNFe.cStat > 0) {
        Protocolo = r.retCancNFe.nProt;
        DhRecbto = r.retCancNFe.dhRecbto;
        temProtocolo = true;
    }
    if (r.procEventoNFe)
        for (std::size_t i = 0; i < r.procEventoNFe->Count(); ++i) {
            const std::string& xml = r.procEventoNFe->Items(i).XML;
            // Read from retEvento and not from the whole event, because the request half also has
            // tpEvento, and in a cancellation its nProt is that of the authorisation.
            const std::string ret = ElementoInteiro(xml, "retEvento");
            const std::string tipo = dfe::TextoTag(ret, "tpEvento");
            // Events of other types, such as a correction letter, leave the protocol alone. If
            // several match, the last one in the reply stands.
            if (tipo == "110111" || tipo == "110112") {
                Protocolo = dfe::TextoTag(ret, "nProt");
                DhRecbto = DataHoraTexto(dfe::TextoTag(ret, "dhRegEvento"));
                FPMsg = dfe::TextoTag(ret, "xMotivo");
                temProtocolo = true;
            }
        }
    if (!temProtocolo && !r.protNFe.nProt.empty()) {
        Protocolo = r.protNFe.nProt;
        DhRecbto = r.protNFe.dhRecbto;
        FPMsg = r.protNFe.xMotivo;
    }
    const bool resultado = Processado(cStat) || Cancelado(cStat);
    // A denied document is completed with its protocol as well.
    if (!resultado && !Denegado(cStat)) return false;

    std::string eventos, versaoEvento;
    // The events are cut out of the reply as raw text, from the first opening tag to the end of
    // the answer, so their signed content stays as received.
    const auto ini = FPRetWS.find("<procEventoNFe");
    if (ini != std::string::npos) {
        const auto fim = FPRetWS.find("</retConsSitNFe", ini);
        eventos = FPRetWS.substr(ini, fim == std::string::npos ? std::string::npos : fim - ini);
        const auto v = eventos.find("versao=\"");
        // The offset 8 is the length of versao=\" so that versao=\"1.00\" gives 1.00. The version
        // of the first event is then used for the whole run.
        if (v != std::string::npos)
            versaoEvento = eventos.substr(v + 8, eventos.find('"', v + 8) - v - 8);
    }
    // A query by key alone has no document to update, so at most the events are saved.
    if (FNotasFiscais.Count() == 0) {
        if (ExtrairEventos && FPNFe.SalvarEvento() && !eventos.empty())
            SalvarEventos(eventos, versaoEvento);
        return resultado;
    }
    NotaFiscalWS* nota = DocumentoDaChave(FNotasFiscais, FNFeChave);
    // Documents are loaded but none has this key: the result is returned and nothing is changed or
    // saved, events included.
    if (!nota) return resultado;
    // Three rules in order: a protocol in the reply asks for an update, a cancellation with the
    // option off withdraws it, and an authorised or denied protocol asks for it again. With cStat
    // 101, the option off and protNFe.cStat 100, the document is thus still joined to its
    // authorisation protocol.
    bool atualizar = !r.XMLprotNFe.empty();
    if (Cancelado(cStat) && !FPNFe.AtualizarXMLCancelado()) atualizar = false;
    if (Processado(r.protNFe.cStat) || Denegado(r.protNFe.cStat)) atualizar = true;
    // Compared when the check is configured and both sides have a digest. The exception comes
    // before the document is touched, so a protocol of different content is not attached to it.
    if (FPConfiguracoes.Geral().ValidarDigest && !r.protNFe.digVal.empty()) {
        const std::string digest = dfe::TextoTag(nota->XMLAssinado(), "DigestValue");
        auto baixa = [](std::string s) {
            for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return s;
        };
        if (!digest.empty() && baixa(digest) != baixa(r.protNFe.digVal))
            throw EFdkNFeException("DigestValue do documento " + FNFeChave + " não confere.");
    }
    // The status is copied even when the rest of the document stays as it is.
    nota->NFe().procNFe.cStat = cStat;
    if (!atualizar) return resultado;
    auto& p = nota->NFe().procNFe;
    // For a cancelled document the date and protocol are those chosen above, so the regenerated
    // XML carries the cancellation instead of the authorisation.
    if (Cancelado(cStat) && FPNFe.AtualizarXMLCancelado()) {
        p.tpAmb = r.tpAmb;
        p.verAplic = r.verAplic;
        p.chNFe = r.chNFe;
        p.dhRecbto = DhRecbto;
        p.nProt = Protocolo;
        p.digVal = r.protNFe.digVal;
        p.cStat = cStat;
        p.xMotivo = XMotivo;
        p.Versao = versao;
        nota->GerarXML();
    } else {
        std::string xmlProt = r.XMLprotNFe;
        // The protocol fragment may arrive with single-quoted attributes; they become double
        // quotes before it is parsed and joined.
        std::replace(xmlProt.begin(), xmlProt.end(), '\'', '"');
        CopiarProtocolo(p, ProtocoloDe(r.protNFe, xmlProt));
        p.Versao = versao;
        dfe::TProcNFe proc;
        proc.XML_NFe = SemDeclaracao(nota->XMLOriginal());
        const auto np = proc.XML_NFe.find("<nfeProc");
        // A document that already has a protocol is wrapped in nfeProc. The inner NFe is taken out
        // first, otherwise one nfeProc would end up inside another.
        if (np != std::string::npos) proc.XML_NFe = ElementoInteiro(proc.XML_NFe, "NFe");
        proc.XML_prot = xmlProt;
        proc.Versao = versao.empty() ? FPVersaoServico : versao;
        // The loaded XML is replaced only when the join succeeds, so a failure leaves the text as
        // it was.
        if (proc.GerarXML()) nota->SetXMLOriginal(proc.Gerador.ArquivoFormatoXML);
    }
    // Has to follow the update, because it copies the content of nfeProc from the document and
    // should include the protocol just attached. Without events RetNFeDFe stays empty and its file
    // is not written.
    if (!eventos.empty())
        RetNFeDFe = kDeclaracao + "<NFeDFe><procNFe versao=\"" + versao + "\">" +
                    Conteudo(ElementoInteiro(nota->XMLOriginal(), "nfeProc")) + "</procNFe>" +
                    eventos + "</NFeDFe>";
    if (FPConfiguracoes.Arquivos().Salvar) {
        TNFe& nfe = nota->NFe();
        // The folder depends on a date: that of emission when the option is set, otherwise
        // today's.
        const std::string pasta =
            FPNFe.GetPathNFe(FPNFe.EmissaoPathNFe() ? nfe.Ide.dEmi : platform::Now(),
                             nfe.Emit.CNPJCPF, nfe.Emit.IE, nfe.Ide.modelo);
        if (!RetNFeDFe.empty())
            FPDFeOwner.Gravar(PrefixoArquivoSeguro(FNFeChave, "Chave") + "-NFeDFe.xml", RetNFeDFe,
                              pasta);
        SalvarDocumento(FPNFe, *nota);
        if (ExtrairEventos && !eventos.empty()) SalvarEventos(eventos, versaoEvento);
    }
    return resultado;
}

// Splits a run of events into single files. It tests the save option itself, so a caller need not.
void TNFeConsulta::SalvarEventos(const std::string& eventos, const std::string& versaoEvento) {
    if (!FPNFe.SalvarEvento()) return;
    std::string resto = eventos;
    for (;;) {
        const auto a = resto.find("<procEventoNFe");
        if (a == std::string::npos) break;
        const std::string fecha = "</procEventoNFe>";
        const auto b = resto.find(fecha, a);
        // An event without its closing tag ends the loop, and the incomplete rest is not written.
        if (b == std::string::npos) break;
        const std::string peca = resto.substr(a, b + fecha.size() - a);
        // The text shrinks with every event, which is what makes the loop end.
        resto = resto.substr(b + fecha.size());
        // The opening tag is written anew because an event cut out of the reply may have inherited
        // its namespace from the parent and would lose it when standing alone.
        const std::string xml = std::string("<procEventoNFe versao=\"") + versaoEvento +
                                "\" xmlns=\"" + kNamespaceNFe + "\">" + Conteudo(peca) +
                                "</procEventoNFe>";
        // The event Id names the file only when it is what an Id must be.
        std::string id;
        const auto i = peca.find("Id=");
        // From the found position, 4 skips Id=\" and 2 more skip the letters ID; the 52 digits
        // that follow are event type (6), key (44) and sequence (2). The length test keeps the cut
        // inside the text.
        if (i != std::string::npos && i + 4 + 3 + 52 <= peca.size())
            id = peca.substr(i + 4 + 2, 52);
        // The Id comes from a reply and becomes a file name, so anything but 52 digits is replaced
        // by the current time.
        const std::string nome =
            (id.size() == 52 && platform::SomenteNumeros(id) == id
                 ? id
                 : platform::FormatDateTime("yyyymmddhhnnss", platform::Now())) +
            "-procEventoNFe.xml";
        const std::string tipoTexto = dfe::TextoTag(peca, "tpEvento");
        bool ok = false;
        const TFdkTipoEvento tipo = StrToTpEventoNFe(ok, tipoTexto);
        std::string autor = dfe::TextoTag(peca, "CNPJ");
        if (autor.empty()) autor = dfe::TextoTag(peca, "CPF");
        // The author's number becomes part of a folder path; one that is not fit for that is
        // dropped and the path is built without it.
        if (!platform::DocumentoValidoParaCaminho(autor)) autor.clear();
        const platform::TDateTime data =
            platform::DateOf(DataHoraTexto(dfe::TextoTag(peca, "dhEvento")));
        FPDFeOwner.Gravar(nome, xml, FPNFe.GetPathEvento(tipo, autor, "", data));
    }
}

// ---- TNFeInutilizacao ----

TNFeInutilizacao::TNFeInutilizacao(DonoNFe& AOwner) : TNFeWebService(AOwner) {}

// Resets the reply fields. The range, year, model, series and justification set by the caller are
// not touched here.
void TNFeInutilizacao::Clear() {
    TNFeWebService::Clear();
    FPStatus = TStatusFdkNFe::stNFeInutilizacao;
    FPLayout = TLayOut::LayNfeInutilizacao;
    FPArqEnv = "ped-inu";
    FPArqResp = "inu";
    verAplic.clear();
    cStat = 0;
    xMotivo.clear();
    versao.clear();
    dhRecbto = 0;
    Protocolo.clear();
    XML_ProcInutNFe.clear();
    TpAmb = FPConfiguracoes.WebServices().Ambiente;
    cUF = FPConfiguracoes.WebServices().UFCodigo();
}

void TNFeInutilizacao::SetJustificativa(const std::string& AValue) {
    // Trimmed before it is measured, so blanks around a short text do not help it reach 15. The
    // length counts characters, not bytes.
    const std::string j = platform::Aparar(AValue);
    if (j.empty())
        GerarException(
            "Informar uma Justificativa para Inutilização de numeração da Nota Fiscal Eletronica");
    if (ComprimentoUtf8(j) < 15)
        GerarException(
            "A Justificativa para Inutilização de numeração da Nota Fiscal Eletronica deve ter no "
            "minimo 15 caracteres");
    FJustificativa = j;
}

void TNFeInutilizacao::DefinirURL() {
    TfisModeloDF modelo;
    // The model is a plain number set by the caller, and no default is assumed: anything but 55 or
    // 65 stops the call before a request is built.
    if (Modelo == 55)
        modelo = TfisModeloDF::moNFe;
    else if (Modelo == 65)
        modelo = TfisModeloDF::moNFCe;
    else
        throw EFdkNFeException("Modelo Inválido: " + std::to_string(Modelo));
    auto& ws = FPConfiguracoes.WebServices();
    // A number range has no access key to read a state from, so the configured state and
    // environment apply.
    LerServico(modelo, ws.UF(), ws.Ambiente, VersaoDFToDbl(FPNFe.VersaoDF()));
}

void TNFeInutilizacao::DefinirServicoEAction() {
    const std::string ns = NameSpaceNFe() + "/wsdl/";
    if (Layout400()) {
        if (FPServico.empty()) FPServico = ns + "NFeInutilizacao4";
        if (FPSoapAction.empty()) FPSoapAction = FPServico + "/nfeInutilizacaoNF";
        return;
    }
    // State code 29 again has its own service for model 55 in layout 3.10 with normal emission.
    // Here the action adds a method name to the service, while the other states use the same text
    // for both.
    if (FPConfiguracoes.WebServices().UFCodigo() == 29 && Modelo == 55 &&
        FPNFe.VersaoDF() == TfisVersaoDF::ve310 &&
        FPConfiguracoes.Geral().FormaEmissao == TFdkTipoEmissao::teNormal) {
        if (FPServico.empty()) FPServico = ns + "NfeInutilizacao";
        FPSoapAction = FPServico + "/NfeInutilizacao";
    } else {
        FPServico = ns + "NfeInutilizacao2";
        FPSoapAction = FPServico;
    }
}

void TNFeInutilizacao::DefinirDadosMsg() {
    dfe::TinutNFe inut;
    inut.tpAmb = FPConfiguracoes.WebServices().Ambiente;
    inut.cUF = FPConfiguracoes.WebServices().UFCodigo();
    inut.ano = Ano;
    inut.CNPJ = CNPJ;
    inut.modelo = Modelo;
    inut.serie = Serie;
    inut.nNFIni = NumeroInicial;
    inut.nNFFin = NumeroFinal;
    inut.xJust = FJustificativa;
    inut.Versao = FPVersaoServico;
    const std::string xml = inut.GerarXML();
    // Signing leaves the signed message in FPDadosMsg, which TratarResposta later joins with the
    // reply.
    AssinarXML(xml, "inutNFe", "infInut", "Falha ao assinar Inutilização Nota Fiscal Eletrônica ");
    // The identifier is read after GerarXML and kept because GerarPrefixoArquivo names the files
    // by it.
    FID = inut.IDInutilizacao;
}

std::string TNFeInutilizacao::GerarPrefixoArquivo() {
    // Keeping just the digits drops the letters at the start of the identifier.
    return PrefixoArquivoSeguro(platform::Aparar(platform::SomenteNumeros(FID)), "Id");
}

bool TNFeInutilizacao::TratarResposta() {
    FPRetWS = ExtrairResposta(
        FPRetornoWS, {"nfeInutilizacaoNF2Result", "nfeInutilizacaoNFResult", "nfeResultMsg"});
    VerificarSemResposta();
    dfe::TRetInutNFe r;
    r.XmlRetorno = FPRetWS;
    r.LerXml();
    versao = r.versao;
    TpAmb = r.tpAmb;
    verAplic = r.verAplic;
    cStat = r.cStat;
    xMotivo = r.xMotivo;
    cUF = r.cUF;
    dhRecbto = r.dhRecbto;
    Protocolo = r.nProt;
    FPMsg = xMotivo;
    // Both codes produce the joined document, but the method returns true for 102 alone. A caller
    // that gets false with 563 can still find XML_ProcInutNFe and NomeArquivo filled.
    if (cStat == 102 || cStat == 563) {
        // Joins the signed request and the reply under one root. The request loses its declaration
        // first, since the new one stands at the start.
        XML_ProcInutNFe = kDeclaracao + "<ProcInutNFe versao=\"" + FPVersaoServico + "\" xmlns=\"" +
                          kNamespaceNFe + "\">" + SemDeclaracao(FPDadosMsg) + FPRetWS +
                          "</ProcInutNFe>";
        const std::string cnpj = FPConfiguracoes.Arquivos().SepararPorCNPJ ? CNPJ : "";
        std::string pasta = FPNFe.GetPathInu(cnpj, Modelo == 65 ? "NFCe" : "NFe");
        // NomeArquivo is a plain concatenation, so the folder needs its slash: "inu" and
        // "1-procInutNFe.xml" give "inu/1-procInutNFe.xml". The name is set even when saving is
        // off.
        if (!pasta.empty() && pasta.back() != '/') pasta += '/';
        const std::string nome = GerarPrefixoArquivo() + "-procInutNFe.xml";
        NomeArquivo = pasta + nome;
        if (FPConfiguracoes.Arquivos().Salvar) FPDFeOwner.Gravar(nome, XML_ProcInutNFe, pasta);
    }
    return cStat == 102;
}

// ---- TNFeEnvEvento ----

void LugarDoEvento(TFdkTipoEvento tipo, TfisModeloDF modelo, int cUFConfigurado,
                   const std::string& lugarDaChave, TLayOut& layout, std::string& lugar) {
    using E = TFdkTipoEvento;
    // The starting point is the normal event layout at the place derived from the key; the cases
    // below change one or both of these outputs.
    layout = TLayOut::LayNFeEvento;
    lugar = lugarDaChave;
    const auto n = static_cast<int>(tipo);
    // EPEC for NFC-e under configured state 35 has a layout of its own but stays at the place of
    // the key.
    if (tipo == E::teEPECNFe && cUFConfigurado == 35 && modelo == TfisModeloDF::moNFCe) {
        layout = TLayOut::LayNFCeEPEC;
        return;
    }
    switch (tipo) {
        // These types are handled by the authoriser of the document itself, so both defaults
        // stand.
        case E::teCCe:
        case E::teCancelamento:
        case E::tePedProrrog1:
        case E::tePedProrrog2:
        case E::teCanPedProrrog1:
        case E::teCanPedProrrog2:
        case E::teCancSubst:
            return;
        case E::teConcFinanceira:
        case E::teCancConcFinanceira:
            // For NF-e these two events go to SVRS; for NFC-e they stay with the place of the key.
            if (modelo == TfisModeloDF::moNFe) lugar = "SVRS";
            return;
        default:
            break;
    }
    // The range test relies on the order of the enum: a type inserted between the two limits is
    // routed to SVRS without any change here.
    if (tipo == E::teInsucessoEntregaNFe || tipo == E::teCancInsucessoEntregaNFe ||
        (n >= static_cast<int>(E::teCancGenerico) &&
         n <= static_cast<int>(E::teAtualizacaoDataPrevisaoEntrega))) {
        lugar = "SVRS";
        return;
    }
    // Whatever no earlier rule took goes to the national environment, with the layout that belongs
    // to it.
    layout = TLayOut::LayNFeEventoAN;
    lugar = "AN";
}

TNFeEnvEvento::TNFeEnvEvento(DonoNFe& AOwner, TEventoNFe& AEvento)
    : TNFeWebService(AOwner), FEvento(AEvento) {}

// Prepares the object for a new reply. The events themselves live in FEvento, which is a reference
// to the caller's object and is not emptied here.
void TNFeEnvEvento::Clear() {
    TNFeWebService::Clear();
    FPStatus = TStatusFdkNFe::stNFeEvento;
    FPLayout = TLayOut::LayNFeEvento;
    FPArqEnv = "ped-eve";
    FPArqResp = "eve";
    cStat = 0;
    xMotivo.clear();
    FCNPJ.clear();
    TpAmb = FPConfiguracoes.WebServices().Ambiente;
    FEventoRetorno = std::make_unique<TRetEventoNFe>();
}

void TNFeEnvEvento::DefinirURL() {
    if (FEvento.Evento.Count() == 0) throw EFdkNFeException("Nenhum evento para enviar");
    // One request has one address, so the first event decides environment, author and place for
    // the whole batch.
    const TInfEvento& ev = FEvento.Evento.Items(0).InfEvento;
    FCNPJ = ev.CNPJ;
    TpAmb = ev.tpAmb;
    FIE = FEvento.Evento.Items(0).InfEvento.detEvento.IE;
    const TfisModeloDF modelo = ModeloDaChave(ev.chNFe, FPNFe.ModeloDF());
    // The key has not been validated here, and atoi gives 0 for text that is not a number where
    // stoi would throw.
    const int uf = ev.chNFe.size() >= 2 ? std::atoi(ev.chNFe.substr(0, 2).c_str()) : 0;
    std::string lugar;
    // FPLayout is an output of this call. It has to be set before LerServico, and DefinirDadosMsg
    // later picks the schema by it.
    LugarDoEvento(ev.tpEvento, FPNFe.ModeloDF(), FPConfiguracoes.WebServices().UFCodigo(),
                  LugarContingencia(dfe::CUFtoUF(uf)), FPLayout, lugar);
    LerServico(modelo, lugar, TpAmb, VersaoDFToDbl(FPNFe.VersaoDF()));
}

void TNFeEnvEvento::DefinirServicoEAction() {
    const std::string ns = NameSpaceNFe() + "/wsdl/";
    if (Layout400()) {
        if (FPServico.empty()) FPServico = ns + "NFeRecepcaoEvento4";
        if (FPSoapAction.empty()) FPSoapAction = FPServico + "/nfeRecepcaoEvento";
    } else {
        FPServico = ns + "RecepcaoEvento";
        FPSoapAction = FPServico;
    }
}

// Generates the batch, signs its events one by one, puts it together again and validates it. A
// failure at any of these steps throws, so an invalid batch is not sent.
void TNFeEnvEvento::DefinirDadosMsg() {
    FEvento.idLote = idLote;
    FEvento.Versao = FPVersaoServico;
    TSchemaNFe schemaDet = TSchemaNFe::schErro;
    for (int i = 0; i < FEvento.Evento.Count(); ++i) {
        // The environment of the first event is written into all of them, which keeps the batch
        // consistent with the address chosen.
        FEvento.Evento.Items(i).InfEvento.tpAmb = TpAmb;
        const TSchemaNFe s = SchemaEventoNFe(FEvento.Evento.Items(i).InfEvento.tpEvento);
        // One detail schema serves the whole batch: the last event with a known type sets it. If
        // no event has one, it stays schErro and the check below throws.
        if (s != TSchemaNFe::schErro) schemaDet = s;
    }
    FEvento.GerarXml();
    const std::string xml = FEvento.XmlEnvio;
    // The space after the name keeps longer tag names that begin with evento from matching. What
    // stands before the first event is the batch header, kept for reassembly.
    const auto inicio = xml.find("<evento ");
    if (inicio == std::string::npos) throw EFdkNFeException("Nenhum evento para enviar");
    const std::string cabeca = xml.substr(0, inicio);
    std::string resto = xml.substr(inicio);
    std::string assinados;
    std::vector<std::string> originais;
    const std::string fecha = "</evento>";
    for (auto b = resto.find(fecha); b != std::string::npos; b = resto.find(fecha)) {
        const std::string um = resto.substr(0, b + fecha.size());
        resto = resto.substr(b + fecha.size());
        // The unsigned text is kept for the detail check further down.
        originais.push_back(um);
        AssinarXML(um, "evento", "infEvento", "Falha ao assinar o Envio de Evento ");
        // AssinarXML overwrites FPDadosMsg each time, so the signed event is collected at once. A
        // declaration in the middle of the batch would make it malformed, hence its removal.
        assinados += SemDeclaracao(FPDadosMsg);
    }
    // Has to come after the loop, which used FPDadosMsg as its work area. The closing tag is
    // written anew because the loop dropped everything after the last event.
    FPDadosMsg = cabeca + assinados + "</envEvento>";
    // What leaves validates against the published schemas first.
    std::string erro;
    const double v = std::atof(FPVersaoServico.c_str());
    // Validation runs first even when the detail schema is unknown, so its message is preferred;
    // the text about the missing schema is used when there is no other.
    if (!FPDFeOwner.SSL().Validar(FPDadosMsg, FPNFe.GerarNomeArqSchema(FPLayout, v), erro) ||
        schemaDet == TSchemaNFe::schErro) {
        if (schemaDet == TSchemaNFe::schErro && erro.empty())
            erro = "Schema do Evento não foi definido";
        throw EFdkNFeException("Falha na validação da Mensagem do Evento: " + erro);
    }
    const std::string arqDet = FPNFe.GerarNomeArqSchemaEvento(schemaDet, v);
    for (const auto& um : originais) {
        const std::string det = ElementoInteiro(um, "detEvento");
        // The details are checked apart from the batch. Cut out, they no longer inherit the
        // namespace of the event, so version and namespace are put on the new root.
        const std::string xmlDet = "<detEvento versao=\"" + FPVersaoServico + "\" xmlns=\"" +
                                   kNamespaceNFe + "\">" + Conteudo(det) + "</detEvento>";
        if (!FPDFeOwner.SSL().Validar(xmlDet, arqDet, erro))
            throw EFdkNFeException("Falha na validação dos dados do Evento: " + erro);
    }
}

std::string TNFeEnvEvento::GerarPrefixoArquivo() {
    return std::to_string(idLote);
}

// Reads the reply of the batch, gives the events their results and builds the joined XML of those
// that were registered. True means the batch was processed, not that every event was accepted: the
// caller has to look at the status of each one.
bool TNFeEnvEvento::TratarResposta() {
    FEvento.idLote = idLote;
    FPRetWS = ExtrairResposta(
        FPRetornoWS, {"nfeRecepcaoEventoResult", "nfeRecepcaoEventoNFResult", "nfeResultMsg"});
    VerificarSemResposta();
    FEventoRetorno = std::make_unique<TRetEventoNFe>();
    FEventoRetorno->XmlRetorno = FPRetWS;
    FEventoRetorno->LerXml();
    cStat = FEventoRetorno->cStat;
    xMotivo = FEventoRetorno->xMotivo;
    TpAmb = FEventoRetorno->tpAmb;
    FPMsg = xMotivo;
    // Any other status concerns the batch as a whole. Its code and reason are filled in by now,
    // and the events get no results.
    if (cStat != 128) return false;
    const std::string versaoEvento = VersaoServicoTexto(FPDFeOwner.LerVersaoDeParams(
        ModeloDFToPrefixo(FPNFe.ModeloDF()), FPConfiguracoes.WebServices().UF(),
        FPConfiguracoes.WebServices().Ambiente, LayOutToServico(TLayOut::LayNFeEvento),
        VersaoDFToDbl(FPNFe.VersaoDF())));
    // The signed events in the order they were sent.
    std::vector<std::string> enviados;
    {
        // Taken from the message that was sent and not generated again, because a signature is
        // valid only for the exact content that was signed.
        std::string resto = FPDadosMsg;
        const std::string fecha = "</evento>";
        for (auto a = resto.find("<evento "); a != std::string::npos; a = resto.find("<evento ")) {
            const auto b = resto.find(fecha, a);
            if (b == std::string::npos) break;
            enviados.push_back(resto.substr(a, b + fecha.size() - a));
            resto = resto.substr(b + fecha.size());
        }
    }
    auto& resultados = FEventoRetorno->retEvento;
    // Marks results already given out, so one result is not assigned to two events.
    std::vector<bool> usado(resultados.Count(), false);
    for (int i = 0; i < FEvento.Evento.Count(); ++i) {
        auto& item = FEvento.Evento.Items(i);
        const TInfEvento& ev = item.InfEvento;
        // Matched by key, type and sequence, so two events of one key each
        // get their own result; a result that carries only the key (some
        // rejections, such as 573) still belongs to the event of that key.
        TRetInfEvento* ret = nullptr;
        // The first pass asks for key, type and sequence and the second for the key alone. The
        // test of ret in the inner loop ends both passes once a result is found.
        for (const bool soChave : {false, true})
            for (int j = 0; j < resultados.Count() && !ret; ++j) {
                TRetInfEvento& r = resultados.Items(j).RetInfEvento;
                if (!usado[static_cast<std::size_t>(j)] && r.chNFe == ev.chNFe &&
                    (soChave || (r.tpEvento == ev.tpEvento && r.nSeqEvento == ev.nSeqEvento))) {
                    usado[static_cast<std::size_t>(j)] = true;
                    ret = &r;
                }
            }
        // An event with no result in the reply keeps its return fields as they were.
        if (!ret) continue;
        // Copied before the status is tested, so a rejected event shows its code and reason as
        // well.
        item.RetInfEvento.tpAmb = ret->tpAmb;
        item.RetInfEvento.nProt = ret->nProt;
        item.RetInfEvento.dhRegEvento = ret->dhRegEvento;
        item.RetInfEvento.cStat = ret->cStat;
        item.RetInfEvento.xMotivo = ret->xMotivo;
        // What the result names: the caller checks that it is this event.
        item.RetInfEvento.chNFe = ret->chNFe;
        item.RetInfEvento.tpEvento = ret->tpEvento;
        item.RetInfEvento.nSeqEvento = ret->nSeqEvento;
        // These three codes count as registered. Other events keep the copied fields but get
        // neither joined XML nor a file.
        if (ret->cStat != 135 && ret->cStat != 136 && ret->cStat != 155) continue;
        // Events and sent texts are paired by position; the test guards the index in case fewer
        // texts were cut out than there are events.
        if (static_cast<std::size_t>(i) >= enviados.size()) continue;
        const std::string proc =
            GerarProcEventoNFe(versaoEvento, enviados[static_cast<std::size_t>(i)], ret->XML);
        const std::string xml = kDeclaracao + SemDeclaracao(proc);
        if (FPNFe.SalvarEvento()) {
            const std::string nome = NomeArquivoProcEventoNFe(ev.id);
            // The Id forms the file name and must contain 52 digits. The exception comes before
            // anything is written for this event, though files of earlier events may already
            // exist.
            if (platform::SomenteNumeros(ev.id).size() != 52)
                throw EFdkNFeException("Id do evento inválido para nome de arquivo: \"" + ev.id +
                                       "\"");
            // An author number that is not fit for a path is replaced by empty text, so the folder
            // is built without it.
            const std::string cnpj = platform::DocumentoValidoParaCaminho(ev.CNPJ) ? ev.CNPJ : "";
            std::string pasta = FPNFe.GetPathEvento(ev.tpEvento, cnpj, ev.detEvento.IE, 0);
            if (!pasta.empty() && pasta.back() != '/') pasta += '/';
            FPDFeOwner.Gravar(nome, xml, pasta);
            // Set in both the reply object and the event, and only when the file was written, so
            // an empty name means nothing was saved.
            ret->NomeArquivo = item.RetInfEvento.NomeArquivo = pasta + nome;
        }
        // The joined document replaces the bare result in both objects, whether or not files are
        // saved. It has to come after GerarProcEventoNFe, which still needs the original ret->XML.
        ret->XML = item.RetInfEvento.XML = xml;
    }
    return true;
}

}  // namespace nfe

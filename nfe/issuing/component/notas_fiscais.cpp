/*
 * Keeps a list of fiscal documents, each pairing the model NFe with its XML text, and moves them
 * between the two forms. Loading cuts a text into whole documents and reads each one into a new
 * entry. In the other direction GerarXML writes the model out, Assinar signs that text and copies
 * the signature back into the model, and Validar checks the result against the schema. Settings
 * are read from the owning component through the list at the time of each call. Signing generates
 * the XML itself, whereas Validar and LerXML work on the text as given, so a changed model must be
 * generated or signed again before it is validated.
 */
#include "nfe/issuing/component/notas_fiscais.h"

#include "dfe/campo_util.h"
#include "dfe/utilidades_dfe.h"
#include "nfe/issuing/component/fdk_nfe.h"
#include "platform/util/acentos.h"
#include "platform/util/data_hora.h"
#include "platform/util/digitos.h"

namespace nfe {

namespace {

constexpr const char* kCRLF = "\r\n";

// The text of the first element `tag` (no prefix), empty when missing.
std::string ConteudoTag(const std::string& xml, const std::string& tag) {
    // Only an opening tag without attributes matches: "<DigestValue>abc</DigestValue>" gives
    // "abc", while "<DigestValue x=...>" counts as missing. An element that is never closed also
    // gives an empty string.
    const std::string abre = "<" + tag + ">";
    const auto a = xml.find(abre);
    if (a == std::string::npos) return "";
    const auto ini = a + abre.size();
    const auto b = xml.find("</" + tag + ">", ini);
    return b == std::string::npos ? std::string() : xml.substr(ini, b - ini);
}

// Returns what stands between `prefixo` and the next double quote. The prefix must include the
// opening quote: with Reference URI=" the text Reference URI="#NFe1" gives #NFe1. A missing prefix
// or closing quote gives an empty string.
std::string ValorAtributo(const std::string& xml, const std::string& prefixo) {
    const auto a = xml.find(prefixo);
    if (a == std::string::npos) return "";
    const auto ini = a + prefixo.size();
    const auto b = xml.find('"', ini);
    return b == std::string::npos ? std::string() : xml.substr(ini, b - ini);
}

std::string RemoverDeclaracaoXML(std::string texto) {
    // Repeats because declarations can follow one another at the front. Each pass also drops the
    // blanks before the declaration. A declaration without its "?>" ends the loop and stays in the
    // text.
    for (;;) {
        const auto a = texto.find_first_not_of(" \t\r\n");
        if (a == std::string::npos || texto.compare(a, 5, "<?xml") != 0) break;
        const auto b = texto.find("?>", a);
        if (b == std::string::npos) break;
        texto.erase(0, b + 2);
    }
    return texto;
}

}  // namespace

// ---------------------------------------------------------------- NotaFiscal

NotaFiscal::NotaFiscal(TNotasFiscais& Collection)
    : FCollection(Collection), FNFeW(NFe), FNFeR(&NFe) {
    // The writer and the reader were bound to this entry's own NFe above, which is why entries
    // cannot be copied. What follows are starting values only: the caller or LerXML may overwrite
    // them, and later configuration changes do not reach an entry that already exists.
    NFe.Ide.tpNF = dfe::TTipoNFe::tnSaida;
    NFe.Ide.indPag = TfisIndicadorPagamento::ipVista;
    NFe.Ide.verProc = "FdkNFe";
    NFe.Emit.EnderEmit.xPais = "BRASIL";
    NFe.Emit.EnderEmit.cPais = 1058;
    NFe.Emit.EnderEmit.nro = "SEM NUMERO";
    NFe.Dest.EnderDest.xPais = "BRASIL";
    NFe.Dest.EnderDest.cPais = 1058;
    const TConfiguracoesNFe& conf = Configuracoes();
    NFe.Ide.modelo = conf.Geral().ModeloDFCodigo();
    NFe.infNFe.Versao = VersaoDFToDbl(conf.Geral().VersaoDF());
    NFe.Ide.tpAmb = conf.WebServices().Ambiente;
    NFe.Ide.tpEmis = conf.Geral().FormaEmissao;
    // A component without a DANFE leaves tpImp at the model's own default.
    if (const auto* danfe = Componente().DANFE()) NFe.Ide.tpImp = danfe->TipoDANFE();
}

TFdkNFe& NotaFiscal::Componente() const {
    return FCollection.Owner();
}

TConfiguracoesNFe& NotaFiscal::Configuracoes() const {
    return FCollection.Configuracoes();
}

bool NotaFiscal::Confirmada() const {
    // The status comes from the protocol record in the model, so a document read without a
    // protocol has cStat 0 and is not confirmed.
    return TFdkNFe::CstatConfirmada(NFe.procNFe.cStat);
}

bool NotaFiscal::Processada() const {
    return TFdkNFe::CstatProcessado(NFe.procNFe.cStat);
}

std::string NotaFiscal::NumID() const {
    return platform::SomenteNumeros(NFe.infNFe.ID);
}

bool NotaFiscal::LerXML(const std::string& AXML) {
    // The text is stored before it is parsed, and the reader gets the stored copy, so the model
    // and XMLOriginal() come from the same text. The result is true whenever parsing returns.
    SetXMLOriginal(AXML);
    FNFeR.Arquivo = FXMLOriginal;
    FNFeR.LerXml();
    return true;
}

std::string NotaFiscal::GerarXML() {
    TConfiguracoesNFe& conf = Configuracoes();
    // The options are copied on each call, so a setting changed between two calls takes effect on
    // the next text.
    TNFeXmlWriterOptions& o = FNFeW.Opcoes();
    o.FormatoAlerta = conf.Geral().FormatoAlerta();
    o.RetirarAcentos = conf.Geral().RetirarAcentos;
    o.RetirarEspacos = conf.Geral().RetirarEspacos;
    o.IdentarXML = conf.Geral().IdentarXML;
    o.NormatizarMunicipios = conf.Arquivos().NormatizarMunicipios;
    o.PathArquivoMunicipios = conf.Arquivos().PathArquivoMunicipios;
    o.CamposFatObrigatorios = conf.Geral().CamposFatObrigatorios;
    o.ForcarGerarTagRejeicao938 = conf.Geral().ForcarGerarTagRejeicao938;
    o.ForcarGerarTagRejeicao906 = conf.Geral().ForcarGerarTagRejeicao906;
    o.QuebraLinha = conf.WebServices().QuebradeLinha;
    // The offset of the date-times goes to this writer only: jobs of other
    // states run beside this one.
    FNFeW.FusoHorario = FusoHorarioDaConfiguracao(conf.WebServices());
    FNFeW.IdCSRT = conf.RespTec().IdCSRT;
    FNFeW.CSRT = conf.RespTec().CSRT;

    // Writing can change the ID, for instance after the document's key fields were edited. The old
    // value is kept to tell whether a file name set earlier still fits.
    const std::string idAnterior = NFe.infNFe.ID;
    FNFeW.GerarXml();
    SetXMLOriginal(FNFeW.Document->Xml());
    if (!NomeArq.empty() && NFe.infNFe.ID != idAnterior) {
        // The renamed file stays in its folder: "/a/b/old-nfe.xml" keeps "/a/b/" and gets the new
        // ID's digits plus the suffix. A name without a slash passes an empty path, so the
        // configured folder is used.
        const auto barra = NomeArq.find_last_of('/');
        NomeArq = CalcularNomeArquivoCompleto(
            "", barra == std::string::npos ? std::string() : NomeArq.substr(0, barra + 1));
    }
    // Each alert names the group of its field, where the template asks for it.
    FAlertas.clear();
    // niveis runs parallel to ListaDeAlertas: entry i of one belongs to entry i of the other. The
    // alerts are joined with CRLF, with none after the last.
    const std::vector<std::string> niveis = FNFeW.NiveisDosAlertas();
    for (std::size_t i = 0; i < FNFeW.ListaDeAlertas.size(); ++i) {
        if (!FAlertas.empty()) FAlertas += kCRLF;
        FAlertas += dfe::campo::Substituir(FNFeW.ListaDeAlertas[i], "%TAGNIVEL%", niveis[i]);
    }
    return FXMLOriginal;
}

void NotaFiscal::Assinar() {
    TFdkNFe& comp = Componente();
    dfe::TDFeSSL& ssl = comp.SSL();
    // Checked before anything is generated, so a certificate of another company leaves the entry's
    // texts and signature untouched. When AntesDeAssinar is set, this check is left out.
    if (!ssl.AntesDeAssinar) ssl.ValidarCNPJCertificado(NFe.Emit.CNPJCPF);

    const std::string xml = GerarXML();
    const std::string assinado = ssl.Assinar(xml, "NFe", "infNFe");
    FXMLOriginal = assinado;
    FXMLAssinado = assinado;

    // GerarXML writes from the model alone, so the signature has to be copied there. Without these
    // four fields the text regenerated below for model 65 would lose it.
    NFe.signature.URI = ValorAtributo(assinado, "Reference URI=\"");
    NFe.signature.DigestValue = ConteudoTag(assinado, "DigestValue");
    NFe.signature.SignatureValue = ConteudoTag(assinado, "SignatureValue");
    NFe.signature.X509Certificate = ConteudoTag(assinado, "X509Certificate");

    if (NFe.Ide.modelo == 65) {
        // The QR code is requested only now because the model it is built from must already hold
        // the signature data.
        NFe.infNFeSupl.qrCode = comp.GetURLQRCode(NFe);
        if (NFe.infNFe.Versao >= 4.00)
            NFe.infNFeSupl.urlChave =
                comp.GetURLConsultaNFCe(NFe.Ide.cUF, NFe.Ide.tpAmb, NFe.infNFe.Versao);
        // infNFeSupl lies outside the signed infNFe: the regenerated text
        // carries the same signature.
        GerarXML();
    }

    const TArquivosConfNFe& arq = Configuracoes().Arquivos();
    // With SalvarApenasNFeProcessadas on, nothing is written at signing time. When NomeArq is
    // empty the file gets the calculated name, but NomeArq itself stays empty; GravarXML is what
    // sets it.
    if (arq.Salvar && !arq.SalvarApenasNFeProcessadas) {
        if (NomeArq.empty())
            comp.Gravar(CalcularNomeArquivoCompleto("", ""), FXMLAssinado);
        else
            comp.Gravar(NomeArq, FXMLAssinado);
    }
}

void NotaFiscal::Validar() {
    TFdkNFe& comp = Componente();
    // The signed text is preferred; an entry that was never signed is checked by its original
    // text.
    const std::string texto = FXMLAssinado.empty() ? FXMLOriginal : FXMLAssinado;
    bool ok = false;
    const TfisVersaoDF versao = DblToVersaoDF(ok, NFe.infNFe.Versao);
    const TfisModeloDF modelo = NFe.Ide.modelo == 65 ? TfisModeloDF::moNFCe : TfisModeloDF::moNFe;
    // The layout picks the schema file, and it depends on the version, the model and the issuer's
    // state together.
    const TLayOut layout = TFdkNFe::EhAutorizacao(versao, modelo, NFe.Ide.cUF)
                               ? TLayOut::LayNfeAutorizacao
                               : TLayOut::LayNfeRecepcao;
    std::string erro;
    bool valido = false;
    // Only the NFe element goes to the schema check, so a document wrapped with its protocol is
    // validated by its inner part. When there is none, valido stays false and the failure path
    // below reports it.
    const std::string nfe = dfe::ObterDFeXML(texto, "NFe", kNamespaceNFe);
    if (nfe.empty())
        erro = "NFe não encontrada no XML";
    else
        valido = comp.SSL().Validar(nfe, comp.GerarNomeArqSchema(layout, NFe.infNFe.Versao), erro);
    if (valido) return;
    // FAlertas holds the alerts of the last GerarXML, so it is empty for a document that was only
    // loaded. Both messages are stored whichever one is thrown, so a caller can still get the
    // schema details through ErroValidacaoCompleto().
    FErroValidacao =
        "Falha na validação dos dados da nota: " + std::to_string(NFe.Ide.nNF) + kCRLF + FAlertas;
    FErroValidacaoCompleto = FErroValidacao + kCRLF + erro;
    throw EFdkNFeException(Configuracoes().Geral().ExibirErroSchema ? FErroValidacaoCompleto
                                                                    : FErroValidacao);
}

bool NotaFiscal::GravarXML(const std::string& NomeArquivo, const std::string& PathArquivo) {
    // Generates only when there is no text yet. Changes made to the model after the last GerarXML
    // are not in the file.
    if (FXMLOriginal.empty()) GerarXML();
    NomeArq = CalcularNomeArquivoCompleto(NomeArquivo, PathArquivo);
    return Componente().Gravar(NomeArq, FXMLOriginal);
}

void NotaFiscal::Imprimir() {
    TFdkNFe& comp = Componente();
    if (!comp.DANFE())
        throw EFdkNFeException("Componente DA" + comp.GetNomeModeloDFe() + " não associado.");
    comp.DANFE()->ImprimirDANFE(&NFe);
}

std::string NotaFiscal::CalcularNomeArquivo() const {
    const std::string id = NumID();
    // The file name is the ID's digits plus the suffix, so an entry not yet generated or loaded
    // cannot be named: "NFe4318..." becomes "4318...-nfe.xml", or "-nfce.xml" for model 65.
    if (id.empty()) throw EFdkNFeException("ID Inválido. Impossível Salvar XML");
    return id + (NFe.Ide.modelo == 65 ? "-nfce.xml" : "-nfe.xml");
}

std::string NotaFiscal::CalcularPathArquivo() {
    TArquivosConfNFe& arq = Configuracoes().Arquivos();
    // EmissaoPathNFe files a document under its issue date; otherwise the folder follows the
    // moment of saving, and the same document can land elsewhere on another day.
    const platform::TDateTime data = arq.EmissaoPathNFe ? NFe.Ide.dEmi : platform::Now();
    std::string pasta = arq.GetPathNFe(data, NFe.Emit.CNPJCPF, NFe.Emit.IE, NFe.Ide.modelo);
    if (pasta.empty() || pasta.back() != '/') pasta += '/';
    return pasta;
}

std::string NotaFiscal::CalcularNomeArquivoCompleto(std::string NomeArquivo,
                                                    std::string PathArquivo) {
    if (NomeArquivo.empty()) NomeArquivo = CalcularNomeArquivo();
    // A name that contains a slash is taken as a full path and PathArquivo is ignored: "/x/y.xml"
    // with "/z" stays "/x/y.xml". A plain "copia.xml" with "/z" becomes "/z/copia.xml".
    if (NomeArquivo.find('/') != std::string::npos) return NomeArquivo;
    if (PathArquivo.empty())
        PathArquivo = CalcularPathArquivo();
    else if (PathArquivo.back() != '/')
        PathArquivo += '/';
    return PathArquivo + NomeArquivo;
}

// ---------------------------------------------------------------- TNotasFiscais

TNotasFiscais::TNotasFiscais(platform::TFdkComponent* AOwner) {
    // A dynamic_cast of a null pointer gives null, so a null AOwner and an owner of another type
    // both end in the exception below.
    auto* dfe = dynamic_cast<dfe::TFdkDFe*>(AOwner);
    FFdkNFe = dynamic_cast<TFdkNFe*>(dfe);
    if (!FFdkNFe) throw EFdkNFeException("AOwner deve ser do tipo TFdkNFe");
}

TConfiguracoesNFe& TNotasFiscais::Configuracoes() const {
    return FFdkNFe->Configuracoes();
}

NotaFiscal& TNotasFiscais::Add() {
    // Entries are held by pointer, so a returned reference stays valid while the list grows, until
    // Clear.
    FItens.push_back(std::make_unique<NotaFiscal>(*this));
    return *FItens.back();
}

NotaFiscal& TNotasFiscais::Insert(int Index) {
    // An index outside the list appends: with 3 entries, Insert(7) and Insert(-1) both insert at
    // 3.
    if (Index < 0 || Index > Count()) Index = Count();
    auto it = FItens.insert(FItens.begin() + Index, std::make_unique<NotaFiscal>(*this));
    return **it;
}

void TNotasFiscais::SetItem(int Index, const NotaFiscal& Value) {
    // Items throws std::out_of_range for a bad index, before anything is changed. The target keeps
    // its own list, writer and reader; only the document, texts, file name and messages are
    // copied.
    NotaFiscal& alvo = Items(Index);
    if (&alvo == &Value) return;
    alvo.NFe.Assign(Value.NFe);
    alvo.FXMLOriginal = Value.FXMLOriginal;
    alvo.FXMLAssinado = Value.FXMLAssinado;
    alvo.NomeArq = Value.NomeArq;
    alvo.FAlertas = Value.FAlertas;
    alvo.FErroValidacao = Value.FErroValidacao;
    alvo.FErroValidacaoCompleto = Value.FErroValidacaoCompleto;
}

void TNotasFiscais::Assinar() {
    // An exception stops the loop: entries before the failing one stay signed, those after it are
    // not touched.
    for (auto& n : FItens) n->Assinar();
}

void TNotasFiscais::Validar() {
    for (auto& n : FItens) n->Validar();
}

bool TNotasFiscais::LoadFromString(const std::string& AXMLString, bool AGerarNFe) {
    // Prefixes are removed first because the searches below look for bare names such as "<NFe" and
    // "</NFe>".
    std::string texto = dfe::SemPrefixoNamespaceFiscal(AXMLString);
    if (!platform::Aparar(texto).empty() && texto.rfind("\xEF\xBB\xBF", 0) == 0) texto.erase(0, 3);
    texto = RemoverDeclaracaoXML(texto);

    // Documents are taken in text order, each whole: a processed document
    // after bare ones (or before them) is read as well, none is skipped.
    while (texto.find("</NFe>") != std::string::npos) {
        const auto bare = texto.find("<NFe");
        auto proc = texto.find("<nfeProc");
        std::string fecho = "</nfeProc>";
        if (proc == std::string::npos) {
            proc = texto.find("<procNFe");
            fecho = "</procNFe>";
        }
        std::size_t ini = 0, fim = std::string::npos;
        // A wrapper that starts before the next "<NFe" encloses it, so the cut runs to the
        // wrapper's end and keeps the protocol. A wrapper further on belongs to a later document,
        // and the bare one is taken first. When no bare tag is found, npos is the larger value and
        // the wrapper wins.
        if (proc != std::string::npos && proc < bare) {
            ini = proc;
            const auto f = texto.find(fecho, ini);
            if (f != std::string::npos) fim = f + fecho.size();
        } else if (bare != std::string::npos) {
            ini = bare;
            const auto f = texto.find("</NFe>", ini);
            if (f != std::string::npos) fim = f + 6;
        }
        // A document without its closing tag ends the load; entries added before it remain.
        if (fim == std::string::npos) break;
        const std::string documento = texto.substr(ini, fim - ini);
        // Cutting off what was read makes each pass shorten the text, which is what ends the loop.
        texto = platform::Aparar(texto.substr(fim));
        NotaFiscal& nota = Add();
        nota.LerXML(documento);
        if (AGerarNFe) nota.GerarXML();
    }
    // Entries already in the list count too, since loading appends and does not clear.
    return Count() > 0;
}

}  // namespace nfe

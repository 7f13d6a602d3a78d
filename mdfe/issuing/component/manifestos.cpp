/*
 * Turns manifest models into XML text and back, and signs, checks, stores and prints the result.
 * TManifestos fills its list from text or files, then signs, validates and saves by calling the
 * same operation on each TManifesto. An item goes from model to text in GerarXML and from text to
 * model in LerXML; Assinar passes through GerarXML twice, before and after signing. Validar works
 * on the text already held and generates none, so a manifest built in memory needs GerarXML or
 * Assinar first. Settings, certificate work and file writing are reached through the owning
 * component.
 */
#include "mdfe/issuing/component/manifestos.h"

#include <fstream>
#include <ostream>
#include <sstream>

#include "dfe/fdk_xml_base.h"
#include "dfe/fdk_xml_document.h"
#include "dfe/utilidades_dfe.h"
#include "mdfe/issuing/component/configuracoes_mdfe.h"
#include "mdfe/issuing/component/fdk_mdfe.h"
#include "platform/util/data_hora.h"
#include "platform/util/digitos.h"

namespace mdfe {

namespace {

constexpr const char* kCRLF = "\r\n";

// Trims both ends; for "  ab\n" the first kept index is 2, the last is 3, and the length is 3 - 2
// + 1 = 2. A text of blanks alone returns early, because npos would not be a valid start for
// substr.
std::string Aparar(const std::string& s) {
    const auto a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return "";
    return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

// A text without byte-order mark and XML declaration.
std::string SemDeclaracao(std::string t) {
    // The mark must go first, or the search below would stop on its bytes and miss the declaration
    // behind it.
    if (t.rfind("\xEF\xBB\xBF", 0) == 0) t.erase(0, 3);
    const auto a = t.find_first_not_of(" \t\r\n");
    if (a != std::string::npos && t.compare(a, 5, "<?xml") == 0) {
        const auto b = t.find("?>", a);
        // Erasing from 0 and not from a also drops the blanks before the declaration. An unclosed
        // declaration leaves the text as it is.
        if (b != std::string::npos) t.erase(0, b + 2);
    }
    return t;
}

// Gives the element name that Validar searches for in the XML, so these strings must match the
// tags exactly. An empty result means that no modal group was recognised.
const char* NomeModal(TSchemaMDFe s) {
    switch (s) {
        case TSchemaMDFe::schmdfeModalAereo:
            return "aereo";
        case TSchemaMDFe::schmdfeModalAquaviario:
            return "aquav";
        case TSchemaMDFe::schmdfeModalFerroviario:
            return "ferrov";
        case TSchemaMDFe::schmdfeModalRodoviario:
            return "rodo";
        default:
            return "";
    }
}

}  // namespace

// ---------------------------------------------------------------- TManifesto

TManifesto::TManifesto(TManifestos& Collection) : FColecao(Collection) {
    // The settings are copied into the model once, when the item is created. Changing the
    // configured environment or emission form later does not alter items already in the list,
    // whereas GerarXML reads its writer options again on each call.
    const TConfiguracoesMDFe& c = Configuracoes();
    MDFe.Ide.verProc = "FdkMDFe";
    MDFe.Ide.modelo = "58";
    MDFe.infMDFe.versao = VersaoMDFeToDbl(c.Geral().VersaoDF);
    MDFe.Ide.tpAmb = c.WebServices().Ambiente;
    MDFe.Ide.tpEmis = c.Geral().FormaEmissao;
}

// The item reaches the component through the collection reference, so the list must outlive its
// items and stay at the same address.
TFdkMDFe& TManifesto::Componente() const {
    return FColecao.FdkMDFe;
}

TConfiguracoesMDFe& TManifesto::Configuracoes() const {
    return FColecao.Configuracoes();
}

std::string TManifesto::NumID() const {
    return Aparar(platform::SomenteNumeros(MDFe.infMDFe.Id));
}

// These three states are not stored: each is worked out from the cStat now in procMDFe, so they
// change as soon as the model does.
bool TManifesto::Confirmado() const {
    return TFdkMDFe::cStatConfirmado(cStat());
}
bool TManifesto::Processado() const {
    return TFdkMDFe::cStatProcessado(cStat());
}
bool TManifesto::Cancelado() const {
    return TFdkMDFe::cStatCancelado(cStat());
}

bool TManifesto::LerXML(const std::string& AXML) {
    SetXMLOriginal(AXML);
    // The reader gets the text as SetXMLOriginal left it, not the raw argument, so that the model
    // and the stored text agree.
    MDFeR.Arquivo = FXMLOriginal;
    MDFeR.LerXml();
    return true;
}

std::string TManifesto::GerarXML() {
    TConfiguracoesMDFe& c = Configuracoes();
    auto opcoes = std::make_unique<TMDFeXmlWriterOptions>();
    opcoes->FormatoAlerta = c.Geral().FormatoAlerta();
    opcoes->RetirarAcentos = c.Geral().RetirarAcentos;
    opcoes->RetirarEspacos = c.Geral().RetirarEspacos;
    opcoes->IdentarXML = c.Geral().IdentarXML;
    opcoes->QuebraLinha = c.WebServices().QuebradeLinha;
    opcoes->NormatizarMunicipios = c.Arquivos().NormatizarMunicipios;
    opcoes->PathArquivoMunicipios = c.Arquivos().PathArquivoMunicipios;
    MDFeW.SetOpcoes(std::move(opcoes));
    MDFeW.FusoHorario = dfe::FusoHorarioDaConfiguracao(c.WebServices());
    MDFeW.IdCSRT = c.RespTec().IdCSRT;
    MDFeW.CSRT = c.RespTec().CSRT;
    bool ok = false;
    // The version comes from the manifest itself, so a loaded document keeps its own; the
    // configured one serves only when the model's number matches no known version.
    const TVersaoMDFe v = DblToVersaoMDFe(ok, MDFe.infMDFe.versao);
    MDFeW.VersaoDF = ok ? v : c.Geral().VersaoDF;

    // Writing can change the Id, and the default file name is built from it, so the old value is
    // kept for comparison.
    const std::string idAntes = MDFe.infMDFe.Id;
    MDFeW.GerarXml();
    SetXMLOriginal(MDFeW.Document->Xml());
    // A name already set follows the new Id but stays in its folder: "/x/1-mdfe.xml" keeps "/x/".
    // A name without a slash gives an empty folder, which makes the configured path apply. An
    // empty NomeArq stays empty.
    if (!NomeArq.empty() && MDFe.infMDFe.Id != idAntes) {
        const auto barra = NomeArq.rfind('/');
        NomeArq = CalcularNomeArquivoCompleto(
            "", barra == std::string::npos ? std::string() : NomeArq.substr(0, barra + 1));
    }
    // Alerts describe the latest generation only. The separator goes in before each alert but the
    // first, so the text has no trailing line break; Validar appends it to its messages.
    FAlertas.clear();
    for (const auto& a : MDFeW.ListaDeAlertas) {
        if (!FAlertas.empty()) FAlertas += kCRLF;
        FAlertas += a;
    }
    return FXMLOriginal;
}

void TManifesto::Assinar() {
    TFdkMDFe& comp = Componente();
    dfe::TDFeSSL& ssl = comp.SSL();
    // The certificate is compared with the issuer's CNPJ or CPF only when AntesDeAssinar is not
    // set.
    if (!ssl.AntesDeAssinar) ssl.ValidarCNPJCertificado(MDFe.emit.CNPJCPF);

    const std::string assinado = ssl.Assinar(GerarXML(), "MDFe", "infMDFe");
    FXMLOriginal = FXMLAssinado = assinado;
    {
        // The signature is read back into the model because the second GerarXML writes from the
        // model, not from the signed text. This must happen before that call, or the new text
        // would lack it.
        dfe::TFdkXmlDocument doc;
        doc.LoadFromXml(assinado);
        if (doc.Root())
            dfe::LerSignature(doc.Root()->Childrens().FindAnyNs("Signature"), MDFe.signature);
    }
    // The supplement lies outside the signed infMDFe: the text written again
    // carries the same signature.
    MDFe.infMDFeSupl.qrCodMDFe = comp.GetURLQRCode(MDFe);
    GerarXML();

    const TArquivosConfMDFe& arq = Configuracoes().Arquivos();
    // With SalvarApenasMDFeProcessados on, nothing is written at this stage, since the manifest is
    // signed but not yet processed. A name calculated here is used for this write and not kept in
    // NomeArq.
    if (arq.Salvar && !arq.SalvarApenasMDFeProcessados)
        comp.Gravar(NomeArq.empty() ? CalcularNomeArquivoCompleto() : NomeArq, FXMLAssinado);
}

// Returns normally only when both schema checks pass; otherwise it throws, leaving the short and
// complete messages in the item.
void TManifesto::Validar() {
    TFdkMDFe& comp = Componente();
    const std::string texto = FXMLAssinado.empty() ? FXMLOriginal : FXMLAssinado;
    const std::string modal = NomeModal(TFdkMDFe::IdentificaSchemaModal(texto));
    std::string erro;

    // Always throws, so nothing after a call to it runs. It captures erro by reference, which is
    // why the detail must be in place before the call. ExibirErroSchema chooses which of the two
    // stored messages the exception carries.
    const auto falhar = [&](const std::string& curto) {
        FErroValidacao = curto + std::to_string(MDFe.Ide.nMDF) + kCRLF + FAlertas;
        FErroValidacaoCompleto = FErroValidacao + kCRLF + erro;
        throw EFdkMDFeException(Configuracoes().Geral().ExibirErroSchema ? FErroValidacaoCompleto
                                                                         : FErroValidacao);
    };
    const std::string mdfe = dfe::ObterDFeXML(texto, "MDFe", kNamespaceMDFe);
    if (mdfe.empty()) {
        erro = "MDFe não encontrada no XML";
        falhar("Falha na validação dos dados do Manifesto: ");
    }
    std::string conteudo;
    if (!modal.empty()) {
        // Only the inner content is cut out. For "<rodo>" at 100 and "</rodo>" at 150, the start
        // is 100 + 4 + 2 = 106 and the length 150 - 100 - 4 - 2 = 44, ending just before the
        // closing tag.
        const auto a = texto.find("<" + modal + ">");
        const auto b = texto.find("</" + modal + ">");
        if (a != std::string::npos && b != std::string::npos && b > a)
            conteudo = Aparar(texto.substr(a + modal.size() + 2, b - a - modal.size() - 2));
    }
    // The group inherits its namespace from the enclosing MDFe and would lose it once cut out, so
    // it gets a root of its own that declares it again.
    const std::string docModal = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><" + modal +
                                 " xmlns=\"" + kNamespaceMDFe + "\">" + conteudo + "</" + modal +
                                 ">";
    if (!comp.SSL().Validar(docModal, comp.GerarNomeArqSchemaModal(mdfe, MDFe.infMDFe.versao),
                            erro))
        falhar("Falha na validação do Modal do Manifesto: ");
    // The whole manifest is checked only after its modal group has passed, so a modal error is the
    // one reported when both are wrong.
    if (!comp.SSL().Validar(
            mdfe, comp.GerarNomeArqSchema(TLayOutMDFe::LayMDFeRecepcao, MDFe.infMDFe.versao), erro))
        falhar("Falha na validação dos dados do Manifesto: ");
}

bool TManifesto::VerificarAssinatura() {
    const std::string mdfe = dfe::ObterDFeXML(XMLAssinado(), "MDFe", kNamespaceMDFe);
    // This preset message serves when no MDFe is found, because the signature check, which
    // receives erro, is then skipped. Unlike Validar, a failure here returns false and does not
    // throw.
    std::string erro = "MDFe não encontrada no XML";
    if (!mdfe.empty() && Componente().SSL().VerificarAssinatura(mdfe, erro, "infMDFe")) return true;
    FErroValidacao =
        "Falha na validação da assinatura do Manifesto: " + std::to_string(MDFe.Ide.nMDF) + kCRLF +
        erro;
    return false;
}

bool TManifesto::GravarXML(const std::string& NomeArquivo, const std::string& PathArquivo) {
    // Loaded text is saved as it stands; only an item without text is generated. That comes before
    // the naming because it can change the Id the default name uses.
    if (FXMLOriginal.empty()) GerarXML();
    NomeArq = CalcularNomeArquivoCompleto(NomeArquivo, PathArquivo);
    return Componente().Gravar(NomeArq, FXMLOriginal);
}

bool TManifesto::GravarStream(std::ostream& AStream) {
    if (FXMLOriginal.empty()) GerarXML();
    AStream << FXMLOriginal;
    return true;
}

std::string TManifesto::CalcularNomeArquivo() const {
    const std::string id = NumID();
    // Without digits in the Id, different manifests would all be named "-mdfe.xml", so saving
    // under a default name is refused.
    if (id.empty()) throw EFdkMDFeException("ID Inválido. Impossível Salvar XML");
    return id + "-mdfe.xml";
}

std::string TManifesto::CalcularPathArquivo() {
    TArquivosConfMDFe& arq = Configuracoes().Arquivos();
    // The date handed to the folder calculation is either the emission date or the current one, so
    // with the second the folder can differ between two calls.
    const platform::TDateTime data = arq.EmissaoPathMDFe ? MDFe.Ide.dhEmi : platform::Now();
    std::string pasta = arq.GetPathMDFe(data, MDFe.emit.CNPJCPF, MDFe.emit.IE);
    if (pasta.empty() || pasta.back() != '/') pasta += '/';
    return pasta;
}

std::string TManifesto::CalcularNomeArquivoCompleto(std::string NomeArquivo,
                                                    std::string PathArquivo) {
    if (NomeArquivo.empty()) NomeArquivo = CalcularNomeArquivo();
    // A name with a slash counts as a full path and PathArquivo is ignored: ("/a/x.xml", "/b")
    // gives "/a/x.xml", while ("x.xml", "/b") gives "/b/x.xml".
    if (NomeArquivo.find('/') != std::string::npos) return NomeArquivo;
    if (PathArquivo.empty())
        PathArquivo = CalcularPathArquivo();
    else if (PathArquivo.back() != '/')
        PathArquivo += '/';
    return PathArquivo + NomeArquivo;
}

void TManifesto::Imprimir() {
    TFdkMDFeDAMDFeClass* d = Componente().DAMDFE();
    if (!d) throw EFdkMDFeException("Componente DAMDFE não associado.");
    d->ImprimirDAMDFe(&MDFe);
}

void TManifesto::ImprimirPDF() {
    TFdkMDFeDAMDFeClass* d = Componente().DAMDFE();
    if (!d) throw EFdkMDFeException("Componente DAMDFE não associado.");
    d->ImprimirDAMDFePDF(&MDFe);
}

// ---------------------------------------------------------------- TManifestos

TManifestos::TManifestos(TFdkMDFe& AOwner) : FdkMDFe(AOwner) {}

TConfiguracoesMDFe& TManifestos::Configuracoes() const {
    return FdkMDFe.Configuracoes();
}

TManifesto& TManifestos::Add() {
    // Items live on the heap, so the returned reference stays valid while the vector grows, until
    // Clear or the list's end.
    FItens.push_back(std::make_unique<TManifesto>(*this));
    return *FItens.back();
}

bool TManifestos::LoadFromString(const std::string& AXMLString, bool AGerarMDFe) {
    std::string resto = SemDeclaracao(dfe::SemPrefixoNamespaceFiscal(AXMLString));
    // Each pass cuts off one document up to its closing tag, so the text shrinks and the loop
    // ends. Two bare manifests in a row give two items.
    while (resto.find("</MDFe>") != std::string::npos) {
        std::string fim;
        std::size_t p = std::string::npos;
        // The wrappers are tried before the bare tag: cutting at "</MDFe>" inside a wrapper would
        // separate the manifest from what follows it there, such as its protocol.
        for (const char* f : {"</mdfeProc>", "</MDFeProc>", "</procMDFe>"})
            if ((p = resto.find(f)) != std::string::npos) {
                fim = f;
                break;
            }
        if (fim.empty()) {
            fim = "</MDFe>";
            p = resto.find(fim);
        }
        const std::string item = resto.substr(0, p + fim.size());
        resto = Aparar(resto.substr(p + fim.size()));
        TManifesto& m = Add();
        m.LerXML(item);
        // Replaces the loaded text with one written anew from the model.
        if (AGerarMDFe) m.GerarXML();
    }
    return Count() > 0;
}

bool TManifestos::LoadFromFile(const std::string& CaminhoArquivo, bool AGerarMDFe) {
    std::ifstream f(CaminhoArquivo, std::ios::binary);
    if (!f) throw EFdkMDFeException("Arquivo não encontrado: " + CaminhoArquivo);
    std::ostringstream s;
    s << f.rdbuf();
    // Items from earlier loads keep their names: with 2 in the list and 3 in the file, only
    // indexes 2 to 4 receive this path.
    const int antes = Count();
    const bool r = LoadFromString(s.str(), AGerarMDFe);
    if (r)
        for (int i = antes; i < Count(); ++i) Items(i).NomeArq = CaminhoArquivo;
    return r;
}

void TManifestos::Assinar() {
    for (auto& m : FItens) m->Assinar();
}

void TManifestos::Validar() {
    // The first invalid manifest throws and ends the loop, so later ones stay unchecked.
    for (auto& m : FItens) m->Validar();
}

bool TManifestos::VerificarAssinatura(std::string& Erros) {
    Erros.clear();
    // An empty list counts as a failure here, so that "nothing checked" is not taken for "all
    // signatures valid".
    if (FItens.empty()) {
        Erros = "Nenhum MDFe carregado";
        return false;
    }
    bool ok = true;
    for (auto& m : FItens)
        if (!m->VerificarAssinatura()) {
            ok = false;
            Erros += m->ErroValidacao() + kCRLF;
        }
    return ok;
}

// The text after the last slash is the file name. "/x/" gives the folder "/x/" and an empty name,
// so each item is named from its own Id; "/x" would mean a file x in "/". Saving stops at the
// first item that fails.
bool TManifestos::GravarXML(const std::string& PathNomeArquivo) {
    const auto barra = PathNomeArquivo.rfind('/');
    const std::string pasta =
        barra == std::string::npos ? std::string() : PathNomeArquivo.substr(0, barra + 1);
    const std::string nome =
        barra == std::string::npos ? PathNomeArquivo : PathNomeArquivo.substr(barra + 1);
    for (auto& m : FItens)
        if (!m->GravarXML(nome, pasta)) return false;
    return true;
}

void TManifestos::GerarMDFe() {
    for (auto& m : FItens) m->GerarXML();
}

void TManifestos::Imprimir() {
    if (!FdkMDFe.DAMDFE()) throw EFdkMDFeException("Componente DAMDFE não associado.");
    // Passes nullptr where TManifesto::Imprimir passes its own model.
    FdkMDFe.DAMDFE()->ImprimirDAMDFe(nullptr);
}

void TManifestos::ImprimirPDF() {
    if (!FdkMDFe.DAMDFE()) throw EFdkMDFeException("Componente DAMDFE não associado.");
    FdkMDFe.DAMDFE()->ImprimirDAMDFePDF(nullptr);
}

}  // namespace mdfe

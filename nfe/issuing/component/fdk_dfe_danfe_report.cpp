/*
 * Turns NF-e data into the texts shown on a printed DANFE and keeps the two-way link between a
 * report and its NF-e component. The link can be set or cut from either side; the two setters call
 * each other until both pointers agree. The text methods follow the report's print options and
 * change neither the report nor the document. Of the print operations, only the cancelled print
 * does work here, by wrapping ImprimirDANFE; the others throw until a subclass overrides them.
 */
#include "nfe/issuing/component/fdk_dfe_danfe_report.h"

#include <cctype>

#include "dfe/campo_util.h"
#include "platform/util/cnpj_cpf.h"
#include "platform/util/data_hora.h"
#include "platform/util/formatos.h"

namespace printouts {

using dfe::campo::Substituir;
using dfe::campo::Trim;

// The leading comma in the mask asks for thousands separators; two decimals are always shown.
std::string TextoMoeda(Currency valor) {
    return platform::FormatCurr(",0.00", valor);
}
std::string TextoMoeda(double valor) {
    return platform::FormatFloat(",0.00", valor);
}
std::string TextoDecimais(Currency valor, int casas) {
    return platform::FormatCurr(dfe::MascaraCasasDecimais(casas), valor);
}

// ---- link

FdkNFeParaDANFE::~FdkNFeParaDANFE() {
    // Uses Notification and not SetFdkNFE, which would call back into this component while it is
    // being destroyed.
    if (danfe_) danfe_->Notification(this);
}

void FdkNFeParaDANFE::SetDANFE(TFdkDFeDANFeReport* valor) {
    if (valor == danfe_) return;
    TFdkDFeDANFeReport* antigo = danfe_;
    // Stored before the other side is told: SetFdkNFE calls back here with the same report, and
    // the equality test above then ends the recursion.
    danfe_ = valor;
    // When one report replaces another, the old one's SetFdkNFE calls SetDANFE(nullptr) on this
    // component and so clears danfe_ for a moment. The attach below sets it again through the
    // callback, so it has to come after this detach.
    if (antigo && antigo->FdkNFe() == this) antigo->SetFdkNFE(nullptr);
    if (valor) valor->SetFdkNFE(this);
}

TFdkDFeDANFeReport::~TFdkDFeDANFeReport() {
    if (fdkNFe_) {
        FdkNFeParaDANFE* c = fdkNFe_;
        // Cleared first so that SetDANFE finds this report already unlinked and does not call back
        // into an object being destroyed.
        fdkNFe_ = nullptr;
        // A component that has since moved to another report keeps it.
        if (c->DANFE() == this) c->SetDANFE(nullptr);
    }
}

void TFdkDFeDANFeReport::SetFdkNFE(platform::TFdkComponent* valor) {
    if (valor == fdkNFe_) return;
    auto* novo = dynamic_cast<FdkNFeParaDANFE*>(valor);
    // Thrown before any pointer changes, so a component of the wrong type leaves the present link
    // intact. Null is accepted and means unlink.
    if (valor && !novo) throw EFdkNFeException("FdkDANFE.NFE deve ser do tipo TFdkNFe");
    FdkNFeParaDANFE* antigo = fdkNFe_;
    fdkNFe_ = novo;
    // fdkNFe_ already holds the new value, so the old component no longer sees itself linked to
    // this report and does not call back.
    if (antigo && antigo->DANFE()) antigo->SetDANFE(nullptr);
    if (novo) novo->SetDANFE(this);
}

void TFdkDFeDANFeReport::Notification(const FdkNFeParaDANFE* componente) {
    // Only forgets the pointer and calls nothing on the component, which may be in its destructor.
    if (componente == fdkNFe_) fdkNFe_ = nullptr;
}

std::string TFdkDFeDANFeReport::CaractereQuebraDeLinha() const {
    return fdkNFe_ ? fdkNFe_->QuebradeLinha() : "|";
}

std::string TFdkDFeDANFeReport::GetSeparadorPathPDF(const std::string& aInitialPath) const {
    // Without a component or a loaded document there is no issuer or date to build folders from,
    // so the path comes back unchanged.
    if (!fdkNFe_ || fdkNFe_->QuantidadeNotas() == 0) return aInitialPath;
    const int n = fdkNFe_->QuantidadeNotas();
    // An index outside the loaded documents falls back to the first: with 3 documents, -1 and 3
    // both select document 0.
    const int i = IndexImpressaoIndividual >= 0 && IndexImpressaoIndividual < n
                      ? IndexImpressaoIndividual
                      : 0;
    const nfe::TNFe& nota = fdkNFe_->Nota(i);
    const platform::TDateTime data = fdkNFe_->EmissaoPathNFe() ? nota.Ide.dEmi : platform::Now();
    // Stays empty for a model other than 55, 65 or 0.
    std::string literal;
    if (nota.Ide.modelo == 55)
        literal = "NFe";
    else if (nota.Ide.modelo == 65)
        literal = "NFCe";
    else if (nota.Ide.modelo == 0)
        literal = fdkNFe_->ModeloDFNome();
    return fdkNFe_->GetPath(aInitialPath, fdkNFe_->AdicionarLiteral() ? literal : "",
                            nota.Emit.CNPJCPF, nota.Emit.IE, data, fdkNFe_->ModeloDFNome());
}

// ---- print operations of the base

void TFdkDFeDANFeReport::ErroNaoImplementado(const std::string& operacao) const {
    throw EFdkNFeException(operacao + " não implementado em: " + NomeClasse());
}

void TFdkDFeDANFeReport::SetTipoDANFE(TFdkTipoImpressao valor) {
    if (valor != tipoDANFE_) tipoDANFE_ = valor;
}

void TFdkDFeDANFeReport::ImprimirDANFE(const nfe::TNFe*) {
    ErroNaoImplementado("ImprimirDANFE");
}

void TFdkDFeDANFeReport::ImprimirDANFECancelado(const nfe::TNFe* NFE) {
    // The flag lasts only for this call, so an override of ImprimirDANFE can read it to mark the
    // print. It is cleared on the exception path too, or the next normal print would come out as
    // cancelled.
    NFeCancelada = true;
    try {
        ImprimirDANFE(NFE);
    } catch (...) {
        NFeCancelada = false;
        throw;
    }
    NFeCancelada = false;
}

void TFdkDFeDANFeReport::ImprimirDANFEResumido(const nfe::TNFe*) {
    ErroNaoImplementado("ImprimirDANFEResumido");
}
void TFdkDFeDANFeReport::ImprimirDANFEPDF(const nfe::TNFe*) {
    ErroNaoImplementado("ImprimirDANFEPDF");
}
void TFdkDFeDANFeReport::ImprimirDANFEPDF(std::string*, const nfe::TNFe*) {
    ErroNaoImplementado("ImprimirDANFEPDF");
}
void TFdkDFeDANFeReport::ImprimirDANFEResumidoPDF(const nfe::TNFe*) {
    ErroNaoImplementado("ImprimirDANFEResumidoPDF");
}
void TFdkDFeDANFeReport::ImprimirDANFEResumidoPDF(std::string*, const nfe::TNFe*) {
    ErroNaoImplementado("ImprimirDANFEResumidoPDF");
}
void TFdkDFeDANFeReport::ImprimirEVENTO(const nfe::TNFe*) {
    ErroNaoImplementado("ImprimirEVENTO");
}
void TFdkDFeDANFeReport::ImprimirEVENTOPDF(const nfe::TNFe*) {
    ErroNaoImplementado("ImprimirEVENTOPDF");
}
void TFdkDFeDANFeReport::ImprimirEVENTOPDF(std::string*, const nfe::TNFe*) {
    ErroNaoImplementado("ImprimirEVENTOPDF");
}
void TFdkDFeDANFeReport::ImprimirINUTILIZACAO(const nfe::TNFe*) {
    ErroNaoImplementado("ImprimirINUTILIZACAO");
}
void TFdkDFeDANFeReport::ImprimirINUTILIZACAOPDF(const nfe::TNFe*) {
    ErroNaoImplementado("ImprimirINUTILIZACAOPDF");
}
void TFdkDFeDANFeReport::ImprimirINUTILIZACAOPDF(std::string*, const nfe::TNFe*) {
    ErroNaoImplementado("ImprimirINUTILIZACAOPDF");
}
void TFdkDFeDANFeReport::ImprimirCupomVerde(const std::string&, const std::string&) {
    ErroNaoImplementado("ImprimirCupomVerde");
}

// ---- text rules

std::string TFdkDFeDANFeReport::SeparadorDetalhamentos() const {
    return QuebraLinhaEmDetalhamentos ? kCRLF : " - ";
}

std::string TFdkDFeDANFeReport::ManterCodigo(const std::string& scEAN,
                                             const std::string& scProd) const {
    const std::string ean = Trim(scEAN);
    // "SEM GTIN" is what an NF-e carries for a product without a barcode, so it counts as no code
    // and the product's own code is printed.
    if (ImprimeCodigoEan && !ean.empty() && ean != "SEM GTIN") return ean;
    return Trim(scProd);
}

std::string TFdkDFeDANFeReport::ManterNomeImpresso(const std::string& sXNome,
                                                   const std::string& sXFant) const {
    return ImprimeNomeFantasia && !sXFant.empty() ? sXFant : sXNome;
}

std::string TFdkDFeDANFeReport::ManterUnidades(const std::string& sUCom,
                                               const std::string& sUTrib) const {
    std::string r = Trim(sUCom);
    const std::string trib = Trim(sUTrib);
    // The taxable unit goes on a second line. ManterQuantidades and ManterValoresUnitarios stack
    // their values in the same way, but there a second value of zero is left out.
    if (!trib.empty()) r += kCRLF + trib;
    return r;
}

std::string TFdkDFeDANFeReport::ManterQuantidades(double dQCom, double dQTrib) const {
    std::string r = FormatarQuantidade(dQCom, true);
    if (dQTrib > 0) r += kCRLF + FormatarQuantidade(dQTrib, true);
    return r;
}

std::string TFdkDFeDANFeReport::ManterValoresUnitarios(double dVCom, double dVTrib) const {
    std::string r = FormatarValorUnitario(dVCom);
    if (dVTrib > 0) r += kCRLF + FormatarValorUnitario(dVTrib);
    return r;
}

// Prepares the tax authority's text to be followed by the other additional information. One
// trailing CRLF is dropped, then a line break is added if something follows and the text does not
// already end in one. Without a linked component, "ABC" plus CRLF becomes "ABC|" when infCpl is
// filled and "ABC" when nothing follows.
std::string TFdkDFeDANFeReport::ManterInfAdFisco(const nfe::TNFe& ANFe) const {
    std::string r = ANFe.InfAdic.infAdFisco;
    if (r.empty()) return r;
    if (r.size() >= 2 && r.compare(r.size() - 2, 2, kCRLF) == 0) r.resize(r.size() - 2);
    const auto& a = ANFe.InfAdic;
    if (!a.infCpl.empty() || a.obsFisco.Count() > 0 || a.procRef.Count() > 0 ||
        a.obsCont.Count() > 0) {
        const std::string lb = CaractereQuebraDeLinha();
        if (r.size() < lb.size() || r.compare(r.size() - lb.size(), lb.size(), lb) != 0) r += lb;
    }
    return r;
}

std::string TFdkDFeDANFeReport::TrataDocumento(const std::string& sCNPJCPF) const {
    if (sCNPJCPF.empty()) return sCNPJCPF;
    // Letters are kept along with digits because a CNPJ may be alphanumeric. A text that does not
    // reduce to 14 or 11 characters is printed as received.
    std::string alnum;
    for (char c : sCNPJCPF)
        if (std::isalnum(static_cast<unsigned char>(c))) alnum += c;
    std::string r = sCNPJCPF.size() == 14 ? " CNPJ: " : " CPF: ";
    if (alnum.size() == 14)
        r += platform::FormatarCNPJ(alnum);
    else if (alnum.size() == 11)
        r += platform::FormatarCPF(alnum);
    else
        r += sCNPJCPF;
    return r;
}

namespace {

// Every occurrence of `de`, compared without regard to ASCII case.
std::string SubstituirSemCaixa(const std::string& texto, const std::string& de,
                               const std::string& para) {
    // An empty search text would match at every position without moving forward, and the loop
    // below would not end.
    if (de.empty()) return texto;
    auto baixa = [](std::string s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    // The search runs on lower-case copies while the pieces are cut from the original. Lowering
    // byte by byte keeps the length, so positions agree: replacing "x" by "-" in "AXbxC" gives
    // "A-b-C".
    const std::string t = baixa(texto), d = baixa(de);
    std::string r;
    size_t i = 0;
    for (size_t p; (p = t.find(d, i)) != std::string::npos; i = p + d.size())
        r += texto.substr(i, p - i) + para;
    return r + texto.substr(i);
}

// Guards the methods that take an item index; they answer a bad one with an empty text or a zero
// amount.
bool ItemValido(const nfe::TNFe& n, int i) {
    return i >= 0 && i < n.Det.Count();
}

}  // namespace

std::string TFdkDFeDANFeReport::ManterinfAdProd(const nfe::TNFe& ANFe, int inItem) const {
    if (ExibeInforAdicProduto != TinfAdcProd::infDescricao || !ItemValido(ANFe, inItem)) return "";
    std::string r = SubstituirSemCaixa(Trim(ANFe.Det[inItem].infAdProd), CaractereQuebraDeLinha(),
                                       SeparadorDetalhamentos());
    // The separator goes in front only when there is text, so ManterXProd can append the result
    // directly. With "|" as the line break and detail line breaks off, "x|y" gives " - x - y".
    if (!r.empty()) r = SeparadorDetalhamentos() + r;
    return r;
}

std::string TFdkDFeDANFeReport::ManterXPedNItemPed(const nfe::TNFe& ANFe, int inItem) const {
    if (!ImprimeXPedNItemPed || !ItemValido(ANFe, inItem)) return "";
    const auto& p = ANFe.Det[inItem].Prod;
    // One filled field is enough to print both labels.
    if (p.xPed.empty() && p.nItemPed.empty()) return "";
    // The leading semicolon is a placeholder for the separator: order 12, item 3 gives " -
    // N.Pedido = 12  N.Item = 3" when detail line breaks are off.
    return Substituir(";N.Pedido = " + p.xPed + "  N.Item = " + p.nItemPed, ";",
                      SeparadorDetalhamentos());
}

std::string TFdkDFeDANFeReport::ManterXProd(const nfe::TNFe& ANFe, int inItem) const {
    if (!ItemValido(ANFe, inItem)) return "";
    // No separators are added here, since each optional part brings its own or is empty.
    return ANFe.Det[inItem].Prod.xProd + ManterinfAdProd(ANFe, inItem) +
           ManterXPedNItemPed(ANFe, inItem);
}

std::string TFdkDFeDANFeReport::ManterInfCompl(const nfe::TNFe& ANFe) const {
    return ANFe.InfAdic.infCpl;
}

namespace {
// Joins the notes as "field: text" with a break between them, and ends with a break and a space so
// the next block starts on a new line. Two notes with "|" as the break give "a: 1|b: 2| ". The
// list type only needs Count, indexing, xCampo and xTexto, which lets the taxpayer's and the tax
// authority's notes share it.
template <class Lista>
std::string Observacoes(const Lista& l, const std::string& lb) {
    if (l.Count() == 0) return "";
    std::string r;
    for (int i = 0; i < l.Count(); ++i) {
        if (i > 0) r += lb;
        r += l[i].xCampo + ": " + l[i].xTexto;
    }
    return r + lb + " ";
}
}  // namespace

std::string TFdkDFeDANFeReport::ManterInfContr(const nfe::TNFe& ANFe) const {
    if (!ImprimeInfContr) return "";
    return Observacoes(ANFe.InfAdic.obsCont, CaractereQuebraDeLinha());
}

std::string TFdkDFeDANFeReport::ManterObsFisco(const nfe::TNFe& ANFe) const {
    return Observacoes(ANFe.InfAdic.obsFisco, CaractereQuebraDeLinha());
}

std::string TFdkDFeDANFeReport::ManterProcreferenciado(const nfe::TNFe& ANFe) const {
    const auto& l = ANFe.InfAdic.procRef;
    if (l.Count() == 0) return "";
    const std::string lb = CaractereQuebraDeLinha();
    std::string r;
    for (int i = 0; i < l.Count(); ++i) {
        if (i > 0) r += lb;
        r += "PROCESSO OU ATO CONCESSÓRIO Nº: " + l[i].nProc +
             " - ORIGEM: " + nfe::indProcToDescrStr(l[i].indProc);
    }
    // Ends the same way as Observacoes, so the blocks can be put one after another.
    return r + lb + " ";
}

std::string TFdkDFeDANFeReport::ManterVprod(Currency dVProd, Currency dvDesc) const {
    // The discount passed in counts only when the net total option is on.
    return TextoMoeda(ImprimeTotalLiquido ? dVProd - dvDesc : dVProd);
}

// Chooses which ICMS code to print by the issuer's regime. CST codes 02, 15, 53 and 61 are printed
// as CST under every regime; otherwise a regime other than the two tested gets its CSOSN.
std::string TFdkDFeDANFeReport::ManterCst(nfe::TfisCRT dCRT, dfe::TCSOSNIcms dCSOSN,
                                          dfe::TCSTIcms dCST) const {
    using dfe::TCSTIcms;
    if (dCRT == nfe::TfisCRT::crtSimplesExcessoReceita || dCRT == nfe::TfisCRT::crtRegimeNormal ||
        dCST == TCSTIcms::cst02 || dCST == TCSTIcms::cst15 || dCST == TCSTIcms::cst53 ||
        dCST == TCSTIcms::cst61)
        return dfe::Conversao::CSTICMSToStr(dCST);
    return dfe::Conversao::CSOSNIcmsToStr(dCSOSN);
}

std::string TFdkDFeDANFeReport::ManterdvTotTrib(Currency ddvTotTrib) const {
    // With the option off a formatted zero is printed, not an empty text.
    return TextoMoeda(ExibeTotalTributosItem ? ddvTotTrib : Currency());
}

Currency TFdkDFeDANFeReport::CalcularValorLiquidoItem(const nfe::TNFe& ANFe, int inItem,
                                                      bool desconto, bool outros, bool frete,
                                                      bool seguro) const {
    if (!ItemValido(ANFe, inItem)) return {};
    const auto& d = ANFe.Det[inItem];
    Currency r = d.Prod.vProd;
    // The discount may include the exempted ICMS. With a value of 100, a discount of 10, exempted
    // ICMS of 5 counted as discount and freight of 8, the result is 100 - 15 + 8 = 93.
    if (desconto) r -= CalcularValorDescontoItem(ANFe, inItem);
    if (outros) r += d.Prod.vOutro;
    if (frete) r += d.Prod.vFrete;
    if (seguro) r += d.Prod.vSeg;
    return r;
}

Currency TFdkDFeDANFeReport::CalcularValorDescontoItem(const nfe::TNFe& ANFe, int inItem) const {
    if (!ItemValido(ANFe, inItem)) return {};
    const auto& d = ANFe.Det[inItem];
    Currency r = d.Prod.vDesc;
    if (ExibeICMSDesoneradoComoDesconto) r += d.Imposto.ICMS.vICMSDeson;
    return r;
}

Currency TFdkDFeDANFeReport::CalcularValorDescontoTotal(const nfe::TNFe& ANFe) const {
    // Starts from the document's own totals instead of adding up the items. The exempted ICMS
    // depends on the same option as in CalcularValorDescontoItem, so item and total discounts
    // follow one rule.
    Currency r = ANFe.Total.ICMSTot.vDesc;
    if (ExibeICMSDesoneradoComoDesconto) r += ANFe.Total.ICMSTot.vICMSDeson;
    return r;
}

}  // namespace printouts

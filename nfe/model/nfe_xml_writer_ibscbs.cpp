// The IBS and CBS groups of the tax reform: in ide, in each item and in the totals.
#include "dfe/campo_util.h"
#include "dfe/chave_acesso.h"
#include "nfe/model/nfe_xml_writer.h"
#include "nfe/model/nfe_xml_writer_util.h"

namespace nfe {

using T = dfe::TFdkTipoCampo;
using dfe::TCSTIBSCBS;
using dfe::campo::Trim;

namespace {

// True when at least one value is strictly above zero. It decides whether an optional group is
// written: {0, 0.01} opens it, {0, 0} and {0, -5} do not.
bool Algum(std::initializer_list<double> vs) {
    for (double v : vs)
        if (v > 0) return true;
    return false;
}

}  // namespace

// A document counts as a government purchase when both the entity type and the operation type are
// set; one alone is not enough. The answer comes from ide, so it applies to the whole document,
// and it also makes the item groups below write gRed and gTribCompraGov.
bool TNFeXmlWriter::GovCompra() const {
    return NFe.Ide.gCompraGov.tpEnteGov != dfe::TtpEnteGov::tcgNenhum &&
           NFe.Ide.gCompraGov.tpOperGov != dfe::TtpOperGov::togNenhum;
}

// Uses the same test as the item groups, so gCompraGov in ide and gTribCompraGov in the items
// appear under one condition.
TNFeXmlWriter::Elemento TNFeXmlWriter::Gerar_Ide_CompraGov() {
    if (!GovCompra()) return nullptr;
    const TgCompraGov& g = NFe.Ide.gCompraGov;
    Elemento e = CreateElement("gCompraGov");
    e->AppendChild(AddNode(T::tcStr, "B32", "tpEnteGov", 1, 1, 1, dfe::tpEnteGovToStr(g.tpEnteGov),
                           "Tipo de Ente governamental"));
    e->AppendChild(AddNode(T::tcDe4, "B33", "pRedutor", 1, 7, 1, g.pRedutor,
                           "Percentual de redução de aliquota em compra governamental"));
    e->AppendChild(AddNode(T::tcStr, "B34", "tpOperGov", 1, 1, 1, dfe::tpOperGovToStr(g.tpOperGov),
                           "Tipo de Operação com o ente governamental"));
    return e;
}

// Lists the keys of the advance payment invoices under one parent. With no keys it returns null,
// so no empty gPagAntecipado is written.
TNFeXmlWriter::Elemento TNFeXmlWriter::Gerar_gPagAntecipado() {
    const auto& lista = NFe.Ide.gPagAntecipado;
    const char* desc = "Chave de acesso das NF-e referenciadas";
    // The limit is 99 keys, so the hundredth raises the alert. The keys are still all written.
    if (lista.Count() >= 100) AlertaOcorrencias("BB02", "refNFe", desc, 99);
    if (lista.Count() == 0) return nullptr;
    Elemento e = CreateElement("gPagAntecipado");
    for (const auto& r : lista)
        e->AppendChild(AddNode(T::tcStr, "BB02", "refNFe", 44, 44, 1, r.refNFe, desc));
    return e;
}

// Builds the IBSCBS group of one item. CST and cClassTrib come first, then the one tax group that
// the CST calls for, then the credit reversal and at most one presumed credit group. Without a CST
// or a classification code the result is null and nothing is recorded for the totals.
TNFeXmlWriter::Elemento TNFeXmlWriter::Gerar_IBSCBS(const TIBSCBS& IBSCBS) {
    if (IBSCBS.CST == TCSTIBSCBS::cstNenhum || IBSCBS.cClassTrib.empty()) return nullptr;
    // Records that at least one item has the group. Gerar_IBSCBSTot returns null until this is
    // set, so the items have to be generated before the totals. Nothing in these functions sets it
    // back to false.
    FpGerarGrupoIBSCBSTot = true;
    Elemento e = CreateElement("IBSCBS");
    e->AppendChild(AddNode(T::tcStr, "UB12", "CST", 3, 3, 1, dfe::CSTIBSCBSToStr(IBSCBS.CST),
                           "Código da situação tributária "));
    e->AppendChild(AddNode(T::tcStr, "UB13", "cClassTrib", 6, 6, 1, IBSCBS.cClassTrib,
                           "Código de Classificação Tributária do IBS e CBS"));
    // The literal "1" is written for tieSim alone; another value leaves the field out.
    if (IBSCBS.indDoacao == dfe::TIndicadorEx::tieSim)
        e->AppendChild(
            AddNode(T::tcStr, "#3", "indDoacao", 1, 1, 0, "1", "Informar quando doação"));
    const bool nfe55 = Modelo55();
    // The CST picks the tax group. The first four give gIBSCBS for any document model, while 515,
    // 550 and 830 give it for model 55 alone. In another model those codes, like 800 and 811,
    // leave just the fields written above. A CST not listed falls to default with the same result.
    switch (IBSCBS.CST) {
        case TCSTIBSCBS::cst000:
        case TCSTIBSCBS::cst200:
        case TCSTIBSCBS::cst220:
        case TCSTIBSCBS::cst510:
            e->AppendChild(Gerar_IBSCBS_gIBSCBS(IBSCBS.gIBSCBS));
            break;
        case TCSTIBSCBS::cst515:
        case TCSTIBSCBS::cst550:
        case TCSTIBSCBS::cst830:
            if (nfe55) e->AppendChild(Gerar_IBSCBS_gIBSCBS(IBSCBS.gIBSCBS));
            break;
        case TCSTIBSCBS::cst620:
            e->AppendChild(Gerar_IBSCBS_gIBSCBSMono(IBSCBS.gIBSCBSMono));
            break;
        case TCSTIBSCBS::cst800:
            if (nfe55) e->AppendChild(Gerar_IBSCBS_gTransfCred(IBSCBS.gTransfCred));
            break;
        case TCSTIBSCBS::cst811:
            if (nfe55) e->AppendChild(Gerar_IBSCBS_gAjusteCompet(IBSCBS.gAjusteCompet));
            break;
        default:
            break;
    }
    const TgEstornoCred& est = IBSCBS.gEstornoCred;
    // A positive reversal amount opens the group in any model. In model 55 a debit note for stock
    // loss opens it as well, even with both amounts at zero.
    if (Algum({est.vIBSEstCred, est.vCBSEstCred}) ||
        (nfe55 && NFe.Ide.tpNFDebito == TtpNFDebito::tdPerdaEmEstoque))
        e->AppendChild(Gerar_IBSCBS_gEstornoCred(est));
    // The two presumed credits exclude each other, and the operation credit wins: when both are
    // filled in, the ZFM one is not written.
    if (IBSCBS.gCredPresOper.cCredPres != dfe::TcCredPres::cpNenhum)
        e->AppendChild(Gerar_IBSCBS_gCredPresOper(IBSCBS.gCredPresOper));
    else if (IBSCBS.gCredPresIBSZFM.tpCredPresIBSZFM != TTpCredPresIBSZFM::tcpNenhum)
        e->AppendChild(Gerar_IBSCBS_gCredPresIBSZFM(IBSCBS.gCredPresIBSZFM));
    return e;
}

// Builds the regular IBS and CBS taxation: the base, the state share, the municipal share, the IBS
// value, then the CBS share. The IBS value is taken from g.vIBS and not added up here, so it must
// already agree with the two shares.
TNFeXmlWriter::Elemento TNFeXmlWriter::Gerar_IBSCBS_gIBSCBS(const TgIBSCBS& g) {
    Elemento e = CreateElement("gIBSCBS");
    e->AppendChild(AddNode(T::tcDe2, "UB16", "vBC", 1, 15, 1, g.vBC, "Valor da BC do ICMS"));
    e->AppendChild(Gerar_IBSCBS_Parcela("gIBSUF", g.gIBSUF, g.gIBSUF.pIBSUF, "pIBSUF", "UB18",
                                        "Alíquota do IBS de competência das UF", g.gIBSUF.vIBSUF,
                                        "vIBSUF", "UB35", "Valor do IBS de competência da UF"));
    e->AppendChild(Gerar_IBSCBS_Parcela("gIBSMun", g.gIBSMun, g.gIBSMun.pIBSMun, "pIBSMun", "UB18",
                                        "Alíquota do IBS de competência do Município",
                                        g.gIBSMun.vIBSMun, "vIBSMun", "UB35",
                                        "Valor do IBS de competência da UF"));
    e->AppendChild(AddNode(T::tcDe2, "UB35", "vIBS", 1, 15, 1, g.vIBS, "Valor da IBS"));
    e->AppendChild(Gerar_IBSCBS_Parcela("gCBS", g.gCBS, g.gCBS.pCBS, "pCBS", "UB61",
                                        "Alíquota da CBS", g.gCBS.vCBS, "vCBS", "UB83",
                                        "Valor da CBS"));
    // Depends on the item's own CSTReg, while the government purchase group below depends on the
    // document.
    if (g.gTribRegular.CSTReg != TCSTIBSCBS::cstNenhum)
        e->AppendChild(Gerar_IBSCBS_gIBSCBS_gTribRegular(g.gTribRegular));
    if (GovCompra()) e->AppendChild(Gerar_IBSCBS_gIBSCBS_gTribCompraGov(g.gTribCompraGov));
    return e;
}

// Writes one share of the tax: the rate, then the optional deferral, refund and reduction groups,
// then the value. G can be any type with gDif, gDevTrib and gRed members. The rate and the value
// are separate arguments because their member names differ between the three types, such as pIBSUF
// and pCBS.
template <typename G>
TNFeXmlWriter::Elemento TNFeXmlWriter::Gerar_IBSCBS_Parcela(
    const char* nome, const G& g, double aliquota, const char* tagAliq, const char* idAliq,
    const char* descAliq, double valor, const char* tagValor, const char* idValor,
    const char* descValor) {
    Elemento e = CreateElement(nome);
    e->AppendChild(AddNode(T::tcDe4, idAliq, tagAliq, 1, 7, 1, aliquota, descAliq));
    // The percentage decides, not the value: a vDif without a positive pDif is not written.
    if (g.gDif.pDif > 0) {
        Elemento d = CreateElement("gDif");
        d->AppendChild(
            AddNode(T::tcDe4, "UB22", "pDif", 1, 7, 1, g.gDif.pDif, "Percentual do diferimento"));
        d->AppendChild(
            AddNode(T::tcDe2, "UB23", "vDif", 1, 15, 1, g.gDif.vDif, "Valor do Diferimento"));
        e->AppendChild(std::move(d));
    }
    if (g.gDevTrib.vDevTrib > 0) {
        Elemento d = CreateElement("gDevTrib");
        d->AppendChild(AddNode(T::tcDe2, "UB25", "vDevTrib", 1, 15, 1, g.gDevTrib.vDevTrib,
                               "Valor do tributo devolvido"));
        e->AppendChild(std::move(d));
    }
    // In a government purchase gRed is written even when both percentages are zero. Otherwise one
    // positive percentage is enough, and the other goes out with it.
    if (Algum({g.gRed.pRedAliq, g.gRed.pAliqEfet}) || GovCompra()) {
        Elemento d = CreateElement("gRed");
        d->AppendChild(AddNode(T::tcDe4, "UB27", "pRedAliq", 1, 7, 1, g.gRed.pRedAliq,
                               "Percentual da redução de alíquota"));
        d->AppendChild(AddNode(
            T::tcDe4, "UB28", "pAliqEfet", 1, 7, 1, g.gRed.pAliqEfet,
            "Aliquota Efetiva do IBS de competência das UF que será aplicada a Base de Cálculo"));
        e->AppendChild(std::move(d));
    }
    e->AppendChild(AddNode(T::tcDe2, idValor, tagValor, 1, 15, 1, valor, descValor));
    return e;
}

// Writes a rate and a value for the state, the municipality and CBS, in that order, after the
// regular CST and its classification. There is no guard in here; Gerar_IBSCBS_gIBSCBS calls it
// when CSTReg is set.
TNFeXmlWriter::Elemento TNFeXmlWriter::Gerar_IBSCBS_gIBSCBS_gTribRegular(const TgTribRegular& g) {
    Elemento e = CreateElement("gTribRegular");
    e->AppendChild(AddNode(T::tcStr, "#56", "CSTReg", 3, 3, 1, dfe::CSTIBSCBSToStr(g.CSTReg),
                           "Código da situação tributária "));
    e->AppendChild(AddNode(T::tcStr, "#57", "cClassTribReg", 6, 6, 1, g.cClassTribReg,
                           "Código de Classificação Tributária do IBS e CBS"));
    e->AppendChild(AddNode(T::tcDe4, "#58", "pAliqEfetRegIBSUF", 1, 7, 1, g.pAliqEfetRegIBSUF,
                           "Valor da alíquota"));
    e->AppendChild(
        AddNode(T::tcDe2, "#59", "vTribRegIBSUF", 1, 15, 1, g.vTribRegIBSUF, "Valor do Tributo"));
    e->AppendChild(AddNode(T::tcDe4, "#60", "pAliqEfetRegIBSMun", 1, 7, 1, g.pAliqEfetRegIBSMun,
                           "Valor da alíquota"));
    e->AppendChild(
        AddNode(T::tcDe2, "#61", "vTribRegIBSMun", 1, 15, 1, g.vTribRegIBSMun, "Valor do Tributo"));
    e->AppendChild(AddNode(T::tcDe4, "#62", "pAliqEfetRegCBS", 1, 7, 1, g.pAliqEfetRegCBS,
                           "Valor da alíquota"));
    e->AppendChild(
        AddNode(T::tcDe2, "#63", "vTribRegCBS", 1, 15, 1, g.vTribRegCBS, "Valor do Tributo"));
    return e;
}

// Has the same rate and value pairs as gTribRegular but no CST. The caller tests GovCompra first,
// so zeros are written as they stand.
TNFeXmlWriter::Elemento TNFeXmlWriter::Gerar_IBSCBS_gIBSCBS_gTribCompraGov(
    const TgTribCompraGov& g) {
    Elemento e = CreateElement("gTribCompraGov");
    e->AppendChild(
        AddNode(T::tcDe4, "#1", "pAliqIBSUF", 1, 7, 1, g.pAliqIBSUF, "Aliquota do IBS UF"));
    e->AppendChild(AddNode(T::tcDe2, "#1", "vTribIBSUF", 1, 15, 1, g.vTribIBSUF,
                           "Valor da Tributação do IBS UF"));
    e->AppendChild(AddNode(T::tcDe4, "#1", "pAliqIBSMun", 1, 7, 1, g.pAliqIBSMun,
                           "Aliquota do IBS Municipal"));
    e->AppendChild(AddNode(T::tcDe2, "#1", "vTribIBSMun", 1, 15, 1, g.vTribIBSMun,
                           "Valor da Tributação do IBS Municipal"));
    e->AppendChild(AddNode(T::tcDe4, "#1", "pAliqCBS", 1, 7, 1, g.pAliqCBS, "Aliquota do CBS"));
    e->AppendChild(
        AddNode(T::tcDe2, "#1", "vTribCBS", 1, 15, 1, g.vTribCBS, "Valor da Tributação do CBS"));
    return e;
}

// Builds the single-phase taxation. Four optional subgroups come first, each opened by its own
// amounts, and the two item totals close the element.
TNFeXmlWriter::Elemento TNFeXmlWriter::Gerar_IBSCBS_gIBSCBSMono(const TgIBSCBSMono& g) {
    Elemento e = CreateElement("gIBSCBSMono");
    // Fixes the minimum length at 1 and takes the parent as a raw pointer, so one helper can write
    // under the subgroups and under the root element.
    auto no = [&](dfe::TFdkXmlNode* pai, T tipo, const char* id, const char* tag, int max, int oc,
                  double valor, const char* desc) {
        pai->AppendChild(AddNode(tipo, id, tag, 1, max, oc, valor, desc));
    };
    const TgMonoPadrao& p = g.gMonoPadrao;
    // The quantity is not part of the test, here or in the two retention groups: a qBCMono without
    // a rate or a value opens nothing. Once the group is open, the quantity is optional and the
    // rest is required.
    if (Algum({p.adRemIBS, p.adRemCBS, p.vIBSMono, p.vCBSMono})) {
        // AppendChild takes over the new node and returns a plain pointer to it. The pointer is
        // used for adding children and must not outlive e, which owns the node.
        dfe::TFdkXmlNode* x = e->AppendChild(CreateElement("gMonoPadrao"));
        no(x, T::tcDe4, "UB85", "qBCMono", 15, 0, p.qBCMono, "Quantidade tributada");
        no(x, T::tcDe4, "UB86", "adRemIBS", 7, 1, p.adRemIBS, "Alíquota ad rem do IBS");
        no(x, T::tcDe4, "UB87", "adRemCBS", 7, 1, p.adRemCBS, "Alíqutoa ad rem da CBS");
        no(x, T::tcDe2, "UB88", "vIBSMono", 15, 1, p.vIBSMono, "Valor do IBS monofásico");
        no(x, T::tcDe2, "UB89", "vCBSMono", 15, 1, p.vCBSMono, "Valor da CBS monofásica");
    }
    const char* descQ = "Quantidade tributada sujeita a retenção";
    const char* descA = "Alíquota ad rem do imposto sujeito a retenção";
    const char* descV = "Valor do IBS monofásico sujeito a retenção";
    const TgMonoReten& r = g.gMonoReten;
    // The order differs from gMonoPadrao: here each tax has its rate followed by its value, while
    // there both rates come before both values. Keep the two orders apart when adding fields.
    if (Algum({r.adRemIBSReten, r.vIBSMonoReten, r.adRemCBSReten, r.vCBSMonoReten})) {
        dfe::TFdkXmlNode* x = e->AppendChild(CreateElement("gMonoReten"));
        no(x, T::tcDe4, "UB91", "qBCMonoReten", 15, 0, r.qBCMonoReten, descQ);
        no(x, T::tcDe4, "UB92", "adRemIBSReten", 7, 1, r.adRemIBSReten, descA);
        no(x, T::tcDe2, "UB93", "vIBSMonoReten", 15, 1, r.vIBSMonoReten, descV);
        no(x, T::tcDe4, "UB92", "adRemCBSReten", 7, 1, r.adRemCBSReten, descA);
        no(x, T::tcDe2, "UB93", "vCBSMonoReten", 15, 1, r.vCBSMonoReten, descV);
    }
    const TgMonoRet& t = g.gMonoRet;
    if (Algum({t.adRemIBSRet, t.vIBSMonoRet, t.adRemCBSRet, t.vCBSMonoRet})) {
        dfe::TFdkXmlNode* x = e->AppendChild(CreateElement("gMonoRet"));
        no(x, T::tcDe4, "UB91", "qBCMonoRet", 15, 0, t.qBCMonoRet, descQ);
        no(x, T::tcDe4, "UB92", "adRemIBSRet", 7, 1, t.adRemIBSRet, descA);
        no(x, T::tcDe2, "UB93", "vIBSMonoRet", 15, 1, t.vIBSMonoRet, descV);
        no(x, T::tcDe4, "UB92", "adRemCBSRet", 7, 1, t.adRemCBSRet, descA);
        no(x, T::tcDe2, "UB93", "vCBSMonoRet", 15, 1, t.vCBSMonoRet, descV);
    }
    const TgMonoDif& d = g.gMonoDif;
    // The deferral group has no quantity; it pairs a percentage with a value for IBS and then for
    // CBS.
    if (Algum({d.pDifIBS, d.vIBSMonoDif, d.pDifCBS, d.vCBSMonoDif})) {
        dfe::TFdkXmlNode* x = e->AppendChild(CreateElement("gMonoDif"));
        no(x, T::tcDe4, "UB100", "pDifIBS", 7, 1, d.pDifIBS,
           "Percentual do diferimento do imposto monofásico");
        no(x, T::tcDe2, "UB101", "vIBSMonoDif", 15, 1, d.vIBSMonoDif,
           "Valor do IBS mono diferido.");
        no(x, T::tcDe4, "UB102", "pDifCBS", 7, 1, d.pDifCBS,
           "Percentual do diferimento do imposto monofásico");
        no(x, T::tcDe2, "UB103", "vCBSMonoDif", 15, 1, d.vCBSMonoDif,
           "Valor do CBS Mono diferido.");
    }
    // The item totals hang directly under gIBSCBSMono and are written even when none of the four
    // subgroups was opened. They are taken from the model and not summed here.
    no(e.get(), T::tcDe2, "UB104", "vTotIBSMonoItem", 15, 1, g.vTotIBSMonoItem,
       "Total de IBS Monofásico.");
    no(e.get(), T::tcDe2, "UB105", "vTotCBSMonoItem", 15, 1, g.vTotCBSMonoItem,
       "Total da CBS Monofásica");
    return e;
}

// Carries the two transferred credit amounts without a test of their own. Gerar_IBSCBS reaches it
// for CST 800 in model 55.
TNFeXmlWriter::Elemento TNFeXmlWriter::Gerar_IBSCBS_gTransfCred(const TgTransfCred& g) {
    Elemento e = CreateElement("gTransfCred");
    e->AppendChild(AddNode(T::tcDe2, "UB85", "vIBS", 1, 15, 1, g.vIBS, "Valor da IBS"));
    e->AppendChild(AddNode(T::tcDe2, "UB86", "vCBS", 1, 15, 1, g.vCBS, "Valor da CBS"));
    return e;
}

TNFeXmlWriter::Elemento TNFeXmlWriter::Gerar_IBSCBS_gAjusteCompet(const TgAjusteCompet& g) {
    Elemento e = CreateElement("gAjusteCompet");
    // A date of zero means not set and gives an empty text. Otherwise the period is cut to year
    // and month, so 15 March 2026 becomes 2026-03, which has exactly the seven characters the
    // field requires.
    const std::string compet =
        g.competApur > 0 ? platform::FormatDateTime("yyyy-mm", g.competApur) : "";
    e->AppendChild(AddNode(T::tcStr, "UB112", "competApur", 7, 7, 1, compet));
    e->AppendChild(AddNode(T::tcDe2, "UB113", "vIBS", 1, 15, 1, g.vIBS, "Valor da IBS"));
    e->AppendChild(AddNode(T::tcDe2, "UB114", "vCBS", 1, 15, 1, g.vCBS, "Valor da CBS"));
    return e;
}

// Serves both the items and the totals: Gerar_IBSCBSTot reuses it for the document's reversal
// amounts. The callers decide whether the group is needed, so a change here affects both places.
TNFeXmlWriter::Elemento TNFeXmlWriter::Gerar_IBSCBS_gEstornoCred(const TgEstornoCred& g) {
    Elemento e = CreateElement("gEstornoCred");
    e->AppendChild(AddNode(T::tcDe2, "#1", "vIBSEstCred", 1, 15, 1, g.vIBSEstCred,
                           "Valor do IBS a ser estornado"));
    e->AppendChild(AddNode(T::tcDe2, "#1", "vCBSEstCred", 1, 15, 1, g.vCBSEstCred,
                           "Valor do CBS a ser estornado"));
    return e;
}

// Writes the base and the credit code, then one subgroup for each tax that has a positive
// percentage. With both percentages at zero those two fields stand alone.
TNFeXmlWriter::Elemento TNFeXmlWriter::Gerar_IBSCBS_gCredPresOper(const TgCredPresOper& g) {
    Elemento e = CreateElement("gCredPresOper");
    e->AppendChild(AddNode(T::tcDe2, "#1", "vBCCredPres", 1, 15, 1, g.vBCCredPres,
                           "Valor da Base de Cálculo do Crédito Presumido da Operação "));
    e->AppendChild(AddNode(T::tcStr, "#1", "cCredPres", 2, 2, 1, dfe::cCredPresToStr(g.cCredPres),
                           "Valor do CBS a ser estornado"));
    if (g.gIBSCredPres.pCredPres > 0)
        e->AppendChild(Gerar_IBSCBS_gIBSCBSCredPres(g.gIBSCredPres, "gIBSCredPres"));
    if (g.gCBSCredPres.pCredPres > 0)
        e->AppendChild(Gerar_IBSCBS_gIBSCBSCredPres(g.gCBSCredPres, "gCBSCredPres"));
    return e;
}

// Serves IBS and CBS alike, with the element name passed in to tell them apart.
TNFeXmlWriter::Elemento TNFeXmlWriter::Gerar_IBSCBS_gIBSCBSCredPres(const TgIBSCBSCredPres& g,
                                                                    const char* ElementName) {
    Elemento e = CreateElement(ElementName);
    e->AppendChild(AddNode(T::tcDe4, "UB57", "pCredPres", 1, 7, 1, g.pCredPres,
                           "Percentual do Crédito Presumido"));
    // The two credit values are alternatives. A positive value under a suspensive condition takes
    // precedence, and vCredPres is then left out even if filled. With neither positive, vCredPres
    // is written as the required field.
    if (g.vCredPresCondSus > 0)
        e->AppendChild(AddNode(T::tcDe2, "UB59", "vCredPresCondSus", 1, 15, 1, g.vCredPresCondSus,
                               "Valor do Crédito Presumido em condição suspensiva."));
    else
        e->AppendChild(AddNode(T::tcDe2, "UB58", "vCredPres", 1, 15, 1, g.vCredPres,
                               "Valor do Crédito Presumido"));
    return e;
}

// Builds the presumed credit for the ZFM. Its period follows the same year and month rule as
// gAjusteCompet, with an empty text for a date that is not set.
TNFeXmlWriter::Elemento TNFeXmlWriter::Gerar_IBSCBS_gCredPresIBSZFM(const TCredPresIBSZFM& g) {
    Elemento e = CreateElement("gCredPresIBSZFM");
    const std::string compet =
        g.competApur > 0 ? platform::FormatDateTime("yyyy-mm", g.competApur) : "";
    e->AppendChild(AddNode(T::tcStr, "UB132", "competApur", 7, 7, 1, compet));
    e->AppendChild(AddNode(T::tcStr, "UB133", "tpCredPresIBSZFM", 1, 15, 1,
                           TpCredPresIBSZFMToStr(g.tpCredPresIBSZFM),
                           "Classificação de acordo com o art. 450, § 1º, da LC 214/25 para o "
                           "cálculo do crédito presumido na ZFM"));
    e->AppendChild(AddNode(T::tcDe2, "UB134", "vCredPresIBSZFM", 1, 15, 1, g.vCredPresIBSZFM,
                           "Valor do crédito presumido calculado sobre o saldo devedor apurado"));
    return e;
}

// Links an item to an item of another document; GerarDet calls it for each det. A blank key gives
// null, and nItem is then ignored. A key that fails the check is still written and raises an
// alert.
TNFeXmlWriter::Elemento TNFeXmlWriter::Gerar_Det_DFeReferenciado(const TDFeReferenciado& d) {
    if (Trim(d.chaveAcesso).empty()) return nullptr;
    const char* desc = "Chave de acesso do DF-e referenciado";
    Elemento e = CreateElement("DFeReferenciado");
    e->AppendChild(AddNode(T::tcStr, "VB02", "chaveAcesso", 44, 44, 1, d.chaveAcesso, desc));
    if (!dfe::ValidarChave(d.chaveAcesso)) wAlerta("VB02", "chaveAcesso", desc, kConteudoInvalido);
    e->AppendChild(AddNode(T::tcInt, "VB03", "nItem", 1, 3, 0, d.nItem, "Numero do item"));
    return e;
}

// Builds the document totals of IBS and CBS. It relies on the flag set by Gerar_IBSCBS and returns
// null if no item produced that group, even when the totals hold amounts. The amounts come from
// the model as given; nothing is added up from the items.
TNFeXmlWriter::Elemento TNFeXmlWriter::Gerar_IBSCBSTot(const TIBSCBSTot& t) {
    if (!FpGerarGrupoIBSCBSTot) return nullptr;
    Elemento e = CreateElement("IBSCBSTot");
    // The totals share one shape, two decimals and required, so just the parent, id, tag, value
    // and text vary.
    auto v = [&](dfe::TFdkXmlNode* pai, const char* id, const char* tag, double valor,
                 const char* desc) {
        pai->AppendChild(AddNode(T::tcDe2, id, tag, 1, 15, 1, valor, desc));
    };
    v(e.get(), "W35", "vBCIBSCBS", t.vBCIBSCBS, "Valor total da BC do IBS e da CBS");
    const TgIBSTot& ibs = t.gIBS;
    // The test uses the overall vIBS and not the separate state and municipal values. When a
    // deferral, a refund or a credit opens the group, both subgroups are written in full, zeros
    // included.
    if (Algum({ibs.vIBS, ibs.gIBSUFTot.vDif, ibs.gIBSMunTot.vDif, ibs.gIBSUFTot.vDevTrib,
               ibs.gIBSMunTot.vDevTrib, ibs.vCredPres, ibs.vCredPresCondSus})) {
        dfe::TFdkXmlNode* g = e->AppendChild(CreateElement("gIBS"));
        // Each level is attached to its parent before it is filled, so g, uf and mun point to
        // nodes that already belong to the tree under e.
        dfe::TFdkXmlNode* uf = g->AppendChild(CreateElement("gIBSUF"));
        v(uf, "W38", "vDif", ibs.gIBSUFTot.vDif, "Valor do Diferimento");
        v(uf, "W39", "vDevTrib", ibs.gIBSUFTot.vDevTrib, "Valor do tributo devolvido");
        v(uf, "W41", "vIBSUF", ibs.gIBSUFTot.vIBSUF, "Valor do IBS de competência da UF");
        dfe::TFdkXmlNode* mun = g->AppendChild(CreateElement("gIBSMun"));
        v(mun, "W43", "vDif", ibs.gIBSMunTot.vDif, "Valor do Diferimento");
        v(mun, "W44", "vDevTrib", ibs.gIBSMunTot.vDevTrib, "Valor do tributo devolvido");
        v(mun, "W46", "vIBSMun", ibs.gIBSMunTot.vIBSMun,
          "Valor do IBS de competência do Município");
        v(g, "W48", "vIBS", ibs.vIBS, "Valor da IBS");
        v(g, "W48", "vCredPres", ibs.vCredPres, "Valor do Crédito Presumido");
        v(g, "W49", "vCredPresCondSus", ibs.vCredPresCondSus,
          "Valor do Crédito Presumido em condição suspensiva.");
    }
    const TgCBSTot& cbs = t.gCBS;
    // CBS has no state and municipal split, so its amounts sit directly under gCBS.
    if (Algum({cbs.vDif, cbs.vDevTrib, cbs.vCBS, cbs.vCredPres, cbs.vCredPresCondSus})) {
        dfe::TFdkXmlNode* g = e->AppendChild(CreateElement("gCBS"));
        v(g, "W53", "vDif", cbs.vDif, "Valor do Diferimento");
        v(g, "W54", "vDevTrib", cbs.vDevTrib, "Valor do tributo devolvido");
        v(g, "W56", "vCBS", cbs.vCBS, "Valor da CBS");
        v(g, "W56a", "vCredPres", cbs.vCredPres, "Valor total do crédito presumido");
        v(g, "W56b", "vCredPresCondSus", cbs.vCredPresCondSus,
          "Valor do Crédito Presumido em condição suspensiva.");
    }
    const TgMono& m = t.gMono;
    // One positive amount among the six opens gMono, and then the six are written, each IBS value
    // followed by its CBS counterpart.
    if (Algum({m.vIBSMono, m.vCBSMono, m.vIBSMonoReten, m.vCBSMonoReten, m.vIBSMonoRet,
               m.vCBSMonoRet})) {
        dfe::TFdkXmlNode* g = e->AppendChild(CreateElement("gMono"));
        v(g, "W58", "vIBSMono", m.vIBSMono, "Valor do IBS monofásico");
        v(g, "W59", "vCBSMono", m.vCBSMono, "Valor da CBS monofásica");
        v(g, "W58", "vIBSMonoReten", m.vIBSMonoReten, "Valor do IBS monofásico sujeito a retenção");
        v(g, "W59", "vCBSMonoReten", m.vCBSMonoReten,
          "Valor total da CBS monofásica sujeita a retenção");
        v(g, "W58", "vIBSMonoRet", m.vIBSMonoRet, "Valor do IBS monofásico retido anteriormente");
        v(g, "W59", "vCBSMonoRet", m.vCBSMonoRet, "Valor da CBS monofásica retida anteriormente");
    }
    // In the totals a positive amount is needed. The stock loss case, which lets an item write
    // zeros, is not repeated here.
    if (Algum({t.gEstornoCred.vIBSEstCred, t.gEstornoCred.vCBSEstCred}))
        e->AppendChild(Gerar_IBSCBS_gEstornoCred(t.gEstornoCred));
    return e;
}

}  // namespace nfe

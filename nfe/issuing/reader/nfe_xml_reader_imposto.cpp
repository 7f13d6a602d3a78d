// The item taxes: ICMS in all its variants, IPI, II, PIS, COFINS, ISSQN,
// the selective tax and the IBS/CBS groups.
#include <array>
#include <string>
#include <string_view>

#include "dfe/conversao_dfe.h"
#include "dfe/conversao_dfe_antigo.h"
#include "nfe/issuing/reader/campos_leitura.h"
#include "nfe/issuing/reader/nfe_xml_reader.h"
#include "nfe/model/conversao_nfe.h"

namespace nfe {

using namespace leitura;

namespace {

// In this order: when several are present the last one read wins.
constexpr std::array<std::string_view, 21> kVariantesICMS = {
    "ICMS00",    "ICMS02",    "ICMS10",    "ICMS15",    "ICMS20",    "ICMS30",   "ICMS40",
    "ICMS51",    "ICMS53",    "ICMS60",    "ICMS61",    "ICMS70",    "ICMS90",   "ICMSSN101",
    "ICMSSN102", "ICMSSN201", "ICMSSN202", "ICMSSN500", "ICMSSN900", "ICMSPart", "ICMSST"};

// The comparison is exact: "1" gives tieSim, "0" gives tieNao, and anything else, including empty
// text or "true", ends as tieNenhum without stopping the read.
TIndicadorEx IndicadorExato(const std::string& t) {
    if (t == "1") return TIndicadorEx::tieSim;
    if (t == "0") return TIndicadorEx::tieNao;
    return TIndicadorEx::tieNenhum;
}

// A null node returns before any assignment, so an absent gDif leaves the group with the values it
// already had. LerTributo relies on this and passes the result of Filho without checking it.
void LerDif(TgDif& g, const No* no) {
    if (!no) return;
    g.pDif = Real(no, "pDif");
    g.vDif = Real(no, "vDif");
}

// Same rule as LerDif: without the element, vDevTrib is left untouched rather than set to zero.
void LerDevTrib(TgDevTrib& g, const No* no) {
    if (no) g.vDevTrib = Real(no, "vDevTrib");
}

// A missing gRed leaves both rates as they were. The effective rate is taken from the document,
// not worked out from pRedAliq.
void LerRed(TgRed& g, const No* no) {
    if (!no) return;
    g.pRedAliq = Real(no, "pRedAliq");
    g.pAliqEfet = Real(no, "pAliqEfet");
}

// gIBSUF, gIBSMun and gCBS share their shape: a rate, the three optional
// groups and a value.
template <typename G>
void LerTributo(G& g, const No* no, double G::*aliquota, const char* nomeAliquota, double G::*valor,
                const char* nomeValor) {
    // The two member pointers choose which fields receive the rate and the value, while the two
    // names choose the elements they come from. Each pair must match, because the compiler cannot
    // tell that pIBSUF was paired with the wrong tag. The subgroup helpers accept null, so gDif,
    // gDevTrib and gRed need no test here.
    if (!no) return;
    g.*aliquota = Real(no, nomeAliquota);
    LerDif(g.gDif, Filho(no, "gDif"));
    LerDevTrib(g.gDevTrib, Filho(no, "gDevTrib"));
    LerRed(g.gRed, Filho(no, "gRed"));
    g.*valor = Real(no, nomeValor);
}

// Shared by gIBSCredPres and gCBSCredPres, which carry the same three elements. A null node leaves
// the target unchanged.
void LerCredPres(TgIBSCBSCredPres& g, const No* no) {
    if (!no) return;
    g.pCredPres = Real(no, "pCredPres");
    g.vCredPres = Real(no, "vCredPres");
    g.vCredPresCondSus = Real(no, "vCredPresCondSus");
}

// "competApur" is a year and month: the first day of that month.
TDateTime Competencia(const No* no) {
    // Appending the day turns "2026-03" into "2026-03-01", a form DataDeTexto accepts. When the
    // element is missing the text becomes "-01", which is refused as an invalid date, so a group
    // that calls this cannot be read without its competApur.
    return DataDeTexto(Texto(no, "competApur") + "-01");
}

// PIS and COFINS: the variants Aliq, Qtde, NT and Outr in this order, each
// one present overwriting the fields it carries.
template <typename T, typename Conversor>
void LerContribuicao(T& t, const No* grupo, const std::string& nome, Conversor conversor,
                     Currency T::*aliquota, const char* nomeAliquota, Currency T::*valor,
                     const char* nomeValor) {
    // The variant tags are built from nome, so "PIS" looks for PISAliq, PISQtde, PISNT and
    // PISOutr. Without the outer group, CST and the amounts keep their previous contents.
    if (!grupo) return;
    // These are separate tests, not an else chain. If Aliq and NT both appear, the CST comes from
    // NT while vBC, the rate and the value from Aliq remain.
    if (const No* n = Filho(grupo, nome + "Aliq")) {
        t.CST = Codigo(conversor, n, "CST");
        t.vBC = Decimal(n, "vBC");
        t.*aliquota = Decimal(n, nomeAliquota);
        t.*valor = Decimal(n, nomeValor);
    }
    // Taxation by quantity fills qBCProd and vAliqProd and leaves vBC and the percentage rate
    // alone.
    if (const No* n = Filho(grupo, nome + "Qtde")) {
        t.CST = Codigo(conversor, n, "CST");
        t.qBCProd = Decimal(n, "qBCProd");
        t.vAliqProd = Decimal(n, "vAliqProd");
        t.*valor = Decimal(n, nomeValor);
    }
    // NT carries just the code, so the amounts are not touched; in a newly created item they stay
    // at zero.
    if (const No* n = Filho(grupo, nome + "NT")) t.CST = Codigo(conversor, n, "CST");
    // Outr reads both the percentage pair and the quantity pair, since either basis may be used
    // here.
    if (const No* n = Filho(grupo, nome + "Outr")) {
        t.CST = Codigo(conversor, n, "CST");
        t.vBC = Decimal(n, "vBC");
        t.*aliquota = Decimal(n, nomeAliquota);
        t.qBCProd = Decimal(n, "qBCProd");
        t.vAliqProd = Decimal(n, "vAliqProd");
        t.*valor = Decimal(n, nomeValor);
    }
}

}  // namespace

// Fills the taxes of one item from its imposto element. Nothing is cleared first: absent groups
// keep what Item already holds, so the item should be a fresh one. IPI also depends on the
// document header, which must have been read before this runs.
void TNFeXmlReader::LerDetImposto(TDetCollectionItem& Item, const No* ANode) {
    if (!ANode) return;
    TImposto& imp = Item.Imposto;
    imp.vTotTrib = Decimal(ANode, "vTotTrib");
    if (const No* icms = Filho(ANode, "ICMS")) {
        // Filho yields null for the variants that are absent and LerICMS returns at once for them.
        // A variant that is present rewrites nearly the whole record, so ICMS00 with vICMS 18.00
        // followed by ICMS20 without that element ends with vICMS zero.
        for (std::string_view nome : kVariantesICMS) LerICMS(imp.ICMS, Filho(icms, nome));
        // The same CST digits mean different things depending on the enclosing element, which
        // LerICMS does not see. The adjustment therefore has to come after the loop, once the code
        // has been stored.
        TCSTIcms& cst = imp.ICMS.CST;
        if (Filho(icms, "ICMSPart")) {
            // Code 10 inside ICMSPart becomes cstPart10 and 90 becomes cstPart90. Other codes pass
            // through, so 20 stays cst20.
            if (cst == TCSTIcms::cst10) cst = TCSTIcms::cstPart10;
            if (cst == TCSTIcms::cst90) cst = TCSTIcms::cstPart90;
        } else if (Filho(icms, "ICMSST")) {
            // Code 41 inside ICMSST becomes cstRep41, whereas the same 41 inside ICMS40 stays
            // cst41.
            if (cst == TCSTIcms::cst41) cst = TCSTIcms::cstRep41;
            if (cst == TCSTIcms::cst60) cst = TCSTIcms::cstRep60;
        }
    }
    // ICMSUFDest is a sibling of ICMS under imposto, so it is looked up on ANode and can be
    // present whatever variant was read.
    if (const No* uf = Filho(ANode, "ICMSUFDest")) {
        TICMSUFDest& d = imp.ICMSUFDest;
        d.vBCUFDest = Decimal(uf, "vBCUFDest");
        d.vBCFCPUFDest = Decimal(uf, "vBCFCPUFDest");
        d.pFCPUFDest = Decimal(uf, "pFCPUFDest");
        d.pICMSUFDest = Decimal(uf, "pICMSUFDest");
        d.pICMSInter = Decimal(uf, "pICMSInter");
        d.pICMSInterPart = Decimal(uf, "pICMSInterPart");
        d.vFCPUFDest = Decimal(uf, "vFCPUFDest");
        d.vICMSUFDest = Decimal(uf, "vICMSUFDest");
        d.vICMSUFRemet = Decimal(uf, "vICMSUFRemet");
    }
    LerIPI(imp.IPI, Filho(ANode, "IPI"));
    if (const No* ii = Filho(ANode, "II")) {
        // The model spells this field vBc but the element is vBC. XML names are case sensitive, so
        // the tag text must not be changed to follow the field.
        imp.II.vBc = Decimal(ii, "vBC");
        imp.II.vDespAdu = Decimal(ii, "vDespAdu");
        imp.II.vII = Decimal(ii, "vII");
        imp.II.vIOF = Decimal(ii, "vIOF");
    }
    LerPIS(imp.PIS, Filho(ANode, "PIS"));
    // PISST has no variant elements: the percentage basis and the quantity basis sit side by side
    // and both are read directly from the group.
    if (const No* st = Filho(ANode, "PISST")) {
        imp.PISST.vBc = Decimal(st, "vBC");
        imp.PISST.pPis = Decimal(st, "pPIS");
        imp.PISST.qBCProd = Decimal(st, "qBCProd");
        imp.PISST.vAliqProd = Decimal(st, "vAliqProd");
        imp.PISST.vPIS = Decimal(st, "vPIS");
        imp.PISST.indSomaPISST = Codigo(StrToindSomaPISST, st, "indSomaPISST");
    }
    LerCOFINS(imp.COFINS, Filho(ANode, "COFINS"));
    if (const No* st = Filho(ANode, "COFINSST")) {
        imp.COFINSST.vBC = Decimal(st, "vBC");
        imp.COFINSST.pCOFINS = Decimal(st, "pCOFINS");
        imp.COFINSST.qBCProd = Decimal(st, "qBCProd");
        imp.COFINSST.vAliqProd = Decimal(st, "vAliqProd");
        imp.COFINSST.vCOFINS = Decimal(st, "vCOFINS");
        imp.COFINSST.indSomaCOFINSST = Codigo(StrToindSomaCOFINSST, st, "indSomaCOFINSST");
    }
    // The remaining readers return on null themselves, so their groups are optional without a test
    // at the call.
    LerISSQN(imp.ISSQN, Filho(ANode, "ISSQN"));
    Ler_ISel(imp.ISel, Filho(ANode, "IS"));
    Ler_IBSCBS(imp.IBSCBS, Filho(ANode, "IBSCBS"));
}

// One reader serves all the ICMS variants by asking for the union of their elements. Those a
// variant does not carry are overwritten with the result of an empty read, which is how values of
// an earlier variant disappear.
void TNFeXmlReader::LerICMS(TICMS& ICMS, const No* ANode) {
    // This guard matters for the loop in LerDetImposto: an absent later variant must not disturb
    // what an earlier one stored.
    if (!ANode) return;
    ICMS.orig = Codigo(dfe::StrToOrig, ANode, "orig");
    // CST and CSOSN are both read although a variant normally carries one of them. For ICMSSN102
    // with CSOSN 400 the missing CST becomes cstVazio.
    ICMS.CST = Codigo(dfe::StrToCSTICMS, ANode, "CST");
    ICMS.CSOSN = Codigo(dfe::StrToCSOSNIcms, ANode, "CSOSN");
    ICMS.modBC = Codigo(StrTomodBC, ANode, "modBC");
    ICMS.pRedBC = Decimal(ANode, "pRedBC");
    ICMS.vBC = Decimal(ANode, "vBC");
    ICMS.pICMS = Decimal(ANode, "pICMS");
    ICMS.vICMSOp = Decimal(ANode, "vICMSOp");
    ICMS.pDif = Decimal(ANode, "pDif");
    ICMS.vICMSDif = Decimal(ANode, "vICMSDif");
    ICMS.vICMS = Decimal(ANode, "vICMS");
    ICMS.vBCFCP = Decimal(ANode, "vBCFCP");
    ICMS.pFCP = Decimal(ANode, "pFCP");
    ICMS.vFCP = Decimal(ANode, "vFCP");
    ICMS.modBCST = Codigo(StrTomodBCST, ANode, "modBCST");
    ICMS.pMVAST = Decimal(ANode, "pMVAST");
    ICMS.pRedBCST = Decimal(ANode, "pRedBCST");
    ICMS.vBCST = Decimal(ANode, "vBCST");
    ICMS.pICMSST = Decimal(ANode, "pICMSST");
    ICMS.vICMSST = Decimal(ANode, "vICMSST");
    ICMS.vBCFCPST = Decimal(ANode, "vBCFCPST");
    ICMS.pFCPST = Decimal(ANode, "pFCPST");
    ICMS.vFCPST = Decimal(ANode, "vFCPST");
    ICMS.UFST = Texto(ANode, "UFST");
    ICMS.pBCOp = Decimal(ANode, "pBCOp");
    ICMS.vBCSTRet = Decimal(ANode, "vBCSTRet");
    ICMS.vICMSSTRet = Decimal(ANode, "vICMSSTRet");
    ICMS.vICMSDeson = Decimal(ANode, "vICMSDeson");
    ICMS.vBCFCPSTRet = Decimal(ANode, "vBCFCPSTRet");
    ICMS.pFCPSTRet = Decimal(ANode, "pFCPSTRet");
    ICMS.vFCPSTRet = Decimal(ANode, "vFCPSTRet");
    ICMS.pST = Decimal(ANode, "pST");
    ICMS.motDesICMS = Codigo(StrTomotDesICMS, ANode, "motDesICMS");
    ICMS.pCredSN = Decimal(ANode, "pCredSN");
    ICMS.vCredICMSSN = Decimal(ANode, "vCredICMSSN");
    ICMS.vBCSTDest = Decimal(ANode, "vBCSTDest");
    ICMS.vICMSSTDest = Decimal(ANode, "vICMSSTDest");
    ICMS.pRedBCEfet = Decimal(ANode, "pRedBCEfet");
    ICMS.vBCEfet = Decimal(ANode, "vBCEfet");
    ICMS.pICMSEfet = Decimal(ANode, "pICMSEfet");
    ICMS.vICMSEfet = Decimal(ANode, "vICMSEfet");
    ICMS.vICMSSubstituto = Decimal(ANode, "vICMSSubstituto");
    ICMS.vICMSSTDeson = Decimal(ANode, "vICMSSTDeson");
    // The ST reason uses the same code table as motDesICMS above, so both fields share one
    // converter.
    ICMS.motDesICMSST = Codigo(StrTomotDesICMS, ANode, "motDesICMSST");
    ICMS.pFCPDif = Decimal(ANode, "pFCPDif");
    ICMS.vFCPDif = Decimal(ANode, "vFCPDif");
    ICMS.vFCPEfet = Decimal(ANode, "vFCPEfet");
    ICMS.adRemICMS = Decimal(ANode, "adRemICMS");
    ICMS.vICMSMono = Decimal(ANode, "vICMSMono");
    ICMS.adRemICMSReten = Decimal(ANode, "adRemICMSReten");
    ICMS.vICMSMonoReten = Decimal(ANode, "vICMSMonoReten");
    ICMS.vICMSMonoDif = Decimal(ANode, "vICMSMonoDif");
    ICMS.adRemICMSRet = Decimal(ANode, "adRemICMSRet");
    ICMS.vICMSMonoRet = Decimal(ANode, "vICMSMonoRet");
    ICMS.qBCMono = Decimal(ANode, "qBCMono");
    ICMS.qBCMonoReten = Decimal(ANode, "qBCMonoReten");
    ICMS.pRedAdRem = Decimal(ANode, "pRedAdRem");
    // The reason is read only with a nonzero reduction. With pRedAdRem 0 and motRedAdRem 9 the
    // field keeps its previous value; with pRedAdRem 1 it becomes motOutros. pRedAdRem must
    // therefore be assigned before this test.
    if (ICMS.pRedAdRem != Currency())
        ICMS.motRedAdRem = Codigo(StrTomotRedAdRem, ANode, "motRedAdRem");
    ICMS.qBCMonoRet = Decimal(ANode, "qBCMonoRet");
    ICMS.vICMSMonoOp = Decimal(ANode, "vICMSMonoOp");
    // Uses the exact comparison instead of a library converter, so "true" counts as no indication.
    ICMS.indDeduzDeson = IndicadorExato(Texto(ANode, "indDeduzDeson"));
    ICMS.cBenefRBC = Texto(ANode, "cBenefRBC");
}

// Reads the general IPI fields, then settles the CST in three steps: a default, IPITrib, and
// IPINT.
void TNFeXmlReader::LerIPI(TIPI& IPI, const No* ANode) {
    if (!ANode) return;
    IPI.clEnq = Texto(ANode, "clEnq");
    IPI.CNPJProd = Texto(ANode, "CNPJProd");
    IPI.cSelo = Texto(ANode, "cSelo");
    IPI.qSelo = Inteiro(ANode, "qSelo");
    IPI.cEnq = Texto(ANode, "cEnq");
    // The default covers an IPI group with neither IPITrib nor IPINT: ipi53 for an incoming
    // document, ipi03 otherwise. It needs NFe->Ide.tpNF already read, and must precede the two
    // children because they replace it.
    IPI.CST = NFe->Ide.tpNF == TTipoNFe::tnEntrada ? TfisCstIpi::ipi53 : TfisCstIpi::ipi03;
    if (const No* trib = Filho(ANode, "IPITrib")) {
        IPI.CST = Codigo(StrToCSTIPI, trib, "CST");
        IPI.vBC = Decimal(trib, "vBC");
        IPI.qUnid = Decimal(trib, "qUnid");
        IPI.vUnid = Decimal(trib, "vUnid");
        IPI.pIPI = Decimal(trib, "pIPI");
        IPI.vIPI = Decimal(trib, "vIPI");
    }
    // Being last, IPINT decides the CST if both children are present, while the amounts of IPITrib
    // stay.
    if (const No* nt = Filho(ANode, "IPINT")) IPI.CST = Codigo(StrToCSTIPI, nt, "CST");
}

// Binds the shared reader to the PIS fields. The first name is the prefix of the variant tags; the
// other two are the rate and value elements inside them.
void TNFeXmlReader::LerPIS(TPIS& PIS, const No* ANode) {
    LerContribuicao(PIS, ANode, "PIS", dfe::StrToCSTPIS, &TPIS::pPIS, "pPIS", &TPIS::vPIS, "vPIS");
}

// Works with the same template as LerPIS because TCOFINS names its common fields alike: CST, vBC,
// qBCProd and vAliqProd.
void TNFeXmlReader::LerCOFINS(TCOFINS& COFINS, const No* ANode) {
    LerContribuicao(COFINS, ANode, "COFINS", dfe::StrToCSTCOFINS, &TCOFINS::pCOFINS, "pCOFINS",
                    &TCOFINS::vCOFINS, "vCOFINS");
}

void TNFeXmlReader::LerISSQN(TISSQN& ISSQN, const No* ANode) {
    if (!ANode) return;
    ISSQN.vBC = Decimal(ANode, "vBC");
    ISSQN.vAliq = Decimal(ANode, "vAliq");
    ISSQN.vISSQN = Decimal(ANode, "vISSQN");
    // Municipality and country codes are held as numbers, so leading zeros do not survive.
    // cListServ, cServico and nProcesso stay text.
    ISSQN.cMunFG = Inteiro(ANode, "cMunFG");
    ISSQN.cListServ = Texto(ANode, "cListServ");
    ISSQN.cSitTrib = Codigo(StrToISSQNcSitTrib, ANode, "cSitTrib");
    ISSQN.vDeducao = Decimal(ANode, "vDeducao");
    ISSQN.vOutro = Decimal(ANode, "vOutro");
    ISSQN.vDescIncond = Decimal(ANode, "vDescIncond");
    ISSQN.vDescCond = Decimal(ANode, "vDescCond");
    ISSQN.vISSRet = Decimal(ANode, "vISSRet");
    ISSQN.indISS = Codigo(StrToindISS, ANode, "indISS");
    ISSQN.cServico = Texto(ANode, "cServico");
    ISSQN.cMun = Inteiro(ANode, "cMun");
    ISSQN.cPais = Inteiro(ANode, "cPais");
    ISSQN.nProcesso = Texto(ANode, "nProcesso");
    ISSQN.indIncentivo = Codigo(dfe::StrToindIncentivo, ANode, "indIncentivo");
}

// The element is named IS but the model field is ISel. Amounts here go through Real, unlike the
// older taxes above, which go through Decimal.
void TNFeXmlReader::Ler_ISel(TgIS& ISel, const No* ANode) {
    if (!ANode) return;
    ISel.CSTIS = Texto(ANode, "CSTIS");
    ISel.cClassTribIS = Texto(ANode, "cClassTribIS");
    ISel.vBCIS = Real(ANode, "vBCIS");
    ISel.pIS = Real(ANode, "pIS");
    ISel.pISEspec = Real(ANode, "pISEspec");
    ISel.uTrib = Texto(ANode, "uTrib");
    ISel.qTrib = Real(ANode, "qTrib");
    ISel.vIS = Real(ANode, "vIS");
}

// Fills the IBS/CBS record group by group. An exception from a strict code or a date leaves the
// groups before it already assigned, since nothing is rolled back.
void TNFeXmlReader::Ler_IBSCBS(TIBSCBS& IBSCBS, const No* ANode) {
    if (!ANode) return;
    // This converter is strict: an empty CST gives cstNenhum, but an unknown one such as 999
    // raises an error and ends the read.
    IBSCBS.CST = dfe::StrToCSTIBSCBS(Texto(ANode, "CST"));
    IBSCBS.cClassTrib = Texto(ANode, "cClassTrib");
    IBSCBS.indDoacao = Codigo(dfe::StrToTIndicadorEx, ANode, "indDoacao");
    Ler_IBSCBS_gIBSCBS(IBSCBS.gIBSCBS, Filho(ANode, "gIBSCBS"));
    Ler_IBSCBS_gIBSCBSMono(IBSCBS.gIBSCBSMono, Filho(ANode, "gIBSCBSMono"));
    if (const No* g = Filho(ANode, "gTransfCred")) {
        IBSCBS.gTransfCred.vIBS = Real(g, "vIBS");
        IBSCBS.gTransfCred.vCBS = Real(g, "vCBS");
    }
    if (const No* g = Filho(ANode, "gAjusteCompet")) {
        // If gAjusteCompet exists, its competApur must too: a group with just vIBS fails on the
        // date "-01".
        IBSCBS.gAjusteCompet.competApur = Competencia(g);
        IBSCBS.gAjusteCompet.vIBS = Real(g, "vIBS");
        IBSCBS.gAjusteCompet.vCBS = Real(g, "vCBS");
    }
    if (const No* g = Filho(ANode, "gEstornoCred")) {
        IBSCBS.gEstornoCred.vIBSEstCred = Real(g, "vIBSEstCred");
        IBSCBS.gEstornoCred.vCBSEstCred = Real(g, "vCBSEstCred");
    }
    Ler_IBSCBS_gCredPresOper(IBSCBS.gCredPresOper, Filho(ANode, "gCredPresOper"));
    if (const No* g = Filho(ANode, "gCredPresIBSZFM")) {
        IBSCBS.gCredPresIBSZFM.competApur = Competencia(g);
        IBSCBS.gCredPresIBSZFM.tpCredPresIBSZFM =
            StrToTpCredPresIBSZFM(Texto(g, "tpCredPresIBSZFM"));
        IBSCBS.gCredPresIBSZFM.vCredPresIBSZFM = Real(g, "vCredPresIBSZFM");
    }
}

// vIBS is stored as the document gives it and is not checked against the sum of vIBSUF and
// vIBSMun.
void TNFeXmlReader::Ler_IBSCBS_gIBSCBS(TgIBSCBS& g, const No* ANode) {
    if (!ANode) return;
    g.vBC = Real(ANode, "vBC");
    LerTributo(g.gIBSUF, Filho(ANode, "gIBSUF"), &TgIBSUF::pIBSUF, "pIBSUF", &TgIBSUF::vIBSUF,
               "vIBSUF");
    LerTributo(g.gIBSMun, Filho(ANode, "gIBSMun"), &TgIBSMun::pIBSMun, "pIBSMun",
               &TgIBSMun::vIBSMun, "vIBSMun");
    g.vIBS = Real(ANode, "vIBS");
    LerTributo(g.gCBS, Filho(ANode, "gCBS"), &TgCBS::pCBS, "pCBS", &TgCBS::vCBS, "vCBS");
    if (const No* r = Filho(ANode, "gTribRegular")) {
        TgTribRegular& t = g.gTribRegular;
        // CSTReg goes through the same strict converter as the main CST, so an unknown code here
        // also stops the read.
        t.CSTReg = dfe::StrToCSTIBSCBS(Texto(r, "CSTReg"));
        t.cClassTribReg = Texto(r, "cClassTribReg");
        t.pAliqEfetRegIBSUF = Real(r, "pAliqEfetRegIBSUF");
        t.vTribRegIBSUF = Real(r, "vTribRegIBSUF");
        t.pAliqEfetRegIBSMun = Real(r, "pAliqEfetRegIBSMun");
        t.vTribRegIBSMun = Real(r, "vTribRegIBSMun");
        t.pAliqEfetRegCBS = Real(r, "pAliqEfetRegCBS");
        t.vTribRegCBS = Real(r, "vTribRegCBS");
    }
    if (const No* c = Filho(ANode, "gTribCompraGov")) {
        TgTribCompraGov& t = g.gTribCompraGov;
        t.pAliqIBSUF = Real(c, "pAliqIBSUF");
        t.vTribIBSUF = Real(c, "vTribIBSUF");
        t.pAliqIBSMun = Real(c, "pAliqIBSMun");
        t.vTribIBSMun = Real(c, "vTribIBSMun");
        t.pAliqCBS = Real(c, "pAliqCBS");
        t.vTribCBS = Real(c, "vTribCBS");
    }
}

// The four subgroups are independent and may appear in any combination. gMonoReten and gMonoRet
// differ by two letters but are separate groups with their own suffixed elements, so their names
// must not be mixed.
void TNFeXmlReader::Ler_IBSCBS_gIBSCBSMono(TgIBSCBSMono& g, const No* ANode) {
    if (!ANode) return;
    if (const No* p = Filho(ANode, "gMonoPadrao")) {
        g.gMonoPadrao.qBCMono = Real(p, "qBCMono");
        g.gMonoPadrao.adRemIBS = Real(p, "adRemIBS");
        g.gMonoPadrao.adRemCBS = Real(p, "adRemCBS");
        g.gMonoPadrao.vIBSMono = Real(p, "vIBSMono");
        g.gMonoPadrao.vCBSMono = Real(p, "vCBSMono");
    }
    if (const No* r = Filho(ANode, "gMonoReten")) {
        g.gMonoReten.qBCMonoReten = Real(r, "qBCMonoReten");
        g.gMonoReten.adRemIBSReten = Real(r, "adRemIBSReten");
        g.gMonoReten.vIBSMonoReten = Real(r, "vIBSMonoReten");
        g.gMonoReten.adRemCBSReten = Real(r, "adRemCBSReten");
        g.gMonoReten.vCBSMonoReten = Real(r, "vCBSMonoReten");
    }
    if (const No* r = Filho(ANode, "gMonoRet")) {
        g.gMonoRet.qBCMonoRet = Real(r, "qBCMonoRet");
        g.gMonoRet.adRemIBSRet = Real(r, "adRemIBSRet");
        g.gMonoRet.vIBSMonoRet = Real(r, "vIBSMonoRet");
        g.gMonoRet.adRemCBSRet = Real(r, "adRemCBSRet");
        g.gMonoRet.vCBSMonoRet = Real(r, "vCBSMonoRet");
    }
    if (const No* d = Filho(ANode, "gMonoDif")) {
        g.gMonoDif.pDifIBS = Real(d, "pDifIBS");
        g.gMonoDif.vIBSMonoDif = Real(d, "vIBSMonoDif");
        g.gMonoDif.pDifCBS = Real(d, "pDifCBS");
        g.gMonoDif.vCBSMonoDif = Real(d, "vCBSMonoDif");
    }
    // The item totals belong to gIBSCBSMono itself, so they are read from ANode even when none of
    // the four subgroups is present.
    g.vTotIBSMonoItem = Real(ANode, "vTotIBSMonoItem");
    g.vTotCBSMonoItem = Real(ANode, "vTotCBSMonoItem");
}

void TNFeXmlReader::Ler_IBSCBS_gCredPresOper(TgCredPresOper& g, const No* ANode) {
    if (!ANode) return;
    g.vBCCredPres = Real(ANode, "vBCCredPres");
    // An unknown cCredPres, for example 99, raises an error here, before the two credit groups are
    // read.
    g.cCredPres = dfe::StrTocCredPres(Texto(ANode, "cCredPres"));
    LerCredPres(g.gIBSCredPres, Filho(ANode, "gIBSCredPres"));
    LerCredPres(g.gCBSCredPres, Filho(ANode, "gCBSCredPres"));
}

}  // namespace nfe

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

TIndicadorEx IndicadorExato(const std::string& t) {
    if (t == "1") return TIndicadorEx::tieSim;
    if (t == "0") return TIndicadorEx::tieNao;
    return TIndicadorEx::tieNenhum;
}

void LerDif(TgDif& g, const No* no) {
    if (!no) return;
    g.pDif = Real(no, "pDif");
    g.vDif = Real(no, "vDif");
}

void LerDevTrib(TgDevTrib& g, const No* no) {
    if (no) g.vDevTrib = Real(no, "vDevTrib");
}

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
    if (!no) return;
    g.*aliquota = Real(no, nomeAliquota);
    LerDif(g.gDif, Filho(no, "gDif"));
    LerDevTrib(g.gDevTrib, Filho(no, "gDevTrib"));
    LerRed(g.gRed, Filho(no, "gRed"));
    g.*valor = Real(no, nomeValor);
}

void LerCredPres(TgIBSCBSCredPres& g, const No* no) {
    if (!no) return;
    g.pCredPres = Real(no, "pCredPres");
    g.vCredPres = Real(no, "vCredPres");
    g.vCredPresCondSus = Real(no, "vCredPresCondSus");
}

// "competApur" is a year and month: the first day of that month.
TDateTime Competencia(const No* no) {
    return DataDeTexto(Texto(no, "competApur") + "-01");
}

// PIS and COFINS: the variants Aliq, Qtde, NT and Outr in this order, each
// one present overwriting the fields it carries.
template <typename T, typename Conversor>
void LerContribuicao(T& t, const No* grupo, const std::string& nome, Conversor conversor,
                     Currency T::*aliquota, const char* nomeAliquota, Currency T::*valor,
                     const char* nomeValor) {
    if (!grupo) return;
    if (const No* n = Filho(grupo, nome + "Aliq")) {
        t.CST = Codigo(conversor, n, "CST");
        t.vBC = Decimal(n, "vBC");
        t.*aliquota = Decimal(n, nomeAliquota);
        t.*valor = Decimal(n, nomeValor);
    }
    if (const No* n = Filho(grupo, nome + "Qtde")) {
        t.CST = Codigo(conversor, n, "CST");
        t.qBCProd = Decimal(n, "qBCProd");
        t.vAliqProd = Decimal(n, "vAliqProd");
        t.*valor = Decimal(n, nomeValor);
    }
    if (const No* n = Filho(grupo, nome + "NT")) t.CST = Codigo(conversor, n, "CST");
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

void TNFeXmlReader::LerDetImposto(TDetCollectionItem& Item, const No* ANode) {
    if (!ANode) return;
    TImposto& imp = Item.Imposto;
    imp.vTotTrib = Decimal(ANode, "vTotTrib");
    if (const No* icms = Filho(ANode, "ICMS")) {
        for (std::string_view nome : kVariantesICMS) LerICMS(imp.ICMS, Filho(icms, nome));
        TCSTIcms& cst = imp.ICMS.CST;
        if (Filho(icms, "ICMSPart")) {
            if (cst == TCSTIcms::cst10) cst = TCSTIcms::cstPart10;
            if (cst == TCSTIcms::cst90) cst = TCSTIcms::cstPart90;
        } else if (Filho(icms, "ICMSST")) {
            if (cst == TCSTIcms::cst41) cst = TCSTIcms::cstRep41;
            if (cst == TCSTIcms::cst60) cst = TCSTIcms::cstRep60;
        }
    }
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
        imp.II.vBc = Decimal(ii, "vBC");
        imp.II.vDespAdu = Decimal(ii, "vDespAdu");
        imp.II.vII = Decimal(ii, "vII");
        imp.II.vIOF = Decimal(ii, "vIOF");
    }
    LerPIS(imp.PIS, Filho(ANode, "PIS"));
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
    LerISSQN(imp.ISSQN, Filho(ANode, "ISSQN"));
    Ler_ISel(imp.ISel, Filho(ANode, "IS"));
    Ler_IBSCBS(imp.IBSCBS, Filho(ANode, "IBSCBS"));
}

void TNFeXmlReader::LerICMS(TICMS& c, const No* n) {
    if (!n) return;
    c.orig = Codigo(dfe::StrToOrig, n, "orig");
    c.CST = Codigo(dfe::StrToCSTICMS, n, "CST");
    c.CSOSN = Codigo(dfe::StrToCSOSNIcms, n, "CSOSN");
    c.modBC = Codigo(StrTomodBC, n, "modBC");
    c.pRedBC = Decimal(n, "pRedBC");
    c.vBC = Decimal(n, "vBC");
    c.pICMS = Decimal(n, "pICMS");
    c.vICMSOp = Decimal(n, "vICMSOp");
    c.pDif = Decimal(n, "pDif");
    c.vICMSDif = Decimal(n, "vICMSDif");
    c.vICMS = Decimal(n, "vICMS");
    c.vBCFCP = Decimal(n, "vBCFCP");
    c.pFCP = Decimal(n, "pFCP");
    c.vFCP = Decimal(n, "vFCP");
    c.modBCST = Codigo(StrTomodBCST, n, "modBCST");
    c.pMVAST = Decimal(n, "pMVAST");
    c.pRedBCST = Decimal(n, "pRedBCST");
    c.vBCST = Decimal(n, "vBCST");
    c.pICMSST = Decimal(n, "pICMSST");
    c.vICMSST = Decimal(n, "vICMSST");
    c.vBCFCPST = Decimal(n, "vBCFCPST");
    c.pFCPST = Decimal(n, "pFCPST");
    c.vFCPST = Decimal(n, "vFCPST");
    c.UFST = Texto(n, "UFST");
    c.pBCOp = Decimal(n, "pBCOp");
    c.vBCSTRet = Decimal(n, "vBCSTRet");
    c.vICMSSTRet = Decimal(n, "vICMSSTRet");
    c.vICMSDeson = Decimal(n, "vICMSDeson");
    c.vBCFCPSTRet = Decimal(n, "vBCFCPSTRet");
    c.pFCPSTRet = Decimal(n, "pFCPSTRet");
    c.vFCPSTRet = Decimal(n, "vFCPSTRet");
    c.pST = Decimal(n, "pST");
    c.motDesICMS = Codigo(StrTomotDesICMS, n, "motDesICMS");
    c.pCredSN = Decimal(n, "pCredSN");
    c.vCredICMSSN = Decimal(n, "vCredICMSSN");
    c.vBCSTDest = Decimal(n, "vBCSTDest");
    c.vICMSSTDest = Decimal(n, "vICMSSTDest");
    c.pRedBCEfet = Decimal(n, "pRedBCEfet");
    c.vBCEfet = Decimal(n, "vBCEfet");
    c.pICMSEfet = Decimal(n, "pICMSEfet");
    c.vICMSEfet = Decimal(n, "vICMSEfet");
    c.vICMSSubstituto = Decimal(n, "vICMSSubstituto");
    c.vICMSSTDeson = Decimal(n, "vICMSSTDeson");
    c.motDesICMSST = Codigo(StrTomotDesICMS, n, "motDesICMSST");
    c.pFCPDif = Decimal(n, "pFCPDif");
    c.vFCPDif = Decimal(n, "vFCPDif");
    c.vFCPEfet = Decimal(n, "vFCPEfet");
    c.adRemICMS = Decimal(n, "adRemICMS");
    c.vICMSMono = Decimal(n, "vICMSMono");
    c.adRemICMSReten = Decimal(n, "adRemICMSReten");
    c.vICMSMonoReten = Decimal(n, "vICMSMonoReten");
    c.vICMSMonoDif = Decimal(n, "vICMSMonoDif");
    c.adRemICMSRet = Decimal(n, "adRemICMSRet");
    c.vICMSMonoRet = Decimal(n, "vICMSMonoRet");
    c.qBCMono = Decimal(n, "qBCMono");
    c.qBCMonoReten = Decimal(n, "qBCMonoReten");
    c.pRedAdRem = Decimal(n, "pRedAdRem");
    if (c.pRedAdRem != Currency()) c.motRedAdRem = Codigo(StrTomotRedAdRem, n, "motRedAdRem");
    c.qBCMonoRet = Decimal(n, "qBCMonoRet");
    c.vICMSMonoOp = Decimal(n, "vICMSMonoOp");
    c.indDeduzDeson = IndicadorExato(Texto(n, "indDeduzDeson"));
    c.cBenefRBC = Texto(n, "cBenefRBC");
}

void TNFeXmlReader::LerIPI(TIPI& IPI, const No* ANode) {
    if (!ANode) return;
    IPI.clEnq = Texto(ANode, "clEnq");
    IPI.CNPJProd = Texto(ANode, "CNPJProd");
    IPI.cSelo = Texto(ANode, "cSelo");
    IPI.qSelo = Inteiro(ANode, "qSelo");
    IPI.cEnq = Texto(ANode, "cEnq");
    IPI.CST = NFe->Ide.tpNF == TTipoNFe::tnEntrada ? TfisCstIpi::ipi53 : TfisCstIpi::ipi03;
    if (const No* trib = Filho(ANode, "IPITrib")) {
        IPI.CST = Codigo(StrToCSTIPI, trib, "CST");
        IPI.vBC = Decimal(trib, "vBC");
        IPI.qUnid = Decimal(trib, "qUnid");
        IPI.vUnid = Decimal(trib, "vUnid");
        IPI.pIPI = Decimal(trib, "pIPI");
        IPI.vIPI = Decimal(trib, "vIPI");
    }
    if (const No* nt = Filho(ANode, "IPINT")) IPI.CST = Codigo(StrToCSTIPI, nt, "CST");
}

void TNFeXmlReader::LerPIS(TPIS& PIS, const No* ANode) {
    LerContribuicao(PIS, ANode, "PIS", dfe::StrToCSTPIS, &TPIS::pPIS, "pPIS", &TPIS::vPIS, "vPIS");
}

void TNFeXmlReader::LerCOFINS(TCOFINS& COFINS, const No* ANode) {
    LerContribuicao(COFINS, ANode, "COFINS", dfe::StrToCSTCOFINS, &TCOFINS::pCOFINS, "pCOFINS",
                    &TCOFINS::vCOFINS, "vCOFINS");
}

void TNFeXmlReader::LerISSQN(TISSQN& s, const No* n) {
    if (!n) return;
    s.vBC = Decimal(n, "vBC");
    s.vAliq = Decimal(n, "vAliq");
    s.vISSQN = Decimal(n, "vISSQN");
    s.cMunFG = Inteiro(n, "cMunFG");
    s.cListServ = Texto(n, "cListServ");
    s.cSitTrib = Codigo(StrToISSQNcSitTrib, n, "cSitTrib");
    s.vDeducao = Decimal(n, "vDeducao");
    s.vOutro = Decimal(n, "vOutro");
    s.vDescIncond = Decimal(n, "vDescIncond");
    s.vDescCond = Decimal(n, "vDescCond");
    s.vISSRet = Decimal(n, "vISSRet");
    s.indISS = Codigo(StrToindISS, n, "indISS");
    s.cServico = Texto(n, "cServico");
    s.cMun = Inteiro(n, "cMun");
    s.cPais = Inteiro(n, "cPais");
    s.nProcesso = Texto(n, "nProcesso");
    s.indIncentivo = Codigo(dfe::StrToindIncentivo, n, "indIncentivo");
}

void TNFeXmlReader::Ler_ISel(TgIS& s, const No* n) {
    if (!n) return;
    s.CSTIS = Texto(n, "CSTIS");
    s.cClassTribIS = Texto(n, "cClassTribIS");
    s.vBCIS = Real(n, "vBCIS");
    s.pIS = Real(n, "pIS");
    s.pISEspec = Real(n, "pISEspec");
    s.uTrib = Texto(n, "uTrib");
    s.qTrib = Real(n, "qTrib");
    s.vIS = Real(n, "vIS");
}

void TNFeXmlReader::Ler_IBSCBS(TIBSCBS& t, const No* n) {
    if (!n) return;
    t.CST = dfe::StrToCSTIBSCBS(Texto(n, "CST"));
    t.cClassTrib = Texto(n, "cClassTrib");
    t.indDoacao = Codigo(dfe::StrToTIndicadorEx, n, "indDoacao");
    Ler_IBSCBS_gIBSCBS(t.gIBSCBS, Filho(n, "gIBSCBS"));
    Ler_IBSCBS_gIBSCBSMono(t.gIBSCBSMono, Filho(n, "gIBSCBSMono"));
    if (const No* g = Filho(n, "gTransfCred")) {
        t.gTransfCred.vIBS = Real(g, "vIBS");
        t.gTransfCred.vCBS = Real(g, "vCBS");
    }
    if (const No* g = Filho(n, "gAjusteCompet")) {
        t.gAjusteCompet.competApur = Competencia(g);
        t.gAjusteCompet.vIBS = Real(g, "vIBS");
        t.gAjusteCompet.vCBS = Real(g, "vCBS");
    }
    if (const No* g = Filho(n, "gEstornoCred")) {
        t.gEstornoCred.vIBSEstCred = Real(g, "vIBSEstCred");
        t.gEstornoCred.vCBSEstCred = Real(g, "vCBSEstCred");
    }
    Ler_IBSCBS_gCredPresOper(t.gCredPresOper, Filho(n, "gCredPresOper"));
    if (const No* g = Filho(n, "gCredPresIBSZFM")) {
        t.gCredPresIBSZFM.competApur = Competencia(g);
        t.gCredPresIBSZFM.tpCredPresIBSZFM = StrToTpCredPresIBSZFM(Texto(g, "tpCredPresIBSZFM"));
        t.gCredPresIBSZFM.vCredPresIBSZFM = Real(g, "vCredPresIBSZFM");
    }
}

void TNFeXmlReader::Ler_IBSCBS_gIBSCBS(TgIBSCBS& g, const No* n) {
    if (!n) return;
    g.vBC = Real(n, "vBC");
    LerTributo(g.gIBSUF, Filho(n, "gIBSUF"), &TgIBSUF::pIBSUF, "pIBSUF", &TgIBSUF::vIBSUF,
               "vIBSUF");
    LerTributo(g.gIBSMun, Filho(n, "gIBSMun"), &TgIBSMun::pIBSMun, "pIBSMun", &TgIBSMun::vIBSMun,
               "vIBSMun");
    g.vIBS = Real(n, "vIBS");
    LerTributo(g.gCBS, Filho(n, "gCBS"), &TgCBS::pCBS, "pCBS", &TgCBS::vCBS, "vCBS");
    if (const No* r = Filho(n, "gTribRegular")) {
        TgTribRegular& t = g.gTribRegular;
        t.CSTReg = dfe::StrToCSTIBSCBS(Texto(r, "CSTReg"));
        t.cClassTribReg = Texto(r, "cClassTribReg");
        t.pAliqEfetRegIBSUF = Real(r, "pAliqEfetRegIBSUF");
        t.vTribRegIBSUF = Real(r, "vTribRegIBSUF");
        t.pAliqEfetRegIBSMun = Real(r, "pAliqEfetRegIBSMun");
        t.vTribRegIBSMun = Real(r, "vTribRegIBSMun");
        t.pAliqEfetRegCBS = Real(r, "pAliqEfetRegCBS");
        t.vTribRegCBS = Real(r, "vTribRegCBS");
    }
    if (const No* c = Filho(n, "gTribCompraGov")) {
        TgTribCompraGov& t = g.gTribCompraGov;
        t.pAliqIBSUF = Real(c, "pAliqIBSUF");
        t.vTribIBSUF = Real(c, "vTribIBSUF");
        t.pAliqIBSMun = Real(c, "pAliqIBSMun");
        t.vTribIBSMun = Real(c, "vTribIBSMun");
        t.pAliqCBS = Real(c, "pAliqCBS");
        t.vTribCBS = Real(c, "vTribCBS");
    }
}

void TNFeXmlReader::Ler_IBSCBS_gIBSCBSMono(TgIBSCBSMono& g, const No* n) {
    if (!n) return;
    if (const No* p = Filho(n, "gMonoPadrao")) {
        g.gMonoPadrao.qBCMono = Real(p, "qBCMono");
        g.gMonoPadrao.adRemIBS = Real(p, "adRemIBS");
        g.gMonoPadrao.adRemCBS = Real(p, "adRemCBS");
        g.gMonoPadrao.vIBSMono = Real(p, "vIBSMono");
        g.gMonoPadrao.vCBSMono = Real(p, "vCBSMono");
    }
    if (const No* r = Filho(n, "gMonoReten")) {
        g.gMonoReten.qBCMonoReten = Real(r, "qBCMonoReten");
        g.gMonoReten.adRemIBSReten = Real(r, "adRemIBSReten");
        g.gMonoReten.vIBSMonoReten = Real(r, "vIBSMonoReten");
        g.gMonoReten.adRemCBSReten = Real(r, "adRemCBSReten");
        g.gMonoReten.vCBSMonoReten = Real(r, "vCBSMonoReten");
    }
    if (const No* r = Filho(n, "gMonoRet")) {
        g.gMonoRet.qBCMonoRet = Real(r, "qBCMonoRet");
        g.gMonoRet.adRemIBSRet = Real(r, "adRemIBSRet");
        g.gMonoRet.vIBSMonoRet = Real(r, "vIBSMonoRet");
        g.gMonoRet.adRemCBSRet = Real(r, "adRemCBSRet");
        g.gMonoRet.vCBSMonoRet = Real(r, "vCBSMonoRet");
    }
    if (const No* d = Filho(n, "gMonoDif")) {
        g.gMonoDif.pDifIBS = Real(d, "pDifIBS");
        g.gMonoDif.vIBSMonoDif = Real(d, "vIBSMonoDif");
        g.gMonoDif.pDifCBS = Real(d, "pDifCBS");
        g.gMonoDif.vCBSMonoDif = Real(d, "vCBSMonoDif");
    }
    g.vTotIBSMonoItem = Real(n, "vTotIBSMonoItem");
    g.vTotCBSMonoItem = Real(n, "vTotCBSMonoItem");
}

void TNFeXmlReader::Ler_IBSCBS_gCredPresOper(TgCredPresOper& g, const No* n) {
    if (!n) return;
    g.vBCCredPres = Real(n, "vBCCredPres");
    g.cCredPres = dfe::StrTocCredPres(Texto(n, "cCredPres"));
    LerCredPres(g.gIBSCredPres, Filho(n, "gIBSCredPres"));
    LerCredPres(g.gCBSCredPres, Filho(n, "gCBSCredPres"));
}

}  // namespace nfe

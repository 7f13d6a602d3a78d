// The taxes of an item: ICMS in every variant, IPI, II, PIS, COFINS, ISSQN,
// returned goods, presumed credit, destination-state ICMS and observations.
#include "dfe/campo_util.h"
#include "dfe/utilidades_dfe.h"
#include "nfe/model/nfe_xml_writer.h"
#include "nfe/model/nfe_xml_writer_util.h"

namespace nfe {

using T = dfe::TFdkTipoCampo;
using dfe::TCSOSNIcms;
using dfe::TCSTIcms;
using dfe::campo::Trim;
using platform::Currency;
namespace cv = dfe::Conversao;

namespace {

// Strictly greater than zero: zero and negative amounts both count as not filled.
bool Positivo(Currency c) {
    return c > Currency();
}
// Tests each value on its own instead of summing them, so a negative value cannot cancel a
// positive one: {-5, 5} gives true. Several groups below use it to decide whether they are written
// at all.
bool Algum(std::initializer_list<Currency> vs) {
    for (Currency c : vs)
        if (c > Currency()) return true;
    return false;
}

// Not the opposite of Algum: a single negative value makes both return false, because Zeros asks
// for exact zero and Algum for something above it.
bool Zeros(std::initializer_list<Currency> vs) {
    for (Currency c : vs)
        if (c != Currency()) return false;
    return true;
}

// Resolves a generation option against the environment of the document. The two restricted
// settings match only their own environment, and a setting other than the three tested gives
// false, which leaves the tags depending on their values alone.
bool Forcar(TForcarGeracaoTag f, dfe::TFdkTipoAmbiente amb) {
    return f == TForcarGeracaoTag::fgtSempre ||
           (f == TForcarGeracaoTag::fgtSomenteProducao &&
            amb == dfe::TFdkTipoAmbiente::taProducao) ||
           (f == TForcarGeracaoTag::fgtSomenteHomologacao &&
            amb == dfe::TFdkTipoAmbiente::taHomologacao);
}

// Gives the suffix of the group element inside ICMS. Several codes can share one group: 40, 41 and
// 50 all give ICMS40, and the CST element written inside it tells them apart. The repasse code 60
// changes group with the layout: ICMSST from 4.00, ICMS60 before. A code not listed gives an empty
// suffix.
const char* BuscaTag(TCSTIcms cst, bool v400) {
    switch (cst) {
        case TCSTIcms::cst00:
            return "00";
        case TCSTIcms::cst10:
            return "10";
        case TCSTIcms::cst20:
            return "20";
        case TCSTIcms::cst30:
            return "30";
        case TCSTIcms::cst40:
        case TCSTIcms::cst41:
        case TCSTIcms::cst50:
            return "40";
        case TCSTIcms::cst51:
            return "51";
        case TCSTIcms::cst60:
            return "60";
        case TCSTIcms::cst70:
            return "70";
        case TCSTIcms::cst80:
            return "80";
        case TCSTIcms::cst81:
            return "81";
        case TCSTIcms::cst90:
            return "90";
        case TCSTIcms::cstPart10:
        case TCSTIcms::cstPart90:
            return "Part";
        case TCSTIcms::cstRep41:
            return "ST";
        case TCSTIcms::cstRep60:
            return v400 ? "ST" : "60";
        case TCSTIcms::cst02:
            return "02";
        case TCSTIcms::cst15:
            return "15";
        case TCSTIcms::cst53:
            return "53";
        case TCSTIcms::cst61:
            return "61";
        default:
            return "";
    }
}

}  // namespace

// Builds the tax element of one item by appending the groups in the order they must appear in the
// XML, so the order of the calls is part of the format. The group builders return nullptr when
// their group does not apply, and that result goes straight to AppendChild, which therefore has to
// accept null.
TNFeXmlWriter::Elemento TNFeXmlWriter::GerarDetImposto(int i) {
    const TImposto& imp = NFe.Det.Items(i).Imposto;
    const TIde& ide = NFe.Ide;
    Elemento e = CreateElement("imposto");
    e->AppendChild(AddNode(T::tcDe2, "M02", "vTotTrib", 1, 15, 0, imp.vTotTrib,
                           "Valor Aproximado Total de Tributos"));
    // Credit and debit notes carry only vTotTrib and the IBS/CBS group, except when tpNFCredito is
    // tcRetorno; those are written with the full set of taxes like an ordinary note.
    const bool notaCreditoDebito =
        (ide.finNFe == TfisFinalidadeNFe::fnCredito || ide.finNFe == TfisFinalidadeNFe::fnDebito) &&
        ide.tpNFCredito != TtpNFCredito::tcRetorno;
    if (!notaCreditoDebito) {
        // An item is a service when the ISSQN situation is filled or, in layouts after 3.00, when
        // it has a service list code. The 0.005 margin absorbs floating-point error in the
        // version: 3.10 passes, while 3.00 does not even if stored slightly above 3.
        const bool servico = imp.ISSQN.cSitTrib != TfisISSQNcSitTrib::ISSQNcSitTribVazio ||
                             (Versao() > 3.00 + 0.005 && !imp.ISSQN.cListServ.empty());
        if (servico) {
            // A service item takes ISSQN in place of ICMS and II. IPI may go with it only from
            // layout 3.00, and it comes before ISSQN.
            if (!MenorQue(Versao(), 3.00)) e->AppendChild(GerarDetImpostoIPI(i));
            e->AppendChild(GerarDetImpostoISSQN(i));
        } else {
            e->AppendChild(GerarDetImpostoICMS(i));
            e->AppendChild(GerarDetImpostoIPI(i));
            e->AppendChild(GerarDetImpostoII(i));
        }
        e->AppendChild(GerarDetImpostoPIS(i));
        e->AppendChild(GerarDetImpostoPISST(i));
        e->AppendChild(GerarDetImpostoCOFINS(i));
        e->AppendChild(GerarDetImpostoCOFINSST(i));
        // The share percentage alone decides this group: GerarDetImpostoICMSUFDest makes no test
        // of its own, so the other destination-state values are not written while pICMSInterPart
        // is zero.
        if (Positivo(imp.ICMSUFDest.pICMSInterPart)) e->AppendChild(GerarDetImpostoICMSUFDest(i));
    }
    // Outside the condition above, so credit and debit notes get this group too.
    e->AppendChild(Gerar_IBSCBS(imp.IBSCBS));
    return e;
}

// Writes the ICMS element with one inner group, chosen by CST or, for Simples Nacional issuers, by
// CSOSN. The lambdas each write a block of related elements into the current group, and the two
// switches put the blocks together. The order of the calls in a case is the order of the elements
// in the XML, and it differs between groups, so a case should not be rearranged to look like its
// neighbour.
TNFeXmlWriter::Elemento TNFeXmlWriter::GerarDetImpostoICMS(int i) {
    const TICMS& c = NFe.Det.Items(i).Imposto.ICMS;
    const double v = Versao();
    // Each flag means "this layout or a later one". Comparing through MenorQue keeps the tests on
    // the floating-point version consistent through the method.
    const bool v300 = !MenorQue(v, 3.00), v310 = !MenorQue(v, 3.10), v400 = !MenorQue(v, 4.00);
    const T taxa = FormatoValor4ou2;
    // Maximum size given to the rate fields. It goes with the format in taxa: 7 when four-decimal
    // rates are in use, otherwise 5.
    const int R = FpUsar_tcDe4 ? 7 : 5;
    const dfe::TFdkTipoAmbiente amb = NFe.Ide.tpAmb;
    // Has two effects when it is 1: pST and vICMSSubstituto become required, and stret() writes
    // its block even when all its values are zero.
    const int ocSubstituto = Forcar(Opcoes().ForcarGerarTagRejeicao938, amb) ? 1 : 0;
    // Does for the effective-ICMS block what ocSubstituto does for the retained one, but only on
    // sales to a final consumer. For other buyers efet() still writes the block when one of its
    // values is positive.
    const int ocEfetivo = NFe.Ide.indFinal == TfisConsumidorFinal::cfConsumidorFinal &&
                                  Forcar(Opcoes().ForcarGerarTagRejeicao906, amb)
                              ? 1
                              : 0;

    Elemento icms = CreateElement("ICMS");
    // The single-phase codes exist only as CST groups, so they take the CST branch whatever the
    // tax regime of the issuer. A Simples Nacional issuer with CST 61 gets ICMS61 and not an
    // ICMSSN group.
    const bool mono = c.CST == TCSTIcms::cst02 || c.CST == TCSTIcms::cst15 ||
                      c.CST == TCSTIcms::cst53 || c.CST == TCSTIcms::cst61;
    const bool normal = mono || NFe.Emit.CRT == TfisCRT::crtSimplesExcessoReceita ||
                        NFe.Emit.CRT == TfisCRT::crtRegimeNormal;

    // Points to the inner group that add() appends to. It does not own the node, which belongs to
    // icms. Each branch must set it before the first lambda that writes, since add() dereferences
    // it without a test.
    dfe::TFdkXmlNode* g = nullptr;
    auto add = [&](Elemento x) { g->AppendChild(std::move(x)); };

    // One element of the catalogue; occurrence, format and size by the caller when they differ.
    auto orig = [&](int oc) {
        // The occurrence argument is 1 for a required element and 0 for an optional one. The same
        // convention holds for the oc parameter of the lambdas that follow.
        add(AddNode(T::tcStr, "N11", "orig", 1, 1, oc, cv::OrigToStr(c.orig),
                    "Origem da mercadoria"));
    };
    auto modBC = [&](int oc) {
        add(AddNode(T::tcStr, "N13", "modBC", 1, 1, oc, modBCToStr(c.modBC),
                    "Modalidade de determinação da BC do ICMS"));
    };
    // Format and size come from the caller because ICMS10 writes this percentage with two
    // decimals, while the other groups use the configured rate format.
    auto pRedBC = [&](int oc, T tipo, int max) {
        add(AddNode(tipo, "N14", "pRedBC", 1, max, oc, c.pRedBC, "Percentual da Redução de BC"));
    };
    auto vBC = [&](int oc) {
        add(AddNode(T::tcDe2, "N15", "vBC", 1, 15, oc, c.vBC, "Valor da BC do ICMS"));
    };
    auto pICMS = [&](int oc) {
        add(AddNode(taxa, "N16", "pICMS", 1, R, oc, c.pICMS, "Alíquota do imposto"));
    };
    auto vICMS = [&](int oc) {
        add(AddNode(T::tcDe2, "N17", "vICMS", 1, 15, oc, c.vICMS, "Valor do ICMS"));
    };
    // FCP on the issuer's own operation, from 4.00 on. One positive value is enough to write all
    // three elements, so a group with only pFCP filled still gets its base and its amount. The
    // catalogue ids are parameters because they vary with the group.
    auto fcp = [&](int oc, const char* i1, const char* i2, const char* i3) {
        if (!v400 || !Algum({c.vBCFCP, c.pFCP, c.vFCP})) return;
        add(AddNode(T::tcDe2, i1, "vBCFCP", 1, 15, oc, c.vBCFCP,
                    "Valor da Base de Cálculo do FCP"));
        add(AddNode(taxa, i2, "pFCP", 1, R, oc, c.pFCP,
                    "Percentual do ICMS relativo ao Fundo de Combate à Pobreza (FCP)"));
        add(AddNode(T::tcDe2, i3, "vFCP", 1, 15, oc, c.vFCP,
                    "Valor do ICMS relativo ao Fundo de Combate à Pobreza (FCP)"));
    };
    // The ST calculation block. It has no test of its own: a caller for which ST is optional, such
    // as CST 90 or CSOSN 900, must check the values first. Only pMVAST and pRedBCST are optional
    // inside it. The format of pMVAST is a parameter because CST 90 writes it with two decimals.
    auto stcalc = [&](T tipoMVA, int maxMVA) {
        add(AddNode(T::tcStr, "N18", "modBCST", 1, 1, 1, modBCSTToStr(c.modBCST),
                    "Modalidade de determinação da BC do ICMS ST"));
        add(AddNode(tipoMVA, "N19", "pMVAST", 1, maxMVA, 0, c.pMVAST,
                    "Percentual da margem de valor Adicionado do ICMS ST"));
        add(AddNode(taxa, "N20", "pRedBCST", 1, R, 0, c.pRedBCST,
                    "Percentual da Redução de BC do ICMS ST"));
        add(AddNode(T::tcDe2, "N21", "vBCST", 1, 15, 1, c.vBCST, "Valor da BC do ICMS ST"));
        add(AddNode(taxa, "N22", "pICMSST", 1, R, 1, c.pICMSST, "Alíquota do imposto do ICMS ST"));
        add(AddNode(T::tcDe2, "N23", "vICMSST", 1, 15, 1, c.vICMSST,
                    "Valor do ICMS Substituição Tributaria"));
    };
    // FCP on the ST amount, under the same rule as fcp(): nothing before 4.00, and all three
    // elements as soon as one value is positive. It follows stcalc() wherever it is used.
    auto fcpst = [&](int oc) {
        if (!v400 || !Algum({c.vBCFCPST, c.pFCPST, c.vFCPST})) return;
        add(AddNode(T::tcDe2, "N23a", "vBCFCPST", 1, 15, oc, c.vBCFCPST,
                    "Valor da Base de Cálculo do FCP por Substituição Tributária"));
        add(AddNode(taxa, "N23b", "pFCPST", 1, R, oc, c.pFCPST,
                    "Percentual do FCP retido por Substituição Tributária"));
        add(AddNode(T::tcDe2, "N23d", "vFCPST", 1, 15, oc, c.vFCPST,
                    "Valor do FCP retido por Substituição Tributária"));
    };
    // Relief from ICMS, from 3.10 on. The amount decides: with vICMSDeson at zero the reason is
    // left out as well, even if motDesICMS is filled. The deduction indicator was added to the
    // block only for 4.00 and is optional.
    auto deson = [&](const char* i1, const char* i2, const char* i3) {
        if (!v310 || !Positivo(c.vICMSDeson)) return;
        add(AddNode(T::tcDe2, i1, "vICMSDeson", 1, 15, 1, c.vICMSDeson,
                    "Valor do ICMS Desoneração"));
        add(AddNode(T::tcStr, i2, "motDesICMS", 1, 2, 1, motDesICMSToStr(c.motDesICMS),
                    "Motivo da desoneração do ICMS"));
        if (v400)
            add(AddNode(T::tcStr, i3, "indDeduzDeson", 1, 1, 0,
                        cv::TIndicadorExToStr(c.indDeduzDeson)));
    };
    // The counterpart of deson() for the ST amount. It starts at 4.00 and has no deduction
    // indicator.
    auto stdeson = [&] {
        if (!v400 || !Positivo(c.vICMSSTDeson)) return;
        add(AddNode(T::tcDe2, "N33a", "vICMSSTDeson", 1, 15, 1, c.vICMSSTDeson,
                    "Valor do ICMS- ST desonerado"));
        add(AddNode(T::tcStr, "N33b", "motDesICMSST", 1, 2, 1, motDesICMSToStr(c.motDesICMSST),
                    "Motivo da desoneração do ICMS- ST"));
    };
    const bool partilha = c.CST == TCSTIcms::cstPart10 || c.CST == TCSTIcms::cstPart90;
    // True for the two shared-ICMS codes, and also for any other code whose UFST or pBCOp is
    // filled. CST 10 with UFST set, for example, stays in group ICMS10 but gains pBCOp, UFST and
    // the optional pRedBC.
    const bool condShared = partilha || !c.UFST.empty() || c.pBCOp != Currency();
    // pBCOp goes before UFST although its catalogue id is the higher one; the order written here
    // is the one that counts.
    auto shared = [&] {
        if (!condShared) return;
        add(AddNode(taxa, "N25", "pBCOp", 1, R, 1, c.pBCOp, "Percentual da BC operação própria"));
        add(AddNode(T::tcStr, "N24", "UFST", 2, 2, 1, c.UFST, "UF para qual é devido o ICMS ST"));
    };
    // ST retained earlier in the chain. The block is written when one value is positive or when
    // the option behind ocSubstituto forces it, and then vBCSTRet and vICMSSTRet appear even at
    // zero. pST and vICMSSubstituto exist only from 4.00, though a positive value in either of
    // them opens the block in older layouts too.
    auto stret = [&](const char* idPST) {
        if (!Algum({c.vBCSTRet, c.pST, c.vICMSSubstituto, c.vICMSSTRet}) && ocSubstituto != 1)
            return;
        add(AddNode(T::tcDe2, "N26", "vBCSTRet", 1, 15, 1, c.vBCSTRet,
                    "Valor da BC do ICMS ST Retido"));
        if (v400) {
            add(AddNode(taxa, idPST, "pST", 1, R, ocSubstituto, c.pST,
                        "Alíquota suportada pelo Consumidor Final"));
            add(AddNode(T::tcDe2, "N26b", "vICMSSubstituto", 1, 15, ocSubstituto, c.vICMSSubstituto,
                        "Valor do ICMS Substituto"));
        }
        add(AddNode(T::tcDe2, "N27", "vICMSSTRet", 1, 15, 1, c.vICMSSTRet,
                    "Valor do ICMS Substituição Tributaria Retido"));
    };
    // FCP retained earlier by ST, from 4.00 on, written as a complete set of three. Only the id of
    // the base varies: CST 60 and CSOSN 500 number it differently.
    auto fcpstret = [&](const char* idBC) {
        if (!v400 || !Algum({c.vBCFCPSTRet, c.pFCPSTRet, c.vFCPSTRet})) return;
        add(AddNode(T::tcDe2, idBC, "vBCFCPSTRet", 1, 15, 1, c.vBCFCPSTRet,
                    "Valor da Base de Cálculo do FCP por Substituição Tributária"));
        add(AddNode(taxa, "N27b", "pFCPSTRet", 1, R, 1, c.pFCPSTRet,
                    "Percentual do FCP retido anteriormente por Substituição Tributária"));
        add(AddNode(T::tcDe2, "N27d", "vFCPSTRet", 1, 15, 1, c.vFCPSTRet,
                    "Valor do FCP retido por Substituição Tributária"));
    };
    // The effective-tax block, written when one value is positive or when ocEfetivo forces it. All
    // four elements then appear, zeros included. It makes no version test, so a caller that
    // depends on the layout has to make it.
    auto efet = [&] {
        if (!Algum({c.pRedBCEfet, c.vBCEfet, c.pICMSEfet, c.vICMSEfet}) && ocEfetivo != 1) return;
        add(AddNode(taxa, "N34", "pRedBCEfet", 1, R, 1, c.pRedBCEfet,
                    "Percentual de redução da base de cálculo efetiva"));
        add(AddNode(T::tcDe2, "N35", "vBCEfet", 1, 15, 1, c.vBCEfet,
                    "Valor da base de cálculo efetiva"));
        add(AddNode(taxa, "N36", "pICMSEfet", 1, R, 1, c.pICMSEfet, "Alíquota do ICMS efetiva"));
        add(AddNode(T::tcDe2, "N37", "vICMSEfet", 1, 15, 1, c.vICMSEfet, "Valor do ICMS efetivo"));
    };
    // Writes the Simples Nacional credit without looking at its values. CSOSN 101 and 201 need
    // both elements even at zero; CSOSN 900 tests pCredSN before calling.
    auto cred = [&] {
        add(AddNode(taxa, "N29", "pCredSN", 1, R, 1, c.pCredSN,
                    "Alíquota aplicável de cálculo do crédito (Simples Nacional)."));
        add(AddNode(T::tcDe2, "N30", "vCredICMSSN", 1, 15, 1, c.vCredICMSSN,
                    "Valor crédito do ICMS que pode ser aproveitado nos termos do art. 23 da LC "
                    "123 (Simples Nacional)"));
    };

    // The own single-phase tax that ICMS02 and ICMS15 share.
    auto monoProprio = [&] {
        add(AddNode(T::tcDe4, "N15", "qBCMono", 1, 15, 1, c.qBCMono, "Quantidade tributada"));
        add(AddNode(T::tcDe4, "N15", "adRemICMS", 1, 5, 1, c.adRemICMS,
                    "Alíquota ad rem do imposto"));
        add(AddNode(T::tcDe2, "N17", "vICMSMono", 1, 15, 1, c.vICMSMono, "Valor do ICMS próprio"));
    };

    // This branch returns at its end, so the code after it handles Simples Nacional issuers only.
    if (normal) {
        // The group name can differ from the code written inside it: CST 41 opens ICMS40 and then
        // writes 41 in CST. The group is attached to icms first and filled afterwards through the
        // pointer.
        g = icms->AppendChild(CreateElement(std::string("ICMS") + BuscaTag(c.CST, v400)));
        orig(1);
        add(AddNode(T::tcStr, "N12", "CST", 2, 2, 1, cv::CSTICMSToStr(c.CST),
                    "Código da situação tributária "));
        switch (c.CST) {
            case TCSTIcms::cst00:
                modBC(1);
                vBC(1);
                pICMS(1);
                vICMS(1);
                // Does not use fcp(), because this group has no vBCFCP. For the same reason the
                // base is left out of the test: a positive vBCFCP alone writes nothing here.
                if (v400 && Algum({c.pFCP, c.vFCP})) {
                    add(AddNode(taxa, "N17b", "pFCP", 1, R, 1, c.pFCP,
                                "Percentual do ICMS relativo ao Fundo de Combate à Pobreza (FCP)"));
                    add(AddNode(T::tcDe2, "N17c", "vFCP", 1, 15, 1, c.vFCP,
                                "Valor do ICMS relativo ao Fundo de Combate à Pobreza (FCP)"));
                }
                break;
            case TCSTIcms::cst10:
            case TCSTIcms::cstPart10:
                modBC(1);
                vBC(1);
                // Written only when the shared fields will be written as well, and placed after
                // vBC, whereas CST 20 puts it before.
                if (condShared) pRedBC(0, T::tcDe2, 5);
                pICMS(1);
                vICMS(1);
                fcp(1, "N17a", "N17b", "N17c");
                stcalc(taxa, R);
                fcpst(1);
                // For the shared code this writes its elements in every case; for plain CST 10
                // only if UFST or pBCOp is filled.
                shared();
                stdeson();
                break;
            case TCSTIcms::cst20:
                modBC(1);
                // The reduced base is what defines this code, so the percentage is required here
                // and precedes the base.
                pRedBC(1, taxa, R);
                vBC(1);
                pICMS(1);
                vICMS(1);
                fcp(1, "N17a", "N17b", "N17c");
                deson("N27a", "N28", "N28b");
                break;
            case TCSTIcms::cst30:
                // The issuer's own operation is exempt or untaxed under this code, so the group
                // has no base, rate or amount of its own and goes straight to ST.
                stcalc(taxa, R);
                fcpst(1);
                deson("N27a", "N28", "N28b");
                break;
            case TCSTIcms::cst40:
            case TCSTIcms::cst41:
            case TCSTIcms::cst50:
                // Up to 3.10 the relieved amount travelled in vICMS, and the reason was added only
                // when that amount was positive. From 3.10 the amount has its own element,
                // vICMSDeson, and vICMS is no longer written in this group.
                if (v310) {
                    deson("N13a", "N13b", "N13c");
                } else {
                    add(AddNode(T::tcDe2, "N17", "vICMS", 1, 15, 0, c.vICMS, "Valor do ICMS"));
                    if (Positivo(c.vICMS))
                        add(AddNode(T::tcStr, "N28", "motDesICMS", 1, 1, 0,
                                    motDesICMSToStr(c.motDesICMS),
                                    "Motivo da desoneração do ICMS"));
                }
                break;
            case TCSTIcms::cst51: {
                const int cUF = NFe.Ide.cUF;
                // Deferral fields are optional in general but required when cUF is 33, 35 or 41.
                // With cUF 35, F is 1 and a zero vBC goes out as a required element; with cUF 31,
                // F is 0 and the same field is optional.
                const int F = cUF == 33 || cUF == 35 || cUF == 41 ? 1 : 0;
                // Without a chosen method the element is skipped altogether, even in the states
                // where F makes the remaining fields required.
                if (c.modBC != TfisDeterminacaoBaseIcms::dbiNenhum) modBC(F);
                pRedBC(F, taxa, R);
                add(AddNode(
                    T::tcStr, "N14a", "cBenefRBC", 8, 10, 0, c.cBenefRBC,
                    "Código de Benefício Fiscal na UF aplicado ao item quando houver RBC."));
                vBC(F);
                pICMS(F);
                // Three amounts belong together here: vICMSOp is the full tax of the operation,
                // vICMSDif the deferred part and vICMS what is left to pay. For a tax of 180 with
                // pDif at 40 they would be 180, 72 and 108. The writer copies them as given and
                // does not check the sum.
                add(AddNode(T::tcDe2, "N16a", "vICMSOp", 1, 15, F, c.vICMSOp, "Valor do ICMS"));
                add(AddNode(taxa, "N16b", "pDif", 1, R, F, c.pDif, "Percentual do diferimento"));
                add(AddNode(T::tcDe2, "N16c", "vICMSDif", 1, 15, F, c.vICMSDif, "Valor do ICMS"));
                vICMS(F);
                fcp(1, "N17a", "N17b", "N17c");
                // The deferred FCP is tested apart from fcp(), so it can appear without that block
                // and the other way round. The effective amount is optional even when the deferral
                // pair is written.
                if (v400 && Algum({c.pFCPDif, c.vFCPDif, c.vFCPEfet})) {
                    add(AddNode(taxa, "N17d", "pFCPDif", 1, R, 1, c.pFCPDif,
                                "Percentual do diferimento do ICMS relativo ao Fundo de Combate à "
                                "Pobreza (FCP)"));
                    add(AddNode(
                        T::tcDe2, "N17e", "vFCPDif", 1, 15, 1, c.vFCPDif,
                        "Valor do ICMS relativo ao Fundo de Combate à Pobreza (FCP) diferido"));
                    add(AddNode(
                        T::tcDe2, "N17f", "vFCPEfet", 1, 15, 0, c.vFCPEfet,
                        "Valor efetivo do ICMS relativo ao Fundo de Combate à Pobreza (FCP)"));
                }
                break;
            }
            case TCSTIcms::cst60:
                // Layouts before 2.00 reported the retained tax in the ordinary ST elements and
                // required both. Later layouts use the elements for retained ST, where the whole
                // block may be absent.
                if (MenorQue(v, 2.00)) {
                    add(AddNode(T::tcDe2, "N21", "vBCST", 1, 15, 1, c.vBCST,
                                "Valor da BC do ICMS ST"));
                    add(AddNode(T::tcDe2, "N23", "vICMSST", 1, 15, 1, c.vICMSST,
                                "Valor do ICMS Substituição Tributaria"));
                } else {
                    stret("N26.1");
                    // fcpstret() tests the version itself, but efet() does not, so this condition
                    // is what keeps the effective-tax block out of older layouts.
                    if (v400) {
                        fcpstret("N23a");
                        efet();
                    }
                }
                break;
            case TCSTIcms::cst70:
                modBC(1);
                pRedBC(1, taxa, R);
                vBC(1);
                pICMS(1);
                vICMS(1);
                fcp(1, "N23a", "N23b", "N23d");
                stcalc(taxa, R);
                fcpst(1);
                // deson() cannot be used here because it returns at once below 3.10, and this
                // group would lose the relief elements in layout 3.00.
                if (v300) {
                    // From 3.00, not only 3.10.
                    if (Positivo(c.vICMSDeson)) {
                        add(AddNode(T::tcDe2, "N27a", "vICMSDeson", 1, 15, 1, c.vICMSDeson,
                                    "Valor do ICMS Desoneração"));
                        add(AddNode(T::tcStr, "N28", "motDesICMS", 1, 2, 1,
                                    motDesICMSToStr(c.motDesICMS),
                                    "Motivo da desoneração do ICMS"));
                        if (v400)
                            add(AddNode(T::tcStr, "N28b", "indDeduzDeson", 1, 1, 0,
                                        cv::TIndicadorExToStr(c.indDeduzDeson)));
                    }
                }
                stdeson();
                break;
            case TCSTIcms::cst90:
            case TCSTIcms::cstPart90: {
                // The two codes share the base and ST parts, but FCP, relief from ICMS and relief
                // from ST belong to plain CST 90 only. An element added to this case must be
                // placed on the right side of that distinction.
                const bool so90 = c.CST == TCSTIcms::cst90;
                // Taxation of the own operation is optional in this group. A base or an amount
                // must be positive to open it: a rate alone, say pICMS 18 with vBC and vICMS at
                // zero, writes nothing.
                if (Algum({c.vBC, c.vICMS})) {
                    modBC(1);
                    vBC(1);
                    pRedBC(0, taxa, R);
                    pICMS(1);
                    vICMS(1);
                }
                if (so90) fcp(0, "N17a", "N17b", "N17c");
                // Here the ST rate also opens the block, unlike the test for CSOSN 900. FCP on ST
                // is nested inside, so it is written only together with the ST elements.
                if (Algum({c.vBCST, c.vICMSST, c.pICMSST})) {
                    stcalc(T::tcDe2, 5);
                    if (so90) fcpst(0);
                }
                if (so90) deson("N27a", "N28", "N28b");
                // The shared code 90 meets condShared by itself, so pBCOp and UFST are written for
                // it even when empty.
                shared();
                if (so90) stdeson();
                break;
            }
            case TCSTIcms::cstRep41:
            case TCSTIcms::cstRep60:
                // The retained base and amount are required for these codes, so they are written
                // without the test that stret() makes before its block.
                add(AddNode(T::tcDe2, "N26", "vBCSTRet", 1, 15, 1, c.vBCSTRet,
                            "BC do ICMS ST retido"));
                if (v400) {
                    add(AddNode(taxa, "N26a", "pST", 1, R, ocSubstituto, c.pST,
                                "Alíquota suportada pelo Consumidor Final"));
                    add(AddNode(T::tcDe2, "N26b", "vICMSSubstituto", 1, 15, ocSubstituto,
                                c.vICMSSubstituto, "Valor do ICMS Substituto"));
                }
                add(AddNode(T::tcDe2, "N27", "vICMSSTRet", 1, 15, 1, c.vICMSSTRet,
                            "Valor do ICMS Substituição Tributaria Retido"));
                // These elements are optional one by one: the test opens the set, but unlike in
                // fcpstret() each of them has occurrence 0.
                if (Algum({c.vBCFCPSTRet, c.pFCPSTRet, c.vFCPSTRet})) {
                    add(AddNode(T::tcDe2, "N27a", "vBCFCPSTRet", 1, 15, 0, c.vBCFCPSTRet,
                                "Valor da Base de Cálculo do FCP"));
                    add(AddNode(taxa, "N27b", "pFCPSTRet", 1, R, 0, c.pFCPSTRet,
                                "Percentual do ICMS relativo ao Fundo de Combate à Pobreza (FCP)"));
                    add(AddNode(T::tcDe2, "N27c", "vFCPSTRet", 1, 15, 0, c.vFCPSTRet,
                                "Valor do ICMS relativo ao Fundo de Combate à Pobreza (FCP)"));
                }
                // Passes on to the destination state the ST already retained; both elements are
                // required, zeros included.
                add(AddNode(T::tcDe2, "N31", "vBCSTDest", 1, 15, 1, c.vBCSTDest,
                            "BC do ICMS ST da UF de destino"));
                add(AddNode(T::tcDe2, "N32", "vICMSSTDest", 1, 15, 1, c.vICMSSTDest,
                            "BC do ICMS ST da UF de destino"));
                efet();
                break;
            case TCSTIcms::cst02:
                monoProprio();
                break;
            case TCSTIcms::cst15:
                // The own tax comes first and the part subject to retention after it, each as
                // quantity, rate per unit and amount.
                monoProprio();
                add(AddNode(T::tcDe4, "N15", "qBCMonoReten", 1, 15, 1, c.qBCMonoReten,
                            "Quantidade tributada sujeita a retenção"));
                add(AddNode(T::tcDe4, "N15", "adRemICMSReten", 1, 5, 1, c.adRemICMSReten,
                            "Alíquota ad rem do imposto com retenção "));
                add(AddNode(T::tcDe2, "N17", "vICMSMonoReten", 1, 15, 1, c.vICMSMonoReten,
                            "Valor do ICMS com retenção"));
                if (c.qBCMono != Currency()) {
                    add(AddNode(T::tcDe2, "N15", "pRedAdRem", 1, 5, 1, c.pRedAdRem,
                                "Percentual de redução do valor da alíquota adrem do ICMS"));
                    add(AddNode(T::tcStr, "N33b", "motRedAdRem", 1, 1, 1,
                                motRedAdRemToStr(c.motRedAdRem), "Motivo da redução do adrem"));
                }
                break;
            case TCSTIcms::cst53:
                // Does not use monoProprio(), because only the quantity is required here and the
                // operation and deferral amounts stand between the rate and vICMSMono.
                add(AddNode(T::tcDe4, "N15", "qBCMono", 1, 15, 1, c.qBCMono,
                            "Quantidade tributada"));
                add(AddNode(T::tcDe4, "N15", "adRemICMS", 1, 5, 0, c.adRemICMS,
                            "Alíquota ad rem do imposto"));
                add(AddNode(T::tcDe2, "N15", "vICMSMonoOp", 1, 15, 0, c.vICMSMonoOp,
                            "Valor do ICMS da operação"));
                // A deferral of exactly 100 takes the two-decimal format and any other percentage
                // the four-decimal one: 100 goes out as tcDe2, 33.3333 as tcDe4. FormatoAliq4ou2
                // is not a local variable, so the choice stays set after this method returns.
                FormatoAliq4ou2 = c.pDif == Currency(100) ? T::tcDe2 : T::tcDe4;
                add(AddNode(FormatoAliq4ou2, "N15", "pDif", 1, 5, 0, c.pDif,
                            "Percentual do diferimento"));
                add(AddNode(T::tcDe2, "N43", "vICMSMonoDif", 1, 15, 0, c.vICMSMonoDif,
                            "Valor do ICMS diferido"));
                add(AddNode(T::tcDe2, "N39", "vICMSMono", 1, 15, 0, c.vICMSMono,
                            "Valor do ICMS próprio"));
                break;
            case TCSTIcms::cst61:
                // Covers fuel taxed earlier in the chain: all three elements are required and the
                // group has no tax of its own operation.
                add(AddNode(T::tcDe4, "N15", "qBCMonoRet", 1, 15, 1, c.qBCMonoRet,
                            "Quantidade tributada retida anteriormente"));
                add(AddNode(T::tcDe4, "N15", "adRemICMSRet", 1, 5, 1, c.adRemICMSRet,
                            "Alíquota ad rem do imposto retido anteriormente"));
                add(AddNode(T::tcDe2, "N17", "vICMSMonoRet", 1, 15, 1, c.vICMSMonoRet,
                            "Valor do ICMS retido anteriormente"));
                break;
            default:
                break;
        }
        return icms;
    }

    // CSOSNToStrTagPos gives the suffix of the group, while the CSOSN element below carries the
    // actual code, so one group can serve several codes.
    g = icms->AppendChild(CreateElement(std::string("ICMSSN") + dfe::CSOSNToStrTagPos(c.CSOSN)));
    const TCSOSNIcms s = c.CSOSN;
    // For these five codes the origin is optional; for the other codes it is required. The CST
    // branch above requires it throughout.
    const bool origOpcional = s == TCSOSNIcms::csosn102 || s == TCSOSNIcms::csosn103 ||
                              s == TCSOSNIcms::csosn300 || s == TCSOSNIcms::csosn400 ||
                              s == TCSOSNIcms::csosn900;
    orig(origOpcional ? 0 : 1);
    add(AddNode(T::tcStr, "N12a", "CSOSN", 3, 3, 1, cv::CSOSNIcmsToStr(s),
                "Código de Situação da Operação – Simples Nacional"));
    // Codes without a case, such as 102, 103, 300 and 400, have nothing beyond the origin and the
    // CSOSN, so their group ends here.
    switch (s) {
        case TCSOSNIcms::csosn101:
            cred();
            break;
        case TCSOSNIcms::csosn201:
            // These three blocks must stay in this order: the ST calculation, its FCP and then the
            // credit. Codes 202 and 203 have the same group without the credit.
            stcalc(taxa, R);
            fcpst(1);
            cred();
            break;
        case TCSOSNIcms::csosn202:
        case TCSOSNIcms::csosn203:
            stcalc(taxa, R);
            fcpst(1);
            break;
        case TCSOSNIcms::csosn500:
            stret("N26.1");
            if (v400) {
                fcpstret("N27a");
                efet();
            }
            break;
        case TCSOSNIcms::csosn900:
            // As with CST 90, the own-operation, ST and credit parts are each optional, and each
            // is opened by its own values.
            if (Algum({c.vBC, c.vICMS})) {
                modBC(1);
                vBC(1);
                pRedBC(0, taxa, R);
                pICMS(1);
                vICMS(1);
            }
            if (Algum({c.vBCST, c.vICMSST})) {
                stcalc(taxa, R);
                fcpst(1);
            }
            // Only the rate is tested: a positive vCredICMSSN with pCredSN at zero is not written.
            if (Positivo(c.pCredSN)) cred();
            break;
        default:
            break;
    }
    return icms;
}

// Returns nullptr when the item needs no IPI group. Otherwise it writes the common fields followed
// by exactly one of IPINT, for codes without taxation, or IPITrib. The reference to the item is
// not const because the framework code may be filled in on the way.
TNFeXmlWriter::Elemento TNFeXmlWriter::GerarDetImpostoIPI(int i) {
    TIPI& ipi = NFe.Det.Items(i).Imposto.IPI;
    if (!Modelo55()) return nullptr;
    const bool tributado = ipi.CST == TfisCstIpi::ipi00 || ipi.CST == TfisCstIpi::ipi49 ||
                           ipi.CST == TfisCstIpi::ipi50 || ipi.CST == TfisCstIpi::ipi99;
    // Untaxed codes get a group only when the option asks for it. The four codes counted as taxed
    // do not depend on the option.
    if (!Opcoes().GerarTagIPIparaNaoTributado && !tributado) return nullptr;
    // With code 00, no framework code and all amounts at zero, the IPI data is taken as not
    // filled. This test has to come before cEnq receives its default, because afterwards cEnq
    // would no longer be empty and the condition could not hold.
    if (ipi.cEnq.empty() && ipi.CST == TfisCstIpi::ipi00 &&
        Zeros({ipi.vBC, ipi.qUnid, ipi.vUnid, ipi.pIPI, ipi.vIPI}))
        return nullptr;
    const int R = FpUsar_tcDe4 ? 7 : 5;
    Elemento e = CreateElement("IPI");
    if (MenorQue(Versao(), 4.00))
        e->AppendChild(AddNode(T::tcStr, "O02", "clEnq", 1, 5, 0, ipi.clEnq,
                               "Classe de enquadramento do IPI para Cigarros e Bebidas"));
    e->AppendChild(AddNode(T::tcStr, "O03", "CNPJProd", 14, 14, 0, ipi.CNPJProd,
                           "CNPJ do produtor da mercadoria, quando diferente do emitente"));
    e->AppendChild(AddNode(T::tcStr, "O04", "cSelo", 1, 60, 0, ipi.cSelo, "Código do selo"));
    e->AppendChild(
        AddNode(T::tcInt, "O05", "qSelo", 1, 12, 0, ipi.qSelo, "Quantidade de selo de controle"));
    // Writes the default into the document itself, not into a copy, so whoever reads the item
    // after generation finds 999 in cEnq.
    if (ipi.cEnq.empty()) ipi.cEnq = "999";
    e->AppendChild(AddNode(T::tcStr, "O06", "cEnq", 3, 3, 1, ipi.cEnq,
                           "Código de Enquadramento Legal do IPI"));
    auto cst = [&] {
        return AddNode(T::tcStr, "O09", "CST", 2, 2, 1, CSTIPIToStr(ipi.CST),
                       "Código da situação tributária ");
    };
    // The untaxed group holds nothing but the CST, so the method can finish here.
    if (!tributado) {
        Elemento nt = CreateElement("IPINT");
        nt->AppendChild(cst());
        e->AppendChild(std::move(nt));
        return e;
    }
    // Each sum shows whether one way of calculating is in use. With vBC 100 and pIPI 5 the first
    // is 105 and the second 0, so the rate form is written. If qUnid were 10 as well, both would
    // be positive: an alert is raised and the quantity form is written, leaving vBC and pIPI out.
    const Currency aliquota = ipi.pIPI + ipi.vBC, unidade = ipi.vUnid + ipi.qUnid;
    if (Positivo(aliquota) && Positivo(unidade))
        wAlerta("O07", "IPITrib", "IPI Tributável",
                "As TAG <vBC> e <pIPI> não podem ser informadas em conjunto com as TAG <qUnid> e "
                "<vUnid>");
    Elemento trib = CreateElement("IPITrib");
    trib->AppendChild(cst());
    // The rate form is also the fallback: an item with both sums at zero gets vBC and pIPI with
    // zeros.
    if (!Positivo(unidade)) {
        trib->AppendChild(
            AddNode(T::tcDe2, "O10", "vBC", 1, 15, 1, ipi.vBC, "Valor da BC do ICMS"));
        trib->AppendChild(
            AddNode(FormatoValor4ou2, "O13", "pIPI", 1, R, 1, ipi.pIPI, "Alíquota do IPI"));
    } else {
        trib->AppendChild(AddNode(T::tcDe4, "O11", "qUnid", 1, 16, 1, ipi.qUnid,
                                  "Quantidade total na unidade padrão para tributação (somente "
                                  "para os produtos tributados por unidade)"));
        trib->AppendChild(
            AddNode(T::tcDe4, "O12", "vUnid", 1, 15, 1, ipi.vUnid, "Valor por Unidade Tributável"));
    }
    trib->AppendChild(AddNode(T::tcDe2, "O14", "vIPI", 1, 15, 1, ipi.vIPI,
                              "Valor do Imposto sobre Produtos Industrializados"));
    e->AppendChild(std::move(trib));
    return e;
}

// Import tax. All four elements are required once the group exists, so an import with no amounts
// goes out with zeros.
TNFeXmlWriter::Elemento TNFeXmlWriter::GerarDetImpostoII(int i) {
    const TDetCollectionItem& det = NFe.Det.Items(i);
    const TII& ii = det.Imposto.II;
    // A CFOP beginning with 3 marks an entry from abroad: with 3102 the group is written even if
    // all amounts are zero. For other operations a positive amount is needed. The test for an
    // empty CFOP comes first, so the first character is read only when there is some text.
    const bool importacao = !det.Prod.CFOP.empty() && Trim(det.Prod.CFOP)[0] == '3';
    if (!Algum({ii.vBc, ii.vDespAdu, ii.vII, ii.vIOF}) && !importacao) return nullptr;
    Elemento e = CreateElement("II");
    e->AppendChild(AddNode(T::tcDe2, "P02", "vBC", 1, 15, 1, ii.vBc, "Valor da BC do ICMS"));
    e->AppendChild(AddNode(T::tcDe2, "P03", "vDespAdu", 1, 15, 1, ii.vDespAdu,
                           "Valor das despesas aduaneiras"));
    e->AppendChild(
        AddNode(T::tcDe2, "P04", "vII", 1, 15, 1, ii.vII, "Valor do Imposto de Importação"));
    e->AppendChild(AddNode(T::tcDe2, "P04", "vIOF", 1, 15, 1, ii.vIOF,
                           "Valor do Imposto sobre operações Financeiras"));
    return e;
}

namespace {

// PIS and COFINS have the same groups under other names.
struct NomesPisCofins {
    // kPIS and kCOFINS fill this struct by position. A member that is added or moved has to be
    // matched in both tables, or the texts end up in the wrong slots without an error, since
    // nearly all of them have the same type.
    const char* grupo;  // "PIS"
    const char* pTag;   // "pPIS"
    const char* vTag;   // "vPIS"
    const char* pDesc;
    const char* vDesc;
    // PisCofins reads these ids by index, so their order is by role and not by number: for PIS the
    // amount comes last with Q09, after Q10 and Q11.
    const char* ids[6];  // CST, vBC, p, qBCProd, vAliqProd, v
    const char* idOutr;  // "Q05"
    const char* descOutr;
    const char* alertaOutr;
};

const NomesPisCofins kPIS{"PIS",
                          "pPIS",
                          "vPIS",
                          "Alíquota do PIS (em percentual)",
                          "Valor do PIS",
                          {"Q06", "Q07", "Q08", "Q10", "Q11", "Q09"},
                          "Q05",
                          "Grupo PIS outras operações",
                          "As TAG <vBC> e <pPIS> não podem ser informadas em conjunto com as TAG "
                          "<qBCProd> e <vAliqProd>"};
const NomesPisCofins kCOFINS{"COFINS",
                             "pCOFINS",
                             "vCOFINS",
                             "Alíquota da COFINS (em percentual)",
                             "Valor do COFINS",
                             {"S06", "S07", "S08", "S09", "S10", "S11"},
                             "S05",
                             "Grupo PIS outras operações",
                             "As TAG <vBC> e <pCOFINS> não podem ser informadas em conjunto com "
                             "as TAG <qBCProd> e <vAliqProd>"};

}  // namespace

// The PIS or COFINS group from its CST code text and values.
static TNFeXmlWriter::Elemento PisCofins(TNFeXmlWriter& w, const NomesPisCofins& n,
                                         const std::string& cst, Currency vBC, Currency p,
                                         Currency valor, Currency qBCProd, Currency vAliqProd,
                                         bool nfe55, dfe::TFdkTipoCampo taxa, int R) {
    // The code text becomes a number so that ranges can be compared: "07" gives 7. Text without
    // leading digits gives 0, which falls into the last branch, the group for other operations.
    const int codigo = std::atoi(cst.c_str());
    const bool semGrupo = (codigo >= 4 && codigo <= 9) || codigo == 49 || codigo == 99;
    // Models other than 55 may leave the tax out when all its values are zero, except for codes 4
    // to 9, 49 and 99, which are written anyway. On such a model code 07 with zeros gives the NT
    // group and code 01 with zeros gives nothing. Model 55 does not take this exit.
    if (!nfe55 && Zeros({vBC, p, valor, qBCProd, vAliqProd}) && !semGrupo) return nullptr;
    auto e = w.CreateElement(n.grupo);
    const std::string g = n.grupo;
    // The elements are lambdas so that AddNode runs only for those the chosen group contains, at
    // the point where they are appended.
    auto cstNo = [&] {
        return w.AddNode(T::tcStr, n.ids[0], "CST", 2, 2, 1, cst, "Código da situação tributária ");
    };
    auto vbc = [&] {
        return w.AddNode(T::tcDe2, n.ids[1], "vBC", 1, 15, 1, vBC, "Valor da BC do ICMS");
    };
    auto perc = [&] { return w.AddNode(taxa, n.ids[2], n.pTag, 1, R, 1, p, n.pDesc); };
    auto qbc = [&] {
        return w.AddNode(T::tcDe4, n.ids[3], "qBCProd", 1, 16, 1, qBCProd, "BC da CIDE");
    };
    auto aliq = [&] {
        return w.AddNode(T::tcDe4, n.ids[4], "vAliqProd", 1, 15, 1, vAliqProd,
                         "Valor da alíquota (em reais)");
    };
    auto val = [&] { return w.AddNode(T::tcDe2, n.ids[5], n.vTag, 1, 15, 1, valor, n.vDesc); };
    dfe::TFdkXmlNode* inner = nullptr;
    // Codes 1 and 2 are taxed by rate, 3 by quantity and 4 to 9 carry only the CST. In these
    // groups the code alone fixes the elements, whichever values are filled.
    if (codigo == 1 || codigo == 2) {
        inner = e->AppendChild(w.CreateElement(g + "Aliq"));
        inner->AppendChild(cstNo());
        inner->AppendChild(vbc());
        inner->AppendChild(perc());
        inner->AppendChild(val());
    } else if (codigo == 3) {
        inner = e->AppendChild(w.CreateElement(g + "Qtde"));
        inner->AppendChild(cstNo());
        inner->AppendChild(qbc());
        inner->AppendChild(aliq());
        inner->AppendChild(val());
    } else if (codigo >= 4 && codigo <= 9) {
        inner = e->AppendChild(w.CreateElement(g + "NT"));
        inner->AppendChild(cstNo());
    } else {
        // The remaining codes accept either form, so the values decide. Quantity wins: if both
        // forms are filled there is an alert and only qBCProd and vAliqProd are written. With
        // neither filled, the rate form goes out with zeros.
        const bool porAliquota = Positivo(p + vBC), porQuantidade = Positivo(vAliqProd + qBCProd);
        if (porAliquota && porQuantidade) w.wAlerta(n.idOutr, g + "Outr", n.descOutr, n.alertaOutr);
        inner = e->AppendChild(w.CreateElement(g + "Outr"));
        inner->AppendChild(cstNo());
        if (!porQuantidade) {
            inner->AppendChild(vbc());
            inner->AppendChild(perc());
        } else {
            inner->AppendChild(qbc());
            inner->AppendChild(aliq());
        }
        inner->AppendChild(val());
    }
    return e;
}

// PIS-ST or COFINS-ST: the rate form, or the quantity form when it is filled.
static TNFeXmlWriter::Elemento PisCofinsST(TNFeXmlWriter& w, const char* grupo, const char* ids[6],
                                           const char* pTag, const char* pDesc, const char* vTag,
                                           const char* vDesc, const char* indTag,
                                           const char* indDesc, const char* idAlerta,
                                           const char* descAlerta, const char* alerta, Currency vBC,
                                           Currency p, Currency qBCProd, Currency vAliqProd,
                                           Currency valor, const std::string& ind, bool v400,
                                           dfe::TFdkTipoCampo taxa, int R) {
    // The ST group has no CST, so its presence depends on the values alone.
    if (!Algum({vBC, p, qBCProd, vAliqProd, valor})) return nullptr;
    const bool porAliquota = Positivo(p + vBC), porQuantidade = Positivo(vAliqProd + qBCProd);
    if (porAliquota && porQuantidade) w.wAlerta(idAlerta, grupo, descAlerta, alerta);
    // Reached with both sums at zero when only the amount is filled. A vPIS of 10 without base,
    // rate or quantity therefore gives no group, since neither form could be written.
    if (!porAliquota && !porQuantidade) return nullptr;
    auto e = w.CreateElement(grupo);
    // Same precedence as in PisCofins: when both forms are filled, the quantity form is written
    // after the alert.
    if (porQuantidade) {
        e->AppendChild(w.AddNode(T::tcDe4, ids[2], "qBCProd", 1, 16, 1, qBCProd, "BC da CIDE"));
        e->AppendChild(w.AddNode(T::tcDe4, ids[3], "vAliqProd", 1, 15, 1, vAliqProd,
                                 "Valor da alíquota (em reais)"));
    } else {
        e->AppendChild(w.AddNode(T::tcDe2, ids[0], "vBC", 1, 15, 1, vBC, "Valor da BC do ICMS"));
        e->AppendChild(w.AddNode(taxa, ids[1], pTag, 1, R, 1, p, pDesc));
    }
    e->AppendChild(w.AddNode(T::tcDe2, ids[4], vTag, 1, 15, 1, valor, vDesc));
    // Whether the ST amount enters the total of the note is an indicator of layout 4.00; an empty
    // text means it was not informed and leaves the element out.
    if (v400 && !ind.empty())
        e->AppendChild(w.AddNode(T::tcStr, ids[5], indTag, 1, 1, 1, ind, indDesc));
    return e;
}

TNFeXmlWriter::Elemento TNFeXmlWriter::GerarDetImpostoPIS(int i) {
    const TPIS& p = NFe.Det.Items(i).Imposto.PIS;
    // The CST goes in as text because PisCofins serves two taxes whose CST enumerations are
    // different types. The same holds for the COFINS call below.
    return PisCofins(*this, kPIS, cv::CSTPISToStr(p.CST), p.vBC, p.pPIS, p.vPIS, p.qBCProd,
                     p.vAliqProd, Modelo55(), FormatoValor4ou2, FpUsar_tcDe4 ? 7 : 5);
}

TNFeXmlWriter::Elemento TNFeXmlWriter::GerarDetImpostoCOFINS(int i) {
    const TCOFINS& c = NFe.Det.Items(i).Imposto.COFINS;
    return PisCofins(*this, kCOFINS, cv::CSTCOFINSToStr(c.CST), c.vBC, c.pCOFINS, c.vCOFINS,
                     c.qBCProd, c.vAliqProd, Modelo55(), FormatoValor4ou2, FpUsar_tcDe4 ? 7 : 5);
}

TNFeXmlWriter::Elemento TNFeXmlWriter::GerarDetImpostoPISST(int i) {
    const TPISST& p = NFe.Det.Items(i).Imposto.PISST;
    // PisCofinsST reads these ids by index: base, rate, quantity, value per unit, amount and total
    // indicator. The ids for COFINS-ST must keep the same order.
    static const char* ids[6] = {"R02", "R03", "R04", "R05", "R06", "R07"};
    return PisCofinsST(
        *this, "PISST", ids, "pPIS", "Alíquota do PIS (em percentual)", "vPIS", "Valor do PIS",
        "indSomaPISST", "Indica se o valor do PIS ST compõe o valor total da NF-e", "R01",
        "Grupo PIS outras operações",
        "As TAG <vBC> e <pPIS> não podem ser informadas em conjunto com as TAG "
        "<qBCProd> e <vAliqProd>",
        p.vBc, p.pPis, p.qBCProd, p.vAliqProd, p.vPIS, indSomaPISSTToStr(p.indSomaPISST),
        !MenorQue(Versao(), 4.00), FormatoValor4ou2, FpUsar_tcDe4 ? 7 : 5);
}

TNFeXmlWriter::Elemento TNFeXmlWriter::GerarDetImpostoCOFINSST(int i) {
    const TCOFINSST& c = NFe.Det.Items(i).Imposto.COFINSST;
    static const char* ids[6] = {"T02", "T03", "T04", "T05", "T06", "T07"};
    return PisCofinsST(*this, "COFINSST", ids, "pCOFINS", "Alíquota da COFINS (em percentual)",
                       "vCOFINS", "Valor do COFINS", "indSomaCOFINSST",
                       "Indica se o valor da COFINS ST compõe o valor total da NF-e", "T01",
                       "Grupo de COFINS Substituição Tributária",
                       "As TAG <vBC> e <pCOFINS> não podem ser informadas em conjunto com as TAG "
                       "<qBCProd> e <vAliqProd>",
                       c.vBC, c.pCOFINS, c.qBCProd, c.vAliqProd, c.vCOFINS,
                       indSomaCOFINSSTToStr(c.indSomaCOFINSST), !MenorQue(Versao(), 4.00),
                       FormatoValor4ou2, FpUsar_tcDe4 ? 7 : 5);
}

// The service tax group. One positive amount, a municipality code or a service list code is enough
// to write it; without any of them the method returns nullptr.
TNFeXmlWriter::Elemento TNFeXmlWriter::GerarDetImpostoISSQN(int i) {
    const TISSQN& s = NFe.Det.Items(i).Imposto.ISSQN;
    if (!Algum({s.vBC, s.vAliq, s.vISSQN}) && s.cMunFG <= 0 && s.cListServ.empty()) return nullptr;
    const double v = Versao();
    const bool v310 = !MenorQue(v, 3.10);
    const int R = FpUsar_tcDe4 ? 7 : 5;
    Elemento e = CreateElement("ISSQN");
    e->AppendChild(
        AddNode(T::tcDe2, "U02", "vBC", 1, 15, 1, s.vBC, "Valor da Base de Cálculo do ISSQN"));
    e->AppendChild(AddNode(FormatoValor4ou2, "U03", "vAliq", 1, R, 1, s.vAliq, "Alíquota"));
    e->AppendChild(AddNode(T::tcDe2, "U04", "vISSQN", 1, 15, 1, s.vISSQN,
                           "Valor do Imposto sobre Serviço de Qualquer Natureza"));
    e->AppendChild(AddNode(T::tcInt, "U05", "cMunFG", 7, 7, 1, s.cMunFG, "Código do Município FG"));
    // A municipality that fails validation raises an alert but stays in the XML, so the caller has
    // to look at the alerts to notice it.
    if (!dfe::ValidarMunicipio(s.cMunFG))
        wAlerta("U05", "cMunFG", "Código do Município FG", kConteudoInvalido);
    // The code has exactly five characters from 3.10 on, as in 14.01, and three or four without
    // the separator in earlier layouts.
    e->AppendChild(AddNode(T::tcStr, "U06", "cListServ", v310 ? 5 : 3, v310 ? 5 : 4, 1, s.cListServ,
                           "Lista Prestação de Serviços"));
    if (Opcoes().ValidarListaServicos && !s.cListServ.empty()) {
        std::string codigo = s.cListServ;
        // Drops the separator by joining characters 1-2 with characters 4-5: 14.01 becomes 1401
        // and 01.07 becomes 0107, read as 107. The size test keeps substr from throwing on a
        // shorter text.
        if (v310) codigo = codigo.substr(0, 2) + (codigo.size() > 3 ? codigo.substr(3, 2) : "");
        // A code that still contains something other than digits is looked up as 0 instead of by
        // its leading digits.
        const long long numero = dfe::campo::SoDigitos(codigo) ? std::atoll(codigo.c_str()) : 0;
        if (!dfe::ValidarCListServ(static_cast<int>(numero)))
            wAlerta("U06", "cListServ", "Lista Prestação de Serviços", kConteudoInvalido);
    }
    // The taxation code exists only in layouts from 2.00 up to, but not including, 3.00.
    if (!MenorQue(v, 2.00) && MenorQue(v, 3.00))
        e->AppendChild(AddNode(T::tcStr, "U07", "cSitTrib", 1, 1, 1, ISSQNcSitTribToStr(s.cSitTrib),
                               "Código de Tributação do ISSQN"));
    // Deductions, discounts and retention came with 3.10. They are optional, as are the service,
    // place and process fields; the two indicators, indISS and indIncentivo, are required.
    if (v310) {
        e->AppendChild(
            AddNode(T::tcDe2, "U07", "vDeducao", 1, 15, 0, s.vDeducao, "Valor da Dedução"));
        e->AppendChild(
            AddNode(T::tcDe2, "U08", "vOutro", 1, 15, 0, s.vOutro, "Valor Outras Deduções"));
        e->AppendChild(AddNode(T::tcDe2, "U09", "vDescIncond", 1, 15, 0, s.vDescIncond,
                               "Valor Desconto Incondicionado"));
        e->AppendChild(AddNode(T::tcDe2, "U10", "vDescCond", 1, 15, 0, s.vDescCond,
                               "Valor Desconto Condicionado"));
        e->AppendChild(
            AddNode(T::tcDe2, "U12", "vISSRet", 1, 15, 0, s.vISSRet, "Valor Retenção ISS"));
        e->AppendChild(AddNode(T::tcStr, "U13", "indISS", 1, 1, 1, indISSToStr(s.indISS),
                               "Indicador da Exigibilidade do ISS"));
        e->AppendChild(
            AddNode(T::tcStr, "U14", "cServico", 1, 20, 0, s.cServico, "Código do Serviço"));
        e->AppendChild(
            AddNode(T::tcInt, "U15", "cMun", 1, 7, 0, s.cMun, "Código IBGE do município"));
        e->AppendChild(AddNode(T::tcInt, "U16", "cPais", 1, 4, 0, s.cPais, "Código do País"));
        e->AppendChild(
            AddNode(T::tcStr, "U17", "nProcesso", 1, 30, 0, s.nProcesso, "Número do Processo"));
        e->AppendChild(AddNode(T::tcStr, "U18", "indIncentivo", 1, 1, 1,
                               cv::indIncentivoToStr(s.indIncentivo),
                               "Indicador de Incentivo Fiscal"));
    }
    return e;
}

// Makes no test on the values: the element is built with both fields required, so the caller
// decides whether the item is a return.
TNFeXmlWriter::Elemento TNFeXmlWriter::GerarDetDevol(int i) {
    const TDetCollectionItem& det = NFe.Det.Items(i);
    Elemento e = CreateElement("impostoDevol");
    e->AppendChild(AddNode(T::tcDe2, "U51", "pDevol", 1, 5, 1, det.pDevol,
                           "Percentual da Mercadoria Devolvida"));
    Elemento ipi = CreateElement("IPI");
    ipi->AppendChild(
        AddNode(T::tcDe2, "U61", "vIPIDevol", 1, 15, 1, det.vIPIDevol, "Valor do IPI Devolvido"));
    e->AppendChild(std::move(ipi));
    return e;
}

// Hands the elements back through a list because an item can have none or several. The list is
// cleared first, so whatever the caller had in it is lost.
void TNFeXmlWriter::GerarDetProdgCred(int i, Elementos& nodes) {
    nodes.clear();
    const auto& lista = NFe.Det.Items(i).Prod.CredPresumido;
    const int R = FpUsar_tcDe4 ? 7 : 5;
    for (const auto& c : lista) {
        Elemento e = CreateElement("gCred");
        e->AppendChild(
            AddNode(T::tcStr, "I05h", "cCredPresumido", 8, 10, 1, c.cCredPresumido,
                    "Código de Benefício Fiscal de Crédito Presumido na UF aplicado ao item"));
        e->AppendChild(AddNode(FormatoValor4ou2, "I05i", "pCredPresumido", 1, R, 1,
                               c.pCredPresumido, "Percentual do Crédito Presumido"));
        e->AppendChild(AddNode(T::tcDe2, "I05j", "vCredPresumido", 1, 15, 1, c.vCredPresumido,
                               "Valor do Crédito Presumido"));
        nodes.push_back(std::move(e));
    }
    // Exceeding the limit of four only raises an alert; a fifth element is built and stays in the
    // list.
    if (lista.Count() > 4) AlertaOcorrencias("I05g", "gCred", "Quantidade de Documento Fiscal", 4);
}

// The split of ICMS between origin and destination states on interstate sales to final consumers.
// There is no exit without an element: GerarDetImposto calls it only when pICMSInterPart is
// positive, and all the fields are then required.
TNFeXmlWriter::Elemento TNFeXmlWriter::GerarDetImpostoICMSUFDest(int i) {
    const TICMSUFDest& d = NFe.Det.Items(i).Imposto.ICMSUFDest;
    const int R = FpUsar_tcDe4 ? 7 : 5;
    const T taxa = FormatoValor4ou2;
    Elemento e = CreateElement("ICMSUFDest");
    e->AppendChild(AddNode(T::tcDe2, "NA03", "vBCUFDest", 1, 15, 1, d.vBCUFDest,
                           "Valor da BC do ICMS na UF do destinatário"));
    // The separate FCP base exists only from 4.00 and has to stand between the ICMS base and the
    // FCP rate.
    if (!MenorQue(Versao(), 4.00))
        e->AppendChild(AddNode(T::tcDe2, "NA04", "vBCFCPUFDest", 1, 15, 1, d.vBCFCPUFDest,
                               "Valor da BC do ICMS na UF do destinatário"));
    e->AppendChild(AddNode(taxa, "NA05", "pFCPUFDest", 1, R, 1, d.pFCPUFDest,
                           "Alíquota do ICMS realtivo ao Fundo de Combate à Pobreza"));
    e->AppendChild(AddNode(taxa, "NA07", "pICMSUFDest", 1, R, 1, d.pICMSUFDest,
                           "Alíquota interna da UF do destinatário"));
    // The interstate rate keeps two decimals and size 5 even when the other rates of this group
    // use four.
    e->AppendChild(AddNode(T::tcDe2, "NA09", "pICMSInter", 1, 5, 1, d.pICMSInter,
                           "Alíquota interestadual das UF envolvidas"));
    e->AppendChild(AddNode(taxa, "NA11", "pICMSInterPart", 1, R, 1, d.pICMSInterPart,
                           "Percentual provisório de partilha entre os Estados"));
    e->AppendChild(AddNode(T::tcDe2, "NA13", "vFCPUFDest", 1, 15, 1, d.vFCPUFDest,
                           "Valor do ICMS realtivo ao Fundo de Combate à Pobreza"));
    e->AppendChild(AddNode(T::tcDe2, "NA15", "vICMSUFDest", 1, 15, 1, d.vICMSUFDest,
                           "Valor do ICMS de partilha para a UF do destinatário"));
    e->AppendChild(AddNode(T::tcDe2, "NA17", "vICMSUFRemet", 1, 15, 1, d.vICMSUFRemet,
                           "Valor do ICMS de partilha para a UF do remetente"));
    return e;
}

// Builds one observation with its name as an attribute and its text as a child. The element name
// and the catalogue ids are parameters, so one routine serves several kinds of observation.
TNFeXmlWriter::Elemento TNFeXmlWriter::GerarObsCont(const std::string& xCampo,
                                                    const std::string& xTexto, const char* nome,
                                                    const char* idAtributo, const char* idTexto) {
    Elemento e = CreateElement(nome);
    // The attribute is set directly and does not pass through AddNode, so the size checks below
    // have to be made by hand. Control characters are removed here because they have no place in
    // an XML attribute.
    e->SetAttribute("xCampo", dfe::campo::SemCaracteresDeControle(xCampo));
    // The length is measured on the trimmed name, so a name made of blanks counts as empty. Twenty
    // characters pass and twenty-one raise an alert; in both cases the element is still written.
    const size_t tamanho = dfe::campo::Comprimento(Trim(xCampo));
    if (tamanho > 20)
        wAlerta(idAtributo, "xCampo", "Identificação do Campo",
                "Tamanho maior que o máximo permitido");
    else if (tamanho == 0)
        wAlerta(idAtributo, "xCampo", "Identificação do Campo", "Nenhum valor informado");
    e->AppendChild(AddNode(T::tcStr, idTexto, "xTexto", 1, 60, 1, xTexto, "Conteúdo do Campo"));
    return e;
}

TNFeXmlWriter::Elemento TNFeXmlWriter::GerarObsItem(const TobsItem& obs, const char* nome,
                                                    const char* idAtributo, const char* idTexto) {
    return GerarObsCont(obs.xCampo, obs.xTexto, nome, idAtributo, idTexto);
}

// The text decides: an observation with a name but no text is left out, and the element itself
// disappears when neither text is filled. The taxpayer's observation goes before the one for the
// tax authority.
TNFeXmlWriter::Elemento TNFeXmlWriter::GerarDetObsItem(int i) {
    const TDetCollectionItem& det = NFe.Det.Items(i);
    if (det.obsCont.xTexto.empty() && det.obsFisco.xTexto.empty()) return nullptr;
    Elemento e = CreateElement("obsItem");
    if (!det.obsCont.xTexto.empty())
        e->AppendChild(GerarObsItem(det.obsCont, "obsCont", "VA03", "VA04"));
    if (!det.obsFisco.xTexto.empty())
        e->AppendChild(GerarObsItem(det.obsFisco, "obsFisco", "VA06", "VA07"));
    return e;
}

}  // namespace nfe

/*
 * Checks the model on four points: the defaults of a new document, item and payment, the
 * independence of a copied document from its source, the behaviour of a single list, and the fuel
 * description of a vehicle. DocumentoPreenchido builds the sample for the copy test, which changes
 * or clears one side and then reads the other. The sample holds values that differ from the
 * defaults, so a compared group that Assign forgets or shares makes a check fail.
 */
#include "nfe/model/nfe.h"

#include <gtest/gtest.h>

namespace nfe {
namespace {

using platform::Currency;

// The document is const, so the first block reads only what the constructor and the field defaults
// set; the second document exists because New needs one that can change.
TEST(ModeloNFe, DocumentoNovoComSeusPadroes) {
    const TNFe n;
    EXPECT_EQ(n.Emit.EnderEmit.xPais, "BRASIL");
    EXPECT_EQ(n.Emit.EnderEmit.cPais, 1058);
    EXPECT_EQ(n.Dest.EnderDest.xPais, "BRASIL");
    EXPECT_EQ(n.Dest.EnderDest.cPais, 1058);
    EXPECT_EQ(n.Emit.CRT, TfisCRT::crtRegimeNormal);
    EXPECT_EQ(n.infNFe.Versao, 0.0);
    EXPECT_EQ(n.Det.Count(), 0);
    EXPECT_EQ(n.pag.Count(), 0);
    EXPECT_EQ(n.pag.vTroco, Currency());
    EXPECT_EQ(n.Transp.modFrete, TfisModalidadeFrete::mfContaEmitente);
    EXPECT_EQ(n.Transp.Vol.Count(), 0);
    EXPECT_EQ(n.Transp.Reboque.Count(), 0);
    EXPECT_EQ(n.Cobr.Dup.Count(), 0);
    EXPECT_EQ(n.agropecuario.guiaTransito.tpGuia, TtpGuia::tpgNenhum);
    EXPECT_EQ(n.Ide.tpAmb, dfe::TFdkTipoAmbiente::taProducao);
    EXPECT_TRUE(n.procNFe.nProt.empty());
    // The country is the document's default, not the address group's.
    EXPECT_EQ(TenderEmit().cPais, 0);
    EXPECT_TRUE(TEnderDest().xPais.empty());
    // Only the issuer and the recipient get a country from the constructor; the pick-up place
    // keeps 0.
    EXPECT_EQ(n.Retirada.cPais, 0);

    // A new item: empty product and taxes, every group present.
    TNFe m;
    // New returns a reference to the item inside the list, so the checks below read the stored
    // item and not a copy.
    const TDetCollectionItem& item = m.Det.New();
    EXPECT_EQ(item.Prod.indEscala, TfisIndEscala::ieNenhum);
    EXPECT_EQ(item.Prod.IndTot, TfisIndicadorTotal::itSomaTotalNFe);
    // One sum covers eight lists: a count cannot be negative, so a total of 0 means that each of
    // them is empty. A failure does not tell which list was filled.
    EXPECT_EQ(item.Prod.DI.Count() + item.Prod.NVE.Count() + item.Prod.detExport.Count() +
                  item.Prod.rastro.Count() + item.Prod.med.Count() + item.Prod.arma.Count() +
                  item.Prod.CredPresumido.Count() + item.Prod.comb.origComb.Count(),
              0);
    EXPECT_EQ(item.Prod.comb.CIDE.vCIDE, Currency());
    const TICMS& icms = item.Imposto.ICMS;
    EXPECT_EQ(icms.CST, dfe::TCSTIcms::cstVazio);
    EXPECT_EQ(icms.CSOSN, dfe::TCSOSNIcms::csosnVazio);
    EXPECT_EQ(icms.indDeduzDeson, dfe::TIndicadorEx::tieNenhum);
    // The first named value, not the absent code.
    EXPECT_EQ(icms.motDesICMS, TfisMotivoDesoneracaoICMS::mdiTaxi);
    EXPECT_EQ(icms.modBCST, TfisDeterminacaoBaseIcmsST::dbisPrecoTabelado);
    EXPECT_EQ(icms.vICMS, Currency());
    EXPECT_EQ(item.Imposto.IBSCBS.CST, dfe::TCSTIBSCBS::cstNenhum);
    EXPECT_TRUE(item.Imposto.IBSCBS.cClassTrib.empty());
    EXPECT_EQ(item.Imposto.IBSCBS.gIBSCBS.gIBSUF.gDif.pDif, 0.0);
    EXPECT_EQ(item.Imposto.IBSCBS.gCredPresIBSZFM.tpCredPresIBSZFM, TTpCredPresIBSZFM::tcpNenhum);

    // A new payment: no indicator and the absent card brand, both the empty code.
    const TpagCollectionItem& p = m.pag.New();
    EXPECT_EQ(p.indPag, TfisIndicadorPagamento::ipNenhum);
    // The number is checked besides the text further down, so renumbering the enumeration fails
    // here even if the brand still converts to empty text.
    EXPECT_EQ(static_cast<int>(p.tBand), 255);
    EXPECT_EQ(p.tPag, TfisFormaPagamento::fpDinheiro);
    EXPECT_EQ(IndpagToStr(p.indPag), "");
    EXPECT_EQ(BandeiraCartaoToStr(p.tBand), "");

    // The state IBS, the municipal IBS and the CBS have groups of their own.
    TIBSCBS g;
    // Only the state group and the IBS credit are filled; their siblings must still read 0, which
    // they would not if two of these names led to the same storage.
    g.gIBSCBS.gIBSUF.gDif.pDif = 10;
    g.gIBSCBS.gIBSUF.gRed.pRedAliq = 20;
    g.gCredPresOper.gIBSCredPres.vCredPres = 1;
    EXPECT_EQ(g.gIBSCBS.gCBS.gDif.pDif, 0.0);
    EXPECT_EQ(g.gIBSCBS.gIBSMun.gDif.pDif, 0.0);
    EXPECT_EQ(g.gIBSCBS.gIBSMun.gRed.pRedAliq, 0.0);
    EXPECT_EQ(g.gCredPresOper.gCBSCredPres.vCredPres, 0.0);
}

// A document with something in every kind of group and list.
TNFe DocumentoPreenchido() {
    TNFe n;
    n.infNFe.Versao = 4.0;
    n.Ide.nNF = 123;
    n.Ide.NFref.New().refNFe = "35000000000000000000550010000000011000000010";
    n.Ide.gPagAntecipado.New().refNFe = "chave";
    n.Emit.xNome = "Emitente";
    n.autXML.New().CNPJCPF = "12345678000195";
    TDetCollectionItem& item = n.Det.New();
    item.Prod.cProd = "P1";
    item.Prod.qCom = Currency::DeDouble(2.5);
    // The additions sit in a list inside an import declaration, itself in a list inside an item of
    // Det: three levels of lists that a copy has to follow. Their numbers 1 and 2 also let the
    // test see the order.
    TDICollectionItem& di = item.Prod.DI.New();
    di.nDi = "DI1";
    di.adi.New().nAdicao = 1;
    di.adi.New().nAdicao = 2;
    item.Prod.comb.origComb.New().pOrig = Currency(100);
    item.Prod.CredPresumido.New().cCredPresumido = "CP";
    item.Imposto.ICMS.vICMS = Currency(18);
    item.Imposto.IBSCBS.CST = dfe::TCSTIBSCBS::cst200;
    item.Imposto.IBSCBS.gIBSCBS.gIBSUF.gDif.pDif = 12.5;
    item.Imposto.IBSCBS.gIBSCBS.gCBS.gRed.pAliqEfet = 0.9;
    item.Imposto.IBSCBS.gIBSCBSMono.gMonoPadrao.qBCMono = 3;
    item.Imposto.IBSCBS.gCredPresOper.gCBSCredPres.vCredPres = 7;
    n.Total.IBSCBSTot.gIBS.gIBSUFTot.vDif = 4;
    n.Total.IBSCBSTot.gMono.vIBSMono = 5;
    n.Transp.Vol.New().Lacres.New().nLacre = "L1";
    n.Cobr.Dup.New().nDup = "001";
    n.pag.New().vPag = Currency(10);
    n.pag.New().tPag = TfisFormaPagamento::fpPagamentoInstantaneo;
    // The change belongs to the payment list itself and to none of its items, so a copy that took
    // over only the items would lose it.
    n.pag.vTroco = Currency(5);
    n.InfAdic.obsCont.New().xCampo = "campo";
    n.cana.fordia.New().dia = 1;
    n.agropecuario.defensivo.New().nReceituario = "R1";
    n.signature.DigestValue = "digest";
    n.procNFe.nProt = "135000000000001";
    n.procNFe.XML_prot = "<protNFe/>";
    return n;
}

// Runs in four steps that build on each other: copy and compare, change the copy and read the
// source, clear the source and read the copy, then construct a third document from the copy.
TEST(ModeloNFe, CopiaProfundaIndependenteDaOrigem) {
    TNFe origem = DocumentoPreenchido();
    TNFe copia;
    copia.Det.New();  // former items are gone after Assign
    copia.Assign(origem);

    // ASSERT stops the test here when the count is wrong; the indexing that follows would
    // otherwise reach for an item that does not exist.
    ASSERT_EQ(copia.Det.Count(), 1);
    const TDetCollectionItem& item = copia.Det[0];
    EXPECT_EQ(item.Prod.cProd, "P1");
    ASSERT_EQ(item.Prod.DI.Count(), 1);
    ASSERT_EQ(item.Prod.DI[0].adi.Count(), 2);
    EXPECT_EQ(item.Prod.DI[0].adi[1].nAdicao, 2);
    EXPECT_EQ(item.Imposto.IBSCBS.CST, dfe::TCSTIBSCBS::cst200);
    EXPECT_EQ(item.Imposto.IBSCBS.gIBSCBS.gIBSUF.gDif.pDif, 12.5);
    EXPECT_EQ(item.Imposto.IBSCBS.gCredPresOper.gCBSCredPres.vCredPres, 7.0);
    EXPECT_EQ(copia.Total.IBSCBSTot.gIBS.gIBSUFTot.vDif, 4.0);
    ASSERT_EQ(copia.pag.Count(), 2);
    EXPECT_EQ(copia.pag.vTroco, Currency::DeDouble(5.0));
    EXPECT_EQ(copia.pag[1].tPag, TfisFormaPagamento::fpPagamentoInstantaneo);
    EXPECT_EQ(copia.signature.DigestValue, "digest");
    EXPECT_EQ(copia.procNFe.nProt, "135000000000001");
    EXPECT_EQ(copia.procNFe.XML_prot, "<protNFe/>");
    EXPECT_EQ(copia.Transp.Vol[0].Lacres[0].nLacre, "L1");

    // Changing the copy leaves the source alone, down to the IBS/CBS leaves.
    TDetCollectionItem& mutavel = copia.Det[0];
    mutavel.Imposto.IBSCBS.gIBSCBS.gIBSUF.gDif.pDif = 99;
    mutavel.Imposto.IBSCBS.gIBSCBSMono.gMonoPadrao.qBCMono = 99;
    // The copy now has three additions under this declaration, while the source must still count
    // two.
    mutavel.Prod.DI[0].adi.New();
    mutavel.Prod.comb.origComb[0].pOrig = Currency(1);
    copia.Total.IBSCBSTot.gMono.vIBSMono = 99;
    copia.pag[0].vPag = Currency(1);
    copia.pag.vTroco = Currency(1);
    copia.Ide.NFref[0].refNFe.clear();
    copia.procNFe.nProt = "outro";
    const TDetCollectionItem& fonte = origem.Det[0];
    EXPECT_EQ(fonte.Imposto.IBSCBS.gIBSCBS.gIBSUF.gDif.pDif, 12.5);
    EXPECT_EQ(fonte.Imposto.IBSCBS.gIBSCBSMono.gMonoPadrao.qBCMono, 3.0);
    EXPECT_EQ(fonte.Prod.DI[0].adi.Count(), 2);
    EXPECT_EQ(fonte.Prod.comb.origComb[0].pOrig, Currency(100));
    EXPECT_EQ(origem.Total.IBSCBSTot.gMono.vIBSMono, 5.0);
    EXPECT_EQ(origem.pag[0].vPag, Currency(10));
    EXPECT_EQ(origem.pag.vTroco, Currency(5));
    EXPECT_FALSE(origem.Ide.NFref[0].refNFe.empty());
    EXPECT_EQ(origem.procNFe.nProt, "135000000000001");

    // Clearing the source's lists leaves the copy's items in place.
    origem.Det.Clear();
    origem.pag.Clear();
    origem.autXML.Clear();
    EXPECT_EQ(copia.Det.Count(), 1);
    EXPECT_EQ(copia.pag.Count(), 2);
    EXPECT_EQ(copia.autXML[0].CNPJCPF, "12345678000195");

    // The copy constructor is the same deep copy.
    const TNFe outra(copia);
    // outra was built while this value was 7; setting it to 0 in the copy afterwards must not
    // reach it.
    copia.Det[0].Imposto.IBSCBS.gCredPresOper.gCBSCredPres.vCredPres = 0;
    EXPECT_EQ(outra.Det[0].Imposto.IBSCBS.gCredPresOper.gCBSCredPres.vCredPres, 7.0);
}

// What the copy relies on: items of a list stay where New put them, and a
// list assigned from another holds copies of its items, in order, and none
// of its former ones.
TEST(ModeloNFe, CopiaDeUmaLista) {
    TDupCollection l;
    TDupCollectionItem& a = l.New();
    a.nDup = "1";
    // Add appends an item as New does, and the item comes with its fields at their defaults.
    EXPECT_TRUE(l.Add().nDup.empty());
    // The list grows from 2 to 102 items while the reference to the first is held. The text and
    // the address checked next show that growth did not move that item.
    for (int i = 0; i < 100; ++i) l.New();
    EXPECT_EQ(a.nDup, "1");
    EXPECT_EQ(&l[0], &a);

    TDupCollection origem;
    origem.New().nDup = "A";
    origem.New().nDup = "B";
    // The 102 former items give way to the two of the source.
    l.Assign(origem);
    ASSERT_EQ(l.Count(), 2);
    EXPECT_EQ(l[0].nDup, "A");
    EXPECT_EQ(l[1].nDup, "B");
    // Different addresses show that the items were copied and not shared.
    EXPECT_NE(&l[0], &origem[0]);
    l.Clear();
    EXPECT_EQ(origem.Count(), 2);
}

// A known code gives the code, a dash and the text, as "02" gives "02 - GASOLINA". A code without
// a description, numeric like "19" or not like "X", comes back alone, with no dash.
TEST(ModeloNFe, DescricaoDoCombustivelDoVeiculo) {
    TveicProd v;
    v.tpComb = "02";
    EXPECT_EQ(v.CombDescricao(), "02 - GASOLINA");
    v.tpComb = "18";
    EXPECT_EQ(v.CombDescricao(), "18 - GASOLINA/ELETRICO");
    v.tpComb = "19";
    EXPECT_EQ(v.CombDescricao(), "19");
    v.tpComb = "X";
    EXPECT_EQ(v.CombDescricao(), "X");
}

}  // namespace
}  // namespace nfe

/*
 * Checks the in-memory manifest by itself, with no XML involved. The first case reads the defaults
 * of a new TMDFe and of items freshly added to its lists; the second builds a chain from an
 * unloading town down to a seal, then clears the source and looks at a copy taken before.
 */
#include "mdfe/model/mdfe.h"

#include <gtest/gtest.h>

namespace mdfe {
namespace {

TEST(ModeloMDFe, UmManifestoNovoTemOsGruposVaziosEOsPadroes) {
    TMDFe m;
    EXPECT_EQ(m.Ide.indCanalVerde, TIndicador::tiNao);
    EXPECT_EQ(m.Ide.indCarregaPosterior, TIndicador::tiNao);
    EXPECT_EQ(m.Ide.modal, TModalMDFe::moRodoviario);
    EXPECT_EQ(m.Ide.tpAmb, TFdkTipoAmbiente::taProducao);
    EXPECT_EQ(m.Ide.tpEmis, TFdkTipoEmissao::teNormal);
    EXPECT_EQ(m.Ide.infMunCarrega.Count(), 0);
    EXPECT_EQ(m.infDoc.infMunDescarga.Count(), 0);
    EXPECT_EQ(m.rodo.infANTT.valePed.categCombVeic, TcategCombVeic::tcNenhum);
    EXPECT_EQ(m.procMDFe.Versao, "3.00");
    EXPECT_EQ(m.procMDFe.tagGrupo, "mdfeProc");
    EXPECT_EQ(m.procMDFe.tagDFe, "MDFe");
    EXPECT_EQ(m.procMDFe.NameSpace, "xmlns=\"http://www.portalfiscal.inf.br/mdfe\"");
    EXPECT_TRUE(m.procMDFe.nProt.empty());

    // The defaults of a new payment differ from flag to flag: high performance starts at yes,
    // advance anticipation at no.
    auto& pag = m.rodo.infANTT.infPag.New();
    EXPECT_EQ(pag.indAntecipaAdiant, TIndicador::tiNao);
    EXPECT_EQ(pag.indAltoDesemp, TIndicador::tiSim);
    EXPECT_EQ(pag.tpAntecip, TtpAntecip::taNenhum);

    auto& mun = m.infDoc.infMunDescarga.New();
    auto& cte = mun.infCTe.New();
    EXPECT_EQ(cte.indPrestacaoParcial, TIndicadorEx::tieNenhum);
    EXPECT_EQ(cte.infEntregaParcial.qtdTotal, 0);
    EXPECT_EQ(cte.infNFePrestParcial.Count(), 0);
    EXPECT_EQ(
        mun.infNF.Count() + mun.infNFe.Count() + mun.infCT.Count() + mun.infMDFeTransp.Count(), 0);
}

TEST(ModeloMDFe, ListasAcrescentamNoFimELimpamTudoAbaixo) {
    TMDFe m;
    auto& a = m.infDoc.infMunDescarga.New();
    auto& b = m.infDoc.infMunDescarga.Add();
    EXPECT_EQ(&m.infDoc.infMunDescarga.Items(m.infDoc.infMunDescarga.Count() - 1), &b);
    EXPECT_NE(&a, &b);
    // The reference a is used after Add has grown the list, so items must keep their address when
    // others are added.
    a.infNFe.New().infUnidTransp.New().infUnidCarga.New().lacUnidCarga.New().nLacre = "L1";
    EXPECT_EQ(
        a.infNFe.Items(0).infUnidTransp.Items(0).infUnidCarga.Items(0).lacUnidCarga.Items(0).nLacre,
        "L1");
    TMDFe copia = m;  // a deep copy shares nothing
    m.infDoc.infMunDescarga.Clear();
    EXPECT_EQ(m.infDoc.infMunDescarga.Count(), 0);
    // The copy was taken before Clear, so its town still holds one transport unit.
    EXPECT_EQ(copia.infDoc.infMunDescarga.Items(0).infNFe.Items(0).infUnidTransp.Count(), 1);
}

}  // namespace
}  // namespace mdfe

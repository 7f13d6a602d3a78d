#include "sat/model/cfe_r.h"

#include <gtest/gtest.h>

#include <string>

#include "sat/model/cfe.h"

namespace sat {
namespace {

Currency C(int64_t decimilesimos) {
    return Currency::DeBruto(decimilesimos);
}

const char* const kEntrada =
    "<CFe><infCFe versaoDadosEnt=\"0.08\"><ide><CNPJ>16716114000172</CNPJ>"
    "<signAC>AC</signAC><numeroCaixa>002</numeroCaixa></ide>"
    "<emit><CNPJ>14200166000166</CNPJ><IE>111111111111</IE><indRatISSQN>N</indRatISSQN></emit>"
    "<dest/><det nItem=\"1\"><prod><cProd>1</cProd><xProd>A</xProd><CEST>0202400</CEST>"
    "<CFOP>5102</CFOP><uCom>UN</uCom><qCom>1,5</qCom><vUnCom>2.345</vUnCom><indRegra>T</indRegra>"
    "</prod><imposto><PIS><PISAliq><CST>02</CST><vBC>1.00</vBC><pPIS>0.0165</pPIS></PISAliq></PIS>"
    "<PISST><vBC>3.00</vBC><pPIS>0.0100</pPIS></PISST></imposto></det>"
    "<det nItem=\"2\"><prod><cProd>2</cProd></prod></det>"
    "<total/><pgto><MP><cMP>17</cMP><vMP>5.00</vMP><cAut>99</cAut></MP></pgto></infCFe></CFe>";

TEST(CFeLeitura, TextoDeEntradaLidoSobreODocumento) {
    TCFe cfe;
    cfe.Emit.xNome = "Mantido";
    cfe.ide.cUF = 35;
    cfe.SetXMLString(kEntrada);
    EXPECT_EQ(cfe.ide.tpAmb, dfe::TFdkTipoAmbiente::taProducao);  // no tpAmb in the text
    EXPECT_EQ(cfe.ide.cUF, 0);
    EXPECT_EQ(cfe.Emit.xNome, "Mantido");
    EXPECT_EQ(cfe.Emit.indRatISSQN, dfe::TindRatISSQN::irNao);
    EXPECT_EQ(cfe.infCFe.versaoDadosEnt, kVersao008);
    ASSERT_EQ(cfe.Det.Count(), 2);
    EXPECT_EQ(cfe.Det[0].nItem, 1);
    EXPECT_EQ(cfe.Det[1].nItem, 2);
    const auto& p = cfe.Det[0].Prod;
    EXPECT_EQ(p.qCom, C(15000));    // "," read as the decimal point
    EXPECT_EQ(p.vUnCom, C(23450));  // exactly, as fixed point
    EXPECT_TRUE(p.EhCombustivel);
    // versao (not versaoDadosEnt) keys the reading rules: 0 here.
    EXPECT_EQ(p.CEST, "");
    EXPECT_EQ(cfe.Pagto[0].cAut, "");
    EXPECT_EQ(cfe.Pagto[0].cMP, dfe::TCodigoMP::mpPagamentoInstantaneo);
    const auto& imp = cfe.Det[0].Imposto;
    EXPECT_EQ(imp.PIS.CST, dfe::TCSTPis::pis02);
    EXPECT_EQ(imp.PIS.pPIS, C(165));
    EXPECT_EQ(imp.PISST.vBc, C(30000));
    EXPECT_EQ(imp.PISST.pPis, C(100));

    // Read again without clearing: the lists grow.
    cfe.SetXMLString(kEntrada);
    EXPECT_EQ(cfe.Det.Count(), 4);
    EXPECT_EQ(cfe.Pagto.Count(), 2);
}

TEST(CFeLeitura, VersaoDoDocumentoLigaCESTECAut) {
    std::string texto = kEntrada;
    texto.replace(texto.find("versaoDadosEnt"), 0, "versao=\"0.09\" ");
    TCFe cfe;
    cfe.SetXMLString(texto);
    EXPECT_EQ(cfe.Det[0].Prod.CEST, "0202400");
    EXPECT_EQ(cfe.Pagto[0].cAut, "99");
}

TEST(CFeLeitura, CompletoComApostrofosSubstituiODocumento) {
    TCFe cfe;
    cfe.Emit.xNome = "Outro";
    cfe.Det.New();
    cfe.SetXMLString(
        "<CFe><infCFe Id='CFe35210814200166000166599000238700000482452078' versao='0.08' "
        "versaoSB='030014'><ide><nserieSAT>900023870</nserieSAT><dEmi>20210812</dEmi>"
        "<hEmi>154540</hEmi><tpAmb>1</tpAmb></ide><det nItem='7'><prod><cProd>1</cProd></prod>"
        "</det><total><vCFe>3.40</vCFe></total><det nItem='8'></det></infCFe></CFe>");
    EXPECT_EQ(cfe.infCFe.ID, "35210814200166000166599000238700000482452078");
    EXPECT_EQ(cfe.infCFe.versao, kVersao008);
    EXPECT_EQ(cfe.infCFe.versaoSB, 30014);
    EXPECT_EQ(cfe.Emit.xNome, "");
    EXPECT_EQ(cfe.ide.tpAmb, dfe::TFdkTipoAmbiente::taProducao);
    EXPECT_EQ(cfe.ide.dhEmi, platform::EncodeDateTime(2021, 8, 12, 15, 45, 40));
    ASSERT_EQ(cfe.Det.Count(), 1);  // the item after total is not read
    EXPECT_EQ(cfe.Det[0].nItem, 7);
    EXPECT_EQ(cfe.Total.vCFe, C(34000));
}

TEST(CFeLeitura, NumeroDeItemOuDataInvalidosLevantam) {
    for (const char* texto :
         {"<CFe><infCFe><det nItem=\"um\"></det><total/></infCFe></CFe>",
          "<CFe><infCFe><ide><nserieSAT>1</nserieSAT><dEmi>20211332</dEmi></ide></infCFe></CFe>",
          "<CFe><infCFe><ide><hEmi>256000</hEmi></ide></infCFe></CFe>",
          // Tags that do not close (found by fuzzing): read by text, the number
          // would be one the writer cannot write back.
          "<CFe><infCFe><ide><nserieSAT>1</nserieSAT><nCFe>000048</fCFe></ide></infCFe></CFe>"}) {
        TCFe cfe;
        EXPECT_ANY_THROW(cfe.SetXMLString(texto)) << texto;
        EXPECT_EQ(cfe.XMLOriginal(), "") << texto;
    }
}

// A document's bytes that are not UTF-8 (a point of sale's 8-bit code page)
// become UTF-8 text in the model; XMLOriginal keeps the bytes.
TEST(CFeLeitura, TextoEmCodigoDePagina8Bits) {
    const std::string texto =
        "<CFe><infCFe><dest><xNome>Jos\xE9 \x80</xNome></dest></infCFe></CFe>";
    TCFe cfe;
    cfe.SetXMLString(texto);
    EXPECT_EQ(cfe.Dest.xNome, "José €");
    EXPECT_EQ(cfe.XMLOriginal(), texto);
}

}  // namespace
}  // namespace sat

/*
 * Checks the cancellation document in three ways: the exact text of the device-input form, chosen
 * parts of the complete form with its alerts, and what reading and ClearSessao erase or keep. The
 * tests start from the same small document built by Cancelamento and change only what they need.
 */
#include "sat/model/cfe_canc.h"

#include <gtest/gtest.h>

#include <string>

#include "sat/model/cfe_canc_w.h"

namespace sat {
namespace {

const char* const kChave = "CFe35210814200166000166599000238290000391066135";

TCFeCanc Cancelamento(Currency versao) {
    TCFeCanc c;
    c.infCFe.versao = versao;
    c.infCFe.chCanc = kChave;
    c.ide.CNPJ = "16716114000172";
    c.ide.signAC = "AC";
    c.ide.numeroCaixa = 1;
    return c;
}

TEST(CFeCancelamento, FormaDeEntrada) {
    TCFeCanc c = Cancelamento(kVersao008);
    // The input form has neither versao nor Id, keeps emit, dest and total as empty groups, and
    // writes terminal 1 as 001.
    EXPECT_EQ(c.GerarXML(true),
              std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><CFeCanc><infCFe chCanc=\"") +
                  kChave +
                  "\"><ide><CNPJ>16716114000172</CNPJ><signAC>AC</signAC>"
                  "<numeroCaixa>001</numeroCaixa></ide><emit></emit><dest></dest><total></total>"
                  "</infCFe></CFeCanc>");
    EXPECT_EQ(c.GetAsXMLString(), c.XMLOriginal());

    // Below 0.07 the buyer goes with the input.
    TCFeCanc antigo = Cancelamento(Currency::DeBruto(600));
    // Eleven digits must come out as CPF, where the fourteen of ide.CNPJ come out as CNPJ.
    antigo.Dest.CNPJCPF = "10123485983";
    EXPECT_NE(antigo.GerarXML(true).find("<dest><CPF>10123485983</CPF></dest>"), std::string::npos);
}

TEST(CFeCancelamento, FormaCompleta) {
    TCFeCanc c = Cancelamento(kVersao008);
    c.infCFe.ID = "35210814200166000166599000238290000408855230";
    c.ide.cNF = 42;
    // The name has 21 characters: it must still be written whole, with an alert recorded for its
    // length.
    c.InfAdic.obsFisco.New() = {"01234567890123456789X", "texto"};
    TCFeCancW w(c);
    w.GerarXml(false);
    const std::string& xml = w.Gerador.ArquivoFormatoXML;
    // The two spaces between the attributes are part of the expected text, and the Id regains the
    // CFe prefix that infCFe.ID lacks.
    EXPECT_NE(xml.find(std::string("<infCFe versao=\"0.08\"  Id=\"CFe"
                                   "35210814200166000166599000238290000408855230\"  chCanc=\"") +
                       kChave + "\">"),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<cNF>000042</cNF>"), std::string::npos);
    EXPECT_NE(xml.find("<infAdic><obsFisco xCampo=\"01234567890123456789X\">"), std::string::npos);
    bool alerta = false;
    for (const auto& a : w.Gerador.ListaDeAlertas)
        alerta |=
            a.find("ID:ZA02/xCampo(Identificação do campo) - Tamanho maior") != std::string::npos;
    EXPECT_TRUE(alerta);
}

TEST(CFeCancelamento, LeituraLimpaODocumento) {
    TCFeCanc c = Cancelamento(kVersao008);
    c.Total.vCFe = Currency::DeBruto(10000);
    // This text has no infCFe or total group, so the values set above can vanish only if reading
    // clears the document first.
    c.SetXMLString("<CFeCanc><ide><numeroCaixa>3</numeroCaixa></ide></CFeCanc>");
    EXPECT_EQ(c.infCFe.versao, Currency());
    EXPECT_EQ(c.infCFe.chCanc, "");
    EXPECT_EQ(c.Total.vCFe, Currency());
    EXPECT_EQ(c.ide.numeroCaixa, 3);

    // ClearSessao keeps the link to the sale and the terminal.
    TCFeCanc s = Cancelamento(kVersao008);
    // A value other than zero makes the reset visible.
    s.ide.cNF = 5;
    s.ClearSessao();
    EXPECT_EQ(s.infCFe.chCanc, kChave);
    EXPECT_EQ(s.ide.numeroCaixa, 1);
    EXPECT_EQ(s.ide.cNF, 0);
}

}  // namespace
}  // namespace sat

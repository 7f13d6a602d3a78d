/*
 * Exercises the TCFe model and its writer by filling documents in code and searching the XML they
 * give for fragments. Venda supplies a fresh one-item sale that a case then alters, Escrever runs
 * TCFeW over it and hands back the XML and, when wanted, the alerts, and Contem and TemAlerta do
 * the searching. The bool passed to Escrever, GerarXml and GerarXML picks the form: true for the
 * device input, false for the complete document. Tests that save, load or read back go through
 * TCFe itself, whose GerarXML puts the XML declaration in front of the text.
 */
#include "sat/model/cfe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/util/data_hora.h"
#include "platform/xml/documento.h"
#include "sat/model/cfe_w.h"

namespace sat {
namespace {

using dfe::TCodigoMP;
using dfe::TCSOSNIcms;
using dfe::TCSTCofins;
using dfe::TCSTIcms;
using dfe::TCSTPis;
using dfe::TRegTrib;
using platform::EncodeDate;
using platform::EncodeDateTime;
using platform::EncodeTime;

// Amounts are raw ten-thousandths, so C(34000) is 3.40 and C(165) is 0.0165.
Currency C(int64_t decimilesimos) {
    return Currency::DeBruto(decimilesimos);
}

bool Contem(const std::string& texto, const std::string& parte) {
    return texto.find(parte) != std::string::npos;
}

// A sale of one item as a point of sale fills it.
TCFe Venda(Currency versaoDadosEnt = kVersao008) {
    // Only versaoDadosEnt is set, the version the writer's rules look at; infCFe.versao stays 0
    // and comes out as 0.00 in the complete form. The payment equals quantity times price, 1 x
    // 3.40, and keeps its default cMP, which is written as 01.
    TCFe cfe;
    cfe.infCFe.versaoDadosEnt = versaoDadosEnt;
    cfe.ide.CNPJ = "16716114000172";
    cfe.ide.signAC = "SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT";
    cfe.ide.numeroCaixa = 1;
    cfe.Emit.CNPJ = "14200166000166";
    cfe.Emit.IE = "111.111.111.111";
    cfe.Emit.cRegTrib = TRegTrib::RTRegimeNormal;
    auto& item = cfe.Det.New();
    item.nItem = 1;
    item.Prod.cProd = "00016";
    item.Prod.xProd = "Abacaxi";
    item.Prod.CFOP = "5102";
    item.Prod.uCom = "UN";
    item.Prod.qCom = C(10000);
    item.Prod.vUnCom = C(34000);
    item.Imposto.ICMS.CST = TCSTIcms::cst00;
    item.Imposto.ICMS.pICMS = C(40000);
    item.Imposto.PIS.CST = TCSTPis::pis49;
    item.Imposto.COFINS.CST = TCSTCofins::cof49;
    auto& mp = cfe.Pagto.New();
    mp.vMP = C(34000);
    return cfe;
}

std::string Escrever(TCFe& cfe, bool entrada, std::vector<std::string>* alertas = nullptr) {
    // The document comes in by non-const reference because writing changes it: the writer stores
    // the indRegra it chose in the items. The alerts are copied out while w, which holds them,
    // still exists.
    TCFeW w(cfe);
    w.GerarXml(entrada);
    if (alertas) *alertas = w.Gerador.ListaDeAlertas;
    return w.Gerador.ArquivoFormatoXML;
}

bool TemAlerta(const std::vector<std::string>& alertas, const std::string& parte) {
    for (const auto& a : alertas)
        if (Contem(a, parte)) return true;
    return false;
}

TEST(CFeModelo, DataEHoraEmQualquerOrdem) {
    for (bool dataPrimeiro : {true, false}) {
        // Each setter must replace only its own half of dhEmi. The first round hands dEmi a stray
        // 23:59 and hEmi a stray date in 2000, and both have to be dropped; the second sets the
        // time while there is no date yet.
        fisCFe::Tide ide;
        if (dataPrimeiro) {
            ide.dEmi(EncodeDateTime(2024, 3, 5, 23, 59, 0));
            ide.hEmi(EncodeDateTime(2000, 1, 1, 10, 15, 30));
        } else {
            ide.hEmi(EncodeTime(10, 15, 30));
            ide.dEmi(EncodeDate(2024, 3, 5));
        }
        EXPECT_DOUBLE_EQ(ide.dhEmi, EncodeDateTime(2024, 3, 5, 10, 15, 30)) << dataPrimeiro;
    }
}

TEST(CFeModelo, ClearSessaoGuardaOTerminalEClearTudo) {
    TCFe cfe = Venda();
    cfe.Pagto.vTroco = C(5000);
    cfe.ide.nCFe = 34;
    cfe.IdentarXML = true;
    // ClearSessao drops what belongs to one sale (items, payments, change, nCFe) and keeps what
    // stays with the terminal: the emitter, signAC, numeroCaixa and versaoDadosEnt.
    cfe.ClearSessao();
    EXPECT_EQ(cfe.Emit.CNPJ, "14200166000166");
    EXPECT_EQ(cfe.ide.signAC, "SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT");
    EXPECT_EQ(cfe.ide.numeroCaixa, 1);
    EXPECT_EQ(cfe.infCFe.versaoDadosEnt, kVersao008);
    EXPECT_EQ(cfe.ide.nCFe, 0);
    EXPECT_EQ(cfe.Det.Count(), 0);
    EXPECT_EQ(cfe.Pagto.Count(), 0);
    EXPECT_EQ(cfe.Pagto.vTroco, Currency());

    // Clear drops the terminal's data too. Its defaults are choices, not blanks: tpAmb returns to
    // homologação and cRegTrib to Simples Nacional, so an emitter under the normal regime has to
    // be set again.
    cfe.Clear();
    EXPECT_EQ(cfe.Emit.CNPJ, "");
    EXPECT_EQ(cfe.Emit.cRegTrib, TRegTrib::RTSimplesNacional);
    EXPECT_EQ(cfe.ide.tpAmb, dfe::TFdkTipoAmbiente::taHomologacao);
    EXPECT_EQ(cfe.infCFe.versaoDadosEnt, Currency());
    EXPECT_TRUE(cfe.IdentarXML);  // options survive
}

TEST(CFeModelo, XMLOriginalGuardaOTextoLidoOuGerado) {
    TCFe cfe = Venda();
    const std::string entrada = cfe.GerarXML(true);
    EXPECT_EQ(entrada.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?><CFe>", 0), 0u);
    // GetAsXMLString returns the text stored by the last generation or reading instead of writing
    // a new one, so here it gives the input form.
    EXPECT_EQ(cfe.GetAsXMLString(), entrada);  // not the complete form

    TCFe lido;
    const std::string texto =
        "<CFe><infCFe versaoDadosEnt=\"0.08\"><ide><numeroCaixa>7</numeroCaixa>"
        "</ide></infCFe></CFe>";
    lido.SetXMLString(texto);
    // Changing a field after a reading does not touch the stored text; a caller who wants the
    // change in the XML must call GerarXML.
    lido.ide.numeroCaixa = 9;
    EXPECT_EQ(lido.GetAsXMLString(), texto);
    // A text the reader refuses leaves the former one.
    EXPECT_ANY_THROW(
        lido.SetXMLString("<CFe><infCFe><det nItem=\"x\"></det><total/></infCFe></CFe>"));
    EXPECT_EQ(lido.XMLOriginal(), texto);
}

TEST(CFeModelo, ArquivoGravadoELido) {
    const std::string pasta = ::testing::TempDir();
    TCFe cfe = Venda();
    const std::string caminho = pasta + "/cfe_teste.xml";
    // Nothing was generated before, so SaveToFile has to produce the text itself; the comparison
    // below shows that what it writes is also what it keeps as XMLOriginal.
    ASSERT_TRUE(cfe.SaveToFile(caminho));
    EXPECT_EQ(cfe.NomeArquivo, caminho);
    TCFe lido;
    ASSERT_TRUE(lido.LoadFromFile(caminho));
    EXPECT_EQ(lido.XMLOriginal(), cfe.XMLOriginal());
    EXPECT_EQ(lido.NomeArquivo, caminho);
    EXPECT_EQ(lido.Det[0].Prod.xProd, "Abacaxi");
    // Missing folders are not created.
    EXPECT_ANY_THROW(cfe.SaveToFile(pasta + "/nao/existe/cfe.xml"));
}

TEST(CFeEscrita, FormaDeEntradaSoComOsDadosDoAplicativo) {
    TCFe cfe = Venda();
    // These values are filled, so their absence from the first XML comes from the input form and
    // not from emptiness: cUF, nCFe, vProd, vCFe and vTroco return in the complete form further
    // down.
    cfe.ide.cUF = 35;
    cfe.ide.nCFe = 12;
    cfe.Det[0].Prod.vProd = C(34000);
    cfe.Total.vCFe = C(34000);
    cfe.Total.ICMSTot.vProd = C(34000);
    cfe.Pagto.vTroco = C(1000);
    const std::string xml = Escrever(cfe, true);
    EXPECT_EQ(xml.rfind("<CFe><infCFe versaoDadosEnt=\"0.08\"><ide><CNPJ>16716114000172</CNPJ>", 0),
              0u)
        << xml;
    // The entry for versao includes the equals sign, so versaoDadosEnt, which must be present,
    // does not match it.
    for (const char* ausente : {"<cUF>", "<nCFe>", "<vProd>", "<vItem>", "<ICMSTot>", "<vCFe>",
                                "<vTroco>", "<vICMS>", "<cRegTrib>", "versao=\""})
        EXPECT_FALSE(Contem(xml, ausente)) << ausente;
    EXPECT_TRUE(Contem(xml, "<numeroCaixa>001</numeroCaixa>"));
    EXPECT_TRUE(Contem(xml, "<IE>111111111111</IE>"));
    EXPECT_TRUE(Contem(xml, "<ICMS00><Orig>0</Orig><CST>00</CST><pICMS>4.00</pICMS></ICMS00>"));

    const std::string completo = Escrever(cfe, false);
    for (const char* presente :
         {"versao=\"0.00\"", "<cUF>35</cUF>", "<nCFe>000012</nCFe>", "<vProd>3.40</vProd>",
          "<vCFe>3.40</vCFe>", "<vTroco>0.10</vTroco>", "<cRegTrib>3</cRegTrib>"})
        EXPECT_TRUE(Contem(completo, presente)) << presente;
}

// Each rule keyed on versaoDadosEnt, in both directions of its threshold.
TEST(CFeEscrita, RegrasDeVersao) {
    struct Caso {
        Currency versao;
        std::vector<const char*> presentes, ausentes;
    };
    // Neighbouring rows pin a threshold from both sides: CEST is absent at 0.07 and present at
    // 0.08, cAut absent at 0.08 and present at 0.09, cEAN and cANP absent at 0.09 and present at
    // 0.10. The obsFisco list moves as well: at 0.07 the one inside InfAdic is written, at 0.08
    // the document's own, after infAdic closes.
    const Caso casos[] = {
        {kVersao007,
         {"<NCM>96081000</NCM>", "</infCpl><obsFisco xCampo=\"dentro\">"},
         {"<cEAN>", "<CEST>", "<cANP>", "<cAut>", "xCampo=\"fora\""}},
        {kVersao008,
         {"<CEST>0202400</CEST>", "</infAdic><obsFisco xCampo=\"fora\">"},
         {"<cEAN>", "<cANP>", "<cAut>", "xCampo=\"dentro\""}},
        {kVersao009, {"<cAut>123456</cAut>"}, {"<cEAN>", "<cANP>"}},
        {kVersao010,
         {"<cEAN>SEM GTIN</cEAN>", "<cANP>210203001</cANP>", "<CEST>0202400</CEST>",
          "<cAut>123456</cAut>"},
         {"xCampo=\"dentro\""}},
    };
    for (const Caso& c : casos) {
        TCFe cfe = Venda(c.versao);
        // Filled the same for every row, so only the version decides. cEAN is left unset, which at
        // 0.10 is written as SEM GTIN.
        cfe.Det[0].Prod.NCM = "96081000";
        cfe.Det[0].Prod.CEST = "0202400";
        cfe.Det[0].Prod.cANP = 210203001;
        cfe.Pagto[0].cAut = "123456";
        cfe.InfAdic.infCpl = "obs";
        cfe.InfAdic.obsFisco.New() = {"dentro", "a"};
        cfe.obsFisco.New() = {"fora", "b"};
        const std::string xml = Escrever(cfe, false);
        for (const char* p : c.presentes)
            EXPECT_TRUE(Contem(xml, p)) << c.versao.ParaTexto(2) << " " << p;
        for (const char* a : c.ausentes)
            EXPECT_FALSE(Contem(xml, a)) << c.versao.ParaTexto(2) << " " << a;
    }
    // From 0.10 the NCM is mandatory: an empty one is written empty, with its alert.
    TCFe sem = Venda(kVersao010);
    std::vector<std::string> alertas;
    EXPECT_TRUE(Contem(Escrever(sem, true, &alertas), "<NCM/>"));
    EXPECT_TRUE(TemAlerta(alertas, "/NCM(NCM) - Nenhum valor informado"));
}

TEST(CFeEscrita, ValoresEFormatos) {
    TCFe cfe = Venda();
    auto& comb = cfe.Det.New();
    // A full copy of the first item, so the two differ only in number, fuel flag and price. The
    // flag decides both the decimals of vUnCom and indRegra: 3.40 and A without it, 4.500 and T
    // with it.
    comb = cfe.Det[0];
    comb.nItem = 2;
    comb.Prod.EhCombustivel = true;
    comb.Prod.vUnCom = C(45000);
    cfe.Pagto[0].cAdmC = 5;
    cfe.Pagto.New().cMP = TCodigoMP::mpCartaodeCredito;
    cfe.Dest.CNPJCPF = "101.234.859-83";
    const std::string xml = Escrever(cfe, true);
    EXPECT_TRUE(Contem(xml, "<vUnCom>3.40</vUnCom><indRegra>A</indRegra>"));
    EXPECT_TRUE(Contem(xml, "<vUnCom>4.500</vUnCom><indRegra>T</indRegra>"));
    EXPECT_EQ(cfe.Det[1].Prod.indRegra, dfe::TindRegra::irTruncamento);

    // Fixed point all the way: 2.6755 rounds half away from zero to 2.676,
    // where the nearest double (2.67549999...) would give 2.675.
    TCFe exato = Venda();
    exato.Det[0].Prod.EhCombustivel = true;
    exato.Det[0].Prod.vUnCom = C(26755);
    exato.Det[0].Prod.qCom = C(12345);
    const std::string x = Escrever(exato, true);
    EXPECT_TRUE(Contem(x, "<qCom>1.2345</qCom><vUnCom>2.676</vUnCom>")) << x;
    EXPECT_TRUE(Contem(xml, "<MP><cMP>01</cMP><vMP>3.40</vMP><cAdmC>005</cAdmC></MP>"));
    EXPECT_TRUE(Contem(xml, "<MP><cMP>03</cMP><vMP>0.00</vMP></MP>"));
    EXPECT_TRUE(Contem(xml, "<dest><CPF>10123485983</CPF></dest>"));

    struct Dest {
        const char* numero;
        const char* xml;
    };
    // The count of digits, without punctuation, decides between CPF and CNPJ: 11 gave a CPF above,
    // while the 13 here are padded on the left to a CNPJ of 14. With no number the group itself is
    // still written, empty.
    for (const Dest& d : {Dest{"", "<dest></dest>"},
                          Dest{"1420016600016", "<dest><CNPJ>01420016600016</CNPJ></dest>"}}) {
        TCFe v = Venda();
        v.Dest.CNPJCPF = d.numero;
        EXPECT_TRUE(Contem(Escrever(v, true), d.xml)) << d.numero;
    }
}

TEST(CFeEscrita, NumeroDoEndereco) {
    struct Caso {
        const char* nro;
        bool ajustar;
        const char* xml;
    };
    // Padding to three digits needs both AjustarTagNro and a number made of digits; 7A keeps its
    // form even with the option on.
    for (const Caso& c : {Caso{"7", true, "<nro>007</nro>"}, Caso{"7A", true, "<nro>7A</nro>"},
                          Caso{"7", false, "<nro>7</nro>"}}) {
        TCFe cfe = Venda();
        cfe.AjustarTagNro = c.ajustar;
        cfe.Entrega = {"Rua Carlos Gomes", c.nro, "", "Centro", "Cordilheira Alta", "SC"};
        EXPECT_TRUE(Contem(cfe.GerarXML(true), c.xml)) << c.nro << c.ajustar;
    }
}

TEST(CFeEscrita, GruposDeImposto) {
    // Simples Nacional with a CSOSN that has no group: an empty ICMS.
    TCFe sn = Venda();
    // The regime chooses which code counts: under Simples Nacional it is the CSOSN, and the cst00
    // that Venda set has no effect.
    sn.Emit.cRegTrib = TRegTrib::RTSimplesNacional;
    sn.Det[0].Imposto.ICMS.CSOSN = TCSOSNIcms::csosn101;
    EXPECT_TRUE(Contem(Escrever(sn, true), "<imposto><ICMS></ICMS><PIS>"));

    // A service with every ISSQN value 0: neither ICMS nor ISSQN.
    TCFe serv = Venda();
    // cNatOp alone is enough to drop the ICMS group, but ISSQN is written only once it has a
    // value, here a rate of 5. That rate is padded to three integer digits, 005.00, and indIncFisc
    // comes out as 2 without being set.
    serv.Det[0].Imposto.ISSQN.cNatOp = 1;
    EXPECT_TRUE(Contem(Escrever(serv, true), "<imposto><PIS>"));
    serv.Det[0].Imposto.ISSQN.vAliq = C(50000);
    serv.Det[0].Imposto.ISSQN.cMunFG = 3550308;
    const std::string servico = Escrever(serv, true);
    EXPECT_TRUE(Contem(servico,
                       "<ISSQN><vDeducISSQN>0.00</vDeducISSQN><vAliq>005.00</vAliq><cMunFG>3550308"
                       "</cMunFG><cNatOp>01</cNatOp><indIncFisc>2</indIncFisc></ISSQN>"))
        << servico;

    // PISST is complete with its vPIS; COFINSST leaves out a zero vCOFINS.
    TCFe st = Venda();
    st.Det[0].Imposto.PISST.vBc = C(10000);
    st.Det[0].Imposto.COFINSST.vBC = C(10000);
    const std::string xml = Escrever(st, false);
    EXPECT_TRUE(Contem(xml, "<PISST><vBC>1.00</vBC><vPIS>0.00</vPIS></PISST>")) << xml;
    EXPECT_TRUE(Contem(xml, "<COFINSST><vBC>1.00</vBC></COFINSST>"));
}

// PISOutr and COFINSOutr take either the value pair or the quantity pair;
// both at once is an alert, and the quantity pair is written.
TEST(CFeEscrita, ConflitoDePISECOFINSOutr) {
    struct Caso {
        bool cofins;
        Currency vBC, aliquota, qBCProd, vAliqProd;
        const char* xml;
        const char* alerta;  // "" for none
    };
    const Caso casos[] = {
        {false,
         C(10000),
         C(165),
         {},
         {},
         "<PISOutr><CST>99</CST><vBC>1.00</vBC><pPIS>0.0165</pPIS>",
         ""},
        {false,
         {},
         {},
         C(20000),
         C(1000),
         "<PISOutr><CST>99</CST><qBCProd>2.0000</qBCProd><vAliqProd>0.1000</vAliqProd>",
         ""},
        {false, C(10000), C(165), C(20000), C(1000), "<qBCProd>2.0000</qBCProd>",
         "ID:Q06/PISOutr(PISOutr) - As TAG <vBC> e <pPIS> não podem ser informadas em conjunto com "
         "as TAG <qBCProd> e <vAliqProd>."},
        {true, C(10000), C(760), C(20000), C(1000), "<COFINSOutr><CST>99</CST><qBCProd>",
         "ID:S06/COFINSOutr(COFINSOutr) - As TAG <vBC> e <pCOFINS> não podem ser informadas em "
         "conjunto com as TAG <qBCProd> e <vAliqProd>."},
    };
    for (const Caso& c : casos) {
        TCFe cfe = Venda();
        auto& imp = cfe.Det[0].Imposto;
        if (c.cofins) {
            // Filled by position, and the two structs differ: COFINS has vAliqProd before qBCProd,
            // PIS the other way round. Swapping them would still compile and would exchange 2.0000
            // and 0.1000 in the XML. The empty braces leave the field after the rate at 0.
            imp.COFINS = {TCSTCofins::cof99, c.vBC, c.aliquota, {}, c.vAliqProd, c.qBCProd};
        } else {
            imp.PIS = {TCSTPis::pis99, c.vBC, c.aliquota, {}, c.qBCProd, c.vAliqProd};
        }
        std::vector<std::string> alertas;
        const std::string xml = Escrever(cfe, true, &alertas);
        EXPECT_TRUE(Contem(xml, c.xml)) << c.xml << "\n" << xml;
        if (*c.alerta) {
            ASSERT_EQ(alertas.size(), 1u) << c.alerta;
            EXPECT_TRUE(Contem(alertas[0], c.alerta)) << alertas[0];
        } else {
            // The message is evaluated only if the check fails, so alertas[0] is not touched when
            // the list is empty.
            EXPECT_TRUE(alertas.empty()) << alertas[0];
        }
        if (*c.alerta) {
            // The search covers the whole XML, so it also relies on no other group of this sale
            // writing vBC in the input form.
            EXPECT_FALSE(Contem(xml, "<vBC>")) << "quantity pair only";
        }
    }
}

TEST(CFeEscrita, AlertasDeOcorrenciasEDeCasas) {
    struct Caso {
        const char* nome;
        int itens, pagamentos;
        Currency vUnCom;
        const char* alerta;  // "" for none
    };
    // Both limits are tested on either side: 500 and 501 items, 10 and 11 payments. A price of
    // 3.456 has one decimal too many for an item that is not fuel, whose vUnCom takes two.
    const Caso casos[] = {
        {"500 itens", 500, 1, C(34000), ""},
        {"501 itens", 501, 1, C(34000),
         "ID:H02/nItem(Item) - Número de ocorrências maior que o máximo permitido - Máximo 500."},
        {"10 pagamentos", 1, 10, C(34000), ""},
        {"11 pagamentos", 1, 11, C(34000),
         "ID:WA02/MP(Meio de pagamento) - Número de ocorrências maior que o máximo permitido - "
         "Máximo 10."},
        {"preço com três casas", 1, 1, C(34560),
         "/vUnCom(Valor unitário) - Numero máximo de casas decimais permitidas 2."},
    };
    for (const Caso& c : casos) {
        TCFe cfe = Venda();
        cfe.Det[0].Prod.vUnCom = c.vUnCom;
        // Both loops start at 1 because Venda already has one item and one payment; 501 items
        // therefore means 500 copies.
        for (int i = 1; i < c.itens; ++i) cfe.Det.New() = cfe.Det[0];
        for (int i = 1; i < c.pagamentos; ++i) cfe.Pagto.New() = cfe.Pagto[0];
        TCFeW w(cfe);
        // An alert makes GerarXml return false although the XML is still produced, so the result
        // alone does not say that nothing was written; ListaDeAlertas gives the reason.
        const bool ok = w.GerarXml(true);
        const auto& alertas = w.Gerador.ListaDeAlertas;
        if (*c.alerta) {
            ASSERT_EQ(alertas.size(), 1u) << c.nome;
            EXPECT_TRUE(Contem(alertas[0], c.alerta)) << c.nome << ": " << alertas[0];
            EXPECT_FALSE(ok);
        } else {
            EXPECT_TRUE(alertas.empty()) << c.nome << ": " << alertas[0];
            EXPECT_TRUE(ok);
        }
        // Everything is written all the same.
        const std::string& xml = w.Gerador.ArquivoFormatoXML;
        size_t n = 0;
        for (size_t p = 0; (p = xml.find("<MP>", p)) != std::string::npos; ++p) ++n;
        EXPECT_EQ(n, static_cast<size_t>(c.pagamentos)) << c.nome;
        EXPECT_TRUE(Contem(xml, "<det nItem=\"1\">"));
    }
}

// Free text with markup characters and accents is written escaped, stays
// well-formed for an outside parser and reads back unchanged.
TEST(CFeEscrita, TextoLivreComMarcacaoEAcentosIdaEVolta) {
    TCFe cfe = Venda();
    // Must be off for the round trip: with the default the accents would be removed and the fields
    // could not come back equal.
    cfe.RetirarAcentos = false;
    cfe.Det[0].Prod.xProd = "Pão & Café <especial> \"fino\" d'água";
    cfe.Det[0].infAdProd = "ação & reação < 1";
    cfe.Dest.xNome = "José Ñandú";
    cfe.InfAdic.infCpl = "Obrigado  &  volte <sempre>";
    cfe.Emit.xNome = "Açaí & Cia";
    const std::string xml = cfe.GerarXML(false);
    ASSERT_TRUE(platform::xml::Documento::BemFormado(xml)) << xml;
    // A separate parser undoes the escaping here, which shows that the XML holds up on its own and
    // is not merely understood by this reader.
    auto doc = platform::xml::Documento::Ler(xml);
    EXPECT_EQ(doc.Raiz().Descendente("xProd").Texto(), cfe.Det[0].Prod.xProd);

    TCFe lido;
    lido.SetXMLString(xml);
    EXPECT_EQ(lido.Det[0].Prod.xProd, cfe.Det[0].Prod.xProd);
    EXPECT_EQ(lido.Det[0].infAdProd, cfe.Det[0].infAdProd);
    EXPECT_EQ(lido.Dest.xNome, cfe.Dest.xNome);
    EXPECT_EQ(lido.InfAdic.infCpl, cfe.InfAdic.infCpl);
    EXPECT_EQ(lido.Emit.xNome, cfe.Emit.xNome);

    // With the default options accents go and control characters never stay.
    TCFe padrao = Venda();
    // One text for three changes: ã becomes a, the control character goes, and the two blanks
    // before queijo become one.
    padrao.Det[0].Prod.xProd = "Pão\x01 de  queijo";
    EXPECT_TRUE(Contem(padrao.GerarXML(true), "<xProd>Pao de queijo</xProd>"));
}

TEST(CFeEscrita, AtributosLidosDeForaSaoEscapados) {
    TCFe cfe = Venda();
    // These values go into attributes, where a raw quote would end the value early. signature.URI
    // is left unset, so Reference builds its URI from this ID with #CFe in front.
    cfe.infCFe.ID = "35\"<&";
    cfe.infCFe.versao = kVersao008;
    cfe.Det[0].Prod.obsFiscoDet.New() = {"a\"b<c", "x"};
    cfe.obsFisco.New() = {"versao='d&e", "y"};
    cfe.signature.DigestValue = "<d>";
    cfe.signature.SignatureValue = "s";
    cfe.signature.X509Certificate = "c";
    const std::string xml = cfe.GerarXML(false);
    EXPECT_TRUE(platform::xml::Documento::BemFormado(xml)) << xml;
    EXPECT_TRUE(Contem(xml, "<Reference URI=\"#CFe35&quot;&lt;&amp;\">"));
    // An apostrophe in an attribute would turn the reader to apostrophe quotes.
    TCFe relido;
    relido.SetXMLString(xml);
    // The item count stands for the choice of quotes: nItem is written in double quotes, and a
    // reader looking for apostrophes would not find it.
    ASSERT_EQ(relido.Det.Count(), 1);
    EXPECT_EQ(relido.obsFisco[0].xCampo, "versao='d&e");
}

}  // namespace
}  // namespace sat

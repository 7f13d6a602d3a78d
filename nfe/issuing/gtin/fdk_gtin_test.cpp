/*
 * Runs the GTIN query end to end against a local fake authority, and against fixed replies where
 * the answer itself matters. The fixture starts the authority, writes its service table to an INI
 * file and points a fresh component at it. Tests that need a particular reply set OnTransmit,
 * which supplies the response text and HTTP status in place of the network. The checks then read
 * the Consulta fields, the requests the authority received and the component's lookups.
 */
#include "nfe/issuing/gtin/fdk_gtin.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/autoridade_teste.h"
#include "tests/support/pki_teste.h"
#include "tests/support/processo.h"

namespace nfe {
namespace {

using R = testes::Resultado;

struct ConsultaGTIN : ::testing::Test {
    const testes::PkiTeste& pki = testes::PkiTeste::Instancia();
    // Declared before gtin, so it is destroyed after it and the authority outlives the component
    // that talks to it.
    testes::AutoridadeTeste autoridade{
        testes::CredenciaisDaPkiTeste(),
        std::string(TOVRIN_SOURCE_DIR) + "/schemas/nfe/PL_010b_NT2025_002_v1.30"};
    TFdkGTIN gtin;
    std::string pasta = testes::PastaTemporaria();

    void SetUp() override {
        autoridade.Iniciar();
        auto& c = gtin.Configuracoes();
        const std::string arq = testes::PastaTemporaria() + "FdkGTINServicos.ini";
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // table is complete on disk before LerParamsIni.
        std::ofstream(arq, std::ios::binary) << autoridade.TabelaServicos("FdkGTINServicos");
        c.Arquivos().SetIniServicos(arq);
        c.Arquivos().SetPathSalvar(pasta);
        c.Arquivos().SetPathSchemas(std::string(TOVRIN_SOURCE_DIR) +
                                    "/schemas/nfe/PL_010b_NT2025_002_v1.30");
        c.Geral().SetSSLLib(dfe::TSSLLib::libOpenSSL);
        c.Certificados().SetDadosPFX(pki.a1.pfx);
        c.Certificados().SetSenha(pki.a1.senha);
        c.WebServices().SetTimeOut(15000);
        // Makes the client accept the test authority's certificate, which comes from the test PKI.
        gtin.SSL().ArquivoCA = pki.arquivoCA;
        // Comes after SetIniServicos, since it loads the table from the file named there.
        gtin.LerParamsIni();
    }
};

TEST_F(ConsultaGTIN, EncontradoENaoEncontrado) {
    // Saving has to be on for ArquivosSalvos to have entries to check below.
    gtin.Configuracoes().Geral().Salvar = true;
    int mudancas = 0;
    gtin.OnStatusChangeGTIN = [&] { ++mudancas; };
    // The dash and the blank are there to prove that only digits reach the request and the file
    // name.
    ASSERT_TRUE(gtin.Consultar("789-1234 567895"));
    auto& c = gtin.WebServices().Consulta;
    EXPECT_EQ(c.GTIN(), "7891234567895");
    EXPECT_EQ(c.cStat, 9490);
    EXPECT_EQ(c.xMotivo, "Consulta realizada com sucesso");
    // One change from idle to stGTINConsulta and one back to idle.
    EXPECT_EQ(mudancas, 2);
    EXPECT_EQ(gtin.Status(), TStatusFdkGTIN::stGTINIdle);
    const auto rec = autoridade.Recebidas();
    ASSERT_EQ(rec.size(), 1u);
    EXPECT_EQ(rec[0].raizCorpo, "consGTIN");
    EXPECT_EQ(rec[0].acaoSoap, "http://www.portalfiscal.inf.br/nfe/wsdl/ccgConsGtin/ccgConsGTIN");
    ASSERT_FALSE(c.ArquivosSalvos().empty());
    EXPECT_NE(c.ArquivosSalvos()[0].find("7891234567895-cons-gtin.xml"), std::string::npos);

    // Not found: the registry's own answer (the fake authority has no GTIN table).
    gtin.OnTransmit = [](const std::string&, const std::string&, const std::string&,
                         const std::string&, std::string& ret, int& http, int&) {
        // The reply has no xProd, tpGTIN or NCM, as for a product the registry does not know.
        ret =
            "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body>"
            "<ccgConsGTINResponse><nfeResultMsg><retConsGTIN versao=\"1.00\">"
            "<verAplic>SVRS</verAplic><cStat>9495</cStat>"
            "<xMotivo>Rejeição: GTIN não encontrado</xMotivo></retConsGTIN></nfeResultMsg>"
            "</ccgConsGTINResponse></soap:Body></soap:Envelope>";
        http = 200;
    };
    ASSERT_TRUE(gtin.Consultar("7891234567888"));
    // c still refers to the same service object, so it now shows the second answer in place of the
    // first.
    EXPECT_EQ(c.cStat, 9495);
    EXPECT_EQ(c.xMotivo, "Rejeição: GTIN não encontrado");
    EXPECT_EQ(c.xProd, "");
}

TEST_F(ConsultaGTIN, RespostaComNcmCurtoEEComercial) {
    gtin.OnTransmit = [](const std::string&, const std::string&, const std::string&,
                         const std::string&, std::string& ret, int& http, int&) {
        // Each oddity here has its check below: blanks inside versao, an escaped ampersand in
        // xProd and an NCM of seven digits.
        ret =
            "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body>"
            "<ccgConsGTINResponse><nfeResultMsg><retConsGTIN versao=\" 1.00 \">"
            "<verAplic>SVRS</verAplic><cStat>9490</cStat><xMotivo>OK</xMotivo>"
            "<tpGTIN>13</tpGTIN><xProd>CAFE &amp; LEITE</xProd><NCM>9012100</NCM>"
            "<CEST>1700100</CEST></retConsGTIN></nfeResultMsg></ccgConsGTINResponse>"
            "</soap:Body></soap:Envelope>";
        http = 200;
    };
    ASSERT_TRUE(gtin.Consultar("7891234567895"));
    auto& c = gtin.WebServices().Consulta;
    EXPECT_EQ(c.versao, "1.00");
    // Seven digits gain one leading zero to make eight.
    EXPECT_EQ(c.NCM, "09012100");
    // The reference is decoded, escaped again and finally read by the XML parser, so exactly one
    // plain ampersand must remain.
    EXPECT_EQ(c.xProd, "CAFE & LEITE");
    EXPECT_EQ(c.tpGTIN, 13);
    EXPECT_EQ(gtin.NomeServicoToNomeSchema("GTINConsulta"), "consGTIN");
    // An unknown service name must raise instead of giving a schema name.
    EXPECT_THROW(gtin.NomeServicoToNomeSchema("Outro"), dfe::EFdkException);
}

// The lookups the component offers beside the query: the table's address and
// version, the published schema of the layout, and the schema of a text.
TEST_F(ConsultaGTIN, EnderecoVersaoESchemaDoLayout) {
    double versao = 0;
    std::string url;
    gtin.LerServicoDeParams(TLayOutGTIN::LayGTINConsulta, versao, url);
    // A result of 0 from rfind with start 0 means that the address begins with the authority's
    // base URL; the path after it is not checked.
    EXPECT_EQ(url.rfind(autoridade.Url(""), 0), 0u) << url;
    EXPECT_EQ(versao, 1.0);
    EXPECT_EQ(gtin.LerVersaoDeParams(TLayOutGTIN::LayGTINConsulta), "1.00");
    const std::string xsd = gtin.GerarNomeArqSchema(TLayOutGTIN::LayGTINConsulta, 1.0);
    // The file name joins the schema name and the version, 1.0 being written as "v1.00".
    EXPECT_EQ(std::filesystem::path(xsd).filename(), "consGTIN_v1.00.xsd");
    EXPECT_TRUE(std::filesystem::exists(xsd));
    // Even the root element of the request is not recognised from its text.
    EXPECT_EQ(TFdkGTIN::IdentificaSchema("<consGTIN/>"), TSchemaGTIN::schErro);
}

}  // namespace
}  // namespace nfe

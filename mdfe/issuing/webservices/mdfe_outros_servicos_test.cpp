// The MDF-e services beside the send, against the fake authority: the
// distribution of what it holds, the generic sender and the receipt query.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "mdfe/issuing/mdfe_teste.h"
#include "mdfe/issuing/webservices/web_services.h"
#include "tests/support/autoridade_teste.h"

namespace mdfe {
namespace {

namespace fs = std::filesystem;
using teste::ErrosSchema;

struct OutrosServicosMDFe : ::testing::Test {
    testes::AutoridadeTeste autoridade{
        testes::CredenciaisDaPkiTeste(),
        std::string(TOVRIN_SOURCE_DIR) + "/schemas/nfe/PL_010b_NT2025_002_v1.30"};
    std::string pasta = testes::PastaTemporaria() + "/";
    TFdkMDFe comp;
    const std::string cnpj = testes::PkiTeste::Instancia().a1.cnpj;

    void SetUp() override {
        autoridade.Iniciar();
        teste::Configurar(comp, pasta, autoridade.TabelaServicos("FdkMDFeServicos"));
    }
    std::string Chave() { return comp.Manifestos().Items(0).NumID(); }
    // Files below the folder whose names end with `fim`.
    std::vector<std::string> Arquivos(const std::string& fim) {
        std::vector<std::string> r;
        for (const auto& f : fs::recursive_directory_iterator(pasta)) {
            const std::string n = f.path().filename().string();
            if (n.size() > fim.size() && n.compare(n.size() - fim.size(), fim.size(), fim) == 0)
                r.push_back(f.path().string());
        }
        return r;
    }
};

// An authorised manifest and its closing come back through the distribution,
// by last NSU and by NSU, written where the download folders say; each file
// validates against the published schemas.
TEST_F(OutrosServicosMDFe, DistribuicaoDoQueAAutoridadeGuarda) {
    teste::CarregarManifesto(comp);
    ASSERT_TRUE(comp.Enviar(1, false));
    comp.EventoMDFe().Evento.Clear();
    TInfEvento& e = comp.EventoMDFe().Evento.New().InfEvento;
    e.tpEvento = TFdkTipoEvento::teEncerramento;
    e.chMDFe = Chave();
    e.dhEvento = platform::EncodeDateTime(2026, 1, 10, 10, 0, 0);
    e.detEvento.nProt = comp.WebServices().Enviar.Protocolo;
    e.detEvento.dtEnc = platform::EncodeDate(2026, 1, 10);
    e.detEvento.cUF = 29;
    e.detEvento.cMun = 2927408;
    ASSERT_TRUE(comp.EnviarEvento(1));

    TArquivosConfMDFe& arq = comp.Configuracoes().Arquivos();
    arq.Salvar = arq.SalvarEvento = true;
    ASSERT_TRUE(comp.DistribuicaoDFePorUltNSU(cnpj, "0"));
    const TDistribuicaoDFe& d = comp.WebServices().DistribuicaoDFe;
    EXPECT_EQ(d.retDistDFeInt().cStat, 138);
    EXPECT_EQ(d.retDistDFeInt().ultNSU, "000000000000002");
    ASSERT_EQ(d.retDistDFeInt().docZip.size(), 2u);
    EXPECT_EQ(d.ListaArqs,
              (std::vector<std::string>{Chave() + "-mdfe.xml",
                                        "110112" + Chave() + "01-procEventoMDFe.xml"}));
    const auto mdfes = Arquivos("-mdfe.xml");
    const auto eventos = Arquivos("-procEventoMDFe.xml");
    ASSERT_EQ(mdfes.size(), 2u);  // the sent one and the distributed one
    ASSERT_EQ(eventos.size(), 1u);
    const std::string distribuido = d.retDistDFeInt().docZip[0].NomeArq;
    EXPECT_TRUE(std::any_of(mdfes.begin(), mdfes.end(), [&](const std::string& f) {
        return fs::equivalent(f, distribuido);
    })) << distribuido;
    EXPECT_EQ(ErrosSchema(teste::LerArquivo(distribuido), "procMDFe_v3.00.xsd"), "");
    EXPECT_TRUE(fs::equivalent(eventos[0], d.NomeArq)) << d.NomeArq;
    EXPECT_EQ(ErrosSchema(teste::LerArquivo(eventos[0]), "procEventoMDFe_v3.00.xsd"), "");
    const std::string pedido = autoridade.Recebidas().back().corpo;
    EXPECT_NE(pedido.find("<distNSU><ultNSU>000000000000000</ultNSU></distNSU>"),
              std::string::npos);
    EXPECT_NE(pedido.find("<CNPJ>" + cnpj + "</CNPJ>"), std::string::npos);

    ASSERT_TRUE(comp.DistribuicaoDFePorNSU(cnpj, "2"));
    ASSERT_EQ(d.retDistDFeInt().docZip.size(), 1u);
    EXPECT_EQ(d.retDistDFeInt().docZip[0].tpEvento, "110112");

    // Nothing after the last NSU: 137, an answer like 138.
    ASSERT_TRUE(comp.DistribuicaoDFePorUltNSU(cnpj, "2"));
    EXPECT_EQ(d.retDistDFeInt().cStat, 137);
    EXPECT_TRUE(d.ListaArqs.empty());
    try {
        comp.DistribuicaoDFePorChaveMDFe(cnpj, Chave());
        ADD_FAILURE() << "consulta por chave aceita";
    } catch (const EFdkMDFeException& ex) {
        EXPECT_STREQ(ex.what(),
                     "Aguardando a SEFAZ implementar esse recurso já existente para a NF-e.");
    }
}

// A batch posted by the generic sender, then settled by the receipt query.
TEST_F(OutrosServicosMDFe, EnvioGenericoEConsultaDoRecibo) {
    TManifesto& m = teste::CarregarManifesto(comp);
    m.Assinar();
    const std::string assinado = m.XMLAssinado();
    const std::string wsdl = "http://www.portalfiscal.inf.br/mdfe/wsdl/MDFeRecepcao";
    TMDFeEnvioWebService& g = comp.WebServices().EnvioWebService;
    g.URLEnvio = autoridade.Url("MDFeRecepcao");
    g.SoapActionEnvio = wsdl + "/mdfeRecepcaoLote";
    g.XMLEnvio =
        "<enviMDFe xmlns=\"http://www.portalfiscal.inf.br/mdfe\" versao=\"3.00\">"
        "<idLote>9</idLote>" +
        assinado.substr(assinado.find("<MDFe")) + "</enviMDFe>";
    ASSERT_TRUE(g.Executar());
    EXPECT_EQ(g.Versao(), "3.00");
    EXPECT_EQ(comp.Status(), TStatusFdkMDFe::stMDFeIdle);
    // The generic sender names its service by the action: the authority notes
    // the header and body namespaces, and only those.
    for (const auto& f : autoridade.TomarFalhas())
        EXPECT_NE(f.find("Msg com namespace"), std::string::npos) << f;
    std::smatch achado;
    const std::string resposta = g.RetWS();
    ASSERT_TRUE(std::regex_search(resposta, achado, std::regex("<nRec>([0-9]+)<"))) << resposta;

    TMDFeRecibo& r = comp.WebServices().Recibo;
    r.Recibo = achado[1];
    ASSERT_TRUE(r.Executar());
    EXPECT_EQ(r.cStat, 104);
    ASSERT_EQ(r.MDFeRetorno->ProtDFe.Count(), 1u);
    EXPECT_EQ(r.MDFeRetorno->ProtDFe.Items(0).cStat, 100);
    EXPECT_EQ(r.MDFeRetorno->ProtDFe.Items(0).chDFe, Chave());
    EXPECT_EQ(autoridade.Recebidas().back().servico, "MDFeRetRecepcao");

    r.Recibo = "999999999999999";
    EXPECT_FALSE(r.Executar());
    EXPECT_EQ(r.cStat, 106);
}

}  // namespace
}  // namespace mdfe

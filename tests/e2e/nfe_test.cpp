// The real tovrin with the NF-e family, the Firebird server and the test
// authority over mutual TLS, driven over HTTP as a point-of-sale program.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "service/valida_token_cliente.h"
#include "tests/e2e/ambiente_servico.h"
#include "tests/support/autoridade_teste.h"
#include "tests/support/ferramentas_pdf.h"
#include "tests/support/pki_teste.h"

namespace {

using namespace std::chrono_literals;

std::string Ler(const std::string& arq) {
    std::ifstream f(arq, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string Base64(const std::string& b) {
    static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string r;
    std::size_t i = 0;
    for (; i + 2 < b.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(b[i]) << 16) |
                           (static_cast<unsigned char>(b[i + 1]) << 8) |
                           static_cast<unsigned char>(b[i + 2]);
        r += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], t[v & 63]};
    }
    if (i + 1 == b.size()) {
        const unsigned v = static_cast<unsigned char>(b[i]) << 16;
        r += {t[v >> 18], t[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == b.size()) {
        const unsigned v =
            (static_cast<unsigned char>(b[i]) << 16) | (static_cast<unsigned char>(b[i + 1]) << 8);
        r += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], '='};
    }
    return r;
}

std::string Tag(const std::string& xml, const std::string& tag) {
    std::smatch m;
    return std::regex_search(xml, m, std::regex("<" + tag + ">([^<]*)</" + tag + ">")) ? m[1].str()
                                                                                       : "";
}

std::vector<std::string> Credenciais() {
    auto par = service::CredenciaisPadrao().padrao[0];
    return {"client_cnpj: " + par.first, "client_token: " + par.second};
}

class EmissaoNFe : public testes::ServicoNoServidor {
  protected:
    void SetUp() override {
        testes::ServicoNoServidor::SetUp();
        if (IsSkipped()) return;
        autoridade.Iniciar();
        std::ofstream(pasta + "FdkNFeServicos.ini", std::ios::binary)
            << autoridade.TabelaServicos();
        std::filesystem::create_directory_symlink(std::string(TOVRIN_BIN_DIR) + "/Schemas",
                                                  pasta + "Schemas");
    }
    std::map<std::string, std::string> EnvNFe(const std::string& escala = "0.01") const {
        auto e = Env(escala);
        e["TOVRIN_INI_SERVICOS"] = pasta + "FdkNFeServicos.ini";
        e["TOVRIN_ARQUIVO_CA"] = pki.arquivoCA;
        return e;
    }
    std::string Post(const std::string& caminho, const std::string& corpo) {
        return testes::HttpPost(porta, caminho, corpo, Credenciais());
    }
    std::string Envio(const std::string& id) {
        std::string nfe = Ler(std::string(TOVRIN_SOURCE_DIR) + "/tests/data/nfe/golden_nfe.xml");
        const auto a = nfe.find("<Signature");
        if (a != std::string::npos) nfe.erase(a, nfe.find("</Signature>") + 12 - a);
        const auto d = nfe.find("<NFe");
        nfe = nfe.substr(d);
        return "<?xml version=\"1.0\" "
               "encoding=\"UTF-8\"?><docautorizacao><cnpj>11222333000181</cnpj>"
               "<tipo>NFE</tipo><ambiente>PRODUCAO</ambiente><autorizador>SP</"
               "autorizador><versao>400</versao>"
               "<tipoemissao>NORMAL</tipoemissao><gerar_zip>NAO</"
               "gerar_zip><documentos><doc_item><id_consulta>" +
               id + "</id_consulta><dadosdoc>" + nfe +
               "</dadosdoc></doc_item></documentos></docautorizacao>";
    }
    std::string Consulta(const std::string& id) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><docconsulta><cnpj>11222333000181</cnpj>"
               "<tipo>NFE</tipo><id_consulta>" +
               id + "</id_consulta></docconsulta>";
    }
    // Gives the emitter the test certificate, posts the document and polls
    // until it leaves the queue; answers the last query, authorised.
    std::string EnviarAteAutorizar(const std::string& id, testes::ProcessoFilho& servico) {
        const std::string cert =
            Post("/ENVIARCERTIFICADO",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?><dadoscertificado><cnpj>11222333000181"
                 "</cnpj><certificado>" +
                     Base64(pki.a1.pfx) +
                     "</certificado><tipocertificado>A1</tipocertificado><senha>" + pki.a1.senha +
                     "</senha><config_certificado>PADRAO</config_certificado>"
                     "</dadoscertificado>");
        EXPECT_NE(Tag(cert, "situacao"), "ERRO") << cert;
        const std::string resp = Post("/ENVIAR", Envio(id));
        EXPECT_EQ(Tag(resp, "situacao"), "RECEBIDO") << resp;
        std::string consulta;
        for (auto fim = std::chrono::steady_clock::now() + 60s;
             std::chrono::steady_clock::now() < fim;) {
            consulta = Post("/CONSULTAR", Consulta(id));
            if (Tag(consulta, "situacao") != "RECEBIDO" &&
                Tag(consulta, "situacao") != "PROCESSANDO")
                break;
            std::this_thread::sleep_for(50ms);
        }
        EXPECT_EQ(Tag(consulta, "situacao"), "AUTORIZADO")
            << std::regex_replace(consulta, std::regex("<xmlrejeicao>.*</xmlrejeicao>"), "")
            << servico.Saida();
        return consulta;
    }
    void EnviarCertificado() {
        const std::string cert =
            Post("/ENVIARCERTIFICADO",
                 "<?xml version=\"1.0\" "
                 "encoding=\"UTF-8\"?><dadoscertificado><cnpj>11222333000181</cnpj><certificado>" +
                     Base64(pki.a1.pfx) +
                     "</certificado><tipocertificado>A1</tipocertificado><senha>" + pki.a1.senha +
                     "</senha><config_certificado>PADRAO</config_certificado></dadoscertificado>");
        ASSERT_NE(Tag(cert, "situacao"), "ERRO") << cert;
    }
    // The answer of /CONSULTAR once the document is no longer being worked on.
    std::string Desfecho(const std::string& id) {
        std::string consulta;
        for (auto fim = std::chrono::steady_clock::now() + 60s;
             std::chrono::steady_clock::now() < fim;) {
            consulta = Post("/CONSULTAR", Consulta(id));
            if (Tag(consulta, "situacao") != "RECEBIDO" &&
                Tag(consulta, "situacao") != "PROCESSANDO")
                break;
            std::this_thread::sleep_for(50ms);
        }
        return consulta;
    }
    const testes::PkiTeste& pki = testes::PkiTeste::Instancia();
    testes::AutoridadeTeste autoridade{
        testes::CredenciaisDaPkiTeste(),
        std::string(TOVRIN_SOURCE_DIR) + "/schemas/nfe/PL_010b_NT2025_002_v1.30/"};
};

TEST_F(EmissaoNFe, EnviadaAutorizadaEConsultada) {
    testes::ProcessoFilho servico(testes::Binario("tovrin"), {}, EnvNFe());
    ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", 60s)) << servico.Saida();
    const std::string consulta = EnviarAteAutorizar("N1", servico);
    EXPECT_NE(consulta.find("nfeProc"), std::string::npos);
    EXPECT_EQ(autoridade.Falhas(), std::vector<std::string>{});
    servico.EnviarSinal(SIGTERM);
    EXPECT_EQ(servico.AguardarFim(60s), 0) << servico.Saida();
}

// "/DOWNLOADPDF" renders through the real worker beside the service, which
// opens the database and the stored document on its own (the worker's
// deadline, counted in seconds, scaled less than the others).
TEST_F(EmissaoNFe, PDFDoDocumentoAutorizadoPeloTrabalhador) {
    testes::ProcessoFilho servico(testes::Binario("tovrin"), {}, EnvNFe("0.5"));
    ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", 60s)) << servico.Saida();
    const std::string consulta = EnviarAteAutorizar("N2", servico);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(consulta, m, std::regex("NFe([0-9]{44})"))) << consulta;
    const std::string chave = m[1].str();

    const std::string pdf = Post("/DOWNLOADPDF",
                                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?><docconsulta><cnpj>"
                                 "11222333000181</cnpj><id_consulta>N2</id_consulta>"
                                 "<tipo_impressao>0</tipo_impressao></docconsulta>");
    ASSERT_EQ(pdf.rfind("%PDF", 0), 0u) << pdf.substr(0, 300) << servico.Saida();
    testes::GravarBytes(pasta + "baixado.pdf", pdf);
    std::string texto = testes::TextoPDF(pasta + "baixado.pdf");
    std::erase_if(texto, [](char c) { return c == ' ' || c == '\n'; });
    EXPECT_NE(texto.find(chave), std::string::npos) << texto;
    servico.EnviarSinal(SIGTERM);
    EXPECT_EQ(servico.AguardarFim(60s), 0) << servico.Saida();
}

TEST_F(EmissaoNFe, RejeicaoChegaAoClienteComCodigoEMensagem) {
    autoridade.Programar(
        "NFeAutorizacao4",
        testes::Resultado::Rejeicao(539, "Rejeição: Duplicidade de NF-e, com diferença na Chave"));
    testes::ProcessoFilho servico(testes::Binario("tovrin"), {}, EnvNFe());
    ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", 60s)) << servico.Saida();
    EnviarCertificado();
    ASSERT_EQ(Tag(Post("/ENVIAR", Envio("R1")), "situacao"), "RECEBIDO");
    const std::string r = Desfecho("R1");
    EXPECT_EQ(Tag(r, "situacao"), "REJEITADO");
    EXPECT_EQ(Tag(r, "codmensagem"), "539") << r;
    EXPECT_NE(r.find("Rejeição: Duplicidade de NF-e, com diferença na Chave"), std::string::npos);
    servico.EnviarSinal(SIGTERM);
    EXPECT_EQ(servico.AguardarFim(60s), 0) << servico.Saida();
}

}  // namespace

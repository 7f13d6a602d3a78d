// The service as a process: start-up against a real Firebird server on
// loopback, the single instance, a refused start and the clean stop.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/support/processo.h"

namespace {

using namespace std::chrono_literals;

std::string binario(const std::string& nome) { return std::string(TOVRIN_BIN_DIR) + "/" + nome; }

const char* ambiente(const char* nome) {
    const char* v = std::getenv(nome);
    return v && *v ? v : nullptr;
}

// An application folder the Firebird server (user firebird) can work in, with
// DFE.FDB created from the schema and Tovrin.ini pointing at the server.
class ServicoNoServidor : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ambiente("TOVRIN_FB_PORTA") || !ambiente("TOVRIN_FB_PASTA"))
            GTEST_SKIP() << "sem servidor Firebird (scripts/test o inicia)";
        pasta = testes::PastaTemporaria(ambiente("TOVRIN_FB_PASTA"));
        std::filesystem::permissions(pasta, std::filesystem::perms::all);
        testes::ProcessoFilho cria(binario("tovrin-criabd"),
                                   {pasta + "DFE.FDB", "--usuario", "SYSDBA", "--senha", ambiente("TOVRIN_FB_SENHA")},
                                   {});
        ASSERT_EQ(cria.AguardarFim(60s), 0) << cria.Saida();
        std::filesystem::permissions(pasta + "DFE.FDB", std::filesystem::perms::owner_read |
                                                            std::filesystem::perms::owner_write |
                                                            std::filesystem::perms::group_read |
                                                            std::filesystem::perms::group_write |
                                                            std::filesystem::perms::others_read |
                                                            std::filesystem::perms::others_write);
        std::ofstream(pasta + "Tovrin.ini") << "[Banco]\nPorta=" << ambiente("TOVRIN_FB_PORTA") << "\nSenha="
                                            << ambiente("TOVRIN_FB_SENHA") << "\n[Update]\nPause=1\n";
        porta = testes::PortaLivre();
    }
    void TearDown() override {
        if (!pasta.empty()) std::filesystem::remove_all(pasta);
    }
    std::map<std::string, std::string> env() const {
        return {{"TOVRIN_HOME", pasta},
                {"TOVRIN_RUNTIME_DIR", pasta},
                {"TOVRIN_PORTA_HTTP", std::to_string(porta)},
                {"TOVRIN_ESCALA_TEMPO", "0.01"},
                {"DISPLAY", ""},
                {"WAYLAND_DISPLAY", ""}};
    }
    std::string pasta;
    int porta = 0;
};

TEST_F(ServicoNoServidor, IniciaAtendeEParaComSigterm) {
    testes::ProcessoFilho servico(binario("tovrin"), {}, env());
    ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", 60s)) << servico.Saida();
    EXPECT_NE(servico.Saida().find("AMBIENTE: LOCAL IP: "), std::string::npos);
    EXPECT_EQ(testes::HttpGet(porta, "/ENVIAR"), "Token Inválido");

    // a second instance ends at once and leaves the first untouched
    auto env2 = env();
    env2["TOVRIN_PORTA_HTTP"] = std::to_string(testes::PortaLivre());
    testes::ProcessoFilho segundo(binario("tovrin"), {}, env2);
    EXPECT_NE(segundo.AguardarFim(60s), 0);
    EXPECT_NE(segundo.Saida().find("Já existe uma instância do Programa em execução."), std::string::npos)
        << segundo.Saida();
    EXPECT_EQ(testes::HttpGet(porta, "/"), "Token Inválido");

    servico.EnviarSinal(SIGTERM);
    EXPECT_EQ(servico.AguardarFim(60s), 0) << servico.Saida();
    EXPECT_NE(servico.Saida().find("Serviço finalizado."), std::string::npos);
    EXPECT_EQ(testes::HttpGet(porta, "/"), "");
}

TEST_F(ServicoNoServidor, SenhaErradaRecusaInicio) {
    std::ofstream(pasta + "Tovrin.ini") << "[Banco]\nPorta=" << ambiente("TOVRIN_FB_PORTA")
                                        << "\nSenha=senha-errada\n[Update]\nPause=1\n";
    testes::ProcessoFilho servico(binario("tovrin"), {}, env());
    EXPECT_NE(servico.AguardarFim(60s), 0);
    EXPECT_EQ(servico.Saida().find("Serviço iniciado"), std::string::npos) << servico.Saida();
    EXPECT_EQ(testes::HttpGet(porta, "/"), "");
}

TEST(Servico, SemServidorDeBancoNaoInicia) {
    std::string pasta = testes::PastaTemporaria();
    int portaBanco = testes::PortaLivre();
    std::ofstream(pasta + "Tovrin.ini") << "[Banco]\nPorta=" << portaBanco << "\n[Update]\nPause=1\n";
    int porta = testes::PortaLivre();
    testes::ProcessoFilho servico(binario("tovrin"), {},
                                  {{"TOVRIN_HOME", pasta},
                                   {"TOVRIN_RUNTIME_DIR", pasta},
                                   {"TOVRIN_PORTA_HTTP", std::to_string(porta)},
                                   {"TOVRIN_ESCALA_TEMPO", "0.002"},
                                   {"DISPLAY", ""}});
    EXPECT_EQ(servico.AguardarFim(60s), 1);
    EXPECT_NE(servico.Saida().find("Não foi localizado o serviço de Banco de dados. Verifique a instalação!"),
              std::string::npos)
        << servico.Saida();
    EXPECT_EQ(testes::HttpGet(porta, "/"), "");
    std::filesystem::remove_all(pasta);
}

}  // namespace

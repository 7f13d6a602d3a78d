// The service as a process: start-up against a real Firebird server on
// loopback, the single instance, a refused start and the clean stop.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/e2e/ambiente_servico.h"
#include "tests/support/processo.h"

namespace {

using namespace std::chrono_literals;

using testes::ServicoNoServidor;
std::string binario(const std::string& nome) {
    return testes::Binario(nome);
}

TEST_F(ServicoNoServidor, IniciaAtendeEParaComSigterm) {
    testes::ProcessoFilho servico(binario("tovrin"), {}, Env());
    ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", 60s)) << servico.Saida();
    EXPECT_NE(servico.Saida().find("AMBIENTE: LOCAL IP: "), std::string::npos);
    EXPECT_EQ(testes::HttpGet(porta, "/ENVIAR"), "Token Inválido");

    // a second instance ends at once and leaves the first untouched
    auto env2 = Env();
    env2["TOVRIN_PORTA_HTTP"] = std::to_string(testes::PortaLivre());
    testes::ProcessoFilho segundo(binario("tovrin"), {}, env2);
    EXPECT_NE(segundo.AguardarFim(60s), 0);
    EXPECT_NE(segundo.Saida().find("Já existe uma instância do Programa em execução."),
              std::string::npos)
        << segundo.Saida();
    EXPECT_EQ(testes::HttpGet(porta, "/"), "Token Inválido");

    servico.EnviarSinal(SIGTERM);
    EXPECT_EQ(servico.AguardarFim(60s), 0) << servico.Saida();
    EXPECT_NE(servico.Saida().find("Serviço finalizado."), std::string::npos);
    EXPECT_EQ(testes::HttpGet(porta, "/"), "");
}

TEST_F(ServicoNoServidor, SenhaErradaRecusaInicio) {
    EscreverIni("senha-errada");
    testes::ProcessoFilho servico(binario("tovrin"), {}, Env());
    EXPECT_NE(servico.AguardarFim(60s), 0);
    EXPECT_EQ(servico.Saida().find("Serviço iniciado"), std::string::npos) << servico.Saida();
    EXPECT_EQ(testes::HttpGet(porta, "/"), "");
}

TEST(Servico, SemServidorDeBancoNaoInicia) {
    std::string pasta = testes::PastaTemporaria();
    int portaBanco = testes::PortaLivre();
    std::ofstream(pasta + "Tovrin.ini")
        << "[Banco]\nPorta=" << portaBanco << "\n[Update]\nPause=1\n";
    int porta = testes::PortaLivre();
    testes::ProcessoFilho servico(binario("tovrin"), {},
                                  {{"TOVRIN_HOME", pasta},
                                   {"TOVRIN_RUNTIME_DIR", pasta},
                                   {"TOVRIN_PORTA_HTTP", std::to_string(porta)},
                                   {"TOVRIN_ESCALA_TEMPO", "0.002"},
                                   {"DISPLAY", ""}});
    EXPECT_EQ(servico.AguardarFim(60s), 1);
    EXPECT_NE(servico.Saida().find(
                  "Não foi localizado o serviço de Banco de dados. Verifique a instalação!"),
              std::string::npos)
        << servico.Saida();
    EXPECT_EQ(testes::HttpGet(porta, "/"), "");
    std::filesystem::remove_all(pasta);
}

}  // namespace

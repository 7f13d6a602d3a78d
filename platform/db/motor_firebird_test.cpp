/*
 * Tests that two processes can share an embedded database file under the prepared engine, and that
 * they cannot when the second uses Super mode. The parent starts this executable again as a
 * helper, which the initialiser of auxiliar diverts before main(). The two keep in step through
 * the helper's standard output, its exit code and SIGUSR1. A last test checks the contents of the
 * prepared folder and that a second preparation changes nothing.
 */
#include "platform/db/motor_firebird.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <soci/firebird/soci-firebird.h>
#include <soci/soci.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/db/conexao.h"
#include "tests/support/banco_teste.h"
#include "tests/support/processo.h"

namespace platform::db {
namespace {

namespace fs = std::filesystem;

// The second process of the sharing tests is this same executable started with
// TOVRIN_AUX_BANCO and TOVRIN_AUX_MOTOR set: it does its part here, before the
// tests' main(), and ends.
//   TOVRIN_AUX_EXCLUSIVO unset: prepares the engine folder itself (FIREBIRD
//   unset), opens the file, reads row 1, writes row 2, waits for SIGUSR1,
//   reads row 3.
//   TOVRIN_AUX_EXCLUSIVO set: the folder is an engine set up as Super; only
//   tries to open the file.
int processoAuxiliar() {
    const char* banco = std::getenv("TOVRIN_AUX_BANCO");
    const char* motor = std::getenv("TOVRIN_AUX_MOTOR");
    // In an ordinary test run these variables are missing, and returning lets main() go on to the
    // tests.
    if (!banco || !motor) return 0;
    const bool exclusivo = std::getenv("TOVRIN_AUX_EXCLUSIVO") != nullptr;
    ::unsetenv("FIREBIRD");
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    // Blocked before the parent can learn that the helper is ready: a SIGUSR1 that comes before
    // sigwait then stays pending instead of ending the process. Threads started later inherit the
    // mask.
    pthread_sigmask(SIG_BLOCK, &usr1, nullptr);
    try {
        if (exclusivo) {
            ::setenv("FIREBIRD", motor, 1);
            soci::session s(soci::firebird,
                            std::string("service=\"") + banco + "\" user=SYSDBA charset=UTF8");
            std::printf("aberto\n");
            // _Exit does not flush stdio, so without this the parent would never see the line.
            std::fflush(stdout);
            std::_Exit(0);
        }
        PrepararMotorFirebird(motor);
        GerenciadorConexoes g;
        DefinicaoConexao d;
        d.nome = "Firebird_Pooled";
        d.parametros["Database"] = banco;
        d.parametros["User_Name"] = "sysdba";
        g.AdicionarDefinicao(d);
        g.Ativar();
        Conexao c = g.Abrir("Firebird_Pooled");
        const char* contar = "SELECT COUNT(*) AS N FROM DOCUMENTO WHERE ID_DOCUMENTO = :ID";
        // Finding row 1, written by the parent whose connection is still open, shows that the file
        // is shared. This line goes out with the flush after "inserido".
        std::printf("aberto visto1=%lld\n",
                    c.ConsultarPrimeira(contar, Parametros().Inteiro("ID", 1))->Inteiro("N"));
        c.Executar("INSERT INTO DOCUMENTO (ID_DOCUMENTO, ACAO) VALUES (2, 'ENVIAR')");
        std::printf("inserido\n");
        std::fflush(stdout);
        int sinal = 0;
        // Holds the helper, with its connection open, until the parent has written row 3.
        sigwait(&usr1, &sinal);
        std::printf("visto3=%lld\n",
                    c.ConsultarPrimeira(contar, Parametros().Inteiro("ID", 3))->Inteiro("N"));
        std::fflush(stdout);
    } catch (const std::exception& e) {
        std::printf("erro: %s\n", e.what());
        std::fflush(stdout);
        // The Super test expects this exit code together with the "erro:" line.
        std::_Exit(1);
    }
    // Ends without returning to the start-up code, so the helper never runs the tests itself.
    std::_Exit(0);
}
// Initialising this constant is what runs the helper's part.
const int auxiliar = processoAuxiliar();

std::string esteExecutavel() {
    return fs::read_symlink("/proc/self/exe").string();
}

TEST(MotorFirebirdTest, DoisProcessosAbremOMesmoArquivoEmbarcado) {
    (void)auxiliar;
    testes::BancoTeste banco;
    GerenciadorConexoes g;
    g.AdicionarDefinicao(banco.DefinicaoSemPool());
    g.Ativar();
    Conexao c = g.Abrir("Firebird_Pooled");  // held for the whole test
    // Must come before the child starts, since the child counts row 1 as soon as it opens the
    // file.
    c.Executar("INSERT INTO DOCUMENTO (ID_DOCUMENTO, ACAO) VALUES (1, 'ENVIAR')");

    // The child prepares a folder of its own, so sharing is tested between two separate engine
    // roots.
    testes::PastaTeste motorFilho("tovrin-motor-filho");
    testes::ProcessoFilho filho(
        esteExecutavel(), {},
        {{"TOVRIN_AUX_BANCO", banco.Caminho()}, {"TOVRIN_AUX_MOTOR", motorFilho.Caminho()}});
    // Once this text appears the child's insert is done, so row 2 can be counted without a race.
    ASSERT_TRUE(filho.AguardarSaida("inserido\n", std::chrono::minutes(1))) << filho.Saida();
    EXPECT_NE(filho.Saida().find("aberto visto1=1"), std::string::npos) << filho.Saida();
    const char* contar = "SELECT COUNT(*) AS N FROM DOCUMENTO WHERE ID_DOCUMENTO = 2";
    // Read through the connection that was open before the child wrote the row.
    EXPECT_EQ(c.ConsultarPrimeira(contar)->Inteiro("N"), 1);
    c.Executar("INSERT INTO DOCUMENTO (ID_DOCUMENTO, ACAO) VALUES (3, 'ENVIAR')");
    filho.EnviarSinal(SIGUSR1);
    // The child ends with 0 only if it got through its last query without an exception.
    EXPECT_EQ(filho.AguardarFim(std::chrono::minutes(1)), 0) << filho.Saida();
    EXPECT_NE(filho.Saida().find("visto3=1"), std::string::npos) << filho.Saida();
    // The child really used the folder it prepared.
    EXPECT_TRUE(fs::is_symlink(motorFilho.Caminho() + "plugins"));
}

// An engine in Super mode (the system's default) opens the file exclusively:
// this is what the SuperClassic set-up is for.
TEST(MotorFirebirdTest, MotorSuperNaoCompartilhaOArquivo) {
    // Made by hand, because PrepararMotorFirebird writes only the SuperClassic configuration.
    testes::PastaTeste super("tovrin-motor-super");
    {
        std::ofstream conf(super.Caminho() + "firebird.conf");
        conf << "ServerMode = Super\nProviders = Engine12\n";
    }
    for (const char* nome : {"plugins", "intl", "firebird.msg"})
        fs::create_symlink(fs::path(kRaizFirebirdInstalado) / nome, super.Caminho() + nome);
    testes::BancoTeste banco;
    GerenciadorConexoes g;
    g.AdicionarDefinicao(banco.DefinicaoSemPool());
    g.Ativar();
    // Keeps the file open in this process while the child tries to open it.
    Conexao c = g.Abrir("Firebird_Pooled");
    c.Executar("INSERT INTO DOCUMENTO (ID_DOCUMENTO) VALUES (1)");
    testes::ProcessoFilho filho(esteExecutavel(), {},
                                {{"TOVRIN_AUX_BANCO", banco.Caminho()},
                                 {"TOVRIN_AUX_MOTOR", super.Caminho()},
                                 {"TOVRIN_AUX_EXCLUSIVO", "1"}});
    // An exit code of 0 would mean that the child had opened the file.
    EXPECT_EQ(filho.AguardarFim(std::chrono::minutes(1)), 1) << filho.Saida();
    EXPECT_NE(filho.Saida().find("erro:"), std::string::npos) << filho.Saida();
    // Ties the failure to locking; an engine that could not be loaded would also give "erro:".
    EXPECT_NE(filho.Saida().find("lock"), std::string::npos) << filho.Saida();
}

TEST(MotorFirebirdTest, PastaDoMotorTemConfiguracaoELigacoes) {
    const std::string& pasta = testes::PrepararMotorTeste();
    EXPECT_TRUE(MotorFirebirdPreparado());
    EXPECT_EQ(std::string(std::getenv("FIREBIRD")), pasta);
    std::ifstream conf(pasta + "/firebird.conf");
    std::string texto((std::istreambuf_iterator<char>(conf)), std::istreambuf_iterator<char>());
    EXPECT_NE(texto.find("ServerMode = SuperClassic"), std::string::npos) << texto;
    EXPECT_NE(texto.find("Providers = Remote, Engine12"), std::string::npos) << texto;
    for (const char* nome : {"plugins", "intl", "firebird.msg"}) {
        // read_symlink gives the stored target, so the link must name the installed path directly.
        EXPECT_EQ(fs::read_symlink(pasta + "/" + nome), fs::path(kRaizFirebirdInstalado) / nome)
            << nome;
    }
    // The first preparation wins: the engine reads FIREBIRD only once.
    testes::PastaTeste outra;
    EXPECT_EQ(PrepararMotorFirebird(outra.Caminho()), pasta);
    // The early return comes before any write, so the second folder gets no configuration.
    EXPECT_FALSE(fs::exists(outra.Caminho() + "firebird.conf"));
}

}  // namespace
}  // namespace platform::db

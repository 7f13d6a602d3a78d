/*
 * Tests the process-wide helpers against real files, threads and processes. Tests that touch the
 * disk use a fixture that points the application and runtime folders at a temporary one and
 * switches both logs off before and after. The others call the functions directly with tables of
 * cases. The mode set by the ConfiguraTipoTovrin test is global and stays set after it ends.
 */
#include "service/core/svc_dfe_util.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/processo.h"

namespace service {
namespace {

// TOVRIN_RUNTIME_DIR is redirected as well, so the instance lock is created in the temporary
// folder and cannot clash with a service running on the machine.
class PastaAplicacaoTemporaria : public ::testing::Test {
  protected:
    void SetUp() override {
        pasta = testes::PastaTemporaria();
        setenv("TOVRIN_HOME", pasta.c_str(), 1);
        setenv("TOVRIN_RUNTIME_DIR", pasta.c_str(), 1);
        vDebugTXT = false;
        vDebugSQL = false;
    }
    void TearDown() override {
        vDebugTXT = false;
        vDebugSQL = false;
        std::filesystem::remove_all(pasta);
        unsetenv("TOVRIN_HOME");
        unsetenv("TOVRIN_RUNTIME_DIR");
    }
    // Replaces the whole file, so each call starts from a fresh configuration.
    void escreverIni(const std::string& conteudo) {
        std::ofstream(pasta + "Tovrin.ini") << conteudo;
    }
    static std::string ler(const std::string& caminho) {
        std::ifstream f(caminho);
        return {std::istreambuf_iterator<char>(f), {}};
    }
    std::string pasta;
};

// Covers both layouts, with and without time. The case ending in "-03:00" expects 10:20:30
// unchanged, and the space in place of the T shows that the separator is not examined.
TEST(DataParaString, FormasAceitas) {
    using platform::EncodeDate;
    using platform::EncodeDateTime;
    struct Caso {
        const char* texto;
        double esperado;
    } casos[] = {
        {"", 0},
        {"2024-03-05", EncodeDate(2024, 3, 5)},
        {"2024-03-05T10:20:30-03:00", EncodeDateTime(2024, 3, 5, 10, 20, 30)},
        {"2024-03-05 23:59:59", EncodeDateTime(2024, 3, 5, 23, 59, 59)},
        {"05/03/2024", EncodeDate(2024, 3, 5)},
        {"05/03/2024 10:20:30", EncodeDateTime(2024, 3, 5, 10, 20, 30)},
    };
    for (const auto& c : casos) EXPECT_DOUBLE_EQ(DataParaString(c.texto), c.esperado) << c.texto;
}

// The cases fail at different points: month 13, 30 February and hour 25 are out of range, "abcd"
// is not a number, and the last two end before the day and the minutes are complete.
TEST(DataParaString, TextosInvalidosFalham) {
    for (const char* texto : {"2024-13-05", "2024-02-30", "abcd-03-05", "2024-03-05T25:00:00",
                              "2024-03", "2024-03-05T10:2"}) {
        EXPECT_THROW(DataParaString(texto), platform::ConvertError) << texto;
    }
}

TEST(ConfiguraTipoTovrin, EnderecoDoConector) {
    struct Caso {
        TTipoTovrin modo;
        int portaSocket;
        int portaServidor;
        bool temHost;
    } casos[] = {
        {TTipoTovrin::ttvClientStaging, 58191, 443, true},
        {TTipoTovrin::ttvClientProducao, 58091, 443, true},
        {TTipoTovrin::ttvOffline, 0, 0, false},
        {TTipoTovrin::ttvServer, 0, 0, false},
        {TTipoTovrin::ttvServerTestes, 0, 0, false},
    };
    // The order of the cases matters: ttvOffline follows a connector mode, so its empty host and
    // zero ports also prove that the old endpoint was cleared.
    for (const auto& c : casos) {
        ConfiguraTipoTovrin(c.modo);
        EXPECT_EQ(getTipoTovrin(), c.modo);
        EXPECT_EQ(vTamanhoCache, 50);
        EXPECT_EQ(PortaSocket, c.portaSocket);
        EXPECT_EQ(PortaServidor, c.portaServidor);
        EXPECT_EQ(!IPServidor.empty(), c.temHost);
        EXPECT_EQ(Protocolo, c.temHost ? "https://" : "");
    }
    ConfiguraTipoTovrin(TTipoTovrin::ttvClientStaging);
    EXPECT_EQ(IPServidor, HostApiStaging);
    ConfiguraTipoTovrin(TTipoTovrin::ttvClientProducao);
    EXPECT_EQ(IPServidor, HostApiProducao);
}

// With the switches off the functions must return before creating any folder.
TEST_F(PastaAplicacaoTemporaria, LogDebugDesligadoNaoCriaPasta) {
    registraDebugTxt(7, "nada");
    RegistraLogSQL("SELECT 1");
    EXPECT_FALSE(std::filesystem::exists(pasta + "Logs"));
}

// Two threads write 200 lines each to the same file. Every line must hold 300 equal letters, which
// fails if one write lands inside another, and the total must be 400, which fails if a line is
// lost.
TEST_F(PastaAplicacaoTemporaria, LogDebugLinhasInteirasDeDuasThreads) {
    vDebugTXT = true;
    auto escrever = [](const std::string& rotina) {
        for (int i = 0; i < 200; ++i) registraDebugTxt(42, rotina);
    };
    std::thread a(escrever, std::string(300, 'a'));
    std::thread b(escrever, std::string(300, 'b'));
    a.join();
    b.join();
    std::ifstream f(pasta + "Logs/TXT/42.txt");
    std::string linha;
    int linhas = 0;
    while (std::getline(f, linha)) {
        ++linhas;
        ASSERT_EQ(linha.rfind("Hora:", 0), 0u) << linha;
        auto rotina = linha.find(" - ROTINA:");
        ASSERT_NE(rotina, std::string::npos);
        // " - ROTINA:" is 10 characters long, so the text starts 10 after its position.
        std::string texto = linha.substr(rotina + 10, 300);
        EXPECT_TRUE(texto == std::string(300, 'a') || texto == std::string(300, 'b'));
        // The fixture creates no data module, hence the count of 0.
        EXPECT_NE(linha.find(" - TOTAL CONEXOES: 0"), std::string::npos);
    }
    EXPECT_EQ(linhas, 400);
}

TEST_F(PastaAplicacaoTemporaria, LogSqlGuardaOTextoComoEsta) {
    vDebugSQL = true;
    RegistraLogSQL("SELECT *\nFROM DOCUMENTO");
    std::string conteudo = ler(pasta + "Logs/SQL/SQLLOG.txt");
    EXPECT_EQ(conteudo.rfind("Hora:", 0), 0u);
    // The line break inside the statement is kept, so one log entry can span several lines.
    EXPECT_NE(conteudo.find(" - SQL:SELECT *\nFROM DOCUMENTO\n"), std::string::npos);
    // "dd/mm/yyyy hh:nn:ss:zzz"
    EXPECT_EQ(conteudo[7], '/');
    // "Hora:" fills positions 0 to 4 and the date starts at 5, which puts the slashes at 7 and 10
    // and the colon before the milliseconds at 24.
    EXPECT_EQ(conteudo[10], '/');
    EXPECT_EQ(conteudo[24], ':');
}

TEST_F(PastaAplicacaoTemporaria, LogQueNaoPodeSerGravadoFalha) {
    vDebugTXT = true;
    std::filesystem::create_directories(pasta + "Logs");
    // A plain file with the folder's name makes the log folder impossible to create, so the call
    // must raise.
    std::ofstream(pasta + "Logs/TXT") << "um arquivo no lugar da pasta";
    EXPECT_ANY_THROW(registraDebugTxt(1, "x"));
    // the lock was released: another call still runs (and fails the same way)
    EXPECT_ANY_THROW(registraDebugTxt(1, "x"));
}

// Goes through a missing file, a file without the section, the key set, and the key off in other
// letter case.
TEST_F(PastaAplicacaoTemporaria, AtualizacaoPausada) {
    EXPECT_FALSE(AtualizacaoPausada());
    escreverIni("[Banco]\nPorta=3050\n");
    EXPECT_FALSE(AtualizacaoPausada());
    escreverIni("[Update]\nPause=1\n");
    EXPECT_TRUE(AtualizacaoPausada());
    escreverIni("[update]\npause=False\n");
    EXPECT_FALSE(AtualizacaoPausada());
}

TEST_F(PastaAplicacaoTemporaria, InstanciaUnicaEntreProcessos) {
    int canal[2];
    ASSERT_EQ(pipe(canal), 0);
    // Forked before the parent takes the lock: a child forked later would inherit the table of
    // held locks and answer true.
    pid_t filho = fork();
    ASSERT_GE(filho, 0);
    if (filho == 0) {
        close(canal[1]);  // the parent's exit ends the wait
        char c;
        (void)!read(canal[0], &c, 1);
        // Uses _exit so the child does not run the parent's test clean-up. Code 3 stands for a
        // refused lock, which is the expected result.
        _exit(VerificaInstanciaUnica("TOVRIN") ? 0 : 3);
    }
    close(canal[0]);
    // The parent locks first and only then writes to the pipe, which lets the child try.
    EXPECT_TRUE(VerificaInstanciaUnica("TOVRIN"));
    EXPECT_TRUE(VerificaInstanciaUnica("TOVRIN"));  // the same process keeps it
    (void)!write(canal[1], "x", 1);
    int status = 0;
    waitpid(filho, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    close(canal[1]);
}

// Looks for the test program itself, by upper-cased file name and by full path, since it is
// certain to be running.
TEST(ProcessoEmExecucao, ComparaSemCaixa) {
    std::string exe = std::filesystem::read_symlink("/proc/self/exe").filename().string();
    std::string maiusc = exe;
    for (char& c : maiusc) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(ProcessoEmExecucao(maiusc));
    EXPECT_TRUE(ProcessoEmExecucao(std::filesystem::read_symlink("/proc/self/exe").string()));
    EXPECT_FALSE(ProcessoEmExecucao("fbserver-que-nao-existe.exe"));
}

// One path exists outside the program's folder and the other does not exist; both must give an
// empty version.
TEST(FileVersion, SoOsProgramasDoServico) {
    EXPECT_EQ(FileVersion("/bin/sh"), "");
    EXPECT_EQ(FileVersion("/arquivo/que/nao/existe"), "");
}

TEST(LiberaGerenciadorRequisicao, LiberaENuncaFalha) {
    struct Gerenciador {
        explicit Gerenciador(bool* l) : liberado(l) {}
        bool* liberado;
        ~Gerenciador() { *liberado = true; }
    };
    bool liberado = false;
    auto g = std::make_unique<Gerenciador>(&liberado);
    LiberaGerenciadorRequisicao(g);
    EXPECT_TRUE(liberado);
    EXPECT_EQ(g, nullptr);
    // A second call on the now empty pointer must be harmless.
    LiberaGerenciadorRequisicao(g);
}

}  // namespace
}  // namespace service

/*
 * Checks the PDF worker's launcher at three levels: turning an output line into an answer,
 * checking the arguments, and running a test worker as a real child process. The fixture points
 * the program path at that worker, and args() varies only the query id, by which a test picks the
 * behaviour it wants from it. ExecutaDanfe is used where the final answer matters,
 * ExecutarProcessoFilho where the raw output, exit code or deadline flag does. The program path is
 * shared by the whole process, so it is put back after each fixture test.
 */
#include "service/requests/processo_pdf.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/util/caminhos.h"
#include "platform/util/relogio.h"
#include "service/core/pasta_teste.h"

namespace service {
namespace {

const std::string kDanfeTeste = std::string(TOVRIN_BIN_DIR) + "/tovrin-danfe-teste";

// A process that has been reaped, or is a zombie nobody reaps (the
// container's init may not), no longer runs.
bool processoTerminado(pid_t pid) {
    // Signal 0 delivers nothing and only asks whether the pid exists. ESRCH means it is gone;
    // another error, such as EPERM, means a process is still there.
    if (::kill(pid, 0) != 0) return errno == ESRCH;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string linha;
    std::getline(stat, linha);
    // The program name stands in parentheses and may itself hold blanks or ')', so the last ')' is
    // the one to search from. In "12 (a) b) Z 1" the state letter is two characters after it. The
    // length check keeps an empty or cut line from being indexed.
    const auto p = linha.rfind(')');
    return p != std::string::npos && p + 2 < linha.size() && linha[p + 2] == 'Z';
}

class ProcessoPdf : public teste::PastaAplicacao {
  protected:
    void SetUp() override {
        PastaAplicacao::SetUp();
        // The folder name is appended directly, so pasta has to end in a separator.
        std::filesystem::create_directories(pasta + "PDFs");
        DefinirProgramaDanfe(kDanfeTeste);
    }
    void TearDown() override {
        // The setting outlives the fixture object; without this reset later tests would keep
        // running the test worker.
        DefinirProgramaDanfe("");
        PastaAplicacao::TearDown();
    }
    static std::vector<std::string> args(const std::string& id) {
        return ArgumentosDanfe(TTipoTovrin::ttvOffline, "11222333000181", "44555666000172", id,
                               dfe::TFdkTipoImpressao::tiRetrato, false);
    }
};

// The failure text starts at index 5, the length of "Erro!", whatever the first five characters
// are: "falhou" therefore leaves "u". Texts shorter than that give an empty message instead of an
// exception, and a bare "Sucesso!" is still a success, with an empty path.
TEST(RetornoDanfe, LinhaDeResultado) {
    struct Caso {
        const char* saida;
        bool sucesso;
        const char* texto;
    } casos[] = {
        {"Sucesso!/srv/PDFs/1/nota.pdf\r\n", true, "/srv/PDFs/1/nota.pdf"},
        {"SUCESSO!/x.pdf", true, "/x.pdf"},
        {"Sucesso!", true, ""},
        {"Erro!Documento não localizado\r\n", false, "Documento não localizado"},
        {"Erro!linha 1\r\nlinha 2\r\n", false, "linha 1linha 2"},
        {"", false, ""},
        {"Erro!", false, ""},
        {"falhou", false, "u"},
    };
    for (const auto& c : casos) {
        auto r = RespostaDoRetornoDanfe(c.saida);
        if (c.sucesso) {
            auto* s = dynamic_cast<TRDSucesso*>(r.get());
            // Stops before s is dereferenced when the answer has the other type.
            ASSERT_NE(s, nullptr) << c.saida;
            EXPECT_EQ(s->CaminhoArquivo, c.texto);
        } else {
            auto* f = dynamic_cast<TRDFalha*>(r.get());
            ASSERT_NE(f, nullptr) << c.saida;
            EXPECT_EQ(f->Erro, c.texto);
        }
    }
}

// Takes the whole route from argument vector to answer. A worker that prints nothing (SILENCIO)
// counts as a failure with an empty message, not as a success.
TEST_F(ProcessoPdf, RespostasDoGeradorDeTeste) {
    struct Caso {
        const char* id;
        bool sucesso;
        std::string texto;
    } casos[] = {
        {"SUCESSO1", true, pasta + "PDFs/SUCESSO1.pdf"},
        {"ERRO1", false, "Documento não localizado"},
        {"SILENCIO", false, ""},
        {"MISTO", true, "/tmp/misto.pdf"},  // standard error reaches the same pipe
    };
    for (const auto& c : casos) {
        auto r = ExecutaDanfe(args(c.id));
        if (c.sucesso) {
            auto* s = dynamic_cast<TRDSucesso*>(r.get());
            ASSERT_NE(s, nullptr) << c.id;
            EXPECT_EQ(s->CaminhoArquivo, c.texto);
        } else {
            auto* f = dynamic_cast<TRDFalha*>(r.get());
            ASSERT_NE(f, nullptr) << c.id;
            EXPECT_EQ(f->Erro, c.texto);
        }
    }
    EXPECT_TRUE(std::filesystem::exists(pasta + "PDFs/SUCESSO1.pdf"));
}

TEST_F(ProcessoPdf, SaidaVolumosaELidaEnquantoRodaELimitada) {
    // 8 MiB is far beyond what a pipe holds: a parent that only waited would
    // never see the worker end.
    auto r = ExecutarProcessoFilho(kDanfeTeste, args("INUNDACAO"), kPrazoDanfe, 4096);
    EXPECT_FALSE(r.prazoEsgotado);
    // Exit code 0 shows that the parent went on draining the pipe after the 4096 bytes it keeps.
    // Had it closed its end, a worker still writing would normally die of SIGPIPE, giving 128 + 13
    // = 141.
    EXPECT_EQ(r.codigoSaida, 0);
    EXPECT_EQ(r.saida, std::string(4096, 'x'));
}

TEST_F(ProcessoPdf, ArgumentosChegamIntactosESaoSeis) {
    auto a = args("ECO");
    ASSERT_EQ(a.size(), 6u);
    EXPECT_EQ(a[0], "OFFLINE");
    EXPECT_EQ(a[4], "1");
    EXPECT_EQ(a[5], "NAO");
    auto r = ExecutaDanfe(a);
    auto* f = dynamic_cast<TRDFalha*>(r.get());
    ASSERT_NE(f, nullptr);
    // The worker echoes its argument count and then the arguments joined by '|', so a split,
    // merged or lost argument would change the text.
    EXPECT_EQ(f->Erro, "6|OFFLINE|11222333000181|44555666000172|ECO|1|NAO");

    // With an argument vector even blanks and quotes would pass as one
    // argument each; no shell ever sees them.
    auto eco = ExecutarProcessoFilho(kDanfeTeste, {"SERVER", "a b", "\"q\" 'r'", "ECO", "1", "SIM"},
                                     kPrazoDanfe);
    // This vector is passed directly because ArgumentosDanfe would refuse "a b" as a CNPJ. The raw
    // output also keeps the "Erro!" and the CR LF that ExecutaDanfe strips.
    EXPECT_EQ(eco.saida, "Erro!6|SERVER|a b|\"q\" 'r'|ECO|1|SIM\r\n");
}

// The rule is about shape, not check digits: 12345678901 passes as a CPF although its computed
// digits would be 09. Letters are accepted in the first twelve places of a CNPJ, while 13 digits
// fit neither length. An empty query id is accepted, but an empty software house CNPJ is not.
TEST(ArgumentosDanfe, ValoresForaDaRegraSaoRecusados) {
    struct Caso {
        const char* sh;
        const char* cnpj;
        const char* id;
        const char* campo;  // nullptr: accepted
    } casos[] = {
        {"11222333000181", "44555666000172", "PED-1_a.b", nullptr},
        {"11222333000181", "12345678901", "", nullptr},  // CPF emitter, no id
        {"11222333000181", "AB1CD2EF3GH481", "x", nullptr},
        {"11222333000181", "44555666000172", "a b", "id_consulta"},
        {"11222333000181", "44555666000172", "\"x\"", "id_consulta"},
        {"11222333000181", "44555666000172", ".oculto", "id_consulta"},
        {"11222333000181", "44555666000172", "../x", "id_consulta"},
        {"11222333000181", "4455566600017\"", "x", "cnpj"},
        {"1122233300018", "44555666000172", "x", "cnpj da software house"},
        {"", "44555666000172", "x", "cnpj da software house"},
    };
    for (const auto& c : casos) {
        if (!c.campo) {
            EXPECT_NO_THROW(ArgumentosDanfe(TTipoTovrin::ttvServer, c.sh, c.cnpj, c.id,
                                            dfe::TFdkTipoImpressao::tiNFCe, true))
                << c.id;
            continue;
        }
        try {
            ArgumentosDanfe(TTipoTovrin::ttvServer, c.sh, c.cnpj, c.id,
                            dfe::TFdkTipoImpressao::tiNFCe, true);
            // Records the failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << "aceito: " << c.id;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()),
                      std::string("Parâmetro inválido para a geração do PDF: ") + c.campo);
        }
    }
}

// The fixture's worker hangs for good, so a short deadline is met whatever
// the machine's load. The deadline is real time: the test clock's scale,
// which would make its second a millisecond, leaves it whole (a lower bound
// only, which no load can break).
TEST_F(ProcessoPdf, GeradorTravadoEEncerradoNoPrazoComSeusFilhos) {
    using namespace std::chrono_literals;
    platform::DefinirRelogio(std::make_shared<platform::RelogioSistema>(0.001));
    // steady_clock is read directly, so neither the scaled test clock nor a change of the system
    // time affects the measurement.
    const auto inicio = std::chrono::steady_clock::now();
    auto r = ExecutarProcessoFilho(kDanfeTeste, args("TRAVA"), 1000ms);
    EXPECT_GE(std::chrono::steady_clock::now() - inicio, 1000ms);
    EXPECT_TRUE(r.prazoEsgotado);
    EXPECT_EQ(r.codigoSaida, 128 + SIGKILL);
    // "PID:<worker>:<its child>:"
    std::istringstream in(r.saida.substr(r.saida.find("PID:") + 4));
    // From "PID:120:121:" the stream reads 120, the colon and 121. A number that cannot be read
    // stays or becomes 0 and is caught by the assertions below; this matters because kill with pid
    // 0 addresses the caller's own process group.
    long pai = 0, filho = 0;
    char sep;
    in >> pai >> sep >> filho;
    ASSERT_GT(pai, 0) << r.saida;
    ASSERT_GT(filho, 0) << r.saida;
    EXPECT_TRUE(processoTerminado(static_cast<pid_t>(pai)));
    // The worker's child ends only because the whole process group is killed. It is not this
    // process's child and so cannot be reaped here, which is why a zombie counts as ended.
    EXPECT_TRUE(processoTerminado(static_cast<pid_t>(filho)));

    // The answer names the deadline that was applied.
    struct Caso {
        const char* id;
        std::chrono::milliseconds prazo;
        // Whole seconds are written in seconds, with singular and plural, and other values in
        // milliseconds: 1000 gives "1 segundo", 2000 "2 segundos", 1500 "1500 milissegundos".
        const char* depois;
    } casos[] = {
        {"TRAVA", 1000ms, "1 segundo"},
        {"FECHA", 1500ms, "1500 milissegundos"},
        {"FECHA", 2000ms, "2 segundos"},
    };
    for (const auto& c : casos) {
        auto d = ExecutaDanfe(args(c.id), c.prazo);
        auto* f = dynamic_cast<TRDFalha*>(d.get());
        ASSERT_NE(f, nullptr) << c.id;
        EXPECT_EQ(f->Erro, std::string("Tempo esgotado na geração do PDF: o gerador foi "
                                       "encerrado após ") +
                               c.depois + ".")
            << c.id;
    }
}

TEST_F(ProcessoPdf, GeradorAusenteEFalhaClara) {
    DefinirProgramaDanfe(pasta + "nao-existe");
    auto r = ExecutaDanfe(args("SUCESSO2"));
    auto* f = dynamic_cast<TRDFalha*>(r.get());
    ASSERT_NE(f, nullptr);
    // rfind from position 0 can match only at the start, so this is a prefix test; the reason that
    // follows is left open.
    EXPECT_EQ(f->Erro.rfind("Falha ao iniciar o gerador de PDF: ", 0), 0u) << f->Erro;
}

TEST(ProgramaDanfe, FicaAoLadoDoExecutavel) {
    // Restores the default first, so the result does not depend on a path set by an earlier test.
    DefinirProgramaDanfe("");
    EXPECT_EQ(ProgramaDanfe(), platform::PastaExecutavel() + "tovrin-danfe");
}

}  // namespace
}  // namespace service

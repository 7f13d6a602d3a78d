/*
 * Runs the PDF generator as a separate process and turns what it prints into a download answer.
 * Arguments are validated and laid out first, then the program is spawned in its own process group
 * with its output on a pipe, which the parent drains until the output ends or the deadline passes.
 * On a timeout the whole group is killed and the child reaped before returning. The captured text
 * is then searched for the result line, which decides success or failure. The program path is the
 * one piece of state shared between threads, kept behind a mutex.
 */
#include "service/requests/processo_pdf.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/util/caminhos.h"
#include "platform/util/relogio.h"
#include "service/text/texto_ascii.h"

// The child receives this process's environment unchanged.
extern char** environ;

namespace service {

namespace {

using std::chrono::milliseconds;

std::mutex mtxPrograma;
// Reached only with mtxPrograma held; an empty text means that no path was set.
std::string& programaDefinido() {
    static std::string p;
    return p;
}

std::string erroSistema(int erro) {
    return std::strerror(erro);
}

// Follows the shell convention: an exit with 3 gives 3, and death by SIGKILL (9) gives 128 + 9 =
// 137. A status that is neither gives -1.
int codigoDoStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Closes the descriptor on every way out.
struct Descritor {
    int fd = -1;
    ~Descritor() {
        if (fd >= 0) ::close(fd);
    }
    // Resetting to -1 keeps the destructor from closing the same number again, which another
    // thread may have been given by then.
    void fechar() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

// Pairs init with destroy, so the actions are released even when the spawn fails and an exception
// is thrown.
struct AcoesSpawn {
    posix_spawn_file_actions_t a;
    AcoesSpawn() { posix_spawn_file_actions_init(&a); }
    ~AcoesSpawn() { posix_spawn_file_actions_destroy(&a); }
};

struct AtributosSpawn {
    posix_spawnattr_t a;
    AtributosSpawn() { posix_spawnattr_init(&a); }
    ~AtributosSpawn() { posix_spawnattr_destroy(&a); }
};

// Whether a process of the group is still running (zombies do not count).
bool grupoComVivos(pid_t grupo) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string nome = e.path().filename().string();
        if (nome.empty() || nome.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(e.path() / "stat");
        std::string linha;
        if (!std::getline(stat, linha)) continue;
        // The command name sits in parentheses and may itself hold spaces or parentheses, so
        // parsing starts after the last one. From "12 (a) b) S 1 10" it reads state S, parent 1
        // and group 10.
        const auto p = linha.rfind(')');
        if (p == std::string::npos) continue;
        std::istringstream campos(linha.substr(p + 1));
        char estado = 0;
        long pai = 0, pgrp = 0;
        if (!(campos >> estado >> pai >> pgrp)) continue;
        if (pgrp == grupo && estado != 'Z' && estado != 'X') return true;
    }
    return false;
}

// "30 segundos", "1 segundo", "1500 milissegundos".
std::string DescricaoPrazo(milliseconds prazo) {
    const auto ms = prazo.count();
    if (ms % 1000 != 0) return std::to_string(ms) + " milissegundos";
    return std::to_string(ms / 1000) + (ms == 1000 ? " segundo" : " segundos");
}

[[noreturn]] void invalido(const char* nome) {
    throw std::runtime_error(std::string("Parâmetro inválido para a geração do PDF: ") + nome);
}

}  // namespace

// Throws ErroProcessoFilho when the pipe or the spawn fails; a timeout is reported in the result
// instead. Standard output and error are captured together, up to limiteSaida bytes.
ResultadoProcesso ExecutarProcessoFilho(const std::string& programa,
                                        const std::vector<std::string>& argumentos,
                                        milliseconds prazo, std::size_t limiteSaida) {
    const platform::Relogio& relogio = platform::RelogioAtual();
    Descritor leitura, escrita;
    {
        int fds[2];
        // Close-on-exec, so that workers started at the same time by other
        // threads do not inherit this pipe and keep it open.
        if (::pipe2(fds, O_CLOEXEC) != 0)
            throw ErroProcessoFilho("Falha ao criar o pipe do gerador de PDF: " +
                                    erroSistema(errno));
        leitura.fd = fds[0];
        escrita.fd = fds[1];
    }

    AcoesSpawn acoes;
    // Standard input is /dev/null, so a child that reads it gets end of file instead of waiting.
    // The dup2 copies at 1 and 2 lose close-on-exec and survive into the program.
    posix_spawn_file_actions_addopen(&acoes.a, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&acoes.a, escrita.fd, 1);
    posix_spawn_file_actions_adddup2(&acoes.a, escrita.fd, 2);

    AtributosSpawn atributos;
    sigset_t vazio, todos;
    sigemptyset(&vazio);
    sigfillset(&todos);
    posix_spawnattr_setflags(
        &atributos.a, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // Group 0 makes the child the leader of a new group whose id is its own pid; the kill by
    // negative pid below depends on this.
    posix_spawnattr_setpgroup(&atributos.a, 0);
    // An empty mask and default dispositions keep the child from inheriting signals this process
    // blocks or ignores.
    posix_spawnattr_setsigmask(&atributos.a, &vazio);
    posix_spawnattr_setsigdefault(&atributos.a, &todos);

    std::vector<std::string> textos;
    textos.reserve(argumentos.size() + 1);
    textos.push_back(programa);
    textos.insert(textos.end(), argumentos.begin(), argumentos.end());
    std::vector<char*> argv;
    // Pointers are taken only once the vector is complete, since growing it could move the strings
    // and leave them dangling.
    for (auto& t : textos) argv.push_back(t.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int rc =
        ::posix_spawn(&pid, programa.c_str(), &acoes.a, &atributos.a, argv.data(), environ);
    // The parent must drop its write end; while it stays open, the read would never report end of
    // output.
    escrita.fechar();
    if (rc != 0) throw ErroProcessoFilho("Falha ao iniciar o gerador de PDF: " + erroSistema(rc));

    ResultadoProcesso r;
    const auto limite = relogio.MonotonicoExterno() + prazo;
    bool fim = false;
    int status = 0;
    bool colhido = false;
    char buf[4096];

    auto ler = [&]() -> bool {  // false at the end of the output
        const ssize_t n = ::read(leitura.fd, buf, sizeof buf);
        if (n > 0) {
            // Bytes beyond the limit are still read but thrown away, so the child keeps running.
            // With a limit of 5000, a first read of 4096 is kept whole and a second one adds only
            // 904.
            const std::size_t cabe =
                r.saida.size() < limiteSaida ? limiteSaida - r.saida.size() : 0;
            r.saida.append(buf, std::min<std::size_t>(cabe, static_cast<std::size_t>(n)));
            return true;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
        return false;
    };

    // Read while it runs: a worker that writes more than the pipe holds would
    // otherwise block for ever on a parent that only waits for it.
    while (!fim) {
        const auto agora = relogio.MonotonicoExterno();
        if (agora >= limite) {
            r.prazoEsgotado = true;
            break;
        }
        pollfd p{leitura.fd, POLLIN, 0};
        // Waiting at most 50 ms lets the loop recheck the deadline and the child's exit even when
        // nothing is written.
        const int pr = ::poll(&p, 1, 50);
        // A closed pipe also wakes poll; the read then returns 0 and ends the loop.
        if (pr > 0) {
            if (!ler()) fim = true;
        } else if (pr < 0 && errno != EINTR) {
            fim = true;
        } else if (pr == 0) {
            // A child that ended while something it left behind keeps the pipe open.
            const pid_t w = ::waitpid(pid, &status, WNOHANG);
            if (w == pid) {
                // Once reaped, the pid may be reused, so this flag keeps the later steps from
                // waiting on it or killing it.
                colhido = true;
                ::fcntl(leitura.fd, F_SETFL, ::fcntl(leitura.fd, F_GETFL) | O_NONBLOCK);
                // The descriptor is now non-blocking, so this takes what is already buffered and
                // stops, even if a leftover process still holds the write end.
                while (true) {
                    const ssize_t n = ::read(leitura.fd, buf, sizeof buf);
                    if (n <= 0) break;
                    const std::size_t cabe =
                        r.saida.size() < limiteSaida ? limiteSaida - r.saida.size() : 0;
                    r.saida.append(buf, std::min<std::size_t>(cabe, static_cast<std::size_t>(n)));
                }
                fim = true;
            }
        }
    }

    // The output has ended; the child still has until the deadline to exit.
    while (!colhido && !r.prazoEsgotado) {
        const pid_t w = ::waitpid(pid, &status, WNOHANG);
        if (w == pid || (w < 0 && errno != EINTR)) {
            colhido = true;
            break;
        }
        if (relogio.MonotonicoExterno() >= limite) {
            r.prazoEsgotado = true;
            break;
        }
        std::this_thread::sleep_for(milliseconds(10));
    }

    // Reached on a timeout. The pid is still unreaped here, so it cannot yet belong to another
    // process.
    if (!colhido) {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // SIGKILL lands asynchronously: the answer says the generator and what
        // it started are gone, so give the rest of its group a moment to die.
        const auto ate = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (grupoComVivos(pid) && std::chrono::steady_clock::now() < ate)
            std::this_thread::sleep_for(milliseconds(5));
    }
    r.codigoSaida = codigoDoStatus(status);
    return r;
}

std::string ProgramaDanfe() {
    std::lock_guard lk(mtxPrograma);
    // The path is copied out under the lock. Setting an empty path restores the default beside the
    // executable.
    if (!programaDefinido().empty()) return programaDefinido();
    return platform::PastaExecutavel() + "tovrin-danfe";
}

void DefinirProgramaDanfe(const std::string& caminho) {
    std::lock_guard lk(mtxPrograma);
    programaDefinido() = caminho;
}

// Throws std::runtime_error naming the first value that is not fit to be part of a path.
void ValidarParametrosDanfe(const std::string& CNPJ_SH, const std::string& cnpj,
                            const std::string& idConsulta) {
    if (!platform::DocumentoValidoParaCaminho(CNPJ_SH)) invalido("cnpj da software house");
    if (!platform::DocumentoValidoParaCaminho(cnpj)) invalido("cnpj");
    if (!platform::IdValidoParaCaminho(idConsulta)) invalido("id_consulta");
}

// The order is positional and must match what the generator expects. Validation comes first, so
// invalid values never become arguments.
std::vector<std::string> ArgumentosDanfe(TTipoTovrin modo, const std::string& CNPJ_SH,
                                         const std::string& cnpj, const std::string& idConsulta,
                                         dfe::TFdkTipoImpressao TipoImpressao, bool ModoEtiqueta) {
    ValidarParametrosDanfe(CNPJ_SH, cnpj, idConsulta);
    return {TipoTovrinParaString(modo),
            CNPJ_SH,
            cnpj,
            idConsulta,
            TipoImpressaoParaString(TipoImpressao),
            ModoEtiqueta ? "SIM" : "NAO"};
}

// Finds the first line starting with either marker, ignoring case, and takes everything from there
// on. "log\nSucesso!/tmp/a.pdf\r\n" yields the path "/tmp/a.pdf".
std::unique_ptr<TRespostaDownload> RespostaDoRetornoDanfe(const std::string& saida) {
    // Log lines the worker writes before its result (with server paths) are
    // not part of the answer.
    std::size_t inicio = 0;
    for (std::size_t p = 0; p < saida.size(); p = saida.find('\n', p) + 1) {
        const std::string_view linha = std::string_view(saida).substr(p, 8);
        if (IguaisIgnorandoCaixa(linha, "Sucesso!") ||
            IguaisIgnorandoCaixa(linha.substr(0, 5), "Erro!")) {
            inicio = p;
            break;
        }
        // On the last line find gives npos, and npos + 1 wraps to 0, so without this exit the scan
        // would start over.
        if (saida.find('\n', p) == std::string::npos) break;
    }
    const std::string texto = SubstituirTudo(saida.substr(inicio), "\r\n", "");
    if (texto.size() >= 8 && IguaisIgnorandoCaixa(texto.substr(0, 8), "Sucesso!")) {
        auto r = std::make_unique<TRDSucesso>();
        r->CaminhoArquivo = texto.substr(8);
        return r;
    }
    auto r = std::make_unique<TRDFalha>();
    // A bare marker with no text after it leaves Erro at its default.
    if (texto.size() > 5) r->Erro = texto.substr(5);
    return r;
}

// Start failures and timeouts come back as a TRDFalha rather than an exception. Otherwise the
// printed text decides the answer; the exit code is not consulted.
std::unique_ptr<TRespostaDownload> ExecutaDanfe(const std::vector<std::string>& argumentos,
                                                milliseconds prazo) {
    ResultadoProcesso resultado;
    try {
        resultado = ExecutarProcessoFilho(ProgramaDanfe(), argumentos, prazo);
    } catch (const ErroProcessoFilho& e) {
        auto r = std::make_unique<TRDFalha>();
        r->Erro = e.what();
        return r;
    }
    // Checked before the output is parsed, so a result line printed by a generator that then
    // overran its deadline is not taken as success.
    if (resultado.prazoEsgotado) {
        auto r = std::make_unique<TRDFalha>();
        r->Erro = "Tempo esgotado na geração do PDF: o gerador foi encerrado após " +
                  DescricaoPrazo(prazo) + ".";
        return r;
    }
    return RespostaDoRetornoDanfe(resultado.saida);
}

}  // namespace service

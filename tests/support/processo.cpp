/*
 * Starts child programs with posix_spawn, collects their output through a pipe, and supplies the
 * loopback HTTP, temporary-folder and text helpers used around them. The constructor builds the
 * environment and argument vector and keeps the read end of the pipe; the waiting methods drain
 * that pipe into saida_ while waitpid tells whether the child still runs. Nothing reads in the
 * background, so output is collected only during a call that waits. Folders made by
 * PastaTemporaria go into one process-wide list, which is removed at exit.
 */
#include "tests/support/processo.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace testes {

namespace {
// Folders this test process made, removed when it exits. A forked child inherits the list but not
// the ownership, so only the process that made them removes them.
class PastasDoProcesso {
  public:
    void Registrar(const std::string& pasta) {
        std::lock_guard<std::mutex> trava(mutex_);
        pastas_.push_back(pasta);
    }
    ~PastasDoProcesso() {
        if (getpid() != dono_) return;
        for (const auto& p : pastas_) {
            // With an error_code a failed removal does not throw out of the destructor, and the
            // loop goes on to the next folder.
            std::error_code erro;
            std::filesystem::remove_all(p, erro);
        }
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> pastas_;
    // Taken at the first Pastas() call, so the owner is the process that registered the first
    // folder.
    pid_t dono_ = getpid();
};

PastasDoProcesso& Pastas() {
    static PastasDoProcesso pastas;
    return pastas;
}

// Temporary folder for the programs a test starts: inside one of this process's own folders, so
// what a killed child leaves behind goes with the test.
const std::string& TemporariaDosFilhos() {
    static const std::string pasta = PastaTemporaria();
    return pasta;
}
}  // namespace

ProcessoFilho::ProcessoFilho(const std::string& programa,
                             const std::vector<std::string>& argumentos,
                             const std::map<std::string, std::string>& ambienteExtra) {
    int p[2];
    // Close-on-exec on both ends leaves the child only the copies made as stdout and stderr. A
    // write end inherited by some other child would hold back the end of file.
    if (pipe2(p, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::map<std::string, std::string> amb;
    for (char** e = environ; *e; ++e) {
        std::string s = *e;
        auto igual = s.find('=');
        // Splits at the first "=", so A=b=c gives the key A and the value b=c.
        if (igual != std::string::npos) amb[s.substr(0, igual)] = s.substr(igual + 1);
    }
    for (auto& [k, v] : ambienteExtra) amb[k] = v;
    // Replaces an inherited TMPDIR too; only one given in ambienteExtra wins over it.
    if (!ambienteExtra.count("TMPDIR")) amb["TMPDIR"] = TemporariaDosFilhos();
    std::vector<std::string> envStr;
    for (auto& [k, v] : amb) envStr.push_back(k + "=" + v);
    std::vector<char*> envp;
    // These pointers lead into envStr, which must not change until the spawn is done; argv and
    // args below are tied in the same way.
    for (auto& s : envStr) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> args{programa};
    args.insert(args.end(), argumentos.begin(), argumentos.end());
    std::vector<char*> argv;
    for (auto& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t acoes;
    posix_spawn_file_actions_init(&acoes);
    posix_spawn_file_actions_adddup2(&acoes, p[1], 1);
    posix_spawn_file_actions_adddup2(&acoes, p[1], 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The signal mask survives an exec, so without an empty one the child would keep blocked
    // whatever the calling thread blocks.
    sigset_t vazio;
    sigemptyset(&vazio);
    posix_spawnattr_setsigmask(&attr, &vazio);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    // The error number is the return value, not errno, hence strerror(r) below. The path is used
    // as given, without a search in PATH.
    int r = posix_spawn(&pid_, programa.c_str(), &acoes, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&acoes);
    posix_spawnattr_destroy(&attr);
    // While the parent holds this write end, read cannot report end of file after the child exits.
    close(p[1]);
    fd_ = p[0];
    if (r != 0) {
        // The destructor does not run when the constructor throws, so the read end is closed here.
        close(fd_);
        throw std::runtime_error("posix_spawn " + programa + ": " + std::strerror(r));
    }
}

ProcessoFilho::~ProcessoFilho() {
    if (Ativo()) {
        kill(pid_, SIGKILL);
        AguardarFim(std::chrono::seconds(10));
    }
    if (fd_ >= 0) close(fd_);
}

// Does at most one poll and one read, so callers loop. End of file sets fd_ to -1, which they take
// to mean that no more output can come.
void ProcessoFilho::lerDisponivel(int esperaMs) {
    if (fd_ < 0) return;
    pollfd pfd{fd_, POLLIN, 0};
    if (poll(&pfd, 1, esperaMs) <= 0) return;
    char buf[4096];
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n > 0) {
        saida_.append(buf, static_cast<size_t>(n));
    } else if (n == 0) {
        close(fd_);
        fd_ = -1;
    }
}

// Searches all output since the start, so text read earlier returns true at once, even after the
// child has ended.
bool ProcessoFilho::AguardarSaida(const std::string& texto, std::chrono::milliseconds limite) {
    auto fim = std::chrono::steady_clock::now() + limite;
    while (saida_.find(texto) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= fim) return false;
        if (fd_ < 0) return false;
        lerDisponivel(50);
    }
    return true;
}

// waitpid gives 0 while the child runs and its pid once, when it is reaped. status_ keeps that
// single answer, and terminou_ stops later calls from using a pid the system may have reused.
bool ProcessoFilho::Ativo() {
    if (terminou_) return false;
    int st = 0;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
        terminou_ = true;
        status_ = st;
        return false;
    }
    return r == 0;
}

int ProcessoFilho::AguardarFim(std::chrono::milliseconds limite) {
    auto fim = std::chrono::steady_clock::now() + limite;
    while (Ativo()) {
        if (std::chrono::steady_clock::now() >= fim) return -1;
        // Keeps emptying the pipe, since a child blocked on a full one could not exit.
        lerDisponivel(20);
    }
    while (fd_ >= 0) lerDisponivel(20);
    // An exit code of 3 gives 3; death by SIGKILL, signal 9, gives 128 + 9 = 137.
    if (WIFEXITED(status_)) return WEXITSTATUS(status_);
    if (WIFSIGNALED(status_)) return 128 + WTERMSIG(status_);
    return -1;
}

void ProcessoFilho::EnviarSinal(int sinal) {
    if (Ativo()) kill(pid_, sinal);
}

int PortaLivre() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose; getsockname then tells which port it took.
    a.sin_port = 0;
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    int porta = ntohs(a.sin_port);
    close(fd);
    return porta;
}

namespace {
// A service that stopped answering fails the test instead of holding it: the
// whole exchange gets one deadline on the real clock, generous for a busy
// machine.
constexpr std::chrono::seconds kPrazoHttp{120};

// Reads until the server closes, which is why both callers send "Connection: close". The status
// line and headers are cut off at the first blank line, and an answer without one is returned
// whole.
std::string trocar(int porta, const std::string& req) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(porta));
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return "";
    }
    const auto fim = std::chrono::steady_clock::now() + kPrazoHttp;
    // Waits until the socket is ready for `eventos`; false when the time is up.
    auto aguardar = [&](short eventos) {
        for (;;) {
            // Computed anew on each turn, so interrupted polls do not extend the deadline.
            const auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(
                fim - std::chrono::steady_clock::now());
            if (resta.count() <= 0) return false;
            pollfd p{fd, eventos, 0};
            const int r = poll(&p, 1, static_cast<int>(resta.count()));
            if (r > 0) return true;
            if (r < 0 && errno != EINTR) return true;  // the read or write tells the error
        }
    };
    auto semResposta = [&](const char* fase) {
        close(fd);
        const auto linha = req.substr(0, req.find('\r'));
        throw std::runtime_error(std::string("O serviço não respondeu em ") +
                                 std::to_string(kPrazoHttp.count()) + " s (" + fase + ") a \"" +
                                 linha + "\" na porta " + std::to_string(porta));
    };
    size_t enviado = 0;
    while (enviado < req.size()) {
        if (!aguardar(POLLOUT)) semResposta("envio");
        // MSG_NOSIGNAL turns a connection closed by the server into an error return instead of a
        // SIGPIPE that would end the test process.
        ssize_t n = send(fd, req.data() + enviado, req.size() - enviado, MSG_NOSIGNAL);
        if (n <= 0) break;
        enviado += static_cast<size_t>(n);
    }
    std::string resp;
    char buf[4096];
    for (;;) {
        if (!aguardar(POLLIN)) semResposta("leitura");
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        resp.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    auto corpo = resp.find("\r\n\r\n");
    return corpo == std::string::npos ? resp : resp.substr(corpo + 4);
}
}  // namespace

std::string HttpPost(int porta, const std::string& caminho, const std::string& corpo,
                     const std::vector<std::string>& cabecalhos) {
    std::string req = "POST " + caminho + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                      "Content-Type: text/xml\r\nContent-Length: " + std::to_string(corpo.size()) +
                      "\r\n";
    // Extra headers come without their line end, which is added here.
    for (const auto& c : cabecalhos) req += c + "\r\n";
    return trocar(porta, req + "\r\n" + corpo);
}

std::string HttpGet(int porta, const std::string& caminho) {
    return trocar(porta,
                  "GET " + caminho + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

// mkdtemp fills in the X characters in place and needs an existing parent folder. The result ends
// in "/", so callers append file names directly; a folder under `base` is removed at exit as well.
std::string PastaTemporaria(const std::string& base) {
    std::string raiz = base.empty() ? std::filesystem::temp_directory_path().string() : base;
    std::string modelo = raiz + "/tovrin-XXXXXX";
    if (!mkdtemp(modelo.data())) throw std::runtime_error("mkdtemp");
    Pastas().Registrar(modelo);
    return modelo + "/";
}

std::string LerArquivoTexto(const std::string& caminho) {
    std::ifstream f(caminho, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Matches an opening tag without attributes only, and returns entities undecoded.
std::string TextoDaTag(const std::string& xml, const std::string& tag) {
    std::smatch m;
    return std::regex_search(xml, m, std::regex("<" + tag + ">([^<]*)</" + tag + ">")) ? m[1].str()
                                                                                       : "";
}

}  // namespace testes

/*
 * Holds the process-wide state of the service and the helpers around it. ConfiguraTipoTovrin sets
 * the mode and endpoint, and ModoCloud and ModoConector derive their answers from that mode. The
 * two log functions check their switch, build the line, then append it under their own lock. The
 * rest covers start-up checks on locks, processes and Tovrin.ini, date parsing, and a list of
 * callbacks run when the service stops.
 */
#include "service/core/svc_dfe_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <ini.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <vector>

#include "platform/util/ambiente.h"
#include "platform/util/caminhos.h"
#include "service/core/dm_gerencia_filas.h"
#include "service/text/texto_ascii.h"

#ifndef TOVRIN_VERSAO
#define TOVRIN_VERSAO "1.0.0.0"
#endif

namespace service {

std::recursive_mutex csAguardaEnvio;
std::recursive_mutex csListaSock;
std::recursive_mutex csServerEnviaSock;
std::recursive_mutex csClientEnviaSock;
std::recursive_mutex csBaixaCertEnvioA3;
std::recursive_mutex csStatusLogin;
std::recursive_mutex csCriaZipXML;
std::recursive_mutex csCriaZipPDF;
std::recursive_mutex csGeraPDFcomFonte;
std::recursive_mutex csExecutaSQL;
std::recursive_mutex csExecutaSQLCert;
std::recursive_mutex csExecutaSQLTerm;
std::recursive_mutex csExecutaSQLParam;
std::recursive_mutex csExecutaSQLEmitente;
std::recursive_mutex csListaReqTerminal;
std::recursive_mutex csGravaLogSQL;
std::recursive_mutex csGravaLogTXT;

TTipoTovrin vTipoTovrin = TTipoTovrin::ttvDesconhecido;
int vTamanhoCache = 0;
std::string IPServidor;
int PortaServidor = 0;
int PortaSocket = 0;
std::string Protocolo;

std::atomic<bool> vDebugTXT{false};
std::atomic<bool> vDebugSQL{false};
std::atomic<bool> vExisteNotaComum{false};
std::atomic<bool> vExisteNotaAtrasada{false};
std::atomic<bool> vExisteNotaContigencia{false};
std::atomic<bool> vExisteNotaEnviaServer{false};
std::atomic<bool> vExisteNotaEnviaClient{false};

namespace {
// Opens, writes and flushes for one line, checking the stream after the flush so that a failed
// write raises too. The caller holds the log's lock.
void acrescentarLinha(const std::string& pasta, const std::string& arquivo,
                      const std::string& linha) {
    platform::CriarPastas(pasta);
    std::ofstream f(pasta + arquivo, std::ios::app | std::ios::binary);
    if (!f) throw std::runtime_error("Não foi possível abrir o arquivo de log: " + pasta + arquivo);
    f << linha << '\n';
    f.flush();
    if (!f)
        throw std::runtime_error("Não foi possível gravar o arquivo de log: " + pasta + arquivo);
}

std::string horaLog() {
    return platform::FormatDateTime("dd/mm/yyyy hh:nn:ss:zzz", platform::Now());
}
}  // namespace

// Both hosts are read from the environment during static initialisation; changing the variables
// later has no effect. ConfiguraTipoTovrin copies one of them into IPServidor.
std::string HostApiStaging =
    platform::ValorAmbiente("TOVRIN_HOST_API_STAGING", "api-staging.tovrin.com.br");
std::string HostApiProducao =
    platform::ValorAmbiente("TOVRIN_HOST_API_PRODUCAO", "api.tovrin.com.br");

void ConfiguraTipoTovrin(TTipoTovrin modo) {
    vTipoTovrin = modo;
    vTamanhoCache = 50;
    // The endpoint is cleared first, so a change from a connector mode to any other leaves no old
    // host or port behind.
    IPServidor.clear();
    PortaServidor = 0;
    PortaSocket = 0;
    Protocolo.clear();
    if (modo == TTipoTovrin::ttvClientStaging) {
        IPServidor = HostApiStaging;
        PortaSocket = 58191;
        PortaServidor = 443;
        Protocolo = "https://";
    } else if (modo == TTipoTovrin::ttvClientProducao) {
        IPServidor = HostApiProducao;
        PortaSocket = 58091;
        PortaServidor = 443;
        Protocolo = "https://";
    }
}

TTipoTovrin getTipoTovrin() {
    return vTipoTovrin;
}

bool ModoCloud() {
    return vTipoTovrin == TTipoTovrin::ttvServer || vTipoTovrin == TTipoTovrin::ttvServerTestes;
}

bool ModoConector() {
    return vTipoTovrin == TTipoTovrin::ttvClientStaging ||
           vTipoTovrin == TTipoTovrin::ttvClientProducao;
}

void sendLogException(const std::exception& e) {
    // The crash reporter hangs on the data module, so an exception raised before that module
    // exists is not reported.
    if (!ModoCloud() || !DataModuleCriado()) return;
    if (auto* r = dmGerenciaFilas().sentryHandler) r->WriteException(e);
}

void registraDebugTxt(long long id_documento, const std::string& texto) {
    if (!vDebugTXT) return;
    // Without a data module there is no pool to ask, and the line reports 0 connections.
    int conexoes = DataModuleCriado() ? dmGerenciaFilas().Conexoes().ConexoesAbertas() : 0;
    std::string linha = "Hora:" + horaLog() + " - ROTINA:" + texto +
                        " - TOTAL CONEXOES: " + std::to_string(conexoes);
    // Held from opening the file to closing it, so lines of concurrent threads do not mix.
    std::lock_guard lk(csGravaLogTXT);
    acrescentarLinha(platform::CaminhoAplicacao("Logs/TXT/"), std::to_string(id_documento) + ".txt",
                     linha);
}

void RegistraLogSQL(const std::string& query) {
    if (!vDebugSQL) return;
    std::string linha = "Hora:" + horaLog() + " - SQL:" + query;
    std::lock_guard lk(csGravaLogSQL);
    acrescentarLinha(platform::CaminhoAplicacao("Logs/SQL/"), "SQLLOG.txt", linha);
}

bool VerificaVersaoWindows() {
    return true;
}

bool VerificaInstanciaUnica(const std::string& nome) {
    // Kept open (and locked) for the life of the process, like the named mutex; one per lock file,
    // so another runtime folder is another instance.
    static std::map<std::string, int> travas;
    static std::mutex mtx;
    std::lock_guard lk(mtx);
    std::string pasta = platform::ValorAmbiente("TOVRIN_RUNTIME_DIR", "");
    if (pasta.empty()) pasta = platform::ValorAmbiente("XDG_RUNTIME_DIR", "/tmp");
    std::string nomeArquivo;
    // Anything but letters and digits becomes an underscore, so the name cannot add a folder to
    // the path: "Global\TOVRIN" gives "Global_TOVRIN.lock".
    for (char c : nome) nomeArquivo += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    std::string caminho = platform::CaminhoAbaixoDe(pasta, nomeArquivo + ".lock");
    // A repeated call must stop here. flock belongs to the open file description, so opening the
    // file again would conflict with this process's own lock and return false.
    if (travas.count(caminho)) return true;
    int fd = ::open(caminho.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("Não foi possível criar a trava de instância única: " + caminho);
    // LOCK_NB makes a held lock answer at once instead of blocking the start-up.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    // The descriptor stays open on purpose, since closing it would release the lock.
    travas[caminho] = fd;
    return true;
}

bool ProcessoEmExecucao(const std::string& nome) {
    const std::string alvo = MinusculasAscii(nome);
    DIR* d = ::opendir("/proc");
    if (!d) return false;
    bool achou = false;
    while (dirent* e = ::readdir(d)) {
        // Only the entries of /proc that start with a digit are processes.
        if (!std::isdigit(static_cast<unsigned char>(e->d_name[0]))) continue;
        std::string base = std::string("/proc/") + e->d_name;
        std::ifstream comm(base + "/comm");
        std::string nomeProc;
        std::getline(comm, nomeProc);
        std::error_code ec;
        // The link may be unreadable, as for another user's process, or gone if the process has
        // ended; then only the name in comm counts. Linux cuts comm to 15 characters, so a longer
        // name matches only through the link.
        auto exe = std::filesystem::read_symlink(base + "/exe", ec);
        if (MinusculasAscii(nomeProc) == alvo ||
            (!ec && (MinusculasAscii(exe.string()) == alvo ||
                     MinusculasAscii(exe.filename().string()) == alvo))) {
            achou = true;
            break;
        }
    }
    ::closedir(d);
    return achou;
}

bool AtualizacaoPausada() {
    struct Leitura {
        bool pausa = false;
    } leitura;
    auto tratar = [](void* usuario, const char* secao, const char* chave,
                     const char* valor) -> int {
        auto* l = static_cast<Leitura*>(usuario);
        if (MinusculasAscii(secao) == "update" && MinusculasAscii(chave) == "pause") {
            std::string v = MinusculasAscii(valor);
            l->pausa = v == "1" || v == "true" || v == "-1" || v == "sim" || v == "yes";
        }
        // Nonzero tells the parser to go on, so if the key is repeated the last value wins.
        return 1;
    };
    std::string caminho = platform::CaminhoAplicacao("Tovrin.ini");
    // The result is ignored: a missing file leaves the default, not paused.
    ini_parse(caminho.c_str(), tratar, &leitura);
    return leitura.pausa;
}

std::string FileVersion(const std::string& caminho) {
    std::error_code ec;
    // Both paths are resolved before comparing, so symbolic links and ".." do not matter. The file
    // must sit directly in the executable's folder.
    auto alvo = std::filesystem::weakly_canonical(caminho, ec);
    if (ec) return "";
    auto pasta = std::filesystem::weakly_canonical(platform::PastaExecutavel(), ec);
    if (ec || alvo.parent_path() != pasta) return "";
    auto nome = alvo.filename().string();
    if (nome == "tovrin" || nome == "tovrin-danfe" || nome == "sondrel") return TOVRIN_VERSAO;
    return "";
}

platform::TDateTime DataParaString(const std::string& texto) {
    if (texto.empty()) return 0;
    // Checks the bounds before cutting: "2024-03" has 7 characters, and the day would need
    // positions 8 and 9, so it raises.
    auto campo = [&](size_t inicio, size_t tamanho) {
        if (inicio + tamanho > texto.size())
            throw platform::ConvertError("'" + texto + "' não é uma data válida");
        return platform::StrToInt(texto.substr(inicio, tamanho));
    };
    if (texto.find('/') != std::string::npos) {
        // dd/mm/yyyy[ hh:nn:ss]
        int dia = campo(0, 2), mes = campo(3, 2), ano = campo(6, 4);
        // The time is read only when all 19 characters are there; a shorter text gives the date
        // alone.
        if (texto.size() < 19) return platform::EncodeDate(ano, mes, dia);
        return platform::EncodeDateTime(ano, mes, dia, campo(11, 2), campo(14, 2), campo(17, 2));
    }
    int ano = campo(0, 4), mes = campo(5, 2), dia = campo(8, 2);
    // Anything longer than the date must carry a full time. In "2024-03-05T10:20:30-03:00" the
    // text after the seconds is ignored, so the offset is not applied.
    if (texto.size() == 10) return platform::EncodeDate(ano, mes, dia);
    return platform::EncodeDateTime(ano, mes, dia, campo(11, 2), campo(14, 2), campo(17, 2));
}

namespace {
std::mutex& MutexFinalizacao() {
    static std::mutex m;
    return m;
}
std::vector<std::function<void()>>& AoFinalizar() {
    static std::vector<std::function<void()>> v;
    return v;
}
}  // namespace

void AoFinalizarServico(std::function<void()> f) {
    std::lock_guard l(MutexFinalizacao());
    AoFinalizar().push_back(std::move(f));
}

void NotificarFinalizacaoServico() {
    std::vector<std::function<void()>> v;
    {
        std::lock_guard l(MutexFinalizacao());
        // Works on a copy, so callbacks run without the lock and one may call AoFinalizarServico
        // without deadlock.
        v = AoFinalizar();
    }
    for (auto& f : v) {
        // A callback that throws must not keep the later ones from running.
        try {
            f();
        } catch (...) {
        }
    }
}

}  // namespace service

// A SAT device for tests: a shared object with the sixteen exports of a vendor
// library. Its state lives in a ledger file (TOVRIN_EMULADOR_SAT_REGISTRO, else
// beside the library), since the service loads and unloads the library once
// per device action: every CF-e it registers, every reply by session (these
// two texts in files of their own beside it), the scripted behaviour of the next calls and the
// faults it saw in its callers. Replies follow the published sample replies, with the call's
// session number; the CF-e it issues are built from the sale sent (its issuer, items and totals)
// with this device's serial, number, key, clock and signature.
#include <dlfcn.h>
#include <fcntl.h>
#include <openssl/sha.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "amostras_emulador.h"
#include "sat/device/registro_emulador.h"

// C linkage keeps the plain function names that a caller looks up in the loaded library, and
// default visibility exports them even when the build hides symbols by default.
#define EXPORTA extern "C" __attribute__((visibility("default")))

using json = nlohmann::json;

namespace {

// ---- the fixtures --------------------------------------------------------

std::string Amostra(const std::string& nome) {
    // The stored length is used rather than a terminator, so a sample may contain any byte. An
    // unknown name gives an empty text, which Linhas turns into no lines.
    for (const auto& a : kAmostrasEmulador)
        if (nome == a.nome) return std::string(a.dados, a.tamanho);
    return {};
}

// Carriage returns at line ends and blank lines are dropped, so samples with either line ending
// give the same list, and index 0 is the first real line.
std::vector<std::string> Linhas(const std::string& texto) {
    std::vector<std::string> r;
    std::istringstream in(texto);
    std::string l;
    while (std::getline(in, l)) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        if (!l.empty()) r.push_back(l);
    }
    return r;
}

// Nothing is trimmed and empty fields are kept, so Juntar restores the same text. There is at
// least one field even for an empty text, which is why ComSessao can write to c[0] without a
// check.
std::vector<std::string> Campos(const std::string& s) {
    std::vector<std::string> r;
    std::size_t ini = 0;
    for (;;) {
        const auto p = s.find('|', ini);
        r.push_back(s.substr(ini, p == std::string::npos ? std::string::npos : p - ini));
        if (p == std::string::npos) return r;
        ini = p + 1;
    }
}

// Appended to `r`: a large CF-e is encoded straight into its reply.
void Base64Em(std::string_view in, std::string& r) {
    static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Four characters for each started group of three bytes: 4 bytes need (4 + 2) / 3 * 4 = 8.
    // Reserving may move the buffer of r, so the input must not be a view into r.
    r.reserve(r.size() + (in.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        const unsigned v =
            (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
        r += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], t[v & 63]};
    }
    // One byte left over gives two characters and "==", two bytes give three characters and "=",
    // which keeps the length a multiple of four.
    if (i + 1 == in.size()) {
        const unsigned v = (unsigned char)in[i] << 16;
        r += {t[v >> 18], t[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == in.size()) {
        const unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8;
        r += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], '='};
    }
}

std::string Base64(std::string_view in) {
    std::string r;
    Base64Em(in, r);
    return r;
}

// The fields joined by '|', built to size. With `doc`, field `campoDoc` is
// that document in base 64, encoded straight into the reply: a large CF-e is
// not held a second time as a field of its own.
std::string Juntar(const std::vector<std::string>& c, std::size_t campoDoc = std::string::npos,
                   std::string_view doc = {}) {
    // Starts from one byte per field, enough for the separators, then adds each field's size. The
    // document counts at its encoded size, and whatever text c holds at campoDoc is ignored.
    std::size_t tamanho = c.size();
    for (std::size_t i = 0; i < c.size(); ++i)
        tamanho += i == campoDoc ? (doc.size() + 2) / 3 * 4 : c[i].size();
    std::string r;
    r.reserve(tamanho);
    for (std::size_t i = 0; i < c.size(); ++i) {
        if (i) r += '|';
        if (i == campoDoc)
            Base64Em(doc, r);
        else
            r += c[i];
    }
    return r;
}

// Sample lines carry the session they were recorded with; only that first field is replaced,
// padded to six digits, so session 42 becomes "000042".
std::string ComSessao(const std::string& linha, int sessao) {
    auto c = Campos(linha);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%06d", sessao);
    c[0] = buf;
    return Juntar(c);
}

// The sample reply of a command (file prefix, e.g. "enviardadosvenda") with
// that five-digit return code, for the session.
std::string Resposta(const std::string& comando, const std::string& codigo, int sessao) {
    // The success samples are searched before the failure samples, and the first line with the
    // code wins. A code found in neither gives an empty reply, which is also what a scripted
    // "recusar:" with an unlisted code sends back.
    for (const char* tipo : {"__respostas-de-sucesso.txt", "__respostas-de-falha.txt"})
        for (const auto& l : Linhas(Amostra(comando + tipo))) {
            const auto c = Campos(l);
            if (c.size() > 1 && c[1] == codigo) return ComSessao(l, sessao);
        }
    return {};
}

std::string DeBase64(const std::string& in) {
    std::string r;
    unsigned v = 0;
    int n = 0;
    for (unsigned char c : in) {
        int d;
        if (c >= 'A' && c <= 'Z')
            d = c - 'A';
        else if (c >= 'a' && c <= 'z')
            d = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            d = c - '0' + 52;
        else if (c == '+')
            d = 62;
        else if (c == '/')
            d = 63;
        else
            continue;
        v = v << 6 | d;
        if (++n == 4) {
            r += {char(v >> 16), char(v >> 8 & 255), char(v & 255)};
            v = 0;
            n = 0;
        }
    }
    if (n == 3) r += {char(v >> 10), char(v >> 2 & 255)};
    if (n == 2) r += char(v >> 4);
    return r;
}

// ---- the ledger ----------------------------------------------------------

std::string CaminhoBiblioteca() {
    // Asking the loader which object contains this very function gives the path this copy was
    // loaded from. That path is the device's identity in the ledger, so two copies of the library
    // under different paths act as two devices.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&CaminhoBiblioteca), &info) && info.dli_fname)
        return info.dli_fname;
    return "emulador-sat";
}

std::string CaminhoRegistro() {
    // An environment variable that is set but empty counts as unset.
    const char* e = std::getenv("TOVRIN_EMULADOR_SAT_REGISTRO");
    return e && *e ? e : CaminhoBiblioteca() + ".registro.json";
}

// What grows with the sales (each session's reply, each CF-e and the journal
// of the CF-e) lives in files beside the ledger: the ledger is read and
// written whole on every call, and stays the same size.
std::string PastaTextos() {
    // One folder per device: several libraries may share a ledger.
    char id[32];
    // The folder name comes from a hash of the library path, since the path itself has slashes and
    // couldn't be used as one name. It sits next to the ledger, whose own folder must already
    // exist, because only this last level is created.
    std::snprintf(id, sizeof id, "%016zx", std::hash<std::string>{}(CaminhoBiblioteca()));
    return CaminhoRegistro() + ".textos-" + id + "/";
}

std::string GuardarTexto(const std::string& nome, const std::string& texto) {
    const std::string pasta = PastaTextos();
    ::mkdir(pasta.c_str(), 0700);  // already there, or the write below says why
    // Written under a temporary name and renamed, so a reader finds either the previous text or
    // the whole new one. The process number keeps two processes from sharing a temporary file.
    const std::string tmp = pasta + nome + ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << texto;
        if (!out) throw std::runtime_error("texto do emulador não gravado: " + nome);
    }
    if (std::rename(tmp.c_str(), (pasta + nome).c_str()) != 0)
        throw std::runtime_error("texto do emulador não gravado: " + nome);
    return nome;
}

// A session's stored reply: the name of its file, or (in an older ledger) the text.
std::string TextoGuardado(const json& valor) {
    // The file name is looked up in this device's current folder, not in a path kept with the
    // entry. A file that can't be opened leaves the stream failed and ends in the exception below.
    if (valor.is_string()) return valor.get<std::string>();
    std::ifstream in(PastaTextos() + valor.at("arquivo").get<std::string>(), std::ios::binary);
    std::ostringstream texto;
    texto << in.rdbuf();
    if (!in) throw std::runtime_error("texto do emulador perdido");
    return texto.str();
}

// The file is named after the session alone, so a later reply with the same session number
// replaces the earlier one.
void GuardarSessao(int sessao, const std::string& resposta) {
    GuardarTexto(sat::emulador::ArquivoSessao(sessao), resposta);
}

// The stored reply of a session; none when the device never answered it.
bool SessaoGuardada(const json& d, int sessao, std::string& resposta) {
    // The session's file is tried first. Only when it can't be opened is the ledger's own
    // "sessoes" entry consulted, so a newer reply in a file takes precedence over an old one in
    // the ledger.
    std::ifstream in(PastaTextos() + sat::emulador::ArquivoSessao(sessao), std::ios::binary);
    if (in) {
        std::ostringstream texto;
        texto << in.rdbuf();
        resposta = texto.str();
        return true;
    }
    // A ledger written before the session files kept them itself.
    if (!d.contains("sessoes")) return false;
    const auto s = d["sessoes"].find(std::to_string(sessao));
    if (s == d["sessoes"].end()) return false;
    resposta = TextoGuardado(*s);
    return true;
}

// A CF-e issued, added to the device's journal in one write.
void AnotarCfe(const json& cfe) {
    const std::string pasta = PastaTextos();
    ::mkdir(pasta.c_str(), 0700);
    const std::string linha = cfe.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    const int fd = ::open((pasta + sat::emulador::kDiarioCfes).c_str(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    // The whole line goes out in a single append, so lines from different writers don't mix. A
    // short write is an error: the exception leaves ComRegistro before the ledger is saved, and
    // the CF-e number drawn for this call isn't kept there.
    if (fd < 0 || ::write(fd, linha.data(), linha.size()) != static_cast<ssize_t>(linha.size())) {
        if (fd >= 0) ::close(fd);
        throw std::runtime_error("diário do emulador não gravado");
    }
    ::close(fd);
}

// State of a device seen for the first time, and again after "reiniciar". It starts activated,
// with no signature associated and no clock skew. A test of the activation command therefore has
// to send "ativado 0" first.
json DispositivoNovo() {
    return json{{"codigoAtivacao", "12345678"},
                {"codigoEmergencia", "87654321"},
                {"ativado", true},
                {"assinatura", ""},
                {"errosCodigo", 0},
                {"limiteErrosCodigo", 3},
                {"bloqueado", false},
                {"defasagemSegundos", 0},
                {"liberacoes", 0},
                {"roteiro", json::array()},
                {"ultimasSessoes", json::array()},
                {"falhas", json::array()},
                {"textos", PastaTextos()},
                {"ultimaChamada", nullptr},
                {"ultimaSessaoFiscal", 0},
                {"numeroCFe", 0},
                {"serie", "900004019"},
                {"pagina8bits", false},
                {"chamadas", json::object()},
                {"carregamentos", 0},
                {"descarregamentos", 0}};
}

// Covers the threads that use this loaded copy; the file lock in ComRegistro covers other copies
// and processes. It isn't recursive, so a function running inside ComRegistro must not call
// ComRegistro again or it would wait for itself.
std::mutex gTrava;

// Reads, changes and rewrites the ledger under a lock shared by every
// process and thread that uses it; the file is replaced by rename. The lock
// is given back on every path, a throwing change included, and a text that is
// not UTF-8 is written replaced, never refused.
template <typename F>
auto ComRegistro(F&& f) {
    std::lock_guard lg(gTrava);
    const std::string caminho = CaminhoRegistro();
    // The lock lives on a separate ".trava" file because the ledger is replaced by rename: a lock
    // on the ledger itself would stay with the old file while the next opener locked the new one.
    // Closing the descriptor releases the lock, and the destructor does that when the change
    // throws too.
    struct TravaArquivo {
        int fd;
        ~TravaArquivo() {
            if (fd >= 0) ::close(fd);
        }
    } trava{::open((caminho + ".trava").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600)};
    if (trava.fd >= 0) ::flock(trava.fd, LOCK_EX);
    json registro = json::object();
    {
        // Parsed from one string: the stream adapter reads a character per call.
        std::ifstream in(caminho, std::ios::binary);
        if (in) {
            std::ostringstream texto;
            texto << in.rdbuf();
            // Parsed without exceptions. A missing, damaged or non-object ledger starts again as
            // an empty object, and the device below is created anew.
            registro = json::parse(texto.str(), nullptr, false);
        }
        if (!registro.is_object()) registro = json::object();
    }
    if (!registro.contains("dispositivos")) registro["dispositivos"] = json::object();
    // Each library path has its own entry, so several devices can share one ledger without mixing
    // their state.
    json& d = registro["dispositivos"][CaminhoBiblioteca()];
    if (d.is_null()) d = DispositivoNovo();
    if (!d.contains("textos")) d["textos"] = PastaTextos();
    // The change works on the parsed copy in memory. If it throws, nothing below runs and the
    // ledger on disk keeps its former content, though text files and journal lines already written
    // stay. The callback must return a value, which is why some lambdas end in "return 0".
    auto r = f(d);
    const std::string tmp = caminho + ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(tmp, std::ios::trunc);
        out << registro.dump(1, ' ', false, json::error_handler_t::replace);
    }
    std::rename(tmp.c_str(), caminho.c_str());
    return r;
}

// Notes a mistake made by the caller. The call still goes on as usual; a test finds the notes in
// "falhas" when it inspects the ledger.
void Falha(json& d, const std::string& texto) {
    d["falhas"].push_back(texto);
}

// ---- audits kept in memory (the library is loaded while a call is inside) --

std::atomic<int> gDentro{0};
// Raised by AoDescarregar and read at the start of Chamada, to notice a call arriving while or
// after the library is being unloaded.
std::atomic<bool> gDescarregada{false};

// Runs as the library is loaded, before any export can be called, so loading alone already creates
// the ledger and the device's entry. Together with the unload counter it shows whether each load
// was matched by an unload.
__attribute__((constructor)) void AoCarregar() {
    ComRegistro([](json& d) {
        d["carregamentos"] = d["carregamentos"].get<int>() + 1;
        return 0;
    });
}

__attribute__((destructor)) void AoDescarregar() {
    gDescarregada = true;
    // Read once, before waiting for the ledger, so the note gives the number of calls that were
    // inside at the moment of unloading rather than after the wait.
    const int dentro = gDentro.load();
    ComRegistro([dentro](json& d) {
        d["descarregamentos"] = d["descarregamentos"].get<int>() + 1;
        if (dentro > 0)
            Falha(d, "descarregada com " + std::to_string(dentro) + " chamada(s) dentro");
        return 0;
    });
}

// ---- the device clock ----------------------------------------------------

long long AgoraDispositivo(const json& d) {
    using namespace std::chrono;
    // Seconds since the epoch plus the skew set by "defasagem". The key, the times in the CF-e,
    // the cancellation window and the status reply all use this clock, so one command can move a
    // sale out of its window without waiting.
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count() +
           d["defasagemSegundos"].get<long long>();
}

// Local time as fourteen digits: 7 March 2024 at 14:05:09 gives "20240307140509". Identidade cuts
// it into the first eight digits for the date and the last six for the time.
std::string DataHora(long long t) {
    const std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &tm);
    return buf;
}

// ---- the CF-e the device issues --------------------------------------------

// The first start tag `<nome ...>` or `<nome/>` at or after `de`. A plain
// scan: the device reads every field of a sale with it, and compiling a
// pattern per field cost more than the sale itself.
struct Abertura {
    // The span runs from '<' to just past '>', so fim is also where the content begins. An inicio
    // of npos means nothing was found, and vazia marks the self-closing form, which has no end tag
    // to look for.
    std::size_t inicio = std::string::npos, fim = 0;
    bool vazia = false;
};

Abertura AcharAbertura(std::string_view xml, std::string_view nome, std::size_t de = 0) {
    for (std::size_t p = xml.find('<', std::min(de, xml.size())); p != std::string::npos;
         p = xml.find('<', p + 1)) {
        if (xml.compare(p + 1, nome.size(), nome) != 0) continue;
        const std::size_t q = p + 1 + nome.size();
        if (q >= xml.size()) break;
        const char c = xml[q];
        // The name must end here. Looking for "obsFisco" passes over "<obsFiscoDet" because a 'D'
        // follows, and looking for "CFe" passes over "<CFeCanc>". A slash is accepted only as part
        // of "/>".
        if (c != '>' && c != '/' && c != ' ' && c != '\t' && c != '\n' && c != '\r') continue;
        if (c == '/' && (q + 1 >= xml.size() || xml[q + 1] != '>')) continue;
        const std::size_t f = xml.find('>', q);
        if (f == std::string::npos) break;
        return {p, f + 1, xml[f - 1] == '/'};
    }
    return {};
}

// The text of the first element `nome` (empty when absent or empty), in place.
std::string_view ConteudoVista(std::string_view xml, const std::string& nome, std::size_t de = 0) {
    // The result is a view into xml, so the underlying text must outlive it. Use Conteudo where a
    // copy is needed. The content ends at the first matching end tag, which suits elements that
    // don't contain another of the same name.
    const Abertura a = AcharAbertura(xml, nome, de);
    if (a.inicio == std::string::npos || a.vazia) return {};
    const std::size_t f = xml.find("</" + nome + ">", a.fim);
    return f == std::string::npos ? std::string_view() : xml.substr(a.fim, f - a.fim);
}

std::string Conteudo(std::string_view xml, const std::string& nome, std::size_t de = 0) {
    return std::string(ConteudoVista(xml, nome, de));
}

// The whole elements `nome`, in order.
std::vector<std::string> Elementos(std::string_view xml, const std::string& nome) {
    std::vector<std::string> r;
    const std::string fecha = "</" + nome + ">";
    // The search goes on from the end of the start tag, not from the end of the element, so an
    // element of the same name nested inside would be listed as well.
    for (Abertura a = AcharAbertura(xml, nome); a.inicio != std::string::npos;
         a = AcharAbertura(xml, nome, a.fim)) {
        if (a.vazia) {
            r.emplace_back(xml.substr(a.inicio, a.fim - a.inicio));
            continue;
        }
        const std::size_t f = xml.find(fecha, a.inicio);
        if (f == std::string::npos) break;
        // Both tags are kept in each entry, so the texts can be joined straight into a new
        // document.
        r.emplace_back(xml.substr(a.inicio, f + fecha.size() - a.inicio));
    }
    return r;
}

// The value of the first `nome="..."` (or '...') in `xml`.
std::string Atributo(std::string_view xml, std::string_view nome) {
    auto espaco = [&](std::size_t i) {
        while (i < xml.size() && std::isspace(static_cast<unsigned char>(xml[i]))) ++i;
        return i;
    };
    // A match counts only when '=' and a quote follow, blanks allowed between. Looking for
    // "versao" in `versaoDadosEnt="0.08"` finds a 'D' instead of '=' and searches on. The value
    // ends at the next quote of either kind.
    for (std::size_t p = xml.find(nome); p != std::string::npos; p = xml.find(nome, p + 1)) {
        std::size_t i = espaco(p + nome.size());
        if (i >= xml.size() || xml[i] != '=') continue;
        i = espaco(i + 1);
        if (i >= xml.size() || (xml[i] != '"' && xml[i] != '\'')) continue;
        const std::size_t f = xml.find_first_of("\"'", i + 1);
        if (f == std::string::npos) continue;
        return std::string(xml.substr(i + 1, f - i - 1));
    }
    return {};
}

// A decimal text as ten-thousandths.
long long Decimal(const std::string& texto) {
    std::string t;
    for (char c : texto)
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t') t += c;
    const bool negativo = !t.empty() && t[0] == '-';
    if (negativo) t.erase(0, 1);
    const auto ponto = t.find_first_of(".,");
    const std::string inteira = t.substr(0, ponto);
    std::string fracao = ponto == std::string::npos ? "" : t.substr(ponto + 1);
    // The fraction is padded or cut to four digits, never rounded: "12.5" becomes "12" and "5000",
    // hence 125000, and "0,01999" becomes 199. Point and comma both work as the decimal mark, and
    // an empty text gives 0.
    fracao = (fracao + "0000").substr(0, 4);
    long long v = 0;
    for (char c : inteira + fracao)
        if (c >= '0' && c <= '9') v = v * 10 + (c - '0');
    return negativo ? -v : v;
}

// Ten-thousandths as a text of two decimals, half away from zero.
std::string DuasCasas(long long v) {
    const bool negativo = v < 0;
    if (negativo) v = -v;
    // Adding 50 before dividing by 100 rounds to cents: 123450 gives 1235 and "12.35", while
    // 123449 gives 1234 and "12.34". The sign was taken off first, so negative values round the
    // same way, and -50 gives "-0.01".
    const long long centavos = (v + 50) / 100;
    char b[32];
    std::snprintf(b, sizeof b, "%s%lld.%02lld", negativo ? "-" : "", centavos / 100,
                  centavos % 100);
    return b;
}

std::string Seis(long long n) {
    // Keeps the last six digits, with zeros in front: 42 gives "000042" and 1000042 gives the
    // same.
    char b[16];
    std::snprintf(b, sizeof b, "%06lld", n % 1000000);
    return b;
}

std::string Digitos(const std::string& s) {
    std::string r;
    for (char c : s)
        if (c >= '0' && c <= '9') r += c;
    return r;
}

// The key's check digit (modulo 11, weights 2 to 9 from the right).
int DigitoChave(const std::string& chave43) {
    int soma = 0, peso = 2;
    // Works from the last digit back with weights 2, 3 and so on up to 9, then 2 again. For a
    // short "12" the sum is 2*2 + 1*3 = 7, the remainder 7 and the digit 11 - 7 = 4. Remainders 0
    // and 1 would give 11 and 10, which aren't single digits, so both become 0.
    for (auto it = chave43.rbegin(); it != chave43.rend(); ++it) {
        soma += (*it - '0') * peso;
        peso = peso == 9 ? 2 : peso + 1;
    }
    const int resto = soma % 11;
    return resto < 2 ? 0 : 11 - resto;
}

std::string Sha256Base64(std::string_view dados) {
    unsigned char h[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(dados.data()), dados.size(), h);
    return Base64(std::string(reinterpret_cast<const char*>(h), sizeof h));
}

// The device's own signature of a document: a digest of its content and a
// value only this device's serial gives.
std::string Assinatura(const std::string& id, std::string_view conteudo, const std::string& serie) {
    const std::string digest = Sha256Base64(conteudo);
    std::string valor;
    // Eight digests that differ only in the counter are joined to give a value of a signature's
    // length. It depends on nothing but the serial, the content digest and the counter, so the
    // same document on the same device gets the same value.
    for (int i = 0; i < 8; ++i) valor += Sha256Base64(serie + digest + std::to_string(i));
    return "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
           "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
           "<SignatureMethod Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\"/>"
           "<Reference URI=\"#" +
           id +
           "\"><Transforms>"
           "<Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>"
           "<Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/></Transforms>"
           "<DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/><DigestValue>" +
           digest + "</DigestValue></Reference></SignedInfo><SignatureValue>" + valor +
           "</SignatureValue><KeyInfo><X509Data><X509Certificate>" + Base64("emulador " + serie) +
           "</X509Certificate></X509Data></KeyInfo></Signature>";
}

// The issuer's registration as the device holds it: the sale's identifiers
// with the device's own name and address.
std::string Emitente(std::string_view emit, bool cancelamento) {
    std::string r = "<CNPJ>" + Conteudo(emit, "CNPJ") +
                    "</CNPJ><xNome>LOJA DO EMULADOR SAT LTDA</xNome><xFant>LOJA EMULADA</xFant>"
                    "<enderEmit><xLgr>RUA DO EMULADOR</xLgr><nro>100</nro><xBairro>CENTRO</xBairro>"
                    "<xMun>SAO PAULO</xMun><CEP>01001000</CEP></enderEmit><IE>" +
                    Conteudo(emit, "IE") + "</IE>";
    // The municipal registration is written only when the sale brought one. A cancellation stops
    // right after it, while a sale goes on with the tax regime fields, where a missing indRatISSQN
    // becomes "N".
    if (const std::string im = Conteudo(emit, "IM"); !im.empty()) r += "<IM>" + im + "</IM>";
    if (cancelamento) return r;
    const std::string issqn = Conteudo(emit, "cRegTribISSQN");
    const std::string rat = Conteudo(emit, "indRatISSQN");
    return r + "<cRegTrib>3</cRegTrib>" +
           (issqn.empty() ? "" : "<cRegTribISSQN>" + issqn + "</cRegTribISSQN>") + "<indRatISSQN>" +
           (rat.empty() ? "N" : rat) + "</indRatISSQN>";
}

struct DocumentoEmitido {
    std::string xml, chave, dEmi, hEmi;
    long long total = 0;  // ten-thousandths
};

// Draws the next number and key of this device, at its clock's time.
void Identidade(json& d, const std::string& cnpj, long long agora, DocumentoEmitido& e,
                std::string& nCFe, std::string& cNF) {
    // Numbers run from 1 to 999999 and then start over: 0 gives 1, 999998 gives 999999, and 999999
    // gives 1 again. The new number goes into the ledger entry, which is saved only if the whole
    // call succeeds.
    const long long numero = d["numeroCFe"].get<long long>() % 999999 + 1;
    d["numeroCFe"] = numero;
    const std::string quando = DataHora(agora);
    e.dEmi = quando.substr(0, 8);
    e.hEmi = quando.substr(8, 6);
    nCFe = Seis(numero);
    // Derived from the clock and the number instead of a random source, so it changes from one
    // document to the next but can be worked out again from the same inputs.
    cNF = Seis((agora * 7919 + numero * 104729) % 1000000);
    const std::string serie = d["serie"].get<std::string>();
    // Forty-three digits: 2 for the state, 4 of year and month ("20240307" gives "2403"), 14 of
    // the issuer's CNPJ, 2 for the model, 9 of the serial, 6 of the number and 6 of cNF. A short
    // or missing CNPJ is filled with zeros, so the length holds as long as the serial has nine
    // digits. The check digit makes it 44.
    std::string c43 = "35" + e.dEmi.substr(2, 4) +
                      (Digitos(cnpj) + "00000000000000").substr(0, 14) + "59" + serie + nCFe + cNF;
    e.chave = c43 + std::to_string(DigitoChave(c43));
}

std::string Ide(json& d, const std::string& ideEntrada, const DocumentoEmitido& e,
                const std::string& nCFe, const std::string& cNF, bool comTpAmb) {
    const std::string serie = d["serie"].get<std::string>();
    // Number, time and check digit come from Identidade's results, so that must have run first;
    // cDV is the 44th character of the key. The CNPJ, signAC and numeroCaixa are those of the
    // request.
    std::string r = "<ide><cUF>35</cUF><cNF>" + cNF + "</cNF><mod>59</mod><nserieSAT>" + serie +
                    "</nserieSAT><nCFe>" + nCFe + "</nCFe><dEmi>" + e.dEmi + "</dEmi><hEmi>" +
                    e.hEmi + "</hEmi><cDV>" + e.chave.substr(43) + "</cDV>";
    if (comTpAmb) r += "<tpAmb>2</tpAmb>";
    return r + "<CNPJ>" + Conteudo(ideEntrada, "CNPJ") + "</CNPJ><signAC>" +
           Conteudo(ideEntrada, "signAC") + "</signAC><assinaturaQRCODE>" +
           Sha256Base64(serie + e.chave) + Sha256Base64(e.chave + serie) +
           "</assinaturaQRCODE><numeroCaixa>" + Conteudo(ideEntrada, "numeroCaixa") +
           "</numeroCaixa></ide>";
}

// The complete CF-e of the sale sent: its issuer, consumer, items,
// payments and notes, with the values, number, key, time and signature of
// this device.
// `<nome>conteudo</nome>` appended in place, the content copied once.
void AnexarElemento(std::string& x, std::string_view nome, std::string_view conteudo) {
    x += '<';
    x += nome;
    x += '>';
    x += conteudo;
    x += "</";
    x += nome;
    x += '>';
}

// Works through the sale once, in document order, and appends to e.xml as it goes: header, issuer,
// consumer, items, totals, payments, notes. The item loop gathers the sums that the totals need,
// so it must come before them, and the signature comes last because it covers everything written
// inside infCFe.
DocumentoEmitido EmitirVenda(json& d, std::string_view dados, long long agora) {
    DocumentoEmitido e;
    // The sale is read where the caller holds it, and the CF-e written
    // once, to its size: a large sale costs about its CF-e, as a device's
    // memory would allow.
    const std::string_view inf = ConteudoVista(dados, "infCFe");
    const std::string_view emit = ConteudoVista(inf, "emit");
    std::string nCFe, cNF;
    Identidade(d, Conteudo(emit, "CNPJ"), agora, e, nCFe, cNF);
    // Only the text up to the end of the infCFe start tag is searched, so an attribute of the same
    // name further down can't be taken instead.
    std::string versao =
        Atributo(dados.substr(0, dados.find('>', dados.find("<infCFe")) + 1), "versaoDadosEnt");
    if (versao.empty()) versao = "0.08";
    const std::string id = "CFe" + e.chave;
    const std::string declaracao = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><CFe>";
    std::string& x = e.xml;
    // Each item gains its vProd and vItem; the signature and totals are small.
    x.reserve(declaracao.size() + inf.size() + inf.size() / 3 + 16384);
    x += declaracao;
    // Kept as an offset, not a pointer, because the string may still move if it outgrows its
    // reservation.
    const std::size_t inicioInf = x.size();
    x += "<infCFe Id=\"" + id + "\" versao=\"" + versao + "\" versaoDadosEnt=\"" + versao +
         "\" versaoSB=\"010000\">";
    x += Ide(d, Conteudo(inf, "ide"), e, nCFe, cNF, true) + "<emit>" + Emitente(emit, false) +
         "</emit>";
    // The dest element is written even when the sale has no consumer, whereas entrega appears only
    // when it has content.
    AnexarElemento(x, "dest", ConteudoVista(inf, "dest"));
    if (const std::string_view ent = ConteudoVista(inf, "entrega"); !ent.empty())
        AnexarElemento(x, "entrega", ent);
    long long vProd = 0, vDesc = 0, vOutro = 0, vItens = 0;
    for (Abertura a = AcharAbertura(inf, "det"); a.inicio != std::string::npos;
         a = AcharAbertura(inf, "det", a.fim)) {
        std::string_view item;
        if (a.vazia) {
            item = inf.substr(a.inicio, a.fim - a.inicio);
        } else {
            const std::size_t f = inf.find("</det>", a.inicio);
            if (f == std::string::npos) break;
            item = inf.substr(a.inicio, f + 6 - a.inicio);
        }
        std::string prod = Conteudo(item, "prod");
        const long long q = Decimal(Conteudo(prod, "qCom")), un = Decimal(Conteudo(prod, "vUnCom"));
        // q and un in ten-thousandths: their product in 1e-8, cut or rounded to cents.
        const long long bruto = q * un;
        // With 1.5 units at 3.33, q is 15000 and un is 33300, so bruto is 499500000, or 4.995.
        // Rule "T" cuts that to 499 cents; any other rule adds half a cent first and gets 500. The
        // result times 100 is back in ten-thousandths, so totals add up from values already in
        // whole cents.
        const long long centavos =
            Conteudo(prod, "indRegra") == "T" ? bruto / 1000000 : (bruto + 500000) / 1000000;
        const long long valor = centavos * 100;
        const long long desc = Decimal(Conteudo(prod, "vDesc")),
                        outro = Decimal(Conteudo(prod, "vOutro"));
        // An item's net value is its rounded gross value less its discount plus its other charges.
        // The four sums are kept apart because the totals show vProd, vDesc and vOutro separately,
        // while the final value builds on the net ones.
        const long long vItem = valor - desc + outro;
        vProd += valor;
        vDesc += desc;
        vOutro += outro;
        vItens += vItem;
        // The value goes directly after the unit price, the nine characters being the length of
        // the end tag. An item without a unit price gets no vProd but still gets its vItem.
        const auto fimUn = prod.find("</vUnCom>");
        if (fimUn != std::string::npos)
            prod.insert(fimUn + 9, "<vProd>" + DuasCasas(valor) + "</vProd>");
        // The net value belongs before the item's first obsFiscoDet, or at the end of prod when
        // there is none.
        auto fimItem = prod.find("<obsFiscoDet");
        if (fimItem == std::string::npos) fimItem = prod.size();
        prod.insert(fimItem, "<vItem>" + DuasCasas(vItem) + "</vItem>");
        x += "<det nItem=\"" + Atributo(item.substr(0, item.find('>')), "nItem") + "\">";
        AnexarElemento(x, "prod", prod);
        AnexarElemento(x, "imposto", ConteudoVista(item, "imposto"));
        if (const std::string_view ad = ConteudoVista(item, "infAdProd"); !ad.empty())
            AnexarElemento(x, "infAdProd", ad);
        x += "</det>";
    }
    const std::string_view total = ConteudoVista(inf, "total");
    const std::string descAcr = Conteudo(total, "DescAcrEntr");
    // Discount and surcharge on the subtotal apply after the items are summed. Either one missing
    // reads as 0, so a sale without them totals to the sum of its items.
    e.total = vItens - Decimal(Conteudo(descAcr, "vDescSubtot")) +
              Decimal(Conteudo(descAcr, "vAcresSubtot"));
    std::string totais = "<total><ICMSTot><vICMS>0.00</vICMS><vProd>" + DuasCasas(vProd) +
                         "</vProd><vDesc>" + DuasCasas(vDesc) +
                         "</vDesc><vPIS>0.00</vPIS><vCOFINS>0.00</vCOFINS><vPISST>0.00</vPISST>"
                         "<vCOFINSST>0.00</vCOFINSST><vOutro>" +
                         DuasCasas(vOutro) + "</vOutro></ICMSTot><vCFe>" + DuasCasas(e.total) +
                         "</vCFe>";
    if (!descAcr.empty()) totais += "<DescAcrEntr>" + descAcr + "</DescAcrEntr>";
    if (const std::string lei = Conteudo(total, "vCFeLei12741"); !lei.empty())
        totais += "<vCFeLei12741>" + lei + "</vCFeLei12741>";
    totais += "</total>";
    const std::string_view pgto = ConteudoVista(inf, "pgto");
    long long pago = 0;
    // The amounts paid are added up for the change. Only the MP elements are carried over, so a
    // vTroco already in the sale wouldn't appear twice beside the one computed here. Change is
    // never negative: paying less than the total gives 0.00.
    for (const std::string& mp : Elementos(pgto, "MP")) pago += Decimal(Conteudo(mp, "vMP"));
    std::string mps;
    for (const std::string& mp : Elementos(pgto, "MP")) mps += mp;
    x += totais + "<pgto>" + mps + "<vTroco>" + DuasCasas(std::max(0LL, pago - e.total)) +
         "</vTroco></pgto>";
    AnexarElemento(x, "infAdic", ConteudoVista(inf, "infAdic"));
    // The search begins after the last infAdic end tag, because elements of this name inside
    // infAdic were already copied with it. Without an infAdic it begins at the end and finds
    // nothing.
    const std::size_t fimAdic = inf.rfind("</infAdic>");
    for (Abertura a =
             AcharAbertura(inf, "obsFisco", fimAdic == std::string::npos ? inf.size() : fimAdic);
         a.inicio != std::string::npos; a = AcharAbertura(inf, "obsFisco", a.fim)) {
        if (a.vazia) {
            x += inf.substr(a.inicio, a.fim - a.inicio);
            continue;
        }
        const std::size_t f = inf.find("</obsFisco>", a.inicio);
        if (f == std::string::npos) break;
        x += inf.substr(a.inicio, f + 11 - a.inicio);
    }
    x += "</infCFe>";
    // The signed part is viewed in place to spare a second copy of a large document. Assinatura
    // finishes reading it before the append, which may move the buffer; after that line the view
    // must not be used.
    const std::string_view infCFe(x.data() + inicioInf, x.size() - inicioInf);
    x += Assinatura(id, infCFe, d["serie"].get<std::string>()) + "</CFe>";
    return e;
}

// The complete cancellation of a sale of the ledger.
DocumentoEmitido EmitirCancelamento(json& d, const json& venda, const std::string& dados,
                                    long long agora) {
    DocumentoEmitido e;
    const std::string inf = Conteudo(dados, "infCFe");
    std::string nCFe, cNF;
    // Issuer, consumer, total and times come from the sale kept in the ledger, not from the
    // request, which supplies only its ide fields and infAdic. The cancellation draws a number and
    // key of its own from the same counter as the sales and names the cancelled key in chCanc.
    const std::string emit = venda["emit"].get<std::string>();
    Identidade(d, Conteudo(emit, "CNPJ"), agora, e, nCFe, cNF);
    e.total = venda["total"].get<long long>();
    const std::string id = "CFe" + e.chave;
    const std::string infCFe =
        "<infCFe Id=\"" + id + "\" chCanc=\"CFe" + venda["chave"].get<std::string>() +
        "\" versao=\"" + venda["versao"].get<std::string>() + "\"><dEmi>" +
        venda["dEmi"].get<std::string>() + "</dEmi><hEmi>" + venda["hEmi"].get<std::string>() +
        "</hEmi>" + Ide(d, Conteudo(inf, "ide"), e, nCFe, cNF, false) + "<emit>" +
        Emitente(emit, true) + "</emit><dest>" + venda["dest"].get<std::string>() +
        "</dest><total><vCFe>" + DuasCasas(e.total) + "</vCFe></total><infAdic>" +
        Conteudo(inf, "infAdic") + "</infAdic></infCFe>";
    e.xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><CFeCanc>" + infCFe +
            Assinatura(id, infCFe, d["serie"].get<std::string>()) + "</CFeCanc>";
    return e;
}

// A reply text in the device's 8-bit code page (Windows-1252 for what
// Latin-1 holds), for a device set to answer so.
std::string Em8Bits(const std::string& utf8) {
    std::string r;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        // In UTF-8 these two lead bytes cover U+0080 to U+00FF. The low two bits of the lead byte
        // join the low six of the next: C3 A7 gives C0 | 27 = E7, the single byte for a c with
        // cedilla. Bytes of other characters pass through unchanged.
        if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
            r += static_cast<char>(((c & 0x03) << 6) |
                                   (static_cast<unsigned char>(utf8[i + 1]) & 0x3F));
            ++i;
        } else {
            r += static_cast<char>(c);
        }
    }
    return r;
}

// ---- one call ------------------------------------------------------------

// Reply buffers, in turn: the caller copies a reply at once. (A thread_local
// with a destructor would keep the library loaded until the thread ends.)
std::array<std::string, 64> gRespostas;
std::atomic<unsigned> gProxima{0};

const char* Devolver(std::string texto) {
    // Each reply takes the next of 64 buffers, so a returned pointer stays good until 64 further
    // replies have been handed out. The atomic counter gives simultaneous callers different
    // buffers, and as 64 divides its range, its wrap to 0 doesn't break the rotation.
    std::string& b = gRespostas[gProxima++ % gRespostas.size()];
    b = std::move(texto);
    return b.c_str();
}

struct ResultadoComando {
    std::string resposta;
    bool guardar = true;  // the session's reply, for the session queries
};

using ExecucaoComando = std::function<ResultadoComando(json& d)>;

// Transient codes: the device did not run the command.
bool Transitorio(const std::string& codigo) {
    // Judged by the last two characters: "06098" and "06099" qualify, "06001" doesn't. Chamada
    // doesn't store such a reply, so a later session query finds no trace of that session.
    return codigo.size() >= 2 &&
           (codigo.substr(codigo.size() - 2) == "98" || codigo.substr(codigo.size() - 2) == "99");
}

std::string Malformada(const std::string& comando, const std::string& forma,
                       const std::string& certa, int sessao) {
    auto c = Campos(certa);
    // Index of the message, by the same idea as the decoder's: a four-character third field is an
    // error code and moves the message to index 3.
    const std::size_t msg = c.size() > 3 && c[2].size() == 4 ? 3 : 2;
    const auto invalidas = Linhas(Amostra(comando + "__respostas-invalidas.txt"));
    if (forma == "vazio") return "";
    if (forma == "sem_separador") return invalidas.at(0);
    if (forma == "campos_inesperados") return invalidas.at(1);
    if (forma == "curta") return c[0] + "|" + c[1];
    if (forma == "nao_utf8") {
        // Each of these bytes announces a longer UTF-8 sequence that doesn't follow, so the
        // message can't be read as UTF-8, while in Latin-1 both are plain accented letters.
        if (c.size() > msg) c[msg] += " \xC9 \xE7";
        return Juntar(c);
    }
    if (forma == "barra_na_mensagem") {
        // The bar falls in the middle of the message: "Emitido" becomes "Emi|tido", and every
        // field after it moves up by one index.
        if (c.size() > msg) c[msg].insert(c[msg].size() / 2, "|");
        return Juntar(c);
    }
    // A valid session number that differs from the real one: 5 gives 6, 999998 gives 1 and 999999
    // gives 2.
    if (forma == "outra_sessao") return ComSessao(certa, sessao % 999998 + 1);
    if (forma == "outra_venda" && c.size() > 6) {
        // This session's reply carrying a CF-e of another sale and issuer.
        c[6] = Base64(Amostra("cfe-sat-0.08.xml"));
        return Juntar(c);
    }
    return certa;
}

bool EsperarLiberacao(int vistas) {
    const std::string caminho = CaminhoRegistro();
    std::string pasta = caminho.substr(0, caminho.find_last_of('/') + 1);
    if (pasta.empty()) pasta = ".";
    const int in = inotify_init1(IN_CLOEXEC);
    // The folder is watched, not the ledger, because each rename puts a new file in the ledger's
    // place. The watch is set before the first look at the counter, so a release that arrives
    // between that look and the wait leaves an event queued instead of being missed.
    const int w = in >= 0 ? inotify_add_watch(in, pasta.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE) : -1;
    for (;;) {
        // Takes the ledger lock only for the moment of reading. Holding it through the wait would
        // keep "liberar" from ever being written.
        const int liberacoes = ComRegistro([](json& d) { return d["liberacoes"].get<int>(); });
        if (liberacoes > vistas) break;
        pollfd p{in, POLLIN, 0};
        // The watch wakes us when the ledger is rewritten; the time-out only
        // covers a watch that could not be set.
        if (w >= 0 && ::poll(&p, 1, 1000) > 0) {
            char buf[4096];
            (void)!::read(in, buf, sizeof buf);
        } else if (w < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    if (in >= 0) ::close(in);
    return true;
}

// An argument as the ledger's last call keeps it: a long text (a large
// sale) by its start and size, so the ledger stays small.
std::string Resumo(std::string_view argumento) {
    constexpr std::size_t kMaximo = 64 * 1024;
    // Up to 65536 bytes are kept whole. An argument of 65537 bytes is kept as its first 65536
    // followed by "... (65537 bytes)". The cut may split a character, which the ledger's writer
    // then replaces instead of refusing.
    if (argumento.size() <= kMaximo) return std::string(argumento);
    return std::string(argumento.substr(0, kMaximo)) + "... (" + std::to_string(argumento.size()) +
           " bytes)";
}

// The common path of the device functions. Under the ledger lock it notes the call, checks the
// session number, takes the next scripted action, runs the command and stores the reply. After the
// lock is released it applies what the script does to the answer: wait, abort, lose or damage it.
// The order makes a "lost" reply one whose command really took effect, as a later session query
// will show.
const char* Chamada(const char* funcao, const std::string& comando,
                    std::vector<std::string> argumentos, int sessao, bool guardaSessao,
                    const ExecucaoComando& executar) {
    if (gDescarregada)
        ComRegistro([&](json& d) {
            Falha(d, std::string("chamada depois de descarregada: ") + funcao);
            return 0;
        });
    // Counts this call too, so 2 or more means another call is inside. The guard below takes it
    // down on every way out, the null reply included.
    const int dentro = ++gDentro;
    struct Saida {
        ~Saida() { --gDentro; }
    } saida;
    std::string acao;
    int vistas = 0;
    bool oitoBits = false;
    std::string resposta;
    // Nothing thrown crosses the library's boundary: a broken ledger loses the reply.
    try {
        // Everything up to the stored reply happens in one ledger transaction, so commands on this
        // device run one after another even when the callers overlap.
        resposta = ComRegistro([&](json& d) {
            if (dentro > 1) Falha(d, std::string("duas chamadas ao mesmo tempo: ") + funcao);
            d["ultimaChamada"] = {{"funcao", funcao}, {"argumentos", argumentos}};
            auto& chamadas = d["chamadas"][funcao];
            chamadas = chamadas.is_number() ? chamadas.get<int>() + 1 : 1;
            oitoBits = d["pagina8bits"].get<bool>();
            auto& ultimas = d["ultimasSessoes"];
            if (sessao <= 0 || sessao > 999999)
                Falha(d, "sessão fora da faixa: " + std::to_string(sessao));
            // The number is compared with those of the last 100 calls; one used before that is no
            // longer noticed. A repeated number is only noted, and the command still runs.
            for (const auto& u : ultimas)
                if (u.get<int>() == sessao) Falha(d, "sessão repetida: " + std::to_string(sessao));
            ultimas.push_back(sessao);
            if (ultimas.size() > 100) ultimas.erase(ultimas.begin());
            if (!d["roteiro"].empty()) {
                // One scripted action is used up per call, in the order queued, whatever the
                // function called. With nothing queued the action stays empty and the call runs
                // normally.
                acao = d["roteiro"][0].get<std::string>();
                d["roteiro"].erase(d["roteiro"].begin());
            }
            // Read in the same transaction as the command, so releases sent earlier don't count
            // and one sent right after the commit is still seen as new by EsperarLiberacao.
            vistas = d["liberacoes"].get<int>();
            if (acao.rfind("recusar:", 0) == 0) {
                // Drops the eight characters of "recusar:". The command isn't executed, so neither
                // the device's state nor its numbering changes, but the refusal is stored unless
                // it is transient.
                const std::string codigo = acao.substr(8);
                std::string r = Resposta(comando, codigo, sessao);
                if (guardaSessao && !Transitorio(codigo)) GuardarSessao(sessao, r);
                return r;
            }
            ResultadoComando r = executar(d);
            // Stored before any damage or code page change, so a session query gives back the
            // intact reply.
            if (guardaSessao && r.guardar) GuardarSessao(sessao, r.resposta);
            return std::move(r.resposta);
        });
    } catch (const std::exception&) {
        return Devolver("");
    }
    // Comes after the transaction has been committed and the lock released: a hung or aborted call
    // has already changed the device and stored its reply.
    if (acao == "travar") EsperarLiberacao(vistas);
    if (acao == "abortar") std::abort();
    if (acao == "perder:nulo") return nullptr;
    if (acao.rfind("perder:", 0) == 0)
        resposta = Malformada(comando, acao.substr(7), resposta, sessao);
    // Done last, on the outgoing text only. The stored replies stay as built, and one read back by
    // a query is converted on its own way out.
    if (oitoBits) resposta = Em8Bits(resposta);
    return Devolver(std::move(resposta));
}

// Checks the activation code; on failure the reply is the command's refusal.
bool CodigoAceito(json& d, const std::string& comando, const std::string& codigo, int sessao,
                  std::string& recusa, const char* codBloqueado) {
    // The refusal code is built from the first three digits of the command's first success sample:
    // "06000" gives "060" and, with "01", "06001".
    const std::string prefixo =
        Campos(Linhas(Amostra(comando + "__respostas-de-sucesso.txt")).at(0)).at(1).substr(0, 3);
    if (d["bloqueado"].get<bool>()) {
        recusa = Resposta(comando, codBloqueado ? codBloqueado : prefixo + "01", sessao);
        return false;
    }
    if (codigo != d["codigoAtivacao"].get<std::string>()) {
        const int erros = d["errosCodigo"].get<int>() + 1;
        d["errosCodigo"] = erros;
        // With the limit at 3, the third wrong code in a row blocks the device. That call still
        // gets the ordinary wrong-code reply; from the next one on, even the right code is
        // refused. Any accepted code before that sets the count back to 0.
        if (erros >= d["limiteErrosCodigo"].get<int>()) d["bloqueado"] = true;
        recusa = Resposta(comando, prefixo + "01", sessao);
        return false;
    }
    d["errosCodigo"] = 0;
    return true;
}

// For commands with no effect to emulate: past the code check, which may change the error count or
// block the device, the answer is the first success sample with this call's session.
ResultadoComando Simples(json& d, const std::string& comando, const std::string& codigo,
                         int sessao) {
    std::string recusa;
    if (!CodigoAceito(d, comando, codigo, sessao, recusa, nullptr)) return {recusa};
    return {ComSessao(Linhas(Amostra(comando + "__respostas-de-sucesso.txt")).at(0), sessao)};
}

// A null argument from the caller is treated as an empty text.
std::string Texto(const char* s) {
    return s ? s : "";
}

}  // namespace

EXPORTA const char* AssociarAssinatura(int numeroSessao, const char* codigoDeAtivacao,
                                       const char* CNPJvalue, const char* assinaturaCNPJs) {
    const std::string cod = Texto(codigoDeAtivacao), cnpj = Texto(CNPJvalue),
                      ass = Texto(assinaturaCNPJs);
    return Chamada(
        "AssociarAssinatura", "associarassinatura", {std::to_string(numeroSessao), cod, cnpj, ass},
        numeroSessao, true, [&](json& d) -> ResultadoComando {
            std::string recusa;
            if (!CodigoAceito(d, "associarassinatura", cod, numeroSessao, recusa, nullptr))
                return {recusa};
            // A refused association leaves the previously stored signature as it was. Once one is
            // stored, EnviarDadosVenda insists that the sale's signAC matches it.
            if (cnpj.size() != 28 || ass.empty())
                return {Resposta("associarassinatura", "13003", numeroSessao)};
            d["assinatura"] = ass;
            return {Resposta("associarassinatura", "13000", numeroSessao)};
        });
}

EXPORTA const char* AtivarSAT(int numeroSessao, int subComando, const char* codigoDeAtivacao,
                              const char* CNPJ, int cUF) {
    const std::string cod = Texto(codigoDeAtivacao), cnpj = Texto(CNPJ);
    return Chamada(
        "AtivarSAT", "ativarsat",
        {std::to_string(numeroSessao), std::to_string(subComando), cod, cnpj, std::to_string(cUF)},
        numeroSessao, true, [&](json& d) -> ResultadoComando {
            // An activated device keeps its code and answers 04003. Otherwise the code received
            // becomes the activation code that CodigoAceito compares with from then on.
            if (d["ativado"].get<bool>()) return {Resposta("ativarsat", "04003", numeroSessao)};
            d["ativado"] = true;
            d["codigoAtivacao"] = cod;
            return {Resposta("ativarsat", "04000", numeroSessao)};
        });
}

// Each use defines one export, with its own name recorded as the function in the ledger. The
// lambda may capture by reference because Chamada runs it before it returns.
#define SAT_SIMPLES(nome, comando)                                                              \
    EXPORTA const char* nome(int numeroSessao, const char* codigoDeAtivacao) {                  \
        const std::string cod = Texto(codigoDeAtivacao);                                        \
        return Chamada(#nome, comando, {std::to_string(numeroSessao), cod}, numeroSessao, true, \
                       [&](json& d) { return Simples(d, comando, cod, numeroSessao); });        \
    }
SAT_SIMPLES(AtualizarSoftwareSAT, "atualizarsoftwaresat")
SAT_SIMPLES(BloquearSAT, "bloquearsat")
SAT_SIMPLES(DesbloquearSAT, "desbloquearsat")
SAT_SIMPLES(ExtrairLogs, "extrairlogs")
#undef SAT_SIMPLES

#define SAT_UM_TEXTO(nome, comando)                                                               \
    EXPORTA const char* nome(int numeroSessao, const char* codigoDeAtivacao, const char* dados) { \
        const std::string cod = Texto(codigoDeAtivacao), txt = Texto(dados);                      \
        return Chamada(#nome, comando, {std::to_string(numeroSessao), cod, Resumo(txt)},          \
                       numeroSessao, true,                                                        \
                       [&](json& d) { return Simples(d, comando, cod, numeroSessao); });          \
    }
SAT_UM_TEXTO(ComunicarCertificadoICPBRASIL, "comunicarcertificadoicpbrasil")
SAT_UM_TEXTO(ConfigurarInterfaceDeRede, "configurarinterfacederede")
SAT_UM_TEXTO(TesteFimAFim, "testefimafim")
#undef SAT_UM_TEXTO

EXPORTA const char* ConsultarStatusOperacional(int numeroSessao, const char* codigoDeAtivacao) {
    const std::string cod = Texto(codigoDeAtivacao);
    return Chamada("ConsultarStatusOperacional", "consultarstatusoperacional",
                   {std::to_string(numeroSessao), cod}, numeroSessao, true, [&](json& d) {
                       ResultadoComando r =
                           Simples(d, "consultarstatusoperacional", cod, numeroSessao);
                       // The sample's date and time are replaced by the device's present ones, but
                       // only in a success reply; a refusal, with its other code, is joined again
                       // unchanged.
                       auto c = Campos(r.resposta);
                       // The device's own clock, skew included.
                       if (c.size() > 17 && c[1] == "10000") c[17] = DataHora(AgoraDispositivo(d));
                       r.resposta = Juntar(c);
                       return r;
                   });
}

EXPORTA const char* ConsultarSAT(int numeroSessao) {
    return Chamada(
        "ConsultarSAT", "consultarnumerosessao", {std::to_string(numeroSessao)}, numeroSessao, true,
        [&](json&) {
            return ResultadoComando{Resposta("consultarnumerosessao", "08000", numeroSessao)};
        });
}

EXPORTA const char* ConsultarNumeroSessao(int numeroSessao, const char* codigoDeAtivacao,
                                          int cNumeroDeSessao) {
    const std::string cod = Texto(codigoDeAtivacao);
    // Passes false for storing, so the answer isn't kept under the query's own number. The stored
    // reply goes back as it is, with the queried session in its first field and not the number of
    // this call.
    return Chamada(
        "ConsultarNumeroSessao", "consultarnumerosessao",
        {std::to_string(numeroSessao), cod, std::to_string(cNumeroDeSessao)}, numeroSessao, false,
        [&](json& d) -> ResultadoComando {
            if (!d["ativado"].get<bool>())
                return {Resposta("consultarnumerosessao", "11002", numeroSessao)};
            std::string recusa;
            if (!CodigoAceito(d, "consultarnumerosessao", cod, numeroSessao, recusa, nullptr))
                return {recusa};
            std::string guardada;
            if (!SessaoGuardada(d, cNumeroDeSessao, guardada))
                return {Resposta("consultarnumerosessao", "11003", numeroSessao)};
            return {guardada};
        });
}

#ifndef TOVRIN_EMULADOR_SEM_ENVIO
EXPORTA const char* EnviarDadosVenda(int numeroSessao, const char* codigoDeAtivacao,
                                     const char* dadosVenda) {
    // The sale is read in the caller's buffer, never copied.
    const std::string cod = Texto(codigoDeAtivacao);
    const std::string_view dados = dadosVenda ? dadosVenda : "";
    return Chamada(
        "EnviarDadosVenda", "enviardadosvenda", {std::to_string(numeroSessao), cod, Resumo(dados)},
        numeroSessao, true, [&](json& d) -> ResultadoComando {
            const std::string cmd = "enviardadosvenda";
            if (!d["ativado"].get<bool>()) return {Resposta(cmd, "06002", numeroSessao)};
            std::string recusa;
            if (!CodigoAceito(d, cmd, cod, numeroSessao, recusa, "06009")) return {recusa};
            // The checks run from activation to code to content to signature, and each refusal
            // returns before EmitirVenda, so a refused sale uses up no number.
            if (dados.find("<CFe") == std::string::npos)
                return {Resposta(cmd, "06010", numeroSessao)};
            const std::string ass = d["assinatura"].get<std::string>();
            // With no signature associated the check is skipped and any signAC passes.
            if (!ass.empty() && dados.find("<signAC>" + ass + "</signAC>") == std::string::npos)
                return {Resposta(cmd, "06004", numeroSessao)};
            const long long agora = AgoraDispositivo(d);
            DocumentoEmitido e = EmitirVenda(d, dados, agora);
            auto c = Campos(Resposta(cmd, "06000", numeroSessao));
            // Both this and the reply below read e.xml, so they must come before it is emptied.
            // The search ends at the infCFe start tag.
            std::string versao =
                Atributo(e.xml.substr(0, e.xml.find('>', e.xml.find("<infCFe"))), "versao");
            // The argument list is evaluated first, so the document's file is already written when
            // the journal line that names it is added.
            AnotarCfe({{"sessao", numeroSessao},
                       {"chave", e.chave},
                       {"horario", DataHora(agora)},
                       {"tipo", "venda"},
                       {"total", e.total},
                       {"arquivo", GuardarTexto(e.chave + ".xml", e.xml)}});
            std::string resposta = Juntar(c, 6, e.xml);
            // Gives the document's memory back as soon as the reply holds its encoded copy, before
            // the ledger is written.
            std::string().swap(e.xml);
            // Keeps what a cancellation will need, since its request doesn't have to repeat the
            // issuer, consumer or total. Only the latest sale is held, so a new sale makes the
            // previous one impossible to cancel.
            d["ultimaVenda"] = {{"chave", e.chave},
                                {"instante", agora},
                                {"dEmi", e.dEmi},
                                {"hEmi", e.hEmi},
                                {"total", e.total},
                                {"versao", versao},
                                {"emit", Conteudo(dados, "emit")},
                                {"dest", Conteudo(dados, "dest")}};
            d["ultimaSessaoFiscal"] = numeroSessao;
            return {std::move(resposta)};
        });
}
#endif

EXPORTA const char* CancelarUltimaVenda(int numeroSessao, const char* codigoDeAtivacao,
                                        const char* chave, const char* dadosCancelamento) {
    const std::string cod = Texto(codigoDeAtivacao), ch = Texto(chave),
                      dados = Texto(dadosCancelamento);
    return Chamada("CancelarUltimaVenda", "cancelarultimavenda",
                   {std::to_string(numeroSessao), cod, ch, Resumo(dados)}, numeroSessao, true,
                   [&](json& d) -> ResultadoComando {
                       const std::string cmd = "cancelarultimavenda";
                       std::string recusa;
                       if (!CodigoAceito(d, cmd, cod, numeroSessao, recusa, "07006"))
                           return {recusa};
                       // Reading a key that isn't there creates it as null, so a device that never
                       // sold and one whose last sale was cancelled both end in 07002. The key
                       // must come with its "CFe" prefix.
                       const auto& ultima = d["ultimaVenda"];
                       if (ultima.is_null() || ch != "CFe" + ultima["chave"].get<std::string>())
                           return {Resposta(cmd, "07002", numeroSessao)};
                       // A single reading of the clock serves both the window check and the
                       // document. A sale exactly 1800 seconds old can still be cancelled; at 1801
                       // the answer is 07007.
                       const long long agora = AgoraDispositivo(d);
                       // Only within 30 minutes of the sale's own time, by the device's clock.
                       if (agora - ultima["instante"].get<long long>() > 30 * 60)
                           return {Resposta(cmd, "07007", numeroSessao)};
                       const DocumentoEmitido e = EmitirCancelamento(d, ultima, dados, agora);
                       auto c = Campos(Resposta(cmd, "07000", numeroSessao));
                       c.at(6) = Base64(e.xml);
                       const std::string r = Juntar(c);
                       AnotarCfe({{"sessao", numeroSessao},
                                  {"chave", e.chave},
                                  {"cancela", ultima["chave"]},
                                  {"horario", DataHora(agora)},
                                  {"tipo", "cancelamento"},
                                  {"arquivo", GuardarTexto(e.chave + ".xml", e.xml)}});
                       // Cleared last, because ultima refers to this very entry and is still read
                       // above. A second cancellation of the same sale then gets 07002.
                       d["ultimaVenda"] = nullptr;
                       d["ultimaSessaoFiscal"] = numeroSessao;
                       return {r};
                   });
}

EXPORTA const char* TrocarCodigoDeAtivacao(int numeroSessao, const char* codigoDeAtivacao,
                                           int opcao, const char* novoCodigo,
                                           const char* confNovoCodigo) {
    const std::string cod = Texto(codigoDeAtivacao), novo = Texto(novoCodigo),
                      conf = Texto(confNovoCodigo);
    return Chamada("TrocarCodigoDeAtivacao", "trocarcodigodeativacao",
                   {std::to_string(numeroSessao), cod, std::to_string(opcao), novo, conf},
                   numeroSessao, true, [&](json& d) -> ResultadoComando {
                       const std::string cmd = "trocarcodigodeativacao";
                       // Option 2 compares with the emergency code and goes around CodigoAceito,
                       // so it works on a blocked device and its failures aren't counted. A
                       // successful change by either route also lifts the block and resets the
                       // count.
                       if (opcao == 2) {
                           if (cod != d["codigoEmergencia"].get<std::string>())
                               return {Resposta(cmd, "18002", numeroSessao)};
                       } else {
                           std::string recusa;
                           if (!CodigoAceito(d, cmd, cod, numeroSessao, recusa, nullptr))
                               return {recusa};
                       }
                       if (novo.empty() || novo != conf)
                           return {Resposta(cmd, "18001", numeroSessao)};
                       d["codigoAtivacao"] = novo;
                       d["bloqueado"] = false;
                       d["errosCodigo"] = 0;
                       return {Resposta(cmd, "18000", numeroSessao)};
                   });
}

#ifndef TOVRIN_EMULADOR_SEM_ULTIMA_SESSAO
EXPORTA const char* ConsultarUltimaSessaoFiscal(int numeroSessao, const char* codigoDeAtivacao) {
    const std::string cod = Texto(codigoDeAtivacao);
    return Chamada("ConsultarUltimaSessaoFiscal", "consultarultimasessaofiscal",
                   {std::to_string(numeroSessao), cod}, numeroSessao, false,
                   [&](json& d) -> ResultadoComando {
                       const std::string cmd = "consultarultimasessaofiscal";
                       std::string recusa;
                       if (!CodigoAceito(d, cmd, cod, numeroSessao, recusa, nullptr))
                           return {recusa};
                       std::string guardada;
                       // Only sales and cancellations that succeeded set this session, so status
                       // queries and refusals in between don't hide the last fiscal reply. It is 0
                       // before the first of them.
                       if (!SessaoGuardada(d, d["ultimaSessaoFiscal"].get<int>(), guardada))
                           return {Resposta(cmd, "19003", numeroSessao)};
                       return {guardada};
                   });
}
#endif

// Scripts the emulator. Commands: "reiniciar"; "proxima ACAO" (ACAO:
// "perder:nulo|vazio|sem_separador|campos_inesperados|curta|nao_utf8|
// barra_na_mensagem|outra_sessao" commits and loses the reply;
// "recusar:CODIGO" answers that sample code without committing; "travar"
// commits and waits for "liberar"; "abortar" commits and ends the process;
// any other, such as "normal", lets that call run as usual);
// "liberar"; "codigo X"; "emergencia X"; "assinatura X"; "ativado 0|1";
// "limite_erros N"; "defasagem SEGUNDOS"; "desbloquear"; "pagina_8bits 0|1"
// (every reply in the 8-bit code page). "perder:outra_venda" answers the
// session with the CF-e of another sale. Answers "OK" or
// "ERRO: " and the reason.
EXPORTA const char* EmuladorControle(const char* comando) {
    const std::string texto = Texto(comando);
    // Split at the first space only, so an argument may contain spaces itself. Without a space the
    // whole text is the verb and the argument is empty.
    const auto esp = texto.find(' ');
    const std::string verbo = texto.substr(0, esp);
    const std::string arg = esp == std::string::npos ? "" : texto.substr(esp + 1);
    return Devolver(ComRegistro([&](json& d) -> std::string {
        if (verbo == "reiniciar") {
            // The error is taken and ignored, since the folder may not exist yet. The load and
            // unload counters survive the reset because they describe the library's life in its
            // processes, not the device's state.
            std::error_code erro;
            std::filesystem::remove_all(PastaTextos(), erro);
            json novo = DispositivoNovo();
            novo["carregamentos"] = d["carregamentos"];
            novo["descarregamentos"] = d["descarregamentos"];
            d = novo;
        } else if (verbo == "proxima")
            d["roteiro"].push_back(arg);
        else if (verbo == "liberar")
            d["liberacoes"] = d["liberacoes"].get<int>() + 1;
        else if (verbo == "codigo")
            d["codigoAtivacao"] = arg;
        else if (verbo == "emergencia")
            d["codigoEmergencia"] = arg;
        else if (verbo == "assinatura")
            d["assinatura"] = arg;
        else if (verbo == "ativado")
            d["ativado"] = arg == "1";
        else if (verbo == "limite_erros")
            d["limiteErrosCodigo"] = std::atoi(arg.c_str());
        else if (verbo == "pagina_8bits")
            d["pagina8bits"] = arg == "1";
        else if (verbo == "defasagem")
            d["defasagemSegundos"] = std::atoll(arg.c_str());
        else if (verbo == "desbloquear") {
            d["bloqueado"] = false;
            d["errosCodigo"] = 0;
        } else
            return "ERRO: comando desconhecido: " + verbo;
        return "OK";
    }));
}

// What the emulator knows: "ultima" (the last call's function and arguments),
// "registro" (this device's whole ledger), "dentro" (calls inside now),
// "texto ARQUIVO" (a text of the ledger's folder, as a CF-e's "arquivo" names it).
EXPORTA const char* EmuladorInspecao(const char* pergunta) {
    const std::string p = Texto(pergunta);
    // Answered from memory without the ledger lock, so it doesn't have to wait for a command that
    // is running.
    if (p == "dentro") return Devolver(std::to_string(gDentro.load()));
    if (p.rfind("texto ", 0) == 0) {
        const std::string nome = p.substr(6);
        // Accepts plain file names only: an empty name, one with a slash or one that starts with a
        // dot gives an empty answer, which keeps reading inside the device's folder.
        if (nome.empty() || nome.find('/') != std::string::npos || nome[0] == '.')
            return Devolver("");
        try {
            return Devolver(ComRegistro([&](json&) {
                // Wrapped as an object with "arquivo" because TextoGuardado takes a bare string
                // for the text itself and would simply return the name. A missing file throws and
                // becomes an empty answer.
                return TextoGuardado(json{{"arquivo", nome}});
            }));
        } catch (const std::exception&) {
            return Devolver("");
        }
    }
    return Devolver(ComRegistro([&](json& d) {
        return p == "ultima" ? d["ultimaChamada"].dump()
                             : sat::emulador::RegistroCompleto(d).dump();
    }));
}

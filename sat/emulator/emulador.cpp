// A SAT device for tests: a shared object with the sixteen exports of a vendor
// library. Its state lives in a ledger file (TOVRIN_EMULADOR_SAT_REGISTRO, else
// beside the library), since the service loads and unloads the library once
// per device action: every CF-e it registers, every reply by session, the
// scripted behaviour of the next calls and the faults it saw in its callers.
// Replies are the published sample replies, with the call's session number.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "amostras_emulador.h"

#define EXPORTA extern "C" __attribute__((visibility("default")))

using json = nlohmann::json;

namespace {

// ---- the fixtures --------------------------------------------------------

std::string Amostra(const std::string& nome) {
    for (const auto& a : kAmostrasEmulador)
        if (nome == a.nome) return std::string(a.dados, a.tamanho);
    return {};
}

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

std::string Juntar(const std::vector<std::string>& c) {
    std::string r;
    for (std::size_t i = 0; i < c.size(); ++i) r += (i ? "|" : "") + c[i];
    return r;
}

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
    for (const char* tipo : {"__respostas-de-sucesso.txt", "__respostas-de-falha.txt"})
        for (const auto& l : Linhas(Amostra(comando + tipo))) {
            const auto c = Campos(l);
            if (c.size() > 1 && c[1] == codigo) return ComSessao(l, sessao);
        }
    return {};
}

[[maybe_unused]] std::string Base64(const std::string& in) {
    static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string r;
    std::size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        const unsigned v =
            (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
        r += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], t[v & 63]};
    }
    if (i + 1 == in.size()) {
        const unsigned v = (unsigned char)in[i] << 16;
        r += {t[v >> 18], t[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == in.size()) {
        const unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8;
        r += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], '='};
    }
    return r;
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

std::string ChaveDoXml(const std::string& xml) {
    std::smatch m;
    static const std::regex id("Id=\"CFe([0-9]{44})\"");
    return std::regex_search(xml, m, id) ? m[1].str() : std::string();
}

// The CF-e of the n-th sale: the sample reply's own, then the two signed samples.
[[maybe_unused]] std::string XmlDaVenda(std::size_t n) {
    switch (n % 3) {
        case 0:
            return DeBase64(
                Campos(Linhas(Amostra("enviardadosvenda__respostas-de-sucesso.txt")).at(0)).at(6));
        case 1:
            return Amostra("cfe-sat-0.07.xml");
        default:
            return Amostra("cfe-sat-0.08.xml");
    }
}

// ---- the ledger ----------------------------------------------------------

std::string CaminhoBiblioteca() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&CaminhoBiblioteca), &info) && info.dli_fname)
        return info.dli_fname;
    return "emulador-sat";
}

std::string CaminhoRegistro() {
    const char* e = std::getenv("TOVRIN_EMULADOR_SAT_REGISTRO");
    return e && *e ? e : CaminhoBiblioteca() + ".registro.json";
}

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
                {"sessoes", json::object()},
                {"ultimasSessoes", json::array()},
                {"cfes", json::array()},
                {"falhas", json::array()},
                {"ultimaChamada", nullptr},
                {"ultimaSessaoFiscal", 0},
                {"carregamentos", 0},
                {"descarregamentos", 0}};
}

std::mutex gTrava;

// Reads, changes and rewrites the ledger under a lock shared by every
// process and thread that uses it; the file is replaced by rename.
template <typename F>
auto ComRegistro(F&& f) {
    std::lock_guard lg(gTrava);
    const std::string caminho = CaminhoRegistro();
    const int fd = ::open((caminho + ".trava").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) ::flock(fd, LOCK_EX);
    json registro = json::object();
    {
        std::ifstream in(caminho);
        if (in) registro = json::parse(in, nullptr, false);
        if (!registro.is_object()) registro = json::object();
    }
    if (!registro.contains("dispositivos")) registro["dispositivos"] = json::object();
    json& d = registro["dispositivos"][CaminhoBiblioteca()];
    if (d.is_null()) d = DispositivoNovo();
    auto r = f(d);
    const std::string tmp = caminho + ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(tmp, std::ios::trunc);
        out << registro.dump(1);
    }
    std::rename(tmp.c_str(), caminho.c_str());
    if (fd >= 0) ::close(fd);
    return r;
}

void Falha(json& d, const std::string& texto) {
    d["falhas"].push_back(texto);
}

// ---- audits kept in memory (the library is loaded while a call is inside) --

std::atomic<int> gDentro{0};
std::atomic<bool> gDescarregada{false};

__attribute__((constructor)) void AoCarregar() {
    ComRegistro([](json& d) {
        d["carregamentos"] = d["carregamentos"].get<int>() + 1;
        return 0;
    });
}

__attribute__((destructor)) void AoDescarregar() {
    gDescarregada = true;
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
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count() +
           d["defasagemSegundos"].get<long long>();
}

std::string DataHora(long long t) {
    const std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &tm);
    return buf;
}

// ---- one call ------------------------------------------------------------

// Reply buffers, in turn: the caller copies a reply at once. (A thread_local
// with a destructor would keep the library loaded until the thread ends.)
std::array<std::string, 64> gRespostas;
std::atomic<unsigned> gProxima{0};

const char* Devolver(std::string texto) {
    std::string& b = gRespostas[gProxima++ % gRespostas.size()];
    b = std::move(texto);
    return b.c_str();
}

struct TResultado {
    std::string resposta;
    bool guardar = true;  // the session's reply, for the session queries
};

using TExecucao = std::function<TResultado(json& d)>;

// Transient codes: the device did not run the command.
bool Transitorio(const std::string& codigo) {
    return codigo.size() >= 2 &&
           (codigo.substr(codigo.size() - 2) == "98" || codigo.substr(codigo.size() - 2) == "99");
}

std::string Malformada(const std::string& comando, const std::string& forma,
                       const std::string& certa, int sessao) {
    auto c = Campos(certa);
    const std::size_t msg = c.size() > 3 && c[2].size() == 4 ? 3 : 2;
    const auto invalidas = Linhas(Amostra(comando + "__respostas-invalidas.txt"));
    if (forma == "vazio") return "";
    if (forma == "sem_separador") return invalidas.at(0);
    if (forma == "campos_inesperados") return invalidas.at(1);
    if (forma == "curta") return c[0] + "|" + c[1];
    if (forma == "nao_utf8") {
        if (c.size() > msg) c[msg] += " \xC9 \xE7";
        return Juntar(c);
    }
    if (forma == "barra_na_mensagem") {
        if (c.size() > msg) c[msg].insert(c[msg].size() / 2, "|");
        return Juntar(c);
    }
    if (forma == "outra_sessao") return ComSessao(certa, sessao % 999998 + 1);
    return certa;
}

bool EsperarLiberacao(int vistas) {
    const std::string caminho = CaminhoRegistro();
    std::string pasta = caminho.substr(0, caminho.find_last_of('/') + 1);
    if (pasta.empty()) pasta = ".";
    const int in = inotify_init1(IN_CLOEXEC);
    const int w = in >= 0 ? inotify_add_watch(in, pasta.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE) : -1;
    for (;;) {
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

const char* Chamada(const char* funcao, const std::string& comando,
                    std::vector<std::string> argumentos, int sessao, bool guardaSessao,
                    const TExecucao& executar) {
    if (gDescarregada)
        ComRegistro([&](json& d) {
            Falha(d, std::string("chamada depois de descarregada: ") + funcao);
            return 0;
        });
    const int dentro = ++gDentro;
    struct Saida {
        ~Saida() { --gDentro; }
    } saida;
    std::string acao;
    int vistas = 0;
    std::string resposta;
    // Nothing thrown crosses the library's boundary: a broken ledger loses the reply.
    try {
        resposta = ComRegistro([&](json& d) {
            if (dentro > 1) Falha(d, std::string("duas chamadas ao mesmo tempo: ") + funcao);
            d["ultimaChamada"] = {{"funcao", funcao}, {"argumentos", argumentos}};
            auto& ultimas = d["ultimasSessoes"];
            if (sessao <= 0 || sessao > 999999)
                Falha(d, "sessão fora da faixa: " + std::to_string(sessao));
            for (const auto& u : ultimas)
                if (u.get<int>() == sessao) Falha(d, "sessão repetida: " + std::to_string(sessao));
            ultimas.push_back(sessao);
            if (ultimas.size() > 100) ultimas.erase(ultimas.begin());
            if (!d["roteiro"].empty()) {
                acao = d["roteiro"][0].get<std::string>();
                d["roteiro"].erase(d["roteiro"].begin());
            }
            vistas = d["liberacoes"].get<int>();
            if (acao.rfind("recusar:", 0) == 0) {
                const std::string codigo = acao.substr(8);
                std::string r = Resposta(comando, codigo, sessao);
                if (guardaSessao && !Transitorio(codigo)) d["sessoes"][std::to_string(sessao)] = r;
                return r;
            }
            TResultado r = executar(d);
            if (guardaSessao && r.guardar) d["sessoes"][std::to_string(sessao)] = r.resposta;
            return r.resposta;
        });
    } catch (const std::exception&) {
        return Devolver("");
    }
    if (acao == "travar") EsperarLiberacao(vistas);
    if (acao == "abortar") std::abort();
    if (acao == "perder:nulo") return nullptr;
    if (acao.rfind("perder:", 0) == 0)
        resposta = Malformada(comando, acao.substr(7), resposta, sessao);
    return Devolver(std::move(resposta));
}

// Checks the activation code; on failure the reply is the command's refusal.
bool CodigoAceito(json& d, const std::string& comando, const std::string& codigo, int sessao,
                  std::string& recusa, const char* codBloqueado) {
    const std::string prefixo =
        Campos(Linhas(Amostra(comando + "__respostas-de-sucesso.txt")).at(0)).at(1).substr(0, 3);
    if (d["bloqueado"].get<bool>()) {
        recusa = Resposta(comando, codBloqueado ? codBloqueado : prefixo + "01", sessao);
        return false;
    }
    if (codigo != d["codigoAtivacao"].get<std::string>()) {
        const int erros = d["errosCodigo"].get<int>() + 1;
        d["errosCodigo"] = erros;
        if (erros >= d["limiteErrosCodigo"].get<int>()) d["bloqueado"] = true;
        recusa = Resposta(comando, prefixo + "01", sessao);
        return false;
    }
    d["errosCodigo"] = 0;
    return true;
}

TResultado Simples(json& d, const std::string& comando, const std::string& codigo, int sessao) {
    std::string recusa;
    if (!CodigoAceito(d, comando, codigo, sessao, recusa, nullptr)) return {recusa};
    return {ComSessao(Linhas(Amostra(comando + "__respostas-de-sucesso.txt")).at(0), sessao)};
}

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
        numeroSessao, true, [&](json& d) -> TResultado {
            std::string recusa;
            if (!CodigoAceito(d, "associarassinatura", cod, numeroSessao, recusa, nullptr))
                return {recusa};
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
        numeroSessao, true, [&](json& d) -> TResultado {
            if (d["ativado"].get<bool>()) return {Resposta("ativarsat", "04003", numeroSessao)};
            d["ativado"] = true;
            d["codigoAtivacao"] = cod;
            return {Resposta("ativarsat", "04000", numeroSessao)};
        });
}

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
        return Chamada(#nome, comando, {std::to_string(numeroSessao), cod, txt}, numeroSessao,    \
                       true, [&](json& d) { return Simples(d, comando, cod, numeroSessao); });    \
    }
SAT_UM_TEXTO(ComunicarCertificadoICPBRASIL, "comunicarcertificadoicpbrasil")
SAT_UM_TEXTO(ConfigurarInterfaceDeRede, "configurarinterfacederede")
SAT_UM_TEXTO(TesteFimAFim, "testefimafim")
#undef SAT_UM_TEXTO

EXPORTA const char* ConsultarStatusOperacional(int numeroSessao, const char* codigoDeAtivacao) {
    const std::string cod = Texto(codigoDeAtivacao);
    return Chamada("ConsultarStatusOperacional", "consultarstatusoperacional",
                   {std::to_string(numeroSessao), cod}, numeroSessao, true, [&](json& d) {
                       TResultado r = Simples(d, "consultarstatusoperacional", cod, numeroSessao);
                       auto c = Campos(r.resposta);
                       // The device's own clock, skew included.
                       if (c.size() > 17 && c[1] == "10000") c[17] = DataHora(AgoraDispositivo(d));
                       r.resposta = Juntar(c);
                       return r;
                   });
}

EXPORTA const char* ConsultarSAT(int numeroSessao) {
    return Chamada("ConsultarSAT", "consultarnumerosessao", {std::to_string(numeroSessao)},
                   numeroSessao, true, [&](json&) {
                       return TResultado{Resposta("consultarnumerosessao", "08000", numeroSessao)};
                   });
}

EXPORTA const char* ConsultarNumeroSessao(int numeroSessao, const char* codigoDeAtivacao,
                                          int cNumeroDeSessao) {
    const std::string cod = Texto(codigoDeAtivacao);
    return Chamada(
        "ConsultarNumeroSessao", "consultarnumerosessao",
        {std::to_string(numeroSessao), cod, std::to_string(cNumeroDeSessao)}, numeroSessao, false,
        [&](json& d) -> TResultado {
            if (!d["ativado"].get<bool>())
                return {Resposta("consultarnumerosessao", "11002", numeroSessao)};
            std::string recusa;
            if (!CodigoAceito(d, "consultarnumerosessao", cod, numeroSessao, recusa, nullptr))
                return {recusa};
            const auto s = d["sessoes"].find(std::to_string(cNumeroDeSessao));
            if (s == d["sessoes"].end())
                return {Resposta("consultarnumerosessao", "11003", numeroSessao)};
            return {s->get<std::string>()};
        });
}

#ifndef TOVRIN_EMULADOR_SEM_ENVIO
EXPORTA const char* EnviarDadosVenda(int numeroSessao, const char* codigoDeAtivacao,
                                     const char* dadosVenda) {
    const std::string cod = Texto(codigoDeAtivacao), dados = Texto(dadosVenda);
    return Chamada(
        "EnviarDadosVenda", "enviardadosvenda", {std::to_string(numeroSessao), cod, dados},
        numeroSessao, true, [&](json& d) -> TResultado {
            const std::string cmd = "enviardadosvenda";
            if (!d["ativado"].get<bool>()) return {Resposta(cmd, "06002", numeroSessao)};
            std::string recusa;
            if (!CodigoAceito(d, cmd, cod, numeroSessao, recusa, "06009")) return {recusa};
            if (dados.find("<CFe") == std::string::npos)
                return {Resposta(cmd, "06010", numeroSessao)};
            const std::string ass = d["assinatura"].get<std::string>();
            if (!ass.empty() && dados.find("<signAC>" + ass + "</signAC>") == std::string::npos)
                return {Resposta(cmd, "06004", numeroSessao)};
            const std::string xml = XmlDaVenda(d["cfes"].size());
            auto c = Campos(Resposta(cmd, "06000", numeroSessao));
            c.at(6) = Base64(xml);
            const long long agora = AgoraDispositivo(d);
            d["cfes"].push_back({{"sessao", numeroSessao},
                                 {"chave", ChaveDoXml(xml)},
                                 {"horario", DataHora(agora)},
                                 {"tipo", "venda"}});
            d["ultimaVenda"] = {{"chave", ChaveDoXml(xml)}, {"instante", agora}};
            d["ultimaSessaoFiscal"] = numeroSessao;
            return {Juntar(c)};
        });
}
#endif

EXPORTA const char* CancelarUltimaVenda(int numeroSessao, const char* codigoDeAtivacao,
                                        const char* chave, const char* dadosCancelamento) {
    const std::string cod = Texto(codigoDeAtivacao), ch = Texto(chave),
                      dados = Texto(dadosCancelamento);
    return Chamada("CancelarUltimaVenda", "cancelarultimavenda",
                   {std::to_string(numeroSessao), cod, ch, dados}, numeroSessao, true,
                   [&](json& d) -> TResultado {
                       const std::string cmd = "cancelarultimavenda";
                       std::string recusa;
                       if (!CodigoAceito(d, cmd, cod, numeroSessao, recusa, "07006"))
                           return {recusa};
                       const auto& ultima = d["ultimaVenda"];
                       if (ultima.is_null() || ch != "CFe" + ultima["chave"].get<std::string>())
                           return {Resposta(cmd, "07002", numeroSessao)};
                       const long long agora = AgoraDispositivo(d);
                       // Only within 30 minutes of the sale, by the device's clock.
                       if (agora - ultima["instante"].get<long long>() > 30 * 60)
                           return {Resposta(cmd, "07007", numeroSessao)};
                       const std::string r = Resposta(cmd, "07000", numeroSessao);
                       d["cfes"].push_back({{"sessao", numeroSessao},
                                            {"chave", ChaveDoXml(DeBase64(Campos(r).at(6)))},
                                            {"cancela", ultima["chave"]},
                                            {"horario", DataHora(agora)},
                                            {"tipo", "cancelamento"}});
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
                   numeroSessao, true, [&](json& d) -> TResultado {
                       const std::string cmd = "trocarcodigodeativacao";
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
    return Chamada(
        "ConsultarUltimaSessaoFiscal", "consultarultimasessaofiscal",
        {std::to_string(numeroSessao), cod}, numeroSessao, false, [&](json& d) -> TResultado {
            const std::string cmd = "consultarultimasessaofiscal";
            std::string recusa;
            if (!CodigoAceito(d, cmd, cod, numeroSessao, recusa, nullptr)) return {recusa};
            const auto s = d["sessoes"].find(std::to_string(d["ultimaSessaoFiscal"].get<int>()));
            if (s == d["sessoes"].end()) return {Resposta(cmd, "19003", numeroSessao)};
            return {s->get<std::string>()};
        });
}
#endif

// Scripts the emulator. Commands: "reiniciar"; "proxima ACAO" (ACAO:
// "perder:nulo|vazio|sem_separador|campos_inesperados|curta|nao_utf8|
// barra_na_mensagem|outra_sessao" commits and loses the reply;
// "recusar:CODIGO" answers that sample code without committing; "travar"
// commits and waits for "liberar"; "abortar" commits and ends the process);
// "liberar"; "codigo X"; "emergencia X"; "assinatura X"; "ativado 0|1";
// "limite_erros N"; "defasagem SEGUNDOS"; "desbloquear". Answers "OK" or
// "ERRO: " and the reason.
EXPORTA const char* EmuladorControle(const char* comando) {
    const std::string texto = Texto(comando);
    const auto esp = texto.find(' ');
    const std::string verbo = texto.substr(0, esp);
    const std::string arg = esp == std::string::npos ? "" : texto.substr(esp + 1);
    return Devolver(ComRegistro([&](json& d) -> std::string {
        if (verbo == "reiniciar") {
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
// "registro" (this device's whole ledger), "dentro" (calls inside now).
EXPORTA const char* EmuladorInspecao(const char* pergunta) {
    const std::string p = Texto(pergunta);
    if (p == "dentro") return Devolver(std::to_string(gDentro.load()));
    return Devolver(
        ComRegistro([&](json& d) { return (p == "ultima" ? d["ultimaChamada"] : d).dump(); }));
}

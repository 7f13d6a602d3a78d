/*
 * Runs one blocking HTTP or HTTPS request through libcurl and returns the answer or throws a
 * FalhaHttp with a Portuguese message. Executar keeps the body in memory, while BaixarArquivo
 * sends a successful body to a partial file and renames it into place. Both go through executar,
 * which checks the request, takes a handle from a pool keyed by identity and trust settings, sets
 * its options and performs the transfer. During the transfer the libcurl callbacks work on one
 * Transferencia, whose flags later tell apart causes that libcurl reports with the same code.
 * Handles and TLS session stores are shared between threads under mutexes, and the session stores
 * must be created before the handle pool so that they are destroyed after it.
 */
#include "platform/http/cliente.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>

#include "platform/crypto/certificado.h"
#include "platform/http/tls_curl.h"

namespace platform::http {

namespace {

// Runs at the start of every request, but call_once lets the global set-up happen once even when
// several threads make their first request together; the others wait until it is done.
void iniciarCurl() {
    static std::once_flag uma;
    std::call_once(uma, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Works byte by byte, which is enough for the schemes and header names compared here. The cast to
// unsigned char is needed because tolower is undefined for negative values, which a plain char may
// hold above 127.
std::string minusculas(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Header lines reach this with their line ending still on, so the trim also removes CR and LF. For
// " a b\r\n" i stops at 1 and f at 4, giving "a b"; a string of blanks ends with i equal to f and
// gives "".
std::string aparar(const std::string& s) {
    size_t i = 0, f = s.size();
    while (i < f && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    while (f > i && std::isspace(static_cast<unsigned char>(s[f - 1]))) --f;
    return s.substr(i, f - i);
}

// "host:port" of the address for messages; the path and query stay out of them.
std::string servidorDe(const std::string& url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return url;
    char* host = nullptr;
    char* porta = nullptr;
    std::string r;
    if (curl_url_get(u.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK && host) r = host;
    if (curl_url_get(u.get(), CURLUPART_PORT, &porta, CURLU_DEFAULT_PORT) == CURLUE_OK && porta)
        r += std::string(":") + porta;
    // Strings from curl_url_get belong to the caller and must go back through curl_free, which
    // accepts the null left by a part that was not found.
    curl_free(host);
    curl_free(porta);
    return r;
}

std::string esquemaDe(const std::string& url) {
    auto p = url.find("://");
    return p == std::string::npos ? "" : minusculas(url.substr(0, p));
}

// State of one call to executar, passed to the callbacks as their user pointer. It points to the
// caller's request and to locals of executar, so it must not be used after that call returns.
struct Transferencia {
    const Requisicao* req = nullptr;
    Resposta* resp = nullptr;
    CURL* curl = nullptr;
    // Download target: opened when the first body byte of a successful answer arrives.
    const std::string* arquivo = nullptr;
    std::ofstream saida;
    bool falhaArquivo = false;
    bool cancelado = false;
    // Idle limit: when bytes last moved in either direction.
    std::chrono::steady_clock::time_point ultimoMovimento = std::chrono::steady_clock::now();
    curl_off_t movidos = 0;
    bool ocioso = false;
    bool requisicaoIniciada = false;
    bool respostaDesdeOInicio = false;  // an answer's status line since the last start
    bool reenvioRecusado = false;       // the connection carrying the request died
};

// Called for each piece of the body. With a download target, pieces of a 2xx answer go to the
// file, while those of another status go to resp->corpo, so the caller can still read the server's
// error text. Returning a count other than total makes libcurl stop with CURLE_WRITE_ERROR;
// falhaArquivo records that the disk was the cause, for falhar to report.
size_t aoReceberCorpo(char* dados, size_t tam, size_t n, void* usuario) {
    auto* t = static_cast<Transferencia*>(usuario);
    const size_t total = tam * n;
    if (t->arquivo) {
        long status = 0;
        curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 200 && status < 300) {
            if (!t->saida.is_open()) {
                t->saida.open(*t->arquivo, std::ios::binary | std::ios::trunc);
                if (!t->saida) {
                    t->falhaArquivo = true;
                    return 0;
                }
            }
            t->saida.write(dados, static_cast<std::streamsize>(total));
            if (!t->saida) {
                t->falhaArquivo = true;
                return 0;
            }
            return total;
        }
    }
    t->resp->corpo.append(dados, total);
    return total;
}

size_t aoReceberCabecalho(char* dados, size_t tam, size_t n, void* usuario) {
    auto* t = static_cast<Transferencia*>(usuario);
    const size_t total = tam * n;
    std::string linha(dados, total);
    if (linha.rfind("HTTP/", 0) == 0) {
        // A new answer (after a redirect or a 100 Continue): keep only the last one's headers.
        t->respostaDesdeOInicio = true;
        t->resp->cabecalhos.clear();
        return total;
    }
    auto p = linha.find(':');
    if (p != std::string::npos)
        t->resp->cabecalhos.emplace_back(aparar(linha.substr(0, p)), aparar(linha.substr(p + 1)));
    return total;
}

// libcurl calls this often while data moves and about once a second when it does not, so an idle
// transfer is noticed slightly after its limit. A non-zero return aborts with
// CURLE_ABORTED_BY_CALLBACK; ocioso lets executar tell an idle limit from a cancellation by the
// caller.
int aoProgredir(void* usuario, curl_off_t dlTotal, curl_off_t dlAgora, curl_off_t,
                curl_off_t ulAgora) {
    auto* t = static_cast<Transferencia*>(usuario);
    if (t->req->tempoOcioso.count() > 0) {
        const auto agora = std::chrono::steady_clock::now();
        // Compared with != because the counters can start again from zero, as after a redirect,
        // and that counts as movement too. With a limit of 30 s and the last change at second 10,
        // the call at second 40 finds 30 >= 30 and aborts. The clock starts when the Transferencia
        // is built, so time spent connecting without data counts as idle.
        if (dlAgora + ulAgora != t->movidos) {
            t->movidos = dlAgora + ulAgora;
            t->ultimoMovimento = agora;
        } else if (agora - t->ultimoMovimento >= t->req->tempoOcioso) {
            t->ocioso = true;
            return 1;
        }
    }
    if (!t->req->progresso) return 0;
    if (!t->req->progresso(static_cast<std::int64_t>(dlTotal),
                           static_cast<std::int64_t>(dlAgora))) {
        t->cancelado = true;
        return 1;
    }
    return 0;
}

// Before each start of a request on a connection: a POST that got no
// answer is not started again (a redirect's request follows an answer).
int aoComecarRequisicao(void* usuario, char*, char*, int, int) {
    auto* t = static_cast<Transferencia*>(usuario);
    // On the first start requisicaoIniciada is false, so it passes. If the connection dies and
    // libcurl starts over, requisicaoIniciada is true and no status line has come, so it is
    // refused. After a redirect aoReceberCabecalho has set respostaDesdeOInicio, so the next
    // request passes and the flag is cleared again for it.
    if (t->requisicaoIniciada && !t->respostaDesdeOInicio) {
        t->reenvioRecusado = true;
        return CURL_PREREQFUNC_ABORT;
    }
    t->requisicaoIniciada = true;
    t->respostaDesdeOInicio = false;
    return CURL_PREREQFUNC_OK;
}

// Maps a libcurl result to the numeric code carried by FalhaHttp beside its type; 0 means there is
// no specific code. This is finer or coarser than the type chosen in falhar, so a new CURLcode may
// need a case in both switches.
int codigoInterno(CURLcode rc, const Transferencia& t) {
    switch (rc) {
        case CURLE_OPERATION_TIMEDOUT: {
            // Before the connection stood (a new one) it is the socket's
            // time-out; once the request started, the request's.
            curl_off_t conectou = 0, antesDaTransferencia = 0;
            // Both times stay at 0 until their step is reached. requisicaoIniciada is set only for
            // a POST, because only then is aoComecarRequisicao installed, so a GET depends on
            // these times.
            curl_easy_getinfo(t.curl, CURLINFO_CONNECT_TIME_T, &conectou);
            curl_easy_getinfo(t.curl, CURLINFO_PRETRANSFER_TIME_T, &antesDaTransferencia);
            return t.requisicaoIniciada || conectou > 0 || antesDaTransferencia > 0
                       ? kErroTempoRequisicao
                       : kErroTempoSocket;
        }
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return kErroNomeServidor;
        case CURLE_COULDNT_CONNECT:
            return kErroConexao;
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
            return kErroConexaoEncerrada;
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
            return kErroConexaoRedefinida;
        case CURLE_PEER_FAILED_VERIFICATION:
            return kErroRaizNaoConfiavel;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_CLIENTCERT:
        case CURLE_USE_SSL_FAILED:
            return kErroCanalSeguro;
        default:
            return 0;
    }
}

// Turns a failed transfer into a FalhaHttp and never returns. The detail is libcurl's error
// buffer, or its generic text for the code when the buffer is empty, followed by tls.erro if there
// is one. It must run while the handle in t is still alive, since codigoInterno queries it.
[[noreturn]] void falhar(CURLcode rc, const Transferencia& t, const char* detalhe,
                         const ConfigTls& tls) {
    const std::string srv = servidorDe(t.req->url);
    std::string extra = detalhe && *detalhe ? detalhe : curl_easy_strerror(rc);
    if (!tls.erro.empty()) extra += " - " + tls.erro;
    const int codigo = codigoInterno(rc, t);
    auto com = [&](const std::string& m) { return m + " (" + extra + ")."; };
    auto erro = [&](TipoErroHttp tipo, const std::string& m) {
        return FalhaHttp(tipo, m, codigo, extra);
    };
    switch (rc) {
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            throw erro(TipoErroHttp::erEndereco, com("Endereço inválido para requisição HTTP"));
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            throw erro(TipoErroHttp::erConexao,
                       com("Não foi possível localizar o servidor " + srv));
        case CURLE_COULDNT_CONNECT:
            throw erro(TipoErroHttp::erConexao,
                       com("Não foi possível conectar ao servidor " + srv));
        case CURLE_OPERATION_TIMEDOUT:
            throw erro(TipoErroHttp::erTempoEsgotado,
                       com("Tempo esgotado na comunicação com o servidor " + srv));
        case CURLE_PEER_FAILED_VERIFICATION:
            throw erro(TipoErroHttp::erCertificado,
                       com("O certificado do servidor " + srv + " não é confiável"));
        case CURLE_SSL_CACERT_BADFILE:
            throw erro(TipoErroHttp::erCertificado,
                       com("Não foi possível ler o arquivo de autoridades certificadoras"));
        case CURLE_SSL_CERTPROBLEM:
            throw erro(TipoErroHttp::erCertificado, com("Certificado do cliente inválido"));
        case CURLE_SSL_CONNECT_ERROR:
            throw erro(TipoErroHttp::erTls, com("Falha na negociação TLS com o servidor " + srv));
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
            throw erro(
                TipoErroHttp::erConexaoEncerrada,
                com("O servidor " + srv + " encerrou a conexão antes de concluir a resposta"));
        // Reached when the caller's progresso returned false: executar has already changed the
        // code of an idle limit and of a refused second start, which abort in the same way.
        case CURLE_ABORTED_BY_CALLBACK:
            throw erro(TipoErroHttp::erCancelado,
                       "Transferência com o servidor " + srv + " cancelada.");
        // falhaArquivo is set only when there is a download target, so t.arquivo is not null
        // inside the if. A write error without it gets the general message after the switch.
        case CURLE_WRITE_ERROR:
            if (t.falhaArquivo)
                throw erro(TipoErroHttp::erArquivo,
                           "Não foi possível gravar o arquivo baixado: " + *t.arquivo + ".");
            break;
        default:
            break;
    }
    throw erro(TipoErroHttp::erOutro, com("Falha na comunicação com o servidor " + srv));
}

// Owns a libcurl string list and frees it on every way out, exceptions included. It must outlive
// the transfer, because CURLOPT_HTTPHEADER keeps the pointer and does not copy the list.
struct Lista {
    curl_slist* p = nullptr;
    ~Lista() { curl_slist_free_all(p); }
    void add(const std::string& s) {
        // curl_slist_append copies the text, so a temporary may be passed. On failure it returns
        // null and leaves the old list as it was, so p changes only after the check and the
        // destructor still frees what was added before.
        curl_slist* n = curl_slist_append(p, s.c_str());
        if (!n)
            throw FalhaHttp(TipoErroHttp::erOutro, "Memória insuficiente para a requisição HTTP.");
        p = n;
    }
};

using Curl = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

// Finished handles kept with their open connections, TLS sessions and parsed CA
// store, so the next request to the same server skips the CA load and the
// handshake. A handle only serves requests of the same client identity, CA
// bundle, TLS version and proxy: a connection never passes to another
// client certificate. The peer was verified when the connection was made.
class ReservaConexoes {
  public:
    static ReservaConexoes& Instancia() {
        static ReservaConexoes r;
        return r;
    }
    // Takes the handle out of the list, so two threads never hold the same one; concurrent
    // requests with one key each get their own. With no match a new handle is made, and it is null
    // if libcurl could not create it, which the caller must check.
    Curl Tomar(const std::string& chave) {
        {
            std::lock_guard<std::mutex> l(m_);
            for (auto it = livres_.begin(); it != livres_.end(); ++it)
                if (it->first == chave) {
                    Curl c = std::move(it->second);
                    livres_.erase(it);
                    return c;
                }
        }
        return Curl(curl_easy_init(), curl_easy_cleanup);
    }
    // Takes over a handle whose transfer has finished. The reset comes first because the options
    // still point to locals of the executar that is about to return. New entries go to the back
    // and the excess leaves from the front: with 16 kept, a 17th closes the one returned longest
    // ago, whatever its key.
    void Devolver(const std::string& chave, Curl c) {
        curl_easy_reset(c.get());  // keeps connections and sessions, drops our pointers
        std::lock_guard<std::mutex> l(m_);
        livres_.emplace_back(chave, std::move(c));
        while (livres_.size() > kMaximo) livres_.pop_front();
    }

  private:
    static constexpr std::size_t kMaximo = 16;
    std::mutex m_;
    std::deque<std::pair<std::string, Curl>> livres_;
};

// TLS sessions shared by every handle of one client identity (the key of
// ReservaConexoes), so a fresh connection resumes the session instead of a
// full handshake. A session never passes to another client certificate.
class SessoesTls {
  public:
    static SessoesTls& Instancia() {
        static SessoesTls s;
        return s;
    }
    // Makes the store on the first request with this key. Entries are never removed, so the
    // pointer returned stays valid until the program ends and can be used after the lock is
    // released.
    CURLSH* Para(const std::string& chave) {
        std::lock_guard<std::mutex> l(m_);
        auto& c = porChave_[chave];
        if (!c) c = std::make_unique<Compartilhado>();
        return c->share;
    }

  private:
    // libcurl keeps the address of this object as the lock callbacks' user data, so it must not
    // move or be copied; the map therefore holds it by unique_ptr.
    struct Compartilhado {
        CURLSH* share = curl_share_init();
        // One mutex for each kind of data libcurl may lock, indexed directly by curl_lock_data.
        // Only TLS sessions are shared, but libcurl also locks the share object itself, under
        // another index.
        std::mutex travas[CURL_LOCK_DATA_LAST];
        Compartilhado() {
            curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
            curl_share_setopt(share, CURLSHOPT_LOCKFUNC, travar);
            curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, destravar);
            curl_share_setopt(share, CURLSHOPT_USERDATA, this);
        }
        // The handle pool, made after this, is gone by then.
        ~Compartilhado() { curl_share_cleanup(share); }
        Compartilhado(const Compartilhado&) = delete;
        Compartilhado& operator=(const Compartilhado&) = delete;
        // The access kind is ignored, so a shared read also locks exclusively; std::mutex has no
        // shared mode.
        static void travar(CURL*, curl_lock_data d, curl_lock_access, void* u) {
            static_cast<Compartilhado*>(u)->travas[d].lock();
        }
        static void destravar(CURL*, curl_lock_data d, void* u) {
            static_cast<Compartilhado*>(u)->travas[d].unlock();
        }
    };
    std::mutex m_;
    std::map<std::string, std::unique_ptr<Compartilhado>> porChave_;
};

// Builds the key that decides which requests may share handles and TLS sessions. A new setting
// that changes who the client is, whom it trusts or which proxy it uses must be added here, or a
// connection made under one value would serve another. The server is not part of it, since libcurl
// matches the host itself among a handle's connections. Passwords and certificates enter as
// SHA-256 digests, so the key does not hold them in clear.
std::string ChaveConexao(const Requisicao& req, const std::string& arquivoCA) {
    std::string k = std::to_string(static_cast<int>(req.versaoTls)) + '\n' + arquivoCA + '\n' +
                    req.proxy + '\n' + req.proxyUsuario + '\n' +
                    crypto::Hexa(crypto::Resumo(EVP_sha256(), req.proxySenha)) + '\n';
    if (req.certificadoCliente)
        k += "c:" + crypto::Hexa(crypto::Resumo(EVP_sha256(), req.certificadoCliente->Der()));
    // The prefixes keep the two certificate sources apart, and the '\0' marks where the container
    // ends and its password begins, so moving a byte from one to the other gives a different key.
    if (!req.certificadoPkcs12.empty())
        k += "p:" + crypto::Hexa(crypto::Resumo(EVP_sha256(),
                                                req.certificadoPkcs12 + '\0' + req.senhaPkcs12));
    return k;
}

// Performs the request; a null arquivo keeps the whole body in memory. The request is validated
// before a handle is taken, and an answer with an HTTP error status is returned normally, not
// thrown: exceptions are for requests that could not be made or completed.
Resposta executar(const Requisicao& req, const std::string* arquivo) {
    iniciarCurl();
    const std::string esquema = esquemaDe(req.url);
    if (esquema != "https" && (esquema != "http" || req.somenteHttps))
        throw FalhaHttp(TipoErroHttp::erEndereco,
                        req.somenteHttps
                            ? "O endereço deve usar https: " + servidorDe(req.url) + "."
                            : "Endereço inválido para requisição HTTP: apenas http e https.");
    if (req.metodo != "GET" && req.metodo != "POST")
        throw FalhaHttp(TipoErroHttp::erOutro, "Método HTTP não suportado: " + req.metodo + ".");
    const std::string arquivoCA = req.arquivoCA.empty() ? ArquivoCAPadrao() : req.arquivoCA;
    // Checked here so that a missing bundle is reported by its path instead of as a TLS failure
    // later. An empty path skips the check.
    if (!arquivoCA.empty() && ::access(arquivoCA.c_str(), R_OK) != 0)
        throw FalhaHttp(TipoErroHttp::erCertificado,
                        "Arquivo de autoridades certificadoras não encontrado: " + arquivoCA + ".");

    const std::string chave = ChaveConexao(req, arquivoCA);
    // Made before the handle pool, so it outlives the handles at exit.
    CURLSH* sessoes = SessoesTls::Instancia().Para(chave);
    Curl curl = ReservaConexoes::Instancia().Tomar(chave);
    if (!curl) throw FalhaHttp(TipoErroHttp::erOutro, "Não foi possível iniciar o cliente HTTP.");
    Resposta resp;
    Transferencia t;
    t.req = &req;
    t.resp = &resp;
    t.curl = curl.get();
    t.arquivo = arquivo;
    char erro[CURL_ERROR_SIZE] = {0};
    CURL* c = curl.get();

    curl_easy_setopt(c, CURLOPT_URL, req.url.c_str());
    // libcurl writes its message here during the transfer, so the buffer must live until
    // curl_easy_perform is done; falhar uses it as the detail.
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, erro);
    // Keeps libcurl from using signals for its time-outs, which would not work well in a program
    // with several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, req.somenteHttps ? "https" : "http,https");
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(req.tempoConexao.count()));
    // The two limits exclude each other: with an idle limit no total limit is set, so a long
    // download may go on as long as bytes keep moving, and aoProgredir does the timing.
    if (req.tempoOcioso.count() == 0) {
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(req.tempoTotal.count()));
    }
    ConfigTls tls;
    tls.arquivoCA = arquivoCA;
    tls.certificado = req.certificadoCliente;
    tls.versao = req.versaoTls;
    ExigirTlsVerificado(c, tls);
    if (!req.proxy.empty()) {
        curl_easy_setopt(c, CURLOPT_PROXY, req.proxy.c_str());
        if (!req.proxyUsuario.empty()) {
            curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, req.proxyUsuario.c_str());
            curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, req.proxySenha.c_str());
        }
    }
    if (!req.certificadoPkcs12.empty()) {
        // CURL_BLOB_COPY makes libcurl take its own copy of the bytes. The const_cast is there
        // because the struct has a non-const pointer.
        curl_blob blob{const_cast<char*>(req.certificadoPkcs12.data()),
                       req.certificadoPkcs12.size(), CURL_BLOB_COPY};
        curl_easy_setopt(c, CURLOPT_SSLCERT_BLOB, &blob);
        curl_easy_setopt(c, CURLOPT_SSLCERTTYPE, "P12");
        curl_easy_setopt(c, CURLOPT_KEYPASSWD, req.senhaPkcs12.c_str());
    }
    if (req.seguirRedirecionamentos) {
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(c, CURLOPT_MAXREDIRS, req.maxRedirecionamentos);
        // Redirects may lead only to https, even when the first address was allowed to be http.
        curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    }
    if (!req.agenteUsuario.empty())
        curl_easy_setopt(c, CURLOPT_USERAGENT, req.agenteUsuario.c_str());

    Lista cab;
    for (const auto& [nome, valor] : req.cabecalhos) cab.add(nome + ": " + valor);
    // A header with no value removes the one libcurl would add, so a large POST does not pause for
    // a "100 Continue" before sending its body.
    cab.add("Expect:");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, cab.p);
    curl_easy_setopt(c, CURLOPT_SHARE, sessoes);
    if (req.metodo == "POST") {
        // A written POST is never sent again by the transport: libcurl would
        // repeat it on a new connection when a reused one dies before the
        // answer. A second start of the request within one transfer is
        // refused, so the lost answer reaches the caller as a failure; only
        // a connection used moments ago is reused, so an idle one the server
        // may have dropped never carries a POST.
        curl_easy_setopt(c, CURLOPT_MAXAGE_CONN, 2L);
        curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, aoComecarRequisicao);
        curl_easy_setopt(c, CURLOPT_PREREQDATA, &t);
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        // libcurl does not copy this buffer, so req.corpo must stay unchanged during the transfer.
        // The size is given apart, so zero bytes inside the body do not cut it short.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.corpo.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.corpo.size()));
    } else {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, aoReceberCorpo);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, aoReceberCabecalho);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    if (req.progresso || req.tempoOcioso.count() > 0) {
        // Progress calls are off by default; without this line neither the caller's progresso nor
        // the idle limit would work.
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, aoProgredir);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    }

    CURLcode rc = curl_easy_perform(c);
    // A server that refuses to resume the session fails the handshake, before
    // the request was written: once more with a full handshake.
    if (rc == CURLE_SSL_CONNECT_ERROR) {
        // Leaves the shared sessions, turns session reuse off and forces a new connection, so the
        // second attempt has nothing to resume. The partial answer and error texts are cleared
        // first, so those of the first attempt do not mix with the second's.
        curl_easy_setopt(c, CURLOPT_SHARE, nullptr);
        curl_easy_setopt(c, CURLOPT_SSL_SESSIONID_CACHE, 0L);
        curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);
        resp = Resposta{};
        tls.erro.clear();
        erro[0] = '\0';
        rc = curl_easy_perform(c);
    }
    if (t.saida.is_open()) t.saida.close();
    // The idle limit is a time-out like curl's own.
    // The request went out on a connection that died before its answer.
    if (t.reenvioRecusado) {
        // The refusal arrives as an abort by callback, which falhar would report as cancelled.
        // This code gives erConexaoEncerrada instead, telling the caller that the POST may have
        // reached the server.
        rc = CURLE_GOT_NOTHING;
        std::snprintf(erro, sizeof erro, "conexão encerrada sem resposta");
    }
    if (rc == CURLE_ABORTED_BY_CALLBACK && t.ocioso) {
        rc = CURLE_OPERATION_TIMEDOUT;
        std::snprintf(erro, sizeof erro, "Nenhum dado em %lld ms",
                      static_cast<long long>(req.tempoOcioso.count()));
    }
    if (rc != CURLE_OK) falhar(rc, t, erro, tls);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &resp.status);
    // Only a completed transfer gives its handle back. When falhar throws, the handle is destroyed
    // together with its connections, so the next request does not inherit a broken one.
    ReservaConexoes::Instancia().Devolver(chave, std::move(curl));
    return resp;
}

}  // namespace

// Names are compared without regard to case and the first match wins when a header is repeated. An
// absent header and an empty one both give "".
std::string Resposta::Cabecalho(const std::string& nome) const {
    const std::string alvo = minusculas(nome);
    for (const auto& [n, v] : cabecalhos)
        if (minusculas(n) == alvo) return v;
    return "";
}

// Read from the environment on each call. Unset gives "", which executar takes as no bundle path
// to check.
std::string ArquivoCAPadrao() {
    const char* v = std::getenv("TOVRIN_ARQUIVO_CA");
    return v ? v : "";
}

Resposta Executar(const Requisicao& req) {
    return executar(req, nullptr);
}

// The file at caminho is replaced only after a complete 2xx answer; on another status or a failure
// it stays as it was and the partial file is removed. A caller must look at the returned status,
// since an HTTP error does not throw.
Resposta BaixarArquivo(const Requisicao& req, const std::string& caminho) {
    // Written beside the target and moved into place only when complete.
    const std::string parcial = caminho + ".parcial";
    std::error_code ec;
    // A leftover partial file must go first, because its existence is later taken to mean that
    // this request received data: an empty answer would otherwise move old content into place.
    // With ec, a missing file is not an error and nothing is thrown.
    std::filesystem::remove(parcial, ec);
    Resposta resp;
    try {
        resp = executar(req, &parcial);
    } catch (...) {
        std::filesystem::remove(parcial, ec);
        throw;
    }
    if (!resp.Sucesso()) {
        std::filesystem::remove(parcial, ec);
        return resp;
    }
    // aoReceberCorpo opens the file at the first byte, so a successful answer with no body leaves
    // none. An empty file is made to keep the result the same: success means that the target
    // exists.
    if (!std::filesystem::exists(parcial, ec)) {
        std::ofstream vazio(parcial, std::ios::binary | std::ios::trunc);
        if (!vazio)
            throw FalhaHttp(TipoErroHttp::erArquivo,
                            "Não foi possível gravar o arquivo baixado: " + caminho + ".");
    }
    // Both names are in the same directory, so the rename replaces an existing target in one step,
    // without copying, and a reader does not see a half-written file.
    std::filesystem::rename(parcial, caminho, ec);
    if (ec) {
        std::filesystem::remove(parcial, ec);
        throw FalhaHttp(TipoErroHttp::erArquivo,
                        "Não foi possível gravar o arquivo baixado: " + caminho + ".");
    }
    return resp;
}

}  // namespace platform::http

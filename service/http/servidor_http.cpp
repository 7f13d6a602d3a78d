/*
 * Serves HTTP requests on one port and hands each accepted one to a table of route functions. An
 * accept loop counts connections per client address and gives each admitted socket its own
 * connection object, which reads the head, checks the credentials, reads the body, and then leaves
 * the I/O threads for a handler pool. The handler's answer is turned into an HTTP message and goes
 * back to the connection's strand to be written, after which the connection reads its next request
 * or closes. The connections share one engine that holds the limits, the address counts and the
 * I/O context, and pending operations keep both connections and engine alive. Stopping therefore
 * follows a fixed order: I/O threads, port, handlers, queued operations, engine.
 */
#include "service/http/servidor_http.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

// clang-format off
#include <utility>  // before Asio 1.74, which uses std::exchange without including it
// clang-format on
#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/util/ambiente.h"
#include "platform/util/arquivo_zip.h"
#include "platform/util/caminhos.h"
#include "platform/util/log.h"
#include "platform/util/memoria.h"
#include "platform/util/utf8.h"
#include "platform/xml/texto.h"
#include "service/core/svc_dfe_util.h"
#include "service/http/valida_token_cliente.h"
#include "service/text/texto_ascii.h"
#include "service/text/xml_texto.h"

namespace service {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {
const char* kNaoImplementado = "Nao Implementado";
// A request or answer from this size on is followed by a check of the
// allocator's freed memory (DevolverMemoriaLivre).
constexpr std::size_t kGrandeParaDevolver = 1u << 20;
const char* kTokenInvalido = "Token Inválido";

// Trims blanks and control characters at both ends. The unsigned cast keeps UTF-8 bytes from 0x80
// up from counting as negative, and so as blanks, where char is signed.
std::string aparado(const std::string& s) {
    size_t i = 0, f = s.size();
    while (i < f && static_cast<unsigned char>(s[i]) <= ' ') ++i;
    while (f > i && static_cast<unsigned char>(s[f - 1]) <= ' ') --f;
    return s.substr(i, f - i);
}

RespostaHttp texto(std::string t) {
    RespostaHttp r;
    r.texto = std::move(t);
    return r;
}

// Carries no text: montarResposta takes the location branch first and leaves the body empty.
RespostaHttp redirecionar(const std::string& destino) {
    RespostaHttp r;
    r.status = 302;
    r.location = destino;
    return r;
}
}  // namespace

TabelaRotasHttp& RotasHttp() {
    // Built on first use, so routes can be registered during static initialisation. Handler
    // threads read the table without a lock, so it must be filled before requests arrive.
    static TabelaRotasHttp rotas;
    return rotas;
}

// Gives the host alone; callers add the scheme and the slash. A variable that is set but empty
// counts as unset.
std::string HostDownloadAtualizacao() {
    const char* v = std::getenv("TOVRIN_HOST_DOWNLOAD_ATUALIZACAO");
    return v && *v ? v : "download.tovrin.com.br";
}

RespostaHttp RespostaDownloadArquivo(const std::string& caminho) {
    RespostaHttp r;
    // Keeps just the path. The file is read in montarResposta, so a file that disappears in
    // between yields an error text instead of a download.
    r.arquivo = caminho;
    return r;
}

RespostaHttp RespostaDownloadErro(const std::string& mensagem) {
    return texto("Erro:" + mensagem);
}

// Plain ASCII is valid UTF-8 and passes unchanged; a body with one invalid sequence is converted
// as a whole from ANSI.
std::string CorpoParaUtf8(const std::string& bytes) {
    return platform::UTF8Valido(bytes) ? bytes : AnsiParaUtf8(bytes);
}

uint16_t PortaHttpDoModo() {
    if (const char* p = std::getenv("TOVRIN_PORTA_HTTP"); p && *p) {
        // Text that is not a number gives 0 and, like 70000, fails the range check below, so the
        // mode's own port is used instead.
        int v = std::atoi(p);
        if (v > 0 && v < 65536) return static_cast<uint16_t>(v);
    }
    return getTipoTovrin() == TTipoTovrin::ttvServerTestes ? 8191 : 8091;
}

namespace {

std::size_t numeroAmbiente(const char* nome, std::size_t padrao) {
    const std::string v = platform::ValorAmbiente(nome);
    if (v.empty()) return padrao;
    char* fim = nullptr;
    const unsigned long long n = std::strtoull(v.c_str(), &fim, 10);
    // The whole text must be a number above zero: "20" gives 20, while "20s", "0" and an unset
    // variable give the default.
    return fim && *fim == '\0' && n > 0 ? static_cast<std::size_t>(n) : padrao;
}

int valorHex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// %XX decoding; in form fields "+" is a blank as well.
std::string decodificarUrl(std::string_view s, bool formulario) {
    std::string r;
    r.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        // An escape needs two more characters. A cut or non-hexadecimal one such as "%4" or "%zz"
        // is copied as it stands, while "%41" becomes 4 * 16 + 1 = 65, the letter A.
        if (c == '%' && i + 2 < s.size()) {
            const int a = valorHex(s[i + 1]), b = valorHex(s[i + 2]);
            if (a >= 0 && b >= 0) {
                r += static_cast<char>(a * 16 + b);
                i += 2;
                continue;
            }
        }
        r += formulario && c == '+' ? ' ' : c;
    }
    return r;
}

// The value of the field `nome` in "a=1&b=2", when it is there.
std::optional<std::string> campoFormulario(std::string_view texto, std::string_view nome) {
    // The first match wins, and names are decoded before they are compared. With "a=1&xml=%3Ca%3E"
    // and the name "xml" the result is "<a>". A name without "=" yields an empty string, which
    // differs from the nullopt of a missing field.
    while (!texto.empty()) {
        const std::size_t e = texto.find('&');
        const std::string_view par = texto.substr(0, e);
        const std::size_t igual = par.find('=');
        if (decodificarUrl(par.substr(0, igual), true) == nome)
            return igual == std::string_view::npos ? std::string()
                                                   : decodificarUrl(par.substr(igual + 1), true);
        if (e == std::string_view::npos) break;
        texto.remove_prefix(e + 1);
    }
    return std::nullopt;
}

// The path of a target, also in the absolute form "http://host/path" that
// HTTP/1.1 servers must accept.
std::string_view caminhoDoAlvo(std::string_view alvo) {
    for (std::string_view esquema : {"http://", "https://"}) {
        if (alvo.size() >= esquema.size() &&
            beast::iequals(beast::string_view(alvo.data(), esquema.size()),
                           beast::string_view(esquema.data(), esquema.size()))) {
            const std::size_t barra = alvo.find('/', esquema.size());
            // The result is a view into the caller's target, so that text must outlive it. An
            // absolute target with no slash after the host means the root path.
            return barra == std::string_view::npos ? std::string_view("/") : alvo.substr(barra);
        }
    }
    return alvo;
}

// Media types are compared without regard to case.
bool tipoDeMidia(beast::string_view tipo, beast::string_view esperado) {
    // Parameters after the semicolon are ignored: "text/xml; charset=utf-8" compares as
    // "text/xml".
    const std::size_t fim = tipo.find(';');
    beast::string_view nome = tipo.substr(0, fim);
    while (!nome.empty() && (nome.back() == ' ' || nome.back() == '\t')) nome.remove_suffix(1);
    while (!nome.empty() && (nome.front() == ' ' || nome.front() == '\t')) nome.remove_prefix(1);
    return beast::iequals(nome, esperado);
}

// Paths that CredenciaisAceitas lets through without a token in cloud mode. The comparison is
// exact, so the path must already be in capitals. A new public path needs an entry here and a
// branch before the token check in TrataComando; with just one of the two it is still refused.
bool caminhoDoBlocoCloud(const std::string& caminho) {
    for (const char* c :
         {"/GET_VERSAO_CLIENT", "/UPDATE", "/GET_ULT_CLIENT", "/DOWNLOAD", "/CLOUD"})
        if (caminho == c) return true;
    return false;
}

}  // namespace

LimitesHttp LimitesHttp::DoAmbiente() {
    LimitesHttp l;
    l.corpoMaximo = numeroAmbiente("TOVRIN_HTTP_CORPO_MAXIMO", l.corpoMaximo);
    // The variable is in seconds while the field counts in thousandths, so the default is divided
    // by 1000 before it is offered: a count of 30000 is passed as 30. The write deadline has no
    // variable here and keeps its default.
    l.prazoCabecalho = std::chrono::seconds(numeroAmbiente(
        "TOVRIN_HTTP_PRAZO_CABECALHO", static_cast<std::size_t>(l.prazoCabecalho.count() / 1000)));
    l.prazoCorpo = std::chrono::seconds(numeroAmbiente(
        "TOVRIN_HTTP_PRAZO_CORPO", static_cast<std::size_t>(l.prazoCorpo.count() / 1000)));
    l.conexoesPorEndereco =
        numeroAmbiente("TOVRIN_HTTP_CONEXOES_POR_ENDERECO", l.conexoesPorEndereco);
    return l;
}

// An I/O context that can drop its pending work before it is destroyed.
struct ContextoES : asio::io_context {
    // Frees every handler still queued, and with it the connections it holds.
    void DescartarPendentes() { shutdown(); }
};

// State shared by the accept loop, the connections and the server. The mutex guards
// conexoesPorEndereco, which is touched from several threads; limites is copied in before the
// threads start and just read afterwards.
struct TServidorHttp::Motor {
    explicit Motor(const TServidorHttp& s) : servidor(s) {}

    const TServidorHttp& servidor;
    LimitesHttp limites;
    std::mutex mtx;
    std::map<std::string, std::size_t> conexoesPorEndereco;
    // Declared after what the connections touch when they are destroyed,
    // which happens with the context's pending work.
    ContextoES io;
    tcp::acceptor aceitador{io};
    std::optional<asio::thread_pool> manipuladores;
    std::vector<std::thread> threadsES;
    std::atomic<bool> ativo{false};
};

namespace {

using MotorHttp = TServidorHttp::Motor;

// One client connection, which may carry several requests in turn. Each asynchronous step captures
// a shared_ptr to the object, so it lives as long as something is pending and is destroyed once no
// new step is started. Its I/O steps run on the socket's strand and tratar on a handler thread,
// never both at once, so the fields need no lock.
class Conexao : public std::enable_shared_from_this<Conexao> {
  public:
    Conexao(tcp::socket socket, std::shared_ptr<MotorHttp> motor, std::string ip)
        : stream_(std::move(socket)), motor_(std::move(motor)), ip_(std::move(ip)) {}
    ~Conexao() {
        // Gives back the place that aceitar counted for this address. Erasing the entry at zero
        // keeps the map from growing with each address ever seen.
        std::lock_guard<std::mutex> l(motor_->mtx);
        auto it = motor_->conexoesPorEndereco.find(ip_);
        if (it != motor_->conexoesPorEndereco.end() && --it->second == 0)
            motor_->conexoesPorEndereco.erase(it);
    }

    void Iniciar() { lerCabecalho(); }

  private:
    using Parser = http::request_parser<http::string_body>;

    // Clients that write head and body apart (Nagle on) hold the body until
    // the head is acknowledged: acknowledge at once instead of after the
    // delayed-acknowledgement wait. Linux clears the mode by itself, so it is
    // set before every read.
    void confirmarJa() {
        const int um = 1;
        ::setsockopt(stream_.socket().native_handle(), IPPROTO_TCP, TCP_QUICKACK, &um, sizeof um);
    }

    void lerCabecalho() {
        confirmarJa();
        semCorpo_ = false;
        // A Beast parser serves a single message, so each request gets a new one. buffer_ is kept,
        // because it may already hold the first bytes of the next request.
        parser_.emplace();
        parser_->header_limit(64 * 1024);
        // The size is checked after the credentials (aoLerCabecalho).
        parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
        // On a kept-alive connection this deadline also bounds the idle wait for the next request.
        stream_.expires_after(motor_->limites.prazoCabecalho);
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                    self->aoLerCabecalho(ec);
                                });
    }

    void recusarTamanho() {
        responderEFechar(413, "Requisição maior que o limite de " +
                                  std::to_string(motor_->limites.corpoMaximo) + " bytes.");
    }

    // A request that does not parse as HTTP gets an answer before the close.
    static bool requisicaoInvalida(beast::error_code ec) {
        // bad_target is used just to obtain the category of Beast's HTTP errors; socket errors and
        // timeouts belong to others. The two exceptions mean that the client ended the connection,
        // between messages or in the middle of one, so no answer is sent. A head over the 64 KiB
        // limit does fall in this category and gets the 400.
        return ec.category() == beast::error_code(http::error::bad_target).category() &&
               ec != http::error::end_of_stream && ec != http::error::partial_message;
    }

    void aoLerCabecalho(beast::error_code ec) {
        if (ec) {
            if (requisicaoInvalida(ec)) return responderEFechar(400, "Requisição HTTP inválida.");
            return fechar();
        }
        const auto& cab = parser_->get();
        const auto metodo = cab.method();
        // Set before the method check, because HEAD is itself refused with 405 and that answer
        // must go out without a body.
        semCorpo_ = metodo == http::verb::head;
        if (metodo != http::verb::get && metodo != http::verb::post && metodo != http::verb::put &&
            metodo != http::verb::delete_) {
            responderEFechar(405, "Método não permitido.");
            return;
        }
        const std::string_view alvo = caminhoDoAlvo({cab.target().data(), cab.target().size()});
        const std::size_t q = alvo.find('?');
        // The query is split off before decoding, so an escaped "%3F" stays part of the path.
        // "/update?x=1" gives "/UPDATE" and "x=1"; route keys must therefore be in capitals. A
        // plus sign in the path is kept.
        caminho_ = MaiusculasAscii(decodificarUrl(alvo.substr(0, q), false));
        consulta_ = q == std::string_view::npos ? std::string() : std::string(alvo.substr(q + 1));
        cnpjSH_ = std::string(cab["client_cnpj"]);
        token_ = std::string(cab["client_token"]);
        // Bad credentials are answered without reading, or holding, the body.
        if (!motor_->servidor.CredenciaisAceitas(caminho_, cnpjSH_, token_)) {
            responderEFechar(200, "Token Inválido");
            return;
        }
        const auto tamanho = parser_->content_length();
        // A declared length over the limit is refused before any of the body is awaited. A chunked
        // body declares none, so the parser's limit set below stops it during the read and
        // aoLerCorpo gives the same 413.
        if (tamanho && *tamanho > motor_->limites.corpoMaximo) return recusarTamanho();
        parser_->body_limit(motor_->limites.corpoMaximo);
        // HTTP/1.0 clients do not know the interim answer.
        if (cab.version() >= 11 && beast::iequals(cab[http::field::expect], "100-continue")) {
            // Held by the completion handler, since the buffer must stay valid until the write
            // ends.
            auto continuar = std::make_shared<std::string>("HTTP/1.1 100 Continue\r\n\r\n");
            stream_.expires_after(motor_->limites.prazoEscrita);
            asio::async_write(
                stream_, asio::buffer(*continuar),
                [self = shared_from_this(), continuar](beast::error_code e, std::size_t) {
                    if (e) return self->fechar();
                    self->lerCorpo();
                });
            return;
        }
        lerCorpo();
    }

    void lerCorpo() {
        confirmarJa();
        stream_.expires_after(motor_->limites.prazoCorpo);
        // A request without a body passes through here too: the parser is already complete and the
        // read finishes with nothing to fetch.
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) {
                             self->aoLerCorpo(ec);
                         });
    }

    void aoLerCorpo(beast::error_code ec) {
        if (ec == http::error::body_limit) return recusarTamanho();
        if (ec) {
            if (requisicaoInvalida(ec)) return responderEFechar(400, "Requisição HTTP inválida.");
            return fechar();
        }
        // The time a handler takes is not bounded by the connection's deadlines; escrever sets a
        // new one.
        stream_.expires_never();
        // Handlers may block, so they run in their own pool and leave the I/O threads free for
        // other connections.
        asio::post(*motor_->manipuladores, [self = shared_from_this()] { self->tratar(); });
    }

    // On a handler thread; the connection has no I/O pending meanwhile.
    void tratar() {
        auto req = parser_->release();
        manterAberta_ = req.keep_alive();
        RequisicaoHttp r;
        r.caminho = caminho_;
        // A form post carries the request in its field "xml"; any other body is the request itself.
        const bool formulario =
            tipoDeMidia(req[http::field::content_type], "application/x-www-form-urlencoded");
        std::string corpo = std::move(req.body());
        if (formulario || corpo.empty()) {
            // The field in the query wins over the one in the form: "?xml=a" with a form body
            // "xml=b" gives "a". A form without the field passes its raw body on, and a non-empty
            // body of another type ignores the query.
            std::optional<std::string> campo = campoFormulario(consulta_, "xml");
            if (!campo && formulario) campo = campoFormulario(corpo, "xml");
            if (campo) corpo = std::move(*campo);
        }
        // Only a large request or answer leaves enough freed behind to be worth
        // asking the allocator about: the question walks every arena.
        const bool grande = corpo.size() >= kGrandeParaDevolver;
        r.corpo = platform::UTF8Valido(corpo) ? std::move(corpo) : AnsiParaUtf8(corpo);
        r.cnpjSH = std::move(cnpjSH_);
        r.token = std::move(token_);
        r.ip = ip_;

        RespostaHttp resposta;
        try {
            // An exception must not leave this function, or it would end the handler thread's work
            // without an answer; the client gets a 500 and the details go to the log.
            resposta = motor_->servidor.TrataComando(r);
        } catch (const std::exception& e) {
            platform::LogErro("Requisição " + caminho_ + ": " + e.what());
            resposta = {};
            resposta.status = 500;
            resposta.texto = "Erro interno do servidor.";
        } catch (...) {
            platform::LogErro("Requisição " + caminho_ + ": falha desconhecida");
            resposta = {};
            resposta.status = 500;
            resposta.texto = "Erro interno do servidor.";
        }
        // Frees the request body first, so that the check of freed memory below can count it.
        r = {};
        if (grande || resposta.texto.size() >= kGrandeParaDevolver)
            platform::DevolverMemoriaLivre();
        montarResposta(std::move(resposta));
        // The stream may be used just from its own strand, so the write is started there and not
        // on this handler thread.
        asio::post(stream_.get_executor(), [self = shared_from_this()] { self->escrever(); });
    }

    // Fills resposta_ by precedence: a redirect, then a file, then text. An unreadable file
    // becomes an error text, and an empty text becomes the "not implemented" answer. It runs on a
    // handler thread or on the strand, at a moment when no write is using resposta_.
    void montarResposta(RespostaHttp resposta) {
        resposta_ = {};
        resposta_.version(11);
        resposta_.result(static_cast<unsigned>(resposta.status));
        if (!resposta.location.empty()) {
            resposta_.set(http::field::location, resposta.location);
        } else {
            if (!resposta.arquivo.empty()) {
                // Read under the archive writers' shared lock: a monthly zip
                // being added to is never sent halfway through a write.
                std::string conteudo;
                if (platform::LerArquivoTravado(resposta.arquivo, conteudo)) {
                    const std::string nome =
                        std::filesystem::path(resposta.arquivo).filename().string();
                    resposta_.set(http::field::content_disposition,
                                  "attachment; filename=\"" + nome + "\"");
                    resposta_.set(http::field::content_type, "application/octet-stream");
                    resposta_.body() = std::move(conteudo);
                    resposta.texto.clear();
                } else {
                    resposta.texto = "Erro:Arquivo não encontrado.";
                }
            }
            if (resposta_.body().empty()) {
                if (resposta.texto.empty()) resposta.texto = kNaoImplementado;
                // Leading blanks are ignored just for this test, so a text starting with a line
                // break before "<?xml" is still labelled as XML; the body is sent untrimmed.
                const bool xml = aparado(resposta.texto).rfind("<?xml", 0) == 0;
                resposta_.set(http::field::content_type,
                              xml ? "application/xml; charset=UTF-8" : "text/html; charset=UTF-8");
                resposta_.body() = std::move(resposta.texto);
            }
        }
        resposta_.keep_alive(manterAberta_);
        // Derives Content-Length from the body, so it must come after the body is set.
        resposta_.prepare_payload();
    }

    void escrever() {
        stream_.expires_after(motor_->limites.prazoEscrita);
        auto depois = [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return self->fechar();
            if (!self->manterAberta_) return self->encerrarEnvio();
            // Drops the sent body now, so that an idle connection does not hold a large answer.
            // The serializer refers to resposta_ and goes with it.
            self->resposta_ = {};
            self->serializador_.reset();
            self->lerCabecalho();
        };
        if (semCorpo_) {  // an answer to HEAD has the head alone
            // The serializer and resposta_ are members because both must outlive the asynchronous
            // write.
            serializador_.emplace(resposta_);
            http::async_write_header(stream_, *serializador_, std::move(depois));
            return;
        }
        // Head and body leave in one gathered write.
        http::async_write(stream_, resposta_, std::move(depois));
    }

    // An answer given before the request was read in full: the connection
    // cannot be reused.
    void responderEFechar(unsigned status, std::string texto) {
        manterAberta_ = false;
        RespostaHttp r;
        r.status = static_cast<int>(status);
        r.texto = std::move(texto);
        montarResposta(std::move(r));
        escrever();
    }

    // Stops sending and reads what the client still sends for a moment, so
    // that the answer is not lost to a reset of unread data.
    void encerrarEnvio() {
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
        // One deadline for the whole draining: descartar does not renew it between reads.
        stream_.expires_after(std::chrono::seconds(2));
        descartar();
    }

    void descartar() {
        // Tested before each read of up to 16384 bytes. After 64 full reads the total is exactly 1
        // MiB, which still passes, so at most one further read follows before the close.
        if (descartados_ > 1024u * 1024u) return fechar();
        auto buf = std::make_shared<std::array<char, 16384>>();
        stream_.async_read_some(asio::buffer(*buf), [self = shared_from_this(), buf](
                                                        beast::error_code ec, std::size_t n) {
            self->descartados_ += n;
            if (ec) return self->fechar();
            self->descartar();
        });
    }

    // Errors are ignored, since the peer may already be gone. Starting no further operation lets
    // the last reference go, and the destructor then frees the address's place.
    void fechar() {
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
        stream_.socket().close(ec);
    }

    beast::tcp_stream stream_;
    std::shared_ptr<MotorHttp> motor_;
    std::string ip_;
    beast::flat_buffer buffer_;
    std::optional<Parser> parser_;
    http::response<http::string_body> resposta_;
    std::optional<http::response_serializer<http::string_body>> serializador_;
    std::string caminho_, consulta_, cnpjSH_, token_;
    bool manterAberta_ = false;
    bool semCorpo_ = false;
    std::size_t descartados_ = 0;
};

// Keeps one accept pending and renews it after each connection, until the acceptor is closed or
// the operation is cancelled. Each socket gets its own strand, so the steps of one connection
// never overlap although several threads may run the context.
void aceitar(const std::shared_ptr<MotorHttp>& motor) {
    motor->aceitador.async_accept(asio::make_strand(motor->io), [motor](beast::error_code ec,
                                                                        tcp::socket socket) {
        if (ec) {
            if (ec == asio::error::operation_aborted || !motor->aceitador.is_open()) return;
            // Out of descriptors and the like: try again on the next connection.
            return aceitar(motor);
        }
        beast::error_code e;
        socket.set_option(tcp::no_delay(true), e);
        const auto ponta = socket.remote_endpoint(e);
        // A client that has already left has no readable endpoint; such connections are counted
        // together under the empty key.
        const std::string ip = e ? std::string() : ponta.address().to_string();
        bool aceita = false;
        {
            std::lock_guard<std::mutex> l(motor->mtx);
            // Creates the entry with 0 for a new address. With a limit of 2, the first two
            // connections raise it to 1 and 2 and the third is refused. The branch for 0 serves a
            // limit of 0, removing the entry just created.
            std::size_t& n = motor->conexoesPorEndereco[ip];
            if (n < motor->limites.conexoesPorEndereco) {
                ++n;
                aceita = true;
            } else if (n == 0) {
                motor->conexoesPorEndereco.erase(ip);
            }
        }
        if (aceita) {
            std::make_shared<Conexao>(std::move(socket), motor, ip)->Iniciar();
        } else {
            // A fresh socket's send buffer is empty: this write never waits.
            static const std::string kTexto = "Conexões demais abertas por este endereço.";
            static const std::string kRecusa =
                "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\nContent-Type: text/html; "
                "charset=UTF-8\r\nContent-Length: " +
                std::to_string(kTexto.size()) + "\r\n\r\n" + kTexto;
            // Blocking here would hold up the accept loop, which is renewed just after this; if
            // the text cannot be sent at once, the connection is simply closed.
            socket.non_blocking(true, e);
            asio::write(socket, asio::buffer(kRecusa), e);
            socket.shutdown(tcp::socket::shutdown_both, e);
            socket.close(e);
        }
        aceitar(motor);
    });
}

}  // namespace

TServidorHttp::TServidorHttp() {
    const TTipoTovrin modo = getTipoTovrin();
    if (modo != TTipoTovrin::ttvOffline && modo != TTipoTovrin::ttvServer &&
        modo != TTipoTovrin::ttvServerTestes)
        throw std::runtime_error("Servidor incompatível para essa versão");
    PortServer = PortaHttpDoModo();
    // The engine keeps a reference to this object, so the destructor must stop the server before
    // the object goes.
    motor_ = std::make_shared<Motor>(*this);
}

TServidorHttp::~TServidorHttp() {
    FinalizaServidor();
}

// Decides from the head alone whether the body is worth reading. TrataComando checks the token
// again, because a public cloud path can fall through its block, for instance when the installer
// file is absent. The empty path is accepted because TrataComando answers it without doing any
// work.
bool TServidorHttp::CredenciaisAceitas(const std::string& caminho, const std::string& cnpjSH,
                                       const std::string& token) const {
    if (caminho.empty()) return true;
    if (ModoCloud() && caminhoDoBlocoCloud(caminho)) return true;
    return ValidaTokenCliente(cnpjSH, token);
}

// Runs on several handler threads at once, so route functions must tolerate concurrent calls. In
// cloud mode the public paths come first, then the token check, then exact routes, and last the
// routes by prefix.
RespostaHttp TServidorHttp::TrataComando(const RequisicaoHttp& req) const {
    const std::string& caminho = req.caminho;
    if (caminho.empty()) return {};
    const TabelaRotasHttp& rotas = RotasHttp();
    const TTipoTovrin modo = getTipoTovrin();

    if (ModoCloud()) {
        const std::string base = HostDownloadAtualizacao() + "/";
        const std::string nomeCloud =
            modo == TTipoTovrin::ttvServer ? "-PRODUCAO.exe" : "-STAGING.exe";
        if (caminho == "/GET_VERSAO_CLIENT")
            return rotas.getVersaoClient ? rotas.getVersaoClient(req) : texto(kNaoImplementado);
        if (caminho == "/UPDATE") {
            const std::string url = "http://" + base;
            return texto(std::string("<update><offline>") + kVersaoOffline +
                         "</offline><offline_url>" +
                         platform::xml::EscaparTexto(url + kVersaoOffline + "-OFFLINE.exe") +
                         "</offline_url><cloud_producao>" + kVersaoCloud +
                         "</cloud_producao><cloud_producao_url>" +
                         platform::xml::EscaparTexto(url + kVersaoCloud + "-PRODUCAO.exe") +
                         "</cloud_producao_url><cloud_staging>" + kVersaoCloud +
                         "</cloud_staging><cloud_staging_url>" +
                         platform::xml::EscaparTexto(url + kVersaoCloud + "-STAGING.exe") +
                         "</cloud_staging_url></update>");
        }
        if (caminho == "/GET_ULT_CLIENT") {
            std::string instalador =
                platform::CaminhoAplicacao("ClientConnectupdate/TovrinPellux-install.exe");
            if (std::filesystem::is_regular_file(instalador))
                return RespostaDownloadArquivo(instalador);
        }
        if (caminho == "/DOWNLOAD" && modo == TTipoTovrin::ttvServer)
            return redirecionar("https://" + base + kVersaoOffline + "-OFFLINE.exe");
        if (caminho == "/CLOUD") return redirecionar("https://" + base + kVersaoCloud + nomeCloud);
    }

    if (!ValidaTokenCliente(req.cnpjSH, req.token)) return texto(kTokenInvalido);
    // An extra step and not the answer: the lookup below still runs for this path.
    if (ModoCloud() && caminho == "/AUDITA_BASE" && rotas.registraResumo) rotas.registraResumo(req);

    if (auto it = rotas.exatas.find(caminho); it != rotas.exatas.end()) {
        // A route registered with an empty function counts as known but not implemented, and the
        // search ends there.
        return it->second ? it->second(req) : texto(kNaoImplementado);
    }
    // A path of 20 characters is looked up by its first 15, a shorter one by its whole text. Keys
    // longer than 15 characters can therefore never match.
    const std::string inicio = caminho.substr(0, 15);
    if (auto it = rotas.prefixos15.find(inicio); it != rotas.prefixos15.end()) {
        return it->second ? it->second(req) : texto(kNaoImplementado);
    }
    return texto(kNaoImplementado);
}

void TServidorHttp::IniciaServidor() {
    // Does nothing when already running, and also after FinalizaServidor, which gives up the
    // engine: a stopped object does not start again.
    if (!motor_ || motor_->ativo) return;
    Motor& m = *motor_;
    // The limits are fixed here; later changes to Limites do not reach the running engine.
    m.limites = Limites;
    beast::error_code ec;
    const tcp::endpoint ponta(asio::ip::address_v4::any(), PortServer);
    m.aceitador.open(ponta.protocol(), ec);
    // Each step runs only if the ones before succeeded, so ec keeps the first error. Reusing the
    // address lets a restart bind while old connections linger in TIME_WAIT.
    if (!ec) m.aceitador.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) m.aceitador.bind(ponta, ec);
    if (!ec) m.aceitador.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        // Closing returns the acceptor to its unopened state, so a later call can try again.
        m.aceitador.close(ec);
        throw std::runtime_error("Não foi possível abrir a porta HTTP " +
                                 std::to_string(PortServer) +
                                 ": ela já está em uso ou não é permitida.");
    }
    m.manipuladores.emplace(kThreadsManipuladores);
    // The first accept must be queued before the threads start, because run() returns at once when
    // the context has no work.
    aceitar(motor_);
    m.ativo = true;
    for (std::size_t i = 0; i < kThreadsES; ++i) m.threadsES.emplace_back([&m] { m.io.run(); });
}

// Waits for the I/O threads and the handlers, so it must not be called from one of them, which
// would wait for itself. A second call finds no engine and returns.
void TServidorHttp::FinalizaServidor() {
    if (!motor_) return;
    Motor& m = *motor_;
    if (m.ativo) {
        // Makes run() return without starting queued handlers; they stay in the context until they
        // are discarded below.
        m.io.stop();
        for (auto& t : m.threadsES) t.join();
        m.threadsES.clear();
        // No I/O thread runs now: close the port at once, so that clients are
        // refused instead of waiting in its backlog while handlers finish.
        beast::error_code ec;
        m.aceitador.close(ec);
        // Running handlers finish; their answers are dropped with the connections.
        m.manipuladores->join();
        // The queued operations hold the connections, and they the engine:
        // dropping them closes every socket and lets the engine go.
        m.io.DescartarPendentes();
        m.ativo = false;
    }
    motor_.reset();
}

bool TServidorHttp::Ativo() const {
    return motor_ && motor_->ativo;
}

// Returns the first IPv4 address that is not loopback, in the order the system lists the
// interfaces, or the loopback address when there is none or the list cannot be read.
std::string THTTPWatch::GetIPServer() {
    ifaddrs* lista = nullptr;
    std::string ip = "127.0.0.1";
    if (getifaddrs(&lista) != 0) return ip;
    for (ifaddrs* a = lista; a; a = a->ifa_next) {
        // An interface may have no address at all, so the pointer is tested before its family is
        // read.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
        char buf[INET_ADDRSTRLEN] = {};
        auto* sin = reinterpret_cast<sockaddr_in*>(a->ifa_addr);
        if (!inet_ntop(AF_INET, &sin->sin_addr, buf, sizeof buf)) continue;
        if (std::string(buf).rfind("127.", 0) == 0) continue;
        ip = buf;
        // Leaves the loop instead of returning, so that the list is still freed.
        break;
    }
    freeifaddrs(lista);
    return ip;
}

}  // namespace service

#pragma once
// The service's HTTP entry: one listening server whose port follows the mode,
// the client credential check, and the routing of each path to its handler.
//
// Connections are read and written on a few I/O threads without blocking;
// only a complete request reaches the handler pool, so slow or idle clients
// never hold a handler. A request's head and body must each arrive within a
// total deadline, the credentials in the head are checked before the body is
// read, and one client address holds a bounded number of connections.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace service {

// One HTTP request as the handlers see it.
struct RequisicaoHttp {
    std::string caminho;  // upper case
    std::string corpo;    // UTF-8
    std::string cnpjSH;   // header "client_cnpj"
    std::string token;    // header "client_token"
    std::string ip;       // remote address
};

struct RespostaHttp {
    int status = 200;
    std::string texto;
    std::string arquivo;   // served as the body when set
    std::string location;  // redirects
};

using ManipuladorHttp = std::function<RespostaHttp(const RequisicaoHttp&)>;

// The handlers behind the paths; an unset handler answers "Nao Implementado".
struct TabelaRotasHttp {
    std::map<std::string, ManipuladorHttp> exatas;      // "/ENVIAR", ...
    std::map<std::string, ManipuladorHttp> prefixos15;  // compared on 15 characters
    // Cloud modes, before the credential check.
    ManipuladorHttp getVersaoClient;  // "/GET_VERSAO_CLIENT"
    // Cloud modes, after the credential check of "/AUDITA_BASE".
    std::function<void(const RequisicaoHttp&)> registraResumo;
};
// The routes of the service, filled by the program before the server starts.
TabelaRotasHttp& RotasHttp();

// Versions answered to the connectors and installers of the cloud modes.
inline constexpr const char* kVersaoOffline = "1.2.24.98";
inline constexpr const char* kVersaoCloud = "1.2.21.75";
// Host of the installers (setting TOVRIN_HOST_DOWNLOAD_ATUALIZACAO).
std::string HostDownloadAtualizacao();

// Text of a download answer: a file, or "Erro:" + the failure's message.
RespostaHttp RespostaDownloadArquivo(const std::string& caminho);
RespostaHttp RespostaDownloadErro(const std::string& mensagem);

// Request bytes as UTF-8: kept when valid UTF-8, else read as Windows-1252.
std::string CorpoParaUtf8(const std::string& bytes);

// Limits of the HTTP server; each default can be changed in the environment.
struct LimitesHttp {
    // Largest request body (TOVRIN_HTTP_CORPO_MAXIMO, bytes): a batch of NF-e
    // of 990 items each is a few MiB.
    std::size_t corpoMaximo = 16u * 1024u * 1024u;
    // Total time for a request's head, counted from the connection or the
    // previous answer, which also ends idle keep-alive connections
    // (TOVRIN_HTTP_PRAZO_CABECALHO, seconds).
    std::chrono::milliseconds prazoCabecalho{10000};
    // Total time for the body (TOVRIN_HTTP_PRAZO_CORPO, seconds).
    std::chrono::milliseconds prazoCorpo{120000};
    // Total time to write an answer.
    std::chrono::milliseconds prazoEscrita{60000};
    // Open connections of one client address (TOVRIN_HTTP_CONEXOES_POR_ENDERECO).
    std::size_t conexoesPorEndereco = 256;

    static LimitesHttp DoAmbiente();
};

class TServidorHttp {
  public:
    // Raises "Servidor incompatível para essa versão" outside "OFFLINE",
    // "SERVER" and "SERVER_TESTES".
    TServidorHttp();
    ~TServidorHttp();
    TServidorHttp(const TServidorHttp&) = delete;
    TServidorHttp& operator=(const TServidorHttp&) = delete;

    // Binds and starts listening; raises when the port cannot be bound.
    void IniciaServidor();
    // Stops listening and frees the listener; safe to call twice.
    void FinalizaServidor();
    bool Ativo() const;

    // The command handler without the socket: credentials, then routing.
    RespostaHttp TrataComando(const RequisicaoHttp& req) const;
    // False when the head alone already decides the answer "Token Inválido"
    // (the body is then never read).
    bool CredenciaisAceitas(const std::string& caminho, const std::string& cnpjSH,
                            const std::string& token) const;

    uint16_t PortServer = 8091;
    // Read when the server starts.
    LimitesHttp Limites = LimitesHttp::DoAmbiente();
    // Handler threads: a handler may wait 300 s for a terminal (SAT
    // configuration), so there are many; requests beyond them wait in line.
    static constexpr size_t kThreadsManipuladores = 64;
    static constexpr size_t kThreadsES = 2;

    struct Motor;

  private:
    std::shared_ptr<Motor> motor_;
};

// The local IP address the main window shows (first non-loopback IPv4, else 127.0.0.1).
class THTTPWatch {
  public:
    static std::string GetIPServer();
};

// Port of the mode: 8191 in "SERVER_TESTES", 8091 otherwise; TOVRIN_PORTA_HTTP
// overrides it (tests run several services side by side).
uint16_t PortaHttpDoModo();

}  // namespace service

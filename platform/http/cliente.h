#pragma once
// The one HTTPS client of the program, on libcurl. The peer is always
// verified (the system's store plus an optional CA bundle file), TLS is 1.2 or
// newer, redirects are off unless asked for, and every request carries its own
// connect and total timeouts.
#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/http/tls_curl.h"

namespace platform::http {

enum class TipoErroHttp {
    erEndereco,          // malformed or unsupported address
    erConexao,           // name not resolved, connection refused
    erTempoEsgotado,     // connect or total timeout
    erCertificado,       // peer not trusted, name mismatch, client certificate refused
    erTls,               // handshake failed for another reason
    erConexaoEncerrada,  // the server closed the connection before the answer was complete
    erCancelado,         // the progress callback stopped the transfer
    erArquivo,           // the download file could not be written
    erOutro
};

// Internal error numbers of a failed exchange, as the document services test
// for them (the numbering of the Windows HTTP clients and sockets).
inline constexpr int kErroTempoRequisicao = 12002;  // no answer in time
inline constexpr int kErroNomeServidor = 12007;     // host name not resolved
inline constexpr int kErroConexao = 12029;          // could not connect
inline constexpr int kErroConexaoEncerrada = 12030;
inline constexpr int kErroConexaoRedefinida = 12031;
inline constexpr int kErroRaizNaoConfiavel = 12045;     // unknown CA
inline constexpr int kErroCanalSeguro = 12157;          // TLS failure
inline constexpr int kErroTempoSocket = 10060;          // connect phase timed out
inline constexpr int kErroHostNaoEncontrado = 11001;    // socket layer: no such host
inline constexpr int kErroCertificadoInvalido = 12169;  // server certificate refused

class FalhaHttp : public std::runtime_error {
  public:
    FalhaHttp(TipoErroHttp tipo, const std::string& mensagem, int codigoInterno = 0,
              std::string detalhe = {})
        : std::runtime_error(mensagem),
          tipo_(tipo),
          codigoInterno_(codigoInterno),
          detalhe_(std::move(detalhe)) {}
    TipoErroHttp Tipo() const { return tipo_; }
    // One of the kErro numbers above; 0 when none applies.
    int CodigoInterno() const { return codigoInterno_; }
    // libcurl's (or the TLS layer's) own words.
    const std::string& Detalhe() const { return detalhe_; }

  private:
    TipoErroHttp tipo_;
    int codigoInterno_;
    std::string detalhe_;
};

using Cabecalhos = std::vector<std::pair<std::string, std::string>>;

struct Requisicao {
    std::string metodo = "GET";  // "GET" or "POST"
    std::string url;             // http:// or https://
    Cabecalhos cabecalhos;
    std::string corpo;          // sent with POST
    std::string agenteUsuario;  // User-Agent; none when empty
    std::chrono::milliseconds tempoConexao{10000};
    std::chrono::milliseconds tempoTotal{60000};
    bool seguirRedirecionamentos = false;  // only to https addresses
    long maxRedirecionamentos = 5;
    // With tempoOcioso above zero, tempoTotal is not applied: the transfer
    // stops when no byte moved either way for that long (checked about
    // once a second).
    std::chrono::milliseconds tempoOcioso{0};
    bool somenteHttps = false;  // refuse a plain http address
    // PEM file with CAs trusted besides the system's store; empty uses
    // ArquivoCAPadrao().
    std::string arquivoCA;
    // Client certificate: PKCS#12 bytes and their password, or a loaded
    // certificate with its key (which must outlive the call).
    std::string certificadoPkcs12;
    std::string senhaPkcs12;
    const crypto::Certificado* certificadoCliente = nullptr;
    VersaoTls versaoTls = VersaoTls::Minima12;
    // Proxy ("host:port"; none when empty) and its credentials.
    std::string proxy;
    std::string proxyUsuario;
    std::string proxySenha;
    // Called while the answer arrives with the announced size (0 when unknown)
    // and the bytes received; answering false stops the transfer (erCancelado).
    std::function<bool(std::int64_t total, std::int64_t recebido)> progresso;
};

struct Resposta {
    long status = 0;
    Cabecalhos cabecalhos;  // of the last answer, names as the server sent them
    std::string corpo;      // empty after BaixarArquivo

    bool Sucesso() const { return status >= 200 && status < 300; }
    // First header of that name, ignoring case; "" when absent.
    std::string Cabecalho(const std::string& nome) const;
};

// The extra CA bundle of every request that names none (TOVRIN_ARQUIVO_CA; "" = system store only).
std::string ArquivoCAPadrao();

// Runs the request and gives the answer whatever its status; raises FalhaHttp when
// no complete answer arrives.
Resposta Executar(const Requisicao& req);

// Like Executar, but the body of a successful (2xx) answer goes into `caminho`
// (created or replaced). Only a complete successful answer touches `caminho`:
// a failure leaves no partial file, and an unsuccessful status (which does not
// raise) leaves an existing file as it was.
Resposta BaixarArquivo(const Requisicao& req, const std::string& caminho);

}  // namespace platform::http

#pragma once
// Client of the provider's API: the certificate package download. The peer is
// verified like every HTTPS peer of the program.
#include <stdexcept>
#include <string>

#include "platform/http/cliente.h"

namespace service {

class ErroApiProvedor : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Headers the provider's API has always been called with.
inline constexpr const char* AcceptApiProvedor =
    "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
inline constexpr const char* UserAgentApiProvedor = "Mozilla/3.0 (compatible; Indy Library)";

// Settings of the provider's API.
struct ConfiguracaoApiProvedor {
    std::string urlBase;      // TOVRIN_URL_API_PROVEDOR, default "https://api.tovrin.com.br"
    std::string clientCnpj;   // TOVRIN_API_CLIENT_CNPJ: the CNPJ the provider knows this service by
    std::string clientToken;  // TOVRIN_API_CLIENT_TOKEN: the token it issued for it
    std::string arquivoCA;    // extra trusted CAs; "" uses the HTTP layer's default
};
ConfiguracaoApiProvedor ConfigApiProvedor();

class TClientHttp {
  public:
    explicit TClientHttp(ConfiguracaoApiProvedor config = ConfigApiProvedor());

    // GET /DOWNLOADCERTSIGN and keep the body as the package file "SIGN.tvr"
    // (replaced whole, or left untouched when the GET fails).
    void getArquivoCertificado();

    // A request to `caminho` of the API with the client's headers (httpClient).
    platform::http::Requisicao httpClient(const std::string& caminho) const;
    const ConfiguracaoApiProvedor& Config() const { return config_; }

  private:
    ConfiguracaoApiProvedor config_;
};

}  // namespace service

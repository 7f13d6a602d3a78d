#pragma once
// The facade's HTTPS transport for every HTTP library choice, on the one
// libcurl client: the loaded certificate and key as TLS client certificate,
// the peer always verified (system store plus the facade's ArquivoCA), TLS
// 1.2 or newer, the quoted SOAPAction, redirects followed up to ten times,
// and failures carried as the internal error numbers the services test for.
#include "dfe/dfe_ssl.h"

namespace dfe {

class DFeHttpCurl : public TDFeSSLHttpClass {
  public:
    DFeHttpCurl(TDFeSSL& ADFeSSL, TSSLHttpLib lib) : TDFeSSLHttpClass(ADFeSSL), FLib(lib) {}
    std::string ClassName() const override;

    void ConfigConnection() override;
    // "Erro: <code> - <text>" of the last failure, with libcurl's own words.
    std::string GetLastErrorDesc() override;
    void Execute() override;

  private:
    TSSLHttpLib FLib;
    std::string FUltimoErro;
    std::string FDetalhe;
};

// The names the platform's transports had; all are this one.
using TDFeHttpWinHttp = DFeHttpCurl;
using TDFeHttpOpenSSL = DFeHttpCurl;

// Text of an internal error number ("TimeOut de Requisição" for 12002...); empty when unknown.
std::string TextoErroInterno(int codigo);

}  // namespace dfe

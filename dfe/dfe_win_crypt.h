#pragma once
// The "system store" certificate back-end. On this platform the store is the
// PKCS#11 token of the facade's ModuloPKCS11 (A3): a certificate is found by
// its serial number, the facade's password is the token's PIN (handed once
// per token per process) and the key never leaves the token. PKCS#12 data
// is opened in memory as by TDFeOpenSSL.
#include "dfe/dfe_open_ssl.h"

namespace dfe {

class TDFeWinCrypt : public TDFeOpenSSL {
  public:
    using TDFeOpenSSL::TDFeOpenSSL;
    std::string ClassName() const override { return "TDFeWinCrypt"; }

    void CarregarCertificadoDeDadosPFX() override;
    void CarregarCertificadoDeNumeroSerie() override;
    void LerInfoCertificadoCarregado() override;
    std::string Versao() override;
    // The token's certificates in the selection dialog; without a window to
    // show it in, no choice (empty).
    std::string SelecionarCertificado() override;
    void LerCertificadosStore() override;

  protected:
    const EVP_MD* digest(TSSLDgst Digest) override;
};

}  // namespace dfe

#pragma once
// Certificate back-end on OpenSSL: A1 certificates from PKCS#12 data, their
// data, digests and RSA signatures with the key held in process memory.
#include "dfe/dfe_ssl.h"

namespace dfe {

// The facade's data of a certificate (serial, thumbprint, subject with its
// razão social and CNPJ, else the ICP-Brasil CNPJ or CPF, validity, issuer, DER).
void PreencherDadosCertificado(TDadosCertificado& d, const platform::crypto::Certificado& c,
                               TSSLTipoCertificado tipo);

class TDFeOpenSSL : public TDFeSSLCryptClass {
  public:
    using TDFeSSLCryptClass::TDFeSSLCryptClass;
    std::string ClassName() const override { return "TDFeOpenSSL"; }

    const platform::crypto::Certificado* GetCertContextWinApi() override;
    void CarregarCertificadoDeDadosPFX() override;
    void LerInfoCertificadoCarregado() override;
    void Clear() override;
    std::string Versao() override;
    std::string CalcHash(const std::string& AStream, TSSLDgst Digest, bool Assina) override;
    bool ValidarHash(const std::string& AStream, TSSLDgst Digest, const std::string& Hash,
                     bool Assinado) override;
    void DescarregarCertificado() override;
    bool CarregarCertificadoPublico(const std::string& DadosX509Base64) override;

  protected:
    // The OpenSSL digest of a TSSLDgst value; raises when the library lacks it.
    virtual const EVP_MD* digest(TSSLDgst Digest);
    // Fills the certificate data from FCertificado.
    void lerDados(TSSLTipoCertificado tipo);
    platform::crypto::Certificado FCertificado;
};

// PKCS#12 data read once is kept for the next component with the same bytes
// and password; this forgets all of it (a new certificate was posted).
void EsquecerCertificadosLidos();

}  // namespace dfe

#pragma once
// The test PKI, made with OpenSSL when a test first asks for it (once per
// process, in a temporary folder): a CA, a server certificate for localhost
// and 127.0.0.1, A1 certificates of ICP-Brasil shape ("CN=NAME:CNPJ" with the
// other-name values 2.16.76.1.3.3 and 2.16.76.1.3.1), one of another CNPJ, an
// expired one, one of an unknown CA, and a SoftHSM2 token holding a key and
// certificate (SOFTHSM2_CONF is set for the process). RSA-2048 keys throughout.
#include <openssl/ssl.h>

#include <functional>
#include <memory>
#include <string>

namespace testes {

struct CertificadoTeste {
    std::string pfx;          // PKCS#12 bytes (key, certificate, CA)
    std::string senha;        // of the PKCS#12
    std::string arquivoPfx;   // the same bytes on disk
    std::string cnpj;         // in the subject and the other-name
    std::string razaoSocial;  // the common name before ":"
    std::string numeroSerie;  // upper-case hexadecimal
    std::string certPem;      // the certificate alone
    std::string arquivoCertPem;
    std::string arquivoChavePem;  // the private key, unencrypted PEM
};

struct TokenTeste {
    std::string modulo = "/usr/lib/softhsm/libsofthsm2.so";
    std::string rotulo;
    std::string pin;
    CertificadoTeste cert;  // pfx/arquivoPfx empty: the key lives on the token
};

// The serial number of a certificate in upper-case hexadecimal, as the PKI names it.
std::string SerieHexa(const X509* c);

class PkiTeste {
  public:
    static const PkiTeste& Instancia();

    std::string pasta;
    std::string caPem;
    std::string arquivoCA;  // PEM of the CA, for the client's bundle
    CertificadoTeste servidor;
    CertificadoTeste a1;              // CNPJ 11222333000181, valid
    CertificadoTeste outroCnpj;       // CNPJ 44555666000181
    CertificadoTeste expirado;        // same CNPJ as a1, validity ended yesterday
    CertificadoTeste cpf;             // only the person's CPF (2.16.76.1.3.1)
    CertificadoTeste caDesconhecida;  // issued by a CA nobody trusts
    TokenTeste token;

    // A TLS context set-up for ServidorHttpsTeste: the localhost certificate,
    // the peer verified against this CA when `exigirCliente`, and TLS 1.0
    // only when `somenteTls10` (a server the client must refuse).
    std::function<bool(SSL_CTX&)> ConfigServidor(bool exigirCliente,
                                                 bool somenteTls10 = false) const;

  private:
    PkiTeste();
    struct Dados;
    std::shared_ptr<Dados> dados_;
};

}  // namespace testes

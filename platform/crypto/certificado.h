#pragma once
// The one key abstraction of the program: an X.509 certificate and, when the
// holder may sign, its private key as an OpenSSL EVP_PKEY. An A1 key comes
// from PKCS#12 bytes and lives in process memory; an A3 key is a handle on a
// PKCS#11 token (token_pkcs11.h) and never leaves it. Signing, verifying and
// TLS use the same object whatever the source. Copies share the objects.
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

using X509 = struct x509_st;
using EVP_PKEY = struct evp_pkey_st;
using EVP_MD = struct evp_md_st;
using SSL_CTX = struct ssl_ctx_st;

namespace platform::crypto {

class ErroCripto : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// PKCS#12 bytes that do not open with the password (or are not PKCS#12).
class ErroPkcs12Invalido : public ErroCripto {
  public:
    ErroPkcs12Invalido(const std::string& mensagem, std::string detalhe)
        : ErroCripto(mensagem), detalhe_(std::move(detalhe)) {}
    // OpenSSL's error text.
    const std::string& Detalhe() const { return detalhe_; }

  private:
    std::string detalhe_;
};

enum class OrigemChave { Nenhuma, Memoria, Token };

class Certificado {
  public:
    Certificado() = default;

    // A1: the certificate and key of PKCS#12 bytes (the chain is dropped).
    // Older files use ciphers of OpenSSL's legacy provider, loaded on demand.
    static Certificado DePkcs12(std::string_view bytes, const std::string& senha);
    // A certificate without private key, from DER bytes; ErroCripto when unreadable.
    static Certificado DeDer(std::string_view der);
    // Takes a reference to each object; `vida` keeps alive what they depend on
    // (the PKCS#11 context of a token key).
    static Certificado DeObjetos(X509* cert, EVP_PKEY* chave, OrigemChave origem,
                                 std::shared_ptr<void> vida = {});

    explicit operator bool() const { return cert_ != nullptr; }
    X509* X509Lib() const { return cert_.get(); }
    EVP_PKEY* ChaveLib() const { return chave_.get(); }
    bool TemChavePrivada() const { return chave_ != nullptr; }
    OrigemChave Origem() const { return origem_; }

    // Certificate data.
    std::string NumeroSerie() const;  // upper-case hexadecimal, most significant byte first
    std::string Thumbprint() const;   // SHA-1 of the DER, upper-case hexadecimal
    std::string SubjectName() const;  // RFC 2253, one line
    std::string IssuerName() const;   // RFC 2253, one line
    std::string Der() const;
    std::chrono::system_clock::time_point InicioValidade() const;
    std::chrono::system_clock::time_point FimValidade() const;
    // The ICP-Brasil other-name value of the alternative names (empty when absent).
    std::string OutroNome(const std::string& oid) const;
    // Company CNPJ (2.16.76.1.3.3), else the holder's CPF (2.16.76.1.3.1); empty when neither.
    std::string DocumentoIcpBrasil() const;

    // PKCS#1 v1.5 signature of the bytes with the private key.
    std::string Assinar(const EVP_MD* md, std::string_view dados) const;
    // Whether `assinatura` is a PKCS#1 v1.5 signature of the bytes under the public key.
    bool Verificar(const EVP_MD* md, std::string_view dados, std::string_view assinatura) const;

    // Puts certificate and key in the TLS context as client certificate.
    void InstalarEm(SSL_CTX* ctx) const;

  private:
    std::shared_ptr<X509> cert_;
    std::shared_ptr<EVP_PKEY> chave_;
    std::shared_ptr<void> vida_;
    OrigemChave origem_ = OrigemChave::Nenhuma;
};

// Digest of the bytes.
std::string Resumo(const EVP_MD* md, std::string_view dados);
// OpenSSL's digest of that name ("sha1", "sha256"...); nullptr when unknown.
const EVP_MD* DigestPorNome(const std::string& nome);
// Text of OpenSSL's error queue of this thread (which is emptied).
std::string UltimoErroOpenSSL();
// Upper-case hexadecimal of bytes.
std::string Hexa(std::string_view bytes);
// OpenSSL's version text.
std::string VersaoOpenSSL();

}  // namespace platform::crypto

#pragma once
// Test support only (included by *_test.cpp files): a throw-away PKI made with
// OpenSSL and an HTTPS server on loopback (cpp-httplib) that presents a
// certificate of it for "localhost" and 127.0.0.1.
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace platform::http::teste {

struct LiberaChave {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct LiberaCert {
    void operator()(X509* p) const { X509_free(p); }
};
using Chave = std::unique_ptr<EVP_PKEY, LiberaChave>;
using Cert = std::unique_ptr<X509, LiberaCert>;

inline void exigir(bool ok, const char* o) {
    if (!ok) throw std::runtime_error(std::string("OpenSSL falhou em ") + o);
}

inline Chave NovaChave() {
    Chave k(EVP_EC_gen("P-256"));
    exigir(k != nullptr, "EVP_EC_gen");
    return k;
}

inline void extensao(X509* cert, X509* emissor, int nid, const char* valor) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, emissor, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, valor);
    exigir(ext != nullptr, "X509V3_EXT_conf_nid");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A certificate for `chave` named `cn`, signed by (emissor, chaveEmissor), or
// self-signed when emissor is null.
inline Cert NovoCert(EVP_PKEY* chave, const std::string& cn, X509* emissor, EVP_PKEY* chaveEmissor,
                     bool ca, const char* nomesAlternativos = nullptr, long serie = 1) {
    Cert c(X509_new());
    exigir(c != nullptr, "X509_new");
    X509_set_version(c.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c.get()), serie);
    X509_gmtime_adj(X509_getm_notBefore(c.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(c.get()), 3600L * 24 * 30);
    X509_NAME* nome = X509_get_subject_name(c.get());
    X509_NAME_add_entry_by_txt(nome, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Tovrin Teste"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(nome, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
    X509* assinante = emissor ? emissor : c.get();
    X509_set_issuer_name(c.get(), X509_get_subject_name(assinante));
    X509_set_pubkey(c.get(), chave);
    if (ca) {
        extensao(c.get(), assinante, NID_basic_constraints, "critical,CA:TRUE");
        extensao(c.get(), assinante, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        extensao(c.get(), assinante, NID_basic_constraints, "critical,CA:FALSE");
        extensao(c.get(), assinante, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    }
    if (nomesAlternativos) extensao(c.get(), assinante, NID_subject_alt_name, nomesAlternativos);
    exigir(X509_sign(c.get(), chaveEmissor ? chaveEmissor : chave, EVP_sha256()) > 0, "X509_sign");
    return c;
}

inline std::string PemDe(X509* c) {
    std::unique_ptr<BIO, decltype(&BIO_free)> b(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_X509(b.get(), c);
    char* dados = nullptr;
    long n = BIO_get_mem_data(b.get(), &dados);
    return std::string(dados, static_cast<size_t>(n));
}

inline void GravarArquivo(const std::string& caminho, const std::string& conteudo) {
    std::ofstream f(caminho, std::ios::binary | std::ios::trunc);
    f << conteudo;
    exigir(static_cast<bool>(f), "gravar arquivo");
}

// A CA and a server certificate for "localhost" / 127.0.0.1 issued by it.
struct PkiTeste {
    Chave chaveCA = NovaChave();
    Cert certCA = NovoCert(chaveCA.get(), "Tovrin Teste CA", nullptr, nullptr, true);
    Chave chaveServidor = NovaChave();
    Cert certServidor;

    explicit PkiTeste(const char* nomes = "DNS:localhost,IP:127.0.0.1")
        : certServidor(NovoCert(chaveServidor.get(), "localhost", certCA.get(), chaveCA.get(),
                                false, nomes, 2)) {}

    std::string CaPem() const { return PemDe(certCA.get()); }

    // PKCS#12 bytes of a client certificate issued by this CA.
    std::string Pkcs12Cliente(const std::string& cn, const std::string& senha) const {
        Chave k = NovaChave();
        Cert c = NovoCert(k.get(), cn, certCA.get(), chaveCA.get(), false, nullptr, 3);
        std::unique_ptr<PKCS12, decltype(&PKCS12_free)> p12(
            PKCS12_create(senha.c_str(), cn.c_str(), k.get(), c.get(), nullptr, 0, 0, 0, 0, 0),
            PKCS12_free);
        exigir(p12 != nullptr, "PKCS12_create");
        unsigned char* der = nullptr;
        int n = i2d_PKCS12(p12.get(), &der);
        exigir(n > 0, "i2d_PKCS12");
        std::string r(reinterpret_cast<char*>(der), static_cast<size_t>(n));
        OPENSSL_free(der);
        return r;
    }

    // A store with this CA, for servers that demand a client certificate
    // (the server takes ownership).
    X509_STORE* NovaLojaCA() const {
        X509_STORE* s = X509_STORE_new();
        X509_STORE_add_cert(s, certCA.get());
        return s;
    }
};

// HTTPS server on 127.0.0.1 and a free port; routes are set before Iniciar.
class ServidorHttpsTeste {
  public:
    explicit ServidorHttpsTeste(const PkiTeste& pki, bool exigirCertCliente = false)
        : srv_(pki.certServidor.get(), pki.chaveServidor.get(),
               exigirCertCliente ? pki.NovaLojaCA() : nullptr) {
        exigir(srv_.is_valid(), "SSLServer");
    }
    // A server whose TLS context the caller sets up (certificates, client
    // verification, protocol versions).
    explicit ServidorHttpsTeste(const std::function<bool(SSL_CTX&)>& configurar)
        : srv_(configurar) {
        exigir(srv_.is_valid(), "SSLServer");
    }
    ~ServidorHttpsTeste() {
        // stop() only takes effect once the accept loop runs.
        if (th_.joinable())
            while (!srv_.is_running()) std::this_thread::yield();
        srv_.stop();
        if (th_.joinable()) th_.join();
    }
    httplib::Server& Rotas() { return srv_; }
    // Listening once this returns: a client may connect at once.
    void Iniciar() {
        porta_ = srv_.bind_to_any_port("127.0.0.1");
        exigir(porta_ > 0, "bind_to_any_port");
        th_ = std::thread([this] { srv_.listen_after_bind(); });
    }
    int Porta() const { return porta_; }
    std::string Url(const std::string& caminho = "", const std::string& host = "127.0.0.1") const {
        return "https://" + host + ":" + std::to_string(porta_) + caminho;
    }

  private:
    httplib::SSLServer srv_;
    std::thread th_;
    int porta_ = 0;
};

// A TCP socket listening on a free loopback port, for servers that must
// misbehave below HTTP (stall, close without a word).
class SoqueteOuvinte {
  public:
    SoqueteOuvinte() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        exigir(fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                   ::listen(fd_, 8) == 0,
               "listen");
        socklen_t n = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
        porta_ = ntohs(a.sin_port);
    }
    ~SoqueteOuvinte() { Fechar(); }
    SoqueteOuvinte(const SoqueteOuvinte&) = delete;
    SoqueteOuvinte& operator=(const SoqueteOuvinte&) = delete;
    // Wakes a thread blocked in accept.
    void Fechar() {
        if (fd_ < 0) return;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        fd_ = -1;
    }
    int Fd() const { return fd_; }
    int Porta() const { return porta_; }
    std::string Url(const std::string& caminho = "/ws") const {
        return "http://127.0.0.1:" + std::to_string(porta_) + caminho;
    }

  private:
    int fd_ = -1;
    int porta_ = 0;
};

}  // namespace platform::http::teste

/*
 * Builds a small certificate authority for tests and the certificates it signs, writes them as PEM
 * and PKCS#12 files, and loads one key pair into a SoftHSM2 token through outside tools. The work
 * happens in the constructor, once per process through Instancia. Order matters there: the
 * authority comes first because its name and key sign the others, and the token's configuration
 * must exist before the tools run. ConfigServidor later hands the server's certificate and key to
 * a TLS context, sharing ownership of them with the fixture.
 */
#include "tests/support/pki_teste.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <vector>

#include "tests/support/processo.h"

namespace testes {

namespace {

using Chave = std::shared_ptr<EVP_PKEY>;
using Cert = std::shared_ptr<X509>;

// Turns a failed step into an exception that names it.
void exigir(bool ok, const std::string& o) {
    if (!ok) throw std::runtime_error("PKI de teste: falha em " + o);
}

Chave novaChave() {
    Chave k(EVP_RSA_gen(2048), EVP_PKEY_free);
    exigir(k != nullptr, "EVP_RSA_gen");
    return k;
}

// Criticality travels inside `valor`, as in "critical,CA:TRUE". The issuer and subject in the
// context serve extensions whose value depends on either certificate.
void extensao(X509* cert, X509* emissor, int nid, const std::string& valor) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, emissor, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, valor.c_str());
    exigir(ext != nullptr, "extensão " + valor);
    // X509_add_ext stores a copy at the end of the list (-1), so the original is still ours to
    // free.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// What novoCert needs to know. The pointers are borrowed and the two issuer fields go together:
// with one alone, the issuer name and the signing key would not match. Days count from now, so the
// defaults run from yesterday to a year ahead.
struct Pedido {
    std::string cn;
    X509* emissor = nullptr;  // null: self-signed
    EVP_PKEY* chaveEmissor = nullptr;
    bool ca = false;
    std::string nomesAlternativos;
    long serie = 1;
    long inicioDias = -1;
    long fimDias = 365;
};

Cert novoCert(EVP_PKEY* chave, const Pedido& p) {
    Cert c(X509_new(), X509_free);
    // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(c.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c.get()), p.serie);
    X509_gmtime_adj(X509_getm_notBefore(c.get()), p.inicioDias * 86400L);
    X509_gmtime_adj(X509_getm_notAfter(c.get()), p.fimDias * 86400L);
    X509_NAME* nome = X509_get_subject_name(c.get());
    auto entrada = [&](const char* campo, const std::string& v) {
        X509_NAME_add_entry_by_txt(nome, campo, MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(v.c_str()), -1, -1, 0);
    };
    entrada("C", "BR");
    entrada("O", "ICP-Brasil");
    entrada("CN", p.cn);
    // For a self-signed certificate the issuer is the certificate itself, so its subject has to be
    // complete before the name is copied below.
    X509* assinante = p.emissor ? p.emissor : c.get();
    X509_set_issuer_name(c.get(), X509_get_subject_name(assinante));
    X509_set_pubkey(c.get(), chave);
    if (p.ca) {
        extensao(c.get(), assinante, NID_basic_constraints, "critical,CA:TRUE");
        extensao(c.get(), assinante, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        extensao(c.get(), assinante, NID_basic_constraints, "critical,CA:FALSE");
        extensao(c.get(), assinante, NID_key_usage,
                 "critical,digitalSignature,nonRepudiation,keyEncipherment");
    }
    if (!p.nomesAlternativos.empty())
        extensao(c.get(), assinante, NID_subject_alt_name, p.nomesAlternativos);
    // Signing comes last because the signature covers every field set above; a later change would
    // invalidate it. X509_sign returns the signature's size, or 0 on failure.
    exigir(X509_sign(c.get(), p.chaveEmissor ? p.chaveEmissor : chave, EVP_sha256()) > 0,
           "X509_sign");
    return c;
}

std::string pemCert(X509* c) {
    std::unique_ptr<BIO, decltype(&BIO_free)> b(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_X509(b.get(), c);
    char* d = nullptr;
    const long n = BIO_get_mem_data(b.get(), &d);
    // The data belongs to the BIO and has no terminator, so it is copied by length before the BIO
    // is freed.
    return std::string(d, static_cast<std::size_t>(n));
}

std::string pemChave(EVP_PKEY* k) {
    std::unique_ptr<BIO, decltype(&BIO_free)> b(BIO_new(BIO_s_mem()), BIO_free);
    // No cipher is given, so the key is written unencrypted and the .key file opens without a
    // password.
    PEM_write_bio_PrivateKey(b.get(), k, nullptr, nullptr, 0, nullptr, nullptr);
    char* d = nullptr;
    const long n = BIO_get_mem_data(b.get(), &d);
    return std::string(d, static_cast<std::size_t>(n));
}

// The caller's lambda binds the object, which lets one function serve keys, certificates and
// PKCS#12. Starting from a null pointer makes OpenSSL allocate the buffer, hence OPENSSL_free.
template <class F>
std::string derDe(F i2d) {
    unsigned char* der = nullptr;
    const int n = i2d(&der);
    exigir(n > 0, "i2d");
    std::string r(reinterpret_cast<char*>(der), static_cast<std::size_t>(n));
    OPENSSL_free(der);
    return r;
}

void gravar(const std::string& caminho, const std::string& conteudo) {
    std::ofstream f(caminho, std::ios::binary | std::ios::trunc);
    f << conteudo;
    exigir(static_cast<bool>(f), "gravar " + caminho);
}

std::string pkcs12(EVP_PKEY* k, X509* c, X509* ca, const std::string& senha) {
    STACK_OF(X509)* cadeia = sk_X509_new_null();
    sk_X509_push(cadeia, ca);
    PKCS12* p = PKCS12_create(senha.c_str(), "tovrin", k, c, cadeia, 0, 0, 0, 0, 0);
    // Frees the stack but not the certificate in it: the push took no reference, and `ca` stays
    // with its owner. The zeros passed above select the library's default algorithms and iteration
    // counts.
    sk_X509_free(cadeia);
    exigir(p != nullptr, "PKCS12_create");
    const std::string r = derDe([&](unsigned char** o) { return i2d_PKCS12(p, o); });
    PKCS12_free(p);
    return r;
}

// ICP-Brasil other-name values: the company's CNPJ, and the responsible
// person's birth date, CPF, NIS, RG and issuer (here zeros but the CPF).
std::string nomesIcp(const std::string& cnpj, const std::string& cpf) {
    std::string r = "email:teste@tovrin.com.br";
    if (!cnpj.empty()) r += ",otherName:2.16.76.1.3.3;PRINTABLESTRING:" + cnpj;
    r += ",otherName:2.16.76.1.3.1;PRINTABLESTRING:01011980" + cpf + "000000000000000000000000000";
    return r;
}

// Any exit code but 0 raises, with the program's own output in the message.
void rodar(const std::string& programa, const std::vector<std::string>& args,
           const std::map<std::string, std::string>& amb) {
    ProcessoFilho p(programa, args, amb);
    const int rc = p.AguardarFim(std::chrono::seconds(60));
    exigir(rc == 0, programa + ": " + p.Saida());
}

}  // namespace

// Two upper-case digits per byte, keeping a leading zero: serial 0x1A2B01 gives "1A2B01" and
// serial 5 gives "05".
std::string SerieHexa(const X509* c) {
    const ASN1_INTEGER* s = X509_get0_serialNumber(c);
    static constexpr char d[] = "0123456789ABCDEF";
    std::string r;
    for (int i = 0; i < ASN1_STRING_length(s); ++i) {
        const unsigned char b = ASN1_STRING_get0_data(s)[i];
        r += d[b >> 4];
        r += d[b & 15];
    }
    return r;
}

// Lives behind a shared pointer so that a server callback can keep the certificates and keys alive
// by itself.
struct PkiTeste::Dados {
    Chave chaveCA, chaveServidor;
    Cert certCA, certServidor;
};

const PkiTeste& PkiTeste::Instancia() {
    // Built on the first call and shared afterwards, since generating RSA keys is slow. If the
    // constructor throws, the next call tries again.
    static const PkiTeste pki;
    return pki;
}

PkiTeste::PkiTeste() : dados_(std::make_shared<Dados>()) {
    pasta = PastaTemporaria();
    Dados& d = *dados_;
    d.chaveCA = novaChave();
    Pedido pc;
    pc.cn = "AC Tovrin Teste";
    pc.ca = true;
    // Ten years, so that the authority outlasts the certificates it signs.
    pc.fimDias = 3650;
    d.certCA = novoCert(d.chaveCA.get(), pc);
    caPem = pemCert(d.certCA.get());
    arquivoCA = pasta + "/ca.pem";
    gravar(arquivoCA, caPem);

    // Raised before each use, so the first certificate issued gets 0x1A2B01 and no two from emitir
    // share a serial.
    long serie = 0x1A2B00;
    // Issues one certificate, fills `r` and writes its .crt, .key and .pfx files. The certificate
    // is returned for callers that still need the object, as the server and the token do.
    auto emitir = [&](CertificadoTeste& r, const std::string& nome, const std::string& razao,
                      const std::string& cnpj, const std::string& cpf, Chave chave, X509* ca,
                      EVP_PKEY* chaveCa, long inicio, long fim, const std::string& alt) {
        Pedido p;
        // A person's certificate carries its CPF only in the other-name.
        p.cn = cnpj.empty() ? razao : razao + ":" + cnpj;
        // Explicit alternative names mean a host, whose common name stays bare ("localhost"). A
        // company gets "EMPRESA TESTE LTDA:11222333000181".
        if (!alt.empty()) p.cn = razao;
        p.emissor = ca;
        p.chaveEmissor = chaveCa;
        // A company without a CPF gets a fixed one for its responsible person; it goes into the
        // certificate but not into `r`.
        p.nomesAlternativos = alt.empty() ? nomesIcp(cnpj, cpf.empty() ? "12345678909" : cpf) : alt;
        p.serie = ++serie;
        p.inicioDias = inicio;
        p.fimDias = fim;
        Cert c = novoCert(chave.get(), p);
        r.senha = "senha-" + nome;
        // For a person this field holds the CPF.
        r.cnpj = cnpj.empty() ? cpf : cnpj;
        // Without a colon, find returns npos and substr keeps the whole name.
        r.razaoSocial = p.cn.substr(0, p.cn.find(':'));
        r.numeroSerie = SerieHexa(c.get());
        r.certPem = pemCert(c.get());
        r.arquivoCertPem = pasta + "/" + nome + ".crt";
        r.arquivoChavePem = pasta + "/" + nome + ".key";
        gravar(r.arquivoCertPem, r.certPem);
        gravar(r.arquivoChavePem, pemChave(chave.get()));
        r.pfx = pkcs12(chave.get(), c.get(), ca, r.senha);
        r.arquivoPfx = pasta + "/" + nome + ".pfx";
        gravar(r.arquivoPfx, r.pfx);
        return c;
    };

    d.chaveServidor = novaChave();
    d.certServidor = emitir(servidor, "servidor", "localhost", "", "", d.chaveServidor,
                            d.certCA.get(), d.chaveCA.get(), -1, 365, "DNS:localhost,IP:127.0.0.1");
    // The expired certificate below reuses this key, name and CNPJ, so apart from the serial only
    // the validity dates set the two apart.
    Chave chaveA1 = novaChave();
    emitir(a1, "a1", "EMPRESA TESTE LTDA", "11222333000181", "", chaveA1, d.certCA.get(),
           d.chaveCA.get(), -1, 365, "");
    emitir(outroCnpj, "outro", "OUTRA EMPRESA SA", "44555666000181", "", novaChave(),
           d.certCA.get(), d.chaveCA.get(), -1, 365, "");
    // Valid from 400 days ago until yesterday.
    emitir(expirado, "expirado", "EMPRESA TESTE LTDA", "11222333000181", "", chaveA1,
           d.certCA.get(), d.chaveCA.get(), -400, -1, "");
    emitir(cpf, "cpf", "FULANO DE TAL", "", "12345678909", novaChave(), d.certCA.get(),
           d.chaveCA.get(), -1, 365, "");
    {
        // A second authority that ConfigServidor never adds to its store, so a server that demands
        // a client certificate cannot build a chain for this one.
        Chave chaveOutraCa = novaChave();
        Pedido p;
        p.cn = "AC Desconhecida";
        p.ca = true;
        Cert outraCa = novoCert(chaveOutraCa.get(), p);
        emitir(caDesconhecida, "desconhecida", "EMPRESA TESTE LTDA", "11222333000181", "",
               novaChave(), outraCa.get(), chaveOutraCa.get(), -1, 365, "");
    }

    // The token: SoftHSM2 keeps it in a folder of ours.
    const std::string tokens = pasta + "/tokens";
    std::filesystem::create_directories(tokens);
    const std::string conf = pasta + "/softhsm2.conf";
    gravar(conf, "directories.tokendir = " + tokens + "\nobjectstore.backend = file\n");
    ::setenv("SOFTHSM2_CONF", conf.c_str(), 1);
    // Passed to the tools explicitly; the setenv above covers this process, where a PKCS#11 module
    // reads the variable when it is initialised.
    const std::map<std::string, std::string> amb{{"SOFTHSM2_CONF", conf}};
    token.rotulo = "tovrin-teste";
    token.pin = "4321";
    Chave chaveToken = novaChave();
    Cert certToken = emitir(token.cert, "token", "EMPRESA TOKEN LTDA", "11222333000262", "",
                            chaveToken, d.certCA.get(), d.chaveCA.get(), -1, 365, "");
    // The token's entry offers no PFX, while its .crt and .key paths stay filled.
    token.cert.pfx.clear();
    token.cert.arquivoPfx.clear();
    // --free takes the first uninitialised slot, so no slot number has to be known; the later
    // commands find the token by its label.
    rodar("/usr/bin/softhsm2-util",
          {"--init-token", "--free", "--label", token.rotulo, "--pin", token.pin, "--so-pin",
           "87654321"},
          amb);
    const std::string chaveDer = pasta + "/token-chave.der";
    const std::string certDer = pasta + "/token-cert.der";
    gravar(chaveDer, derDe([&](unsigned char** o) { return i2d_PrivateKey(chaveToken.get(), o); }));
    gravar(certDer, derDe([&](unsigned char** o) { return i2d_X509(certToken.get(), o); }));
    // Key and certificate get the same id, 01, by which PKCS#11 programs pair them. Writing the
    // private key needs the login.
    for (const auto& [arquivo, tipo] : {std::pair{chaveDer, "privkey"}, std::pair{certDer, "cert"}})
        rodar(
            "/usr/bin/pkcs11-tool",
            {"--module", token.modulo, "--token-label", token.rotulo, "--login", "--pin", token.pin,
             "--write-object", arquivo, "--type", tipo, "--id", "01", "--label", "tovrin"},
            amb);
    std::filesystem::remove(chaveDer);
}

std::function<bool(SSL_CTX&)> PkiTeste::ConfigServidor(bool exigirCliente,
                                                       bool somenteTls10) const {
    // The callback captures its own shared pointer, so it does not depend on `this`.
    auto d = dados_;
    return [d, exigirCliente, somenteTls10](SSL_CTX& ctx) {
        if (SSL_CTX_use_certificate(&ctx, d->certServidor.get()) != 1 ||
            SSL_CTX_use_PrivateKey(&ctx, d->chaveServidor.get()) != 1)
            return false;
        if (somenteTls10) {
            // OpenSSL 3 negotiates TLS 1.0 only at security level 0, because that version's
            // handshake relies on SHA-1.
            SSL_CTX_set_security_level(&ctx, 0);
            SSL_CTX_set_min_proto_version(&ctx, TLS1_VERSION);
            SSL_CTX_set_max_proto_version(&ctx, TLS1_VERSION);
        }
        if (exigirCliente) {
            X509_STORE* loja = X509_STORE_new();
            X509_STORE_add_cert(loja, d->certCA.get());
            // The context takes ownership of the store, so it is not freed here; the store holds
            // its own reference to the authority's certificate.
            SSL_CTX_set_cert_store(&ctx, loja);
            // SSL_VERIFY_PEER alone would let in a client that sends no certificate. With both
            // flags `a1` is accepted, while `expirado` and `caDesconhecida` fail the handshake.
            SSL_CTX_set_verify(&ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
        }
        return true;
    };
}

}  // namespace testes

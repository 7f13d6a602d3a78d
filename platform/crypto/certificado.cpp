/*
 * Builds certificate objects from PKCS#12 bytes, DER bytes or ready OpenSSL objects, then reads,
 * signs, verifies and installs them in TLS through OpenSSL. The factories leave the certificate
 * and key in shared pointers whose deleters are OpenSSL's free functions, and the other methods
 * borrow raw pointers from them. Failed parsing, digesting and signing throw ErroCripto or its
 * subclass with the thread's error queue drained into the exception. The data getters hand cert_
 * straight to OpenSSL, so the object must hold a certificate before they are called.
 */
#include "platform/crypto/certificado.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <mutex>

#include "platform/util/cnpj_cpf.h"

namespace platform::crypto {

namespace {

struct LiberaPkcs12 {
    void operator()(PKCS12* p) const { PKCS12_free(p); }
};
struct LiberaNomes {
    void operator()(GENERAL_NAMES* p) const { GENERAL_NAMES_free(p); }
};
struct LiberaMdCtx {
    void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};

void carregarProvedorLegado() {
    static std::once_flag uma;
    std::call_once(uma, [] {
        OSSL_PROVIDER_load(nullptr, "legacy");
        // Loading a provider by hand turns off OpenSSL's automatic fallback to the default one, so
        // it is loaded explicitly too; otherwise the everyday algorithms could be missing.
        OSSL_PROVIDER_load(nullptr, "default");
    });
}

// On success the caller owns cert and chave. On failure both are null again, given that they came
// in null, so the same variables can go into a second attempt.
bool abrirPkcs12(std::string_view bytes, const std::string& senha, X509*& cert, EVP_PKEY*& chave,
                 std::string& erro) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::unique_ptr<PKCS12, LiberaPkcs12> p12(
        d2i_PKCS12(nullptr, &p, static_cast<long>(bytes.size())));
    if (!p12) {
        erro = UltimoErroOpenSSL();
        return false;
    }
    STACK_OF(X509)* cadeia = nullptr;
    const int ok = PKCS12_parse(p12.get(), senha.c_str(), &chave, &cert, &cadeia);
    // The chain is allocated by the parse and unused here, so its certificates are freed together
    // with the stack.
    sk_X509_pop_free(cadeia, X509_free);
    // Drained on success too, so that nothing the parse left in the queue turns up in the message
    // of a later failure.
    erro = UltimoErroOpenSSL();
    // A container that parses but yields no certificate counts as a failure as well.
    if (ok == 1 && cert) return true;
    X509_free(cert);
    EVP_PKEY_free(chave);
    cert = nullptr;
    chave = nullptr;
    return false;
}

// Copies by length, because an ASN.1 string may hold zero bytes.
std::string textoAsn1(const ASN1_STRING* s) {
    if (!s) return "";
    return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                       static_cast<std::size_t>(ASN1_STRING_length(s)));
}

std::string nomeRfc2253(const X509_NAME* nome) {
    std::unique_ptr<BIO, decltype(&BIO_free)> b(BIO_new(BIO_s_mem()), BIO_free);
    // Without ASN1_STRFLGS_ESC_MSB, bytes above 127 are printed as they are instead of as
    // backslash escapes, so accented names stay readable.
    X509_NAME_print_ex(b.get(), nome, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    char* dados = nullptr;
    // The data still belongs to the BIO, so it is copied before b goes.
    const long n = BIO_get_mem_data(b.get(), &dados);
    return std::string(dados, static_cast<std::size_t>(n));
}

std::chrono::system_clock::time_point instante(const ASN1_TIME* t) {
    std::tm tm{};
    // A null time is refused first because ASN1_TIME_to_tm would answer it with the current time.
    if (!t || ASN1_TIME_to_tm(t, &tm) != 1)
        throw ErroCripto("Erro ao ler a validade do certificado digital.");
    // The fields are in UTC, hence timegm; mktime would shift them by the local time zone.
    return std::chrono::system_clock::from_time_t(timegm(&tm));
}

// Zero bytes are cut only at the end, spaces at both ends. A value of nothing but spaces becomes
// empty, which DocumentoIcpBrasil takes as absent.
std::string aparar(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    return s.substr(i);
}

}  // namespace

std::string UltimoErroOpenSSL() {
    std::string r;
    unsigned long e;
    // Each call removes the oldest entry, so the messages come in the order they happened.
    while ((e = ERR_get_error()) != 0) {
        char texto[256];
        ERR_error_string_n(e, texto, sizeof texto);
        if (!r.empty()) r += "; ";
        r += texto;
    }
    return r;
}

std::string Hexa(std::string_view bytes) {
    static constexpr char kDigitos[] = "0123456789ABCDEF";
    std::string r;
    r.reserve(bytes.size() * 2);
    // As unsigned char the shift cannot go negative: byte 0xA4 gives indexes 10 and 4, hence "A4".
    for (unsigned char c : bytes) {
        r += kDigitos[c >> 4];
        r += kDigitos[c & 15];
    }
    return r;
}

std::string VersaoOpenSSL() {
    return OpenSSL_version(OPENSSL_VERSION);
}

const EVP_MD* DigestPorNome(const std::string& nome) {
    return EVP_get_digestbyname(nome.c_str());
}

std::string Resumo(const EVP_MD* md, std::string_view dados) {
    unsigned char saida[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    // The null test covers an unknown name from DigestPorNome. The result is raw bytes; Hexa makes
    // them text.
    if (!md || EVP_Digest(dados.data(), dados.size(), saida, &n, md, nullptr) != 1)
        throw ErroCripto("Erro ao calcular o resumo: " + UltimoErroOpenSSL());
    return std::string(reinterpret_cast<char*>(saida), n);
}

Certificado Certificado::DePkcs12(std::string_view bytes, const std::string& senha) {
    X509* cert = nullptr;
    EVP_PKEY* chave = nullptr;
    std::string erro;
    // The legacy provider is brought in only after a first failure, whatever its cause. The error
    // reported is the second attempt's, so a missing old cipher does not hide a wrong password.
    if (!abrirPkcs12(bytes, senha, cert, chave, erro)) {
        carregarProvedorLegado();
        if (!abrirPkcs12(bytes, senha, cert, chave, erro))
            throw ErroPkcs12Invalido("Erro ao ler o certificado PKCS#12", erro);
    }
    Certificado r;
    r.cert_.reset(cert, X509_free);
    if (chave) r.chave_.reset(chave, EVP_PKEY_free);
    r.origem_ = chave ? OrigemChave::Memoria : OrigemChave::Nenhuma;
    return r;
}

Certificado Certificado::DeDer(std::string_view der) {
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    if (!cert) throw ErroCripto("Certificado X509 inválido: " + UltimoErroOpenSSL());
    Certificado r;
    r.cert_.reset(cert, X509_free);
    return r;
}

Certificado Certificado::DeObjetos(X509* cert, EVP_PKEY* chave, OrigemChave origem,
                                   std::shared_ptr<void> vida) {
    Certificado r;
    if (cert) {
        // The extra reference balances the free in the deleter; the caller keeps its own reference
        // and still has to release it.
        X509_up_ref(cert);
        r.cert_.reset(cert, X509_free);
    }
    if (chave) {
        EVP_PKEY_up_ref(chave);
        r.chave_.reset(chave, EVP_PKEY_free);
    }
    // Without a key the given origin is dropped, so Origem and TemChavePrivada agree.
    r.origem_ = chave ? origem : OrigemChave::Nenhuma;
    r.vida_ = std::move(vida);
    return r;
}

// Two digits per byte, so serial number 0x1AB reads "01AB". The token search compares this text
// exactly, so its form must not change.
std::string Certificado::NumeroSerie() const {
    const ASN1_INTEGER* s = X509_get0_serialNumber(cert_.get());
    return Hexa(std::string_view(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                                 static_cast<std::size_t>(ASN1_STRING_length(s))));
}

std::string Certificado::Thumbprint() const {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    X509_digest(cert_.get(), EVP_sha1(), md, &n);
    return Hexa(std::string_view(reinterpret_cast<char*>(md), n));
}

std::string Certificado::SubjectName() const {
    return nomeRfc2253(X509_get_subject_name(cert_.get()));
}

std::string Certificado::IssuerName() const {
    return nomeRfc2253(X509_get_issuer_name(cert_.get()));
}

std::string Certificado::Der() const {
    // Given a null pointer, i2d_X509 allocates the buffer itself and leaves it to this method to
    // free.
    unsigned char* der = nullptr;
    const int n = i2d_X509(cert_.get(), &der);
    if (n <= 0) throw ErroCripto("Erro ao codificar o certificado: " + UltimoErroOpenSSL());
    std::string r(reinterpret_cast<char*>(der), static_cast<std::size_t>(n));
    OPENSSL_free(der);
    return r;
}

std::chrono::system_clock::time_point Certificado::InicioValidade() const {
    return instante(X509_get0_notBefore(cert_.get()));
}

std::chrono::system_clock::time_point Certificado::FimValidade() const {
    return instante(X509_get0_notAfter(cert_.get()));
}

// The first other-name entry with that OID decides: if its value is missing or of a type not
// listed below, the answer is empty and no later entry is tried.
std::string Certificado::OutroNome(const std::string& oid) const {
    std::unique_ptr<GENERAL_NAMES, LiberaNomes> nomes(static_cast<GENERAL_NAMES*>(
        X509_get_ext_d2i(cert_.get(), NID_subject_alt_name, nullptr, nullptr)));
    if (!nomes) return "";
    for (int k = 0; k < sk_GENERAL_NAME_num(nomes.get()); ++k) {
        const GENERAL_NAME* g = sk_GENERAL_NAME_value(nomes.get(), k);
        if (g->type != GEN_OTHERNAME) continue;
        char texto[80];
        // The final 1 asks for the dotted number even when OpenSSL knows a name for the OID, since
        // the caller's text is compared with it.
        OBJ_obj2txt(texto, sizeof texto, g->d.otherName->type_id, 1);
        if (oid != texto) continue;
        const ASN1_TYPE* v = g->d.otherName->value;
        if (!v) return "";
        switch (v->type) {
            case V_ASN1_OCTET_STRING:
            case V_ASN1_UTF8STRING:
            case V_ASN1_PRINTABLESTRING:
            case V_ASN1_IA5STRING:
            case V_ASN1_VISIBLESTRING:
                return aparar(textoAsn1(v->value.asn1_string));
            default:
                return "";
        }
    }
    return "";
}

// The company entry is tried first and wins when both are present. For a personal entry starting
// "0101198012345678909", the first 8 characters are skipped and the next 11 give "12345678909".
std::string Certificado::DocumentoIcpBrasil() const {
    if (std::string v = OutroNome("2.16.76.1.3.3"); !v.empty()) return v.substr(0, 14);
    // Birth date (8 characters), then the CPF.
    if (std::string v = OutroNome("2.16.76.1.3.1"); v.size() > 8) return v.substr(8, 11);
    return "";
}

std::string Certificado::Assinar(const EVP_MD* md, std::string_view dados) const {
    if (!chave_) throw ErroCripto("O certificado digital não contém a chave privada.");
    std::unique_ptr<EVP_MD_CTX, LiberaMdCtx> ctx(EVP_MD_CTX_new());
    EVP_PKEY_CTX* pctx = nullptr;
    std::size_t tamanho = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(dados.data());
    // The padding is set only for RSA because the call fails for other key types. The
    // EVP_DigestSign without an output buffer only asks for the size. pctx belongs to ctx and is
    // not freed apart.
    if (!ctx || EVP_DigestSignInit(ctx.get(), &pctx, md, nullptr, chave_.get()) != 1 ||
        (EVP_PKEY_base_id(chave_.get()) == EVP_PKEY_RSA &&
         EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) != 1) ||
        EVP_DigestSign(ctx.get(), nullptr, &tamanho, p, dados.size()) != 1)
        throw ErroCripto("Erro ao assinar com o certificado digital: " + UltimoErroOpenSSL());
    std::string assinatura(tamanho, '\0');
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(assinatura.data()), &tamanho, p,
                       dados.size()) != 1)
        throw ErroCripto("Erro ao assinar com o certificado digital: " + UltimoErroOpenSSL());
    // The size asked for first is an upper bound, so the text is cut to what was really written.
    assinatura.resize(tamanho);
    return assinatura;
}

bool Certificado::Verificar(const EVP_MD* md, std::string_view dados,
                            std::string_view assinatura) const {
    EVP_PKEY* publica = X509_get0_pubkey(cert_.get());
    if (!publica) return false;
    std::unique_ptr<EVP_MD_CTX, LiberaMdCtx> ctx(EVP_MD_CTX_new());
    const bool ok =
        ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, md, nullptr, publica) == 1 &&
        EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(assinatura.data()),
                         assinatura.size(), reinterpret_cast<const unsigned char*>(dados.data()),
                         dados.size()) == 1;
    // A signature that does not match can leave entries in the queue; they are an ordinary "false"
    // here and must not colour a later error.
    ERR_clear_error();
    return ok;
}

void Certificado::InstalarEm(SSL_CTX* ctx) const {
    if (!cert_ || !chave_) throw ErroCripto("O certificado digital não contém a chave privada.");
    // The certificate goes in first so that OpenSSL checks the key against it when the key is set.
    if (SSL_CTX_use_certificate(ctx, cert_.get()) != 1 ||
        SSL_CTX_use_PrivateKey(ctx, chave_.get()) != 1)
        throw ErroCripto("Falha ajustando certificado na Conexão: " + UltimoErroOpenSSL());
}

}  // namespace platform::crypto

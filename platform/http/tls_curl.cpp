#include "platform/http/tls_curl.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <map>
#include <memory>
#include <mutex>

#include "platform/crypto/certificado.h"

namespace platform::http {

namespace {

struct LiberaLoja {
    void operator()(X509_STORE* l) const { X509_STORE_free(l); }
};

// The trusted CAs, parsed once per extra bundle: the system's bundle (the one
// libcurl was built with) and the extra file. Reading them costs more than a
// TLS handshake, and every connection of its own needs them.
X509_STORE* LojaConfiavel(const std::string& arquivoCA, std::string& erro) {
    static std::mutex m;
    static std::map<std::string, std::unique_ptr<X509_STORE, LiberaLoja>> lojas;
    std::lock_guard<std::mutex> l(m);
    auto& loja = lojas[arquivoCA];
    if (loja) return loja.get();
    std::unique_ptr<X509_STORE, LiberaLoja> nova(X509_STORE_new());
    const curl_version_info_data* v = curl_version_info(CURLVERSION_NOW);
    const bool sistema = nova && (v->cainfo ? X509_STORE_load_file(nova.get(), v->cainfo) == 1
                                            : X509_STORE_set_default_paths(nova.get()) == 1);
    if (!sistema ||
        (!arquivoCA.empty() && X509_STORE_load_file(nova.get(), arquivoCA.c_str()) != 1)) {
        erro = crypto::UltimoErroOpenSSL();
        lojas.erase(arquivoCA);
        return nullptr;
    }
    loja = std::move(nova);
    return loja.get();
}

// Puts the trusted CAs (system and extra bundle) in the context, and the
// client certificate and key.
CURLcode aoCriarContextoTls(CURL*, void* contexto, void* usuario) {
    auto* cfg = static_cast<ConfigTls*>(usuario);
    auto* ctx = static_cast<SSL_CTX*>(contexto);
    X509_STORE* loja = LojaConfiavel(cfg->arquivoCA, cfg->erro);
    if (!loja) return CURLE_SSL_CACERT_BADFILE;
    SSL_CTX_set1_cert_store(ctx, loja);
    if (cfg->certificado) {
        try {
            cfg->certificado->InstalarEm(ctx);
        } catch (const std::exception& e) {
            cfg->erro = e.what();
            return CURLE_SSL_CERTPROBLEM;
        }
    }
    return CURLE_OK;
}

}  // namespace

void ExigirTlsVerificado(CURL* c, ConfigTls& cfg) {
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    long versao = CURL_SSLVERSION_TLSv1_2;
    switch (cfg.versao) {
        case VersaoTls::Minima12:
            break;
        case VersaoTls::Somente12:
            versao = static_cast<long>(CURL_SSLVERSION_TLSv1_2) |
                     static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_2);
            break;
        case VersaoTls::Somente13:
            versao = static_cast<long>(CURL_SSLVERSION_TLSv1_3) |
                     static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_3);
            break;
    }
    curl_easy_setopt(c, CURLOPT_SSLVERSION, versao);
    // The CAs come from the shared store of the context callback.
    curl_easy_setopt(c, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, aoCriarContextoTls);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &cfg);
}

}  // namespace platform::http

#include "platform/http/tls_curl.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "platform/crypto/certificado.h"

namespace platform::http {

namespace {

// Adds the CAs of the extra bundle to the store curl already filled from the
// system, and the client certificate and key.
CURLcode aoCriarContextoTls(CURL*, void* contexto, void* usuario) {
    auto* cfg = static_cast<ConfigTls*>(usuario);
    auto* ctx = static_cast<SSL_CTX*>(contexto);
    if (!cfg->arquivoCA.empty()) {
        X509_STORE* loja = SSL_CTX_get_cert_store(ctx);
        if (!loja || X509_STORE_load_file(loja, cfg->arquivoCA.c_str()) != 1) {
            cfg->erro = crypto::UltimoErroOpenSSL();
            return CURLE_SSL_CACERT_BADFILE;
        }
    }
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
        case TVersaoTls::Minima12:
            break;
        case TVersaoTls::Somente12:
            versao = static_cast<long>(CURL_SSLVERSION_TLSv1_2) |
                     static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_2);
            break;
        case TVersaoTls::Somente13:
            versao = static_cast<long>(CURL_SSLVERSION_TLSv1_3) |
                     static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_3);
            break;
    }
    curl_easy_setopt(c, CURLOPT_SSLVERSION, versao);
    if (!cfg.arquivoCA.empty() || cfg.certificado) {
        curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, aoCriarContextoTls);
        curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &cfg);
    }
}

}  // namespace platform::http

#include "platform/http/tls_curl.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace platform::http {

namespace {

// Adds the CAs of the extra bundle to the store curl already filled from the system.
CURLcode aoCriarContextoTls(CURL*, void* contexto, void* usuario) {
    const auto* arquivo = static_cast<const std::string*>(usuario);
    X509_STORE* loja = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(contexto));
    if (!loja || X509_STORE_load_file(loja, arquivo->c_str()) != 1) return CURLE_SSL_CACERT_BADFILE;
    return CURLE_OK;
}

}  // namespace

void ExigirTlsVerificado(CURL* c, const std::string& arquivoCA) {
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    if (!arquivoCA.empty()) {
        curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, aoCriarContextoTls);
        curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &arquivoCA);
    }
}

}  // namespace platform::http

#pragma once
// The TLS settings every libcurl transfer of ours carries (HTTPS and SMTP).
#include <curl/curl.h>

#include <string>

namespace platform::crypto {
class Certificado;
}

namespace platform::http {

enum class VersaoTls {
    Minima12,   // TLS 1.2 or newer
    Somente12,  // exactly TLS 1.2
    Somente13   // exactly TLS 1.3
};

// What the TLS context of one transfer receives; it must outlive the transfer.
struct ConfigTls {
    std::string arquivoCA;  // CAs trusted besides the system's store; "" = none
    // Client certificate with its key (from memory or a token); none when null.
    const crypto::Certificado* certificado = nullptr;
    VersaoTls versao = VersaoTls::Minima12;
    std::string erro;  // why the context callback refused, for the caller's message
};

// Peer and host name verified, the TLS versions of `cfg`, the CAs of the
// bundle file added to the system's store and the client certificate installed.
void ExigirTlsVerificado(CURL* c, ConfigTls& cfg);

}  // namespace platform::http

#pragma once
// The TLS settings every libcurl transfer of ours carries (HTTPS and SMTP).
#include <curl/curl.h>

#include <string>

namespace platform::http {

// Peer and host name verified, TLS 1.2 or newer, and the CAs of the bundle
// file `arquivoCA` (when not empty) added to the system's store. The string
// must outlive the transfer.
void ExigirTlsVerificado(CURL* c, const std::string& arquivoCA);

}  // namespace platform::http

#include "platform/util/base64.h"

#include <openssl/evp.h>

namespace platform {

std::string Base64(const std::string& bytes) {
    std::string saida(4 * ((bytes.size() + 2) / 3), '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(saida.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    saida.resize(static_cast<std::size_t>(n));
    return saida;
}

}  // namespace platform

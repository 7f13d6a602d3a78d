/*
 * Encodes bytes as Base64 through OpenSSL and decodes with a bit accumulator of its own; the
 * string-returning decoder only reserves room and hands over to the appending one.
 */
#include "platform/util/base64.h"

#include <openssl/evp.h>

namespace platform {

std::string Base64(const std::string& bytes) {
    // EVP_EncodeBlock also writes a closing NUL just past this length, which lands on the string's
    // own terminator.
    std::string saida(4 * ((bytes.size() + 2) / 3), '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(saida.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    saida.resize(static_cast<std::size_t>(n));
    return saida;
}

std::string DeBase64(std::string_view texto) {
    std::string r;
    r.reserve(texto.size() / 4 * 3);
    DeBase64Em(texto, r);
    return r;
}

void DeBase64Em(std::string_view texto, std::string& r) {
    auto valor = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    unsigned acumulado = 0;
    int bits = 0;
    for (char c : texto) {
        if (c == '=') break;
        const int v = valor(c);
        if (v < 0) continue;
        // In "Zg==", Z (25) and g (32) make 1632 in twelve bits; dropping the four spare bits
        // leaves 102, which is 'f'.
        acumulado = (acumulado << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            r += static_cast<char>((acumulado >> bits) & 0xFF);
        }
    }
}

}  // namespace platform

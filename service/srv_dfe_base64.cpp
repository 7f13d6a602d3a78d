/*
 * Encodes text to Base64 through the ANSI code page and decodes Base64 to raw bytes, both sharing
 * one alphabet.
 */
#include "service/srv_dfe_base64.h"

#include "service/xml_texto.h"

namespace service {

namespace {
constexpr char kAlfabeto[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int valorDe(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}
}  // namespace

// Converts to the code page first, so "ç" is encoded from the byte E7 as "5w==" and not from its
// UTF-8 bytes as "w6c=". Missing bytes of the last group count as zero and show as "=".
std::string TSrvDfeBase64::Code64(const std::string& Texto) {
    const std::string bytes = Utf8ParaAnsi(Texto);
    std::string r;
    r.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        const std::size_t resto = bytes.size() - i;
        if (resto > 1) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (resto > 2) v |= static_cast<unsigned char>(bytes[i + 2]);
        r += kAlfabeto[(v >> 18) & 63];
        r += kAlfabeto[(v >> 12) & 63];
        r += resto > 1 ? kAlfabeto[(v >> 6) & 63] : '=';
        r += resto > 2 ? kAlfabeto[v & 63] : '=';
    }
    return r;
}

// Characters outside the alphabet, such as line breaks, are skipped and "=" ends the input. For
// "5w==", 57 and 48 give 12 bits: the top 8 are E7 and the 4 left over are dropped.
std::string TSrvDfeBase64::Decode64(const std::string& Texto) {
    std::string r;
    unsigned acumulado = 0;
    int bits = 0;
    for (char c : Texto) {
        if (c == '=') break;
        const int v = valorDe(c);
        if (v < 0) continue;
        acumulado = (acumulado << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            r += static_cast<char>((acumulado >> bits) & 0xFF);
        }
    }
    return r;
}

}  // namespace service

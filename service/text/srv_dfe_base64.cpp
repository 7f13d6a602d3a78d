/*
 * Encodes text as Base64 three bytes at a time, after turning it from UTF-8 into Windows-1252, and
 * leaves decoding to platform::DeBase64.
 */
#include "service/text/srv_dfe_base64.h"

#include "platform/util/base64.h"
#include "service/text/xml_texto.h"

namespace service {

namespace {
constexpr char kAlfabeto[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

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
        // A short last group is padded. The single byte "A" (0x41) gives v = 0x410000, two indexes
        // of 16 and so "QQ==".
        r += resto > 1 ? kAlfabeto[(v >> 6) & 63] : '=';
        r += resto > 2 ? kAlfabeto[v & 63] : '=';
    }
    return r;
}

std::string TSrvDfeBase64::Decode64(const std::string& Texto) {
    return platform::DeBase64(Texto);
}

}  // namespace service

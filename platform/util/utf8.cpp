/*
 * Checks whether bytes are well-formed UTF-8 by decoding each sequence, and looks for a declared
 * encoding by searching a lower-cased copy of the opening characters. The two functions share no
 * state, and neither consults the other.
 */
#include "platform/util/utf8.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace platform {

bool UTF8Valido(std::string_view bytes) {
    size_t i = 0;
    const size_t n = bytes.size();
    while (i < n) {
        // Plain ASCII eight bytes at a time.
        uint64_t oito;
        if (i + 8 <= n &&
            (std::memcpy(&oito, bytes.data() + i, 8), (oito & 0x8080808080808080u) == 0)) {
            i += 8;
            continue;
        }
        const auto c = static_cast<unsigned char>(bytes[i]);
        int extra;
        uint32_t minimo;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1, minimo = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, minimo = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, minimo = 0x10000;
        } else {
            return false;
        }
        // The mask narrows with the length: for E2 82 AC, extra is 2, the mask 0x0F gives 2, and
        // the two loop steps give 0x82 and then 0x20AC.
        uint32_t cp = c & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            if (i + k >= n) return false;
            const auto cc = static_cast<unsigned char>(bytes[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // C0 80 decodes to 0, below the minimum 0x80 for two bytes, so it is refused.
        if (cp < minimo || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

bool DeclaraUTF8(std::string_view texto) {
    std::string_view ini = texto.substr(0, 50);
    std::string minusculas(ini);
    for (char& ch : minusculas)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    const auto p = minusculas.find("encoding");
    return p != std::string::npos && minusculas.find("utf-8", p) != std::string::npos;
}

}  // namespace platform

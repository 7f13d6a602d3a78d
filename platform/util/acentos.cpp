/*
 * Converts UTF-8 text one character at a time: accents are stripped, letter case is changed, texts
 * are compared regardless of case, and outer blanks are trimmed. Decodificar yields a code point
 * and its byte length, which the loops use to step forward; a byte it cannot decode is copied
 * through as it stands. Case changes run a per-character function through Mapear and re-encode the
 * result, while accent removal looks up a plain form by code point. Trimming works on bytes alone.
 * No state is kept between calls.
 */
#include "platform/util/acentos.h"

#include <array>
#include <cstdint>

namespace platform {

namespace {

// Plain form of U+00C0..U+017F; the empty text keeps the character.
constexpr std::array<const char*, 0xC0> kSemAcento = {
    "A", "A", "A",  "A",  "A", "A", "AE", "C", "E", "E", "E", "E", "I", "I", "I", "I",   // U+00C0
    "D", "N", "O",  "O",  "O", "O", "O",  "",  "O", "U", "U", "U", "U", "Y", "",  "ss",  // U+00D0
    "a", "a", "a",  "a",  "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",   // U+00E0
    "d", "n", "o",  "o",  "o", "o", "o",  "",  "o", "u", "u", "u", "u", "y", "",  "y",   // U+00F0
    "A", "a", "A",  "a",  "A", "a", "C",  "c", "C", "c", "C", "c", "C", "c", "D", "d",   // U+0100
    "D", "d", "E",  "e",  "E", "e", "E",  "e", "E", "e", "E", "e", "G", "g", "G", "g",   // U+0110
    "G", "g", "G",  "g",  "H", "h", "H",  "h", "I", "i", "I", "i", "I", "i", "I", "i",   // U+0120
    "I", "i", "IJ", "ij", "J", "j", "K",  "k", "k", "L", "l", "L", "l", "L", "l", "L",   // U+0130
    "l", "L", "l",  "N",  "n", "N", "n",  "N", "n", "n", "N", "n", "O", "o", "O", "o",   // U+0140
    "O", "o", "OE", "oe", "R", "r", "R",  "r", "R", "r", "S", "s", "S", "s", "S", "s",   // U+0150
    "S", "s", "T",  "t",  "T", "t", "T",  "t", "U", "u", "U", "u", "U", "u", "U", "u",   // U+0160
    "U", "u", "U",  "u",  "W", "w", "Y",  "y", "Y", "Z", "z", "Z", "z", "Z", "z", "s",   // U+0170
};

// One decoded character: its code point (or -1 for a byte that is not valid
// UTF-8) and its length in bytes.
struct Caractere {
    int32_t cp;
    std::size_t tamanho;
};

// The caller must pass i below s.size(), since the first byte is read unchecked. The high bits of
// that byte give the sequence length.
Caractere Decodificar(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return {b0, 1};
    std::size_t n = 0;
    int32_t cp = 0;
    if ((b0 & 0xE0) == 0xC0) {
        n = 2;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        n = 3;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        n = 4;
        cp = b0 & 0x07;
    } else {
        return {-1, 1};
    }
    // A sequence cut off by the end of the text counts as one bad byte, so the loop below never
    // reads past the end.
    if (i + n > s.size()) return {-1, 1};
    for (std::size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return {-1, 1};
        // Each continuation byte adds six bits: for "ã" (C3 A3), 0x03 shifted left by six gives
        // 0xC0, and 0x23 makes it 0xE3.
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, n};
}

// Expects a non-negative code point. The -1 of a bad byte would take the first branch and come out
// as a different byte, so Mapear copies such bytes itself.
void Codificar(std::string& out, int32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool Combinante(int32_t cp) {
    return cp >= 0x300 && cp <= 0x36F;
}

// Latin Extended-A pairs: upper case on the even code in 0100-0137 and
// 014A-0177, on the odd code in 0139-0148 and 0179-017E.
bool ParExtendidoA(int32_t cp, bool& maiuscula) {
    // The gaps are deliberate: U+0130, U+0131, U+0138, U+0149, U+0178 and U+017F have no neighbour
    // that is their other case, so they return false and leave maiuscula untouched.
    if ((cp >= 0x100 && cp <= 0x12F) || (cp >= 0x132 && cp <= 0x137) ||
        (cp >= 0x14A && cp <= 0x177)) {
        maiuscula = (cp % 2) == 0;
        return true;
    }
    if ((cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E)) {
        maiuscula = (cp % 2) == 1;
        return true;
    }
    return false;
}

int32_t Maiuscula(int32_t cp) {
    if (cp >= 'a' && cp <= 'z') return cp - 32;
    // The two Latin-1 cases lie 0x20 apart, except that 0xF7 is the division sign, and ß (0xDF),
    // just below the range, stays as it is.
    if (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7) return cp - 0x20;
    // The capital of ÿ lies outside Latin-1, so the fixed distance does not apply.
    if (cp == 0xFF) return 0x178;
    bool mai = false;
    if (ParExtendidoA(cp, mai) && !mai) return cp - 1;
    return cp;
}

int32_t Minuscula(int32_t cp) {
    if (cp >= 'A' && cp <= 'Z') return cp + 32;
    if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) return cp + 0x20;
    if (cp == 0x178) return 0xFF;
    bool mai = false;
    if (ParExtendidoA(cp, mai) && mai) return cp + 1;
    return cp;
}

template <typename F>
std::string Mapear(std::string_view texto, F f) {
    std::string out;
    out.reserve(texto.size());
    for (std::size_t i = 0; i < texto.size();) {
        const Caractere c = Decodificar(texto, i);
        if (c.cp < 0)
            out += texto[i];
        else
            Codificar(out, f(c.cp));
        i += c.tamanho;
    }
    return out;
}

}  // namespace

std::string RemoverAcentos(std::string_view texto) {
    std::string out;
    out.reserve(texto.size());
    for (std::size_t i = 0; i < texto.size();) {
        const Caractere c = Decodificar(texto, i);
        // Characters with an empty table entry, such as × (U+00D7), fall through to the next
        // branch and are copied.
        if (c.cp >= 0xC0 && c.cp <= 0x17F && *kSemAcento[c.cp - 0xC0] != '\0')
            out += kSemAcento[c.cp - 0xC0];
        else if (!Combinante(c.cp))
            out.append(texto.substr(i, c.tamanho));
        i += c.tamanho;
    }
    return out;
}

std::string ParaMaiusculas(std::string_view texto) {
    return Mapear(texto, Maiuscula);
}
std::string ParaMinusculas(std::string_view texto) {
    return Mapear(texto, Minuscula);
}

bool MesmoTextoSemCaixa(std::string_view a, std::string_view b) {
    // Codes and tags are plain ASCII, compared without building texts; an
    // ASCII text never equals one with another character once mapped.
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        // The bytes so far matched as ASCII, but this one needs decoding, so both texts are mapped
        // whole.
        if ((x | y) >= 0x80) return ParaMaiusculas(a) == ParaMaiusculas(b);
        // Returning early is sound because everything before this point was ASCII in both texts.
        if (Maiuscula(x) != Maiuscula(y)) return false;
    }
    for (char c : a.size() > n ? a.substr(n) : b.substr(n))
        if (static_cast<unsigned char>(c) >= 0x80) return ParaMaiusculas(a) == ParaMaiusculas(b);
    return a.size() == b.size();
}

// Bytes are compared as unsigned: as signed chars, those of accented letters would be negative and
// be trimmed as blanks. A text of blanks alone leaves ini equal to fim and gives an empty string.
std::string Aparar(std::string_view texto) {
    std::size_t ini = 0, fim = texto.size();
    while (ini < fim && static_cast<unsigned char>(texto[ini]) <= ' ') ++ini;
    while (fim > ini && static_cast<unsigned char>(texto[fim - 1]) <= ' ') --fim;
    return std::string(texto.substr(ini, fim - ini));
}

}  // namespace platform

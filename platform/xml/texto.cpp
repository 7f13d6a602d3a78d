/*
 * Turns characters into XML references and back, in one pass over the input. EscaparTexto and
 * EscaparAtributo share Escapar, which asks ReferenciaEscrita about each byte and differs only in
 * the attribute flag. DecodificarReferencias goes the other way: it tries the predefined names
 * first, then LerReferenciaNumerica, whose code point AcrescentarUtf8 encodes. A malformed
 * reference raises no error.
 */
#include "platform/xml/texto.h"

#include <cstdint>

namespace platform::xml {

// The size of cp decides the number of bytes: the lead byte takes the top bits and each later byte
// six more. For example 0xE9 gives 0xC0 | 0x03 and 0x80 | 0x29, the bytes C3 A9. Surrogates and
// the upper limit are not checked here, so the caller must pass a valid code point.
void AcrescentarUtf8(std::string& r, std::uint32_t cp) {
    if (cp < 0x80) {
        r += static_cast<char>(cp);
    } else if (cp < 0x800) {
        r += static_cast<char>(0xC0 | (cp >> 6));
        r += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        r += static_cast<char>(0xE0 | (cp >> 12));
        r += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        r += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        r += static_cast<char>(0xF0 | (cp >> 18));
        r += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        r += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        r += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

namespace {

// Reads "#123;" or "#x1F;" after the "&"; 0 when it is not a usable reference.
size_t LerReferenciaNumerica(std::string_view t, size_t i, uint32_t& cp) {
    size_t j = i + 1;  // past '#'
    bool hex = j < t.size() && (t[j] == 'x' || t[j] == 'X');
    if (hex) ++j;
    uint64_t v = 0;
    size_t inicio = j;
    for (; j < t.size() && t[j] != ';'; ++j) {
        char c = t[j];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return 0;
        v = v * (hex ? 16 : 10) + static_cast<uint64_t>(d);
        // Checked after each digit, so v is at most 0x10FFFF before the next multiplication and
        // cannot overflow, however many digits follow.
        if (v > 0x10FFFF) return 0;
    }
    // Refuses a missing semicolon, no digits, zero and the surrogate range, and leaves cp
    // untouched. Success returns the index after the semicolon, which cannot be 0.
    if (j >= t.size() || j == inicio || v == 0 || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    cp = static_cast<uint32_t>(v);
    return j + 1;
}

std::string Escapar(std::string_view texto, bool atributo) {
    std::string r;
    r.reserve(texto.size());
    for (char c : texto) {
        std::string_view ref = ReferenciaEscrita(c, atributo);
        if (ref.empty())
            r += c;
        else
            r += ref;
    }
    return r;
}

}  // namespace

// The reference a character is written as, or empty when it stays as it is.
// Attribute values between double quotes also need the quote and the
// whitespace that attribute normalisation would turn into blanks.
std::string_view ReferenciaEscrita(char c, bool atributo) {
    switch (c) {
        case '&':
            return "&amp;";
        case '<':
            return "&lt;";
        case '>':
            return "&gt;";
        default:
            break;
    }
    if (!atributo) return {};
    switch (c) {
        case '"':
            return "&quot;";
        case '\t':
            return "&#9;";
        case '\n':
            return "&#10;";
        case '\r':
            return "&#13;";
        default:
            return {};
    }
}

std::string EscaparTexto(std::string_view texto) {
    return Escapar(texto, false);
}

std::string EscaparAtributo(std::string_view texto) {
    return Escapar(texto, true);
}

std::string DecodificarReferencias(std::string_view t) {
    static constexpr struct {
        std::string_view nome;
        char c;
    } kPredefinidas[] = {
        {"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''}};
    std::string r;
    r.reserve(t.size());
    size_t i = 0;
    while (i < t.size()) {
        if (t[i] != '&') {
            r += t[i++];
            continue;
        }
        std::string_view resto = t.substr(i + 1);
        bool feito = false;
        for (const auto& p : kPredefinidas) {
            if (resto.substr(0, p.nome.size()) == p.nome) {
                r += p.c;
                // Output is not scanned again: "&amp;lt;" gives "&lt;", because i moves past the
                // first five characters and the rest is copied as plain text.
                i += 1 + p.nome.size();
                feito = true;
                break;
            }
        }
        if (feito) continue;
        uint32_t cp = 0;
        if (!resto.empty() && resto[0] == '#') {
            if (size_t fim = LerReferenciaNumerica(t, i + 1, cp)) {
                AcrescentarUtf8(r, cp);
                i = fim;
                continue;
            }
        }
        // An "&" that starts no usable reference is copied alone, and scanning goes on with the
        // character after it.
        r += t[i++];
    }
    return r;
}

}  // namespace platform::xml

/*
 * Searches, replaces, trims, counts and quotes text byte by byte, changing case only for ASCII
 * letters. Both replacement functions share one loop and differ in the search they hand to it; the
 * one that ignores case uses the same position search that callers use directly. The character
 * functions recognise UTF-8 by its continuation bytes, while the JSON writer decodes whole
 * sequences and falls back to single bytes. Nothing here keeps state between calls.
 */
#include "service/text/texto_ascii.h"

#include <cstring>
#include <utility>

namespace service {

namespace {
char maiuscula(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
char minuscula(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
bool continuacaoUtf8(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Builds the result from the stretches between matches. The search resumes after the match in the
// source text, so text put in by `para` is never searched again and a `para` containing `de`
// cannot loop.
template <class Busca>
std::string substituir(std::string_view texto, std::string_view de, std::string_view para,
                       Busca busca) {
    if (de.empty()) return std::string(texto);
    std::string r;
    r.reserve(texto.size());
    std::size_t i = 0;
    while (true) {
        std::size_t p = busca(texto, de, i);
        if (p == std::string_view::npos) break;
        r.append(texto.substr(i, p - i));
        r.append(para);
        i = p + de.size();
    }
    r.append(texto.substr(i));
    return r;
}
}  // namespace

std::string MaiusculasAscii(std::string_view texto) {
    std::string r(texto);
    for (char& c : r) c = maiuscula(c);
    return r;
}

std::string MinusculasAscii(std::string_view texto) {
    std::string r(texto);
    for (char& c : r) c = minuscula(c);
    return r;
}

bool IguaisIgnorandoCaixa(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (maiuscula(a[i]) != maiuscula(b[i])) return false;
    return true;
}

std::size_t PosIgnorandoCaixa(std::string_view texto, std::string_view procurado,
                              std::size_t inicio) {
    constexpr auto npos = std::string_view::npos;
    if (procurado.empty() || procurado.size() > texto.size()) return npos;
    // The last place where a match still fits. The size test above keeps this unsigned subtraction
    // from wrapping, and an `inicio` beyond it skips the loop and gives npos.
    const std::size_t ultimo = texto.size() - procurado.size();
    const char primeira = minuscula(procurado[0]);
    const bool letra = primeira != maiuscula(primeira);
    const std::string_view resto = procurado.substr(1);
    // Requests are scanned many times over: each place is tried only where
    // its first letter matches, a byte search when that is not a letter.
    for (std::size_t i = inicio; i <= ultimo; ++i) {
        if (!letra) {
            // Looks only at possible starting places, i to `ultimo`, so the comparison below stays
            // within the text.
            const void* achado = std::memchr(texto.data() + i, primeira, ultimo - i + 1);
            if (!achado) return npos;
            i = static_cast<std::size_t>(static_cast<const char*>(achado) - texto.data());
        } else if ((texto[i] | 0x20) != primeira) {
            continue;
        }
        if (IguaisIgnorandoCaixa(texto.substr(i + 1, resto.size()), resto)) return i;
    }
    return npos;
}

std::string SubstituirTudo(std::string_view texto, std::string_view de, std::string_view para) {
    return substituir(texto, de, para, [](std::string_view t, std::string_view d, std::size_t i) {
        return t.find(d, i);
    });
}

std::string SubstituirTudoIgnorandoCaixa(std::string_view texto, std::string_view de,
                                         std::string_view para) {
    return substituir(texto, de, para, [](std::string_view t, std::string_view d, std::size_t i) {
        return PosIgnorandoCaixa(t, d, i);
    });
}

std::string Aparar(std::string_view texto) {
    std::size_t i = 0, f = texto.size();
    while (i < f && static_cast<unsigned char>(texto[i]) <= ' ') ++i;
    while (f > i && static_cast<unsigned char>(texto[f - 1]) <= ' ') --f;
    return std::string(texto.substr(i, f - i));
}

std::size_t ContarCaracteres(std::string_view texto) {
    std::size_t n = 0;
    for (char c : texto)
        if (!continuacaoUtf8(c)) ++n;
    return n;
}

// The cut is made where character n + 1 begins, which keeps the continuation bytes of the nth.
// With "ação" and n = 2 the result is "aç", three bytes.
std::string PrimeirosCaracteres(std::string_view texto, std::size_t n) {
    std::size_t contados = 0;
    for (std::size_t i = 0; i < texto.size(); ++i) {
        if (!continuacaoUtf8(texto[i])) {
            if (contados == n) return std::string(texto.substr(0, i));
            ++contados;
        }
    }
    return std::string(texto);
}

namespace {

// The code point of the UTF-8 sequence at `i` and its length; 0 length when
// the bytes there are not a well-formed sequence.
std::pair<unsigned, std::size_t> CodigoUtf8(std::string_view t, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(t[k]); };
    const unsigned c = b(i);
    std::size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    if (n == 0 || i + n > t.size()) return {0, 0};
    // Keeps the payload bits of the lead byte. For E2 82 AC that is 2, then 0x82, then 0x20AC, the
    // euro sign.
    unsigned cp = c & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return {0, 0};
        cp = cp << 6 | (b(i + k) & 0x3F);
    }
    // Refuses code points written longer than needed and the surrogate range. Two-byte forms need
    // no such test because a lead byte below C2 was already refused.
    const bool curto = (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000);
    if (curto || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0, 0};
    return {cp, n};
}

// Writes four hexadecimal digits, highest first, so `u` must fit in 16 bits; larger code points
// are split by the caller.
void Escape(std::string& r, unsigned u) {
    static const char* const hex = "0123456789abcdef";
    r += "\\u";
    for (int s = 12; s >= 0; s -= 4) r += hex[(u >> s) & 0xF];
}

}  // namespace

std::string TextoJSON(std::string_view texto) {
    std::string r = "\"";
    r.reserve(texto.size() + 2);
    for (std::size_t i = 0; i < texto.size();) {
        const unsigned char c = static_cast<unsigned char>(texto[i]);
        if (c == '"' || c == '\\') {
            r += '\\';
            r += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            r += static_cast<char>(c);
        } else if (c < 0x80) {
            Escape(r, c);
        } else if (auto [cp, n] = CodigoUtf8(texto, i); n > 0) {
            if (cp >= 0x10000) {
                // U+1F600 less 0x10000 is 0xF600: the upper ten bits give D83D and the lower ten
                // DE00.
                Escape(r, 0xD800 + ((cp - 0x10000) >> 10));
                Escape(r, 0xDC00 + ((cp - 0x10000) & 0x3FF));
            } else {
                Escape(r, cp);
            }
            i += n;
            continue;
        } else {
            // A byte that starts no valid sequence is written alone and the scan moves on by one,
            // so the bytes after it get their own chance to decode.
            Escape(r, c);
        }
        ++i;
    }
    return r + "\"";
}

// The slashes on both sides make the match cover a whole entry: "05" is not found in "/105/". The
// first and last entries need their outer slashes too.
bool EstaNaLista(const std::string& palavra, const std::string& lista) {
    return MaiusculasAscii(lista).find("/" + MaiusculasAscii(palavra) + "/") != std::string::npos;
}

}  // namespace service

/*
 * Text and date helpers that work on UTF-8 bytes without depending on the locale: trimming,
 * padding, digit filters, ASCII case, replacement and the cleaning of control characters. The
 * functions keep no state, and several are built on others here, such as PreencherZeros on
 * Comprimento and AjustarEspacosEQuebras on Substituir.
 */
#include "dfe/campo_util.h"

#include <cmath>

#include "platform/util/acentos.h"

namespace dfe::campo {

std::string Trim(std::string_view t) {
    return platform::Aparar(t);
}

// The view points into the caller's text and is valid only as long as that text is. The comparison
// is unsigned because accented letters have bytes from 0x80 up, which a signed char would make
// negative and so take for blanks.
std::string_view SemBrancosAoFim(std::string_view t) {
    size_t f = t.size();
    while (f > 0 && static_cast<unsigned char>(t[f - 1]) <= ' ') --f;
    return t.substr(0, f);
}

std::string TrimRight(std::string_view t) {
    return std::string(SemBrancosAoFim(t));
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so "é", two bytes long,
// counts as 1.
std::size_t Comprimento(std::string_view t) {
    std::size_t n = 0;
    for (char c : t)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

std::string PreencherZeros(std::string_view t, int largura) {
    std::size_t n = Comprimento(t);
    std::string r;
    if (largura > 0 && n < static_cast<std::size_t>(largura))
        r.assign(static_cast<std::size_t>(largura) - n, '0');
    r += t;
    return r;
}

std::string Digitos(std::string_view t) {
    std::string r;
    for (char c : t)
        if (c >= '0' && c <= '9') r += c;
    return r;
}

bool SoDigitos(std::string_view t) {
    if (t.empty()) return false;
    for (char c : t)
        if (c < '0' || c > '9') return false;
    return true;
}

std::string MaiusculasAscii(std::string_view t) {
    std::string r(t);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return r;
}

std::string MinusculasAscii(std::string_view t) {
    std::string r(t);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

// An empty `de` would be found at every position and never end. The search resumes after the
// inserted text, so a `para` that contains `de` is not replaced again.
std::string Substituir(std::string texto, std::string_view de, std::string_view para) {
    if (de.empty()) return texto;
    std::size_t p = 0;
    while ((p = texto.find(de, p)) != std::string::npos) {
        texto.replace(p, de.size(), para);
        p += para.size();
    }
    return texto;
}

std::string AjustarEspacosEQuebras(std::string texto, bool retirarEspacos,
                                   bool substituirQuebrasLinha, std::string_view quebraLinha) {
    // One pass only halves a run: four blanks become two, then one, hence the loop.
    if (retirarEspacos)
        while (texto.find("  ") != std::string::npos) texto = Substituir(texto, "  ", " ");
    if (substituirQuebrasLinha && !Trim(texto).empty()) {
        // CR LF goes first; otherwise its CR would become a second line break.
        texto = Substituir(texto, "\r\n", "\n");
        texto = Substituir(texto, "\r", "\n");
        if (quebraLinha != "\n") texto = Substituir(texto, "\n", quebraLinha);
    }
    return texto;
}

bool DataVazia(platform::TDateTime dt) {
    // The whole part holds the day, so 0.75, 18:00 on the zero date, still counts as empty.
    return std::trunc(dt) == 0;
}

bool HoraVazia(platform::TDateTime dt) {
    platform::PartesDataHora p = platform::DecodeDateTime(dt);
    return p.hora == 0 && p.minuto == 0 && p.segundo == 0;
}

std::string SemCaracteresDeControle(std::string_view t) {
    std::string r;
    r.reserve(t.size());
    for (size_t i = 0; i < t.size(); ++i) {
        // 0xC2 also begins printable characters, so the byte after it decides: C2 85 is dropped
        // whole, while C2 A7 is kept.
        const auto c = static_cast<unsigned char>(t[i]);
        if (c == '\t' || c == '\n' || c == '\r') {
            r += ' ';
        } else if (c < 0x20 || c == 0x7F) {
            continue;
        } else if (c == 0xC2 && i + 1 < t.size() && static_cast<unsigned char>(t[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(t[i + 1]) <= 0x9F) {
            ++i;  // U+0080 to U+009F
        } else if (c == 0xEF && i + 2 < t.size() && static_cast<unsigned char>(t[i + 1]) == 0xBF &&
                   (static_cast<unsigned char>(t[i + 2]) & 0xFE) == 0xBE) {
            // The mask 0xFE accepts both BE and BF as third byte; all three bytes are skipped so
            // that no broken sequence is left.
            i += 2;  // U+FFFE and U+FFFF, which XML does not allow
        } else {
            r += static_cast<char>(c);
        }
    }
    return r;
}

}  // namespace dfe::campo

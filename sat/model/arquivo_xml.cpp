#include "sat/model/arquivo_xml.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "dfe/campo_util.h"

namespace sat::arquivo {

namespace {

bool UTF8Valido(const std::string& t) {
    size_t i = 0;
    const size_t n = t.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(t[i]);
        size_t extra;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + extra >= n) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const auto d = static_cast<unsigned char>(t[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // Overlong forms, surrogates and code points beyond U+10FFFF.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

// Windows-1252 0x80 to 0x9F; 0 where the code page has no character.
constexpr std::array<uint16_t, 32> kCP1252Alto = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

void AcrescentarUTF8(std::string& r, uint32_t cp) {
    if (cp < 0x80) {
        r += static_cast<char>(cp);
    } else if (cp < 0x800) {
        r += static_cast<char>(0xC0 | (cp >> 6));
        r += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        r += static_cast<char>(0xE0 | (cp >> 12));
        r += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        r += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::string ComoUTF8(const std::string& texto) {
    if (UTF8Valido(texto)) return texto;
    std::string r;
    r.reserve(texto.size() + texto.size() / 8);
    for (char ch : texto) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            r += ch;
        } else if (c < 0xA0) {
            if (uint16_t cp = kCP1252Alto[c - 0x80]) AcrescentarUTF8(r, cp);
        } else {
            AcrescentarUTF8(r, c);
        }
    }
    return r;
}

bool DeclaraUTF8(const std::string& texto) {
    const std::string inicio = dfe::campo::MinusculasAscii(texto.substr(0, 50));
    const size_t enc = inicio.find("encoding");
    return enc != std::string::npos && inicio.find("utf-8", enc) != std::string::npos;
}

std::string SemDeclaracao(const std::string& texto) {
    const size_t i = texto.find_first_not_of(" \t\r\n");
    if (i == std::string::npos || texto.compare(i, 5, "<?xml") != 0) return texto;
    const size_t f = texto.find("?>", i);
    return f == std::string::npos ? texto : texto.substr(f + 2);
}

std::string Ler(const std::string& caminho) {
    std::ifstream f(caminho, std::ios::binary);
    if (!f) throw std::runtime_error("Não foi possível abrir o arquivo " + caminho);
    std::string t((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (t.compare(0, 3, "\xEF\xBB\xBF") == 0) t.erase(0, 3);
    return t;
}

void Gravar(const std::string& caminho, const std::string& conteudo) {
    std::ofstream f(caminho, std::ios::binary | std::ios::trunc);
    if (!f) throw std::runtime_error("Não foi possível criar o arquivo " + caminho);
    f << conteudo;
    f.close();
    if (!f) throw std::runtime_error("Não foi possível gravar o arquivo " + caminho);
}

}  // namespace sat::arquivo

/*
 * Moves document text between disk and memory and brings it to UTF-8. The functions share no state
 * and leave the order of calls to the caller. Ler converts nothing, so its result may still be
 * Windows-1252 until ComoUTF8 runs on it, and Gravar writes the bytes exactly as given.
 */
#include "sat/model/arquivo_xml.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "dfe/campo_util.h"
#include "platform/util/utf8.h"

namespace sat::arquivo {

namespace {

// Windows-1252 0x80 to 0x9F; 0 where the code page has no character.
constexpr std::array<uint16_t, 32> kCP1252Alto = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Handles code points up to 0xFFFF, enough for the table and for single bytes: 0x20AC takes the
// last branch and becomes E2 82 AC.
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
    if (platform::UTF8Valido(texto)) return texto;
    std::string r;
    r.reserve(texto.size() + texto.size() / 8);
    for (char ch : texto) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            r += ch;
        } else if (c < 0xA0) {
            // A byte with no character is dropped: 0x81 finds 0 and adds nothing, while 0x80 finds
            // 0x20AC.
            if (uint16_t cp = kCP1252Alto[c - 0x80]) AcrescentarUTF8(r, cp);
        } else {
            // From 0xA0 up the byte equals its code point: 0xE7 becomes C3 A7.
            AcrescentarUTF8(r, c);
        }
    }
    return r;
}

std::string SemDeclaracao(const std::string& texto) {
    const size_t i = texto.find_first_not_of(" \t\r\n");
    if (i == std::string::npos || texto.compare(i, 5, "<?xml") != 0) return texto;
    const size_t f = texto.find("?>", i);
    // A declaration that never closes leaves the text whole.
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
    // Closing flushes the buffer, so a late write failure shows in the check below; the destructor
    // would swallow it.
    f.close();
    if (!f) throw std::runtime_error("Não foi possível gravar o arquivo " + caminho);
}

}  // namespace sat::arquivo

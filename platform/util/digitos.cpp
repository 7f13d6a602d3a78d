/*
 * Filters, tests and pads digit texts byte by byte with plain ASCII ranges, so the results do not
 * depend on the locale and the bytes of accented UTF-8 letters count as neither letter nor digit.
 */
#include "platform/util/digitos.h"

namespace platform {

namespace {
bool Digito(char c) {
    return c >= '0' && c <= '9';
}
bool Letra(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
}  // namespace

std::string SomenteNumeros(std::string_view texto) {
    std::string out;
    for (char c : texto)
        if (Digito(c)) out += c;
    return out;
}

std::string SomenteLetrasENumeros(std::string_view texto) {
    std::string out;
    for (char c : texto)
        if (Digito(c) || Letra(c)) out += c;
    return out;
}

bool EhNumerico(std::string_view texto) {
    if (texto.empty()) return false;
    for (char c : texto)
        if (!Digito(c)) return false;
    return true;
}

std::string PreencherEsquerda(std::string_view texto, std::size_t largura, char c) {
    // Testing the length first keeps the subtraction below from wrapping. To width 3, "7" becomes
    // "007" and "12345" becomes "123".
    if (texto.size() >= largura) return std::string(texto.substr(0, largura));
    return std::string(largura - texto.size(), c) + std::string(texto);
}

}  // namespace platform

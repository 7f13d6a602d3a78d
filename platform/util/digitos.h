#pragma once
// Small helpers for texts made of digits: tax identifiers, keys, codes.
#include <string>
#include <string_view>

namespace platform {

// Only the characters 0-9 of the text, in order.
std::string SomenteNumeros(std::string_view texto);
// Only the ASCII letters and digits of the text, in order.
std::string SomenteLetrasENumeros(std::string_view texto);
// Not empty and made only of 0-9.
bool EhNumerico(std::string_view texto);
// Left-padded with `c` to `largura`; a longer text keeps its first `largura` characters.
std::string PreencherEsquerda(std::string_view texto, std::size_t largura, char c = '0');

}  // namespace platform

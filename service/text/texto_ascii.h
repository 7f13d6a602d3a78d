#pragma once
// Small text operations of the service core that work on bytes: upper-casing
// touches only the ASCII letters a-z, so UTF-8 text keeps its length and
// positions found in an upper-cased copy hold for the original.
#include <string>
#include <string_view>

namespace service {

std::string MaiusculasAscii(std::string_view texto);
std::string MinusculasAscii(std::string_view texto);
bool IguaisIgnorandoCaixa(std::string_view a, std::string_view b);
// Position of `procurado` at or after `inicio`, ignoring ASCII case; npos when absent.
std::size_t PosIgnorandoCaixa(std::string_view texto, std::string_view procurado,
                              std::size_t inicio = 0);
// Every occurrence, left to right, without overlapping; an empty `de` changes nothing.
std::string SubstituirTudo(std::string_view texto, std::string_view de, std::string_view para);
std::string SubstituirTudoIgnorandoCaixa(std::string_view texto, std::string_view de,
                                         std::string_view para);
// Characters up to the blank (codes 0 to 32) removed at both ends.
std::string Aparar(std::string_view texto);
// Number of UTF-8 characters; the first `n` characters of a UTF-8 text.
std::size_t ContarCaracteres(std::string_view texto);
std::string PrimeirosCaracteres(std::string_view texto, std::size_t n);
// A JSON string literal (with its quotes) whose bytes are all printable
// ASCII: quotes, backslashes, control and non-ASCII characters as \uXXXX
// escapes (surrogate pairs beyond the BMP; a byte that is not UTF-8 as the
// Latin-1 character it would be).
std::string TextoJSON(std::string_view texto);
// "/" + word + "/" occurs in the list ("/103/104/105/"), ignoring case.
bool EstaNaLista(const std::string& palavra, const std::string& lista);

}  // namespace service

#pragma once
// Accent removal and letter-case helpers for UTF-8 text in Portuguese: they
// know the Latin letters (ASCII, Latin-1 and Latin Extended-A); every other
// character passes unchanged.
#include <string>
#include <string_view>

namespace platform {

// Accented Latin letters become their plain letters ("ç" -> "c", "Ã" -> "A",
// "æ" -> "ae"); combining accents are dropped.
std::string RemoverAcentos(std::string_view texto);

std::string ParaMaiusculas(std::string_view texto);
std::string ParaMinusculas(std::string_view texto);

// Equal after both are upper-cased ("são paulo" equals "SÃO PAULO").
bool MesmoTextoSemCaixa(std::string_view a, std::string_view b);

// Leading and trailing blanks and control characters removed.
std::string Aparar(std::string_view texto);

}  // namespace platform

#pragma once
// Small text helpers shared by the field writers and readers of this folder.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/util/data_hora.h"

namespace dfe::campo {

// Blanks and control characters (everything up to ' ') removed at both ends.
std::string Trim(std::string_view t);
std::string TrimRight(std::string_view t);
// TrimRight without the copy: a view of `t`.
std::string_view SemBrancosAoFim(std::string_view t);
// Characters (UTF-8 code points), the unit of the layouts' size limits.
std::size_t Comprimento(std::string_view t);
// Left-padded with '0' to `largura` characters; never cut.
std::string PreencherZeros(std::string_view t, int largura);
// Only the 0-9 characters.
std::string Digitos(std::string_view t);
// Not empty and only 0-9.
bool SoDigitos(std::string_view t);
// ASCII upper case; byte positions stay the same.
std::string MaiusculasAscii(std::string_view t);
std::string MinusculasAscii(std::string_view t);
// Every occurrence of `de` replaced by `para`.
std::string Substituir(std::string texto, std::string_view de, std::string_view para);
// The blank and line-break steps of the field-text filters: runs of blanks
// collapsed to one; in a text that is not blank, CR LF and lone CR made LF and
// every LF replaced by `quebraLinha`.
std::string AjustarEspacosEQuebras(std::string texto, bool retirarEspacos,
                                   bool substituirQuebrasLinha, std::string_view quebraLinha);
// Control characters make a document unreadable (or, as C1 codes, invisible
// noise): tab and line breaks become a blank, the others are dropped, as are
// U+FFFE and U+FFFF, which no XML document may hold.
std::string SemCaracteresDeControle(std::string_view t);
// True when the date part is the zero date (30 December 1899).
bool DataVazia(platform::TDateTime dt);
// True when the time of day is 00:00:00 (milliseconds ignored).
bool HoraVazia(platform::TDateTime dt);

}  // namespace dfe::campo

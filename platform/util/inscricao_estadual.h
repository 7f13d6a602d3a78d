#pragma once
// State registration (Inscrição Estadual) check, with the published size,
// prefix and check-digit rules of each of the 27 states.
#include <string>
#include <string_view>

namespace platform {

// The empty text when `ie` is a valid registration of state `uf` (its
// two-letter abbreviation, any letter case), otherwise the reason. "ISENTO"
// (exempt) is accepted for every state; the mask characters ". - /" and
// blanks are ignored.
std::string VerificarIE(std::string_view ie, std::string_view uf);

}  // namespace platform

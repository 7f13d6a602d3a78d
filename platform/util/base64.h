#pragma once
// Base64 of bytes as they are (standard alphabet, "=" padding, no line breaks).
#include <string>
#include <string_view>

namespace platform {

std::string Base64(const std::string& bytes);

// The bytes of a Base64 text; characters outside the alphabet (line breaks,
// blanks) are skipped and decoding stops at the first "=".
std::string DeBase64(std::string_view texto);
// The same, appended to `destino` (room reserved there beforehand stays used).
void DeBase64Em(std::string_view texto, std::string& destino);

}  // namespace platform

#pragma once
// Base64 of bytes as they are (standard alphabet, "=" padding, no line breaks).
#include <string>
#include <string_view>

namespace platform {

std::string Base64(const std::string& bytes);

// The bytes of a Base64 text; characters outside the alphabet (line breaks,
// blanks) are skipped and decoding stops at the first "=".
std::string DeBase64(std::string_view texto);

}  // namespace platform

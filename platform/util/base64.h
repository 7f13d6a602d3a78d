#pragma once
// Base64 of bytes as they are (standard alphabet, "=" padding, no line breaks).
#include <string>

namespace platform {

std::string Base64(const std::string& bytes);

}  // namespace platform

#pragma once
// Base64 of the service core (standard alphabet, "=" padding).
#include <string>

namespace service {

class TSrvDfeBase64 {
  public:
    // The text in Windows-1252, Base64-encoded.
    static std::string Code64(const std::string& Texto);
    // The decoded bytes as they are (logos, keys: no text conversion);
    // characters outside the alphabet are skipped.
    static std::string Decode64(const std::string& Texto);
};

}  // namespace service

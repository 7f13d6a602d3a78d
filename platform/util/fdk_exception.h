#pragma once
// Base exception of the fiscal-document foundation and its utilities. Every
// failure of the document layers derives from it, so a caller can catch the
// whole family at once.
#include <stdexcept>
#include <string>

namespace platform {

class EFdkException : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A configuration or stored value that names no member of its enumeration.
class EFdkConversaoEnumeradoException : public EFdkException {
  public:
    using EFdkException::EFdkException;
};

}  // namespace platform

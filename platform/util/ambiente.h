#pragma once
// Settings that come from the environment: the value, or the default when the
// variable is unset or empty.
#include <cstdlib>
#include <string>

namespace platform {

inline std::string ValorAmbiente(const char* nome, const std::string& padrao = "") {
    const char* v = std::getenv(nome);
    return v && *v ? std::string(v) : padrao;
}

}  // namespace platform

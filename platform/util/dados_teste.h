#pragma once
// Sample files under tests/data, for the unit tests of every library. The
// tree is TOVRIN_SOURCE_DIR when set, else the checkout this header is in.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace platform::teste {

inline std::string CaminhoDados(const std::string& relativo) {
    const char* raiz = std::getenv("TOVRIN_SOURCE_DIR");
    std::filesystem::path base =
        raiz ? std::filesystem::path(raiz)
             : std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
    return (base / "tests/data" / relativo).string();
}

// The whole file; empty when it cannot be read.
inline std::string LerDados(const std::string& relativo) {
    std::ifstream f(CaminhoDados(relativo), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

}  // namespace platform::teste

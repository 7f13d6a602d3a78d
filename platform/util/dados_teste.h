#pragma once
// Sample files under tests/data, for the unit tests of every library. The
// tree is TOVRIN_SOURCE_DIR from the environment when set, else the source
// tree the test was built from (a cached build may see __FILE__ as relative).
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace platform::teste {

inline std::string CaminhoDados(const std::string& relativo) {
    const char* raiz = std::getenv("TOVRIN_SOURCE_DIR");
#ifdef TOVRIN_SOURCE_DIR
    const char* construcao = TOVRIN_SOURCE_DIR;
#else
    const char* construcao = nullptr;
#endif
    std::filesystem::path base =
        raiz         ? std::filesystem::path(raiz)
        : construcao ? std::filesystem::path(construcao)
                     : std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
    return (base / "tests/data" / relativo).string();
}

// The whole file; empty when it cannot be read.
inline std::string LerDados(const std::string& relativo) {
    std::ifstream f(CaminhoDados(relativo), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

}  // namespace platform::teste

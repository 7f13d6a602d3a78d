// libFuzzer target of the canonicaliser's one pass over the text, against
// libxml2: whatever text the pass takes, libxml2 reads it too and gives the
// same canonical form, scope element and signature flag (the checks of
// tests/support/conferir_c14n.h). The signed element is the one with the
// first Id value in the text; the scope is chosen by the input's length.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/conferir_c14n.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    const std::string xml(reinterpret_cast<const char*>(dados), tamanho);
    std::string valor;
    if (const std::size_t a = xml.find("Id=\""); a != std::string::npos) {
        const std::size_t b = xml.find('"', a + 4);
        if (b != std::string::npos) valor = xml.substr(a + 4, b - a - 4);
    }
    static const char* const kEscopos[] = {"", "NFe", "infNFe", "det", "evento"};
    const auto c = testes::ConferirCanonizacaoDoTexto(xml, "Id", valor, kEscopos[tamanho % 5]);
    if (!c.erro.empty()) {
        std::fprintf(stderr, "%s\n", c.erro.c_str());
        std::abort();
    }
    return 0;
}

#include "service/text/texto_ascii.h"

#include <gtest/gtest.h>

namespace service {
namespace {

TEST(PosIgnorandoCaixa, PrimeiraOcorrenciaAPartirDoInicio) {
    constexpr auto npos = std::string_view::npos;
    const std::string bytes = "\xC3\xA7<A>\xC3\xA7";
    struct Caso {
        std::string_view texto, procurado;
        std::size_t inicio, esperado;
    } casos[] = {
        {"<doc><CNPJ>1</cnpj>", "</CNPJ>", 0, 12},
        {"<doc><CNPJ>1</cnpj>", "<cnpj>", 0, 5},
        {"<doc><CNPJ>1</cnpj>", "<cnpj>", 6, npos},
        {"xAMP;amp;", "amp;", 0, 1},
        {"xAMP;amp;", "amp;", 2, 5},
        {"abc", "ABC", 0, 0},
        {"abc", "bc", 3, npos},
        {"abc", "c", 2, 2},
        {"abc", "c", 9, npos},
        {"ab", "abc", 0, npos},
        {"abc", "", 0, npos},
        {"a[b{c", "{C", 0, 3},  // '[' and '{' are not 'A' and 'B' in another case
        {"a[b", "a{", 0, npos},
        {bytes, "<a>", 0, 2},
        {bytes, "\xC3\xA7", 1, 5},
    };
    for (const auto& c : casos)
        EXPECT_EQ(PosIgnorandoCaixa(c.texto, c.procurado, c.inicio), c.esperado)
            << c.texto << " / " << c.procurado << " @" << c.inicio;
}

}  // namespace
}  // namespace service

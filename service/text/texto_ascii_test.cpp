/*
 * Checks the case-insensitive search, the JSON quoting and the slash-separated list lookup against
 * fixed inputs and results. The first two run through tables of cases, so a new case is one more
 * row.
 */
#include "service/text/texto_ascii.h"

#include <gtest/gtest.h>

namespace service {
namespace {

TEST(PosIgnorandoCaixa, PrimeiraOcorrenciaAPartirDoInicio) {
    constexpr auto npos = std::string_view::npos;
    // Two-byte characters surround the tag, which shows that positions count bytes: "<A>" is at 2
    // and the second "ç" at 5.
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
    // EXPECT_EQ lets the remaining rows run after a mismatch, and the streamed texts tell which
    // row failed.
    for (const auto& c : casos)
        EXPECT_EQ(PosIgnorandoCaixa(c.texto, c.procurado, c.inicio), c.esperado)
            << c.texto << " / " << c.procurado << " @" << c.inicio;
}

TEST(TextoJSON, SoAsciiImprimivelComEscapes) {
    struct Caso {
        std::string texto, esperado;
    } casos[] = {
        {"", "\"\""},
        {"abc 123", "\"abc 123\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"l1\nl2\t\x01\x7f", "\"l1\\u000al2\\u0009\\u0001\\u007f\""},
        {"ação", "\"a\\u00e7\\u00e3o\""},
        {"€", "\"\\u20ac\""},
        {"\xf0\x9f\x98\x80", "\"\\ud83d\\ude00\""},  // beyond the BMP: a surrogate pair
        {"a\xe7o", "\"a\\u00e7o\""},                 // Windows-1252 byte, not UTF-8
        {"\xc0\xaf", "\"\\u00c0\\u00af\""},          // overlong: byte by byte
        {"\xe2\x82", "\"\\u00e2\\u0082\""},          // cut short
    };
    // The results are plain ASCII, so every non-ASCII input must appear as escapes.
    for (const auto& c : casos) EXPECT_EQ(TextoJSON(c.texto), c.esperado) << c.texto;
}

TEST(EstaNaLista, PalavraEntreBarrasIgnorandoCaixa) {
    EXPECT_TRUE(EstaNaLista("104", "/103/104/105/"));
    // "10" begins all three entries but equals none of them.
    EXPECT_FALSE(EstaNaLista("10", "/103/104/105/"));
    EXPECT_TRUE(EstaNaLista("abc", "/X/ABC/"));
}

}  // namespace
}  // namespace service

/*
 * Tests the format check and the prefix check separately. The first table pairs numbers with the
 * exact message expected, an empty one meaning valid, and the second test concentrates on numbers
 * whose prefix decides the result.
 */
#include "platform/util/gtin.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(GtinTest, DigitoEFormato) {
    // The twelve-digit 789100031550 has an accepted length, so it gets as far as the check digit,
    // where 7 is computed against the final 0. The neighbours with 11 and 15 digits stop at the
    // length message.
    struct {
        const char* gtin;
        const char* erro;
    } casos[] = {
        {"7891000315507", ""},   // GTIN-13
        {"96385074", ""},        // GTIN-8
        {"036000291452", ""},    // GTIN-12 (UPC-A)
        {"17891000315504", ""},  // GTIN-14
        {"7891000315508", "Código GTIN inválido."},
        {"96385075", "Código GTIN inválido."},
        {"789100031550", "Código GTIN inválido."},
        {"78910003155", "Código GTIN inválido, o código GTIN deve ter 8, 12, 13 ou 14 caracteres."},
        {"789100031550712",
         "Código GTIN inválido, o código GTIN deve ter 8, 12, 13 ou 14 caracteres."},
        {"SEM GTIN", "Código GTIN inválido, o código GTIN deve conter somente números."},
        {"", "Código GTIN inválido, o código GTIN deve conter somente números."},
    };
    for (const auto& c : casos) EXPECT_EQ(VerificarGTIN(c.gtin), c.erro) << c.gtin;
    EXPECT_EQ(DigitoGTIN("789100031550"), 7);
}

TEST(GtinTest, Prefixos) {
    EXPECT_EQ(VerificarPrefixoGTIN("7891000315507"), "");   // Brazil
    EXPECT_EQ(VerificarPrefixoGTIN("4006381333931"), "");   // Germany
    EXPECT_EQ(VerificarPrefixoGTIN("036000291452"), "");    // UPC, United States
    EXPECT_EQ(VerificarPrefixoGTIN("17891000315504"), "");  // packaging indicator ignored
    EXPECT_EQ(VerificarPrefixoGTIN("96385074"), "");
    // The refused prefixes here carry correct check digits, so the table lookup is what rejects
    // them: 200 and 140 fall between 139 and 300, and 980 lies past 979.
    EXPECT_EQ(VerificarPrefixoGTIN("2000000000008"),
              "Prefixo do código GTIN inválido.");  // restricted
    EXPECT_EQ(VerificarPrefixoGTIN("9800000000007"),
              "Prefixo do código GTIN inválido.");  // refund receipt
    EXPECT_EQ(VerificarPrefixoGTIN("1400000000007"),
              "Prefixo do código GTIN inválido.");  // unassigned
    EXPECT_EQ(VerificarPrefixoGTIN("20000004"), "Prefixo do código GTIN inválido.");
    // Prefix 789 is listed, but the check-digit error is found first and returned.
    EXPECT_EQ(VerificarPrefixoGTIN("7891000315508"), "Código GTIN inválido.");
}

}  // namespace
}  // namespace platform

/*
 * Exercises the CNPJ and CPF functions with known numbers: first the validators through tables of
 * value and expected message, then the choice by length, the computed check digits and the display
 * forms. Messages are compared in full, so rewording one breaks these tests.
 */
#include "platform/util/cnpj_cpf.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

struct Caso {
    const char* valor;
    const char* erro;  // "" when valid
};

TEST(CnpjCpfTest, CNPJNumericoEAlfanumerico) {
    // A character counts as its code less 48, so 'A' is 17 and 'a' is 49; that is why the
    // lower-case copy of a valid number fails.
    const Caso casos[] = {
        {"11.222.333/0001-81", ""},
        {"11222333000181", ""},
        {"12.ABC.345/01DE-35", ""},  // alphanumeric form
        {"A1B2C3D4E5F668", ""},
        {"11222333000182", "Dígito verificador do CNPJ inválido."},
        {"12ABC34501DE36", "Dígito verificador do CNPJ inválido."},
        {"12ABC34501DEA5", "Dígito verificador do CNPJ inválido."},  // check digits are numbers
        {"12abc34501de35",
         "Dígito verificador do CNPJ inválido."},  // lower case counts differently
        {"00000000000000", "CNPJ inválido."},
        {"1122233300018", "CNPJ deve ter 14 caracteres."},
        {"112223330001810", "CNPJ deve ter 14 caracteres."},
        {"", "CNPJ deve ter 14 caracteres."},
        {"11222333#00181", "CNPJ deve conter somente letras e dígitos."},
    };
    for (const auto& c : casos) EXPECT_EQ(VerificarCNPJ(c.valor), c.erro) << c.valor;
}

TEST(CnpjCpfTest, CPF) {
    // The repeated-digit rows have correct check digits and fail only by the explicit rule against
    // them.
    const Caso casos[] = {
        {"529.982.247-25", ""},
        {"12345678909", ""},
        {"52998224726", "Dígito verificador do CPF inválido."},
        {"11111111111", "CPF inválido."},
        {"00000000000", "CPF inválido."},
        {"5299822472", "CPF deve ter 11 dígitos."},
        {"5299822472A", "CPF deve conter somente dígitos."},
    };
    for (const auto& c : casos) EXPECT_EQ(VerificarCPF(c.valor), c.erro) << c.valor;
}

TEST(CnpjCpfTest, CNPJouCPFPeloTamanho) {
    EXPECT_EQ(VerificarCNPJouCPF("529.982.247-25"), "");
    EXPECT_EQ(VerificarCNPJouCPF("11222333000181"), "");
    EXPECT_EQ(VerificarCNPJouCPF("52998224726"), "Dígito verificador do CPF inválido.");
    // Three characters are not 11, so the text is judged as a CNPJ and gets that message.
    EXPECT_EQ(VerificarCNPJouCPF("123"), "CNPJ deve ter 14 caracteres.");
}

TEST(CnpjCpfTest, DigitosCalculados) {
    // With weights 5 down to 2, then 9 down to 2, the sum is 102; 102 mod 11 is 3, and 11 - 3
    // gives the 8.
    EXPECT_EQ(DigitosCNPJ("112223330001"), "81");
    EXPECT_EQ(DigitosCNPJ("12ABC34501DE"), "35");
    EXPECT_EQ(DigitosCPF("529982247"), "25");
}

TEST(CnpjCpfTest, Formatos) {
    EXPECT_EQ(FormatarCNPJ("11222333000181"), "11.222.333/0001-81");
    EXPECT_EQ(FormatarCNPJ("12ABC34501DE35"), "12.ABC.345/01DE-35");
    // Thirteen characters: a zero is put on the left before the mask is applied.
    EXPECT_EQ(FormatarCNPJ("1222333000181"), "01.222.333/0001-81");
    EXPECT_EQ(FormatarCPF("52998224725"), "529.982.247-25");
    EXPECT_EQ(FormatarCNPJouCPF("529.982.247-25"), "529.982.247-25");
    EXPECT_EQ(FormatarCNPJouCPF("11222333000181"), "11.222.333/0001-81");
    EXPECT_EQ(FormatarCNPJouCPF("12-34"), "12-34");
}

}  // namespace
}  // namespace platform

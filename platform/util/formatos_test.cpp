/*
 * Checks the rounding, number patterns, parsing and date conversions that work under the default
 * Brazilian settings, along with the Currency arithmetic beneath them. Table-driven cases give an
 * input and its exact expected text, so a change in rounding, grouping or sign handling shows up
 * as a text difference. Parsing is tested for accepted and refused input, through the throwing,
 * Try and Def forms.
 */
#include "platform/util/formatos.h"

#include <gtest/gtest.h>

#include <cmath>

namespace platform {
namespace {

// Besides ties, the table covers a carry that adds a digit (9.9995 to three places becomes 10.000)
// and a negative that loses its sign because it is written as zero (-0.004).
TEST(Currency, ArredondaMetadeParaLongeDoZero) {
    struct Caso {
        double valor;
        int casas;
        const char* esperado;
    } casos[] = {
        {1.005, 2, "1.01"},
        {-1.005, 2, "-1.01"},
        {2.5, 0, "3"},
        {-2.5, 0, "-3"},
        {0.125, 2, "0.13"},
        {0.124999, 2, "0.12"},
        {9.9995, 3, "10.000"},
        {-0.004, 2, "0.00"},
        {12, 2, "12.00"},
        {0.1 + 0.2, 10, "0.3000000000"},
        {1e-11, 10, "0.0000000000"},
        {5e-11, 10, "0.0000000001"},
        {123456.789, 1, "123456.8"},
        {NAN, 2, "0.00"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(FormatarDecimal(c.valor, c.casas), c.esperado) << c.valor << " " << c.casas;

    // Bruto counts ten-thousandths: 1.00005 is 10000.5 of them, and the tie goes away from zero to
    // 10001.
    EXPECT_EQ(Currency::DeDouble(1.00005).Bruto(), 10001);
    EXPECT_EQ(Currency::DeDouble(-1.00005).Bruto(), -10001);
    EXPECT_EQ(Currency::DeDouble(0.1 + 0.2).Bruto(), 3000);
    Currency c = Currency::DeBruto(123455);  // 12.3455
    EXPECT_EQ(c.ParaTexto(3), "12.346");
    EXPECT_EQ((-c).ParaTexto(3, ','), "-12,346");
    EXPECT_EQ(c.ParaTexto(0), "12");
    EXPECT_EQ(c.ParaTexto(10), "12.3455000000");
    // INT64_MIN has no positive counterpart in 64 bits, so writing it by negating first would
    // overflow.
    EXPECT_EQ(Currency::DeBruto(INT64_MIN).ParaTexto(4), "-922337203685477.5808");
    // Products round to the fourth place the same way.
    EXPECT_EQ((Currency::DeBruto(15) * Currency::DeBruto(5000)).Bruto(),
              8);  // 0.0015 * 0.5 = 0.00075
    // -15 * 5000 / 10000 is -7.5, which rounds to -8.
    EXPECT_EQ((Currency::DeBruto(-15) * Currency::DeBruto(5000)).Bruto(), -8);
    EXPECT_EQ((Currency(10) / Currency(3)).Bruto(), 33333);
    EXPECT_THROW(Currency(1) / Currency(0), std::domain_error);
}

// In "0.00##" two decimals are required and two more optional. A negative section supplies its own
// mark, so -2 prints as "(2,00)" without a minus.
TEST(Formatos, PadroesDeNumeroBrasileiros) {
    struct Caso {
        const char* formato;
        double valor;
        const char* esperado;
    } casos[] = {
        {"#,##0.00", 1234567.891, "1.234.567,89"},
        {"#,##0.00", -0.005, "-0,01"},
        {"#,##0.00", 0, "0,00"},
        {"###,##0", 1234, "1.234"},
        {"0.00##", 1.5, "1,50"},
        {"0.00##", 1.23456, "1,2346"},
        {"00000-000", 93800000, "93800-000"},
        {"R$ #,##0.00", 5, "R$ 5,00"},
        {"#.##", 0.5, ",5"},
        {"0.00;(0.00);zero", -2, "(2,00)"},
        {"0.00;(0.00);zero", 0, "zero"},
        {"000", 7, "007"},
    };
    for (const auto& c : casos) EXPECT_EQ(FormatFloat(c.formato, c.valor), c.esperado) << c.formato;
    EXPECT_EQ(FormatCurr("#,##0.00", Currency::DeBruto(-12345678)), "-1.234,57");
    EXPECT_EQ(FloatToStr(1234.5), "1234,5");
    // The sum is 0.30000000000000004 as a double; fifteen significant digits drop the tail.
    EXPECT_EQ(FloatToStr(0.1 + 0.2), "0,3");
    EXPECT_EQ(CurrToStr(Currency::DeBruto(15000)), "1,5");
}

TEST(Formatos, LeituraDeNumeros) {
    EXPECT_DOUBLE_EQ(StrToFloat(" 1234,5 "), 1234.5);
    EXPECT_DOUBLE_EQ(StrToFloat("-1,5E2"), -150);
    EXPECT_DOUBLE_EQ(StrToFloat("1.5", FormatSettings{.DecimalSeparator = '.'}), 1.5);
    // "1e" has no exponent digits and "," has no digits at all, so both fail like plain words.
    for (const char* ruim : {"", "1.234,5", "1,2,3", "abc", "1e", ","}) {
        double v;
        EXPECT_FALSE(TryStrToFloat(ruim, v)) << ruim;
    }
    // A try block is used because the message is compared too; FAIL catches a call that returns
    // normally.
    try {
        StrToFloat("x");
        FAIL();
    } catch (const ConvertError& e) {
        EXPECT_STREQ(e.what(), "'x' não é um valor de ponto flutuante válido");
    }
    EXPECT_EQ(StrToCurr("1,23456").Bruto(), 12346);
    // -12345.5 ten-thousandths is a tie and goes to -12346.
    EXPECT_EQ(StrToCurr("-1,23455").Bruto(), -12346);
    EXPECT_EQ(StrToIntDef(" 42 ", 0), 42);
    EXPECT_EQ(StrToIntDef("$1F", 0), 31);
    EXPECT_EQ(StrToIntDef("4.2", -1), -1);
    // Above the int maximum of 2147483647, so the default comes back instead of a wrapped value.
    EXPECT_EQ(StrToIntDef("3000000000", -1), -1);
    EXPECT_EQ(StrToInt64("-9223372036854775808"), INT64_MIN);
}

TEST(Formatos, DatasBrasileiras) {
    TDateTime dt = EncodeDateTime(2024, 3, 5, 14, 7, 9);
    EXPECT_EQ(DateToStr(dt), "05/03/2024");
    EXPECT_EQ(DateTimeToStr(dt), "05/03/2024 14:07:09");
    EXPECT_EQ(DateTimeToStr(EncodeDate(2024, 3, 5)), "05/03/2024");
    EXPECT_DOUBLE_EQ(StrToDateTime("05/03/2024 14:07:09"), dt);
    EXPECT_DOUBLE_EQ(StrToDateTime("5/3/24"), EncodeDate(2024, 3, 5));
    EXPECT_DOUBLE_EQ(StrToTime("14:07"), EncodeTime(14, 7, 0));
    // The slashes in the pattern stand for DateSeparator, so this reads and writes 2024-03-05.
    FormatSettings iso{.DateSeparator = '-', .ShortDateFormat = "yyyy/mm/dd"};
    EXPECT_DOUBLE_EQ(StrToDate("2024-03-05", iso), EncodeDate(2024, 3, 5));
    EXPECT_EQ(DateToStr(dt, iso), "2024-03-05");
    TDateTime v;
    EXPECT_FALSE(TryStrToDateTime("31/02/2024", v));
    EXPECT_FALSE(TryStrToDateTime("05/03/2024 25:00", v));
    EXPECT_THROW(StrToDate("2024"), ConvertError);
    EXPECT_DOUBLE_EQ(DateOf(dt), EncodeDate(2024, 3, 5));
    // Splitting the time off a full date can disturb the last bits, hence a tolerance.
    EXPECT_NEAR(TimeOf(dt), EncodeTime(14, 7, 9), 1e-9);
}

}  // namespace
}  // namespace platform

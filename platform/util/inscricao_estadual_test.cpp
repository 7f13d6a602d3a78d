#include "platform/util/inscricao_estadual.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

struct CasoIE {
    const char* uf;
    const char* ie;
    bool valida;
};

// Valid examples are the published samples of each state's rule (mask kept
// where the samples show one); the invalid ones change a check digit, the
// prefix or the size.
constexpr CasoIE kCasos[] = {
    {"AC", "01.004.823/001-12", true},
    {"AC", "0100482300113", false},
    {"AC", "0200482300112", false},  // must start with 01
    {"AL", "240000048", true},
    {"AL", "240000049", false},
    {"AL", "241000048", false},  // company type 1 does not exist
    {"AP", "030123459", true},
    {"AP", "030123458", false},
    {"AP", "030170012", false},
    {"AM", "99.999.999-0", true},
    {"AM", "999999991", false},
    {"BA", "123456-63", true},   // eight digits, modulus 10
    {"BA", "612345-57", true},   // eight digits, modulus 11
    {"BA", "1000003-06", true},  // nine digits, second digit picks the modulus
    {"BA", "12345664", false},
    {"BA", "100000307", false},
    {"CE", "06000001-5", true},
    {"CE", "060000016", false},
    {"DF", "07300001001-09", true},
    {"DF", "0730000100108", false},
    {"DF", "0930000100109", false},
    {"ES", "999999990", true},
    {"ES", "999999991", false},
    {"GO", "10.987.654-7", true},
    {"GO", "109876548", false},
    {"GO", "120000001", false},  // prefix 12 is not Goiás
    {"GO", "110944020", true},   // the registration that accepts 0 or 1
    {"GO", "110944021", true},
    {"MA", "12000038-5", true},
    {"MA", "120000386", false},
    {"MT", "0013000001-9", true},
    {"MT", "130000019", true},  // shorter forms are padded with zeros
    {"MT", "00130000018", false},
    {"MS", "283115947", true},
    {"MS", "283115948", false},
    {"MS", "183115947", false},
    {"MG", "062.307.904/0081", true},
    {"MG", "0623079040082", false},
    {"MG", "0623079040181", false},
    {"PA", "15-999999-5", true},
    {"PA", "159999996", false},
    {"PB", "06000001-5", true},
    {"PB", "060000016", false},
    {"PR", "123.45678-50", true},
    {"PR", "1234567851", false},
    {"PE", "0321418-40", true},
    {"PE", "032141841", false},
    {"PE", "18.1.001.0000004-9", true},  // former fourteen-digit form
    {"PE", "18100100000048", false},
    {"PI", "012345679", false},  // must start with 19
    {"PI", "193016567", true},
    {"PI", "193016568", false},
    {"RJ", "99.999.99-3", true},
    {"RJ", "99999994", false},
    {"RN", "20.040.040-1", true},
    {"RN", "20.0.040.040-0", true},
    {"RN", "200400402", false},
    {"RS", "224/3658792", true},
    {"RS", "2243658793", false},
    {"RO", "0000000062521-3", true},
    {"RO", "101.62521-3", true},  // the form used before 2000
    {"RO", "00000000625214", false},
    {"RR", "24006628-1", true},
    {"RR", "240066282", false},
    {"SC", "251.040.852", true},
    {"SC", "251040853", false},
    {"SP", "110.042.490.114", true},
    {"SP", "110042490115", false},
    {"SP", "110042491114", false},
    {"SP", "P-01100424.3/002", true},  // rural producer
    {"SP", "P-01100424.4/002", false},
    {"SE", "27123456-3", true},
    {"SE", "271234564", false},
    {"TO", "29.01.022783-6", true},   // former eleven-digit form
    {"TO", "29.04.022783-6", false},  // 04 is not a company type
    {"TO", "290227836", true},
    {"TO", "290227837", false},
};

TEST(InscricaoEstadualTest, RegraDeCadaEstado) {
    for (const auto& c : kCasos) {
        const std::string erro = VerificarIE(c.ie, c.uf);
        EXPECT_EQ(erro.empty(), c.valida) << c.uf << " " << c.ie << ": " << erro;
    }
}

TEST(InscricaoEstadualTest, TodosOsEstadosTemRegra) {
    const char* ufs[] = {"AC", "AL", "AP", "AM", "BA", "CE", "DF", "ES", "GO",
                         "MA", "MT", "MS", "MG", "PA", "PB", "PR", "PE", "PI",
                         "RJ", "RN", "RS", "RO", "RR", "SC", "SP", "SE", "TO"};
    for (const char* uf : ufs) {
        EXPECT_EQ(VerificarIE("ISENTO", uf), "") << uf;
        EXPECT_NE(VerificarIE("1", uf), "") << uf;
    }
}

TEST(InscricaoEstadualTest, EntradasRecusadas) {
    EXPECT_EQ(VerificarIE("110.042.490.114", "sp"), "");  // any letter case for the state
    EXPECT_EQ(VerificarIE(" isento ", "RJ"), "");
    EXPECT_EQ(VerificarIE("110042490114", "XX"), "UF inválida: XX");
    EXPECT_EQ(VerificarIE("110042490114", ""), "UF inválida: ");
    EXPECT_EQ(VerificarIE("", "SP"), "Inscrição Estadual não informada.");
    EXPECT_EQ(VerificarIE("11004249011A", "SP"), "Inscrição Estadual deve conter somente dígitos.");
    EXPECT_EQ(VerificarIE("P011004243002", "RJ"),
              "Inscrição Estadual deve conter somente dígitos.");
    EXPECT_EQ(VerificarIE("110042490115", "SP"), "Inscrição Estadual inválida para SP.");
}

}  // namespace
}  // namespace platform

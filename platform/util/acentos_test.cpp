/*
 * Checks the text helpers with Portuguese samples, letters from other Latin alphabets, and input
 * that must come through unchanged.
 */
#include "platform/util/acentos.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(AcentosTest, RemoverAcentos) {
    EXPECT_EQ(RemoverAcentos("Ação São João ÇÃÕÉÊÍÓÔÚÜ àâãéêíóôõúüç ñÑ"),
              "Acao Sao Joao CAOEEIOOUU aaaeeiooouuc nN");
    // One letter may become two, and Ł and ź exercise the Latin Extended-A part of the table.
    EXPECT_EQ(RemoverAcentos("Æsir straße Łódź"), "AEsir strasse Lodz");
    EXPECT_EQ(RemoverAcentos("Sa\xCC\x83o"), "Sao");  // combining tilde
    // Characters outside the Latin letters and broken bytes pass unchanged.
    EXPECT_EQ(RemoverAcentos("R$ 10,00 € ° ª 日本"), "R$ 10,00 € ° ª 日本");
    // A lead byte with nothing after it is kept, not dropped.
    EXPECT_EQ(RemoverAcentos("a\xC3"), "a\xC3");
    EXPECT_EQ(RemoverAcentos(""), "");
}

TEST(AcentosTest, LetrasMaiusculasEMinusculas) {
    // ÿ is the Latin-1 letter whose capital lies outside that block.
    EXPECT_EQ(ParaMaiusculas("são paulo ação ÿ"), "SÃO PAULO AÇÃO Ÿ");
    EXPECT_EQ(ParaMinusculas("SÃO PAULO AÇÃO Ł"), "são paulo ação ł");
    EXPECT_EQ(ParaMaiusculas("10part x€"), "10PART X€");
    EXPECT_TRUE(MesmoTextoSemCaixa("Município", "MUNICÍPIO"));
    // Only case is ignored; an accent still makes texts differ.
    EXPECT_FALSE(MesmoTextoSemCaixa("Municipio", "MUNICÍPIO"));
}

TEST(AcentosTest, Aparar) {
    EXPECT_EQ(Aparar("  \t7 \r\n"), "7");
    EXPECT_EQ(Aparar("   "), "");
    EXPECT_EQ(Aparar("a b"), "a b");
}

}  // namespace
}  // namespace platform

/*
 * Checks the searches by code and by name and the state lookups against the real built-in table,
 * not a sample. The expected codes, names and counts therefore follow its data, and a change to
 * the table may require changing them.
 */
#include "platform/util/municipios.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

const TFdkIBGE& ibge = TFdkIBGE::Instancia();

TEST(MunicipiosTest, BuscaPorCodigo) {
    const auto sp = ibge.BuscarPorCodigo(3550308);
    ASSERT_EQ(sp.size(), 1u);
    EXPECT_EQ(sp[0].Municipio, "São Paulo");
    EXPECT_EQ(sp[0].UF, "SP");
    EXPECT_EQ(sp[0].CodUF, 35);
    EXPECT_EQ(sp[0].FusoHorario, "America/Sao_Paulo");
    EXPECT_EQ(ibge.BuscarPorCodigo(5300108)[0].Municipio, "Brasília");
    // One above an existing code: the binary search stops at a neighbour, which must not be
    // returned.
    EXPECT_TRUE(ibge.BuscarPorCodigo(3550309).empty());
    EXPECT_TRUE(ibge.BuscarPorCodigo(0).empty());
    EXPECT_EQ(ibge.Count(), 5571u);
}

TEST(MunicipiosTest, BuscaPorNomeSemAcentoNemCaixa) {
    // Lower case, a missing accent and a double blank must all vanish in the normalisation; the
    // state is accepted in lower case too.
    const auto exata = ibge.BuscarPorNome("sao  paulo", "sp", true);
    ASSERT_EQ(exata.size(), 1u);
    EXPECT_EQ(exata[0].CodMunicipio, 3550308);

    // Without `exata`, the exact name comes first, then the names holding it
    // ("Águas de São Pedro" has a lower code than "São Pedro").
    const auto varias = ibge.BuscarPorNome("sao pedro", "SP");
    ASSERT_EQ(varias.size(), 3u);
    EXPECT_EQ(varias[0].Municipio, "São Pedro");
    EXPECT_EQ(varias[1].Municipio, "Águas de São Pedro");
    EXPECT_EQ(varias[2].Municipio, "São Pedro do Turvo");
    EXPECT_EQ(ibge.BuscarPorNome("sao pedro", "SP", true).size(), 1u);

    // The same name in several states.
    const auto todas = ibge.BuscarPorNome("Bom Jesus", "", true);
    EXPECT_GT(todas.size(), 1u);

    // Three ways to find nothing: a city of another state, an unknown state, and an empty name.
    EXPECT_TRUE(ibge.BuscarPorNome("Curitiba", "SP").empty());
    EXPECT_TRUE(ibge.BuscarPorNome("Curitiba", "XX").empty());
    EXPECT_TRUE(ibge.BuscarPorNome("", "PR").empty());
    EXPECT_EQ(ibge.BuscarPorNome("CURITIBA", "PR")[0].CodMunicipio, 4106902);
}

TEST(MunicipiosTest, Estados) {
    EXPECT_EQ(TFdkIBGE::SiglaUF(53), "DF");
    EXPECT_EQ(TFdkIBGE::NomeUF(32), "Espírito Santo");
    EXPECT_EQ(TFdkIBGE::SiglaUF(99), "");
    EXPECT_EQ(TFdkIBGE::CodigoUF("rs"), 43);
    EXPECT_EQ(TFdkIBGE::CodigoUF("EX"), 0);
}

}  // namespace
}  // namespace platform

/*
 * Runs tables of values through the two path validators, comparing each verdict with the expected
 * one and printing the value on a mismatch.
 */
#include "platform/util/caminhos.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

struct Caso {
    const char* valor;
    bool valido;
};

TEST(CaminhosTest, DocumentoParaCaminho) {
    const Caso casos[] = {
        {"11222333000181", true},  {"12ABC34501DE35", true},
        {"12abc34501de35", true},  {"12345678901", true},
        {"1234567890A", false},    {"12ABC34501DE3A", false},
        {"11222333/00181", false}, {"..222333000181", false},
        {"1122233300018", false},  {"", false},
    };
    for (const Caso& c : casos) EXPECT_EQ(DocumentoValidoParaCaminho(c.valor), c.valido) << c.valor;
}

TEST(CaminhosTest, IdParaCaminho) {
    // The empty id is expected to pass. The last value ends in a two-byte UTF-8 letter, refused
    // because the check goes byte by byte and takes ASCII only.
    const Caso casos[] = {
        {"", true},     {"abc-1_2.x", true}, {".oculto", false}, {"..", false},
        {"a/b", false}, {"a\\b", false},     {"a b", false},     {"nota\xC3\xA7", false},
    };
    for (const Caso& c : casos) EXPECT_EQ(IdValidoParaCaminho(c.valor), c.valido) << c.valor;
}

}  // namespace
}  // namespace platform

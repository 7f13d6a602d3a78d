/*
 * Runs GetDestinatariosEmail over a table of texts and compares whole lists, so the order of items
 * and the empty ones count too.
 */
#include "service/decoding/destinatarios_email.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace service {
namespace {

TEST(DestinatariosEmail, SeparadosPorPontoEVirgulaOuBrancos) {
    struct Caso {
        const char* texto;
        std::vector<std::string> itens;
    } casos[] = {
        {"a@x.com;b@y.com", {"a@x.com", "b@y.com"}},
        {" a@x.com ; b@y.com ", {"a@x.com", "b@y.com"}},
        {"a@x.com b@y.com", {"a@x.com", "b@y.com"}},
        {"\"Fulano de Tal <f@x.com>\";b@y.com", {"Fulano de Tal <f@x.com>", "b@y.com"}},
        {"a@x.com;", {"a@x.com", ""}},
        {"a;;b", {"a", "", "b"}},
        {"", {}},
    };
    // EXPECT_EQ lets the later cases run after a failure; the streamed text tells which one
    // failed.
    for (const auto& c : casos) EXPECT_EQ(GetDestinatariosEmail(c.texto), c.itens) << c.texto;
}

}  // namespace
}  // namespace service

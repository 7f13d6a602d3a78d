#include "platform/util/relogio.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

using namespace std::chrono_literals;

// Waits timed by the system (condition variables, the database) last the
// scaled share of the service's duration; real time keeps them whole.
TEST(Relogio, DuracaoEmTempoReal) {
    EXPECT_EQ(RelogioSistema().Real(60s), Relogio::Duracao(60000));
    EXPECT_EQ(RelogioSistema(0.01).Real(60s), Relogio::Duracao(600));
    EXPECT_EQ(RelogioSistema(0.01).Real(300s), Relogio::Duracao(3000));
    // Never shortened to nothing: a time-out of zero would not wait at all.
    EXPECT_EQ(RelogioSistema(0.001).Real(1ms), Relogio::Duracao(1));
    EXPECT_EQ(RelogioSistema(0.01).Real(0ms), Relogio::Duracao(0));
}

// An outside party's deadline: whole at scale 1; a test scale may shorten
// it, but never below the floor, nor a deadline already under the floor.
TEST(Relogio, PrazoExternoNuncaAbaixoDoPiso) {
    struct Caso {
        double escala;
        Relogio::Duracao prazo, piso, esperado;
    } casos[] = {
        {1.0, 60s, 2s, 60s},     {0.01, 60s, 2s, 2s},        {0.05, 60s, 2s, 3s},
        {0.5, 60s, 2s, 30s},     {0.01, 1500ms, 2s, 1500ms}, {0.01, 2s, 2s, 2s},
        {0.0001, 60s, 0ms, 6ms},
    };
    for (const auto& c : casos)
        EXPECT_EQ(RelogioSistema(c.escala).PrazoExterno(c.prazo, c.piso), c.esperado)
            << c.escala << " " << c.prazo.count();
}

// A wait for an outside party keeps its real length under a scaled clock
// (a lower bound only), and still ends as soon as the party is there.
TEST(Relogio, EsperaExternaEmTempoReal) {
    DefinirRelogio(std::make_shared<RelogioSistema>(0.001));
    const auto inicio = std::chrono::steady_clock::now();
    EXPECT_FALSE(AguardarAteExterno(200ms, 20ms, [] { return false; }));
    EXPECT_GE(std::chrono::steady_clock::now() - inicio, 200ms);
    int chamadas = 0;
    EXPECT_TRUE(AguardarAteExterno(60s, 1ms, [&] { return ++chamadas == 3; }));
    EXPECT_EQ(chamadas, 3);
    DefinirRelogio(nullptr);
}

}  // namespace
}  // namespace platform

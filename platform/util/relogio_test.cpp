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

}  // namespace
}  // namespace platform

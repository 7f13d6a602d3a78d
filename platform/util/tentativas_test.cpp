#include "platform/util/tentativas.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/util/relogio_virtual_teste.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

// Records every pause, however short, on virtual time.
class RelogioGravador : public teste::RelogioVirtual {
  public:
    void Dormir(Duracao d) const override {
        RelogioVirtual::Dormir(d);
        todas.push_back(d.count());
    }
    mutable std::vector<long long> todas;
};

class TentativasTeste : public ::testing::Test {
  protected:
    void SetUp() override { DefinirRelogio(relogio); }
    void TearDown() override { DefinirRelogio(nullptr); }
    std::shared_ptr<RelogioGravador> relogio = std::make_shared<RelogioGravador>();
};

// Each caller's count and pauses: passes made, pauses between them (none
// after the last), and whether one was done.
TEST_F(TentativasTeste, PassesEPausasDeCadaForma) {
    struct Caso {
        int passes;
        PausaTentativa pausa;
        int feitoNo;  // the pass that succeeds; 0 for none
        int feitos;
        std::vector<long long> pausas;
        bool resultado;
    } casos[] = {
        {3, PausaTentativa::Crescente(2500), 0, 3, {2500, 5000}, false},
        {3, PausaTentativa::Crescente(2500), 2, 2, {2500}, true},
        {5, PausaTentativa::Fixa(1000), 0, 5, {1000, 1000, 1000, 1000}, false},
        {5, PausaTentativa::Fixa(1000), 1, 1, {}, true},
        {3, PausaTentativa::Crescente(200), 3, 3, {200, 400}, true},
        {4, PausaTentativa::Nenhuma(), 0, 4, {}, false},
        {2, PausaTentativa::Nenhuma(), 2, 2, {}, true},
        // Always one pass, whatever the count.
        {0, PausaTentativa::Fixa(1000), 0, 1, {}, false},
        {-1, PausaTentativa::Fixa(1000), 0, 1, {}, false},
    };
    for (const auto& c : casos) {
        relogio->todas.clear();
        int feitos = 0;
        const bool r = Tentar(c.passes, c.pausa, [&](int k) {
            EXPECT_EQ(k, ++feitos);
            return k == c.feitoNo;
        });
        EXPECT_EQ(feitos, c.feitos) << c.passes << " " << c.feitoNo;
        EXPECT_EQ(relogio->todas, c.pausas) << c.passes << " " << c.feitoNo;
        EXPECT_EQ(r, c.resultado) << c.passes << " " << c.feitoNo;
    }
}

// A pass's own step between passes chooses the pause (none for zero); an
// exception ends the passes at once.
TEST_F(TentativasTeste, EntrePassosEExcecao) {
    std::vector<int> entre;
    Tentar(
        4, PausaTentativa::Crescente(2500), [](int) { return false; },
        [&](int k) {
            entre.push_back(k);
            return k == 2 ? 0ms : PausaTentativa::Crescente(2500).Apos(k);
        });
    EXPECT_EQ(entre, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(relogio->todas, (std::vector<long long>{2500, 7500}));

    relogio->todas.clear();
    int feitos = 0;
    EXPECT_THROW(Tentar(3, PausaTentativa::Fixa(1000),
                        [&](int k) -> bool {
                            ++feitos;
                            if (k == 2) throw std::runtime_error("falha");
                            return false;
                        }),
                 std::runtime_error);
    EXPECT_EQ(feitos, 2);
    EXPECT_EQ(relogio->todas, (std::vector<long long>{1000}));
}

}  // namespace
}  // namespace platform

#pragma once
// Test support only: a clock whose pauses advance its own time at once, and
// that records every pause of a second or more. Outside deadlines run on the
// same virtual time, so a test drives both kinds of wait.
#include <atomic>
#include <chrono>
#include <vector>

#include "platform/util/relogio.h"

namespace platform::teste {

class RelogioVirtual : public platform::Relogio {
  public:
    std::chrono::system_clock::time_point Agora() const override {
        return inicio_ + std::chrono::milliseconds(decorrido.load());
    }
    std::chrono::steady_clock::time_point Monotonico() const override {
        return std::chrono::steady_clock::time_point{} +
               std::chrono::milliseconds(decorrido.load());
    }
    void Dormir(Duracao d) const override {
        ++dormidas;
        decorrido += d.count();
        if (d.count() >= 1000) pausas.push_back(d.count());
    }
    std::chrono::steady_clock::time_point MonotonicoExterno() const override {
        return Monotonico();
    }
    void DormirExterno(Duracao d) const override { Dormir(d); }
    mutable std::atomic<long long> decorrido{0};
    mutable std::vector<long long> pausas;  // the pauses of a second or more
    mutable std::atomic<int> dormidas{0};   // every pause, of any length

  private:
    std::chrono::system_clock::time_point inicio_ = std::chrono::system_clock::now();
};

}  // namespace platform::teste

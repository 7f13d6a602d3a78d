#pragma once
// The one shape of a bounded retry: a pass made again after a pause on the
// service clock (one of its own waits, scaled in tests), a few times at most.
#include <chrono>
#include <functional>

#include "platform/util/relogio.h"

namespace platform {

// The pause after failed pass k (from 1) before pass k + 1.
class PausaTentativa {
  public:
    // No pause: the next pass goes at once.
    static constexpr PausaTentativa Nenhuma() { return PausaTentativa(0, false); }
    // The same pause after every pass.
    static constexpr PausaTentativa Fixa(long long ms) { return PausaTentativa(ms, false); }
    // k times `ms` after pass k: the pauses grow with the passes.
    static constexpr PausaTentativa Crescente(long long ms) { return PausaTentativa(ms, true); }

    constexpr Relogio::Duracao Apos(int k) const {
        return Relogio::Duracao(crescente_ ? ms_ * k : ms_);
    }

  private:
    constexpr PausaTentativa(long long ms, bool crescente) : ms_(ms), crescente_(crescente) {}
    long long ms_;
    bool crescente_;
};

// Makes `passo(k)` for k = 1, 2, ... until it answers true (done), at most
// `passes` passes (always one), pausing `pausa.Apos(k)` between them, never
// after the last. `entrePassos(k)`, when given, runs between pass k and the
// next and answers the pause to make in place of `pausa`'s (none for zero).
// An exception of a pass ends the passes and goes to the caller. Answers
// whether a pass was done.
inline bool Tentar(int passes, PausaTentativa pausa, const std::function<bool(int)>& passo,
                   const std::function<Relogio::Duracao(int)>& entrePassos = {}) {
    for (int k = 1;; ++k) {
        if (passo(k)) return true;
        if (k >= passes) return false;
        const Relogio::Duracao d = entrePassos ? entrePassos(k) : pausa.Apos(k);
        if (d.count() > 0) RelogioAtual().Dormir(d);
    }
}

}  // namespace platform

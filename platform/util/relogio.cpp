/*
 * Implements the scaled system clock, the process-wide clock and the polling waits. The
 * process-wide clock is created on first use, and a mutex guards the pointer to it. Both public
 * waits share one loop, which takes time and sleeps either from the clock's own scale or from its
 * external pair.
 */
#include "platform/util/relogio.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace platform {

// Both starting points are kept because scaled time is the start plus the real time elapsed
// divided by the scale. A scale of zero or less becomes 1, so that division is always valid.
RelogioSistema::RelogioSistema(double escala)
    : escala_(escala > 0 ? escala : 1.0),
      inicioSis_(std::chrono::system_clock::now()),
      inicioMono_(std::chrono::steady_clock::now()) {}

std::chrono::system_clock::time_point RelogioSistema::Agora() const {
    if (escala_ == 1.0) return std::chrono::system_clock::now();
    // Elapsed time is taken from the steady clock, so adjusting the system's date does not make
    // scaled time jump. At scale 0.01 one real second counts as 100.
    auto real = std::chrono::steady_clock::now() - inicioMono_;
    return inicioSis_ +
           std::chrono::duration_cast<std::chrono::system_clock::duration>(real / escala_);
}

std::chrono::steady_clock::time_point RelogioSistema::Monotonico() const {
    if (escala_ == 1.0) return std::chrono::steady_clock::now();
    auto real = std::chrono::steady_clock::now() - inicioMono_;
    return inicioMono_ +
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(real / escala_);
}

void RelogioSistema::Dormir(Duracao d) const {
    if (d.count() <= 0) return;
    // Fractional milliseconds keep short pauses from truncating to zero: 5 ms at 0.01 sleeps 0.05
    // ms.
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(d.count() * escala_));
}

Relogio::Duracao RelogioSistema::Real(Duracao d) const {
    if (escala_ == 1.0 || d.count() <= 0) return d;
    return std::max(Duracao(1), Duracao(static_cast<Duracao::rep>(d.count() * escala_)));
}

Relogio::Duracao RelogioSistema::PrazoExterno(Duracao d, Duracao piso) const {
    // A deadline already within the floor returns whole, since the maximum below would lengthen
    // it.
    if (escala_ == 1.0 || d <= piso) return d;
    return std::max(piso, Real(d));
}

void Relogio::DormirExterno(Duracao d) const {
    if (d.count() > 0) std::this_thread::sleep_for(d);
}

namespace {
std::mutex mtx;
std::shared_ptr<Relogio>& relogioGlobal() {
    static std::shared_ptr<Relogio> r = [] {
        double escala = 1.0;
        if (const char* e = std::getenv("TOVRIN_ESCALA_TEMPO")) {
            char* fim = nullptr;
            double v = std::strtod(e, &fim);
            if (fim != e && v > 0 && v <= 1.0) escala = v;
        }
        return std::make_shared<RelogioSistema>(escala);
    }();
    return r;
}
}  // namespace

const Relogio& RelogioAtual() {
    std::lock_guard lk(mtx);
    return *relogioGlobal();
}

void DefinirRelogio(std::shared_ptr<Relogio> relogio) {
    std::lock_guard lk(mtx);
    // A null pointer installs a clock at scale 1, without reading the environment's scale again.
    relogioGlobal() = relogio ? std::move(relogio) : std::make_shared<RelogioSistema>();
}

namespace {
bool aguardar(Relogio::Duracao total, Relogio::Duracao passo, const std::function<bool()>& acordar,
              bool externo) {
    const Relogio& r = RelogioAtual();
    auto agora = [&] { return externo ? r.MonotonicoExterno() : r.Monotonico(); };
    const auto fim = agora() + total;
    while (agora() < fim) {
        if (acordar && acordar()) return true;
        if (externo)
            r.DormirExterno(passo);
        else
            r.Dormir(passo);
    }
    // Asks once more after the deadline, to catch a condition met during the last sleep. With a
    // zero total this is the only question; an empty `acordar` gives false.
    return acordar && acordar();
}
}  // namespace

bool AguardarAte(Relogio::Duracao total, Relogio::Duracao passo,
                 const std::function<bool()>& acordar) {
    return aguardar(total, passo, acordar, false);
}

bool AguardarAteExterno(Relogio::Duracao total, Relogio::Duracao passo,
                        const std::function<bool()>& acordar) {
    return aguardar(total, passo, acordar, true);
}

}  // namespace platform

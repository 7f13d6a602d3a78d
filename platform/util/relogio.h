#pragma once
// One clock for every wait the service counts in seconds or minutes, so tests
// can run those waits scaled down while production keeps real time.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace platform {

class Relogio {
  public:
    using Duracao = std::chrono::milliseconds;
    virtual ~Relogio() = default;
    // Wall-clock time as the service sees it.
    virtual std::chrono::system_clock::time_point Agora() const = 0;
    // Monotonic time for measuring waits.
    virtual std::chrono::steady_clock::time_point Monotonico() const = 0;
    virtual void Dormir(Duracao d) const = 0;
    // How long `d` of this clock lasts in real time, for waits that only the
    // system can time (condition variables, the database's own clock).
    virtual Duracao Real(Duracao d) const { return d; }
};

// Real time; with a scale below 1 every sleep is shortened and the clocks run
// faster by the same factor (TOVRIN_ESCALA_TEMPO, tests only).
class RelogioSistema : public Relogio {
  public:
    explicit RelogioSistema(double escala = 1.0);
    std::chrono::system_clock::time_point Agora() const override;
    std::chrono::steady_clock::time_point Monotonico() const override;
    void Dormir(Duracao d) const override;
    Duracao Real(Duracao d) const override;
    double Escala() const { return escala_; }

  private:
    double escala_;
    std::chrono::system_clock::time_point inicioSis_;
    std::chrono::steady_clock::time_point inicioMono_;
};

// The process-wide clock. Defaults to RelogioSistema with the scale read from
// TOVRIN_ESCALA_TEMPO (1 when unset or invalid).
const Relogio& RelogioAtual();
void DefinirRelogio(std::shared_ptr<Relogio> relogio);

// Sleeps up to `total` in steps of `passo`, returning early (true) once
// `acordar` answers true.
bool AguardarAte(Relogio::Duracao total, Relogio::Duracao passo,
                 const std::function<bool()>& acordar);

}  // namespace platform

#pragma once
// One clock for every wait the service counts in seconds or minutes, so tests
// can run those waits scaled down while production keeps real time.
//
// Two kinds of wait, and only the first is scaled (TOVRIN_ESCALA_TEMPO):
//
// The service's own waits, on Agora/Monotonico/Dormir/Real and AguardarAte:
//   - the queue loops' intervals, the pauses between their passes, the common
//     loop's 15 s rest and the polls for a worker's end (gerencia_threads);
//   - the pacing of one emitter's sends, a second apart (intervalo_envios);
//   - the transmitters' pauses between retries (transmissao: Pausa), and
//     every bounded retry's pause (tentativas.h), the database sessions'
//     made again after a loss among them;
//   - the pause before a receipt query and between its tries (the NF-e and
//     MDF-e web services);
//   - the delay and retake ages of the queue selections, handed to the
//     database's own clock through Real (420 s and 60 s);
//   - at start-up, the retries of the database server's port (a probe each
//     second for 180 s) and the settling pause after it;
//   - the stop's polls for the main thread, the token watcher's second, the
//     XML export window's pause between documents;
//   - the service's date and time (Agora), which runs faster by the same
//     factor so that the ages above hold.
//
// Deadlines given to a party outside the process, on MonotonicoExterno/
// DormirExterno and AguardarAteExterno, or as plain durations on the system's
// clock: real time, never scaled, since the party's own pace does not follow
// the scale and a busy machine slows it:
//   - the PDF worker's run (a child process, 30 s, processo_pdf);
//   - a terminal's answer over the socket link (20 s; 300 s for a SAT
//     configuration);
//   - a SAT/MFE device's call and the wait for a device held by another call
//     (the device's time-out, TOVRIN_SAT_TEMPO_LIMITE);
//   - the HTTP server's deadlines for a request's head and body.
// The one exception is the authority's HTTPS time-out: tests shorten it with
// the scale, but PrazoExterno never lets it fall below a floor of real time
// that a loopback answer fits in.
//
// Left on the system's clock, unscaled, though they are the service's own:
// the socket link's reconnection and retry timers.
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
    // Monotonic time for measuring the service's own waits.
    virtual std::chrono::steady_clock::time_point Monotonico() const = 0;
    virtual void Dormir(Duracao d) const = 0;
    // How long `d` of this clock lasts in real time, for waits that only the
    // system can time (condition variables, the database's own clock).
    virtual Duracao Real(Duracao d) const { return d; }

    // Monotonic time and sleeps for deadlines given to an outside party:
    // real time, whatever the scale (a test clock may still drive them).
    virtual std::chrono::steady_clock::time_point MonotonicoExterno() const {
        return std::chrono::steady_clock::now();
    }
    virtual void DormirExterno(Duracao d) const;
    // An outside deadline that a test scale may shorten, never below `piso`
    // of real time (nor above `d` itself).
    virtual Duracao PrazoExterno(Duracao d, Duracao /*piso*/) const { return d; }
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
    Duracao PrazoExterno(Duracao d, Duracao piso) const override;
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
// `acordar` answers true: one of the service's own waits.
bool AguardarAte(Relogio::Duracao total, Relogio::Duracao passo,
                 const std::function<bool()>& acordar);
// The same for a deadline given to an outside party (real time).
bool AguardarAteExterno(Relogio::Duracao total, Relogio::Duracao passo,
                        const std::function<bool()>& acordar);

}  // namespace platform

#pragma once
// A device library loaded by full path, and the lock that lets one command of
// one component at a time drive a device. A device call runs on a thread of
// its own, so that a library that does not come back leaves the device busy
// and its caller free after the time-out; the library stays loaded until
// that call has returned.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sat {

class BibliotecaSAT {
  public:
    // Opens the library of that absolute path (the caller has refused any
    // other name); throws the loader's error text.
    explicit BibliotecaSAT(const std::string& caminho);
    ~BibliotecaSAT();
    BibliotecaSAT(const BibliotecaSAT&) = delete;
    BibliotecaSAT& operator=(const BibliotecaSAT&) = delete;

    void* Simbolo(const std::string& nome) const;
    const std::string& Caminho() const { return caminho_; }

  private:
    std::string caminho_;
    void* handle_ = nullptr;
};

class DispositivoSAT : public std::enable_shared_from_this<DispositivoSAT> {
  public:
    // The one device object of a library path in this process.
    static std::shared_ptr<DispositivoSAT> Do(const std::string& caminho);
    // The device of a library file, whatever link or path names it.
    static std::shared_ptr<DispositivoSAT> DaBiblioteca(const std::string& caminho);

    // Reserves the device for the command frame of `quem` (re-entrant for the
    // same holder); waits up to `limite` for a frame of another holder, then
    // fails with ErroFdkSATOcupado. A call abandoned inside the library fails it
    // at once: that call may never come back.
    void Reservar(const void* quem, std::chrono::milliseconds limite);
    void Liberar(const void* quem);

    // Runs `chamada` inside the library for the holder's session. When it
    // does not return within `limite` the device stays busy until it does and
    // the caller gets ErroFdkSATSemResposta; meanwhile every call and reservation
    // fails at once as busy. `chamada` must own what it uses.
    std::string Chamar(int sessao, std::function<std::string()> chamada,
                       std::chrono::milliseconds limite);

    // Waits until no call is inside the library (tests and shutdown).
    bool AguardarLivre(std::chrono::milliseconds limite);

    // Wakes every wait on this device (the service is stopping).
    void Acordar();

    explicit DispositivoSAT(std::string caminho) : caminho_(std::move(caminho)) {}

  private:
    std::string caminho_;
    std::mutex m_;
    std::condition_variable cv_;
    const void* dono_ = nullptr;
    int profundidade_ = 0;
    int sessaoDono_ = 0;
    bool chamadaDentro_ = false;
    bool abandonada_ = false;  // the call inside timed out
    int sessaoDentro_ = 0;
    // The caller's wait for the call inside, woken by a stop.
    std::shared_ptr<void> emCurso_;
    std::function<void()> acordarEmCurso_;
};

// The service is stopping: every wait for a device ends at once as busy, a
// call that has not come back is abandoned (the library stays loaded until it
// returns), and no further wait begins.
void EncerrarEsperasSAT();
bool EsperasSATEncerradas();

// Calls abandoned inside a library that have not returned yet: the process
// must not run the libraries' finalisers under them.
int ChamadasSATAbandonadas();

// Session numbers of the process: one generator, seeded once; six digits at
// most, never 0, never one of the last 100 it gave nor one of `evitar`
// (the sessions other processes stored).
int SortearNumeroSessao(const std::vector<int>& evitar = {});
// Records a number chosen elsewhere (the session-number event) as drawn.
void RegistrarNumeroSessao(int numero);

// "SAT ocupado!" with the session that holds the device.
std::string MensagemSATOcupado(int sessao);

}  // namespace sat

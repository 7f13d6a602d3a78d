/*
 * Loads device libraries and runs each call into them on a worker thread, so that the caller can
 * give up waiting. A command takes the device with Reservar, runs Chamar and gives it back with
 * Liberar. The device's m_ guards who holds it and what is inside, while a ChamadaEmCurso with its
 * own mutex carries one call's result from worker to caller. After a time-out the worker itself
 * clears the busy state when the library returns. EncerrarEsperasSAT raises a process-wide flag
 * that these waits check.
 */
#include "sat/device/dispositivo_sat.h"

#include <dlfcn.h>

#include <atomic>
#include <deque>
#include <exception>
#include <filesystem>
#include <map>
#include <random>
#include <thread>
#include <unordered_set>

#include "sat/device/sat_erro.h"

namespace sat {

BibliotecaSAT::BibliotecaSAT(const std::string& caminho) : caminho_(caminho) {
    // RTLD_LOCAL: the vendors' generic export names stay out of the process.
    handle_ = dlopen(caminho.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* e = dlerror();
        throw EFdkSATErro(e ? e : caminho);
    }
}

BibliotecaSAT::~BibliotecaSAT() {
    if (handle_) dlclose(handle_);
}

void* BibliotecaSAT::Simbolo(const std::string& nome) const {
    return dlsym(handle_, nome.c_str());
}

namespace {

// A device's time-out is real time: its pace does not follow a test clock.
std::chrono::milliseconds EmTempoReal(std::chrono::milliseconds limite) {
    return limite;
}

std::atomic<bool> gEncerrando{false};
std::atomic<int> gAbandonadas{0};

std::mutex& MutexDispositivos() {
    static std::mutex m;
    return m;
}

std::map<std::string, std::shared_ptr<DispositivoSAT>>& Dispositivos() {
    static auto* d = new std::map<std::string, std::shared_ptr<DispositivoSAT>>();
    return *d;
}

}  // namespace

bool EsperasSATEncerradas() {
    return gEncerrando.load();
}

int ChamadasSATAbandonadas() {
    return gAbandonadas.load();
}

void EncerrarEsperasSAT() {
    // The flag goes up before the wake-ups, so a woken wait finds it set. The devices are copied
    // first and woken after the registry lock is released.
    gEncerrando = true;
    std::vector<std::shared_ptr<DispositivoSAT>> todos;
    {
        std::lock_guard l(MutexDispositivos());
        for (auto& [caminho, d] : Dispositivos()) todos.push_back(d);
    }
    for (auto& d : todos) d->Acordar();
}

void DispositivoSAT::Acordar() {
    std::function<void()> acordar;
    {
        std::lock_guard l(m_);
        // The callback is copied under m_ and run after its release because it locks the call's
        // own mutex; the two mutexes are never held together.
        acordar = acordarEmCurso_;
        cv_.notify_all();
    }
    if (acordar) acordar();
}

std::string MensagemSATOcupado(int sessao) {
    return "SAT ocupado!\r\nAguardando resposta da sessão " + std::to_string(sessao);
}

std::shared_ptr<DispositivoSAT> DispositivoSAT::Do(const std::string& caminho) {
    // Never destroyed: a call abandoned inside a library may outlive main.
    std::lock_guard l(MutexDispositivos());
    auto& d = Dispositivos()[caminho];
    if (!d) d = std::make_shared<DispositivoSAT>(caminho);
    return d;
}

std::shared_ptr<DispositivoSAT> DispositivoSAT::DaBiblioteca(const std::string& caminho) {
    std::error_code ec;
    const auto real = std::filesystem::canonical(caminho, ec);
    // When the path cannot be resolved, the name as given becomes the key.
    return Do(ec ? caminho : real.string());
}

void DispositivoSAT::Reservar(const void* quem, std::chrono::milliseconds limite) {
    std::unique_lock l(m_);
    // The holder only raises its depth, without waiting, so each Reservar needs its own Liberar.
    if (dono_ == quem) {
        ++profundidade_;
        return;
    }
    const bool livre = cv_.wait_for(l, EmTempoReal(limite), [&] {
        return gEncerrando || abandonada_ || (dono_ == nullptr && !chamadaDentro_);
    });
    if (!livre || gEncerrando || abandonada_)
        throw ErroFdkSATOcupado(MensagemSATOcupado(chamadaDentro_ ? sessaoDentro_ : sessaoDono_));
    dono_ = quem;
    profundidade_ = 1;
    // The new holder has no session yet; Chamar fills it in, and until then a busy message to
    // others shows 0.
    sessaoDono_ = 0;
}

void DispositivoSAT::Liberar(const void* quem) {
    std::lock_guard l(m_);
    // A caller that is not the holder changes nothing, since the depth is lowered only after the
    // first test fails. At depth 2 the first Liberar leaves 1 and keeps the device; the second
    // reaches 0 and frees it.
    if (dono_ != quem || --profundidade_ > 0) return;
    dono_ = nullptr;
    cv_.notify_all();
}

namespace {

struct ChamadaEmCurso {
    std::mutex m;
    std::condition_variable cv;
    bool terminou = false;
    std::string resposta;
    std::exception_ptr erro;
};

}  // namespace

// The limit applies to each of the two waits separately: first for the device to be empty, then
// for the reply. An exception thrown by the call is carried over from the worker and rethrown
// here.
std::string DispositivoSAT::Chamar(int sessao, std::function<std::string()> chamada,
                                   std::chrono::milliseconds limite) {
    {
        std::unique_lock l(m_);
        // A call that timed out is still inside: nothing else enters, and
        // nothing waits for it.
        if (!cv_.wait_for(l, EmTempoReal(limite),
                          [&] { return gEncerrando || abandonada_ || !chamadaDentro_; }) ||
            gEncerrando || abandonada_)
            throw ErroFdkSATOcupado(MensagemSATOcupado(chamadaDentro_ ? sessaoDentro_ : sessao));
        chamadaDentro_ = true;
        sessaoDentro_ = sessao;
        sessaoDono_ = sessao;
    }
    auto estado = std::make_shared<ChamadaEmCurso>();
    {
        std::lock_guard l(m_);
        emCurso_ = estado;
        // Held weakly, so the callback does not keep the call's state alive once worker and caller
        // are done with it.
        acordarEmCurso_ = [w = std::weak_ptr<ChamadaEmCurso>(estado)] {
            if (auto e = w.lock()) {
                std::lock_guard le(e->m);
                e->cv.notify_all();
            }
        };
    }
    std::thread t([self = shared_from_this(), estado, chamada = std::move(chamada)] {
        std::string r;
        std::exception_ptr e;
        try {
            r = chamada();
        } catch (...) {
            e = std::current_exception();
        }
        {
            std::lock_guard l(estado->m);
            estado->resposta = std::move(r);
            estado->erro = e;
            estado->terminou = true;
        }
        estado->cv.notify_all();
        std::lock_guard l(self->m_);
        // Lowers the count only if the caller gave up and raised it; a call that returned in time
        // was never counted.
        if (self->abandonada_) --gAbandonadas;
        self->abandonada_ = false;
        self->chamadaDentro_ = false;
        if (self->emCurso_ == estado) {
            self->emCurso_.reset();
            self->acordarEmCurso_ = nullptr;
        }
        self->cv_.notify_all();
    });
    std::unique_lock l(estado->m);
    if (!estado->cv.wait_for(l, EmTempoReal(limite),
                             [&] { return estado->terminou || gEncerrando; }) ||
        !estado->terminou) {
        l.unlock();
        {
            // Unless it came back meanwhile.
            std::lock_guard ld(m_);
            // Decided under m_, where the worker also clears these flags: either it has finished
            // and nothing is marked, or it will later see abandonada_ and undo the count.
            if (chamadaDentro_ && emCurso_ == estado) {
                abandonada_ = true;
                ++gAbandonadas;
                cv_.notify_all();
            }
        }
        // The thread keeps the library and the call's arguments alive.
        t.detach();
        throw ErroFdkSATSemResposta(MensagemSATOcupado(sessao));
    }
    l.unlock();
    // The reply is published before the device is marked free, so joining makes sure that
    // chamadaDentro_ is already cleared when the caller goes on to its next command.
    t.join();
    if (estado->erro) std::rethrow_exception(estado->erro);
    return std::move(estado->resposta);
}

bool DispositivoSAT::AguardarLivre(std::chrono::milliseconds limite) {
    std::unique_lock l(m_);
    // Looks only at the call inside, not at the stop flag, so it still waits after
    // EncerrarEsperasSAT; false means the limit passed first.
    return cv_.wait_for(l, EmTempoReal(limite), [&] { return !chamadaDentro_; });
}

namespace {

struct GeradorSessoes {
    std::mutex m;
    std::mt19937 gerador{std::random_device{}()};
    std::uniform_int_distribution<int> faixa{1, 999998};
    std::deque<int> ultimas;

    bool Recente(int n) const {
        for (int u : ultimas)
            if (u == n) return true;
        return false;
    }
    void Guardar(int n) {
        ultimas.push_back(n);
        // The 101st number pushes out the oldest, which may then be drawn again.
        if (ultimas.size() > 100) ultimas.pop_front();
    }
};

GeradorSessoes& Gerador() {
    static GeradorSessoes g;
    return g;
}

}  // namespace

int SortearNumeroSessao(const std::vector<int>& evitar) {
    const std::unordered_set<int> fora(evitar.begin(), evitar.end());
    auto& g = Gerador();
    // One lock covers both drawing and recording, so two threads cannot be given the same number.
    // The loop repeats until a number is free, so `evitar` must leave some of the range open.
    std::lock_guard l(g.m);
    int n;
    do {
        n = g.faixa(g.gerador);
    } while (g.Recente(n) || fora.count(n));
    g.Guardar(n);
    return n;
}

void RegistrarNumeroSessao(int numero) {
    auto& g = Gerador();
    std::lock_guard l(g.m);
    if (!g.Recente(numero)) g.Guardar(numero);
}

}  // namespace sat

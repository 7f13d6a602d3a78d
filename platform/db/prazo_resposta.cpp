#include "platform/db/prazo_resposta.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace platform::db::detalhe {

namespace {

using Relogio = std::chrono::steady_clock;

struct Chamada {
    Relogio::time_point fim;
    SocketSessao socket;                    // a session's call
    std::vector<unsigned long long> antes;  // an attachment being made (socket unknown)
    int porta = 0;
    bool esgotada = false;
};

// One thread watches every call under way and shuts down the socket of one
// whose deadline passed. A call is removed under the same lock before its
// socket can be closed, so the socket shut down is always the call's own.
class Vigia {
  public:
    static Vigia& Instancia() {
        // Never destroyed: calls may still run in threads that outlive main.
        static Vigia* v = new Vigia;
        return *v;
    }

    std::uint64_t Vigiar(Chamada c) {
        std::lock_guard<std::mutex> lk(m_);
        if (!rodando_) {
            std::thread([this] { Rodar(); }).detach();
            rodando_ = true;
        }
        const bool antes = chamadas_.empty() || c.fim < proximoFim_;
        const std::uint64_t id = ++ultimo_;
        chamadas_.emplace(id, std::move(c));
        if (antes) cv_.notify_one();
        return id;
    }

    void Encerrar(std::uint64_t id) {
        std::lock_guard<std::mutex> lk(m_);
        chamadas_.erase(id);
    }

    bool Esgotada(std::uint64_t id) {
        std::lock_guard<std::mutex> lk(m_);
        const auto it = chamadas_.find(id);
        return it != chamadas_.end() && it->second.esgotada;
    }

  private:
    void Rodar() {
        std::unique_lock<std::mutex> lk(m_);
        for (;;) {
            const auto agora = Relogio::now();
            proximoFim_ = Relogio::time_point::max();
            for (auto& [id, c] : chamadas_) {
                if (c.esgotada) continue;
                if (c.fim <= agora) {
                    Cortar(c);
                    c.esgotada = true;
                } else {
                    proximoFim_ = std::min(proximoFim_, c.fim);
                }
            }
            if (proximoFim_ == Relogio::time_point::max())
                cv_.wait(lk);
            else
                cv_.wait_until(lk, proximoFim_);
        }
    }

    static void Cortar(const Chamada& c) {
        if (c.socket.fd >= 0) {
            DesligarSocket(c.socket);
            return;
        }
        for (const SocketSessao& s : SocketsNovos(c.antes, c.porta)) DesligarSocket(s);
    }

    std::mutex m_;
    std::condition_variable cv_;
    std::map<std::uint64_t, Chamada> chamadas_;
    std::uint64_t ultimo_ = 0;
    Relogio::time_point proximoFim_ = Relogio::time_point::max();
    bool rodando_ = false;
};

}  // namespace

PrazoResposta::PrazoResposta(const SocketSessao& socket, std::chrono::milliseconds prazo) {
    if (socket.fd < 0) return;
    Chamada c;
    c.fim = Relogio::now() + prazo;
    c.socket = socket;
    id_ = Vigia::Instancia().Vigiar(std::move(c));
}

PrazoResposta::PrazoResposta(std::vector<unsigned long long> antes, int porta,
                             std::chrono::milliseconds prazo) {
    if (porta <= 0) return;
    Chamada c;
    c.fim = Relogio::now() + prazo;
    c.antes = std::move(antes);
    c.porta = porta;
    id_ = Vigia::Instancia().Vigiar(std::move(c));
}

PrazoResposta::~PrazoResposta() {
    if (id_ != 0) Vigia::Instancia().Encerrar(id_);
}

bool PrazoResposta::Esgotado() const {
    return id_ != 0 && Vigia::Instancia().Esgotada(id_);
}

}  // namespace platform::db::detalhe

/*
 * Runs queued tasks one after another on a single thread. ExecutarEmSegundoPlano appends to a
 * queue shared under one mutex, waiting while 4096 tasks are pending, and Rodar takes them from
 * the front. AguardarSegundoPlano compares two running counters to know when earlier work is done.
 * The queue is created on first use, and its destructor drains it before joining the thread.
 */
#include "service/core/segundo_plano.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace service {

namespace {

class FilaSegundoPlano {
  public:
    FilaSegundoPlano() : escritor_([this] { Rodar(); }) {}
    ~FilaSegundoPlano() {
        {
            std::lock_guard lk(mtx_);
            fim_ = true;
        }
        cv_.notify_all();
        escritor_.join();
    }
    void Enfileirar(std::function<void()> tarefa) {
        std::unique_lock lk(mtx_);
        cheia_.wait(lk, [this] { return fila_.size() < kMaximo; });
        fila_.push_back(std::move(tarefa));
        ++pedidas_;
        cv_.notify_all();
    }
    void Aguardar() {
        std::unique_lock lk(mtx_);
        // Fixes the target at entry, so tasks queued by others during the wait do not prolong it.
        const unsigned long long ate = pedidas_;
        feitas_cv_.wait(lk, [&] { return feitas_ >= ate; });
    }

  private:
    static constexpr std::size_t kMaximo = 4096;
    void Rodar() {
        std::unique_lock lk(mtx_);
        for (;;) {
            cv_.wait(lk, [this] { return fim_ || !fila_.empty(); });
            if (fila_.empty()) return;
            std::function<void()> tarefa = std::move(fila_.front());
            fila_.pop_front();
            cheia_.notify_all();
            // Unlocked while the task runs, so callers can go on queueing.
            lk.unlock();
            try {
                tarefa();
            } catch (...) {
                // A task reports its own failures; the next one goes on.
            }
            lk.lock();
            ++feitas_;
            feitas_cv_.notify_all();
        }
    }
    std::mutex mtx_;
    std::condition_variable cv_, cheia_, feitas_cv_;
    std::deque<std::function<void()>> fila_;
    unsigned long long pedidas_ = 0, feitas_ = 0;
    bool fim_ = false;
    // Declared last: the thread starts in the constructor and uses the members above at once.
    std::thread escritor_;
};

FilaSegundoPlano& Fila() {
    static FilaSegundoPlano f;
    return f;
}

}  // namespace

void ExecutarEmSegundoPlano(std::function<void()> tarefa) {
    Fila().Enfileirar(std::move(tarefa));
}

void AguardarSegundoPlano() {
    Fila().Aguardar();
}

}  // namespace service

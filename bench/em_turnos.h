#pragma once
// A measure taken warm on this thread and on a new thread, as the service's
// worker (a thread per document) takes it; which goes first alternates with
// the round, so that the machine's load falls on both alike.
#include <exception>
#include <thread>
#include <vector>

namespace bench {

template <class Medir>
void QuenteENovaThread(int rodada, std::vector<double>& quente, std::vector<double>& novaThread,
                       Medir&& medir) {
    double nova = 0;
    auto naThread = [&] {
        std::exception_ptr erro;
        std::thread([&] {
            try {
                nova = medir();
            } catch (...) {
                erro = std::current_exception();
            }
        }).join();
        if (erro) std::rethrow_exception(erro);
    };
    if (rodada % 2) naThread();
    quente.push_back(medir());
    if (!(rodada % 2)) naThread();
    novaThread.push_back(nova);
}

}  // namespace bench

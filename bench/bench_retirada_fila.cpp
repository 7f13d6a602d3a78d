// Pick-up latency: from the "RECEBIDO" answer of "/ENVIAR" to the start of
// the worker for that row, on an idle service (the common queue loop on the
// real repository). Aim: median below 150 ms. A request that arrives within
// the loop's 1000 ms pause after the previous row it started waits for the
// rest of that pause; that case is not measured here.
//
//   bench_retirada_fila [samples, default 40]
#include <condition_variable>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "bench/ambiente_bench.h"
#include "service/http/servidor_http.h"
#include "service/queues/gerencia_threads.h"
#include "service/repositories/repositorio_fila.h"
#include "tests/support/processo.h"

int main(int argc, char** argv) {
    using namespace bench;
    const int amostras = argc > 1 ? std::atoi(argv[1]) : 40;
    Ambiente ambiente;
    setenv("TOVRIN_PORTA_HTTP", std::to_string(testes::PortaLivre()).c_str(), 1);
    ambiente.RotaEnvio();
    service::TServidorHttp servidor;
    servidor.IniciaServidor();

    std::mutex mtx;
    std::condition_variable cv;
    std::map<int, Relogio::time_point> inicios;
    service::DependenciasFila deps;
    deps.criarRepositorio = [&ambiente] {
        return std::make_unique<service::RepositorioFilaBD>(&ambiente.conexoes);
    };
    deps.processarDocumento = [&](const service::TProxDocProcessar& doc) {
        const auto agora = Relogio::now();
        std::lock_guard l(mtx);
        inicios[doc.ID] = agora;
        cv.notify_all();
    };
    deps.linkServidorAutenticado = [] { return true; };
    // The common loop with the interval the service gives it.
    service::FilaProcessos comum(service::TTipoProcessamento::tpComum, 1000, deps);

    std::mt19937 aleatorio(42);
    // Idle: longer than the loop's pause after each row it starts (1000 ms).
    std::uniform_int_distribution<int> pausa(1200, 1500);
    std::vector<double> latencias;
    ClienteHttp cliente(servidor.PortServer);
    for (int i = 0; i < amostras; ++i) {
        std::this_thread::sleep_for(
            std::chrono::milliseconds(pausa(aleatorio)));  // idle between requests
        const std::string r = cliente.Post("/ENVIAR", RequisicaoEnvio("R-" + std::to_string(i)),
                                           ambiente.cnpjSH, ambiente.token);
        const auto recebido = Relogio::now();
        if (Tag(r, "situacao") != "RECEBIDO") {
            std::cerr << "resposta inesperada: " << r << "\n";
            return 1;
        }
        const int id = std::stoi("0" + Tag(r, "id_controle"));
        std::unique_lock l(mtx);
        if (!cv.wait_for(l, std::chrono::seconds(30), [&] { return inicios.count(id) > 0; })) {
            std::cerr << "o documento " << id << " não foi retirado da fila em 30 s\n";
            return 1;
        }
        latencias.push_back(Ms(inicios[id] - recebido));
    }
    comum.Terminate();
    while (!comum.Finalizada()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    servidor.FinalizaServidor();
    std::printf("pick-up latency, %d samples: median %.1f ms, p99 %.1f ms (aim: median < 150 ms)\n",
                amostras, Percentil(latencias, 0.5), Percentil(latencias, 0.99));
    return 0;
}

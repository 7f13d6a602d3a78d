// Intake: the rate at which "/ENVIAR" registers documents with 16 concurrent
// keep-alive clients, beside the same inserts made directly through the
// repository in the same run (aim: 70 % of the direct rate or better); and
// the latency of one client, keep-alive beside a new connection per request.
//
//   bench_entrada_http [requests per client, default 250]
#include <atomic>
#include <iostream>
#include <thread>

#include "bench/ambiente_bench.h"
#include "service/decoding/decodificador_requisicao.h"
#include "service/http/servidor_http.h"
#include "service/repositories/repositorio_docs_fiscais.h"
#include "tests/support/processo.h"

namespace {

constexpr int kClientes = 16;

double porSegundo(int n, bench::Relogio::duration d) {
    return n / std::chrono::duration<double>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace bench;
    const int porCliente = argc > 1 ? std::atoi(argv[1]) : 250;
    const int total = kClientes * porCliente;
    Ambiente ambiente;
    setenv("TOVRIN_PORTA_HTTP", std::to_string(testes::PortaLivre()).c_str(), 1);
    ambiente.RotaEnvio();
    service::TServidorHttp servidor;
    servidor.IniciaServidor();
    const uint16_t porta = servidor.PortServer;

    auto envio = [&](ClienteHttp& c, const std::string& id, bool fechar = false) {
        const std::string r =
            c.Post("/ENVIAR", RequisicaoEnvio(id), ambiente.cnpjSH, ambiente.token, fechar);
        if (Tag(r, "situacao") != "RECEBIDO") throw std::runtime_error("resposta inesperada: " + r);
    };
    {
        ClienteHttp aquecimento(porta);
        for (int i = 0; i < 50; ++i) envio(aquecimento, "AQ-" + std::to_string(i));
    }

    std::atomic<int> falhas{0};
    // 16 keep-alive clients through HTTP.
    auto rodadaHttp = [&](int rodada) {
        const auto inicio = Relogio::now();
        std::vector<std::thread> clientes;
        for (int c = 0; c < kClientes; ++c)
            clientes.emplace_back([&, c] {
                try {
                    ClienteHttp cliente(porta);
                    for (int i = 0; i < porCliente; ++i)
                        envio(cliente, "H" + std::to_string(rodada) + "-" + std::to_string(c) +
                                           "-" + std::to_string(i));
                } catch (const std::exception& e) {
                    std::cerr << e.what() << "\n";
                    ++falhas;
                }
            });
        for (auto& t : clientes) t.join();
        return porSegundo(total, Relogio::now() - inicio);
    };
    // The same inserts straight into the repository, 16 threads (decoded beforehand).
    service::TDecodificadorRequisicao decodificador;
    auto rodadaDireta = [&](int rodada) {
        std::vector<std::vector<std::unique_ptr<service::TDocumentoFiscalXML>>> docs(kClientes);
        for (int c = 0; c < kClientes; ++c)
            for (int i = 0; i < porCliente; ++i) {
                auto d = decodificador.decodificarDocFiscalReq(
                    "application/xml",
                    RequisicaoEnvio("D" + std::to_string(rodada) + "-" + std::to_string(c) + "-" +
                                    std::to_string(i)),
                    false, service::tAcao::taEnvio);
                d->cnpj_SH = ambiente.cnpjSH;
                docs[c].push_back(std::move(d));
            }
        const auto inicio = Relogio::now();
        std::vector<std::thread> threads;
        for (int c = 0; c < kClientes; ++c)
            threads.emplace_back([&, c] {
                service::TRepositorioDocsFiscaisBD repo(ambiente.conexoes);
                for (auto& d : docs[c]) {
                    repo.registrarRequisicao(*d);
                    if (!d->DadosDoc.front()->erro.empty()) ++falhas;
                }
            });
        for (auto& t : threads) t.join();
        return porSegundo(total, Relogio::now() - inicio);
    };
    // Rounds taken in turn, so that a busy machine or a growing table weighs on both alike.
    double http = 0, direto = 0;
    for (int r = 0; r < 2; ++r) {
        const double d = rodadaDireta(r), h = rodadaHttp(r);
        std::printf("round %d: HTTP %.0f requests/s, direct %.0f inserts/s\n", r + 1, h, d);
        http += h / 2;
        direto += d / 2;
    }

    // One client, keep-alive and a new connection per request taken in turn.
    std::vector<double> mantida, nova, pingMantida, pingNova;
    {
        ClienteHttp c(porta);
        ClienteHttp n(porta);
        auto medir = [](std::vector<double>& v, auto&& f) {
            const auto t = Relogio::now();
            f();
            v.push_back(Ms(Relogio::now() - t));
        };
        for (int i = 0; i < 300; ++i) {
            medir(mantida, [&] { envio(c, "KA-" + std::to_string(i)); });
            medir(nova, [&] { envio(n, "NC-" + std::to_string(i), true); });
            medir(pingMantida, [&] { c.Post("/PING", "", ambiente.cnpjSH, ambiente.token); });
            medir(pingNova, [&] { n.Post("/PING", "", ambiente.cnpjSH, ambiente.token, true); });
        }
    }
    servidor.FinalizaServidor();

    std::printf("intake, %d clients x %d \"/ENVIAR\" (keep-alive), mean: %.0f requests/s\n",
                kClientes, porCliente, http);
    std::printf("direct repository inserts, %d threads, mean:      %.0f inserts/s\n", kClientes,
                direto);
    std::printf("HTTP / direct: %.0f %% (aim >= 70 %%)\n", 100.0 * http / direto);
    auto latencia = [](const char* rota, const std::vector<double>& ka,
                       const std::vector<double>& nc) {
        std::printf(
            "one client %-9s latency: keep-alive median %.2f ms (p99 %.2f), new connection median "
            "%.2f ms (p99 %.2f)\n",
            rota, Percentil(ka, 0.5), Percentil(ka, 0.99), Percentil(nc, 0.5), Percentil(nc, 0.99));
    };
    latencia("\"/ENVIAR\"", mantida, nova);
    latencia("\"/PING\"", pingMantida, pingNova);
    if (falhas) std::printf("failures: %d\n", falhas.load());
    return falhas ? 1 : 0;
}

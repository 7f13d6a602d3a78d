// Intake: the rate at which "/ENVIAR" registers documents with 16 concurrent
// keep-alive clients, beside the same inserts made directly through the
// repository in the same run (aim: 70 % of the direct rate or better); and
// the latency of one client, keep-alive beside a new connection per request.
// That on the embedded engine, in this process, without the request log.
//
// With the Firebird server (TOVRIN_FB_PORTA, TOVRIN_FB_PASTA, TOVRIN_FB_SENHA
// as the tests take them), also what a user gets: the real `tovrin` on a
// database of the server, request log on; one client's "/ENVIAR" latency and
// 16 clients' rate beside what one connection of the server commits per
// second (the registration's INSERT prepared once, one row per transaction),
// rounds taken in turn; each verdict is the median of the rounds, printed with
// every round and the worst one. Every request carries a real NF-e.
//
//   bench_entrada_http [requests per client, default 250] [servidor: the live service only]
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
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

// 16 keep-alive clients, each sending porCliente requests; requests per second.
template <class Envio>
double Clientes(uint16_t porta, int porCliente, const std::string& prefixo, Envio& envio,
                std::atomic<int>& falhas) {
    const auto inicio = bench::Relogio::now();
    std::vector<std::thread> clientes;
    for (int c = 0; c < kClientes; ++c)
        clientes.emplace_back([&, c] {
            try {
                bench::ClienteHttp cliente(porta);
                for (int i = 0; i < porCliente; ++i)
                    envio(cliente, prefixo + "-" + std::to_string(c) + "-" + std::to_string(i));
            } catch (const std::exception& e) {
                std::cerr << e.what() << "\n";
                ++falhas;
            }
        });
    for (auto& t : clientes) t.join();
    return porSegundo(kClientes * porCliente, bench::Relogio::now() - inicio);
}

const char* Env(const char* nome) {
    const char* v = std::getenv(nome);
    return v && *v ? v : nullptr;
}

// The real service on a database of the Firebird server.
int ServicoNoServidor(int porCliente) {
    using namespace bench;
    using namespace std::chrono_literals;
    ServicoReal servico;
    const std::string& senha = servico.senha;
    const std::string& pasta = servico.pasta;
    const int porta = servico.porta;

    const auto cred = service::CredenciaisPadrao().padrao.front();
    auto envio = [&](ClienteHttp& c, const std::string& id) {
        const std::string r =
            c.Post("/ENVIAR", RequisicaoEnvioNFeReal(id), cred.first, cred.second);
        if (Tag(r, "situacao") != "RECEBIDO") throw std::runtime_error("resposta inesperada: " + r);
    };
    {
        ClienteHttp aquecimento(static_cast<uint16_t>(porta));
        for (int i = 0; i < 50; ++i) envio(aquecimento, "SAQ-" + std::to_string(i));
    }

    // One connection of the server committing one row per transaction: the
    // registration's own INSERT, prepared once, its ID taken in the INSERT.
    platform::db::GerenciadorConexoes conexoes;
    platform::db::DefinicaoConexao d;
    d.nome = "bench";
    d.parametros = {
        {"Database", std::string("127.0.0.1/") + servico.portaBanco + ":" + pasta + "DFE.FDB"},
        {"User_Name", "SYSDBA"},
        {"Password", senha},
        {"Pooled", "True"},
        {"POOL_MaximumItems", "2"}};
    conexoes.AdicionarDefinicao(d);
    conexoes.Ativar();
    auto conexao = conexoes.Abrir("bench");
    const std::string corpo = RequisicaoEnvioNFeReal("X");
    auto commits = [&](int rodada, int n) {
        const auto inicio = Relogio::now();
        for (int i = 0; i < n; ++i) {
            platform::db::Transacao t(conexao);
            conexao.ExecutarRetornando(
                "INSERT INTO DOCUMENTO (ID_DOCUMENTO, ID_DOC_CLIENTE, ACAO, STATUS_PROCESSAMENTO, "
                "TIPO_DOCUMENTO, TIPO_EMISSAO, AMBIENTE, VERSAO_DOCUMENTO, AUTORIZADOR, "
                "DATA_INCLUSAO, DADOS_DOCUMENTO, CNPJ_EMITENTE, IMPRESSORA, EMAIL_DESTINATARIOS, "
                "VALOR_TROCO, STATUS_SEFAZ) VALUES (GEN_ID(GEN_DOCUMENTO, 1), :ID, 'ENVIAR', 'F', "
                "'NFE', 'NORMAL', 'HOMOLOGACAO', '400', 'SP', :DATA, :DADOS, '11222333000181', '', "
                "'', NULL, 'AUTORIZADO') RETURNING ID_DOCUMENTO",
                platform::db::Parametros()
                    .Texto("ID", "C" + std::to_string(rodada) + "-" + std::to_string(i))
                    .DataHora("DATA", platform::Now())
                    .BlobTexto("DADOS", corpo));
            t.Confirmar();
        }
        return porSegundo(n, Relogio::now() - inicio);
    };
    std::atomic<int> falhas{0};
    auto http = [&](int rodada) {
        return Clientes(static_cast<uint16_t>(porta), porCliente, "S" + std::to_string(rodada),
                        envio, falhas);
    };
    // Rounds taken in turn (one connection, 16 clients, one client), so that a
    // busy machine or a growing table weighs on every figure alike; each
    // verdict is the median of the rounds.
    constexpr int kRodadas = 5;
    std::vector<double> razao, umPorRodada, p99PorRodada, commitPorRodada;
    for (int r = 0; r < kRodadas; ++r) {
        // As many rows as requests: both runs last about as long.
        const double taxaCommit = commits(r, kClientes * porCliente);
        const double taxaHttp = http(r);
        razao.push_back(taxaHttp / taxaCommit);
        commitPorRodada.push_back(1000.0 / taxaCommit);
        std::vector<double> um;
        ClienteHttp unico(static_cast<uint16_t>(porta));
        for (int i = 0; i < 100; ++i) {
            const auto t = Relogio::now();
            envio(unico, "U" + std::to_string(r) + "-" + std::to_string(i));
            um.push_back(Ms(Relogio::now() - t));
        }
        umPorRodada.push_back(Percentil(um, 0.5));
        p99PorRodada.push_back(Percentil(um, 0.99));
        std::printf(
            "server round %d: one connection %.0f commits/s, %d clients %.0f requests/s (%.0f %%), "
            "one client median %.2f ms (one commit of one connection: %.2f ms)\n",
            r + 1, taxaCommit, kClientes, taxaHttp, 100.0 * razao.back(), umPorRodada.back(),
            commitPorRodada.back());
    }
    const double umMediana = Percentil(umPorRodada, 0.5);
    const double razaoMediana = Percentil(razao, 0.5);
    const double umPior = *std::max_element(umPorRodada.begin(), umPorRodada.end());
    const double razaoPior = *std::min_element(razao.begin(), razao.end());
    const auto atingidas = [](const std::vector<double>& v, auto ok) {
        return static_cast<int>(std::count_if(v.begin(), v.end(), ok));
    };
    std::printf(
        "live tovrin on the Firebird server, request log on, a real %zu-byte NF-e request "
        "(median of %d rounds, worst round beside it):\n"
        "  one client \"/ENVIAR\" keep-alive %.2f ms (p99 %.2f), worst round %.2f ms "
        "(aim <= 5 ms): %s, in %d of %d rounds; each request holds one durable commit (its "
        "row; the request log's two files are written beside it): one commit alone took "
        "%.2f ms (median of the rounds)\n"
        "  %d clients: %.0f %% of what one connection commits per second, worst round %.0f %% "
        "(aim >= 90 %%): %s, in %d of %d rounds\n",
        corpo.size(), kRodadas, umMediana, Percentil(p99PorRodada, 0.5), umPior,
        umMediana <= 5 ? "met" : "NOT met", atingidas(umPorRodada, [](double v) { return v <= 5; }),
        kRodadas, Percentil(commitPorRodada, 0.5), kClientes, 100.0 * razaoMediana,
        100.0 * razaoPior, razaoMediana >= 0.9 ? "met" : "NOT met",
        atingidas(razao, [](double v) { return v >= 0.9; }), kRodadas);
    return falhas.load();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace bench;
    const int porCliente = argc > 1 ? std::atoi(argv[1]) : 250;
    // "servidor": the live service only.
    if (argc > 2 && std::string(argv[2]) == "servidor") {
        try {
            return ServicoNoServidor(porCliente) ? 1 : 0;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "live service: %s\n", e.what());
            return 1;
        }
    }
    const int total = kClientes * porCliente;
    Ambiente ambiente;
    setenv("TOVRIN_PORTA_HTTP", std::to_string(testes::PortaLivre()).c_str(), 1);
    ambiente.RotaEnvio();
    service::TServidorHttp servidor;
    servidor.IniciaServidor();
    const uint16_t porta = servidor.PortServer;

    auto envio = [&](ClienteHttp& c, const std::string& id, bool fechar = false) {
        const std::string r =
            c.Post("/ENVIAR", RequisicaoEnvioNFeReal(id), ambiente.cnpjSH, ambiente.token, fechar);
        if (Tag(r, "situacao") != "RECEBIDO") throw std::runtime_error("resposta inesperada: " + r);
    };
    {
        ClienteHttp aquecimento(porta);
        for (int i = 0; i < 50; ++i) envio(aquecimento, "AQ-" + std::to_string(i));
    }

    std::atomic<int> falhas{0};
    // 16 keep-alive clients through HTTP.
    auto rodadaHttp = [&](int rodada) {
        return Clientes(porta, porCliente, "H" + std::to_string(rodada), envio, falhas);
    };
    // The same inserts straight into the repository, 16 threads (decoded beforehand).
    service::TDecodificadorRequisicao decodificador;
    auto rodadaDireta = [&](int rodada) {
        std::vector<std::vector<std::unique_ptr<service::TDocumentoFiscalXML>>> docs(kClientes);
        for (int c = 0; c < kClientes; ++c)
            for (int i = 0; i < porCliente; ++i) {
                auto d = decodificador.decodificarDocFiscalReq(
                    "application/xml",
                    RequisicaoEnvioNFeReal("D" + std::to_string(rodada) + "-" + std::to_string(c) +
                                           "-" + std::to_string(i)),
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
    double http = 0, direto = 0, piorRodada = 1e9;
    for (int r = 0; r < 2; ++r) {
        const double d = rodadaDireta(r), h = rodadaHttp(r);
        std::printf("round %d: HTTP %.0f requests/s, direct %.0f inserts/s (%.0f %%)\n", r + 1, h,
                    d, 100.0 * h / d);
        http += h / 2;
        direto += d / 2;
        piorRodada = std::min(piorRodada, h / d);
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
    std::printf("HTTP / direct: %.0f %%, worst round %.0f %% (aim >= 70 %%)\n",
                100.0 * http / direto, 100.0 * piorRodada);
    auto latencia = [](const char* rota, const std::vector<double>& ka,
                       const std::vector<double>& nc) {
        std::printf(
            "one client %-9s latency: keep-alive median %.2f ms (p99 %.2f), new connection median "
            "%.2f ms (p99 %.2f)\n",
            rota, Percentil(ka, 0.5), Percentil(ka, 0.99), Percentil(nc, 0.5), Percentil(nc, 0.99));
    };
    latencia("\"/ENVIAR\"", mantida, nova);
    latencia("\"/PING\"", pingMantida, pingNova);
    if (Env("TOVRIN_FB_PORTA") && Env("TOVRIN_FB_PASTA")) {
        try {
            falhas += ServicoNoServidor(porCliente);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "live service: %s\n", e.what());
            ++falhas;
        }
    } else {
        std::printf("(no Firebird server in the environment: the live service is not measured)\n");
    }
    if (falhas) std::printf("failures: %d\n", falhas.load());
    return falhas ? 1 : 0;
}

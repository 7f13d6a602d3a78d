// The SAT family's own time. Sale: one CF-e as the service's worker runs it
// (caminho_worker.h: the queue loop's mark, the worker's request manager, the
// SAT configured by "/CONFIGURASAT", validation, the status check and the
// sale commands through the emulator library, reply decoding, the CF-e file
// and the outcome, on databases of the Firebird server, OFFLINE mode); the
// emulator's time is the sale's and stays in; aim: 15 ms median. The
// device's ledger is never reset and nothing but the service holds the
// library, which each sale loads and unloads as the service does: the first
// and the last 50 sales are compared (aim: the last within 20% of the
// first), and the load and unload alone is timed and given as its share of
// the sale. Receipt:
// the complete receipt of the device's sale and of a 300-item one laid out
// and written as PDF, per document, warm and on a new thread per document as
// the service renders it; aim: 10 ms as the service renders it. Left out: the
// HTTP intake (bench_entrada_http).
//   tovrin-bench-sat [SALES] [RECEIPTS]
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "app/familias_programa.h"
#include "bench/ambiente_bench.h"
#include "bench/caminho_worker.h"
#include "bench/em_turnos.h"
#include "platform/report/documento_preparado.h"
#include "sat/printouts/fdk_sat_extrato_bandas.h"
#include "sat/service/sat_emissor.h"
#include "service/http/valida_token_cliente.h"
#include "service/requests/gerenciador_requisicao.h"
#include "tests/support/processo.h"

namespace {

using Relogio = std::chrono::steady_clock;

std::string Ler(const std::string& arq) {
    std::ifstream f(arq, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace

int main(int argc, char** argv) {
    const int vendas = argc > 1 ? std::atoi(argv[1]) : 200;
    const int recibos = argc > 2 ? std::atoi(argv[2]) : 50;
    const std::string pasta = testes::PastaTemporaria();
    setenv("TOVRIN_HOME", pasta.c_str(), 1);
    const std::string fixtures = std::string(TOVRIN_SOURCE_DIR) + "/sat/emulator/fixtures/";
    const std::string biblioteca = std::string(TOVRIN_BIN_DIR) + "/sat/Emulador.so";
    std::string entrada = Ler(fixtures + "cfe/cfe-entrada-ac-0.06.xml");
    entrada = entrada.substr(entrada.find("<CFe"));
    try {
        app::RegistrarFamiliasPrograma();
        bench::CaminhoWorker caminho(service::TTipoTovrin::ttvOffline);
        // The device's library where the service looks for model 1, with its ledger beside it.
        std::filesystem::create_directories(caminho.pasta + "sat");
        const std::string naPasta = caminho.pasta + "sat/Emulador.so";
        std::filesystem::copy_file(biblioteca, naPasta);
        const std::string sh = service::CredenciaisPadrao().padrao.front().first;
        const std::string moldura =
            "<cnpj>14200166000166</cnpj><tipo>SAT</tipo><ambiente>HOMOLOGACAO</ambiente>"
            "<autorizador>SP</autorizador><tipoemissao>NORMAL</tipoemissao>";
        {
            service::TGerenciadorRequisicao g;
            const std::string r = g.RequisicaoConfiguraSat(
                sh,
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?><configurasat><cnpj>14200166000166"
                "</cnpj><modelo_sat>1</modelo_sat><cod_ativacao_sat>12345678</cod_ativacao_sat>"
                "<assinatura_sat>SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT</assinatura_sat>"
                "</configurasat>");
            if (bench::Tag(r, "situacao") == "ERRO")
                throw std::runtime_error("SAT não configurado: " + r);
        }
        caminho.IniciarLoop();
        bench::FigurasDoc figuras;
        bench::Desfechos desfechos;
        for (int i = 0; i < vendas + 5; ++i) {
            const int id =
                bench::Receber(sh, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><docautorizacao>" +
                                       moldura + "<documentos><doc_item><id_consulta>S" +
                                       std::to_string(i) + "</id_consulta><dadosdoc>" + entrada +
                                       "</dadosdoc></doc_item></documentos></docautorizacao>");
            const bench::MedidaDoc m = caminho.Aguardar(id);
            // The device's time is the sale's.
            if (desfechos.Autorizado(id) && i >= 5) figuras.Somar(m, {});
        }
        desfechos.Relatar("CF-e");
        if (figuras.total.empty()) {
            std::printf("nenhum CF-e autorizado\n");
            return 1;
        }
        figuras.Imprimir("venda SAT com o emulador (modo OFFLINE)", 15);
        // The cost of a sale as the device's ledger grows.
        const std::size_t n = std::min<std::size_t>(50, figuras.total.size() / 2);
        const std::vector<double> primeiras(figuras.total.begin(), figuras.total.begin() + n),
            ultimas(figuras.total.end() - n, figuras.total.end());
        const double antes = bench::Mediana(primeiras), depois = bench::Mediana(ultimas);
        std::printf(
            "  com o registro do dispositivo crescendo: %zu primeiras vendas %.1f ms, %zu últimas "
            "%.1f ms (meta: últimas <= 1,2× as primeiras: %s)\n",
            n, antes, n, depois, depois <= 1.2 * antes ? "atingida" : "não");
        // The library's load and unload alone (its constructor and finaliser
        // with the device's ledger included), once per sale.
        std::vector<double> cargas;
        for (int i = 0; i < 50; ++i) {
            const auto inicio = Relogio::now();
            void* h = dlopen(naPasta.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!h) throw std::runtime_error(std::string("emulador não carregado: ") + dlerror());
            dlclose(h);
            cargas.push_back(
                std::chrono::duration<double, std::milli>(Relogio::now() - inicio).count());
        }
        const double carga = bench::Mediana(cargas);
        std::printf(
            "  carga e descarga da biblioteca, uma por venda: mediana %.2f ms (%.0f%% da "
            "mediana da venda)\n",
            carga, 100 * carga / bench::Mediana(figuras.total));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tovrin-bench-sat: %s\n", e.what());
        return 1;
    }

    setenv("TOVRIN_HOME", pasta.c_str(), 1);
    // Receipts per document: the sale as the device returned it and one of
    // 300 items (a long roll), warm on this thread and on a new thread per
    // document as the service's worker renders it, in turns.
    struct Recibo {
        sat::TCFe cfe;
        std::vector<double> quente, servico;
    } recibosDe[2];
    for (int k = 0; k < 2; ++k) {
        sat::TCFe& cfe = recibosDe[k].cfe;
        cfe.SetXMLString(Ler(fixtures + "cfe/cfe-sat-0.08.xml"));
        while (k == 1 && cfe.Det.Count() < 300) {
            auto& item = cfe.Det.New();
            item = cfe.Det[0];
            item.nItem = cfe.Det.Count();
        }
    }
    auto extrato = [](sat::TCFe& cfe) {
        const auto inicio = Relogio::now();
        sat::TFdkSATExtratoBandas e;
        std::string pdf;
        e.ImprimirExtrato(pdf, &cfe);
        return std::chrono::duration<double, std::milli>(Relogio::now() - inicio).count();
    };
    for (auto& r : recibosDe) extrato(r.cfe);  // fonts and caches
    for (int i = 0; i < recibos; ++i)
        for (auto& r : recibosDe) {
            bench::QuenteENovaThread(i, r.quente, r.servico, [&] { return extrato(r.cfe); });
        }
    for (auto& r : recibosDe) {
        const double q = bench::Mediana(r.quente), sv = bench::Mediana(r.servico);
        std::printf(
            "extrato de %d itens em PDF: mediana %.2f ms; numa thread nova por documento, como o "
            "serviço, %.2f ms (meta <= 10 ms: %s; %.2f× o aquecido)\n",
            r.cfe.Det.Count(), q, sv, sv <= 10 ? "atingida" : "não", sv / q);
    }
    std::filesystem::remove_all(pasta);
    return 0;
}

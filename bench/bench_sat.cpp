// The SAT family's own time. Sale: one CF-e from pick-up to the stored
// outcome through the emulator library (component set-up, validation, the
// status check and the sale commands, reply decoding, outcome mapping, the
// CF-e file), without the receipt PDF; aim: 15 ms median. Receipt: the
// complete receipt of the device's sale and of a 300-item one laid out and
// written as PDF, per document, warm and on a new thread per document as the
// service renders it; aim: 10 ms as the service renders it. Left out: the
// database (fake repositories) and the queue loop around the worker.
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

#include "bench/em_turnos.h"
#include "platform/report/documento_preparado.h"
#include "sat/printouts/fdk_sat_extrato_bandas.h"
#include "sat/service/sat_emissor.h"
#include "service/repositories/emissor_teste.h"
#include "tests/support/processo.h"

namespace {

using Relogio = std::chrono::steady_clock;

std::string Ler(const std::string& arq) {
    std::ifstream f(arq, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Writes the authorised CF-e as the repository's file step does.
class Repo : public nfe::teste::RepoNotasFalso {
  public:
    explicit Repo(std::string p) : pasta(std::move(p)) {}
    std::string pasta;
    int sessao = 0;
    void registrarSessaoSAT(int, int s) override { sessao = s; }
    int SessaoSAT(int) override { return 0; }
    std::unique_ptr<service::TRespostaGeraXML> GeraXMLAutorizado(
        service::TDocumentoFiscalXML& d) override {
        std::ofstream(pasta + d.chave_acesso + "-sat.xml", std::ios::binary)
            << d.xmlAutorizado->Xml();
        return std::make_unique<service::TRGXSucesso>();
    }
};

double Mediana(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int vendas = argc > 1 ? std::atoi(argv[1]) : 200;
    const int recibos = argc > 2 ? std::atoi(argv[2]) : 50;
    const std::string pasta = testes::PastaTemporaria();
    setenv("TOVRIN_HOME", pasta.c_str(), 1);
    const std::string fixtures = std::string(TOVRIN_SOURCE_DIR) + "/sat/emulator/fixtures/";
    const std::string biblioteca = std::string(TOVRIN_BIN_DIR) + "/sat/Emulador.so";
    setenv("TOVRIN_EMULADOR_SAT_REGISTRO", (pasta + "registro.json").c_str(), 1);
    void* h = dlopen(biblioteca.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        std::printf("emulador não encontrado: %s\n", biblioteca.c_str());
        return 1;
    }
    auto controle = reinterpret_cast<const char* (*)(const char*)>(dlsym(h, "EmuladorControle"));

    std::string entrada = Ler(fixtures + "cfe/cfe-entrada-ac-0.06.xml");
    entrada = entrada.substr(entrada.find("<CFe"));
    Repo repo(pasta);
    std::vector<double> ms;
    int autorizadas = 0;
    for (int i = 0; i < vendas + 5; ++i) {
        // A short ledger, as a device's own memory would be (outside the timing).
        if (i % 50 == 0) controle("reiniciar");
        service::TDocumentoFiscalXML d;
        d.tipo = service::TTipoDocumentoFiscal::tdfSat;
        d.Acao = service::tAcao::taEnvio;
        d.cnpj = "14200166000166";
        d.cnpj_SH = "16716114000172";
        d.autorizador = "SP";
        d.DadosDoc.front()->id_Controle = i + 1;
        d.xmlReq = std::make_shared<platform::xml::Documento>(platform::xml::Documento::Ler(
            "<docautorizacao><dadosdoc>" + entrada + "</dadosdoc></docautorizacao>"));
        auto& s = d.vDadosTerminal.SAT;
        s.Identificador = service::TModelosSat::tmsEmulador;
        s.Cod_AtivacaoSat = "12345678";
        s.AssinaturaSat = "SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT";

        const auto inicio = Relogio::now();
        sat::TObjetoFDKSAT objeto;
        objeto.NovoRepoTerminais = nullptr;
        sat::TSatTransmissor t;
        t.FRepoNotas = &repo;
        sat::TSATValidador v;
        auto c = objeto.RetornaFDKConfigurado(d);
        static_cast<sat::TFdkSAT&>(*c).SetNomeDLL(biblioteca);
        auto ok = v.validar(d, c.get());
        auto r = t.autorizar(d, c.get(), nullptr, true);
        const double gasto =
            std::chrono::duration<double, std::milli>(Relogio::now() - inicio).count();
        if (!dynamic_cast<sat::TRASATAutorizacaoAutorizado*>(r.get())) continue;
        ++autorizadas;
        if (i >= 5) ms.push_back(gasto);  // the first ones load the library and fonts
    }
    std::printf("CF-e autorizados: %d de %d\n", autorizadas, vendas + 5);
    std::printf("venda, tempo do serviço por CF-e sem PDF: mediana %.2f ms (meta <= 15 ms)\n",
                Mediana(ms));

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
        const double q = Mediana(r.quente), sv = Mediana(r.servico);
        std::printf(
            "extrato de %d itens em PDF: mediana %.2f ms; numa thread nova por documento, como o "
            "serviço, %.2f ms (meta <= 10 ms: %s; %.2f× o aquecido)\n",
            r.cfe.Det.Count(), q, sv, sv <= 10 ? "atingida" : "não", sv / q);
    }
    dlclose(h);
    std::filesystem::remove_all(pasta);
    return 0;
}

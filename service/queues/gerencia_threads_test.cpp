/*
 * Runs the loops, workers and manager on real threads against an in-memory queue. FilaFalsa holds
 * row states and records selections and markings; RepositorioFalso is the view a loop gets of it
 * and can lose its connection; Trabalho holds workers until the test lets them go. Tests keep in
 * step with the threads by polling a condition with Esperar, often waiting for a second selection
 * as proof that the first pass is over. The fixture sets the process-wide mode, clock and common
 * flag before each test.
 */
#include "service/queues/gerencia_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <system_error>

#include "platform/db/banco_dados.h"
#include "platform/util/relogio.h"
#include "service/core/svc_dfe_util.h"

namespace service {
namespace {

using namespace std::chrono_literals;
using Relogio = platform::Relogio;

// The queue as a map of row id to status letter, with the time of each marking.
// 'O' stands for a row stored offline ("F" with "AUTORIZADO-OFF").
class FilaFalsa {
  public:
    void Adicionar(int id, char status = 'A') {
        std::lock_guard lk(mtx);
        status_[id] = status;
    }
    char Status(int id) {
        std::lock_guard lk(mtx);
        return status_[id];
    }
    int Contar(char status) {
        std::lock_guard lk(mtx);
        int n = 0;
        for (auto& [id, s] : status_) n += s == status;
        return n;
    }
    // The common loop takes 'A' rows and the contingency loop 'O' rows; the rest look for 'I', the
    // state that marking leaves, so a row being worked stays visible to the interrupted loop.
    static char Procurado(TTipoProcessamento tipo) {
        if (tipo == TTipoProcessamento::tpComum) return 'A';
        if (tipo == TTipoProcessamento::tpEnvioContingencia) return 'O';
        return 'I';
    }
    TProximosDocProcessar Selecionar(TTipoProcessamento tipo) {
        std::lock_guard lk(mtx);
        // Counted before the failure is thrown, so failed selections are included: two failures
        // and a success give 3.
        ++selecoes[tipo];
        if (falhasRestantes > 0) {
            --falhasRestantes;
            throw std::runtime_error("conexão perdida");
        }
        TProximosDocProcessar r;
        for (auto& [id, s] : status_)
            if (s == Procurado(tipo))
                r.push_back({TTipoDocumentoFiscal::tdfNfe, id, tAcao::taEnvio, tipo, ""});
        return r;
    }
    // Marks only a row still in the status of its selection, as the repository does.
    bool Marcar(TTipoProcessamento tipo, int id) {
        std::lock_guard lk(mtx);
        // The interrupted loop looks for 'I' and marks 'I', so its rows can be marked again on a
        // later pass if no worker finished them.
        if (status_[id] != Procurado(tipo)) return false;
        status_[id] = 'I';
        marcacoes.push_back(platform::RelogioAtual().Monotonico());
        marcacoesPorId[id].push_back(marcacoes.back());
        ++vezesMarcado[id];
        return true;
    }
    int Selecoes(TTipoProcessamento t) {
        std::lock_guard lk(mtx);
        return selecoes[t];
    }
    int VezesMarcado(int id) {
        std::lock_guard lk(mtx);
        return vezesMarcado[id];
    }
    // Times in marking order, for one row or, with id 0, for the whole queue. The copy is made
    // under the lock, so it can be read while the loops go on.
    std::vector<std::chrono::steady_clock::time_point> Marcacoes(int id = 0) {
        std::lock_guard lk(mtx);
        return id ? marcacoesPorId[id] : marcacoes;
    }

    std::mutex mtx;
    std::map<int, char> status_;
    std::map<TTipoProcessamento, int> selecoes;
    std::map<int, int> vezesMarcado;
    std::vector<std::chrono::steady_clock::time_point> marcacoes;
    std::map<int, std::vector<std::chrono::steady_clock::time_point>> marcacoesPorId;
    int falhasRestantes = 0;
    // Repositories created before this generation have lost their connection for good.
    int geracaoViva = 0;
    int repositoriosCriados = 0;
};

class RepositorioFalso : public IRepositorioFila {
  public:
    explicit RepositorioFalso(FilaFalsa& f) : fila(f) {
        std::lock_guard lk(fila.mtx);
        // The repository keeps the generation it was born in. When the test raises geracaoViva,
        // this one fails from then on, while one created later works.
        geracao = fila.geracaoViva;
        ++fila.repositoriosCriados;
    }
    TProximosDocProcessar Selecionar(TTipoProcessamento t) override {
        Viva();
        return fila.Selecionar(t);
    }
    bool Marcar(TTipoProcessamento t, int id) override {
        Viva();
        return fila.Marcar(t, id);
    }
    void Viva() {
        // The lock is released on return, before fila.Selecionar or fila.Marcar takes the same
        // mutex, which is not recursive.
        std::lock_guard lk(fila.mtx);
        if (geracao < fila.geracaoViva)
            throw platform::db::ErroBancoDados("connection shutdown", true);
    }
    FilaFalsa& fila;
    int geracao = 0;
};

// Workers that hold their row until released, then finish it ("F").
class Trabalho {
  public:
    explicit Trabalho(FilaFalsa& f) : fila(f) {}
    void Processar(const TProxDocProcessar& doc) {
        std::unique_lock lk(mtx);
        ++rodando;
        cv.notify_all();
        cv.wait(lk, [&] { return liberado; });
        --rodando;
        lk.unlock();
        std::lock_guard lf(fila.mtx);
        fila.status_[doc.ID] = 'F';
    }
    void Liberar() {
        std::lock_guard lk(mtx);
        // Stays true, so workers that start after the release pass straight through.
        liberado = true;
        cv.notify_all();
    }
    int Rodando() {
        std::lock_guard lk(mtx);
        return rodando;
    }
    FilaFalsa& fila;
    std::mutex mtx;
    std::condition_variable cv;
    bool liberado = false;
    int rodando = 0;
};

template <class F>
bool Esperar(F cond, std::chrono::milliseconds limite = 20s) {
    // The limit runs on the standard clock, not on the one the loops sleep on, so replacing the
    // platform clock does not stretch it.
    auto fim = std::chrono::steady_clock::now() + limite;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > fim) return false;
        std::this_thread::yield();
    }
    return true;
}

class Filas : public ::testing::Test {
  protected:
    void SetUp() override {
        ConfiguraTipoTovrin(TTipoTovrin::ttvOffline);
        platform::DefinirRelogio(std::make_shared<platform::RelogioSistema>(0.001));
        vExisteNotaComum = false;
    }
    void TearDown() override {
        platform::DefinirRelogio(nullptr);
        // An empty starter makes workers use std::thread again; the setting is process-wide and
        // would reach the next test.
        DefinirIniciaThreadWorker({});
    }
    DependenciasFila deps(Trabalho* trabalho = nullptr) {
        DependenciasFila d;
        d.criarRepositorio = [this] { return std::make_unique<RepositorioFalso>(fila); };
        d.processarDocumento = [this, trabalho](const TProxDocProcessar& doc) {
            // With a Trabalho the worker stays busy until Liberar; without one the row is finished
            // at once.
            if (trabalho) {
                trabalho->Processar(doc);
            } else {
                std::lock_guard lk(fila.mtx);
                fila.status_[doc.ID] = 'F';
            }
        };
        return d;
    }
    FilaFalsa fila;
};

TEST_F(Filas, QuarentaLinhasComecamTrintaUmaPorSegundo) {
    for (int id = 1; id <= 40; ++id) fila.Adicionar(id);
    // Declared before the loop, and so destroyed after it: workers still use it until the loop's
    // destructor has joined them.
    Trabalho trabalho(fila);
    {
        FilaProcessos comum(TTipoProcessamento::tpComum, 1000, deps(&trabalho));
        // A second selection means the first pass has gone through its 40 rows. The 30 held
        // workers fill the limit, so rows 31 to 40 keep 'A' and the second pass can mark nothing.
        ASSERT_TRUE(Esperar([&] { return fila.Selecoes(TTipoProcessamento::tpComum) >= 2; }));
        // the first pass went through all 40 rows with 30 workers busy
        EXPECT_EQ(fila.Contar('I'), 30);
        EXPECT_EQ(fila.Contar('A'), 10);
        // each worker enters its work on its own thread, later on a busy machine
        EXPECT_TRUE(Esperar([&] { return trabalho.Rodando() == 30; })) << trabalho.Rodando();
        auto m = fila.Marcacoes();
        for (size_t i = 1; i < m.size(); ++i) EXPECT_GE(m[i] - m[i - 1], 1000ms) << i;

        trabalho.Liberar();
        ASSERT_TRUE(Esperar([&] { return fila.Contar('F') == 40; })) << fila.Contar('F');
        comum.Terminate();
        ASSERT_TRUE(Esperar([&] { return comum.Finalizada(); }));
        EXPECT_EQ(comum.WorkersAtivos(), 0);
    }
    for (auto& [id, vezes] : fila.vezesMarcado) EXPECT_EQ(vezes, 1) << id;
}

TEST_F(Filas, ConectorRodaUmWorkerPorVez) {
    // Set before the loop is built, because its constructor reads the worker limit once.
    ConfiguraTipoTovrin(TTipoTovrin::ttvClientProducao);
    EXPECT_EQ(LimiteWorkersComum(), 1);
    for (int id = 1; id <= 3; ++id) fila.Adicionar(id);
    Trabalho trabalho(fila);
    FilaProcessos comum(TTipoProcessamento::tpComum, 1000, deps(&trabalho));
    ASSERT_TRUE(Esperar([&] { return fila.Selecoes(TTipoProcessamento::tpComum) >= 2; }));
    EXPECT_EQ(fila.Contar('I'), 1);
    EXPECT_TRUE(Esperar([&] { return trabalho.Rodando() == 1; })) << trabalho.Rodando();
    trabalho.Liberar();
    ASSERT_TRUE(Esperar([&] { return fila.Contar('F') == 3; }));
}

TEST_F(Filas, PedidoDuranteAEsperaEhAtendidoLogo) {
    platform::DefinirRelogio(std::make_shared<platform::RelogioSistema>(0.01));
    FilaProcessos comum(TTipoProcessamento::tpComum, 1000, deps());
    ASSERT_TRUE(Esperar([&] { return fila.Selecoes(TTipoProcessamento::tpComum) >= 1; }));
    // The row is stored before the flag is raised. The other way round, a pass could clear the
    // flag and select before the row is there.
    fila.Adicionar(7);
    auto registro = platform::RelogioAtual().Monotonico();
    vExisteNotaComum = true;  // what registering a request does
    ASSERT_TRUE(Esperar([&] { return !fila.Marcacoes().empty(); }));
    EXPECT_LT(fila.Marcacoes()[0] - registro, 5s);  // not the 15 s pass wait
}

TEST_F(Filas, PassadaComFalhaEhRepetida) {
    // Two passes fail in Selecionar and the third finds row 5; the loop drops its repository each
    // time and stays alive.
    fila.falhasRestantes = 2;
    fila.Adicionar(5);
    FilaProcessos comum(TTipoProcessamento::tpComum, 1000, deps());
    ASSERT_TRUE(Esperar([&] { return fila.Status(5) == 'F'; }));
    EXPECT_GE(fila.Selecoes(TTipoProcessamento::tpComum), 3);
    EXPECT_FALSE(comum.Finalizada());
}

TEST_F(Filas, ParadaEsperaOsWorkersEmExecucao) {
    fila.Adicionar(1);
    Trabalho trabalho(fila);
    FilaProcessos comum(TTipoProcessamento::tpComum, 1000, deps(&trabalho));
    ASSERT_TRUE(Esperar([&] { return trabalho.Rodando() == 1; }));
    comum.Terminate();
    auto limite = std::chrono::steady_clock::now() + 200ms;
    while (std::chrono::steady_clock::now() < limite) ASSERT_FALSE(comum.Finalizada());
    trabalho.Liberar();
    ASSERT_TRUE(Esperar([&] { return comum.Finalizada(); }));
    EXPECT_EQ(fila.Status(1), 'F');
}

TEST_F(Filas, InterrompidosNaoPegaLinhaComWorkerRodando) {
    // row 9 is being worked by the common loop, slowly
    fila.Adicionar(9);
    Trabalho trabalho(fila);
    FilaProcessos comum(TTipoProcessamento::tpComum, 1000, deps(&trabalho));
    ASSERT_TRUE(Esperar([&] { return trabalho.Rodando() == 1; }));
    EXPECT_TRUE(WorkerEmExecucao(9));
    fila.Adicionar(10, 'I');  // interrupted by a crash: no worker
    FilaProcessos interrompidos(TTipoProcessamento::tpInterrompidos, 5000, deps());
    // Rows come in ascending id, so once row 10 is done the pass has already met row 9, which is
    // 'I' as well, and passed over it because its worker runs.
    ASSERT_TRUE(Esperar([&] { return fila.Status(10) == 'F'; }));
    ASSERT_TRUE(Esperar([&] { return fila.Selecoes(TTipoProcessamento::tpInterrompidos) >= 2; }));
    EXPECT_EQ(fila.VezesMarcado(9), 1);  // only the common loop's marking
    trabalho.Liberar();
    ASSERT_TRUE(Esperar([&] { return fila.Status(9) == 'F'; }));
}

TEST_F(Filas, ConexaoPerdidaDaFilaEhTrocadaPorOutra) {
    FilaProcessos comum(TTipoProcessamento::tpComum, 1000, deps());
    ASSERT_TRUE(Esperar([&] { return fila.Selecoes(TTipoProcessamento::tpComum) >= 1; }));
    {
        std::lock_guard lk(fila.mtx);
        ++fila.geracaoViva;  // the server restarted: the loop's session is gone
    }
    // The next pass fails on the old repository and drops it; the one after creates another of the
    // current generation and finds row 4.
    fila.Adicionar(4);
    vExisteNotaComum = true;
    ASSERT_TRUE(Esperar([&] { return fila.Status(4) == 'F'; }));
    EXPECT_GE(fila.repositoriosCriados, 2);
}

TEST_F(Filas, LinhaQueSaiuDaSelecaoNaoEhMarcadaNemProcessada) {
    // Marked by someone else between the selection and the mark (a worker that finished it).
    fila.Adicionar(20, 'I');
    std::atomic<int> processadas{0};
    auto d = deps();
    d.criarRepositorio = [this] {
        struct Repo : RepositorioFalso {
            using RepositorioFalso::RepositorioFalso;
            TProximosDocProcessar Selecionar(TTipoProcessamento t) override {
                auto r = RepositorioFalso::Selecionar(t);
                // Taken after the base call has let go of the same mutex. Every row turns 'F'
                // between selection and marking, so Marcar refuses row 20 and no worker is made.
                std::lock_guard lk(fila.mtx);
                for (auto& [id, s] : fila.status_) s = 'F';
                return r;
            }
        };
        return std::make_unique<Repo>(fila);
    };
    d.processarDocumento = [&](const TProxDocProcessar&) { ++processadas; };
    FilaProcessos interrompidos(TTipoProcessamento::tpInterrompidos, 5000, d);
    ASSERT_TRUE(Esperar([&] { return fila.Selecoes(TTipoProcessamento::tpInterrompidos) >= 2; }));
    EXPECT_EQ(processadas, 0);
    EXPECT_EQ(fila.Status(20), 'F');
}

TEST_F(Filas, ContingenciaTentaCadaLinhaUmaVezPorPausa) {
    // Each retry ends offline again, which wakes the contingency loop itself;
    // the first retry of row 3 also stores a new offline row 4 elsewhere.
    fila.Adicionar(3, 'O');
    auto d = deps();
    d.processarDocumento = [this](const TProxDocProcessar& doc) {
        {
            std::lock_guard lk(fila.mtx);
            fila.status_[doc.ID] = 'O';
            if (doc.ID == 3 && !fila.status_.count(4)) fila.status_[4] = 'O';
        }
        vExisteNotaContigencia = true;
    };
    FilaProcessos contingencia(TTipoProcessamento::tpEnvioContingencia, 0, d);
    // Pass 1 sends row 3, which stores row 4 and raises the flag; pass 2 follows at once, skips
    // row 3 and sends row 4, raising it again; pass 3 skips both, so the 60 s pause comes and
    // clears the tried ids. Three markings of each row give two gaps to measure.
    ASSERT_TRUE(Esperar([&] { return fila.VezesMarcado(3) >= 3 && fila.VezesMarcado(4) >= 3; }));
    contingencia.Terminate();
    ASSERT_TRUE(Esperar([&] { return contingencia.Finalizada(); }));
    for (int id : {3, 4}) {
        auto m = fila.Marcacoes(id);
        for (size_t i = 1; i < m.size(); ++i) EXPECT_GE(m[i] - m[i - 1], 60s) << id << " " << i;
    }
    // The new offline row did not wait for the pause.
    EXPECT_LT(fila.Marcacoes(4)[0] - fila.Marcacoes(3)[0], 60s);
}

TEST_F(Filas, WorkerSemThreadNaoPrendeALinha) {
    std::atomic<int> tentativas{0};
    DefinirIniciaThreadWorker([&](std::function<void()> corpo) {
        if (tentativas++ == 0)
            throw std::system_error(
                std::make_error_code(std::errc::resource_unavailable_try_again));
        return std::thread(std::move(corpo));
    });
    TProxDocProcessar doc{TTipoDocumentoFiscal::tdfNfe, 31, tAcao::taEnvio,
                          TTipoProcessamento::tpComum, ""};
    EXPECT_THROW(ProcessaDocFiscal(doc, nullptr), std::system_error);
    // The constructor has to take its id back out when the thread cannot start.
    EXPECT_FALSE(WorkerEmExecucao(31));

    // In a loop: the interrupted row is taken again on a later pass.
    tentativas = 0;
    fila.Adicionar(32, 'I');
    // The first attempt throws after row 32 was marked; it stays 'I' and is in no running set, so
    // the next pass takes it again. A leftover id would make the loop skip it for good.
    FilaProcessos interrompidos(TTipoProcessamento::tpInterrompidos, 5000, deps());
    ASSERT_TRUE(Esperar([&] { return fila.Status(32) == 'F'; }));
    EXPECT_EQ(tentativas, 2);
}

TEST_F(Filas, GerenciadorCriaAsFilasDoModo) {
    struct Caso {
        TTipoTovrin modo;
        std::vector<TTipoProcessamento> tipos;
    } casos[] = {
        {TTipoTovrin::ttvOffline,
         {TTipoProcessamento::tpInterrompidos, TTipoProcessamento::tpComum,
          TTipoProcessamento::tpResolveSefaz, TTipoProcessamento::tpEnvioContingencia}},
        {TTipoTovrin::ttvServer,
         {TTipoProcessamento::tpInterrompidos, TTipoProcessamento::tpComum,
          TTipoProcessamento::tpResolveSefaz, TTipoProcessamento::tpEnviaClient,
          TTipoProcessamento::tpEnvioContingencia}},
        {TTipoTovrin::ttvClientStaging,
         {TTipoProcessamento::tpInterrompidos, TTipoProcessamento::tpComum,
          TTipoProcessamento::tpResolveSefaz, TTipoProcessamento::tpEnviaServer}},
    };
    for (const auto& c : casos) {
        // The manager picks its loops by mode as its thread starts, so the mode is set first and
        // stays until it has finished.
        ConfiguraTipoTovrin(c.modo);
        GerenciaThreads gerenciador(deps());
        // Loops are added one by one on the manager's thread, so the order is compared once the
        // count is reached.
        ASSERT_TRUE(Esperar([&] { return gerenciador.TiposDasFilas().size() == c.tipos.size(); }));
        EXPECT_EQ(gerenciador.TiposDasFilas(), c.tipos) << TipoTovrinParaString(c.modo);
        gerenciador.Terminate();
        ASSERT_TRUE(Esperar([&] { return gerenciador.Finalizada(); }));
    }
}

}  // namespace
}  // namespace service

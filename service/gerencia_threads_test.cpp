/*
 * Tests the queue loops and their manager against an in-memory queue, with no database. Each loop
 * gets its repository and its worker body from deps(): the repository reads and marks rows in
 * FilaFalsa, and the worker either finishes a row at once or is held by Trabalho until the test
 * releases it. Status letters carry a row along: 'A' is waiting, 'I' is taken, 'F' is finished.
 * Loops run on their own threads, so tests wait with Esperar for a state to appear and only then
 * check it.
 */
#include "service/gerencia_threads.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>

#include "platform/util/relogio.h"
#include "service/svc_dfe_util.h"

namespace service {
namespace {

using namespace std::chrono_literals;
using Relogio = platform::Relogio;

// The queue as a map of row id to status letter, with the time of each marking.
class FilaFalsa {
public:
    // The default 'A' is what the common loop selects; passing 'I' plants a row that looks
    // interrupted.
    void Adicionar(int id, char status = 'A') {
        std::lock_guard lk(mtx);
        status_[id] = status;
    }
    // Asking for an id that was not added inserts it with a zero status, which no selection
    // matches.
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
    // The call is counted before it may fail, so failed passes show in Selecoes too. The common
    // type gets the 'A' rows and any other type the 'I' rows, in id order because the map is
    // sorted.
    TProximosDocProcessar Selecionar(TTipoProcessamento tipo) {
        std::lock_guard lk(mtx);
        ++selecoes[tipo];
        if (falhasRestantes > 0) {
            --falhasRestantes;
            throw std::runtime_error("conexão perdida");
        }
        char procurado = tipo == TTipoProcessamento::tpComum ? 'A' : 'I';
        TProximosDocProcessar r;
        for (auto& [id, s] : status_)
            if (s == procurado) r.push_back({TTipoDocumentoFiscal::tdfNfe, id, tAcao::taEnvio, tipo, ""});
        return r;
    }
    // Writing 'I' takes the row out of the common selection and, at the same time, makes it
    // visible to the interrupted one.
    void Marcar(TTipoProcessamento, int id) {
        std::lock_guard lk(mtx);
        status_[id] = 'I';
        // Stamped with the program's clock rather than the real one, so gaps between marks compare
        // directly with the loop's configured interval.
        marcacoes.push_back(platform::RelogioAtual().Monotonico());
        ++vezesMarcado[id];
    }
    int Selecoes(TTipoProcessamento t) {
        std::lock_guard lk(mtx);
        return selecoes[t];
    }
    // Returns a copy made under the lock, so a test can walk it while loops go on marking.
    std::vector<std::chrono::steady_clock::time_point> Marcacoes() {
        std::lock_guard lk(mtx);
        return marcacoes;
    }

    // Guards the fields below. It is public because workers write status_ directly and must hold
    // it while doing so.
    std::mutex mtx;
    std::map<int, char> status_;
    std::map<TTipoProcessamento, int> selecoes;
    std::map<int, int> vezesMarcado;
    std::vector<std::chrono::steady_clock::time_point> marcacoes;
    int falhasRestantes = 0;
};

// Each repository a loop creates is a thin front for the fixture's single queue, so all loops see
// the same rows.
class RepositorioFalso : public IRepositorioFila {
public:
    explicit RepositorioFalso(FilaFalsa& f) : fila(f) {}
    TProximosDocProcessar Selecionar(TTipoProcessamento t) override { return fila.Selecionar(t); }
    void Marcar(TTipoProcessamento t, int id) override { fila.Marcar(t, id); }
    FilaFalsa& fila;
};

// Workers that hold their row until released, then finish it ("F").
class Trabalho {
public:
    explicit Trabalho(FilaFalsa& f) : fila(f) {}
    // Blocks until Liberar is called. The row stays 'I' meanwhile, just as with a slow real
    // worker. Since liberado is not reset, workers that start after the release pass straight
    // through.
    void Processar(const TProxDocProcessar& doc) {
        std::unique_lock lk(mtx);
        ++rodando;
        cv.notify_all();
        cv.wait(lk, [&] { return liberado; });
        --rodando;
        // Released before the queue's mutex is taken, so a worker does not hold both locks at
        // once.
        lk.unlock();
        std::lock_guard lf(fila.mtx);
        fila.status_[doc.ID] = 'F';
    }
    void Liberar() {
        std::lock_guard lk(mtx);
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

// Polls cond until it holds, or gives false after limite. The limit is real time, independent of
// the program clock the tests replace, so a stuck loop ends in a failed assertion instead of a
// hang.
template <class F>
bool Esperar(F cond, std::chrono::milliseconds limite = 20s) {
    auto fim = std::chrono::steady_clock::now() + limite;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > fim) return false;
        std::this_thread::yield();
    }
    return true;
}

// vExisteNotaComum and the mode are process-wide, so SetUp resets both before each test; otherwise
// a wake-up flag or mode left by one test would change the next.
class Filas : public ::testing::Test {
protected:
    void SetUp() override {
        ConfiguraTipoTovrin(TTipoTovrin::ttvOffline);
        platform::DefinirRelogio(std::make_shared<platform::RelogioSistema>(0.001));
        vExisteNotaComum = false;
    }
    void TearDown() override { platform::DefinirRelogio(nullptr); }
    // The lambdas keep this and trabalho as plain pointers, so a Trabalho must be declared before
    // the loop that uses it and so be destroyed after it. Without one, a row goes to 'F' at once.
    TDependenciasFila deps(Trabalho* trabalho = nullptr) {
        TDependenciasFila d;
        d.criarRepositorio = [this] { return std::make_unique<RepositorioFalso>(fila); };
        d.processarDocumento = [this, trabalho](const TProxDocProcessar& doc) {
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

// With 40 rows and workers that don't finish, 30 are taken and 10 stay 'A'. The 30 marks leave 29
// gaps, each of at least 1000 ms on the program clock.
TEST_F(Filas, QuarentaLinhasComecamTrintaUmaPorSegundo) {
    for (int id = 1; id <= 40; ++id) fila.Adicionar(id);
    Trabalho trabalho(fila);
    {
        FilaProcessos comum(TTipoProcessamento::tpComum, 1000, deps(&trabalho));
        // A second selection shows that the first pass has ended, so the counts below are stable.
        ASSERT_TRUE(Esperar([&] { return fila.Selecoes(TTipoProcessamento::tpComum) >= 2; }));
        // the first pass went through all 40 rows with 30 workers busy
        EXPECT_EQ(fila.Contar('I'), 30);
        EXPECT_EQ(fila.Contar('A'), 10);
        EXPECT_EQ(trabalho.Rodando(), 30);
        auto m = fila.Marcacoes();
        for (size_t i = 1; i < m.size(); ++i) EXPECT_GE(m[i] - m[i - 1], 1000ms) << i;

        trabalho.Liberar();
        ASSERT_TRUE(Esperar([&] { return fila.Contar('F') == 40; })) << fila.Contar('F');
        comum.Terminate();
        ASSERT_TRUE(Esperar([&] { return comum.Finalizada(); }));
        EXPECT_EQ(comum.WorkersAtivos(), 0);
    }
    // Read without the lock, which is possible because the loop was destroyed with the block
    // above. One mark per row shows that no row was handed to two workers.
    for (auto& [id, vezes] : fila.vezesMarcado) EXPECT_EQ(vezes, 1) << id;
}

// In connector mode the limit is one, so of three rows one is held and two wait. They still all
// finish after the release, one after another.
TEST_F(Filas, ConectorRodaUmWorkerPorVez) {
    ConfiguraTipoTovrin(TTipoTovrin::ttvClientProducao);
    EXPECT_EQ(LimiteWorkersComum(), 1);
    for (int id = 1; id <= 3; ++id) fila.Adicionar(id);
    Trabalho trabalho(fila);
    FilaProcessos comum(TTipoProcessamento::tpComum, 1000, deps(&trabalho));
    ASSERT_TRUE(Esperar([&] { return fila.Selecoes(TTipoProcessamento::tpComum) >= 2; }));
    EXPECT_EQ(fila.Contar('I'), 1);
    EXPECT_EQ(trabalho.Rodando(), 1);
    trabalho.Liberar();
    ASSERT_TRUE(Esperar([&] { return fila.Contar('F') == 3; }));
}

TEST_F(Filas, PedidoDuranteAEsperaEhAtendidoLogo) {
    platform::DefinirRelogio(std::make_shared<platform::RelogioSistema>(0.01));
    FilaProcessos comum(TTipoProcessamento::tpComum, 1000, deps());
    // The first selection finds an empty queue, so the loop goes into its wait between passes
    // before the row is added.
    ASSERT_TRUE(Esperar([&] { return fila.Selecoes(TTipoProcessamento::tpComum) >= 1; }));
    fila.Adicionar(7);
    auto registro = platform::RelogioAtual().Monotonico();
    // Raised after the row is in the queue; in the other order a pass could wake, find nothing and
    // go back to waiting.
    vExisteNotaComum = true;  // what registering a request does
    ASSERT_TRUE(Esperar([&] { return !fila.Marcacoes().empty(); }));
    EXPECT_LT(fila.Marcacoes()[0] - registro, 5s);  // not the 15 s pass wait
}

// Selections one and two throw and the third finds row 5, hence at least 3 selections. The loop
// must outlive the exceptions, so it is not finished at the end.
TEST_F(Filas, PassadaComFalhaEhRepetida) {
    fila.falhasRestantes = 2;
    fila.Adicionar(5);
    FilaProcessos comum(TTipoProcessamento::tpComum, 1000, deps());
    ASSERT_TRUE(Esperar([&] { return fila.Status(5) == 'F'; }));
    EXPECT_GE(fila.Selecoes(TTipoProcessamento::tpComum), 3);
    EXPECT_FALSE(comum.Finalizada());
}

// With a worker blocked, a stop request must not make the loop report itself finished. That is
// watched for 200 ms of real time; only after the release may Finalizada turn true, with the row
// completed.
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
    // Its selection returns row 9 as well as row 10, since both are 'I'. Only the register behind
    // WorkerEmExecucao tells them apart, and it has to work across loops.
    FilaProcessos interrompidos(TTipoProcessamento::tpInterrompidos, 5000, deps());
    ASSERT_TRUE(Esperar([&] { return fila.Status(10) == 'F'; }));
    // The second selection shows that a whole pass over both rows is over, so row 9 was really
    // considered and left alone.
    ASSERT_TRUE(Esperar([&] { return fila.Selecoes(TTipoProcessamento::tpInterrompidos) >= 2; }));
    EXPECT_EQ(fila.vezesMarcado[9], 1);  // only the common loop's marking
    trabalho.Liberar();
    ASSERT_TRUE(Esperar([&] { return fila.Status(9) == 'F'; }));
}

// The vectors are compared in order, so the sequence in which the manager creates its loops is
// checked too, not just which ones exist.
TEST_F(Filas, GerenciadorCriaAsFilasDoModo) {
    struct Caso {
        TTipoTovrin modo;
        std::vector<TTipoProcessamento> tipos;
    } casos[] = {
        {TTipoTovrin::ttvOffline,
         {TTipoProcessamento::tpInterrompidos, TTipoProcessamento::tpComum, TTipoProcessamento::tpResolveSefaz,
          TTipoProcessamento::tpEnvioContingencia}},
        {TTipoTovrin::ttvServer,
         {TTipoProcessamento::tpInterrompidos, TTipoProcessamento::tpComum, TTipoProcessamento::tpResolveSefaz,
          TTipoProcessamento::tpEnviaClient, TTipoProcessamento::tpEnvioContingencia}},
        {TTipoTovrin::ttvClientStaging,
         {TTipoProcessamento::tpInterrompidos, TTipoProcessamento::tpComum, TTipoProcessamento::tpResolveSefaz,
          TTipoProcessamento::tpEnviaServer}},
    };
    for (const auto& c : casos) {
        ConfiguraTipoTovrin(c.modo);
        GerenciaThreads gerenciador(deps());
        // The list is polled because it may still be incomplete when the constructor returns.
        ASSERT_TRUE(Esperar([&] { return gerenciador.TiposDasFilas().size() == c.tipos.size(); }));
        EXPECT_EQ(gerenciador.TiposDasFilas(), c.tipos) << TipoTovrinParaString(c.modo);
        // Each manager must be finished before the next case changes the process-wide mode under
        // it.
        gerenciador.Terminate();
        ASSERT_TRUE(Esperar([&] { return gerenciador.Finalizada(); }));
    }
}

}  // namespace
}  // namespace service

/*
 * Turns rows of the document queue into running work. The manager's thread creates a loop for each
 * processing type its mode calls for; a loop selects rows, marks one through its repository and
 * hands it to a worker that runs the supplied callback on its own thread. The common loop keeps
 * several workers going, while the others wait for one worker before the next row. Loops share the
 * ids being worked, which keep the interrupted loop off live rows, and wake-up flags that shorten
 * some pauses. Terminate just asks; workers finish first, then their loop, then the manager.
 */
#include "service/queues/gerencia_threads.h"

#include <chrono>
#include <set>

#include "platform/util/log.h"
#include "platform/util/memoria.h"
#include "platform/util/relogio.h"
#include "service/core/svc_dfe_util.h"

namespace service {

using namespace std::chrono_literals;

namespace {

// Guards the ids below. A multiset because two workers may hold the same id for a while; each
// removes its own entry, so the id counts as running until the last one ends.
std::mutex mtxEmExecucao;
std::multiset<int>& emExecucao() {
    static std::multiset<int> s;
    return s;
}

// Debug lines must never stop a loop or a worker.
void debug(long long id, const std::string& texto) {
    try {
        registraDebugTxt(id, texto);
    } catch (const std::exception& e) {
        platform::LogErro(std::string("Falha ao gravar o log de depuração: ") + e.what());
    }
}

void relatarFalha(const std::string& onde, const std::exception& e) {
    platform::LogErro(onde + ": " + e.what());
    // Callers are already in a catch block on a thread's own function, where a second exception
    // could end the process, so a failed send is dropped.
    try {
        sendLogException(e);
    } catch (...) {
    }
}

std::string nomeFila(TTipoProcessamento t) {
    switch (t) {
        case TTipoProcessamento::tpComum:
            return "fila comum";
        case TTipoProcessamento::tpEnvioContingencia:
            return "fila de contingência";
        case TTipoProcessamento::tpInterrompidos:
            return "fila de interrompidos";
        case TTipoProcessamento::tpEnviaClient:
            return "fila de envio aos terminais";
        case TTipoProcessamento::tpEnviaServer:
            return "fila de envio ao servidor";
        case TTipoProcessamento::tpResolveSefaz:
            return "fila de atraso da SEFAZ";
    }
    return "fila";
}

// The flag that tells a loop new rows exist, or null for the interrupted loop, which has no such
// signal. Callers have to test for null.
std::atomic<bool>* flagDaFila(TTipoProcessamento t) {
    switch (t) {
        case TTipoProcessamento::tpComum:
            return &vExisteNotaComum;
        case TTipoProcessamento::tpEnvioContingencia:
            return &vExisteNotaContigencia;
        case TTipoProcessamento::tpEnviaClient:
            return &vExisteNotaEnviaClient;
        case TTipoProcessamento::tpEnviaServer:
            return &vExisteNotaEnviaServer;
        case TTipoProcessamento::tpResolveSefaz:
            return &vExisteNotaAtrasada;
        case TTipoProcessamento::tpInterrompidos:
            return nullptr;
    }
    return nullptr;
}

}  // namespace

int LimiteWorkersComum() {
    return ModoConector() ? 1 : 30;
}

bool WorkerEmExecucao(int id) {
    std::lock_guard lk(mtxEmExecucao);
    return emExecucao().count(id) > 0;
}

namespace {
std::mutex mtxInicia;
IniciaThread& iniciaThread() {
    static IniciaThread f;
    return f;
}
}  // namespace

void DefinirIniciaThreadWorker(IniciaThread inicia) {
    std::lock_guard lk(mtxInicia);
    iniciaThread() = std::move(inicia);
}

// ---------------------------------------------------------------- worker

ProcessaDocFiscal::ProcessaDocFiscal(const TProxDocProcessar& doc,
                                     std::function<void(const TProxDocProcessar&)> processar)
    : doc_(doc), processar_(std::move(processar)) {
    IniciaThread inicia;
    {
        std::lock_guard lk(mtxInicia);
        inicia = iniciaThread();
    }
    {
        // The id goes in before the thread exists. Inserted later, a short job could try to remove
        // it first and leave it listed for good.
        std::lock_guard lk(mtxEmExecucao);
        emExecucao().insert(doc_.ID);
    }
    try {
        thread_ = inicia ? inicia([this] { Execute(); }) : std::thread([this] { Execute(); });
    } catch (...) {
        // No thread, no worker: the row must not look taken for ever.
        std::lock_guard lk(mtxEmExecucao);
        // Erasing by iterator drops one entry; erasing by value would drop those of other workers
        // on the same id too. The destructor does not run when a constructor throws, so this is
        // the last chance to do it.
        auto it = emExecucao().find(doc_.ID);
        if (it != emExecucao().end()) emExecucao().erase(it);
        throw;
    }
}

ProcessaDocFiscal::~ProcessaDocFiscal() {
    if (thread_.joinable()) thread_.join();
}

void ProcessaDocFiscal::Execute() {
    debug(doc_.ID, "INICIO PROCESSAMENTO THREAD");
    try {
        if (processar_) processar_(doc_);
    } catch (const std::exception& e) {
        relatarFalha("Documento " + std::to_string(doc_.ID), e);
    } catch (...) {
        platform::LogErro("Documento " + std::to_string(doc_.ID) + ": falha desconhecida");
    }
    debug(doc_.ID, "FIM PROCESSAMENTO - INICIO LIMPEZA OBJETOS");
    platform::DevolverMemoriaLivreEspacado();
    debug(doc_.ID, "FIM PROCESSAMENTO - FIM LIMPEZA OBJETOS");
    {
        // The id leaves the set before finalizada_ is raised, so whoever sees the worker finished
        // no longer finds this entry in WorkerEmExecucao.
        std::lock_guard lk(mtxEmExecucao);
        auto it = emExecucao().find(doc_.ID);
        if (it != emExecucao().end()) emExecucao().erase(it);
    }
    finalizada_ = true;
}

// ---------------------------------------------------------------- loops

FilaProcessos::FilaProcessos(TTipoProcessamento tipo, int tempoIntervaloMs,
                             const DependenciasFila& deps)
    : fQTMaxThreadExecucao(LimiteWorkersComum()),
      fTipoProcessamento(tipo),
      fTempoIntervalo(tempoIntervaloMs),
      deps_(deps) {
    thread_ = std::thread([this] { Execute(); });
}

FilaProcessos::~FilaProcessos() {
    Terminate();
    if (thread_.joinable()) thread_.join();
}

int FilaProcessos::WorkersAtivos() const {
    std::lock_guard lk(mtxLista_);
    return static_cast<int>(ListaThreads.size());
}

bool FilaProcessos::AguardaIntervalo(int ms) {
    auto token = stop_.get_token();
    platform::AguardarAte(std::chrono::milliseconds(ms), 50ms,
                          [&] { return token.stop_requested(); });
    return !token.stop_requested();
}

void FilaProcessos::LiberaThreadsFinalizadas() {
    // Declared outside the locked block: the workers are destroyed, and so joined, after the mutex
    // is free, and WorkersAtivos is not held up by a join.
    std::vector<std::unique_ptr<ProcessaDocFiscal>> finalizadas;
    {
        std::lock_guard lk(mtxLista_);
        for (auto i = ListaThreads.size(); i-- > 0;) {
            if (ListaThreads[i]->Finalizada()) {
                finalizadas.push_back(std::move(ListaThreads[i]));
                ListaThreads.erase(ListaThreads.begin() + static_cast<long>(i));
            }
        }
    }
}

// A pass that fails may have lost its connection for good (a server restart,
// an attachment shut down): the loops drop the repository and the next pass
// starts on a new one.
IRepositorioFila* FilaProcessos::Repositorio() {
    // Null after a failed creation; both loops then wait 5 s and try again, so a database that is
    // down does not end them.
    if (!repo_ && deps_.criarRepositorio) {
        try {
            repo_ = deps_.criarRepositorio();
        } catch (const std::exception& e) {
            relatarFalha(nomeFila(fTipoProcessamento), e);
        }
    }
    return repo_.get();
}

void FilaProcessos::Execute() {
    try {
        if (fTipoProcessamento == TTipoProcessamento::tpComum)
            ProcessaFilaComum();
        else
            ProcessaFilaUmPorVez();
    } catch (const std::exception& e) {
        relatarFalha(nomeFila(fTipoProcessamento), e);
    }
    // Whatever happened, every worker it started has finished before it reports.
    for (;;) {
        LiberaThreadsFinalizadas();
        if (WorkersAtivos() == 0) break;
        platform::RelogioAtual().Dormir(50ms);
    }
    // Dropped here so the repository ends on the thread that created and used it, before the loop
    // reports finished.
    repo_.reset();
    finalizada_ = true;
}

void FilaProcessos::ProcessaFilaComum() {
    auto token = stop_.get_token();
    while (!token.stop_requested()) {
        IRepositorioFila* repo = Repositorio();
        if (!repo) {
            AguardaIntervalo(5000);
            continue;
        }
        try {
            debug(0, "loop get prox doc Comum");
            // Cleared before the selection, not after: a row registered while the pass runs raises
            // the flag again, and the wait at the end returns at once. Cleared afterwards, that
            // signal would be lost and the row would wait up to 15 s.
            vExisteNotaComum = false;
            TProximosDocProcessar docs = repo->Selecionar(TTipoProcessamento::tpComum);
            debug(0, "lengh prox doc get prox doc Comum:" + std::to_string(docs.size()));
            for (const auto& doc : docs) {
                if (token.stop_requested()) break;
                debug(0, "prox doc id:" + std::to_string(doc.ID) +
                             "- list threads count:" + std::to_string(WorkersAtivos()) +
                             " - qtde max thread execução:" + std::to_string(fQTMaxThreadExecucao));
                // At the limit the row is left unmarked and comes back in a later selection. The
                // pass still goes on, because a worker may end meanwhile: with a limit of 30 and
                // 40 rows, rows 31 to 40 are started in this pass only if a slot frees up.
                if (doc.ID > 0 && WorkersAtivos() < fQTMaxThreadExecucao) {
                    debug(0, "registrando inicio procesasmento id:" + std::to_string(doc.ID));
                    if (repo->Marcar(TTipoProcessamento::tpComum, doc.ID)) {
                        debug(0, "inicio processamento registrado:" + std::to_string(doc.ID));
                        TProxDocProcessar proximo = doc;
                        proximo.TipoProcessamento = TTipoProcessamento::tpComum;
                        auto worker =
                            std::make_unique<ProcessaDocFiscal>(proximo, deps_.processarDocumento);
                        std::lock_guard lk(mtxLista_);
                        ListaThreads.push_back(std::move(worker));
                    }
                }
                // Runs for skipped rows too. With 1000 ms, marks are at least a second apart, and
                // a stop request ends the wait early.
                AguardaIntervalo(fTempoIntervalo);
                LiberaThreadsFinalizadas();
            }
        } catch (const std::exception& e) {
            relatarFalha(nomeFila(fTipoProcessamento), e);
            repo_.reset();
        }
        platform::AguardarAte(15000ms, 50ms,
                              [&] { return vExisteNotaComum || token.stop_requested(); });
        LiberaThreadsFinalizadas();
    }
}

void FilaProcessos::ProcessaFilaUmPorVez() {
    auto token = stop_.get_token();
    std::atomic<bool>* flag = flagDaFila(fTipoProcessamento);
    const bool contingencia = fTipoProcessamento == TTipoProcessamento::tpEnvioContingencia;
    while (!token.stop_requested()) {
        bool flagDuranteAPassada = false;
        // Without a callback the link counts as not authenticated. Nothing is selected or marked
        // then, so rows stay as they are until the link is up.
        if (fTipoProcessamento == TTipoProcessamento::tpEnviaServer &&
            !(deps_.linkServidorAutenticado && deps_.linkServidorAutenticado())) {
            AguardaIntervalo(1000);
            continue;
        }
        IRepositorioFila* repo = Repositorio();
        if (!repo) {
            AguardaIntervalo(5000);
            continue;
        }
        try {
            if (flag) *flag = false;
            TProximosDocProcessar docs = repo->Selecionar(fTipoProcessamento);
            for (const auto& doc : docs) {
                if (token.stop_requested()) break;
                if (doc.ID <= 0) continue;
                // A row whose worker still runs (a slow send) is not taken again.
                if (fTipoProcessamento == TTipoProcessamento::tpInterrompidos &&
                    WorkerEmExecucao(doc.ID))
                    continue;
                // A retry that ends offline again wakes this very loop: the row
                // waits for the pause all the same.
                if (contingencia && !tentadasDesdePausa_.insert(doc.ID).second) continue;
                // The id is already noted as tried, so a contingency row refused here is also left
                // alone until the next full pause.
                if (!repo->Marcar(fTipoProcessamento, doc.ID)) continue;
                TProxDocProcessar proximo = doc;
                proximo.TipoProcessamento = fTipoProcessamento;
                {
                    // One worker at a time, waited for even after a stop request; the stop takes
                    // effect at the next row. The closing brace joins its thread.
                    ProcessaDocFiscal worker(proximo, deps_.processarDocumento);
                    while (!worker.Finalizada()) platform::RelogioAtual().Dormir(100ms);
                }
                if (fTipoProcessamento == TTipoProcessamento::tpInterrompidos)
                    AguardaIntervalo(fTempoIntervalo);
            }
            // Read before the pause, because the contingency loop does not look at the flag again
            // there. A pass that throws leaves it false and so gets the full pause.
            flagDuranteAPassada = flag && *flag;
        } catch (const std::exception& e) {
            relatarFalha(nomeFila(fTipoProcessamento), e);
            repo_.reset();
        }
        PausaEntrePassadas(flagDuranteAPassada);
    }
}

void FilaProcessos::PausaEntrePassadas(bool flagDuranteAPassada) {
    auto token = stop_.get_token();
    std::atomic<bool>* flag = flagDaFila(fTipoProcessamento);
    // Ends early on the flag or a stop request. The flag is not cleared here; the next pass does
    // that before it selects.
    auto ateFlag = [&](std::chrono::milliseconds total) {
        platform::AguardarAte(total, 50ms,
                              [&] { return (flag && *flag) || token.stop_requested(); });
    };
    switch (fTipoProcessamento) {
        case TTipoProcessamento::tpInterrompidos:
            AguardaIntervalo(30000);
            break;
        case TTipoProcessamento::tpResolveSefaz:
            ateFlag(60000ms);
            break;
        case TTipoProcessamento::tpEnvioContingencia:
            // With the flag raised during the pass there is no pause and the tried ids are kept,
            // so the next pass reaches new rows alone. Otherwise 60 s go by, not cut short by the
            // flag, and each row may be tried again.
            if (!flagDuranteAPassada) {
                AguardaIntervalo(60000);
                tentadasDesdePausa_.clear();
            }
            break;
        case TTipoProcessamento::tpEnviaClient:
            ateFlag(5000ms);
            break;
        case TTipoProcessamento::tpEnviaServer:
            ateFlag(2000ms);
            break;
        case TTipoProcessamento::tpComum:
            break;
    }
}

// ---------------------------------------------------------------- token watcher

VerificaTelaToken::VerificaTelaToken() {
    thread_ = std::thread([this] {
        auto token = stop_.get_token();
        while (!token.stop_requested())
            platform::AguardarAte(1000ms, 50ms, [&] { return token.stop_requested(); });
        finalizada_ = true;
    });
}

VerificaTelaToken::~VerificaTelaToken() {
    Terminate();
    if (thread_.joinable()) thread_.join();
}

// ---------------------------------------------------------------- manager

GerenciaThreads::GerenciaThreads(DependenciasFila deps) : deps_(std::move(deps)) {
    thread_ = std::thread([this] { Execute(); });
}

GerenciaThreads::~GerenciaThreads() {
    Terminate();
    if (thread_.joinable()) thread_.join();
}

std::vector<TTipoProcessamento> GerenciaThreads::TiposDasFilas() const {
    std::lock_guard lk(mtx_);
    return tipos_;
}

void GerenciaThreads::Execute() {
    std::unique_ptr<FilaProcessos> interrompidos, comum, resolve, enviaClient, contingencia,
        enviaServer;
    std::unique_ptr<VerificaTelaToken> telaToken;
    auto registrar = [&](std::unique_ptr<FilaProcessos>& f, TTipoProcessamento t, int intervalo) {
        f = std::make_unique<FilaProcessos>(t, intervalo, deps_);
        std::lock_guard lk(mtx_);
        tipos_.push_back(t);
    };
    try {
        registrar(interrompidos, TTipoProcessamento::tpInterrompidos, 5000);
        registrar(comum, TTipoProcessamento::tpComum, 1000);
        telaToken = std::make_unique<VerificaTelaToken>();
        registrar(resolve, TTipoProcessamento::tpResolveSefaz, 0);
        if (ModoCloud()) registrar(enviaClient, TTipoProcessamento::tpEnviaClient, 0);
        if (!ModoConector()) registrar(contingencia, TTipoProcessamento::tpEnvioContingencia, 0);
        if (ModoConector()) registrar(enviaServer, TTipoProcessamento::tpEnviaServer, 0);

        auto token = stop_.get_token();
        while (!token.stop_requested()) platform::RelogioAtual().Dormir(50ms);
    } catch (const std::exception& e) {
        relatarFalha("Gerenciador de threads", e);
    }
    // Reached on a stop and after a failed start alike, so loops created before the failure are
    // ended too.
    std::vector<FilaProcessos*> filas;
    for (auto* f : {&interrompidos, &comum, &resolve, &enviaClient, &contingencia, &enviaServer})
        if (*f) filas.push_back(f->get());
    // All are asked to stop before any is waited for, so the loops wind down side by side and the
    // total wait is that of the slowest.
    for (auto* f : filas) f->Terminate();
    if (telaToken) telaToken->Terminate();
    for (;;) {
        bool todas = !telaToken || telaToken->Finalizada();
        for (auto* f : filas) todas = todas && f->Finalizada();
        if (todas) break;
        platform::RelogioAtual().Dormir(50ms);
    }
    // Each one created has reported finished, so these joins are short. finalizada_ follows, and
    // seeing it means no loop or worker is left.
    interrompidos.reset();
    comum.reset();
    telaToken.reset();
    resolve.reset();
    enviaClient.reset();
    contingencia.reset();
    enviaServer.reset();
    finalizada_ = true;
}

}  // namespace service

#pragma once
// The machinery that works the DOCUMENTO queue off: one loop per processing
// type, each handing its rows to document workers.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "service/core/prox_doc_processar.h"
#include "service/host/principal.h"

namespace service {

// What a queue loop needs of the document repository (one instance per loop).
class IRepositorioFila {
  public:
    virtual ~IRepositorioFila() = default;
    // The rows of the processing type, in ascending id.
    virtual TProximosDocProcessar Selecionar(TTipoProcessamento tipo) = 0;
    // "I" (registrarInicioProcessamento), or "C" for the two forwarding loops
    // (registrarInicioTransmissaoBase), only while the row still qualifies for
    // the selection; false when it moved on since (a worker finished it).
    virtual bool Marcar(TTipoProcessamento tipo, int id) = 0;
};

struct DependenciasFila {
    std::function<std::unique_ptr<IRepositorioFila>()> criarRepositorio;
    // The worker's work for one row (request manager and its entry).
    std::function<void(const TProxDocProcessar&)> processarDocumento;
    // Connector modes: the socket link to the server is authenticated or SAT-configured.
    std::function<bool()> linkServidorAutenticado;
};

// Worker limit of the common loop: 30, or 1 in the connector modes.
int LimiteWorkersComum();
// True while a worker of any loop processes that row.
bool WorkerEmExecucao(int id);

// Starts the thread of a worker (none: std::thread). Tests put one that fails
// in its place.
using IniciaThread = std::function<std::thread(std::function<void()>)>;
void DefinirIniciaThreadWorker(IniciaThread inicia);

class ProcessaDocFiscal {
  public:
    ProcessaDocFiscal(const TProxDocProcessar& doc,
                      std::function<void(const TProxDocProcessar&)> processar);
    ~ProcessaDocFiscal();
    bool Finalizada() const { return finalizada_; }
    int ID() const { return doc_.ID; }

  private:
    void Execute();
    TProxDocProcessar doc_;
    std::function<void(const TProxDocProcessar&)> processar_;
    std::atomic<bool> finalizada_{false};
    std::thread thread_;
};

class FilaProcessos {
  public:
    FilaProcessos(TTipoProcessamento tipo, int tempoIntervaloMs, const DependenciasFila& deps);
    ~FilaProcessos();
    void Terminate() { stop_.request_stop(); }
    bool Finalizada() const { return finalizada_; }
    TTipoProcessamento Tipo() const { return fTipoProcessamento; }
    // Workers of the common loop still in its list.
    int WorkersAtivos() const;

  private:
    void Execute();
    // The loop's repository, created when it has none; none when that failed.
    IRepositorioFila* Repositorio();
    void ProcessaFilaComum();
    void ProcessaFilaUmPorVez();
    void PausaEntrePassadas(bool flagDuranteAPassada);
    // Sleeps up to `ms` in 50 ms steps; false when a stop was asked.
    bool AguardaIntervalo(int ms);
    void LiberaThreadsFinalizadas();

    // The loop's own fields keep the names the service's design gives them;
    // the ones it does not name end in "_", as everywhere in the tree.
    int fQTMaxThreadExecucao;
    TTipoProcessamento fTipoProcessamento;
    int fTempoIntervalo;
    DependenciasFila deps_;
    std::unique_ptr<IRepositorioFila> repo_;
    // Contingency rows sent since the last full pause: a wake-up does not send them again.
    std::set<int> tentadasDesdePausa_;
    mutable std::mutex mtxLista_;
    std::vector<std::unique_ptr<ProcessaDocFiscal>> ListaThreads;
    std::atomic<bool> finalizada_{false};
    std::stop_source stop_;
    std::thread thread_;
};

// Keeps the certificate-PIN dialogs in front on Windows; on Linux there are
// none, so it only keeps its place among the threads.
class VerificaTelaToken {
  public:
    VerificaTelaToken();
    ~VerificaTelaToken();
    void Terminate() { stop_.request_stop(); }
    bool Finalizada() const { return finalizada_; }

  private:
    std::atomic<bool> finalizada_{false};
    std::stop_source stop_;
    std::thread thread_;
};

class GerenciaThreads : public IGerenciadorThreads {
  public:
    explicit GerenciaThreads(DependenciasFila deps);
    ~GerenciaThreads() override;
    void Terminate() override { stop_.request_stop(); }
    bool Finalizada() const override { return finalizada_; }
    // The loops it runs, in creation order (for tests and the status view).
    std::vector<TTipoProcessamento> TiposDasFilas() const;

  private:
    void Execute();
    DependenciasFila deps_;
    mutable std::mutex mtx_;
    std::vector<TTipoProcessamento> tipos_;
    std::atomic<bool> finalizada_{false};
    std::stop_source stop_;
    std::thread thread_;
};

}  // namespace service

#pragma once
// The worker's way for the emission benchmarks. Databases of the Firebird
// server (TOVRIN_FB_* as the tests take them) opened by the data module as
// the service opens them; each request taken in by the request manager (not
// timed); the common queue loop marks its row and starts the worker on a new
// thread (request manager, the family's emitter, the outcome). Each document
// is timed from the start of its mark to the end of its worker, less what the
// in-process authority or device spends answering (the caller says) and less
// what the worker's thread sleeps (the pacing between sends of one emitter is
// a wait, not work). The loops' own waits run on a clock 50 times faster, so
// a run does not wait a second after each row. One document at a time.
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/ambiente_bench.h"
#include "bench/tempo_banco.h"
#include "platform/db/conexao.h"
#include "platform/util/base64.h"
#include "platform/util/relogio.h"
#include "service/core/dm_gerencia_filas.h"
#include "service/core/svc_dfe_util.h"
#include "service/queues/gerencia_threads.h"
#include "service/repositories/repositorio_fila.h"
#include "service/requests/gerenciador_requisicao.h"
#include "service/requests/processamento_documento.h"
#include "tests/support/pki_teste.h"
#include "tests/support/processo.h"

namespace bench {

inline const char* Env(const char* nome) {
    const char* v = std::getenv(nome);
    return v && *v ? v : nullptr;
}

inline double EmMs(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

inline double CpuDestaThreadMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// How long this thread has waited for a CPU while ready to run (the
// scheduler's figure), in ms: what a loaded machine adds.
inline double EsperaPorCpuMs() {
    std::ifstream f("/proc/thread-self/schedstat");
    unsigned long long rodando = 0, esperando = 0;
    f >> rodando >> esperando;
    return static_cast<double>(esperando) / 1e6;
}

inline double Mediana(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

inline double P99(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<std::size_t>(v.size() * 0.99))];
}

// Real time for the work, the waits of the loops scaled down; what each
// thread sleeps is counted.
class RelogioDaMedida : public platform::RelogioSistema {
  public:
    explicit RelogioDaMedida(double escala) : RelogioSistema(escala) {}
    void Dormir(Duracao d) const override {
        const auto t0 = std::chrono::steady_clock::now();
        RelogioSistema::Dormir(d);
        Dormido() += std::chrono::steady_clock::now() - t0;
    }
    static std::chrono::steady_clock::duration& Dormido() {
        thread_local std::chrono::steady_clock::duration d{};
        return d;
    }
};

// A database file of the Firebird server made by tovrin-criabd in `pasta`.
inline void CriarBanco(const std::string& arquivo) {
    using namespace std::chrono_literals;
    const std::string senha = Env("TOVRIN_FB_SENHA") ? Env("TOVRIN_FB_SENHA") : "masterkey";
    testes::ProcessoFilho cria(std::string(TOVRIN_BIN_DIR) + "/tovrin-criabd",
                               {arquivo, "--usuario", "SYSDBA", "--senha", senha}, {});
    if (cria.AguardarFim(60s) != 0) throw std::runtime_error("tovrin-criabd: " + cria.Saida());
    ::chmod(arquivo.c_str(), 0666);
}

// "/ENVIARCERTIFICADO" of the test PKI's A1 certificate (CNPJ 11222333000181).
inline std::string CertificadoTeste() {
    const testes::PkiTeste& pki = testes::PkiTeste::Instancia();
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><dadoscertificado><cnpj>11222333000181"
           "</cnpj><certificado>" +
           platform::Base64(pki.a1.pfx) +
           "</certificado><tipocertificado>A1</tipocertificado><senha>" + pki.a1.senha +
           "</senha><config_certificado>PADRAO</config_certificado></dadoscertificado>";
}

// The stored outcome of row `id` in the data module's database; the first
// one that is not "AUTORIZADO" goes to `recusa` with its answer.
inline std::string SituacaoDaLinha(int id, std::string* recusa) {
    platform::db::Conexao c = service::dmGerenciaFilas().AbrirConexao("Firebird_Pooled");
    auto l = c.ConsultarPrimeira(
        "SELECT STATUS_SEFAZ, RETORNO_PROCESSAMENTO FROM DOCUMENTO WHERE ID_DOCUMENTO = :ID",
        platform::db::Parametros().Inteiro("ID", id));
    const std::string s = l ? l->Texto("STATUS_SEFAZ") : "sem linha";
    if (s != "AUTORIZADO" && recusa && recusa->empty())
        *recusa = s + " " + (l ? l->Texto("RETORNO_PROCESSAMENTO").substr(0, 400) : "");
    return s;
}

// The outcomes of a run's rows: how many were authorised, and the first
// answer that was not, told once at the end.
struct Desfechos {
    int autorizados = 0, recusados = 0;
    std::string primeiraRecusa;

    // Counts row `id` and says whether it was authorised.
    bool Autorizado(int id) {
        const bool sim = SituacaoDaLinha(id, &primeiraRecusa) == "AUTORIZADO";
        ++(sim ? autorizados : recusados);
        return sim;
    }
    void Relatar(const char* documentos) const {
        if (!primeiraRecusa.empty())
            std::fprintf(stderr, "%s não autorizado: %s\n", documentos, primeiraRecusa.c_str());
        std::printf("%s autorizados: %d, não autorizados: %d, no servidor Firebird\n", documentos,
                    autorizados, recusados);
    }
};

// The row of a send request taken in by the request manager, as "/ENVIAR"
// takes it (not timed).
inline int Receber(const std::string& cnpjSH, const std::string& pedido) {
    service::TGerenciadorRequisicao g;
    const std::string r = g.RequisicaoEnvio(cnpjSH, pedido);
    const int id = std::atoi(Tag(r, "id_controle").c_str());
    if (Tag(r, "situacao") != "RECEBIDO" || id <= 0)
        throw std::runtime_error("documento não recebido: " + r);
    return id;
}

// One document's figures.
struct MedidaDoc {
    std::chrono::steady_clock::time_point inicioMarca, fimMarca, inicioWorker, fimWorker;
    TempoBanco bancoMarca, bancoWorker;
    double cpuWorker = 0, esperaCpuWorker = 0;
    std::chrono::steady_clock::duration dormido{};
    bool terminou = false;
};

// The application folder, the databases, the data module and the common loop.
class CaminhoWorker {
  public:
    // `modo` is the data module's (its database files); the run may switch
    // the service's mode between documents, as the PDF depends on it.
    explicit CaminhoWorker(service::TTipoTovrin modo) {
        if (!Env("TOVRIN_FB_PORTA") || !Env("TOVRIN_FB_PASTA"))
            throw std::runtime_error(
                "sem servidor Firebird no ambiente (TOVRIN_FB_PORTA, TOVRIN_FB_PASTA, "
                "TOVRIN_FB_SENHA)");
        pasta = testes::PastaTemporaria(Env("TOVRIN_FB_PASTA"));
        ::chmod(pasta.c_str(), 0777);
        setenv("TOVRIN_HOME", pasta.c_str(), 1);
        const bool server = modo == service::TTipoTovrin::ttvServer;
        CriarBanco(pasta + (server ? "DFESERVER.FDB" : "DFE.FDB"));
        if (server) CriarBanco(pasta + "DFESERVERHISTORICO.FDB");
        std::ofstream(pasta + "Tovrin.ini")
            << "[Banco]\nPorta=" << Env("TOVRIN_FB_PORTA")
            << "\nSenha=" << (Env("TOVRIN_FB_SENHA") ? Env("TOVRIN_FB_SENHA") : "masterkey")
            << "\n";
        service::ConfiguraTipoTovrin(modo);
        service::CriarDataModule();
        platform::DefinirRelogio(std::make_shared<RelogioDaMedida>(0.02));
    }
    ~CaminhoWorker() {
        loop_.reset();
        service::LiberarDataModule();
        platform::DefinirRelogio(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(pasta, ec);
    }
    CaminhoWorker(const CaminhoWorker&) = delete;
    CaminhoWorker& operator=(const CaminhoWorker&) = delete;

    // The common loop as the service starts it, its repository and worker
    // wrapped to time them.
    void IniciarLoop() {
        service::DependenciasFila deps = service::DependenciasFilaServico();
        auto criar = deps.criarRepositorio;
        deps.criarRepositorio = [this, criar]() -> std::unique_ptr<service::IRepositorioFila> {
            return std::make_unique<FilaMedida>(*this, criar());
        };
        auto processar = deps.processarDocumento;
        deps.processarDocumento = [this, processar](const service::TProxDocProcessar& doc) {
            const auto t0 = std::chrono::steady_clock::now();
            const TempoBanco b0 = TempoBancoDestaThread();
            const double c0 = CpuDestaThreadMs();
            const double e0 = EsperaPorCpuMs();
            const auto d0 = RelogioDaMedida::Dormido();
            try {
                processar(doc);
            } catch (...) {
                Terminar(doc.ID, t0, b0, c0, e0, d0);
                throw;
            }
            Terminar(doc.ID, t0, b0, c0, e0, d0);
        };
        loop_ = std::make_unique<service::FilaProcessos>(service::TTipoProcessamento::tpComum, 1000,
                                                         deps);
    }

    // Waits for the worker of row `id` to end (60 s at most).
    MedidaDoc Aguardar(int id) {
        std::unique_lock l(mtx_);
        if (!cv_.wait_for(l, std::chrono::seconds(60), [&] { return medidas_[id].terminou; }))
            throw std::runtime_error("o documento " + std::to_string(id) +
                                     " não foi processado em 60 s");
        MedidaDoc m = medidas_[id];
        medidas_.erase(id);
        return m;
    }

    std::string pasta;

  private:
    class FilaMedida : public service::IRepositorioFila {
      public:
        FilaMedida(CaminhoWorker& c, std::unique_ptr<service::IRepositorioFila> r)
            : c_(c), r_(std::move(r)) {}
        service::TProximosDocProcessar Selecionar(service::TTipoProcessamento t) override {
            return r_->Selecionar(t);
        }
        bool Marcar(service::TTipoProcessamento t, int id) override {
            const auto t0 = std::chrono::steady_clock::now();
            const TempoBanco b0 = TempoBancoDestaThread();
            const bool r = r_->Marcar(t, id);
            std::lock_guard l(c_.mtx_);
            MedidaDoc& m = c_.medidas_[id];
            m.inicioMarca = t0;
            m.fimMarca = std::chrono::steady_clock::now();
            m.bancoMarca = TempoBancoDestaThread() - b0;
            return r;
        }

      private:
        CaminhoWorker& c_;
        std::unique_ptr<service::IRepositorioFila> r_;
    };

    void Terminar(int id, std::chrono::steady_clock::time_point t0, const TempoBanco& b0, double c0,
                  double e0, std::chrono::steady_clock::duration d0) {
        const auto fim = std::chrono::steady_clock::now();
        std::lock_guard l(mtx_);
        MedidaDoc& m = medidas_[id];
        m.inicioWorker = t0;
        m.fimWorker = fim;
        m.bancoWorker = TempoBancoDestaThread() - b0;
        m.cpuWorker = CpuDestaThreadMs() - c0;
        m.esperaCpuWorker = EsperaPorCpuMs() - e0;
        m.dormido = RelogioDaMedida::Dormido() - d0;
        m.terminou = true;
        cv_.notify_all();
    }

    std::mutex mtx_;
    std::condition_variable cv_;
    std::map<int, MedidaDoc> medidas_;
    std::unique_ptr<service::FilaProcessos> loop_;
};

// The figures of one kind of document, and their print-out beside the aim.
struct FigurasDoc {
    std::vector<double> total, marca, inicioThread, bancoWorker, cpu, esperaCpu, chamadas;
    std::array<std::vector<double>, static_cast<int>(ChamadaBanco::Quantas)> msPorTipo, nPorTipo;

    // `alheio`: what the authority or device spent on this document.
    void Somar(const MedidaDoc& m, std::chrono::steady_clock::duration alheio) {
        total.push_back(EmMs(m.fimWorker - m.inicioMarca - alheio - m.dormido));
        marca.push_back(EmMs(m.fimMarca - m.inicioMarca));
        inicioThread.push_back(EmMs(m.inicioWorker - m.fimMarca));
        bancoWorker.push_back(EmMs(m.bancoWorker.Total()));
        cpu.push_back(m.cpuWorker);
        esperaCpu.push_back(m.esperaCpuWorker);
        const TempoBanco b = [&] {
            TempoBanco s = m.bancoWorker;
            for (std::size_t i = 0; i < s.tempo.size(); ++i) {
                s.tempo[i] += m.bancoMarca.tempo[i];
                s.chamadas[i] += m.bancoMarca.chamadas[i];
            }
            return s;
        }();
        chamadas.push_back(static_cast<double>(b.Chamadas()));
        for (std::size_t i = 0; i < b.tempo.size(); ++i) {
            msPorTipo[i].push_back(EmMs(b.tempo[i]));
            nPorTipo[i].push_back(static_cast<double>(b.chamadas[i]));
        }
    }

    // "<o que>: mediana X ms, p99 Y ms (meta: mediana <= M ms: atingida|não); ..."
    void Imprimir(const std::string& oQue, double meta) const {
        std::array<double, static_cast<int>(ChamadaBanco::Quantas)> ms{}, n{};
        double banco = 0;
        for (std::size_t i = 0; i < ms.size(); ++i) {
            ms[i] = Mediana(msPorTipo[i]);
            n[i] = Mediana(nPorTipo[i]);
        }
        banco = Mediana(bancoWorker);
        std::printf(
            "%s, como o worker o faz: mediana %.1f ms, p99 %.1f ms (meta: mediana <= %.0f ms: "
            "%s; %zu documentos)\n"
            "  dele: marca da linha %.2f ms, início da thread %.2f ms, banco no worker %.2f ms, "
            "CPU do worker %.1f ms, espera do worker por uma CPU livre %.1f ms\n"
            "  chamadas ao cliente Firebird por documento (marca e worker): %.0f — %s\n",
            oQue.c_str(), Mediana(total), P99(total), meta,
            Mediana(total) <= meta ? "atingida" : "não", total.size(), Mediana(marca),
            Mediana(inicioThread), banco, Mediana(cpu), Mediana(esperaCpu), Mediana(chamadas),
            DescreverChamadas(ms, n).c_str());
    }
};

}  // namespace bench

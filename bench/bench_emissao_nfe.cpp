// The service's own time per authorised NF-e, from pick-up to the outcome
// committed: the pick-up (the row marked and read), the emitter's certificate
// and parameters looked up, and the outcome written, in a database of the
// Firebird server (TOVRIN_FB_* as the tests take them; without them, no
// database work and the figure says so), component set-up, the family's
// checks, signing, transmission to an authority that answers at once, answer
// mapping, XML files and the DANFE PDF, and both added to the month's
// archives (the request's default). Each document runs on a new thread, as
// each row gets a worker of its own. Documents with and without the PDF
// alternate in one run. The pacing between sends of one emitter runs on a
// virtual clock, as it is a wait, not work. The time the in-process authority
// spends answering is taken out. Left out: the queue loop and the request
// manager around the worker, and the live service's own figure. Aims: median
// <= 20 ms with the PDF, <= 12 ms without.
//
//   tovrin-bench-emissao-nfe [documents of each kind, default 200] [sem-pdf|com-pdf]
//
// With a kind named, only that kind runs (for a profiler).
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "nfe/printouts/danfe/frl_danfe_rl_retrato.h"
#include "nfe/service/componente_nfe_fdk.h"
#include "nfe/service/danfe_nfe_servico.h"
#include "nfe/service/nfe_transmissor.h"
#include "nfe/service/nfe_validador.h"
#include "platform/util/base64.h"
#include "platform/util/relogio.h"
#include "service/core/dm_gerencia_filas.h"
#include "service/core/svc_dfe_util.h"
#include "service/repositories/repositorio_certificados.h"
#include "service/repositories/repositorio_docs_fiscais.h"
#include "service/repositories/repositorio_parametros.h"
#include "tests/support/autoridade_teste.h"
#include "tests/support/pki_teste.h"
#include "tests/support/processo.h"

namespace {

class RelogioVirtual : public platform::Relogio {
  public:
    std::chrono::system_clock::time_point Agora() const override {
        return inicio_ + std::chrono::milliseconds(decorrido_);
    }
    std::chrono::steady_clock::time_point Monotonico() const override {
        return std::chrono::steady_clock::time_point{} + std::chrono::milliseconds(decorrido_);
    }
    void Dormir(Duracao d) const override { decorrido_ += d.count(); }

  private:
    std::chrono::system_clock::time_point inicio_ = std::chrono::system_clock::now();
    mutable long long decorrido_ = 0;
};

class Parametros : public service::TRepositorioParametros {
  public:
    void BuscaDadosParametro(const std::string&, const std::string&, service::TTipoDocumentoFiscal,
                             const std::string&, const std::string&) override {
        vParametros.clear();
    }
};

// Writes the outcome files as the repository does, without the database.
class Arquivos : public service::TRepositorioDocsFiscais {
  public:
    explicit Arquivos(std::string p) : pasta(std::move(p)) {}
    std::string pasta;
    void registrarRequisicao(service::TDocumentoFiscalXML&) override {}
    void registrarEnvioCertificadoCSC(service::TDocumentoFiscalXML&, service::tAcao) override {}
    void registrarDocProcessado(service::TDocumentoFiscalXML&,
                                const service::TRespostaTransmissao&) override {}
    void registrarDocSincroniza(service::TDocumentoFiscalXML&, const std::string&) override {}
    void registrarDocEnviadosSincronizacao(int) override {}
    void registrarInformacaoConfirmadoSocket(int) override {}
    void marcaDocSincronizado(int) override {}
    void registrarInicioProcessamento(int) override {}
    void registrarInicioTransmissaoBase(int) override {}
    void CancelarInicioProcessamento(int) override {}
    int GetIDPorIDCliente(const std::string&, const std::string&, const std::string&) override {
        return 0;
    }
    std::unique_ptr<service::TDocumentoFiscalXML> GetDocFiscalBD(int) override { return nullptr; }
    int getDocAutorizado(const std::string&, const std::string&, const std::string&, bool,
                         service::TSituacaoSefaz) override {
        return 0;
    }
    std::string RetornaDiretorioNotas(const service::TDocumentoFiscalXML&,
                                      service::tAcao) override {
        return pasta + "XMLs/11222333000181/NFE/202601/Autorizados/";
    }
    std::string RetornaDiretorioPDF(const service::TDocumentoFiscalXML&, service::tAcao) override {
        return pasta + "PDFs/11222333000181/NFE/202601/Autorizados/";
    }
    std::unique_ptr<service::TRespostaGeraXML> grava(service::TDocumentoFiscalXML& d) {
        if (d.xmlAutorizado)
            GeraArquivoXML(
                *d.xmlAutorizado,
                RetornaDiretorioNotas(d, service::tAcao::taEnvio) + d.chave_acesso + "-nfe.xml",
                d.GerarZip);
        return std::make_unique<service::TRGXSucesso>();
    }
    std::unique_ptr<service::TRespostaGeraXML> GeraXMLAutorizado(
        service::TDocumentoFiscalXML& d) override {
        return grava(d);
    }
    std::unique_ptr<service::TRespostaGeraXML> GeraXMLEncerrado(
        service::TDocumentoFiscalXML& d) override {
        return grava(d);
    }
    std::unique_ptr<service::TRespostaGeraXML> GeraXMLDenegadoEmit(
        service::TDocumentoFiscalXML& d) override {
        return grava(d);
    }
    std::unique_ptr<service::TRespostaGeraXML> GeraXMLDenegadoDest(
        service::TDocumentoFiscalXML& d) override {
        return grava(d);
    }
    std::unique_ptr<service::TRespostaGeraXML> GeraXMLCancelado(
        service::TDocumentoFiscalXML& d) override {
        return grava(d);
    }
    std::unique_ptr<service::TRespostaGeraXML> GeraXMLInutilizado(
        service::TDocumentoFiscalXML& d) override {
        return grava(d);
    }
    std::unique_ptr<service::TRespostaGeraXML> GeraXMLCartaCorrecao(
        service::TDocumentoFiscalXML& d) override {
        return grava(d);
    }
};

// The parameters of the database, their look-ups timed.
class ParametrosCronometrados : public service::TRepositorioParametrosBD {
  public:
    ParametrosCronometrados(platform::db::GerenciadorConexoes* c,
                            std::chrono::steady_clock::duration& total)
        : TRepositorioParametrosBD(c), total_(total) {}
    void BuscaDadosParametro(const std::string& sh, const std::string& cnpj,
                             service::TTipoDocumentoFiscal tipo, const std::string& grupo,
                             const std::string& nome) override {
        const auto t0 = std::chrono::steady_clock::now();
        TRepositorioParametrosBD::BuscaDadosParametro(sh, cnpj, tipo, grupo, nome);
        total_ += std::chrono::steady_clock::now() - t0;
    }

  private:
    std::chrono::steady_clock::duration& total_;
};

const char* Env(const char* nome) {
    const char* v = std::getenv(nome);
    return v && *v ? v : nullptr;
}

// A database of the Firebird server made by tovrin-criabd, for the pick-up and
// the outcome; nothing without a server in the environment.
std::unique_ptr<platform::db::GerenciadorConexoes> BancoNoServidor(const std::string& pasta) {
    if (!Env("TOVRIN_FB_PORTA") || !Env("TOVRIN_FB_PASTA")) return nullptr;
    using namespace std::chrono_literals;
    const std::string senha = Env("TOVRIN_FB_SENHA") ? Env("TOVRIN_FB_SENHA") : "masterkey";
    ::chmod(pasta.c_str(), 0777);
    auto conexoes = std::make_unique<platform::db::GerenciadorConexoes>();
    // The main database, and the history one the "SERVER" mode also opens.
    for (const char* nome : {"Firebird_Pooled", "Firebird_Pooled_Historico"}) {
        const std::string arq =
            pasta + (std::string(nome) == "Firebird_Pooled" ? "DFE.FDB" : "DFESERVERHISTORICO.FDB");
        testes::ProcessoFilho cria(std::string(TOVRIN_BIN_DIR) + "/tovrin-criabd",
                                   {arq, "--usuario", "SYSDBA", "--senha", senha}, {});
        if (cria.AguardarFim(60s) != 0) throw std::runtime_error("tovrin-criabd: " + cria.Saida());
        ::chmod(arq.c_str(), 0666);
        platform::db::DefinicaoConexao d;
        d.nome = nome;
        d.parametros = {
            {"Database", std::string("127.0.0.1/") + Env("TOVRIN_FB_PORTA") + ":" + arq},
            {"User_Name", "SYSDBA"},
            {"Password", senha},
            {"Pooled", "True"},
            {"POOL_MaximumItems", "4"}};
        conexoes->AdicionarDefinicao(d);
    }
    conexoes->Ativar();
    return conexoes;
}

double Mediana(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double P99(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<std::size_t>(v.size() * 0.99))];
}

std::string Ler(const std::string& arq) {
    std::ifstream f(arq, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 200;
    const std::string so = argc > 2 ? argv[2] : "";
    const std::string pasta =
        testes::PastaTemporaria(Env("TOVRIN_FB_PASTA") ? Env("TOVRIN_FB_PASTA") : "");
    setenv("TOVRIN_HOME", pasta.c_str(), 1);
    const std::string schemas =
        std::string(TOVRIN_SOURCE_DIR) + "/schemas/nfe/PL_010b_NT2025_002_v1.30/";
    const testes::PkiTeste& pki = testes::PkiTeste::Instancia();
    testes::AutoridadeTeste autoridade(testes::CredenciaisDaPkiTeste(), schemas);
    autoridade.Iniciar();
    std::ofstream(pasta + "FdkNFeServicos.ini", std::ios::binary) << autoridade.TabelaServicos();
    setenv("TOVRIN_INI_SERVICOS", (pasta + "FdkNFeServicos.ini").c_str(), 1);
    setenv("TOVRIN_ARQUIVO_CA", pki.arquivoCA.c_str(), 1);
    service::CriarDataModule();
    service::ConfiguraTipoTovrin(service::TTipoTovrin::ttvOffline);
    auto conexoes = BancoNoServidor(pasta);
    std::unique_ptr<service::TRepositorioDocsFiscaisBD> banco;
    if (conexoes) banco = std::make_unique<service::TRepositorioDocsFiscaisBD>(*conexoes);
    platform::DefinirRelogio(std::make_shared<RelogioVirtual>());
    printouts::RegistrarLayoutsDANFE();

    std::string xml = Ler(std::string(TOVRIN_SOURCE_DIR) + "/tests/data/nfe/golden_nfe.xml");
    const auto a = xml.find("<Signature");
    if (a != std::string::npos) xml.erase(a, xml.find("</Signature>") + 12 - a);
    service::TDadosCertificadoDfe cert;
    cert.certificado = pki.a1.pfx;
    cert.senha = pki.a1.senha;
    Arquivos repo(pasta);
    // The emitter's certificate as a post leaves it, looked up for each document.
    std::unique_ptr<service::TRepositorioCertificadosBD> certs;
    // The software house of every document, for the "SERVER" mode's look-ups.
    const std::string sh = "55666777000155";
    if (banco) {
        service::ConfiguraTipoTovrin(service::TTipoTovrin::ttvServer);
        service::TDocumentoFiscalXML post;
        post.cnpj = "11222333000181";
        post.cnpj_SH = sh;
        post.DadosCertificado = platform::Base64(cert.certificado);
        post.SenhaCertificado = cert.senha;
        post.TipoCertificado = service::TTipoCertificado::tcA1;
        service::TRepositorioDocsFiscaisBD(*conexoes).registrarEnvioCertificadoCSC(
            post, service::tAcao::taEnvioCertificado);
        if (!post.DadosDoc.front()->erro.empty())
            throw std::runtime_error("certificado não gravado: " + post.DadosDoc.front()->erro);
        certs = std::make_unique<service::TRepositorioCertificadosBD>(conexoes.get());
    }

    // [0] with the PDF (OFFLINE mode renders it at once), [1] without it.
    std::vector<double> ms[2];
    // Of each: the database's part (pick-up, look-ups and outcome) and the CPU
    // time of this thread, to show what holds the figure.
    std::vector<double> msBanco[2], msCpu[2];
    // The database's part by step: mark, read, look-ups, outcome.
    std::vector<double> msPasso[2][4];
    auto cpu = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
    };
    auto emMs = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
    int autorizadas = 0;
    for (int i = 0; i < 2 * n + 10; ++i) {
        const int semPdf = so == "sem-pdf" ? 1 : so == "com-pdf" ? 0 : i % 2;
        service::ConfiguraTipoTovrin(semPdf ? service::TTipoTovrin::ttvServer
                                            : service::TTipoTovrin::ttvOffline);
        // Each send is a new document number, so the authority never sees a duplicate.
        std::string doc_xml = xml;
        const auto p = doc_xml.find("<cNF>");
        if (p != std::string::npos) doc_xml.replace(p + 5, 8, std::to_string(10000000 + i));
        service::TDocumentoFiscalXML doc;
        doc.cnpj = "11222333000181";
        doc.cnpj_SH = sh;
        doc.tipo = service::TTipoDocumentoFiscal::tdfNfe;
        doc.versao = service::TVersaoDocumentoFiscal::tvd400;
        doc.ambiente = service::TAmbiente::tamProducao;
        doc.autorizador = "SP";
        doc.TipoEmissao = service::TTipoEmissao::tteNORMAL;
        doc.Acao = service::tAcao::taEnvio;
        doc.GerarZip = true;  // the request's default: the month's archives take the XML and PDF
        doc.xmlReq =
            std::make_shared<platform::xml::Documento>(platform::xml::Documento::Ler(doc_xml));
        doc.DadosDoc.front()->id_Consulta = "E" + std::to_string(i);
        // Its row, as the intake leaves it (not timed).
        if (banco) banco->registrarRequisicao(doc);
        const int id = doc.DadosDoc.front()->id_Controle;

        // Each document on a thread of its own, as each row gets a worker.
        double cpuDoc = 0;
        std::chrono::steady_clock::time_point t0, t1;
        std::chrono::steady_clock::duration marca{}, retirada{}, consultas{}, desfecho{};
        std::unique_ptr<service::TRespostaTransmissao> r;
        std::exception_ptr erro;
        std::thread([&] {
            try {
                const double cpu0 = cpu();
                t0 = std::chrono::steady_clock::now();
                const auto autoridade0 = autoridade.TempoProprio();
                // The pick-up as a queue loop and its worker make it: the row marked
                // "I" while it still waits, then read whole.
                if (banco) {
                    if (!banco->marcarSeAindaNaFila(service::TTipoProcessamento::tpComum, id))
                        throw std::runtime_error("linha não marcada: " + std::to_string(id));
                    marca = std::chrono::steady_clock::now() - t0;
                    if (banco->GetDocFiscalBD(id)->DadosDoc.front()->id_Controle != id)
                        throw std::runtime_error("linha não lida: " + std::to_string(id));
                }
                retirada = std::chrono::steady_clock::now() - t0;
                // The emitter's certificate and parameters, as the worker looks them up.
                const auto doBanco =
                    certs ? certs->dadosCertificado(doc.cnpj_SH, doc.cnpj) : nullptr;
                consultas = std::chrono::steady_clock::now() - t0 - retirada;
                auto novosParametros = [&]() -> std::unique_ptr<service::TRepositorioParametros> {
                    if (conexoes)
                        return std::make_unique<ParametrosCronometrados>(conexoes.get(), consultas);
                    return std::make_unique<Parametros>();
                };
                auto config = nfe::MontaConfigComponenteNFe(doc, pasta + "xml/", pasta + "log/",
                                                            doBanco ? *doBanco : cert);
                config.PathSchemas = schemas;
                auto comp = nfe::NovoComponenteNFeFdk(config);
                // The family's checks of the document before it goes out.
                auto validacao = nfe::TNfeValidador400().validar(doc, comp.get());
                if (dynamic_cast<service::TRVErrosValidacao*>(validacao.get()))
                    throw std::runtime_error("NF-e recusada pela validação");
                auto danfe = nfe::RetornaDanfeConfigurado(doc, *comp, &repo, *novosParametros());
                nfe::TNfeTransmissor t;
                t.FRepoNotas = &repo;
                t.NovoRepoParametros = novosParametros;
                r = t.autorizar(doc, comp.get(), danfe.get(), true);
                const auto d0 = std::chrono::steady_clock::now();
                if (banco && r) banco->registrarDocProcessado(doc, *r);
                desfecho = std::chrono::steady_clock::now() - d0;
                cpuDoc = cpu() - cpu0;
                // The authority shares the process; its checks (schemas, xmlsec1) are not ours.
                t1 = std::chrono::steady_clock::now() - (autoridade.TempoProprio() - autoridade0);
            } catch (...) {
                erro = std::current_exception();
            }
        }).join();
        if (erro) std::rethrow_exception(erro);
        if (!dynamic_cast<nfe::TRANfeAutorizacaoAutorizado*>(r.get())) {
            // The first refusal says why; a figure of refused documents means nothing.
            if (autorizadas == 0 && i == 0)
                if (auto* n = dynamic_cast<service::TRTAutorizacaoNegada*>(r.get()))
                    std::fprintf(stderr, "NF-e não autorizada: %s %s\n", n->codErro.c_str(),
                                 n->motivo.c_str());
            continue;
        }
        ++autorizadas;
        if (i < 10) continue;
        ms[semPdf].push_back(emMs(t1 - t0));
        msBanco[semPdf].push_back(emMs(retirada + consultas + desfecho));
        msCpu[semPdf].push_back(cpuDoc);
        msPasso[semPdf][0].push_back(emMs(marca));
        msPasso[semPdf][1].push_back(emMs(retirada - marca));
        msPasso[semPdf][2].push_back(emMs(consultas));
        msPasso[semPdf][3].push_back(emMs(desfecho));
    }
    service::ConfiguraTipoTovrin(service::TTipoTovrin::ttvOffline);
    if ((ms[0].empty() && so != "sem-pdf") || (ms[1].empty() && so != "com-pdf")) {
        std::printf("nenhuma NF-e autorizada\n");
        return 1;
    }
    std::printf("NF-e autorizadas: %d de %d%s\n", autorizadas, 2 * n + 10,
                banco ? ", desfecho gravado no servidor Firebird"
                      : " (sem servidor Firebird no ambiente: sem o trabalho do banco)");
    for (int k = 0; k < 2; ++k) {
        if (ms[k].empty()) continue;
        std::printf(
            "tempo do serviço por NF-e autorizada, %s o PDF: mediana %.1f ms, p99 %.1f ms "
            "(meta: mediana <= %d ms); no banco %.1f ms (marca %.2f, leitura %.2f, "
            "certificado e parâmetros %.2f, desfecho %.2f), CPU desta thread %.1f ms\n",
            k ? "sem" : "com", Mediana(ms[k]), P99(ms[k]), k ? 12 : 20, Mediana(msBanco[k]),
            Mediana(msPasso[k][0]), Mediana(msPasso[k][1]), Mediana(msPasso[k][2]),
            Mediana(msPasso[k][3]), Mediana(msCpu[k]));
    }
    banco.reset();
    conexoes.reset();
    std::filesystem::remove_all(pasta);
    return 0;
}

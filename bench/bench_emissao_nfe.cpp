// The service's own time per authorised NF-e as its worker runs it: the
// request taken in by the request manager (not timed), the common queue loop
// marking the row and starting its worker on a new thread, the worker's
// request manager loading the row, the emitter's certificate and parameters,
// the family's checks, signing, transmission to the test authority (mutual
// TLS on loopback, its own time taken out), XML files, the DANFE PDF, both
// added to the month's archives (the request's default) and the outcome
// committed, on databases of the Firebird server. With the PDF (OFFLINE mode,
// which renders it at once) and without it (SERVER mode) in turns; between
// them, one NF-e through the live `tovrin` started as the README does,
// against the same authority, its figure read from the row (mark to outcome,
// the database's clock) less the authority's time. Aims: median <= 20 ms with
// the PDF, <= 12 ms without. Left out: the HTTP intake (bench_entrada_http).
//
//   tovrin-bench-emissao-nfe [rounds, default 12] [documents of each kind per round, default 8]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/familias_programa.h"
#include "bench/ambiente_bench.h"
#include "bench/caminho_worker.h"
#include "platform/db/conexao.h"
#include "service/http/valida_token_cliente.h"
#include "service/requests/gerenciador_requisicao.h"
#include "tests/support/autoridade_teste.h"
#include "tests/support/pki_teste.h"

namespace {

using namespace std::chrono_literals;

std::string Ler(const std::string& arq) {
    std::ifstream f(arq, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The golden NF-e without its signature, number `n` in its code (a new key).
std::string NFe(int n) {
    static const std::string base = [] {
        std::string x = Ler(std::string(TOVRIN_SOURCE_DIR) + "/tests/data/nfe/golden_nfe.xml");
        const auto a = x.find("<Signature");
        if (a != std::string::npos) x.erase(a, x.find("</Signature>") + 12 - a);
        return x.substr(x.find("<NFe"));
    }();
    std::string x = base;
    const auto p = x.find("<cNF>");
    x.replace(p + 5, 8, std::to_string(10000000 + n));
    return x;
}

// A send request as a point-of-sale program posts it, archives left on.
std::string Envio(const std::string& id, int n) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><docautorizacao><cnpj>11222333000181</cnpj>"
           "<tipo>NFE</tipo><ambiente>PRODUCAO</ambiente><autorizador>SP</autorizador>"
           "<versao>400</versao><tipoemissao>NORMAL</tipoemissao><documentos><doc_item>"
           "<id_consulta>" +
           id + "</id_consulta><dadosdoc>" + NFe(n) +
           "</dadosdoc></doc_item></documentos></docautorizacao>";
}

// The live service's row of a client id: its mark-to-outcome time on the
// database's clock once it is settled.
struct LinhaViva {
    bool pronta = false;
    std::string situacao;
    double ms = 0;
};

LinhaViva LerLinha(platform::db::Conexao& c, const std::string& id) {
    auto l = c.ConsultarPrimeira(
        "SELECT STATUS_PROCESSAMENTO, STATUS_SEFAZ, DATEDIFF(MILLISECOND FROM "
        "DATA_INI_PROCESSAMENTO TO DATA_FIM_PROCESSAMENTO) AS MS FROM DOCUMENTO WHERE "
        "ID_DOC_CLIENTE = :ID",
        platform::db::Parametros().Texto("ID", id));
    LinhaViva r;
    if (!l || l->Texto("STATUS_PROCESSAMENTO") != "F") return r;
    r.pronta = true;
    r.situacao = l->Texto("STATUS_SEFAZ");
    r.ms = l->Nulo("MS") ? 0 : static_cast<double>(l->Inteiro("MS"));
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const int rodadas = argc > 1 ? std::atoi(argv[1]) : 12;
    const int porRodada = argc > 2 ? std::atoi(argv[2]) : 8;
    try {
        const std::string schemas =
            std::string(TOVRIN_SOURCE_DIR) + "/schemas/nfe/PL_010b_NT2025_002_v1.30/";
        const testes::PkiTeste& pki = testes::PkiTeste::Instancia();
        testes::AutoridadeTeste autoridade(testes::CredenciaisDaPkiTeste(), schemas);
        autoridade.Iniciar();

        app::RegistrarFamiliasPrograma();
        bench::CaminhoWorker caminho(service::TTipoTovrin::ttvServer);
        const std::string tabela = caminho.pasta + "FdkNFeServicos.ini";
        std::ofstream(tabela, std::ios::binary) << autoridade.TabelaServicos();
        setenv("TOVRIN_INI_SERVICOS", tabela.c_str(), 1);
        setenv("TOVRIN_ARQUIVO_CA", pki.arquivoCA.c_str(), 1);
        const auto cred = service::CredenciaisPadrao().padrao.front();
        const std::string sh = cred.first;
        {
            service::TGerenciadorRequisicao g;
            const std::string r = g.RequisicaoEnvioCertificado(sh, bench::CertificadoTeste());
            if (bench::Tag(r, "situacao") == "ERRO")
                throw std::runtime_error("certificado não gravado: " + r);
        }
        caminho.IniciarLoop();

        // The live service, on a database of its own, against the same authority.
        bench::ServicoReal vivo(
            {{"TOVRIN_INI_SERVICOS", tabela}, {"TOVRIN_ARQUIVO_CA", pki.arquivoCA}});
        bench::ClienteHttp cliente(static_cast<uint16_t>(vivo.porta));
        {
            const std::string r =
                cliente.Post("/ENVIARCERTIFICADO", bench::CertificadoTeste(), sh, cred.second);
            if (bench::Tag(r, "situacao") == "ERRO")
                throw std::runtime_error("certificado não gravado no serviço: " + r);
        }
        platform::db::GerenciadorConexoes conexoesVivo;
        {
            platform::db::DefinicaoConexao d;
            d.nome = "vivo";
            d.parametros = {
                {"Database", "127.0.0.1/" + vivo.portaBanco + ":" + vivo.pasta + "DFE.FDB"},
                {"User_Name", "SYSDBA"},
                {"Password", vivo.senha},
                {"Pooled", "True"},
                {"POOL_MaximumItems", "2"}};
            conexoesVivo.AdicionarDefinicao(d);
            conexoesVivo.Ativar();
        }
        auto bancoVivo = conexoesVivo.Abrir("vivo");

        bench::FigurasDoc figuras[2];  // [0] with the PDF, [1] without
        std::vector<double> msVivo;
        bench::Desfechos desfechos;
        int numero = 0;
        auto ultimoVivo = std::chrono::steady_clock::now() - 10s;
        // Round 0 warms both up and is not counted.
        for (int rodada = 0; rodada <= rodadas; ++rodada) {
            // The live one first: the service paces an emitter's sends a second apart.
            std::this_thread::sleep_until(ultimoVivo + 1100ms);
            {
                const std::string id = "V" + std::to_string(rodada);
                const auto a0 = autoridade.TempoProprio();
                const std::string r = cliente.Post("/ENVIAR", Envio(id, ++numero), sh, cred.second);
                if (bench::Tag(r, "situacao") != "RECEBIDO")
                    throw std::runtime_error("serviço não recebeu a NF-e: " + r);
                LinhaViva l;
                for (auto fim = std::chrono::steady_clock::now() + 60s;
                     !l.pronta && std::chrono::steady_clock::now() < fim;) {
                    std::this_thread::sleep_for(5ms);
                    l = LerLinha(bancoVivo, id);
                }
                ultimoVivo = std::chrono::steady_clock::now();
                if (!l.pronta) throw std::runtime_error("o serviço não concluiu a NF-e " + id);
                const double alheio = bench::EmMs(autoridade.TempoProprio() - a0);
                if (l.situacao != "AUTORIZADO") {
                    ++desfechos.recusados;
                } else {
                    ++desfechos.autorizados;
                    if (rodada > 0) msVivo.push_back(l.ms - alheio);
                }
            }
            for (int i = 0; i < 2 * porRodada; ++i) {
                const int semPdf = (i + rodada) % 2;
                service::ConfiguraTipoTovrin(semPdf ? service::TTipoTovrin::ttvServer
                                                    : service::TTipoTovrin::ttvOffline);
                const std::string id = "E" + std::to_string(numero + 1);
                const int idLinha = bench::Receber(sh, Envio(id, ++numero));
                const auto a0 = autoridade.TempoProprio();
                const bench::MedidaDoc m = caminho.Aguardar(idLinha);
                const auto alheio = autoridade.TempoProprio() - a0;
                if (desfechos.Autorizado(idLinha) && rodada > 0) figuras[semPdf].Somar(m, alheio);
            }
        }
        service::ConfiguraTipoTovrin(service::TTipoTovrin::ttvServer);
        desfechos.Relatar("NF-e");
        if (figuras[0].total.empty() || figuras[1].total.empty() || msVivo.empty()) {
            std::printf("nenhuma NF-e autorizada de algum dos tipos\n");
            return 1;
        }
        figuras[0].Imprimir("NF-e com o PDF", 20);
        figuras[1].Imprimir("NF-e sem o PDF", 12);
        std::printf(
            "NF-e no tovrin vivo (modo OFFLINE, com o PDF), da marca ao desfecho pelo relógio do "
            "banco, menos o tempo da autoridade: mediana %.0f ms, p99 %.0f ms (%zu documentos; "
            "meta do worker com o PDF: 20 ms)\n",
            bench::Mediana(msVivo), bench::P99(msVivo), msVivo.size());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tovrin-bench-emissao-nfe: %s\n", e.what());
        return 1;
    }
    return 0;
}

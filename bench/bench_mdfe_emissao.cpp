// Two figures of the MDF-e family. The DAMDFE of a one-page manifest and of
// one of 400 documents (several pages), in ms per document, warm and on a
// new thread per document as the service renders it (aim: within 1.2×). The
// service's time per authorised MDF-e as its worker runs it (caminho_worker.h:
// the queue loop's mark, the worker's request manager, the emitter, the
// DAMDFE PDF of the OFFLINE mode, the archives and the outcome, on databases
// of the Firebird server), the in-process test authority's own time taken
// out (aim: 20 ms median). Left out: the HTTP intake (bench_entrada_http).
//
//   tovrin-bench-mdfe [MANIFESTS, default 100]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/familias_programa.h"
#include "bench/ambiente_bench.h"
#include "bench/caminho_worker.h"
#include "bench/em_turnos.h"
#include "mdfe/issuing/mdfe_teste.h"
#include "mdfe/model/mdfe_teste.h"
#include "mdfe/printouts/fdk_mdfe_damdfe_class.h"
#include "mdfe/printouts/frl_damdfe_rl_retrato.h"
#include "mdfe/service/mdfe_emissor.h"
#include "platform/report/documento_preparado.h"
#include "service/core/dm_gerencia_filas.h"
#include "service/http/valida_token_cliente.h"
#include "service/requests/gerenciador_requisicao.h"
#include "tests/support/autoridade_teste.h"
#include "tests/support/pki_teste.h"

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 100;
    const std::string pasta = testes::PastaTemporaria() + "/";
    setenv("TOVRIN_HOME", pasta.c_str(), 1);

    // The DAMDFE alone.
    mdfe::TMDFe grande;
    mdfe::teste::PreencherMDFe(grande);
    grande.infMDFe.Id = "MDFe" + mdfe::teste::Chave(58, 1);
    for (int i = 2; i <= 400; ++i)
        grande.infDoc.infMunDescarga.Items(0).infCTe.New().chCTe = mdfe::teste::Chave(57, i);
    mdfe::TMDFe pequeno;
    mdfe::teste::PreencherMDFe(pequeno);
    pequeno.infMDFe.Id = "MDFe" + mdfe::teste::Chave(58, 2);
    printouts::TFdkMDFeDAMDFeRL damdfe;
    // Per document, warm on this thread and as the service renders it (a new
    // thread for each document), in turns.
    struct Figura {
        const mdfe::TMDFe* m;
        std::vector<double> quente, servico;
        size_t paginas = 0;
    } figuras[2] = {{&pequeno, {}, {}, 0}, {&grande, {}, {}, 0}};
    auto renderizar = [&](Figura& f) {
        const auto t0 = std::chrono::steady_clock::now();
        const auto doc = printouts::TfrlDAMDFeRLRetrato::Preparar(damdfe, *f.m);
        const std::string pdf = platform::report::GerarPDF(doc);
        f.paginas = doc.Paginas.size();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
            .count();
    };
    for (Figura& f : figuras) renderizar(f);  // warm-up
    for (int i = 0; i < 20; ++i)
        for (Figura& f : figuras) {
            bench::QuenteENovaThread(i, f.quente, f.servico, [&] { return renderizar(f); });
        }
    for (Figura& f : figuras) {
        const double q = bench::Mediana(f.quente), s = bench::Mediana(f.servico);
        std::printf(
            "DAMDFE de %zu página(s): mediana %.2f ms por documento; numa thread nova por "
            "documento, como o serviço, %.2f ms, %.2f× (meta ≤ 1,2×: %s)\n",
            f.paginas, q, s, s / q, s <= 1.2 * q ? "atingida" : "não");
    }

    // Authorised MDF-e as the worker runs them, against the test authority.
    try {
        app::RegistrarFamiliasPrograma();
        testes::AutoridadeTeste autoridade(
            testes::CredenciaisDaPkiTeste(),
            std::string(TOVRIN_SOURCE_DIR) + "/schemas/nfe/PL_010b_NT2025_002_v1.30/");
        autoridade.Iniciar();
        bench::CaminhoWorker caminho(service::TTipoTovrin::ttvOffline);
        const std::string tabela = caminho.pasta + "FdkMDFeServicos.ini";
        std::ofstream(tabela, std::ios::binary) << autoridade.TabelaServicos("FdkMDFeServicos");
        setenv("TOVRIN_INI_SERVICOS_MDFE", tabela.c_str(), 1);
        setenv("TOVRIN_ARQUIVO_CA", testes::PkiTeste::Instancia().arquivoCA.c_str(), 1);
        const std::string sh = service::CredenciaisPadrao().padrao.front().first;
        {
            service::TGerenciadorRequisicao g;
            const std::string r = g.RequisicaoEnvioCertificado(sh, bench::CertificadoTeste());
            if (bench::Tag(r, "situacao") == "ERRO")
                throw std::runtime_error("certificado não gravado: " + r);
        }
        caminho.IniciarLoop();
        const std::string manifesto = [] {
            std::ifstream f(
                std::string(TOVRIN_SOURCE_DIR) + "/tests/data/mdfe/mdfe_emitente_teste.xml",
                std::ios::binary);
            std::string t{std::istreambuf_iterator<char>(f), {}};
            if (t.rfind("<?xml", 0) == 0) t.erase(0, t.find("?>") + 2);
            return t;
        }();
        bench::FigurasDoc figuras;
        bench::Desfechos desfechos;
        for (int i = 0; i < n + 5; ++i) {
            std::string m = manifesto;
            const auto p = m.find("<nMDF>1</nMDF>");
            if (p == std::string::npos) throw std::runtime_error("manifesto de teste sem nMDF 1");
            m.replace(p, 14, "<nMDF>" + std::to_string(1000 + i) + "</nMDF>");
            const std::string pedido =
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?><docautorizacao><cnpj>11222333000181"
                "</cnpj><tipo>MDFE</tipo><ambiente>PRODUCAO</ambiente><autorizador>RS</autorizador>"
                "<versao>300</versao><tipoemissao>NORMAL</tipoemissao><documentos><doc_item>"
                "<id_consulta>M" +
                std::to_string(i) + "</id_consulta><dadosdoc>" + m +
                "</dadosdoc></doc_item></documentos></docautorizacao>";
            const int id = bench::Receber(sh, pedido);
            const auto a0 = autoridade.TempoProprio();
            const bench::MedidaDoc medida = caminho.Aguardar(id);
            const auto alheio = autoridade.TempoProprio() - a0;
            if (desfechos.Autorizado(id) && i >= 5) figuras.Somar(medida, alheio);
        }
        desfechos.Relatar("MDF-e");
        if (figuras.total.empty()) {
            std::printf("nenhum MDF-e autorizado\n");
            return 1;
        }
        figuras.Imprimir("MDF-e com o DAMDFE em PDF (modo OFFLINE)", 20);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tovrin-bench-mdfe: %s\n", e.what());
        return 1;
    }
    return 0;
}

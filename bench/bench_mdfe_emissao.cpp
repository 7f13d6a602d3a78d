// Two figures of the MDF-e family. The DAMDFE of a one-page manifest and of
// one of 400 documents (several pages), in ms per document, warm and on a
// new thread per document as the service renders it (aim: within 1.2×). The
// emitter's time per authorised MDF-e, from the configured component to the
// outcome with its DAMDFE PDF, against the in-process test authority whose
// own time is taken out (aim: 20 ms median). It leaves out the service's
// HTTP entry, its queue and its database: the outcome goes to a fake
// repository. The pacing between sends runs on a virtual clock: it is a
// wait, not work.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/em_turnos.h"
#include "mdfe/issuing/mdfe_teste.h"
#include "mdfe/model/mdfe_teste.h"
#include "mdfe/printouts/frl_damdfe_rl_retrato.h"
#include "mdfe/service/mdfe_emissor.h"
#include "platform/report/documento_preparado.h"
#include "platform/util/relogio_virtual_teste.h"
#include "service/core/dm_gerencia_filas.h"
#include "service/repositories/emissor_teste.h"
#include "tests/support/autoridade_teste.h"

namespace {

class Parametros : public service::TRepositorioParametros {
  public:
    void BuscaDadosParametro(const std::string&, const std::string&, service::TTipoDocumentoFiscal,
                             const std::string&, const std::string&) override {}
};

double Mediana(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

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
        const double q = Mediana(f.quente), s = Mediana(f.servico);
        std::printf(
            "DAMDFE de %zu página(s): mediana %.2f ms por documento; numa thread nova por "
            "documento, como o serviço, %.2f ms, %.2f× (meta ≤ 1,2×: %s)\n",
            f.paginas, q, s, s / q, s <= 1.2 * q ? "atingida" : "não");
    }

    // One authorised MDF-e through the emitter.
    testes::AutoridadeTeste autoridade(
        testes::CredenciaisDaPkiTeste(),
        std::string(TOVRIN_SOURCE_DIR) + "/schemas/nfe/PL_010b_NT2025_002_v1.30/");
    autoridade.Iniciar();
    service::CriarDataModule();
    platform::DefinirRelogio(std::make_shared<platform::teste::RelogioVirtual>());
    const std::string tabela = autoridade.TabelaServicos("FdkMDFeServicos");
    nfe::teste::RepoNotasFalso repo;
    repo.pastaPDF = pasta + "pdf/";
    std::vector<double> ms;
    int autorizados = 0;
    for (int i = 0; i < n + 5; ++i) {
        service::TDocumentoFiscalXML doc;
        doc.cnpj = testes::PkiTeste::Instancia().a1.cnpj;
        doc.tipo = service::TTipoDocumentoFiscal::tdfMDFe;
        doc.TipoEmissao = service::TTipoEmissao::tteNORMAL;
        doc.Acao = service::tAcao::taEnvio;
        const auto t0 = std::chrono::steady_clock::now();
        const auto autoridade0 = autoridade.TempoProprio();
        mdfe::TFdkMDFe comp;
        mdfe::teste::Configurar(comp, pasta, tabela);
        auto& m = mdfe::teste::CarregarManifesto(comp);
        m.MDFe.Ide.nMDF = 1000 + i;  // a new key each time
        m.GerarXML();
        printouts::TFdkMDFeDAMDFeRL d;
        d.SetFdkMDFe(&comp);
        mdfe::TMDFeTransmissor t;
        t.FRepoNotas = &repo;
        t.NovoRepoParametros = [] { return std::make_unique<Parametros>(); };
        auto r = t.autorizar(doc, &comp, &d, true);
        const auto t1 =
            std::chrono::steady_clock::now() - (autoridade.TempoProprio() - autoridade0);
        if (!dynamic_cast<mdfe::TRAMDFeAutorizacaoAutorizado*>(r.get())) continue;
        ++autorizados;
        if (i >= 5) ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    if (ms.empty()) {
        std::printf("nenhum MDF-e autorizado\n");
        return 1;
    }
    std::printf(
        "MDF-e autorizados: %d de %d; tempo do emissor por MDF-e com PDF (sem a entrada "
        "HTTP, a fila e o banco de dados do serviço; repositório falso): mediana %.2f ms "
        "(meta: 20 ms)\n",
        autorizados, n + 5, Mediana(ms));
    return 0;
}

// The printout set-up of a record and the PDF the transmitter writes with it.
#include "nfe/service/danfe_nfe_servico.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>

#include "nfe/printouts/danfe/fdk_nfe_danfe_rl.h"
#include "nfe/printouts/danfe/frl_danfe_rl_retrato.h"
#include "nfe/printouts/danfe/nota_exemplo_teste.h"
#include "nfe/printouts/nfce/fdk_nfe_danfce_bandas.h"
#include "nfe/service/nfe_transmissor.h"
#include "platform/report/documento_preparado.h"
#include "service/core/dm_gerencia_filas.h"
#include "service/core/svc_dfe_util.h"
#include "service/decoding/decodificador_requisicao.h"
#include "service/repositories/emissor_teste.h"
#include "service/repositories/repositorio_docs_fiscais.h"
#include "tests/support/ferramentas_pdf.h"
#include "tests/support/processo.h"

namespace nfe {
namespace {

using service::TDocumentoFiscalXML;

// A document list held in memory. Nota uses at(), so a wrong index throws instead of reading past
// the end, and GetPath returns the folder it was given, leaving out the subfolders the other
// arguments could add.
class NotasDANFE : public printouts::FdkNFeParaDANFE {
  public:
    std::vector<TNFe> notas;
    int QuantidadeNotas() const override { return static_cast<int>(notas.size()); }
    const TNFe& Nota(int i) const override { return notas.at(static_cast<std::size_t>(i)); }
    std::string GetPath(const std::string& pasta, const std::string&, const std::string&,
                        const std::string&, platform::TDateTime,
                        const std::string&) const override {
        return pasta;
    }
};

// Only the side a printout reads; the authority services are not reached here.
class ComponenteImpressao : public IComponenteNFeServico {
  public:
    // The tests fill this directly. It starts empty, which is the case of a record with no note to
    // print.
    NotasDANFE lista;
    printouts::FdkNFeParaDANFE& ParaDANFE() override { return lista; }
    int QuantidadeNotas() const override { return lista.QuantidadeNotas(); }
    void GerarXML() override {}
    void Assinar() override {}
    void Validar() override {}
    std::string XMLAssinado() override { return ""; }
    // Stored XML handed back by XMLOriginal. It stays empty unless a test sets it, so most tests
    // print from `lista` alone.
    std::string original;
    std::string XMLOriginal() const override { return original; }
    // Drops the three characters "NFe" in front of the 44 digits of the ID. It throws on an empty
    // list, so a test must add its note before it reads the key.
    std::string ChaveNFe() const override { return lista.notas.at(0).infNFe.ID.substr(3); }
    std::string DigestValue() const override { return ""; }
    std::string Alertas() const override { return ""; }
    std::string ChaveCalculada() const override { return ChaveNFe(); }
    bool EmissaoOffline() const override { return false; }
    void SetValidarDigest(bool) override {}
    TDateTime VencimentoCertificado() override { return 0; }
    void CarregarCertificado() override {}
    void DescarregarCertificado() override {}
    void DefinirCertificadoTransmissao(const std::string&, const std::string&) override {}
    RetornoEnvioNFe Enviar(int64_t) override { return {}; }
    RetornoEnvioNFe UltimoEnvio() const override { return {}; }
    RetornoReciboNFe Recibo() const override { return {}; }
    RetornoConsultaNFe Consultar(const std::string&) override { return {}; }
    RetornoEventoNFe EnviarEvento(const EventoServicoNFe&, int64_t) override { return {}; }
    RetornoInutilizacaoNFe Inutilizar(const PedidoInutilizacaoNFe&) override { return {}; }
    RetornoStatusNFe StatusServico() override { return {}; }
};

// Parameters from a map in memory: group, then name, then value. The CNPJ, the document type and
// the last argument are ignored, so the same values answer for both kinds of document.
class Parametros : public service::TRepositorioParametros {
  public:
    std::map<std::string, std::map<std::string, std::string>> grupos;
    void BuscaDadosParametro(const std::string&, const std::string&, service::TTipoDocumentoFiscal,
                             const std::string& grupo, const std::string&) override {
        // Each query replaces the previous answer. Otherwise the LOGO_EMITENTE values would still
        // be counted when CONFIG_IMPRESSAO is read.
        vParametros.clear();
        // A group no test has filled is created empty by operator[], so qtdeParam gives 0 and the
        // set-up keeps its defaults.
        for (const auto& [n, v] : grupos[grupo]) {
            service::TDadosParametroDfe p;
            p.nome_param = n;
            p.valor_param = v;
            vParametros.push_back(p);
        }
    }
};

// Lists what lies in the system's temporary folder under a name that starts with the CNPJ. rfind
// with position 0 can match only at the start, which makes it a prefix test.
std::vector<std::string> LogosTemporarios(const std::string& cnpj) {
    std::vector<std::string> r;
    for (const auto& e :
         std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
        if (e.path().filename().string().rfind(cnpj, 0) == 0) r.push_back(e.path().string());
    return r;
}

// Gives each test a folder of its own and a record of a sent document. The tests still have to set
// the document type, and a note when something is to be printed.
class Danfe : public ::testing::Test {
  protected:
    void SetUp() override {
        pasta = testes::PastaTemporaria();
        // Sends the application's files into the test's folder; the debug log is later read back
        // from Logs/TXT under it.
        setenv("TOVRIN_HOME", pasta.c_str(), 1);
        printouts::RegistrarLayoutsDANFE();
        doc.cnpj = "12345678000195";
        doc.Acao = service::tAcao::taEnvio;
    }
    void TearDown() override {
        std::filesystem::remove_all(pasta);
        // The environment belongs to the whole process, so the variable is removed before another
        // test can find a folder that was just deleted.
        unsetenv("TOVRIN_HOME");
    }
    std::string pasta;
    TDocumentoFiscalXML doc;
    // Outlives the printouts, which are locals of the test bodies. Their destructors unlink from
    // this component while it still exists.
    ComponenteImpressao comp;
    Parametros params;
};

// A narrow receipt with three decimals, one font given and one blank, built without a repository.
// It checks the fields of the report and prints nothing.
TEST_F(Danfe, ReciboDaNFCePelaLarguraEFontes) {
    doc.tipo = service::TTipoDocumentoFiscal::tdfNfce;
    doc.tamanhoImpressao = service::TTamanhoImpressao::ti58mm;
    doc.ConfigDanfe.CasasDecimaisQtde = 3;
    params.grupos["CONFIG_IMPRESSAO"] = {{"IMPRESSAO_ITENS", "negrito"},
                                         {"IMPRESSAO_CABECALHO", ""}};
    auto d = RetornaDanfeConfigurado(doc, comp, nullptr, params);
    auto& r = dynamic_cast<printouts::TFdkNFeDANFCeBandas&>(d->DANFE());
    EXPECT_EQ(r.LarguraBobina, 180);
    EXPECT_FALSE(r.ImprimeQRCodeLateral);
    EXPECT_EQ(r.CasasDecimais.MaskqCom, ",0.000");
    EXPECT_EQ(r.TipoFonteItens, printouts::TTipoFonte::tfNegrito);
    // A blank parameter is skipped, so this is the report's own default and not a converted value.
    EXPECT_EQ(r.TipoFonteCabecalho, printouts::TTipoFonte::tfPadrao);
    // No footer was put in the record, so the fixed text applies.
    EXPECT_EQ(r.Sistema, "Transmitido por Tovrin");
    EXPECT_EQ(r.TipoDANFE(), dfe::TFdkTipoImpressao::tiNFCe);
    doc.tamanhoImpressao = service::TTamanhoImpressao::ti80mm;
    // The assignment destroys the first printout, and `r` with it, so the new report is reached by
    // a fresh cast.
    d = RetornaDanfeConfigurado(doc, comp, nullptr, params);
    EXPECT_EQ(dynamic_cast<printouts::TFdkNFeDANFCeBandas&>(d->DANFE()).LarguraBobina, 280);
}

// The stored logo reaches the printout as picture bytes (no file in the
// temporary folder) and prints, on the DANFE and on the NFC-e receipt; one the
// printout cannot use drops out and the document still prints.
TEST_F(Danfe, LogoDoEmitenteImpressoOuDeixadoDeFora) {
    const std::string png8x8 =
        "iVBORw0KGgoAAAANSUhEUgAAAAgAAAAICAIAAABLbSncAAAAEUlEQVR4nGM4ISeHFTEMLQkAkL9BAbKfPiIAAAAASU"
        "VO"
        "RK5CYII=";
    // The mode is shared by the whole process: it is kept here and put back at the end, after the
    // data module is released.
    const service::TTipoTovrin modo = service::getTipoTovrin();
    service::ConfiguraTipoTovrin(service::TTipoTovrin::ttvOffline);
    service::CriarDataModule();
    struct Caso {
        service::TTipoDocumentoFiscal tipo;
        int modelo;
        // `formato` is stored as the FORMATO parameter, which the set-up does not read. Its mixed
        // spellings must therefore make no difference to the result.
        std::string logo, formato;
        bool impresso;
    };
    // Both kinds of document get a usable logo and one that is not. The last value is not Base64
    // text, so whether decoding throws or yields bytes that are no picture, the document must come
    // out without an image.
    const Caso casos[] = {
        {service::TTipoDocumentoFiscal::tdfNfe, 55, png8x8, ".png", true},
        {service::TTipoDocumentoFiscal::tdfNfce, 65, png8x8, "PNG", true},
        {service::TTipoDocumentoFiscal::tdfNfe, 55, "Qk0AAAAA", "bmp", false},
        {service::TTipoDocumentoFiscal::tdfNfce, 65, "%%% nao eh base64", "png", false},
    };
    int n = 0;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.formato + (c.impresso ? " impresso" : " fora"));
        doc.tipo = c.tipo;
        // Replaces the list instead of adding to it, so that Nota(0) is this case's note. The key
        // is read after this, since it comes from that note.
        comp.lista.notas = {printouts::teste::NotaExemplo(2, c.modelo)};
        doc.chave_acesso = comp.ChaveNFe();
        params.grupos["LOGO_EMITENTE"] = {{"LOGO", c.logo}, {"FORMATO", c.formato}};
        teste::RepoNotasFalso repo;
        // Folders PDFs/1/ to PDFs/4/ keep the cases apart, so a PDF of an earlier case cannot be
        // taken for this one's.
        repo.pastaPDF = pasta + "PDFs/" + std::to_string(++n) + "/";
        auto d = RetornaDanfeConfigurado(doc, comp, &repo, params);
        // Checked while the printout is still alive, when a temporary logo file it depended on
        // would still have to be there.
        EXPECT_TRUE(LogosTemporarios(doc.cnpj).empty());
        TNfeTransmissor t;
        t.FRepoNotas = &repo;
        auto r = t.ImprimirPDF(doc, &comp, d.get(), false);
        // The class of the result tells success from failure: the pointer cast gives null for an
        // error result, whose text is then shown by the assertion.
        auto* ok = dynamic_cast<service::TRISucessoImpressaoPDF*>(r.get());
        ASSERT_NE(ok, nullptr) << dynamic_cast<service::TRIErroImpressaoPDF*>(r.get())->erros;
        const std::string imagens =
            testes::SaidaComando({"/usr/bin/pdfimages", "-list", ok->CaminhoPDF});
        // pdfimages lists one row per embedded image with its type, width, height and colour. The
        // pattern looks for an RGB image of 8 by 8, the size of the test logo, and must fail when
        // the logo was dropped.
        EXPECT_EQ(std::regex_search(imagens, std::regex("image\\s+8\\s+8\\s+rgb")), c.impresso)
            << imagens;
    }
    service::LiberarDataModule();
    service::ConfiguraTipoTovrin(modo);
}

// Follows one NF-e through the month's archive: first the PDF and its zip entry, then two
// downloads in other forms that must leave both untouched.
TEST_F(Danfe, PDFDaNFeComAChaveNoZipDoMes) {
    const service::TTipoTovrin modo = service::getTipoTovrin();
    service::ConfiguraTipoTovrin(service::TTipoTovrin::ttvOffline);
    service::CriarDataModule();
    doc.tipo = service::TTipoDocumentoFiscal::tdfNfe;
    doc.GerarZip = true;
    comp.lista.notas.push_back(printouts::teste::NotaExemplo(3));
    doc.chave_acesso = comp.ChaveNFe();
    teste::RepoNotasFalso repo;
    const std::string mes = pasta + "PDFs/12345678000195/NFE/202401/";
    // The PDF goes one level below the month's folder. The archive is expected in the month's
    // folder itself, so its entry name begins with "Autorizados/".
    repo.pastaPDF = mes + "Autorizados/";
    auto d = RetornaDanfeConfigurado(doc, comp, &repo, params);
    TNfeTransmissor t;
    t.FRepoNotas = &repo;
    auto r = t.ImprimirPDF(doc, &comp, d.get(), false);
    auto* ok = dynamic_cast<service::TRISucessoImpressaoPDF*>(r.get());
    ASSERT_NE(ok, nullptr) << dynamic_cast<service::TRIErroImpressaoPDF*>(r.get())->erros;
    EXPECT_EQ(std::filesystem::path(ok->CaminhoPDF).filename(), doc.chave_acesso + "-nfe.pdf");
    std::string texto = testes::TextoPDF(ok->CaminhoPDF);
    // The key may be printed in groups of digits, so spaces are removed before the 44 digits are
    // searched for as one run.
    std::erase(texto, ' ');
    EXPECT_NE(texto.find(doc.chave_acesso), std::string::npos);
    // Asked for a zip in the OFFLINE mode: the PDF joins the month's archive.
    const std::string nomes =
        testes::SaidaComando({"/usr/bin/python3", "-c",
                              "import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).namelist())",
                              mes + "202401.zip"});
    EXPECT_NE(nomes.find("Autorizados/" + doc.chave_acesso + "-nfe.pdf"), std::string::npos)
        << nomes;

    // A download in another form goes beside the archive: the month's DANFE
    // and its zip stay as they were.
    const std::string arquivado = testes::SaidaComando({"/usr/bin/sha1sum", ok->CaminhoPDF});
    doc.PDFForaDoArquivo = true;
    doc.TipoImpressao = dfe::TFdkTipoImpressao::tiSimplificado;
    // The form is read from the record when the printout is configured, not when it prints, so
    // each change of TipoImpressao needs a new one.
    auto simplificado = RetornaDanfeConfigurado(doc, comp, &repo, params);
    auto r2 = t.ImprimirPDF(doc, &comp, simplificado.get(), false);
    auto* avulso = dynamic_cast<service::TRISucessoImpressaoPDF*>(r2.get());
    ASSERT_NE(avulso, nullptr);
    EXPECT_NE(avulso->CaminhoPDF, ok->CaminhoPDF);
    EXPECT_TRUE(std::filesystem::exists(avulso->CaminhoPDF));
    // The command and path are the same as before, so equal output means the archived PDF has the
    // same bytes.
    EXPECT_EQ(testes::SaidaComando({"/usr/bin/sha1sum", ok->CaminhoPDF}), arquivado);
    // Another form at the same time writes a file of its own.
    doc.TipoImpressao = dfe::TFdkTipoImpressao::tiPaisagem;
    auto paisagem = RetornaDanfeConfigurado(doc, comp, &repo, params);
    auto r3 = t.ImprimirPDF(doc, &comp, paisagem.get(), false);
    auto* outro = dynamic_cast<service::TRISucessoImpressaoPDF*>(r3.get());
    ASSERT_NE(outro, nullptr);
    EXPECT_NE(outro->CaminhoPDF, avulso->CaminhoPDF);
    // The two downloads share a folder, so it is the file name that keeps one form from
    // overwriting the other.
    EXPECT_EQ(std::filesystem::path(outro->CaminhoPDF).parent_path(),
              std::filesystem::path(avulso->CaminhoPDF).parent_path());
    // The printed list of names must match the earlier one exactly: no entry added, removed or
    // moved.
    EXPECT_EQ(
        testes::SaidaComando({"/usr/bin/python3", "-c",
                              "import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).namelist())",
                              mes + "202401.zip"}),
        nomes);
    service::LiberarDataModule();
    service::ConfiguraTipoTovrin(modo);
}

// The NF-e DANFE renders the stored document cleaned (here a bare "&"), from
// a component of its own, and goes through a printer named "TOVRIN" when
// one is installed; the debug log shows the steps.
TEST_F(Danfe, PDFDaNFePeloDocumentoLimpoEPelaImpressoraTovrin) {
    doc.tipo = service::TTipoDocumentoFiscal::tdfNfe;
    // This number names the debug log read below, 77.txt.
    doc.DadosDoc.front()->id_Controle = 77;
    comp.lista.notas.push_back(printouts::teste::NotaExemplo(3));
    doc.chave_acesso = comp.ChaveNFe();
    // Puts a bare "&", which XML does not allow, into the emitter's name. This name is written
    // into the stored XML and not into `lista`, so finding it in the PDF shows which source was
    // printed.
    comp.original = std::regex_replace(
        testes::LerArquivoTexto(std::string(TOVRIN_SOURCE_DIR) + "/tests/data/nfe/golden_nfe.xml"),
        std::regex("TOVRIN COMERCIO DE ROUPAS LTDA"), "LIMPA & CIA ROUPAS");
    teste::RepoNotasFalso repo;
    repo.pastaPDF = pasta + "PDFs/12345678000195/NFE/202401/Autorizados/";
    // Replaces the system's printer list. The lower-case "tovrin" must still be found, while the
    // name set on the printout is expected in capitals.
    service::DefinirListadorImpressoras([] { return std::vector<std::string>{"HP", "tovrin"}; });
    service::vDebugTXT = true;
    auto d = RetornaDanfeConfigurado(doc, comp, &repo, params);
    TNfeTransmissor t;
    t.FRepoNotas = &repo;
    auto r = t.ImprimirPDF(doc, &comp, d.get(), false);
    // The debug switch and the printer list are global, so both are put back as soon as the call
    // returns, before an assertion can leave the test.
    service::vDebugTXT = false;
    service::DefinirListadorImpressoras(nullptr);
    auto* ok = dynamic_cast<service::TRISucessoImpressaoPDF*>(r.get());
    ASSERT_NE(ok, nullptr) << dynamic_cast<service::TRIErroImpressaoPDF*>(r.get())->erros;
    const std::string texto = testes::TextoPDF(ok->CaminhoPDF);
    EXPECT_NE(texto.find("LIMPA & CIA ROUPAS"), std::string::npos) << texto;
    EXPECT_NE(texto.find("MARIA DA SILVA"), std::string::npos);
    EXPECT_EQ(d->NomeImpressora(), "TOVRIN");
    const std::string log = testes::LerArquivoTexto(pasta + "Logs/TXT/77.txt");
    std::size_t antes = 0;
    for (const char* linha :
         {"INICIO IMPRIMIR PDF", "ANTES SESSAO CRITICA IMPRESSAO", "APÓS SESSAO CRITICA IMPRESSAO",
          "APÓS GERAR O NOME DO PDF", "APÓS FORCE DIRECTORIES", "NOME IMPRESSORA:TOVRIN",
          "DEPOIS DE IMPRIMIR"}) {
        // Each search starts where the previous step was found, so the steps must appear in this
        // order; other lines may lie between them.
        const std::size_t p = log.find(linha, antes);
        ASSERT_NE(p, std::string::npos) << linha << "\n" << log;
        antes = p;
    }

    // Without such a printer the record's own stays.
    doc.Impressora = "Balcao";
    auto outro = RetornaDanfeConfigurado(doc, comp, &repo, params);
    // The second call has the same key and folder, so the first PDF is removed and cannot stand in
    // for a new one.
    std::filesystem::remove(ok->CaminhoPDF);
    t.ImprimirPDF(doc, &comp, outro.get(), false);
    EXPECT_EQ(outro->NomeImpressora(), "Balcao");
}

// With no note and no stored XML, Imprimir must answer with an error result instead of raising,
// and the text must match in full. One printout serves both cases, since the action is read from
// the record at each call.
TEST_F(Danfe, ImpressaoSemXmlGuardadoEhErro) {
    doc.tipo = service::TTipoDocumentoFiscal::tdfNfe;
    auto d = RetornaDanfeConfigurado(doc, comp, nullptr, params);
    TNfeTransmissor t;
    struct Caso {
        service::tAcao acao;
        const char* erro;
    };
    for (const Caso& c :
         {Caso{service::tAcao::taEnvio, "Erro ao Recuperar XML de Envio para Impressão"},
          Caso{service::tAcao::taCancelamento,
               "Erro ao Recuperar XML de Cancelamento para Impressão"}}) {
        doc.Acao = c.acao;
        auto r = t.Imprimir(doc, &comp, d.get());
        auto* erro = dynamic_cast<service::TRIErroImpressao*>(r.get());
        ASSERT_NE(erro, nullptr);
        EXPECT_EQ(erro->erros, c.erro);
    }
}

// Prints through a real CUPS queue and waits for the PDF it produces. Without that queue the test
// is skipped, not failed.
TEST_F(Danfe, NFeImpressaNaFilaDoRegistro) {
    const std::string fila = testes::FilaCupsTeste();
    if (!platform::report::ImpressoraExiste(fila))
        GTEST_SKIP() << "Sem agendador CUPS com a fila cups-pdf \"" << fila
                     << "\" (scripts/test inicia o cupsd e cria a fila).";
    doc.tipo = service::TTipoDocumentoFiscal::tdfNfe;
    comp.lista.notas.push_back(printouts::teste::NotaExemplo(3));
    doc.Impressora = fila;
    doc.Numero_Copias = 1;
    auto d = RetornaDanfeConfigurado(doc, comp, nullptr, params);
    TNfeTransmissor t;
    // Taken before the job is sent, so that PDFs left by earlier runs can be told apart by their
    // time.
    const auto antes = std::chrono::system_clock::now();
    auto r = t.Imprimir(doc, &comp, d.get());
    ASSERT_NE(dynamic_cast<service::TRISucessoImpressao*>(r.get()), nullptr)
        << dynamic_cast<service::TRIErroImpressao*>(r.get())->erros;
    const std::string achado = testes::AguardarPDFImpresso([&](const std::string& a) {
        // The error_code form keeps a file that vanishes between listing and reading from
        // throwing; it is simply not accepted.
        std::error_code ec;
        const auto m = std::filesystem::last_write_time(a, ec);
        // Two seconds of slack allow for coarse file times: a job sent at 12:00:10 accepts a file
        // stamped 12:00:08 or later. The file must also have exactly one page.
        return !ec && std::chrono::file_clock::to_sys(m) >= antes - std::chrono::seconds(2) &&
               testes::CampoPDF(a, "Pages") == "1";
    });
    ASSERT_FALSE(achado.empty()) << "a DANFE não chegou à fila " << fila;
    // Removes the printed file, which lies outside the folder that TearDown deletes.
    std::filesystem::remove(achado);
}

}  // namespace
}  // namespace nfe

/*
 * Checks the shared printout settings in two steps: first the values TFdkDFeReport stores and
 * formats, then how TDFeReportBandas applies them to the PDF filter, the logo, the margins, the
 * printer and a memo's font. Each test runs with TOVRIN_HOME pointing at its own temporary folder,
 * so the expected paths are built from Pasta(). Several tests reuse one object across calls on
 * purpose, because what a call leaves unchanged is part of what they check.
 */
#include "dfe/fdk_dfe_report.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "dfe/dfe_report_bandas.h"
#include "dfe/fdk_exception.h"
#include "platform/util/caminhos.h"
#include "tests/support/ferramentas_pdf.h"
#include "tests/support/processo.h"

namespace dfe {
namespace {

namespace fs = std::filesystem;
using namespace platform::report;

// The application folder is a fresh temporary one for each test.
class AjustesDoRelatorioTest : public ::testing::Test {
  protected:
    void SetUp() override {
        pasta_ = testes::PastaTemporaria();
        // The earlier value is copied before setenv replaces it, since the pointer from getenv may
        // no longer be valid afterwards.
        if (const char* h = std::getenv("TOVRIN_HOME")) antigo_ = h;
        setenv("TOVRIN_HOME", pasta_.c_str(), 1);
    }
    void TearDown() override {
        // An empty antigo_ means the variable was not set before the test, so it is removed rather
        // than set to an empty text.
        if (antigo_.empty())
            unsetenv("TOVRIN_HOME");
        else
            setenv("TOVRIN_HOME", antigo_.c_str(), 1);
    }
    std::string Pasta() const { return platform::PastaAplicacao(); }
    std::string pasta_, antigo_;
};

TEST_F(AjustesDoRelatorioTest, CasasDecimaisSaoLimitadasECopiasNegativasIgnoradas) {
    TFdkDFeReport r;
    // Values outside the range move to the nearest limit: 7 becomes 4, 12 becomes 10 and -1
    // becomes 0.
    r.CasasDecimais.SetqCom(7);
    r.CasasDecimais.SetvUnCom(12);
    r.CasasDecimais.SetAliquota(-1);
    EXPECT_EQ(r.CasasDecimais.qCom(), 4);
    EXPECT_EQ(r.CasasDecimais.vUnCom(), 10);
    EXPECT_EQ(r.CasasDecimais.Aliquota(), 0);
    r.SetNumCopias(3);
    // The refused -1 must leave the 3 set just before it, not fall back to the default of 1.
    r.SetNumCopias(-1);
    EXPECT_EQ(r.NumCopias(), 3);
    EXPECT_DOUBLE_EQ(r.MargemDireita, 5.1);
}

TEST_F(AjustesDoRelatorioTest, FormatosDeNumero) {
    TFdkDFeReport r;
    // forcar matters just for whole values: 3 gives "3" or "3,00", while 1234.5 gives "1.234,50"
    // either way. With 0 places the thousands separator goes too, so 1234 stays "1234".
    struct Caso {
        double valor;
        bool forcar;
        int casas;
        const char* esperado;
    } casos[] = {{3, false, 2, "3"},
                 {3, true, 2, "3,00"},
                 {1234.5, true, 2, "1.234,50"},
                 {1234.5, false, 2, "1.234,50"},
                 {1234, true, 0, "1234"},
                 {2.5, false, 4, "2,5000"}};
    for (const auto& c : casos) {
        r.CasasDecimais.SetqCom(c.casas);
        EXPECT_EQ(r.FormatarQuantidade(c.valor, c.forcar), c.esperado) << c.valor;
    }
    // The default of 2 places rounds 12.3456 up to "12,35"; the places set for the quantity in the
    // loop have no effect here.
    EXPECT_EQ(r.FormatarValorUnitario(12.3456), "12,35");
    r.CasasDecimais.SetvUnCom(4);
    EXPECT_EQ(r.FormatarValorUnitario(1012.3456), "1.012,3456");
    // From here the mask texts decide and the 4 places set above no longer count. The format
    // applies to the rate as well, which uses its default mask ",0.00".
    r.CasasDecimais.Formato = TDetFormato::tdetMascara;
    r.CasasDecimais.MaskvUnCom = ",0.000";
    EXPECT_EQ(r.FormatarValorUnitario(1.5), "1,500");
    EXPECT_EQ(r.FormatarAliquota(18), "18,00");
    EXPECT_EQ(MascaraCasasDecimais(0), "0");
    EXPECT_EQ(MascaraCasasDecimais(3), ",0.000");
}

TEST_F(AjustesDoRelatorioTest, PastaENomeDoPdf) {
    TFdkDFeReport r;
    EXPECT_EQ(r.GetPathPDF(), Pasta() + "pdf/");
    r.SetPathPDF("  /dados/pdfs/nota.pdf ");
    EXPECT_EQ(r.PathPDFArmazenado(), "/dados/pdfs/");
    EXPECT_EQ(r.NomeDocumento(), "nota.pdf");
    // "PDF" has no extension, so the whole text is a folder. The name taken from the earlier path
    // is not cleared by this call.
    r.SetPathPDF("C:\\Tovrin\\PDF");
    EXPECT_EQ(r.GetPathPDF(), "C:/Tovrin/PDF/");
    r.SetNomeDocumento("danfe");
    EXPECT_EQ(r.NomeDocumento(), "danfe.pdf");
    r.SetNomeDocumento("   ");
    EXPECT_EQ(r.NomeDocumento(), "danfe.pdf");
    r.SetNomeDocumento("saida/outra.pdf");
    EXPECT_EQ(r.NomeDocumento(), "outra.pdf");
    EXPECT_EQ(r.PathPDFArmazenado(), "saida/");

    // The override returns its sub-folder without a final "/", which shows that GetPathPDF adds
    // it. No folder is stored in this object, so the sub-folder goes under the default "pdf/".
    struct ComSeparador : TFdkDFeReport {
        std::string GetSeparadorPathPDF(const std::string& p) const override {
            return p + "12345678000195";
        }
    } s;
    s.UsaSeparadorPathPDF = true;
    EXPECT_EQ(s.GetPathPDF(), Pasta() + "pdf/12345678000195/");
}

TEST_F(AjustesDoRelatorioTest, FiltroPdfFicaDentroDaPastaDoServico) {
    TFdkDFeReport cfg;
    ExportacaoPDF f;
    // The inner catch checks the message and then rethrows, so that EXPECT_THROW can still check
    // the exception type.
    EXPECT_THROW(
        try {
            TDFeReportBandas::AjustarFiltroPDF(f, cfg, "  ");
        } catch (const EFdkDFeException& e) {
            EXPECT_STREQ(e.what(), "Erro ao gerar PDF. Arquivo não informado");
            throw;
        },
        EFdkDFeException);

    cfg.MostraStatus = true;
    TDFeReportBandas::AjustarFiltroPDF(f, cfg, "nota.pdf");
    EXPECT_EQ(f.Arquivo, Pasta() + "nota.pdf");
    EXPECT_TRUE(f.MostrarProgresso);

    // Backslashes are accepted in the path, and the missing folders are created while the filter
    // is being prepared, before any PDF is written.
    TDFeReportBandas::AjustarFiltroPDF(f, cfg, Pasta() + "PDFs\\2024\\06\\nota.pdf");
    EXPECT_EQ(f.Arquivo, Pasta() + "PDFs/2024/06/nota.pdf");
    EXPECT_TRUE(fs::is_directory(Pasta() + "PDFs/2024/06"));
    // PastaBasePDF is empty in this test, so a relative path is resolved against the application
    // folder.
    TDFeReportBandas::AjustarFiltroPDF(f, cfg, "relativa/x.pdf");
    EXPECT_EQ(f.Arquivo, Pasta() + "relativa/x.pdf");

    // A name from a request cannot climb out of the folder.
    for (const char* fora : {"/etc/cron.d/x.pdf", "../fora.pdf", "a/../../fora.pdf"})
        EXPECT_THROW(TDFeReportBandas::AjustarFiltroPDF(f, cfg, fora), EFdkDFeException) << fora;

    // A folder that cannot be created (a file is in the way).
    std::ofstream(Pasta() + "ocupado") << "x";
    // "ocupado" is a plain file, so no folder can be made below it. The message names the folder
    // that failed, without the file name.
    try {
        TDFeReportBandas::AjustarFiltroPDF(f, cfg, Pasta() + "ocupado/sub/x.pdf");
        ADD_FAILURE();
    } catch (const EFdkDFeException& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Erro ao gerar PDF. Diretório: " + Pasta() + "ocupado/sub não pode ser criado");
    }

    // The prepared filter writes the PDF with its information.
    RelatorioBandas rel;
    rel.AdicionarBanda(TipoBanda::btDetalhe, 20).Adicionar<RotuloRelatorio>(0, 0, 200, 14).Texto =
        "Conteúdo";
    // The filter still holds values from the earlier calls, so it is prepared again to point at
    // "nota.pdf" before saving.
    TDFeReportBandas::AjustarFiltroPDF(f, cfg, "nota.pdf");
    f.Info.Titulo = "DANFE - Nota fiscal nº 7";
    f.Salvar(rel.Preparar());
    EXPECT_EQ(testes::CampoPDF(Pasta() + "nota.pdf", "Title"), "DANFE - Nota fiscal nº 7");
}

// Makes a 4 by 4 picture in memory, so the logo test needs no image file of its own and can check
// a known width.
std::string PngVermelho() {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 4, 4);
    std::string bytes;
    cairo_surface_write_to_png_stream(
        s,
        [](void* c, const unsigned char* d, unsigned int n) {
            // Cairo may deliver the PNG in several pieces, so each one is appended to the text
            // passed as the closure.
            static_cast<std::string*>(c)->append(reinterpret_cast<const char*>(d), n);
            return CAIRO_STATUS_SUCCESS;
        },
        &bytes);
    cairo_surface_destroy(s);
    return bytes;
}

TEST_F(AjustesDoRelatorioTest, LogoDeArquivoDaPastaOuDosPropriosBytes) {
    const std::string png = PngVermelho();
    testes::GravarBytes(Pasta() + "logo.png", png);
    ImagemRelatorio img;
    EXPECT_TRUE(TDFeReportBandas::CarregarLogo(img, "logo.png"));
    EXPECT_EQ(img.LarguraOriginal(), 4);
    EXPECT_TRUE(TDFeReportBandas::CarregarLogo(img, Pasta() + "logo.png"));
    EXPECT_TRUE(TDFeReportBandas::CarregarLogo(img, png));
    // The image still holds the picture from the call before, so this shows that a failed load
    // also empties it.
    EXPECT_FALSE(TDFeReportBandas::CarregarLogo(img, "   "));
    EXPECT_TRUE(img.Vazia());
    EXPECT_FALSE(TDFeReportBandas::CarregarLogo(img, Pasta() + "nao-existe.png"));
    EXPECT_TRUE(img.Vazia());
    // A picture outside the application folder is not read.
    const std::string fora = testes::PastaTemporaria() + "/logo.png";
    // The same bytes loaded well from inside the folder, so the refusal below comes from the
    // location and not from the content.
    testes::GravarBytes(fora, png);
    EXPECT_FALSE(TDFeReportBandas::CarregarLogo(img, fora));
    EXPECT_TRUE(img.Vazia());
}

TEST_F(AjustesDoRelatorioTest, PosicaoDoLogoMargensEImpressora) {
    ImagemRelatorio img;
    img.Esquerda = 5, img.Topo = 6, img.Largura = 70, img.Altura = 80;
    TExpandeLogoMarcaConfig c;
    c.Dimensionar = true;
    c.Esticar = false;
    TDFeReportBandas::AjustarLogo(img, c);
    EXPECT_TRUE(img.Proporcional);
    EXPECT_FALSE(img.Esticar);
    EXPECT_DOUBLE_EQ(img.Largura, 70);  // all four 0: the designed box stays
    // One nonzero measure is enough for all four to be copied: the width becomes 100, while the
    // height and left side take their configured 0 in place of 80 and 5.
    c.Largura = 100;
    TDFeReportBandas::AjustarLogo(img, c);
    EXPECT_DOUBLE_EQ(img.Largura, 100);
    EXPECT_DOUBLE_EQ(img.Altura, 0);
    EXPECT_DOUBLE_EQ(img.Esquerda, 0);

    TFdkDFeReport cfg;
    RelatorioBandas rel;
    TDFeReportBandas::AjustarMargem(rel, cfg);
    EXPECT_DOUBLE_EQ(rel.Pagina.MargemSuperior, 8);
    EXPECT_DOUBLE_EQ(rel.Pagina.MargemDireita, 5.1);

    rel.Impressora = "Atual";
    rel.Copias = 1;
    rel.FrenteVerso = true;
    cfg.Impressora = "ImpressoraQueNaoExiste";
    // With 0 copies the report keeps its own duplex setting; with the 2 copies set further down,
    // duplex is turned off and the count is copied.
    cfg.SetNumCopias(0);
    TDFeReportBandas::AjustarReport(rel, cfg);
    EXPECT_EQ(rel.Impressora, "Atual");
    EXPECT_TRUE(rel.FrenteVerso);
    cfg.SetNumCopias(2);
    cfg.MostraSetup = true;
    cfg.MostraPreview = false;
    TDFeReportBandas::AjustarReport(rel, cfg);
    EXPECT_EQ(rel.Impressora, "Atual");  // unknown names are ignored
    EXPECT_FALSE(rel.FrenteVerso);
    EXPECT_EQ(rel.Copias, 2);
    EXPECT_TRUE(rel.MostrarDialogoImpressao);
}

TEST_F(AjustesDoRelatorioTest, FonteDoMemoDiminuiAteCaber) {
    MemoRelatorio m;
    m.Largura = 100;
    m.Fonte.Tamanho = 12;
    m.Texto = "RAZÃO SOCIAL MUITO LONGA DA EMPRESA EMITENTE";
    // The text does not fit in 100 even at size 7, so the reduction stops at the minimum given.
    TDFeReportBandas::DiminuirFonteSeNecessario(m, 7);
    EXPECT_DOUBLE_EQ(m.Fonte.Tamanho, 7);  // never below the minimum
    m.Fonte.Tamanho = 12;
    m.Largura = 2000;
    TDFeReportBandas::DiminuirFonteSeNecessario(m, 7);
    EXPECT_DOUBLE_EQ(m.Fonte.Tamanho, 12);
    // The minimum of 1 leaves room to shrink until the text fits, so the width is measured again
    // with the final font instead of expecting a fixed size.
    m.Largura = 250;
    TDFeReportBandas::DiminuirFonteSeNecessario(m, 1);
    double w = 0, h = 0;
    Medidor().Medir(m.Texto, m.Fonte, w, h);
    EXPECT_LE(w, 250);
    EXPECT_LT(m.Fonte.Tamanho, 12);
}

}  // namespace
}  // namespace dfe

/*
 * Exercises the report engine from end to end: the tests build small reports in code, lay them out
 * with Preparar, and check the outcome either on the controls of the prepared pages or on the PDF
 * and PNG files drawn from them, read back by outside tools. Events run inside Preparar and hold
 * references to controls, so a report must live until its preparation ends; the prepared document
 * holds copies and may outlive it. Helpers find a control by its text, read pixels, and build a
 * document with one record per page that the thread, byte comparison and printing tests share.
 * Font, barcode and printing checks depend on what is installed on the machine.
 */
#include "platform/report/relatorio.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/util/relogio.h"
#include "tests/support/ferramentas_pdf.h"
#include "tests/support/processo.h"

namespace platform::report {
namespace {

namespace fs = std::filesystem;
using testes::CampoPDF;
using testes::TextoPDF;

// GoogleTest builds a new fixture object for each test, so the folder is asked for again each time
// and the short names such as "a.pdf" belong to the running test.
class RelatorioTest : public ::testing::Test {
  protected:
    std::string pasta_ = testes::PastaTemporaria();
    std::string Arquivo(const std::string& nome) const { return pasta_ + "/" + nome; }
};

// 44 digits, used alone as Code 128 text and again inside the address of the QR code.
const char* kChave = "35240612345678000195550010000012341000012345";

// The page size follows from 96 pixels per inch: 794 x 1123 pixels times 72/96 gives 595.5 x
// 842.25 points, close enough to A4 to be reported by that name.
TEST_F(RelatorioTest, PdfTemTextosComAcentosMetadadosETamanhoDaPagina) {
    RelatorioBandas r;
    auto& cab = r.AdicionarBanda(TipoBanda::btCabecalhoPagina, 40);
    // The reference stays valid while more controls are added, because the band's vector holds
    // pointers to the controls and not the controls themselves.
    auto& t = cab.Adicionar<RotuloRelatorio>(0, 0, 500, 20);
    t.Texto = "Documento Auxiliar da Nota Fiscal Eletrônica";
    t.Fonte.Negrito = true;
    t.Fonte.Tamanho = 12;
    auto& det = r.AdicionarBanda(TipoBanda::btDetalhe, 60);
    auto& m = det.Adicionar<MemoRelatorio>(0, 0, 300, 60);
    // The CR LF starts a new line in the memo, so the two halves are looked for separately below.
    m.Texto = "Informações complementares:\r\nAÇÚCAR CRISTAL, FEIJÃO, PÃO DE LÓ";
    auto& c = det.Adicionar<RotuloRelatorio>(400, 0, 200, 14);
    c.Texto = "R$ 1.234,56";
    c.Alinhamento = AlinhamentoTexto::taDireita;

    const DocumentoPreparado doc = r.Preparar();
    const std::string arquivo = Arquivo("a.pdf");
    // The fields are given by position; the checks below tie the first to Title, the third to
    // Keywords, the fourth to Creator and the fifth to Author.
    SalvarPDF(doc, arquivo,
              {"DANFE - Nota fiscal nº 1234", "", "Número:1234; Destinatário: José", "Tovrin",
               "Tovrin Sistemas"});

    const std::string texto = TextoPDF(arquivo);
    for (const char* esperado :
         {"Documento Auxiliar da Nota Fiscal Eletrônica",
          "Informações complementares:", "AÇÚCAR CRISTAL, FEIJÃO, PÃO DE LÓ", "R$ 1.234,56"})
        EXPECT_NE(texto.find(esperado), std::string::npos) << esperado << "\n" << texto;
    EXPECT_EQ(CampoPDF(arquivo, "Pages"), "1");
    EXPECT_NE(CampoPDF(arquivo, "Page size").find("(A4)"), std::string::npos)
        << CampoPDF(arquivo, "Page size");
    EXPECT_EQ(CampoPDF(arquivo, "Title"), "DANFE - Nota fiscal nº 1234");
    EXPECT_EQ(CampoPDF(arquivo, "Keywords"), "Número:1234; Destinatário: José");
    EXPECT_EQ(CampoPDF(arquivo, "Creator"), "Tovrin");
    EXPECT_EQ(CampoPDF(arquivo, "Author"), "Tovrin Sistemas");

    // The same document in memory.
    const std::string memoria = GerarPDF(doc, {"Na memória", "", "", "", ""});
    // Searching backwards from position 0 can match only at the very start, so this is a "begins
    // with" test. It stops the test because the reads below need a real PDF.
    ASSERT_EQ(memoria.rfind("%PDF-", 0), 0u);
    testes::GravarBytes(Arquivo("m.pdf"), memoria);
    EXPECT_EQ(CampoPDF(Arquivo("m.pdf"), "Title"), "Na memória");
    EXPECT_NE(TextoPDF(Arquivo("m.pdf")).find("FEIJÃO"), std::string::npos);
}

// The expected names are those of the fonts installed on the system, so this test fails on a
// machine that lacks the Liberation or Nimbus families.
TEST_F(RelatorioTest, FontesDoWindowsSaoDesenhadasComAsFontesDoDebian) {
    EXPECT_EQ(FonteInstalada("Arial"), "Liberation Sans");
    EXPECT_EQ(FonteInstalada("Times New Roman"), "Liberation Serif");
    EXPECT_EQ(FonteInstalada("Courier New"), "Liberation Mono");
    EXPECT_EQ(FonteInstalada("Saira ExtraCondensed ExtraBold"), "Nimbus Sans Narrow");
    RelatorioBandas r;
    auto& b = r.AdicionarBanda(TipoBanda::btDetalhe, 60);
    for (const char* nome : {"Times New Roman", "Courier New", "Saira ExtraCondensed Medium"}) {
        // The three labels lie on top of one another, which does not matter: only the fonts that
        // end up in the file are checked.
        auto& l = b.Adicionar<RotuloRelatorio>(0, 0, 300, 14);
        l.Fonte.Nome = nome;
        l.Texto = nome;
    }
    SalvarPDF(r.Preparar(), Arquivo("f.pdf"));
    // pdffonts lists PostScript names, which have no spaces, and puts a subset prefix before
    // embedded subsets; hence "LiberationSerif" and a search rather than an equality.
    const std::string fontes = testes::SaidaComando({"pdffonts", Arquivo("f.pdf")});
    EXPECT_NE(fontes.find("LiberationSerif"), std::string::npos) << fontes;
    EXPECT_NE(fontes.find("LiberationMono"), std::string::npos) << fontes;
    EXPECT_NE(fontes.find("NimbusSansNarrow"), std::string::npos) << fontes;
}

TEST_F(RelatorioTest, CodigosDeBarrasSaoLidosPorZbarNaImagem) {
    RelatorioBandas r;
    auto& b = r.AdicionarBanda(TipoBanda::btDetalhe, 400);
    auto& cb = b.Adicionar<CodigoBarras>(20, 20, 400, 50);
    cb.Texto = kChave;
    auto& i25 = b.Adicionar<CodigoBarras>(20, 110, 300, 50);
    i25.Tipo = TipoCodigoBarras::tcInterleaved2de5;
    // Interleaved 2 of 5 codes digits in pairs, so the text has an even number of them, 14 here.
    i25.Texto = "00123456789012";
    const std::string url =
        "https://www.fazenda.sp.gov.br/nfce/qrcode?p=" + std::string(kChave) + "|2|1|1|ABCDEF";
    auto& qr = b.Adicionar<CodigoBarras>(450, 20, 150, 150);
    qr.Tipo = TipoCodigoBarras::tcQRCode;
    qr.Texto = url;
    const DocumentoPreparado doc = r.Preparar();
    SalvarPNG(doc, 0, Arquivo("c.png"), 200);

    const auto codigos = testes::CodigosImagem(Arquivo("c.png"));
    // Each entry is the symbology, a colon and the data. Comparing it whole makes the right text
    // in the wrong kind of code fail too.
    auto tem = [&](const std::string& s) {
        return std::find(codigos.begin(), codigos.end(), s) != codigos.end();
    };
    EXPECT_TRUE(tem(std::string("CODE-128:") + kChave)) << ::testing::PrintToString(codigos);
    EXPECT_TRUE(tem("QR-Code:" + url)) << ::testing::PrintToString(codigos);
    EXPECT_TRUE(tem("I2/5:00123456789012")) << ::testing::PrintToString(codigos);

    // Text the symbology cannot carry is refused when laid out.
    i25.Texto = "12AB";
    // Setting the text raised nothing; the refusal comes from Preparar. The same report may be
    // prepared again after a change, and its references still point at its controls.
    EXPECT_THROW(r.Preparar(), ErroReport);
}

// Top of the first prepared control whose text is `texto`.
double TopoDe(const DocumentoPreparado& doc, const std::string& texto, int* pagina = nullptr) {
    // Goes through pages and items in order and compares the whole text, so a longer label
    // containing it does not match. The page number handed back counts from 1 and is left
    // untouched when nothing is found.
    for (size_t p = 0; p < doc.Paginas.size(); ++p)
        for (const auto& c : doc.Paginas[p].Itens)
            if (auto* l = dynamic_cast<const RotuloRelatorio*>(c.get()); l && l->Texto == texto) {
                if (pagina) *pagina = static_cast<int>(p) + 1;
                return l->Topo;
            }
    // Stands for "not found"; the callers that need the label present test for a top of at least
    // 0.
    return -1;
}

TEST_F(RelatorioTest, MemoQueCresceEmpurraOQueEstaAbaixo) {
    // Returns a document that outlives the report built here, which works because the prepared
    // pages hold copies of the controls.
    auto montar = [](const std::string& texto) {
        RelatorioBandas r;
        auto& b = r.AdicionarBanda(TipoBanda::btDetalhe, 40);
        b.AutoExpandir = true;
        auto& m = b.Adicionar<MemoRelatorio>(0, 0, 200, 20);
        m.AutoExpandir = true;
        m.Texto = texto;
        // These two labels share a top of 22 but not a column: this one lies under the memo, which
        // spans 0 to 200, and the next starts at 300, clear of it.
        b.Adicionar<RotuloRelatorio>(0, 22, 200, 14).Texto = "SOB O MEMO";
        b.Adicionar<RotuloRelatorio>(300, 22, 200, 14).Texto = "AO LADO";
        r.AdicionarBanda(TipoBanda::btDetalhe, 20).Adicionar<RotuloRelatorio>(0, 0, 200, 14).Texto =
            "BANDA ABAIXO";
        return r.Preparar();
    };
    const auto curto = montar("uma linha");
    std::string longo;
    for (int i = 0; i < 12; ++i) longo += "linha de texto que quebra várias vezes ";
    const auto grande = montar(longo);

    // The second band starts where the first one ends, so the distance it moved is the growth of
    // the first band.
    const double cresceu = TopoDe(grande, "BANDA ABAIXO") - TopoDe(curto, "BANDA ABAIXO");
    EXPECT_GT(cresceu, 60);
    // The label under the memo moves down about as far as the band grows. It ends at 36 in a band
    // of 40, so the two distances may differ a little and are compared within 20 pixels.
    EXPECT_NEAR(TopoDe(grande, "SOB O MEMO") - TopoDe(curto, "SOB O MEMO"), cresceu, 20);
    // Being beside the memo and not below it, this label must keep its place exactly.
    EXPECT_DOUBLE_EQ(TopoDe(grande, "AO LADO"), TopoDe(curto, "AO LADO"));
    // Items keep the order in which bands print and controls were added, so the memo is the first
    // item of the page.
    const auto* memo = dynamic_cast<const MemoRelatorio*>(grande.Paginas[0].Itens[0].get());
    ASSERT_NE(memo, nullptr);
    EXPECT_LE(memo->Topo + memo->Altura, TopoDe(grande, "SOB O MEMO") + 0.01);

    // Whole lines only: the height becomes a multiple of the line height.
    RelatorioBandas r;
    auto& m = r.AdicionarBanda(TipoBanda::btDetalhe, 60).Adicionar<MemoRelatorio>(0, 0, 200, 50);
    m.AlturaIntegral = true;
    m.Texto = longo;
    const auto doc = r.Preparar();
    const double linha = Medidor().AlturaLinha(m.Fonte);
    const double h = doc.Paginas[0].Itens[0]->Altura;
    EXPECT_LT(h, 50);
    // A whole number of lines leaves the quotient next to its rounded value; the small tolerance
    // absorbs floating-point error.
    EXPECT_NEAR(h / linha, std::round(h / linha), 1e-6);
}

TEST_F(RelatorioTest, ListaLongaQuebraPaginasComCabecalhoRepetidoEFolhas) {
    RelatorioBandas r;
    r.AdicionarBanda(TipoBanda::btCabecalhoPagina, 40)
        .Adicionar<RotuloRelatorio>(0, 0, 300, 16)
        .Texto = "EMPRESA EXEMPLO LTDA";
    auto& itens = r.AdicionarSubDetalhe();
    // Asked with 0, 1 and so on; the first false, at 120, ends the loop.
    itens.Registro = [](int i) { return i < 120; };
    auto& cols = itens.AdicionarBanda(TipoBanda::btCabecalhoColunas, 20);
    cols.Adicionar<RotuloRelatorio>(0, 0, 300, 16).Texto = "CÓDIGO DESCRIÇÃO";
    auto& det = itens.AdicionarBanda(TipoBanda::btDetalhe, 20);
    auto& desc = det.Adicionar<RotuloRelatorio>(0, 0, 300, 16);
    // Runs before each printing of the band and rewrites the one label; the page receives a copy,
    // so earlier rows keep their text. Zero padding keeps the texts equally long, so none is part
    // of another.
    det.AntesImprimir = [&](BandaRelatorio&, EstadoBanda& e) {
        char s[32];
        std::snprintf(s, sizeof s, "Item %03d", e.Registro + 1);
        desc.Texto = s;
    };
    itens.AdicionarBanda(TipoBanda::btSumario, 20).Adicionar<RotuloRelatorio>(0, 0, 300, 16).Texto =
        "FIM DOS ITENS";
    auto& rod = r.AdicionarBanda(TipoBanda::btRodapePagina, 20);
    auto& folha = rod.Adicionar<CampoSistema>(500, 0, 180, 16);
    folha.Modelo = "Folha {pagina}/{total}";
    folha.Alinhamento = AlinhamentoTexto::taDireita;

    const DocumentoPreparado doc = r.Preparar();
    SalvarPDF(doc, Arquivo("l.pdf"));
    // The body is 1123 less two margins of 37.8, the header of 40 and the footer of 20, about 987
    // pixels. The column header takes 20 and leaves room for 48 rows of 20, so 120 rows fill pages
    // of 48, 48 and 24, the last with the summary.
    ASSERT_EQ(CampoPDF(Arquivo("l.pdf"), "Pages"), "3");
    for (int p = 1; p <= 3; ++p) {
        const std::string t = TextoPDF(Arquivo("l.pdf"), p);
        EXPECT_NE(t.find("EMPRESA EXEMPLO LTDA"), std::string::npos) << p;
        EXPECT_NE(t.find("CÓDIGO DESCRIÇÃO"), std::string::npos) << p;
        EXPECT_NE(t.find("Folha " + std::to_string(p) + "/3"), std::string::npos) << t;
    }
    // Every item once, in order, on a page whose body it fits.
    int antes = 0;
    for (int i = 1; i <= 120; ++i) {
        char s[32];
        std::snprintf(s, sizeof s, "Item %03d", i);
        int pagina = 0;
        const double topo = TopoDe(doc, s, &pagina);
        ASSERT_GE(topo, 0) << s;
        // Going through the items in number order, the page may stay the same or rise but not fall
        // back.
        EXPECT_GE(pagina, antes);
        // The label sits at the top of its row, so top plus 20 is the row's bottom. It may reach
        // 1123 - 37.8 - 20, about 1065, where the footer begins.
        EXPECT_LE(topo + 20, 1123 - MilimetrosParaPixels(10) - 20 + 0.01) << s;
        antes = pagina;
    }
    EXPECT_NE(TextoPDF(Arquivo("l.pdf"), 3).find("FIM DOS ITENS"), std::string::npos);
    EXPECT_NE(TextoPDF(Arquivo("l.pdf"), 1).find("Item 001"), std::string::npos);
}

TEST_F(RelatorioTest, PainelDePaginaFicaAoLadoDasBandasSoNasPaginasPedidas) {
    RelatorioBandas r;
    // Swaps the sides to 1123 wide and 794 high. The body is then about 718 pixels, 35 rows of 20,
    // so the 60 records below take two pages.
    r.Pagina.Paisagem();
    auto& faixa = r.AdicionarPainelPagina(0, 0, 60, 600);
    faixa.Mostrar = [](int pagina) { return pagina == 1; };
    // Moves the bands right on the pages that show the panel: 10 pixels more than its width of 60,
    // which leaves a gap.
    faixa.RecuoBandas = 70;
    auto& canhoto = faixa.Painel.Adicionar<RotuloRelatorio>(10, 20, 20, 400);
    canhoto.Texto = "RECEBEMOS OS PRODUTOS";
    canhoto.Rotacao = 90;
    auto& det = r.AdicionarBanda(TipoBanda::btDetalhe, 20);
    auto& desc = det.Adicionar<RotuloRelatorio>(0, 0, 300, 16);
    // A control sized at layout time sees the width of the page it lands on.
    auto& cheia = det.Adicionar<PainelRelatorio>(0, 0, 0, 20);
    // The width of 0 given above is replaced at layout by the width the band has on that page,
    // about 1047 pixels, or 977 on the first page with its offset of 70.
    cheia.Alinhamento = AlinhamentoPainel::apCliente;
    r.Registro = [](int i) { return i < 60; };
    det.AntesImprimir = [&](BandaRelatorio&, EstadoBanda& e) {
        desc.Texto = "Linha " + std::to_string(e.Registro + 1);
    };

    const DocumentoPreparado doc = r.Preparar();
    SalvarPDF(doc, Arquivo("p.pdf"));
    ASSERT_EQ(CampoPDF(Arquivo("p.pdf"), "Pages"), "2");
    EXPECT_NE(TextoPDF(Arquivo("p.pdf"), 1).find("RECEBEMOS OS PRODUTOS"), std::string::npos);
    EXPECT_EQ(TextoPDF(Arquivo("p.pdf"), 2).find("RECEBEMOS OS PRODUTOS"), std::string::npos);
    // After the swap 1123 is the page width, so this is the space between the side margins.
    const double margem = MilimetrosParaPixels(10);
    const double util = 1123 - 2 * margem;
    for (const auto& pagina : doc.Paginas)
        for (const auto& c : pagina.Itens) {
            // Both are references into the same vector, so comparing addresses tells whether this
            // is the first page.
            const bool primeira = &pagina == &doc.Paginas[0];
            if (auto* rot = dynamic_cast<const RotuloRelatorio*>(c.get())) {
                if (rot->Texto == "RECEBEMOS OS PRODUTOS") {
                    // A control inside a panel appears as an item of the page with page
                    // coordinates: margin, plus the panel's place, plus its own. The offset of the
                    // bands does not touch it.
                    EXPECT_NEAR(rot->Esquerda, margem + 10, 0.01);
                    EXPECT_NEAR(rot->Topo, margem + 20, 0.01);
                } else {
                    EXPECT_NEAR(rot->Esquerda, margem + (primeira ? 70 : 0), 0.01) << rot->Texto;
                }
            } else if (dynamic_cast<const PainelRelatorio*>(c.get())) {
                // Each panel found among the items must have the width of the rows, so the page
                // panel's own box, 60 wide, must not be among them.
                EXPECT_NEAR(c->Largura, util - (primeira ? 70 : 0), 0.01);
            }
        }
}

// With records 0 to 4, record 2 is cancelled and record 3 asks for a break before and after
// itself. The pages then hold records 0 and 1, record 3, and record 4.
TEST_F(RelatorioTest, EventosCancelamPedemPaginaERodamUmaVez) {
    RelatorioBandas r;
    r.Registro = [](int i) { return i < 5; };
    auto& det = r.AdicionarBanda(TipoBanda::btDetalhe, 20);
    auto& l = det.Adicionar<RotuloRelatorio>(0, 0, 300, 16);
    auto& contador = det.Adicionar<RotuloRelatorio>(300, 0, 100, 16);
    int chamadas = 0, depois = 0;
    det.AntesImprimir = [&](BandaRelatorio&, EstadoBanda& e) {
        ++chamadas;
        l.Texto = "Registro " + std::to_string(e.Registro);
        // Grows for the cancelled record as well, since its event runs before the band is left
        // out; by record 4 it holds five letters.
        contador.Texto += "x";  // changes stay for the next records
        if (e.Registro == 2) e.Imprimir = false;
        if (e.Registro == 3) e.NovaPagina = true;
    };
    det.DepoisImprimir = [&](BandaRelatorio&, EstadoBanda& e) {
        ++depois;
        if (e.Registro == 3) e.NovaPagina = true;
    };
    const DocumentoPreparado doc = r.Preparar();
    SalvarPDF(doc, Arquivo("e.pdf"));
    EXPECT_EQ(chamadas, 5);
    // One less than the calls before printing: a band left out does not get its second event.
    EXPECT_EQ(depois, 4);
    ASSERT_EQ(doc.Paginas.size(), 3u);
    const std::string p1 = TextoPDF(Arquivo("e.pdf"), 1), p2 = TextoPDF(Arquivo("e.pdf"), 2),
                      p3 = TextoPDF(Arquivo("e.pdf"), 3);
    EXPECT_NE(p1.find("Registro 1"), std::string::npos);
    // The text was set for record 2 but never copied to a page.
    EXPECT_EQ((p1 + p2 + p3).find("Registro 2"), std::string::npos);
    EXPECT_NE(p2.find("Registro 3"), std::string::npos);
    EXPECT_NE(p3.find("Registro 4"), std::string::npos);
    EXPECT_NE(p3.find("xxxxx"), std::string::npos);
    // A band set to start a page.
    RelatorioBandas q;
    q.AdicionarBanda(TipoBanda::btDetalhe, 20);
    q.AdicionarBanda(TipoBanda::btDetalhe, 20).NovaPaginaAntes = true;
    // With no record function the loop runs once. Two bands without controls still count: the
    // first takes page 1 and the second opens page 2.
    EXPECT_EQ(q.Preparar().Paginas.size(), 2u);
    // Rendering again runs no event.
    GerarPDF(doc);
    GerarPNG(doc, 0);
    EXPECT_EQ(chamadas, 5);
}

// Margins of zero at top and bottom leave only the bands: 200 rows of 15 and a footer of 38 make
// 3038 pixels. In points that is 2278.5, and the width of 302 becomes 226.5.
TEST_F(RelatorioTest, BobinaDeAlturaIlimitadaTerminaOndeOConteudoTermina) {
    RelatorioBandas r;
    r.Pagina.Largura = 302;
    r.Pagina.AlturaIlimitada = true;
    r.Pagina.MargemSuperior = r.Pagina.MargemInferior = 0;
    r.Pagina.MargemEsquerda = r.Pagina.MargemDireita = 2;
    r.Registro = [](int i) { return i < 200; };
    r.AdicionarBanda(TipoBanda::btDetalhe, 15).Adicionar<RotuloRelatorio>(0, 0, 280, 14).Texto =
        "PRODUTO";
    r.AdicionarBanda(TipoBanda::btRodapePagina, 38)
        .Adicionar<RotuloRelatorio>(0, 0, 280, 14)
        .Texto = "Consulte pela Chave de Acesso";
    const auto doc = r.Preparar();
    ASSERT_EQ(doc.Paginas.size(), 1u);
    EXPECT_DOUBLE_EQ(doc.Paginas[0].Altura, 200 * 15 + 38);
    SalvarPDF(doc, Arquivo("b.pdf"));
    EXPECT_EQ(CampoPDF(Arquivo("b.pdf"), "Pages"), "1");
    EXPECT_NE(CampoPDF(Arquivo("b.pdf"), "Page size").find("226.5 x 2278.5 pts"), std::string::npos)
        << CampoPDF(Arquivo("b.pdf"), "Page size");
}

// Colour of one pixel of a PNG file, 0xRRGGBB.
uint32_t Pixel(const std::string& png, int x, int y) {
    cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
    // Cairo asks for a flush before the pixel memory is read directly.
    cairo_surface_flush(s);
    const auto* dados = cairo_image_surface_get_data(s);
    const int passo = cairo_image_surface_get_stride(s);
    // The stride counts bytes and may exceed the width times 4, so the row is found in bytes and
    // the column in 32-bit words. The mask drops the top byte, which is alpha or unused. The value
    // is copied out before the surface, which owns the memory, is destroyed.
    const uint32_t v = reinterpret_cast<const uint32_t*>(dados + y * passo)[x] & 0xFFFFFF;
    cairo_surface_destroy(s);
    return v;
}

// Opened as binary so that image bytes arrive unchanged; a file that cannot be opened gives an
// empty string.
std::string LerArquivo(const std::string& a) {
    std::ifstream in(a, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Pictures in the other formats the system decodes: TIFF and PPM written by
// poppler, a 24-bit BMP written here byte by byte; each drawn in its colour.
TEST_F(RelatorioTest, ImagensEmOutrosFormatos) {
    RelatorioBandas verde;
    // Larger than the page on each side, so the margins are covered too: with a margin of 37.8 it
    // runs from -12.2 to 887.8 across and to 1187.8 down.
    auto& q = verde.AdicionarBanda(TipoBanda::btDetalhe, 1123)
                  .Adicionar<QuadroRelatorio>(-50, -50, 900, 1200);
    q.Transparente = false;
    q.CorFundo = 0x00C000;
    SalvarPDF(verde.Preparar(), Arquivo("verde.pdf"));
    // With -singlefile the tool adds no page number, so the names are exactly verde.tif here and
    // verde.ppm from the next call, where PPM is the default format.
    testes::SaidaComando(
        {"pdftoppm", "-tiff", "-r", "10", "-singlefile", Arquivo("verde.pdf"), Arquivo("verde")});
    testes::SaidaComando(
        {"pdftoppm", "-r", "10", "-singlefile", Arquivo("verde.pdf"), Arquivo("verde")});
    // BMP: 2x2 pixels, bottom-up rows of blue, green, red bytes padded to 4.
    std::string bmp = "BM";
    // BMP numbers are stored lowest byte first, whatever the byte order of the machine.
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) bmp += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    auto u16 = [&](uint16_t v) {
        bmp += static_cast<char>(v & 0xFF);
        bmp += static_cast<char>(v >> 8);
    };
    // The comma operator runs these from left to right, which keeps the fields in order. The two
    // headers take 14 + 40 = 54 bytes and the pixels 16, so the file size is 70 and the pixels
    // start at 54.
    u32(54 + 16), u32(0), u32(54), u32(40), u32(2), u32(2), u16(1), u16(24), u32(0), u32(16);
    u32(2835), u32(2835), u32(0), u32(0);
    // A row is two pixels of 3 bytes plus 2 of padding, 8 bytes. The length must be passed because
    // the data starts with a zero byte, where a plain C string would end.
    for (int linha = 0; linha < 2; ++linha)
        bmp += std::string("\x00\xC0\x00\x00\xC0\x00\x00\x00", 8);
    for (const std::string& bytes :
         {LerArquivo(Arquivo("verde.tif")), LerArquivo(Arquivo("verde.ppm")), bmp}) {
        RelatorioBandas r;
        r.Pagina.MargemEsquerda = r.Pagina.MargemSuperior = 0;
        auto& img =
            r.AdicionarBanda(TipoBanda::btDetalhe, 100).Adicionar<ImagemRelatorio>(0, 0, 50, 50);
        img.Esticar = true;
        // Stretched without keeping proportions, the picture fills its box of 50 by 50, so the
        // pixel read at 25, 25 is sure to lie on it.
        img.Proporcional = false;
        ASSERT_TRUE(img.CarregarBytes(bytes)) << bytes.substr(0, 4);
        SalvarPNG(r.Preparar(), 0, Arquivo("o.png"));
        const uint32_t p = Pixel(Arquivo("o.png"), 25, 25);
        // Bounds rather than an exact colour: little red, and green near the 0xC0 the pictures
        // were made with.
        EXPECT_LT(p >> 16, 0x30u) << std::hex << p;
        EXPECT_GT((p >> 8) & 0xFF, 0xA0u) << std::hex << p;
    }
}

TEST_F(RelatorioTest, ImagensDeArquivoEBytesLinhasQuadrosPaineisERotacao) {
    // A red PNG made by cairo and a blue JPEG made by poppler.
    {
        // PNG is lossless, so the red can be compared exactly below; the JPEG is lossy and gets
        // bounds.
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 20, 10);
        cairo_t* cr = cairo_create(s);
        cairo_set_source_rgb(cr, 1, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_write_to_png(s, Arquivo("vermelho.png").c_str());
        cairo_surface_destroy(s);
        RelatorioBandas azul;
        auto& q = azul.AdicionarBanda(TipoBanda::btDetalhe, 1123)
                      .Adicionar<QuadroRelatorio>(-50, -50, 900, 1200);
        q.Transparente = false;
        q.CorFundo = 0x0000FF;
        SalvarPDF(azul.Preparar(), Arquivo("azul.pdf"));
        testes::SaidaComando(
            {"pdftoppm", "-jpeg", "-r", "10", "-singlefile", Arquivo("azul.pdf"), Arquivo("azul")});
    }
    RelatorioBandas r;
    r.Pagina.MargemEsquerda = r.Pagina.MargemSuperior = 0;
    auto& b = r.AdicionarBanda(TipoBanda::btDetalhe, 400);
    auto& png = b.Adicionar<ImagemRelatorio>(0, 0, 100, 50);
    png.Esticar = true;
    png.Proporcional = false;
    png.CarregarArquivo(Arquivo("vermelho.png"));
    auto& jpg = b.Adicionar<ImagemRelatorio>(200, 0, 100, 100);
    jpg.Esticar = true;
    ASSERT_TRUE(jpg.CarregarBytes(LerArquivo(Arquivo("azul.jpg"))));
    ImagemRelatorio ruim;
    // Bytes that are no image give false and leave the control empty, while a file that cannot be
    // loaded throws.
    EXPECT_FALSE(ruim.CarregarBytes("não é uma imagem"));
    EXPECT_TRUE(ruim.Vazia());
    EXPECT_THROW(ruim.CarregarArquivo(Arquivo("nao-existe.png")), ErroReport);

    auto& painel = b.Adicionar<PainelRelatorio>(0, 0, 0, 40);
    // Docked at the bottom of the band with the band's width: it covers 360 to 400 of the 400
    // pixels, so the pixel read at 600, 380 falls inside it.
    painel.Alinhamento = AlinhamentoPainel::apBase;
    painel.Transparente = false;
    painel.CorFundo = 0x00FF00;
    painel.Adicionar<RotuloRelatorio>(10, 10, 200, 14).Texto = "DENTRO DO PAINEL";
    auto& linha = b.Adicionar<LinhaRelatorio>(0, 150, 700, 4);
    linha.Espessura = 4;
    linha.Pontilhada = true;
    auto& vertical = b.Adicionar<RotuloRelatorio>(720, 100, 20, 200);
    vertical.Rotacao = 90;
    vertical.Texto = "CANHOTO";
    auto& direita = b.Adicionar<RotuloRelatorio>(400, 200, 300, 14);
    // The box shrinks to its text. With right alignment the right edge, 400 + 300 = 700, is the
    // one that must stay.
    direita.AutoTamanho = true;
    direita.Alinhamento = AlinhamentoTexto::taDireita;
    direita.Texto = "TOTAL";
    direita.Tag = 7;
    b.Adicionar<QuadroRelatorio>(400, 250, 100, 40).Tag = 7;

    ASSERT_EQ(r.ComTag(7).size(), 2u);
    // The pointers lead to the report's own controls, so the change has to come before Preparar to
    // reach the pages.
    for (auto* c : r.ComTag(7)) c->Fonte.Tamanho = 14;

    const auto doc = r.Preparar();
    SalvarPNG(doc, 0, Arquivo("i.png"));
    EXPECT_EQ(Pixel(Arquivo("i.png"), 50, 25), 0xFF0000u);
    // Centre of the box from 200 to 300. An A4 picture keeping its proportions would be about 71
    // pixels wide there and still cover this point, whether set left, centred or right.
    const uint32_t azul = Pixel(Arquivo("i.png"), 250, 50);
    EXPECT_LT(azul >> 16, 0x30u);
    EXPECT_GT(azul & 0xFF, 0xC0u);
    EXPECT_EQ(Pixel(Arquivo("i.png"), 600, 380), 0x00FF00u);  // panel at the band's base
    EXPECT_EQ(Pixel(Arquivo("i.png"), 1, 152), 0x000000u);    // a dot of the line
    EXPECT_EQ(Pixel(Arquivo("i.png"), 5, 152), 0xFFFFFFu);    // a gap of the line

    // The panel's label is an item too, right after its panel: two images, panel, its label, line,
    // rotated label, and then this one at index 6.
    const auto* rot = dynamic_cast<const RotuloRelatorio*>(doc.Paginas[0].Itens[6].get());
    ASSERT_NE(rot, nullptr);
    EXPECT_EQ(rot->Texto, "TOTAL");
    EXPECT_NEAR(rot->Esquerda + rot->Largura, 700, 0.01);  // right edge kept
    EXPECT_LT(rot->Largura, 100);
    EXPECT_DOUBLE_EQ(rot->Fonte.Tamanho, 14);

    SalvarPDF(doc, Arquivo("i.pdf"));
    const std::string t = TextoPDF(Arquivo("i.pdf"));
    EXPECT_NE(t.find("DENTRO DO PAINEL"), std::string::npos) << t;
    EXPECT_NE(t.find("CANHOTO"), std::string::npos) << t;
}

// Pixels of a PNG file, row by row (cairo's own layout of the image).
std::string PixelsPNG(const std::string& png) {
    cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
    cairo_surface_flush(s);
    const auto* dados = reinterpret_cast<const char*>(cairo_image_surface_get_data(s));
    // Takes stride times height bytes, or nothing when the image could not be read, which the
    // caller checks: two unreadable files would otherwise compare as equal.
    std::string r =
        dados ? std::string(dados, static_cast<size_t>(cairo_image_surface_get_stride(s)) *
                                       cairo_image_surface_get_height(s))
              : std::string();
    cairo_surface_destroy(s);
    return r;
}

// Lines drawn one after another on a PDF page go out as fewer paths; the page
// must look as when each line is stroked on its own (here: a blank label
// between lines keeps them apart). Rules that cross, continue one another or
// run side by side, in two pens, at fractions of a device pixel; both of
// poppler's renderers at two resolutions.
TEST_F(RelatorioTest, LinhasSeguidasNoPdfDesenhamComoUmaAUma) {
    auto montar = [](bool separadas) {
        RelatorioBandas r;
        auto& b = r.AdicionarBanda(TipoBanda::btDetalhe, 300);
        auto linha = [&](double x, double y, double w, double h, DirecaoLinha d, double e,
                         uint32_t cor) {
            auto& l = b.Adicionar<LinhaRelatorio>(x, y, w, h);
            l.Direcao = d;
            l.Espessura = e;
            l.Cor = cor;
            if (separadas) b.Adicionar<RotuloRelatorio>(600, 280, 10, 10);
        };
        using enum DirecaoLinha;
        for (int i = 0; i < 4; ++i) {  // a table: columns row by row, each row's base
            // Rows are 9.7 apart and the column pieces are 9.7 high, so each piece ends where the
            // next begins. Columns at 60.7 and 61.9 are nearly touching with a pen of 1.
            const double y = 20.3 + 9.7 * i;
            for (double x : {10.2, 60.7, 61.9, 130.45}) linha(x, y, 1, 9.7, dlVertical, 1, 0);
            linha(10.7, y + 9.2, 120.25, 1, dlHorizontal, 1, 0);
        }
        linha(5, 90.4, 200, 1, dlHorizontal, 1.5, 0x808080);  // another pen across
        // The first pen comes back after the grey one and crosses it near 100, 90. The order of
        // drawing shows there, so this line may not be moved ahead to join the earlier black ones.
        linha(100.3, 60, 1, 80, dlVertical, 1, 0);
        linha(20, 70, 80, 60, dlDiagonal, 1, 0);
        // The negative height makes this diagonal rise from 130 to 70, so it crosses the one
        // before it.
        linha(20, 130, 80, -60, dlDiagonal, 1, 0);
        linha(200.6, 60, 1, 80, dlVertical, 0.5, 0x404040);
        return r.Preparar();
    };
    SalvarPDF(montar(false), Arquivo("juntas.pdf"));
    SalvarPDF(montar(true), Arquivo("separadas.pdf"));
    // A report pixel is 0.75 device pixels at 72 and about 1.04 at 100, so the same line edges
    // fall on different fractions.
    for (const char* dpi : {"72", "100"}) {
        SCOPED_TRACE(dpi);
        for (const char* nome : {"juntas", "separadas"})
            testes::SaidaComando({"pdftocairo", "-png", "-gray", "-r", dpi, "-singlefile",
                                  Arquivo(std::string(nome) + ".pdf"),
                                  Arquivo(std::string(nome) + "-cairo")});
        const std::string juntas = PixelsPNG(Arquivo("juntas-cairo.png"));
        ASSERT_FALSE(juntas.empty());
        // Compared inside EXPECT_TRUE so that a failure does not print two whole images.
        EXPECT_TRUE(juntas == PixelsPNG(Arquivo("separadas-cairo.png")));
        const auto a = testes::PaginaEmCinza(Arquivo("juntas.pdf"), pasta_, 1, std::stoi(dpi));
        const auto b = testes::PaginaEmCinza(Arquivo("separadas.pdf"), pasta_, 1, std::stoi(dpi));
        EXPECT_TRUE(a.pixels == b.pixels);
    }
}

// Builds a report with one record per page, each carrying its text both as a label and as a QR
// code, and returns its PDF. The caller may also take the prepared document.
std::string Relatorio(const std::string& marca, int paginas, DocumentoPreparado* doc = nullptr) {
    RelatorioBandas r;
    r.Registro = [paginas](int i) { return i < paginas; };
    auto& det = r.AdicionarBanda(TipoBanda::btDetalhe, 200);
    auto& l = det.Adicionar<RotuloRelatorio>(0, 0, 500, 20);
    auto& qr = det.Adicionar<CodigoBarras>(20, 40, 150, 150);
    qr.Tipo = TipoCodigoBarras::tcQRCode;
    det.AntesImprimir = [&l, &qr, marca](BandaRelatorio&, EstadoBanda& e) {
        l.Texto = marca + " registro " + std::to_string(e.Registro);
        qr.Texto = l.Texto;
        // Set for the first record as well, yet the callers count exactly as many pages as
        // records: a break asked for at the start of an empty page adds none.
        e.NovaPagina = true;
    };
    r.AdicionarBanda(TipoBanda::btRodapePagina, 20).Adicionar<CampoSistema>(0, 0, 200, 16);
    DocumentoPreparado d = r.Preparar();
    // Drawing from a named document leaves it whole, so it can still be moved to the caller
    // afterwards.
    std::string pdf = GerarPDF(d, {marca, "", "", "", ""});
    if (doc) *doc = std::move(d);
    return pdf;
}

// The PDF's dates of creation and change taken out: the rest is the drawing.
std::string SemDatas(std::string pdf) {
    for (const char* campo : {"/CreationDate (", "/ModDate ("})
        for (std::size_t p = pdf.find(campo); p != std::string::npos; p = pdf.find(campo, p + 1))
            if (const std::size_t f = pdf.find(')', p); f != std::string::npos)
                pdf.erase(p, f + 1 - p);
    // Cutting bytes shifts the offsets a PDF keeps of its own objects, so the result serves for
    // comparison and not for opening.
    return pdf;
}

// A document spent as it is drawn (a long receipt's items freed as they go)
// gives the same bytes as one drawn and kept, on every page.
TEST_F(RelatorioTest, DocumentoGastoAoDesenharDaOsMesmosBytes) {
    DocumentoPreparado guardado;
    const std::string mantido = Relatorio("Pão de ló", 3, &guardado);
    ASSERT_EQ(guardado.Paginas.size(), 3u);
    DocumentoPreparado gasto;
    // A second run of the same report; its PDF is dropped and only the document is used.
    Relatorio("Pão de ló", 3, &gasto);
    // The move selects the drawing that frees the items as it goes.
    const std::string gerado = GerarPDF(std::move(gasto), {"Pão de ló", "", "", "", ""});
    EXPECT_EQ(SemDatas(gerado), SemDatas(mantido));
    // Read after the move on purpose: whatever pages are still held, their items must be gone.
    for (const auto& p : gasto.Paginas)
        for (const auto& item : p.Itens) EXPECT_EQ(item, nullptr);
    // The kept one is whole, and draws the same once more.
    EXPECT_EQ(SemDatas(GerarPDF(guardado, {"Pão de ló", "", "", "", ""})), SemDatas(mantido));
}

TEST_F(RelatorioTest, DuasThreadsGeramDocumentosCorretosAoMesmoTempo) {
    std::string pdfs[2];
    std::thread a([&] {
        // Each thread writes to its own string and the main thread reads them after both joins, so
        // no lock is needed.
        for (int i = 0; i < 5; ++i) pdfs[0] = Relatorio("Açúcar", 3);
    });
    std::thread b([&] {
        for (int i = 0; i < 5; ++i) pdfs[1] = Relatorio("Feijão", 2);
    });
    a.join();
    b.join();
    testes::GravarBytes(Arquivo("t0.pdf"), pdfs[0]);
    testes::GravarBytes(Arquivo("t1.pdf"), pdfs[1]);
    EXPECT_EQ(CampoPDF(Arquivo("t0.pdf"), "Pages"), "3");
    EXPECT_EQ(CampoPDF(Arquivo("t1.pdf"), "Pages"), "2");
    const std::string t0 = TextoPDF(Arquivo("t0.pdf")), t1 = TextoPDF(Arquivo("t1.pdf"));
    // Records count from 0, so number 2 is the last of three; the absent words below show that
    // nothing crossed between the threads.
    EXPECT_NE(t0.find("Açúcar registro 2"), std::string::npos);
    EXPECT_NE(t0.find("3/3"), std::string::npos);
    EXPECT_EQ(t0.find("Feijão"), std::string::npos);
    EXPECT_NE(t1.find("Feijão registro 1"), std::string::npos);
    EXPECT_NE(t1.find("2/2"), std::string::npos);
    EXPECT_EQ(t1.find("Açúcar"), std::string::npos);
}

// Each document has a worker thread of its own: the next worker finds the
// fonts and laid-out texts the last one left, and draws the very same pixels
// as a thread that made them itself; workers at the same time each hold a
// set of their own.
TEST_F(RelatorioTest, ThreadNovaPorDocumentoAchaOTextoPronto) {
    auto png = [] {
        DocumentoPreparado d;
        Relatorio("Pão de ló", 1, &d);
        return GerarPNG(d, 0);
    };
    std::string primeiro;
    std::thread([&] { primeiro = png(); }).join();
    // Taken as a starting point, since tests run earlier in the same process may have created sets
    // already.
    const std::size_t antes = ConjuntosDeTextoCriados();
    for (int i = 0; i < 5; ++i) {
        std::string outro;
        std::thread([&] { outro = png(); }).join();
        EXPECT_EQ(outro, primeiro) << i;
    }
    EXPECT_EQ(ConjuntosDeTextoCriados(), antes);

    std::atomic<int> prontos{0};
    std::string juntos[2];
    std::vector<std::thread> t;
    // The index is captured by value because the loop changes it while the threads run.
    for (int i = 0; i < 2; ++i)
        t.emplace_back([&, i] {
            juntos[i] = png();
            ++prontos;
            while (prontos < 2) std::this_thread::yield();  // both hold their sets at once
        });
    for (auto& x : t) x.join();
    EXPECT_EQ(juntos[0], primeiro);
    EXPECT_EQ(juntos[1], primeiro);
    // One worker can take the set left behind and the other may need a new one. An upper bound is
    // used because earlier tests may have left more than one.
    EXPECT_LE(ConjuntosDeTextoCriados(), antes + 1);
}

// As many workers as the service runs at once, each with its own document.
TEST_F(RelatorioTest, TrintaTrabalhadoresAoMesmoTempo) {
    constexpr int kTrabalhadores = 30;
    // Sized before the threads start: the vector does not move and each thread writes to its own
    // element.
    std::vector<std::string> pdfs(kTrabalhadores);
    std::vector<std::thread> t;
    for (int i = 0; i < kTrabalhadores; ++i)
        t.emplace_back(
            [&pdfs, i] { pdfs[i] = Relatorio("Emitente " + std::to_string(i), 1 + i % 3); });
    for (auto& x : t) x.join();
    // Worker i has 1 + i % 3 pages and its last record is i % 3: worker 4 has 2 pages and ends at
    // record 1. The word after the number keeps "Emitente 1" from matching "Emitente 10".
    for (int i = 0; i < kTrabalhadores; ++i) {
        const std::string a = Arquivo("w" + std::to_string(i) + ".pdf");
        testes::GravarBytes(a, pdfs[i]);
        EXPECT_EQ(CampoPDF(a, "Pages"), std::to_string(1 + i % 3)) << i;
        EXPECT_EQ(CampoPDF(a, "Title"), "Emitente " + std::to_string(i));
        EXPECT_NE(TextoPDF(a).find("Emitente " + std::to_string(i) + " registro " +
                                   std::to_string(i % 3)),
                  std::string::npos)
            << i;
    }
}

TEST_F(RelatorioTest, CadeiaDeRelatoriosImpressaNumaFilaCupsPdf) {
    const std::string fila = testes::FilaCupsTeste();
    if (!ImpressoraExiste(fila))
        GTEST_SKIP() << "Sem agendador CUPS com a fila cups-pdf \"" << fila
                     << "\" (scripts/test inicia o cupsd e cria a fila).";
    DocumentoPreparado doc, segundo;
    Relatorio("Primeira nota", 2, &doc);
    Relatorio("Segunda nota", 1, &segundo);
    // Appends the pages of the second report; each page keeps the number and total of the report
    // it came from.
    doc.Anexar(std::move(segundo));
    ASSERT_EQ(doc.Paginas.size(), 3u);
    EXPECT_EQ(doc.Paginas[1].Info.Numero, 2);
    EXPECT_EQ(doc.Paginas[1].Info.Total, 2);
    EXPECT_EQ(doc.Paginas[2].Info.Numero, 1);  // numbering restarts per report
    EXPECT_EQ(doc.Paginas[2].Info.Total, 1);

    // Process number and clock make the title unique, so a PDF from an earlier run is not taken
    // for this one.
    const std::string titulo =
        "tovrin-teste-" + std::to_string(getpid()) + "-" +
        std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    OpcoesImpressaoCUPS op;
    op.Impressora = fila;
    op.Titulo = titulo;
    op.Copias = 1;
    EXPECT_GT(ImprimirCUPS(doc, op), 0);

    // cups-pdf writes the job under ${HOME}/PDF a moment later.
    const std::string achado = testes::AguardarPDFImpresso([&](const std::string& a) {
        // The title is looked for in the file's path, and the page count must match as well before
        // the file is accepted.
        return a.find(titulo) != std::string::npos && CampoPDF(a, "Pages") == "3";
    });
    ASSERT_FALSE(achado.empty()) << "nenhum PDF de " << titulo;
    // cups-pdf distils the job again with Ghostscript, whose fonts pdftotext cannot
    // read back; the QR code of each page says which page it is.
    testes::SaidaComando({"pdftoppm", "-r", "100", "-png", achado, Arquivo("cups")});
    const char* esperado[] = {"QR-Code:Primeira nota registro 0",
                              "QR-Code:Primeira nota registro 1",
                              "QR-Code:Segunda nota registro 0"};
    // Comparing the whole list demands exactly one code on each page, in the order the reports
    // were joined.
    for (int p = 0; p < 3; ++p)
        EXPECT_EQ(testes::CodigosImagem(Arquivo("cups-" + std::to_string(p + 1) + ".png")),
                  std::vector<std::string>{esperado[p]})
            << p;
    // The printed file lies outside the test's own folder, so it is removed here.
    fs::remove(achado);

    op.Impressora = "FilaQueNaoExiste";
    // An unknown printer is reported by an exception and not by a zero result.
    EXPECT_THROW(ImprimirCUPS(doc, op), ErroReport);
}

}  // namespace
}  // namespace platform::report

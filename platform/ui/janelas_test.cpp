// The windows offscreen: the preview against poppler's rendering of the same
// PDF, its buttons, the print dialog reaching the cups-pdf queue, the progress
// window, the certificate list and the centred message box; and, where no
// window can be shown, the paths as they were.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPrintDialog>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QTreeWidget>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/report/relatorio.h"
#include "platform/ui/dialogo_certificados.h"
#include "platform/ui/dialogo_impressao.h"
#include "platform/ui/impressao.h"
#include "platform/ui/janela_preview.h"
#include "platform/ui/janela_progresso.h"
#include "platform/ui/tela.h"
#include "tests/support/aplicacao_qt.h"
#include "tests/support/ferramentas_pdf.h"
#include "tests/support/processo.h"

namespace platform::ui {
namespace {

namespace fs = std::filesystem;
using namespace platform::report;

// One page per record, each with its own text and a box in its own place.
void Montar(RelatorioBandas& r, int paginas) {
    // Records count from 0, so paginas = 3 accepts 0, 1 and 2 and the band stops at record 3.
    r.Registro = [paginas](int i) { return i < paginas; };
    auto& banda = r.AdicionarBanda(TipoBanda::btDetalhe, 1000);
    // Each record starts its own page, so the number of records is the number of pages the tests
    // expect; the first record leaves no blank page before it.
    banda.NovaPaginaAntes = true;
    auto& texto = banda.Adicionar<RotuloRelatorio>(40, 40, 600, 60);
    texto.Fonte.Tamanho = 28;
    auto& caixa = banda.Adicionar<QuadroRelatorio>(40, 200, 200, 200);
    caixa.Transparente = false;
    caixa.CorFundo = 0x000000;
    // The lambda outlives this function but refers to the items added to the band, not to locals.
    // It runs while the report prepares, so the report must still be alive then.
    banda.AntesImprimir = [&texto, &caixa](BandaRelatorio&, EstadoBanda& e) {
        texto.Texto = "Página de teste " + std::to_string(e.Registro + 1);
        // The box starts at 40, 260 and 480 for records 0, 1 and 2. Being 200 wide, it ends at
        // 240, 460 and 680, so boxes of different pages never overlap and a wrong page shows in
        // the pixel comparison.
        caixa.Esquerda = 40 + 220.0 * e.Registro;
    };
}

// The report is local and gone once this returns; the tests work from the prepared document alone.
DocumentoPreparado Documento(int paginas, const std::string& titulo = "Teste") {
    RelatorioBandas r;
    r.Titulo = titulo;
    Montar(r, paginas);
    return r.Preparar();
}

// Share of pixels whose grey levels differ by more than a quarter of the range.
double Diferenca(const QImage& imagem, const testes::PaginaCinza& pagina) {
    const QImage cinza = imagem.convertToFormat(QImage::Format_Grayscale8);
    // Only the area common to both is compared, as rounding may leave one image a pixel larger. A
    // real difference in size therefore goes unseen here, and callers check width and height
    // themselves.
    const int w = std::min(cinza.width(), pagina.largura);
    const int h = std::min(cinza.height(), pagina.altura);
    long diferentes = 0;
    for (int y = 0; y < h; ++y) {
        // Qt pads each row of an image to a multiple of four bytes, so rows are fetched one by
        // one; the other page's pixels are packed, with row y starting at y * largura.
        const uchar* linha = cinza.constScanLine(y);
        for (int x = 0; x < w; ++x)
            diferentes +=
                std::abs(int(linha[x]) -
                         int(pagina.pixels[static_cast<std::size_t>(y) * pagina.largura + x])) > 64;
    }
    // On a 100 by 100 area, 50 differing pixels give 0.005. An empty area gives 0/0, which is not
    // a number and fails both the less-than and the greater-than checks of the tests.
    return double(diferentes) / (double(w) * h);
}

template <class T>
T* Filho(QWidget* w, const char* nome) {
    T* f = w->findChild<T*>(nome);
    // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and cannot stand
    // in a function that returns a pointer. The name in the message tells which widget is gone.
    EXPECT_NE(f, nullptr) << nome;
    return f;
}

// gtest builds a new fixture for each test, so pasta_ is asked for again each time, before SetUp
// runs. SetUp makes sure of the QApplication that the widgets in the test bodies need.
class JanelasTest : public ::testing::Test {
  protected:
    void SetUp() override { testes::GarantirQApplication(); }
    std::string pasta_ = testes::PastaTemporaria();
    std::string Arquivo(const std::string& nome) const { return pasta_ + "/" + nome; }
};

TEST_F(JanelasTest, PreviewMostraAsPaginasComoOPopplerAsDesenhaNavegaEAmplia) {
    const DocumentoPreparado doc = Documento(3);
    // The document is declared before the window and so is destroyed after it, as the window
    // requires.
    JanelaPreview janela(doc, {}, {"DANFe", {}});
    QDialog* j = janela.Janela();
    EXPECT_EQ(j->windowTitle(), QString::fromUtf8("DANFe"));
    EXPECT_TRUE(j->isModal());
    EXPECT_EQ(janela.TotalPaginas(), 3);
    EXPECT_EQ(Filho<QLabel>(j, "lbPagina")->text(), QString::fromUtf8("Página 1 de 3"));
    EXPECT_FALSE(Filho<QPushButton>(j, "btAnterior")->isEnabled());

    // The first page, at one screen pixel per report pixel, is the PDF's first
    // page as poppler renders it at 96 per inch; the second page is not.
    SalvarPDF(doc, Arquivo("doc.pdf"));
    const auto primeira = testes::PaginaEmCinza(Arquivo("doc.pdf"), pasta_, 1, 96);
    const QImage imagem = janela.Imagem();
    // One pixel of tolerance covers the two renderers rounding the page size differently.
    EXPECT_NEAR(imagem.width(), primeira.largura, 1);
    EXPECT_NEAR(imagem.height(), primeira.altura, 1);
    EXPECT_LT(Diferenca(imagem, primeira), 0.005);
    const auto segunda = testes::PaginaEmCinza(Arquivo("doc.pdf"), pasta_, 2, 96);
    // This guards the comparison itself: were it too lax, the wrong page would pass as well. The
    // two pages differ both where the first has its box and where the second has its own.
    EXPECT_GT(Diferenca(imagem, segunda), 0.03);

    // click() runs the connected slots before it returns, so the page can be checked at once, with
    // the window not yet shown. Pagina() counts from 0 and the label from 1, so the second page is
    // 1 here.
    Filho<QPushButton>(j, "btProxima")->click();
    EXPECT_EQ(janela.Pagina(), 1);
    EXPECT_LT(Diferenca(janela.Imagem(), segunda), 0.005);
    Filho<QPushButton>(j, "btUltima")->click();
    EXPECT_EQ(janela.Pagina(), 2);
    EXPECT_EQ(Filho<QLabel>(j, "lbPagina")->text(), QString::fromUtf8("Página 3 de 3"));
    EXPECT_FALSE(Filho<QPushButton>(j, "btProxima")->isEnabled());
    Filho<QPushButton>(j, "btPrimeira")->click();
    EXPECT_EQ(janela.Pagina(), 0);

    QComboBox* zoom = Filho<QComboBox>(j, "cbZoom");
    const int dobro = zoom->findText("200%");
    ASSERT_GE(dobro, 0);
    zoom->setCurrentIndex(dobro);
    // setCurrentIndex from code does not emit activated, which Qt keeps for a choice made by the
    // user; the test emits it to stand for that choice.
    emit zoom->activated(dobro);
    EXPECT_DOUBLE_EQ(janela.Zoom(), 2.0);
    // At twice the size a rounding difference of one pixel becomes two, hence the wider tolerance.
    EXPECT_NEAR(janela.Imagem().width(), 2 * primeira.largura, 2);
    // Fitting the whole page depends on the room the window gives it, so the window is shown,
    // given a known size and left to process its layout events before the choice is made.
    j->show();
    j->resize(500, 700);
    QCoreApplication::processEvents();
    const int inteira = zoom->findText(QString::fromUtf8("Página inteira"));
    zoom->setCurrentIndex(inteira);
    emit zoom->activated(inteira);
    // The fitted page must be lower than the 700 of the window, and the floor of 450 catches one
    // shrunk far more than needed. The earlier zoom of 200% must be gone too.
    EXPECT_LT(janela.Imagem().height(), 700);
    EXPECT_GT(janela.Imagem().height(), 450);
    j->hide();
}

TEST_F(JanelasTest, PreviewSalvaOPdfComOsDadosDoFiltro) {
    const DocumentoPreparado doc = Documento(2);
    Preview preview{"DANFe", {}};
    // The PDF's own title is set apart from the window's, so the check of the Title field below
    // shows which of the two is written.
    preview.FiltroPDF.Info.Titulo = "DANFE - Nota fiscal nº 7";
    JanelaPreview janela(doc, {}, preview);
    std::string sugerido;
    // Stands in for the file dialog: it records the name offered and answers with one that has no
    // extension.
    janela.EscolherArquivoPDF = [&](const std::string& s) {
        sugerido = s;
        return Arquivo("salvo");  // the extension is added
    };
    Filho<QPushButton>(janela.Janela(), "btSalvarPDF")->click();
    // The filter names no file and the options keep their defaults, so the name offered comes from
    // neither the window's title nor the PDF's.
    EXPECT_EQ(sugerido, "Relatório.pdf");
    ASSERT_TRUE(fs::exists(Arquivo("salvo.pdf")));
    EXPECT_EQ(testes::CampoPDF(Arquivo("salvo.pdf"), "Pages"), "2");
    EXPECT_EQ(testes::CampoPDF(Arquivo("salvo.pdf"), "Title"), "DANFE - Nota fiscal nº 7");
    // The text is looked for in the second page, so a file with the first page repeated would
    // fail.
    EXPECT_NE(testes::TextoPDF(Arquivo("salvo.pdf"), 2).find("Página de teste 2"),
              std::string::npos);

    // A folder that cannot be written is an error shown in the window.
    std::string erro;
    // The error goes into a string in place of a dialog, which would wait for someone to close it.
    janela.MostrarErro = [&](const std::string& e) { erro = e; };
    // Nobody can create folders under /proc, not even root, so the save fails whatever user runs
    // the tests.
    janela.EscolherArquivoPDF = [](const std::string&) { return "/proc/nao/pode.pdf"; };
    janela.SalvarPDF();
    EXPECT_FALSE(erro.empty());
    // Cancelling the file dialog writes nothing.
    janela.EscolherArquivoPDF = [](const std::string&) { return ""; };
    // Clears the message left by the failed save, or the check after the cancelled one would see
    // it.
    erro.clear();
    janela.SalvarPDF();
    EXPECT_TRUE(erro.empty());
}

// The real print dialog: picks the queue and the copies and accepts.
void EscolherNoDialogo(QWidget* modal, const std::string& fila, int copias) {
    // Works on the widgets of Qt's own dialog, found by the object names Qt gives them. Each is
    // checked before use, so a dialog of another kind or without these widgets fails with a clear
    // message. The dialog stays owned by the code that opened it; accept() only ends its modal
    // loop.
    auto* dialogo = qobject_cast<QPrintDialog*>(modal);
    ASSERT_NE(dialogo, nullptr) << modal->metaObject()->className();
    auto* impressoras = dialogo->findChild<QComboBox*>("printers");
    ASSERT_NE(impressoras, nullptr);
    const int i = impressoras->findText(QString::fromStdString(fila));
    ASSERT_GE(i, 0) << "fila ausente do diálogo";
    impressoras->setCurrentIndex(i);
    auto* nCopias = dialogo->findChild<QSpinBox*>("copies");
    ASSERT_NE(nCopias, nullptr);
    nCopias->setValue(copias);
    dialogo->accept();
}

// Tests recognise their job by finding its title in the path of the printed PDF, so the title must
// not match a file of another run. Process id and clock reading make it differ, as in
// "tovrin-preview-4242-98765".
std::string TituloUnico(const char* prefixo) {
    return std::string(prefixo) + "-" + std::to_string(getpid()) + "-" +
           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
}

TEST_F(JanelasTest, DialogoDeImpressaoDevolveAFilaEAsCopiasEscolhidas) {
    const std::string fila = testes::FilaCupsTeste();
    // Without the cups-pdf queue the test is skipped, not failed, as the machine then has nowhere
    // to print to.
    if (!ImpressoraExiste(fila)) GTEST_SKIP() << "sem a fila cups-pdf \"" << fila << "\"";
    OpcoesImpressaoCUPS opcoes;
    opcoes.Copias = 1;
    // Starts with text so that the empty value expected after the dialog shows that it was
    // cleared, not merely left alone. In the same way the copies go from 1 to 3.
    std::string arquivo = "x";
    // The hook goes in before the call, because DialogoImpressao returns only after its dialog
    // closes and nothing after it could reach the open dialog.
    testes::AoAbrirJanelaModal([&](QWidget* m) { EscolherNoDialogo(m, fila, 3); });
    ASSERT_TRUE(DialogoImpressao(opcoes, arquivo));
    EXPECT_EQ(opcoes.Impressora, fila);
    EXPECT_EQ(opcoes.Copias, 3);
    EXPECT_TRUE(arquivo.empty());

    testes::AoAbrirJanelaModal([](QWidget* m) { qobject_cast<QDialog*>(m)->reject(); });
    EXPECT_FALSE(DialogoImpressao(opcoes, arquivo));
}

TEST_F(JanelasTest, ImprimirDoPreviewPassaPeloDialogoEChegaAFilaCups) {
    const std::string fila = testes::FilaCupsTeste();
    if (!ImpressoraExiste(fila)) GTEST_SKIP() << "sem a fila cups-pdf \"" << fila << "\"";
    const std::string titulo = TituloUnico("tovrin-preview");
    const DocumentoPreparado doc = Documento(2);
    OpcoesImpressaoCUPS opcoes;
    // The title given to the job here is the one looked for in the printed file's path; the window
    // has its own, "DANFe".
    opcoes.Titulo = titulo;
    JanelaPreview janela(doc, opcoes, {"DANFe", {}});
    testes::AoAbrirJanelaModal([&](QWidget* m) { EscolherNoDialogo(m, fila, 1); });
    Filho<QPushButton>(janela.Janela(), "btImprimir")->click();
    // Printing goes on in the spooler after the click returns, so the test waits for the file. A
    // file matches only with this title and both pages, which also leaves out one not yet
    // complete.
    const std::string achado = testes::AguardarPDFImpresso([&](const std::string& a) {
        return a.find(titulo) != std::string::npos && testes::CampoPDF(a, "Pages") == "2";
    });
    ASSERT_FALSE(achado.empty()) << "nenhum PDF de " << titulo;
    fs::remove(achado);
}

TEST_F(JanelasTest, ImprimirRelatorioAbreOPreviewModalOuODialogoSoOndeHaJanelas) {
    const std::string fila = testes::FilaCupsTeste();
    if (!ImpressoraExiste(fila)) GTEST_SKIP() << "sem a fila cups-pdf \"" << fila << "\"";
    RelatorioBandas r;
    r.Impressora = fila;
    Montar(r, 2);

    // With windows: the preview, modal, with its title and pages; closing it prints nothing.
    {
        r.Titulo = TituloUnico("tovrin-nao-impresso");
        const DocumentoPreparado doc = r.Preparar();
        QString titulo, pagina;
        // The texts are copied while the window is open, since it may be gone once
        // ImprimirRelatorio returns. The click on btFechar is what lets that call return.
        testes::AoAbrirJanelaModal([&](QWidget* m) {
            titulo = m->windowTitle();
            pagina = m->findChild<QLabel*>("lbPagina")->text();
            m->findChild<QPushButton*>("btFechar")->click();
        });
        Preview preview{"DANFe", {}};
        ImprimirRelatorio(doc, r, &preview);
        EXPECT_EQ(titulo, QString::fromUtf8("DANFe"));
        EXPECT_EQ(pagina, QString::fromUtf8("Página 1 de 2"));
    }
    // With windows and the dialog asked for: the dialog's choice prints.
    {
        r.Titulo = TituloUnico("tovrin-dialogo");
        // Stays on for the last block too, where the worker thread runs with both the dialog and
        // the preview asked for.
        r.MostrarDialogoImpressao = true;
        const DocumentoPreparado doc = r.Preparar();
        testes::AoAbrirJanelaModal([&](QWidget* m) { EscolherNoDialogo(m, fila, 1); });
        // No preview is passed, so the first modal window to open is the print dialog, the only
        // kind EscolherNoDialogo accepts.
        ImprimirRelatorio(doc, r);
        const std::string achado = testes::AguardarPDFImpresso(
            [&](const std::string& a) { return a.find(r.Titulo) != std::string::npos; });
        ASSERT_FALSE(achado.empty()) << "nenhum PDF de " << r.Titulo;
        fs::remove(achado);
    }
    // On a worker thread there is no window: the preview and the dialog asked
    // for, the job goes straight to the printer, as a headless service does.
    {
        r.Titulo = TituloUnico("tovrin-sem-janela");
        const DocumentoPreparado doc = r.Preparar();
        Preview preview{"DANFe", {}};
        // The thread is joined at once, so the locals it captures by reference outlive it.
        // Meanwhile the main thread handles no events, and a window waiting for an answer would
        // hang the test.
        std::thread([&] {
            EXPECT_FALSE(JanelasDisponiveis());
            ImprimirRelatorio(doc, r, &preview);
        }).join();
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        const std::string achado = testes::AguardarPDFImpresso([&](const std::string& a) {
            return a.find(r.Titulo) != std::string::npos && testes::CampoPDF(a, "Pages") == "2";
        });
        ASSERT_FALSE(achado.empty()) << "nenhum PDF de " << r.Titulo;
        fs::remove(achado);
    }
}

TEST_F(JanelasTest, JanelaDeProgressoAcompanhaAsPaginasEFechaNoFim) {
    InstalarJanelaProgresso();
    // The progress window belongs to the report engine and is not handed out, so it is looked for
    // among the visible top-level windows; null means none is open.
    const auto janelaAberta = []() -> QProgressDialog* {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = qobject_cast<QProgressDialog*>(w); p && p->isVisible()) return p;
        return nullptr;
    };
    for (const bool mostrar : {true, false}) {
        RelatorioBandas r;
        r.Titulo = "DANFE";
        r.MostrarProgresso = mostrar;
        Montar(r, 3);
        std::vector<std::string> vistos;
        // Montar adds a single band that prints once per page, so this hook takes one sample per
        // page: three for three records. An empty string records that no window was open.
        r.Bandas.front()->DepoisImprimir = [&](BandaRelatorio&, EstadoBanda&) {
            QProgressDialog* p = janelaAberta();
            vistos.push_back(p ? (p->windowTitle() + " " + p->labelText()).toStdString() : "");
        };
        EXPECT_EQ(r.Preparar().Paginas.size(), 3u);
        if (mostrar)
            EXPECT_EQ(vistos, (std::vector<std::string>{"DANFE Preparando página 1...",
                                                        "DANFE Preparando página 2...",
                                                        "DANFE Preparando página 3..."}));
        else
            EXPECT_EQ(vistos, (std::vector<std::string>{"", "", ""}));
        // By the time Preparar returns the window must be gone, not just left on its last page.
        EXPECT_EQ(janelaAberta(), nullptr);
    }
    // A worker thread prepares without a window.
    RelatorioBandas r;
    r.MostrarProgresso = true;
    Montar(r, 2);
    bool vista = false;
    r.Bandas.front()->DepoisImprimir = [&](BandaRelatorio&, EstadoBanda&) {
        vista = vista || janelaAberta() != nullptr;
    };
    // The join comes before vista is read, so the worker has finished writing it.
    std::thread([&] { EXPECT_EQ(r.Preparar().Paginas.size(), 2u); }).join();
    EXPECT_FALSE(vista);
    // The factory is shared by the whole process; removing it keeps the window from opening in
    // tests that run later.
    DefinirFabricaProgresso(nullptr);
}

TEST_F(JanelasTest, SelecaoDeCertificadoListaEDevolveONumeroDeSerieEscolhido) {
    // The fields are subject, issuer, validity and serial number, in the order of the list's
    // columns.
    const std::vector<LinhaCertificado> certs{
        {"CN=EMPRESA A:11222333000181", "CN=AC Teste", "01/01/2026 a 31/12/2027", "0A1B"},
        {"CN=EMPRESA B:11222333000262", "CN=AC Teste", "01/02/2026 a 28/02/2027", "0C2D"}};
    QString titulo, prompt;
    std::vector<QStringList> linhas;
    testes::AoAbrirJanelaModal([&](QWidget* m) {
        titulo = m->windowTitle();
        prompt = m->findChild<QLabel*>("lbPrompt")->text();
        auto* lista = m->findChild<QTreeWidget*>("lvCertificados");
        for (int i = 0; i < lista->topLevelItemCount(); ++i) {
            QStringList l;
            // All four columns are read, the issuer's included: hiding a column does not take its
            // text away.
            for (int c = 0; c < 4; ++c) l << lista->topLevelItem(i)->text(c);
            linhas.push_back(l);
        }
        // Picks the second line, so the "0C2D" expected below can come only from the choice and
        // not from a default on the first line.
        lista->setCurrentItem(lista->topLevelItem(1));
        m->findChild<QDialogButtonBox*>("botoes")->button(QDialogButtonBox::Ok)->click();
    });
    EXPECT_EQ(DialogoSelecaoCertificado(certs), "0C2D");
    EXPECT_EQ(titulo, QString::fromUtf8("Selecione um Certificado"));
    EXPECT_EQ(prompt, QString::fromUtf8("Selecione o Certificado que deseja utilizar:"));
    ASSERT_EQ(linhas.size(), 2u);
    EXPECT_EQ(linhas[0], (QStringList{"CN=EMPRESA A:11222333000181", "CN=AC Teste",
                                      "01/01/2026 a 31/12/2027", "0A1B"}));

    // A cancelled dialog answers with an empty serial number, which callers must tell apart from a
    // choice.
    testes::AoAbrirJanelaModal([](QWidget* m) { qobject_cast<QDialog*>(m)->reject(); });
    EXPECT_EQ(DialogoSelecaoCertificado(certs), "");

    // Columns sized to their texts and the window to the columns, the
    // issuer's hidden: with a short subject everything shows whole; with a
    // subject longer than the screen holds, the subject gives way (whole in
    // its tip) and the validity and serial number still show, unscrolled.
    struct Caso {
        std::string assunto;
        bool assuntoInteiro;
    } casos[] = {
        {"CN=EMPRESA A:11222333000181", true},
        {"CN=EMPRESA DE TESTE DO TOVRIN COMERCIO IMPORTACAO E SERVICOS LTDA:11222333000181, "
         "OU=Certificado PJ A1, OU=Presencial, OU=AR Teste, O=ICP-Brasil, ST=SP, L=Sao Paulo, "
         "C=BR, CN=" +
             std::string(60, 'X'),
         false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.assunto);
        const std::vector<LinhaCertificado> linha{
            {c.assunto, "CN=AC TESTE", "01/01/2024 a 31/12/2024", "3A0F9C11E2D54B7788AA01"}};
        std::vector<int> cortadas;
        // Starts at values the dialog cannot leave behind: if the hook never ran, -1 would fail
        // the check for 0.
        int rolagem = -1, largura = 0;
        bool emissorOculto = false;
        QString dica;
        testes::AoAbrirJanelaModal([&](QWidget* m) {
            auto* lista = m->findChild<QTreeWidget*>("lvCertificados");
            const QFontMetrics fm(lista->font());
            const QFontMetrics fmCabecalho(lista->header()->font());
            // Column 1, the issuer's, is left out as it is hidden. A column counts as cut when it
            // is narrower than the wider of its cell's text and its header's: with texts of 150
            // and 60, a width of 140 is cut.
            for (int col : {0, 2, 3}) {
                const int texto =
                    std::max(fm.horizontalAdvance(lista->topLevelItem(0)->text(col)),
                             fmCabecalho.horizontalAdvance(lista->headerItem()->text(col)));
                if (lista->columnWidth(col) < texto) cortadas.push_back(col);
            }
            emissorOculto = lista->isColumnHidden(1);
            // A scroll bar whose maximum is 0 has nowhere to go, so all the columns fit the list's
            // width.
            rolagem = lista->horizontalScrollBar()->maximum();
            largura = m->frameGeometry().width();
            dica = lista->topLevelItem(0)->toolTip(0);
            qobject_cast<QDialog*>(m)->reject();
        });
        EXPECT_EQ(DialogoSelecaoCertificado(linha), "");
        // In the long case exactly column 0 must be cut; a 2 or 3 in the list would mean that the
        // validity or the serial number lost space as well.
        EXPECT_EQ(cortadas, c.assuntoInteiro ? std::vector<int>{} : std::vector<int>{0});
        EXPECT_TRUE(emissorOculto);
        EXPECT_EQ(rolagem, 0);
        EXPECT_LE(largura, QGuiApplication::primaryScreen()->availableGeometry().width());
        EXPECT_EQ(dica.toStdString(), c.assunto);
    }

    // An expired certificate's line in red, said in its validity's tip; a
    // valid one as any line.
    const std::vector<LinhaCertificado> dois{
        {"CN=VENCIDO", "CN=AC", "01/01/2020 a 31/12/2021", "01"},
        {"CN=VALIDO", "CN=AC", "01/01/2020 a 31/12/2099", "02"}};
    // Holds, for each line, the colour of its subject and the tip of its validity column.
    std::vector<std::pair<QColor, QString>> cores;
    testes::AoAbrirJanelaModal([&](QWidget* m) {
        auto* lista = m->findChild<QTreeWidget*>("lvCertificados");
        for (int i = 0; i < 2; ++i)
            cores.emplace_back(lista->topLevelItem(i)->foreground(0).color(),
                               lista->topLevelItem(i)->toolTip(2));
        qobject_cast<QDialog*>(m)->reject();
    });
    EXPECT_EQ(DialogoSelecaoCertificado(dois), "");
    ASSERT_EQ(cores.size(), 2u);
    // Only a difference is asked for, so the exact shade may change without breaking the test.
    EXPECT_NE(cores[0].first, cores[1].first);
    EXPECT_EQ(cores[0].second.toStdString(), "Certificado vencido");
    EXPECT_TRUE(cores[1].second.isEmpty());
}

// Qt's own dialogs speak Portuguese in every program: the folder dialog's
// labels and buttons, and the standard buttons of a message box.
TEST_F(JanelasTest, TextosDoProprioQtEmPortugues) {
    QFileDialog dialogo(nullptr);
    // A native dialog has no Qt widgets to inspect; with this option Qt builds its own labels and
    // buttons, which findChildren can then reach.
    dialogo.setOption(QFileDialog::DontUseNativeDialog);
    dialogo.setFileMode(QFileDialog::Directory);
    std::vector<std::string> ingles;
    for (auto* l : dialogo.findChildren<QLabel*>()) ingles.push_back(l->text().toStdString());
    for (auto* b : dialogo.findChildren<QPushButton*>()) ingles.push_back(b->text().toStdString());
    QMessageBox caixa(QMessageBox::Question, "t", "t", QMessageBox::Yes | QMessageBox::Cancel);
    for (auto* b : caixa.findChildren<QPushButton*>()) ingles.push_back(b->text().toStdString());
    // Drops every text that is not one of the known English ones, so whatever remains was left
    // untranslated. Forms with and without the & shortcut mark are both listed, as the comparison
    // is exact.
    std::erase_if(ingles, [](const std::string& t) {
        for (const char* e : {"Look in:", "Directory:", "&Choose", "Choose", "Cancel", "&Cancel",
                              "Files of type:", "&Yes", "Yes"})
            if (t == e) return false;
        return true;
    });
    // gtest evaluates the streamed part only on failure, so front() is never called on an empty
    // list.
    EXPECT_TRUE(ingles.empty()) << ingles.front();
    // The check above would also pass if no label had been found at all; this one shows that the
    // Portuguese texts are really loaded.
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:").toStdString(), "Procurar em:");
}

TEST_F(JanelasTest, MensagemFicaCentradaNaTela) {
    QString texto;
    QPoint centro;
    testes::AoAbrirJanelaModal([&](QWidget* m) {
        texto = qobject_cast<QMessageBox*>(m)->text();
        // The position is read while the box is open, frame included, as that is the rectangle
        // MostrarMensagem centres.
        centro = m->frameGeometry().center();
        qobject_cast<QMessageBox*>(m)->accept();
    });
    MostrarMensagem("Tovrin", "6 Parâmetros necessários para Geração do Danfe:2", true);
    EXPECT_EQ(texto, QString::fromUtf8("6 Parâmetros necessários para Geração do Danfe:2"));
    const QPoint tela = QGuiApplication::primaryScreen()->availableGeometry().center();
    // Allows for half pixels lost in rounding and small frame changes: an offset of 2 across and 1
    // down adds up to 3 and passes, 3 and 2 add up to 5 and fail.
    EXPECT_LE((centro - tela).manhattanLength(), 4);
}

}  // namespace
}  // namespace platform::ui

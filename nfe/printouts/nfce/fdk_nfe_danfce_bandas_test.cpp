/*
 * Prints NFC-e receipts through TFdkNFeDANFCeBandas and checks the result from outside, reading
 * the finished PDF back as text, document fields, font list and decoded QR code. Each test starts
 * from the same sample note, changes the fields its case needs, calls one of the print methods and
 * then asks the printer object for the path it wrote, so ArquivoPDF is read after the print call.
 * The preview and printer cases arm a handler for the modal window first, because the print call
 * blocks while that window is open. The fixture owns the folder and the printer object that these
 * steps share.
 */
#include "nfe/printouts/nfce/fdk_nfe_danfce_bandas.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPrintDialog>
#include <QSpinBox>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "nfe/printouts/danfe/nota_exemplo_teste.h"
#include "platform/report/documento_preparado.h"
#include "tests/support/aplicacao_qt.h"
#include "tests/support/ferramentas_pdf.h"
#include "tests/support/processo.h"

namespace printouts {
namespace {

namespace fs = std::filesystem;

// The long digit run after "p=" is the same access key that names the PDF files and is printed in
// groups of four, so the three expectations must change together.
const char* kQR =
    "https://www.homologacao.nfce.fazenda.sp.gov.br/qrcode?p="
    "35240612345678000195650010000012341000012345|2|2|1|3F2A9C1B7D5E4F60A1B2C3D4E5F60718293A4B5C";

// Builds the model 65 sample note and overrides what the receipt shows. The payment and the change
// are chosen to agree with the amount payable that the first test expects: 1.300,00 paid less
// 65,44 of change is 1.234,56.
nfe::TNFe Cupom(int itens) {
    nfe::TNFe n = teste::NotaExemplo(itens, 65);
    n.infNFeSupl.qrCode = kQR;
    n.infNFeSupl.urlChave = "https://www.homologacao.nfce.fazenda.sp.gov.br/consulta";
    n.Dest.CNPJCPF = "98765432100";
    n.pag[0].vPag = platform::Currency(1300);
    n.pag.vTroco = platform::Currency::DeDouble(65.44);
    return n;
}

// The text with every run of blanks and line breaks made one blank: a narrow
// roll wraps lines where a wide one does not.
std::string Texto(const std::string& pdf) {
    // Leading blanks are dropped and a run such as space, line break, space becomes one space, so
    // a phrase split across two lines is still found whole. One blank may remain at the end of the
    // text.
    std::string r;
    for (char c : testes::TextoPDF(pdf)) {
        const bool branco = c == ' ' || c == '\n' || c == '\r' || c == '\f';
        if (branco && (r.empty() || r.back() == ' ')) continue;
        r += branco ? ' ' : c;
    }
    return r;
}

class DanfceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        pasta_ = testes::PastaTemporaria();
        // The environment belongs to the whole process, so TearDown has to unset this again or
        // later tests would inherit the folder.
        setenv("TOVRIN_HOME", pasta_.c_str(), 1);
        d_.SetPathPDF(pasta_ + "/pdf");
        d_.MargemEsquerda = d_.MargemDireita = 2;
        d_.MargemSuperior = d_.MargemInferior = 2;
    }
    void TearDown() override { unsetenv("TOVRIN_HOME"); }
    // Turns the page into an image and returns the codes read from it, which proves that the
    // printed QR code can be scanned and not just that its text reached the PDF.
    std::vector<std::string> Codigos(const std::string& pdf) {
        const std::string base = pasta_ + "/cupom";
        // With -singlefile pdftoppm writes only the first page and adds no page number to the
        // name, which is why the image can be opened as base plus ".png".
        testes::SaidaComando({"pdftoppm", "-r", "200", "-png", "-singlefile", pdf, base});
        return testes::CodigosImagem(base + ".png");
    }
    std::string pasta_;
    TFdkNFeDANFCeBandas d_;
};

TEST_F(DanfceTest, CupomDe80E58MilimetrosComChaveTotaisItensEQRCode) {
    // The widths are in 96ths of an inch: 302 is about 80 mm and 180 about 48 mm. The trace adds
    // the width to a failure message, since both passes run the same checks.
    for (int largura : {302, 180}) {
        SCOPED_TRACE(largura);
        d_.LarguraBobina = largura;
        // Both layout switches follow the width: the wide roll puts the QR code at the side and
        // each item on one line, the narrow one does neither. They are set on every pass because
        // d_ is reused.
        d_.ImprimeQRCodeLateral = largura > 200;
        d_.SetImprimeEmUmaLinha(largura > 200);
        const nfe::TNFe n = Cupom(4);
        d_.ImprimirDANFEPDF(&n);
        const std::string pdf = d_.ArquivoPDF();
        EXPECT_EQ(fs::path(pdf).filename(),
                  "35240612345678000195650010000012341000012345-nfce.pdf");
        // Fatal on purpose, as every check below opens this file.
        ASSERT_TRUE(fs::exists(pdf));
        EXPECT_EQ(testes::CampoPDF(pdf, "Pages"), "1");
        const std::string tamanho = testes::CampoPDF(pdf, "Page size");
        // PDF sizes are in points, 72 to the inch. 302 * 72 / 96 is 226 after integer division and
        // 180 * 72 / 96 is 135; searching backwards from position 0 makes this a prefix test, so
        // decimals and the page height are ignored.
        EXPECT_EQ(tamanho.rfind(std::to_string(largura * 72 / 96), 0), 0u) << tamanho;
        const std::string t = Texto(pdf);
        // The texts are compared as printed, after formatting: the item count is padded to "004",
        // and the total of 84,00 is four items of 21,00. They must hold on both widths, which
        // works only because Texto has already joined wrapped lines.
        for (const char* s : {"DOCUMENTO AUXILIAR DA NOTA FISCAL DE CONSUMIDOR ELETRÔNICA",
                              "EMPRESA ÁGUA CRISTALINA LTDA",
                              "12.345.678/0001-95",
                              "3524 0612 3456 7800 0195 6500 1000 0012 3410 0001 2345",
                              "CONSUMIDOR CPF: 987.654.321-00",
                              "JOSÉ DA CONCEIÇÃO",
                              "NFC-e nº 000001234",
                              "Série 001",
                              "QTD. TOTAL DE ITENS",
                              "004",
                              "VALOR TOTAL",
                              "84,00",
                              "VALOR A PAGAR",
                              "1.234,56",
                              "Cartão de Crédito",
                              "1.300,00",
                              "Troco R$",
                              "65,44",
                              "Protocolo de Autorização: 135240000012345",
                              "Consulte pela Chave de Acesso em",
                              "Obrigado pela preferência"})
            EXPECT_NE(t.find(s), std::string::npos) << s << "\n" << t;
        // The blank after the number stops item 1 from matching a longer number; a line break
        // there also counts, since Texto turns it into a blank.
        for (int i = 1; i <= 4; ++i)
            EXPECT_NE(t.find("PRODUTO DE TESTE " + std::to_string(i) + " "), std::string::npos);
        // The search is case-sensitive and accented, so the lower-case "homologacao" inside the
        // sample addresses does not trigger it.
        EXPECT_EQ(t.find("HOMOLOGAÇÃO"), std::string::npos);
        const auto codigos = Codigos(pdf);
        // The reader puts the kind of code before its content, hence the prefix. The page may give
        // further codes, so the test looks for this one among them.
        EXPECT_NE(std::find(codigos.begin(), codigos.end(), std::string("QR-Code:") + kQR),
                  codigos.end())
            << ::testing::PrintToString(codigos);
    }
}

TEST_F(DanfceTest, ResumidoCanceladoHomologacaoEContingencia) {
    nfe::TNFe n = Cupom(3);
    n.Ide.tpAmb = dfe::TFdkTipoAmbiente::taHomologacao;
    // The event print takes the same note but gives the file another ending, "-nfceCancel.pdf" in
    // place of "-nfce.pdf".
    d_.ImprimirEVENTOPDF(&n);
    EXPECT_EQ(fs::path(d_.ArquivoPDF()).filename(),
              "35240612345678000195650010000012341000012345-nfceCancel.pdf");
    std::string t = Texto(d_.ArquivoPDF());
    EXPECT_NE(t.find("NFC-e CANCELADA"), std::string::npos);
    // The bold family's stand-in prints bold.
    const std::string fontes = testes::SaidaComando({"pdffonts", d_.ArquivoPDF()});
    EXPECT_NE(fontes.find("NimbusSansNarrow-Bold"), std::string::npos) << fontes;
    EXPECT_NE(t.find("EMITIDA EM AMBIENTE DE HOMOLOGAÇÃO"), std::string::npos);
    EXPECT_NE(t.find("SEM VALOR FISCAL"), std::string::npos);
    EXPECT_EQ(t.find("PRODUTO DE TESTE"), std::string::npos);  // summary: no items
    EXPECT_NE(t.find("003"), std::string::npos);               // but their count

    // Offline contingency: no protocol, the copy name after the date.
    n = Cupom(1);
    // The sample note comes with an authorisation, so its processing record is emptied as well;
    // changing the emission type alone would leave a protocol in the note.
    n.Ide.tpEmis = dfe::TFdkTipoEmissao::teOffLine;
    n.procNFe = {};
    d_.ViaConsumidor = true;
    d_.ImprimirDANFEPDF(&n);
    t = Texto(d_.ArquivoPDF());
    EXPECT_NE(t.find("EMITIDA EM CONTINGÊNCIA"), std::string::npos);
    EXPECT_NE(t.find("Pendente de Autorização"), std::string::npos);
    EXPECT_NE(t.find("Via Consumidor"), std::string::npos);
    EXPECT_EQ(t.find("Protocolo de Autorização"), std::string::npos);
}

TEST_F(DanfceTest, DescontoEAcrescimoDoItem) {
    // Each sample item costs 21,00 gross. The first prints 21,00 - 1,50 = 19,50, the second 21,00
    // - 1,50 + 2,00 = 21,50, so the second net proves that both the discount and the surcharge
    // entered it.
    nfe::TNFe n = Cupom(2);
    n.Det[0].Prod.vDesc = platform::Currency::DeDouble(1.5);
    n.Det[1].Prod.vDesc = platform::Currency::DeDouble(1.5);
    n.Det[1].Prod.vOutro = platform::Currency(2);
    d_.ImprimirDANFEPDF(&n);
    const std::string t = Texto(d_.ArquivoPDF());
    EXPECT_NE(t.find("-1,50"), std::string::npos);
    EXPECT_NE(t.find("19,50"), std::string::npos);  // net of the first item
    EXPECT_NE(t.find("+2,00"), std::string::npos);
    EXPECT_NE(t.find("21,50"), std::string::npos);  // net of the second item
}

// With the preview on, printing opens the preview modally where a display
// exists (titled "DANFC-e"), and saving from it writes the receipt's
// PDF; the printer is not asked for.
TEST_F(DanfceTest, PreviewModalSalvaOPdfDoCupom) {
    const nfe::TNFe n = Cupom(2);
    d_.MostraPreview = true;
    std::string titulo;
    const std::string salvo = pasta_ + "do-preview.pdf";
    // Must be armed before ImprimirDANFE, which does not return until the modal preview closes.
    // The helper fills titulo by reference, so it is read only after the print call.
    testes::SalvarDoPreviewAoAbrir(salvo, titulo);
    d_.ImprimirDANFE(&n);
    // The PDF's title is the document's name, which ends in ".xml", and not the name under which
    // the file was saved.
    const std::string esperado = "35240612345678000195650010000012341000012345-nfce.xml";
    EXPECT_EQ(titulo, "DANFC-e");
    ASSERT_TRUE(fs::exists(salvo));
    EXPECT_EQ(testes::CampoPDF(salvo, "Title"), esperado);
    const std::string t = Texto(salvo);
    for (const char* s :
         {"DOCUMENTO AUXILIAR DA NOTA FISCAL DE CONSUMIDOR ELETRÔNICA",
          "3524 0612 3456 7800 0195 6500 1000 0012 3410 0001 2345", "PRODUTO DE TESTE 2 "})
        EXPECT_NE(t.find(s), std::string::npos) << s << "\n" << t;
}

// Without preview the receipt asks where to print only when no printer is
// named; the dialog's choice reaches the printer.
TEST_F(DanfceTest, DialogoDeImpressaoSoSemPreviewNemImpressora) {
    const std::string fila = testes::FilaCupsTeste();
    // The rest needs a real print queue, so a machine without it skips the test and does not fail
    // it.
    if (!platform::report::ImpressoraExiste(fila))
        GTEST_SKIP() << "sem a fila cups-pdf \"" << fila << "\"";
    testes::GarantirQApplication();
    const nfe::TNFe n = Cupom(2);
    d_.MostraPreview = false;
    // Process id plus clock count give a name no other run shares, so the printed file can be told
    // from whatever else lies in the queue's output folder.
    d_.SetNomeDocumento(
        "tovrin-nfce-" + std::to_string(getpid()) + "-" +
        std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    const std::string titulo = fs::path(d_.NomeDocumento()).stem().string();
    testes::AoAbrirJanelaModal([&](QWidget* m) {
        auto* dialogo = qobject_cast<QPrintDialog*>(m);
        // A fatal assertion inside the lambda only leaves the lambda, not the test.
        ASSERT_NE(dialogo, nullptr) << m->metaObject()->className();
        // "printers" is the object name Qt gives the printer list of its own dialog on Unix.
        auto* impressoras = dialogo->findChild<QComboBox*>("printers");
        impressoras->setCurrentIndex(impressoras->findText(QString::fromStdString(fila)));
        dialogo->accept();
    });
    d_.ImprimirDANFE(&n);
    const std::string achado = testes::AguardarPDFImpresso(
        [&](const std::string& a) { return a.find(titulo) != std::string::npos; });
    ASSERT_FALSE(achado.empty()) << "nenhum PDF de " << titulo;
    // The second print below uses the same title, so a file left here would be taken for its
    // result.
    fs::remove(achado);

    // A named printer takes the receipt without asking.
    d_.Impressora = fila;
    bool perguntou = false;
    // Guards against a hang: an unexpected dialog would block ImprimirDANFE for good, but its
    // event loop still runs timers, so after three seconds this one records the window and closes
    // it. When no dialog opens, stop() cancels it.
    QTimer guarda;
    guarda.setSingleShot(true);
    QObject::connect(&guarda, &QTimer::timeout, [&] {
        if (QWidget* m = QApplication::activeModalWidget()) {
            perguntou = true;
            m->close();
        }
    });
    guarda.start(3000);
    d_.ImprimirDANFE(&n);
    guarda.stop();
    EXPECT_FALSE(perguntou);
    const std::string direto = testes::AguardarPDFImpresso(
        [&](const std::string& a) { return a.find(titulo) != std::string::npos; });
    ASSERT_FALSE(direto.empty()) << "nenhum PDF de " << titulo;
    fs::remove(direto);
}

// The call passes no note and d_ was given no component, so there is no source for a document and
// the print must stop with this exact message. ADD_FAILURE is reached only if nothing is thrown.
TEST_F(DanfceTest, SemDocumentoNemComponente) {
    try {
        d_.ImprimirDANFEPDF();
        ADD_FAILURE();
    } catch (const EFdkNFeException& e) {
        EXPECT_STREQ(e.what(), "Componente FdkNFe não atribuído");
    }
}

}  // namespace
}  // namespace printouts

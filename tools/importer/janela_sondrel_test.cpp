// The window offscreen: its controls, the input errors of both runs and the
// packing of an installation folder.
#include "tools/importer/janela_sondrel.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <filesystem>
#include <fstream>

#include "tests/support/aplicacao_qt.h"
#include "tests/support/ferramentas_pdf.h"
#include "tests/support/processo.h"
#include "tools/importer/dm_sondrel.h"
#include "tools/importer/teste_qt.h"

namespace sondrel {
namespace {

namespace fs = std::filesystem;

// The member order matters. The application must exist before the widgets, and dm is declared
// before janela so that it is destroyed after it, since the form's destructor still writes to dm.
struct JanelaSondrel : ::testing::Test {
    void SetUp() override {
        // Records the message instead of opening a modal box, which would block the test waiting
        // for a click. The prefix keeps the error flag: "E:" for an error, "I:" for information.
        janela.Mensagem = [this](const std::string& t, bool erro) {
            mensagens.push_back((erro ? "E:" : "I:") + t);
        };
    }
    // The comma expression runs the call for its effect and yields true, turning it into a member
    // initializer that comes before the others.
    bool qt = (GarantirQApplication(), true);  // before any widget
    TdmSondrel dm;
    TForm1 janela{dm};
    std::vector<std::string> mensagens;
};

// Also pins the starting tab: the packing page is current even though it is second in the bar.
TEST_F(JanelaSondrel, ControlesNoInicio) {
    EXPECT_EQ(janela.Janela()->windowTitle().toStdString(), kTituloJanela);
    ASSERT_EQ(janela.pgFuncoes()->count(), 2);
    EXPECT_EQ(janela.pgFuncoes()->tabText(0).toStdString(), "Importar XMLs");
    EXPECT_EQ(janela.pgFuncoes()->tabText(1).toStdString(), "Gerar Zip XMLs e PDFs");
    EXPECT_EQ(janela.pgFuncoes()->currentWidget(), janela.tsGeraZip());
    EXPECT_TRUE(janela.edCaminhoXML()->isReadOnly());
    EXPECT_TRUE(janela.edCaminhoGeraZip()->isReadOnly());
    EXPECT_FALSE(janela.ckGerarZipXML()->isChecked());
    EXPECT_FALSE(janela.ckGerarZipPDF()->isChecked());
    EXPECT_EQ(janela.ckGerarZipXML()->text().toStdString(), "Gerar Zip de XMLs");
    EXPECT_EQ(janela.btImportar()->text().toStdString(), "Importar");
    EXPECT_EQ(janela.btGeraZip()->text().toStdString(), "Gerar Zip");
    // At rest the gauges stand at zero, not as Qt's busy indicator.
    for (const QProgressBar* p : {janela.pbProgressoImporta(), janela.pbProgressoZip()}) {
        // Qt shows the busy indicator when minimum and maximum are both 0, so a strictly smaller
        // minimum rules it out.
        EXPECT_LT(p->minimum(), p->maximum());
        EXPECT_EQ(p->value(), p->minimum());
    }
}

// A folder without XML files says so, and the gauge is left at rest.
TEST_F(JanelaSondrel, ImportacaoDePastaSemXMLDizQueNaoHaArquivos) {
    // The temporary path has to end in a slash already: the file name is appended to it directly,
    // and the message below is compared with it after escolher has made sure of the slash.
    const std::string pasta = testes::PastaTemporaria();
    // The folder is not empty, it just holds no XML, so the message must come from the count of
    // files read.
    std::ofstream(pasta + "leia-me.txt") << "nada";
    janela.EscolherPasta = [&] { return pasta; };
    janela.btCaminhoXMLClick();
    janela.btImportarClick();
    ASSERT_EQ(mensagens.size(), 1u);
    EXPECT_EQ(mensagens[0], "E:Nenhum arquivo XML encontrado em " + pasta);
    EXPECT_EQ(janela.lbTotalImporta()->text().toStdString(), "0");
    EXPECT_LT(janela.pbProgressoImporta()->minimum(), janela.pbProgressoImporta()->maximum());
    // The summary goes to the log even when nothing was read, before the kind of message is
    // chosen.
    EXPECT_NE(janela.mmoItensImporta()->toPlainText().toStdString().find(
                  "0 arquivos lidos: 0 importados, 0 já registrados, 0 recusados"),
              std::string::npos);
    fs::remove_all(pasta);
}

// Both handlers return at the empty path, before they touch the counters or the callbacks, so each
// leaves one message and nothing else.
TEST_F(JanelaSondrel, SemPastaCadaExecucaoRecusaENadaMuda) {
    janela.btImportarClick();
    janela.btGeraZipClick();
    EXPECT_EQ(mensagens,
              (std::vector<std::string>{"E:Informe o Caminho dos XMLs para Importação",
                                        "E:Informe o Caminho dos Arquivos para Compactação"}));
    EXPECT_EQ(janela.lbTotalImporta()->text().toStdString(), "0");
    EXPECT_EQ(janela.lbqtdeImporta()->text().toStdString(), "0");
    EXPECT_EQ(dm.nQtde, 0);
}

// The lambda reads escolhida by reference, so changing the variable changes the next answer. The
// empty string stands for a cancelled dialog and must keep the earlier path.
TEST_F(JanelaSondrel, PastaEscolhidaTerminaEmBarraEDialogoCanceladoNaoMuda) {
    std::string escolhida = "/srv/tovrin";
    janela.EscolherPasta = [&] { return escolhida; };
    janela.btCaminhoZipClick();
    EXPECT_EQ(janela.edCaminhoGeraZip()->text().toStdString(), "/srv/tovrin/");
    escolhida = "";
    janela.btCaminhoZipClick();
    EXPECT_EQ(janela.edCaminhoGeraZip()->text().toStdString(), "/srv/tovrin/");
}

// Three runs on the same form, each building on the last: nothing selected, XMLs selected but no
// XMLs folder, then a real tree with one file out of place. The checks on the log use find because
// it keeps the lines of earlier runs.
TEST_F(JanelaSondrel, GerarZipCaixasDesligadasFaltaDePastaEEmpacotamento) {
    const std::string pasta = testes::PastaTemporaria();
    janela.EscolherPasta = [&] { return pasta; };
    janela.btCaminhoZipClick();

    // With neither box ticked there is nothing to pack, and that counts as success with a total of
    // 0.
    janela.btGeraZipClick();  // both boxes off
    EXPECT_EQ(janela.lbTotalZip()->text().toStdString(), "0");
    janela.ckGerarZipXML()->setChecked(true);
    // The exception thrown by the packing is caught in the handler and its text reaches Mensagem
    // as an error, so the form can be used for the third run.
    janela.btGeraZipClick();  // no XMLs folder
    ASSERT_EQ(mensagens.size(), 2u);
    EXPECT_EQ(mensagens[0], "I:Arquivos Zips Gerados com Sucesso");
    EXPECT_EQ(mensagens[1], "E:Diretório de XMLs não Encontrado");

    const fs::path mes = fs::path(pasta) / "XMLs" / "11222333000181" / "NFE" / "202601";
    fs::create_directories(mes / "Autorizados");
    std::ofstream(mes / "Autorizados" / "a-nfe.xml") << "<a/>";
    // The upper-case extension checks that XML files are matched without regard to case.
    std::ofstream(mes / "Autorizados" / "b-nfe.XML") << "<b/>";
    // Only the XML box is ticked, so this file must not turn up in the archive listed below.
    std::ofstream(mes / "Autorizados" / "c.pdf") << "pdf";
    // Right in XMLs/ its archive would fall outside the tree: not packed,
    // and the run says something was left out.
    std::ofstream(fs::path(pasta) / "XMLs" / "solto.xml") << "<s/>";
    janela.btGeraZipClick();
    EXPECT_EQ(mensagens.back(), "E:1 arquivo ou pasta ficou fora dos zips (veja a lista)");
    // Three items are counted although the archive receives only two, so the counters and the
    // gauge reach their end even when a file is left out.
    EXPECT_EQ(janela.lbTotalZip()->text().toStdString(), "3");
    EXPECT_EQ(janela.lbqtdeZip()->text().toStdString(), "3");
    EXPECT_EQ(janela.pbProgressoZip()->value(), 3);
    EXPECT_NE(janela.mmoItensZip()->toPlainText().toStdString().find("solto.xml: fora das pastas"),
              std::string::npos);
    // An archive for the loose file would land here, one level above XMLs/, so no zip may exist
    // directly in the installation folder.
    for (const auto& e : fs::directory_iterator(pasta)) EXPECT_NE(e.path().extension(), ".zip");
    EXPECT_NE(janela.mmoItensZip()->toPlainText().toStdString().find(
                  "Adicionando Arquivo: " + (mes / "Autorizados" / "a-nfe.xml").string()),
              std::string::npos);
    // The archive sits inside the month folder and carries its name. unzip -Z1 prints one entry
    // name per line, so the exact comparison checks the relative paths, their order and the
    // absence of the PDF.
    const std::string lista = testes::SaidaComando({"unzip", "-Z1", (mes / "202601.zip").string()});
    EXPECT_EQ(lista, "Autorizados/a-nfe.xml\nAutorizados/b-nfe.XML\n");
    // The buttons must come back after a run that ended with an error message, not just after a
    // clean one.
    EXPECT_TRUE(janela.btGeraZip()->isEnabled());
    fs::remove_all(pasta);
}

// "GERAZIP" with a folder that does not exist, on a desktop: the window on
// the packing tab alone, and the packing's error in the application's box.
TEST(JanelaSondrelGeraZip, PastaInexistenteMostraOErroNaAbaDeEmpacotamento) {
    // Written without the fixture, which would replace Mensagem: here the form's own message box
    // is what is being tested.
    GarantirQApplication();
    TdmSondrel dm;
    TForm1 janela(dm);
    QString titulo, texto;
    // Must be set up before GeraZipSemPasta, because that call does not return until the box is
    // closed. The handler copies the title and text while the box exists, then accepts it to let
    // the call go on.
    testes::AoAbrirJanelaModal([&](QWidget* m) {
        auto* caixa = qobject_cast<QMessageBox*>(m);
        ASSERT_NE(caixa, nullptr);
        titulo = caixa->windowTitle();
        texto = caixa->text();
        caixa->accept();
    });
    janela.GeraZipSemPasta();
    EXPECT_EQ(texto.toStdString(), "Informe o Caminho dos Arquivos para Compactação");
    EXPECT_EQ(titulo.toStdString(), "Erro");
    EXPECT_TRUE(janela.Janela()->isVisible());
    EXPECT_EQ(janela.pgFuncoes()->currentWidget(), janela.tsGeraZip());
    // The import page is hidden, not removed, so indexOf still finds it and its visibility can be
    // asked.
    EXPECT_FALSE(janela.pgFuncoes()->isTabVisible(janela.pgFuncoes()->indexOf(janela.tsSondrel())));
    // The empty field is what triggered the message, so it must still be empty afterwards.
    EXPECT_TRUE(janela.edCaminhoGeraZip()->text().isEmpty());
    janela.Janela()->hide();
}

}  // namespace
}  // namespace sondrel

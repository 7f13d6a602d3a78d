/*
 * Builds the two-tab window over one TdmSondrel and runs its import and its zip packing from
 * button clicks. Both tabs come from the same builder and share the same progress callbacks in
 * TdmSondrel, so a run first points those callbacks at its own tab. A click checks the folder,
 * refuses if a run is already going, turns the buttons off, does the work in the same thread and
 * then reports through Mensagem. Dialogs are reached through replaceable std::function members.
 * The TdmSondrel is held by reference and must outlive the form.
 */
#include "tools/importer/janela_sondrel.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>

#include "tools/importer/dm_sondrel.h"

namespace sondrel {

namespace {

// Decodes as UTF-8, which keeps the accented literals intact. Going through c_str() means the text
// ends at the first NUL byte.
QString q(const std::string& s) {
    return QString::fromUtf8(s.c_str());
}

// Trimming makes a path of nothing but spaces come back empty, so the callers' empty() check
// catches it too.
std::string texto(const QLineEdit* e) {
    return e->text().trimmed().toUtf8().toStdString();
}

// At rest the gauge shows 0%: a range of nothing would be Qt's busy
// indicator, as if a run were going on.
void zerarProgresso(QProgressBar* p) {
    p->setRange(0, 1);
    p->setValue(0);
}

// The upper bound never drops below 1, so a run with nothing to do keeps a real range: total 0
// gives 0..1, total 3 gives 0..3.
void totalProgresso(QProgressBar* p, int total) {
    p->setRange(0, std::max(1, total));
}

// Handles to one tab's widgets. It owns nothing: the widgets belong to the page through Qt's
// parent chain, so the struct can be copied freely and its pointers last as long as the window.
struct Aba {
    QWidget* pagina = nullptr;
    QLineEdit* caminho = nullptr;
    QPushButton* escolher = nullptr;
    QPushButton* executar = nullptr;
    QLabel* qtde = nullptr;
    QLabel* total = nullptr;
    QProgressBar* progresso = nullptr;
    QPlainTextEdit* memo = nullptr;
    QVBoxLayout* extras = nullptr;
};

Aba montarAba(QTabWidget* abas, const char* titulo, const char* rotulo, const char* botao) {
    Aba a;
    a.pagina = new QWidget(abas);  // owned by the tab widget
    auto* layout = new QVBoxLayout(a.pagina);
    layout->addWidget(new QLabel(q(rotulo), a.pagina));
    auto* linha = new QHBoxLayout();
    a.caminho = new QLineEdit(a.pagina);
    a.caminho->setReadOnly(true);
    a.escolher = new QPushButton(q("..."), a.pagina);
    linha->addWidget(a.caminho, 1);
    linha->addWidget(a.escolher);
    layout->addLayout(linha);
    // Left empty here, but already placed between the folder row and the run button, so controls a
    // caller adds later appear there and not at the bottom.
    a.extras = new QVBoxLayout();
    layout->addLayout(a.extras);
    a.executar = new QPushButton(q(botao), a.pagina);
    layout->addWidget(a.executar);
    auto* contagem = new QHBoxLayout();
    a.qtde = new QLabel(q("0"), a.pagina);
    a.total = new QLabel(q("0"), a.pagina);
    contagem->addWidget(new QLabel(q("Importados"), a.pagina));
    contagem->addWidget(a.qtde);
    contagem->addWidget(new QLabel(q("de"), a.pagina));
    contagem->addWidget(a.total);
    contagem->addStretch(1);
    layout->addLayout(contagem);
    a.progresso = new QProgressBar(a.pagina);
    zerarProgresso(a.progresso);
    layout->addWidget(a.progresso);
    a.memo = new QPlainTextEdit(a.pagina);
    a.memo->setReadOnly(true);
    a.memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(a.memo, 1);
    abas->addTab(a.pagina, q(titulo));
    return a;
}

}  // namespace

// The janela pointer owns the whole widget tree. The raw pointers beside it are views into that
// tree and die with it.
struct TForm1::Impl {
    std::unique_ptr<QWidget> janela;
    QTabWidget* pgFuncoes = nullptr;
    Aba importa;
    Aba zip;
    QCheckBox* ckGerarZipXML = nullptr;
    QCheckBox* ckGerarZipPDF = nullptr;

    // Switches the buttons of both tabs together, because both runs share one TdmSondrel and its
    // callbacks. The folder buttons are included so that the path shown cannot change under a run.
    void emExecucao(bool sim) {
        for (QPushButton* b : {importa.executar, importa.escolher, zip.executar, zip.escolher})
            b->setEnabled(!sim);
    }
};

// Builds the widgets, installs the default dialogs and connects the buttons. The lambdas capture
// this, which is sound because the class cannot be copied and the buttons that hold the
// connections are destroyed with the form.
TForm1::TForm1(TdmSondrel& dmSondrel) : d(std::make_unique<Impl>()), dm_(dmSondrel) {
    d->janela = std::make_unique<QWidget>(
        nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                     Qt::WindowMinimizeButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    d->janela->setWindowTitle(q(kTituloJanela));
    auto* layout = new QVBoxLayout(d->janela.get());
    d->pgFuncoes = new QTabWidget(d->janela.get());
    layout->addWidget(d->pgFuncoes);
    d->importa = montarAba(d->pgFuncoes, "Importar XMLs",
                           "Informe o Caminho dos XMLs que serão Importados", "Importar");
    d->zip = montarAba(d->pgFuncoes, "Gerar Zip XMLs e PDFs",
                       "Informe o Caminho de Instalação do Tovrin", "Gerar Zip");
    d->ckGerarZipXML = new QCheckBox(q("Gerar Zip de XMLs"), d->zip.pagina);
    d->ckGerarZipPDF = new QCheckBox(q("Gerar Zip de PDFs"), d->zip.pagina);
    d->zip.extras->addWidget(d->ckGerarZipXML);
    d->zip.extras->addWidget(d->ckGerarZipPDF);
    // The packing tab is second in order but is the one shown at start. The page must already be
    // in the tab widget for this call to have an effect.
    d->pgFuncoes->setCurrentWidget(d->zip.pagina);
    d->janela->resize(640, 480);
    // expandedTo takes the larger value in each dimension: a hint of 700x400 becomes 700x480, so a
    // larger font or style can widen the window but not shrink it below 640x480.
    d->janela->setFixedSize(d->janela->sizeHint().expandedTo(QSize(640, 480)));

    // Qt returns an empty string when the dialog is cancelled, and escolher reads that as no
    // change.
    EscolherPasta = [this] {
        return QFileDialog::getExistingDirectory(d->janela.get()).toUtf8().toStdString();
    };
    Mensagem = [this](const std::string& t, bool erro) {
        if (erro)
            QMessageBox::critical(d->janela.get(), q("Erro"), q(t));
        else
            QMessageBox::information(d->janela.get(), q("Informação"), q(t));
    };
    // exec() blocks this call until the box closes, yet its event loop keeps the window alive.
    // Both buttons have the same role, so the answer comes from comparing the clicked button:
    // anything other than the second one keeps the questions coming.
    ErroArquivo = [this](const std::string& t) {
        QMessageBox caixa(QMessageBox::Critical, q("Erro"), q(t), QMessageBox::NoButton,
                          d->janela.get());
        caixa.setObjectName("caixaErroArquivo");
        caixa.addButton(q("Continuar"), QMessageBox::AcceptRole);
        QPushButton* semPerguntar =
            caixa.addButton(q("Continuar sem perguntar"), QMessageBox::AcceptRole);
        semPerguntar->setObjectName("btSemPerguntar");
        caixa.exec();
        return caixa.clickedButton() != semPerguntar;
    };
    QObject::connect(d->importa.escolher, &QPushButton::clicked, [this] { btCaminhoXMLClick(); });
    QObject::connect(d->zip.escolher, &QPushButton::clicked, [this] { btCaminhoZipClick(); });
    QObject::connect(d->importa.executar, &QPushButton::clicked, [this] { btImportarClick(); });
    QObject::connect(d->zip.executar, &QPushButton::clicked, [this] { btGeraZipClick(); });
}

// The callbacks left in dm_ by ligar refer to the tabs inside d. They are cleared here because
// this body runs before d is destroyed, while dm_ lives on.
TForm1::~TForm1() {
    dm_.vTotal = nullptr;
    dm_.vprogress = nullptr;
    dm_.vlbQtde = nullptr;
    dm_.vMemo = nullptr;
    dm_.vProcessarMensagens = nullptr;
    dm_.vErro = nullptr;
}

namespace {

// Puts the chosen folder in the field with a closing slash: "/srv/tovrin" becomes "/srv/tovrin/",
// and a path that already ends in one stays as it is. A missing dialog or an empty answer leaves
// the field alone.
void escolher(const std::function<std::string()>& dialogo, QLineEdit* destino) {
    if (!dialogo) return;
    std::string pasta = dialogo();
    if (pasta.empty()) return;
    if (pasta.back() != '/') pasta += '/';
    destino->setText(q(pasta));
}

// Points the import module's progress at one tab for the length of a run.
void ligar(TdmSondrel& dm, const Aba& aba) {
    // The tab is captured by reference, so it must be one of the two held in Impl and not a
    // temporary. The callbacks stay installed after the run, until the next ligar or the
    // destructor.
    dm.vTotal = [&aba](int total) {
        aba.total->setText(QString::number(total));
        totalProgresso(aba.progresso, total);
    };
    dm.vprogress = [&aba](int n) { aba.progresso->setValue(n); };
    dm.vlbQtde = [&aba](int n) { aba.qtde->setText(QString::number(n)); };
    dm.vMemo = [&aba](const std::string& linha) { aba.memo->appendPlainText(q(linha)); };
    // The run occupies the GUI thread, so events are pumped here to repaint the window. That also
    // delivers clicks, which is why the buttons are disabled first.
    dm.vProcessarMensagens = [] { QCoreApplication::processEvents(); };
}

}  // namespace

void TForm1::btCaminhoXMLClick() {
    escolher(EscolherPasta, d->importa.caminho);
}

void TForm1::btCaminhoZipClick() {
    escolher(EscolherPasta, d->zip.caminho);
}

void TForm1::btImportarClick() {
    const std::string pasta = texto(d->importa.caminho);
    if (pasta.empty()) {
        if (Mensagem) Mensagem("Informe o Caminho dos XMLs para Importação", true);
        return;
    }
    // Disabled buttons stop clicks but not direct calls to this method. Testing before anything is
    // reset leaves the counters and callbacks of a run in progress untouched.
    if (dm_.EmExecucao()) return;
    d->emExecucao(true);
    dm_.ZerarContadores();
    d->importa.qtde->setText("0");
    d->importa.total->setText("0");
    zerarProgresso(d->importa.progresso);
    ligar(dm_, d->importa);
    bool perguntar = true;
    // Once ErroArquivo returns false, perguntar stays false and later errors in this run open no
    // box. It is a local, so each import starts out asking again.
    dm_.vErro = [this, &perguntar](const std::string& linha) {
        if (perguntar && ErroArquivo) perguntar = ErroArquivo(linha);
    };
    // Success is said only when every file read went in or was there already.
    std::string texto;
    // Starts as failure, and only the branch without problems clears it, so an exception or an
    // empty folder is reported as an error without further code.
    bool erro = true;
    try {
        const ResumoImportacao r = dm_.Importar(pasta);
        const std::string resumo = TextoResumoImportacao(r);
        d->importa.memo->appendPlainText(q(resumo));
        // Tested before semProblemas so that a run that read no file is never announced as a
        // success.
        if (r.lidos == 0) {
            texto = "Nenhum arquivo XML encontrado em " + pasta;
        } else if (r.semProblemas()) {
            texto = "Dados Importados com Sucesso\n" + resumo;
            erro = false;
        } else {
            texto = "Importação concluída com problemas\n" + resumo + "\nVeja a lista na janela.";
        }
    } catch (const std::exception& e) {
        texto = e.what();
    }
    // The callback holds a reference to the local perguntar, so it must be gone before this
    // function returns.
    dm_.vErro = nullptr;
    d->emExecucao(false);
    if (Mensagem) Mensagem(texto, erro);
}

// Relies on the packing folder field still being empty, which makes the click stop at its first
// check. The window is shown first so that the message box has a visible parent.
void TForm1::GeraZipSemPasta() {
    d->pgFuncoes->setCurrentWidget(d->zip.pagina);
    d->pgFuncoes->setTabVisible(d->pgFuncoes->indexOf(d->importa.pagina), false);
    d->janela->show();
    btGeraZipClick();  // an empty folder: the packing's own error
}

void TForm1::btGeraZipClick() {
    const std::string pasta = texto(d->zip.caminho);
    if (pasta.empty()) {
        if (Mensagem) Mensagem("Informe o Caminho dos Arquivos para Compactação", true);
        return;
    }
    if (dm_.EmExecucao()) return;
    d->emExecucao(true);
    d->zip.qtde->setText("0");
    zerarProgresso(d->zip.progresso);
    ligar(dm_, d->zip);
    // Doubles as the result flag: still empty at the end means success.
    std::string erro;
    try {
        const int faltas = dm_.GerarZips(pasta, d->ckGerarZipXML->isChecked(),
                                         d->ckGerarZipPDF->isChecked(), false);
        // Files left out do not raise an exception; they come back as a count. With 1 the message
        // reads "1 arquivo ou pasta ficou fora dos zips (veja a lista)" and is shown as an error,
        // though the other files were packed.
        if (faltas > 0) erro = TextoForaDosZips(faltas) + " (veja a lista)";
    } catch (const std::exception& e) {
        erro = e.what();
    }
    d->emExecucao(false);
    if (Mensagem)
        Mensagem(erro.empty() ? "Arquivos Zips Gerados com Sucesso" : erro, !erro.empty());
}

// This and the accessors below hand out pointers the form keeps owning; callers must not delete
// them or use them after the form is gone.
QWidget* TForm1::Janela() const {
    return d->janela.get();
}
QTabWidget* TForm1::pgFuncoes() const {
    return d->pgFuncoes;
}
QWidget* TForm1::tsSondrel() const {
    return d->importa.pagina;
}
QWidget* TForm1::tsGeraZip() const {
    return d->zip.pagina;
}
QLineEdit* TForm1::edCaminhoXML() const {
    return d->importa.caminho;
}
QPushButton* TForm1::btCaminhoXML() const {
    return d->importa.escolher;
}
QPushButton* TForm1::btImportar() const {
    return d->importa.executar;
}
QLabel* TForm1::lbqtdeImporta() const {
    return d->importa.qtde;
}
QLabel* TForm1::lbTotalImporta() const {
    return d->importa.total;
}
QProgressBar* TForm1::pbProgressoImporta() const {
    return d->importa.progresso;
}
QPlainTextEdit* TForm1::mmoItensImporta() const {
    return d->importa.memo;
}
QLineEdit* TForm1::edCaminhoGeraZip() const {
    return d->zip.caminho;
}
QPushButton* TForm1::btCaminhoZip() const {
    return d->zip.escolher;
}
QCheckBox* TForm1::ckGerarZipXML() const {
    return d->ckGerarZipXML;
}
QCheckBox* TForm1::ckGerarZipPDF() const {
    return d->ckGerarZipPDF;
}
QPushButton* TForm1::btGeraZip() const {
    return d->zip.executar;
}
QLabel* TForm1::lbqtdeZip() const {
    return d->zip.qtde;
}
QLabel* TForm1::lbTotalZip() const {
    return d->zip.total;
}
QProgressBar* TForm1::pbProgressoZip() const {
    return d->zip.progresso;
}
QPlainTextEdit* TForm1::mmoItensZip() const {
    return d->zip.memo;
}

}  // namespace sondrel

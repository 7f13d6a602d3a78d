/*
 * Builds the export dialog in code and runs the export on the interface thread. A click on the
 * button asks the source for the ids that match the typed CNPJ and the two dates, then has each
 * document written in turn while the bar and label advance. The source is a pair of callbacks
 * copied when the window is constructed, so the shared one must be filled before that. Events are
 * processed between documents to keep the window responsive, which is why the button stays
 * disabled during a run.
 */
#include "service/windows/janela_exportacao_xml.h"

#include <QApplication>
#include <QDateEdit>
#include <QDialog>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/util/relogio.h"

namespace service {

namespace {
// Decodes UTF-8, which the accented texts need; the conversion stops at the first null character.
QString q(const std::string& s) {
    return QString::fromUtf8(s.c_str());
}

platform::TDateTime paraTDateTime(const QDate& d) {
    return platform::EncodeDate(d.year(), d.month(), d.day());
}
}  // namespace

// Returns a reference to one object created on first use, so whatever is assigned through it is
// seen by windows constructed later. Both callbacks start empty, and btnProcessarClick tests for
// that.
OrigemExportacaoXml& FonteExportacaoXml() {
    static OrigemExportacaoXml fonte;
    return fonte;
}

// Only the dialog is owned here; the raw pointers refer to its child widgets and become invalid
// when it is destroyed.
struct TfrmGeraXMLs::Impl {
    std::unique_ptr<QDialog> janela;
    QLineEdit* edCNPJ = nullptr;
    QDateEdit* dtDataIni = nullptr;
    QDateEdit* dtDataFim = nullptr;
    QPushButton* btnProcessar = nullptr;
    QProgressBar* ggProgress = nullptr;
    QLabel* lbStatus = nullptr;
};

TfrmGeraXMLs::TfrmGeraXMLs(QWidget* pai, OrigemExportacaoXml fonte)
    : d(std::make_unique<Impl>()), fonte_(std::move(fonte)) {
    d->janela = std::make_unique<QDialog>(pai);
    d->janela->setWindowTitle(q("Gerar XMLs"));
    QDialog* j = d->janela.get();
    auto* layout = new QVBoxLayout(j);  // the widgets are owned by the window
    auto* campos = new QFormLayout();
    d->edCNPJ = new QLineEdit(j);
    // The mask accepts up to 14 digits, and text() leaves out the blank positions.
    d->edCNPJ->setInputMask("99999999999999;_");
    d->edCNPJ->setText("00000000000000");
    d->dtDataIni = new QDateEdit(j);
    d->dtDataIni->setCalendarPopup(true);
    d->dtDataIni->setDisplayFormat("dd/MM/yyyy");
    d->dtDataFim = new QDateEdit(j);
    d->dtDataFim->setCalendarPopup(true);
    d->dtDataFim->setDisplayFormat("dd/MM/yyyy");
    campos->addRow(q("CNPJ"), d->edCNPJ);
    campos->addRow(q("Data Inicial"), d->dtDataIni);
    campos->addRow(q("Data Final"), d->dtDataFim);
    d->btnProcessar = new QPushButton(q("Processar"), j);
    d->ggProgress = new QProgressBar(j);
    d->ggProgress->setRange(0, 100);
    d->ggProgress->setValue(0);
    d->lbStatus = new QLabel(q("0 de 0"), j);
    layout->addLayout(campos);
    layout->addWidget(d->btnProcessar);
    layout->addWidget(d->ggProgress);
    layout->addWidget(d->lbStatus);
    // Capturing this is sound because the button belongs to the dialog, which dies together with
    // this object.
    QObject::connect(d->btnProcessar, &QPushButton::clicked, [this] { btnProcessarClick(); });
    FormShow();
}

// Defined here because unique_ptr needs the complete Impl to delete it, and the header only
// declares it.
TfrmGeraXMLs::~TfrmGeraXMLs() = default;

QDialog* TfrmGeraXMLs::Janela() const {
    return d->janela.get();
}
QLineEdit* TfrmGeraXMLs::edCNPJ() const {
    return d->edCNPJ;
}
QDateEdit* TfrmGeraXMLs::dtDataIni() const {
    return d->dtDataIni;
}
QDateEdit* TfrmGeraXMLs::dtDataFim() const {
    return d->dtDataFim;
}
QPushButton* TfrmGeraXMLs::btnProcessar() const {
    return d->btnProcessar;
}
QProgressBar* TfrmGeraXMLs::ggProgress() const {
    return d->ggProgress;
}
QLabel* TfrmGeraXMLs::lbStatus() const {
    return d->lbStatus;
}

// Sets both dates to today by the platform clock, so the initial range is a single day.
void TfrmGeraXMLs::FormShow() {
    const platform::PartesDataHora hoje = platform::DecodeDateTime(platform::Now());
    const QDate data(hoje.ano, hoje.mes, hoje.dia);
    d->dtDataIni->setDate(data);
    d->dtDataFim->setDate(data);
}

// Sets the dates again, so a window that is reopened on a later day does not keep the old ones.
int TfrmGeraXMLs::Exec() {
    FormShow();
    return d->janela->exec();
}

void TfrmGeraXMLs::btnProcessarClick() {
    // The window processes messages while it works; a second click must not start a second run.
    d->btnProcessar->setEnabled(false);
    // Enables the button again on every way out: the early returns, the normal end and an
    // exception from the lookup, which no handler here catches.
    struct Reativa {
        QPushButton* b;
        ~Reativa() { b->setEnabled(true); }
    } reativa{d->btnProcessar};
    // Lets the disabled button be painted before the lookup blocks the thread.
    QCoreApplication::processEvents();
    d->lbStatus->setText(q("0 de 0"));
    d->ggProgress->setValue(0);
    if (!fonte_.getIdDocsAutorizadosCNPJePeriodo) return;
    const std::string cnpj = d->edCNPJ->text().trimmed().toStdString();
    const std::vector<long long> ids = fonte_.getIdDocsAutorizadosCNPJePeriodo(
        cnpj, paraTDateTime(d->dtDataIni->date()), paraTDateTime(d->dtDataFim->date()));
    if (ids.empty()) return;
    const int total = static_cast<int>(ids.size());
    // The bar counts documents instead of percent. With 3 ids it goes through 1, 2 and 3, and the
    // label ends at "3 de 3".
    d->ggProgress->setRange(0, total);
    for (int i = 1; i <= total; ++i) {
        d->ggProgress->setValue(i);
        try {
            // The counter starts at 1 to suit the bar and label, hence the minus 1 for the index.
            // Skipped documents still count as progress.
            if (fonte_.GeraXMLByID) fonte_.GeraXMLByID(ids[static_cast<size_t>(i - 1)]);
        } catch (...) {
            // A document whose file cannot be written is skipped.
        }
        QCoreApplication::processEvents();
        // Setting the pause to zero avoids the clock altogether.
        if (pausaEntreDocumentos.count() > 0) platform::RelogioAtual().Dormir(pausaEntreDocumentos);
        d->lbStatus->setText(q(std::to_string(i) + " de " + std::to_string(total)));
    }
}

// The window lives on the stack, which works because Exec returns only after it closes.
void AbrirJanelaExportacaoXml(QWidget* pai) {
    TfrmGeraXMLs frm(pai);
    frm.Exec();
}

}  // namespace service

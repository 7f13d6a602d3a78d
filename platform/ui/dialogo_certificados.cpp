/*
 * Builds a modal list from the caller's rows, runs it, and turns the chosen line back into a
 * serial number. Items are added in vector order and nothing sorts them, so a line's position in
 * the list is also its index in the vector; the final lookup rests on that. The columns are
 * measured once the rows are in, because the window's minimum width comes from them. The selection
 * signal is connected before the first row is selected, since that signal is what enables OK.
 */
#include "platform/ui/dialogo_certificados.h"

#include <QBrush>
#include <QColor>
#include <QDate>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/util/data_hora.h"

namespace platform::ui {

std::string DialogoSelecaoCertificado(const std::vector<LinhaCertificado>& certificados) {
    QDialog janela;
    janela.setObjectName("dialogoCertificados");
    janela.setWindowTitle(QString::fromUtf8("Selecione um Certificado"));
    auto* layout = new QVBoxLayout(&janela);
    auto* rotulo =
        new QLabel(QString::fromUtf8("Selecione o Certificado que deseja utilizar:"), &janela);
    rotulo->setObjectName("lbPrompt");
    layout->addWidget(rotulo);
    auto* lista = new QTreeWidget(&janela);
    lista->setObjectName("lvCertificados");
    lista->setRootIsDecorated(false);
    lista->setSelectionMode(QAbstractItemView::SingleSelection);
    lista->setHeaderLabels({QString::fromUtf8("Emitido para"), QString::fromUtf8("Emitido por"),
                            QString::fromUtf8("Validade"), QString::fromUtf8("Número de série")});
    // Today is read once, so every row is judged against the same day.
    const PartesDataHora hoje = DecodeDateTime(Now());
    const QDate dataHoje(hoje.ano, hoje.mes, hoje.dia);
    for (const LinhaCertificado& c : certificados) {
        auto* item = new QTreeWidgetItem(
            {QString::fromStdString(c.Assunto), QString::fromStdString(c.Emissor),
             QString::fromStdString(c.Validade), QString::fromStdString(c.NumeroSerie)});
        lista->addTopLevelItem(item);  // owned by the list
        // An expired certificate stands out: its line in red, and said so.
        const QDate fim = QDate::fromString(item->text(2).right(10), "dd/MM/yyyy");
        // The last ten characters hold the end date: "01/01/2026 a 31/12/2027" gives 31/12/2027.
        // The comparison is strict, so a certificate ending today is not yet marked, and text that
        // doesn't parse as a date leaves the row plain.
        if (fim.isValid() && fim < dataHoje) {
            for (int col = 0; col < lista->columnCount(); ++col)
                item->setForeground(col, QBrush(QColor(170, 0, 0)));
            item->setToolTip(2, QString::fromUtf8("Certificado vencido"));
        }
    }
    // The issuer's column stays hidden, as in the system's own selection. The
    // others as wide as their widest text, header included, and the list as
    // wide as its columns, up to most of the screen: beyond that the subject
    // gives way (its whole text in the tip), never the validity or the
    // serial number, so all shows without scrolling sideways.
    QHeaderView* cabecalho = lista->header();
    // A stretched last section would take up the spare room, and its width would no longer be that
    // of its text.
    cabecalho->setStretchLastSection(false);
    for (int c = 0; c < lista->columnCount(); ++c) {
        cabecalho->setSectionResizeMode(c, QHeaderView::Interactive);
        lista->resizeColumnToContents(c);
    }
    lista->setColumnHidden(1, true);
    int outras = 0;
    // Starts at 1 because the subject's width is handled apart, as the one that may shrink.
    for (int c = 1; c < lista->columnCount(); ++c)
        if (!lista->isColumnHidden(c)) outras += lista->columnWidth(c);
    // Room for the vertical scroll bar is reserved even when the rows don't need one.
    const int bordas = 2 * lista->frameWidth() + lista->verticalScrollBar()->sizeHint().width();
    int assunto = lista->columnWidth(0);
    if (const QScreen* tela = QGuiApplication::primaryScreen()) {
        const QMargins m = layout->contentsMargins();
        const int maximo = tela->availableGeometry().width() * 9 / 10 - m.left() - m.right();
        // With 1000 pixels available and margins of 10 each side, maximo is 880; if outras is 300
        // and bordas 20, a subject of 700 is cut to 560. It never goes below what its header
        // needs. With no primary screen the measured width stands.
        assunto =
            std::max(std::min(assunto, maximo - outras - bordas), cabecalho->sectionSizeHint(0));
    }
    lista->setColumnWidth(0, assunto);
    for (int i = 0; i < lista->topLevelItemCount(); ++i)
        lista->topLevelItem(i)->setToolTip(0, lista->topLevelItem(i)->text(0));
    lista->setMinimumWidth(assunto + outras + bordas);
    layout->addWidget(lista, 1);
    auto* botoes = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &janela);
    botoes->setObjectName("botoes");
    QPushButton* ok = botoes->button(QDialogButtonBox::Ok);
    ok->setEnabled(false);
    layout->addWidget(botoes);
    QObject::connect(lista, &QTreeWidget::itemSelectionChanged, &janela,
                     [lista, ok] { ok->setEnabled(!lista->selectedItems().isEmpty()); });
    QObject::connect(lista, &QTreeWidget::itemDoubleClicked, &janela, &QDialog::accept);
    QObject::connect(botoes, &QDialogButtonBox::accepted, &janela, &QDialog::accept);
    QObject::connect(botoes, &QDialogButtonBox::rejected, &janela, &QDialog::reject);
    // Fires itemSelectionChanged, which enables OK. With no certificates nothing is selected, OK
    // stays disabled and the dialog can only be cancelled.
    if (!certificados.empty()) lista->setCurrentItem(lista->topLevelItem(0));
    janela.adjustSize();
    janela.resize(janela.width(), std::max(janela.height(), 320));
    if (janela.exec() != QDialog::Accepted) return "";
    // With no current item the index is -1, which the next test turns into the same empty answer
    // as a cancel.
    const int i = lista->indexOfTopLevelItem(lista->currentItem());
    if (i < 0 || i >= static_cast<int>(certificados.size())) return "";
    return certificados[static_cast<std::size_t>(i)].NumeroSerie;
}

}  // namespace platform::ui

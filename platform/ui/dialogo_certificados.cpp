#include "platform/ui/dialogo_certificados.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace platform::ui {

std::string DialogoSelecaoCertificado(const std::vector<TLinhaCertificado>& certificados) {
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
    for (const TLinhaCertificado& c : certificados)
        lista->addTopLevelItem(new QTreeWidgetItem(
            {QString::fromStdString(c.Assunto), QString::fromStdString(c.Emissor),
             QString::fromStdString(c.Validade), QString::fromStdString(c.NumeroSerie)}));
    lista->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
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
    if (!certificados.empty()) lista->setCurrentItem(lista->topLevelItem(0));
    janela.resize(760, 320);
    if (janela.exec() != QDialog::Accepted) return "";
    const int i = lista->indexOfTopLevelItem(lista->currentItem());
    if (i < 0 || i >= static_cast<int>(certificados.size())) return "";
    return certificados[static_cast<std::size_t>(i)].NumeroSerie;
}

}  // namespace platform::ui

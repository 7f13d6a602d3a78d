/*
 * Shows a prepared document one page at a time, drawn as a PNG at the chosen zoom, with printing
 * and saving to PDF. The state lives in Impl: the page index, the zoom choice and the last image
 * drawn. Buttons, shortcuts, the zoom list and window resizing change that state or react to it,
 * and they all end in mostrar, which redraws everything from it. Printing and saving work on the
 * whole document, not on the image, and ask the user through replaceable callbacks set in the
 * constructor.
 */
#include "platform/ui/janela_preview.h"

#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "platform/ui/dialogo_impressao.h"

namespace platform::ui {

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Zoom choices: a factor, or a fit to the window.
constexpr double kLarguraPagina = -1;
// Both fits are negative, so the sign alone tells them from a real factor.
constexpr double kPaginaInteira = -2;

// A scroll area that tells when its size changes (the fit zooms follow it).
class AreaPagina : public QScrollArea {
  public:
    using QScrollArea::QScrollArea;
    std::function<void()> AoRedimensionar;

  protected:
    void resizeEvent(QResizeEvent* e) override {
        QScrollArea::resizeEvent(e);
        // Runs after the base class has laid out the viewport, so the callback reads the new size.
        // The test covers resizes that come before the callback is set.
        if (AoRedimensionar) AoRedimensionar();
    }
};

QPushButton* botao(QWidget* pai, QHBoxLayout* linha, const char* nome, const char* texto,
                   const char* dica) {
    auto* b = new QPushButton(QString::fromUtf8(texto), pai);
    b->setObjectName(nome);
    b->setToolTip(QString::fromUtf8(dica));
    // Otherwise QDialog could make one of these the default button, and Enter would press it.
    b->setAutoDefault(false);
    linha->addWidget(b);
    return b;
}

}  // namespace

struct JanelaPreview::Impl {
    // A reference, not a copy: the document must outlive the window.
    const report::DocumentoPreparado& doc;
    report::OpcoesImpressaoCUPS opcoes;
    Preview preview;
    std::unique_ptr<QDialog> janela;
    // These widgets belong to their Qt parents and go when janela is destroyed; the pointers here
    // don't own them.
    AreaPagina* area = nullptr;
    QLabel* imagem = nullptr;
    QLabel* lbPagina = nullptr;
    QComboBox* cbZoom = nullptr;
    QPushButton *btPrimeira = nullptr, *btAnterior = nullptr, *btProxima = nullptr,
                *btUltima = nullptr;
    // Counted from zero; the label adds one.
    int pagina = 0;
    double escolha = 1;  // the zoom chosen: a factor or a fit
    double zoom = 1;     // the factor in use
    // Null until a page has been drawn, which IrPara relies on.
    QImage atual;

    Impl(const report::DocumentoPreparado& d, report::OpcoesImpressaoCUPS o, Preview p)
        : doc(d), opcoes(std::move(o)), preview(std::move(p)) {}

    int total() const { return static_cast<int>(doc.Paginas.size()); }

    // The factor of a fit choice for the current page and window.
    double fator() const {
        // A real factor is used as it is. With no pages there is nothing to measure, so the choice
        // is returned before the page is indexed.
        if (escolha > 0 || total() == 0) return escolha;
        const auto& p = doc.Paginas[static_cast<std::size_t>(pagina)];
        const QSize vista = area->viewport()->size();
        const int barra = area->verticalScrollBar()->sizeHint().width();
        // With a viewport of 824 by 608, a scroll bar of 16 and a page of 800 by 1200, the width
        // fit is (824 - 8 - 16) / 800 = 1.0. The whole page takes the smaller of 816 / 800 and 600
        // / 1200, so 0.5. The divisor of at least 1 avoids dividing by zero, and the floor of 0.1
        // keeps a tiny window from giving a zero or negative zoom.
        const double largura = (vista.width() - 8 - (escolha == kLarguraPagina ? barra : 0)) /
                               std::max(1.0, p.Largura);
        if (escolha == kLarguraPagina) return std::max(0.1, largura);
        return std::max(0.1, std::min(largura, (vista.height() - 8) / std::max(1.0, p.Altura)));
    }

    // Redraws label, buttons and image from the current state. It needs all the widgets to exist,
    // so the constructor calls it last.
    void mostrar() {
        const int n = total();
        lbPagina->setText(
            q("Página " + std::to_string(n ? pagina + 1 : 0) + " de " + std::to_string(n)));
        btPrimeira->setEnabled(pagina > 0);
        btAnterior->setEnabled(pagina > 0);
        btProxima->setEnabled(pagina + 1 < n);
        btUltima->setEnabled(pagina + 1 < n);
        // An empty document shows "Página 0 de 0", with all four navigation buttons disabled and
        // no image.
        if (n == 0) {
            atual = QImage();
            imagem->clear();
            return;
        }
        zoom = fator();
        // Zoom 1 is 96 dots per inch, so 150% renders at 144. The page is rendered anew at each
        // zoom instead of scaling the old image, which keeps the text sharp.
        const std::string png =
            report::GerarPNG(doc, static_cast<std::size_t>(pagina), 96.0 * zoom);
        atual = QImage::fromData(reinterpret_cast<const uchar*>(png.data()),
                                 static_cast<int>(png.size()), "PNG");
        imagem->setPixmap(QPixmap::fromImage(atual));
        // The scroll area does not resize its widget by default, so the label must take the
        // image's size for the scroll bars to match it.
        imagem->resize(atual.size());
    }
};

JanelaPreview::JanelaPreview(const report::DocumentoPreparado& doc,
                             report::OpcoesImpressaoCUPS opcoes, Preview preview, QWidget* pai)
    : d(std::make_unique<Impl>(doc, std::move(opcoes), std::move(preview))) {
    d->janela = std::make_unique<QDialog>(
        pai, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    QDialog* j = d->janela.get();
    j->setObjectName("janelaPreview");
    j->setWindowTitle(q(d->preview.Titulo));
    j->setModal(true);
    auto* layout = new QVBoxLayout(j);
    auto* barra = new QHBoxLayout();
    layout->addLayout(barra);
    d->btPrimeira = botao(j, barra, "btPrimeira", "|<", "Primeira página");
    d->btAnterior = botao(j, barra, "btAnterior", "<", "Página anterior");
    d->lbPagina = new QLabel(j);
    d->lbPagina->setObjectName("lbPagina");
    barra->addWidget(d->lbPagina);
    d->btProxima = botao(j, barra, "btProxima", ">", "Próxima página");
    d->btUltima = botao(j, barra, "btUltima", ">|", "Última página");
    d->cbZoom = new QComboBox(j);
    d->cbZoom->setObjectName("cbZoom");
    d->cbZoom->addItem(q("Largura da página"), kLarguraPagina);
    d->cbZoom->addItem(q("Página inteira"), kPaginaInteira);
    // The data is stored as a double, so findData can match it against a factor such as 1.0.
    for (int p : {25, 50, 75, 100, 150, 200, 400})
        d->cbZoom->addItem(QString::number(p) + "%", p / 100.0);
    barra->addWidget(d->cbZoom);
    barra->addStretch(1);
    QPushButton* btImprimir = botao(j, barra, "btImprimir", "Imprimir...", "Imprimir");
    QPushButton* btSalvar = botao(j, barra, "btSalvarPDF", "Salvar PDF...", "Salvar como PDF");
    QPushButton* btFechar = botao(j, barra, "btFechar", "Fechar", "Fechar a visualização");

    d->area = new AreaPagina(j);
    d->area->setObjectName("areaPagina");
    d->area->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    d->area->setBackgroundRole(QPalette::Dark);
    d->imagem = new QLabel();
    d->imagem->setObjectName("imagemPagina");
    d->area->setWidget(d->imagem);  // owned by the area
    layout->addWidget(d->area, 1);
    j->resize(900, 1000);

    QObject::connect(d->btPrimeira, &QPushButton::clicked, j, [this] { IrPara(0); });
    QObject::connect(d->btAnterior, &QPushButton::clicked, j, [this] { IrPara(d->pagina - 1); });
    QObject::connect(d->btProxima, &QPushButton::clicked, j, [this] { IrPara(d->pagina + 1); });
    QObject::connect(d->btUltima, &QPushButton::clicked, j, [this] { IrPara(d->total() - 1); });
    // The activated signal comes only from the user's choice, not from setCurrentIndex, so
    // DefinirZoom does not draw twice.
    QObject::connect(d->cbZoom, &QComboBox::activated, j, [this](int i) {
        d->escolha = d->cbZoom->itemData(i).toDouble();
        d->mostrar();
    });
    QObject::connect(btImprimir, &QPushButton::clicked, j, [this] { Imprimir(); });
    QObject::connect(btSalvar, &QPushButton::clicked, j, [this] { SalvarPDF(); });
    QObject::connect(btFechar, &QPushButton::clicked, j, &QDialog::accept);
    for (auto [tecla, passo] : {std::pair{QKeySequence::MoveToNextPage, 1},
                                std::pair{QKeySequence::MoveToPreviousPage, -1}}) {
        auto* atalho = new QShortcut(tecla, j);
        // The step is copied by an explicit initializer because C++17 does not let a lambda
        // capture a structured binding directly.
        QObject::connect(atalho, &QShortcut::activated, j,
                         [this, passo = passo] { IrPara(d->pagina + passo); });
    }
    // Only the fits depend on the window's size; a fixed factor needs no redraw.
    d->area->AoRedimensionar = [this] {
        if (d->escolha < 0) d->mostrar();
    };

    // The default callbacks open real dialogs over this window. Their users test each one first:
    // an unset chooser acts like a cancel, and an unset MostrarErro drops the message.
    EscolherImpressao = [j](report::OpcoesImpressaoCUPS& o, std::string& arquivo) {
        return DialogoImpressao(o, arquivo, j);
    };
    EscolherArquivoPDF = [j](const std::string& sugestao) {
        return QFileDialog::getSaveFileName(j, q("Salvar PDF"), q(sugestao),
                                            q("Documento PDF (*.pdf)"))
            .toStdString();
    };
    MostrarErro = [j](const std::string& texto) { QMessageBox::critical(j, q("Erro"), q(texto)); };

    // Selects the 100% entry to agree with the initial escolha. This does not raise activated, so
    // the first page is drawn explicitly.
    d->cbZoom->setCurrentIndex(d->cbZoom->findData(1.0));
    d->mostrar();
}

// Defined here because unique_ptr needs the complete Impl to destroy it.
JanelaPreview::~JanelaPreview() = default;

void JanelaPreview::Executar() {
    d->janela->exec();
}

QDialog* JanelaPreview::Janela() const {
    return d->janela.get();
}

int JanelaPreview::Pagina() const {
    return d->pagina;
}

int JanelaPreview::TotalPaginas() const {
    return d->total();
}

// Out-of-range pages are clamped, so the buttons and shortcuts can pass the current page plus or
// minus one unchecked: with 5 pages, 9 becomes 4 and -1 becomes 0. Asking for the page already
// drawn does nothing and keeps the scroll position; a new page starts at its top.
void JanelaPreview::IrPara(int pagina) {
    const int p = std::clamp(pagina, 0, std::max(0, d->total() - 1));
    if (p == d->pagina && !d->atual.isNull()) return;
    d->pagina = p;
    d->mostrar();
    d->area->verticalScrollBar()->setValue(0);
}

double JanelaPreview::Zoom() const {
    return d->zoom;
}

// Takes a factor or one of the negative fits. A factor missing from the list, such as 1.25, still
// applies.
void JanelaPreview::DefinirZoom(double fator) {
    d->escolha = fator;
    const int i = d->cbZoom->findData(fator);
    if (i >= 0) d->cbZoom->setCurrentIndex(i);
    d->mostrar();
}

QImage JanelaPreview::Imagem() const {
    return d->atual;
}

void JanelaPreview::Imprimir() {
    // Works on a copy, so each print starts again from the settings the window was opened with.
    report::OpcoesImpressaoCUPS opcoes = d->opcoes;
    std::string arquivo;
    if (!EscolherImpressao || !EscolherImpressao(opcoes, arquivo)) return;
    // Printing errors are shown here, since an exception must not travel up through Qt's event
    // loop.
    try {
        ImprimirEscolha(d->doc, opcoes, arquivo, d->preview.FiltroPDF.Info);
    } catch (const std::exception& e) {
        if (MostrarErro) MostrarErro(e.what());
    }
}

void JanelaPreview::SalvarPDF() {
    std::string sugestao = d->preview.FiltroPDF.Arquivo;
    if (sugestao.empty()) sugestao = d->opcoes.Titulo + ".pdf";
    std::string arquivo = EscolherArquivoPDF ? EscolherArquivoPDF(sugestao) : "";
    // An empty name means the user cancelled.
    if (arquivo.empty()) return;
    // The length is tested first because size() - 4 would wrap around on a shorter name.
    // "nota.PDF" is kept as it is, while "nota" becomes "nota.pdf".
    if (arquivo.size() < 4 || QString::fromStdString(arquivo.substr(arquivo.size() - 4))
                                      .compare(".pdf", Qt::CaseInsensitive) != 0)
        arquivo += ".pdf";
    try {
        report::SalvarPDF(d->doc, arquivo, d->preview.FiltroPDF.Info);
    } catch (const std::exception& e) {
        if (MostrarErro) MostrarErro(e.what());
    }
}

}  // namespace platform::ui

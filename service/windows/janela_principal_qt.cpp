/*
 * Builds the window, the tray icon and its menu in the constructor and keeps them together in one
 * Impl. Conectar then ties the menu actions and two timers to a TfrmPrincipal, whose handlers run
 * from Qt's event loop. In the other direction, the interface methods change labels, icon, hint
 * and visibility. The timers stand still until Conectar has run, and a QApplication must exist
 * before the object is built.
 */
#include "service/windows/janela_principal_qt.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <vector>

namespace service {

namespace {
// Decodes as UTF-8, which keeps accented menu texts intact. Going through c_str() means the text
// ends at the first zero byte.
QString q(const std::string& s) {
    return QString::fromUtf8(s.c_str());
}

// Draws a filled disc on a transparent square: 28 pixels wide from offset 2, it leaves 2 pixels
// free on each side of the 32. Without the transparent fill the corners would hold undefined
// pixels.
QIcon icone(const QColor& cor) {
    QPixmap p(32, 32);
    p.fill(Qt::transparent);
    QPainter pintor(&p);
    pintor.setRenderHint(QPainter::Antialiasing);
    pintor.setBrush(cor);
    pintor.setPen(Qt::NoPen);
    pintor.drawEllipse(2, 2, 28, 28);
    return QIcon(p);
}
}  // namespace

// Raw pointers here belong to Qt parents: labels and timers to the window, actions to their menus.
// Members are destroyed in reverse order, so the tray icon goes before the menu it points to, and
// the window goes last.
struct JanelaPrincipalQt::Impl {
    std::unique_ptr<QWidget> janela;
    QLabel* lbIP = nullptr;
    QLabel* lbConexoes = nullptr;
    std::unique_ptr<QMenu> PopOpcoes;
    QAction* teste1 = nullptr;
    QAction* menuAdmin = nullptr;
    QAction* AtivarDebugtxtAutorizao1 = nullptr;
    QAction* DesativarDebugtxtAutorizao1 = nullptr;
    QAction* AtivarLogSQL1 = nullptr;
    QAction* DesativarLogSQL1 = nullptr;
    QAction* GerarXML1 = nullptr;
    std::unique_ptr<QSystemTrayIcon> TIPrincipal;
    std::vector<QIcon> icones;
    QTimer* tmrLimpaMemoria = nullptr;
    QTimer* tmrConexoes = nullptr;
};

// One slot shared by all instances, returned by reference so that a caller can install a function
// by assigning to it. It is empty until then.
std::function<void(QWidget*)>& JanelaPrincipalQt::AbrirExportacaoXml() {
    static std::function<void(QWidget*)> f;
    return f;
}

JanelaPrincipalQt::JanelaPrincipalQt() : d(std::make_unique<Impl>()) {
    d->janela = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::WindowSystemMenuHint |
                                                       Qt::WindowMinimizeButtonHint |
                                                       Qt::MSWindowsFixedSizeDialogHint);
    d->janela->setFixedSize(613, 297);
    d->janela->setWindowTitle("Tovrin");
    auto* layout = new QVBoxLayout(d->janela.get());  // owned by the window
    d->lbIP = new QLabel(d->janela.get());
    d->lbConexoes = new QLabel(d->janela.get());
    layout->addWidget(d->lbIP);
    layout->addWidget(d->lbConexoes);
    layout->addStretch();

    // The position is the index DefinirIconeBandeja takes: 0 is grey, 1 is blue.
    d->icones = {icone(QColor(160, 160, 160)), icone(QColor(0, 120, 215))};
    d->PopOpcoes = std::make_unique<QMenu>();
    d->teste1 = d->PopOpcoes->addAction(q("Finalizar Serviço"));
    QMenu* admin = d->PopOpcoes->addMenu(q("Admin"));
    // The submenu's own action is kept because hiding it removes the whole Admin entry at once.
    d->menuAdmin = admin->menuAction();
    d->AtivarDebugtxtAutorizao1 = admin->addAction(q("Ativar Debug txt Autorização"));
    d->DesativarDebugtxtAutorizao1 = admin->addAction(q("Desativar Debug txt Autorização"));
    admin->addSeparator();
    d->AtivarLogSQL1 = admin->addAction(q("Ativar Log SQL"));
    d->DesativarLogSQL1 = admin->addAction(q("Desativar Log SQL"));
    d->GerarXML1 = admin->addAction(q("Gerar XML CNPJ/Mês"));

    d->TIPrincipal = std::make_unique<QSystemTrayIcon>();
    d->TIPrincipal->setIcon(d->icones[1]);
    d->TIPrincipal->setToolTip(q("Aguardando Conexão com Banco de Dados.."));
    // setContextMenu does not take ownership; the unique_ptr in Impl keeps the menu alive.
    d->TIPrincipal->setContextMenu(d->PopOpcoes.get());
    if (QSystemTrayIcon::isSystemTrayAvailable()) d->TIPrincipal->show();

    d->tmrLimpaMemoria = new QTimer(d->janela.get());
    d->tmrLimpaMemoria->setInterval(60000);
    d->tmrConexoes = new QTimer(d->janela.get());
    d->tmrConexoes->setInterval(100);
}

// Defined here because Impl is an incomplete type in the header, and unique_ptr needs the full
// type to delete it.
JanelaPrincipalQt::~JanelaPrincipalQt() = default;

// The handlers hold frm by reference, so it must outlive the actions and timers. Call this once: a
// second call would connect every handler again and each click would run twice.
void JanelaPrincipalQt::Conectar(TfrmPrincipal& frm) {
    QObject::connect(d->teste1, &QAction::triggered, [&frm] { frm.teste1Click(); });
    QObject::connect(d->AtivarDebugtxtAutorizao1, &QAction::triggered,
                     [&frm] { frm.AtivarDebugtxtAutorizao1Click(); });
    QObject::connect(d->DesativarDebugtxtAutorizao1, &QAction::triggered,
                     [&frm] { frm.DesativarDebugtxtAutorizao1Click(); });
    QObject::connect(d->AtivarLogSQL1, &QAction::triggered, [&frm] { frm.AtivarLogSQL1Click(); });
    QObject::connect(d->DesativarLogSQL1, &QAction::triggered,
                     [&frm] { frm.DesativarLogSQL1Click(); });
    QObject::connect(d->GerarXML1, &QAction::triggered, [this] {
        // Looked up at click time, so the function may be installed after Conectar; with none
        // installed the click does nothing.
        if (AbrirExportacaoXml()) AbrirExportacaoXml()(d->janela.get());
    });
    QObject::connect(d->tmrConexoes, &QTimer::timeout, [&frm] { frm.tmrConexoesTimer(); });
    QObject::connect(d->tmrLimpaMemoria, &QTimer::timeout, [&frm] { frm.tmrLimpaMemoriaTimer(); });
    d->tmrConexoes->start();
    d->tmrLimpaMemoria->start();
}

void JanelaPrincipalQt::MostrarMensagem(const std::string& texto) {
    QMessageBox::information(d->janela.get(), "Tovrin", q(texto));
}

// A preset answer gets only the text, not the title, and no box opens. Otherwise anything but Yes,
// such as closing the box, counts as a refusal.
bool JanelaPrincipalQt::Confirmar(const std::string& texto, const std::string& titulo) {
    if (respostaConfirmacao) return respostaConfirmacao(texto);
    return QMessageBox::question(d->janela.get(), q(titulo), q(texto),
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void JanelaPrincipalQt::MostrarMenuAdmin(bool visivel) {
    d->menuAdmin->setVisible(visivel);
}

void JanelaPrincipalQt::DefinirJanelaVisivel(bool visivel) {
    if (visivel) {
        // Changing a window flag hides the widget in Qt, so show() has to come after it.
        d->janela->setWindowFlag(Qt::WindowStaysOnTopHint, false);
        d->janela->show();
    } else {
        d->janela->hide();
        d->janela->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        // On a hidden window the state is only stored and takes effect the next time it is shown.
        d->janela->setWindowState(Qt::WindowMaximized);
    }
}

void JanelaPrincipalQt::DefinirIconeBandeja(int indice) {
    // An index outside the list leaves the current icon in place; with two icons, 2 and -1 are
    // both ignored.
    if (indice >= 0 && indice < static_cast<int>(d->icones.size()))
        d->TIPrincipal->setIcon(d->icones[indice]);
}

void JanelaPrincipalQt::DefinirBalaoBandeja(const std::string& texto) {
    if (!texto.empty() && d->TIPrincipal->isVisible())
        d->TIPrincipal->showMessage("Tovrin", q(texto));
}

void JanelaPrincipalQt::DefinirDicaBandeja(const std::string& texto) {
    d->TIPrincipal->setToolTip(q(texto));
}

void JanelaPrincipalQt::ReexibirBandeja() {
    // show() does nothing on an icon already marked visible, so it is hidden first to make Qt
    // register it with the tray again.
    d->TIPrincipal->hide();
    if (QSystemTrayIcon::isSystemTrayAvailable()) d->TIPrincipal->show();
}

void JanelaPrincipalQt::DefinirRotuloIP(const std::string& texto) {
    d->lbIP->setText(q(texto));
}
void JanelaPrincipalQt::DefinirRotuloConexoes(const std::string& texto) {
    d->lbConexoes->setText(q(texto));
}
void JanelaPrincipalQt::DefinirTitulo(const std::string& texto) {
    d->janela->setWindowTitle(q(texto));
}

void JanelaPrincipalQt::TerminarAplicacao() {
    // Queued, so the quit runs from the event loop after the calling handler has returned, and on
    // the application's thread whichever thread asked.
    QMetaObject::invokeMethod(
        qApp, [] { QApplication::quit(); }, Qt::QueuedConnection);
}

QWidget* JanelaPrincipalQt::Janela() const {
    return d->janela.get();
}
QMenu* JanelaPrincipalQt::PopOpcoes() const {
    return d->PopOpcoes.get();
}
QAction* JanelaPrincipalQt::menuAdmin() const {
    return d->menuAdmin;
}
QSystemTrayIcon* JanelaPrincipalQt::TIPrincipal() const {
    return d->TIPrincipal.get();
}

}  // namespace service

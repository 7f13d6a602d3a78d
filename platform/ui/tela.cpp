/*
 * Tells whether windows can be shown, makes the QApplication where one is needed and shows the
 * centred message box. NovaAplicacao creates the application and then calls CarregarTraducoesQt,
 * which needs an existing instance to own the translator. AplicacaoTemporaria goes the same way,
 * but only when there is no application yet and HaDesktop finds a display.
 */
#include "platform/ui/tela.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QScreen>
#include <QThread>
#include <QTranslator>
#include <cstdlib>

namespace platform::ui {

bool HaDesktop() {
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    // A variable that is set but empty counts as no display.
    return (x && *x) || (w && *w);
}

bool JanelasDisponiveis() {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    // Widgets may be used only in the application's thread, so other threads get false, as does a
    // process with a plain QCoreApplication.
    return app && QThread::currentThread() == app->thread();
}

AplicacaoTemporaria::AplicacaoTemporaria() {
    if (QCoreApplication::instance() || !HaDesktop()) return;
    // Qt keeps pointers to argc and argv for the application's life.
    static int argc = 1;
    static char nome[] = "tovrin";
    static char* argv[] = {nome, nullptr};
    app_ = NovaAplicacao(argc, argv);
}

std::unique_ptr<QApplication> NovaAplicacao(int& argc, char** argv) {
    auto app = std::make_unique<QApplication>(argc, argv);
    CarregarTraducoesQt();
    return app;
}

bool CarregarTraducoesQt() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return false;
    auto traducao = std::make_unique<QTranslator>();
    if (!traducao->load(QString::fromUtf8("qtbase_pt_BR"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    // Owned by the application from here on, which drops it when it goes.
    traducao->setParent(app);
    return QCoreApplication::installTranslator(traducao.release());
}

AplicacaoTemporaria::~AplicacaoTemporaria() = default;

void MostrarMensagem(const std::string& titulo, const std::string& texto, bool erro) {
    QMessageBox caixa(erro ? QMessageBox::Critical : QMessageBox::Information,
                      QString::fromStdString(titulo), QString::fromStdString(texto),
                      QMessageBox::Ok);
    // The size is settled before the box is shown, so the rectangle centred below is close to the
    // final one.
    caixa.adjustSize();
    if (QScreen* tela = QGuiApplication::primaryScreen()) {
        QRect r = caixa.frameGeometry();
        r.moveCenter(tela->availableGeometry().center());
        caixa.move(r.topLeft());
    }
    caixa.exec();
}

}  // namespace platform::ui

#include "tests/support/aplicacao_qt.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <memory>

#include "platform/ui/tela.h"

namespace testes {

namespace {

std::unique_ptr<QApplication>& Aplicacao() {
    static std::unique_ptr<QApplication> app;
    return app;
}

class AmbienteQt : public ::testing::Environment {
  public:
    void TearDown() override { Aplicacao().reset(); }
};

[[maybe_unused]] ::testing::Environment* const kAmbienteQt =
    ::testing::AddGlobalTestEnvironment(new AmbienteQt);  // owned by GoogleTest

void procurar(std::shared_ptr<std::function<void(QWidget*)>> agir,
              std::shared_ptr<QElapsedTimer> relogio, int msMaximo) {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal->isVisible()) {
        (*agir)(modal);
        return;
    }
    if (relogio->elapsed() > msMaximo) {
        ADD_FAILURE() << "nenhuma janela modal abriu";
        return;
    }
    QTimer::singleShot(10, [agir, relogio, msMaximo] { procurar(agir, relogio, msMaximo); });
}

}  // namespace

void GarantirQApplication() {
    static int argc = 1;
    static char nome[] = "tovrin_teste";
    static char* argv[] = {nome, nullptr};
    if (Aplicacao()) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // As the programs make theirs: Qt's own texts in Portuguese.
    Aplicacao() = platform::ui::NovaAplicacao(argc, argv);
}

void AoAbrirJanelaModal(std::function<void(QWidget*)> agir, int msMaximo) {
    auto relogio = std::make_shared<QElapsedTimer>();
    relogio->start();
    auto f = std::make_shared<std::function<void(QWidget*)>>(std::move(agir));
    QTimer::singleShot(0, [f, relogio, msMaximo] { procurar(f, relogio, msMaximo); });
}

void SalvarDoPreviewAoAbrir(const std::string& arquivo, std::string& titulo) {
    GarantirQApplication();
    AoAbrirJanelaModal([&arquivo, &titulo](QWidget* preview) {
        titulo = preview->windowTitle().toStdString();
        AoAbrirJanelaModal([&arquivo](QWidget* m) {
            auto* dialogo = qobject_cast<QFileDialog*>(m);
            ASSERT_NE(dialogo, nullptr) << m->metaObject()->className();
            dialogo->selectFile(QString::fromStdString(arquivo));
            QMetaObject::invokeMethod(dialogo, "accept");
        });
        auto* salvar = preview->findChild<QPushButton*>("btSalvarPDF");
        ASSERT_NE(salvar, nullptr);
        salvar->click();
        preview->findChild<QPushButton*>("btFechar")->click();
    });
}

}  // namespace testes

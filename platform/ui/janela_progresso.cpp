#include "platform/ui/janela_progresso.h"

#include <QCoreApplication>
#include <QProgressDialog>
#include <memory>
#include <string>

#include "platform/report/relatorio.h"
#include "platform/ui/tela.h"

namespace platform::ui {

namespace {

class JanelaProgresso : public report::ProgressoPreparo {
  public:
    explicit JanelaProgresso(const std::string& titulo) {
        janela_.setObjectName("janelaProgresso");
        janela_.setWindowTitle(QString::fromStdString(titulo.empty() ? "Relatório" : titulo));
        janela_.setCancelButton(nullptr);  // a preparation cannot stop halfway
        janela_.setRange(0, 0);            // the page count is known only at the end
        janela_.setMinimumDuration(0);
        janela_.setAutoClose(false);
        janela_.setAutoReset(false);
        janela_.setWindowModality(Qt::ApplicationModal);
        janela_.show();
    }

    void Pagina(int numero) override {
        janela_.setLabelText(
            QString::fromStdString("Preparando página " + std::to_string(numero) + "..."));
        // Paints the window; clicks and keys wait for the end of the preparation.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }

  private:
    QProgressDialog janela_;
};

}  // namespace

void InstalarJanelaProgresso() {
    report::DefinirFabricaProgresso(
        [](const std::string& titulo) -> std::unique_ptr<report::ProgressoPreparo> {
            if (!JanelasDisponiveis()) return nullptr;
            return std::make_unique<JanelaProgresso>(titulo);
        });
}

}  // namespace platform::ui

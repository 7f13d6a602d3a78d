#pragma once
// When this process may show a window. Windows exist only in a program that
// made a QApplication (a desktop session, or the offscreen platform of the
// tests), and only on that application's thread: a printout that a worker
// thread renders never opens one and behaves as without a display.
#include <memory>
#include <string>

class QApplication;

namespace platform::ui {

// A desktop session: DISPLAY or WAYLAND_DISPLAY is set.
bool HaDesktop();

// A QApplication exists and this is its thread.
bool JanelasDisponiveis();

// For a program that runs without windows: a QApplication for the length of
// a scope, made only when none exists and a desktop does.
class AplicacaoTemporaria {
  public:
    AplicacaoTemporaria();
    ~AplicacaoTemporaria();
    AplicacaoTemporaria(const AplicacaoTemporaria&) = delete;
    AplicacaoTemporaria& operator=(const AplicacaoTemporaria&) = delete;
    // Whether windows can be shown now.
    bool Janelas() const { return JanelasDisponiveis(); }

  private:
    std::unique_ptr<QApplication> app_;
};

// A program's QApplication, with Qt's own texts (the file and print
// dialogs, the standard buttons) in Portuguese, as every window of ours is.
std::unique_ptr<QApplication> NovaAplicacao(int& argc, char** argv);
// Qt's Portuguese texts on the running application; false when Qt's
// translations are not installed (the texts then stay Qt's own).
bool CarregarTraducoesQt();

// A modal message box centred on the screen (an error's icon when `erro`).
void MostrarMensagem(const std::string& titulo, const std::string& texto, bool erro);

}  // namespace platform::ui

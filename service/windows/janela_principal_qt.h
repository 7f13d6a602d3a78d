#pragma once
// The desktop host: a hidden window, the tray icon and its menu.
#include <functional>
#include <memory>
#include <string>

#include "service/host/principal.h"

class QWidget;
class QLabel;
class QMenu;
class QAction;
class QSystemTrayIcon;
class QTimer;

namespace service {

class JanelaPrincipalQt : public IJanelaPrincipal {
  public:
    JanelaPrincipalQt();
    ~JanelaPrincipalQt() override;

    // Connects the menu and the timers to the window's handlers.
    void Conectar(TfrmPrincipal& frm);

    void MostrarMensagem(const std::string& texto) override;
    bool Confirmar(const std::string& texto, const std::string& titulo) override;
    void MostrarMenuAdmin(bool visivel) override;
    void DefinirJanelaVisivel(bool visivel) override;
    void DefinirIconeBandeja(int indice) override;
    void DefinirBalaoBandeja(const std::string& texto) override;
    void DefinirDicaBandeja(const std::string& texto) override;
    void ReexibirBandeja() override;
    void DefinirRotuloIP(const std::string& texto) override;
    void DefinirRotuloConexoes(const std::string& texto) override;
    void DefinirTitulo(const std::string& texto) override;
    void TerminarAplicacao() override;

    QWidget* Janela() const;
    QMenu* PopOpcoes() const;
    QAction* menuAdmin() const;
    QSystemTrayIcon* TIPrincipal() const;
    // Tests answer the confirmation instead of a modal box.
    std::function<bool(const std::string&)> respostaConfirmacao;
    // Opens the XML export window ("Gerar XML CNPJ/Mês"), when one is installed.
    static std::function<void(QWidget*)>& AbrirExportacaoXml();

  private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace service

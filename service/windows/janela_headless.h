#pragma once
// The host without a desktop: what the window would show becomes log lines.
#include <atomic>

#include "service/host/principal.h"

namespace service {

class JanelaHeadless : public IJanelaPrincipal {
  public:
    void MostrarMensagem(const std::string& texto) override;
    // Without an operator to ask, a stop request (signal) is its own answer.
    bool Confirmar(const std::string&, const std::string&) override { return true; }
    void MostrarMenuAdmin(bool) override {}
    void DefinirJanelaVisivel(bool) override {}
    void DefinirIconeBandeja(int) override {}
    void DefinirBalaoBandeja(const std::string&) override {}
    void DefinirDicaBandeja(const std::string& texto) override;
    void ReexibirBandeja() override {}
    void DefinirRotuloIP(const std::string& texto) override;
    void DefinirRotuloConexoes(const std::string&) override {}
    void DefinirTitulo(const std::string& texto) override;
    void TerminarAplicacao() override { terminar_ = true; }
    bool Terminar() const { return terminar_; }

  private:
    std::atomic<bool> terminar_{false};
};

}  // namespace service

#pragma once
// The update window of the "OFFLINE" start-up: asks the provider's API which
// version is current, downloads a newer installer with its detached signature,
// and starts it only when the signature verifies against the configured public
// key. Any failure leaves the running version in place and start-up goes on.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "service/core/enumeracoes.h"
#include "service/requests/api_provedor.h"

class QDialog;
class QLabel;
class QProgressBar;
class QTimer;
class QWidget;

namespace service {

// Versions as dotted numbers compared part by part (missing parts count as 0).
// A text that is not such a version is never newer, and nothing is newer than
// an unknown running version.
bool VersaoMaisNova(const std::string& oferecida, const std::string& atual);

// True when `assinatura` is a valid SHA-256 signature of the file's bytes by
// the PEM public key (RSA or EC). False for any failure.
bool AssinaturaValida(const std::string& arquivo, const std::string& assinatura,
                      const std::string& chavePublicaPem);

// Starts the program detached from this process, with an argument vector (no
// shell). Raises std::runtime_error when it cannot be started.
pid_t IniciarInstalador(const std::string& caminho, const std::vector<std::string>& argumentos);

struct ConfiguracaoAtualizacao {
    ConfiguracaoApiProvedor api;
    // Public key (PEM) that signs the installers: setting TOVRIN_CHAVE_ATUALIZACAO,
    // the PEM text itself or the path of a PEM file. Without it no installer runs.
    std::string chavePublica;
};
ConfiguracaoAtualizacao ConfigAtualizacao();

class TtelaVerificaUpdates {
  public:
    // Without a QApplication the check runs the same way without a window.
    explicit TtelaVerificaUpdates(QWidget* pai = nullptr,
                                  ConfiguracaoAtualizacao config = ConfigAtualizacao());
    ~TtelaVerificaUpdates();
    TtelaVerificaUpdates(const TtelaVerificaUpdates&) = delete;
    TtelaVerificaUpdates& operator=(const TtelaVerificaUpdates&) = delete;

    // Shows the window until the check ends; true when an installer was
    // started and the application must end.
    bool Executar();

    void FormCreate();
    void FormShow();
    void tmrUpdateTimer();
    bool VerificaAtualizacao();
    void BaixarAtualizacao(const std::string& URL);
    void ohttpWorkBegin(std::int64_t total);
    void ohttpWork(std::int64_t recebido);

    bool Terminar() const { return terminar_; }
    pid_t PidInstalador() const { return pidInstalador_; }

    std::string vPathSistema;  // the application folder
    std::string versaoAtual;   // the running program's file version
    TTipoTovrin modo;          // whose version element is read
    // How an error reaches the user (a message box; the log without a window).
    std::function<void(const std::string&)> mostrarMensagem;

    QDialog* Janela() const;
    QLabel* lbVerificaUpdate() const;
    QProgressBar* ggProgress() const;
    QTimer* tmrUpdate() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> d;
    ConfiguracaoAtualizacao config_;
    bool terminar_ = false;
    pid_t pidInstalador_ = -1;
};

// Runs the update window of the start-up; true when the application must end
// because an installer is being started.
bool ExecutarJanelaAtualizacao();

}  // namespace service

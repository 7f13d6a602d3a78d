#pragma once
// The service's host: the start-up sequence that brings up the database, the
// servers and the thread manager, the orderly stop, and what the operator sees
// (a tray icon and menu when a desktop is there, log lines otherwise).
#include <functional>
#include <memory>
#include <string>

#include "service/http/servidor_http.h"

namespace service {

// What the main window shows; the Qt window and the headless host implement it.
class IJanelaPrincipal {
  public:
    virtual ~IJanelaPrincipal() = default;
    virtual void MostrarMensagem(const std::string& texto) = 0;
    // Yes/No question; true for Yes.
    virtual bool Confirmar(const std::string& texto, const std::string& titulo) = 0;
    virtual void MostrarMenuAdmin(bool visivel) = 0;
    // Normal window shown (debugger or cloud mode) or hidden in the tray.
    virtual void DefinirJanelaVisivel(bool visivel) = 0;
    virtual void DefinirIconeBandeja(int indice) = 0;
    virtual void DefinirBalaoBandeja(const std::string& texto) = 0;
    virtual void DefinirDicaBandeja(const std::string& texto) = 0;
    virtual void ReexibirBandeja() = 0;
    virtual void DefinirRotuloIP(const std::string& texto) = 0;
    virtual void DefinirRotuloConexoes(const std::string& texto) = 0;
    virtual void DefinirTitulo(const std::string& texto) = 0;
    // Ends the message loop once the current handler returns.
    virtual void TerminarAplicacao() = 0;
};

// What the window needs of the thread manager.
class IGerenciadorThreads {
  public:
    virtual ~IGerenciadorThreads() = default;
    virtual void Terminate() = 0;
    // True only after every queue loop and every worker has finished.
    virtual bool Finalizada() const = 0;
};

// What the window needs of the socket server of the cloud modes.
class IServidorSocket {
  public:
    virtual ~IServidorSocket() = default;
    virtual void IniciaServidor() = 0;
    virtual void FinalizaServidor() = 0;
};

// Factories of the parts that plug into the start-up; unset ones are skipped.
struct FabricasComponentes {
    std::function<std::unique_ptr<IGerenciadorThreads>()> criarGerenciadorThreads;
    std::function<std::unique_ptr<IServidorSocket>()> criarServidorSocket;
    // Opens and releases one database connection (the document repository's creation).
    std::function<void()> testeConexao;
};
FabricasComponentes& ComponentesServico();

class TfrmPrincipal {
  public:
    explicit TfrmPrincipal(IJanelaPrincipal& janela);
    ~TfrmPrincipal();

    // The start-up sequence; false when the application is terminating.
    bool FormCreate();
    bool AguardaBancoDados();
    void FormClose();

    // "Finalizar Serviço": asks, and closes the service on Yes. True when closed.
    bool teste1Click();
    void AtivarDebugtxtAutorizao1Click();
    void DesativarDebugtxtAutorizao1Click();
    void AtivarLogSQL1Click();
    void DesativarLogSQL1Click();
    void tmrConexoesTimer();
    void tmrLimpaMemoriaTimer();
    void LimpaMemoria();

    bool Terminando() const { return terminando_; }
    TServidorHttp* servHttp() const { return servHttp_.get(); }
    IGerenciadorThreads* vThread() const { return vThread_.get(); }

  private:
    void terminar();
    IJanelaPrincipal& janela_;
    std::unique_ptr<TServidorHttp> servHttp_;
    std::unique_ptr<IServidorSocket> servSock_;
    std::unique_ptr<IGerenciadorThreads> vThread_;
    bool terminando_ = false;
    bool fechada_ = false;
};

// Port of the Firebird server the start-up waits for: the one named by the
// "Firebird_Pooled" definition, 3050 when it names none.
int PortaServidorBanco();
// True when something accepts TCP connections on 127.0.0.1:porta.
bool ServidorBancoDisponivel(int porta);

}  // namespace service

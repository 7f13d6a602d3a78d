#pragma once
// The cloud server's end of the socket link with the terminals' connectors,
// and the message framing both ends share. Socket events run on the server's
// own io_context thread, one at a time; sends may come from any thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/db/conexao.h"
#include "service/host/principal.h"

namespace service {

// Splits what one connection receives into messages ended by TerminadorMsgSock.
// Complete messages come out at once, several per read when they arrived
// together; a remainder without its terminator waits for the next reads.
// Each Tentativa() (one every 100 ms while something waits) counts one retry;
// after kTentativasMsgSock retries the remainder is dropped.
class QuadroMensagensSock {
  public:
    static constexpr int kTentativasMsgSock = 10;

    // The messages completed by `dados` (wire text), terminators removed.
    std::vector<std::string> Receber(const std::string& dados);
    // One retry of the waiting remainder; true when it was dropped now.
    bool Tentativa();
    bool Aguardando() const { return !pendente_.empty(); }
    long long Descartadas() const { return descartadas_; }

  private:
    std::string pendente_;
    int tentativas_ = 0;
    long long descartadas_ = 0;
};

// Wire form of one message: Windows-1252, every terminator the text holds removed,
// one terminator at the end.
std::string MensagemSockParaEnvio(const std::string& textoUtf8);
// Text of a received message (terminators already removed) in UTF-8.
std::string MensagemSockRecebida(const std::string& textoAnsi);

// The socket port of the mode: TOVRIN_PORTA_SOCKET when set, else 58091 in
// "SERVER" and the connector's production mode, 58191 in "SERVER_TESTES" and staging.
int PortaSocketDoModo();

class TSocketServer : public IServidorSocket {
  public:
    // Asks the system for any free port (tests).
    static constexpr int kPortaQualquer = -1;

    // Repositories on `conexoes` when given, else on the data module's pool.
    // `porta` 0 is the mode's port (PortaSocketDoModo).
    // `intervaloTentativa` is the pause between the retries of an incomplete message.
    explicit TSocketServer(
        platform::db::GerenciadorConexoes* conexoes = nullptr, int porta = 0,
        std::chrono::milliseconds intervaloTentativa = std::chrono::milliseconds(100));
    ~TSocketServer() override;
    TSocketServer(const TSocketServer&) = delete;
    TSocketServer& operator=(const TSocketServer&) = delete;

    // Listens on all interfaces and installs the send-to-terminal function of
    // the request manager. Raises when the port cannot be bound.
    void IniciaServidor() override;
    // Closes every connection and the listener; the send-to-terminal function goes.
    void FinalizaServidor() override;
    // The port listened on (useful when 0 asked for any).
    int Porta() const { return porta_; }

    // Sends to the terminal of that id; a terminal not connected gets nothing.
    void ServerEnviaClientTerminal(const std::string& Terminal, const std::string& Texto);
    // Sends to the connection of that handle; an unknown handle gets nothing.
    void ServerEnviaClient(long long Handle, const std::string& Texto);
    // A terminal's message (UTF-8, terminator removed) received on `Handle`; the answer or "".
    std::string GerenciaFuncoesServer(const std::string& Req, long long Handle);

    // Counters for the status view and tests.
    long long MensagensTratadas() const { return tratadas_; }
    long long MensagensDescartadas() const { return descartadas_; }
    int ConexoesAtivas() const;

    struct Implementacao;

  private:
    void ServerDesconectaClient(long long Handle);
    void ServerError(long long Handle, int codigo);

    platform::db::GerenciadorConexoes* conexoes_;
    int portaPedida_;
    std::atomic<int> porta_{0};
    std::chrono::milliseconds intervaloTentativa_;
    std::atomic<long long> tratadas_{0};
    std::atomic<long long> descartadas_{0};
    std::unique_ptr<Implementacao> impl_;
};

// The factory the start-up uses in the cloud modes (port of the mode).
std::unique_ptr<IServidorSocket> CriarServidorSocket();

}  // namespace service

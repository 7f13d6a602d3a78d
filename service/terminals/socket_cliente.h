#pragma once
// The connector's end of the socket link: one connection to the cloud server,
// its login state, and the handling of what the server sends. Socket events
// and the reconnect timer run on the client's own io_context thread.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "platform/db/conexao.h"
#include "platform/util/data_hora.h"
#include "service/core/enumeracoes.h"

namespace service {

class TSocketClient {
  public:
    // Host and port of the mode's cloud endpoint unless given; repositories on
    // `conexoes` when given, else on the data module's pool. The socket stays
    // inactive until IniciaClient or the first reconnect tick.
    explicit TSocketClient(
        platform::db::GerenciadorConexoes* conexoes = nullptr, const std::string& host = "",
        int porta = 0,
        std::chrono::milliseconds intervaloReconexao = std::chrono::milliseconds(5000),
        std::chrono::milliseconds intervaloTentativa = std::chrono::milliseconds(100));
    ~TSocketClient();
    TSocketClient(const TSocketClient&) = delete;
    TSocketClient& operator=(const TSocketClient&) = delete;

    // Drops the connection, if any, and connects anew.
    void IniciaClient();
    void FinalizaClient();
    void Ping();
    void Login(const std::string& IDTerminal, const std::string& Nome_PC,
               const std::string& IPTerminal);
    // Every connect then sends this login (the connector's start-up sets it).
    void DefinirLoginAutomatico(const std::string& IDTerminal, const std::string& Nome_PC,
                                const std::string& IPTerminal);
    void ClientEnviaServer(const std::string& Texto);

    TConexaoCloud GetStatusConectadoServer() const;
    // Also opens the send-to-server queue while authenticated and closes it otherwise.
    void SetStatusConectadoServer(TConexaoCloud Status);

    // A message of the server (UTF-8, terminator removed); the answer or "".
    std::string GerenciaFuncoesClient(const std::string& Req);

    platform::TDateTime Ult_conexao_Sock() const;
    long long MensagensTratadas() const { return tratadas_; }
    long long MensagensDescartadas() const { return descartadas_; }

    struct Implementacao;

  private:
    void ClientConectaServer();
    void ClientDesconectaServer();
    void ClientErro(int codigo);
    void tmrReconectaTimer();
    void armarReconexao();

    platform::db::GerenciadorConexoes* conexoes_;
    std::string host_;
    int porta_;
    std::chrono::milliseconds intervaloReconexao_;
    std::chrono::milliseconds intervaloTentativa_;
    mutable std::mutex mtxUlt_;
    platform::TDateTime ultConexao_ = 0;
    TConexaoCloud StatusCloud = TConexaoCloud::tccDesconectado;
    std::atomic<long long> tratadas_{0};
    std::atomic<long long> descartadas_{0};
    std::mutex mtxLogin_;
    std::string loginId_, loginNome_, loginIp_;
    std::unique_ptr<Implementacao> impl_;
};

}  // namespace service

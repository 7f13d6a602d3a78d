/*
 * Keeps one TCP link to the server alive, logs in over it and answers what arrives. Public calls
 * post their work to a single io_context thread, which alone touches the socket, the write queue
 * and the timers, so these need no lock; the status, the login data and the last-use time have
 * their own mutexes. A connect starts the login, the login answer sets the status, and the status
 * opens or closes the send-to-server queue. When the link is lost the status returns to
 * disconnected and the reconnect timer starts over. A generation number lets completions of an
 * abandoned connection be recognised and dropped.
 */
#include "service/terminals/socket_cliente.h"

#include <array>
#include <boost/asio.hpp>
#include <deque>
#include <optional>
#include <thread>

#include "platform/util/log.h"
#include "service/core/dm_gerencia_filas.h"
#include "service/core/svc_dfe_util.h"
#include "service/repositories/repositorio_docs_fiscais.h"
#include "service/requests/gerenciador_requisicao.h"
#include "service/requests/processamento_documento.h"
#include "service/terminals/socket_servidor.h"
#include "service/text/requisicao_texto.h"
#include "service/text/texto_ascii.h"
#include "service/text/xml_texto.h"

namespace service {

namespace asio = boost::asio;
using asio::ip::tcp;

// State of the io thread. Apart from the setup in the constructor and the teardown in the
// destructor, it is reached through handlers that run on that thread.
struct TSocketClient::Implementacao {
    asio::io_context io;
    // Keeps io.run() from returning while no timer or socket operation is pending; it is released
    // when the client is destroyed.
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> trabalho;
    std::thread thread;
    asio::steady_timer reconecta{io};
    // Touched only on the io thread.
    std::unique_ptr<tcp::socket> socket;
    // Goes up by one at every IniciaClient and FinalizaClient. A handler captures the value of its
    // connection: one started under 3 that completes when the value is 4 returns without touching
    // the new socket or queue.
    long long geracao = 0;  // which connection a late completion belongs to
    // Collects the bytes read until they form whole messages; replaced on a new connection so that
    // half a message of the old one cannot be joined to the new stream.
    QuadroMensagensSock quadro;
    asio::steady_timer tentativa{io};
    // True while the retry timer has a wait pending, so that several incomplete reads do not arm
    // it twice.
    bool tentativaArmada = false;
    // Texts waiting to be written. The front one must stay in place until its write completes,
    // because async_write reads straight from that string.
    std::deque<std::string> fila;
    // True while a write chain is running; a second async_write on the same socket could
    // interleave the bytes of two messages.
    bool escrevendo = false;
    std::array<char, 65536> buffer{};
};

namespace {

// A configured SAT counts as authenticated too, so moving between these two states leaves the send
// queue open.
bool autenticado(TConexaoCloud s) {
    return s == TConexaoCloud::tccAutenticado || s == TConexaoCloud::tccSatConfigurado;
}

}  // namespace

TSocketClient::TSocketClient(platform::db::GerenciadorConexoes* conexoes, const std::string& host,
                             int porta, std::chrono::milliseconds intervaloReconexao,
                             std::chrono::milliseconds intervaloTentativa)
    : conexoes_(conexoes),
      host_(host.empty() ? IPServidor : host),
      porta_(porta > 0 ? porta : PortaSocketDoModo()),
      intervaloReconexao_(intervaloReconexao),
      intervaloTentativa_(intervaloTentativa),
      impl_(std::make_unique<Implementacao>()) {
    // The work guard is set before the thread starts, otherwise run() could find nothing to do and
    // end the thread at once.
    Implementacao& im = *impl_;
    im.trabalho.emplace(im.io.get_executor());
    if (DataModuleCriado()) dmGerenciaFilas().clientSock = this;
    // The first tick comes one interval after creation.
    asio::post(im.io, [this] { armarReconexao(); });
    im.thread = std::thread([&im] {
        // An exception thrown by a handler leaves run(), which may simply be called again; the
        // loop logs it and goes on. A normal return means the context was stopped or ran out of
        // work, and ends the thread.
        for (;;) {
            try {
                im.io.run();
                break;
            } catch (const std::exception& e) {
                platform::LogErro(std::string("Link com o servidor: ") + e.what());
            }
        }
    });
}

// Handlers hold a plain pointer to this object, so the thread has to be joined before any member
// is destroyed. Timers and socket are closed on the io thread, where they are used.
TSocketClient::~TSocketClient() {
    Implementacao& im = *impl_;
    asio::post(im.io, [&im] {
        boost::system::error_code ig;
        im.reconecta.cancel();
        im.tentativa.cancel();
        if (im.socket) im.socket->close(ig);
        im.io.stop();
    });
    im.trabalho.reset();
    if (im.thread.joinable()) im.thread.join();
    // Only now can no late login answer install this client again.
    DefinirEnvioServidor({});
    // Another client may have registered itself since, and its pointer must stay.
    if (DataModuleCriado() && dmGerenciaFilas().clientSock == this)
        dmGerenciaFilas().clientSock = nullptr;
}

void TSocketClient::armarReconexao() {
    Implementacao& im = *impl_;
    im.reconecta.expires_after(intervaloReconexao_);
    im.reconecta.async_wait([this](const boost::system::error_code& ec) {
        // A cancelled wait arrives with an error and does not arm the timer again, which is how
        // the cycle ends.
        if (!ec) tmrReconectaTimer();
    });
}

void TSocketClient::tmrReconectaTimer() {
    Implementacao& im = *impl_;
    // Both conditions are needed: while a connect is in progress the status is still disconnected
    // but the socket already exists, and starting again would abort that attempt. A refused login
    // has another status and is not retried here.
    if (GetStatusConectadoServer() == TConexaoCloud::tccDesconectado && im.socket == nullptr)
        IniciaClient();
    armarReconexao();
}

void TSocketClient::IniciaClient() {
    Implementacao& im = *impl_;
    // The whole restart runs as one handler, so no other handler sees a closed socket beside a
    // queue that still has entries. Messages still queued for the old connection are dropped.
    asio::post(im.io, [this, &im] {
        boost::system::error_code ig;
        if (im.socket) im.socket->close(ig);
        im.fila.clear();
        im.escrevendo = false;
        im.quadro = QuadroMensagensSock();
        // Raised before the new socket is created, so completions of the closed one already carry
        // an outdated number.
        const long long geracao = ++im.geracao;
        im.socket = std::make_unique<tcp::socket>(im.io);
        tcp::resolver resolvedor(im.io);
        boost::system::error_code ec;
        // This lookup blocks the io thread until it answers. On failure the socket is released
        // again, because the timer reconnects only when there is none.
        auto pontos = resolvedor.resolve(host_, std::to_string(porta_), ec);
        if (ec) {
            im.socket.reset();
            ClientErro(ec.value());
            return;
        }
        // Tries the resolved endpoints in turn and reports an error only when none of them
        // accepts.
        asio::async_connect(
            *im.socket, pontos,
            [this, &im, geracao](const boost::system::error_code& e, const tcp::endpoint&) {
                if (geracao != im.geracao) return;
                if (e) {
                    im.socket.reset();
                    ClientErro(e == asio::error::connection_refused ? 10061
                               : e == asio::error::timed_out        ? 10060
                                                                    : e.value());
                    return;
                }
                ClientConectaServer();
                // The read loop is a function that starts itself again after each read. It holds
                // only a weak pointer to itself, since a strong one would form a cycle and never
                // be freed; the pending handler carries the strong pointer, so the loop lives
                // exactly as long as a read is outstanding.
                auto ler = std::make_shared<std::function<void()>>();
                std::weak_ptr<std::function<void()>> fraco = ler;
                *ler = [this, &im, geracao, fraco] {
                    auto eu = fraco.lock();
                    im.socket->async_read_some(
                        asio::buffer(im.buffer),
                        [this, &im, geracao, eu](const boost::system::error_code& ec,
                                                 std::size_t n) {
                            if (geracao != im.geracao) return;
                            if (ec) {
                                boost::system::error_code ig;
                                if (im.socket) im.socket->close(ig);
                                im.socket.reset();
                                // An aborted read comes from closing the socket on this side and
                                // reports nothing. End of stream is the other side closing
                                // normally, which skips ClientErro but still counts as a
                                // disconnect.
                                if (ec != asio::error::operation_aborted) {
                                    if (ec != asio::error::eof) ClientErro(ec.value());
                                    ClientDesconectaServer();
                                }
                                return;
                            }
                            // ClientRecebeMsgServer: every message this read completed, in order.
                            for (const std::string& bruta :
                                 im.quadro.Receber(std::string(im.buffer.data(), n))) {
                                ++tratadas_;
                                std::string resposta;
                                // Caught for each message, so one that fails does not stop those
                                // after it or the read loop. The answer is then empty and nothing
                                // is sent.
                                try {
                                    resposta = GerenciaFuncoesClient(MensagemSockRecebida(bruta));
                                } catch (const std::exception& e) {
                                    platform::LogErro(std::string("Mensagem do servidor: ") +
                                                      e.what());
                                }
                                if (!resposta.empty()) ClientEnviaServer(resposta);
                            }
                            // Bytes of an unfinished message are left over. A timer then calls
                            // Tentativa at each interval until nothing is waiting, so the wait
                            // does not depend on another read; each call that returns true adds
                            // one to the discarded count.
                            if (im.quadro.Aguardando() && !im.tentativaArmada) {
                                im.tentativaArmada = true;
                                auto armar = std::make_shared<std::function<void()>>();
                                std::weak_ptr<std::function<void()>> af = armar;
                                *armar = [this, &im, geracao, af] {
                                    auto a = af.lock();
                                    im.tentativa.expires_after(intervaloTentativa_);
                                    im.tentativa.async_wait(
                                        [this, &im, geracao,
                                         a](const boost::system::error_code& e) {
                                            // A cancelled timer or one of an earlier connection
                                            // only clears the flag, leaving the current buffer
                                            // alone.
                                            if (e || geracao != im.geracao) {
                                                im.tentativaArmada = false;
                                                return;
                                            }
                                            if (im.quadro.Tentativa()) ++descartadas_;
                                            if (im.quadro.Aguardando())
                                                (*a)();
                                            else
                                                im.tentativaArmada = false;
                                        });
                                };
                                (*armar)();
                            }
                            (*eu)();
                        });
                };
                (*ler)();
            });
    });
}

// The generation goes up first, so the read that this close aborts returns early. The reconnect
// timer is not stopped: its next tick finds no socket and a disconnected status, and connects
// again.
void TSocketClient::FinalizaClient() {
    Implementacao& im = *impl_;
    asio::post(im.io, [this, &im] {
        ++im.geracao;
        boost::system::error_code ig;
        if (im.socket) im.socket->close(ig);
        im.socket.reset();
        im.fila.clear();
        im.escrevendo = false;
        ClientDesconectaServer();
    });
}

void TSocketClient::ClientConectaServer() {
    SetStatusConectadoServer(TConexaoCloud::tccConectado);
    // Copied out so that the lock is not held while the login is built and sent. Without an
    // automatic login the status simply stays at connected.
    std::string id, nome, ip;
    {
        std::lock_guard lk(mtxLogin_);
        id = loginId_;
        nome = loginNome_;
        ip = loginIp_;
    }
    if (!id.empty()) Login(id, nome, ip);
}

void TSocketClient::ClientDesconectaServer() {
    SetStatusConectadoServer(TConexaoCloud::tccDesconectado);
}

void TSocketClient::ClientErro(int codigo) {
    // Every error is handled here; a connection an error ended counts as lost
    // whatever its code, so that the timer connects again.
    (void)codigo;
    SetStatusConectadoServer(TConexaoCloud::tccDesconectado);
}

void TSocketClient::DefinirLoginAutomatico(const std::string& IDTerminal,
                                           const std::string& Nome_PC,
                                           const std::string& IPTerminal) {
    std::lock_guard lk(mtxLogin_);
    loginId_ = IDTerminal;
    loginNome_ = Nome_PC;
    loginIp_ = IPTerminal;
}

void TSocketClient::Login(const std::string& IDTerminal, const std::string& Nome_PC,
                          const std::string& IPTerminal) {
    TDocumentoFiscalXML registro;
    registro.Acao = tAcao::taLogin;
    registro.vDadosTerminal.id_terminal = IDTerminal;
    registro.vDadosTerminal.Nome_terminal = Nome_PC;
    registro.vDadosTerminal.ip_terminal = IPTerminal;
    const std::string texto =
        TDecodificadorRequisicao().GeraXmlReqTerminal(registro, tAcao::taLogin);
    // Set before the message leaves. If it were set afterwards, a quick answer could be handled
    // first and its result overwritten by "authenticating".
    SetStatusConectadoServer(TConexaoCloud::tccAutenticando);
    ClientEnviaServer(texto);
}

void TSocketClient::Ping() {
    TDocumentoFiscalXML registro;
    registro.Acao = tAcao::taPing;
    ClientEnviaServer(TDecodificadorRequisicao().GeraXmlReqTerminal(registro, tAcao::taPing));
}

// Callable from any thread. The text is converted in the caller's thread and queued on the io
// thread; with no socket it is dropped there without notice to the caller. The last-use time is
// therefore that of the request to send, not of a completed write.
void TSocketClient::ClientEnviaServer(const std::string& Texto) {
    std::lock_guard lk(csClientEnviaSock);
    Implementacao& im = *impl_;
    auto dados = std::make_shared<std::string>(MensagemSockParaEnvio(Texto));
    asio::post(im.io, [&im, dados] {
        if (!im.socket) return;
        im.fila.push_back(std::move(*dados));
        // The running chain picks the new text up when it reaches it, so order is that of the
        // queue.
        if (im.escrevendo) return;
        auto escrever = std::make_shared<std::function<void()>>();
        std::weak_ptr<std::function<void()>> fraco = escrever;
        const long long geracao = im.geracao;
        *escrever = [&im, fraco, geracao] {
            if (im.fila.empty() || !im.socket || geracao != im.geracao) {
                im.escrevendo = false;
                return;
            }
            im.escrevendo = true;
            auto f = fraco.lock();
            asio::async_write(*im.socket, asio::buffer(im.fila.front()),
                              [&im, f, geracao](const boost::system::error_code& ec, std::size_t) {
                                  // The queue may by now belong to a new connection, so it must
                                  // not be popped for a write of the old one.
                                  if (geracao != im.geracao) return;
                                  if (ec) {
                                      im.fila.clear();
                                      im.escrevendo = false;
                                      return;
                                  }
                                  im.fila.pop_front();
                                  (*f)();
                              });
        };
        (*escrever)();
    });
    std::lock_guard lu(mtxUlt_);
    ultConexao_ = platform::Now();
}

platform::TDateTime TSocketClient::Ult_conexao_Sock() const {
    std::lock_guard lk(mtxUlt_);
    return ultConexao_;
}

TConexaoCloud TSocketClient::GetStatusConectadoServer() const {
    std::lock_guard lk(csStatusLogin);
    return StatusCloud;
}

void TSocketClient::SetStatusConectadoServer(TConexaoCloud Status) {
    std::lock_guard lk(csStatusLogin);
    // The send function is installed or removed only when the authenticated state changes. From
    // authenticated to SAT configured nothing is done; from authenticated to disconnected it is
    // removed.
    const bool antes = autenticado(StatusCloud);
    StatusCloud = Status;
    if (autenticado(Status) && !antes)
        DefinirEnvioServidor([this](const std::string& texto) { ClientEnviaServer(texto); });
    else if (!autenticado(Status) && antes)
        DefinirEnvioServidor({});
}

// Turns one message into its answer, where "" means that nothing is sent back. Text that is not
// well structured is ignored, as are actions without a case below.
std::string TSocketClient::GerenciaFuncoesClient(const std::string& Req) {
    if (!TestaEstruturaXML(Req)) return "";
    TGerenciadorRequisicao g(conexoes_);
    auto doc = g.decodificador.decodificarDocFiscalReq("application/xml", Req, false,
                                                       tAcao::taServerEnviaClient);
    switch (doc->Acao) {
        case tAcao::taEnvio:
        case tAcao::taCancelamento: {
            const std::string situacao = LerValorRequisicao(Req, "situacao");
            if (IguaisIgnorandoCaixa(situacao, "SINCRONIZADO")) {
                // Only a row of ours that was sent to the server for that server row.
                auto linha = g.RepoNotas().GetDocFiscalBD(doc->id_client);
                // All three must hold. For a row in "C" with server id 10, an answer naming server
                // row 110 is refused and logged, and so is one for a row still in "A".
                if (linha->DadosDoc.front()->id_Controle > 0 &&
                    linha->Status_Processamento == "C" && linha->id_server == doc->id_server)
                    g.RepoNotas().marcaDocSincronizado(doc->id_client);
                else
                    platform::LogErro("Sincronização recusada para o documento " +
                                      std::to_string(doc->id_client));
                return "";
            }
            // The server's answers carry a situation; only a forwarded document has none.
            if (!situacao.empty()) {
                platform::LogErro("Servidor respondeu " + situacao + " ao documento " +
                                  std::to_string(doc->id_client) + ": " +
                                  LerValorRequisicao(Req, "mensagem"));
                return "";
            }
            TDadosDocFiscail& item = *doc->DadosDoc.front();
            // A document that could not be decoded is answered with its error and not stored.
            if (!item.erro.empty()) return g.decodificador.GeraXmlRespostaTerminal(*doc, doc->Acao);
            // A document the server sends again is queued once.
            const int idServidor = item.id_Controle;
            std::optional<platform::db::Linha> existente;
            if (idServidor > 0)
                existente = g.RepoNotas().Conexao().ConsultarPrimeira(
                    "SELECT ID_DOCUMENTO FROM DOCUMENTO WHERE ID_SERVER = :ID_SERVER",
                    platform::db::Parametros().Inteiro("ID_SERVER", idServidor));
            // A repeat takes the number of the row stored the first time, so the server gets the
            // same local number again.
            if (existente)
                item.id_Controle = static_cast<int>(existente->Inteiro("ID_DOCUMENTO"));
            else
                g.RepoNotas().registrarRequisicao(*doc);
            return g.decodificador.GeraXmlRespostaTerminal(*doc, doc->Acao);
        }
        case tAcao::taConfiguraSAT:
            return g.RequisicaoConfiguraSat(doc->cnpj_SH, Req);
        case tAcao::taLogin:
            // The outcome of the login is itself the new status, so an accepted one opens the
            // send-to-server queue here.
            SetStatusConectadoServer(g.RegistraDadosLogin(*doc));
            return "";
        default:
            return "";
    }
}

}  // namespace service

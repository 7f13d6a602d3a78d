/*
 * Runs the server side of a framed text link over TCP. One thread runs the io_context and does all
 * socket work; it cuts the received bytes into messages, passes each to GerenciaFuncoesServer and
 * queues any answer for writing. Sends from other threads are posted to that thread, so the
 * connection map needs no lock, while csServerEnviaSock guards the pointer to the running state.
 * Which terminal a message comes from is decided by the login recorded for its connection, and
 * what the message claims is checked against that. IniciaServidor must run before anything can be
 * sent, and FinalizaServidor joins the thread before the state is freed.
 */
#include "service/terminals/socket_servidor.h"

#include <array>
#include <boost/asio.hpp>
#include <cctype>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>

#include "platform/util/ambiente.h"
#include "platform/util/caminhos.h"
#include "platform/util/formatos.h"
#include "platform/util/log.h"
#include "service/core/arquivos_doc.h"
#include "service/core/lista_terminais.h"
#include "service/core/svc_dfe_util.h"
#include "service/repositories/repositorio_docs_fiscais.h"
#include "service/repositories/repositorio_terminais.h"
#include "service/requests/gerenciador_requisicao.h"
#include "service/text/requisicao_texto.h"
#include "service/text/texto_ascii.h"
#include "service/text/xml_texto.h"

namespace service {

namespace asio = boost::asio;
using asio::ip::tcp;

// ---- framing ----------------------------------------------------------------

std::vector<std::string> QuadroMensagensSock::Receber(const std::string& dados) {
    std::vector<std::string> mensagens;
    if (dados.empty()) return mensagens;
    // The search runs over the old remainder plus the new bytes, so a terminator split between two
    // reads is still found.
    pendente_ += dados;
    const std::string terminador = TerminadorMsgSock;
    std::size_t inicio = 0;
    // With T as the terminator, "AB" T T "C" gives one message, "AB": the second T closes an empty
    // piece, which is skipped, and "C" stays in pendente_ for the next read.
    for (std::size_t fim = pendente_.find(terminador); fim != std::string::npos;
         fim = pendente_.find(terminador, inicio)) {
        if (fim > inicio) mensagens.push_back(pendente_.substr(inicio, fim - inicio));
        inicio = fim + terminador.size();
    }
    if (inicio > 0) {
        // A new message starts its own count of retries.
        pendente_.erase(0, inicio);
        tentativas_ = 0;
    }
    return mensagens;
}

// The first nine calls only count; the tenth drops the remainder. At the default pause of 100 ms,
// an unfinished message has about one second, and bytes that arrive without a terminator do not
// restart the count.
bool QuadroMensagensSock::Tentativa() {
    if (pendente_.empty()) return false;
    if (++tentativas_ < kTentativasMsgSock) return false;
    pendente_.clear();
    tentativas_ = 0;
    ++descartadas_;
    return true;
}

// Conversion comes first, so the terminator is searched for in the very bytes that will be sent.
std::string MensagemSockParaEnvio(const std::string& textoUtf8) {
    // A payload must not end its own frame early.
    return SubstituirTudo(Utf8ParaAnsi(textoUtf8), TerminadorMsgSock, "") + TerminadorMsgSock;
}

std::string MensagemSockRecebida(const std::string& textoAnsi) {
    return AnsiParaUtf8(textoAnsi);
}

// The environment variable wins over the mode, and text that is not a number counts as 0.
// IniciaServidor binds whatever is returned here, and binding port 0 lets the system choose a free
// one.
int PortaSocketDoModo() {
    const std::string v = platform::ValorAmbiente("TOVRIN_PORTA_SOCKET");
    if (!v.empty()) return platform::StrToIntDef(v, 0);
    switch (getTipoTovrin()) {
        case TTipoTovrin::ttvServer:
        case TTipoTovrin::ttvClientProducao:
            return 58091;
        case TTipoTovrin::ttvServerTestes:
        case TTipoTovrin::ttvClientStaging:
            return 58191;
        default:
            return 0;
    }
}

// ---- server -------------------------------------------------------------------

namespace {

// Winsock codes the link treats as a lost peer: time-out, refused, aborted.
int codigoSocket(const boost::system::error_code& ec) {
    if (ec == asio::error::timed_out) return 10060;
    if (ec == asio::error::connection_refused) return 10061;
    if (ec == asio::error::connection_aborted) return 10053;
    return ec.value();
}

// The terminal logged in on a connection (empty when none).
TDadosTerminal terminalDoHandle(long long handle) {
    TDadosTerminal t;
    // The fields are copied out under the lock, so callers work on the result without holding
    // csListaSock.
    std::lock_guard lk(csListaSock);
    for (const auto& c : dmGerenciaFilas().cdsSockConexoes) {
        if (c.handle != handle || !c.registrado) continue;
        t.id_terminal = c.id_terminal;
        t.cnpj = c.cnpj_emitente;
        t.handle = c.handle;
        return t;
    }
    return t;
}

// A terminal answers only a request that was forwarded to it and still waits.
bool requisicaoDoTerminal(int id, const TDadosTerminal& link) {
    // Without this test, a connection that has not logged in would match a queue row whose
    // terminal and emitter are also blank.
    if (link.id_terminal.empty() || link.cnpj.empty()) return false;
    std::lock_guard lk(csListaReqTerminal);
    // The first row with this id decides: if its status, terminal or emitter differs, the answer
    // is false and no later row is tried.
    for (const auto& l : dmGerenciaFilas().cdsFilaProcessosSock)
        if (l.id == id)
            return l.status == "A" && l.id_terminal == link.id_terminal &&
                   l.cnpj_emitente == link.cnpj;
    return false;
}

}  // namespace

// The io_context is declared first and so destroyed last, after the acceptor and sockets that
// refer to it. The thread must be joined before this is destroyed, or the program terminates.
struct TSocketServer::Implementacao {
    // Pending handlers hold a shared_ptr to the connection, so its buffer and socket outlive its
    // removal from the map until the last handler has run.
    struct Conexao : std::enable_shared_from_this<Conexao> {
        Conexao(asio::io_context& io, long long h) : socket(io), handle(h), timer(io) {}
        tcp::socket socket;
        long long handle;
        QuadroMensagensSock quadro;
        asio::steady_timer timer;
        bool timerArmado = false;
        // The front element is the buffer of the write in progress. Adding to the back of a deque
        // does not move existing elements, so new messages can be queued meanwhile.
        std::deque<std::string> fila;
        bool escrevendo = false;
        std::array<char, 65536> buffer{};
    };

    asio::io_context io;
    // Keeps run() from returning while no handler is pending; FinalizaServidor releases it to let
    // the thread end.
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> trabalho;
    tcp::acceptor aceitador{io};
    std::thread thread;
    // Touched only on the io thread.
    std::map<long long, std::shared_ptr<Conexao>> conexoes;
    // Numbering starts at 1, so a handle of 0 or less never names a connection and
    // ServerEnviaClient can reject it at once.
    long long proximoHandle = 1;
    // A separate atomic count, because other threads may ask for it and must not read the map.
    std::atomic<int> ativas{0};
};

TSocketServer::TSocketServer(platform::db::GerenciadorConexoes* conexoes, int porta,
                             std::chrono::milliseconds intervaloTentativa)
    : conexoes_(conexoes), portaPedida_(porta), intervaloTentativa_(intervaloTentativa) {}

// An exception leaving a destructor would end the program, so a failed shutdown is swallowed here.
TSocketServer::~TSocketServer() {
    try {
        FinalizaServidor();
    } catch (...) {
    }
}

int TSocketServer::ConexoesAtivas() const {
    return impl_ ? impl_->ativas.load() : 0;
}

void TSocketServer::IniciaServidor() {
    if (impl_) return;
    // Built in a local first: if opening or binding throws, impl_ stays empty and the start can be
    // tried again.
    auto impl = std::make_unique<Implementacao>();
    // A requested -1 becomes 0 (any free port), 6000 stays 6000, and 0 takes the port of the mode.
    const int porta = portaPedida_ == kPortaQualquer ? 0
                      : portaPedida_ > 0             ? portaPedida_
                                                     : PortaSocketDoModo();
    tcp::endpoint ponto(tcp::v4(), static_cast<unsigned short>(porta));
    impl->aceitador.open(ponto.protocol());
    impl->aceitador.set_option(tcp::acceptor::reuse_address(true));
    impl->aceitador.bind(ponto);
    impl->aceitador.listen();
    // Read back from the socket, since a bind to port 0 gets its real number only then.
    porta_ = impl->aceitador.local_endpoint().port();
    impl->trabalho.emplace(impl->io.get_executor());
    {
        std::lock_guard lk(csServerEnviaSock);
        impl_ = std::move(impl);
    }

    Implementacao& im = *impl_;
    using Conexao = Implementacao::Conexao;

    auto ler = std::make_shared<std::function<void(std::shared_ptr<Conexao>)>>();
    auto armarTimer = std::make_shared<std::function<void(std::shared_ptr<Conexao>)>>();
    // The function re-arms itself, and a strong pointer to itself would never be released. The
    // weak one works because the thread's closure holds the strong copy; the read and accept loops
    // do the same.
    std::weak_ptr<std::function<void(std::shared_ptr<Conexao>)>> armarFraco = armarTimer;
    *armarTimer = [this, armarFraco](std::shared_ptr<Conexao> c) {
        // One wait at a time per connection; a second would count retries twice as fast.
        if (c->timerArmado || !c->quadro.Aguardando()) return;
        c->timerArmado = true;
        c->timer.expires_after(intervaloTentativa_);
        auto fraco = armarFraco;
        c->timer.async_wait([this, c, fraco](const boost::system::error_code& ec) {
            c->timerArmado = false;
            // An error here means the wait was cancelled because the connection is closing, so
            // nothing is counted or re-armed.
            if (ec) return;
            // Incomplete messages are dropped without an answer.
            if (c->quadro.Tentativa()) ++descartadas_;
            if (auto f = fraco.lock()) (*f)(c);
        });
    };
    std::weak_ptr<std::function<void(std::shared_ptr<Conexao>)>> lerFraco = ler;
    *ler = [this, &im, lerFraco, armarTimer](std::shared_ptr<Conexao> c) {
        // The next read starts only at the end of this handler, so the buffer is not overwritten
        // while in use and messages of one connection are handled in order of arrival.
        c->socket.async_read_some(asio::buffer(c->buffer), [this, &im, c, lerFraco, armarTimer](
                                                               const boost::system::error_code& ec,
                                                               std::size_t n) {
            if (ec) {
                // An aborted read means this side closed the socket. An end of stream is a normal
                // goodbye: it skips ServerError but still drops the login entry.
                if (ec != asio::error::operation_aborted) {
                    if (ec != asio::error::eof) ServerError(c->handle, codigoSocket(ec));
                    ServerDesconectaClient(c->handle);
                }
                boost::system::error_code ig;
                c->socket.close(ig);
                c->timer.cancel();
                // After a shutdown the map is already empty, so erase returns 0 and the count does
                // not go below zero.
                if (im.conexoes.erase(c->handle)) --im.ativas;
                return;
            }
            // ServerRecebeMsgClient: every message this read completed, in order.
            for (const std::string& bruta : c->quadro.Receber(std::string(c->buffer.data(), n))) {
                // The handling runs on the io thread, so no other connection reads or writes until
                // it returns. The catch is inside the loop: one failing message gets no answer,
                // and those after it are still handled.
                ++tratadas_;
                std::string resposta;
                try {
                    resposta = GerenciaFuncoesServer(MensagemSockRecebida(bruta), c->handle);
                } catch (const std::exception& e) {
                    sendLogException(e);
                    platform::LogErro(std::string("Mensagem do terminal: ") + e.what());
                }
                if (!resposta.empty()) ServerEnviaClient(c->handle, resposta);
            }
            (*armarTimer)(c);
            if (auto f = lerFraco.lock()) (*f)(c);
        });
    };

    auto aceitar = std::make_shared<std::function<void()>>();
    std::weak_ptr<std::function<void()>> aceitarFraco = aceitar;
    *aceitar = [&im, ler, aceitarFraco] {
        // The connection enters the map only once accepted. A failed accept uses up its handle
        // number, which is harmless because handles only need to differ.
        auto c = std::make_shared<Conexao>(im.io, im.proximoHandle++);
        im.aceitador.async_accept(
            c->socket, [&im, c, ler, aceitarFraco](const boost::system::error_code& ec) {
                // The is_open test also covers an accept that completed just before the listener
                // was closed; that connection is dropped.
                if (ec == asio::error::operation_aborted || !im.aceitador.is_open()) return;
                if (!ec) {
                    im.conexoes[c->handle] = c;
                    ++im.ativas;
                    (*ler)(c);
                }
                if (auto f = aceitarFraco.lock()) (*f)();
            });
    };
    // The closures live as long as the io thread runs.
    im.thread = std::thread([&im, aceitar, ler, armarTimer] {
        (*aceitar)();
        // An exception thrown by a handler leaves run(), which may simply be called again and
        // continues with the remaining handlers. A normal return means no work is left, and the
        // loop ends.
        for (;;) {
            try {
                im.io.run();
                break;
            } catch (const std::exception& e) {
                // A socket event never stops the link.
                platform::LogErro(std::string("Link de terminais: ") + e.what());
            }
        }
    });
    if (DataModuleCriado()) dmGerenciaFilas().servSock = this;
    DefinirEnvioTerminal([this](const std::string& id, const std::string& texto) {
        ServerEnviaClientTerminal(id, texto);
    });
}

// The order matters: outside senders are unhooked first, then the sockets are closed on their own
// thread, the work guard is released, the thread joined and the state freed. Call it from another
// thread, since the io thread cannot join itself.
void TSocketServer::FinalizaServidor() {
    if (!impl_) return;
    DefinirEnvioTerminal({});
    // Cleared only if it still points here, so another server registered since then keeps its
    // place.
    if (DataModuleCriado() && dmGerenciaFilas().servSock == this)
        dmGerenciaFilas().servSock = nullptr;
    Implementacao& im = *impl_;
    asio::post(im.io, [&im] {
        boost::system::error_code ig;
        im.aceitador.close(ig);
        for (auto& [h, c] : im.conexoes) {
            c->socket.close(ig);
            c->timer.cancel();
        }
        im.conexoes.clear();
        im.ativas = 0;
    });
    im.trabalho.reset();
    if (im.thread.joinable()) im.thread.join();
    // Taken only after the join: a handler on the io thread may be waiting for this lock in
    // ServerEnviaClient, and holding it while joining would block both threads for good.
    std::lock_guard lk(csServerEnviaSock);
    impl_.reset();
}

void TSocketServer::ServerEnviaClientTerminal(const std::string& Terminal,
                                              const std::string& Texto) {
    TDadosTerminal dados;
    RetornaDadosTerminalLogado(Terminal, dados);
    ServerEnviaClient(dados.handle, Texto);
}

void TSocketServer::ServerEnviaClient(long long Handle, const std::string& Texto) {
    // Holding the lock through the post keeps impl_ alive and queues messages in the order the
    // calls got the lock.
    std::lock_guard lk(csServerEnviaSock);
    if (Handle <= 0 || !impl_) return;
    Implementacao& im = *impl_;
    auto dados = std::make_shared<std::string>(MensagemSockParaEnvio(Texto));
    asio::post(im.io, [&im, Handle, dados] {
        // The connection may have closed between the call and this handler; the message is then
        // dropped silently.
        auto it = im.conexoes.find(Handle);
        if (it == im.conexoes.end()) return;
        auto c = it->second;
        c->fila.push_back(std::move(*dados));
        // Two overlapping writes would mix their bytes on the wire. With A being written, B and C
        // only join the queue; when A completes, the running loop sends B and then C.
        if (c->escrevendo) return;
        auto escrever = std::make_shared<std::function<void()>>();
        std::weak_ptr<std::function<void()>> fraco = escrever;
        *escrever = [c, fraco] {
            if (c->fila.empty()) {
                c->escrevendo = false;
                return;
            }
            c->escrevendo = true;
            // The strong pointer goes into the completion handler and keeps the loop alive between
            // writes, after the posted handler that created it has returned.
            auto f = fraco.lock();
            asio::async_write(c->socket, asio::buffer(c->fila.front()),
                              [c, f](const boost::system::error_code& ec, std::size_t) {
                                  // Only the queue is dropped here; closing the socket and
                                  // removing the connection are left to the read handler.
                                  if (ec) {
                                      c->fila.clear();
                                      c->escrevendo = false;
                                      return;
                                  }
                                  // Removed only now, because the write was using this string as
                                  // its buffer.
                                  c->fila.pop_front();
                                  (*f)();
                              });
        };
        (*escrever)();
    });
}

// Acts on the login list only; the read handler closes the socket itself right afterwards.
void TSocketServer::ServerDesconectaClient(long long Handle) {
    RemoveHandleConexao(Handle);
}

void TSocketServer::ServerError(long long Handle, int codigo) {
    if (codigo == 10060 || codigo == 10061 || codigo == 10053) RemoveHandleConexao(Handle);
}

namespace {

// Written aside and renamed into place: a reader never sees half a file.
void gravarArquivo(const std::string& caminho, const std::string& bytes) {
    platform::CriarPastas(std::filesystem::path(caminho).parent_path().string());
    // The temporary file sits in the target's own folder, so the rename stays within one file
    // system and replaces an existing file in one step.
    const std::string temp = caminho + ".recebido.tmp";
    {
        std::ofstream saida(temp, std::ios::binary | std::ios::trunc);
        saida.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Closing flushes the last bytes, so the stream is tested after it; a full disk may show
        // up only then.
        saida.close();
        if (!saida) {
            std::remove(temp.c_str());
            throw std::runtime_error("Falha ao gravar o arquivo " + caminho);
        }
    }
    std::filesystem::rename(temp, caminho);
}

// The files a terminal returned with an outcome just stored: into the row's
// own folders, under the names its key gives, never at a path the peer chose.
void gravarArquivosRecebidos(TRepositorioDocsFiscais& repo, const TDocumentoFiscalXML& recebido) {
    if (recebido.ArquivoPDFRecebido.empty() && recebido.ArquivoXMLRecebido.empty()) return;
    try {
        // Key, type and situation are taken from the stored row, not from the received document,
        // so the message cannot influence the file name.
        auto linha = repo.GetDocFiscalBD(recebido.id_server);
        const std::string& chave = linha->chave_acesso;
        // Only 1 to 50 letters or digits pass. A key such as "../x" fails at its first dot, so no
        // separator can reach the path.
        bool nomeValido = !chave.empty() && chave.size() <= 50;
        for (char c : chave) nomeValido = nomeValido && std::isalnum(static_cast<unsigned char>(c));
        if (!nomeValido)
            throw std::runtime_error("Chave de acesso inválida para o nome do arquivo: \"" + chave +
                                     "\"");
        const std::string sequencia =
            linha->SituacaoSEFAZ == TSituacaoSefaz::tssCorrigido ? linha->SeqEvento : std::string();
        // The XML is written before the PDF is looked at; a bad PDF leaves the saved XML in place.
        if (const std::string& xml = recebido.ArquivoXMLRecebido; !xml.empty()) {
            if (!TestaEstruturaXML(xml))
                throw std::runtime_error("XML recebido do terminal mal formado");
            const std::string caminho =
                repo.RetornaDiretorioNotas(*linha, tAcao::taDesconhecida) +
                GeraNomeXmlPadrao(chave, sequencia, linha->tipo, linha->SituacaoSEFAZ);
            gravarArquivo(caminho, xml);
            if (linha->GerarZip) AdicionarArquivoaoZip(caminho, TTipoArquivo::taXML);
        }
        if (const std::string& pdf = recebido.ArquivoPDFRecebido; !pdf.empty()) {
            // Searching backwards from position 0 tests only the start of the data, so the marker
            // further in does not count.
            if (pdf.rfind("%PDF-", 0) != 0)
                throw std::runtime_error("PDF recebido do terminal inválido");
            const std::string caminho =
                repo.RetornaDiretorioPDF(*linha, tAcao::taDesconhecida) +
                GeraNomePDFPadrao(chave, sequencia, linha->tipo, linha->SituacaoSEFAZ);
            gravarArquivo(caminho, pdf);
            if (linha->GerarZip) AdicionarArquivoaoZip(caminho, TTipoArquivo::taPDF);
        }
    } catch (const std::exception& e) {
        // The outcome stands; the files can be generated again from it.
        platform::LogErro("Arquivos do documento " + std::to_string(recebido.id_server) +
                          " recebidos do terminal não gravados: " + e.what());
    }
}

}  // namespace

std::string TSocketServer::GerenciaFuncoesServer(const std::string& Req, long long Handle) {
    if (!TestaEstruturaXML(Req)) return "";
    TGerenciadorRequisicao g(conexoes_);
    auto doc = g.decodificador.decodificarDocFiscalReq("application/xml", Req, false,
                                                       tAcao::taDesconhecida);
    // Above 0 when the message answers a request that was forwarded to the terminal; it is settled
    // after the switch, whatever the action was.
    const int idRequisicao = doc->vDadosTerminal.REQ.id_requisicao;
    // Empty until the connection has logged in, which makes the ownership checks below fail.
    const TDadosTerminal link = terminalDoHandle(Handle);
    bool responder = false;

    switch (doc->Acao) {
        case tAcao::taEnvio:
        case tAcao::taCancelamento: {
            const std::string situacao = LerValorRequisicao(Req, "situacao");
            if (IguaisIgnorandoCaixa(situacao, "RECEBIDO")) {
                // Only a row sent to this terminal's emitter and still waiting for it.
                auto linha = g.RepoNotas().GetDocFiscalBD(doc->id_server);
                // All must hold: a control number above 0, the same emitter, status "C", and a row
                // that names either no terminal or this one. Otherwise the confirmation is only
                // logged.
                const bool doLink = linha->DadosDoc.front()->id_Controle > 0 &&
                                    !link.cnpj.empty() && linha->cnpj == link.cnpj &&
                                    linha->Status_Processamento == "C" &&
                                    (linha->vDadosTerminal.id_terminal.empty() ||
                                     linha->vDadosTerminal.id_terminal == link.id_terminal);
                if (doLink)
                    g.RepoNotas().registrarInformacaoConfirmadoSocket(doc->id_server);
                else
                    platform::LogErro("Confirmação recusada do terminal \"" + link.id_terminal +
                                      "\" para o documento " + std::to_string(doc->id_server));
            } else if (doc->Status_Processamento == "F") {
                // The emitter passed is the connection's, not the one written in the message. The
                // status becomes "E" only after this call, so the repository sees "F" and the
                // terminal gets "E".
                g.RepoNotas().registrarDocSincroniza(*doc, link.cnpj);
                if (doc->DadosDoc.front()->erro.empty())
                    gravarArquivosRecebidos(g.RepoNotas(), *doc);
                doc->Status_Processamento = "E";
                responder = true;
            }
            break;
        }
        case tAcao::taConfiguraSAT: {
            TDadosTerminal& t = doc->vDadosTerminal;
            // A terminal configures only itself.
            const bool proprio = !link.id_terminal.empty() && t.id_terminal == link.id_terminal &&
                                 doc->cnpj == link.cnpj;
            if (t.SAT.SatConfigurado && proprio) {
                TRepositorioTerminaisBD(conexoes_).ConfiguraSat(
                    doc->cnpj, t.id_terminal, t.SAT.Identificador, t.SAT.Cod_AtivacaoSat,
                    t.SAT.AssinaturaSat);
                // RequisicaoLogin replaces the whole structure, so the request data is saved and
                // put back for the answer to carry it.
                const TReqTerminal req = t.REQ;
                t = g.RequisicaoLogin(t.id_terminal, t.Nome_terminal, t.ip_terminal, t.Impressoras,
                                      t.versao_client, Handle);
                t.REQ = req;
                doc->cnpj = t.cnpj;
                // The answer is generated for this action, so the terminal receives a login reply
                // with its data as just reloaded.
                doc->Acao = tAcao::taLogin;
                responder = true;
            }
            break;
        }
        case tAcao::taPing:
            responder = true;
            break;
        case tAcao::taLogin: {
            TDadosTerminal& t = doc->vDadosTerminal;
            const TReqTerminal req = t.REQ;
            t = g.RequisicaoLogin(t.id_terminal, t.Nome_terminal, t.ip_terminal, t.Impressoras,
                                  t.versao_client, Handle);
            t.REQ = req;
            // The answer names the emitter the terminal belongs to.
            doc->cnpj = t.cnpj;
            responder = true;
            break;
        }
        default:
            break;
    }

    if (idRequisicao > 0) {
        // The terminal is looked up again because link was read before any login handled in the
        // switch.
        if (requisicaoDoTerminal(idRequisicao, terminalDoHandle(Handle)))
            RegistraProcessamentoTerminalFila(idRequisicao, Req);
        else
            platform::LogErro("Resposta recusada do terminal \"" + link.id_terminal +
                              "\" para a requisição " + std::to_string(idRequisicao));
    }
    if (!responder) return "";
    return g.decodificador.GeraXmlResposta(*doc, doc->Acao);
}

// The defaults apply: no connection manager of its own, the port of the mode and 100 ms between
// retries. The caller owns the server and must still call IniciaServidor.
std::unique_ptr<IServidorSocket> CriarServidorSocket() {
    return std::make_unique<TSocketServer>();
}

}  // namespace service

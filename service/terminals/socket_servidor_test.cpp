/*
 * Exercises the terminal socket link at two levels: the message framing alone, fed with strings,
 * and then a TSocketServer over loopback. Each server test starts its own server on a port read
 * back from it, connects through PontaTeste, a peer that splits what it reads with the same
 * QuadroMensagensSock, and checks the answers together with the state left in the database, the
 * terminal list and the file folders. A ping serves as a fence: answers on one connection come in
 * the order of its messages, so a ping's answer arriving next shows that the message before it got
 * none and has already been handled.
 */
#include "service/terminals/socket_servidor.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <boost/asio.hpp>
#include <filesystem>
#include <fstream>

#include "service/core/arquivos_doc.h"
#include "service/core/lista_terminais.h"
#include "service/repositories/repositorio_terminais.h"
#include "service/requests/familia_teste.h"
#include "service/text/srv_dfe_base64.h"

namespace service {
namespace {

// The bytes come back unconverted. A file that cannot be opened gives an empty string, so a
// missing file shows up as a failed comparison, not as an exception.
std::string lerTudo(const std::string& caminho) {
    std::ifstream f(caminho, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

using namespace std::chrono_literals;
using teste::kEmitente;
using teste::kSH;
using teste::Tag;

// The emitter terminal T2 is registered under, used to show that one emitter's terminal cannot
// change another's rows.
constexpr const char* kOutroEmitente = "44555666000177";

// ---- framing ------------------------------------------------------------------

TEST(QuadroMensagensSock, JuntaPartesESeparaMensagensDeUmaLeitura) {
    // Each case feeds its reads, in order, to one fresh framer. The expected messages are those of
    // all reads together, and aguardando tells whether text without a terminator is left at the
    // end.
    struct Caso {
        const char* nome;
        std::vector<std::string> leituras;
        std::vector<std::string> esperadas;
        bool aguardando;
    };
    // In the split terminator case neither "<a/>$%TE" nor "RMMSG" holds the marker, so it can be
    // found only by searching across the join of the two reads.
    const Caso casos[] = {
        {"uma mensagem em tres leituras", {"<a>1", "23</", "a>$%TERMMSG"}, {"<a>123</a>"}, false},
        {"duas mensagens numa leitura", {"<a/>$%TERMMSG<b/>$%TERMMSG"}, {"<a/>", "<b/>"}, false},
        {"mensagem e o inicio da seguinte", {"<a/>$%TERMMSG<b"}, {"<a/>"}, true},
        {"terminador partido entre leituras", {"<a/>$%TE", "RMMSG"}, {"<a/>"}, false},
        {"sem terminador", {"<a/>", "<b/>"}, {}, true},
        {"terminadores seguidos nao dao mensagem vazia",
         {"$%TERMMSG$%TERMMSG<a/>$%TERMMSG"},
         {"<a/>"},
         false},
    };
    for (const auto& c : casos) {
        QuadroMensagensSock q;
        std::vector<std::string> recebidas;
        for (const auto& l : c.leituras)
            for (auto& m : q.Receber(l)) recebidas.push_back(m);
        EXPECT_EQ(recebidas, c.esperadas) << c.nome;
        EXPECT_EQ(q.Aguardando(), c.aguardando) << c.nome;
    }
}

// The limit counts calls to Tentativa, not reads. If the constant were 3, two calls would return
// false and the third would return true and drop the text. The unterminated "x" added between
// calls must not restart the count.
TEST(QuadroMensagensSock, RestoSemTerminadorCaiDepoisDoLimiteDeTentativas) {
    QuadroMensagensSock q;
    EXPECT_TRUE(q.Receber("<a>inc").empty());
    for (int i = 1; i < QuadroMensagensSock::kTentativasMsgSock; ++i) {
        EXPECT_FALSE(q.Tentativa()) << i;
        EXPECT_TRUE(q.Receber("x").empty());
    }
    EXPECT_TRUE(q.Tentativa());
    EXPECT_FALSE(q.Aguardando());
    // The text was gathered over several reads, yet it counts as one discarded message.
    EXPECT_EQ(q.Descartadas(), 1);
    // What comes next is a message of its own, not glued to the dropped text.
    EXPECT_EQ(q.Receber("<b/>$%TERMMSG"), std::vector<std::string>{"<b/>"});

    // A completed message gives the remainder after it a fresh count.
    QuadroMensagensSock r;
    r.Receber("<a");
    // Uses up every attempt but the last. If the count were carried over to the new remainder
    // "<b", the single Tentativa below would return true and drop it.
    for (int i = 1; i < QuadroMensagensSock::kTentativasMsgSock; ++i) r.Tentativa();
    EXPECT_EQ(r.Receber("/>$%TERMMSG<b"), std::vector<std::string>{"<a/>"});
    EXPECT_FALSE(r.Tentativa());
    EXPECT_TRUE(r.Aguardando());
    EXPECT_FALSE(QuadroMensagensSock().Tentativa());  // nothing waiting, nothing dropped
}

// A marker inside the text is removed before the closing one is appended; left in, it would make
// the receiver cut the message in two.
TEST(QuadroMensagensSock, EnvioEmWindows1252SemOTerminadorDoTexto) {
    const std::string fio = MensagemSockParaEnvio("<a>AÇÃO$%TERMMSG fim</a>");
    // The escape \xC3 ends here only because O is not a hexadecimal digit. A following letter from
    // A to F would be read as part of the escape.
    EXPECT_EQ(fio, "<a>A\xC7\xC3O fim</a>$%TERMMSG");
    EXPECT_EQ(MensagemSockRecebida("A\xC7\xC3O"), "AÇÃO");
}

TEST(QuadroMensagensSock, PortaDoModoOuDoAmbiente) {
    // The variable overrides the mode, so it must be gone before the table is checked. Each client
    // mode shares its number with one of the server modes, 58091 or 58191.
    unsetenv("TOVRIN_PORTA_SOCKET");
    const struct {
        TTipoTovrin modo;
        int porta;
    } casos[] = {{TTipoTovrin::ttvServer, 58091},
                 {TTipoTovrin::ttvServerTestes, 58191},
                 {TTipoTovrin::ttvClientProducao, 58091},
                 {TTipoTovrin::ttvClientStaging, 58191}};
    for (const auto& c : casos) {
        ConfiguraTipoTovrin(c.modo);
        EXPECT_EQ(PortaSocketDoModo(), c.porta);
    }
    // The mode is still the last one of the table, whose port is 58191, so 40001 can only come
    // from the environment.
    setenv("TOVRIN_PORTA_SOCKET", "40001", 1);
    EXPECT_EQ(PortaSocketDoModo(), 40001);
    // Mode and environment belong to the whole process, so both are reset for the tests that run
    // after this one.
    unsetenv("TOVRIN_PORTA_SOCKET");
    ConfiguraTipoTovrin(TTipoTovrin::ttvDesconhecido);
}

// ---- the server over loopback ---------------------------------------------------

// A terminal's side written by hand, so that a test decides every byte it sends.
class PontaTeste {
  public:
    explicit PontaTeste(int porta) : socket_(io_) {
        socket_.connect(
            {boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(porta)});
        timeval t{20, 0};
        setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    }
    // Sends exactly these bytes, with no conversion and no terminator, which lets a test split a
    // message or leave it unfinished.
    void EnviarBruto(const std::string& bytes) {
        boost::asio::write(socket_, boost::asio::buffer(bytes));
    }
    void Enviar(const std::string& texto) { EnviarBruto(MensagemSockParaEnvio(texto)); }
    // The next message of the server (UTF-8); "" when none came in time.
    std::string Receber() {
        // One read may bring several messages. All complete ones go into prontas_ and are handed
        // out one per call, and the socket is read again only when that queue is empty. An
        // incomplete message stays in quadro_ from one read to the next.
        while (prontas_.empty()) {
            char buf[65536];
            boost::system::error_code ec;
            const std::size_t n = socket_.read_some(boost::asio::buffer(buf), ec);
            // A connection closed by the server ends up here too, so a test sees it as an empty
            // answer.
            if (ec) return "";
            for (auto& m : quadro_.Receber(std::string(buf, n)))
                prontas_.push_back(MensagemSockRecebida(m));
        }
        std::string m = prontas_.front();
        prontas_.erase(prontas_.begin());
        return m;
    }
    void Fechar() { socket_.close(); }

  private:
    // Must stay declared before socket_, which is constructed from it and has to be destroyed
    // first.
    boost::asio::io_context io_;
    boost::asio::ip::tcp::socket socket_;
    QuadroMensagensSock quadro_;
    std::vector<std::string> prontas_;
};

// No cnpj is filled in, so the emitter that the login test finds in the terminal's data has to
// come from its registration, not from this message.
std::string Login(const std::string& id, const std::string& nome) {
    TDocumentoFiscalXML r;
    r.Acao = tAcao::taLogin;
    r.vDadosTerminal.id_terminal = id;
    r.vDadosTerminal.Nome_terminal = nome;
    r.vDadosTerminal.ip_terminal = "127.0.0.1";
    return TDecodificadorRequisicao().GeraXmlReqTerminal(r, tAcao::taLogin);
}

// A positive idRequisicao makes the ping the answer to that queued request; with zero the element
// is left out and it is a plain ping.
std::string Ping(int idRequisicao = 0) {
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ping><acao>PING</acao>";
    if (idRequisicao > 0)
        x += "<id_requisicao>" + std::to_string(idRequisicao) + "</id_requisicao>";
    return x + "</ping>";
}

// A terminal's confirmation that it queued a forwarded row.
std::string Recebido(int idServer) {
    // The cnpj is kEmitente whichever terminal sends this. When T2 sends it the text itself agrees
    // with the row, so the refusal has to rest on who is logged in on the connection.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><retornodocautorizacao><cnpj>" +
           std::string(kEmitente) + "</cnpj><tipo>SAT</tipo><id_server>" +
           std::to_string(idServer) +
           "</id_server><acao>ENVIAR</acao><retornos><retorno_item><situacao>RECEBIDO</situacao>"
           "<id_controle>7</id_controle></retorno_item></retornos></retornodocautorizacao>";
}

// A terminal's final result of a forwarded row.
std::string Resultado(int idServer, const std::string& cnpj, const std::string& arquivos = "") {
    // The cnpj fills both emitter elements, and arquivos is inserted as raw XML. The access key is
    // 44 times the digit 3, from which the expected file names are built later.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><docenviaclient><acao>ENVIAR</acao><cnpj>" +
           cnpj + "</cnpj><id_server>" + std::to_string(idServer) +
           "</id_server><id_client>7</id_client><id_documento>7</id_documento>"
           "<id_doc_cliente>VENDA-1</id_doc_cliente><status_processamento>F</status_processamento>"
           "<tipo_documento>SAT</tipo_documento><ambiente>HOMOLOGACAO</ambiente>"
           "<cnpj_emitente>" +
           cnpj +
           "</cnpj_emitente><protocolo>P1</protocolo>"
           "<status_sefaz>AUTORIZADO</status_sefaz><chave_acesso>" +
           std::string(44, '3') + "</chave_acesso>" + arquivos +
           "<hash>TOVRIN-SOCKET-PAYLOAD</hash></docenviaclient>";
}

std::string RequisicaoSat(const std::string& id, const std::string& terminal) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><docautorizacao><cnpj>" +
           std::string(kEmitente) +
           "</cnpj><tipo>SAT</tipo><ambiente>HOMOLOGACAO</ambiente><versao>007</versao>"
           "<tipoemissao>NORMAL</tipoemissao><id_terminal>" +
           terminal +
           "</id_terminal><gerar_zip>NAO</gerar_zip><documentos><doc_item><id_consulta>" + id +
           "</id_consulta><dadosdoc><CFe><infCFe><ide><numeroCaixa>1</numeroCaixa></ide></infCFe>"
           "</CFe></dadosdoc></doc_item></documentos></docautorizacao>";
}

class LinkServidor : public teste::AmbienteFamilia {
  protected:
    void SetUp() override {
        AmbienteFamilia::SetUp();
        Modo(TTipoTovrin::ttvServerTestes);
        // Both terminals are registered under the same kSH, so the emitter is what sets them apart
        // in the refusal tests.
        TRepositorioTerminaisBD terminais(conexoes.get());
        terminais.RegistraTerminal(kSH, kEmitente, "T1", "CAIXA-1", "127.0.0.1", "");
        terminais.RegistraTerminal(kSH, kOutroEmitente, "T2", "CAIXA-2", "127.0.0.1", "");
        servidor =
            std::make_unique<TSocketServer>(conexoes.get(), TSocketServer::kPortaQualquer, 1ms);
        servidor->IniciaServidor();
    }
    void TearDown() override {
        // The server was given a raw pointer to conexoes, which belongs to the base fixture, so it
        // has to be gone before the base class tears down.
        servidor.reset();
        AmbienteFamilia::TearDown();
    }
    // Waits for the login answer before returning, so the server already knows the terminal when
    // the test goes on. A failed login marks the test as failed but still returns the connection.
    std::unique_ptr<PontaTeste> Logado(const std::string& id) {
        auto p = std::make_unique<PontaTeste>(servidor->Porta());
        p->Enviar(Login(id, "CAIXA"));
        const std::string r = p->Receber();
        EXPECT_EQ(Tag(r, "sucesso_login"), "SIM") << r;
        return p;
    }
    std::string Status(int id) { return Linha(id)->Texto("STATUS_PROCESSAMENTO"); }
    // Creates the row through the normal request path, always for terminal T1, and returns its id.
    int LinhaSat(const std::string& id) {
        auto g = Gerenciador();
        const std::string r = g->RequisicaoEnvio(kSH, RequisicaoSat(id, "T1"));
        EXPECT_EQ(Tag(r, "situacao"), "RECEBIDO") << r;
        // The leading "0" keeps stoi from throwing on a missing tag: "" becomes "0" and gives 0,
        // while "15" becomes "015" and still gives 15, as stoi reads base 10.
        return std::stoi("0" + Tag(r, "id_controle"));
    }

    std::unique_ptr<TSocketServer> servidor;
};

TEST_F(LinkServidor, LoginEmPartesEPingNaMesmaLeituraSaoDuasMensagens) {
    PontaTeste p(servidor->Porta());
    // The payload's own terminator is dropped; the name travels in Windows-1252.
    const std::string fio = MensagemSockParaEnvio(Login("T1", "CAIXA-AÇÃO$%TERMMSG-1"));
    // The last piece takes the remainder of the division: 100 bytes go out as 33, 33 and 34. That
    // piece also carries a whole ping, so the server has to join and split within the same stream.
    const std::size_t terco = fio.size() / 3;
    p.EnviarBruto(fio.substr(0, terco));
    p.EnviarBruto(fio.substr(terco, terco));
    p.EnviarBruto(fio.substr(2 * terco) + MensagemSockParaEnvio(Ping()));

    const std::string login = p.Receber();
    EXPECT_NE(login.find("<retornologin>"), std::string::npos) << login;
    EXPECT_EQ(Tag(login, "sucesso_login"), "SIM") << login;
    EXPECT_NE(p.Receber().find("<retornoping>"), std::string::npos);
    // Counts messages, not reads or writes: one login and one ping.
    EXPECT_EQ(servidor->MensagensTratadas(), 2);

    TDadosTerminal t;
    RetornaDadosTerminalLogado("T1", t);
    // A handle above zero stands for a live connection; after the disconnect below, the same
    // lookup gives 0.
    EXPECT_GT(t.handle, 0);
    EXPECT_EQ(t.cnpj, kEmitente);
    EXPECT_EQ(t.Nome_terminal, "CAIXA-AÇÃO-1");

    // A disconnect removes the terminal's connection.
    p.Fechar();
    // The server notices the closed connection in its own time, so the test polls for up to 20
    // seconds instead of checking at once.
    ASSERT_TRUE(platform::AguardarAte(20s, 5ms, [&] { return servidor->ConexoesAtivas() == 0; }));
    RetornaDadosTerminalLogado("T1", t);
    EXPECT_EQ(t.handle, 0);
}

TEST_F(LinkServidor, MensagemSemTerminadorCaiSemResposta) {
    PontaTeste p(servidor->Porta());
    // The XML is complete, but without the terminator it is not a message, so the server drops it
    // when its attempts run out.
    p.EnviarBruto("<?xml version=\"1.0\"?><ping><acao>PING</acao></ping>");
    // The drop must be seen before anything else is sent. Otherwise the next text would be joined
    // to the waiting one and its terminator would turn both into a single message.
    ASSERT_TRUE(
        platform::AguardarAte(20s, 1ms, [&] { return servidor->MensagensDescartadas() == 1; }));
    // Malformed XML is ignored; the ping after it is answered alone.
    p.Enviar("<ping><acao>PING");
    p.Enviar(Ping());
    const std::string r = p.Receber();
    EXPECT_NE(r.find("<retornoping>"), std::string::npos) << r;
    // The malformed message had its terminator and counts as handled, together with the ping; the
    // discarded text does not count.
    EXPECT_EQ(servidor->MensagensTratadas(), 2);
}

TEST_F(LinkServidor, ConfirmacaoEResultadoSoDasLinhasEnviadasAoTerminal) {
    auto t1 = Logado("T1");
    auto t2 = Logado("T2");
    // Both rows start at "A". Only enviada moves on: "C" once marked as sent, "E" after T1's
    // confirmation and "F" with the final result. The other must stay at "A" whatever a terminal
    // claims about it.
    const int enviada = LinhaSat("VENDA-1");
    const int naoEnviada = LinhaSat("VENDA-2");
    ASSERT_GT(enviada, 0);
    auto g = Gerenciador();
    g->RepoNotas().registrarInicioTransmissaoBase(enviada);  // the send-to-terminal loop's "C"

    // A confirmation gets no answer: the ping's answer is the next message.
    t2->Enviar(Recebido(enviada));  // another emitter's terminal
    t1->Enviar(Recebido(naoEnviada));
    // Order holds only within one connection, so each one needs its own ping before the statuses
    // are read.
    t1->Enviar(Ping());
    EXPECT_NE(t1->Receber().find("<retornoping>"), std::string::npos);
    t2->Enviar(Ping());
    EXPECT_NE(t2->Receber().find("<retornoping>"), std::string::npos);
    EXPECT_EQ(Status(enviada), "C");
    EXPECT_EQ(Status(naoEnviada), "A");

    t1->Enviar(Recebido(enviada));
    t1->Enviar(Ping());
    EXPECT_NE(t1->Receber().find("<retornoping>"), std::string::npos);
    EXPECT_EQ(Status(enviada), "E");

    // Results: refused for a row not sent and for another emitter's link.
    t1->Enviar(Resultado(naoEnviada, kEmitente));
    // Unlike a confirmation, a refused result is answered, with ERRO.
    std::string r = t1->Receber();
    EXPECT_EQ(Tag(r, "situacao"), "ERRO") << r;
    // Here the cnpj agrees with T2's own login; what does not fit is the row, which belongs to the
    // other emitter.
    t2->Enviar(Resultado(enviada, kOutroEmitente));
    r = t2->Receber();
    EXPECT_EQ(Tag(r, "situacao"), "ERRO") << r;
    EXPECT_EQ(Status(naoEnviada), "A");
    EXPECT_EQ(Status(enviada), "E");

    // Files: never at the peer's path, and none for a refused result.
    const std::string arquivos = "<arq_xml>" + TSrvDfeBase64::Code64("<CFe><ok/></CFe>") +
                                 "</arq_xml><path_xml>Logs/forjado.xml</path_xml><arq_pdf>" +
                                 TSrvDfeBase64::Code64("%PDF-1.4 ok") +
                                 "</arq_pdf><path_pdf>../fora.pdf</path_pdf>";
    // The same refusal with files attached. Not even the folders may appear, so nothing can be
    // written before the result is accepted.
    t2->Enviar(Resultado(enviada, kOutroEmitente, arquivos));
    EXPECT_EQ(Tag(t2->Receber(), "situacao"), "ERRO");
    EXPECT_FALSE(std::filesystem::exists(pasta + "XMLs"));
    EXPECT_FALSE(std::filesystem::exists(pasta + "PDFs"));

    t1->Enviar(Resultado(enviada, kEmitente, arquivos));
    r = t1->Receber();
    EXPECT_EQ(Tag(r, "situacao"), "SINCRONIZADO") << r;
    // The row's own folders and names.
    auto armazenada = g->RepoNotas().GetDocFiscalBD(enviada);
    // The expected paths come from the repository's folder and naming functions, applied to the
    // stored row and the access key. Nothing of path_xml or path_pdf enters into them.
    const std::string xml =
        g->RepoNotas().RetornaDiretorioNotas(*armazenada, tAcao::taDesconhecida) +
        GeraNomeXmlPadrao(std::string(44, '3'), "", armazenada->tipo,
                          TSituacaoSefaz::tssAutorizado);
    const std::string pdf = g->RepoNotas().RetornaDiretorioPDF(*armazenada, tAcao::taDesconhecida) +
                            GeraNomePDFPadrao(std::string(44, '3'), "", armazenada->tipo,
                                              TSituacaoSefaz::tssAutorizado);
    // Searching backwards from position 0 can match only at the start, which makes this a test for
    // a prefix.
    EXPECT_EQ(xml.rfind(pasta + "XMLs/" + kEmitente + "/", 0), 0u) << xml;
    EXPECT_EQ(lerTudo(xml), "<CFe><ok/></CFe>");
    EXPECT_EQ(lerTudo(pdf), "%PDF-1.4 ok");
    EXPECT_FALSE(std::filesystem::exists(pasta + "Logs/forjado.xml"));
    // The folder name ends in a slash, so the first parent_path only removes it: "/tmp/x/" gives
    // "/tmp/x", then "/tmp", which is where "../fora.pdf" would land.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(pasta).parent_path().parent_path() /
                                         "fora.pdf"));
    EXPECT_EQ(Tag(r, "id_client"), "7") << r;
    auto linha = Linha(enviada);
    EXPECT_EQ(linha->Texto("STATUS_PROCESSAMENTO"), "F");
    EXPECT_EQ(linha->Texto("STATUS_SEFAZ"), "AUTORIZADO");
    EXPECT_EQ(linha->Texto("PROTOCOLO"), "P1");
}

TEST_F(LinkServidor, RequisicaoSoRespondidaPeloTerminalQueARecebeu) {
    auto t1 = Logado("T1");
    auto t2 = Logado("T2");
    TDocumentoFiscalXML pedido;
    pedido.cnpj = kEmitente;
    pedido.vDadosTerminal.id_terminal = "T1";
    const int id = AdicionaRequisicaoTerminalFila(pedido);

    // T2 gives the right id but is not the terminal the request was queued for. Its ping is
    // answered as usual and the request stays open at "A".
    t2->Enviar(Ping(id));
    EXPECT_NE(t2->Receber().find("<retornoping>"), std::string::npos);
    EXPECT_EQ(BuscaRequisicaoTerminalFila(id)->vDadosTerminal.REQ.statusProcessamento, "A");

    // The same message from T1 closes the request, and its XML is kept as the response.
    t1->Enviar(Ping(id));
    EXPECT_NE(t1->Receber().find("<retornoping>"), std::string::npos);
    auto respondida = BuscaRequisicaoTerminalFila(id);
    EXPECT_EQ(respondida->vDadosTerminal.REQ.statusProcessamento, "F");
    EXPECT_NE(respondida->vDadosTerminal.REQ.resposta.find("<ping>"), std::string::npos);
}

TEST_F(LinkServidor, EnvioAoTerminalPorIdOuSemConexao) {
    auto t1 = Logado("T1");
    // Here the server side starts the exchange: the terminal's id selects the connection on which
    // it logged in.
    EnviaTextoTerminal("T1", Ping());
    EXPECT_EQ(t1->Receber(), Ping());
    // Not connected: nothing is sent and nothing fails.
    EXPECT_NO_THROW(EnviaTextoTerminal("T9", Ping()));
    // An absent terminal is passed over silently, but with the server stopped the send throws,
    // even for a terminal that had logged in.
    servidor->FinalizaServidor();
    EXPECT_THROW(EnviaTextoTerminal("T1", Ping()), std::runtime_error);
}

}  // namespace
}  // namespace service

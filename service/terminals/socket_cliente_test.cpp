/*
 * Runs the client against a real server object on the loopback address and against the test
 * database. The first tests cover reconnecting, an accepted login and a refused one; the next
 * hands messages straight to GerenciaFuncoesClient without a connection. The last pair uses two
 * processes: the parent acts as the cloud server and starts this same binary again as the
 * connector, which reports its progress through printed lines. Since the work happens on other
 * threads or in the other process, results are awaited with a time limit.
 */
#include "service/terminals/socket_cliente.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "service/core/lista_terminais.h"
#include "service/repositories/repositorio_terminais.h"
#include "service/requests/familia_teste.h"
#include "service/requests/processamento_documento.h"
#include "service/terminals/socket_servidor.h"

namespace service {
namespace {

using namespace std::chrono_literals;
using teste::kEmitente;
using teste::kSH;
using teste::Roteiro;
using teste::Tag;

// Asks what the send queue itself consults rather than the client, so it shows whether a status
// change really opened or closed the queue.
bool LinkAutenticado() {
    return DependenciasFilaServico().linkServidorAutenticado();
}

// Registers terminal T1 beforehand, which is what makes a login as T1 succeed and one under
// another id fail.
class LinkCliente : public teste::AmbienteFamilia {
  protected:
    void SetUp() override {
        AmbienteFamilia::SetUp();
        Modo(TTipoTovrin::ttvServerTestes);
        TRepositorioTerminaisBD(conexoes.get())
            .RegistraTerminal(kSH, kEmitente, "T1", "CAIXA-1", "127.0.0.1", "");
    }
    void TearDown() override {
        // Removes any send function left behind before the base environment goes, so the next test
        // starts with the queue closed.
        DefinirEnvioServidor({});
        AmbienteFamilia::TearDown();
    }
};

TEST_F(LinkCliente, ReconectaDepoisDaRecusaELogaNoServidor) {
    const int porta = testes::PortaLivre();
    // A reconnect tick of 10 ms and a retry interval of 1 ms keep the test short; the defaults are
    // 5000 and 100.
    TSocketClient cliente(conexoes.get(), "127.0.0.1", porta, 10ms, 1ms);
    cliente.DefinirLoginAutomatico("T1", "CAIXA-1", "127.0.0.1");
    EXPECT_EQ(cliente.GetStatusConectadoServer(), TConexaoCloud::tccDesconectado);
    cliente.IniciaClient();  // nothing listens yet: refused (10061)
    EXPECT_FALSE(LinkAutenticado());

    // The timer connects on a later tick once the server is up, and the login follows.
    TSocketServer servidor(conexoes.get(), porta, 1ms);
    servidor.IniciaServidor();
    // The connect, the login and its answer all have to happen by themselves: no further
    // IniciaClient is called after the refused one.
    ASSERT_TRUE(platform::AguardarAte(30s, 2ms, [&] {
        return cliente.GetStatusConectadoServer() == TConexaoCloud::tccAutenticado;
    }));
    EXPECT_TRUE(LinkAutenticado());  // the send-to-server queue may work now
    EXPECT_EQ(TerminalLogado().id_terminal, "T1");
    EXPECT_EQ(TerminalLogado().cnpj, kEmitente);
    EXPECT_GT(cliente.Ult_conexao_Sock(), 0);
    EXPECT_EQ(dmGerenciaFilas().clientSock, &cliente);
    EXPECT_EQ(dmGerenciaFilas().servSock, &servidor);
    // A ping is answered; the answer needs nothing of the connector.
    const long long antes = cliente.MensagensTratadas();
    cliente.Ping();
    ASSERT_TRUE(
        platform::AguardarAte(30s, 2ms, [&] { return cliente.MensagensTratadas() > antes; }));
    EXPECT_EQ(cliente.GetStatusConectadoServer(), TConexaoCloud::tccAutenticado);

    // Losing the server closes the queue again.
    servidor.FinalizaServidor();
    // Any other status will do, because the client keeps trying to reconnect and may already have
    // moved on from disconnected.
    ASSERT_TRUE(platform::AguardarAte(30s, 2ms, [&] {
        return cliente.GetStatusConectadoServer() != TConexaoCloud::tccAutenticado;
    }));
    EXPECT_FALSE(LinkAutenticado());
}

TEST_F(LinkCliente, LoginRecusadoNaoAbreAFila) {
    TSocketServer servidor(conexoes.get(), TSocketServer::kPortaQualquer, 1ms);
    servidor.IniciaServidor();
    // The server was started first because its real port is known only after it has bound one.
    TSocketClient cliente(conexoes.get(), "127.0.0.1", servidor.Porta(), 10ms, 1ms);
    cliente.DefinirLoginAutomatico("T-DESCONHECIDO", "CAIXA-9", "127.0.0.1");
    cliente.IniciaClient();
    // A refused login leaves a status of its own, distinct from disconnected, so this wait cannot
    // be satisfied by a mere connection failure.
    ASSERT_TRUE(platform::AguardarAte(30s, 2ms, [&] {
        return cliente.GetStatusConectadoServer() == TConexaoCloud::tccFalhaAutenticacao;
    }));
    EXPECT_FALSE(LinkAutenticado());
}

// ---- two processes: a cloud server here, a connector in a child ----------------

constexpr const char* kVarFilho = "TOVRIN_SOCKET_FILHO";

// A sale for terminal T1, the one the fixture registers. Its id_consulta, VENDA-42, is looked for
// later in the server's row as ID_DOC_CLIENTE.
std::string RequisicaoSat() {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><docautorizacao><cnpj>" +
           std::string(kEmitente) +
           "</cnpj><tipo>SAT</tipo><ambiente>HOMOLOGACAO</ambiente><versao>007</versao>"
           "<tipoemissao>NORMAL</tipoemissao><id_terminal>T1</id_terminal><gerar_zip>NAO"
           "</gerar_zip><documentos><doc_item><id_consulta>VENDA-42</id_consulta><dadosdoc><CFe>"
           "<infCFe><ide><numeroCaixa>1</numeroCaixa></ide></infCFe></CFe></dadosdoc></doc_item>"
           "</documentos></docautorizacao>";
}

// The connector changes only its own rows that went to the server, and queues
// a forwarded document once however often the server sends it.
TEST_F(LinkCliente, ConectorSoMudaAsSuasLinhasEnviadas) {
    // The server's forwarding payload, written as the cloud writes it.
    auto g = Gerenciador();
    // The server's row and the connector's copy share one database here, which is why the count
    // further down is 2 and not 1.
    const std::string recebido = g->RequisicaoEnvio(kSH, RequisicaoSat());
    const int idServidor = std::stoi(Tag(recebido, "id_controle"));
    auto linhaServidor = g->RepoNotas().GetDocFiscalBD(idServidor);
    linhaServidor->Status_Processamento = "A";
    const std::string encaminhado =
        g->decodificador.GeraXmlReqTerminal(*linhaServidor, tAcao::taServerEnviaClient);

    Modo(TTipoTovrin::ttvClientStaging);
    // With a reconnect interval of one hour and no IniciaClient the client never connects during
    // the test, so the messages below are the only input.
    TSocketClient cliente(conexoes.get(), "127.0.0.1", testes::PortaLivre(), 1h, 1ms);
    const std::string r1 = cliente.GerenciaFuncoesClient(encaminhado);
    const std::string r2 = cliente.GerenciaFuncoesClient(encaminhado);
    EXPECT_EQ(Tag(r1, "situacao"), "RECEBIDO") << r1;
    EXPECT_EQ(Tag(r1, "id_server"), std::to_string(idServidor)) << r1;
    EXPECT_EQ(Tag(r2, "id_controle"), Tag(r1, "id_controle")) << r2;
    const int idLocal = std::stoi(Tag(r1, "id_controle"));
    const auto copias = conexoes->Abrir("Firebird_Pooled")
                            .Consultar("SELECT ID_DOCUMENTO FROM DOCUMENTO WHERE ID_SERVER = :ID",
                                       platform::db::Parametros().Inteiro("ID", idServidor));
    // The second delivery found the row of the first by its server id, so one copy exists and both
    // answers name the same local number.
    EXPECT_EQ(copias.size(), 1u);

    // Builds an answer as the server would send it. "E" produces the situation that asks for
    // synchronisation, while "X" with an error text produces a refusal.
    auto resposta = [&](const std::string& situacaoLinha, int idServer) {
        TDocumentoFiscalXML r;
        r.cnpj = kEmitente;
        r.Acao = tAcao::taEnvio;
        r.id_server = idServer;
        r.id_client = idLocal;
        r.Status_Processamento = situacaoLinha;
        if (situacaoLinha == "X") r.DadosDoc.front()->erro = "Documento recusado";
        return TDecodificadorRequisicao().GeraXmlResposta(r, tAcao::taEnvio);
    };
    auto status = [&] { return Linha(idLocal)->Texto("STATUS_PROCESSAMENTO"); };
    // Not yet sent back to the server: the synchronisation changes nothing.
    EXPECT_EQ(cliente.GerenciaFuncoesClient(resposta("E", idServidor)), "");
    EXPECT_EQ(status(), "A");
    // Moves the row from "A" to "C", the state in which a synchronisation is accepted.
    g->RepoNotas().registrarInicioTransmissaoBase(idLocal);
    // The state is right now but the server row is not: the id is 100 too high, so the row stays
    // in "C".
    EXPECT_EQ(cliente.GerenciaFuncoesClient(resposta("E", idServidor + 100)), "");
    EXPECT_EQ(status(), "C");
    // The server's error answer is no document to queue.
    EXPECT_EQ(cliente.GerenciaFuncoesClient(resposta("X", idServidor)), "");
    EXPECT_EQ(conexoes->Abrir("Firebird_Pooled")
                  .ConsultarPrimeira("SELECT COUNT(*) AS N FROM DOCUMENTO")
                  ->Inteiro("N"),
              2);
    // State and server id both match at last, and the row goes to "S".
    EXPECT_EQ(cliente.GerenciaFuncoesClient(resposta("E", idServidor)), "");
    EXPECT_EQ(status(), "S");
    // Malformed text is ignored.
    EXPECT_EQ(cliente.GerenciaFuncoesClient("<docenviaclient><acao>ENVIAR"), "");
}

TEST_F(LinkCliente, ConectorEServidorTrocamDocumentoERequisicao) {
    TSocketServer servidor(conexoes.get(), TSocketServer::kPortaQualquer, 1ms);
    servidor.IniciaServidor();
    std::error_code ec;
    // The link names the running binary, so the child is the same build as the parent.
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    ASSERT_FALSE(ec);
    // The filter selects the one connector test and the variable keeps it from being skipped. The
    // port goes through the environment because the child creates its client with port 0 and takes
    // the port of its mode.
    testes::ProcessoFilho conector(
        exe, {"--gtest_filter=SocketConectorFilho.Conector"},
        {{kVarFilho, "1"}, {"TOVRIN_PORTA_SOCKET", std::to_string(servidor.Porta())}});
    // A handle above zero shows that T1 has logged in over a connection; a document sent earlier
    // would have no terminal to go to.
    ASSERT_TRUE(platform::AguardarAte(60s, 5ms, [] {
        TDadosTerminal t;
        RetornaDadosTerminalLogado("T1", t);
        return t.handle > 0;
    })) << conector.Saida();

    // A SAT document of the cloud goes to the terminal (the send-to-terminal loop's steps).
    auto g = Gerenciador();
    const std::string recebido = g->RequisicaoEnvio(kSH, RequisicaoSat());
    ASSERT_EQ(Tag(recebido, "situacao"), "RECEBIDO") << recebido;
    const int id = std::stoi(Tag(recebido, "id_controle"));
    g->RepoNotas().registrarInicioTransmissaoBase(id);
    BuscaDadosEnviaClientProcessar(*g, id);

    // The connector issues it and returns the result; the row ends authorised.
    ASSERT_TRUE(platform::AguardarAte(90s, 10ms, [&] {
        auto l = Linha(id);
        return l && l->Texto("STATUS_PROCESSAMENTO") == "F";
    })) << conector.Saida();
    auto linha = Linha(id);
    EXPECT_EQ(linha->Texto("STATUS_SEFAZ"), "AUTORIZADO");
    EXPECT_EQ(linha->Texto("CHAVE_ACESSO"), std::string(44, '3'));
    EXPECT_EQ(linha->Texto("PROTOCOLO"),
              "135240000000001");  // read past the stored request it carries
    EXPECT_EQ(linha->Texto("ID_DOC_CLIENTE"), "VENDA-42");

    // A SAT configuration waits for the terminal's answer.
    const std::string configura =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><configurasat><cnpj>" + std::string(kEmitente) +
        "</cnpj><id_terminal>T1</id_terminal><modelo_sat>1</modelo_sat><cod_ativacao_sat>12345678"
        "</cod_ativacao_sat><assinatura_sat>ASSINADO</assinatura_sat></configurasat>";
    // The child must still be running its loop at this point, since its client thread produces the
    // answer this call waits for.
    const std::string r = g->RequisicaoConfiguraSat(kSH, configura);
    EXPECT_EQ(Tag(r, "situacao"), "SUCESSO") << r << conector.Saida();
    auto terminal = conexoes->Abrir("Firebird_Pooled")
                        .ConsultarPrimeira("SELECT * FROM TERMINAIS WHERE ID_TERMINAL = 'T1'");
    ASSERT_TRUE(terminal);
    EXPECT_EQ(terminal->Texto("ASSINATURA_SAT"), "ASSINADO");

    EXPECT_TRUE(conector.AguardarSaida("CONECTOR-FIM", 90s)) << conector.Saida();
    // An exit code of 0 means that the checks inside the child passed too; its failures would
    // otherwise go unnoticed here.
    EXPECT_EQ(conector.AguardarFim(60s), 0) << conector.Saida();
    EXPECT_NE(conector.Saida().find("CONECTOR: SINCRONIZADO"), std::string::npos)
        << conector.Saida();
    EXPECT_NE(conector.Saida().find("CONECTOR: SAT CONFIGURADO"), std::string::npos)
        << conector.Saida();
}

// The connector's side of the test above; runs only in the child process.
class SocketConectorFilho : public teste::AmbienteFamilia {
  protected:
    void SetUp() override {
        // In an ordinary run of the whole suite the variable is absent and the test is skipped, as
        // it has no server to talk to.
        if (!std::getenv(kVarFilho)) GTEST_SKIP() << "só no processo do conector";
        AmbienteFamilia::SetUp();
        Modo(TTipoTovrin::ttvClientStaging);
    }
    void TearDown() override {
        // GoogleTest calls TearDown even after a skip in SetUp, and the base environment was then
        // never set up.
        if (!std::getenv(kVarFilho)) return;
        DefinirEnvioServidor({});
        AmbienteFamilia::TearDown();
    }
};

TEST_F(SocketConectorFilho, Conector) {
    // Scripts the outcome of an issue as authorised, so no real equipment or service is needed.
    Roteiro().resultado = [](const std::string&) { return teste::DesfechoTeste("autorizado"); };
    TSocketClient cliente(conexoes.get(), "127.0.0.1", 0, 20ms, 1ms);
    cliente.DefinirLoginAutomatico("T1", "CAIXA-1", "127.0.0.1");
    cliente.IniciaClient();

    // The common and send-to-server loops' steps, on this test's database.
    TRepositorioDocsFiscaisBD fila(*conexoes);
    bool sincronizado = false;
    bool configurado = false;
    // The condition does the connector's work as well: each pass authorises waiting documents,
    // sends finished ones and then looks for the two goals. It is repeated every 10 ms for up to
    // 120 seconds.
    const bool fim = platform::AguardarAte(120s, 10ms, [&] {
        for (const auto& d : fila.getProximoDocProcessarComum()) {
            fila.registrarInicioProcessamento(d.ID);
            auto g = Gerenciador();
            BuscaDadosAutorizar(*g, d.ID);
        }
        if (LinkAutenticado()) {
            for (const auto& d : fila.getProximoDocEnviaServer()) {
                // Has to come before the send. It puts the row in "C", and a synchronisation
                // answer that found another state would be refused.
                fila.registrarInicioTransmissaoBase(d.ID);
                auto g = Gerenciador();
                BuscaDadosEnviaServer(*g, d.ID);
            }
        }
        // The flags make each line appear once, although the condition stays true on later passes.
        if (!sincronizado &&
            conexoes->Abrir("Firebird_Pooled")
                .ConsultarPrimeira(
                    "SELECT ID_DOCUMENTO FROM DOCUMENTO WHERE STATUS_PROCESSAMENTO = 'S'")) {
            sincronizado = true;
            std::printf("CONECTOR: SINCRONIZADO\n");
        }
        // The recorded call shows that the configuration was carried out, and the status that the
        // client has taken note of it.
        if (!configurado && !Roteiro().Chamadas("ConfiguraSAT").empty() &&
            cliente.GetStatusConectadoServer() == TConexaoCloud::tccSatConfigurado) {
            configurado = true;
            std::printf("CONECTOR: SAT CONFIGURADO\n");
        }
        // Output to a pipe is buffered in blocks, so without the flush the parent would not see
        // these lines while the child is running.
        std::fflush(stdout);
        return sincronizado && configurado;
    });
    // Printed after a timeout too, so the parent stops waiting; the check below then makes the
    // exit code report the failure.
    std::printf("CONECTOR-FIM\n");
    std::fflush(stdout);
    EXPECT_TRUE(fim);
}

}  // namespace
}  // namespace service

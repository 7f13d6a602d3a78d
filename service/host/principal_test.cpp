/*
 * Tests the host's start-up and stop with the real TfrmPrincipal and HTTP server, but with a
 * recording window, a bare listening socket for the database and a fake thread manager. The
 * fixture gives each test a temporary folder, a free HTTP port and a program clock that makes the
 * 180 s wait affordable. A test writes the ini file, sets the mode, creates the data module and
 * only then builds the form, because the connection definitions depend on both the file and the
 * mode. Expectations read what reached the window and which parts the form still holds.
 */
#include "service/host/principal.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/util/relogio.h"
#include "service/core/dm_gerencia_filas.h"
#include "service/core/svc_dfe_util.h"
#include "tests/support/processo.h"

namespace service {
namespace {

// Keeps the last value of each label and the full list of messages and questions, so tests can
// also check how many times the operator was told something. The icon starts at -1 so that a 1
// proves it was set.
class JanelaFalsa : public IJanelaPrincipal {
  public:
    void MostrarMensagem(const std::string& t) override { mensagens.push_back(t); }
    bool Confirmar(const std::string& t, const std::string& titulo) override {
        // Text and title are joined with a bar, so one comparison covers both.
        perguntas.push_back(t + "|" + titulo);
        return resposta;
    }
    void MostrarMenuAdmin(bool v) override { admin = v; }
    void DefinirJanelaVisivel(bool v) override { visivel = v; }
    void DefinirIconeBandeja(int i) override { icone = i; }
    void DefinirBalaoBandeja(const std::string&) override {}
    void DefinirDicaBandeja(const std::string& t) override { dica = t; }
    void ReexibirBandeja() override {}
    void DefinirRotuloIP(const std::string& t) override { rotuloIP = t; }
    void DefinirRotuloConexoes(const std::string& t) override { rotuloConexoes = t; }
    void DefinirTitulo(const std::string& t) override { titulo = t; }
    void TerminarAplicacao() override { terminou = true; }

    std::vector<std::string> mensagens, perguntas;
    bool resposta = true, admin = false, visivel = false, terminou = false;
    int icone = -1;
    std::string dica, rotuloIP, rotuloConexoes, titulo;
};

// Something listening on loopback that stands in for the database server.
class PortaOuvindo {
  public:
    // Binding with port 0 lets the system choose a free one, and getsockname reads it back into
    // porta. Nothing calls accept: the system completes connections for a listening socket by
    // itself, which is enough for ServidorBancoDisponivel.
    PortaOuvindo() {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(fd, 16);
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        porta = ntohs(a.sin_port);
    }
    ~PortaOuvindo() { close(fd); }
    int fd, porta;
};

// Reports itself finished on the third question after Terminate. The && stops early, so questions
// before the request are not counted. The counter lives outside because FormClose destroys the
// manager before the test reads it.
class GerenciadorFalso : public IGerenciadorThreads {
  public:
    explicit GerenciadorFalso(std::atomic<int>& passos) : passos_(passos) {}
    void Terminate() override { pedido = true; }
    bool Finalizada() const override { return pedido && ++passos_ >= 3; }
    bool pedido = false;
    std::atomic<int>& passos_;
};

class Principal : public ::testing::Test {
  protected:
    // The environment is set before any data module or server exists, so both start out with the
    // temporary folder and port.
    void SetUp() override {
        pasta = testes::PastaTemporaria();
        setenv("TOVRIN_HOME", pasta.c_str(), 1);
        setenv("TOVRIN_RUNTIME_DIR", pasta.c_str(), 1);
        setenv("TOVRIN_PORTA_HTTP", std::to_string(testes::PortaLivre()).c_str(), 1);
        platform::DefinirRelogio(std::make_shared<platform::RelogioSistema>(0.0005));
        ComponentesServico() = {};
        // Replaces the real database connection with a counter, so no Firebird server is needed
        // and a test can tell whether start-up got that far.
        ComponentesServico().testeConexao = [this] { ++testesConexao; };
    }
    // The data module is released before its folder is deleted, and the process-wide factories are
    // emptied because their lambdas point into this fixture.
    void TearDown() override {
        LiberarDataModule();
        ComponentesServico() = {};
        platform::DefinirRelogio(nullptr);
        std::filesystem::remove_all(pasta);
        unsetenv("TOVRIN_HOME");
        unsetenv("TOVRIN_RUNTIME_DIR");
        unsetenv("TOVRIN_PORTA_HTTP");
    }
    // The stream is a temporary, closed at the end of its statement, so the file is complete on
    // disk before CriarDataModule runs. The mode must be set before that call too.
    void iniciarModo(TTipoTovrin modo, int portaBanco) {
        std::ofstream(pasta + "Tovrin.ini") << "[Banco]\nPorta=" << portaBanco << "\n";
        ConfiguraTipoTovrin(modo);
        CriarDataModule();
    }
    std::string pasta;
    int testesConexao = 0;
};

// Runs each mode through the connection definitions, the HTTP port and, where a server is allowed,
// a full start and stop. The first part needs no form; the data module alone shows which database
// file and client library a mode gets.
TEST_F(Principal, MatrizDeModos) {
    struct Caso {
        TTipoTovrin modo;
        int portaHttp;  // 0: the HTTP server refuses the mode
        // One flag serves both the admin menu and the window, as both follow cloud mode. The
        // window is also shown under a debugger, so the offline row expects the test to run
        // without one.
        bool janelaEAdmin;
        const char* arquivo;
        // True for the connector modes: the database is a plain path with no host or port, opened
        // through the embedded library and without a pool.
        bool embarcado;
        bool historico;
    } casos[] = {
        {TTipoTovrin::ttvOffline, 8091, false, "DFE.FDB", false, false},
        {TTipoTovrin::ttvServer, 8091, true, "DFESERVER.FDB", false, true},
        {TTipoTovrin::ttvServerTestes, 8191, true, "DFESERVER.FDB", false, false},
        {TTipoTovrin::ttvClientStaging, 0, false, "DFE.FDB", true, false},
        {TTipoTovrin::ttvClientProducao, 0, false, "DFE.FDB", true, false},
    };
    PortaOuvindo banco;
    for (const auto& c : casos) {
        // Names the mode in any failure message, since all cases share the same lines.
        SCOPED_TRACE(TipoTovrinParaString(c.modo));
        iniciarModo(c.modo, banco.porta);
        auto& conexoes = dmGerenciaFilas().Conexoes();
        EXPECT_TRUE(conexoes.Ativo());
        const auto* def = conexoes.Definicao("Firebird_Pooled");
        ASSERT_NE(def, nullptr);
        const std::string banco_ = def->parametros.at("Database");
        if (c.embarcado) {
            EXPECT_EQ(banco_, pasta + c.arquivo);
            EXPECT_EQ(def->parametros.count("Pooled"), 0u);
            EXPECT_EQ(def->bibliotecaCliente, "fbembed");
            EXPECT_EQ(def->parametros.at("User_Name"), "sysdba");
        } else {
            EXPECT_EQ(banco_, "127.0.0.1/" + std::to_string(banco.porta) + ":" + pasta + c.arquivo);
            EXPECT_EQ(def->parametros.at("Pooled"), "True");
            EXPECT_EQ(def->parametros.at("POOL_MaximumItems"), "2000");
            EXPECT_EQ(def->bibliotecaCliente, "fbclient");
        }
        const auto* hist = conexoes.Definicao("Firebird_Pooled_Historico");
        // Stops on a mismatch either way, so a history database appearing in a mode that shouldn't
        // have one is caught too.
        ASSERT_EQ(hist != nullptr, c.historico);
        if (hist) {
            EXPECT_EQ(hist->parametros.at("Database"), "127.0.0.1/" + std::to_string(banco.porta) +
                                                           ":" + pasta + "DFESERVERHISTORICO.FDB");
            // Takes the parameters by value and so erases from a copy. What is left must be equal:
            // the history connection differs from the main one in its database and nothing else.
            auto semBanco = [](auto p) {
                p.erase("Database");
                return p;
            };
            EXPECT_EQ(semBanco(hist->parametros), semBanco(def->parametros));
        }

        // Without the override, PortaHttpDoModo gives the mode's own port, which is what the table
        // lists. A free port is put back below, before a server really starts, so the test doesn't
        // depend on 8091 or 8191 being unused.
        unsetenv("TOVRIN_PORTA_HTTP");
        if (c.portaHttp) {
            EXPECT_EQ(PortaHttpDoModo(), c.portaHttp);
        } else {
            try {
                TServidorHttp servidor;
                // Reached only if the constructor didn't raise, which would mean a connector mode
                // had accepted a server.
                ADD_FAILURE() << "o servidor HTTP aceitou um modo de conector";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Servidor incompatível para essa versão");
            }
        }
        setenv("TOVRIN_PORTA_HTTP", std::to_string(testes::PortaLivre()).c_str(), 1);

        if (c.portaHttp) {
            JanelaFalsa janela;
            TfrmPrincipal frm(janela);
            ASSERT_TRUE(frm.FormCreate()) << (janela.mensagens.empty() ? "" : janela.mensagens[0]);
            EXPECT_EQ(janela.admin, c.janelaEAdmin);
            EXPECT_EQ(janela.visivel, c.janelaEAdmin);
            EXPECT_EQ(janela.icone, 1);
            // rfind with position 0 can only match at the start, so 0 means "begins with". The
            // address and port after the prefix vary by machine and are left unchecked.
            EXPECT_EQ(janela.rotuloIP.rfind("AMBIENTE: " + DescricaoTipoTovrin() + " IP: ", 0), 0u);
            EXPECT_EQ(janela.titulo.rfind("Compilação: ", 0), 0u);
            std::string dica = janela.dica;
            EXPECT_EQ(dica.rfind("Tovrin - Versão: ", 0), 0u);
            if (c.modo == TTipoTovrin::ttvServer) {
                EXPECT_NE(dica.find(" - Cloud"), std::string::npos);
            }
            if (c.modo == TTipoTovrin::ttvServerTestes) {
                EXPECT_NE(dica.find(" - Cloud (STAGING)"), std::string::npos);
            }
            EXPECT_TRUE(frm.servHttp()->Ativo());
            // The form's destructor calls FormClose again at the end of this block; by then it
            // returns at once.
            frm.FormClose();
            EXPECT_EQ(janela.titulo, "Finalizando Serviço...");
        }
        // Released inside the loop so that the next mode builds its definitions anew.
        LiberarDataModule();
    }
}

// Covers a missing file, a file without the [Banco] section, a file that sets every key, and a
// connector mode with that same file still in place.
TEST_F(Principal, IniAusenteOuSemSecaoBancoUsaPadroes) {
    for (const char* conteudo : {(const char*)nullptr, "[Update]\nPause=1\n"}) {
        // Removing a file that isn't there is not an error, so the first round passes here too.
        std::filesystem::remove(pasta + "Tovrin.ini");
        if (conteudo) std::ofstream(pasta + "Tovrin.ini") << conteudo;
        ConfiguraTipoTovrin(TTipoTovrin::ttvOffline);
        CriarDataModule();
        const auto* def = dmGerenciaFilas().Conexoes().Definicao("Firebird_Pooled");
        ASSERT_NE(def, nullptr);
        EXPECT_EQ(def->parametros.at("Database"), "127.0.0.1/3050:" + pasta + "DFE.FDB");
        EXPECT_EQ(def->parametros.at("User_Name"), "sysdba");
        EXPECT_EQ(def->parametros.at("Password"), SenhaPadraoBanco());
        EXPECT_EQ(SenhaPadraoBanco(), "plumtrove");
        LiberarDataModule();
    }
    std::ofstream(pasta + "Tovrin.ini") << "[Banco]\nPorta=3055\nUsuario=operador\nSenha=outra\n";
    ConfiguraTipoTovrin(TTipoTovrin::ttvOffline);
    CriarDataModule();
    const auto* def = dmGerenciaFilas().Conexoes().Definicao("Firebird_Pooled");
    EXPECT_EQ(def->parametros.at("Database"), "127.0.0.1/3055:" + pasta + "DFE.FDB");
    EXPECT_EQ(def->parametros.at("User_Name"), "operador");
    EXPECT_EQ(def->parametros.at("Password"), "outra");
    // Goes the whole way round: the ini port is written into the Database text, and
    // PortaServidorBanco parses it out again.
    EXPECT_EQ(PortaServidorBanco(), 3055);
    LiberarDataModule();
    // connector modes ignore the file
    ConfiguraTipoTovrin(TTipoTovrin::ttvClientProducao);
    CriarDataModule();
    def = dmGerenciaFilas().Conexoes().Definicao("Firebird_Pooled");
    // The ini still says "operador" at this point, so getting "sysdba" shows that the connector
    // mode did not read it.
    EXPECT_EQ(def->parametros.at("User_Name"), "sysdba");
    EXPECT_EQ(def->parametros.at("Password"), SenhaPadraoBanco());
}

TEST_F(Principal, BancoQueNuncaApareceRecusaInicio) {
    // A port nobody listens on, so every connection attempt is refused.
    iniciarModo(TTipoTovrin::ttvOffline, testes::PortaLivre());
    const int portaHttp = std::atoi(getenv("TOVRIN_PORTA_HTTP"));
    JanelaFalsa janela;
    TfrmPrincipal frm(janela);
    auto inicio = platform::RelogioAtual().Monotonico();
    EXPECT_FALSE(frm.FormCreate());
    // Measured on the program clock, the one AguardaBancoDados uses for its limit.
    EXPECT_GE(platform::RelogioAtual().Monotonico() - inicio, std::chrono::seconds(180));
    // Exactly one message: AguardaBancoDados shows it, and FormCreate must not add its own on the
    // way out.
    ASSERT_EQ(janela.mensagens.size(), 1u);
    EXPECT_EQ(janela.mensagens[0],
              "Não foi localizado o serviço de Banco de dados. Verifique a instalação!");
    EXPECT_TRUE(janela.terminou);
    // The limit raises before the connection test, so the counter stays at 0. The HTTP server is
    // created after the wait, so none exists either.
    EXPECT_EQ(testesConexao, 0);
    EXPECT_EQ(frm.servHttp(), nullptr);
    EXPECT_EQ(testes::HttpGet(portaHttp, "/"), "");
}

// Calls the wait directly, without the rest of the start-up. The lower bound comes from the fixed
// 5 s pause, which is taken only when no debugger is attached.
TEST_F(Principal, BancoPresenteEsperaMaisCincoSegundos) {
    PortaOuvindo banco;
    iniciarModo(TTipoTovrin::ttvOffline, banco.porta);
    JanelaFalsa janela;
    TfrmPrincipal frm(janela);
    auto inicio = platform::RelogioAtual().Monotonico();
    EXPECT_TRUE(frm.AguardaBancoDados());
    auto passou = platform::RelogioAtual().Monotonico() - inicio;
    EXPECT_GE(passou, std::chrono::seconds(5));
    EXPECT_LT(passou, std::chrono::seconds(180));  // found at once, not after the full wait
    EXPECT_EQ(testesConexao, 1);
}

// The port answers but the connection test raises; its text must reach the operator unchanged,
// once, and end the application.
TEST_F(Principal, FalhaNoTesteDeConexaoMostraAMensagem) {
    PortaOuvindo banco;
    iniciarModo(TTipoTovrin::ttvOffline, banco.porta);
    ComponentesServico().testeConexao = [] {
        throw std::runtime_error("Falha de conexão: senha incorreta");
    };
    JanelaFalsa janela;
    TfrmPrincipal frm(janela);
    EXPECT_FALSE(frm.FormCreate());
    ASSERT_EQ(janela.mensagens.size(), 1u);
    EXPECT_EQ(janela.mensagens[0], "Falha de conexão: senha incorreta");
    EXPECT_TRUE(janela.terminou);
}

// The instance lock has to be held by another process, so a child takes it and keeps it. One pipe
// tells the parent that the lock is taken; the other tells the child when to leave.
TEST_F(Principal, SegundaInstanciaOfflineTermina) {
    PortaOuvindo banco;
    iniciarModo(TTipoTovrin::ttvOffline, banco.porta);
    // another process holds the lock until told to go
    int pronto[2], sair[2];
    ASSERT_EQ(pipe(pronto), 0);
    ASSERT_EQ(pipe(sair), 0);
    pid_t outro = fork();
    ASSERT_GE(outro, 0);
    if (outro == 0) {
        // only the parent's ends stay open elsewhere, so its exit ends the wait
        close(pronto[0]);
        close(sair[1]);
        // Sends 'S' if the child got the lock and 'N' if not. The read that follows blocks the
        // child, and so keeps the lock held, until the parent writes or closes its end.
        char c = VerificaInstanciaUnica("TOVRIN") ? 'S' : 'N';
        (void)!write(pronto[1], &c, 1);
        (void)!read(sair[0], &c, 1);
        // Ends the child without running the test framework's reporting or the fixture's clean-up,
        // which belong to the parent.
        _exit(0);
    }
    // The parent drops its copy of the write end, so that if the child died early the read below
    // would return 0 and fail the test instead of blocking.
    close(pronto[1]);
    close(sair[0]);
    char c = 0;
    // Waits for the child's answer; without it FormCreate might run first and take the lock
    // itself.
    ASSERT_EQ(read(pronto[0], &c, 1), 1);
    ASSERT_EQ(c, 'S');
    JanelaFalsa janela;
    TfrmPrincipal frm(janela);
    EXPECT_FALSE(frm.FormCreate());
    ASSERT_EQ(janela.mensagens.size(), 1u);
    EXPECT_EQ(janela.mensagens[0], "Já existe uma instância do Programa em execução.");
    EXPECT_TRUE(janela.terminou);
    (void)!write(sair[1], "x", 1);
    // Collects the child, so it doesn't stay behind as a finished but unreaped process.
    waitpid(outro, nullptr, 0);
    for (int fd : {pronto[0], sair[1]}) close(fd);
}

TEST_F(Principal, FinalizarPerguntaEEsperaOsWorkers) {
    PortaOuvindo banco;
    iniciarModo(TTipoTovrin::ttvOffline, banco.porta);
    // Declared before the form, so it outlives the manager that refers to it.
    std::atomic<int> passos{0};
    GerenciadorFalso* gerenciador = nullptr;
    ComponentesServico().criarGerenciadorThreads = [&] {
        auto g = std::make_unique<GerenciadorFalso>(passos);
        // A plain pointer for looking inside while the form owns the manager. It is dangling once
        // teste1Click has closed the service, so it is used only before that.
        gerenciador = g.get();
        return g;
    };
    JanelaFalsa janela;
    TfrmPrincipal frm(janela);
    ASSERT_TRUE(frm.FormCreate());
    ASSERT_NE(frm.vThread(), nullptr);

    // Answering No must leave everything running: no stop request reaches the manager and the HTTP
    // server stays active.
    janela.resposta = false;
    EXPECT_FALSE(frm.teste1Click());
    EXPECT_EQ(janela.perguntas.back(), "Deseja Finalizar o Serviço?|Confirmação");
    EXPECT_FALSE(gerenciador->pedido);
    EXPECT_TRUE(frm.servHttp()->Ativo());

    janela.resposta = true;
    EXPECT_TRUE(frm.teste1Click());
    EXPECT_GE(passos.load(), 3);  // waited until the manager reported every worker done
    // Both are null because FormClose frees the parts, rather than just stopping them.
    EXPECT_EQ(frm.vThread(), nullptr);
    EXPECT_EQ(frm.servHttp(), nullptr);
    EXPECT_TRUE(janela.terminou);
}

// FormCreate is not called, so the form has no servers or threads, and its destructor must cope
// with that. No data module exists either, which is why the connection label reads 0.
TEST_F(Principal, MenuAdminLigaOsLogs) {
    JanelaFalsa janela;
    TfrmPrincipal frm(janela);
    frm.AtivarDebugtxtAutorizao1Click();
    frm.AtivarLogSQL1Click();
    EXPECT_TRUE(vDebugTXT);
    EXPECT_TRUE(vDebugSQL);
    frm.DesativarDebugtxtAutorizao1Click();
    frm.DesativarLogSQL1Click();
    EXPECT_FALSE(vDebugTXT);
    EXPECT_FALSE(vDebugSQL);
    frm.tmrConexoesTimer();
    EXPECT_EQ(janela.rotuloConexoes, "Total Conexões: 0");
}

}  // namespace
}  // namespace service

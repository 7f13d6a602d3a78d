/*
 * Runs the connection pool against real Firebird databases made by the test helpers, and checks
 * its bookkeeping mostly from outside, through session ids and the counts of open sessions and
 * waiting callers. Most cases use the PoolTest fixture: a definition is added and activated,
 * connections are taken with Abrir, and letting the Conexao go out of scope or resetting it is
 * what gives the session back. Lost sessions are produced by one connection deleting the others
 * from MON$ATTACHMENTS, which makes the engine shut them down. The last cases check definitions
 * and error classification without opening a connection.
 */
#include "platform/db/conexao.h"

#include <gtest/gtest.h>
#include <ibase.h>
#include <soci/firebird/soci-firebird.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <thread>

#include "platform/db/comando_preparado.h"
#include "tests/support/banco_teste.h"

namespace platform::db {
namespace {

// CURRENT_CONNECTION is the engine's own id for the attachment, so equal ids prove that two
// Conexao objects were given the same session. RDB$DATABASE holds exactly one row, which is why
// the optional is dereferenced without a check.
long long idSessao(Conexao& c) {
    return c.ConsultarPrimeira("SELECT CURRENT_CONNECTION AS ID FROM RDB$DATABASE")->Inteiro("ID");
}

// The order of the members matters: g is declared after banco and so destroyed first, ending the
// pool while the database object still exists. Connections local to a test body are gone before
// either.
class PoolTest : public ::testing::Test {
  protected:
    void Preparar(DefinicaoConexao d) {
        g.AdicionarDefinicao(std::move(d));
        g.Ativar();
    }
    testes::BancoTeste banco;
    GerenciadorConexoes g;
};

TEST_F(PoolTest, AbreSomenteQuandoPedidoEReusaSessaoOciosa) {
    Preparar(banco.Definicao("Firebird_Pooled", 2000));
    // Activating opens nothing; the first session appears with the first Abrir.
    EXPECT_EQ(g.ConexoesAbertas(), 0);
    long long primeira = 0;
    {
        Conexao c = g.Abrir("Firebird_Pooled");
        EXPECT_EQ(g.ConexoesAbertas(), 1);
        primeira = idSessao(c);
    }
    EXPECT_EQ(g.ConexoesAbertas(), 1);  // idle, kept
    Conexao c = g.Abrir("Firebird_Pooled");
    EXPECT_EQ(idSessao(c), primeira);
    EXPECT_EQ(g.ConexoesAbertas(), 1);
    // c still holds the only session and the maximum is 2000, so this call cannot reuse one and
    // has to open a second.
    Conexao d = g.Abrir("Firebird_Pooled");
    EXPECT_NE(idSessao(d), primeira);
    EXPECT_EQ(g.ConexoesAbertas(), 2);
}

TEST_F(PoolTest, NoMaximoEsperaUmaSessaoVoltar) {
    Preparar(banco.Definicao("Firebird_Pooled", 2));
    Conexao a = g.Abrir("Firebird_Pooled");
    // Held in an optional so that the session can be given back in the middle of the test while a
    // keeps its own.
    std::optional<Conexao> b = g.Abrir("Firebird_Pooled");
    const long long idB = idSessao(*b);

    std::mutex m;
    std::condition_variable cv;
    // Tells the main thread that t is about to call Abrir. It is set before the call, so it does
    // not prove that t is blocked yet; the loop on AguardandoConexao further down settles that.
    bool vaiAbrir = false;
    std::atomic<bool> obteve{false};
    long long idTerceira = 0;
    std::thread t([&] {
        {
            std::lock_guard<std::mutex> lk(m);
            vaiAbrir = true;
        }
        cv.notify_one();
        Conexao c = g.Abrir("Firebird_Pooled");
        obteve = true;
        // A plain variable is enough here because the main thread reads it only after join.
        idTerceira = idSessao(c);
    });
    {
        std::unique_lock<std::mutex> lk(m);
        cv.wait(lk, [&] { return vaiAbrir; });
    }
    // Either it waits in the pool, or (a fault) it got a third session.
    while (g.AguardandoConexao() == 0 && !obteve) std::this_thread::yield();
    EXPECT_FALSE(obteve);
    EXPECT_EQ(g.ConexoesAbertas(), 2);
    // Has to come before join: with both sessions taken, t would stay blocked in Abrir and join
    // would never return.
    b.reset();
    t.join();
    EXPECT_TRUE(obteve);
    EXPECT_EQ(idTerceira, idB);  // the returned session, not a third one
    EXPECT_EQ(g.ConexoesAbertas(), 2);
    EXPECT_EQ(g.AguardandoConexao(), 0);
}

TEST_F(PoolTest, MuitasThreadsNuncaPassamDoMaximo) {
    Preparar(banco.Definicao("Firebird_Pooled", 3));
    // emUso counts the connections held at this moment and maiorUso keeps the highest value seen.
    std::atomic<int> emUso{0}, maiorUso{0}, falhas{0};
    std::vector<std::thread> ts;
    for (int i = 0; i < 8; ++i) {
        ts.emplace_back([&, i] {
            for (int k = 0; k < 5; ++k) {
                try {
                    Conexao c = g.Abrir("Firebird_Pooled");
                    int agora = ++emUso;
                    int maior = maiorUso;
                    // Raises the maximum without a lock. A failed exchange reloads maior, so the
                    // condition is tested again with the fresh value: with agora 3 and maior 2, if
                    // another thread stores 3 first, maior becomes 3 and the loop ends.
                    while (agora > maior && !maiorUso.compare_exchange_weak(maior, agora)) {
                    }
                    c.Executar(
                        "INSERT INTO RESUMO_CLIENTE (IP, PC_NAME) VALUES (:IP, :PC)",
                        Parametros().Texto("IP", std::to_string(i)).Texto("PC", std::to_string(k)));
                    // Decrement while c is still held. After the release another thread could take
                    // the session and count itself first, giving 4 with only 3 sessions in use.
                    --emUso;
                } catch (const std::exception&) {
                    // An exception leaving a thread function would end the process, so failures
                    // are counted here and checked after the joins.
                    ++falhas;
                }
            }
        });
    }
    for (auto& t : ts) t.join();
    EXPECT_EQ(falhas, 0);
    EXPECT_LE(maiorUso, 3);
    EXPECT_LE(g.ConexoesAbertas(), 3);
    Conexao c = g.Abrir("Firebird_Pooled");
    // 8 threads times 5 inserts gives 40 rows, each committed by its own Executar.
    EXPECT_EQ(c.ConsultarPrimeira("SELECT COUNT(*) AS N FROM RESUMO_CLIENTE")->Inteiro("N"), 40);
}

TEST_F(PoolTest, SemPoolCadaAberturaTemSuaSessaoFechadaAoDevolver) {
    Preparar(banco.DefinicaoSemPool("Firebird_Pooled"));
    EXPECT_EQ(g.ConexoesAbertas(), 0);
    {
        // Queue loops keep their connection for life: several at once must work.
        Conexao a = g.Abrir("Firebird_Pooled");
        Conexao b = g.Abrir("Firebird_Pooled");
        EXPECT_NE(idSessao(a), idSessao(b));
        EXPECT_EQ(g.ConexoesAbertas(), 2);
    }
    // Without a pool nothing stays idle: both sessions are closed as soon as their connections are
    // released.
    EXPECT_EQ(g.ConexoesAbertas(), 0);

    std::atomic<int> falhas{0};
    std::vector<std::thread> ts;
    for (int i = 0; i < 4; ++i) {
        ts.emplace_back([&] {
            for (int k = 0; k < 3; ++k) {
                try {
                    Conexao c = g.Abrir("Firebird_Pooled");
                    c.Executar("INSERT INTO RESUMO_CLIENTE (IP) VALUES ('x')");
                } catch (const std::exception&) {
                    ++falhas;
                }
            }
        });
    }
    for (auto& t : ts) t.join();
    EXPECT_EQ(falhas, 0);
    EXPECT_EQ(g.ConexoesAbertas(), 0);
}

TEST_F(PoolTest, SessaoPerdidaEDescartadaENaoVoltaAoPool) {
    Preparar(banco.Definicao("Firebird_Pooled", 2));
    std::optional<Conexao> vitima = g.Abrir("Firebird_Pooled");
    std::optional<Conexao> carrasco = g.Abrir("Firebird_Pooled");
    const long long idVitima = idSessao(*vitima);
    // Deleting a row of MON$ATTACHMENTS makes Firebird terminate that attachment. The victim
    // learns of it only on its next call.
    carrasco->Executar("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = :ID",
                       Parametros().Inteiro("ID", idVitima));
    try {
        vitima->Consultar("SELECT COUNT(*) FROM DOCUMENTO");
        FAIL() << "a sessão derrubada ainda respondeu";
    } catch (const ErroBancoDados& e) {
        EXPECT_TRUE(e.ConexaoPerdida()) << e.what();
    }
    // The failed call marked the session as lost, so the release drops it instead of keeping it
    // idle, and the count goes from 2 to 1.
    vitima.reset();
    EXPECT_EQ(g.ConexoesAbertas(), 1);

    // An idle session lost while waiting is replaced when handed out.
    const long long idCarrasco = idSessao(*carrasco);
    {
        // Possible only because the lost session gave up its place: carrasco holds one of the two,
        // and if the dead one still counted this call would wait forever.
        Conexao outra = g.Abrir("Firebird_Pooled");
        outra.Executar("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = :ID",
                       Parametros().Inteiro("ID", idCarrasco));
        carrasco.reset();  // back to the pool, already dead
    }
    // Both places are taken at once, so the dead session would show up whichever idle one the pool
    // hands out first.
    Conexao c1 = g.Abrir("Firebird_Pooled");
    Conexao c2 = g.Abrir("Firebird_Pooled");
    EXPECT_NE(idSessao(c1), idCarrasco);
    EXPECT_NE(idSessao(c2), idCarrasco);
    EXPECT_EQ(g.ConexoesAbertas(), 2);
}

// The server answers nothing more on an attachment it has reported shut
// down: after that error no call may go out on it (a rollback would wait
// forever). Repeated, because whether the server has finished the shutdown
// when the next call arrives is a race.
TEST_F(PoolTest, SessaoDerrubadaNaoRecebeMaisChamadas) {
    // Room for carrasco and the six victims of a round. If dropped sessions kept their places, the
    // second round would need 13 of 8 and block.
    Preparar(banco.Definicao("Firebird_Pooled", 8));
    Conexao carrasco = g.Abrir("Firebird_Pooled");
    const std::string sql = "SELECT COUNT(*) AS N FROM DOCUMENTO WHERE ID_DOCUMENTO > :ID";
    for (int i = 0; i < 10; ++i) {
        // Several shut down at once, as a server restart does.
        std::vector<Conexao> vitimas;
        for (int v = 0; v < 6; ++v) {
            vitimas.push_back(g.Abrir("Firebird_Pooled"));
            // Leaves a prepared statement in the session before it is shut down, so that the loss
            // is also met by a session with something to release.
            vitimas.back().ConsultarPreparada(sql, Parametros().Inteiro("ID", i));
        }
        carrasco.Executar(
            "DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND "
            "MON$SYSTEM_FLAG = 0");
        for (std::size_t v = 0; v < vitimas.size(); ++v) {
            try {
                // Alternates between the prepared and the plain path, since both must recognise
                // the loss.
                if (v % 2 == 0)
                    vitimas[v].ConsultarPreparada(sql, Parametros().Inteiro("ID", i));
                else
                    vitimas[v].Consultar("SELECT 1 AS UM FROM RDB$DATABASE");
                FAIL() << "a sessão derrubada ainda respondeu";
            } catch (const ErroBancoDados& e) {
                EXPECT_TRUE(e.ConexaoPerdida()) << e.what();
            }
        }
    }
    EXPECT_EQ(g.ConexoesAbertas(), 1);
}

// The directory being read has a descriptor of its own, which is counted too. It adds the same
// amount to every call, so comparing two results is still exact.
int descritoresAbertos() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// On the server: every dropped attachment gives its socket and descriptor
// back, however often the attachments are dropped.
TEST(PoolServidorTest, AnexosDerrubadosDevolvemSeusSockets) {
    const auto servidor = testes::ServidorFirebirdTeste();
    if (!servidor) GTEST_SKIP() << "TOVRIN_FB_HOST não definido";
    testes::BancoServidorTeste banco(*servidor);
    GerenciadorConexoes g;
    g.AdicionarDefinicao(banco.Definicao("Firebird_Pooled", 8));
    g.Ativar();
    Conexao carrasco = g.Abrir("Firebird_Pooled");
    const std::string sql = "SELECT COUNT(*) AS N FROM DOCUMENTO WHERE ID_DOCUMENTO > :ID";
    // Set in round 1, while four victims are open, to the count less one socket for each: 20
    // descriptors then would mean 16 expected after they are dropped. Rounds 1 to 10 must all
    // return to that number.
    int antes = -1;
    for (int i = 0; i < 11; ++i) {
        std::vector<Conexao> vitimas;
        for (int v = 0; v < 4; ++v) {
            vitimas.push_back(g.Abrir("Firebird_Pooled"));
            vitimas.back().ConsultarPreparada(sql, Parametros().Inteiro("ID", i));
        }
        // The first round opens what the client library keeps for good.
        if (i == 1) antes = descritoresAbertos() - 4;
        // The server may be serving other processes, so only attachments of this process are
        // ended.
        carrasco.Executar(
            "DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND "
            "MON$SYSTEM_FLAG = 0 AND MON$REMOTE_PID = :PID",
            Parametros().Inteiro("PID", ::getpid()));
        for (auto& v : vitimas)
            EXPECT_THROW(v.Consultar("SELECT 1 AS UM FROM RDB$DATABASE"), ErroBancoDados);
        // Releasing the connections must come before the count, because until then they may still
        // hold their sockets.
        vitimas.clear();
        if (i >= 1) {
            EXPECT_EQ(descritoresAbertos(), antes) << "rodada " << i;
        }
    }
    EXPECT_EQ(g.ConexoesAbertas(), 1);
}

// Which failures say the attachment is gone, read from the server's status
// vector as SOCI hands it over: only those skip every further call.
TEST(ConexaoEncerrada, PeloVetorDeStatusDoServidor) {
    // A status vector is a run of tagged arguments, mostly tag and value, but isc_arg_cstring
    // takes three slots: tag, length and pointer. In the fourth case, stepping by two from index 2
    // would land on the 0 at index 4, which equals isc_arg_end, and miss the isc_conn_lost behind
    // it.
    struct Caso {
        std::vector<ISC_STATUS> status;
        bool encerrada;
    } casos[] = {
        {{isc_arg_gds, isc_att_shutdown, isc_arg_end}, true},
        {{isc_arg_gds, isc_network_error, isc_arg_string, 0, isc_arg_gds, isc_net_read_err,
          isc_arg_end},
         true},
        {{isc_arg_gds, isc_lost_db_connection, isc_arg_end}, true},
        // The code behind a text argument still counts; the text's own words do not.
        {{isc_arg_gds, isc_dsql_error, isc_arg_cstring, 5, 0, isc_arg_gds, isc_conn_lost,
          isc_arg_end},
         true},
        {{isc_arg_gds, isc_dsql_error, isc_arg_gds, isc_random, isc_arg_end}, false},
        {{isc_arg_gds, isc_deadlock, isc_arg_end}, false},
        {{}, false},
    };
    for (auto& c : casos) {
        soci::firebird_soci_error e("falha", nullptr);
        e.status_ = c.status;
        EXPECT_EQ(detalhe::ConexaoEncerrada(e), c.encerrada)
            << (c.status.size() > 1 ? c.status[1] : 0);
    }
    // An error without a status vector is not taken as a lost connection, even when its text says
    // so.
    EXPECT_FALSE(detalhe::ConexaoEncerrada(soci::soci_error("connection shutdown")));
}

TEST_F(PoolTest, FalhaAoConectarLiberaAVaga) {
    DefinicaoConexao d = banco.Definicao("Firebird_Pooled", 1);
    d.parametros["Database"] = banco.Pasta() + "nao-existe.fdb";
    Preparar(d);
    for (int i = 0; i < 2; ++i) {  // a leaked slot would block the second try
        try {
            g.Abrir("Firebird_Pooled");
            FAIL() << "abriu um arquivo inexistente";
        } catch (const ErroBancoDados& e) {
            EXPECT_NE(std::string(e.what()).find("nao-existe.fdb"), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(g.ConexoesAbertas(), 0);
}

TEST_F(PoolTest, SenhaComEspacoEIgualChegaInteiraAspasSaoRecusadas) {
    DefinicaoConexao d = banco.Definicao("Firebird_Pooled", 2);
    d.parametros["Password"] = "a b=c d";
    DefinicaoConexao aspas = banco.Definicao("Aspas", 2);
    aspas.parametros["Password"] = "a\"b";
    // Added before Preparar so that both definitions exist when the manager is activated.
    g.AdicionarDefinicao(aspas);
    Preparar(d);
    EXPECT_EQ(g.Abrir("Firebird_Pooled")
                  .ConsultarPrimeira("SELECT 1 AS UM FROM RDB$DATABASE")
                  ->Inteiro("UM"),
              1);
    try {
        g.Abrir("Aspas");
        FAIL() << "senha com aspas aceita";
    } catch (const ErroBancoDados& e) {
        // The refusal must not repeat the password in its message, which could end up in a log.
        EXPECT_EQ(std::string(e.what()).find("a\"b"), std::string::npos) << e.what();
    }
    // The one session is the idle one left by the first query; the refused definition opened none.
    EXPECT_EQ(g.ConexoesAbertas(), 1);
}

TEST(GerenciadorConexoesTest, RecusaDefinicaoDesconhecidaInativoEDuplicada) {
    GerenciadorConexoes g;
    DefinicaoConexao d;
    d.nome = "A";
    d.parametros["Database"] = "127.0.0.1/3050:/x/DFE.FDB";
    g.AdicionarDefinicao(d);
    EXPECT_THROW(g.AdicionarDefinicao(d), std::invalid_argument);
    EXPECT_THROW(g.Abrir("A"), ErroBancoDados);  // not active yet
    g.Ativar();
    EXPECT_TRUE(g.Ativo());
    EXPECT_THROW(g.Abrir("B"), ErroBancoDados);
    ASSERT_NE(g.Definicao("A"), nullptr);
    EXPECT_EQ(g.Definicao("B"), nullptr);
}

TEST(DefinicaoConexaoTest, EmbarcadoPooledEMaximo) {
    // A null pooled or maximo means that the parameter is not set at all. The maximum counts only
    // with a pool: "10" with "False" still gives 0, while "True" without a maximum gives 50.
    struct Caso {
        const char* database;
        const char* pooled;
        const char* maximo;
        bool embarcado;
        int esperado;
    } casos[] = {
        {"127.0.0.1/3050:/srv/DFE.FDB", "True", "2000", false, 2000},
        {"localhost:/srv/DFE.FDB", "True", nullptr, false, 50},
        {"/srv/tovrin/DFE.FDB", nullptr, nullptr, true, 0},
        {"DFE.FDB", "False", "10", true, 0},
    };
    for (const auto& c : casos) {
        DefinicaoConexao d;
        d.parametros["Database"] = c.database;
        if (c.pooled) d.parametros["Pooled"] = c.pooled;
        if (c.maximo) d.parametros["POOL_MaximumItems"] = c.maximo;
        EXPECT_EQ(d.Embarcado(), c.embarcado) << c.database;
        EXPECT_EQ(d.MaximoConexoes(), c.esperado) << c.database;
    }
}

}  // namespace
}  // namespace platform::db

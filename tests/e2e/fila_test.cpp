// Requests posted over HTTP reach the queue, the loops pick the rows up and
// the workers store each outcome, also across a crash of the service.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "service/http/valida_token_cliente.h"
#include "tests/e2e/ambiente_servico.h"

namespace {

using namespace std::chrono_literals;

// Starts the service as a child process, posts documents to it over HTTP and follows their rows in
// the database until the workers have stored an outcome. The fixture reads the table directly, so
// the tests compare what the client was told with what was really stored. Some tests kill the
// service or drop its database connections part way, using a helper that spreads the drops among
// concurrent requests. A test waits for the service's start message before it posts, and ends by
// sending SIGTERM and expecting exit code 0.
std::string Requisicao(const std::vector<std::string>& ids) {
    std::string x =
        "<?xml version=\"1.0\" "
        "encoding=\"UTF-8\"?><docautorizacao><cnpj>11222333000181</cnpj><tipo>NFE</tipo>"
        "<ambiente>HOMOLOGACAO</ambiente><autorizador>SP</autorizador><versao>400</versao>"
        "<tipoemissao>NORMAL</tipoemissao><gerar_zip>NAO</gerar_zip><documentos>";
    // An empty id still produces a doc_item, with an empty id_consulta; the test of the refused
    // document depends on that.
    for (const auto& id : ids)
        x += "<doc_item><id_consulta>" + id +
             "</id_consulta><dadosdoc><NFe><infNFe><ide><nNF>1</"
             "nNF><dhEmi>2024-05-10T10:00:00-03:00</dhEmi>"
             "</ide></infNFe></NFe></dadosdoc></doc_item>";
    return x + "</documentos></docautorizacao>";
}

std::vector<std::string> Credenciais() {
    auto par = service::CredenciaisPadrao().padrao[0];
    return {"client_cnpj: " + par.first, "client_token: " + par.second};
}

class Fila : public testes::ServicoNoServidor {
  protected:
    // Keyed by the client's id, so two rows with the same id would show up as one. A test that
    // looks for duplicates has to query the table itself.
    std::map<std::string, std::pair<std::string, std::string>> Linhas() {
        std::map<std::string, std::pair<std::string, std::string>> r;
        auto c = Banco();
        for (auto& l : c.Consultar(
                 "SELECT ID_DOC_CLIENTE, STATUS_PROCESSAMENTO, STATUS_SEFAZ FROM DOCUMENTO"))
            r[l.Texto("ID_DOC_CLIENTE")] = {l.Texto("STATUS_PROCESSAMENTO"),
                                            l.Texto("STATUS_SEFAZ")};
        return r;
    }
    // Waits for at least `quantos` rows in the given state, counting rows finished earlier in the
    // same test. Running out of time returns false, which leaves it to the caller to fail with the
    // service's log.
    bool AguardarStatus(char status, size_t quantos, std::chrono::seconds limite = 60s) {
        auto fim = std::chrono::steady_clock::now() + limite;
        while (std::chrono::steady_clock::now() < fim) {
            size_t n = 0;
            for (auto& [id, st] : Linhas()) n += st.first == std::string(1, status);
            if (n >= quantos) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
};

TEST_F(Fila, TresDocumentosRecebidosEAutorizados) {
    testes::ProcessoFilho servico(testes::Binario("tovrin-servico-teste"), {}, Env());
    ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", 60s)) << servico.Saida();
    std::string resp =
        testes::HttpPost(porta, "/ENVIAR", Requisicao({"A1", "A2", "A3"}), Credenciais());
    std::regex recebido("RECEBIDO");
    EXPECT_EQ(std::distance(std::sregex_iterator(resp.begin(), resp.end(), recebido),
                            std::sregex_iterator()),
              3)
        << resp;
    // The surrounding ">" and "<" make the id match only as the full text of an element.
    for (const char* id : {"A1", "A2", "A3"})
        EXPECT_NE(resp.find(std::string(">") + id + "<"), std::string::npos);
    std::smatch m;
    // The pattern accepts only a number without a leading zero, so an id_controle of 0 counts as
    // absent.
    ASSERT_TRUE(std::regex_search(resp, m, std::regex("<id_controle>([1-9][0-9]*)</id_controle>")))
        << resp;

    // 'F' only says that processing ended; whether it ended well is in STATUS_SEFAZ, checked
    // below.
    ASSERT_TRUE(AguardarStatus('F', 3)) << servico.Saida();
    auto linhas = Linhas();
    ASSERT_EQ(linhas.size(), 3u);
    for (auto& [id, st] : linhas) EXPECT_EQ(st.second, "AUTORIZADO") << id;

    servico.EnviarSinal(SIGTERM);
    EXPECT_EQ(servico.AguardarFim(60s), 0) << servico.Saida();
}

TEST_F(Fila, ServicoMortoNoMeioTerminaCadaLinhaUmaVez) {
    auto env = Env();
    env["TOVRIN_TESTE_DEMORA_MS"] = "60000";  // workers still busy when the service dies
    {
        testes::ProcessoFilho servico(testes::Binario("tovrin-servico-teste"), {}, env);
        ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", 60s))
            << servico.Saida();
        std::string resp =
            testes::HttpPost(porta, "/ENVIAR", Requisicao({"B1", "B2", "B3"}), Credenciais());
        ASSERT_NE(resp.find("RECEBIDO"), std::string::npos) << resp;
        // The kill must come once all three rows are marked as started. Earlier, some could still
        // be waiting in the queue, and the test would not cover interrupted work.
        ASSERT_TRUE(AguardarStatus('I', 3)) << servico.Saida();
        servico.EnviarSinal(SIGKILL);
        // The exit code follows the shell convention for a process ended by a signal: 128 + 9 =
        // 137.
        EXPECT_EQ(servico.AguardarFim(30s), 128 + SIGKILL);
    }
    // The interrupted rows wait 420 s on the database's clock: age them instead of waiting.
    Banco().Executar(
        "UPDATE DOCUMENTO SET DATA_INI_PROCESSAMENTO = DATEADD(-600 SECOND TO CURRENT_TIMESTAMP) "
        "WHERE STATUS_PROCESSAMENTO = 'I'");
    // The second run gets Env() without the delay. With it, each worker would be held for 60 s, as
    // long as AguardarStatus waits in total.
    testes::ProcessoFilho servico(testes::Binario("tovrin-servico-teste"), {}, Env());
    ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", 60s)) << servico.Saida();
    ASSERT_TRUE(AguardarStatus('F', 3)) << servico.Saida();
    auto linhas = Linhas();
    ASSERT_EQ(linhas.size(), 3u);
    for (auto& [id, st] : linhas)
        EXPECT_EQ(st, std::make_pair(std::string("F"), std::string("AUTORIZADO"))) << id;
    servico.EnviarSinal(SIGTERM);
    EXPECT_EQ(servico.AguardarFim(60s), 0) << servico.Saida();
}

// A loop's database connection shut down under it (as by a server restart)
// is replaced: what is posted afterwards is still processed.
TEST_F(Fila, ConexaoDerrubadaNaoParaAFila) {
    testes::ProcessoFilho servico(testes::Binario("tovrin-servico-teste"), {}, Env());
    ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", 60s)) << servico.Saida();
    ASSERT_NE(
        testes::HttpPost(porta, "/ENVIAR", Requisicao({"D1"}), Credenciais()).find("RECEBIDO"),
        std::string::npos);
    // The first document is finished before the drop, which shows that the queue was working on
    // the connections about to be closed.
    ASSERT_TRUE(AguardarStatus('F', 1)) << servico.Saida();

    // In Firebird, deleting a row of MON$ATTACHMENTS closes that connection. The condition spares
    // the one running the statement and the server's own.
    Banco().Executar(
        "DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND "
        "MON$SYSTEM_FLAG = 0");
    std::string resp = testes::HttpPost(porta, "/ENVIAR", Requisicao({"D2"}), Credenciais());
    ASSERT_NE(resp.find("RECEBIDO"), std::string::npos) << resp;
    // Two, because D1 is still in the table with status 'F'.
    ASSERT_TRUE(AguardarStatus('F', 2)) << servico.Saida();
    EXPECT_EQ(Linhas()["D2"], std::make_pair(std::string("F"), std::string("AUTORIZADO")));
    servico.EnviarSinal(SIGTERM);
    EXPECT_EQ(servico.AguardarFim(60s), 0) << servico.Saida();
}

// The database's attachments dropped again and again while `trabalho` runs
// on `threads` threads (each given its number); a drop waits until `passo`
// more steps were counted since the last one, so the drops fall among the
// requests.
void SobQuedasDeConexao(platform::db::Conexao& banco, int quedas, int passo, int threads,
                        const std::function<void(int, std::atomic<int>&)>& trabalho) {
    // Both counters are declared before the threads. Locals are destroyed in reverse order, so the
    // jthreads are joined while the counters they use still exist; the same join makes the
    // function return only when all the work is done.
    std::atomic<int> passos{0};
    std::atomic<int> ativos{threads};
    std::vector<std::jthread> t;
    for (int i = 0; i < threads; ++i)
        t.emplace_back([&, i] {
            // An exception leaving a thread function would terminate the whole test program.
            // Caught here, it becomes a test failure and the count of active threads still goes
            // down, so the drop loop cannot wait forever.
            try {
                trabalho(i, passos);
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
            }
            --ativos;
        });
    // With passo 7, the first drop waits for 7 counted steps. If the counter reads 9 by then, the
    // next one waits for 16. The check on `ativos` ends the loop when the work finishes before all
    // drops were made.
    for (int q = 0, ultimo = 0; q < quedas && ativos > 0; ++q) {
        while (ativos > 0 && passos < ultimo + passo) std::this_thread::yield();
        // Takes the real count rather than adding `passo`, so a late drop is not followed by a
        // burst of others catching up.
        ultimo = passos;
        try {
            banco.Executar(
                "DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND "
                "MON$SYSTEM_FLAG = 0");
        } catch (const std::exception&) {
            // The server was busy ending the last ones: this drop falls out.
        }
    }
}

// Intake while the attachments drop: a request answered "RECEBIDO" has its
// row, the one its answer names; none is registered twice.
TEST_F(Fila, EntradaComConexoesCaindoNaoPerdeNemDobraDocumentos) {
    testes::ProcessoFilho servico(testes::Binario("tovrin-servico-teste"), {}, Env());
    ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", 60s)) << servico.Saida();
    // This connection issues the drops and is the one they spare; the checks at the end open their
    // own.
    auto banco = Banco();
    std::mutex m;
    std::map<std::string, std::string> recebidos;  // id -> id_controle
    std::set<std::string> erros;
    SobQuedasDeConexao(banco, 16, 7, 4, [&](int t, std::atomic<int>& passos) {
        for (int i = 0; i < 30; ++i) {
            const std::string id = "Q" + std::to_string(t) + "-" + std::to_string(i);
            const std::string r =
                testes::HttpPost(porta, "/ENVIAR", Requisicao({id}), Credenciais());
            // Counted for any answer, good or bad, since the steps only pace the drops. The lock
            // is taken after the request, so the threads' requests overlap.
            ++passos;
            std::lock_guard lk(m);
            const std::string s = testes::TextoDaTag(r, "situacao");
            if (s == "RECEBIDO")
                recebidos[id] = testes::TextoDaTag(r, "id_controle");
            else
                erros.insert(id + ": " + r);
        }
    });
    // 4 threads with 30 requests each make 120 distinct ids, so each one was answered as received
    // or as an error.
    EXPECT_EQ(recebidos.size() + erros.size(), 120u);
    // An error is accepted only if it tells the client that nothing was registered.
    for (const auto& e : erros)
        EXPECT_NE(e.find("a requisição não foi registrada"), std::string::npos) << e;
    std::map<std::string, std::vector<std::string>> linhas;
    for (auto& l : Banco().Consultar("SELECT ID_DOC_CLIENTE, ID_DOCUMENTO FROM DOCUMENTO"))
        linhas[l.Texto("ID_DOC_CLIENTE")].push_back(std::to_string(l.Inteiro("ID_DOCUMENTO")));
    // Looking up an id without a row yields an empty list, which differs from the one expected
    // number; a lost document fails here, as does a second row or a wrong id_controle.
    for (const auto& [id, controle] : recebidos)
        EXPECT_EQ(linhas[id], std::vector<std::string>{controle}) << id;
    // This also covers ids answered with an error, which the loop above does not visit.
    for (const auto& [id, ids] : linhas) EXPECT_LE(ids.size(), 1u) << id;
    servico.EnviarSinal(SIGTERM);
    EXPECT_EQ(servico.AguardarFim(60s), 0);
    if (HasFailure()) ADD_FAILURE() << servico.Saida();
}

// A client polling an authorised document while the attachments drop is
// told the document's situation, or to ask again; never that the id is
// unknown (it would send the document again).
TEST_F(Fila, ConsultaComConexoesCaindoNuncaDizQueOIdNaoExiste) {
    testes::ProcessoFilho servico(testes::Binario("tovrin-servico-teste"), {}, Env());
    ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", 60s)) << servico.Saida();
    ASSERT_NE(
        testes::HttpPost(porta, "/ENVIAR", Requisicao({"P1"}), Credenciais()).find("RECEBIDO"),
        std::string::npos);
    // The document is final before the polling starts, so AUTORIZADO is the only situation a
    // successful query may report.
    ASSERT_TRUE(AguardarStatus('F', 1)) << servico.Saida();
    const std::string consulta =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><docconsulta><cnpj>11222333000181</cnpj>"
        "<tipo>NFE</tipo><id_consulta>P1</id_consulta></docconsulta>";
    auto banco = Banco();
    std::mutex m;
    std::map<std::string, int> situacoes;
    // 16 drops at least 5 steps apart need 80 steps, and the 3 threads make 120 queries, so there
    // is room for all the drops while queries are running.
    SobQuedasDeConexao(banco, 16, 5, 3, [&](int, std::atomic<int>& passos) {
        for (int i = 0; i < 40; ++i) {
            const std::string r = testes::HttpPost(porta, "/CONSULTAR", consulta, Credenciais());
            ++passos;
            std::string s = testes::TextoDaTag(r, "situacao");
            // An error is acceptable only with the advice to ask again; any other situation,
            // including an empty one, fails the test.
            if (s == "ERRO") {
                EXPECT_NE(r.find("Consulte novamente"), std::string::npos) << r;
            } else if (s != "AUTORIZADO") {
                ADD_FAILURE() << r;
            }
            std::lock_guard lk(m);
            ++situacoes[s];
        }
    });
    EXPECT_EQ(situacoes["AUTORIZADO"] + situacoes["ERRO"], 120);
    servico.EnviarSinal(SIGTERM);
    EXPECT_EQ(servico.AguardarFim(60s), 0);
    // The log is read once the service has ended: it names what failed.
    if (HasFailure()) ADD_FAILURE() << servico.Saida();
}

// The second of three documents has no query id: it is answered with its
// error, and the first and third are registered and processed.
TEST_F(Fila, DocumentoRecusadoNoMeioNaoSeguraOsOutros) {
    testes::ProcessoFilho servico(testes::Binario("tovrin-servico-teste"), {}, Env());
    ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", 60s)) << servico.Saida();
    std::string resp =
        testes::HttpPost(porta, "/ENVIAR", Requisicao({"C1", "", "C3"}), Credenciais());
    auto contar = [&](const std::string& parte) {
        std::regex r(parte);
        return std::distance(std::sregex_iterator(resp.begin(), resp.end(), r),
                             std::sregex_iterator());
    };
    EXPECT_EQ(contar("<situacao>RECEBIDO</situacao>"), 2) << resp;
    EXPECT_EQ(contar("<situacao>ERRO</situacao>"), 1) << resp;
    ASSERT_TRUE(AguardarStatus('F', 2)) << servico.Saida();
    auto linhas = Linhas();
    // Two rows for three documents: the refused one left nothing in the table.
    ASSERT_EQ(linhas.size(), 2u);
    for (const char* id : {"C1", "C3"})
        EXPECT_EQ(linhas[id], std::make_pair(std::string("F"), std::string("AUTORIZADO"))) << id;
    servico.EnviarSinal(SIGTERM);
    EXPECT_EQ(servico.AguardarFim(60s), 0) << servico.Saida();
}

}  // namespace

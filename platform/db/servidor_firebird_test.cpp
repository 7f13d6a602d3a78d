// The same connection layer through a Firebird server on loopback, as the
// OFFLINE and SERVER modes use it. Runs when scripts/test exports the
// server's settings (TOVRIN_FB_HOST and the rest).
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/db/conexao.h"
#include "platform/db/criar_banco.h"
#include "tests/support/banco_teste.h"

namespace platform::db {
namespace {

TEST(ServidorFirebirdTest, PoolBlobEVisibilidadePeloServidor) {
    auto servidor = testes::ServidorFirebirdTeste();
    if (!servidor)
        GTEST_SKIP() << "TOVRIN_FB_HOST não definido: sem servidor Firebird para o teste";
    testes::BancoServidorTeste banco(*servidor);

    GerenciadorConexoes g;
    g.AdicionarDefinicao(banco.Definicao("Firebird_Pooled", 2000));
    ASSERT_FALSE(g.Definicao("Firebird_Pooled")->Embarcado());
    g.Ativar();
    EXPECT_EQ(g.ConexoesAbertas(), 0);

    Conexao leitor = g.Abrir("Firebird_Pooled");
    Conexao escritor = g.Abrir("Firebird_Pooled");
    EXPECT_EQ(g.ConexoesAbertas(), 2);
    const char* contar = "SELECT COUNT(*) AS N FROM DOCUMENTO";
    EXPECT_EQ(leitor.ConsultarPrimeira(contar)->Inteiro("N"), 0);

    std::string xml;
    while (xml.size() < 100 * 1024) xml += "<xMun>São José do Rio Preto</xMun>";
    const long long id = escritor.ProximoValorGerador("GEN_DOCUMENTO");
    escritor.Executar(
        "INSERT INTO DOCUMENTO (ID_DOCUMENTO, STATUS_PROCESSAMENTO, DADOS_DOCUMENTO) "
        "VALUES (:ID, 'A', :DADOS)",
        Parametros().Inteiro("ID", id).Texto("DADOS", xml));
    auto l = leitor.ConsultarPrimeira("SELECT * FROM DOCUMENTO WHERE ID_DOCUMENTO = :ID",
                                      Parametros().Inteiro("ID", id));
    ASSERT_TRUE(l.has_value());
    EXPECT_EQ(l->Texto("DADOS_DOCUMENTO"), xml);
    EXPECT_EQ(l->Texto("STATUS_PROCESSAMENTO"), "A");

    // Through the server an existing file is refused by the server itself.
    EXPECT_THROW(
        CriarBanco(banco.Database(), servidor->usuario, servidor->senha, "CREATE GENERATOR X;"),
        EBancoDados);

    DefinicaoConexao errada = banco.Definicao("Errada", 1);
    errada.parametros["Password"] = servidor->senha + "-errada";
    g.AdicionarDefinicao(errada);
    EXPECT_THROW(g.Abrir("Errada"), EBancoDados);
    EXPECT_EQ(g.ConexoesAbertas(), 2);
}

}  // namespace
}  // namespace platform::db

namespace platform::db {
namespace {

// A session's reads share one kept read transaction: each read still sees
// what other sessions committed before it, the session still writes and
// closes, and an idle session the server dropped is never handed out.
TEST(ServidorFirebirdTest, LeiturasDeUmaSessaoVeemOQueOutrasConfirmam) {
    auto servidor = testes::ServidorFirebirdTeste();
    if (!servidor)
        GTEST_SKIP() << "TOVRIN_FB_HOST não definido: sem servidor Firebird para o teste";
    testes::BancoServidorTeste banco(*servidor);
    GerenciadorConexoes g;
    g.AdicionarDefinicao(banco.Definicao("Firebird_Pooled", 8));
    g.Ativar();
    const std::string contar =
        "SELECT COUNT(*) AS N, MAX(STATUS_PROCESSAMENTO) AS S FROM DOCUMENTO";
    Conexao escritor = g.Abrir("Firebird_Pooled");
    {
        Conexao leitor = g.Abrir("Firebird_Pooled");
        EXPECT_EQ(leitor.ConsultarPreparada(contar).front().Inteiro("N"), 0);
        const long long id = escritor.ProximoValorGerador("GEN_DOCUMENTO");
        escritor.Executar(
            "INSERT INTO DOCUMENTO (ID_DOCUMENTO, STATUS_PROCESSAMENTO) VALUES (:ID, 'A')",
            Parametros().Inteiro("ID", id));
        auto l = leitor.ConsultarPreparada(contar).front();
        EXPECT_EQ(l.Inteiro("N"), 1);
        EXPECT_EQ(l.Texto("S"), "A");
        escritor.Executar("UPDATE DOCUMENTO SET STATUS_PROCESSAMENTO = 'F'");
        EXPECT_EQ(leitor.ConsultarPreparada(contar).front().Texto("S"), "F");
        EXPECT_EQ(leitor.ConsultarPrimeira(contar)->Texto("S"), "F");
        // The same session writes in a transaction of its own between reads.
        Transacao t(leitor);
        leitor.Executar("UPDATE DOCUMENTO SET STATUS_PROCESSAMENTO = 'I'");
        t.Confirmar();
        EXPECT_EQ(escritor.ConsultarPreparada(contar).front().Texto("S"), "I");
        EXPECT_EQ(leitor.ConsultarPreparada(contar).front().Texto("S"), "I");
    }
    // Idle in the pool with its read transaction kept, then dropped by the server.
    escritor.Executar(
        "DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND "
        "MON$SYSTEM_FLAG = 0 AND MON$REMOTE_PID = :PID",
        Parametros().Inteiro("PID", ::getpid()));
    Conexao outra = g.Abrir("Firebird_Pooled");
    EXPECT_EQ(outra.ConsultarPreparada(contar).front().Texto("S"), "I");
    EXPECT_EQ(g.ConexoesAbertas(), 2);
}

}  // namespace
}  // namespace platform::db

/*
 * Tests how SQL text, bound values and result rows travel between the program and a Firebird
 * database. Parameter rewriting and value conversions are checked on their own; the rest goes
 * through a fixture that registers a test database with a connection manager and opens connections
 * from it. Many tests write through one connection and read through another, so that they check
 * what was committed and not what one session still holds. Rows written inside a Transacao stay
 * only after Confirmar; without it the end of the scope undoes them.
 */
#include "platform/db/comando_sql.h"

#include <gtest/gtest.h>

#include "platform/db/conexao.h"
#include "tests/support/banco_teste.h"

namespace platform::db {
namespace {

// Runs on text alone. A name is listed as often as it occurs, so :P used twice gives two question
// marks and the names P, P, and the n-th mark belongs to the n-th name. Names keep the case they
// were written in, as x1 shows, and the colon in 1:2 starts no name.
TEST(ReescreverParametrosTest, TrocaSoOsNomesForaDeAspasEComentarios) {
    struct Caso {
        const char* sql;
        const char* esperado;
        std::vector<std::string> nomes;
    } casos[] = {
        {"UPDATE D SET A = :A WHERE ID = :ID", "UPDATE D SET A = ? WHERE ID = ?", {"A", "ID"}},
        {"SELECT ':X', \"a:b\" FROM T WHERE C = :C",
         "SELECT ':X', \"a:b\" FROM T WHERE C = ?",
         {"C"}},
        {"SELECT 'it''s :N' FROM T WHERE N = :N", "SELECT 'it''s :N' FROM T WHERE N = ?", {"N"}},
        {"SELECT 1 -- :Z\nFROM T /* :W */ WHERE X = :x1",
         "SELECT 1 -- :Z\nFROM T /* :W */ WHERE X = ?",
         {"x1"}},
        {"WHERE A = :P OR B = :P", "WHERE A = ? OR B = ?", {"P", "P"}},
        {"SELECT CAST(:V AS INTEGER), 1:2 FROM T", "SELECT CAST(? AS INTEGER), 1:2 FROM T", {"V"}},
    };
    for (const auto& c : casos) {
        auto r = detalhe::ReescreverParametros(c.sql);
        EXPECT_EQ(r.sql, c.esperado);
        EXPECT_EQ(r.nomes, c.nomes) << c.sql;
    }
}

// Members are destroyed in reverse order, so the manager g and the sessions idle in its pools go
// before the test database. Keep banco declared first.
class ComandoTest : public ::testing::Test {
  protected:
    // The definition goes in before Ativar, which looks at the definitions present to decide
    // whether the in-process engine must be prepared. Abrir raises until Ativar has run.
    void SetUp() override {
        g.AdicionarDefinicao(banco.Definicao());
        g.Ativar();
    }
    Conexao Abrir() { return g.Abrir("Firebird_Pooled"); }

    testes::BancoTeste banco;
    GerenciadorConexoes g;
};

// A queue loop keeps its connection for life and must see rows that others
// commit afterwards.
TEST_F(ComandoTest, SessaoLongaVeLinhaConfirmadaPorOutra) {
    Conexao leitor = Abrir();
    Conexao escritor = Abrir();
    const char* contar = "SELECT COUNT(*) AS N FROM DOCUMENTO WHERE STATUS_PROCESSAMENTO = 'A'";
    EXPECT_EQ(leitor.ConsultarPrimeira(contar)->Inteiro("N"), 0);
    escritor.Executar(
        "INSERT INTO DOCUMENTO (ID_DOCUMENTO, STATUS_PROCESSAMENTO) VALUES (:ID, 'A')",
        Parametros().Inteiro("ID", 1));
    // The session keeps one read transaction between its reads. The count goes from 0 to 1 only if
    // that transaction sees commits made after it began; a fixed snapshot would still give 0.
    EXPECT_EQ(leitor.ConsultarPrimeira(contar)->Inteiro("N"), 1);
    escritor.Executar("UPDATE DOCUMENTO SET STATUS_PROCESSAMENTO = 'I' WHERE ID_DOCUMENTO = 1");
    EXPECT_EQ(leitor.ConsultarPrimeira(contar)->Inteiro("N"), 0);
}

TEST_F(ComandoTest, BlobDeTextoIdaEVolta) {
    // Grows by whole lines until it has at least 204800 bytes. The accented letters and the euro
    // sign take several bytes each, so a blob cut into pieces may be cut inside a character and
    // must still come back whole.
    std::string grande;
    while (grande.size() < 200 * 1024) grande += "<xNome>Ação Paçoca Órgão Ü €</xNome>\n";
    struct Caso {
        const char* nome;
        ValorBanco valor;
        // The text getter gives an empty string for a null too, so esperado alone cannot tell the
        // last two cases apart.
        bool nulo;
        std::string esperado;
    } casos[] = {
        {"texto maior que 64 KB com acentos", ValorBanco::DeTexto(grande), false, grande},
        {"blob explícito", ValorBanco::DeBlobTexto("São Paulo"), false, "São Paulo"},
        {"vazio", ValorBanco::DeTexto(""), false, ""},
        {"nulo", ValorBanco::Nulo(), true, ""},
    };
    Conexao c = Abrir();
    long long id = 0;
    for (const auto& caso : casos) {
        ++id;
        c.Executar(
            "INSERT INTO DOCUMENTO (ID_DOCUMENTO, DADOS_DOCUMENTO, RETORNO_PROCESSAMENTO) "
            "VALUES (:ID, :DADOS, :DADOS)",
            Parametros().Inteiro("ID", id).Valor("DADOS", caso.valor));
    }
    // Another session finds these rows only if each Executar above committed by itself.
    Conexao outra = Abrir();
    auto linhas = outra.Consultar(
        "SELECT ID_DOCUMENTO, DADOS_DOCUMENTO, RETORNO_PROCESSAMENTO FROM DOCUMENTO ORDER BY "
        "ID_DOCUMENTO");
    ASSERT_EQ(linhas.size(), std::size(casos));
    for (std::size_t i = 0; i < linhas.size(); ++i) {
        SCOPED_TRACE(casos[i].nome);
        EXPECT_EQ(linhas[i].Nulo("DADOS_DOCUMENTO"), casos[i].nulo);
        EXPECT_EQ(linhas[i].Texto("DADOS_DOCUMENTO"), casos[i].esperado);
        EXPECT_EQ(linhas[i].Texto("RETORNO_PROCESSAMENTO"), casos[i].esperado);
    }
    // The same session keeps working after reading blobs row by row.
    EXPECT_EQ(outra.ConsultarPrimeira("SELECT COUNT(*) AS N FROM DOCUMENTO")->Inteiro("N"), 4);
}

// Writes one row with many kinds of value and reads it back by column name. Case does not matter
// in names, neither for parameters (cliente fills :CLIENTE) nor for columns (id_doc_cliente).
TEST_F(ComandoTest, TiposDeColunaIdaEVolta) {
    Conexao c = Abrir();
    std::string id50;  // 50 characters in 100 bytes
    for (int i = 0; i < 25; ++i) id50 += "çÃ";
    const TDateTime quando = EncodeDateTime(2024, 2, 29, 23, 59, 58);
    // Three ways of having nothing meet here: Nulo stores a null, DataHora with 0 stores a null as
    // well, but Texto with an empty string stores an empty string. The checks on ID_SERVER,
    // DATA_FIM_PROCESSAMENTO and CNPJ_SH tell them apart.
    c.Executar(
        "INSERT INTO DOCUMENTO (ID_DOCUMENTO, ID_DOC_CLIENTE, STATUS_PROCESSAMENTO, DATA_INCLUSAO, "
        "VALOR_TROCO, ID_SERVER, DATA_FIM_PROCESSAMENTO, CNPJ_SH) "
        "VALUES (:ID, :CLIENTE, :STATUS, :INCLUSAO, :TROCO, :SERVER, :FIM, :SH)",
        Parametros()
            .Inteiro("ID", 7)
            .Texto("cliente", id50)
            .Texto("STATUS", "F")
            .DataHora("INCLUSAO", quando)
            .Decimal("TROCO", 12.3456)
            .Nulo("SERVER")
            .DataHora("FIM", 0)
            .Texto("SH", ""));
    auto l = c.ConsultarPrimeira(
        "SELECT D.*, D.ID_DOCUMENTO + 1 AS PROXIMO, CAST('12:34:56' AS TIME) AS HORA "
        "FROM DOCUMENTO D WHERE ID_DOC_CLIENTE = :CLIENTE",
        Parametros().Texto("CLIENTE", id50));
    ASSERT_TRUE(l.has_value());
    EXPECT_EQ(l->Inteiro("ID_DOCUMENTO"), 7);
    EXPECT_EQ(l->Texto("id_doc_cliente"), id50);
    EXPECT_EQ(l->Texto("STATUS_PROCESSAMENTO"), "F");  // CHAR(1), no padding
    EXPECT_EQ(l->DataHora("DATA_INCLUSAO"), quando);
    EXPECT_DOUBLE_EQ(l->Decimal("VALOR_TROCO"), 12.3456);
    EXPECT_TRUE(l->Nulo("ID_SERVER"));
    // A null reads as 0 without raising, so code that must tell it from a stored zero has to ask
    // Nulo.
    EXPECT_EQ(l->Inteiro("ID_SERVER"), 0);
    EXPECT_TRUE(l->Nulo("DATA_FIM_PROCESSAMENTO"));
    EXPECT_EQ(l->DataHora("DATA_FIM_PROCESSAMENTO"), 0);
    EXPECT_FALSE(l->Nulo("CNPJ_SH"));
    EXPECT_EQ(l->Texto("CNPJ_SH"), "");
    EXPECT_EQ(l->Texto("PROXIMO"), "8");
    EXPECT_EQ(l->DataHora("HORA"), EncodeTime(12, 34, 56));
    EXPECT_THROW(l->Texto("NAO_EXISTE"), ErroBancoDados);

    // One character more than the column holds is refused, not cut, also when
    // the bytes would still fit the column's buffer.
    std::string emoji51;
    // Each of these characters takes four bytes, so this is 51 characters in 204 bytes, while id50
    // plus x is 51 characters in 101 bytes. Both are one over the limit of 50, which therefore has
    // to be counted in characters.
    for (int i = 0; i < 51; ++i) emoji51 += "\xF0\x9F\x98\x80";
    for (const std::string& longo : {id50 + "x", emoji51}) {
        EXPECT_THROW(
            c.Executar("UPDATE DOCUMENTO SET ID_DOC_CLIENTE = :C", Parametros().Texto("C", longo)),
            ErroBancoDados);
    }
    // The refused UPDATE had no WHERE and would have reached this row.
    EXPECT_EQ(c.ConsultarPrimeira("SELECT ID_DOC_CLIENTE FROM DOCUMENTO")->Texto("ID_DOC_CLIENTE"),
              id50);
}

// Repositories pass ids as text and CNPJs as numbers now and then; the value
// follows the parameter's type as a field would.
TEST_F(ComandoTest, ValorSegueOTipoDoParametro) {
    Conexao c = Abrir();
    // The values differ in type from their columns: text for the numeric id and for the date, a
    // number for the CNPJ kept as text, an integer for the decimal. 12345678000195 does not fit 32
    // bits, so it has to travel as a 64-bit integer to keep its digits.
    c.Executar(
        "INSERT INTO DOCUMENTO (ID_DOCUMENTO, CNPJ_EMITENTE, VALOR_TROCO, DATA_INCLUSAO) "
        "VALUES (:ID, :CNPJ, :TROCO, :DATA)",
        Parametros()
            .Texto("ID", "5")
            .Inteiro("CNPJ", 12345678000195LL)
            .Inteiro("TROCO", 3)
            .Texto("DATA", "2024-01-02 10:11:12"));
    auto l = c.ConsultarPrimeira("SELECT * FROM DOCUMENTO WHERE ID_DOCUMENTO = :ID",
                                 Parametros().Texto("ID", "5"));
    ASSERT_TRUE(l.has_value());
    EXPECT_EQ(l->Texto("CNPJ_EMITENTE"), "12345678000195");
    EXPECT_DOUBLE_EQ(l->Decimal("VALOR_TROCO"), 3);
    EXPECT_EQ(l->DataHora("DATA_INCLUSAO"), EncodeDateTime(2024, 1, 2, 10, 11, 12));
}

// The second insert repeats the key and fails. The message must name the violated constraint but
// carry no bound value, since that can be a password, as here. The attachment survives such an
// error, so it is not reported as lost.
TEST_F(ComandoTest, ErroTrazAMensagemDoBancoSemOsValores) {
    Conexao c = Abrir();
    Parametros p;
    p.Inteiro("ID", 1).Texto("SENHA", "segredo-nao-deve-aparecer");
    c.Executar("INSERT INTO CERTIFICADO (ID_CERTIFICADO, SENHA) VALUES (:ID, :SENHA)", p);
    try {
        c.Executar("INSERT INTO CERTIFICADO (ID_CERTIFICADO, SENHA) VALUES (:ID, :SENHA)", p);
        FAIL() << "chave primária repetida aceita";
    } catch (const ErroBancoDados& e) {
        std::string m = e.what();
        EXPECT_NE(m.find("PK_CERTIFICADO"), std::string::npos) << m;
        EXPECT_EQ(m.find("segredo"), std::string::npos) << m;
        EXPECT_FALSE(e.ConexaoPerdida());
    }
    // The failed statement left no transaction behind.
    EXPECT_EQ(c.ConsultarPrimeira("SELECT COUNT(*) AS N FROM CERTIFICADO")->Inteiro("N"), 1);
    // A parameter without a value raises instead of being bound as null, which here would empty
    // SENHA in the whole table.
    EXPECT_THROW(c.Executar("UPDATE CERTIFICADO SET SENHA = :FALTA"), ErroBancoDados);
}

// Each call moves the generator one step and returns the new value. Generators count separately,
// so GEN_PARAMETROS gives 1 after GEN_DOCUMENTO has reached 2.
TEST_F(ComandoTest, GeradoresDaoValoresSeguidos) {
    Conexao c = Abrir();
    EXPECT_EQ(c.ProximoValorGerador("GEN_DOCUMENTO"), 1);
    EXPECT_EQ(c.ProximoValorGerador("GEN_DOCUMENTO"), 2);
    EXPECT_EQ(c.ProximoValorGerador("GEN_PARAMETROS"), 1);
    // The name becomes part of the SQL text, so one with a comma, space or parenthesis is refused
    // before a statement is built from it.
    EXPECT_THROW(c.ProximoValorGerador("GEN_DOCUMENTO, 1) FROM RDB$DATABASE --"), ErroBancoDados);
}

// The first block ends without Confirmar, so the destructor of t rolls both rows back. The second
// inserts the same ids and commits, and the other connection then counts 2, not 4.
TEST_F(ComandoTest, TransacaoConfirmadaOuDesfeita) {
    Conexao c = Abrir();
    Conexao outra = Abrir();
    const char* contar = "SELECT COUNT(*) AS N FROM TERMINAIS";
    {
        Transacao t(c);
        c.Executar("INSERT INTO TERMINAIS (ID_TERMINAL) VALUES ('T1')");
        c.Executar("INSERT INTO TERMINAIS (ID_TERMINAL) VALUES ('T2')");
        EXPECT_EQ(outra.ConsultarPrimeira(contar)->Inteiro("N"), 0);
    }
    EXPECT_EQ(outra.ConsultarPrimeira(contar)->Inteiro("N"), 0);
    {
        Transacao t(c);
        c.Executar("INSERT INTO TERMINAIS (ID_TERMINAL) VALUES ('T1')");
        c.Executar("INSERT INTO TERMINAIS (ID_TERMINAL) VALUES ('T2')");
        t.Confirmar();
    }
    EXPECT_EQ(outra.ConsultarPrimeira(contar)->Inteiro("N"), 2);
}

// The registration's INSERT: the ID from the generator comes back with the
// execute, and every kind of value is written as Executar writes it.
TEST_F(ComandoTest, InsertRetornandoTrazONovoIdEGravaComoExecutar) {
    std::string grande;
    while (grande.size() < 100 * 1024) grande += "<xNome>Ação Órgão €</xNome>\n";
    const TDateTime quando = EncodeDateTime(2024, 2, 29, 23, 59, 58);
    const std::string sql =
        "INSERT INTO DOCUMENTO (ID_DOCUMENTO, ID_DOC_CLIENTE, STATUS_PROCESSAMENTO, "
        "DATA_INCLUSAO, VALOR_TROCO, ID_SERVER, CNPJ_EMITENTE, DADOS_DOCUMENTO, "
        "RETORNO_PROCESSAMENTO) VALUES (GEN_ID(GEN_DOCUMENTO, 1), :CLIENTE, 'A', :DATA, :TROCO, "
        ":SERVER, :CNPJ, :DADOS, :RETORNO) RETURNING ID_DOCUMENTO, ID_DOC_CLIENTE, "
        "STATUS_PROCESSAMENTO, DATA_INCLUSAO, VALOR_TROCO";
    // One case has ordinary values, one has empty texts and types unlike the column's (the integer
    // 3 for the decimal, the text 8 for the integer), one has nulls. They share the same SQL and
    // so its prepared statement: nothing of a long earlier value may linger in a later row.
    struct Caso {
        const char* cliente;
        ValorBanco dados, troco, server, cnpj;
    } casos[] = {
        {"ção-1", ValorBanco::DeBlobTexto(grande), ValorBanco::DeDecimal(12.3456),
         ValorBanco::DeInteiro(7), ValorBanco::DeInteiro(12345678000195LL)},
        {"vazio", ValorBanco::DeBlobTexto(""), ValorBanco::DeInteiro(3), ValorBanco::DeTexto("8"),
         ValorBanco::DeTexto("")},
        {"nulos", ValorBanco::Nulo(), ValorBanco::Nulo(), ValorBanco::Nulo(), ValorBanco::Nulo()},
    };
    Conexao c = Abrir();
    long long esperado = 0;
    for (const auto& k : casos) {
        SCOPED_TRACE(k.cliente);
        Linha r = c.ExecutarRetornando(sql, Parametros()
                                                .Texto("CLIENTE", k.cliente)
                                                .DataHora("DATA", quando)
                                                .Valor("TROCO", k.troco)
                                                .Valor("SERVER", k.server)
                                                .Valor("CNPJ", k.cnpj)
                                                .Valor("DADOS", k.dados)
                                                .Valor("RETORNO", k.dados));
        EXPECT_EQ(r.Inteiro("ID_DOCUMENTO"), ++esperado);
        EXPECT_EQ(r.Texto("ID_DOC_CLIENTE"), k.cliente);
        EXPECT_EQ(r.Texto("STATUS_PROCESSAMENTO"), "A");
        EXPECT_EQ(r.DataHora("DATA_INCLUSAO"), quando);
        EXPECT_EQ(r.Nulo("VALOR_TROCO"), k.troco.EhNulo());
        EXPECT_DOUBLE_EQ(r.Decimal("VALOR_TROCO"), k.troco.ComoDecimal());
    }
    Conexao outra = Abrir();
    auto linhas = outra.Consultar("SELECT * FROM DOCUMENTO ORDER BY ID_DOCUMENTO");
    ASSERT_EQ(linhas.size(), std::size(casos));
    for (std::size_t i = 0; i < linhas.size(); ++i) {
        SCOPED_TRACE(casos[i].cliente);
        for (const char* blob : {"DADOS_DOCUMENTO", "RETORNO_PROCESSAMENTO"}) {
            EXPECT_EQ(linhas[i].Nulo(blob), casos[i].dados.EhNulo());
            EXPECT_EQ(linhas[i].Texto(blob), casos[i].dados.ComoTexto());
        }
        EXPECT_EQ(linhas[i].Nulo("ID_SERVER"), casos[i].server.EhNulo());
        EXPECT_EQ(linhas[i].Texto("ID_SERVER"), casos[i].server.ComoTexto());
        EXPECT_EQ(linhas[i].Nulo("CNPJ_EMITENTE"), casos[i].cnpj.EhNulo());
        EXPECT_EQ(linhas[i].Texto("CNPJ_EMITENTE"), casos[i].cnpj.ComoTexto());
    }

    // One character more than the column holds is refused as with Executar;
    // the statement serves again afterwards.
    std::string id51;
    for (int i = 0; i < 51; ++i) id51 += "ç";
    EXPECT_THROW(c.ExecutarRetornando(sql, Parametros()
                                               .Texto("CLIENTE", id51)
                                               .DataHora("DATA", quando)
                                               .Nulo("TROCO")
                                               .Nulo("SERVER")
                                               .Nulo("CNPJ")
                                               .Nulo("DADOS")
                                               .Nulo("RETORNO")),
                 ErroBancoDados);
    EXPECT_THROW(c.ExecutarRetornando(sql, Parametros().Texto("CLIENTE", "x")), ErroBancoDados);
    // Greater, not equal to the next number: a generator does not go back with a rollback, so a
    // refused insert may have used up a value.
    EXPECT_GT(c.ExecutarRetornando(sql, Parametros()
                                            .Texto("CLIENTE", "depois")
                                            .Nulo("DATA")
                                            .Nulo("TROCO")
                                            .Nulo("SERVER")
                                            .Nulo("CNPJ")
                                            .Nulo("DADOS")
                                            .Nulo("RETORNO"))
                  .Inteiro("ID_DOCUMENTO"),
              esperado);
    EXPECT_EQ(outra.ConsultarPrimeira("SELECT COUNT(*) AS N FROM DOCUMENTO")->Inteiro("N"), 4);
}

// Bound in the transaction, run under the caller's lock: the row and its
// blob are the transaction's, kept by its commit and gone with its rollback.
TEST_F(ComandoTest, ComandoVinculadoEDaTransacaoEmQueFoiVinculado) {
    const std::string sql =
        "INSERT INTO DOCUMENTO (ID_DOCUMENTO, ID_DOC_CLIENTE, DADOS_DOCUMENTO) "
        "VALUES (GEN_ID(GEN_DOCUMENTO, 1), :ID, :DADOS) RETURNING ID_DOCUMENTO";
    Conexao c = Abrir();
    Conexao outra = Abrir();
    // Binding outside a Transacao is a mistake in the calling code, hence std::logic_error and not
    // ErroBancoDados.
    EXPECT_THROW(c.VincularRetornando(sql, Parametros().Texto("ID", "a").BlobTexto("DADOS", "x")),
                 std::logic_error);
    {
        Transacao t(c);
        auto cmd =
            c.VincularRetornando(sql, Parametros().Texto("ID", "desfeito").BlobTexto("DADOS", "x"));
        // The insert runs and returns 1, but t ends without Confirmar and the row is undone. The
        // generator keeps its step, which is why the next insert gets 2.
        EXPECT_EQ(cmd.Executar().Inteiro("ID_DOCUMENTO"), 1);
    }
    std::optional<ComandoVinculado> atrasado;
    {
        Transacao t(c);
        auto cmd = c.VincularRetornando(
            sql, Parametros().Texto("ID", "mantido").BlobTexto("DADOS", "São"));
        EXPECT_EQ(cmd.Executar().Inteiro("ID_DOCUMENTO"), 2);
        // Bound but not run before the commit. Running it afterwards must raise, not start a
        // transaction of its own.
        atrasado = c.VincularRetornando(sql, Parametros().Texto("ID", "y").BlobTexto("DADOS", "y"));
        t.Confirmar();
    }
    EXPECT_THROW(atrasado->Executar(), std::logic_error);
    auto linhas = outra.Consultar("SELECT ID_DOC_CLIENTE, DADOS_DOCUMENTO FROM DOCUMENTO");
    ASSERT_EQ(linhas.size(), 1u);
    EXPECT_EQ(linhas[0].Texto("ID_DOC_CLIENTE"), "mantido");
    EXPECT_EQ(linhas[0].Texto("DADOS_DOCUMENTO"), "São");
}

// The outcome's UPDATE tells how many rows it changed (none: the outcome was
// stored nowhere); the prepared read gives what Consultar gives, blobs short
// and long, and sees rows others commit between two runs.
TEST_F(ComandoTest, VinculadoContaLinhasEConsultaPreparadaLeComoConsultar) {
    std::string longo;
    while (longo.size() < 40 * 1024) longo += "<xMotivo>Autorização concedida €</xMotivo>\n";
    Conexao c = Abrir();
    Conexao outra = Abrir();
    const char* inserir =
        "INSERT INTO DOCUMENTO (ID_DOCUMENTO, STATUS_PROCESSAMENTO, DADOS_DOCUMENTO) "
        "VALUES (:ID, 'A', :DADOS)";
    c.Executar(inserir, Parametros().Inteiro("ID", 1).BlobTexto("DADOS", longo));
    c.Executar(inserir, Parametros().Inteiro("ID", 2).BlobTexto("DADOS", "São Paulo"));
    c.Executar(inserir, Parametros().Inteiro("ID", 3).Nulo("DADOS"));

    const std::string atualizar =
        "UPDATE DOCUMENTO SET STATUS_PROCESSAMENTO = 'F', RETORNO_PROCESSAMENTO = :RETORNO "
        "WHERE ID_DOCUMENTO <= :ID AND STATUS_PROCESSAMENTO = 'A'";
    // The cases build on one another. Ids 1 and 2 are still A, so the first changes 2 rows; the
    // second finds both already F and changes 0; the third reaches only id 3; no id is 0 or less,
    // so the last changes none.
    struct Caso {
        long long ate;
        std::string retorno;
        long long afetadas;
    } casos[] = {{2, longo, 2}, {2, "ç", 0}, {3, "", 1}, {0, "x", 0}};
    for (const auto& k : casos) {
        SCOPED_TRACE(k.ate);
        Transacao t(c);
        auto cmd = c.VincularRetornando(
            atualizar, Parametros().BlobTexto("RETORNO", k.retorno).Inteiro("ID", k.ate));
        EXPECT_EQ(cmd.ExecutarContando(), k.afetadas);
        t.Confirmar();
    }

    const std::string ler =
        "SELECT ID_DOCUMENTO, STATUS_PROCESSAMENTO, DADOS_DOCUMENTO, RETORNO_PROCESSAMENTO, "
        "DATA_INCLUSAO FROM DOCUMENTO WHERE ID_DOCUMENTO >= :ID ORDER BY ID_DOCUMENTO";
    // Each pass ends with a row added through outra, so the first reads ids 1 to 3 and the second
    // 1 to 4. Both use the same SQL, and the second run has to show the row committed since the
    // first.
    for (int vez = 0; vez < 2; ++vez) {
        const auto esperadas = outra.Consultar(ler, Parametros().Inteiro("ID", 1));
        const auto lidas = c.ConsultarPreparada(ler, Parametros().Inteiro("ID", 1));
        ASSERT_EQ(lidas.size(), esperadas.size());
        for (std::size_t i = 0; i < lidas.size(); ++i)
            for (std::size_t k = 0; k < lidas[i].Colunas(); ++k) {
                SCOPED_TRACE(lidas[i].NomeColuna(k));
                EXPECT_EQ(lidas[i].NomeColuna(k), esperadas[i].NomeColuna(k));
                EXPECT_EQ(lidas[i].Valor(k).EhNulo(), esperadas[i].Valor(k).EhNulo());
                EXPECT_EQ(lidas[i].Valor(k).ComoTexto(), esperadas[i].Valor(k).ComoTexto());
            }
        EXPECT_EQ(lidas.size(), 3u + vez);
        EXPECT_EQ(lidas[0].Texto("DADOS_DOCUMENTO"), longo);
        EXPECT_EQ(lidas[0].Texto("RETORNO_PROCESSAMENTO"), longo);
        outra.Executar(inserir, Parametros().Inteiro("ID", 4 + vez).BlobTexto("DADOS", "novo"));
    }
    // This SELECT yields five rows by now and ExecutarRetornando refuses it. The failure drops the
    // prepared statement, and the next line shows that the same SQL can be prepared again and
    // read, giving ids 4 and 5.
    EXPECT_THROW(c.ExecutarRetornando(ler, Parametros().Inteiro("ID", 1)), ErroBancoDados);
    EXPECT_EQ(c.ConsultarPreparada(ler, Parametros().Inteiro("ID", 4)).size(), 2u);
}

// A session lost with statements prepared on it is reported as lost and let
// go; the next one prepares its own.
TEST_F(ComandoTest, ComandoPreparadoEmSessaoPerdida) {
    const std::string sql =
        "INSERT INTO TERMINAIS (ID_TERMINAL) VALUES (:ID) RETURNING ID_TERMINAL";
    std::optional<Conexao> vitima = Abrir();
    EXPECT_EQ(vitima->ExecutarRetornando(sql, Parametros().Texto("ID", "T1")).Texto("ID_TERMINAL"),
              "T1");
    // CURRENT_CONNECTION is this attachment's id in MON$ATTACHMENTS. Deleting that row from
    // another attachment makes the server end this one.
    const long long id =
        vitima->ConsultarPrimeira("SELECT CURRENT_CONNECTION AS ID FROM RDB$DATABASE")
            ->Inteiro("ID");
    Abrir().Executar("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = :ID",
                     Parametros().Inteiro("ID", id));
    try {
        vitima->ExecutarRetornando(sql, Parametros().Texto("ID", "T2"));
        FAIL() << "a sessão derrubada ainda respondeu";
    } catch (const ErroBancoDados& e) {
        EXPECT_TRUE(e.ConexaoPerdida()) << e.what();
    }
    // The session goes back marked as broken, so the pool discards it and the next Abrir cannot
    // receive it.
    vitima.reset();
    Conexao nova = Abrir();
    EXPECT_EQ(nova.ExecutarRetornando(sql, Parametros().Texto("ID", "T3")).Texto("ID_TERMINAL"),
              "T3");
    // T1 was committed by its own call before the session was ended, T3 by the new session; T2 was
    // never stored.
    EXPECT_EQ(nova.ConsultarPrimeira("SELECT COUNT(*) AS N FROM TERMINAIS")->Inteiro("N"), 2);
}

// Text becomes a number after trimming, with a comma accepted as decimal mark, and anything left
// over raises: 12a does not read as 12. A date of 0 counts as null, and a text with a day but no
// time is refused as a date and time.
TEST(ValorBancoTest, ConversoesComoUmCampoLe) {
    EXPECT_EQ(ValorBanco::DeInteiro(42).ComoTexto(), "42");
    EXPECT_EQ(ValorBanco::DeTexto(" 42 ").ComoInteiro(), 42);
    EXPECT_DOUBLE_EQ(ValorBanco::DeTexto("1,5").ComoDecimal(), 1.5);
    EXPECT_EQ(ValorBanco::DeDataHora(EncodeDateTime(2024, 1, 2, 3, 4, 5)).ComoTexto(),
              "2024-01-02 03:04:05");
    EXPECT_TRUE(ValorBanco::DeDataHora(0).EhNulo());
    EXPECT_EQ(ValorBanco::Nulo().ComoTexto(), "");
    EXPECT_THROW(ValorBanco::DeTexto("12a").ComoInteiro(), ErroBancoDados);
    EXPECT_THROW(ValorBanco::DeTexto("2024-01-02").ComoDataHora(), ErroBancoDados);
}

}  // namespace
}  // namespace platform::db

/*
 * Tests the creation of a service database from three sides: the splitting of a script into
 * commands, the CriarBanco function, and the command-line tool run as a child process. What was
 * created is judged by reading Firebird's own system tables or by using a generator. Refusals are
 * judged by the message and by the state of the file left on disk.
 */
#include "platform/db/criar_banco.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "db/esquema.h"
#include "platform/db/conexao.h"
#include "tests/support/banco_teste.h"
#include "tests/support/processo.h"

namespace platform::db {
namespace {

namespace fs = std::filesystem;

TEST(ComandosDoScriptTest, SeparaPorPontoEVirgulaNoFimDaLinha) {
    const char* script =
        "-- comentário; com ponto e vírgula;\n"
        "CREATE TABLE A (\n"
        "    X VARCHAR(10) DEFAULT ';' ,\n"
        "    Y INTEGER\n"
        ");\n"
        "\n"
        "   -- outro\n"
        "CREATE GENERATOR G;   \n"
        "CREATE INDEX I ON A (Y)";
    // Only a semicolon at the end of a line closes a command, blanks after it being ignored, so
    // the quoted ';' followed by a comma stays. Comment lines vanish along with their semicolons,
    // lines lose their indentation, and the last command counts even without a semicolon.
    std::vector<std::string> esperado = {
        "CREATE TABLE A (\nX VARCHAR(10) DEFAULT ';' ,\nY INTEGER\n)",
        "CREATE GENERATOR G",
        "CREATE INDEX I ON A (Y)",
    };
    EXPECT_EQ(ComandosDoScript(script), esperado);
    EXPECT_TRUE(ComandosDoScript("-- só comentário\n\n").empty());
}

TEST(CriarBancoTest, EsquemaTemAsCincoTabelasETresGeradores) {
    testes::BancoTeste banco;
    GerenciadorConexoes g;
    g.AdicionarDefinicao(banco.Definicao());
    g.Ativar();
    Conexao c = g.Abrir("Firebird_Pooled");
    // TRIM is needed because system names come padded with blanks, and COALESCE because the system
    // flag may be null. ORDER BY makes the comparison with a fixed list possible.
    auto tabelas = c.Consultar(
        "SELECT TRIM(RDB$RELATION_NAME) AS NOME FROM RDB$RELATIONS "
        "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1");
    std::vector<std::string> nomes;
    for (const auto& l : tabelas) nomes.push_back(l.Texto("NOME"));
    EXPECT_EQ(nomes, (std::vector<std::string>{"CERTIFICADO", "DOCUMENTO", "PARAMETROS",
                                               "RESUMO_CLIENTE", "TERMINAIS"}));
    auto geradores = c.Consultar(
        "SELECT TRIM(RDB$GENERATOR_NAME) AS NOME FROM RDB$GENERATORS "
        "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1");
    // ASSERT stops the test here on a wrong count, before the indexes below would read past the
    // rows.
    ASSERT_EQ(geradores.size(), 3u);
    EXPECT_EQ(geradores[0].Texto("NOME"), "GEN_CERTIFICADO");
    EXPECT_EQ(geradores[1].Texto("NOME"), "GEN_DOCUMENTO");
    EXPECT_EQ(geradores[2].Texto("NOME"), "GEN_PARAMETROS");
    // The two columns whose width is fixed, and the database's character set.
    auto larguras = c.Consultar(
        "SELECT TRIM(RF.RDB$FIELD_NAME) AS NOME, F.RDB$CHARACTER_LENGTH AS LARGURA "
        "FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
        "WHERE RF.RDB$RELATION_NAME = 'DOCUMENTO' AND RF.RDB$FIELD_NAME IN ('CNPJ_SH', 'HASH') "
        "ORDER BY 1");
    ASSERT_EQ(larguras.size(), 2u);
    // Sorted by name, CNPJ_SH comes before HASH. The width read is in characters, so UTF8's bytes
    // per character do not change it.
    EXPECT_EQ(larguras[0].Inteiro("LARGURA"), 14);
    EXPECT_EQ(larguras[1].Inteiro("LARGURA"), 32);
    EXPECT_EQ(c.ConsultarPrimeira("SELECT TRIM(RDB$CHARACTER_SET_NAME) AS CS FROM RDB$DATABASE")
                  ->Texto("CS"),
              "UTF8");
}

TEST(CriarBancoTest, RecusaArquivoExistenteEDesfazScriptQueFalha) {
    testes::BancoTeste banco;
    const auto tamanho = fs::file_size(banco.Caminho());
    try {
        CriarBanco(banco.Caminho(), "SYSDBA", "", ::db::EsquemaSQL());
        // Reached only if CriarBanco did not throw; the size check further down then shows that
        // the refusal left the file alone.
        FAIL() << "sobrescreveu o banco";
    } catch (const ErroBancoDados& e) {
        EXPECT_EQ(std::string(e.what()), "O arquivo já existe: " + banco.Caminho());
    }
    EXPECT_EQ(fs::file_size(banco.Caminho()), tamanho);

    const std::string novo = banco.Pasta() + "RUIM.FDB";
    // The first command is valid and the second is not, so the script fails partway; no half-made
    // file may remain.
    EXPECT_THROW(CriarBanco(novo, "SYSDBA", "", "CREATE TABLE A (X INTEGER);\nCREATE TABELA B;\n"),
                 ErroBancoDados);
    EXPECT_FALSE(fs::exists(novo));
}

TEST(CriarBancoTest, FerramentaCriaUmaVezERecusaASegunda) {
    // The environment variable, when set, wins over the macro of the same name fixed at build
    // time.
    const char* bin = std::getenv("TOVRIN_BIN_DIR");
    const std::string programa = std::string(bin ? bin : TOVRIN_BIN_DIR) + "/tovrin-criabd";
    testes::PastaTeste pasta;
    const std::string arquivo = pasta.Caminho() + "DFE.FDB";
    {
        testes::ProcessoFilho p(programa, {arquivo}, {});
        EXPECT_EQ(p.AguardarFim(std::chrono::minutes(2)), 0) << p.Saida();
        EXPECT_NE(p.Saida().find("Banco de dados criado: " + arquivo), std::string::npos)
            << p.Saida();
    }
    {
        // Both options are well formed, so the message expected is the refusal of the file and not
        // the usage text.
        testes::ProcessoFilho p(programa, {arquivo, "--usuario", "SYSDBA", "--senha", "x"}, {});
        EXPECT_NE(p.AguardarFim(std::chrono::minutes(2)), 0);
        EXPECT_NE(p.Saida().find("O arquivo já existe: " + arquivo), std::string::npos)
            << p.Saida();
    }
    {
        // With no path the tool must end with a nonzero code before creating anything.
        testes::ProcessoFilho p(programa, {}, {});
        EXPECT_NE(p.AguardarFim(std::chrono::minutes(2)), 0);
        EXPECT_NE(p.Saida().find("Uso: tovrin-criabd"), std::string::npos) << p.Saida();
    }
    // The file holds the schema: open it and use a generator.
    testes::PrepararMotorTeste();
    GerenciadorConexoes g;
    DefinicaoConexao d;
    d.nome = "X";
    d.parametros["Database"] = arquivo;
    d.parametros["User_Name"] = "SYSDBA";
    g.AdicionarDefinicao(d);
    g.Ativar();
    // A new generator stands at 0, so its first value is 1; this also proves that the file opens.
    EXPECT_EQ(g.Abrir("X").ProximoValorGerador("GEN_DOCUMENTO"), 1);
}

}  // namespace
}  // namespace platform::db

#include "platform/db/comando_sql.h"

#include <gtest/gtest.h>

#include "platform/db/conexao.h"
#include "tests/support/banco_teste.h"

namespace platform::db {
namespace {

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

class ComandoTest : public ::testing::Test {
  protected:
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
    EXPECT_EQ(leitor.ConsultarPrimeira(contar)->Inteiro("N"), 1);
    escritor.Executar("UPDATE DOCUMENTO SET STATUS_PROCESSAMENTO = 'I' WHERE ID_DOCUMENTO = 1");
    EXPECT_EQ(leitor.ConsultarPrimeira(contar)->Inteiro("N"), 0);
}

TEST_F(ComandoTest, BlobDeTextoIdaEVolta) {
    std::string grande;
    while (grande.size() < 200 * 1024) grande += "<xNome>Ação Paçoca Órgão Ü €</xNome>\n";
    struct Caso {
        const char* nome;
        ValorBanco valor;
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

TEST_F(ComandoTest, TiposDeColunaIdaEVolta) {
    Conexao c = Abrir();
    std::string id50;  // 50 characters in 100 bytes
    for (int i = 0; i < 25; ++i) id50 += "çÃ";
    const TDateTime quando = EncodeDateTime(2024, 2, 29, 23, 59, 58);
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
    EXPECT_EQ(l->Inteiro("ID_SERVER"), 0);
    EXPECT_TRUE(l->Nulo("DATA_FIM_PROCESSAMENTO"));
    EXPECT_EQ(l->DataHora("DATA_FIM_PROCESSAMENTO"), 0);
    EXPECT_FALSE(l->Nulo("CNPJ_SH"));
    EXPECT_EQ(l->Texto("CNPJ_SH"), "");
    EXPECT_EQ(l->Texto("PROXIMO"), "8");
    EXPECT_EQ(l->DataHora("HORA"), EncodeTime(12, 34, 56));
    EXPECT_THROW(l->Texto("NAO_EXISTE"), EBancoDados);

    // One character more than the column holds is refused, not cut, also when
    // the bytes would still fit the column's buffer.
    std::string emoji51;
    for (int i = 0; i < 51; ++i) emoji51 += "\xF0\x9F\x98\x80";
    for (const std::string& longo : {id50 + "x", emoji51}) {
        EXPECT_THROW(
            c.Executar("UPDATE DOCUMENTO SET ID_DOC_CLIENTE = :C", Parametros().Texto("C", longo)),
            EBancoDados);
    }
    EXPECT_EQ(c.ConsultarPrimeira("SELECT ID_DOC_CLIENTE FROM DOCUMENTO")->Texto("ID_DOC_CLIENTE"),
              id50);
}

// Repositories pass ids as text and CNPJs as numbers now and then; the value
// follows the parameter's type as a field would.
TEST_F(ComandoTest, ValorSegueOTipoDoParametro) {
    Conexao c = Abrir();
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

TEST_F(ComandoTest, ErroTrazAMensagemDoBancoSemOsValores) {
    Conexao c = Abrir();
    Parametros p;
    p.Inteiro("ID", 1).Texto("SENHA", "segredo-nao-deve-aparecer");
    c.Executar("INSERT INTO CERTIFICADO (ID_CERTIFICADO, SENHA) VALUES (:ID, :SENHA)", p);
    try {
        c.Executar("INSERT INTO CERTIFICADO (ID_CERTIFICADO, SENHA) VALUES (:ID, :SENHA)", p);
        FAIL() << "chave primária repetida aceita";
    } catch (const EBancoDados& e) {
        std::string m = e.what();
        EXPECT_NE(m.find("PK_CERTIFICADO"), std::string::npos) << m;
        EXPECT_EQ(m.find("segredo"), std::string::npos) << m;
        EXPECT_FALSE(e.ConexaoPerdida());
    }
    // The failed statement left no transaction behind.
    EXPECT_EQ(c.ConsultarPrimeira("SELECT COUNT(*) AS N FROM CERTIFICADO")->Inteiro("N"), 1);
    EXPECT_THROW(c.Executar("UPDATE CERTIFICADO SET SENHA = :FALTA"), EBancoDados);
}

TEST_F(ComandoTest, GeradoresDaoValoresSeguidos) {
    Conexao c = Abrir();
    EXPECT_EQ(c.ProximoValorGerador("GEN_DOCUMENTO"), 1);
    EXPECT_EQ(c.ProximoValorGerador("GEN_DOCUMENTO"), 2);
    EXPECT_EQ(c.ProximoValorGerador("GEN_PARAMETROS"), 1);
    EXPECT_THROW(c.ProximoValorGerador("GEN_DOCUMENTO, 1) FROM RDB$DATABASE --"), EBancoDados);
}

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

TEST(ValorBancoTest, ConversoesComoUmCampoLe) {
    EXPECT_EQ(ValorBanco::DeInteiro(42).ComoTexto(), "42");
    EXPECT_EQ(ValorBanco::DeTexto(" 42 ").ComoInteiro(), 42);
    EXPECT_DOUBLE_EQ(ValorBanco::DeTexto("1,5").ComoDecimal(), 1.5);
    EXPECT_EQ(ValorBanco::DeDataHora(EncodeDateTime(2024, 1, 2, 3, 4, 5)).ComoTexto(),
              "2024-01-02 03:04:05");
    EXPECT_TRUE(ValorBanco::DeDataHora(0).EhNulo());
    EXPECT_EQ(ValorBanco::Nulo().ComoTexto(), "");
    EXPECT_THROW(ValorBanco::DeTexto("12a").ComoInteiro(), EBancoDados);
    EXPECT_THROW(ValorBanco::DeTexto("2024-01-02").ComoDataHora(), EBancoDados);
}

}  // namespace
}  // namespace platform::db

// The reads no route reaches: rows as JSON, the monthly audit and the cache.
#include <gtest/gtest.h>

#include "service/repositories/repositorio_docs_fiscais.h"
#include "service/repositories/repositorio_teste.h"

namespace service {
namespace {

using platform::db::Parametros;

class LeiturasWeb : public teste::BancoRepositorio {
  protected:
    // Rows go in through the direct connection, so the reads are checked against data the
    // repository did not write. ID_SERVER and IMPRESSORA are left out on purpose of the reads: the
    // tests expect 0 and an empty text for them. VALOR_TROCO 1.5 and SESSAO_SAT 7 are fixed and
    // read back by the cache test.
    void Inserir(int id, const std::string& cliente, const char* sefaz, const std::string& dados,
                 platform::TDateTime inclusao, const std::string& cnpj = "11222333000181",
                 const std::string& sh = "99888777000166") {
        Parametros p;
        p.Inteiro("ID", id)
            .Texto("CLI", cliente)
            .Texto("SEFAZ", sefaz)
            .BlobTexto("DADOS", dados)
            .Texto("CNPJ", cnpj)
            .Texto("SH", sh)
            .DataHora("INC", inclusao);
        Direta().Executar(
            "INSERT INTO DOCUMENTO (ID_DOCUMENTO, ID_DOC_CLIENTE, ACAO, STATUS_PROCESSAMENTO, "
            "TIPO_DOCUMENTO, STATUS_SEFAZ, DADOS_DOCUMENTO, RETORNO_PROCESSAMENTO, "
            "CNPJ_EMITENTE, CNPJ_SH, DATA_INCLUSAO, VALOR_TROCO, SESSAO_SAT) VALUES (:ID, :CLI, "
            "'ENVIAR', 'F', 'NFE', :SEFAZ, :DADOS, '<ret>ok</ret>', :CNPJ, :SH, :INC, 1.5, 7)",
            p);
    }
};

TEST_F(LeiturasWeb, ConsultaEmJsonEDadosDeUmDocumento) {
    Inserir(1, "C1", "AUTORIZADO", "<NFe><xNome>Jo\"ão</xNome>\n</NFe>",
            platform::EncodeDate(2026, 3, 5));
    auto repo = Repo();
    // A lower-case keyword and a closing semicolon are both accepted. The number arrives quoted,
    // and the column left out of the insert arrives as "".
    EXPECT_EQ(repo->getSQLWEB("select ID_DOCUMENTO, ID_DOC_CLIENTE, IMPRESSORA FROM DOCUMENTO;"),
              "[{\"ID_DOCUMENTO\":\"1\",\"ID_DOC_CLIENTE\":\"C1\",\"IMPRESSORA\":\"\"}]");
    EXPECT_EQ(repo->getSQLWEB("SELECT ID_DOCUMENTO FROM DOCUMENTO WHERE ID_DOCUMENTO = 9"), "[]");
    EXPECT_EQ(repo->getDados_Doc("99888777000166", 1),
              "[{\"DADOS_DOCUMENTO\":\"<NFe><xNome>Jo\\\"\\u00e3o</xNome>\\u000a</NFe>\","
              "\"RETORNO_PROCESSAMENTO\":\"<ret>ok</ret>\"}]");
    // Without a CNPJ_SH the owner filter is dropped, so the same row is found.
    EXPECT_EQ(repo->getDados_Doc("", 1), repo->getDados_Doc("99888777000166", 1));
    // Another software house's row is not there for it.
    EXPECT_EQ(repo->getDados_Doc("44555666000177", 1), "[]");
    EXPECT_EQ(repo->getDados_Doc("", 2), "[]");

    // Only one reading statement reaches the database.
    for (const char* sql : {"DELETE FROM DOCUMENTO", "UPDATE DOCUMENTO SET ACAO = 'X'",
                            "SELECT 1 FROM RDB$DATABASE; DELETE FROM DOCUMENTO", "SELECTX", "",
                            "EXECUTE BLOCK AS BEGIN END"})
        EXPECT_EQ(Erro([&] { repo->getSQLWEB(sql); }),
                  "getSQLWEB aceita somente uma consulta (SELECT)")
            << sql;
    // front() needs the row to exist and ACAO must be unchanged, so this shows that neither the
    // DELETE nor the UPDATE above was run.
    EXPECT_EQ(Direta().Consultar("SELECT ACAO FROM DOCUMENTO").front().Texto("ACAO"), "ENVIAR");
}

TEST_F(LeiturasWeb, AuditoriaSomaOsAutorizadosPorEmitenteEMes) {
    // Wraps the value in nested tags, so the audit has to find vNF inside a larger text.
    const auto nota = [](const char* v) {
        return std::string("<docautorizacao><dadosdoc><NFe><total><ICMSTot><vNF>") + v +
               "</vNF></ICMSTot></total></NFe></dadosdoc></docautorizacao>";
    };
    Inserir(1, "A", "AUTORIZADO", nota("100.00"), platform::EncodeDate(2026, 3, 5));
    Inserir(2, "B", "AUTORIZADO", nota("50.50"), platform::EncodeDate(2026, 3, 20));
    Inserir(3, "C", "AUTORIZADO", nota("10.00"), platform::EncodeDate(2026, 4, 1));
    // A rejected document in the same month and emitter as the first two: its 999.00 would show in
    // the total at once if the status were not filtered.
    Inserir(4, "D", "REJEITADO", nota("999.00"), platform::EncodeDate(2026, 3, 6));
    Inserir(5, "E", "AUTORIZADO", "<MDFe/>", platform::EncodeDate(2026, 3, 7));  // no vNF
    Inserir(6, "F", "AUTORIZADO", nota("7.00"), platform::EncodeDate(2026, 3, 8), "44555666000177");
    const std::string r = Repo()->AuditaBase();
    const auto linha = [](const char* cnpj, int mes, const char* total, int qtde,
                          const char* media) {
        // Keys stand in the order of the outer SELECT, and numbers are quoted like other values.
        return std::string("{\"CNPJ_EMITENTE\":\"") + cnpj + "\",\"ANO\":\"2026\",\"MES\":\"" +
               std::to_string(mes) + "\",\"TOTAL\":\"" + total + "\",\"QTDE\":\"" +
               std::to_string(qtde) + "\",\"MEDIA\":\"" + media + "\"}";
    };
    // Documents 1 and 2 form the first group: 100.00 + 50.50 = 150.50, and half of that is 75.25.
    // Document 3 falls in April, document 6 has its own emitter, and 4 and 5 are in no group.
    // Trailing zeros are gone from the text, so 10.00 is expected as "10".
    EXPECT_EQ(r, "[" + linha("11222333000181", 3, "150.5", 2, "75.25") + "," +
                     linha("11222333000181", 4, "10", 1, "10") + "," +
                     linha("44555666000177", 3, "7", 1, "7") + "]");
}

TEST_F(LeiturasWeb, CacheDaLinhaOuDasMaisNovasDeCadaId) {
    const auto d = platform::EncodeDate(2026, 3, 5);
    Inserir(1, "C1", "REJEITADO", "<a/>", d);
    Inserir(2, "C1", "AUTORIZADO", "<b/>", d);                    // newest of C1
    Inserir(3, "C1", "AUTORIZADO", "<c/>", d, "44555666000177");  // another emitter
    Inserir(4, "C1", "AUTORIZADO", "<d/>", d, "11222333000181", "12345678000195");
    Inserir(5, "C2", "AUTORIZADO", "<e/>", d);
    auto repo = Repo();
    std::vector<int> ids;
    for (const TDadosBD& r : repo->getRegistrosCache(0)) ids.push_back(r.ID_DOCUMENTO);
    // Row 1 is missing because row 2 has the same client id, emitter and CNPJ_SH. Rows 3 and 4
    // share the client id with it but differ in emitter and in CNPJ_SH, so they stay. The order is
    // newest first.
    EXPECT_EQ(ids, (std::vector<int>{5, 4, 3, 2}));

    // Asked for by its id, row 1 is returned although the listing above leaves it out.
    const auto um = repo->getRegistrosCache(1);
    ASSERT_EQ(um.size(), 1u);
    EXPECT_EQ(um[0].ID_DOC_CLIENTE, "C1");
    EXPECT_EQ(um[0].STATUS_SEFAZ, "REJEITADO");
    EXPECT_EQ(um[0].DADOS_DOCUMENTO, "<a/>");
    EXPECT_EQ(um[0].RETORNO_PROCESSAMENTO, "<ret>ok</ret>");
    EXPECT_EQ(um[0].CNPJ_SH, "99888777000166");
    EXPECT_DOUBLE_EQ(um[0].DATA_INCLUSAO, d);
    EXPECT_DOUBLE_EQ(um[0].VALOR_TROCO, 1.5);
    EXPECT_EQ(um[0].SESSAO_SAT, 7);
    // The insert gives no ID_SERVER, which reads as 0.
    EXPECT_EQ(um[0].ID_SERVER, 0);
    EXPECT_TRUE(repo->getRegistrosCache(99).empty());

    // At most the cache's size.
    for (int i = 10; i < 10 + TRepositorioDocsFiscaisBD::kTamanhoCache; ++i)
        Inserir(i, "N" + std::to_string(i), "AUTORIZADO", "<x/>", d);
    // The new rows have client ids of their own, so with the four groups from before there are
    // kTamanhoCache + 4 candidates and the limit has to cut.
    const auto cheio = repo->getRegistrosCache(0);
    ASSERT_EQ(cheio.size(), static_cast<std::size_t>(TRepositorioDocsFiscaisBD::kTamanhoCache));
    // Ids began at 10, so the last one inserted is 10 + kTamanhoCache - 1, and it must come first.
    EXPECT_EQ(cheio.front().ID_DOCUMENTO, 9 + TRepositorioDocsFiscaisBD::kTamanhoCache);
}

TEST_F(LeiturasWeb, OperacoesSemComportamentoNaBase) {
    TDocumentoFiscalXML doc;
    auto repo = Repo();
    // The call goes through the base type, as that is where this operation is defined; the object
    // behind it is the database repository.
    TRepositorioDocsFiscais& base = *repo;
    EXPECT_EQ(Erro([&] { base.VerificaIDClienteDisponivel(doc); }),
              "VerificaIDClienteDisponivel não tem comportamento definido");
}

}  // namespace
}  // namespace service

// The worker as the service meets it: the real tovrin-danfe run as a child
// process, its output read through one pipe, on a database of the Firebird
// server where a row is needed.
#include "tools/pdfworker/programa_danfe.h"

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QWidget>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "service/requests/processo_pdf.h"
#include "tests/e2e/ambiente_servico.h"
#include "tests/support/aplicacao_qt.h"
#include "tests/support/processo.h"

namespace pdfworker {
namespace {

using namespace std::chrono_literals;
using service::TTipoTovrin;

// The rows written by Inserir and the arguments passed by Danfe share these two values, so the
// database tests vary the ID, type and status instead.
constexpr const char* kSH = "99888777000166";
constexpr const char* kEmitente = "11222333000181";

struct Execucao {
    int codigo;
    std::string saida;
};

// Waits up to 120 seconds for the child and takes its exit code before collecting the output.
// Standard error arrives in the same text as standard output, so an exact comparison of saida also
// shows that nothing else was printed.
Execucao Rodar(const std::vector<std::string>& argumentos,
               const std::map<std::string, std::string>& ambiente = {}) {
    testes::ProcessoFilho p(testes::Binario("tovrin-danfe"), argumentos, ambiente);
    const int codigo = p.AguardarFim(120s);
    return {codigo, p.Saida()};
}

// Searches the whole text and not just its start, because error text in the shared pipe could come
// before a result line.
bool TemLinhaDeResultado(const std::string& saida) {
    return saida.find("Sucesso!") != std::string::npos || saida.find("Erro!") != std::string::npos;
}

TEST(TipoTovrinPorStr, NomesSemCaixaEOResto) {
    EXPECT_EQ(TipoTovrinPorStr("OFFLINE"), TTipoTovrin::ttvOffline);
    EXPECT_EQ(TipoTovrinPorStr("server"), TTipoTovrin::ttvServer);
    EXPECT_EQ(TipoTovrinPorStr("server_testes"), TTipoTovrin::ttvServerTestes);
    EXPECT_EQ(TipoTovrinPorStr("Client_Staging"), TTipoTovrin::ttvClientStaging);
    EXPECT_EQ(TipoTovrinPorStr("CLIENT_PRODUCAO"), TTipoTovrin::ttvClientProducao);
    // Blanks are not trimmed, so " OFFLINE" is as unknown as "SERVIDOR".
    for (const char* ruim : {"", " OFFLINE", "OFFLINE ", "SERVIDOR", "DESCONHECIDO"}) {
        try {
            TipoTovrinPorStr(ruim);
            // Reached only if the call returned; without it an accepted bad name would pass
            // unnoticed.
            ADD_FAILURE() << "aceitou '" << ruim << "'";
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), "Tipo de Tovrin Desconhecido") << ruim;
        }
    }
}

TEST(MontarRequisicaoDanfe, TextoDoPedidoEElementosOpcionais) {
    // Compared character by character, so the runs of blanks between elements are part of what is
    // pinned.
    EXPECT_EQ(
        MontarRequisicaoDanfe("11222333000181", "C1", "0", "NAO"),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>    <docconsulta>      <cnpj>11222333000181"
        "</cnpj>      <id_consulta>C1</id_consulta> <tipo_impressao>0</tipo_impressao>"
        "<modo_etiqueta>NAO</modo_etiqueta> </docconsulta> ");
    // With both options empty, two blanks stay before the closing tag: one follows </id_consulta>,
    // the other precedes </docconsulta>, and nothing stands between them.
    EXPECT_EQ(
        MontarRequisicaoDanfe("11222333000181", "C1", "", ""),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>    <docconsulta>      <cnpj>11222333000181"
        "</cnpj>      <id_consulta>C1</id_consulta>  </docconsulta> ");
    // No argument can bring markup of its own into the request.
    const std::string r = MontarRequisicaoDanfe("1", "2", "0</tipo_impressao><cnpj>9", "<a>&");
    // The injected closing tag stays as text inside the one tipo_impressao element.
    EXPECT_NE(r.find("<tipo_impressao>0&lt;/tipo_impressao&gt;&lt;cnpj&gt;9</tipo_impressao>"),
              std::string::npos);
    EXPECT_NE(r.find("<modo_etiqueta>&lt;a&gt;&amp;</modo_etiqueta>"), std::string::npos);
}

// Counts on both sides of six: none, five (the last argument dropped) and seven. The text reaches
// the pipe only where the child finds no desktop; with one, ExecutarDanfe opens a message box
// instead.
TEST(ProgramaDanfe, ContagemErradaMostraAMensagemSemLinhaDeResultado) {
    const std::vector<std::string> seis = {"OFFLINE", kSH, kEmitente, "C1", "0", "NAO"};
    struct Caso {
        std::vector<std::string> argumentos;
        const char* contagem;
    } casos[] = {{{}, "0"},
                 {{seis.begin(), seis.end() - 1}, "5"},
                 {{"OFFLINE", kSH, kEmitente, "C1", "0", "NAO", "extra"}, "7"}};
    for (const auto& c : casos) {
        const auto r = Rodar(c.argumentos);
        // The newline after the count keeps "5" from matching a longer number.
        EXPECT_NE(r.saida.find(std::string("6 Parâmetros necessários para Geração do Danfe:") +
                               c.contagem + "\n"),
                  std::string::npos)
            << r.saida;
        EXPECT_FALSE(TemLinhaDeResultado(r.saida)) << r.saida;
        EXPECT_EQ(r.codigo, 1);
    }
}

// Calls ExecutarDanfe inside the test process, since the hook on the modal window could not reach
// a box opened by a child.
TEST(ProgramaDanfe, ContagemErradaNumaAreaDeTrabalhoAbreACaixaDeMensagem) {
    testes::GarantirQApplication();
    QString texto;
    // Has to be set up before the call below, which does not return until the box is closed;
    // accept() closes it.
    testes::AoAbrirJanelaModal([&](QWidget* m) {
        auto* caixa = qobject_cast<QMessageBox*>(m);
        // A failed ASSERT leaves just this lambda, not the test.
        ASSERT_NE(caixa, nullptr);
        texto = caixa->text();
        caixa->accept();
    });
    char nome[] = "tovrin-danfe", modo[] = "OFFLINE";
    char* argv[] = {nome, modo, nullptr};
    std::ostringstream saida, erros;
    // argc 2 is the program name plus one argument, hence the ":1" at the end of the expected
    // text.
    EXPECT_EQ(ExecutarDanfe(2, argv, saida, erros), 1);
    EXPECT_EQ(texto, QString::fromUtf8("6 Parâmetros necessários para Geração do Danfe:1"));
    // The desktop branch shows the box and writes to neither stream.
    EXPECT_EQ(saida.str(), "");
    EXPECT_EQ(erros.str(), "");
}

TEST(ProgramaDanfe, ModoDesconhecidoNaoEscreveLinhaDeResultado) {
    // An empty string still counts as an argument, so all three runs pass the count of six and
    // fail in TipoTovrinPorStr, whose exception goes to standard error.
    for (const char* modo : {"XPTO", " OFFLINE", ""}) {
        const auto r = Rodar({modo, kSH, kEmitente, "C1", "0", "NAO"});
        EXPECT_NE(r.saida.find("Tipo de Tovrin Desconhecido"), std::string::npos) << r.saida;
        EXPECT_FALSE(TemLinhaDeResultado(r.saida)) << r.saida;
        EXPECT_EQ(r.codigo, 1);
    }
}

// Refused before any database is opened, with the service's own message,
// which its side reads from the sixth character on.
TEST(ProgramaDanfe, ValoresQueChegariamAoCaminhoOuAoPedidoSaoRecusados) {
    // Each row has one bad value, and parametro is the name the message must end with. The first
    // CNPJ has 13 digits, one short; others carry markup, a path or a leading dot.
    struct Caso {
        std::string sh, cnpj, id;
        const char* parametro;
    } casos[] = {
        {kSH, "1122233300018", "C1", "cnpj"},
        {kSH, "11222333000181</cnpj><cnpj>1", "C1", "cnpj"},
        {kSH, "../../../etc/x", "C1", "cnpj"},
        {"", kEmitente, "C1", "cnpj da software house"},
        {kSH, kEmitente, "../C1", "id_consulta"},
        {kSH, kEmitente, ".oculto", "id_consulta"},
        {kSH, kEmitente, "C1</id_consulta>", "id_consulta"},
    };
    for (const auto& c : casos) {
        // OFFLINE is a valid mode, so the run gets past TipoTovrinPorStr and stops at
        // ValidarParametrosDanfe, ahead of CriarDataModule.
        const auto r =
            Rodar({"OFFLINE", c.sh, c.cnpj, c.id, "0", "NAO"}, {{"TOVRIN_HOME", "/nao/existe/"}});
        EXPECT_EQ(r.saida, std::string("Erro!Parâmetro inválido para a geração do PDF: ") +
                               c.parametro + "\r\n")
            << c.cnpj << " " << c.id;
        // Feeds the worker's real output to the service's own parser, so both ends of the line
        // format are checked together; the expected Erro no longer has the CR LF.
        auto resposta = service::RespostaDoRetornoDanfe(r.saida);
        // Points into the object resposta owns, so it is valid only within this pass of the loop.
        auto* f = dynamic_cast<service::TRDFalha*>(resposta.get());
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->Erro, std::string("Parâmetro inválido para a geração do PDF: ") + c.parametro);
    }
}

// Puts rows in the fixture's database and runs the worker with the environment from Env().
class ProgramaDanfeNoBanco : public testes::ServicoNoServidor {
  protected:
    // The document body is a bare <docenvio/>, so these tests look at which answer comes back and
    // not at a rendered PDF. A test that adds a second row gives it another id.
    void Inserir(int id, const std::string& idCliente, const std::string& tipo,
                 const std::string& sefaz) {
        platform::db::Parametros p;
        p.Inteiro("ID", id)
            .Texto("CLI", idCliente)
            .Texto("TIPO", tipo)
            .Texto("CNPJ", kEmitente)
            .Texto("SH", kSH)
            .Texto("SEFAZ", sefaz)
            .BlobTexto("DADOS", "<docenvio/>")
            .DataHora("INC", platform::Now());
        Banco().Executar(
            "INSERT INTO DOCUMENTO (ID_DOCUMENTO, ID_DOC_CLIENTE, ACAO, STATUS_PROCESSAMENTO, "
            "TIPO_DOCUMENTO, AMBIENTE, VERSAO_DOCUMENTO, TIPO_EMISSAO, CNPJ_EMITENTE, CNPJ_SH, "
            "STATUS_SEFAZ, DADOS_DOCUMENTO, DATA_INCLUSAO) VALUES (:ID, :CLI, 'ENVIAR', 'F', "
            ":TIPO, "
            "'HOMOLOGACAO', '400', 'NORMAL', :CNPJ, :SH, :SEFAZ, :DADOS, :INC)",
            p);
    }
    // Passing "" for tipo or etiqueta keeps the count at six, while MontarRequisicaoDanfe leaves
    // that element out of the request.
    Execucao Danfe(const std::string& modo, const std::string& id, const std::string& tipo = "0",
                   const std::string& etiqueta = "NAO") {
        return Rodar({modo, kSH, kEmitente, id, tipo, etiqueta}, Env());
    }
};

TEST_F(ProgramaDanfeNoBanco, DocumentoQueNaoExisteDaALinhaDeFalha) {
    // This row exists but is REJEITADO, and the worker must answer for it exactly as for "NADA",
    // which has no row.
    Inserir(1, "OUTRO", "NFE", "REJEITADO");
    for (const char* id : {"NADA", "OUTRO"}) {
        const auto r = Danfe("offline", id);
        EXPECT_EQ(r.saida, std::string("Erro!ID \"") + id + "\" nao localizado no servidor.\r\n");
        EXPECT_EQ(r.codigo, 1);
    }
}

TEST_F(ProgramaDanfeNoBanco, ErrosDoPedidoVoltamNaLinhaDeFalha) {
    Inserir(1, "C1", "CTE", "AUTORIZADO");
    // A print type outside the codes is the decoder's refusal.
    EXPECT_EQ(Danfe("OFFLINE", "C1", "9").saida, "Erro!Forma de Impressão Desconhecida\r\n");
    // A family this build does not link answers through the factory.
    const auto r = Danfe("OFFLINE", "C1", "", "");
    EXPECT_EQ(r.saida.rfind("Erro!", 0), 0u) << r.saida;
    EXPECT_NE(r.saida.find("Não implementado"), std::string::npos) << r.saida;
    // The first CR LF must be the last two characters, so the message itself contains no line
    // break that would cut the result line short.
    EXPECT_EQ(r.saida.find("\r\n"), r.saida.size() - 2) << r.saida;
    // The MDF-e family is linked: its row reaches it (and lacks a certificate here).
    Inserir(2, "M1", "MDFE", "AUTORIZADO");
    const auto m = Danfe("OFFLINE", "M1", "", "");
    // Only the absence of the factory's refusal is checked; the family's own error text is left
    // open.
    EXPECT_EQ(m.saida.find("Não implementado"), std::string::npos) << m.saida;
}

// The worker registers the service's families: an NF-e row reaches the NF-e
// family instead of the factory's refusal.
TEST_F(ProgramaDanfeNoBanco, DocumentoNFeChegaAFamiliaNFe) {
    // AUTORIZADO matters: a REJEITADO row is answered as not found, as the test above with "OUTRO"
    // shows.
    Inserir(1, "C1", "NFE", "AUTORIZADO");
    const auto r = Danfe("OFFLINE", "C1");
    // An error line is still expected here; the check after it is what shows that the family was
    // reached.
    EXPECT_EQ(r.saida.rfind("Erro!", 0), 0u) << r.saida;
    EXPECT_EQ(r.saida.find("Não implementado"), std::string::npos) << r.saida;
}

}  // namespace
}  // namespace pdfworker

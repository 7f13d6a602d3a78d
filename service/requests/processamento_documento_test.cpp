// The road of a queued row through the dispatcher, on a fresh database with
// the test family.
#include "service/requests/processamento_documento.h"

#include <gtest/gtest.h>

#include "service/requests/familia_teste.h"

namespace service {
namespace {

using teste::kEmitente;
using teste::kSH;
using teste::Roteiro;
using teste::Tag;

using Processamento = teste::AmbienteFamilia;

// Builds a closing request whose fields stay fixed except the query id and the UF text. The access
// key is 44 repeated digits, enough in length for the request to be received. The first test
// passes "SP" as the UF and expects the stored row to fail on it later, when it is loaded.
std::string encerramento(const std::string& id, const std::string& uf) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><docencerramento><cnpj>" +
           std::string(kEmitente) +
           "</cnpj><tipo>MDFE</tipo><ambiente>HOMOLOGACAO</ambiente><autorizador>SP</autorizador>"
           "<id_consulta>" +
           id + "</id_consulta><versao>300</versao><chaveacesso>" + std::string(44, '5') +
           "</chaveacesso><protocolo>1</protocolo><seqevento>1</seqevento><cufencerramento>" + uf +
           "</cufencerramento><cmunencerramento>3550308</cmunencerramento></docencerramento>";
}

// A stored row that cannot be rebuilt is never handed to a family: its load
// error is its outcome ("REJEITADO"), and the row is closed.
TEST_F(Processamento, LinhaQueNaoCarregaFicaRejeitadaSemIrAFamilia) {
    auto g = Gerenciador();
    // Cuts the 25-character emission timestamp down to "2024-05-10T10", which is no full date. If
    // the helper ever stops writing that exact timestamp, find gives npos and replace throws, so
    // the test cannot pass on an untouched request.
    std::string envio = teste::RequisicaoEnvioTeste("R1", "NORMAL", "", "", "");
    envio.replace(envio.find("2024-05-10T10:00:00-03:00"), 25, "2024-05-10T10");
    struct Caso {
        std::string requisicao;
        tAcao acao;
        const char* palavraAcao;
        const char* erro;
    } casos[] = {
        {envio, tAcao::taEnvio, "ENVIAR", "não é uma data válida"},
        {encerramento("R2", "SP"), tAcao::taEncerramento, "ENCERRAR",
         "UF de Encerramento Inválido"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.palavraAcao);
        // The script object is shared by the cases, so its recorded calls are cleared before each
        // one; otherwise the empty-calls check would see an earlier case.
        Roteiro().Limpar();
        // Any call that did reach the family would come back authorized, so a row wrongly
        // dispatched would also show in its stored status.
        Roteiro().resultado = [](const std::string&) { return teste::DesfechoTeste("autorizado"); };
        const std::string resp = c.acao == tAcao::taEnvio
                                     ? g->RequisicaoEnvio(kSH, c.requisicao)
                                     : g->RequisicaoEncerramento(kSH, c.requisicao);
        // Intake accepts both requests. The bad value shows up only when the stored row is
        // rebuilt, which is the path under test.
        ASSERT_EQ(Tag(resp, "situacao"), "RECEBIDO") << resp;
        const int id = std::stoi(Tag(resp, "id_controle"));
        // Marks the row as started, the state in which a worker holds it, before the dispatcher is
        // called directly.
        g->RepoNotas().registrarInicioProcessamento(id);

        if (c.acao == tAcao::taEnvio)
            BuscaDadosAutorizar(*g, id);
        else
            BuscaDadosEncerrar(*g, id);

        EXPECT_TRUE(Roteiro().chamadas.empty()) << Roteiro().chamadas.front().operacao;
        const auto linha = Linha(id);
        EXPECT_EQ(linha->Texto("STATUS_PROCESSAMENTO"), "F");
        EXPECT_EQ(linha->Texto("STATUS_SEFAZ"), "REJEITADO");
        // Storing the load error leaves the row's action as it was queued.
        EXPECT_EQ(linha->Texto("ACAO"), c.palavraAcao);
        EXPECT_NE(linha->Texto("RETORNO_PROCESSAMENTO").find(c.erro), std::string::npos)
            << linha->Texto("RETORNO_PROCESSAMENTO");
    }
}

// A row interrupted in any action but a send is asked about first, as a
// delayed row is: the action runs again only when the authority has none.
TEST_F(Processamento, InterrompidaSemSerEnvioEhConsultadaAntesDeRepetir) {
    auto g = Gerenciador();
    // Only the query id varies, so each case creates its own row with the same key and sequence.
    const auto pedido = [](const std::string& id) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><doccancelamento><cnpj>" +
               std::string(kEmitente) +
               "</cnpj><tipo>NFE</tipo><ambiente>HOMOLOGACAO</ambiente><autorizador>SP"
               "</autorizador><versao>400</versao><id_consulta>" +
               id + "</id_consulta><chaveacesso>" + std::string(44, '3') +
               "</chaveacesso><protocolo>135240000000001</protocolo><motivo>Venda desfeita a "
               "pedido do cliente</motivo><seqevento>1</seqevento></doccancelamento>";
    };
    struct Caso {
        const char* id;
        const char* consulta;  // what the authority is found to hold
        // Counts the repeated cancellations: one only when the query answers "negada". With
        // "cancelado" the query itself settles the row, and with "atraso" nothing is decided, so
        // repeating would be blind.
        std::size_t cancelamentos;
        const char* situacao;
    } casos[] = {
        {"C1", "cancelado", 0, "CANCELADO"},
        {"C2", "negada", 1, "CANCELADO"},
        {"C3", "atraso", 0, "ATRASO-SEFAZ"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.id);
        Roteiro().Limpar();
        // Copied into a string that the lambda owns, because the script keeps the lambda beyond
        // this statement.
        const std::string consulta = c.consulta;
        // The situation query gets the case's answer and every other operation gets "cancelado".
        // In C2 the query says "negada", the cancellation then runs and the row ends "CANCELADO".
        Roteiro().resultado = [consulta](const std::string& op) {
            return teste::DesfechoTeste(op == "ConsultaDocumentoSefaz" ? consulta : "cancelado");
        };
        const std::string resp = g->RequisicaoCancelamento(kSH, pedido(c.id));
        ASSERT_EQ(Tag(resp, "situacao"), "RECEBIDO") << resp;
        const int id = std::stoi(Tag(resp, "id_controle"));
        g->RepoNotas().registrarInicioProcessamento(id);

        // Enters as an interrupted row. Since its own action is not a send, the dispatcher marks
        // it delayed and resolves it through the query.
        BuscaDadosAutInterrompidos(*g, id);

        EXPECT_EQ(Roteiro().Chamadas("ConsultaDocumentoSefaz").size(), 1u);
        EXPECT_EQ(Roteiro().Chamadas("Cancelar").size(), c.cancelamentos);
        // An interrupted row falls back to a send only when its own action was one, so no
        // authorization may appear here.
        EXPECT_TRUE(Roteiro().Chamadas("autorizar").empty());
        const auto linha = Linha(id);
        // The row is closed for processing even in C3, where only the authority's status remains
        // undecided.
        EXPECT_EQ(linha->Texto("STATUS_PROCESSAMENTO"), "F");
        EXPECT_EQ(linha->Texto("STATUS_SEFAZ"), c.situacao);
    }
}

}  // namespace
}  // namespace service

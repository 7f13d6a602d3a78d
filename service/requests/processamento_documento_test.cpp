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
        Roteiro().Limpar();
        Roteiro().resultado = [](const std::string&) { return teste::DesfechoTeste("autorizado"); };
        const std::string resp = c.acao == tAcao::taEnvio
                                     ? g->RequisicaoEnvio(kSH, c.requisicao)
                                     : g->RequisicaoEncerramento(kSH, c.requisicao);
        ASSERT_EQ(Tag(resp, "situacao"), "RECEBIDO") << resp;
        const int id = std::stoi(Tag(resp, "id_controle"));
        g->RepoNotas().registrarInicioProcessamento(id);

        if (c.acao == tAcao::taEnvio)
            BuscaDadosAutorizar(*g, id);
        else
            BuscaDadosEncerrar(*g, id);

        EXPECT_TRUE(Roteiro().chamadas.empty()) << Roteiro().chamadas.front().operacao;
        const auto linha = Linha(id);
        EXPECT_EQ(linha->Texto("STATUS_PROCESSAMENTO"), "F");
        EXPECT_EQ(linha->Texto("STATUS_SEFAZ"), "REJEITADO");
        EXPECT_EQ(linha->Texto("ACAO"), c.palavraAcao);
        EXPECT_NE(linha->Texto("RETORNO_PROCESSAMENTO").find(c.erro), std::string::npos)
            << linha->Texto("RETORNO_PROCESSAMENTO");
    }
}

}  // namespace
}  // namespace service

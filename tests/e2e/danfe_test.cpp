// "/DOWNLOADPDF" of the real service against the real PDF worker installed
// beside it: the request crosses the command line, the worker's own database
// connection and the result line back to the HTTP answer.
#include <gtest/gtest.h>

#include "service/http/valida_token_cliente.h"
#include "tests/e2e/ambiente_servico.h"

namespace {

using namespace std::chrono_literals;

class DownloadPDF : public testes::ServicoNoServidor {
  protected:
    std::string Pedir(const std::string& id) {
        const auto par = service::CredenciaisPadrao().padrao[0];
        return testes::HttpPost(porta, "/DOWNLOADPDF",
                                "<?xml version=\"1.0\" encoding=\"UTF-8\"?><docconsulta><cnpj>"
                                "11222333000181</cnpj><id_consulta>" +
                                    id +
                                    "</id_consulta><tipo_impressao>0</tipo_impressao>"
                                    "</docconsulta>",
                                {"client_cnpj: " + par.first, "client_token: " + par.second});
    }
};

TEST_F(DownloadPDF, FalhasDoTrabalhadorChegamAoCliente) {
    Banco().Executar(
        "INSERT INTO DOCUMENTO (ID_DOCUMENTO, ID_DOC_CLIENTE, ACAO, STATUS_PROCESSAMENTO, "
        "TIPO_DOCUMENTO, AMBIENTE, VERSAO_DOCUMENTO, TIPO_EMISSAO, CNPJ_EMITENTE, STATUS_SEFAZ, "
        "DADOS_DOCUMENTO) VALUES (1, 'M1', 'ENVIAR', 'F', 'CTE', 'HOMOLOGACAO', '300', 'NORMAL', "
        "'11222333000181', 'AUTORIZADO', '<docenvio/>')");
    testes::ProcessoFilho servico(testes::Binario("tovrin"), {}, Env());
    ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", 60s)) << servico.Saida();

    EXPECT_EQ(Pedir("NADA"), "Erro:ID \"NADA\" nao localizado no servidor.");
    // A family this build does not link yet answers through the emitter factory.
    EXPECT_EQ(Pedir("M1"), "Erro:Erro ao realizar download de PDF: Não implementado");
}

}  // namespace

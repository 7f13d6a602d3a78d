#include "sat/service/sat_validador.h"

#include <string>

#include "platform/util/data_hora.h"
#include "sat/service/sat_servico_util.h"

namespace sat {

using service::tAcao;
using service::TDocumentoFiscalXML;
using service::TRespostaTransmissao;
using servico::Digitos;

const char* const kMsgChaveCFe =
    "A Chave de Acesso do CF-e deve conter os 44 dígitos da chave, sem o prefixo \"CFe\".";
const char* const kMsgVendaNaoLocalizada =
    "Nenhuma venda autorizada deste emitente tem a Chave de Acesso informada: ";

std::unique_ptr<TRespostaTransmissao> TSATValidador::validar(TDocumentoFiscalXML& doc,
                                                             service::ComponenteFDK*) {
    ultimosErros.clear();
    const auto agora = platform::Now();
    if (doc.autorizador != "SP" && doc.autorizador != "CE")
        adicionarErro(service::TErroValidacao(
            agora, "0", "O Autorizador para SAT deve ser SP ou CE.", "autorizador", ""));
    if (doc.TipoEmissao != service::TTipoEmissao::tteNORMAL)
        adicionarErro(service::TErroValidacao(
            agora, "0", "O Tipo de emissão para o ser deve ser \"Normal\"", "tipoemissao", ""));
    // The document's own terminal, never the last one that logged in.
    if ((doc.Acao == tAcao::taEnvio || doc.Acao == tAcao::taCancelamento) &&
        doc.vDadosTerminal.SAT.AssinaturaSat.empty())
        adicionarErro(service::TErroValidacao(
            agora, "0", "Realize a Configuração do Sat antes de realizar uma transmissão",
            "Configuração Sat", ""));
    if (doc.Acao == tAcao::taCancelamento &&
        (doc.chave_acesso.size() != 44 || Digitos(doc.chave_acesso) != doc.chave_acesso)) {
        adicionarErro(service::TErroValidacao(agora, "0", kMsgChaveCFe, "chaveacesso", ""));
        // A longer text would not fit the row's key: the refusal is stored without it.
        if (doc.chave_acesso.size() > 44) doc.chave_acesso.clear();
    } else if (doc.Acao == tAcao::taCancelamento && !doc.xmlAutorizado &&
               doc.textoAutorizado.empty()) {
        // The key names no sale of this emitter: the device would get a blank
        // cancellation.
        adicionarErro(service::TErroValidacao(
            agora, "0", std::string(kMsgVendaNaoLocalizada) + doc.chave_acesso, "chaveacesso", ""));
    }
    return respostaPorErros();
}

}  // namespace sat

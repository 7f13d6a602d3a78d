/*
 * Supplies the texts that go with an event type and the derived values of TInfEvento. One table,
 * shared by the whole process, maps each known type to a short and a long description, and both
 * description methods look their type up in it. Types outside the table get a fallback and no
 * exception. The issuing organ is taken from the field or worked out from the access key, so
 * callers need not fill it in.
 */
#include "mdfe/issuing/events/inf_evento.h"

#include <cctype>
#include <exception>
#include <map>

#include "dfe/conversao_dfe_antigo.h"

namespace mdfe {

using E = TFdkTipoEvento;

namespace {

struct Descricoes {
    // Written to the XML as descEvento, so a change here changes what is sent; these texts carry
    // no accents.
    const char* curta;
    const char* longa;
};

// The map is a local static: it is built on the first call and lives until the program ends, which
// is why a reference to it can be returned. Where two enum values mean the same event, such as
// teMDFeCancelado and teMDFeCancelado2, each needs its own row, because the lookup is by exact
// value.
const std::map<E, Descricoes>& Tabela() {
    static const std::map<E, Descricoes> t = {
        {E::teCCe, {"Carta de Correcao", "CARTA DE CORREÇÃO ELETRÔNICA"}},
        {E::teCancelamento, {"Cancelamento", "CANCELAMENTO DO MDF-e"}},
        {E::teManifDestConfirmacao, {"Confirmacao da Operacao", "CONFIRMAÇÃO DA OPERAÇÃO"}},
        {E::teManifDestCiencia, {"Ciencia da Operacao", "CIÊNCIA DA OPERAÇÃO"}},
        {E::teManifDestDesconhecimento,
         {"Desconhecimento da Operacao", "DESCONHECIMENTO DA OPERAÇÃO"}},
        {E::teManifDestOperNaoRealizada, {"Operacao nao Realizada", "OPERAÇÃO NÃO REALIZADA"}},
        {E::teEncerramento, {"Encerramento", "ENCERRAMENTO"}},
        {E::teEPEC, {"EPEC", "EPEC"}},
        {E::teEPECNFe, {"EPEC", "EPEC"}},
        {E::teInclusaoCondutor, {"Inclusao Condutor", "INCLUSAO CONDUTOR"}},
        {E::teMultiModal, {"Registro Multimodal", "REGISTRO MULTIMODAL"}},
        {E::teRegistroPassagem, {"Registro de Passagem", "REGISTRO DE PASSAGEM"}},
        {E::teRegistroPassagemBRId, {"Registro de Passagem BRId", "REGISTRO DE PASSAGEM BRId"}},
        {E::teRegistroCTe, {"CT-e Autorizado para NF-e", "CT-e Autorizado para NF-e"}},
        {E::teRegistroPassagemNFeCancelado,
         {"Registro de Passagem para NF-e Cancelado", "Registro de Passagem para NF-e Cancelado"}},
        {E::teRegistroPassagemNFeRFID,
         {"Registro de Passagem para NF-e RFID", "Registro de Passagem para NF-e RFID"}},
        {E::teCTeCancelado, {"CT-e Cancelado", "CT-e Cancelado"}},
        {E::teMDFeCancelado, {"MDF-e Cancelado", "MDF-e Cancelado"}},
        {E::teMDFeCancelado2, {"MDF-e Cancelado", "MDF-e Cancelado"}},
        {E::teVistoriaSuframa, {"Vistoria SUFRAMA", "Vistoria SUFRAMA"}},
        {E::teConfInternalizacao,
         {"Confirmacao de Internalizacao da Mercadoria na SUFRAMA",
          "Confirmacao de Internalizacao da Mercadoria na SUFRAMA"}},
        {E::teCTeAutorizado, {"CT-e Autorizado", "CT-e Autorizado"}},
        {E::teMDFeAutorizado, {"MDF-e Autorizado", "MDF-e Autorizado"}},
        {E::teMDFeAutorizado2, {"MDF-e Autorizado", "MDF-e Autorizado"}},
        {E::teInclusaoDFe, {"Inclusao DF-e", "INCLUSAO DF-e"}},
        {E::tePagamentoOperacao, {"Pagamento Operacao MDF-e", "Pagamento Operacao MDF-e"}},
        {E::teEncerramentoFisco, {"Encerramento Fisco", "ENCERRAMENTO FISCO"}},
        {E::teConfirmaServMDFe,
         {"Confirmacao Servico Transporte", "Confirmacao Servico Transporte"}},
        {E::teAlteracaoPagtoServMDFe,
         {"Alteracao Pagamento Servico MDFe", "Alteracao Pagamento Servico MDFe"}},
    };
    return t;
}

}  // namespace

int TInfEvento::getcOrgao() const {
    // An explicit organ wins over the key, even when the two disagree.
    if (cOrgao != 0) return cOrgao;
    // The size test comes first so that the two index reads stay in range. The casts are needed
    // because isdigit has undefined behaviour for a negative char, which a non-ASCII byte can be.
    if (chMDFe.size() < 2 || !std::isdigit(static_cast<unsigned char>(chMDFe[0])) ||
        !std::isdigit(static_cast<unsigned char>(chMDFe[1])))
        return 0;
    // A key that starts with "43" gives 4 * 10 + 3 = 43.
    return (chMDFe[0] - '0') * 10 + (chMDFe[1] - '0');
}

std::string TInfEvento::getTipoEvento() const {
    try {
        // The conversion can throw for a type it has no code for; the catch turns that into the
        // empty text.
        return dfe::TpEventoToStr(tpEvento);
    } catch (const std::exception&) {
        return {};
    }
}

std::string TInfEvento::getDescEvento() const {
    const auto it = Tabela().find(tpEvento);
    return it == Tabela().end() ? std::string() : it->second.curta;
}

std::string TInfEvento::DescricaoTipoEvento(TFdkTipoEvento TipoEvento) {
    const auto it = Tabela().find(TipoEvento);
    return it == Tabela().end() ? std::string("Não Definido") : it->second.longa;
}

}  // namespace mdfe

/*
 * Supplies the derived values of an event: its issuing body, its code, its texts, its accent rule
 * and its schema. Apart from the body, which can come from the access key, they are chosen by the
 * event type alone, through separate switches that must be kept in step when a type is added. The
 * XML text comes from DescEvento; the printout title from DescricaoTipoEvento, which falls back on
 * DescEvento for types without a title of their own. Nothing is cached, so a change to tpEvento or
 * chNFe takes effect on the next call.
 */
#include "nfe/issuing/events/inf_evento.h"

#include <cctype>

#include "dfe/conversao_dfe_antigo.h"

namespace nfe {

using E = TFdkTipoEvento;

// The pieces are joined into one string, so the space that ends each inner line is part of the
// text. A const object at namespace scope is private to its source file by default; the extern
// declaration in the included header is what makes it visible elsewhere.
const char* const kCondicaoUsoCCe =
    "A Carta de Correcao e disciplinada pelo paragrafo 1o-A do art. 7o do Convenio S/N, de 15 de "
    "dezembro de 1970 e pode ser utilizada para regularizacao de erro ocorrido na emissao de "
    "documento fiscal, desde que o erro nao esteja relacionado com: I - as variaveis que "
    "determinam o valor do imposto tais como: base de calculo, aliquota, diferenca de preco, "
    "quantidade, valor da operacao ou da prestacao; II - a correcao de dados cadastrais que "
    "implique mudanca do remetente ou do destinatario; III - a data de emissao ou de saida.";

// Only this field needs the constructor; the others start from their initialisers or as empty
// strings and lists.
TDetEvento::TDetEvento() : xCondUso_(kCondicaoUsoCCe) {}

// The field can therefore not be emptied: passing "" is the way back to the default after a custom
// text.
void TDetEvento::setxCondUso(const std::string& Value) {
    xCondUso_ = Value.empty() ? std::string(kCondicaoUsoCCe) : Value;
}

// Stored code first, key second: with 91 stored the result is 91 whatever the key says, and
// SetcOrgao(0) returns to deriving it from the key.
int TInfEvento::cOrgao() const {
    if (cOrgao_ != 0) return cOrgao_;
    // The size is tested first so that both index reads are in range. The cast is needed because
    // isdigit is undefined for negative values, which a plain char outside ASCII can have.
    if (chNFe.size() < 2 || !std::isdigit(static_cast<unsigned char>(chNFe[0])) ||
        !std::isdigit(static_cast<unsigned char>(chNFe[1])))
        return 0;
    // A key starting "3515" gives 3 * 10 + 5 = 35. The number is not compared with a list of
    // states, so any two digits pass.
    return (chNFe[0] - '0') * 10 + (chNFe[1] - '0');
}

// The code comes from the conversion table shared by the document types, not from a switch here,
// so a new type must be known there too.
std::string TInfEvento::TipoEvento() const {
    return dfe::TpEventoToStr(tpEvento);
}

// These strings go into the XML, so spelling, case and missing accents are part of the message and
// are not to be tidied up. Each text below that has accents belongs to a type for which
// EventoMantemAcentos is true; keep that when adding one, or the writer is told that the type does
// not keep them.
std::string TInfEvento::DescEvento() const {
    switch (tpEvento) {
        case E::teCCe:
            return "Carta de Correcao";
        case E::teCancelamento:
            return "Cancelamento";
        case E::teCancSubst:
            return "Cancelamento por substituicao";
        // Both EPEC values share the text, but SchemaEventoNFe accepts only teEPECNFe.
        case E::teEPECNFe:
        case E::teEPEC:
            return "EPEC";
        // First and second extension requests read the same here; only the event code and the
        // schema tell them apart. The same holds for their cancellations below.
        case E::tePedProrrog1:
        case E::tePedProrrog2:
            return "Pedido de Prorrogacao";
        case E::teCanPedProrrog1:
        case E::teCanPedProrrog2:
            return "Cancelamento de Pedido de Prorrogacao";
        case E::teManifDestConfirmacao:
            return "Confirmacao da Operacao";
        case E::teManifDestCiencia:
            return "Ciencia da Operacao";
        case E::teManifDestDesconhecimento:
            return "Desconhecimento da Operacao";
        case E::teManifDestOperNaoRealizada:
            return "Operacao nao Realizada";
        case E::teComprEntregaNFe:
            return "Comprovante de Entrega da NF-e";
        case E::teCancComprEntregaNFe:
            return "Cancelamento Comprovante de Entrega da NF-e";
        case E::teAtorInteressadoNFe:
            return "Ator interessado na NF-e";
        case E::teInsucessoEntregaNFe:
            return "Insucesso na Entrega da NF-e";
        case E::teCancInsucessoEntregaNFe:
            return "Cancelamento Insucesso na Entrega da NF-e";
        // The short form is the whole text for this event, while its cancellation below is spelled
        // out with accents.
        case E::teConcFinanceira:
            return "ECONF";
        case E::teCancConcFinanceira:
            return "Cancelamento Conciliação Financeira";
        case E::teCancGenerico:
            return "Cancelamento de Evento";
        case E::tePagIntegLibCredPresAdq:
            return "Informação de efetivo pagamento integral para liberar crédito presumido do "
                   "adquirente";
        case E::teImporALCZFM:
            return "Importação em ALC/ZFM não convertida em isenção";
        case E::tePerecPerdaRouboFurtoTranspContratFornec:
            return "Perecimento, perda, roubo ou furto durante o transporte contratado pelo "
                   "fornecedor";
        case E::teFornecNaoRealizPagAntec:
            return "Fornecimento não realizado com pagamento antecipado";
        case E::teAtualizacaoDataPrevisaoEntrega:
            return "Atualização da Data de Previsão de Entrega";
        case E::teSolicApropCredPres:
            return "Solicitação de Apropriação de crédito presumido";
        case E::teDestItemConsPessoal:
            return "Destinação de item para consumo pessoal";
        case E::tePerecPerdaRouboFurtoTranspContratAqu:
            return "Perecimento, perda, roubo ou furto durante o transporte contratado pelo "
                   "adquirente";
        case E::teAceiteDebitoApuracaoNotaCredito:
            return "Aceite de débito na apuração por emissão de nota de crédito";
        case E::teImobilizacaoItem:
            return "Imobilização de Item";
        case E::teSolicApropCredCombustivel:
            return "Solicitação de Apropriação de Crédito de Combustível";
        case E::teSolicApropCredBensServicos:
            return "Solicitação de Apropriação de Crédito para bens e serviços que dependem de "
                   "atividade do adquirente";
        case E::teManifPedTransfCredIBSSucessao:
            return "Manifestação sobre Pedido de Transferência de Crédito de IBS em Operação de "
                   "Sucessão";
        case E::teManifPedTransfCredCBSSucessao:
            return "Manifestação sobre Pedido de Transferência de Crédito de CBS em Operação de "
                   "Sucessão";
        // Types of the other families, which an NF-e list never holds.
        case E::teEncerramento:
            return "Encerramento";
        case E::teInclusaoCondutor:
            return "Inclusao Condutor";
        case E::teMultiModal:
            return "Registro Multimodal";
        case E::teRegistroPassagem:
            return "Registro de Passagem";
        case E::teRegistroPassagemBRId:
            return "Registro de Passagem BRId";
        case E::teRegistroCTe:
            return "CT-e Autorizado para NF-e";
        case E::teRegistroPassagemNFeCancelado:
            return "Registro de Passagem para NF-e Cancelado";
        case E::teRegistroPassagemNFeRFID:
            return "Registro de Passagem para NF-e RFID";
        case E::teCTeCancelado:
            return "CT-e Cancelado";
        // Two enumerators share one text, so the type cannot be recovered from the description.
        case E::teMDFeCancelado:
        case E::teMDFeCancelado2:
            return "MDF-e Cancelado";
        case E::teVistoriaSuframa:
            return "Vistoria SUFRAMA";
        case E::teEventoFiscoPP1:
        case E::teEventoFiscoPP2:
        case E::teEventoFiscoCPP1:
        case E::teEventoFiscoCPP2:
            return "Evento Fisco";
        case E::teRegistroPassagemNFe:
            return "Registro de Passagem NF-e";
        case E::teConfInternalizacao:
            return "Confirmacao de Internalizacao da Mercadoria na SUFRAMA";
        case E::teCTeAutorizado:
            return "CT-e Autorizado";
        case E::teMDFeAutorizado:
        case E::teMDFeAutorizado2:
            return "MDF-e Autorizado";
        case E::teComprEntrega:
            return "Comprovante de Entrega do CT-e";
        // DescricaoTipoEvento relies on this empty result to recognise a type that has no text.
        default:
            return "";
    }
}

// Static, so a title can be had without an event at hand. The cases hold only titles that differ
// from the XML text, for example "CANCELAMENTO DE NF-e" against "Cancelamento"; other types take
// the DescEvento text as it is. Inside this method the parameter hides the member function of the
// same name.
std::string TInfEvento::DescricaoTipoEvento(TFdkTipoEvento TipoEvento) {
    switch (TipoEvento) {
        case E::teCCe:
            return "CARTA DE CORREÇÃO ELETRÔNICA";
        case E::teCancelamento:
            return "CANCELAMENTO DE NF-e";
        case E::teManifDestConfirmacao:
            return "CONFIRMAÇÃO DA OPERAÇÃO";
        case E::teManifDestCiencia:
            return "CIÊNCIA DA OPERAÇÃO";
        case E::teManifDestDesconhecimento:
            return "DESCONHECIMENTO DA OPERAÇÃO";
        case E::teManifDestOperNaoRealizada:
            return "OPERAÇÃO NÃO REALIZADA";
        case E::teEncerramento:
            return "ENCERRAMENTO";
        case E::teInclusaoCondutor:
            return "INCLUSAO CONDUTOR";
        case E::teMultiModal:
            return "REGISTRO MULTIMODAL";
        case E::teRegistroPassagem:
            return "REGISTRO DE PASSAGEM";
        case E::teRegistroPassagemBRId:
            return "REGISTRO DE PASSAGEM BRId";
        case E::teRegistroPassagemNFe:
            return "REGISTRO DE PASSAGEM NF-e";
        // The word order differs from the XML text, "Cancelamento de Evento", so this case cannot
        // be dropped in favour of the fallback.
        case E::teCancGenerico:
            return "Evento de Cancelamento";
        case E::teAtualizacaoDataPrevisaoEntrega:
            return "Não Definido";
        default:
            break;
    }
    // DescEvento is not static, so a throwaway event carries the type. It reads nothing but
    // tpEvento, and the remaining fields can stay at their defaults.
    TInfEvento e;
    e.tpEvento = TipoEvento;
    std::string d = e.DescEvento();
    // teEPECNFe ends here with "EPEC", while teNaoMapeado has no text and gets "Não Definido". The
    // result is thus never empty.
    return d.empty() ? "Não Definido" : d;
}

// The answer applies to the type as a whole, not to a single field.
bool EventoMantemAcentos(TFdkTipoEvento tpEvento) {
    switch (tpEvento) {
        // Listed although its own description has no accents; the two transport loss types are in
        // the same position. The list is therefore not just the set of accented descriptions.
        case E::teAtorInteressadoNFe:
        case E::teCancConcFinanceira:
        case E::tePagIntegLibCredPresAdq:
        case E::teImporALCZFM:
        case E::tePerecPerdaRouboFurtoTranspContratFornec:
        case E::teFornecNaoRealizPagAntec:
        case E::teAtualizacaoDataPrevisaoEntrega:
        case E::teSolicApropCredPres:
        case E::teDestItemConsPessoal:
        case E::tePerecPerdaRouboFurtoTranspContratAqu:
        case E::teAceiteDebitoApuracaoNotaCredito:
        case E::teImobilizacaoItem:
        case E::teSolicApropCredCombustivel:
        case E::teSolicApropCredBensServicos:
        case E::teManifPedTransfCredIBSSucessao:
        case E::teManifPedTransfCredCBSSucessao:
            return true;
        // teCCe and teCancGenerico, among others, end here. A new type is treated as not keeping
        // accents until it is added above.
        default:
            return false;
    }
}

// One schema value per type, with no sharing, unlike DescEvento where several types return the
// same text. A type can have a description and still have no schema here: teEncerramento yields
// "Encerramento" there and schErro here.
TSchemaNFe SchemaEventoNFe(TFdkTipoEvento tpEvento) {
    using S = TSchemaNFe;
    switch (tpEvento) {
        case E::teCCe:
            return S::schEnvCCe;
        case E::teCancelamento:
            return S::schcancNFe;
        case E::teCancSubst:
            return S::schCancSubst;
        case E::teEPECNFe:
            return S::schEnvEPEC;
        // The two request stages and their two cancellations each need their own value, since
        // their event codes differ.
        case E::tePedProrrog1:
            return S::schPedProrrog1;
        case E::tePedProrrog2:
            return S::schPedProrrog2;
        case E::teCanPedProrrog1:
            return S::schCanPedProrrog1;
        case E::teCanPedProrrog2:
            return S::schCanPedProrrog2;
        // The four recipient statements stay separate as well, even though their batches can be
        // checked against one common schema file.
        case E::teManifDestConfirmacao:
            return S::schManifDestConfirmacao;
        case E::teManifDestCiencia:
            return S::schManifDestCiencia;
        case E::teManifDestDesconhecimento:
            return S::schManifDestDesconhecimento;
        case E::teManifDestOperNaoRealizada:
            return S::schManifDestOperNaoRealizada;
        case E::teComprEntregaNFe:
            return S::schCompEntrega;
        case E::teCancComprEntregaNFe:
            return S::schCancCompEntrega;
        case E::teAtorInteressadoNFe:
            return S::schAtorInteressadoNFe;
        case E::teInsucessoEntregaNFe:
            return S::schInsucessoEntregaNFe;
        case E::teCancInsucessoEntregaNFe:
            return S::schCancInsucessoEntregaNFe;
        case E::teConcFinanceira:
            return S::schConcFinanceira;
        case E::teCancConcFinanceira:
            return S::schCancConcFinanceira;
        case E::teCancGenerico:
            return S::schCancGenerico;
        case E::tePagIntegLibCredPresAdq:
            return S::schPagIntegLibCredPresAdq;
        case E::teImporALCZFM:
            return S::schImporALCZFM;
        case E::tePerecPerdaRouboFurtoTranspContratFornec:
            return S::schPerecPerdaRouboFurtoTranspContratFornec;
        case E::teFornecNaoRealizPagAntec:
            return S::schFornecNaoRealizPagAntec;
        case E::teAtualizacaoDataPrevisaoEntrega:
            return S::schAtualizacaoDataPrevisaoEntrega;
        case E::teSolicApropCredPres:
            return S::schSolicApropCredPres;
        case E::teDestItemConsPessoal:
            return S::schDestItemConsPessoal;
        case E::tePerecPerdaRouboFurtoTranspContratAqu:
            return S::schPerecPerdaRouboFurtoTranspContratAqu;
        case E::teAceiteDebitoApuracaoNotaCredito:
            return S::schAceiteDebitoApuracaoNotaCredito;
        case E::teImobilizacaoItem:
            return S::schImobilizacaoItem;
        case E::teSolicApropCredCombustivel:
            return S::schSolicApropCredCombustivel;
        case E::teSolicApropCredBensServicos:
            return S::schSolicApropCredBensServicos;
        case E::teManifPedTransfCredIBSSucessao:
            return S::schManifPedTransfCredIBSSucessao;
        case E::teManifPedTransfCredCBSSucessao:
            return S::schManifPedTransfCredCBSSucessao;
        // Reached by teNaoMapeado and by the types of other document families. Callers have to
        // test for schErro before using the result as a schema.
        default:
            return S::schErro;
    }
}

}  // namespace nfe

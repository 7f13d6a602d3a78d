// The detEvento group of every NF-e event type and their shared sub-groups.
#include <string>

#include "dfe/chave_acesso.h"
#include "dfe/conversao_dfe_antigo.h"
#include "dfe/utilidades_dfe.h"
#include "nfe/issuing/events/evento_nfe.h"
#include "platform/util/digitos.h"

namespace nfe {

using dfe::TFdkTipoCampo;
using dfe::TFdkXmlNode;

namespace {

// Short names for the AddNode calls below. There the alert id and the tag are followed by the
// least size, the greatest size and 1 for a required field or 0 for an optional one.
constexpr TFdkTipoCampo S = TFdkTipoCampo::tcStr;
constexpr TFdkTipoCampo I = TFdkTipoCampo::tcInt;
constexpr TFdkTipoCampo D2 = TFdkTipoCampo::tcDe2;
constexpr TFdkTipoCampo D4 = TFdkTipoCampo::tcDe4;
constexpr TFdkTipoCampo D6 = TFdkTipoCampo::tcDe6;
constexpr TFdkTipoCampo DAT = TFdkTipoCampo::tcDat;

// Sent word for word by the interested-party event when the author permits it. A new wording has
// to fit the 255 characters allowed where it is written.
const char* const kCondUsoAtorInteressado =
    "O emitente ou destinatário da NF-e, declara que permite o transportador declarado no campo "
    "CNPJ/CPF deste evento a autorizar os transportadores subcontratados ou redespachados a "
    "terem acesso ao download da NF-e";

// Takes the list by value and moves its nodes into the parent, which owns them from then on. The
// order of the list is kept, and an empty list adds nothing.
void Anexar(TFdkXmlNode& pai, TEventoNFe::NosXml nos) {
    for (auto& n : nos) pai.AppendChild(std::move(n));
}

// Lets a detail made of a head and one list be written as a single expression. The detail is moved
// in and handed back with the items after its head.
TEventoNFe::NoXml ComItens(TEventoNFe::NoXml det, TEventoNFe::NosXml itens) {
    Anexar(*det, std::move(itens));
    return det;
}

// The element of one item of a tax-reform list, with its nItem attribute.
template <typename Item>
TEventoNFe::NoXml NovoItem(TEventoNFe& w, const char* nome, const Item& item) {
    // The number comes from the item and not from its place in the list, so gaps or repeated
    // numbers are written as they stand.
    auto no = w.CreateElement(nome);
    no->SetAttribute("nItem", std::to_string(item.nItem));
    return no;
}

}  // namespace

// Starts the detail of every type here. The description has to come first, since the groups are
// ordered sequences, and it is the text given by the event entry, not the descEvento field of the
// detail. The id passed in matters only for alerts.
TEventoNFe::NoXml TEventoNFe::NovoDetEvento(int i, const char* idDesc) {
    auto det = CreateElement("detEvento");
    det->SetAttribute("versao", Versao);
    det->AppendChild(
        AddNode(S, idDesc, "descEvento", 4, 60, 1, Evento.Items(i).InfEvento.DescEvento()));
    return det;
}

void TEventoNFe::GerarCabecalho(TFdkXmlNode& det, int i, const char* idOrgao, const char* idAutor,
                                const char* idVerAplic, bool autorEmitente) {
    // A null id leaves its field out, so the ids also choose which of the three fields a type has.
    // Three ids write all three, a null idAutor skips tpAutor, and the financial reconciliation
    // passes only the last one. The order of the fields is fixed.
    const TDetEvento& d = Det(i);
    if (idOrgao) det.AppendChild(AddNode(I, idOrgao, "cOrgaoAutor", 1, 2, 1, d.cOrgaoAutor));
    // With autorEmitente the author type is "1" whatever the model holds; otherwise the model's
    // value is converted.
    if (idAutor)
        det.AppendChild(AddNode(S, idAutor, "tpAutor", 1, 1, 1,
                                autorEmitente ? std::string("1") : TipoAutorToStr(d.tpAutor)));
    if (idVerAplic) det.AppendChild(AddNode(S, idVerAplic, "verAplic", 1, 20, 1, d.verAplic));
}

// ---- Correction, cancellations, extension requests, manifestations ----

TEventoNFe::NoXml TEventoNFe::Gerar_Evento_CCe(int i) {
    auto det = NovoDetEvento(i, "HP19");
    det->AppendChild(AddNode(S, "HP20", "xCorrecao", 15, 1000, 1, Det(i).xCorrecao));
    det->AppendChild(AddNode(S, "HP20a", "xCondUso", 1, 5000, 1, Det(i).xCondUso()));
    return det;
}

TEventoNFe::NoXml TEventoNFe::Gerar_Evento_Cancelamento(int i) {
    auto det = NovoDetEvento(i, "HP19");
    // The protocol is taken as it stands in the detail, so it must be filled in before GerarXml
    // runs.
    det->AppendChild(AddNode(S, "HP20", "nProt", 15, 15, 1, Det(i).nProt));
    det->AppendChild(AddNode(S, "HP21", "xJust", 15, 255, 1, Det(i).xJust));
    return det;
}

TEventoNFe::NoXml TEventoNFe::Gerar_Evento_CancSubstituicao(int i) {
    const TDetEvento& d = Det(i);
    auto det = NovoDetEvento(i, "HP19");
    // The author type is forced to "1" here, so a different tpAutor set in the detail has no
    // effect on this event.
    GerarCabecalho(*det, i, "HP20", "HP21", "HP22", true);
    det->AppendChild(AddNode(S, "HP23", "nProt", 15, 15, 1, d.nProt));
    det->AppendChild(AddNode(S, "HP24", "xJust", 15, 255, 1, d.xJust));
    det->AppendChild(AddNode(S, "HP25", "chNFeRef", 44, 44, 1, d.chNFeRef, "Chave do DFe"));
    // This checks the key of the other note that the event refers to; the note being cancelled was
    // checked in GerarInfEvento. A bad key raises an alert and stays in the XML.
    if (!dfe::ValidarChave(d.chNFeRef))
        wAlerta("HP31", "chNFeRef", "Chave do DFe", "Chave de NF-e Refenciada inválida");
    return det;
}

TEventoNFe::NoXml TEventoNFe::Gerar_Evento_EPEC(int i) {
    const TInfEvento& inf = Evento.Items(i).InfEvento;
    const TDetEvento& d = inf.detEvento;
    auto det = NovoDetEvento(i, "HP19");
    GerarCabecalho(*det, i, "HP20", "HP21", "HP22", true);
    // Uses the state of the author and not the event's cOrgao. With cOrgao 91 the event time gets
    // the offset of DF, while the issuing time keeps that of the author's own state.
    det->AppendChild(AddNode(S, "HP23", "dhEmi", 1, 50, 1,
                             FusoHorario.DataHoraComFuso(d.dhEmi, UFDoOrgao(d.cOrgaoAutor))));
    det->AppendChild(AddNode(S, "HP24", "tpNF", 1, 1, 1, dfe::fisConversao::tpNFToStr(d.tpNF)));
    det->AppendChild(AddNode(S, "HP25", "IE", 2, 14, 1, d.IE));
    // The model inside the key decides the layout. For 55 the totals, with vST, are written inside
    // dest; for any other model they follow dest, which may then be absent, and vST is not
    // written.
    if (dfe::ExtrairModeloChaveAcesso(inf.chNFe) == "55") {
        det->AppendChild(Gerar_DestNFe(i));
    } else {
        // May be a null node when the consumer is not identified.
        det->AppendChild(Gerar_DestNFCe(i));
        det->AppendChild(AddNode(D2, "HP32", "vNF", 1, 15, 1, d.vNF, "Valor Total do DF-e"));
        det->AppendChild(AddNode(D2, "HP33", "vICMS", 1, 15, 1, d.vICMS, "Valor do ICMS"));
    }
    return det;
}

TEventoNFe::NoXml TEventoNFe::Gerar_Evento_PedProrrogacao(int i) {
    auto det = NovoDetEvento(i, "HP19");
    det->AppendChild(AddNode(S, "HP20", "nProt", 15, 15, 1, Det(i).nProt));
    // The items come after the protocol, one itemPedido for each entry of the detail.
    Anexar(*det, Gerar_ItemPedido(i));
    return det;
}

TEventoNFe::NoXml TEventoNFe::Gerar_Evento_CancPedProrrogacao(int i) {
    auto det = NovoDetEvento(i, "HP19");
    // This is the whole Id of the request being cancelled, with its "ID" prefix: 2 + 6 + 44 + 2 =
    // 54 characters, just as GerarEvento builds it.
    det->AppendChild(AddNode(S, "HP20", "idPedidoCancelado", 54, 54, 1, Det(i).idPedidoCancelado));
    det->AppendChild(AddNode(S, "HP21", "nProt", 15, 15, 1, Det(i).nProt));
    return det;
}

TEventoNFe::NoXml TEventoNFe::Gerar_Evento_ManifDestConfirmacao(int i) {
    // A confirmation says nothing beyond its description, so the common start is already the
    // complete detail.
    return NovoDetEvento(i, "HP19");
}

TEventoNFe::NoXml TEventoNFe::Gerar_Evento_ManifDestCiencia(int i) {
    return NovoDetEvento(i, "HP19");
}

TEventoNFe::NoXml TEventoNFe::Gerar_Evento_ManifDestDesconhecimento(int i) {
    auto det = NovoDetEvento(i, "HP19");
    // Optional here, while the event for an operation not carried out requires the same field.
    det->AppendChild(AddNode(S, "HP20", "xJust", 15, 255, 0, Det(i).xJust));
    return det;
}

TEventoNFe::NoXml TEventoNFe::Gerar_Evento_ManifDestOperNaoRealizada(int i) {
    auto det = NovoDetEvento(i, "HP19");
    det->AppendChild(AddNode(S, "HP20", "xJust", 15, 255, 1, Det(i).xJust));
    return det;
}

// ---- Delivery, interested party, financial reconciliation ----

TEventoNFe::NoXml TEventoNFe::Gerar_Evento_ComprEntrega(int i) {
    const TDetEvento& d = Det(i);
    // Both times of this group use the offset of the author's state, which may differ from the
    // offset of dhEvento.
    const std::string uf = UFDoOrgao(d.cOrgaoAutor);
    auto det = NovoDetEvento(i, "HP19");
    GerarCabecalho(*det, i, "HP20", "HP21", "HP22", true);
    det->AppendChild(AddNode(S, "HP23", "dhEntrega", 25, 25, 1,
                             FusoHorario.DataHoraComFuso(d.dhEntrega, uf), "Data de emissão"));
    det->AppendChild(AddNode(S, "HP24", "nDoc", 2, 20, 1, d.nDoc));
    det->AppendChild(AddNode(S, "HP25", "xNome", 2, 60, 1, d.xNome));
    // The coordinates are optional, unlike the fields around them.
    det->AppendChild(AddNode(D6, "HP26", "latGPS", 1, 10, 0, d.latGPS));
    det->AppendChild(AddNode(D6, "HP27", "longGPS", 1, 11, 0, d.longGPS));
    det->AppendChild(AddNode(S, "HP28", "hashComprovante", 28, 28, 1, d.hashComprovante));
    det->AppendChild(AddNode(S, "HP29", "dhHashComprovante", 25, 25, 1,
                             FusoHorario.DataHoraComFuso(d.dhHashComprovante, uf),
                             "Data de emissão"));
    return det;
}

TEventoNFe::NoXml TEventoNFe::Gerar_Evento_CancComprEntrega(int i) {
    auto det = NovoDetEvento(i, "HP19");
    GerarCabecalho(*det, i, "HP20", "HP21", "HP22", true);
    // The protocol of the delivery event to be cancelled, not that of the note, which is kept in
    // nProt.
    det->AppendChild(AddNode(S, "HP23", "nProtEvento", 15, 15, 1, Det(i).nProtEvento));
    return det;
}

TEventoNFe::NoXml TEventoNFe::Gerar_Evento_AtorInteressado(int i) {
    const TDetEvento& d = Det(i);
    auto det = NovoDetEvento(i, "HP19");
    // With false the author type comes from the model, because more than one kind of party can
    // send this event.
    GerarCabecalho(*det, i, "HP20", "HP21", "HP22", false);
    Anexar(*det, Gerar_AutXml(i));
    det->AppendChild(
        AddNode(S, "HP27", "tpAutorizacao", 1, 1, 0, AutorizacaoToStr(d.tpAutorizacao)));
    // The conditions text goes with a permission only; for any other value the group ends at
    // tpAutorizacao.
    if (d.tpAutorizacao == TAutorizacao::taPermite)
        det->AppendChild(AddNode(S, "HP28", "xCondUso", 1, 255, 1, kCondUsoAtorInteressado));
    return det;
}

TEventoNFe::NoXml TEventoNFe::Gerar_Evento_InsucessoEntrega(int i) {
    const TDetEvento& d = Det(i);
    auto det = NovoDetEvento(i, "HP19");
    // The null id leaves tpAutor out, so the last argument has no effect in this call.
    GerarCabecalho(*det, i, "P20", nullptr, "P21", false);
    // The two times of this group take their offset from the detail's own UF and not from
    // cOrgaoAutor. That field is not written to the XML, yet it has to be filled.
    det->AppendChild(AddNode(S, "P30", "dhTentativaEntrega", 1, 50, 1,
                             FusoHorario.DataHoraComFuso(d.dhTentativaEntrega, d.UF)));
    det->AppendChild(AddNode(I, "P31", "nTentativa", 3, 3, 0, d.nTentativa));
    det->AppendChild(AddNode(S, "P32", "tpMotivo", 1, 1, 1, tpMotivoToStr(d.tpMotivo)));
    // The free text is written only for the reason "other"; with a listed reason a text left in
    // the model is ignored.
    if (d.tpMotivo == TtpMotivo::tmOutro)
        det->AppendChild(AddNode(S, "P33", "xJustMotivo", 25, 250, 0, d.xJustMotivo));
    det->AppendChild(AddNode(D6, "P34", "latGPS", 1, 10, 0, d.latGPS));
    det->AppendChild(AddNode(D6, "P35", "longGPS", 1, 11, 0, d.longGPS));
    det->AppendChild(AddNode(S, "P36", "hashTentativaEntrega", 20, 20, 1, d.hashTentativaEntrega));
    det->AppendChild(AddNode(S, "P37", "dhHashTentativaEntrega", 25, 25, 0,
                             FusoHorario.DataHoraComFuso(d.dhHashTentativaEntrega, d.UF)));
    return det;
}

TEventoNFe::NoXml TEventoNFe::Gerar_Evento_CancInsucessoEntrega(int i) {
    auto det = NovoDetEvento(i, "HP19");
    GerarCabecalho(*det, i, "P20", nullptr, "P21", false);
    det->AppendChild(AddNode(S, "HP23", "nProtEvento", 15, 15, 1, Det(i).nProtEvento));
    return det;
}

TEventoNFe::NoXml TEventoNFe::Gerar_Evento_ConciliacaoFinanceira(int i) {
    auto det = NovoDetEvento(i, "P19");
    // Of the head only verAplic is written; this event has neither cOrgaoAutor nor tpAutor.
    GerarCabecalho(*det, i, nullptr, nullptr, "P20", false);
    Anexar(*det, Gerar_DetalhePagamento(i));
    return det;
}

TEventoNFe::NoXml TEventoNFe::Gerar_Evento_CancConciliacaoFinanceira(int i) {
    auto det = NovoDetEvento(i, "P19");
    GerarCabecalho(*det, i, nullptr, nullptr, "P22", false);
    det->AppendChild(AddNode(S, "P23", "nProtEvento", 15, 15, 1, Det(i).nProtEvento));
    return det;
}

TEventoNFe::NoXml TEventoNFe::Gerar_Evento_CancelamentoGenerico(int i) {
    const TDetEvento& d = Det(i);
    auto det = NovoDetEvento(i, "HP19");
    GerarCabecalho(*det, i, "HP20", nullptr, "P21", false);
    // The event to cancel is named by its six-character type together with its protocol, which
    // lets one layout serve several event types.
    det->AppendChild(AddNode(S, "HP22", "tpEventoAut", 6, 6, 1, d.tpEventoAut));
    det->AppendChild(AddNode(S, "HP23", "nProtEvento", 15, 255, 1, d.nProtEvento));
    return det;
}

// ---- Tax-reform events ----

TEventoNFe::NoXml TEventoNFe::DetReforma(int i, bool idsHP) {
    // Common start of the tax-reform events. The flag changes only the ids shown in alerts; the
    // XML is the same for both values.
    auto det = NovoDetEvento(i, "P19");
    GerarCabecalho(*det, i, idsHP ? "HP20" : "P20", idsHP ? "HP21" : "P21", "P22", false);
    return det;
}

TEventoNFe::NoXml TEventoNFe::Gerar_Evento_PagIntegLibCredPresAdq(int i) {
    auto det = DetReforma(i, true);
    // A constant: the detail has no field for it, and sending the event is itself the statement.
    det->AppendChild(AddNode(S, "P23", "indQuitacao", 1, 1, 1, "1"));
    return det;
}

TEventoNFe::NoXml TEventoNFe::Gerar_Evento_ImportALCZFM(int i) {
    // The two arguments may be evaluated in either order. The XML does not depend on it, since
    // head and items are built apart and joined inside ComItens.
    return ComItens(DetReforma(i, false), Gerar_gConsumoZFM(i));
}

TEventoNFe::NoXml TEventoNFe::Gerar_Evento_PerecPerdaRouboTranspContrForn(int i) {
    return ComItens(DetReforma(i, false), Gerar_gPerecimentoForn(i));
}

TEventoNFe::NoXml TEventoNFe::Gerar_Evento_FornecNaoRealizPagAntec(int i) {
    return ComItens(DetReforma(i, false), Gerar_gItemNaoFornecido(i));
}

TEventoNFe::NoXml TEventoNFe::Gerar_Evento_SolicApropCredPres(int i) {
    return ComItens(DetReforma(i, true), Gerar_gCredPres(i));
}

TEventoNFe::NoXml TEventoNFe::Gerar_Evento_DestItemConsPessoal(int i) {
    return ComItens(DetReforma(i, true), Gerar_gConsumo(i));
}

TEventoNFe::NoXml TEventoNFe::Gerar_Evento_PerecPerdaRouboTranspContrAdq(int i) {
    return ComItens(DetReforma(i, true), Gerar_gPerecimento(i));
}

TEventoNFe::NoXml TEventoNFe::Gerar_Evento_AceiteDebitoApuracaoNotaCredito(int i) {
    auto det = DetReforma(i, true);
    // Writes the numeric value of the enum constant, so reordering or renumbering that enum would
    // change what is sent. The succession event below goes through a text conversion instead.
    det->AppendChild(
        AddNode(I, "P23", "indAceitacao", 1, 2, 1, static_cast<int>(Det(i).indAceitacao())));
    return det;
}

TEventoNFe::NoXml TEventoNFe::Gerar_Evento_ImobilizacaoItem(int i) {
    return ComItens(DetReforma(i, true), Gerar_gImobilizacao(i));
}

TEventoNFe::NoXml TEventoNFe::Gerar_Evento_SolicApropCredCombustivel(int i) {
    return ComItens(DetReforma(i, true), Gerar_gConsumoComb(i));
}

TEventoNFe::NoXml TEventoNFe::Gerar_Evento_SolicApropCredBensServicos(int i) {
    return ComItens(DetReforma(i, true), Gerar_gCredito(i));
}

TEventoNFe::NoXml TEventoNFe::Gerar_Evento_ManifestacaoPedidoTransfCreditoIBSCBSOperacoesSucessao(
    int i) {
    auto det = DetReforma(i, false);
    // The same model field as in the debit acceptance, but written through its conversion function
    // and as text.
    det->AppendChild(
        AddNode(S, "P23", "indAceitacao", 1, 8, 1, dfe::indAceitacaoToStr(Det(i).indAceitacao())));
    return det;
}

TEventoNFe::NoXml TEventoNFe::Gerar_Evento_AtualizacaoDataPrevisaoEntrega(int i) {
    auto det = DetReforma(i, false);
    // A plain date of ten characters, so no state or offset is needed, unlike the date-times of
    // the delivery events.
    det->AppendChild(AddNode(DAT, "P23", "dPrevEntrega", 10, 10, 1, Det(i).dPrevEntrega));
    return det;
}

// ---- Shared sub-groups ----

TEventoNFe::NoXml TEventoNFe::Gerar_DestNFe(int i) {
    const TDetEvento& d = Det(i);
    auto dest = CreateElement("dest");
    dest->AppendChild(AddNode(S, "HP27", "UF", 2, 2, 1, d.dest.UF));
    // Either sign is enough to treat the recipient as foreign. With UF "EX" and no identifier the
    // idEstrangeiro tag is still chosen, and a CNPJ or CPF in the model is ignored.
    if (!d.dest.idEstrangeiro.empty() || d.dest.UF == "EX") {
        dest->AppendChild(AddNode(S, "HP30", "idEstrangeiro", 5, 20, 1, d.dest.idEstrangeiro));
    } else {
        // Punctuation is removed before the length is judged: "11.222.333/0001-81" gives 14 digits
        // and becomes a CNPJ. Any other length, zero included, is written and checked as a CPF.
        const std::string doc = platform::SomenteNumeros(d.dest.CNPJCPF);
        if (doc.size() == 14) {
            dest->AppendChild(AddNode(S, "HP28", "CNPJ", 14, 14, 1, doc, "CNPJ(MF)"));
            if (!dfe::ValidarCNPJ(doc)) wAlerta("HP28", "CNPJ", "CNPJ(MF)", "Conteúdo inválido");
        } else {
            dest->AppendChild(AddNode(S, "HP29", "CPF", 11, 11, 1, doc, "CPF"));
            if (!dfe::ValidarCPF(doc)) wAlerta("HP29", "CPF", "CPF", "Conteúdo inválido");
        }
    }
    dest->AppendChild(AddNode(S, "HP31", "IE", 2, 14, 0, d.dest.IE));
    // For this model the totals belong inside dest, which is why Gerar_Evento_EPEC adds them
    // itself only in its other branch.
    dest->AppendChild(AddNode(D2, "HP32", "vNF", 1, 15, 1, d.vNF, "Valor Total do DF-e"));
    dest->AppendChild(AddNode(D2, "HP33", "vICMS", 1, 15, 1, d.vICMS, "Valor do ICMS"));
    dest->AppendChild(
        AddNode(D2, "HP34", "vST", 1, 15, 1, d.vST, "Valor TOTAL Icms substituição Tributária"));
    return dest;
}

TEventoNFe::NoXml TEventoNFe::Gerar_DestNFCe(int i) {
    const TDestinatario& dd = Det(i).dest;
    // A consumer need not be identified. The group takes a state and at least one document; if
    // either is missing, nothing is built and the caller receives null.
    if (dd.UF.empty() || (dd.CNPJCPF.empty() && dd.idEstrangeiro.empty())) return nullptr;
    auto dest = CreateElement("dest");
    dest->AppendChild(AddNode(S, "HP27", "UF", 2, 2, 1, dd.UF));
    // Here only the identifier marks a foreigner. UF "EX" with just a CNPJ or CPF goes to the
    // other branch, which differs from Gerar_DestNFe.
    if (!dd.idEstrangeiro.empty()) {
        dest->AppendChild(AddNode(S, "HP30", "idEstrangeiro", 5, 20, 1, dd.idEstrangeiro));
    } else {
        const std::string doc = platform::SomenteNumeros(dd.CNPJCPF);
        if (doc.size() == 14) {
            dest->AppendChild(AddNode(S, "HP28", "CNPJ", 14, 14, 1, doc, "CNPJ(MF)"));
            if (!dfe::ValidarCNPJ(doc)) wAlerta("HP28", "CNPJ", "CNPJ(MF)", "Conteúdo inválido");
        } else {
            dest->AppendChild(AddNode(S, "HP29", "CPF", 11, 11, 1, doc, "CPF"));
            if (!dfe::ValidarCPF(doc)) wAlerta("HP29", "CPF", "CPF", "Conteúdo inválido");
        }
    }
    return dest;
}

TEventoNFe::NosXml TEventoNFe::Gerar_AutXml(int i) {
    const TautXMLCollection& lista = Det(i).autXML;
    NosXml r;
    for (const auto& item : lista) {
        auto no = CreateElement("autXML");
        no->AppendChild(AddNodeCNPJCPF("HP24", "HP25", item.CNPJCPF));
        r.push_back(std::move(no));
    }
    // The list type can hold several parties but the event takes one. A second one is still
    // written and raises the alert.
    AlertaOcorrencias("autXML", r.size(), 1);
    return r;
}

TEventoNFe::NosXml TEventoNFe::Gerar_ItemPedido(int i) {
    NosXml r;
    for (const auto& item : Det(i).itemPedido) {
        auto no = CreateElement("itemPedido");
        // The number of the item in the note, as given by the caller, not a count made here.
        no->SetAttribute("numItem", std::to_string(item.numItem));
        no->AppendChild(AddNode(D2, "HP22", "qtdeItem", 1, 15, 1, item.qtdeItem));
        r.push_back(std::move(no));
    }
    // An item beyond the 990th is not dropped; the list is written whole and the alert tells of
    // the excess.
    AlertaOcorrencias("itemPedido", r.size(), 990);
    return r;
}

TEventoNFe::NosXml TEventoNFe::Gerar_DetalhePagamento(int i) {
    NosXml r;
    for (const auto& p : Det(i).detPag) {
        auto no = CreateElement("detPag");
        no->AppendChild(AddNode(S, "P22", "indPag", 1, 1, 0, IndpagToStr(p.indPag),
                                "Indicador da forma de pagamento"));
        no->AppendChild(
            AddNode(S, "P23", "tPag", 2, 2, 1, FormaPagamentoToStr(p.tPag), "Forma de Pagamento"));
        no->AppendChild(
            AddNode(S, "P24", "xPag", 2, 60, 0, p.xPag, "Descrição da forma de Pagamento"));
        no->AppendChild(AddNode(D2, "P25", "vPag", 1, 15, 1, p.vPag, "Valor do Pagamento"));
        no->AppendChild(AddNode(DAT, "P26", "dPag", 10, 10, 1, p.dPag,
                                "Data de pagamento do Documento de Arrecadação"));
        // The two fields go together. If either is filled both are written as required, so a
        // half-filled pair shows up as an alert on the empty one; if both are empty the pair is
        // left out.
        if (!p.CNPJPag.empty() || !p.UFPag.empty()) {
            no->AppendChild(AddNode(S, "P28", "CNPJPag", 14, 14, 1, p.CNPJPag,
                                    "CNPJ Transacional do Pagamento"));
            no->AppendChild(AddNode(S, "P29", "UFPag", 2, 2, 1, p.UFPag,
                                    "UF do CNPJ do estabelecimento onde o pagamento foi "
                                    "processado/transacionado/recebido"));
        }
        no->AppendChild(AddNode(S, "P30", "CNPJIF", 14, 14, 0, p.CNPJIF,
                                "CNPJ da instituição financeira, de pagamento, adquirente ou "
                                "subadquirente."));
        no->AppendChild(AddNode(S, "P31", "tBand", 2, 2, 0, BandeiraCartaoToStr(p.tBand),
                                "Bandeira da Operadora de Cartão"));
        no->AppendChild(AddNode(S, "P32", "cAut", 1, 128, 0, p.cAut, "Número da Autorização"));
        // The same rule of both or neither, now for the party that receives the payment.
        if (!p.CNPJReceb.empty() || !p.UFReceb.empty()) {
            no->AppendChild(AddNode(S, "P28", "CNPJReceb", 14, 14, 1, p.CNPJReceb,
                                    "CNPJ do beneficiário do pagamento"));
            no->AppendChild(AddNode(S, "P29", "UFReceb", 2, 2, 1, p.UFReceb,
                                    "UF do CNPJ do estabelecimento beneficiário do pagamento."));
        }
        r.push_back(std::move(no));
    }
    AlertaOcorrencias("dePag", r.size(), 100);
    return r;
}

namespace {

TEventoNFe::NoXml GrupoCredPres(TEventoNFe& w, const char* nome, const TgIBSgCBS& g) {
    // No presumed credit means no group at all, so the callers may get null and an item can carry
    // only one of the two taxes.
    if (g.cCredPres == dfe::TcCredPres::cpNenhum) return nullptr;
    auto no = w.CreateElement(nome);
    no->AppendChild(w.AddNode(S, "HP27", "cCredPres", 2, 2, 1, dfe::cCredPresToStr(g.cCredPres),
                              "Código de Classificação do Crédito Presumido"));
    no->AppendChild(w.AddNode(D2, "HP28", "pCredPres", 1, 7, 1, g.pCredPres));
    no->AppendChild(w.AddNode(D2, "HP29", "vCredPres", 1, 15, 1, g.vCredPres));
    return no;
}

}  // namespace

TEventoNFe::NoXml TEventoNFe::Gerar_gIBS(const TgIBSgCBS& g) {
    return GrupoCredPres(*this, "gIBS", g);
}

TEventoNFe::NoXml TEventoNFe::Gerar_gCBS(const TgIBSgCBS& g) {
    return GrupoCredPres(*this, "gCBS", g);
}

TEventoNFe::NosXml TEventoNFe::Gerar_gCredPres(int i) {
    NosXml r;
    for (const auto& item : Det(i).gCredPres) {
        auto no = NovoItem(*this, "gCredPres", item);
        no->AppendChild(AddNode(D2, "HP22", "vBC", 1, 15, 1, item.vBC));
        // IBS and CBS use one structure and one builder, and differ only in the name of the
        // element. Each is decided by its own cCredPres.
        no->AppendChild(Gerar_gIBS(item.gIBS));
        no->AppendChild(Gerar_gCBS(item.gCBS));
        r.push_back(std::move(no));
    }
    AlertaOcorrencias("gCredPres", r.size(), 990);
    return r;
}

TEventoNFe::NoXml TEventoNFe::Gerar_DFeReferenciado(const TDFeReferenciado& d) {
    auto no = CreateElement("DFeReferenciado");
    no->AppendChild(AddNode(S, "HP31", "chaveAcesso", 1, 44, 1, d.chaveAcesso));
    // The item number inside the referenced document; the nItem attribute of the enclosing element
    // counts in the event's own note.
    no->AppendChild(AddNode(I, "HP32", "nItem", 1, 3, 1, d.nItem));
    return no;
}

namespace {

// The stock group: quantity and unit, under the given ids (HP or P).
TEventoNFe::NoXml Estoque(TEventoNFe& w, bool hp, const char* tagQ, double q, int16_t maxQ,
                          const char* tagU, const std::string& u) {
    auto no = w.CreateElement("gControleEstoque");
    // Quantities are written with the four-decimal type, while the amounts of money in these
    // groups use two. The flag hp changes only the alert id.
    no->AppendChild(w.AddNode(D4, hp ? "HP28" : "P28", tagQ, 1, maxQ, 1, q));
    no->AppendChild(w.AddNode(S, hp ? "HP29" : "P29", tagU, 1, 6, 1, u));
    return no;
}

}  // namespace

TEventoNFe::NoXml TEventoNFe::Gerar_gControleEstoque(const TgControleEstoque& g) {
    // The overloads differ by the type of the stock record. ItensComEstoque relies on this: it
    // calls one name, and the item's own record picks the tags.
    return Estoque(*this, true, "qConsumo", g.qConsumo, 15, "uConsumo", g.uConsumo);
}

TEventoNFe::NoXml TEventoNFe::Gerar_gControleEstoque(const TgControleEstoqueZFM& g) {
    return Estoque(*this, false, "qtde", g.qtde, 15, "unidade", g.unidade);
}

TEventoNFe::NoXml TEventoNFe::Gerar_gControleEstoque(const TgControleEstoquePerecimento& g) {
    return Estoque(*this, true, "qPerecimento", g.qPerecimento, 15, "uPerecimento", g.uPerecimento);
}

TEventoNFe::NoXml TEventoNFe::Gerar_gControleEstoque(const TgControleEstoquePerecimentoForn& g) {
    auto no =
        Estoque(*this, false, "qPerecimento", g.qPerecimento, 15, "uPerecimento", g.uPerecimento);
    // Unlike the other stock groups, this one carries tax amounts as well. They are separate from
    // the vIBS and vCBS written on the item itself.
    no->AppendChild(AddNode(D2, "P31", "vIBS", 1, 15, 1, g.vIBS));
    no->AppendChild(AddNode(D2, "P32", "vCBS", 1, 15, 1, g.vCBS));
    return no;
}

TEventoNFe::NoXml TEventoNFe::Gerar_gControleEstoque(const TgControleEstoqueImobilizacao& g) {
    return Estoque(*this, true, "qImobilizado", g.qImobilizado, 15, "uImobilizado", g.uImobilizado);
}

TEventoNFe::NoXml TEventoNFe::Gerar_gControleEstoque(const TgControleEstoqueComb& g) {
    return Estoque(*this, true, "qComb", g.qComb, 15, "uComb", g.uComb);
}

TEventoNFe::NoXml TEventoNFe::Gerar_gControleEstoque(const TgControleEstoqueItemNaoFornecido& g) {
    // The quantity is limited to 14 characters here, while the other stock groups allow 15.
    return Estoque(*this, false, "qNaoFornecida", g.qNaoFornecida, 14, "uNaoFornecida",
                   g.uNaoFornecida);
}

namespace {

// One element per item (nItem, vIBS and vCBS under the given ids, the stock
// group, then what `mais` adds), and the count alert of the list.
template <typename Lista, typename Mais>
TEventoNFe::NosXml ItensComEstoque(TEventoNFe& w, const Lista& lista, const char* nome,
                                   const char* idIBS, const char* idCBS, Mais mais) {
    TEventoNFe::NosXml r;
    for (const auto& item : lista) {
        // An item type used here needs nItem, vIBS, vCBS and a gControleEstoque for which an
        // overload exists. As a free function this can reach only public members of the writer, so
        // the helpers it calls must stay public.
        auto no = NovoItem(w, nome, item);
        no->AppendChild(w.AddNode(D2, idIBS, "vIBS", 1, 15, 1, item.vIBS));
        no->AppendChild(w.AddNode(D2, idCBS, "vCBS", 1, 15, 1, item.vCBS));
        no->AppendChild(w.Gerar_gControleEstoque(item.gControleEstoque));
        // Called after the stock group, so whatever it appends comes last in the element.
        mais(*no, item);
        r.push_back(std::move(no));
    }
    // The alert carries the element's name, so two lists that share a tag give the same alert
    // text.
    w.AlertaOcorrencias(nome, r.size(), 990);
    return r;
}

template <typename Lista>
TEventoNFe::NosXml ItensComEstoque(TEventoNFe& w, const Lista& lista, const char* nome,
                                   const char* idIBS, const char* idCBS) {
    // For lists that add nothing after the stock group: the full version runs with a function that
    // does nothing. The number of arguments tells the two versions apart.
    return ItensComEstoque(w, lista, nome, idIBS, idCBS, [](TFdkXmlNode&, const auto&) {});
}

}  // namespace

TEventoNFe::NosXml TEventoNFe::Gerar_gConsumo(int i) {
    return ItensComEstoque(*this, Det(i).gConsumo, "gConsumo", "HP25", "HP26",
                           [this](TFdkXmlNode& no, const TgConsumoCollectionItem& item) {
                               // An item for personal consumption also names the document it came
                               // from, placed after the stock group.
                               no.AppendChild(Gerar_DFeReferenciado(item.DFeReferenciado));
                           });
}

TEventoNFe::NosXml TEventoNFe::Gerar_gConsumoZFM(int i) {
    // The element is gConsumo here too, although the data come from another list; only the stock
    // tags and the alert ids differ from Gerar_gConsumo.
    return ItensComEstoque(*this, Det(i).gConsumoZFM, "gConsumo", "P25", "P26");
}

TEventoNFe::NosXml TEventoNFe::Gerar_gPerecimento(int i) {
    return ItensComEstoque(*this, Det(i).gPerecimento, "gPerecimento", "HP25", "HP26");
}

TEventoNFe::NosXml TEventoNFe::Gerar_gPerecimentoForn(int i) {
    // Shares the gPerecimento tag with the buyer's event, but its stock record selects the
    // overload that adds vIBS and vCBS.
    return ItensComEstoque(*this, Det(i).gPerecimentoForn, "gPerecimento", "P25", "P26");
}

TEventoNFe::NosXml TEventoNFe::Gerar_gImobilizacao(int i) {
    return ItensComEstoque(*this, Det(i).gImobilizacao, "gImobilizacao", "HP25", "HP26");
}

TEventoNFe::NosXml TEventoNFe::Gerar_gConsumoComb(int i) {
    return ItensComEstoque(*this, Det(i).gConsumoComb, "gConsumoComb", "HP25", "HP26");
}

TEventoNFe::NosXml TEventoNFe::Gerar_gItemNaoFornecido(int i) {
    // Here the tax ids are P24 and P25, one lower than in the other lists with P ids.
    return ItensComEstoque(*this, Det(i).gItemNaoFornecido, "gItemNaoFornecido", "P24", "P25");
}

TEventoNFe::NosXml TEventoNFe::Gerar_gCredito(int i) {
    NosXml r;
    for (const auto& item : Det(i).gCredito) {
        // Has its own loop because a credit item has no stock group and its amounts use the tags
        // vCredIBS and vCredCBS, which ItensComEstoque does not write.
        auto no = NovoItem(*this, "gCredito", item);
        no->AppendChild(AddNode(D2, "HP25", "vCredIBS", 1, 15, 1, item.vCredIBS));
        no->AppendChild(AddNode(D2, "HP26", "vCredCBS", 1, 15, 1, item.vCredCBS));
        r.push_back(std::move(no));
    }
    AlertaOcorrencias("gCredito", r.size(), 990);
    return r;
}

}  // namespace nfe

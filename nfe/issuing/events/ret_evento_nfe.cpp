/*
 * Turns event XML into the fields of TRetEventoNFe. LerXml parses XmlRetorno and picks a path by
 * the root's local name: LerInfEvento fills InfEvento from an event, and LerRetorno fills the
 * batch fields plus one retEvento item for each registration that has an infEvento. LerInfEvento
 * sets the event type before it passes detEvento on to LerDetEvento, whose closing switch depends
 * on it. The small readers at the top find child tags whatever their namespace, and the list
 * templates number the items they add.
 */
#include "nfe/issuing/events/ret_evento_nfe.h"

#include <exception>

#include "dfe/conversao_dfe_antigo.h"
#include "dfe/fdk_xml_base.h"
#include "dfe/fdk_xml_document.h"

namespace nfe {

using dfe::TFdkTipoCampo;
using dfe::TFdkXmlNode;
using E = TFdkTipoEvento;

namespace {

// Looks at direct children only and gives null when there is none, so callers that dereference the
// result must test it first.
const TFdkXmlNode* Filho(const TFdkXmlNode& pai, const char* nome) {
    return pai.Childrens().FindAnyNs(nome);
}

std::string Txt(const TFdkXmlNode& pai, const char* nome) {
    return dfe::ObterConteudoTag(Filho(pai, nome), TFdkTipoCampo::tcStr).AsString();
}

// Content that yields no number becomes 0, so a caller cannot tell a missing tag from a written 0.
// The 64 bits are there for idLote; the shorter codes are cast to int by the callers.
int64_t Int(const TFdkXmlNode& pai, const char* nome) {
    return dfe::ObterConteudoTag(Filho(pai, nome), TFdkTipoCampo::tcInt64).TryInt64().value_or(0);
}

// The field type sets how the decimals are read. The default suits the tax values; quantities and
// coordinates pass their own type.
double Dbl(const TFdkXmlNode& pai, const char* nome, TFdkTipoCampo tipo = TFdkTipoCampo::tcDe2) {
    return dfe::ObterConteudoTag(Filho(pai, nome), tipo).TryDouble().value_or(0);
}

// Asks for tcDe4 instead of the default of Dbl, since qtdeItem goes through here as well as money
// values.
Currency Cur(const TFdkXmlNode& pai, const char* nome) {
    return Currency::DeDouble(Dbl(pai, nome, TFdkTipoCampo::tcDe4));
}

// A date that cannot be read becomes 0, the zero TDateTime, and raises no error.
TDateTime DataHora(const TFdkXmlNode& pai, const char* nome,
                   TFdkTipoCampo tipo = TFdkTipoCampo::tcDatHor) {
    return dfe::ObterConteudoTag(Filho(pai, nome), tipo).TryDateTime().value_or(0);
}

// A whole-number attribute; false when absent or not a number.
bool AtributoInteiro(const TFdkXmlNode& no, const char* nome, int& valor) {
    const dfe::TFdkXmlAttribute* a = no.Attributes().Items(nome);
    if (!a) return false;
    const std::string v = dfe::ObterConteudoTag(a);
    // Nine digits at most, so the largest value is 999999999, which fits a 32-bit int and the sum
    // below cannot overflow.
    if (v.empty() || v.size() > 9) return false;
    int n = 0;
    for (char c : v) {
        // Signs, blanks and decimal points are refused too, so a value that gets through is zero
        // or positive.
        if (c < '0' || c > '9') return false;
        // For "12" n goes 0, 1, 12.
        n = n * 10 + (c - '0');
    }
    // Written only on success. NumeroItem relies on this: it preloads the position and keeps it
    // when the attribute is unusable.
    valor = n;
    return true;
}

// The item number: the element's nItem attribute, else its position.
int NumeroItem(const TFdkXmlNode& no, int posicao) {
    int n = posicao;
    AtributoInteiro(no, "nItem", n);
    return n;
}

// Every element of that name, each read into a new item of the list.
template <typename Lista, typename Ler>
void LerLista(const TFdkXmlNode& det, const char* nome, Lista& lista, Ler ler) {
    // The position counts every element of that name, also those with their own nItem. With nItem
    // 3, nItem 7 and none, the third item gets 3, so numbers in a list can repeat.
    int posicao = 0;
    for (const TFdkXmlNode* no : det.Childrens().FindAllAnyNs(nome)) {
        auto& item = lista.New();
        item.nItem = NumeroItem(*no, ++posicao);
        ler(*no, item);
    }
}

// The items of a tax-reform list with vIBS, vCBS and a stock group of
// quantity and unit; `mais` reads what else an item holds.
template <typename Lista, typename Estoque, typename Mais>
void LerItensComEstoque(const TFdkXmlNode& det, const char* nome, Lista& lista, double Estoque::*q,
                        const char* tagQ, std::string Estoque::*u, const char* tagU, Mais mais) {
    // The stock groups name their quantity and unit differently for each event, so the caller
    // passes the tag names together with pointers to the members that receive them. This lets one
    // body serve all the item types.
    LerLista(det, nome, lista, [&](const TFdkXmlNode& n, auto& item) {
        item.vIBS = Dbl(n, "vIBS");
        item.vCBS = Dbl(n, "vCBS");
        const TFdkXmlNode* e = Filho(n, "gControleEstoque");
        if (e) {
            item.gControleEstoque.*q = Dbl(*e, tagQ, TFdkTipoCampo::tcDe4);
            item.gControleEstoque.*u = Txt(*e, tagU);
        }
        // Runs for every item, with e null when the item has no stock group; a callback that reads
        // from e must check it.
        mais(n, e, item);
    });
}

template <typename Lista, typename Estoque>
void LerItensComEstoque(const TFdkXmlNode& det, const char* nome, Lista& lista, double Estoque::*q,
                        const char* tagQ, std::string Estoque::*u, const char* tagU) {
    // For items that hold nothing beyond the common fields: forwards with a callback that does
    // nothing.
    LerItensComEstoque(det, nome, lista, q, tagQ, u, tagU,
                       [](const TFdkXmlNode&, const TFdkXmlNode*, auto&) {});
}

}  // namespace

bool TRetEventoNFe::LerXml() {
    if (XmlRetorno.empty()) return false;
    try {
        dfe::TFdkXmlDocument doc;
        doc.LoadFromXml(XmlRetorno);
        const TFdkXmlNode* raiz = doc.Root();
        if (!raiz) return false;
        const std::string nome = raiz->LocalName();

        // Throws instead of returning null, so a document that must hold an evento fails as a
        // whole; the catch below turns that into false.
        auto eventoDe = [](const TFdkXmlNode& no) -> const TFdkXmlNode& {
            const TFdkXmlNode* ev = Filho(no, "evento");
            if (!ev) throw EventoException("Elemento evento não encontrado");
            return *ev;
        };
        if (nome == "procEventoNFe" || nome == "envEvento") {
            // Set before the event is looked up, so the version is kept even when eventoDe throws.
            // LerRetorno then reads the same attribute again.
            versao = dfe::ObterConteudoTag(raiz->Attributes().Items("versao"));
            // Only one evento is read, also from an envEvento that holds several. An evento
            // without infEvento is no error and leaves InfEvento as it was.
            if (const TFdkXmlNode* inf = Filho(eventoDe(*raiz), "infEvento")) LerInfEvento(*inf);
            LerRetorno(*raiz);
        } else if (nome == "NFeDFe") {
            // The wrapper nests two elements of the same name, and the event sits in the inner
            // one. A missing outer or inner element ends in the same exception.
            const TFdkXmlNode* externo = Filho(*raiz, "procEventoNFe");
            const TFdkXmlNode* interno = externo ? Filho(*externo, "procEventoNFe") : nullptr;
            if (!interno) throw EventoException("Elemento procEventoNFe não encontrado");
            if (const TFdkXmlNode* inf = Filho(eventoDe(*interno), "infEvento")) LerInfEvento(*inf);
            // The wrapper carries no answer of its own: the processed event
            // inside it holds the version and the registration.
            LerRetorno(*interno);
        } else if (nome == "retEnvEvento") {
            // An answer carries registrations only, so InfEvento is left untouched.
            LerRetorno(*raiz);
        } else if (nome == "evento") {
            if (const TFdkXmlNode* inf = Filho(*raiz, "infEvento")) LerInfEvento(*inf);
        }
        // Looked for directly below the root, which is where a bare evento has its signature.
        // Inside a procEventoNFe or envEvento the signature belongs to the nested evento and is
        // not reached from here. A root with a name not handled above also gets this far and
        // counts as read.
        dfe::LerSignature(Filho(*raiz, "Signature"), signature);
        return true;
    } catch (const std::exception&) {
        // Parse errors, the EventoException thrown above and the refusals of strict converters all
        // end here, so the caller learns that reading failed but not why.
        return false;
    }
}

// Serves both an answer root and a procEventoNFe. Numeric batch tags that are absent at this level
// become 0, so for a stored event the result is to be taken from the retEvento item, not from
// cStat here.
void TRetEventoNFe::LerRetorno(const TFdkXmlNode& no) {
    versao = dfe::ObterConteudoTag(no.Attributes().Items("versao"));
    idLote = Int(no, "idLote");
    bool ok = false;
    const std::string amb = Txt(no, "tpAmb");
    // Without the tag the present value stays, which on a new object is taProducao.
    if (!amb.empty()) tpAmb = dfe::StrToTpAmb(ok, amb);
    verAplic = Txt(no, "verAplic");
    cOrgao = static_cast<int>(Int(no, "cOrgao"));
    cStat = static_cast<int>(Int(no, "cStat"));
    xMotivo = Txt(no, "xMotivo");

    for (const TFdkXmlNode* ret : no.Childrens().FindAllAnyNs("retEvento")) {
        const TFdkXmlNode* inf = Filho(*ret, "infEvento");
        // Skipped before New(), so a retEvento without infEvento adds no blank item to the list.
        if (!inf) continue;
        TRetInfEvento& r = retEvento.New().RetInfEvento;
        // Keeps the registration as its own piece of XML, starting at infEvento.
        // GerarProcEventoNFe can take this text as its answer argument.
        r.XML = inf->OuterXml();
        r.Id = dfe::ObterConteudoTag(inf->Attributes().Items("Id"));
        r.tpAmb = dfe::StrToTpAmb(ok, Txt(*inf, "tpAmb"));
        r.verAplic = Txt(*inf, "verAplic");
        r.cOrgao = static_cast<int>(Int(*inf, "cOrgao"));
        r.cStat = static_cast<int>(Int(*inf, "cStat"));
        r.xMotivo = Txt(*inf, "xMotivo");
        r.chNFe = Txt(*inf, "chNFe");
        r.tpEvento = StrToTpEventoNFe(ok, Txt(*inf, "tpEvento"));
        r.xEvento = Txt(*inf, "xEvento");
        r.nSeqEvento = static_cast<int>(Int(*inf, "nSeqEvento"));
        r.CNPJDest = Txt(*inf, "CNPJDest");
        // The recipient may be a company or a person; CNPJDest holds whichever of the two numbers
        // came, and CNPJ wins if both are present.
        if (r.CNPJDest.empty()) r.CNPJDest = Txt(*inf, "CPFDest");
        r.emailDest = Txt(*inf, "emailDest");
        r.cOrgaoAutor = static_cast<int>(Int(*inf, "cOrgaoAutor"));
        r.dhRegEvento = DataHora(*inf, "dhRegEvento");
        r.nProt = Txt(*inf, "nProt");
        // The tag may repeat, one key in each, and every occurrence becomes an entry of the list.
        for (const TFdkXmlNode* p : inf->Childrens().FindAllAnyNs("chNFePend"))
            r.chNFePend.New().ChavePend = dfe::ObterConteudoTag(p, TFdkTipoCampo::tcStr).AsString();
    }
}

void TRetEventoNFe::LerInfEvento(const TFdkXmlNode& no) {
    bool ok = false;
    InfEvento.id = dfe::ObterConteudoTag(no.Attributes().Items("Id"));
    InfEvento.SetcOrgao(static_cast<int>(Int(no, "cOrgao")));
    InfEvento.tpAmb = dfe::StrToTpAmb(ok, Txt(no, "tpAmb"));
    InfEvento.CNPJ = dfe::ObterConteudoTagCNPJCPF(&no);
    InfEvento.chNFe = Txt(no, "chNFe");
    InfEvento.dhEvento = DataHora(no, "dhEvento");
    InfEvento.tpEvento = StrToTpEventoNFe(ok, Txt(no, "tpEvento"));
    InfEvento.nSeqEvento = static_cast<int>(Int(no, "nSeqEvento"));
    InfEvento.versaoEvento = Txt(no, "verEvento");
    // Must stay after tpEvento is set, because LerDetEvento chooses the event's own groups by
    // InfEvento.tpEvento.
    if (const TFdkXmlNode* det = Filho(no, "detEvento")) LerDetEvento(*det);
}

// Reads in two stages: first the tags looked up for any event type, where an absent one simply
// yields an empty or zero value, then the groups that belong to a single type. Fields go straight
// into InfEvento.detEvento, so those read before a converter throws remain.
void TRetEventoNFe::LerDetEvento(const TFdkXmlNode& no) {
    bool ok = false;
    TDetEvento& d = InfEvento.detEvento;
    d.versao = dfe::ObterConteudoTag(no.Attributes().Items("versao"));
    d.descEvento = Txt(no, "descEvento");
    d.xCorrecao = Txt(no, "xCorrecao");
    d.setxCondUso(Txt(no, "xCondUso"));
    d.nProt = Txt(no, "nProt");
    d.xJust = Txt(no, "xJust");
    // Without it a cancellation by substitution read back could not be sent again.
    d.chNFeRef = Txt(no, "chNFeRef");
    d.cOrgaoAutor = static_cast<int>(Int(no, "cOrgaoAutor"));
    // The converter is called only when there is text, so an absent tag keeps the field's present
    // value. The same pattern guards the other optional codes below.
    if (std::string t = Txt(no, "tpAutor"); !t.empty()) d.tpAutor = StrToTipoAutor(ok, t);
    d.verAplic = Txt(no, "verAplic");
    d.dhEmi = DataHora(no, "dhEmi");
    if (std::string t = Txt(no, "tpNF"); !t.empty()) d.tpNF = dfe::StrToTpNF(ok, t);
    d.IE = Txt(no, "IE");
    d.dhEntrega = DataHora(no, "dhEntrega");
    d.nDoc = Txt(no, "nDoc");
    d.xNome = Txt(no, "xNome");
    d.latGPS = Dbl(no, "latGPS", TFdkTipoCampo::tcDe6);
    d.longGPS = Dbl(no, "longGPS", TFdkTipoCampo::tcDe6);
    d.hashComprovante = Txt(no, "hashComprovante");
    d.dhHashComprovante = DataHora(no, "dhHashComprovante");
    d.nProtEvento = Txt(no, "nProtEvento");
    d.idPedidoCancelado = Txt(no, "idPedidoCancelado");
    if (std::string t = Txt(no, "tpAutorizacao"); !t.empty())
        d.tpAutorizacao = StrToAutorizacao(ok, t);
    d.dhTentativaEntrega = DataHora(no, "dhTentativaEntrega");
    d.nTentativa = static_cast<int>(Int(no, "nTentativa"));
    d.tpMotivo = StrTotpMotivo(ok, Txt(no, "tpMotivo"));
    d.xJustMotivo = Txt(no, "xJustMotivo");
    d.hashTentativaEntrega = Txt(no, "hashTentativaEntrega");
    d.dhHashTentativaEntrega = DataHora(no, "dhHashTentativaEntrega");

    // When the values come inside dest, they land in the same vNF, vICMS and vST of the detail as
    // values given directly.
    if (const TFdkXmlNode* dest = Filho(no, "dest")) {
        d.dest.UF = Txt(*dest, "UF");
        d.dest.CNPJCPF = dfe::ObterConteudoTagCNPJCPF(dest);
        d.dest.idEstrangeiro = Txt(*dest, "idEstrangeiro");
        d.dest.IE = Txt(*dest, "IE");
        d.vNF = Cur(*dest, "vNF");
        d.vICMS = Cur(*dest, "vICMS");
        d.vST = Cur(*dest, "vST");
    }
    // An NFC-e EPEC carries its values directly in the detail group.
    if (Filho(no, "vNF")) d.vNF = Cur(no, "vNF");
    if (Filho(no, "vICMS")) d.vICMS = Cur(no, "vICMS");
    if (const TFdkXmlNode* aut = Filho(no, "autXML"))
        d.autXML.New().CNPJCPF = dfe::ObterConteudoTagCNPJCPF(aut);
    for (const TFdkXmlNode* it : no.Childrens().FindAllAnyNs("itemPedido")) {
        auto& item = d.itemPedido.New();
        // The writer puts the number in an attribute; a child element is read too.
        if (!AtributoInteiro(*it, "numItem", item.numItem))
            item.numItem = static_cast<int>(Int(*it, "numItem"));
        item.qtdeItem = Cur(*it, "qtdeItem");
    }
    for (const TFdkXmlNode* p : no.Childrens().FindAllAnyNs("detPag")) {
        auto& pag = d.detPag.New();
        // Not guarded like tPag and tBand: the converter sees the text as it comes and throws on a
        // code it does not know, such as 7, which makes LerXml return false.
        pag.indPag = StrToIndpagEX(Txt(*p, "indPag"));
        if (std::string t = Txt(*p, "tPag"); !t.empty()) pag.tPag = StrToFormaPagamento(ok, t);
        pag.xPag = Txt(*p, "xPag");
        pag.vPag = Cur(*p, "vPag");
        // A date without a time, hence tcDat in place of the default date-time type.
        pag.dPag = DataHora(*p, "dPag", TFdkTipoCampo::tcDat);
        pag.CNPJPag = Txt(*p, "CNPJPag");
        pag.UFPag = Txt(*p, "UFPag");
        pag.CNPJIF = Txt(*p, "CNPJIF");
        if (std::string t = Txt(*p, "tBand"); !t.empty()) pag.tBand = StrToBandeiraCartao(ok, t);
        pag.cAut = Txt(*p, "cAut");
        pag.CNPJReceb = Txt(*p, "CNPJReceb");
        pag.UFReceb = Txt(*p, "UFReceb");
    }

    // The type has to decide here because the same tag means different things: gConsumo fills
    // gConsumoZFM for one event and gConsumo for another, with different quantity and unit tags,
    // and gPerecimento is shared by two types in the same way.
    switch (InfEvento.tpEvento) {
        case E::teCancGenerico:
            d.tpEventoAut = Txt(no, "tpEventoAut");
            d.nProtEvento = Txt(no, "nProtEvento");
            break;
        case E::teImporALCZFM:
            LerItensComEstoque(no, "gConsumo", d.gConsumoZFM, &TgControleEstoqueZFM::qtde, "qtde",
                               &TgControleEstoqueZFM::unidade, "unidade");
            break;
        case E::tePerecPerdaRouboFurtoTranspContratFornec:
            LerItensComEstoque(no, "gPerecimento", d.gPerecimentoForn,
                               &TgControleEstoquePerecimentoForn::qPerecimento, "qPerecimento",
                               &TgControleEstoquePerecimentoForn::uPerecimento, "uPerecimento",
                               [](const TFdkXmlNode&, const TFdkXmlNode* e, auto& item) {
                                   // This event repeats vIBS and vCBS inside the stock group,
                                   // apart from the pair on the item itself; without the group
                                   // there is nothing to read.
                                   if (!e) return;
                                   item.gControleEstoque.vIBS = Dbl(*e, "vIBS");
                                   item.gControleEstoque.vCBS = Dbl(*e, "vCBS");
                               });
            break;
        case E::teFornecNaoRealizPagAntec:
            LerItensComEstoque(no, "gItemNaoFornecido", d.gItemNaoFornecido,
                               &TgControleEstoqueItemNaoFornecido::qNaoFornecida, "qNaoFornecida",
                               &TgControleEstoqueItemNaoFornecido::uNaoFornecida, "uNaoFornecida");
            break;
        case E::teSolicApropCredPres:
            LerLista(no, "gCredPres", d.gCredPres, [&](const TFdkXmlNode& n, auto& item) {
                item.vBC = Dbl(n, "vBC");
                // The IBS and CBS groups have the same layout, so one reader fills either; an
                // absent group leaves its target as it was.
                auto lerGrupo = [&](const char* nome, TgIBSgCBS& g) {
                    const TFdkXmlNode* gn = Filho(n, nome);
                    if (!gn) return;
                    const int codigo = static_cast<int>(Int(*gn, "cCredPres"));
                    // The number is cast straight to the enum, so it must lie between 0 and the
                    // count of values minus 1. Anything outside leaves cCredPres unchanged and
                    // raises no error.
                    if (codigo >= 0 &&
                        codigo < static_cast<int>(dfe::TamanhoEnum<dfe::TcCredPres>()))
                        g.cCredPres = static_cast<dfe::TcCredPres>(codigo);
                    g.pCredPres = Dbl(*gn, "pCredPres");
                    g.vCredPres = Dbl(*gn, "vCredPres");
                };
                lerGrupo("gIBS", item.gIBS);
                lerGrupo("gCBS", item.gCBS);
            });
            break;
        case E::teDestItemConsPessoal:
            LerItensComEstoque(no, "gConsumo", d.gConsumo, &TgControleEstoque::qConsumo, "qConsumo",
                               &TgControleEstoque::uConsumo, "uConsumo",
                               [](const TFdkXmlNode& n, const TFdkXmlNode*, auto& item) {
                                   // Unlike the item's own nItem, which is an attribute, the
                                   // referenced document gives its item number as a child element.
                                   const TFdkXmlNode* r = Filho(n, "DFeReferenciado");
                                   if (!r) return;
                                   item.DFeReferenciado.nItem = static_cast<int>(Int(*r, "nItem"));
                                   item.DFeReferenciado.chaveAcesso = Txt(*r, "chaveAcesso");
                               });
            break;
        case E::tePerecPerdaRouboFurtoTranspContratAqu:
            LerItensComEstoque(no, "gPerecimento", d.gPerecimento,
                               &TgControleEstoquePerecimento::qPerecimento, "qPerecimento",
                               &TgControleEstoquePerecimento::uPerecimento, "uPerecimento");
            break;
        case E::teImobilizacaoItem:
            LerItensComEstoque(no, "gImobilizacao", d.gImobilizacao,
                               &TgControleEstoqueImobilizacao::qImobilizado, "qImobilizado",
                               &TgControleEstoqueImobilizacao::uImobilizado, "uImobilizado");
            break;
        case E::teSolicApropCredCombustivel:
            LerItensComEstoque(no, "gConsumoComb", d.gConsumoComb, &TgControleEstoqueComb::qComb,
                               "qComb", &TgControleEstoqueComb::uComb, "uComb");
            break;
        case E::teSolicApropCredBensServicos:
            LerLista(no, "gCredito", d.gCredito, [&](const TFdkXmlNode& n, auto& item) {
                item.vCredIBS = Dbl(n, "vCredIBS");
                item.vCredCBS = Dbl(n, "vCredCBS");
            });
            break;
        case E::teAceiteDebitoApuracaoNotaCredito:
        case E::teManifPedTransfCredIBSSucessao:
        case E::teManifPedTransfCredCBSSucessao:
            // An answer of accept or refuse is required for these events: the converter throws on
            // an empty text, so a missing tag makes the whole read fail.
            d.SetindAceitacao(dfe::StrToIndAceitacao(Txt(no, "indAceitacao")));
            break;
        case E::teAtualizacaoDataPrevisaoEntrega:
            d.dPrevEntrega = DataHora(no, "dPrevEntrega", TFdkTipoCampo::tcDat);
            break;
        // The other event types have no groups of their own here; what they carry was read above
        // the switch.
        default:
            break;
    }
}

}  // namespace nfe

// infDoc with the documents carried, and the groups after it: insurance,
// predominant product, totals, seals, authorised readers, additional
// information, technical responsible and the authority's protocol.
#include <cstdio>

#include "dfe/campo_util.h"
#include "dfe/chave_acesso.h"
#include "dfe/conversao_dfe_antigo.h"
#include "dfe/utilidades_dfe.h"
#include "mdfe/model/mdfe_xml_writer.h"
#include "platform/util/data_hora.h"

namespace mdfe {

using T = dfe::TFdkTipoCampo;
using dfe::campo::Digitos;
using dfe::campo::Trim;

// Builds the documents carried by a manifest, nested as unloading municipality, document,
// transport unit, cargo unit and seal, and then the separate groups for insurance, main product,
// totals, seals, readers, notes, technical contact and protocol. The methods read the model and
// hand back detached nodes that the caller attaches by move, except Gerar_Chave, which appends to
// the node it is given. Lists are appended whole and then compared with their limit, so 1001
// municipalities are all written and the check receives 1001 against 1000. VersaoDF and the Ide
// fields decide which branches appear, and the hash in infRespTec needs ChaveMDFe to be computed
// beforehand.
TMDFeXmlWriter::Elemento TMDFeXmlWriter::Gerar_InfDoc() {
    const auto& lista = MDFe.infDoc.infMunDescarga;
    Elemento e = CreateElement("infDoc");
    for (const auto& mun : lista) e->AppendChild(Gerar_infMunDescarga(mun));
    AlertaOcorrencias("#045", "infMunDescarga", lista.Count(), 1000);
    return e;
}

// Writes the municipality first and its documents after it, since the order of the AppendChild
// calls is the order of the elements in the XML. Which document lists are read depends on three
// fields of Ide: indCarregaPosterior, tpEmit and modal.
TMDFeXmlWriter::Elemento TMDFeXmlWriter::Gerar_infMunDescarga(
    const TinfMunDescargaCollectionItem& mun) {
    const TIde& ide = MDFe.Ide;
    Elemento e = CreateElement("infMunDescarga");
    e->AppendChild(AddNode(T::tcInt, "#046", "cMunDescarga", 7, 7, 1, mun.cMunDescarga,
                           "Código IBGE do município"));
    // The length bounds of the node cannot tell whether seven digits name a real municipality, so
    // the code is checked separately. A failed check adds an alert and leaves the element in
    // place.
    if (!dfe::ValidarMunicipio(mun.cMunDescarga))
        wAlerta("#045", "cMunDescarga", "Código IBGE do município", kConteudoInvalido);
    e->AppendChild(
        AddNode(T::tcStr, "#046", "xMunDescarga", 2, 60, 1, mun.xMunDescarga, "Nome do município"));

    // Loading afterwards lists no documents; the issuer type decides which.
    const bool documentos = ide.indCarregaPosterior == TIndicador::tiNao;
    const bool transportadora = ide.tpEmit == TTpEmitenteMDFe::teTransportadora;
    // The lambda is generic because each document kind has its own collection and item type; gerar
    // is a pointer to the member function that turns one item into an element. The limit applies
    // per municipality, since the lambda counts the list of this mun alone.
    auto lista = [&](const auto& itens, const char* tag, int maximo, auto gerar) {
        for (const auto& d : itens) e->AppendChild((this->*gerar)(d));
        AlertaOcorrencias("#048", tag, itens.Count(), maximo);
    };
    // A carrier lists transport documents, keyed infCTe before paper infCT. Any infNFe or infNF
    // items in the model are then passed over without an alert.
    if (documentos && transportadora) {
        lista(mun.infCTe, "infCTe", 20000, &TMDFeXmlWriter::Gerar_infCTe);
        lista(mun.infCT, "infCT", 10000, &TMDFeXmlWriter::Gerar_infCT);
    }
    // Every issuer type other than teTransportadora lands here, teTranspCargaPropria included, and
    // lists invoices instead of transport documents.
    if (documentos && !transportadora) {
        lista(mun.infNFe, "infNFe", 20000, &TMDFeXmlWriter::Gerar_infNFe);
        lista(mun.infNF, "infNF", 10000, &TMDFeXmlWriter::Gerar_infNF);
    }
    // Carried manifests depend on the waterway modal alone, so they are written even when loading
    // afterwards has suppressed the other documents.
    if (ide.modal == TModalMDFe::moAquaviario)
        lista(mun.infMDFeTransp, "infMDFeTransp", 20000, &TMDFeXmlWriter::Gerar_infMDFeTransp);
    return e;
}

// Shared start of the infCTe, infNFe and infMDFeTransp elements. It appends directly to e, so
// callers must run it before adding units or dangerous goods, which come later in the element.
// SegCodBarra is a pointer so that null can mean that the kind has no such element, while an empty
// string is still passed on as an optional value.
void TMDFeXmlWriter::Gerar_Chave(dfe::TFdkXmlNode& e, const char* TAG, const std::string& chave,
                                 const char* descricao, const std::string* SegCodBarra,
                                 const std::string& indReentrega) {
    // The key is reduced to its digits once, and the same text is both written and validated, so a
    // key stored with a prefix or separators is judged by what reaches the XML.
    const std::string digitos = Digitos(chave);
    e.AppendChild(AddNode(T::tcEsp, "#049", TAG, 44, 44, 1, digitos, descricao));
    // An empty key is left to the mandatory 44-character rule of the node above; validating it
    // here too would report the same gap as invalid content.
    if (!digitos.empty() && !dfe::ValidarChave(digitos))
        wAlerta("#049", TAG, descricao, kConteudoInvalido);
    if (SegCodBarra)
        e.AppendChild(AddNode(T::tcStr, "#050", "SegCodBarra", 36, 36, 0, *SegCodBarra,
                              "Segundo código de barras"));
    if (Layout300())
        e.AppendChild(AddNode(T::tcStr, "#050", "indReentrega", 1, 1, 0, indReentrega,
                              "Indicador de reentrega"));
}

// The units come right after the key in both layouts. The groups below the early return belong to
// layout 3.00, so a 1.00 manifest drops them from the output even when the model has them filled.
TMDFeXmlWriter::Elemento TMDFeXmlWriter::Gerar_infCTe(const TinfCTeCollectionItem& d) {
    Elemento e = CreateElement("infCTe");
    Gerar_Chave(*e, "chCTe", d.chCTe, "Chave de acesso do CT-e referenciado", &d.SegCodBarra,
                d.indReentrega);
    Anexar(*e, Gerar_infUnidTransp(d.infUnidTransp));
    if (!Layout300()) return e;
    Anexar(*e, Gerar_peri(d.peri));
    const TinfEntregaParcial& parcial = d.infEntregaParcial;
    // Partial delivery is limited to the air modal. One non-zero quantity is enough to write both
    // fields: qtdTotal 10 with qtdParcial 0 gives a group holding 10 and 0, while two zeros count
    // as not informed.
    if (MDFe.Ide.modal == TModalMDFe::moAereo &&
        (parcial.qtdTotal != 0 || parcial.qtdParcial != 0)) {
        Elemento g = CreateElement("infEntregaParcial");
        g->AppendChild(
            AddNode(T::tcDe4, "#97", "qtdTotal", 1, 15, 1, parcial.qtdTotal, "Quantidade Total"));
        g->AppendChild(AddNode(T::tcDe4, "#98", "qtdParcial", 1, 15, 1, parcial.qtdParcial,
                               "Quantidade Parcial"));
        e->AppendChild(std::move(g));
    }
    // The element is a flag whose presence carries the meaning: yes is written as "1", and any
    // other value leaves it out.
    if (d.indPrestacaoParcial == dfe::TIndicadorEx::tieSim)
        e->AppendChild(AddNode(T::tcStr, "#", "indPrestacaoParcial", 1, 1, 1, "1", ""));
    // These invoice keys do not pass through Gerar_Chave, so they are written as stored and the
    // model has to hold the 44 digits without separators.
    for (const auto& n : d.infNFePrestParcial) {
        Elemento g = CreateElement("infNFePrestParcial");
        g->AppendChild(AddNode(T::tcStr, "#060", "chNFe", 44, 44, 1, n.chNFe, "Chave do DFe"));
        e->AppendChild(std::move(g));
    }
    AlertaOcorrencias("#059", "infNFePrestParcial", d.infNFePrestParcial.Count(), 990);
    return e;
}

// A paper transport document has no access key, so it is identified by number, series, subseries
// and issue date. There is no layout branch here, and neither re-delivery nor dangerous goods are
// written for it.
TMDFeXmlWriter::Elemento TMDFeXmlWriter::Gerar_infCT(const TinfCTCollectionItem& d) {
    Elemento e = CreateElement("infCT");
    e->AppendChild(AddNode(T::tcStr, "#052", "nCT", 1, 20, 1, d.nCT, "Número do CT"));
    e->AppendChild(
        AddNode(T::tcInt, "#053", "serie", 1, 3, 1, d.serie, "Série do Documento Fiscal"));
    e->AppendChild(AddNode(T::tcInt, "#054", "subser", 1, 2, 1, d.subser, "Subsérie do CT"));
    e->AppendChild(AddNode(T::tcDat, "#055", "dEmi", 10, 10, 1, d.dEmi, "Data de emissão"));
    e->AppendChild(AddNode(T::tcDe2, "#056", "vCarga", 1, 15, 1, d.vCarga, "Valor do documento"));
    Anexar(*e, Gerar_infUnidTransp(d.infUnidTransp));
    return e;
}

// Same shape as infCTe up to the dangerous goods, but without the partial delivery and partial
// service groups.
TMDFeXmlWriter::Elemento TMDFeXmlWriter::Gerar_infNFe(const TinfNFeCollectionItem& d) {
    Elemento e = CreateElement("infNFe");
    Gerar_Chave(*e, "chNFe", d.chNFe, "Chave de acesso das NF-e referenciadas", &d.SegCodBarra,
                d.indReentrega);
    Anexar(*e, Gerar_infUnidTransp(d.infUnidTransp));
    if (Layout300()) Anexar(*e, Gerar_peri(d.peri));
    return e;
}

// Paper invoice, identified by the issuer's CNPJ and state together with number, series and date,
// because there is no key to derive them from.
TMDFeXmlWriter::Elemento TMDFeXmlWriter::Gerar_infNF(const TinfNFCollectionItem& d) {
    Elemento e = CreateElement("infNF");
    e->AppendChild(AddNode(T::tcStr, "#061", "CNPJ", 14, 14, 1, d.CNPJ, "CNPJ(MF)"));
    e->AppendChild(AddNode(T::tcStr, "#062", "UF", 2, 2, 1, d.UF, "Sigla da UF"));
    // The number is numeric in the model but goes out as text. A zero therefore becomes "0", which
    // satisfies the minimum length of 1 and is not seen as a missing value.
    e->AppendChild(AddNode(T::tcStr, "#063", "nNF", 1, 20, 1, std::to_string(d.nNF),
                           "Numero do Documento Fiscal"));
    e->AppendChild(
        AddNode(T::tcInt, "#064", "serie", 1, 3, 1, d.serie, "Série do Documento Fiscal"));
    e->AppendChild(AddNode(T::tcDat, "#065", "dEmi", 10, 10, 1, d.dEmi, "Data de emissão"));
    e->AppendChild(AddNode(T::tcDe2, "#066", "vNF", 1, 15, 1, d.vNF, "Valor do documento"));
    e->AppendChild(AddNode(T::tcInt, "#067", "PIN", 2, 9, 0, d.PIN, "PIN SUFRAMA"));
    Anexar(*e, Gerar_infUnidTransp(d.infUnidTransp));
    return e;
}

// Passes null for SegCodBarra because a carried manifest has no second bar code; the rest follows
// the infNFe pattern.
TMDFeXmlWriter::Elemento TMDFeXmlWriter::Gerar_infMDFeTransp(
    const TinfMDFeTranspCollectionItem& d) {
    Elemento e = CreateElement("infMDFeTransp");
    Gerar_Chave(*e, "chMDFe", d.chMDFe, "Chave de acesso das NF-e referenciadas", nullptr,
                d.indReentrega);
    Anexar(*e, Gerar_infUnidTransp(d.infUnidTransp));
    if (Layout300()) Anexar(*e, Gerar_peri(d.peri));
    return e;
}

// The same transport and cargo units under each of the five document kinds.
TMDFeXmlWriter::Elementos TMDFeXmlWriter::Gerar_infUnidTransp(
    const TinfUnidTranspCTeCollection& lista) {
    // The elements are collected in a vector because the caller's parent node is not known here;
    // Anexar moves them into it afterwards.
    Elementos r;
    for (const auto& u : lista) {
        Elemento e = CreateElement("infUnidTransp");
        e->AppendChild(AddNode(T::tcStr, "#052", "tpUnidTransp", 1, 1, 1,
                               dfe::UnidTranspToStr(u.tpUnidTransp),
                               "Tipo de Unidade de Transporte"));
        e->AppendChild(AddNode(T::tcStr, "#053", "idUnidTransp", 1, 20, 1, u.idUnidTransp,
                               "Identificação da Unidade de Transporte"));
        Anexar(*e, Gerar_lacres(u.lacUnidTransp, "lacUnidTransp", "#054", "#055"));
        // Cargo units sit between the seals and the prorated quantity of their transport unit.
        // Each one repeats the same pattern of type, identification, seals and quantity.
        for (const auto& c : u.infUnidCarga) {
            Elemento g = CreateElement("infUnidCarga");
            g->AppendChild(AddNode(T::tcStr, "#057", "tpUnidCarga", 1, 1, 1,
                                   dfe::UnidCargaToStr(c.tpUnidCarga), "Tipo de Unidade de Carga"));
            g->AppendChild(AddNode(T::tcStr, "#058", "idUnidCarga", 1, 20, 1, c.idUnidCarga,
                                   "Identificação da Unidade de Carga"));
            Anexar(*g, Gerar_lacres(c.lacUnidCarga, "lacUnidCarga", "#059", "#060"));
            g->AppendChild(
                AddNode(T::tcDe2, "#061", "qtdRat", 1, 5, 1, c.qtdRat, "Quantidade Rateada"));
            e->AppendChild(std::move(g));
        }
        // Checked inside the loop because the limit of 990 counts the cargo units of one transport
        // unit, not those of the whole document. Two units with 600 each raise nothing.
        AlertaOcorrencias("#056", "infUnidCarga", u.infUnidCarga.Count(), 990);
        // The prorated quantity is optional for the transport unit, whereas the cargo unit above
        // has it as mandatory.
        e->AppendChild(
            AddNode(T::tcDe2, "#062", "qtdRat", 1, 5, 0, u.qtdRat, "Quantidade Rateada"));
        r.push_back(std::move(e));
    }
    AlertaOcorrencias("#89", "infUnidTransp", lista.Count(), 990);
    return r;
}

// Dangerous goods of one document. Only nONU and qTotProd are mandatory; the quantities are text
// in the model, so no number formatting is applied to them. Callers are responsible for leaving
// the group out of layout 1.00.
TMDFeXmlWriter::Elementos TMDFeXmlWriter::Gerar_peri(const TPeriCTeCollection& lista) {
    Elementos r;
    for (const auto& p : lista) {
        Elemento e = CreateElement("peri");
        e->AppendChild(AddNode(T::tcStr, "#90", "nONU", 1, 15, 1, p.nONU, "Número ONU/UN"));
        e->AppendChild(AddNode(T::tcStr, "#91", "xNomeAE", 1, 150, 0, p.xNomeAE,
                               "Nome apropriado para embarque do produto"));
        e->AppendChild(AddNode(T::tcStr, "#92", "xClaRisco", 1, 40, 0, p.xClaRisco,
                               "Classe e Risco secundário"));
        e->AppendChild(AddNode(T::tcStr, "#93", "grEmb", 1, 6, 0, p.grEmb, "Grupo de Embalagem"));
        e->AppendChild(AddNode(T::tcStr, "#94", "qTotProd", 1, 20, 1, p.qTotProd,
                               "Quantidade total por produto"));
        e->AppendChild(AddNode(T::tcStr, "#95", "qVolTipo", 1, 60, 0, p.qVolTipo,
                               "Quantidade e tipo de volumes"));
        r.push_back(std::move(e));
    }
    AlertaOcorrencias("#89", "peri", lista.Count(), 990);
    return r;
}

// One routine serves seals in several places, which is why the tag and both alert codes are
// parameters: idLista labels the overflow of the list and idItem labels a bad nLacre. An empty
// list gives an empty vector, so no element appears.
TMDFeXmlWriter::Elementos TMDFeXmlWriter::Gerar_lacres(const TlacresCollection& lista,
                                                       const char* tag, const char* idLista,
                                                       const char* idItem, int maxLacre) {
    Elementos r;
    for (const auto& l : lista) {
        Elemento e = CreateElement(tag);
        e->AppendChild(
            AddNode(T::tcStr, idItem, "nLacre", 1, maxLacre, 1, l.nLacre, "Número dos Lacres"));
        r.push_back(std::move(e));
    }
    AlertaOcorrencias(idLista, tag, lista.Count(), 990);
    return r;
}

// Writes one seg per policy in the order responsible party, insurer, policy number, endorsements.
// The issuer type is read once because it applies to every policy of the manifest.
TMDFeXmlWriter::Elementos TMDFeXmlWriter::Gerar_Seg() {
    Elementos r;
    const TTpEmitenteMDFe tpEmit = MDFe.Ide.tpEmit;
    for (const auto& s : MDFe.seg) {
        Elemento e = CreateElement("seg");
        Elemento resp = CreateElement("infResp");
        resp->AppendChild(AddNode(T::tcStr, "#120", "respSeg", 1, 1, 1,
                                  RspSeguroMDFeToStr(s.respSeg), "Responsável pelo Seguro"));
        // The document of the responsible party is needed when the service taker answers for the
        // insurance; for any other value respSeg stands alone and s.CNPJCPF is ignored.
        if (s.respSeg == TRspSegMDFe::rsTomadorServico)
            resp->AppendChild(AddNodeCNPJCPF("#121", "#122", s.CNPJCPF, false));
        e->AppendChild(std::move(resp));
        // An issuer carrying its own cargo may leave the insurer out, so infSeg needs both name
        // and CNPJ there: xSeg filled with an empty CNPJ writes no group. For other issuers the
        // group is written even when blank, so that the mandatory fields are checked.
        if (tpEmit != TTpEmitenteMDFe::teTranspCargaPropria ||
            (!s.xSeg.empty() && !s.CNPJ.empty())) {
            Elemento inf = CreateElement("infSeg");
            inf->AppendChild(
                AddNode(T::tcStr, "#130", "xSeg", 1, 30, 1, s.xSeg, "Nome da Seguradora"));
            inf->AppendChild(AddNodeCNPJCPF("#131", "#132", s.CNPJ));
            e->AppendChild(std::move(inf));
        }
        e->AppendChild(AddNode(T::tcStr, "#126", "nApol", 1, 20, 0, s.nApol, "Número da Apólice"));
        for (const auto& a : s.aver)
            e->AppendChild(
                AddNode(T::tcStr, "#127", "nAver", 1, 40, 0, a.nAver, "Número da Averbação"));
        AlertaOcorrencias("#", "nAver", s.aver.Count(), 990);
        r.push_back(std::move(e));
    }
    AlertaOcorrencias("#118", "seg", MDFe.seg.Count(), 990);
    return r;
}

// The product data comes first, then infLotacao when at least one of the two places has a
// location.
TMDFeXmlWriter::Elemento TMDFeXmlWriter::Gerar_ProdPred() {
    const TprodPred& p = MDFe.prodPred;
    Elemento e = CreateElement("prodPred");
    e->AppendChild(
        AddNode(T::tcStr, "#136", "tpCarga", 2, 2, 1, TCargaToStr(p.tpCarga), "Tipo de Carga"));
    e->AppendChild(
        AddNode(T::tcStr, "#137", "xProd", 1, 120, 1, p.xProd, "Descrição do Produto ou Serviço"));
    e->AppendChild(AddNode(T::tcStr, "#138", "cEAN", 0, 14, 0, p.cEAN, "Código de Barra do Item"));
    e->AppendChild(AddNode(T::tcStr, "#139", "NCM", 2, 8, 0, p.NCM, "Código NCM"));
    // Must agree with the branches of Gerar_infLocal: a place counts as filled exactly when that
    // method would write something. Latitude 0 with longitude -50 is a location, but 0 and 0
    // cannot be told from a place that was not informed.
    auto preenchido = [](const TinfLocal& l) {
        return l.CEP > 0 || l.latitude != 0 || l.longitude != 0;
    };
    // Both places are written as soon as one is filled. With a loading CEP and nothing for
    // unloading, infLocalDescarrega goes out as an element without children.
    if (preenchido(p.infLocalCarrega) || preenchido(p.infLocalDescarrega)) {
        Elemento lot = CreateElement("infLotacao");
        lot->AppendChild(Gerar_infLocal("infLocalCarrega", p.infLocalCarrega));
        lot->AppendChild(Gerar_infLocal("infLocalDescarrega", p.infLocalDescarrega));
        e->AppendChild(std::move(lot));
    }
    return e;
}

TMDFeXmlWriter::Elemento TMDFeXmlWriter::Gerar_infLocal(const char* tag, const TinfLocal& l) {
    Elemento e = CreateElement(tag);
    // The postal code wins over the coordinates. A place with CEP 30130000 and a latitude writes
    // CEP alone, so the two forms do not appear together.
    if (l.CEP >= 1) {
        e->AppendChild(AddNode(T::tcInt, "#141", "CEP", 8, 8, 1, l.CEP, "CEP"));
    } else if (l.latitude != 0 || l.longitude != 0) {
        e->AppendChild(AddNode(T::tcDe6, "#142", "latitude", 1, 10, 1, l.latitude, "Latitude"));
        e->AppendChild(AddNode(T::tcDe6, "#143", "longitude", 1, 11, 1, l.longitude, "Longitude"));
    }
    return e;
}

// The counters are copied from MDFe.tot and not counted from infDoc, so whoever fills the model
// must keep them in step with the document lists. Counters are optional, while value, unit and
// weight are mandatory.
TMDFeXmlWriter::Elemento TMDFeXmlWriter::Gerar_Total() {
    const Ttot& t = MDFe.tot;
    Elemento e = CreateElement("tot");
    e->AppendChild(AddNode(T::tcInt, "#069", "qCTe", 1, 6, 0, t.qCTe,
                           "Quantidade total de CTe relacionados no Manifesto"));
    e->AppendChild(AddNode(T::tcInt, "#070", "qCT", 1, 4, 0, t.qCT,
                           "Quantidade total de CT relacionados no Manifesto"));
    e->AppendChild(AddNode(T::tcInt, "#071", "qNFe", 1, 6, 0, t.qNFe,
                           "Quantidade total de NFe relacionados no Manifesto"));
    e->AppendChild(AddNode(T::tcInt, "#072", "qNF", 1, 4, 0, t.qNF,
                           "Quantidade total de NF relacionados no Manifesto"));
    e->AppendChild(AddNode(T::tcInt, "#073", "qMDFe", 1, 6, 0, t.qMDFe,
                           "Quantidade total de NF relacionados no Manifesto"));
    e->AppendChild(AddNode(T::tcDe2, "#074", "vCarga", 1, 15, 1, t.vCarga, "Valor do documento"));
    e->AppendChild(AddNode(T::tcStr, "#075", "cUnid", 2, 2, 1, dfe::UnidMedToStr(t.cUnid),
                           "Código da unidade de medida"));
    e->AppendChild(AddNode(T::tcDe4, "#076", "qCarga", 1, 15, 1, t.qCarga,
                           "Peso Bruto Total da Carga / Mercadoria Transportada"));
    return e;
}

// Each authorised reader gets its own autXML element holding a CNPJ or a CPF. The limit is 10 per
// manifest.
TMDFeXmlWriter::Elementos TMDFeXmlWriter::Gerar_autXML() {
    Elementos r;
    for (const auto& a : MDFe.autXML) {
        Elemento e = CreateElement("autXML");
        e->AppendChild(AddNodeCNPJCPF("#305", "#306", a.CNPJCPF));
        r.push_back(std::move(e));
    }
    AlertaOcorrencias("#304", "autXML", MDFe.autXML.Count(), 10);
    return r;
}

// Both texts are optional and nothing here tests them, so the infAdic element is created even when
// they are empty; the decision to call this method belongs to the caller.
TMDFeXmlWriter::Elemento TMDFeXmlWriter::Gerar_InfAdic() {
    Elemento e = CreateElement("infAdic");
    e->AppendChild(AddNode(T::tcStr, "#308", "infAdFisco", 1, 2000, 0, MDFe.infAdic.infAdFisco,
                           "Informações adicionais de interesse do Fisco"));
    e->AppendChild(AddNode(T::tcStr, "#309", "infCpl", 1, 5000, 0, MDFe.infAdic.infCpl,
                           "Informações complementares de interesse do Contribuinte"));
    return e;
}

// The contact data comes from the model, but the security code comes from the writer's own IdCSRT
// and CSRT, which must be set before the document is generated.
TMDFeXmlWriter::Elemento TMDFeXmlWriter::Gerar_InfRespTec() {
    const TinfRespTec& r = MDFe.infRespTec;
    Elemento e = CreateElement("infRespTec");
    e->AppendChild(AddNodeCNPJ("#311", r.CNPJ, 1058, true));
    e->AppendChild(AddNode(T::tcStr, "#312", "xContato", 2, 60, 1, r.xContato,
                           "Nome da pessoa a ser contatada"));
    e->AppendChild(AddNode(T::tcStr, "#313", "email", 6, 60, 1, r.email, "Endereço de E-mail"));
    e->AppendChild(AddNode(T::tcStr, "#314", "fone", 7, 12, 1, r.fone, "Telefone"));
    // Identifier and hash go together: an IdCSRT of 1 with an empty CSRT writes neither. The hash
    // takes in ChaveMDFe, so the key of the current manifest must be in place by now; a key left
    // from an earlier document would give a hash that does not match.
    if (IdCSRT != 0 && !CSRT.empty()) {
        e->AppendChild(AddNode(T::tcInt, "#315", "idCSRT", 3, 3, 1, IdCSRT,
                               "Identificador do código de segurança do responsável técnico"));
        e->AppendChild(AddNode(T::tcStr, "#316", "hashCSRT", 28, 28, 1,
                               dfe::CalcularHashCSRT(CSRT, ChaveMDFe),
                               "Hash do token do código de segurança do responsável técnico"));
    }
    return e;
}

// Copies the authority's answer from procMDFe. It builds the nodes directly and not through
// AddNode, so no length rules or alerts apply to these values.
TMDFeXmlWriter::Elemento TMDFeXmlWriter::Gerar_ProtMDFe() {
    const TProcDFe& p = MDFe.procMDFe;
    Elemento e = CreateElement("protMDFe");
    e->SetAttribute("versao", VersaoTexto(MDFe.infMDFe.versao));
    // inf is a plain pointer to a node owned by e. It stays valid when e is returned, because
    // moving the unique_ptr does not move the node itself.
    dfe::TFdkXmlNode* inf = e->AddChild("infProt");
    // An empty value still creates the element, just without content, so the protocol keeps the
    // same set of children whatever the model holds.
    auto texto = [&](const char* nome, const std::string& valor) {
        dfe::TFdkXmlNode* n = inf->AppendChild(CreateElement(nome));
        if (!valor.empty()) n->SetContent(valor);
    };
    texto("tpAmb", dfe::TpAmbToStr(p.tpAmb));
    texto("verAplic", p.verAplic);
    texto("chMDFe", p.chDFe);
    // The offset follows the state in Ide.cUF, and it is written whichever layout is chosen,
    // unlike the dates that go through NoDataHora.
    texto("dhRecbto", FusoHorario.DataHoraComFuso(p.dhRecbto, dfe::CUFtoUF(MDFe.Ide.cUF)));
    texto("nProt", p.nProt);
    texto("digVal", p.digVal);
    texto("cStat", std::to_string(p.cStat));
    texto("xMotivo", p.xMotivo);
    return e;
}

}  // namespace mdfe

/*
 * Reads the three shapes in which an event can arrive: the processed event, the bare answer and
 * the bare request. LerXml picks the path by the local name of the root, then LerInfEvento fills
 * the request side and LerRegistros appends the authority's registrations. The event type decides
 * which detail group is read, so it has to be converted before the detail. Collections are
 * appended to and never cleared here, and a tpAmb that cannot be converted ends the whole read.
 */
#include "mdfe/issuing/events/ret_evento_mdfe.h"

#include <exception>

#include "dfe/conversao_dfe_antigo.h"
#include "mdfe/issuing/events/leitura_mdfe.h"

namespace mdfe {

using dfe::TFdkXmlNode;
using namespace leitura;
using E = TFdkTipoEvento;

namespace {

// Names the element inside detEvento that holds the fields of a type. nullptr means that the
// detail of the type is not read. The same seven pairs stand in SchemaDoEvento on the sending
// side, so a new event type has to be added in both places.
const char* GrupoLido(E tipo) {
    switch (tipo) {
        case E::teCancelamento:
            return "evCancMDFe";
        case E::teEncerramento:
            return "evEncMDFe";
        case E::teInclusaoCondutor:
            return "evIncCondutorMDFe";
        case E::teInclusaoDFe:
            return "evIncDFeMDFe";
        case E::tePagamentoOperacao:
            return "evPagtoOperMDFe";
        case E::teConfirmaServMDFe:
            return "evConfirmaServMDFe";
        case E::teAlteracaoPagtoServMDFe:
            return "evAlteracaoPagtoServMDFe";
        default:
            return nullptr;
    }
}

void LerPagamento(const TFdkXmlNode& n, TinfPagCollectionItem& p) {
    // Receives the success flag of each conversion and is not looked at afterwards, so an unknown
    // code does not stop the read.
    bool ok = false;
    p.xNome = Txt(n, "xNome");
    p.idEstrangeiro = Txt(n, "idEstrangeiro");
    p.CNPJCPF = Txt(n, "CNPJ");
    // The document is either a CNPJ or a CPF; both end up in the one field, with CNPJ tried first.
    if (p.CNPJCPF.empty()) p.CNPJCPF = Txt(n, "CPF");
    p.vContrato = Dbl(n, "vContrato");
    p.indPag = StrToTIndPag(ok, Txt(n, "indPag"));
    p.vAdiant = Dbl(n, "vAdiant");
    // Converted only when present, so that a payment without the element keeps the default of the
    // field.
    if (const std::string a = Txt(n, "indAntecipaAdiant"); !a.empty())
        p.indAntecipaAdiant = dfe::StrToTIndicador(ok, a);
    p.tpAntecip = StrTotpAntecip(ok, Txt(n, "tpAntecip"));
    for (const TFdkXmlNode* c : n.Childrens().FindAllAnyNs("Comp")) {
        TCompCollectionItem& comp = p.Comp.New();
        comp.tpComp = StrToTComp(ok, Txt(*c, "tpComp"));
        comp.vComp = Dbl(*c, "vComp");
        comp.xComp = Txt(*c, "xComp");
    }
    // Instalments are read only for a payment by term, so indPag must already be set. For other
    // payments infPrazo elements in the text are passed over.
    if (p.indPag == TIndPag::ipPrazo)
        for (const TFdkXmlNode* pr : n.Childrens().FindAllAnyNs("infPrazo")) {
            TInfPrazoCollectionItem& prazo = p.infPrazo.New();
            prazo.nParcela = Int(*pr, "nParcela");
            prazo.dVenc = Data(*pr, "dVenc", dfe::TFdkTipoCampo::tcDat);
            prazo.vParcela = Dbl(*pr, "vParcela");
        }
    if (const TFdkXmlNode* b = Filho(n, "infBanc")) {
        p.infBanc.PIX = Txt(*b, "PIX");
        p.infBanc.CNPJIPEF = Txt(*b, "CNPJIPEF");
        p.infBanc.codBanco = Txt(*b, "codBanco");
        p.infBanc.codAgencia = Txt(*b, "codAgencia");
    }
}

}  // namespace

bool TRetEventoMDFe::LerXml() {
    if (XmlRetorno.empty()) return false;
    try {
        dfe::TFdkXmlDocument doc;
        doc.LoadFromXml(XmlRetorno);
        const TFdkXmlNode* raiz = doc.Root();
        // A document without root, like a root with an unknown name, gives true with nothing
        // filled.
        if (!raiz) return true;
        const std::string nome = raiz->LocalName();
        if (nome == "procEventoMDFe") {
            versao = Atributo(*raiz, "versao");
            const TFdkXmlNode* ev = Filho(*raiz, "eventoMDFe");
            if (!ev) ev = Filho(*raiz, "evento");
            if (!ev) return false;
            if (const TFdkXmlNode* inf = Filho(*ev, "infEvento")) LerInfEvento(*inf);
            dfe::LerSignature(Filho(*ev, "Signature"), signature);
            // The registrations are optional: a processed event without them still reads as true,
            // but cStat and xMotivo then keep their earlier values.
            if (const TFdkXmlNode* ret = Filho(*raiz, "retEventoMDFe")) LerRegistros(*ret);
        } else if (nome == "retEventoMDFe") {
            LerRegistros(*raiz);
        } else if (nome == "eventoMDFe" || nome == "evento") {
            if (const TFdkXmlNode* inf = Filho(*raiz, "infEvento")) LerInfEvento(*inf);
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Fills InfEvento from the request's infEvento. Fields common to all types come first, then the
// group of the type. Without detEvento, or for a type without a group, the method returns early
// and detEvento keeps its earlier content.
void TRetEventoMDFe::LerInfEvento(const TFdkXmlNode& no) {
    bool ok = false;
    TInfEvento& e = InfEvento;
    e.Id = Atributo(no, "Id");
    e.cOrgao = Int(no, "cOrgao");
    e.tpAmb = Ambiente(no);
    e.CNPJCPF = Txt(no, "CNPJ");
    if (e.CNPJCPF.empty()) e.CNPJCPF = Txt(no, "CPF");
    e.chMDFe = Txt(no, "chMDFe");
    e.dhEvento = Data(no, "dhEvento");
    e.tpEvento = StrToTpEventoMDFe(ok, Txt(no, "tpEvento"));
    e.nSeqEvento = Int(no, "nSeqEvento");
    e.versaoEvento = Txt(no, "verEvento");
    const TFdkXmlNode* det = Filho(no, "detEvento");
    if (!det) return;
    // The attribute replaces verEvento even when it is empty, so the value read above lasts only
    // when there is no detEvento.
    e.versaoEvento = Atributo(*det, "versaoEvento");
    const char* grupo = GrupoLido(e.tpEvento);
    const TFdkXmlNode* g = grupo ? Filho(*det, grupo) : nullptr;
    if (!g) return;
    TDetEvento& d = e.detEvento;
    // One pass reads the fields of all types. A group holds only its own fields, and the rest come
    // out as empty text, 0 or the zero date.
    d.descEvento = Txt(*g, "descEvento");
    d.nProt = Txt(*g, "nProt");
    d.dtEnc = Data(*g, "dtEnc", dfe::TFdkTipoCampo::tcDat);
    d.cUF = Int(*g, "cUF");
    d.cMun = Int(*g, "cMun");
    d.xJust = Txt(*g, "xJust");
    if (const TFdkXmlNode* c = Filho(*g, "condutor")) {
        d.xNome = Txt(*c, "xNome");
        d.CPF = Txt(*c, "CPF");
    }
    // Only the exact text "1" sets the flag; anything else, or a missing element, leaves it as it
    // was.
    if (Txt(*g, "indEncPorTerceiro") == "1") d.indEncPorTerceiro = TIndicador::tiSim;
    d.cMunCarrega = Int(*g, "cMunCarrega");
    d.xMunCarrega = Txt(*g, "xMunCarrega");
    if (const TFdkXmlNode* v = Filho(*g, "infViagens")) {
        d.infViagens.qtdViagens = Int(*v, "qtdViagens");
        d.infViagens.nroViagem = Int(*v, "nroViagem");
    }
    for (const TFdkXmlNode* n : g->Childrens().FindAllAnyNs("infDoc")) {
        TInfDocCollectionItem& doc = d.infDoc.New();
        doc.cMunDescarga = Int(*n, "cMunDescarga");
        doc.xMunDescarga = Txt(*n, "xMunDescarga");
        doc.chNFe = Txt(*n, "chNFe");
    }
    for (const TFdkXmlNode* n : g->Childrens().FindAllAnyNs("infPag"))
        LerPagamento(*n, d.infPag.New());
}

// Appends one entry per infEvento. The entry is created before its fields are read, so when tpAmb
// throws, a half-filled entry stays at the end of retEvento.
void TRetEventoMDFe::LerRegistros(const TFdkXmlNode& no) {
    bool ok = false;
    for (const TFdkXmlNode* inf : no.Childrens().FindAllAnyNs("infEvento")) {
        TRetInfEvento& r = retEvento.New().RetInfEvento;
        // Kept whole because the sending service later places this text inside the processed
        // event.
        r.XML = inf->OuterXml();
        r.Id = Atributo(*inf, "Id");
        r.tpAmb = Ambiente(*inf);
        r.verAplic = Txt(*inf, "verAplic");
        r.cOrgao = Int(*inf, "cOrgao");
        r.cStat = Int(*inf, "cStat");
        r.xMotivo = Txt(*inf, "xMotivo");
        r.chMDFe = Txt(*inf, "chMDFe");
        r.tpEvento = StrToTpEventoMDFe(ok, Txt(*inf, "tpEvento"));
        r.xEvento = Txt(*inf, "xEvento");
        r.nSeqEvento = Int(*inf, "nSeqEvento");
        r.dhRegEvento = Data(*inf, "dhRegEvento");
        r.nProt = Txt(*inf, "nProt");
        // The totals of the answer are overwritten by each registration, so the last one decides:
        // with cStat 135 followed by 136 the answer ends with 136. An answer without registrations
        // leaves cStat untouched, which is 0 in a fresh reader.
        tpAmb = r.tpAmb;
        cStat = r.cStat;
        xMotivo = r.xMotivo;
    }
}

}  // namespace mdfe

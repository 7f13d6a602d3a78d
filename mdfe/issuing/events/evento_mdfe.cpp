/*
 * Turns the first event of the list into the eventoMDFe request text and loads request or
 * processed-event texts back into the list. GerarXml builds the tree from the outside in: the
 * root, then infEvento with its Id and issuer, then the detail group chosen by event type, with
 * payments built by their own helper. The tree is then flattened into XmlEnvio, the text that gets
 * signed. Versao and the event data must be set before GerarXml, because the date format and the
 * version attributes depend on them. Content problems gather in ListaDeAlertas and do not stop the
 * writing, while reading adds an entry to Evento on every call.
 */
#include "mdfe/issuing/events/evento_mdfe.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "dfe/chave_acesso.h"
#include "dfe/conversao_dfe_antigo.h"
#include "dfe/gerador.h"
#include "mdfe/issuing/events/ret_evento_mdfe.h"
#include "platform/util/digitos.h"

namespace mdfe {

using dfe::TFdkTipoCampo;
using dfe::TFdkXmlNode;
using E = TFdkTipoEvento;

namespace {
// Short names for the field types, so that the long runs of AddNode calls below stay readable.
constexpr TFdkTipoCampo S = TFdkTipoCampo::tcStr;
constexpr TFdkTipoCampo I = TFdkTipoCampo::tcInt;
constexpr TFdkTipoCampo D2 = TFdkTipoCampo::tcDe2;
constexpr TFdkTipoCampo DAT = TFdkTipoCampo::tcDat;

// Names the element that sits inside detEvento. A type outside the list gives nullptr, which
// GerarDetalhe passes on as "no group". A new event type needs an entry here as well as a case in
// GerarDetalhe and in ObterNomeArquivo.
const char* GrupoDoTipo(E tipo) {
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
}  // namespace

TEventoMDFe::TEventoMDFe() = default;

std::unique_ptr<dfe::TFdkXmlWriterOptions> TEventoMDFe::CreateOptions() {
    return std::make_unique<dfe::TFdkXmlWriterOptions>();
}

// The callers run this after the elements were appended, so an excess is reported but nothing is
// cut. The limit itself passes: 990 gives no alert, 991 does.
void TEventoMDFe::AlertaOcorrencias(const std::string& TAG, int quantidade) {
    if (quantidade > 990)
        wAlerta("#1", TAG, "", "Número de ocorrências maior que o máximo permitido - Máximo 990");
}

bool TEventoMDFe::GerarXml() {
    // Alerts, tree and XmlEnvio are all reset, so the same object can generate again without
    // leftovers from the previous run.
    ListaDeAlertas.clear();
    Document->Clear();
    TFdkXmlNode* raiz = Document->SetRootElement(CreateElement("eventoMDFe", kNamespaceMDFe));
    raiz->SetAttribute("versao", Versao);
    // With an empty list the result is a bare eventoMDFe root, and the method still returns true.
    if (Evento.Count() > 0) {
        // Taken by non-const reference because GerarInfEvento stores the computed Id in the event
        // itself, where callers can read it afterwards.
        TInfEventoCollectionItem& item = Evento.Items(0);
        raiz->AppendChild(GerarInfEvento(item.InfEvento));
        // An event not signed yet has an empty URI and gets no signature element. One loaded from
        // a signed text carries its signature along.
        if (!item.signature.URI.empty()) raiz->AppendChild(GerarSignature(item.signature));
    }
    const std::string xml = Document->Xml();
    // Line breaks are dropped from the whole text, including any inside field values such as
    // xJust, so the request is a single line.
    XmlEnvio.clear();
    for (char c : xml)
        if (c != '\r' && c != '\n') XmlEnvio += c;
    return true;
}

// Builds infEvento in the order of the appends below. It changes inf: the Id is always recomputed,
// replacing any Id that was loaded or set before.
TEventoMDFe::NoXml TEventoMDFe::GerarInfEvento(TInfEvento& inf) {
    char seq[16];
    // At least two digits: 1 becomes "01" and 12 stays "12". A sequence of 100 or more takes three
    // digits and lengthens the Id.
    std::snprintf(seq, sizeof seq, "%.2d", inf.nSeqEvento);
    inf.Id = "ID" + inf.getTipoEvento() + platform::SomenteNumeros(inf.chMDFe) + seq;
    // The expected 54 characters are 2 for "ID", 6 for the event type, 44 for the key and 2 for
    // the sequence. Only a shorter Id is reported here, for example one built from a key with
    // missing digits.
    if (inf.Id.size() < 54) wAlerta("HP07", "ID", "", "ID de Evento inválido");

    auto no = CreateElement("infEvento");
    no->SetAttribute("Id", inf.Id);
    no->AppendChild(AddNode(I, "HP08", "cOrgao", 1, 2, 1, inf.getcOrgao()));
    no->AppendChild(AddNode(S, "HP09", "tpAmb", 1, 1, 1, dfe::TpAmbToStr(inf.tpAmb)));

    // The issuer may come with punctuation, so "10.290.739/0001-39" is reduced to 14 digits. When
    // none is given, the one inside the key is used.
    std::string emitente = platform::SomenteNumeros(inf.CNPJCPF);
    if (emitente.empty()) emitente = dfe::ExtrairCNPJCPFChaveAcesso(inf.chMDFe);
    // The series decides how a 14-digit issuer is read. With series 920, "00011144477735" loses
    // its first three characters and becomes the CPF "11144477735". With series 1 the 14 digits
    // stay a CNPJ.
    const int serie = dfe::ExtrairSerieChaveAcesso(inf.chMDFe);
    // Series 910 to 969 are issued by people: the key holds the CPF after three zeros.
    if (emitente.size() == 14 && serie >= 910 && serie <= 969) emitente = emitente.substr(3);
    // The length alone picks the tag. Whatever does not have 14 digits at this point is written as
    // CPF, and a wrong value shows up as an alert.
    if (emitente.size() == 14) {
        no->AppendChild(AddNode(S, "HP10", "CNPJ", 14, 14, 1, emitente, "CNPJ(MF)"));
        if (!dfe::fisAuxiliar::ValidarCNPJ(emitente))
            wAlerta("HP10", "CNPJ", "CNPJ(MF)", "Conteúdo inválido");
    } else {
        no->AppendChild(AddNode(S, "HP11", "CPF", 11, 11, 1, emitente, "CPF"));
        if (!dfe::fisAuxiliar::ValidarCPF(emitente))
            wAlerta("HP11", "CPF", "CPF", "Conteúdo inválido");
    }
    // The key is written as it was given, separators included, while the Id above uses its digits
    // alone. A key with separators therefore yields a good Id but an alert here.
    no->AppendChild(AddNode(S, "HP12", "chMDFe", 44, 44, 1, inf.chMDFe));
    if (!dfe::ValidarChave(inf.chMDFe)) wAlerta("HP12", "chMDFe", "", "Chave de MDF-e inválida");

    // The offset comes from the state of cOrgao, so the same moment can be written with different
    // offsets for different states.
    std::string dh = FusoHorario.DataHoraComFuso(inf.dhEvento, dfe::CUFtoUF(inf.getcOrgao()));
    const bool comFuso = Versao == "3.00";
    // The first 19 characters are the date and time, as in "2026-01-10T09:30:00". Cutting there
    // removes an offset such as "-03:00" for versions other than 3.00.
    if (!comFuso && dh.size() > 19) dh.resize(19);
    no->AppendChild(AddNode(S, "HP13", "dhEvento", 1, comFuso ? 50 : 25, 1, dh));
    no->AppendChild(AddNode(I, "HP14", "tpEvento", 6, 6, 1, inf.getTipoEvento()));
    no->AppendChild(AddNode(I, "HP15", "nSeqEvento", 1, 2, 1, inf.nSeqEvento));

    auto det = CreateElement("detEvento");
    det->SetAttribute("versaoEvento", Versao);
    // A type without a group leaves detEvento with just its version attribute.
    if (auto grupo = GerarDetalhe(inf)) det->AppendChild(std::move(grupo));
    no->AppendChild(std::move(det));
    return no;
}

// Builds the group of the event type: descEvento first, then the fields of that type in the order
// of the appends.
TEventoMDFe::NoXml TEventoMDFe::GerarDetalhe(const TInfEvento& inf) {
    const char* nome = GrupoDoTipo(inf.tpEvento);
    if (!nome) return nullptr;
    const TDetEvento& d = inf.detEvento;
    auto g = CreateElement(nome);
    g->AppendChild(AddNode(S, "EP02", "descEvento", 4, 60, 1, inf.getDescEvento()));
    switch (inf.tpEvento) {
        case E::teCancelamento:
            g->AppendChild(AddNode(S, "EP03", "nProt", 15, 15, 1, d.nProt));
            g->AppendChild(AddNode(S, "EP04", "xJust", 15, 255, 1, d.xJust));
            break;
        case E::teEncerramento:
            g->AppendChild(AddNode(S, "EP03", "nProt", 15, 15, 1, d.nProt));
            g->AppendChild(AddNode(DAT, "EP04", "dtEnc", 10, 10, 1, d.dtEnc));
            g->AppendChild(AddNode(I, "EP05", "cUF", 2, 2, 1, d.cUF));
            g->AppendChild(AddNode(I, "EP06", "cMun", 7, 7, 1, d.cMun));
            // GerarXml passes the first event to this method, so this reads the same record as d.
            // The element is left out unless the answer is yes; a "no" is never written.
            if (Evento.Items(0).InfEvento.detEvento.indEncPorTerceiro == TIndicador::tiSim)
                g->AppendChild(AddNode(S, "EP07", "indEncPorTerceiro", 1, 1, 1, "1"));
            break;
        case E::teInclusaoCondutor: {
            auto c = CreateElement("condutor");
            c->AppendChild(AddNode(S, "EP04", "xNome", 1, 60, 1, d.xNome));
            c->AppendChild(AddNode(S, "EP05", "CPF", 11, 11, 1, d.CPF));
            g->AppendChild(std::move(c));
            break;
        }
        case E::teInclusaoDFe:
            g->AppendChild(AddNode(S, "EP03", "nProt", 15, 15, 1, d.nProt));
            g->AppendChild(AddNode(I, "HP04", "cMunCarrega", 7, 7, 1, d.cMunCarrega));
            g->AppendChild(AddNode(S, "HP05", "xMunCarrega", 2, 60, 1, d.xMunCarrega));
            // Each document gets its own infDoc with its unloading city, so a city repeats when
            // several documents go there.
            for (int i = 0; i < d.infDoc.Count(); ++i) {
                const TInfDocCollectionItem& doc = d.infDoc.Items(i);
                auto n = CreateElement("infDoc");
                n->AppendChild(AddNode(I, "HP07", "cMunDescarga", 7, 7, 1, doc.cMunDescarga));
                n->AppendChild(AddNode(S, "HP08", "xMunDescarga", 2, 60, 1, doc.xMunDescarga));
                n->AppendChild(AddNode(S, "HP09", "chNFe", 44, 44, 1, doc.chNFe));
                g->AppendChild(std::move(n));
            }
            AlertaOcorrencias("infDoc", d.infDoc.Count());
            break;
        case E::tePagamentoOperacao: {
            g->AppendChild(AddNode(S, "EP03", "nProt", 15, 15, 1, d.nProt));
            auto v = CreateElement("infViagens");
            // Both numbers have a fixed width of five and come out padded: 1 trip is written as
            // 00001.
            v->AppendChild(AddNode(I, "EP04", "qtdViagens", 5, 5, 1, d.infViagens.qtdViagens));
            v->AppendChild(AddNode(I, "EP04", "nroViagem", 5, 5, 1, d.infViagens.nroViagem));
            g->AppendChild(std::move(v));
            for (int i = 0; i < d.infPag.Count(); ++i)
                g->AppendChild(GerarInfPag(d.infPag.Items(i)));
            AlertaOcorrencias("infPag", d.infPag.Count());
            break;
        }
        case E::teConfirmaServMDFe:
            g->AppendChild(AddNode(S, "EP03", "nProt", 15, 15, 1, d.nProt));
            break;
        case E::teAlteracaoPagtoServMDFe:
            g->AppendChild(AddNode(S, "EP03", "nProt", 15, 15, 1, d.nProt));
            for (int i = 0; i < d.infPag.Count(); ++i)
                g->AppendChild(GerarInfPag(d.infPag.Items(i)));
            AlertaOcorrencias("infPag", d.infPag.Count());
            break;
        default:
            break;
    }
    return g;
}

// Shared by the payment event and the payment change event, so a change here affects both
// requests.
TEventoMDFe::NoXml TEventoMDFe::GerarInfPag(const TinfPagCollectionItem& p) {
    auto n = CreateElement("infPag");
    n->AppendChild(AddNode(S, "HP07", "xNome", 2, 60, 0, p.xNome, "Razão social ou Nome"));
    // The foreign identification wins: when it is filled, CNPJCPF is not written even if it holds
    // a value.
    if (!p.idEstrangeiro.empty())
        n->AppendChild(AddNode(S, "HP07", "idEstrangeiro", 2, 20, 0, p.idEstrangeiro,
                               "Identificação do Estrangeiro"));
    else
        n->AppendChild(AddNodeCNPJCPF("EP11", "EP12", p.CNPJCPF));
    for (int i = 0; i < p.Comp.Count(); ++i) {
        const TCompCollectionItem& c = p.Comp.Items(i);
        auto comp = CreateElement("Comp");
        comp->AppendChild(AddNode(S, "HP07", "tpComp", 2, 2, 1, TCompToStr(c.tpComp),
                                  "Tipo de Componente de Pagamento do Frete"));
        comp->AppendChild(AddNode(D2, "HP08", "vComp", 1, 15, 1, c.vComp,
                                  "Valor do Componente de Pagamento do Frete"));
        comp->AppendChild(AddNode(S, "HP09", "xComp", 2, 60, 0, c.xComp,
                                  "Descrição do Componente de Pagamento do Frete (Outros)"));
        n->AppendChild(std::move(comp));
    }
    AlertaOcorrencias("Comp", p.Comp.Count());
    n->AppendChild(AddNode(D2, "HP08", "vContrato", 1, 15, 1, p.vContrato, "Valor do Contrato"));
    n->AppendChild(AddNode(S, "HP09", "indPag", 1, 1, 1, TIndPagToStr(p.indPag),
                           "Indicador da forma de pagamento"));
    n->AppendChild(AddNode(D2, "HP08", "vAdiant", 1, 15, 0, p.vAdiant, "Valor do Adiantamento"));
    // As with indEncPorTerceiro, the element appears for "yes" and is absent otherwise.
    if (p.indAntecipaAdiant == TIndicador::tiSim)
        n->AppendChild(AddNode(S, "HP08", "indAntecipaAdiant", 1, 1, 1, "1"));
    // Instalments belong to payment in terms. Any left in the list of a payment with another
    // indPag are ignored.
    if (p.indPag == TIndPag::ipPrazo) {
        for (int i = 0; i < p.infPrazo.Count(); ++i) {
            const TInfPrazoCollectionItem& pr = p.infPrazo.Items(i);
            char parcela[16];
            // The instalment number is text of three digits: 1 becomes "001".
            std::snprintf(parcela, sizeof parcela, "%03d", pr.nParcela);
            auto prazo = CreateElement("infPrazo");
            prazo->AppendChild(
                AddNode(S, "HP07", "nParcela", 3, 3, 1, parcela, "Numero da Parcela"));
            prazo->AppendChild(
                AddNode(DAT, "HP08", "dVenc", 10, 10, 1, pr.dVenc, "Data de vencimento"));
            prazo->AppendChild(
                AddNode(D2, "HP09", "vParcela", 1, 15, 1, pr.vParcela, "Valor da Parcela"));
            n->AppendChild(std::move(prazo));
        }
        AlertaOcorrencias("infPrazo", p.infPrazo.Count());
    }
    n->AppendChild(AddNode(S, "HP08", "tpAntecip", 1, 1, 0, tpAntecipToStr(p.tpAntecip),
                           "Tipo de Permissão de Antecipação das parcelas"));
    // One way of payment is written, in this order of preference: PIX, then CNPJIPEF, then bank
    // and branch. With PIX "chave" and codBanco "001" both filled, just the PIX goes out. With all
    // of them empty, the bank and branch fields are still attempted.
    auto banc = CreateElement("infBanc");
    if (!p.infBanc.PIX.empty())
        banc->AppendChild(AddNode(S, "HP19", "PIX", 2, 60, 1, p.infBanc.PIX));
    else if (!p.infBanc.CNPJIPEF.empty())
        banc->AppendChild(AddNode(S, "HP19", "CNPJIPEF", 14, 14, 1, p.infBanc.CNPJIPEF,
                                  "CNPJ da Instituição de pagamento Eletrônico do Frete"));
    else {
        banc->AppendChild(
            AddNode(S, "HP19", "codBanco", 3, 5, 1, p.infBanc.codBanco, "Código do Banco"));
        banc->AppendChild(
            AddNode(S, "HP19", "codAgencia", 1, 10, 1, p.infBanc.codAgencia, "Código da Agência"));
    }
    n->AppendChild(std::move(banc));
    return n;
}

// The key comes from the first event but the suffix from the argument, and the two are not
// compared. An empty list gives a name that starts at the suffix, such as "-can-eve.xml".
std::string TEventoMDFe::ObterNomeArquivo(TFdkTipoEvento tpEvento) const {
    const std::string chave = Evento.Count() > 0 ? Evento.Items(0).InfEvento.chMDFe : "";
    switch (tpEvento) {
        case E::teCancelamento:
            return chave + "-can-eve.xml";
        case E::teEncerramento:
            return chave + "-ped-eve.xml";
        // Driver and document inclusion share a suffix, so for the same key both produce the same
        // file name.
        case E::teInclusaoCondutor:
        case E::teInclusaoDFe:
            return chave + "-inc-eve.xml";
        case E::tePagamentoOperacao:
            return chave + "-pag-eve.xml";
        case E::teConfirmaServMDFe:
            return chave + "-ser-eve.xml";
        case E::teAlteracaoPagtoServMDFe:
            return chave + "-alt-eve.xml";
        default:
            throw EventoException("Obter nome do arquivo de Evento não Implementado!");
    }
}

// Throws when the file cannot be opened, unlike a text that cannot be read as an event, which
// gives false.
bool TEventoMDFe::LerXML(const std::string& CaminhoArquivo) {
    std::ifstream arquivo(CaminhoArquivo, std::ios::binary);
    if (!arquivo) throw std::runtime_error("Não foi possível abrir o arquivo " + CaminhoArquivo);
    std::ostringstream s;
    s << arquivo.rdbuf();
    std::string texto = s.str();
    // A UTF-8 byte order mark is removed so that the text handed on starts with the XML itself.
    if (texto.rfind("\xEF\xBB\xBF", 0) == 0) texto.erase(0, 3);
    return LerXMLFromString(texto);
}

// Each call adds an entry and leaves the existing ones alone. GerarXml and ObterNomeArquivo keep
// using the first entry, so clear Evento beforehand if the loaded event is the one to write.
bool TEventoMDFe::LerXMLFromString(const std::string& AXML) {
    TRetEventoMDFe leitor;
    leitor.XmlRetorno = AXML;
    const bool lido = leitor.LerXml();
    TInfEventoCollectionItem& item = Evento.New();
    item.XML = AXML;
    item.InfEvento = leitor.InfEvento;
    // A missing cOrgao becomes the state of the key, as the property gives it.
    item.InfEvento.cOrgao = leitor.InfEvento.getcOrgao();
    item.signature.Assign(leitor.signature);
    // A processed event also carries the answer to it. The first answer is attached to the entry,
    // without a file name since the data came from a text.
    if (leitor.retEvento.Count() > 0) {
        item.RetInfEvento = leitor.retEvento.Items(0).RetInfEvento;
        item.RetInfEvento.NomeArquivo.clear();
    }
    return lido;
}

}  // namespace mdfe

// The frame of the document, the identification, the parties and the
// agricultural group.
#include "nfe/model/nfe_xml_writer.h"

#include <cstdio>

#include "dfe/campo_util.h"
#include "dfe/chave_acesso.h"
#include "dfe/conversao_dfe_antigo.h"
#include "dfe/utilidades_dfe.h"
#include "nfe/model/nfe_xml_writer_util.h"

namespace nfe {

using dfe::TFdkTipoCampo;
using T = dfe::TFdkTipoCampo;
using dfe::campo::Digitos;
using dfe::campo::Trim;
namespace cv = dfe::Conversao;

// The document is taken by non-const reference because generating is not read-only: it stores the
// ID, cDV and cNF, the signature's URI and, in some cases, the recipient's name and indIEDest in
// NFe.
TNFeXmlWriter::TNFeXmlWriter(TNFe& AOwner) : NFe(AOwner) {}

// The options made here must be a TNFeXmlWriterOptions or a type derived from it, because Opcoes
// casts the base class's options to that type without a check.
std::unique_ptr<dfe::TFdkXmlWriterOptions> TNFeXmlWriter::CreateOptions() {
    return std::make_unique<TNFeXmlWriterOptions>();
}

TNFeXmlWriterOptions& TNFeXmlWriter::Opcoes() {
    return static_cast<TNFeXmlWriterOptions&>(dfe::TFdkXmlWriter::Opcoes());
}

// The parameter type keeps the cast in Opcoes valid. Ownership passes to the writer, so references
// obtained from Opcoes before should not be kept.
void TNFeXmlWriter::SetOpcoes(std::unique_ptr<TNFeXmlWriterOptions> opcoes) {
    SubstituirOpcoes(std::move(opcoes));
}

// Read from the document on every call, so infNFe.Versao must be set before GerarXml. A new
// document has 0 and would take the branches of the oldest layouts.
double TNFeXmlWriter::Versao() const {
    return NFe.infNFe.Versao;
}
bool TNFeXmlWriter::Modelo55() const {
    return NFe.Ide.modelo == 55;
}

// Derived from the code in ide and not from the issuer's address: the time zone of the dates and
// the check of the issuer's IE follow ide.cUF even if the address names another state.
std::string TNFeXmlWriter::UFEmitente() const {
    return dfe::CUFtoUF(NFe.Ide.cUF);
}

std::string TNFeXmlWriter::DataHoraTexto(platform::TDateTime dt) const {
    if (MenorQue(Versao(), 3.00)) return platform::FormatDateTime("yyyy-mm-ddThh:nn:ss", dt);
    return FusoHorario.DataHoraComFuso(dt, UFEmitente());
}

// Only reports that a list is longer than the layout allows. The callers have already built an
// element for every item, so nothing is cut off.
void TNFeXmlWriter::AlertaOcorrencias(const std::string& ID, const std::string& TAG,
                                      const std::string& Descricao, int maximo) {
    wAlerta(ID, TAG, Descricao, kAlertaOcorrencias + std::to_string(maximo));
}

// The children are moved into the new element in their order, so the list passed in holds no
// usable nodes afterwards.
TNFeXmlWriter::Elemento TNFeXmlWriter::Grupo(const char* nome, Elementos filhos) {
    Elemento e = CreateElement(nome);
    for (auto& f : filhos) e->AppendChild(std::move(f));
    return e;
}

// Keeping only the digits drops the "NFe" prefix and leaves the access key. While the ID is still
// empty, as in a new document before GerarXml, the name is just "-nfe.xml".
std::string TNFeXmlWriter::ObterNomeArquivo() const {
    return Digitos(NFe.infNFe.ID) + "-nfe.xml";
}

// Builds the whole tree in Document. The access key is settled first, because the Id attribute,
// cNF and cDV are written from it; then come infNFe, the supplement, the signature and the
// protocol, in this order. Problems in the data go to ListaDeAlertas and do not stop the run: the
// result is true even with alerts, so a caller has to look at the list.
bool TNFeXmlWriter::GerarXml() {
    // The writer can run more than once; without these resets the flag and the alerts of an
    // earlier run would carry over into this one.
    FpGerarGrupoIBSCBSTot = false;
    ListaDeAlertas.clear();
    // The number formats are chosen once per run. Version 1.10 gives tcDe2 for values and tcDe4
    // for unit prices, 2.00 gives tcDe2 and tcDe10, and 4.00 gives tcDe4 and tcDe10.
    FpUsar_tcDe4 = !MenorQue(Versao(), 3.10);
    FormatoValor4ou2 = FpUsar_tcDe4 ? T::tcDe4 : T::tcDe2;
    FormatoValorUnitario = MenorQue(Versao(), 2.00) ? T::tcDe4 : T::tcDe10;

    TIde& ide = NFe.Ide;
    // When the tax office issues the document, its CNPJ goes into the key instead of the issuer's.
    // GerarAvulsa uses the same trimmed test, so the key and the avulsa group agree on who issues.
    const std::string documento =
        Trim(NFe.Avulsa.CNPJ).empty() ? NFe.Emit.CNPJCPF : NFe.Avulsa.CNPJ;
    // The emission type enters the key as a number: the first character of its code, '1' for
    // example, becomes 1. A type without a code leaves 0.
    int tpEmis = 0;
    const std::string digitoEmissao = dfe::TpEmisToStr(ide.tpEmis);
    if (!digitoEmissao.empty()) tpEmis = digitoEmissao[0] - '0';
    // A zero code asks the key builder for one from the cryptographic source.
    FpChaveNFe = dfe::GerarChaveAcesso(ide.cUF, ide.dEmi, documento, ide.serie, ide.nNF, tpEmis,
                                       ide.cNF, ide.modelo);
    // The document takes over what the key holds. A code drawn for a zero cNF is thereby kept, and
    // a second run passes it in again instead of asking for a new one. GerarIde reads both fields,
    // so this must come before it.
    NFe.infNFe.ID = "NFe" + FpChaveNFe;
    ide.cDV = dfe::ExtrairDigitoChaveAcesso(FpChaveNFe);
    ide.cNF = dfe::ExtrairCodigoChaveAcesso(FpChaveNFe);

    Document->Clear();
    Elemento nfe = CreateElement("NFe", kNamespaceNFe);
    // This plain pointer stays valid after nfe is moved into the tree: the move hands over
    // ownership, and the node itself stays where it is. The code below adds to NFe through it in
    // both layouts.
    dfe::TFdkXmlNode* NFeNo = nfe.get();
    // A protocol number marks a processed document: NFe then goes inside nfeProc, with the
    // protocol after it. Without one, NFe is the root.
    const bool comProtocolo = !NFe.procNFe.nProt.empty();
    if (comProtocolo) {
        Elemento proc = CreateElement("nfeProc", kNamespaceNFe);
        proc->SetAttribute("versao", VersaoTexto(Versao()));
        proc->AppendChild(std::move(nfe));
        Document->SetRootElement(std::move(proc));
    } else {
        Document->SetRootElement(std::move(nfe));
    }

    NFeNo->AppendChild(GerarInfNFe());

    if (!NFe.infNFeSupl.qrCode.empty()) {
        std::string qr = NFe.infNFeSupl.qrCode;
        // An address with "?p=" is written as plain text. Any other is wrapped in CDATA, where
        // characters such as & between its parameters may stand without being escaped.
        if (qr.find("?p=") == std::string::npos) qr = "<![CDATA[" + qr + "]]>";
        dfe::TFdkXmlNode* supl = NFeNo->AppendChild(CreateElement("infNFeSupl"));
        supl->AppendChild(AddNode(T::tcStr, "ZX02", "qrCode", 60, 1000, 1, qr,
                                  "Texto com o QR-Code impresso no DANFE NFC-e.", false));
        if (!MenorQue(Versao(), 4.00))
            supl->AppendChild(AddNode(T::tcStr, "ZX03", "urlChave", 21, 85, 1,
                                      NFe.infNFeSupl.urlChave,
                                      "URL de consulta por chave de acesso a ser impressa no "
                                      "DANFE NFC-e",
                                      false));
    }

    TSignature& s = NFe.signature;
    const bool assinar = DeveGerarAssinatura(Opcoes().GerarTagAssinatura, s);
    if (assinar) {
        // The signature points to the signed element by its Id, so the URI is "#" plus the ID. It
        // has to be set before GerarSignature writes the group.
        s.URI = "#NFe" + Digitos(NFe.infNFe.ID);
        NFeNo->AppendChild(GerarSignature(s));
    }

    // The root is nfeProc here, so the protocol becomes a sibling that follows NFe and not a child
    // of it.
    if (comProtocolo) Document->Root()->AppendChild(GerarProtNFe());
    return true;
}

// The calls stand in the order in which the layout lists the groups, and an XML schema sequence
// rejects elements out of order, so a new group must go in at its own place. Methods such as
// GerarAvulsa and GerarRetirada return null when their group is absent, and that result is passed
// on without a test here.
TNFeXmlWriter::Elemento TNFeXmlWriter::GerarInfNFe() {
    Elemento inf = CreateElement("infNFe");
    inf->SetAttribute("Id", NFe.infNFe.ID);
    inf->SetAttribute("versao", VersaoTexto(Versao()));
    inf->AppendChild(GerarIde());
    inf->AppendChild(GerarEmit());
    inf->AppendChild(GerarAvulsa());
    // Model 55 gets a recipient even if all its fields are empty. An NFC-e (65) gets one only with
    // a CNPJ or CPF, a foreign identifier or the state "EX"; with nothing but a name it is written
    // without dest.
    if (!NFe.Dest.CNPJCPF.empty() || !NFe.Dest.idEstrangeiro.empty() ||
        NFe.Dest.EnderDest.UF == "EX" || NFe.Ide.modelo != 65)
        inf->AppendChild(GerarDest());
    inf->AppendChild(GerarRetirada());
    inf->AppendChild(GerarEntrega());
    // autXML and det are repeated directly under infNFe with no element around them, so their
    // methods return a list of nodes instead of one.
    for (auto& e : GerarautXML()) inf->AppendChild(std::move(e));
    for (auto& e : GerarDet()) inf->AppendChild(std::move(e));
    inf->AppendChild(GerarTotal());
    inf->AppendChild(GerarTransp());
    inf->AppendChild(GerarCobr());
    // From 4.00 on every model carries payments. Between 3.00 and 4.00 only models other than 55
    // do: at 3.10 an NFC-e writes them and an NF-e does not.
    if (!MenorQue(Versao(), 4.00) || (!MenorQue(Versao(), 3.00) && NFe.Ide.modelo != 55))
        for (auto& e : Gerarpag()) inf->AppendChild(std::move(e));
    inf->AppendChild(GerarInfIntermed());
    inf->AppendChild(GerarInfAdic());
    inf->AppendChild(GerarExporta());
    inf->AppendChild(GerarCompra());
    inf->AppendChild(GerarCana());
    if (!MenorQue(Versao(), 4.00)) inf->AppendChild(GerarinfRespTec());
    inf->AppendChild(GerarAgropecuario());
    return inf;
}

// Writes the fields in the order of the layout, with the version deciding which exist and in what
// form. cNF and cDV must already come from the key, as GerarXml arranges.
TNFeXmlWriter::Elemento TNFeXmlWriter::GerarIde() {
    TIde& ide = NFe.Ide;
    const double v = Versao();
    Elemento e = CreateElement("ide");
    e->AppendChild(AddNode(T::tcInt, "B02", "cUF", 2, 2, 1, ide.cUF, "Código IBGE da UF"));
    // As with the other checks in this class, a failure adds an alert, and the value stays in the
    // XML as it was given.
    if (!dfe::ValidarCodigoUF(ide.cUF))
        wAlerta("B02", "cUF", "Código IBGE da UF", kConteudoInvalido);
    e->AppendChild(AddNode(T::tcInt, "B03", "cNF", 8, 8, 1, ide.cNF,
                           "Código numérico que compõe a Chave de Acesso"));
    e->AppendChild(AddNode(T::tcStr, "B04", "natOp", 1, 60, 1, ide.natOp,
                           "Descrição da Natureza da Operação"));
    // From 4.00 on the indicator is left out of ide; each payment item has an indPag of its own.
    if (MenorQue(v, 4.00))
        e->AppendChild(AddNode(T::tcStr, "B05", "indPag", 1, 1, 1, IndpagToStr(ide.indPag),
                               "Indicador da forma de pagamento"));
    e->AppendChild(AddNode(T::tcInt, "B06", "mod", 2, 2, 1, ide.modelo,
                           "Código do Modelo do Documento Fiscal"));
    e->AppendChild(
        AddNode(T::tcInt, "B07", "serie", 1, 3, 1, ide.serie, "Série do Documento Fiscal"));
    e->AppendChild(AddNode(T::tcInt, "B08", "nNF", 1, 9, 1, ide.nNF, "Número do Documento Fiscal"));
    // Below 3.00 date and time are separate elements, and hSaiEnt supplies the time of exit. From
    // 3.00 on one text holds both and is built from dSaiEnt alone, so the time has to be in that
    // field: hSaiEnt is not read in this branch.
    if (MenorQue(v, 3.00)) {
        e->AppendChild(AddNode(T::tcDat, "B09", "dEmi", 10, 10, 1, ide.dEmi,
                               "Data de emissão do Documento Fiscal"));
        e->AppendChild(AddNode(T::tcDat, "B10", "dSaiEnt", 10, 10, 0, ide.dSaiEnt,
                               "Data de Saída ou da Entrada da Mercadoria/Produto"));
        if (ide.dSaiEnt > 0)
            e->AppendChild(AddNode(T::tcHor, "B10a", "hSaiEnt", 8, 8, 0, ide.hSaiEnt,
                                   "Hora de Saída ou da Entrada da Mercadoria/Produto"));
    } else {
        e->AppendChild(AddNode(T::tcStr, "B09", "dhEmi", 25, 25, 1, DataHoraTexto(ide.dEmi),
                               "Data e Hora de emissão do Documento Fiscal"));
        // Only model 55 states the exit or entry. The test for zero matters because a date never
        // set would otherwise be turned into text and look like a real moment.
        if (ide.modelo == 55 && ide.dSaiEnt != 0)
            e->AppendChild(AddNode(T::tcStr, "B10", "dhSaiEnt", 25, 25, 0,
                                   DataHoraTexto(ide.dSaiEnt),
                                   "Data e Hora de Saída ou da Entrada da Mercadoria/Produto"));
    }
    e->AppendChild(AddNode(T::tcDat, "B09", "dPrevEntrega", 10, 10, 0, ide.dPrevEntrega,
                           "Data da previsão de entrega ou disponibilização do bem"));
    e->AppendChild(AddNode(T::tcStr, "B11", "tpNF", 1, 1, 1, cv::tpNFToStr(ide.tpNF),
                           "Tipo do Documento Fiscal"));
    if (!MenorQue(v, 3.00))
        e->AppendChild(AddNode(T::tcStr, "B11a", "idDest", 1, 1, 1,
                               DestinoOperacaoToStr(ide.idDest),
                               "Identificador de Local de destino da operação"));
    e->AppendChild(AddNode(T::tcInt, "B12", "cMunFG", 7, 7, 1, ide.cMunFG,
                           "Código do Município de Ocorrência do Fato Gerador"));
    if (!dfe::ValidarMunicipio(ide.cMunFG))
        wAlerta("B12", "cMunFG", "Código do Município de Ocorrência do Fato Gerador",
                kConteudoInvalido);
    // Zero means that no such municipality was given. Testing it first also keeps the check below
    // from raising an alert for a field that is absent.
    if (ide.cMunFGIBS > 0) {
        e->AppendChild(AddNode(T::tcInt, "B12a", "cMunFGIBS", 7, 7, 0, ide.cMunFGIBS,
                               "Código do Município de consumo"));
        if (!dfe::ValidarMunicipio(ide.cMunFGIBS))
            wAlerta("B12a", "cMunFGIBS", "Código do Município de consumo", kConteudoInvalido);
    }
    // Below 3.00 the references stand here, from 3.00 on near the end of ide. The two conditions
    // exclude each other, so the list is written once, whatever the version.
    if (MenorQue(v, 3.00))
        for (auto& r : GerarIdeNFref()) e->AppendChild(std::move(r));
    e->AppendChild(AddNode(T::tcStr, "B21", "tpImp", 1, 1, 1, cv::TpImpToStr(ide.tpImp),
                           "Formato de impressão do DANFE"));
    e->AppendChild(AddNode(T::tcStr, "B22", "tpEmis", 1, 1, 1, dfe::TpEmisToStr(ide.tpEmis),
                           "Forma de emissão da NF-e"));
    e->AppendChild(
        AddNode(T::tcInt, "B23", "cDV", 1, 1, 1, ide.cDV, "Digito Verificador da Chave de Acesso"));
    e->AppendChild(AddNode(T::tcStr, "B24", "tpAmb", 1, 1, 1, dfe::TpAmbToStr(ide.tpAmb),
                           "Identificação do Ambiente"));
    e->AppendChild(AddNode(T::tcStr, "B25", "finNFe", 1, 1, 1, FinNFeToStr(ide.finNFe),
                           "Finalidade de emissão da NF-e"));
    // The purpose decides which of the two kinds is written: tpNFDebito for a debit note,
    // tpNFCredito for a credit note. For other purposes a value left in either field is ignored.
    if (!MenorQue(v, 4.00) && ide.finNFe == TfisFinalidadeNFe::fnDebito)
        e->AppendChild(AddNode(T::tcStr, "B25a", "tpNFDebito", 2, 2, 0,
                               tpNFDebitoToStr(ide.tpNFDebito), "Tipo de Nota de Débito"));
    if (!MenorQue(v, 4.00) && ide.finNFe == TfisFinalidadeNFe::fnCredito)
        e->AppendChild(AddNode(T::tcStr, "B25b", "tpNFCredito", 2, 2, 0,
                               tpNFCreditoToStr(ide.tpNFCredito), "Tipo de Nota de Crédito"));
    if (!MenorQue(v, 3.00)) {
        e->AppendChild(AddNode(T::tcStr, "B25a", "indFinal", 1, 1, 1,
                               ConsumidorFinalToStr(ide.indFinal),
                               "Indica operação com Consumidor final"));
        e->AppendChild(AddNode(T::tcStr, "B25b", "indPres", 1, 1, 1,
                               PresencaCompradorToStr(ide.indPres),
                               "Indicador de presença do comprador no estabelecimento comercial "
                               "no momento da operação"));
    }
    if (!MenorQue(v, 4.00))
        e->AppendChild(AddNode(T::tcStr, "B25b", "indIntermed", 1, 1, 0,
                               IndIntermedToStr(ide.indIntermed),
                               "Indicador de intermediador/marketplace"));
    e->AppendChild(AddNode(T::tcStr, "B26", "procEmi", 1, 1, 1, cv::procEmiToStr(ide.procEmi),
                           "Processo de emissão da NF-e"));
    e->AppendChild(AddNode(T::tcStr, "B27", "verProc", 1, 20, 1, ide.verProc,
                           "Versão do Processo de emissão da NF-e"));
    // The moment and the reason are written as a pair as soon as one of them is present, so a
    // half-filled contingency shows up as a missing value instead of vanishing.
    if (ide.dhCont > 0 || !ide.xJust.empty()) {
        // A justification without its moment is written with an empty dhCont
        // and the missing-value alert: the zero date would be a false moment.
        const std::string dhCont = ide.dhCont > 0 ? DataHoraTexto(ide.dhCont) : "";
        // Matches the two lengths of DataHoraTexto: 19 without the offset, 25 with it.
        const int tam = MenorQue(v, 3.00) ? 19 : 25;
        e->AppendChild(AddNode(T::tcStr, "B28", "dhCont", tam, tam, 1, dhCont,
                               "Data e Hora da entrada em contingência"));
        e->AppendChild(AddNode(T::tcStr, "B29", "xJust", 1, 256, 1, ide.xJust,
                               "Justificativa da entrada em contingência"));
    }
    if (!MenorQue(v, 3.00))
        for (auto& r : GerarIdeNFref()) e->AppendChild(std::move(r));
    e->AppendChild(Gerar_Ide_CompraGov());
    e->AppendChild(Gerar_gPagAntecipado());
    return e;
}

// Makes one NFref for each item of the list. Each kind has a field that marks it as present: the
// key for electronic documents, nNF above 0 for paper and producer invoices, nCOO for coupons. The
// tests are independent, so an item with two kinds filled writes both into the same NFref, and an
// item with none gives an empty one.
TNFeXmlWriter::Elementos TNFeXmlWriter::GerarIdeNFref() {
    Elementos r;
    const auto& lista = NFe.Ide.NFref;
    for (const auto& ref : lista) {
        Elemento e = CreateElement("NFref");
        // refNFe comes before refNFeSig: if an item has both, only refNFe is written.
        if (!ref.refNFe.empty() || !ref.refNFeSig.empty()) {
            if (!ref.refNFe.empty()) {
                e->AppendChild(AddNode(T::tcEsp, "B13", "refNFe", 44, 44, 1, Digitos(ref.refNFe),
                                       "Chave de acesso das NF-e referenciadas"));
                if (!dfe::ValidarChave(ref.refNFe))
                    wAlerta("B13", "refNFe", "Chave de acesso das NF-e referenciadas",
                            kConteudoInvalido);
            } else {
                e->AppendChild(AddNode(T::tcEsp, "B13", "refNFeSig", 44, 44, 1,
                                       Digitos(ref.refNFeSig),
                                       "Chave de acesso das NF-e referenciadas"));
            }
        }
        // A number of 0 means that the item has no such invoice; its other fields are then ignored
        // even if filled.
        if (ref.RefNF.nNF > 0) {
            const TRefNF& n = ref.RefNF;
            Elemento g = CreateElement("refNF");
            g->AppendChild(AddNode(T::tcInt, "B15", "cUF", 2, 2, 1, n.cUF,
                                   "Código da UF do emitente do Documento Fiscal"));
            if (!dfe::ValidarCodigoUF(n.cUF))
                wAlerta("B15", "cUF", "Código da UF do emitente do Documento Fiscal",
                        kConteudoInvalido);
            g->AppendChild(
                AddNode(T::tcEsp, "B16", "AAMM", 4, 4, 1, n.AAMM, "Ano e Mês de emissão da NF-e"));
            if (!dfe::ValidarAAMM(n.AAMM))
                wAlerta("B16", "AAMM", "Ano e Mês de emissão da NF-e", "Periodo inválido");
            g->AppendChild(AddNodeCNPJ("B17", n.CNPJ, 1058, true));
            g->AppendChild(
                AddNode(T::tcInt, "B18", "mod", 2, 2, 1, n.modelo, "Modelo do Documento Fiscal"));
            // Which models are accepted depends on the layout version, so the same reference can
            // pass in one version and raise an alert in another.
            if (!dfe::ValidarMod(n.modelo, Versao()))
                wAlerta("B18", "mod", "Modelo do Documento Fiscal", "Modelo de documento inválido");
            g->AppendChild(
                AddNode(T::tcInt, "B19", "serie", 1, 3, 1, n.serie, "Série do Documento Fiscal"));
            g->AppendChild(
                AddNode(T::tcInt, "B20", "nNF", 1, 9, 1, n.nNF, "Número do Documento Fiscal"));
            e->AppendChild(std::move(g));
        }
        if (ref.RefNFP.nNF > 0) {
            const TRefNFP& n = ref.RefNFP;
            Elemento g = CreateElement("refNFP");
            g->AppendChild(AddNode(T::tcInt, "B20b", "cUF", 2, 2, 1, n.cUF,
                                   "Código da UF do emitente do Documento Fiscal"));
            if (!dfe::ValidarCodigoUF(n.cUF))
                wAlerta("B20b", "cUF", "Código da UF do emitente do Documento Fiscal",
                        kConteudoInvalido);
            g->AppendChild(
                AddNode(T::tcEsp, "B20c", "AAMM", 4, 4, 1, n.AAMM, "Ano e Mês de emissão da NF-e"));
            if (!dfe::ValidarAAMM(n.AAMM))
                wAlerta("B20c", "AAMM", "Ano e Mês de emissão da NF-e", "Periodo inválido");
            // A producer may be a company or a person, so both field ids are passed and the
            // content decides between CNPJ and CPF.
            g->AppendChild(AddNodeCNPJCPF("B20d", "B20e", n.CNPJCPF, true, true));
            g->AppendChild(AddNode(T::tcStr, "B20f", "IE", 1, 14, 1, n.IE, "IE do emitente"));
            // In this group the model is kept as text, unlike in refNF, and has to become a number
            // for the integer field.
            g->AppendChild(AddNode(T::tcInt, "B20f", "mod", 2, 2, 1, InteiroDoTexto(n.modelo),
                                   "Modelo do Documento Fiscal"));
            g->AppendChild(
                AddNode(T::tcInt, "B20g", "serie", 1, 3, 1, n.serie, "Série do Documento Fiscal"));
            g->AppendChild(
                AddNode(T::tcInt, "B20h", "nNF", 1, 9, 1, n.nNF, "Número do Documento Fiscal"));
            e->AppendChild(std::move(g));
        }
        if (!ref.refCTe.empty()) {
            e->AppendChild(AddNode(T::tcEsp, "B20i", "refCTe", 44, 44, 1, Digitos(ref.refCTe),
                                   "Chave de acesso do CT-e referenciada"));
            if (!dfe::ValidarChave(ref.refCTe))
                wAlerta("B20i", "refCTe", "Chave de acesso do CT-e referenciada",
                        kConteudoInvalido);
        }
        if (!ref.RefECF.nCOO.empty()) {
            const TRefECF& n = ref.RefECF;
            Elemento g = CreateElement("refECF");
            g->AppendChild(AddNode(T::tcStr, "B20k", "mod", 2, 2, 1, ECFModRefToStr(n.modelo),
                                   "Modelo do Documento Fiscal"));
            // nECF and nCOO are text in the document and are converted to numbers to be written as
            // fields of 3 and 6 digits.
            g->AppendChild(AddNode(T::tcInt, "B20l", "nECF", 3, 3, 1, InteiroDoTexto(n.nECF),
                                   "Número de ordem sequencial do ECF"));
            g->AppendChild(AddNode(T::tcInt, "B20m", "nCOO", 6, 6, 1, InteiroDoTexto(n.nCOO),
                                   "Número do Contador de Ordem de Operação"));
            e->AppendChild(std::move(g));
        }
        r.push_back(std::move(e));
    }
    // 1000 references give 1000 elements and a single alert, raised after the loop and not once
    // per extra item.
    if (lista.Count() > 999)
        AlertaOcorrencias("B12a", "NFref", "Quantidade de Documento Fiscal", 999);
    return r;
}

TNFeXmlWriter::Elemento TNFeXmlWriter::GerarEmit() {
    TEmit& emit = NFe.Emit;
    Elemento e = CreateElement("emit");
    e->AppendChild(AddNodeCNPJCPF("C02", "C02a", emit.CNPJCPF, true, true));
    e->AppendChild(AddNode(T::tcStr, "C03", "xNome", 2, 60, 1, emit.xNome, "Razão social ou Nome"));
    e->AppendChild(AddNode(T::tcStr, "C04", "xFant", 1, 60, 0, emit.xFant, "Nome fantasia"));
    e->AppendChild(GerarEmitEnderEmit());
    // The word ISENTO has to be kept apart, because Digitos would reduce it to nothing. Any other
    // number loses its punctuation: "12.345-6" becomes "123456".
    const std::string ie = Trim(emit.IE) == "ISENTO" ? "ISENTO" : Digitos(emit.IE);
    e->AppendChild(AddNode(T::tcStr, "C17", "IE", 0, 14, 1, ie, "Inscrição Estadual"));
    // Checked only if the option asks for it, and not when the tax office itself issues the
    // document. The number is checked against the rules of the state in ide.cUF.
    if (Opcoes().ValidarInscricoes && NFe.Ide.procEmi != dfe::TFdkProcessoEmissao::peAvulsaFisco) {
        if (emit.IE.empty())
            wAlerta("C17", "IE", "Inscrição Estadual", "Nenhum valor informado");
        else if (!dfe::ValidarIE(emit.IE, UFEmitente()))
            wAlerta("C17", "IE", "Inscrição Estadual", kConteudoInvalido);
    }
    e->AppendChild(AddNode(T::tcStr, "C18", "IEST", 2, 14, 0, emit.IEST,
                           "Inscrição Estadual do Substituto Tributário"));
    e->AppendChild(AddNode(T::tcStr, "C19", "IM", 1, 15, 0, emit.IM, "Inscrição Municipal"));
    // CNAE depends on the municipal registration: without IM it is left out even if it is filled.
    if (!emit.IM.empty())
        e->AppendChild(AddNode(T::tcStr, "C20", "CNAE", 7, 7, 0, emit.CNAE, "CNAE fiscal"));
    if (!MenorQue(Versao(), 2.00))
        e->AppendChild(AddNode(T::tcStr, "C21", "CRT", 1, 1, 1, CRTToStr(emit.CRT),
                               "Código de Regime Tributário"));
    return e;
}

TNFeXmlWriter::Elemento TNFeXmlWriter::GerarEmitEnderEmit() {
    const TenderEmit& end = NFe.Emit.EnderEmit;
    std::string UF, xMun;
    int cMun = 0;
    // The adjusted state, name and code come back in the three local variables, which are what is
    // written and checked below. The address in the document keeps its own values.
    AjustarMunicipioUF(UF, xMun, cMun, 1058, end.UF, end.xMun, end.cMun);
    Elemento e = CreateElement("enderEmit");
    e->AppendChild(AddNode(T::tcStr, "C06", "xLgr", 2, 60, 1, end.xLgr, "Logradouro"));
    e->AppendChild(AddNode(T::tcStr, "C07", "nro", 1, 60, 1,
                           dfe::ExecutarAjusteTagNro(Opcoes().AjustarTagNro, end.nro), "Número"));
    e->AppendChild(AddNode(T::tcStr, "C08", "xCpl", 1, 60, 0, end.xCpl, "Complemento"));
    e->AppendChild(AddNode(T::tcStr, "C09", "xBairro", 2, 60, 1, end.xBairro, "Bairro"));
    e->AppendChild(AddNode(T::tcInt, "C10", "cMun", 1, 7, 1, cMun, "Código do município"));
    if (!dfe::ValidarMunicipio(cMun))
        wAlerta("C10", "cMun", "Código do município", kConteudoInvalido);
    e->AppendChild(AddNode(T::tcStr, "C11", "xMun", 2, 60, 1, xMun, "Nome do município"));
    e->AppendChild(AddNode(T::tcStr, "C12", "UF", 2, 2, 1, UF, "Sigla da UF"));
    if (!dfe::ValidarUF(UF)) wAlerta("C12", "UF", "Sigla da UF", kConteudoInvalido);
    e->AppendChild(AddNode(T::tcInt, "C13", "CEP", 8, 8, 1, end.CEP, "Código do CEP"));
    // The issuer is in Brazil by definition, so the code is fixed and EnderEmit.cPais is not read.
    // The country's name still comes from the document.
    e->AppendChild(AddNode(T::tcInt, "C14", "cPais", 4, 4, 0, 1058, "Código do País"));
    e->AppendChild(AddNode(T::tcStr, "C15", "xPais", 1, 60, 0, end.xPais, "Nome do País"));
    e->AppendChild(AddNode(T::tcStr, "C16", "fone", 6, 14, 0, Digitos(end.fone), "Telefone"));
    return e;
}

TNFeXmlWriter::Elemento TNFeXmlWriter::GerarAvulsa() {
    const TAvulsa& a = NFe.Avulsa;
    // A blank CNPJ means that no tax office issues the document. The test equals the one GerarXml
    // uses to pick the CNPJ for the key, and the two should change together.
    if (Trim(a.CNPJ).empty()) return nullptr;
    Elemento e = CreateElement("avulsa");
    e->AppendChild(AddNode(T::tcStr, "D02", "CNPJ", 14, 14, 1, a.CNPJ, "CNPJ(MF)"));
    e->AppendChild(AddNode(T::tcStr, "D03", "xOrgao", 1, 60, 1, a.xOrgao, "Órgão emitente"));
    e->AppendChild(
        AddNode(T::tcStr, "D04", "matr", 1, 60, 1, a.matr, "Matrícula do agente do Fisco"));
    e->AppendChild(
        AddNode(T::tcStr, "D05", "xAgente", 1, 60, 1, a.xAgente, "Nome do agente do Fisco"));
    e->AppendChild(AddNode(T::tcStr, "D06", "fone", 6, 14, 0, Digitos(a.fone), "Telefone"));
    e->AppendChild(AddNode(T::tcStr, "D07", "UF", 2, 2, 1, a.UF, "Sigla da UF"));
    if (!dfe::ValidarUF(a.UF)) wAlerta("D07", "UF", "Sigla da UF", kConteudoInvalido);
    e->AppendChild(AddNode(T::tcStr, "D08", "nDAR", 1, 60, 0, a.nDAR,
                           "Número do Documento de Arrecadação de Receita"));
    e->AppendChild(AddNode(T::tcDat, "D09", "dEmi", 10, 10, 0, a.dEmi, "Data de emissão do DAR"));
    e->AppendChild(
        AddNode(T::tcDe2, "D10", "vDAR", 1, 15, 0, a.vDAR, "Valor Total constante no DAR"));
    e->AppendChild(
        AddNode(T::tcStr, "D11", "repEmi", 1, 60, 1, a.repEmi, "Repartição Fiscal emitente"));
    e->AppendChild(AddNode(T::tcDat, "D12", "dPag", 10, 10, 0, a.dPag, "Data de pagamento do DAR"));
    return e;
}

// The address comes before the IE for more than the layout's sake: writing it yields the adjusted
// state, which the check of the IE then uses. Besides writing, the method can change the
// recipient's name and indIEDest in the document.
TNFeXmlWriter::Elemento TNFeXmlWriter::GerarDest() {
    TDest& dest = NFe.Dest;
    const double v = Versao();
    const bool nfe55 = Modelo55();
    Elemento e = CreateElement("dest");
    // Below 3.00 the recipient is identified by CNPJ or CPF only. From 3.00 on an identifier or a
    // country other than 1058 makes the recipient foreign, and idEstrangeiro is then written even
    // when empty. Country 0 means not given and counts as domestic.
    if (MenorQue(v, 3.00)) {
        e->AppendChild(AddNodeCNPJCPF("E02", "E03", dest.CNPJCPF, nfe55, true));
    } else if (!dest.idEstrangeiro.empty() ||
               (dest.EnderDest.cPais != 0 && dest.EnderDest.cPais != 1058)) {
        e->AppendChild(AddNode(T::tcStr, "E03a", "idEstrangeiro", 0, 20, 1, dest.idEstrangeiro,
                               "Identificador do destinatário, em caso de comprador estrangeiro"));
    } else {
        e->AppendChild(AddNodeCNPJCPF("E02", "E03", dest.CNPJCPF, nfe55, true));
    }
    // In the test environment a fixed text replaces the name. It is stored in the document as
    // well, so whoever reads dest.xNome after the run finds that text and no longer the original
    // name.
    if (NFe.Ide.tpAmb == dfe::TFdkTipoAmbiente::taHomologacao)
        dest.xNome = kDestinatarioHomologacao;
    // The name is required for model 55 and optional for the others, where a missing name raises
    // no alert.
    e->AppendChild(AddNode(T::tcStr, "E04", "xNome", 2, 60, nfe55 ? 1 : 0, dest.xNome,
                           "Razão social ou Nome"));
    // Starts with the state as given, because the address may be skipped below; GerarDestEnderDest
    // replaces it with the adjusted one.
    std::string UFDest = dest.EnderDest.UF;
    // Model 55 writes the address even if empty. For the others the street decides: without xLgr
    // the whole address is left out.
    if (nfe55 || !dest.EnderDest.xLgr.empty()) e->AppendChild(GerarDestEnderDest(UFDest));
    // Below 3.10 the layout has no indicator. It is set to contributor so that an exempt value
    // left in the document does not suppress the IE in the condition that follows.
    if (!MenorQue(v, 3.10))
        e->AppendChild(AddNode(T::tcStr, "E16a", "indIEDest", 1, 1, 1,
                               cv::indIEDestToStr(dest.indIEDest),
                               "Indicador da IE do destinatário"));
    else
        dest.indIEDest = dfe::TindIEDest::inContribuinte;
    // An exempt recipient gets no IE. For the others an empty IE is left out from 3.00 on, but
    // below 3.00 it is written as an empty element. The word ISENTO passes unchanged, other values
    // are reduced to their digits, and on an NFC-e an IE made only of blanks is not written.
    if (dest.indIEDest != dfe::TindIEDest::inIsento && (!dest.IE.empty() || MenorQue(v, 3.00))) {
        if (dest.IE.empty()) {
            e->AppendChild(AddNode(T::tcStr, "E17", "IE", 0, 14, 1, "", "Inscrição Estadual"));
        } else if (Trim(dest.IE) == "ISENTO") {
            e->AppendChild(
                AddNode(T::tcStr, "E17", "IE", 0, 14, 1, "ISENTO", "Inscrição Estadual"));
        } else if (!(NFe.Ide.modelo == 65 && Trim(dest.IE).empty())) {
            e->AppendChild(
                AddNode(T::tcStr, "E17", "IE", 0, 14, 1, Digitos(dest.IE), "Inscrição Estadual"));
            // Registration numbers follow rules that differ by state, so the check needs the state
            // as adjusted for the address and not just the number.
            if (Opcoes().ValidarInscricoes && !dfe::ValidarIE(dest.IE, UFDest))
                wAlerta("E17", "IE", "Inscrição Estadual", kConteudoInvalido);
        }
    }
    e->AppendChild(AddNode(T::tcStr, "E18", "ISUF", 8, 9, 0, dest.ISUF, "Inscrição na SUFRAMA"));
    if (Opcoes().ValidarInscricoes && !dest.ISUF.empty() && !dfe::ValidarISUF(dest.ISUF))
        wAlerta("E18", "ISUF", "Inscrição na SUFRAMA", kConteudoInvalido);
    e->AppendChild(AddNode(T::tcStr, "E18a", "IM", 1, 15, 0, dest.IM,
                           "Inscrição Municipal do Tomador do Serviço"));
    e->AppendChild(AddNode(T::tcStr, "E19", "email", 1, 60, 0, dest.Email, "Email"));
    return e;
}

TNFeXmlWriter::Elemento TNFeXmlWriter::GerarDestEnderDest(std::string& UFDest) {
    const TEnderDest& end = NFe.Dest.EnderDest;
    std::string UF, xMun;
    int cMun = 0;
    // The recipient's own country is passed, unlike for the issuer, so the adjustment can take a
    // foreign address into account.
    AjustarMunicipioUF(UF, xMun, cMun, end.cPais, end.UF, end.xMun, end.cMun);
    // Hands the adjusted state back to GerarDest for the check of the IE.
    UFDest = UF;
    Elemento e = CreateElement("enderDest");
    e->AppendChild(AddNode(T::tcStr, "E06", "xLgr", 2, 60, 1, end.xLgr, "Logradouro"));
    e->AppendChild(AddNode(T::tcStr, "E07", "nro", 1, 60, 1,
                           dfe::ExecutarAjusteTagNro(Opcoes().AjustarTagNro, end.nro), "Número"));
    e->AppendChild(AddNode(T::tcStr, "E08", "xCpl", 1, 60, 0, end.xCpl, "Complemento"));
    e->AppendChild(AddNode(T::tcStr, "E09", "xBairro", 1, 60, 1, end.xBairro, "Bairro"));
    e->AppendChild(AddNode(T::tcInt, "E10", "cMun", 1, 7, 1, cMun, "Código do município"));
    if (!dfe::ValidarMunicipio(cMun))
        wAlerta("E10", "cMun", "Código do município", kConteudoInvalido);
    e->AppendChild(AddNode(T::tcStr, "E11", "xMun", 2, 60, 1, xMun, "Nome do município"));
    e->AppendChild(AddNode(T::tcStr, "E12", "UF", 2, 2, 1, UF, "Sigla da UF"));
    if (!dfe::ValidarUF(UF)) wAlerta("E12", "UF", "Sigla da UF", kConteudoInvalido);
    e->AppendChild(AddNode(T::tcInt, "E13", "CEP", 8, 8, 0, end.CEP, "Código do CEP"));
    e->AppendChild(AddNode(T::tcInt, "E14", "cPais", 2, 4, 0, end.cPais, "Código do País"));
    // The check returns a number, not a truth value: only 1 stands for a valid country, so the
    // result has to be compared. Country 0 means not given and is not checked.
    if (end.cPais > 0 && dfe::ValidarCodigoPais(end.cPais) != 1)
        wAlerta("E14", "cPais", "Código do País", kConteudoInvalido);
    e->AppendChild(AddNode(T::tcStr, "E15", "xPais", 2, 60, 0, end.xPais, "Nome do País"));
    e->AppendChild(AddNode(T::tcStr, "E16", "fone", 6, 14, 0, Digitos(end.fone), "Telefone"));
    return e;
}

// Shared by the pick-up and the delivery place, whose elements have the same fields. They differ
// in the element's name, in the letter of the field ids and in which values are checked. A blank
// street means that there is no such place, and the result is null even if other fields are
// filled.
TNFeXmlWriter::Elemento TNFeXmlWriter::GerarLocal(
    const char* nome, char letra, const std::string& CNPJCPF, const std::string& xNome,
    const std::string& xLgr, const std::string& nro, const std::string& xCpl,
    const std::string& xBairro, int cMunDado, const std::string& xMunDado,
    const std::string& UFDado, int CEP, int cPais, const std::string& xPais,
    const std::string& fone, const std::string& Email, const std::string& IE,
    bool validarAjustados) {
    if (Trim(xLgr).empty()) return nullptr;
    std::string UF, xMun;
    int cMun = 0;
    AjustarMunicipioUF(UF, xMun, cMun, cPais, UFDado, xMunDado, cMunDado);
    // Builds a field id from the letter of the group: with 'F', "02a" becomes "F02a", and with 'G'
    // it becomes "G02a".
    auto id = [letra](const char* n) { return std::string(1, letra) + n; };
    Elemento e = CreateElement(nome);
    e->AppendChild(AddNodeCNPJCPF(id("02"), id("02a"), CNPJCPF, true, false));
    e->AppendChild(AddNode(T::tcStr, id("02b"), "xNome", 2, 60, 0, xNome, "Razão Social ou Nome"));
    e->AppendChild(AddNode(T::tcStr, id("03"), "xLgr", 2, 60, 1, xLgr, "Logradouro"));
    e->AppendChild(AddNode(T::tcStr, id("04"), "nro", 1, 60, 1,
                           dfe::ExecutarAjusteTagNro(Opcoes().AjustarTagNro, nro), "Número"));
    e->AppendChild(AddNode(T::tcStr, id("05"), "xCpl", 1, 60, 0, xCpl, "Complemento"));
    e->AppendChild(AddNode(T::tcStr, id("06"), "xBairro", 2, 60, 1, xBairro, "Bairro"));
    e->AppendChild(AddNode(T::tcInt, id("07"), "cMun", 1, 7, 1, cMun, "Código do município"));
    // The adjusted code is written in either case. The flag only chooses what is checked: the
    // adjusted values for the pick-up place, the values as given for the delivery place. The state
    // below follows the same rule.
    if (!dfe::ValidarMunicipio(validarAjustados ? cMun : cMunDado))
        wAlerta(id("07"), "cMun", "Código do município", kConteudoInvalido);
    e->AppendChild(AddNode(T::tcStr, id("08"), "xMun", 2, 60, 1, xMun, "Nome do município"));
    e->AppendChild(AddNode(T::tcStr, id("09"), "UF", 2, 2, 1, UF, "Sigla da UF"));
    if (!dfe::ValidarUF(validarAjustados ? UF : UFDado))
        wAlerta(id("09"), "UF", "Sigla da UF", kConteudoInvalido);
    e->AppendChild(AddNode(T::tcInt, id("10"), "CEP", 8, 8, 0, CEP, "Código do CEP"));
    e->AppendChild(AddNode(T::tcInt, id("11"), "cPais", 1, 4, 0, cPais, "Código do País"));
    if (cPais > 0 && dfe::ValidarCodigoPais(cPais) != 1)
        wAlerta(id("11"), "cPais", "Código do País", kConteudoInvalido);
    e->AppendChild(AddNode(T::tcStr, id("12"), "xPais", 2, 60, 0, xPais, "Nome do País"));
    e->AppendChild(AddNode(T::tcStr, id("13"), "fone", 6, 14, 0, Digitos(fone), "Telefone"));
    e->AppendChild(AddNode(T::tcStr, id("14"), "email", 1, 60, 0, Email, "Endereço de e-mail"));
    e->AppendChild(AddNode(T::tcStr, id("15"), "IE", 2, 14, 0, Digitos(IE), "Inscrição Estadual"));
    return e;
}

// The true at the end has the adjusted municipality and state checked.
TNFeXmlWriter::Elemento TNFeXmlWriter::GerarRetirada() {
    const TRetirada& r = NFe.Retirada;
    return GerarLocal("retirada", 'F', r.CNPJCPF, r.xNome, r.xLgr, r.nro, r.xCpl, r.xBairro, r.cMun,
                      r.xMun, r.UF, r.CEP, r.cPais, r.xPais, r.fone, r.Email, r.IE, true);
}

// The false at the end has the municipality and state checked as the document gives them, before
// the adjustment.
TNFeXmlWriter::Elemento TNFeXmlWriter::GerarEntrega() {
    const TEntrega& r = NFe.Entrega;
    return GerarLocal("entrega", 'G', r.CNPJCPF, r.xNome, r.xLgr, r.nro, r.xCpl, r.xBairro, r.cMun,
                      r.xMun, r.UF, r.CEP, r.cPais, r.xPais, r.fone, r.Email, r.IE, false);
}

// Adds the two options on municipalities to the general function, so every address of the document
// is adjusted under the same settings. The first three parameters receive the result; the last
// three are the values as given.
void TNFeXmlWriter::AjustarMunicipioUF(std::string& xUF, std::string& xMun, int& cMun, int cPais,
                                       const std::string& vxUF, const std::string& vxMun,
                                       int vcMun) {
    dfe::AjustarMunicipioUF(xUF, xMun, cMun, cPais, vxUF, vxMun, vcMun,
                            Opcoes().NormatizarMunicipios, Opcoes().PathArquivoMunicipios);
}

// Each authorised party becomes an element of its own with a CNPJ or a CPF. An eleventh entry is
// still written, and the alert follows after the loop.
TNFeXmlWriter::Elementos TNFeXmlWriter::GerarautXML() {
    Elementos r;
    for (const auto& a : NFe.autXML) {
        Elemento e = CreateElement("autXML");
        e->AppendChild(AddNodeCNPJCPF("G51", "G52", a.CNPJCPF, true, true));
        r.push_back(std::move(e));
    }
    if (NFe.autXML.Count() > 10) AlertaOcorrencias("G50", "autXML", "", 10);
    return r;
}

// Writes one element per prescription. The limit is 20: a longer list is written in full and
// raises one alert.
TNFeXmlWriter::Elementos TNFeXmlWriter::Gerardefensivo() {
    Elementos r;
    for (const auto& d : NFe.agropecuario.defensivo) {
        Elemento e = CreateElement("defensivo");
        e->AppendChild(AddNode(T::tcStr, "ZF03", "nReceituario", 1, 30, 1, d.nReceituario));
        e->AppendChild(AddNode(T::tcStr, "ZF03a", "CPFRespTec", 1, 11, 1, d.CPFRespTec));
        r.push_back(std::move(e));
    }
    if (NFe.agropecuario.defensivo.Count() > 20) AlertaOcorrencias("ZF02", "defensivo", "", 20);
    return r;
}

TNFeXmlWriter::Elemento TNFeXmlWriter::GerarAgropecuario() {
    const Tagropecuario& a = NFe.agropecuario;
    // The group holds either prescriptions or a transit guide, not both. Prescriptions come first:
    // if there is at least one, a filled guide is not written. With no prescription and no type of
    // guide the whole group is absent, even if other fields of the guide are filled.
    if (a.defensivo.Count() > 0) return Grupo("agropecuario", Gerardefensivo());
    if (a.guiaTransito.tpGuia == TtpGuia::tpgNenhum) return nullptr;
    const TguiaTransito& g = a.guiaTransito;
    Elemento guia = CreateElement("guiaTransito");
    guia->AppendChild(AddNode(T::tcStr, "ZF06", "tpGuia", 0, 1, 1, TtpGuiaToStr(g.tpGuia)));
    guia->AppendChild(AddNode(T::tcStr, "ZF05", "UFGuia", 0, 2, 1, g.UFGuia));
    guia->AppendChild(AddNode(T::tcStr, "ZF07", "serieGuia", 1, 9, 0, g.serieGuia));
    // The guide's number is text in the document and becomes an integer here, so leading zeros do
    // not count: "0012" is passed on as 12.
    guia->AppendChild(AddNode(T::tcInt, "ZF08", "nGuia", 1, 9, 1, InteiroDoTexto(g.nGuia)));
    Elemento e = CreateElement("agropecuario");
    e->AppendChild(std::move(guia));
    return e;
}

}  // namespace nfe

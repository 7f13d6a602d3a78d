// The frame of the manifest, its identification and its issuer.
#include "mdfe/model/mdfe_xml_writer.h"

#include <cmath>
#include <cstdio>

#include "dfe/campo_util.h"
#include "dfe/chave_acesso.h"
#include "dfe/conversao_dfe_antigo.h"
#include "dfe/utilidades_dfe.h"
#include "platform/util/data_hora.h"

namespace mdfe {

using T = dfe::TFdkTipoCampo;
using dfe::campo::Digitos;
using dfe::campo::Trim;

// Two decimals with a point, as the versao attributes need it: 3 gives "3.00".
std::string TMDFeXmlWriter::VersaoTexto(double versao) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", versao);
    return buf;
}

TMDFeXmlWriter::TMDFeXmlWriter(TMDFe& AOwner) : MDFe(AOwner) {}

// Hook of the base class for its options object. It must build the derived type, since Opcoes
// casts to it without a check.
std::unique_ptr<dfe::TFdkXmlWriterOptions> TMDFeXmlWriter::CreateOptions() {
    return std::make_unique<TMDFeXmlWriterOptions>();
}

// The static cast holds because CreateOptions and SetOpcoes both supply a TMDFeXmlWriterOptions.
// Putting a plain base object in place would make this undefined behaviour.
TMDFeXmlWriterOptions& TMDFeXmlWriter::Opcoes() {
    return static_cast<TMDFeXmlWriterOptions&>(dfe::TFdkXmlWriter::Opcoes());
}

// Takes over the options object. The parameter type keeps out other kinds of options, on which the
// cast in Opcoes depends.
void TMDFeXmlWriter::SetOpcoes(std::unique_ptr<TMDFeXmlWriterOptions> opcoes) {
    SubstituirOpcoes(std::move(opcoes));
}

// Uses the Id in the model without its MDFe prefix. GerarXml sets that Id, so before it the name
// follows whatever Id the model had, and an empty one gives just "-MDFe.xml".
std::string TMDFeXmlWriter::ObterNomeArquivo() const {
    return Digitos(MDFe.infMDFe.Id) + "-MDFe.xml";
}

// The half hundredth makes the limit agree with VersaoTexto: 2.996 is written as "3.00" and counts
// as 3.00 here.
bool TMDFeXmlWriter::Versao300OuMais() const {
    // Versions are compared as written (two decimals), not as binary fractions.
    return MDFe.infMDFe.versao >= 3.00 - 0.005;
}

// The state comes from the cUF of the identification, not from the issuer's address. Date offsets
// and the check of the state registration both rest on it.
std::string TMDFeXmlWriter::UFEmitente() const {
    return dfe::CUFtoUF(MDFe.Ide.cUF);
}

// Before layout 3.00 a date-time is 19 characters, as 2024-05-10T08:30:00. From then on it goes
// out as text of 25, with the offset of the issuer's state added, as 2024-05-10T08:30:00-03:00.
TMDFeXmlWriter::Elemento TMDFeXmlWriter::NoDataHora(const char* ID, const char* TAG,
                                                    int ocorrencias, TDateTime dt,
                                                    const char* descricao) {
    if (!Layout300()) return AddNode(T::tcDatHor, ID, TAG, 19, 19, ocorrencias, dt, descricao);
    return AddNode(T::tcStr, ID, TAG, 25, 25, ocorrencias,
                   FusoHorario.DataHoraComFuso(dt, UFEmitente()), descricao);
}

// Only warns; the surplus items stay in the XML. A total equal to the maximum passes, so a limit
// of 50 warns from 51 on.
void TMDFeXmlWriter::AlertaOcorrencias(const std::string& ID, const std::string& TAG, int total,
                                       int maximo) {
    if (total > maximo)
        wAlerta(ID, TAG, "",
                "Número de ocorrências maior que o máximo permitido - Máximo " +
                    std::to_string(maximo));
}

// Takes the list by value and moves its nodes into the parent in their order. An empty list adds
// nothing, so callers need no test for optional groups.
void TMDFeXmlWriter::Anexar(dfe::TFdkXmlNode& pai, Elementos itens) {
    for (auto& e : itens) pai.AppendChild(std::move(e));
}

// The key comes first because the Id attribute, the cMDF and cDV of the identification and the
// signature's URI are all taken from it. The tree is built after that: infMDFe, the QR text, the
// signature and, outside the manifest, the protocol. The model is changed on the way, in its Id,
// cDV, cMDF and signature URI.
bool TMDFeXmlWriter::GerarXml() {
    ListaDeAlertas.clear();
    // Within half a hundredth of 3.00 the layout is ve300, otherwise ve100. Set before any group
    // is built, as the layout decides which groups and date formats are written.
    VersaoDF =
        std::fabs(MDFe.infMDFe.versao - 3.00) < 0.005 ? TVersaoMDFe::ve300 : TVersaoMDFe::ve100;

    TIde& ide = MDFe.Ide;
    const std::string digitoEmissao = dfe::TpEmisToStr(ide.tpEmis);
    // The emission type enters the key as a number, so its one-digit code is turned back: "1"
    // gives 1, and an empty text 0.
    const int tpEmis = digitoEmissao.empty() ? 0 : digitoEmissao[0] - '0';
    // Raises before anything is cleared when the model is not a number.
    const int modelo = platform::StrToInt(Trim(ide.modelo));
    // A code of 0 asks the key builder for a random one, which is kept below.
    ChaveMDFe = dfe::GerarChaveAcesso(ide.cUF, ide.dhEmi, MDFe.emit.CNPJCPF, ide.serie, ide.nMDF,
                                      tpEmis, ide.cMDF, modelo);
    MDFe.infMDFe.Id = "MDFe" + ChaveMDFe;
    ide.cDV = dfe::ExtrairDigitoChaveAcesso(ChaveMDFe);
    // The code sits at offset 35, after state (2), year and month (4), issuer (14), model (2),
    // series (3), number (9) and emission type (1). A key ending in 1520374563 has emission type
    // 1, code 52037456 and check digit 3. Storing it makes a later run build the same key again.
    ide.cMDF = std::stoi(ChaveMDFe.substr(35, 8));

    // Cleared only now, so a failure in the model number or the key leaves the former document in
    // place.
    Document->Clear();
    Elemento mdfe = CreateElement("MDFe", kNamespaceMDFe);
    // Kept because mdfe is moved into the document below. The move hands over ownership but the
    // node stays where it is, so groups can still be appended through raiz.
    dfe::TFdkXmlNode* raiz = mdfe.get();
    const bool comProtocolo = !MDFe.procMDFe.nProt.empty();
    if (comProtocolo) {
        Elemento proc = CreateElement("mdfeProc", kNamespaceMDFe);
        proc->SetAttribute("versao", VersaoTexto(MDFe.infMDFe.versao));
        proc->AppendChild(std::move(mdfe));
        Document->SetRootElement(std::move(proc));
    } else {
        Document->SetRootElement(std::move(mdfe));
    }

    raiz->AppendChild(Gerar_InfMDFe());

    // Goes beside infMDFe, not inside it, and so lies outside the element that the signature's URI
    // points to.
    if (!MDFe.infMDFeSupl.qrCodMDFe.empty()) {
        dfe::TFdkXmlNode* supl = raiz->AppendChild(CreateElement("infMDFeSupl"));
        supl->AppendChild(AddNode(T::tcStr, "#318", "qrCodMDFe", 50, 1000, 1,
                                  "<![CDATA[" + MDFe.infMDFeSupl.qrCodMDFe + "]]>",
                                  "Texto do QR-Code para consulta", false));
    }

    TSignature& s = MDFe.signature;
    const bool assinar = DeveGerarAssinatura(Opcoes().GerarTagAssinatura, s);
    if (assinar) {
        // Must equal the Id attribute of infMDFe with a # before it, or the signature would refer
        // to no element. It is set here since the key may have changed in this run.
        s.URI = "#MDFe" + ChaveMDFe;
        raiz->AppendChild(GerarSignature(s));
    }

    // The root is mdfeProc in this case, which places the protocol after the manifest as its
    // sibling.
    if (comProtocolo) Document->Root()->AppendChild(Gerar_ProtMDFe());
    return true;
}

TMDFeXmlWriter::Elemento TMDFeXmlWriter::Gerar_InfMDFe() {
    Elemento inf = CreateElement("infMDFe");
    inf->SetAttribute("Id", "MDFe" + ChaveMDFe);
    inf->SetAttribute("versao", VersaoTexto(MDFe.infMDFe.versao));
    inf->AppendChild(Gerar_Ide());
    inf->AppendChild(Gerar_Emit());
    inf->AppendChild(Gerar_InfModal());
    inf->AppendChild(Gerar_InfDoc());
    if (Layout300()) Anexar(*inf, Gerar_Seg());
    if (Layout300() && !MDFe.prodPred.xProd.empty()) inf->AppendChild(Gerar_ProdPred());
    inf->AppendChild(Gerar_Total());
    Anexar(*inf, Gerar_lacres(MDFe.lacres, "lacres", "#076", "#060", 60));
    Anexar(*inf, Gerar_autXML());
    // Texts of blanks alone count as empty; the group is written when at least one of the two has
    // content.
    if (!Trim(MDFe.infAdic.infAdFisco).empty() || !Trim(MDFe.infAdic.infCpl).empty())
        inf->AppendChild(Gerar_InfAdic());
    if (Layout300() && !MDFe.infRespTec.CNPJ.empty()) inf->AppendChild(Gerar_InfRespTec());
    return inf;
}

// Needs the cMDF and cDV that GerarXml took from the key. An invalid state code or abbreviation is
// still written and only adds a warning, so the document can be inspected with its errors.
TMDFeXmlWriter::Elemento TMDFeXmlWriter::Gerar_Ide() {
    const TIde& ide = MDFe.Ide;
    Elemento e = CreateElement("ide");
    e->AppendChild(AddNode(T::tcInt, "#5", "cUF", 2, 2, 1, ide.cUF, "Código IBGE da UF"));
    if (!dfe::ValidarCodigoUF(ide.cUF))
        wAlerta("#5", "cUF", "Código IBGE da UF", kConteudoInvalido);
    e->AppendChild(AddNode(T::tcStr, "#6", "tpAmb", 1, 1, 1, dfe::TpAmbToStr(ide.tpAmb),
                           "Identificação do Ambiente"));
    e->AppendChild(AddNode(T::tcStr, "#7", "tpEmit", 1, 1, 1, TpEmitenteToStr(ide.tpEmit),
                           "Tipo do Emitente"));
    // ttNenhum means that no carrier type was given, and the element is left out.
    if (Layout300() && ide.tpTransp != TTransportadorMDFe::ttNenhum)
        e->AppendChild(AddNode(T::tcStr, "#7", "tpTransp", 1, 1, 1,
                               TTransportadorToStr(ide.tpTransp), "Tipo de Transportador"));
    e->AppendChild(
        AddNode(T::tcInt, "#7", "mod", 2, 2, 1, Trim(ide.modelo), "Modelo do Documento Fiscal"));
    e->AppendChild(
        AddNode(T::tcInt, "#8", "serie", 1, 3, 1, ide.serie, "Série do Documento Fiscal"));
    e->AppendChild(
        AddNode(T::tcInt, "#9", "nMDF", 1, 9, 1, ide.nMDF, "Numero do Documento Fiscal"));
    e->AppendChild(
        AddNode(T::tcInt, "#10", "cMDF", 8, 8, 1, ide.cMDF, "Código do Documento Fiscal"));
    e->AppendChild(AddNode(T::tcInt, "#11", "cDV", 1, 1, 1, ide.cDV, "Digito Verificador"));
    e->AppendChild(
        AddNode(T::tcStr, "#12", "modal", 1, 1, 1, ModalToStr(ide.modal), "Tipo de Modal"));
    e->AppendChild(NoDataHora("#13", "dhEmi", 1, ide.dhEmi, "Data de emissão"));
    e->AppendChild(AddNode(T::tcStr, "#14", "tpEmis", 1, 1, 1, dfe::TpEmisToStr(ide.tpEmis),
                           "Tipo de Emissão"));
    e->AppendChild(AddNode(T::tcStr, "#16", "procEmi", 1, 1, 1,
                           dfe::fisConversao::procEmiToStr(ide.procEmi),
                           "Processo de emissão do DF-e"));
    e->AppendChild(AddNode(T::tcStr, "#17", "verProc", 1, 20, 1, ide.verProc,
                           "Versão do processo de emissão"));
    e->AppendChild(AddNode(T::tcStr, "#18", "UFIni", 2, 2, 1, ide.UFIni, "Sigla da UF"));
    if (!dfe::ValidarUF(ide.UFIni)) wAlerta("#018", "UFIni", "Sigla da UF", kConteudoInvalido);
    e->AppendChild(AddNode(T::tcStr, "#19", "UFFim", 2, 2, 1, ide.UFFim, "Sigla da UF"));
    if (!dfe::ValidarUF(ide.UFFim)) wAlerta("#019", "UFFim", "Sigla da UF", kConteudoInvalido);
    Anexar(*e, Gerar_InfMunCarrega());
    Anexar(*e, Gerar_InfPercurso());
    // A date of 0 stands for not informed.
    if (ide.dhIniViagem > 0)
        e->AppendChild(NoDataHora("#024a", "dhIniViagem", 0, ide.dhIniViagem,
                                  "Data e Hora previstas de Inicio da Viagem"));
    // The indicators are written only as 1; a no is expressed by leaving the element out, which
    // the reader takes back as tiNao.
    if (Versao300OuMais() && ide.indCanalVerde == TIndicador::tiSim)
        e->AppendChild(
            AddNode(T::tcStr, "#27", "indCanalVerde", 1, 1, 0, "1", "Indicador de Canal Verde"));
    if (Versao300OuMais() && ide.indCarregaPosterior == TIndicador::tiSim)
        e->AppendChild(AddNode(T::tcStr, "#27", "indCarregaPosterior", 1, 1, 0, "1",
                               "Indicador de Carregamento Posterior"));
    return e;
}

// One element per municipality, in the order of the model. The limit of 50 is checked once after
// the loop, so a list that is too long gives one warning and not one per item.
TMDFeXmlWriter::Elementos TMDFeXmlWriter::Gerar_InfMunCarrega() {
    Elementos r;
    for (const auto& m : MDFe.Ide.infMunCarrega) {
        Elemento e = CreateElement("infMunCarrega");
        e->AppendChild(AddNode(T::tcInt, "#21", "cMunCarrega", 7, 7, 1, m.cMunCarrega,
                               "Código do Município de Carregamento"));
        e->AppendChild(AddNode(T::tcStr, "#22", "xMunCarrega", 2, 60, 1, m.xMunCarrega,
                               "Nome do Município de Carregamento"));
        r.push_back(std::move(e));
    }
    AlertaOcorrencias("#20", "infMunCarrega", MDFe.Ide.infMunCarrega.Count(), 50);
    return r;
}

// Follows the order of the list, with one state in each element. More than 25 states give a
// warning but are written.
TMDFeXmlWriter::Elementos TMDFeXmlWriter::Gerar_InfPercurso() {
    Elementos r;
    for (const auto& p : MDFe.Ide.infPercurso) {
        Elemento e = CreateElement("infPercurso");
        e->AppendChild(AddNode(T::tcStr, "#24", "UFPer", 2, 2, 1, p.UFPer,
                               "Sigla da UF do percurso do veículo"));
        r.push_back(std::move(e));
    }
    AlertaOcorrencias("#24", "infPercurso", MDFe.Ide.infPercurso.Count(), 25);
    return r;
}

// The registration is reduced to its digits before it is written and checked, so punctuation in
// the model does no harm, and a text without digits ends up empty.
TMDFeXmlWriter::Elemento TMDFeXmlWriter::Gerar_Emit() {
    const Temit& emit = MDFe.emit;
    Elemento e = CreateElement("emit");
    e->AppendChild(AddNodeCNPJCPF("#26", "#26a", emit.CNPJCPF));
    const std::string ie = Digitos(emit.IE);
    e->AppendChild(AddNode(T::tcStr, "#26", "IE", 2, 14, 1, ie, "Inscrição Estadual"));
    // Checked only on request and only when there are digits, by the rules of the state in cUF.
    if (Opcoes().ValidarInscricoes && !ie.empty() && !dfe::ValidarIE(ie, UFEmitente()))
        wAlerta("#26", "IE", "Inscrição Estadual", kConteudoInvalido);
    e->AppendChild(AddNode(T::tcStr, "#22", "xNome", 2, 60, 1, emit.xNome, "Razão social ou Nome"));
    e->AppendChild(AddNode(T::tcStr, "#23", "xFant", 1, 60, 0, emit.xFant, "Nome fantasia"));
    e->AppendChild(Gerar_EnderEmit());
    return e;
}

// City and state may be adjusted before writing, so cMun, xMun and UF below must come from the
// local variables and not from the address in the model. The checks look at the adjusted values as
// well.
TMDFeXmlWriter::Elemento TMDFeXmlWriter::Gerar_EnderEmit() {
    const TenderEmit& end = MDFe.emit.enderEmit;
    std::string UF, xMun;
    int cMun = 0;
    dfe::AjustarMunicipioUF(UF, xMun, cMun, 1058, end.UF, end.xMun, end.cMun,
                            Opcoes().NormatizarMunicipios, Opcoes().PathArquivoMunicipios);
    Elemento e = CreateElement("enderEmit");
    e->AppendChild(AddNode(T::tcStr, "#34", "xLgr", 2, 60, 1, end.xLgr, "Logradouro"));
    // How an address number is adjusted depends on the AjustarTagNro option.
    e->AppendChild(AddNode(T::tcStr, "#35", "nro", 1, 60, 1,
                           dfe::ExecutarAjusteTagNro(Opcoes().AjustarTagNro, end.nro),
                           "Número do Logradouro"));
    e->AppendChild(AddNode(T::tcStr, "#36", "xCpl", 1, 60, 0, end.xCpl, "Complemento"));
    e->AppendChild(AddNode(T::tcStr, "#37", "xBairro", 2, 60, 1, end.xBairro, "Bairro"));
    e->AppendChild(AddNode(T::tcInt, "#38", "cMun", 7, 7, 1, cMun, "Código IBGE do município"));
    if (!dfe::ValidarMunicipio(cMun))
        wAlerta("#29", "cMun", "Código IBGE do município", kConteudoInvalido);
    e->AppendChild(AddNode(T::tcStr, "#39", "xMun", 2, 60, 1, xMun, "Nome do município"));
    e->AppendChild(AddNode(T::tcInt, "#40", "CEP", 8, 8, 1, end.CEP, "CEP"));
    e->AppendChild(AddNode(T::tcStr, "#41", "UF", 2, 2, 1, UF, "Sigla da UF"));
    if (!dfe::ValidarUF(UF)) wAlerta("#32", "UF", "Sigla da UF", kConteudoInvalido);
    // Only the digits of the phone number are written, so (84) 3333-4444 goes out as 8433334444,
    // within the 7 to 12 allowed.
    e->AppendChild(AddNode(T::tcStr, "#42", "fone", 7, 12, 0, Digitos(end.fone), "Telefone"));
    e->AppendChild(AddNode(T::tcStr, "#43", "email", 1, 60, 0, end.email, "Endereço de E-mail"));
    return e;
}

}  // namespace mdfe

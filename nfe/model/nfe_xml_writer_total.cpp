// Totals, transport, billing, payment and the closing groups of infNFe, and
// the authorisation protocol.
#include "dfe/campo_util.h"
#include "dfe/conversao_dfe_antigo.h"
#include "dfe/utilidades_dfe.h"
#include "nfe/model/nfe_xml_writer.h"
#include "nfe/model/nfe_xml_writer_util.h"

namespace nfe {

using T = dfe::TFdkTipoCampo;
using dfe::campo::Digitos;
using dfe::campo::Trim;
using platform::Currency;
namespace cv = dfe::Conversao;

namespace {

// True when at least one value is strictly above a default Currency. A group holding nothing but
// zeros or negative amounts therefore counts as empty: {0, 0, 12.50} gives true, {0, -3.00} gives
// false. The callers use it to decide whether a group exists at all.
bool Algum(std::initializer_list<Currency> vs) {
    for (Currency c : vs)
        if (c > Currency()) return true;
    return false;
}

}  // namespace

// Children are appended in layout order, so a new group has to be inserted at its place and not at
// the end. GerarTotalISSQNtot and GerarTotalretTrib return null when their amounts are not
// positive, and that null goes straight into AppendChild.
TNFeXmlWriter::Elemento TNFeXmlWriter::GerarTotal() {
    Elemento e = CreateElement("total");
    e->AppendChild(GerarTotalICMSTotal());
    e->AppendChild(GerarTotalISSQNtot());
    e->AppendChild(GerarTotalretTrib());
    e->AppendChild(Gerar_IBSCBSTot(NFe.Total.IBSCBSTot));
    e->AppendChild(AddNode(T::tcDe2, "W60", "vNFTot", 1, 15, 0, NFe.Total.vNFTot,
                           "Valor Total da NF considerando os impostos por fora IBS, CBS e IS"));
    return e;
}

// ICMSTot has no emptiness test: the element is created for a note with all totals at zero too.
// The version decides which extra fields are woven in between the older ones.
TNFeXmlWriter::Elemento TNFeXmlWriter::GerarTotalICMSTotal() {
    const TICMSTot& t = NFe.Total.ICMSTot;
    // MenorQue leaves a margin of 0.005, so a version held as binary 3.10 is compared with 3.095
    // and counts as 3.10. With version 4.00 both flags are true; with 3.10 just v310 is.
    const bool v310 = !MenorQue(Versao(), 3.10), v400 = !MenorQue(Versao(), 4.00);
    Elemento e = CreateElement("ICMSTot");
    // The helper fixes the type and the size range 1 to 15, leaving the occurrence argument oc to
    // the caller. It appends at once, so the order of the calls below is the order of the tags in
    // the XML.
    auto v = [&](const char* id, const char* tag, int oc, Currency valor, const char* desc) {
        e->AppendChild(AddNode(T::tcDe2, id, tag, 1, 15, oc, valor, desc));
    };
    v("W03", "vBC", 1, t.vBC, "Valor da BC do ICMS");
    v("W04", "vICMS", 1, t.vICMS, "Valor do ICMS");
    // vICMSDeson is passed with occurrence 1, while the three UF sharing totals use 0. Below
    // version 3.10 none of the four is handed to AddNode.
    if (v310) {
        v("W04a", "vICMSDeson", 1, t.vICMSDeson, "Valor do ICMS Desoneração");
        v("W04c", "vFCPUFDest", 0, t.vFCPUFDest, "Valor do ICMS");
        v("W04e", "vICMSUFDest", 0, t.vICMSUFDest, "Valor do ICMS");
        v("W04g", "vICMSUFRemet", 0, t.vICMSUFRemet, "Valor do ICMS");
    }
    // vFCP stands apart from the other 4.00 fields because its place is before vBCST. Merging the
    // two v400 blocks would change the tag order.
    if (v400)
        v("W04h", "vFCP", 1, t.vFCP, "Valor do ICMS relativo ao Fundo de Combate à Pobreza (FCP)");
    v("W05", "vBCST", 1, t.vBCST, "Valor da BC do ICMS ST");
    v("W06", "vST", 1, t.vST, "Valor TOTAL Icms substituição Tributária");
    // The two retained FCP totals have occurrence 1, and the single-phase ICMS pairs have 0. In
    // each pair the taxed quantity comes before its value.
    if (v400) {
        v("W06a", "vFCPST", 1, t.vFCPST, "Valor do FCP retido por Substituição Tributária");
        v("W06b", "vFCPSTRet", 1, t.vFCPSTRet, "Valor do FCP retido por Substituição Tributária");
        v("W06b1", "qBCMono", 0, t.qBCMono, "Quantidade tributada");
        v("W06c", "vICMSMono", 0, t.vICMSMono, "Valor do ICMS próprio");
        v("W06c1", "qBCMonoReten", 0, t.qBCMonoReten, "Quantidade tributada sujeita a retenção");
        v("W06d", "vICMSMonoReten", 0, t.vICMSMonoReten, "Valor do ICMS com retenção");
        v("W06d1", "qBCMonoRet", 0, t.qBCMonoRet, "Quantidade tributada retida anteriormente");
        v("W06e", "vICMSMonoRet", 0, t.vICMSMonoRet, "Valor do ICMS retido anteriormente");
    }
    v("W07", "vProd", 1, t.vProd, "Valor Total Bruto dos Produtos ou Serviços");
    v("W08", "vFrete", 1, t.vFrete, "Valor Total do Frete");
    v("W09", "vSeg", 1, t.vSeg, "Valor Total do Seguro");
    v("W10", "vDesc", 1, t.vDesc, "Valor do desconto");
    v("W11", "vII", 1, t.vII, "Valor do Imposto de Importação");
    v("W12", "vIPI", 1, t.vIPI, "Valor do Imposto sobre Produtos Industrializados");
    if (v400) v("W12a", "vIPIDevol", 1, t.vIPIDevol, "Valor do IPI Devolvido");
    v("W13", "vPIS", 1, t.vPIS, "Valor do PIS");
    v("W14", "vCOFINS", 1, t.vCOFINS, "Valor do COFINS");
    v("W15", "vOutro", 1, t.vOutro, "Outras Despesas Acessórias");
    v("W16", "vNF", 1, t.vNF, "Valor Total do DF-e");
    v("W16a", "vTotTrib", 0, t.vTotTrib, "Valor Aproximado Total de Tributos");
    return e;
}

// Builds the service totals, or returns null when the note has no service amounts. Its helper uses
// occurrence 0 throughout; dCompet, added directly, is the exception with 1.
TNFeXmlWriter::Elemento TNFeXmlWriter::GerarTotalISSQNtot() {
    const TISSQNtot& t = NFe.Total.ISSQNtot;
    // Five amounts open the group. The later fields, such as vDeducao, vISSRet or dCompet, are not
    // consulted, so a value in one of them does not create ISSQNtot by itself.
    if (!Algum({t.vServ, t.vBC, t.vISS, t.vPIS, t.vCOFINS})) return nullptr;
    Elemento e = CreateElement("ISSQNtot");
    auto v = [&](const char* id, const char* tag, Currency valor, const char* desc) {
        e->AppendChild(AddNode(T::tcDe2, id, tag, 1, 15, 0, valor, desc));
    };
    v("W18", "vServ", t.vServ,
      "Valor total dos Serviços sob não incidência ou não Tributados pelo ICMS  / Valor do "
      "Serviço");
    v("W19", "vBC", t.vBC, "Valor da BC do ICMS");
    v("W20", "vISS", t.vISS, "Valor do Imposto sobre Serviço");
    v("W21", "vPIS", t.vPIS, "Valor do PIS");
    v("W22", "vCOFINS", t.vCOFINS, "Valor do COFINS");
    // These fields belong to version 3.10 and above. For a lower version they are skipped even
    // when the model holds values for them.
    if (!MenorQue(Versao(), 3.10)) {
        e->AppendChild(AddNode(T::tcDat, "W22a", "dCompet", 10, 10, 1, t.dCompet,
                               "Data da Prestação do Serviço"));
        v("W22b", "vDeducao", t.vDeducao, "Valor da Dedução");
        v("W22c", "vOutro", t.vOutro, "Valor Outras Deduções");
        v("W22d", "vDescIncond", t.vDescIncond, "Valor Desconto Incondicionado");
        v("W22e", "vDescCond", t.vDescCond, "Valor Desconto Condicionado");
        v("W22f", "vISSRet", t.vISSRet, "Valor Retenção ISS");
        // RTISSNenhum means no special regime. It is filtered here, before conversion to text, so
        // that no code is produced for it.
        if (t.cRegTrib != dfe::TRegTribISSQN::RTISSNenhum)
            e->AppendChild(AddNode(T::tcStr, "W22g", "cRegTrib", 1, 1, 0,
                                   cv::RegTribISSQNToStr(t.cRegTrib),
                                   "Código do Regime Especial de Tributação"));
    }
    return e;
}

// The test and the output cover the same seven amounts. A field added to one list has to be added
// to the other, or a withholding that stands alone would be lost.
TNFeXmlWriter::Elemento TNFeXmlWriter::GerarTotalretTrib() {
    const TretTrib& t = NFe.Total.retTrib;
    if (!Algum({t.vRetPIS, t.vRetCOFINS, t.vRetCSLL, t.vBCIRRF, t.vIRRF, t.vBCRetPrev, t.vRetPrev}))
        return nullptr;
    Elemento e = CreateElement("retTrib");
    auto v = [&](const char* id, const char* tag, Currency valor, const char* desc) {
        e->AppendChild(AddNode(T::tcDe2, id, tag, 1, 15, 0, valor, desc));
    };
    v("W24", "vRetPIS", t.vRetPIS, "Valor Retido do PIS");
    v("W25", "vRetCOFINS", t.vRetCOFINS, "Valor Retido do COFINS");
    v("W26", "vRetCSLL", t.vRetCSLL, "Valor Retido da CONTRIBUIÇÃO SOCIAL SOBRE O LUCRO LÍQUIDO");
    v("W27", "vBCIRRF", t.vBCIRRF, "Base de Cálculo do IRRF");
    v("W28", "vIRRF", t.vIRRF, "Valor do Imposto de Renda Retido na Fonte");
    v("W29", "vBCRetPrev", t.vBCRetPrev, "Base de Cálculo da Retenção da Previdência Social");
    v("W30", "vRetPrev", t.vRetPrev, "Valor da Retenção da Previdência Social");
    return e;
}

// transp is produced for each note, since modFrete is passed as required even when there is no
// carrier. The carrier, retention and vehicle builders may return null; the trailer and volume
// builders return a list that may be empty.
TNFeXmlWriter::Elemento TNFeXmlWriter::GerarTransp() {
    const TTransp& t = NFe.Transp;
    Elemento e = CreateElement("transp");
    e->AppendChild(AddNode(T::tcStr, "X02", "modFrete", 1, 1, 1, modFreteToStr(t.modFrete),
                           "Modalidade do Frete"));
    e->AppendChild(GerarTranspTransporta());
    e->AppendChild(GerarTranspRetTransp());
    e->AppendChild(GerarTranspVeicTransp());
    // The loop takes the elements by reference so that ownership can be moved out of the temporary
    // list into the tree. That list lives until the loop ends.
    for (auto& r : GerarTranspReboque()) e->AppendChild(std::move(r));
    e->AppendChild(AddNode(T::tcStr, "X25a", "vagao", 1, 20, 0, t.vagao, "Identificação do vagão"));
    e->AppendChild(AddNode(T::tcStr, "X25b", "balsa", 1, 20, 0, t.balsa, "Identificação da balsa"));
    for (auto& v : GerarTranspVol()) e->AppendChild(std::move(v));
    return e;
}

// Builds the carrier, or returns null when its six text fields are blank after trimming. One
// filled field is enough to open the group.
TNFeXmlWriter::Elemento TNFeXmlWriter::GerarTranspTransporta() {
    const TTransporta& t = NFe.Transp.Transporta;
    if (Trim(t.CNPJCPF).empty() && Trim(t.xNome).empty() && Trim(t.IE).empty() &&
        Trim(t.xEnder).empty() && Trim(t.xMun).empty() && Trim(t.UF).empty())
        return nullptr;
    Elemento e = CreateElement("transporta");
    // The identifier is optional inside the group, so the CNPJ/CPF helper is called just when
    // there is something to write. It receives two ids, X04 and X05, because one model field holds
    // either kind of number.
    if (!Trim(t.CNPJCPF).empty())
        e->AppendChild(AddNodeCNPJCPF("X04", "X05", t.CNPJCPF, true, true));
    e->AppendChild(AddNode(T::tcStr, "X06", "xNome", 1, 60, 0, t.xNome, "Razão social ou Nome"));
    // ISENTO is a word and would be wiped out by Digitos, so it has its own branch and skips the
    // check. Other values are cut down to digits: "123.456-7" becomes "1234567".
    if (Trim(t.IE) == "ISENTO") {
        e->AppendChild(AddNode(T::tcStr, "X07", "IE", 2, 14, 0, "ISENTO", "Inscrição Estadual"));
    } else {
        e->AppendChild(
            AddNode(T::tcStr, "X07", "IE", 2, 14, 0, Digitos(t.IE), "Inscrição Estadual"));
        // The check runs under the ValidarInscricoes option and needs the carrier's UF as well as
        // the IE. The node has already been appended, so the alert does not take the value out of
        // the XML.
        if (Opcoes().ValidarInscricoes && !t.IE.empty() && !dfe::ValidarIE(t.IE, t.UF))
            wAlerta("X07", "IE", "Inscrição Estadual", kConteudoInvalido);
    }
    e->AppendChild(AddNode(T::tcStr, "X08", "xEnder", 1, 60, 0, t.xEnder, "Endereço Completo"));
    e->AppendChild(AddNode(T::tcStr, "X09", "xMun", 1, 60, 0, t.xMun, "Nome do município"));
    // A blank UF is allowed and skips both the node and the check. A filled one is written first
    // and then validated.
    if (!Trim(t.UF).empty()) {
        e->AppendChild(AddNode(T::tcStr, "X10", "UF", 1, 2, 0, t.UF, "Sigla da UF"));
        if (!dfe::ValidarUF(t.UF)) wAlerta("X10", "UF", "Sigla da UF", kConteudoInvalido);
    }
    return e;
}

// Builds the retained freight ICMS. A positive amount or rate, a CFOP, or a municipality code
// above zero opens the group; after that the six fields are passed as required, so a partly filled
// group shows up as missing or zero fields.
TNFeXmlWriter::Elemento TNFeXmlWriter::GerarTranspRetTransp() {
    const TretTransp& t = NFe.Transp.retTransp;
    if (!Algum({t.vServ, t.vBCRet, t.pICMSRet, t.vICMSRet}) && Trim(t.CFOP).empty() &&
        t.cMunFG <= 0)
        return nullptr;
    Elemento e = CreateElement("retTransp");
    e->AppendChild(AddNode(T::tcDe2, "X12", "vServ", 1, 15, 1, t.vServ,
                           "Valor total dos Serviços sob não incidência ou não Tributados pelo "
                           "ICMS  / Valor do Serviço"));
    e->AppendChild(
        AddNode(T::tcDe2, "X13", "vBCRet", 1, 15, 1, t.vBCRet, "BC da Retenção do ICMS"));
    e->AppendChild(
        AddNode(T::tcDe2, "X14", "pICMSRet", 1, 5, 1, t.pICMSRet, "Alíquota da Retenção"));
    e->AppendChild(
        AddNode(T::tcDe2, "X15", "vICMSRet", 1, 15, 1, t.vICMSRet, "Valor do ICMS Retido"));
    e->AppendChild(AddNode(T::tcEsp, "X16", "CFOP", 4, 4, 1, Digitos(t.CFOP), "CFOP"));
    e->AppendChild(AddNode(T::tcStr, "X17", "cMunFG", 7, 7, 1, std::to_string(t.cMunFG),
                           "Código do Município FG"));
    // The municipality is checked whatever opened the group. With vServ at 100.00 and cMunFG at 0,
    // the text "0" is handed to AddNode for a seven-position field and the code 0 goes to
    // ValidarMunicipio.
    if (!dfe::ValidarMunicipio(t.cMunFG))
        wAlerta("X17", "cMunFG", "Código do Município FG", kConteudoInvalido);
    return e;
}

namespace {

// Shared by the towing vehicle and the trailers, whose model types differ but both have placa, UF
// and RNTC; hence the template. The field ids are parameters because they differ by group: X19 to
// X21 for the vehicle, X23 to X25 for a trailer.
template <typename V>
TNFeXmlWriter::Elemento Veiculo(TNFeXmlWriter& w, const char* nome, const V& v, const char* idPlaca,
                                const char* idUF, const char* idRNTC) {
    // This is a free function, so it reaches the writer through w. CreateElement, AddNode and
    // wAlerta must stay callable from outside the class.
    auto e = w.CreateElement(nome);
    e->AppendChild(w.AddNode(T::tcStr, idPlaca, "placa", 6, 7, 1, v.placa, "Placa do Veículo"));
    e->AppendChild(w.AddNode(T::tcStr, idUF, "UF", 2, 2, 0, v.UF, "Sigla da UF"));
    // UF has occurrence 0 here, so a blank one passes without an alert. The alert carries the same
    // id as the node it concerns.
    if (!Trim(v.UF).empty() && !dfe::ValidarUF(v.UF))
        w.wAlerta(idUF, "UF", "Sigla da UF", kConteudoInvalido);
    e->AppendChild(w.AddNode(T::tcStr, idRNTC, "RNTC", 1, 20, 0, v.RNTC,
                             "Registro Nacional de Transportador de Carga (ANTT)"));
    return e;
}

}  // namespace

TNFeXmlWriter::Elemento TNFeXmlWriter::GerarTranspVeicTransp() {
    const TveicTransp& v = NFe.Transp.veicTransp;
    // The plate is required inside the group, but a UF or RNTC alone also opens it. The missing
    // plate then goes through AddNode's required-field handling and the group is not silently
    // dropped.
    if (Trim(v.placa).empty() && Trim(v.UF).empty() && Trim(v.RNTC).empty()) return nullptr;
    return Veiculo(*this, "veicTransp", v, "X19", "X20", "X21");
}

TNFeXmlWriter::Elementos TNFeXmlWriter::GerarTranspReboque() {
    const auto& lista = NFe.Transp.Reboque;
    // Going over the limit raises an alert and does not cut the list: with six trailers, six
    // elements are still built.
    if (lista.Count() > 5) AlertaOcorrencias("X22", "reboque", "Reboque", 5);
    Elementos r;
    for (const auto& rb : lista) r.push_back(Veiculo(*this, "reboque", rb, "X23", "X24", "X25"));
    return r;
}

TNFeXmlWriter::Elementos TNFeXmlWriter::GerarTranspVol() {
    const auto& lista = NFe.Transp.Vol;
    Elementos r;
    // An index loop is used because the seals of a volume are built by a separate method that
    // finds the volume again by its position.
    for (int i = 0; i < lista.Count(); ++i) {
        const TVolCollectionItem& v = lista.Items(i);
        Elemento e = CreateElement("vol");
        e->AppendChild(AddNode(T::tcInt, "X27", "qVol", 1, 15, 1, v.qVol,
                               "Quantidade de volumes transportados"));
        e->AppendChild(
            AddNode(T::tcStr, "X28", "esp", 1, 60, 0, v.esp, "Espécie dos volumes transportados"));
        e->AppendChild(AddNode(T::tcStr, "X29", "marca", 1, 60, 0, v.marca,
                               "Marca dos volumes transportados"));
        e->AppendChild(AddNode(T::tcStr, "X30", "nVol", 1, 60, 0, v.nVol,
                               "Numeração dos volumes transportados"));
        e->AppendChild(
            AddNode(T::tcDe3, "X31", "pesoL", 1, 15, 0, v.pesoL, "Peso Líquido (em kg)"));
        e->AppendChild(AddNode(T::tcDe3, "X32", "pesoB", 1, 15, 0, v.pesoB, "Peso Bruto (em kg)"));
        // Seals come after the weights, as the last children of their volume. A volume without
        // seals adds nothing here.
        for (auto& l : GerarTranspVolLacres(i)) e->AppendChild(std::move(l));
        r.push_back(std::move(e));
    }
    return r;
}

// VolIndex must be a valid position in NFe.Transp.Vol; it is not checked here. An empty Lacres
// list gives an empty result.
TNFeXmlWriter::Elementos TNFeXmlWriter::GerarTranspVolLacres(int VolIndex) {
    Elementos r;
    for (const auto& l : NFe.Transp.Vol.Items(VolIndex).Lacres) {
        Elemento e = CreateElement("lacres");
        e->AppendChild(AddNode(T::tcStr, "X34", "nLacre", 1, 60, 1, l.nLacre, "Número dos Lacres"));
        r.push_back(std::move(e));
    }
    return r;
}

// The condition repeats the one in GerarCobrFat and adds the instalments. With instalments but no
// invoice data, cobr is created, GerarCobrFat returns null and just the dup elements follow. Keep
// the two tests in step, otherwise an empty cobr could appear.
TNFeXmlWriter::Elemento TNFeXmlWriter::GerarCobr() {
    const TCobr& c = NFe.Cobr;
    if (Trim(c.Fat.nFat).empty() && !Algum({c.Fat.vOrig, c.Fat.vDesc, c.Fat.vLiq}) &&
        c.Dup.Count() == 0)
        return nullptr;
    Elemento e = CreateElement("cobr");
    e->AppendChild(GerarCobrFat());
    for (auto& d : GerarCobrDup()) e->AppendChild(std::move(d));
    return e;
}

TNFeXmlWriter::Elemento TNFeXmlWriter::GerarCobrFat() {
    const TFat& f = NFe.Cobr.Fat;
    if (Trim(f.nFat).empty() && !Algum({f.vOrig, f.vDesc, f.vLiq})) return nullptr;
    // One flag sets the occurrence of the four invoice fields together. It is 1 when the option is
    // on and the version is 4.00 or above, and 0 otherwise: 3.10 with the option on still gives 0.
    const int R = Opcoes().CamposFatObrigatorios && !MenorQue(Versao(), 4.00) ? 1 : 0;
    Elemento e = CreateElement("fat");
    e->AppendChild(AddNode(T::tcStr, "Y03", "nFat", 1, 60, R, f.nFat, "Número da fatura"));
    e->AppendChild(
        AddNode(T::tcDe2, "Y04", "vOrig", 1, 15, R, f.vOrig, "Valor Original da Fatura"));
    e->AppendChild(AddNode(T::tcDe2, "Y05", "vDesc", 1, 15, R, f.vDesc, "Valor do desconto"));
    e->AppendChild(AddNode(T::tcDe2, "Y06", "vLiq", 1, 15, R, f.vLiq, "Valor Líquido da Fatura"));
    return e;
}

TNFeXmlWriter::Elementos TNFeXmlWriter::GerarCobrDup() {
    const auto& lista = NFe.Cobr.Dup;
    // From 4.00 on the instalment number and due date are required; before that they are optional.
    // The amount is required in both cases.
    const int oc = MenorQue(Versao(), 4.00) ? 0 : 1;
    Elementos r;
    for (const auto& d : lista) {
        Elemento e = CreateElement("dup");
        e->AppendChild(AddNode(T::tcStr, "Y08", "nDup", 1, 60, oc, d.nDup, "Número da duplicata"));
        e->AppendChild(
            AddNode(T::tcDat, "Y09", "dVenc", 10, 10, oc, d.dVenc, "Data de vencimento"));
        e->AppendChild(AddNode(T::tcDe2, "Y10", "vDup", 1, 15, 1, d.vDup, "Valor da duplicata"));
        r.push_back(std::move(e));
    }
    if (lista.Count() > 120) AlertaOcorrencias("Y07", "dup", "Numero do item", 120);
    return r;
}

// Two shapes come out of the same list. Below 4.00 each payment becomes its own pag; from 4.00 on
// a single pag holds one detPag per payment. Two payments thus give two elements in 3.10 and one
// element with two details in 4.00. An empty list gives no element before 4.00, but still one pag
// from 4.00 on.
TNFeXmlWriter::Elementos TNFeXmlWriter::Gerarpag() {
    const auto& lista = NFe.pag;
    const bool v400 = !MenorQue(Versao(), 4.00);
    Elementos r;
    // Stays null below 4.00, so it may be used only where v400 is true.
    Elemento unico;
    if (v400) unico = CreateElement("pag");
    for (const auto& p : lista) {
        Elemento e = CreateElement(v400 ? "detPag" : "pag");
        if (v400)
            e->AppendChild(AddNode(T::tcStr, "YA01b", "indPag", 1, 1, 0, IndpagToStrEX(p.indPag),
                                   "Indicador da forma de pagamento"));
        e->AppendChild(AddNode(T::tcStr, "YA02", "tPag", 2, 2, 1, FormaPagamentoToStr(p.tPag),
                               "Forma de Pagamento"));
        e->AppendChild(AddNode(T::tcStr, "YA02a", "xPag", 2, 60, 0, p.xPag,
                               "Descrição da forma de Pagamento"));
        e->AppendChild(AddNode(T::tcDe2, "YA03", "vPag", 1, 15, 1, p.vPag, "Valor do Pagamento"));
        e->AppendChild(AddNode(T::tcDat, "YA03a", "dPag", 10, 10, 0, p.dPag,
                               "Data de pagamento do Documento de Arrecadação"));
        // CNPJPag and UFPag go together: filling one makes both required, so the missing half is
        // treated as a missing required field.
        if (!p.CNPJPag.empty() || !p.UFPag.empty()) {
            e->AppendChild(AddNode(T::tcStr, "YA03c", "CNPJPag", 14, 14, 1, p.CNPJPag,
                                   "CNPJ Transacional do Pagamento"));
            e->AppendChild(AddNode(T::tcStr, "YA03d", "UFPag", 2, 2, 1, p.UFPag,
                                   "UF do CNPJ do estabelecimento onde o pagamento foi "
                                   "processado/transacionado/recebido"));
        }
        // tpIntegra alone decides whether card exists. The card data is written inside it, so it
        // depends on this field being informed.
        if (p.tpIntegra != dfe::TtpIntegra::tiNaoInformado) {
            Elemento card = CreateElement("card");
            card->AppendChild(AddNode(T::tcStr, "YA04a", "tpIntegra", 1, 1, 1,
                                      cv::tpIntegraToStr(p.tpIntegra),
                                      "Tipo de Integração para pagamento"));
            card->AppendChild(AddNode(T::tcStr, "YA05", "CNPJ", 14, 14, 0, p.CNPJ, "CNPJ(MF)"));
            card->AppendChild(AddNode(T::tcStr, "YA06", "tBand", 2, 2, 0,
                                      BandeiraCartaoToStr(p.tBand),
                                      "Bandeira da Operadora de Cartão"));
            card->AppendChild(
                AddNode(T::tcStr, "YA07", "cAut", 1, 128, 0, p.cAut, "Número da Autorização"));
            card->AppendChild(AddNode(T::tcStr, "YA07a", "CNPJReceb", 14, 14, 0, p.CNPJReceb,
                                      "CNPJ do beneficiário do pagamento"));
            card->AppendChild(AddNode(T::tcStr, "YA07b", "idTermPag", 0, 40, 0, p.idTermPag,
                                      "Identificador do terminal de pagamento"));
            e->AppendChild(std::move(card));
        }
        // Ownership of e leaves here by one of the two paths, so nothing may be added to it after
        // this point.
        if (v400)
            unico->AppendChild(std::move(e));
        else
            r.push_back(std::move(e));
    }
    // The change amount belongs to the list as a whole and not to one payment. It is appended
    // after the last detPag, and then the finished wrapper becomes the single result.
    if (v400) {
        unico->AppendChild(
            AddNode(T::tcDe2, "YA09", "vTroco", 1, 15, 0, lista.vTroco, "Valor do Pagamento"));
        r.push_back(std::move(unico));
    }
    // The count comes from the model list and not from r, which holds a single element from 4.00
    // on.
    if (lista.Count() > 100) AlertaOcorrencias("YA01", "pag", "", 100);
    return r;
}

// The group exists from version 4.00 on, and for lower versions filled data is ignored. Either
// field opens it, and then both are required.
TNFeXmlWriter::Elemento TNFeXmlWriter::GerarInfIntermed() {
    const TinfIntermed& t = NFe.infIntermed;
    if (MenorQue(Versao(), 4.00) || (Trim(t.CNPJ).empty() && Trim(t.idCadIntTran).empty()))
        return nullptr;
    Elemento e = CreateElement("infIntermed");
    e->AppendChild(
        AddNode(T::tcStr, "YB02", "CNPJ", 14, 14, 1, t.CNPJ, "CNPJ do Intermediador da Transação"));
    e->AppendChild(
        AddNode(T::tcStr, "YB03", "idCadIntTran", 2, 60, 1, t.idCadIntTran,
                "Nome do usuário ou identificação do perfil do vendedor no site do intermediador"));
    return e;
}

// Turns the taxpayer's notes into obsCont elements. GerarObsCont does the building for this method
// and for GerarInfAdicObsFisco; the tag name and the ids passed to it tell the two apart.
TNFeXmlWriter::Elementos TNFeXmlWriter::GerarInfAdicObsCont() {
    const auto& lista = NFe.InfAdic.obsCont;
    if (lista.Count() > 10)
        AlertaOcorrencias("Z04", "obsCont", "Observações de interesse do Contribuite", 10);
    Elementos r;
    for (const auto& o : lista)
        r.push_back(GerarObsCont(o.xCampo, o.xTexto, "obsCont", "ZO5", "Z06"));
    return r;
}

TNFeXmlWriter::Elementos TNFeXmlWriter::GerarInfAdicObsFisco() {
    const auto& lista = NFe.InfAdic.obsFisco;
    if (lista.Count() > 10)
        AlertaOcorrencias("Z07", "obsFisco", "Observações de interesse do Fisco", 10);
    Elementos r;
    for (const auto& o : lista)
        r.push_back(GerarObsCont(o.xCampo, o.xTexto, "obsFisco", "ZO8", "Z09"));
    return r;
}

// Builds one procRef per referenced process, in list order. More than 100 entries raise an alert
// after the elements are built, and the full list is still returned.
TNFeXmlWriter::Elementos TNFeXmlWriter::GerarInfAdicProcRef() {
    const auto& lista = NFe.InfAdic.procRef;
    Elementos r;
    for (const auto& p : lista) {
        Elemento e = CreateElement("procRef");
        e->AppendChild(AddNode(T::tcStr, "Z11", "nProc", 1, 60, 1, p.nProc,
                               "Identificador do processo ou ato concessório"));
        e->AppendChild(AddNode(T::tcStr, "Z12", "indProc", 1, 1, 1, indProcToStr(p.indProc),
                               "Indicador da origem do processo"));
        // The kind of act is optional, and taNenhum stands for its absence. Testing it here keeps
        // that value from being converted to a code.
        if (p.tpAto != TtpAto::taNenhum)
            e->AppendChild(AddNode(T::tcStr, "Z13", "tpAto", 2, 2, 0, tpAtoToStr(p.tpAto),
                                   "Tipo do Ato Concessório"));
        r.push_back(std::move(e));
    }
    if (lista.Count() > 100)
        AlertaOcorrencias("Z10", "procRef", "Observações de interesse do Fisco", 100);
    return r;
}

// Five sources can open the group: two free texts and three lists. The texts are trimmed for the
// test but passed untrimmed to AddNode.
TNFeXmlWriter::Elemento TNFeXmlWriter::GerarInfAdic() {
    const TInfAdic& a = NFe.InfAdic;
    if (Trim(a.infAdFisco).empty() && Trim(a.infCpl).empty() && a.obsCont.Count() == 0 &&
        a.obsFisco.Count() == 0 && a.procRef.Count() == 0)
        return nullptr;
    Elemento e = CreateElement("infAdic");
    e->AppendChild(AddNode(T::tcStr, "Z02", "infAdFisco", 1, 2000, 0, a.infAdFisco,
                           "Informações adicionais de interesse do Fisco"));
    e->AppendChild(AddNode(T::tcStr, "Z03", "infCpl", 1, 5000, 0, a.infCpl,
                           "Informações complementares de interesse do Contribuinte"));
    // The three lists follow the texts in a fixed order: taxpayer notes, tax authority notes,
    // referenced processes.
    for (auto& o : GerarInfAdicObsCont()) e->AppendChild(std::move(o));
    for (auto& o : GerarInfAdicObsFisco()) e->AppendChild(std::move(o));
    for (auto& o : GerarInfAdicProcRef()) e->AppendChild(std::move(o));
    return e;
}

// The layout version selects which pair of model fields is read. From 3.10 on these are
// UFSaidaPais and xLocExporta; before that, UFembarq and xLocEmbarq. Data filled in the pair of
// the other layout is not looked at and does not open the group.
TNFeXmlWriter::Elemento TNFeXmlWriter::GerarExporta() {
    const TExporta& x = NFe.exporta;
    const char* desc = "Sigla da UF onde ocorrerá o embarque dos produtos";
    const char* descLocal = "Local onde ocorrerá o embarque dos produtos";
    Elemento e;
    if (!MenorQue(Versao(), 3.10)) {
        // xLocDespacho is left out of this test, so a dispatch place without a UF or an export
        // place does not create exporta.
        if (Trim(x.UFSaidaPais).empty() && Trim(x.xLocExporta).empty()) return nullptr;
        e = CreateElement("exporta");
        e->AppendChild(AddNode(T::tcStr, "ZA02", "UFSaidaPais", 2, 2, 1, x.UFSaidaPais, desc));
        // The UF is required in this group, so it is validated without a blank test, unlike the
        // optional UF of the carrier and the vehicles.
        if (!dfe::ValidarUF(x.UFSaidaPais)) wAlerta("ZA02", "UFSaidaPais", desc, kConteudoInvalido);
        e->AppendChild(
            AddNode(T::tcStr, "ZA03", "xLocExporta", 1, 60, 1, x.xLocExporta, descLocal));
        e->AppendChild(AddNode(T::tcStr, "ZA04", "xLocDespacho", 1, 60, 0, x.xLocDespacho,
                               "Local de Despacho"));
    } else {
        if (Trim(x.UFembarq).empty() && Trim(x.xLocEmbarq).empty()) return nullptr;
        e = CreateElement("exporta");
        e->AppendChild(AddNode(T::tcStr, "ZA02", "UFEmbarq", 2, 2, 1, x.UFembarq, desc));
        if (!dfe::ValidarUF(x.UFembarq)) wAlerta("ZA02", "UFEmbarq", desc, kConteudoInvalido);
        e->AppendChild(AddNode(T::tcStr, "ZA03", "xLocEmbarq", 1, 60, 1, x.xLocEmbarq, descLocal));
    }
    return e;
}

TNFeXmlWriter::Elemento TNFeXmlWriter::GerarCompra() {
    const TCompra& c = NFe.compra;
    if (Trim(c.xNEmp).empty() && Trim(c.xPed).empty() && Trim(c.xCont).empty()) return nullptr;
    Elemento e = CreateElement("compra");
    e->AppendChild(AddNode(T::tcStr, "ZB02", "xNEmp", 1, 22, 0, c.xNEmp, "Nota de Empenho"));
    e->AppendChild(AddNode(T::tcStr, "ZB03", "xPed", 1, 60, 0, c.xPed, "Pedido"));
    e->AppendChild(AddNode(T::tcStr, "ZB04", "xCont", 1, 60, 0, c.xCont, "Contrato"));
    return e;
}

// A month has at most 31 days, so the alert starts at 32 entries and reports 31 as the maximum.
// The entries are still written in full.
TNFeXmlWriter::Elementos TNFeXmlWriter::GerarforDia() {
    const auto& lista = NFe.cana.fordia;
    if (lista.Count() >= 32)
        AlertaOcorrencias("ZC04", "forDia", "Grupo de Fornecimento diário de cana", 31);
    Elementos r;
    for (const auto& d : lista) {
        Elemento e = CreateElement("forDia");
        // The day is an attribute of forDia and not a child, so it does not pass through AddNode
        // and its size checks.
        e->SetAttribute("dia", std::to_string(d.dia));
        e->AppendChild(AddNode(T::tcDe10, "ZC06", "qtde", 11, 21, 1, d.qtde, "Quantidade"));
        r.push_back(std::move(e));
    }
    return r;
}

TNFeXmlWriter::Elementos TNFeXmlWriter::GerarDeduc() {
    const auto& lista = NFe.cana.deduc;
    if (lista.Count() > 10)
        AlertaOcorrencias("ZC10", "deduc", "Grupo de Deduções – Taxas e Contribuições", 10);
    Elementos r;
    for (const auto& d : lista) {
        Elemento e = CreateElement("deduc");
        e->AppendChild(AddNode(T::tcStr, "ZC11", "xDed", 1, 60, 1, d.xDed, "Descrição da Dedução"));
        e->AppendChild(AddNode(T::tcDe2, "ZC12", "vDed", 1, 15, 1, d.vDed, "Valor da Dedução"));
        r.push_back(std::move(e));
    }
    return r;
}

// Harvest, reference month, daily supplies or deductions open the group. The monthly totals and
// values are not part of the test, but once the group exists they are passed as required, even at
// zero.
TNFeXmlWriter::Elemento TNFeXmlWriter::GerarCana() {
    const Tcana& c = NFe.cana;
    if (Trim(c.safra).empty() && Trim(c.ref).empty() && c.fordia.Count() == 0 &&
        c.deduc.Count() == 0)
        return nullptr;
    Elemento e = CreateElement("cana");
    e->AppendChild(AddNode(T::tcStr, "ZC02", "safra", 4, 9, 0, c.safra, "Identificação da safra"));
    e->AppendChild(AddNode(T::tcStr, "ZC03", "ref", 4, 9, 0, c.ref, "Mês e ano de referência"));
    // The lists are interleaved with the totals: the days come before the three quantity totals,
    // and the deductions between those and the three money values. Moving a loop would change the
    // element order.
    for (auto& d : GerarforDia()) e->AppendChild(std::move(d));
    e->AppendChild(
        AddNode(T::tcDe10, "ZC07", "qTotMes", 1, 21, 1, c.qTotMes, "Quantidade Total do Mês"));
    e->AppendChild(
        AddNode(T::tcDe10, "ZC08", "qTotAnt", 1, 21, 1, c.qTotAnt, "Quantidade Total Anterior"));
    e->AppendChild(
        AddNode(T::tcDe10, "ZC09", "qTotGer", 1, 21, 1, c.qTotGer, "Quantidade Total Geral"));
    for (auto& d : GerarDeduc()) e->AppendChild(std::move(d));
    e->AppendChild(AddNode(T::tcDe2, "ZC13", "vFor", 1, 15, 1, c.vFor, "Valor dos Fornecimentos"));
    e->AppendChild(
        AddNode(T::tcDe2, "ZC14", "vTotDed", 1, 15, 1, c.vTotDed, "Valor Total da Dedução"));
    e->AppendChild(AddNode(T::tcDe2, "ZC15", "vLiqFor", 1, 15, 1, c.vLiqFor,
                           "Valor Líquido dos Fornecimentos"));
    return e;
}

// A CNPJ opens the group, and contact, e-mail and telephone are then required. Without it the
// other fields are ignored.
TNFeXmlWriter::Elemento TNFeXmlWriter::GerarinfRespTec() {
    const TinfRespTec& r = NFe.infRespTec;
    if (r.CNPJ.empty()) return nullptr;
    Elemento e = CreateElement("infRespTec");
    e->AppendChild(AddNodeCNPJ("#82", r.CNPJ, 1058, true));
    e->AppendChild(AddNode(T::tcStr, "#083", "xContato", 2, 60, 1, r.xContato,
                           "Nome da pessoa a ser contatada"));
    e->AppendChild(AddNode(T::tcStr, "#084", "email", 6, 60, 1, r.email, "Endereço de E-mail"));
    e->AppendChild(AddNode(T::tcStr, "#085", "fone", 7, 12, 1, r.fone, "Telefone"));
    // The id and the token are useful only as a pair, so both must be set before either idCSRT or
    // hashCSRT is written.
    if (IdCSRT != 0 && !CSRT.empty()) {
        e->AppendChild(AddNode(T::tcInt, "#086", "idCSRT", 2, 2, 1, IdCSRT,
                               "Identificador do código de segurança do responsável técnico"));
        // The hash combines the token with the access key of this note. FpChaveNFe must therefore
        // hold the final key before this method runs; the token itself is not written to the XML.
        e->AppendChild(AddNode(T::tcStr, "#087", "hashCSRT", 28, 28, 1,
                               dfe::CalcularHashCSRT(CSRT, FpChaveNFe),
                               "Hash do token do código de segurança do responsável técnico"));
    }
    return e;
}

// Builds the protocol from procNFe without testing whether it is filled, so the decision to
// include it belongs to the caller.
TNFeXmlWriter::Elemento TNFeXmlWriter::GerarProtNFe() {
    const dfe::TProcNFe& p = NFe.procNFe;
    Elemento e = CreateElement("protNFe");
    e->SetAttribute("versao", VersaoTexto(Versao()));
    // inf points into the tree held by e and owns nothing. It is used only while e is being
    // filled.
    dfe::TFdkXmlNode* inf = e->AddChild("infProt");
    // Unlike AddNode, this helper takes no id, size or occurrence. An empty value still produces
    // its tag, without content, so the eight children of infProt are present in each protocol.
    auto texto = [&](const char* nome, const std::string& valor) {
        dfe::TFdkXmlNode* n = inf->AppendChild(CreateElement(nome));
        if (!valor.empty()) n->SetContent(valor);
    };
    texto("tpAmb", dfe::TpAmbToStr(p.tpAmb));
    texto("verAplic", p.verAplic);
    texto("chNFe", p.chNFe);
    // Below 3.10 the receipt time is written as plain local text with no offset. From 3.10 on,
    // FusoHorario formats it using the issuer's UF.
    texto("dhRecbto", MenorQue(Versao(), 3.10)
                          ? platform::FormatDateTime("yyyy-mm-ddThh:nn:ss", p.dhRecbto)
                          : FusoHorario.DataHoraComFuso(p.dhRecbto, UFEmitente()));
    texto("nProt", p.nProt);
    texto("digVal", p.digVal);
    texto("cStat", std::to_string(p.cStat));
    texto("xMotivo", p.xMotivo);
    return e;
}

}  // namespace nfe

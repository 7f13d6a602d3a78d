// The items and their product groups.
#include "dfe/campo_util.h"
#include "dfe/chave_acesso.h"
#include "dfe/utilidades_dfe.h"
#include "nfe/model/nfe_xml_writer.h"
#include "nfe/model/nfe_xml_writer_util.h"
#include "platform/util/gtin.h"

namespace nfe {

using T = dfe::TFdkTipoCampo;
using dfe::campo::Digitos;
using dfe::campo::Trim;
using platform::Currency;

namespace {

// Passed as the description in the occurrence alerts of the item groups; the id and tag beside it
// tell which group went over its limit.
const char* const kNumeroItem = "Numero do item";

// Tells whether an amount counts as filled in, for GerarDet and the fuel groups. The test is
// strict, so zero and negative amounts count as absent: 0.01 passes, 0 and -5 do not.
bool Positivo(Currency c) {
    return c > Currency();
}

}  // namespace

// Builds one det element for each entry of NFe.Det, in collection order, and returns them for the
// caller to attach. The AppendChild calls follow the order the NF-e schema sets for the children
// of det, so a new child has to go in at its schema position and not simply at the end.
TNFeXmlWriter::Elementos TNFeXmlWriter::GerarDet() {
    Elementos r;
    const int n = NFe.Det.Count();
    // Count() gives an int and reserve takes a size_t, hence the cast. With no items the loop is
    // skipped and an empty list comes back.
    r.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        TDetCollectionItem& det = NFe.Det.Items(i);
        Elemento e = CreateElement("det");
        // The number comes from the item itself and not from i + 1, so the items must be numbered
        // before this runs. The prod and tax helpers get the zero-based index i instead and look
        // the item up again.
        e->SetAttribute("nItem", std::to_string(det.Prod.nItem));
        // GerarDetProd can rewrite cEAN, cEANTrib and xProd in the model, so code that runs after
        // this call sees the changed values.
        e->AppendChild(GerarDetProd(i));
        e->AppendChild(GerarDetImposto(i));
        if (Positivo(det.pDevol)) e->AppendChild(GerarDetDevol(i));
        e->AppendChild(AddNode(T::tcStr, "V01", "infAdProd", 1, 500, 0, det.infAdProd,
                               "Informações Adicionais do Produto"));
        e->AppendChild(GerarDetObsItem(i));
        e->AppendChild(
            AddNode(T::tcDe2, "V01", "vItem", 1, 15, 0, det.vItem, "Valor total do Item"));
        // The result is null when the item has no referenced key, and it is handed over unchecked,
        // so AppendChild has to accept a null.
        e->AppendChild(Gerar_Det_DFeReferenciado(det.DFeReferenciado));
        r.push_back(std::move(e));
    }
    // The limit is checked once, after the loop, and the list is not cut: 991 items give 991 det
    // elements plus this alert, while 990 give no alert.
    if (n > 990) AlertaOcorrencias("H02", "nItem", kNumeroItem, 990);
    return r;
}

// Builds the prod group of item i. A few product values are first normalised in the model, then
// the fields are written in layout order, with the repeated groups inserted between the plain
// ones. In the AddNode calls the three numbers are the minimum length, the maximum length and the
// occurrence, where 1 marks a required field and 0 an optional one.
TNFeXmlWriter::Elemento TNFeXmlWriter::GerarDetProd(int i) {
    // Not const, because the assignments below change the item stored in NFe.Det and not a copy.
    TProd& p = NFe.Det.Items(i).Prod;
    const double v = Versao();
    // Negating the less-than test gives "at least", so a layout of exactly 4.00 counts as v400.
    const bool v400 = !MenorQue(v, 4.00);

    // Blank GTINs became "SEM GTIN" in December 2018.
    const bool semGtin = v400 && NFe.Ide.dEmi >= platform::EncodeDate(2018, 12, 2);
    // A code that was filled in stays as it is. The marker is stored in the model, so a second run
    // finds it there and changes nothing more. Documents issued before that day, or in a layout
    // below 4.00, keep the blank.
    if (semGtin && Trim(p.cEAN).empty()) p.cEAN = "SEM GTIN";
    if (semGtin && Trim(p.cEANTrib).empty()) p.cEANTrib = "SEM GTIN";
    // A model 65 document in the test environment has to carry a fixed text as its first product
    // description. The test looks at nItem and not at the index, so the item numbered 1 gets it
    // wherever it stands in the collection, and its own xProd is overwritten in the model.
    if (p.nItem == 1 && NFe.Ide.tpAmb == dfe::TFdkTipoAmbiente::taHomologacao &&
        NFe.Ide.modelo == 65)
        p.xProd = kProdutoHomologacao;

    // Shared by the commercial and the taxable code. VerificarGTIN returns an error text, and an
    // empty one means the code passed. An empty code and the "SEM GTIN" marker are skipped, since
    // neither has digits to verify. A failed check leads to an alert, while the node has already
    // been appended by then.
    auto gtin = [this](const std::string& codigo, const char* id, const char* tag,
                       const char* descricao) {
        if (codigo.empty() || codigo == "SEM GTIN") return;
        const std::string msg = platform::VerificarGTIN(codigo);
        if (!msg.empty()) wAlerta(id, tag, descricao, msg);
    };

    Elemento e = CreateElement("prod");
    e->AppendChild(
        AddNode(T::tcStr, "I02", "cProd", 1, 60, 1, p.cProd, "Código do produto ou serviço"));
    e->AppendChild(AddNode(T::tcStr, "I03", "cEAN", 0, 14, 1, p.cEAN,
                           "GTIN (Global Trade Item Number) do produto"));
    // The check gets the trimmed text, so a code made up of blanks counts as empty there and
    // raises no alert.
    gtin(Trim(p.cEAN), "I03", "cEAN", "GTIN (Global Trade Item Number) do produto");
    e->AppendChild(AddNode(T::tcStr, "I03a", "cBarra", 3, 30, 0, p.cBarra,
                           "Código de barras diferente do padrão GTIN"));
    e->AppendChild(
        AddNode(T::tcStr, "I04", "xProd", 1, 120, 1, p.xProd, "Descrição do produto ou serviço"));
    // NCM is optional in layouts below 2.00 and required from 2.00 on.
    e->AppendChild(
        AddNode(T::tcStr, "I05", "NCM", 2, 8, MenorQue(v, 2.00) ? 0 : 1, p.NCM, "Código NCM"));
    // The helper returns its list by value and the range-for keeps that temporary alive until the
    // loop ends, so its nodes can be moved out one by one. The same pattern serves the other
    // repeated groups below.
    for (auto& n : GerarDetProdNVE(i)) e->AppendChild(std::move(n));
    const std::string cest = Digitos(p.CEST);
    // Below 4.00 CEST is a single optional field. From 4.00 on it leads two more: indEscala and
    // CNPJFab are written just when cest has content, so an item with a CNPJFab but no CEST gets
    // none of the three.
    if (!v400) {
        e->AppendChild(AddNode(T::tcStr, "I05w", "CEST", 7, 7, 0, cest,
                               "Código Especificador da Substituição Tributária"));
    } else if (!cest.empty()) {
        e->AppendChild(AddNode(T::tcStr, "I05c", "CEST", 7, 7, 1, cest,
                               "Código Especificador da Substituição Tributária"));
        e->AppendChild(AddNode(T::tcStr, "I05d", "indEscala", 1, 1, 0, IndEscalaToStr(p.indEscala),
                               "Indicador de Escala Relevante"));
        e->AppendChild(AddNode(T::tcStr, "I05e", "CNPJFab", 14, 14, 0, p.CNPJFab,
                               "CNPJ do Fabricante da Mercadoria"));
    }
    if (v400) {
        e->AppendChild(AddNode(T::tcStr, "I05f", "cBenef", 8, 10, 0, p.cBenef,
                               "Código de Benefício Fiscal na UF aplicado ao item"));
        // GerarDetProdgCred fills this list by reference instead of returning one. Its nodes come
        // right after cBenef, and both are limited to layouts from 4.00 on.
        Elementos creditos;
        GerarDetProdgCred(i, creditos);
        for (auto& c : creditos) e->AppendChild(std::move(c));
    }
    e->AppendChild(AddNode(T::tcStr, "I06", "tpCredPresIBSZFM", 1, 1, 0,
                           TpCredPresIBSZFMToStr(p.tpCredPresIBSZFM),
                           "Classificação para subapuração do IBS na ZFM"));
    e->AppendChild(AddNode(T::tcStr, "I06", "EXTIPI", 2, 3, 0, p.EXTIPI, "Código EX TIPI"));
    e->AppendChild(AddNode(T::tcEsp, "I08", "CFOP", 4, 4, 1, Digitos(p.CFOP),
                           "Código Fiscal de Operações e Prestações"));
    e->AppendChild(AddNode(T::tcStr, "I09", "uCom", 1, 6, 1, p.uCom, "Unidade Comercial"));
    e->AppendChild(AddNode(T::tcDe4, "I10", "qCom", 0, 15, 1, p.qCom, "Quantidade Comercial"));
    // The numeric type is the writer's FormatoValorUnitario and not a fixed one. vUnTrib further
    // down uses it too, so the two unit prices share one format.
    e->AppendChild(AddNode(FormatoValorUnitario, "I10a", "vUnCom", 0, 21, 1, p.vUnCom,
                           "Valor Unitário de Comercialização"));
    e->AppendChild(AddNode(T::tcDe2, "I11", "vProd", 0, 15, 1, p.vProd,
                           "Valor Total Bruto dos Produtos ou Serviços"));
    e->AppendChild(AddNode(T::tcStr, "I12", "cEANTrib", 0, 14, 1, p.cEANTrib,
                           "GTIN (Global Trade Item Number) da unidade tributável"));
    gtin(Trim(p.cEANTrib), "I12", "cEANTrib",
         "GTIN (Global Trade Item Number) da unidade tributável");
    e->AppendChild(AddNode(T::tcStr, "I12a", "cBarraTrib", 3, 30, 0, p.cBarraTrib,
                           "Código de barras da unidade tributável"));
    e->AppendChild(AddNode(T::tcStr, "I13", "uTrib", 1, 6, 1, p.uTrib, "Unidade Tributável"));
    e->AppendChild(AddNode(T::tcDe4, "I14", "qTrib", 0, 15, 1, p.qTrib, "Quantidade Tributável"));
    e->AppendChild(AddNode(FormatoValorUnitario, "I14a", "vUnTrib", 0, 21, 1, p.vUnTrib,
                           "Valor Unitário de tributação"));
    e->AppendChild(AddNode(T::tcDe2, "I15", "vFrete", 0, 15, 0, p.vFrete, "Valor Total do Frete"));
    e->AppendChild(AddNode(T::tcDe2, "I16", "vSeg", 0, 15, 0, p.vSeg, "Valor Total do Seguro"));
    e->AppendChild(AddNode(T::tcDe2, "I17", "vDesc", 0, 15, 0, p.vDesc, "Valor do Desconto"));
    e->AppendChild(
        AddNode(T::tcDe2, "I17a", "vOutro", 0, 15, 0, p.vOutro, "Outras despesas acessórias"));
    // Layouts below 2.00 get no indTot; from 2.00 on it is required.
    if (!MenorQue(v, 2.00))
        e->AppendChild(AddNode(T::tcStr, "I17b", "indTot", 1, 1, 1, indTotToStr(p.IndTot),
                               "Indica se valor do Item (vProd) entra no valor total da NF-e"));
    // Written for tieSim alone. Another value of the indicator produces no node, so a "no" is
    // expressed by leaving the field out.
    if (v400 && p.indBemMovelUsado == dfe::TIndicadorEx::tieSim)
        e->AppendChild(AddNode(T::tcStr, "I17c", "indBemMovelUsado", 1, 1, 1,
                               dfe::Conversao::TIndicadorExToStr(p.indBemMovelUsado),
                               "Indicador de fornecimento de bem móvel usado"));
    // The schema defines prod as an ordered sequence: import declarations first, then export
    // details, and both before the purchase order fields.
    for (auto& n : GerarDetProdDI(i)) e->AppendChild(std::move(n));
    for (auto& n : GerarDetProddetExport(i)) e->AppendChild(std::move(n));
    e->AppendChild(
        AddNode(T::tcStr, "I30", "xPed", 1, 15, 0, p.xPed, "Número do Pedido de Compra"));
    e->AppendChild(AddNode(T::tcStr, "I31", "nItemPed", 1, 6, 0, Digitos(p.nItemPed),
                           "Item do Pedido de Compra"));
    e->AppendChild(AddNode(T::tcStr, "I70", "nFCI", 36, 36, 0, p.nFCI,
                           "Número de controle da FCI - Ficha de Conteúdo de Importação"));
    // From 4.00 on, lots have a group of their own. Older layouts carry the lot number, quantity
    // and dates inside med, which GerarDetProdMed covers with the opposite branch of the same
    // version test.
    if (v400)
        for (auto& n : GerarDetProdRastro(i)) e->AppendChild(std::move(n));
    // For an item without a chassis this helper returns null, and GerarDetProdComb does the same
    // for an item without a fuel code. The med and arma helpers return an empty list instead, so
    // their loops then do nothing.
    e->AppendChild(GerarDetProdVeicProd(i));
    for (auto& n : GerarDetProdMed(i)) e->AppendChild(std::move(n));
    for (auto& n : GerarDetProdArma(i)) e->AppendChild(std::move(n));
    e->AppendChild(GerarDetProdComb(i));
    e->AppendChild(AddNode(T::tcStr, "L109", "nRECOPI", 20, 20, 0, p.nRECOPI, "Número do RECOPI"));
    // The field is optional, so a blank number passes without a check. A filled one that fails is
    // still written and raises an alert.
    if (!Trim(p.nRECOPI).empty() && !dfe::ValidaRECOPI(p.nRECOPI))
        wAlerta("L109", "nRECOPI", "Número do RECOPI", kConteudoInvalido);
    return e;
}

// Returns one node per customs valuation code of item i. No blank test comes before ValidaNVE, so
// a blank entry is checked like the others.
TNFeXmlWriter::Elementos TNFeXmlWriter::GerarDetProdNVE(int i) {
    const auto& lista = NFe.Det.Items(i).Prod.NVE;
    Elementos r;
    for (const auto& n : lista) {
        r.push_back(AddNode(T::tcStr, "I05a", "NVE", 6, 6, 0, n.NVE,
                            "Nomenclatura de Valor Aduaneiro e Estatística"));
        if (!dfe::ValidaNVE(n.NVE))
            wAlerta("I05a", "NVE", "Nomenclatura de Valor Aduaneiro e Estatística",
                    kConteudoInvalido);
    }
    // Nine codes still give nine nodes, plus one alert that names 8 as the limit.
    if (lista.Count() > 8) AlertaOcorrencias("I05a", "NVE", kNumeroItem, 8);
    return r;
}

// Builds one DI element per import declaration of item i. The loop runs on an index because
// GerarDetProdDIadi needs j to find the additions of the same declaration.
TNFeXmlWriter::Elementos TNFeXmlWriter::GerarDetProdDI(int i) {
    const auto& lista = NFe.Det.Items(i).Prod.DI;
    const bool v300 = !MenorQue(Versao(), 3.00);
    Elementos r;
    for (int j = 0; j < lista.Count(); ++j) {
        const TDICollectionItem& di = lista.Items(j);
        Elemento e = CreateElement("DI");
        e->AppendChild(
            AddNode(T::tcStr, "I19", "nDI", 1, 15, 1, di.nDi, "Numero do Documento de Importação"));
        e->AppendChild(
            AddNode(T::tcDat, "I20", "dDI", 10, 10, 1, di.dDi, "Data de registro da DI/DSI/DA"));
        e->AppendChild(AddNode(T::tcStr, "I21", "xLocDesemb", 1, 60, 1, di.xLocDesemb,
                               "Local do desembaraço aduaneiro"));
        e->AppendChild(AddNode(T::tcStr, "I22", "UFDesemb", 2, 2, 1, di.UFDesemb,
                               "UF onde ocorreu o desembaraço aduaneiro"));
        // UFDesemb is required, so it is validated without a blank test. The optional UFTerceiro
        // further down is checked just when something was entered.
        if (!dfe::ValidarUF(di.UFDesemb))
            wAlerta("I22", "UFDesemb", "UF onde ocorreu o desembaraço aduaneiro",
                    kConteudoInvalido);
        e->AppendChild(AddNode(T::tcDat, "I23", "dDesemb", 10, 10, 1, di.dDesemb,
                               "Data do desembaraço aduaneiro"));
        // Transport route, AFRMM, intermediation and third-party data are written from layout 3.00
        // on. Below that, cExportador follows dDesemb directly.
        if (v300) {
            e->AppendChild(AddNode(T::tcStr, "I23a", "tpViaTransp", 2, 2, 1,
                                   TipoViaTranspToStr(di.tpViaTransp),
                                   "Via de transporte internacional informada na DI"));
            // The occurrence depends on the route chosen above: sea transport makes the AFRMM
            // amount required, and other routes leave it optional.
            e->AppendChild(AddNode(T::tcDe2, "I23b", "vAFRMM", 0, 15,
                                   di.tpViaTransp == TfisTipoViaTransp::tvMaritima ? 1 : 0,
                                   di.vAFRMM,
                                   "Valor Adicional ao frete para renovação de marinha mercante"));
            e->AppendChild(AddNode(T::tcStr, "I23c", "tpIntermedio", 1, 1, 1,
                                   TipoIntermedioToStr(di.tpIntermedio),
                                   "Forma de Importação quanto a intermediação"));
            e->AppendChild(AddNodeCNPJCPF("I23d", "I23d1", di.CNPJ, false, true));
            e->AppendChild(
                AddNode(T::tcStr, "I23e", "UFTerceiro", 2, 2, 0, di.UFTerceiro, "Sigla da UF"));
            if (!di.UFTerceiro.empty() && !dfe::ValidarUF(di.UFTerceiro))
                wAlerta("I23e", "UFTerceiro", "Sigla da UF", kConteudoInvalido);
        }
        e->AppendChild(AddNode(T::tcStr, "I24", "cExportador", 1, 60, 1, di.cExportador,
                               "Código do exportador"));
        // The additions close the DI element, so this has to stay after cExportador.
        for (auto& a : GerarDetProdDIadi(i, j)) e->AppendChild(std::move(a));
        r.push_back(std::move(e));
    }
    if (lista.Count() > 100) AlertaOcorrencias("I18", "DI", kNumeroItem, 100);
    return r;
}

// Builds the additions of declaration j of item i. Both indexes must be valid, as neither is
// checked here. An empty list gives no nodes and no alert.
TNFeXmlWriter::Elementos TNFeXmlWriter::GerarDetProdDIadi(int i, int j) {
    const auto& lista = NFe.Det.Items(i).Prod.DI.Items(j).adi;
    Elementos r;
    for (const auto& a : lista) {
        Elemento e = CreateElement("adi");
        e->AppendChild(AddNode(T::tcInt, "I26", "nAdicao", 1, 3, 0, a.nAdicao, "Numero da Adição"));
        e->AppendChild(AddNode(T::tcInt, "I27", "nSeqAdic", 1, 3, 1, a.nSeqAdi,
                               "Numero sequencial do item dentro da Adição"));
        e->AppendChild(AddNode(T::tcStr, "I28", "cFabricante", 1, 60, 1, a.cFabricante,
                               "Código do fabricante estrangeiro"));
        e->AppendChild(AddNode(T::tcDe2, "I29", "vDescDI", 0, 15, 0, a.vDescDI,
                               "Valor do desconto do item da DI – adição"));
        e->AppendChild(AddNode(T::tcStr, "I29a", "nDraw", 9, 20, 0, a.nDraw,
                               "Número do ato concessório de Drawback"));
        // A blank drawback number is accepted because the field is optional. GerarDetProddetExport
        // applies the same rule to its own nDraw.
        if (!Trim(a.nDraw).empty() && !dfe::ValidaDrawback(a.nDraw))
            wAlerta("I29a", "nDraw", "Número do ato concessório de Drawback", kConteudoInvalido);
        r.push_back(std::move(e));
    }
    // The limit counts the additions of one declaration, not of the whole item: two declarations
    // with 600 additions each raise nothing, one with 1000 does.
    if (lista.Count() > 999) AlertaOcorrencias("I25", "adi", kNumeroItem, 999);
    return r;
}

// Builds one detExport element per export entry of item i. An entry with no drawback number and no
// registration data still gets its element.
TNFeXmlWriter::Elementos TNFeXmlWriter::GerarDetProddetExport(int i) {
    const auto& lista = NFe.Det.Items(i).Prod.detExport;
    Elementos r;
    for (const auto& d : lista) {
        Elemento e = CreateElement("detExport");
        e->AppendChild(AddNode(T::tcStr, "I51", "nDraw", 9, 20, 0, d.nDraw,
                               "Número do ato concessório de Drawback"));
        if (!Trim(d.nDraw).empty() && !dfe::ValidaDrawback(d.nDraw))
            wAlerta("I51", "nDraw", "Número do ato concessório de Drawback", kConteudoInvalido);
        // Either field opens exportInd, and once it is open both are required and validated. With
        // nRE filled and chNFe empty, for example, the empty key goes to ValidarChave too. A
        // quantity in qExport alone does not open the group.
        if (!d.nRE.empty() || !d.chNFe.empty()) {
            Elemento ind = CreateElement("exportInd");
            ind->AppendChild(AddNode(T::tcStr, "I53", "nRE", 12, 12, 1, d.nRE,
                                     "Número do Registro de Exportação"));
            if (!dfe::ValidaRE(d.nRE))
                wAlerta("I53", "nRE", "Número do Registro de Exportação", kConteudoInvalido);
            ind->AppendChild(AddNode(T::tcEsp, "I54", "chNFe", 44, 44, 1, Digitos(d.chNFe),
                                     "Chave de acesso das NF-e referenciadas"));
            if (!dfe::ValidarChave(d.chNFe))
                wAlerta("I54", "chNFe", "Chave de acesso das NF-e referenciadas",
                        kConteudoInvalido);
            ind->AppendChild(AddNode(T::tcDe4, "I55", "qExport", 0, 15, 1, d.qExport,
                                     "Quantidade do item realmente exportado"));
            e->AppendChild(std::move(ind));
        }
        r.push_back(std::move(e));
    }
    if (lista.Count() > 500) AlertaOcorrencias("I50", "detExport", kNumeroItem, 500);
    return r;
}

// Builds one element per product lot. There is no version test in here: GerarDetProd calls it from
// layout 4.00 on, and another caller would have to make the same test. The lot number, quantity
// and both dates are required; cAgreg is optional.
TNFeXmlWriter::Elementos TNFeXmlWriter::GerarDetProdRastro(int i) {
    const auto& lista = NFe.Det.Items(i).Prod.rastro;
    Elementos r;
    for (const auto& x : lista) {
        Elemento e = CreateElement("rastro");
        e->AppendChild(
            AddNode(T::tcStr, "I81", "nLote", 1, 20, 1, x.nLote, "Número do lote do produto"));
        e->AppendChild(
            AddNode(T::tcDe3, "I82", "qLote", 0, 11, 1, x.qLote, "Quantidade de produto no lote"));
        e->AppendChild(
            AddNode(T::tcDat, "I83", "dFab", 10, 10, 1, x.dFab, "Data de fabricação/produção"));
        e->AppendChild(AddNode(T::tcDat, "I84", "dVal", 10, 10, 1, x.dVal, "Data de validade"));
        e->AppendChild(
            AddNode(T::tcStr, "I85", "cAgreg", 1, 20, 0, x.cAgreg, "Código de Agregação"));
        r.push_back(std::move(e));
    }
    if (lista.Count() > 500) AlertaOcorrencias("I80", "rastro", kNumeroItem, 500);
    return r;
}

// The chassis number decides whether the item is a vehicle. When it is blank the result is null,
// even if other vehicle fields are filled. Once it is present, every field below is passed as
// required.
TNFeXmlWriter::Elemento TNFeXmlWriter::GerarDetProdVeicProd(int i) {
    const TveicProd& v = NFe.Det.Items(i).Prod.veicProd;
    if (Trim(v.chassi).empty()) return nullptr;
    const bool v200 = !MenorQue(Versao(), 2.00);
    Elemento e = CreateElement("veicProd");
    e->AppendChild(
        AddNode(T::tcStr, "J02", "tpOp", 1, 1, 1, tpOPToStr(v.tpOP), "Tipo da Operação"));
    e->AppendChild(AddNode(T::tcStr, "J03", "chassi", 17, 17, 1, v.chassi, "Chassi do veículo"));
    e->AppendChild(AddNode(T::tcStr, "J04", "cCor", 1, 4, 1, v.cCor, "Cor"));
    e->AppendChild(AddNode(T::tcStr, "J05", "xCor", 1, 40, 1, v.xCor, "Descrição da Cor"));
    e->AppendChild(AddNode(T::tcStr, "J06", "pot", 1, 4, 1, v.pot, "Potência Motor (CV)"));
    // Layouts below 2.00 name this element CM3. CMT further down is CMKG there in the same way;
    // the value, position and length limits stay the same.
    e->AppendChild(
        AddNode(T::tcStr, "J07", v200 ? "cilin" : "CM3", 4, 4, 1, v.Cilin, "Cilindradas"));
    e->AppendChild(AddNode(T::tcStr, "J08", "pesoL", 0, 9, 1, v.pesoL, "Peso Líquido"));
    e->AppendChild(AddNode(T::tcStr, "J09", "pesoB", 0, 9, 1, v.pesoB, "Peso Bruto"));
    e->AppendChild(AddNode(T::tcStr, "J10", "nSerie", 0, 9, 1, v.nSerie, "Serial (série)"));
    e->AppendChild(AddNode(T::tcStr, "J11", "tpComb", 1, 2, 1, v.tpComb, "Tipo de combustível"));
    e->AppendChild(AddNode(T::tcStr, "J12", "nMotor", 0, 21, 1, v.nMotor, "Número de Motor"));
    e->AppendChild(AddNode(T::tcStr, "J13", v200 ? "CMT" : "CMKG", 9, 9, 1, v.CMT,
                           "Capacidade Máxima de Tração"));
    e->AppendChild(AddNode(T::tcStr, "J14", "dist", 0, 4, 1, v.dist, "Distância entre eixos"));
    e->AppendChild(
        AddNode(T::tcInt, "J16", "anoMod", 0, 4, 1, v.anoMod, "Ano Modelo de Fabricação"));
    e->AppendChild(AddNode(T::tcInt, "J17", "anoFab", 0, 4, 1, v.anoFab, "Ano de Fabricação"));
    e->AppendChild(AddNode(T::tcStr, "J18", "tpPint", 0, 1, 1, v.tpPint, "Tipo de Pintura"));
    e->AppendChild(AddNode(T::tcInt, "J19", "tpVeic", 0, 2, 1, v.tpVeic, "Tipo de Veículo"));
    e->AppendChild(AddNode(T::tcInt, "J20", "espVeic", 0, 1, 1, v.espVeic, "Espécie de Veículo"));
    e->AppendChild(AddNode(T::tcStr, "J21", "VIN", 0, 1, 1, v.VIN, "Condição do VIN"));
    e->AppendChild(AddNode(T::tcStr, "J22", "condVeic", 0, 1, 1, condVeicToStr(v.condVeic),
                           "Condição do Veículo"));
    e->AppendChild(AddNode(T::tcStr, "J23", "cMod", 0, 6, 1, v.cMod, "Código Marca Modelo"));
    // These three fields are written from 2.00 on and have to stay last in the group.
    if (v200) {
        e->AppendChild(
            AddNode(T::tcStr, "J24", "cCorDENATRAN", 0, 2, 1, v.cCorDENATRAN, "Código da Cor"));
        e->AppendChild(
            AddNode(T::tcInt, "J25", "lota", 1, 3, 1, v.lota, "Capacidade máxima de lotação"));
        e->AppendChild(AddNode(T::tcInt, "J26", "tpRest", 1, 1, 1, v.tpRest, "Restrição"));
    }
    return e;
}

// Builds one med element per medicine entry, in one of two forms. From 4.00 on it holds the ANVISA
// code and an optional exemption reason; below that it holds the lot data, which newer layouts put
// in rastro. The maximum consumer price closes both forms.
TNFeXmlWriter::Elementos TNFeXmlWriter::GerarDetProdMed(int i) {
    const auto& lista = NFe.Det.Items(i).Prod.med;
    const bool v400 = !MenorQue(Versao(), 4.00);
    Elementos r;
    for (const auto& m : lista) {
        Elemento e = CreateElement("med");
        if (v400) {
            e->AppendChild(AddNode(T::tcStr, "K01a", "cProdANVISA", 6, 13, 1, m.cProdANVISA,
                                   "Código de Produto da ANVISA"));
            e->AppendChild(AddNode(T::tcStr, "K01b", "xMotivoIsencao", 1, 255, 0, m.xMotivoIsencao,
                                   "Código de Produto da ANVISA"));
        } else {
            e->AppendChild(AddNode(T::tcStr, "K02", "nLote", 1, 20, 1, m.nLote,
                                   "Número do lote do medicamento"));
            e->AppendChild(AddNode(T::tcDe3, "K03", "qLote", 0, 11, 1, m.qLote,
                                   "Quantidade de produtos no lote"));
            e->AppendChild(
                AddNode(T::tcDat, "K04", "dFab", 10, 10, 1, m.dFab, "Data de fabricação"));
            e->AppendChild(AddNode(T::tcDat, "K05", "dVal", 10, 10, 1, m.dVal, "Data de validade"));
        }
        e->AppendChild(
            AddNode(T::tcDe2, "K06", "vPMC", 0, 15, 1, m.vPMC, "Preço máximo consumidor"));
        r.push_back(std::move(e));
    }
    // The limit follows the layout as well: two entries raise an alert at 4.00, while at 3.10 it
    // takes 501.
    const int maximo = v400 ? 1 : 500;
    if (lista.Count() > maximo) AlertaOcorrencias("K01", "med", kNumeroItem, maximo);
    return r;
}

// Builds one arma element per firearm entry of item i. The four fields are required, and an item
// without firearms gives an empty list.
TNFeXmlWriter::Elementos TNFeXmlWriter::GerarDetProdArma(int i) {
    const auto& lista = NFe.Det.Items(i).Prod.arma;
    Elementos r;
    for (const auto& a : lista) {
        Elemento e = CreateElement("arma");
        e->AppendChild(AddNode(T::tcStr, "L02", "tpArma", 1, 1, 1, tpArmaToStr(a.tpArma),
                               "Indicador do tipo de arma de fogo"));
        e->AppendChild(
            AddNode(T::tcStr, "L03", "nSerie", 1, 15, 1, a.nSerie, "Número de série da arma"));
        e->AppendChild(
            AddNode(T::tcStr, "L04", "nCano", 1, 15, 1, a.nCano, "Número de série do cano"));
        e->AppendChild(
            AddNode(T::tcStr, "L05", "descr", 1, 256, 1, a.descr, "Descrição completa da arma"));
        r.push_back(std::move(e));
    }
    if (lista.Count() > 500) AlertaOcorrencias("L01", "arma", kNumeroItem, 500);
    return r;
}

// Builds the fuel group. A positive cProdANP marks the item as a fuel; with zero or less the
// result is null and the other fuel fields are ignored. Two independent version tests follow: one
// at 4.00 for the product description, one at 2.00 for the tax part.
TNFeXmlWriter::Elemento TNFeXmlWriter::GerarDetProdComb(int i) {
    const TComb& c = NFe.Det.Items(i).Prod.comb;
    if (c.cProdANP <= 0) return nullptr;
    const double v = Versao();
    Elemento e = CreateElement("comb");
    e->AppendChild(
        AddNode(T::tcInt, "L102", "cProdANP", 9, 9, 1, c.cProdANP, "Código de produto da ANP"));
    // Below 4.00 the mixture is a single optional percentage. From 4.00 on a required description
    // replaces it, and one product code also gets the GLP and natural gas shares.
    if (MenorQue(v, 4.00)) {
        e->AppendChild(AddNode(T::tcDe4, "L102a", "pMixGN", 0, 6, 0, c.pMixGN,
                               "Percentual de Gás Natural para o produto GLP"));
    } else {
        e->AppendChild(AddNode(T::tcStr, "LA03", "descANP", 2, 95, 1, c.descANP,
                               "Descrição do produto conforme ANP"));
        if (c.cProdANP == 210203001) {
            // A whole 100 is written with two decimals, as the layout's pattern asks.
            auto percentual = [&](const char* id, const char* tag, Currency valor,
                                  const char* descricao) {
                // The maximum length passed is 7. A share of 99.5 with four decimals is 99.5000,
                // which has seven characters, whereas 100.0000 would have eight and 100.00 has
                // six.
                const bool cem = valor == Currency(100);
                e->AppendChild(AddNode(cem ? T::tcDe2 : T::tcDe4, id, tag, 1, 7, cem ? 0 : 1, valor,
                                       descricao));
            };
            percentual("LA03a", "pGLP", c.pGLP,
                       "Percentual do GLP derivado do petróleo no produto GLP");
            percentual("LA03b", "pGNn", c.pGNn, "Percentual de Gás Natural Nacional");
            percentual("LA03c", "pGNi", c.pGNi, "Percentual de Gás Natural Importado");
            e->AppendChild(
                AddNode(T::tcDe2, "LA03d", "vPart", 1, 15, 0, c.vPart, "Valor de partida"));
        }
    }
    // The blank test is made here, which is why the call itself can pass the field as required.
    if (!Trim(c.CODIF).empty())
        e->AppendChild(AddNode(T::tcEsp, "L103", "CODIF", 0, 21, 1, c.CODIF,
                               "Código de autorização / registro do CODIF"));
    // Unlike the Positivo tests, this one lets a negative quantity through; zero alone leaves the
    // field out.
    if (c.qTemp != Currency())
        e->AppendChild(AddNode(T::tcDe4, "L104", "qTemp", 1, 16, 1, c.qTemp,
                               "Quantidade de combustível faturada à temperatura ambiente"));
    // True when at least one of the eight ICMS amounts of the old fuel layout is above zero. It
    // matters for layouts below 2.00 alone, as the next condition shows.
    const bool antigos = Positivo(c.ICMS.vBCICMS) || Positivo(c.ICMS.vICMS) ||
                         Positivo(c.ICMS.vBCICMSST) || Positivo(c.ICMS.vICMSST) ||
                         Positivo(c.ICMSInter.vBCICMSSTDest) || Positivo(c.ICMSInter.vICMSSTDest) ||
                         Positivo(c.ICMSCons.vBCICMSSTCons) || Positivo(c.ICMSCons.vICMSSTCons);
    // From 2.00 on this branch is taken whatever the old amounts hold. Below 2.00 it is taken when
    // none of them is positive: layout 1.10 with vICMS at 12.00 goes to the else branch, and with
    // the eight at zero it comes here.
    if (!MenorQue(v, 2.00) || !antigos) {
        e->AppendChild(
            AddNode(T::tcStr, "L120", "UFCons", 2, 2, 1, c.UFcons, "Sigla da UF de consumo"));
        if (!dfe::ValidarUF(c.UFcons))
            wAlerta("L120", "UFcons", "Sigla da UF de consumo", kConteudoInvalido);
        e->AppendChild(GerarDetProdCombCIDE(i));
        // The nozzle number is tested here because GerarDetProdCombencerrante builds its element
        // without a test of its own.
        if (c.encerrante.nBico > 0) e->AppendChild(GerarDetProdCombencerrante(i));
        e->AppendChild(AddNode(T::tcDe4, "LA17", "pBio", 1, 7, 0, c.pBio,
                               "Percentual do índice de mistura do Biodiesel"));
        for (auto& o : GerarDetProdCombencerranteOrigComb(i)) e->AppendChild(std::move(o));
    } else {
        // In this form the state of consumption is not written directly under comb; it goes inside
        // ICMSCons, which checks it there.
        e->AppendChild(GerarDetProdCombCIDE(i));
        e->AppendChild(GerarDetProdCombICMS(i));
        e->AppendChild(GerarDetProdCombICMSInter(i));
        e->AppendChild(GerarDetProdCombICMSCons(i));
    }
    return e;
}

// Returns null unless the base, the rate or the value is above zero. One positive amount is
// enough, and then the three are passed as required, zeros included.
TNFeXmlWriter::Elemento TNFeXmlWriter::GerarDetProdCombCIDE(int i) {
    const TCIDE& c = NFe.Det.Items(i).Prod.comb.CIDE;
    if (!Positivo(c.qBCProd) && !Positivo(c.vAliqProd) && !Positivo(c.vCIDE)) return nullptr;
    Elemento e = CreateElement("CIDE");
    e->AppendChild(AddNode(T::tcDe4, "L106", "qBCProd", 1, 16, 1, c.qBCProd, "BC da CIDE"));
    e->AppendChild(
        AddNode(T::tcDe4, "L107", "vAliqProd", 1, 15, 1, c.vAliqProd, "Valor da alíquota da CIDE"));
    e->AppendChild(AddNode(T::tcDe2, "L108", "vCIDE", 1, 15, 1, c.vCIDE, "Valor da CIDE"));
    return e;
}

// Builds the pump meter readings before and after fuelling. The pump number is optional, while the
// nozzle, the tank and both readings are required.
TNFeXmlWriter::Elemento TNFeXmlWriter::GerarDetProdCombencerrante(int i) {
    const Tencerrante& c = NFe.Det.Items(i).Prod.comb.encerrante;
    Elemento e = CreateElement("encerrante");
    e->AppendChild(
        AddNode(T::tcInt, "LA12", "nBico", 1, 3, 1, c.nBico, "Numero de identificação do Bico"));
    e->AppendChild(
        AddNode(T::tcInt, "LA13", "nBomba", 1, 3, 0, c.nBomba, "Numero de identificação da Bomba"));
    e->AppendChild(AddNode(T::tcInt, "LA14", "nTanque", 1, 3, 1, c.nTanque,
                           "Numero de identificação do Tanque"));
    e->AppendChild(AddNode(T::tcDe3, "LA15", "vEncIni", 1, 15, 1, c.vEncIni,
                           "Valor do Encerrante no ínicio do abastecimento"));
    e->AppendChild(AddNode(T::tcDe3, "LA16", "vEncFin", 1, 15, 1, c.vEncFin,
                           "Valor do Encerrante no final do abastecimento"));
    return e;
}

// Lists the origins of the fuel, one element per entry with its import indicator, state code and
// percentage. The percentages are written as given, with no check on their sum.
TNFeXmlWriter::Elementos TNFeXmlWriter::GerarDetProdCombencerranteOrigComb(int i) {
    const auto& lista = NFe.Det.Items(i).Prod.comb.origComb;
    Elementos r;
    for (const auto& o : lista) {
        Elemento e = CreateElement("origComb");
        e->AppendChild(
            AddNode(T::tcStr, "LA19", "indImport", 1, 1, 1, indImportToStr(o.indImport)));
        e->AppendChild(AddNode(T::tcInt, "LA20", "cUFOrig", 2, 2, 1, o.cUFOrig));
        e->AppendChild(AddNode(T::tcDe4, "LA21", "pOrig", 1, 7, 1, o.pOrig));
        r.push_back(std::move(e));
    }
    if (lista.Count() > 30) AlertaOcorrencias("LA18", "origComb", "", 30);
    return r;
}

// Has no guard, so in the old form ICMSComb is written even when its four amounts are zero and
// another group's amount led to that branch.
TNFeXmlWriter::Elemento TNFeXmlWriter::GerarDetProdCombICMS(int i) {
    const TICMSComb& c = NFe.Det.Items(i).Prod.comb.ICMS;
    Elemento e = CreateElement("ICMSComb");
    e->AppendChild(AddNode(T::tcDe2, "L110", "vBCICMS", 1, 15, 1, c.vBCICMS, "BC do ICMS"));
    e->AppendChild(AddNode(T::tcDe2, "L111", "vICMS", 1, 15, 1, c.vICMS, "Valor do ICMS"));
    e->AppendChild(
        AddNode(T::tcDe2, "L112", "vBCICMSST", 1, 15, 1, c.vBCICMSST, "BC do ICMS ST retido"));
    e->AppendChild(
        AddNode(T::tcDe2, "L113", "vICMSST", 1, 15, 1, c.vICMSST, "Valor do ICMS ST retido"));
    return e;
}

// Null unless the destination state's base or value is positive.
TNFeXmlWriter::Elemento TNFeXmlWriter::GerarDetProdCombICMSInter(int i) {
    const TICMSInter& c = NFe.Det.Items(i).Prod.comb.ICMSInter;
    if (!Positivo(c.vBCICMSSTDest) && !Positivo(c.vICMSSTDest)) return nullptr;
    Elemento e = CreateElement("ICMSInter");
    e->AppendChild(AddNode(T::tcDe2, "L115", "vBCICMSSTDest", 1, 15, 1, c.vBCICMSSTDest,
                           "BC do ICMS ST da UF destino"));
    e->AppendChild(AddNode(T::tcDe2, "L116", "vICMSSTDest", 1, 15, 1, c.vICMSSTDest,
                           "Valor do ICMS ST da UF destino"));
    return e;
}

TNFeXmlWriter::Elemento TNFeXmlWriter::GerarDetProdCombICMSCons(int i) {
    const TICMSCons& c = NFe.Det.Items(i).Prod.comb.ICMSCons;
    // The state alone is enough to open this group, so a filled UFcons is written even when both
    // amounts are zero.
    if (!Positivo(c.vBCICMSSTCons) && !Positivo(c.vICMSSTCons) && Trim(c.UFcons).empty())
        return nullptr;
    Elemento e = CreateElement("ICMSCons");
    e->AppendChild(AddNode(T::tcDe2, "L118", "vBCICMSSTCons", 1, 15, 1, c.vBCICMSSTCons,
                           "BC do ICMS ST da UF de consumo"));
    e->AppendChild(AddNode(T::tcDe2, "L119", "vICMSSTCons", 1, 15, 1, c.vICMSSTCons,
                           "Valor do ICMS ST da UF de consumo"));
    e->AppendChild(
        AddNode(T::tcStr, "L120", "UFCons", 2, 2, 1, c.UFcons, "Sigla da UF de consumo"));
    // A group opened by its amounts can have a blank state. The blank is validated too, since the
    // field is required here.
    if (!dfe::ValidarUF(c.UFcons))
        wAlerta("L120", "UFcons", "Sigla da UF de consumo", kConteudoInvalido);
    return e;
}

}  // namespace nfe

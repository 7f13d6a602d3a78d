/*
 * Turns one TCFe into CF-e XML by appending groups and fields, in document order, to the text held
 * by Gerador. GerarXml stores which form is wanted, empties the output and calls the section
 * writers in sequence; that order is the element order, so moving a call moves its block. Completo
 * and SoCompleto read the stored form to decide which elements appear, and versaoDadosEnt switches
 * those that depend on the layout version. For each item GerarDet writes the product, then
 * GerarImposto picks ICMS or ISSQN and adds the contributions. Checks only add alerts to Gerador,
 * and GerarXml reports whether that list is empty.
 */
#include "sat/model/cfe_w.h"

#include "dfe/campo_util.h"
#include "dfe/campo_valor.h"
#include "dfe/utilidades_dfe.h"

namespace sat::fisCFeW {

using dfe::CodigoEnum;
using dfe::campo::Digitos;
using dfe::campo::PreencherZeros;
using dfe::campo::Trim;
using T = dfe::TFdkTipoCampo;
using namespace fisCFe;

namespace {

// Tests each value alone instead of a sum, so a negative amount can't cancel a positive one. Zero
// and negatives don't count: {0, -5.00} gives false, {-5.00, 0.01} gives true, and an empty list
// gives false. The writers use it to drop groups that hold no amounts.
bool AlgumPositivo(std::initializer_list<Currency> valores) {
    for (Currency v : valores)
        if (v > Currency()) return true;
    return false;
}

// Collapsing of blanks switched off for one element, restored on the way out.
class SemRetirarEspacos {
  public:
    // The old setting is saved in the initializer list, before the body overwrites it. The
    // generator is held by reference and must outlive this object.
    explicit SemRetirarEspacos(dfe::TGerador& g) : g_(g), antes_(g.Opcoes.RetirarEspacos) {
        g_.Opcoes.RetirarEspacos = false;
    }
    // Puts back the saved value, not a fixed true, so a caller that had already switched
    // collapsing off keeps it off. Being a destructor, it also runs when an exception leaves the
    // block.
    ~SemRetirarEspacos() { g_.Opcoes.RetirarEspacos = antes_; }
    // A copy would restore the setting a second time, at the end of its own life, and could undo a
    // change made in between.
    SemRetirarEspacos(const SemRetirarEspacos&) = delete;
    SemRetirarEspacos& operator=(const SemRetirarEspacos&) = delete;

  private:
    dfe::TGerador& g_;
    bool antes_;
};

}  // namespace

// The member is a reference to the caller's document, which must outlive the writer. Generation
// also changes that document: GerarProd sets indRegra and the signature step sets its URI.
TCFeW::TCFeW(TCFe& CFe) : CFe(CFe) {
    Gerador.IgnorarTagNivel = escrita::kIgnorarTagNivel;
}

// Taking only the digits drops the "CFe" prefix, so an ID with or without it gives the same name.
// An empty ID gives just "-cfe.xml".
std::string TCFeW::ObterNomeArquivo() const {
    return Digitos(CFe.infCFe.ID) + "-cfe.xml";
}

// The form is stored first because Completo and SoCompleto read it in every section below.
// Clearing the three outputs lets one writer produce the input form and then the complete form
// without the second text being appended to the first. A false result still leaves the whole XML
// in Gerador.
bool TCFeW::GerarXml(bool AApenasTagsAplicacao) {
    ApenasTagsAplicacao = AApenasTagsAplicacao;
    Gerador.LayoutArquivoTXT.clear();
    Gerador.ArquivoFormatoXML.clear();
    Gerador.ArquivoFormatoTXT.clear();

    const TInfCFe& inf = CFe.infCFe;
    // Computed once and used both for the Id attribute and for the signature's reference, which
    // must name the same value.
    const std::string id = escrita::IdDoCFe(inf.ID);
    Gerador.wGrupo("CFe");
    std::string atributos;
    // The attributes are joined in a fixed order: versao, versaoDadosEnt, versaoSB, Id. The input
    // form carries versaoDadosEnt alone, since the other three are added only for the complete
    // form. versaoSB is filled to six positions, so 123 becomes 000123.
    if (Completo()) atributos += " versao=\"" + escrita::TextoVersao(inf.versao) + "\"";
    atributos += " versaoDadosEnt=\"" + escrita::TextoVersao(inf.versaoDadosEnt) + "\"";
    if (Completo())
        atributos += " versaoSB=\"" + PreencherZeros(std::to_string(inf.versaoSB), 6) + "\" Id=\"" +
                     escrita::Atributo(id) + "\"";
    Gerador.wGrupo("infCFe" + atributos);

    GerarIde();
    GerarEmit();
    GerarDest();
    GerarEntrega();
    GerarDet();
    GerarTotal();
    GerarPagto();
    GerarInfAdic();
    // The place of these observations depends on the version. At 0.08 they are written here from
    // CFe.obsFisco, while at 0.07 GerarInfAdic writes them from InfAdic.obsFisco; the two
    // conditions can't both hold, so a document never gets both.
    if (Completo() && inf.versaoDadosEnt >= kVersao008)
        escrita::EscreverObsFisco(Gerador, CFe.obsFisco, "ZA01", "ZA02", "ZA03");
    Gerador.wGrupo("/infCFe");

    // The device's signature belongs to the document it returns, never to its input.
    if (Completo())
        escrita::EscreverAssinatura(Gerador, CFe.signature, Opcoes.GerarTagAssinatura, id);
    Gerador.wGrupo("/CFe");
    return Gerador.ListaDeAlertas.empty();
}

// Fields wrapped in SoCompleto(0) are optional in the complete form and get occurrence -1 in the
// input form. Only CNPJ, signAC and numeroCaixa go out in both forms, so a new field the
// application has to supply must not be wrapped.
void TCFeW::GerarIde() {
    const Tide& ide = CFe.ide;
    Gerador.wGrupo("ide", "B01");
    // The UF code is checked only where it is written. In the input form it is left out, and an
    // unset code would otherwise raise an alert about an absent element.
    if (Completo() && !dfe::ValidarCodigoUF(ide.cUF))
        Gerador.wAlerta("B02", "cUF", "Código IBGE da UF", "Conteúdo inválido");
    Gerador.wCampo(T::tcInt, "B02", "cUF", 2, 2, SoCompleto(0), ide.cUF, "Código IBGE da UF");
    Gerador.wCampo(T::tcInt, "B03", "cNF", 6, 6, SoCompleto(0), ide.cNF, "Código numérico");
    Gerador.wCampo(T::tcInt, "B04", "mod", 2, 2, SoCompleto(0), ide.modelo, "Modelo");
    Gerador.wCampo(T::tcInt, "B05", "nserieSAT", 9, 9, SoCompleto(0), ide.nserieSAT,
                   "Número de série do SAT");
    Gerador.wCampo(T::tcInt, "B06", "nCFe", 6, 6, SoCompleto(0), ide.nCFe, "Número do CF-e");
    // Date and time come from the same dhEmi; the field type selects which part is written, 8
    // positions for the date here and 6 for the time below.
    Gerador.wCampo(T::tcDatCFe, "B07", "dEmi", 8, 8, SoCompleto(0), ide.dhEmi, "Data de emissão");
    Gerador.wCampo(T::tcHorCFe, "B08", "hEmi", 6, 6, SoCompleto(0), ide.dhEmi, "Hora de emissão");
    Gerador.wCampo(T::tcInt, "B09", "cDV", 1, 1, SoCompleto(0), ide.cDV, "Dígito verificador");
    Gerador.wCampo(T::tcStr, "B10", "tpAmb", 1, 1, SoCompleto(0), CodigoEnum(ide.tpAmb),
                   "Tipo de ambiente");
    Gerador.wCampoCNPJCPF("B11", "B11", ide.CNPJ);
    Gerador.wCampo(T::tcStr, "B12", "signAC", 1, 344, 1, ide.signAC, "Assinatura do AC");
    Gerador.wCampo(T::tcStr, "B13", "assinaturaQRCODE", 344, 344, SoCompleto(0),
                   ide.assinaturaQRCODE, "Assinatura do QR Code");
    Gerador.wCampo(T::tcInt, "B14", "numeroCaixa", 3, 3, 1, ide.numeroCaixa, "Número do caixa");
    Gerador.wGrupo("/ide");
}

void TCFeW::GerarEmit() {
    const TEmit& e = CFe.Emit;
    Gerador.wGrupo("emit", "C01");
    Gerador.wCampoCNPJCPF("C02", "C02", e.CNPJ);
    Gerador.wCampo(T::tcStr, "C03", "xNome", 1, 60, SoCompleto(0), e.xNome, "Razão social");
    Gerador.wCampo(T::tcStr, "C04", "xFant", 1, 60, SoCompleto(0), e.xFant, "Nome fantasia");
    // The issuer's address exists only in the complete form. The last argument makes its elements
    // optional, so missing parts are not demanded.
    if (Completo()) escrita::EscreverEnderEmit(Gerador, e.EnderEmit, Opcoes.AjustarTagNro, false);
    Gerador.wCampo(T::tcStr, "C12", "IE", 2, 14, 1, Digitos(e.IE), "Inscrição estadual");
    // Blanks alone count as no municipal registration. The result also governs cRegTribISSQN
    // below, which is meaningful only together with IM.
    const bool temIM = !Trim(e.IM).empty();
    if (temIM) Gerador.wCampo(T::tcStr, "C13", "IM", 1, 15, 1, e.IM, "Inscrição municipal");
    Gerador.wCampo(T::tcInt, "C14", "cRegTrib", 1, 1, SoCompleto(1),
                   dfe::campo::InteiroDosDigitos<int>(CodigoEnum(e.cRegTrib)), "Regime tributário");
    // Needs both a municipal registration and a regime other than RTISSNenhum. With IM blank, a
    // regime set in the document is not written.
    if (temIM && e.cRegTribISSQN != TRegTribISSQN::RTISSNenhum)
        Gerador.wCampo(T::tcInt, "C15", "cRegTribISSQN", 1, 1, 1,
                       dfe::campo::InteiroDosDigitos<int>(CodigoEnum(e.cRegTribISSQN)),
                       "Regime especial de tributação do ISSQN");
    Gerador.wCampo(T::tcStr, "C16", "indRatISSQN", 1, 1, 1, CodigoEnum(e.indRatISSQN),
                   "Indicador de rateio do desconto sobre subtotal");
    Gerador.wGrupo("/emit");
}

void TCFeW::GerarDest() {
    const TDest& d = CFe.Dest;
    // The group is opened without any condition, so a sale to an unidentified consumer still
    // carries dest.
    Gerador.wGrupo("dest", "E01");
    // Tests the digits, not the raw text, so a value made only of mask characters such as "..-"
    // counts as no document. E02 and E03 are the identifiers for the CNPJ and CPF cases.
    if (!Digitos(d.CNPJCPF).empty()) Gerador.wCampoCNPJCPF("E02", "E03", d.CNPJCPF, false);
    Gerador.wCampo(T::tcStr, "E04", "xNome", 1, 60, 0, d.xNome, "Nome do destinatário");
    Gerador.wGrupo("/dest");
}

void TCFeW::GerarEntrega() {
    const TEntrega& e = CFe.Entrega;
    // Delivery is optional as a whole: with all six parts empty nothing is written. One filled
    // part is enough to open the group, and then every element except xCpl is asked for with
    // occurrence 1. There is no trimming here, so a single blank counts as filled.
    if (e.xLgr.empty() && e.nro.empty() && e.xCpl.empty() && e.xBairro.empty() && e.xMun.empty() &&
        e.UF.empty())
        return;
    Gerador.wGrupo("entrega", "G01");
    Gerador.wCampo(T::tcStr, "G02", "xLgr", 2, 60, 1, e.xLgr, "Logradouro");
    Gerador.wCampo(T::tcStr, "G03", "nro", 1, 60, 1,
                   dfe::ExecutarAjusteTagNro(Opcoes.AjustarTagNro, e.nro), "Número");
    Gerador.wCampo(T::tcStr, "G04", "xCpl", 1, 60, 0, e.xCpl, "Complemento");
    Gerador.wCampo(T::tcStr, "G05", "xBairro", 1, 60, 1, e.xBairro, "Bairro");
    Gerador.wCampo(T::tcStr, "G06", "xMun", 2, 60, 1, e.xMun, "Município");
    Gerador.wCampo(T::tcStr, "G07", "UF", 2, 2, 1, e.UF, "Sigla da UF");
    // Runs after the field is written, so an invalid UF stays in the XML and is reported beside
    // it.
    if (!dfe::ValidarUF(e.UF)) Gerador.wAlerta("G07", "UF", "Sigla da UF", "Conteúdo inválido");
    Gerador.wGrupo("/entrega");
}

void TCFeW::GerarDet() {
    // The limit only raises an alert: with 501 items there is one alert and all 501 are still
    // written by the loop.
    escrita::AlertarOcorrencias(Gerador, CFe.Det.Count(), 500, "H02", "nItem", "Item");
    // The items are taken by non-const reference because GerarProd stores indRegra in them.
    for (TDetCollectionItem& item : CFe.Det) {
        Gerador.wGrupo("det nItem=\"" + std::to_string(item.nItem) + "\"", "H01");
        GerarProd(item);
        GerarImposto(item.Imposto);
        Gerador.wCampo(T::tcStr, "V01", "infAdProd", 1, 500, 0, item.infAdProd,
                       "Informações adicionais do produto");
        Gerador.wGrupo("/det");
    }
}

void TCFeW::GerarProd(TDetCollectionItem& item) {
    TProd& p = item.Prod;
    const Currency versao = CFe.infCFe.versaoDadosEnt;
    // Replaces whatever indRegra the document held, and must come before I11 is written below.
    // Fuel is truncated, everything else is rounded.
    p.indRegra = p.EhCombustivel ? TindRegra::irTruncamento : TindRegra::irArredondamento;

    Gerador.wGrupo("prod", "I01");
    Gerador.wCampo(T::tcStr, "I02", "cProd", 1, 60, 1, p.cProd, "Código do produto");
    // From 0.10 on the element is mandatory, so a blank code is replaced by "SEM GTIN", whose 8
    // characters just meet the minimum length of 8. Earlier versions treat it as optional and get
    // the code as it stands.
    if (versao >= kVersao010)
        Gerador.wCampo(T::tcStr, "I03", "cEAN", 8, 14, 1,
                       Trim(p.cEAN).empty() ? std::string("SEM GTIN") : p.cEAN, "GTIN");
    else
        Gerador.wCampo(T::tcStr, "I03", "cEAN", 8, 14, 0, p.cEAN, "GTIN");
    Gerador.wCampo(T::tcStr, "I04", "xProd", 1, 120, 1, p.xProd, "Descrição do produto");
    // The occurrence changes with the version: NCM is optional before 0.10 and mandatory from it
    // on.
    Gerador.wCampo(T::tcStr, "I05", "NCM", 2, 8, versao >= kVersao010 ? 1 : 0, p.NCM, "NCM");
    if (versao >= kVersao008) Gerador.wCampo(T::tcStr, "I05w", "CEST", 7, 7, 0, p.CEST, "CEST");
    // Reduced to digits first so that a code typed as "5.102" becomes "5102" and fits the exact
    // length of 4.
    Gerador.wCampo(T::tcEsp, "I06", "CFOP", 4, 4, 1, Digitos(p.CFOP), "CFOP");
    Gerador.wCampo(T::tcStr, "I07", "uCom", 1, 6, 1, p.uCom, "Unidade comercial");
    Gerador.wCampo(T::tcDe4, "I08", "qCom", 5, 15, 1, p.qCom, "Quantidade comercial");
    // Fuel prices carry three decimals and other prices two, so the same EhCombustivel flag
    // settles both the precision here and the calculation rule in I11.
    Gerador.wCampo(p.EhCombustivel ? T::tcDe3 : T::tcDe2, "I09", "vUnCom", 3, 15, 1, p.vUnCom,
                   "Valor unitário");
    // The gross value here and the net value vItem below are mandatory in the complete form and
    // left out of the input form, while the discount and surcharge between them go out in both.
    Gerador.wCampo(T::tcDe2, "I10", "vProd", 3, 15, SoCompleto(1), p.vProd, "Valor bruto");
    Gerador.wCampo(T::tcStr, "I11", "indRegra", 1, 1, 1, CodigoEnum(p.indRegra),
                   "Regra de cálculo");
    Gerador.wCampo(T::tcDe2, "I12", "vDesc", 3, 15, 0, p.vDesc, "Desconto");
    Gerador.wCampo(T::tcDe2, "I13", "vOutro", 3, 15, 0, p.vOutro, "Outras despesas");
    Gerador.wCampo(T::tcDe2, "I14", "vItem", 3, 15, SoCompleto(1), p.vItem, "Valor líquido");
    Gerador.wCampo(T::tcDe2, "I15", "vRatDesc", 3, 15, SoCompleto(0), p.vRatDesc,
                   "Rateio do desconto sobre subtotal");
    Gerador.wCampo(T::tcDe2, "I16", "vRatAcr", 3, 15, SoCompleto(0), p.vRatAcr,
                   "Rateio do acréscimo sobre subtotal");
    // Written in both forms and for every version. The field name goes into the tag text itself,
    // so it has to be escaped here; the content passes through wCampo as an ordinary field.
    for (const TobsFiscoDetCollectionItem& obs : p.obsFiscoDet) {
        Gerador.wGrupo("obsFiscoDet xCampoDet=\"" + escrita::Atributo(obs.xCampoDet) + "\"", "I18");
        Gerador.wCampo(T::tcStr, "I19", "xTextoDet", 1, 60, 1, obs.xTextoDet, "Conteúdo do campo");
        Gerador.wGrupo("/obsFiscoDet");
    }
    // Before 0.10 a cANP present in the document is not written.
    if (versao >= kVersao010)
        Gerador.wCampo(T::tcInt64, "I20", "cANP", 9, 9, 0, p.cANP, "Código ANP");
    Gerador.wGrupo("/prod");
}

void TCFeW::GerarImposto(const TImposto& imposto) {
    Gerador.wGrupo("imposto", "M01");
    Gerador.wCampo(T::tcDe2, "M02", "vItem12741", 3, 15, 0, imposto.vItem12741,
                   "Valor aproximado dos tributos");
    // The nature of operation decides between goods and services: 0 or less means ICMS, a positive
    // one such as 1 means ISSQN, never both. GerarISSQN writes nothing when its amounts are all
    // zero, so a service item can end up with neither group.
    if (imposto.ISSQN.cNatOp <= 0)
        GerarICMS(imposto.ICMS);
    else
        GerarISSQN(imposto.ISSQN);
    // PIS and COFINS are written for every item, whereas their substitution groups appear only
    // when one of their values is positive. The calls follow the order of the identifiers Q, R, S
    // and T.
    GerarPIS(imposto.PIS);
    GerarPISST(imposto.PISST);
    GerarCOFINS(imposto.COFINS);
    GerarCOFINSST(imposto.COFINSST);
    Gerador.wGrupo("/imposto");
}

void TCFeW::GerarICMS(const TICMS& icms) {
    enum class Grupo { nenhum, g00, g40, sn102, sn900 } grupo = Grupo::nenhum;
    // The issuer's regime decides which code is read: CST for the normal regime, CSOSN for any
    // other. The code that isn't read has no effect, even if it is filled in.
    if (CFe.Emit.cRegTrib == TRegTrib::RTRegimeNormal) {
        using C = TCSTIcms;
        // Codes sent to g00 carry a rate and a value; those sent to g40 carry only origin and CST.
        // A code in neither list leaves grupo at nenhum, so a new CST has to be added to one of
        // them to be written.
        switch (icms.CST) {
            case C::cst00:
            case C::cst20:
            case C::cst90:
            case C::cst01:
            case C::cst12:
            case C::cst13:
            case C::cst14:
            case C::cst21:
            case C::cst72:
            case C::cst73:
            case C::cst74:
                grupo = Grupo::g00;
                break;
            case C::cst30:
            case C::cst40:
            case C::cst41:
            case C::cst50:
            case C::cst60:
            case C::cst61:
                grupo = Grupo::g40;
                break;
            default:
                break;
        }
    } else {
        using S = TCSOSNIcms;
        // The same split for the other regimes: only csosn900 carries a rate and a value.
        switch (icms.CSOSN) {
            case S::csosn102:
            case S::csosn300:
            case S::csosn400:
            case S::csosn500:
                grupo = Grupo::sn102;
                break;
            case S::csosn900:
                grupo = Grupo::sn900;
                break;
            default:
                break;
        }
    }

    // The outer group is written even when no inner group was chosen, which leaves ICMS without
    // content and raises no alert here.
    Gerador.wGrupo("ICMS", "N01");
    if (grupo != Grupo::nenhum) {
        // Kept in a variable because the closing tag is built from the same name.
        const char* nome = grupo == Grupo::g00     ? "ICMS00"
                           : grupo == Grupo::g40   ? "ICMS40"
                           : grupo == Grupo::sn102 ? "ICMSSN102"
                                                   : "ICMSSN900";
        Gerador.wGrupo(nome);
        Gerador.wCampo(T::tcStr, "N06", "Orig", 1, 1, 1, CodigoEnum(icms.orig), "Origem");
        if (grupo == Grupo::g00 || grupo == Grupo::g40)
            Gerador.wCampo(T::tcStr, "N07", "CST", 2, 2, 1, CodigoEnum(icms.CST), "CST");
        else
            Gerador.wCampo(T::tcStr, "N10", "CSOSN", 3, 3, 1, CodigoEnum(icms.CSOSN), "CSOSN");
        // Only ICMS00 and ICMSSN900 reach this. The rate is required in both forms, but the value
        // is left out of the input form.
        if (grupo == Grupo::g00 || grupo == Grupo::sn900) {
            Gerador.wCampo(T::tcDe2, "N08", "pICMS", 3, 5, 1, icms.pICMS, "Alíquota do ICMS");
            Gerador.wCampo(T::tcDe2, "N09", "vICMS", 3, 15, SoCompleto(1), icms.vICMS,
                           "Valor do ICMS");
        }
        Gerador.wGrupo(std::string("/") + nome);
    }
    Gerador.wGrupo("/ICMS");
}

namespace {

// The contribution groups (PIS and COFINS) differ only in names and limits.
struct Contribuicao {
    const char* grupo;     // "PIS"
    const char* aliquota;  // "pPIS"
    const char* valor;     // "vPIS"
    char letra;            // 'Q'
    int minValorAliq;      // the value's minimum length in the rate group
    int minQtdeQtde;       // the quantity's minimum length in the quantity group
};

// Maps a CST to a number from 1 to 5 that GerarContribuicao uses as an index for the group's
// suffix and identifier. The template serves both enums, with the caller passing the matching
// enumerators. What matches no test and lies before c50 is NT, which is why c49 needs a test of
// its own: without it, it would fall into NT too.
template <typename Cst>
int FaixaContribuicao(Cst cst, Cst c01, Cst c02, Cst c03, Cst c05, Cst c49, Cst c50) {
    if (cst == c01 || cst == c02 || cst == c05) return 1;          // Aliq
    if (cst == c03) return 2;                                      // Qtde
    if (cst == c49) return 4;                                      // SN
    // Compares enumerator values, not the printed codes. It relies on all the Outr codes being
    // declared from c50 onwards; a new enumerator placed on the wrong side changes group.
    if (static_cast<int>(cst) >= static_cast<int>(c50)) return 5;  // Outr
    return 3;                                                      // NT
}

}  // namespace

// One contribution group (PIS or COFINS) by its CST.
static void GerarContribuicao(dfe::TGerador& g, const Contribuicao& c, int faixa,
                              const std::string& cst, Currency vBC, Currency aliquota,
                              Currency valor, Currency qBCProd, Currency vAliqProd,
                              int ocorrenciaCompleto) {
    const std::string L(1, c.letra);
    const std::string nome = c.grupo;
    g.wGrupo(nome, L + "01");
    // Slot 0 is a filler so that the numbers 1 to 5 index the table directly. For PIS, 3 gives
    // "PISNT" with identifier Q04 and 5 gives "PISOutr" with Q06.
    static const char* const sufixos[] = {"", "Aliq", "Qtde", "NT", "SN", "Outr"};
    const std::string interno = nome + sufixos[faixa];
    g.wGrupo(interno, L + "0" + std::to_string(faixa + 1));
    g.wCampo(T::tcStr, L + "07", "CST", 2, 2, 1, cst, "CST");
    // The two field pairs are lambdas because the Outr group can hold either one: this pair serves
    // Aliq and Outr, the next serves Qtde and Outr.
    auto valorBase = [&] {
        g.wCampo(T::tcDe2, L + "08", "vBC", 3, 15, 1, vBC, "Base de cálculo");
        g.wCampo(T::tcDe4, L + "09", c.aliquota, 5, 5, 1, aliquota, "Alíquota");
    };
    auto valorQtde = [&](int minQtde) {
        g.wCampo(T::tcDe4, L + "11", "qBCProd", minQtde, 16, 1, qBCProd, "Quantidade vendida");
        g.wCampo(T::tcDe4, L + "12", "vAliqProd", 5, 15, 1, vAliqProd, "Alíquota em reais");
    };
    // NT and SN reach the default branch and carry nothing beyond the CST already written.
    switch (faixa) {
        case 1:
            valorBase();
            g.wCampo(T::tcDe2, L + "10", c.valor, c.minValorAliq, 15, ocorrenciaCompleto, valor,
                     "Valor");
            break;
        case 2:
            valorQtde(c.minQtdeQtde);
            g.wCampo(T::tcDe2, L + "10", c.valor, 3, 15, ocorrenciaCompleto, valor, "Valor");
            break;
        case 5: {
            // Either quantity field being positive is enough to choose the quantity pair. With
            // qBCProd 2 and vBC 100 the alert is raised, the quantity pair is written and the base
            // pair is left out. With all four at zero the base pair is written.
            const bool porQtde = qBCProd + vAliqProd > Currency();
            if (porQtde && vBC + aliquota > Currency())
                g.wAlerta(L + "06", interno, interno,
                          std::string("As TAG <vBC> e <") + c.aliquota +
                              "> não podem ser informadas em conjunto com as TAG <qBCProd> e "
                              "<vAliqProd>");
            // The minimum length here is 5 for both contributions, instead of the c.minQtdeQtde
            // used by the Qtde group.
            if (porQtde)
                valorQtde(5);
            else
                valorBase();
            g.wCampo(T::tcDe2, L + "10", c.valor, 3, 15, ocorrenciaCompleto, valor, "Valor");
            break;
        }
        default:
            break;
    }
    // The inner group has to close before the outer one.
    g.wGrupo("/" + interno);
    g.wGrupo("/" + nome);
}

// Supplies the PIS names, limits and enumerators to the shared routine. SoCompleto(1) makes vPIS
// mandatory in the complete form and drops it from the input form, leaving base and rate or the
// quantity pair.
void TCFeW::GerarPIS(const TPIS& pis) {
    using P = TCSTPis;
    static const Contribuicao c{"PIS", "pPIS", "vPIS", 'Q', 1, 1};
    GerarContribuicao(
        Gerador, c,
        FaixaContribuicao(pis.CST, P::pis01, P::pis02, P::pis03, P::pis05, P::pis49, P::pis50),
        CodigoEnum(pis.CST), pis.vBC, pis.pPIS, pis.vPIS, pis.qBCProd, pis.vAliqProd,
        SoCompleto(1));
}

void TCFeW::GerarCOFINS(const TCOFINS& cofins) {
    using C = TCSTCofins;
    // COFINS has stricter lengths than PIS: at least 3 for the value in the rate group and 5 for
    // the quantity in the quantity group, against 1 and 1.
    static const Contribuicao c{"COFINS", "pCOFINS", "vCOFINS", 'S', 3, 5};
    GerarContribuicao(
        Gerador, c,
        FaixaContribuicao(cofins.CST, C::cof01, C::cof02, C::cof03, C::cof05, C::cof49, C::cof50),
        CodigoEnum(cofins.CST), cofins.vBC, cofins.pCOFINS, cofins.vCOFINS, cofins.qBCProd,
        cofins.vAliqProd, SoCompleto(1));
}

namespace {

// The substitution groups (PISST and COFINSST) differ only in names and limits.
struct GrupoST {
    const char* grupo;     // "PISST"
    char letra;            // 'R'
    const char* aliquota;  // "pPIS"
    const char* valor;     // "vPIS"
    int minQtde;           // minimum length of qBCProd and vAliqProd
    // Minimum length of the value field.
    int minValor;
    int ocorrenciaValor;  // in the complete form
};

void GerarST(dfe::TGerador& g, const GrupoST& c, bool completo, Currency vBC, Currency aliquota,
             Currency qBCProd, Currency vAliqProd, Currency valor) {
    // Substitution is optional, so a group with no positive value is skipped entirely.
    if (!AlgumPositivo({vBC, aliquota, qBCProd, vAliqProd, valor})) return;
    const std::string L(1, c.letra);
    g.wGrupo(c.grupo, L + "01");
    // A positive quantity sum selects the quantity pair and the base pair is then not written.
    // Unlike the Outr group above, having both filled raises no alert.
    if (qBCProd + vAliqProd <= Currency()) {
        g.wCampo(T::tcDe2, L + "02", "vBC", 3, 15, 0, vBC, "Base de cálculo");
        g.wCampo(T::tcDe4, L + "03", c.aliquota, 5, 5, 0, aliquota, "Alíquota");
    } else {
        g.wCampo(T::tcDe4, L + "04", "qBCProd", c.minQtde, 16, 0, qBCProd, "Quantidade vendida");
        g.wCampo(T::tcDe4, L + "05", "vAliqProd", c.minQtde, 15, 0, vAliqProd, "Alíquota em reais");
    }
    // The rule of SoCompleto repeated by hand, since this free function can't call the member: the
    // configured occurrence in the complete form, -1 in the input form.
    g.wCampo(T::tcDe2, L + "06", c.valor, c.minValor, 15, completo ? c.ocorrenciaValor : -1, valor,
             "Valor");
    g.wGrupo(std::string("/") + c.grupo);
}

}  // namespace

void TCFeW::GerarPISST(const TPISST& st) {
    // The last three numbers are the minimum quantity length, the minimum value length and the
    // value's occurrence: here 5, 3 and mandatory.
    static const GrupoST c{"PISST", 'R', "pPIS", "vPIS", 5, 3, 1};
    GerarST(Gerador, c, Completo(), st.vBc, st.pPis, st.qBCProd, st.vAliqProd, st.vPIS);
}

void TCFeW::GerarCOFINSST(const TCOFINSST& st) {
    // Looser than PISST: minimum lengths of 4 and 1, and an optional value.
    static const GrupoST c{"COFINSST", 'T', "pCOFINS", "vCOFINS", 4, 1, 0};
    GerarST(Gerador, c, Completo(), st.vBC, st.pCOFINS, st.qBCProd, st.vAliqProd, st.vCOFINS);
}

void TCFeW::GerarISSQN(const TISSQN& iss) {
    // With no positive amount the group is dropped, and the municipality and service list checks
    // below are skipped with it.
    if (!AlgumPositivo({iss.vDeducISSQN, iss.vBC, iss.vAliq, iss.vISSQN})) return;
    Gerador.wGrupo("ISSQN", "U01");
    Gerador.wCampo(T::tcDe2, "U02", "vDeducISSQN", 3, 15, 1, iss.vDeducISSQN, "Dedução");
    Gerador.wCampo(T::tcDe2, "U03", "vBC", 3, 15, SoCompleto(1), iss.vBC, "Base de cálculo");
    Gerador.wCampo(T::tcDe2, "U04", "vAliq", 5, 5, 1, iss.vAliq, "Alíquota");
    Gerador.wCampo(T::tcDe2, "U05", "vISSQN", 3, 15, SoCompleto(1), iss.vISSQN, "Valor do ISSQN");
    Gerador.wCampo(T::tcInt, "U06", "cMunFG", 7, 7, 0, iss.cMunFG, "Município do fato gerador");
    if (!dfe::ValidarMunicipio(iss.cMunFG))
        Gerador.wAlerta("U06", "cMunFG", "Município do fato gerador", "Conteúdo inválido");
    Gerador.wCampo(T::tcStr, "U07", "cListServ", 5, 5, 0, iss.cListServ, "Item da lista");
    // The list item is checked only when the option asks for it and the text isn't blank. The
    // check works on the number made of its digits, so "14.01" is looked up as 1401 while the
    // field keeps its five characters.
    if (Opcoes.ValidarListaServicos && !Trim(iss.cListServ).empty() &&
        !dfe::ValidarCListServ(dfe::campo::InteiroDosDigitos<int>(iss.cListServ)))
        Gerador.wAlerta("U07", "cListServ", "Item da lista", "Conteúdo inválido");
    Gerador.wCampo(T::tcStr, "U08", "cServTribMun", 20, 20, 0, iss.cServTribMun,
                   "Código de tributação municipal");
    // GerarImposto comes here only for a positive cNatOp, so the mandatory occurrence always has a
    // value to write.
    Gerador.wCampo(T::tcInt, "U09", "cNatOp", 2, 2, 1, iss.cNatOp, "Natureza da operação");
    Gerador.wCampo(T::tcStr, "U10", "indIncFisc", 1, 1, 1, CodigoEnum(iss.indIncFisc),
                   "Incentivo fiscal");
    Gerador.wGrupo("/ISSQN");
}

void TCFeW::GerarTotal() {
    const TTotal& t = CFe.Total;
    Gerador.wGrupo("total", "W01");
    const TICMSTot& i = t.ICMSTot;
    // Belongs to the complete form only. One positive total brings in the whole group, and then
    // all eight fields are asked for with occurrence 1, including those at zero.
    if (Completo() && AlgumPositivo({i.vICMS, i.vProd, i.vDesc, i.vPIS, i.vCOFINS, i.vPISST,
                                     i.vCOFINSST, i.vOutro})) {
        Gerador.wGrupo("ICMSTot", "W02");
        Gerador.wCampo(T::tcDe2, "W03", "vICMS", 3, 15, 1, i.vICMS, "Total do ICMS");
        Gerador.wCampo(T::tcDe2, "W04", "vProd", 3, 15, 1, i.vProd, "Total dos produtos");
        Gerador.wCampo(T::tcDe2, "W05", "vDesc", 3, 15, 1, i.vDesc, "Total dos descontos");
        Gerador.wCampo(T::tcDe2, "W06", "vPIS", 3, 15, 1, i.vPIS, "Total do PIS");
        Gerador.wCampo(T::tcDe2, "W07", "vCOFINS", 3, 15, 1, i.vCOFINS, "Total da COFINS");
        Gerador.wCampo(T::tcDe2, "W08", "vPISST", 3, 15, 1, i.vPISST, "Total do PIS ST");
        Gerador.wCampo(T::tcDe2, "W09", "vCOFINSST", 3, 15, 1, i.vCOFINSST, "Total da COFINS ST");
        Gerador.wCampo(T::tcDe2, "W10", "vOutro", 3, 15, 1, i.vOutro, "Outras despesas");
        Gerador.wGrupo("/ICMSTot");
    }
    Gerador.wCampo(T::tcDe2, "W11", "vCFe", 3, 15, SoCompleto(1), t.vCFe, "Total do CF-e");
    const TISSQNtot& s = t.ISSQNtot;
    // Same rule as ICMSTot. A sale with goods and services can carry both groups, with vCFe
    // between them.
    if (Completo() && AlgumPositivo({s.vBC, s.vISS, s.vPIS, s.vCOFINS, s.vPISST, s.vCOFINSST})) {
        Gerador.wGrupo("ISSQNtot", "W12");
        Gerador.wCampo(T::tcDe2, "W13", "vBC", 3, 15, 1, s.vBC, "Base do ISSQN");
        Gerador.wCampo(T::tcDe2, "W14", "vISS", 3, 15, 1, s.vISS, "Total do ISSQN");
        Gerador.wCampo(T::tcDe2, "W15", "vPIS", 3, 15, 1, s.vPIS, "PIS dos serviços");
        Gerador.wCampo(T::tcDe2, "W16", "vCOFINS", 3, 15, 1, s.vCOFINS, "COFINS dos serviços");
        Gerador.wCampo(T::tcDe2, "W17", "vPISST", 3, 15, 1, s.vPISST, "PIS ST dos serviços");
        Gerador.wCampo(T::tcDe2, "W18", "vCOFINSST", 3, 15, 1, s.vCOFINSST,
                       "COFINS ST dos serviços");
        Gerador.wGrupo("/ISSQNtot");
    }
    const TDescAcrEntr& d = t.DescAcrEntr;
    // The discount or surcharge on the subtotal is written in both forms, as it doesn't depend on
    // Completo.
    if (AlgumPositivo({d.vDescSubtot, d.vAcresSubtot})) {
        Gerador.wGrupo("DescAcrEntr", "W19");
        Gerador.wCampo(T::tcDe2, "W20", "vDescSubtot", 3, 15, 0, d.vDescSubtot,
                       "Desconto sobre subtotal");
        Gerador.wCampo(T::tcDe2, "W21", "vAcresSubtot", 3, 15, 0, d.vAcresSubtot,
                       "Acréscimo sobre subtotal");
        Gerador.wGrupo("/DescAcrEntr");
    }
    // Mandatory in both forms, unlike vCFe, which the input form leaves out.
    Gerador.wCampo(T::tcDe2, "W22", "vCFeLei12741", 3, 15, 1, t.vCFeLei12741,
                   "Valor aproximado dos tributos");
    Gerador.wGrupo("/total");
}

void TCFeW::GerarPagto() {
    const TMPCollection& pg = CFe.Pagto;
    Gerador.wGrupo("pgto", "WA01");
    // More than 10 payments raise an alert, but the loop still writes each of them.
    escrita::AlertarOcorrencias(Gerador, pg.Count(), 10, "WA02", "MP", "Meio de pagamento");
    for (const TMPCollectionItem& mp : pg) {
        Gerador.wGrupo("MP", "WA02");
        Gerador.wCampo(T::tcStr, "WA03", "cMP", 2, 2, 0, CodigoEnum(mp.cMP), "Meio de pagamento");
        Gerador.wCampo(T::tcDe2, "WA04", "vMP", 3, 15, 1, mp.vMP, "Valor do meio de pagamento");
        Gerador.wCampo(T::tcInt, "WA05", "cAdmC", 3, 3, 0, mp.cAdmC, "Credenciadora do cartão");
        // The authorization code is written from version 0.09 on; before that it is ignored even
        // when filled.
        if (CFe.infCFe.versaoDadosEnt >= kVersao009)
            Gerador.wCampo(T::tcStr, "WA07", "cAut", 1, 20, 0, mp.cAut, "Código de autorização");
        Gerador.wGrupo("/MP");
    }
    // Change belongs to the payment list as a whole, so it is read from the collection and written
    // once, after the last MP.
    Gerador.wCampo(T::tcDe2, "WA06", "vTroco", 3, 15, SoCompleto(1), pg.vTroco, "Troco");
    Gerador.wGrupo("/pgto");
}

void TCFeW::GerarInfAdic() {
    const TInfAdic& a = CFe.InfAdic;
    // Looks at the contents only, not at the form or version. With blank text and observations
    // present the group is therefore opened even where the condition further down leaves those
    // observations out.
    if (Trim(a.infCpl).empty() && a.obsFisco.Vazia()) return;
    Gerador.wGrupo("infAdic", "Z01");
    {
        // The taxpayer's layout of the complementary text is kept.
        SemRetirarEspacos guarda(Gerador);
        // The inner block ends right after this field, which limits the changed setting to infCpl;
        // the observations below are written with the caller's own setting.
        Gerador.wCampo(T::tcStr, "Z02", "infCpl", 1, 5000, 0, a.infCpl,
                       "Informações complementares");
    }
    // Counterpart of the condition in GerarXml: up to 0.07 the observations sit inside infAdic,
    // later ones follow the sections of infCFe.
    if (Completo() && CFe.infCFe.versaoDadosEnt <= kVersao007)
        escrita::EscreverObsFisco(Gerador, a.obsFisco, "Z03", "Z04", "Z05");
    Gerador.wGrupo("/infAdic");
}

}  // namespace sat::fisCFeW

/*
 * Checks that TNFeXmlWriter turns a TNFe document into XML that the published NF-e schemas accept.
 * Most tests follow one path: a filler from nfe::teste loads a complete document, the test changes
 * the fields that matter to it, GerarXml writes, and the text in Document is searched, compared or
 * validated through Violacoes. The writer works on the caller's own document, so a test can change
 * the TNFe and call GerarXml again. An NFC-e whose QR code carries the access key is written
 * twice, because the key is known only after the first pass.
 */
#include "nfe/model/nfe_xml_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>

#include "dfe/chave_acesso.h"
#include "nfe/model/nfe_xml_writer_teste.h"
#include "platform/xml/documento.h"
#include "platform/xml/esquema.h"

namespace nfe {
namespace {

using namespace nfe::teste;
using dfe::TCSOSNIcms;
using dfe::TCSTIBSCBS;
using dfe::TCSTIcms;
using platform::EncodeDate;
using platform::EncodeDateTime;

// The slash at the end is needed, since the loaders below append the file name directly. Starting
// at TOVRIN_SOURCE_DIR makes the path independent of the directory the tests run from.
const std::string kEsquemas =
    std::string(TOVRIN_SOURCE_DIR) + "/schemas/nfe/PL_010b_NT2025_002_v1.30/";

// The 4.00 package before the tax reform, for documents without its groups.
const std::string kEsquemasAntes =
    std::string(TOVRIN_SOURCE_DIR) + "/schemas/nfe/PL_009o_NT2024_001_v100/";

// Loads the package on the first call and keeps it until the program ends, so a long table of
// cases parses the schema once and the returned reference stays valid. The two loaders that follow
// work the same way.
const platform::xml::Esquema& EsquemaNFeAntes() {
    static const auto e = platform::xml::Esquema::Carregar(kEsquemasAntes + "nfe_v4.00.xsd");
    return e;
}

const platform::xml::Esquema& EsquemaNFe() {
    static const auto e = platform::xml::Esquema::Carregar(kEsquemas + "nfe_v4.00.xsd");
    return e;
}
// The processed document has nfeProc as its root, with the protocol beside the NF-e, so it needs
// this schema; nfe_v4.00.xsd describes the NF-e by itself.
const platform::xml::Esquema& EsquemaProc() {
    static const auto e = platform::xml::Esquema::Carregar(kEsquemas + "procNFe_v4.00.xsd");
    return e;
}

// The violations of the written text, read back as the authority reads it.
std::string Violacoes(const std::string& xml, bool antesDaReforma = false) {
    // The text is parsed again instead of validating the writer's own tree, so an error in
    // escaping or nesting shows up here too.
    const auto doc = platform::xml::Documento::Ler(xml);
    // With position 0, rfind looks only at the very start of the text. This relies on the writer
    // putting the root element first: anything before <nfeProc would send the document to the
    // plain NF-e schema.
    const bool proc = xml.rfind("<nfeProc", 0) == 0;
    // antesDaReforma is tested first and wins over the root element. There is no older schema for
    // nfeProc here, so pass true only for a document whose root is the NF-e.
    const auto& esquema = antesDaReforma ? EsquemaNFeAntes() : proc ? EsquemaProc() : EsquemaNFe();
    std::string r;
    // One message per line. An empty result means that the document is valid, which is why the
    // tests compare it with "" and get the violations printed when they fail.
    for (const auto& e : esquema.Validar(doc)) r += e.mensagem + "\n";
    return r;
}

// Reads a whole file from the test data. A file that can't be opened raises no error and gives an
// empty string, so a caller that only cuts pieces out of the result should check for that first,
// as AmostrasDeIBSCBS does.
std::string LerDados(const std::string& nome) {
    std::ifstream f(std::string(TOVRIN_SOURCE_DIR) + "/tests/data/nfe/" + nome);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Joins the alerts for failure messages. Tests that look for a given alert search ListaDeAlertas
// itself, where each entry is compared whole.
std::string Alertas(const TNFeXmlWriter& w) {
    std::string r;
    for (const auto& a : w.ListaDeAlertas) r += a + "\n";
    return r;
}

// A plain, case-sensitive text search that knows nothing of XML structure. The pieces passed in
// therefore hold neighbouring tags when position or order matters, as in "</med><med>".
bool Contem(const std::string& xml, const std::string& trecho) {
    return xml.find(trecho) != std::string::npos;
}

// This and the two helpers below give references into the first item, so the document must have
// been filled before they are used. Changes made through them go straight into the document; other
// items are left alone.
TICMS& Icms(TNFe& n) {
    return n.Det.Items(0).Imposto.ICMS;
}
TImposto& Imp(TNFe& n) {
    return n.Det.Items(0).Imposto;
}
TProd& Prod(TNFe& n) {
    return n.Det.Items(0).Prod;
}

// A valid key of another document, for references.
std::string OutraChave() {
    // The arguments are fixed, and the numeric code is not zero, so each call gives the same key.
    // It begins with 35 and 2512 (state, then year and month) and is for model 55. The key of the
    // document under test begins with 352601, so the two can't coincide.
    return dfe::GerarChaveAcesso(35, EncodeDate(2025, 12, 1), "11222333000181", 1, 99, 1, 1234567,
                                 55);
}

// One row of the conformity table. The adjustment runs on a freshly filled document, so a row
// states only what differs from the common one and can't affect the next row. Leaving out nfce
// gives an NF-e, and nome identifies the row in a failure.
struct Caso {
    const char* nome;
    std::function<void(TNFe&)> ajustar;
    bool nfce = false;
};

// The regime and the CSOSN are set together, because a CSOSN belongs to an issuer under Simples
// Nacional. The regime can be replaced, which the MEI row uses.
void Simples(TNFe& n, TCSOSNIcms csosn, TfisCRT crt = TfisCRT::crtSimplesNacional) {
    n.Emit.CRT = crt;
    Icms(n).CSOSN = csosn;
}

// Amounts for tax substitution that agree with the filler's item of 21.00 at 18%. A margin of 40%
// gives a base of 21 x 1.40 = 29.40; 18% of it is 5.29, and less the item's own ICMS of 3.78 that
// leaves 1.51. The CST or CSOSN is left to the caller, so the same figures serve several groups.
void ComST(TICMS& c) {
    c.modBCST = TfisDeterminacaoBaseIcmsST::dbisMargemValorAgregado;
    c.pMVAST = C(40);
    c.vBCST = C(29.40);
    c.pICMSST = C(18);
    c.vICMSST = C(1.51);
}

// Fills the tax reform group of the first item and the matching totals. On a base of 21, IBS at
// 0.1% is 0.021, written as 0.02, and CBS at 0.9% is 0.189, written as 0.19; the total with both
// is 21 + 0.02 + 0.19 = 21.21. Calling it again overwrites these fields but doesn't clear the
// others, so rows add their special groups after the call.
void ComIBSCBS(TNFe& n, TCSTIBSCBS cst, const char* classe) {
    TIBSCBS& g = Imp(n).IBSCBS;
    g.CST = cst;
    g.cClassTrib = classe;
    g.gIBSCBS.vBC = 21;
    g.gIBSCBS.gIBSUF.pIBSUF = 0.1;
    g.gIBSCBS.gIBSUF.vIBSUF = 0.02;
    g.gIBSCBS.vIBS = 0.02;
    g.gIBSCBS.gCBS.pCBS = 0.9;
    g.gIBSCBS.gCBS.vCBS = 0.19;
    n.Total.IBSCBSTot.vBCIBSCBS = 21;
    n.Total.IBSCBSTot.gIBS.vIBS = 0.02;
    n.Total.IBSCBSTot.gIBS.gIBSUFTot.vIBSUF = 0.02;
    n.Total.IBSCBSTot.gCBS.vCBS = 0.19;
    n.Total.vNFTot = 21.21;
}

// The table is built once and shared read-only. Each row stands for a group or variant of the
// layout; a new variant of the writer needs a row here to be checked against the schemas. The rows
// assume the filler's item of 21.00 with ICMS of 3.78.
const std::vector<Caso>& Casos() {
    static const std::vector<Caso> casos = {
        {"NF-e comum", [](TNFe&) {}},
        {"NFC-e comum", [](TNFe&) {}, true},
        {"NFC-e com consumidor identificado",
         [](TNFe& n) {
             // A CPF goes in the same field as a CNPJ. The common NFC-e has no recipient, so this
             // row is what brings the dest group into the document.
             n.Dest.CNPJCPF = "12345678909";
             n.Dest.indIEDest = dfe::TindIEDest::inNaoContribuinte;
         },
         true},
        {"NFC-e em homologacao com consumidor",
         [](TNFe& n) {
             // In the test environment the writer replaces the recipient's name and the first
             // product's description with fixed texts. This row checks that those texts fit the
             // schema; TextosDeHomologacao checks their wording.
             n.Ide.tpAmb = dfe::TFdkTipoAmbiente::taHomologacao;
             n.Dest.CNPJCPF = "12345678909";
         },
         true},
        // ICMS of the normal regime.
        {"ICMS00 com FCP",
         [](TNFe& n) {
             // The fund's 2% on the base of 21 is 0.42.
             Icms(n).pFCP = C(2);
             Icms(n).vFCP = C(0.42);
         }},
        {"ICMS10",
         [](TNFe& n) {
             // The fund on substitution uses the base that ComST sets: 2% of 29.40 is 0.588,
             // rounded to 0.59.
             Icms(n).CST = TCSTIcms::cst10;
             ComST(Icms(n));
             Icms(n).vBCFCPST = C(29.4);
             Icms(n).pFCPST = C(2);
             Icms(n).vFCPST = C(0.59);
         }},
        {"ICMS20 com desoneracao",
         [](TNFe& n) {
             Icms(n).CST = TCSTIcms::cst20;
             Icms(n).pRedBC = C(33.33);
             // The relieved amount goes with its reason, and indDeduzDeson adds the marker that
             // says whether the amount is deducted.
             Icms(n).vICMSDeson = C(1.2);
             Icms(n).motDesICMS = TfisMotivoDesoneracaoICMS::mdiOutros;
             Icms(n).indDeduzDeson = dfe::TIndicadorEx::tieSim;
         }},
        {"ICMS30",
         [](TNFe& n) {
             Icms(n).CST = TCSTIcms::cst30;
             ComST(Icms(n));
         }},
        {"ICMS40", [](TNFe& n) { Icms(n).CST = TCSTIcms::cst40; }},
        {"ICMS41 com desoneracao",
         [](TNFe& n) {
             // The same relief fields as for CST 20, but in the group of exempt operations, with
             // another reason code.
             Icms(n).CST = TCSTIcms::cst41;
             Icms(n).vICMSDeson = C(3.78);
             Icms(n).motDesICMS = TfisMotivoDesoneracaoICMS::mdiSuframa;
         }},
        {"ICMS50", [](TNFe& n) { Icms(n).CST = TCSTIcms::cst50; }},
        {"ICMS51 diferido",
         [](TNFe& n) {
             // Full deferral: the operation's 3.78 is deferred at 100%, so 3.78 is deferred and
             // the ICMS due is 0. The fund is deferred in the same way, with 2% of 21 giving 0.42.
             Icms(n).CST = TCSTIcms::cst51;
             Icms(n).vICMSOp = C(3.78);
             Icms(n).pDif = C(100);
             Icms(n).vICMSDif = C(3.78);
             Icms(n).vICMS = C(0);
             Icms(n).pFCPDif = C(2);
             Icms(n).vFCPDif = C(0.42);
         }},
        {"ICMS60 sem valores", [](TNFe& n) { Icms(n).CST = TCSTIcms::cst60; }},
        {"ICMS60 retido e efetivo",
         [](TNFe& n) {
             // Holds both optional parts of this group. The retained part adds up: 18% of 21 is
             // 3.78, made of 1.00 from the substitute and 2.78 retained. The effective part
             // repeats 21 at 18% with no reduction. The row before leaves both parts out.
             TICMS& c = Icms(n);
             c.CST = TCSTIcms::cst60;
             c.vBCSTRet = C(21);
             c.pST = C(18);
             c.vICMSSubstituto = C(1);
             c.vICMSSTRet = C(2.78);
             c.vBCFCPSTRet = C(21);
             c.pFCPSTRet = C(2);
             c.vFCPSTRet = C(0.42);
             c.pRedBCEfet = C(0);
             c.vBCEfet = C(21);
             c.pICMSEfet = C(18);
             c.vICMSEfet = C(3.78);
         }},
        {"ICMS70",
         [](TNFe& n) {
             // Relief appears twice here, once for the item's own ICMS and once for the
             // substitution, and each amount has its own reason field.
             Icms(n).CST = TCSTIcms::cst70;
             Icms(n).pRedBC = C(10);
             ComST(Icms(n));
             Icms(n).vICMSDeson = C(0.5);
             Icms(n).motDesICMS = TfisMotivoDesoneracaoICMS::mdiOutros;
             Icms(n).vICMSSTDeson = C(0.3);
             Icms(n).motDesICMSST = TfisMotivoDesoneracaoICMS::mdiOutros;
         }},
        {"ICMS90 vazio",
         [](TNFe& n) {
             Icms(n).CST = TCSTIcms::cst90;
             // The filler's base and amount are emptied, not set to zero, so that the group is
             // checked without them. The next row is its counterpart, with substitution and the
             // fund filled in.
             Icms(n).vBC = {};
             Icms(n).vICMS = {};
         }},
        {"ICMS90 completo",
         [](TNFe& n) {
             Icms(n).CST = TCSTIcms::cst90;
             ComST(Icms(n));
             Icms(n).pFCP = C(1);
             Icms(n).vBCFCP = C(21);
             Icms(n).vFCP = C(0.21);
         }},
        {"ICMSPart10",
         [](TNFe& n) {
             // Partition between states: UFST names the state that receives the substitution and
             // pBCOp the share of the base that belongs to the operation itself. The CST 90 row
             // below repeats it for the other code of the same group.
             Icms(n).CST = TCSTIcms::cstPart10;
             ComST(Icms(n));
             Icms(n).UFST = "RJ";
             Icms(n).pBCOp = C(100);
         }},
        {"ICMSPart90",
         [](TNFe& n) {
             Icms(n).CST = TCSTIcms::cstPart90;
             ComST(Icms(n));
             Icms(n).UFST = "RJ";
             Icms(n).pBCOp = C(100);
         }},
        {"ICMSST 41",
         [](TNFe& n) {
             // The cstRep codes carry the retained amounts and are kept apart from the plain CST
             // 41 and 60, which have the same digits. VariantesPorVersao shows what layout 3.10
             // does with one of them.
             Icms(n).CST = TCSTIcms::cstRep41;
             Icms(n).vBCSTRet = C(21);
             Icms(n).vICMSSTRet = C(3.78);
         }},
        {"ICMSST 60",
         [](TNFe& n) {
             Icms(n).CST = TCSTIcms::cstRep60;
             Icms(n).vBCSTRet = C(21);
             Icms(n).vICMSSTRet = C(3.78);
             Icms(n).vBCFCPSTRet = C(21);
             Icms(n).pFCPSTRet = C(2);
             Icms(n).vFCPSTRet = C(0.42);
         }},
        {"ICMS02 monofasico",
         [](TNFe& n) {
             Icms(n).CST = TCSTIcms::cst02;
             // Single-phase fuel tax is charged by quantity, not by value: 100 units at 1.20 each
             // give 120. The total group gets the same quantity and amount.
             Icms(n).qBCMono = C(100);
             Icms(n).adRemICMS = C(1.2);
             Icms(n).vICMSMono = C(120);
             n.Total.ICMSTot.qBCMono = C(100);
             n.Total.ICMSTot.vICMSMono = C(120);
         }},
        {"ICMS15 monofasico com retencao",
         [](TNFe& n) {
             // Adds a retention of 50 x 1.20 = 60 to the 120 of the item's own tax. The reduction
             // of the rate comes with its reason, so both fields are filled.
             TICMS& c = Icms(n);
             c.CST = TCSTIcms::cst15;
             c.qBCMono = C(100);
             c.adRemICMS = C(1.2);
             c.vICMSMono = C(120);
             c.qBCMonoReten = C(50);
             c.adRemICMSReten = C(1.2);
             c.vICMSMonoReten = C(60);
             c.pRedAdRem = C(10);
             c.motRedAdRem = TmotRedAdRem::motOutros;
         }},
        {"ICMS53 diferido",
         [](TNFe& n) {
             // The 120 of the operation is deferred in full, so no amount due is given. A pDif of
             // exactly 100 is written differently from other percentages, as RegrasDoICMS checks.
             TICMS& c = Icms(n);
             c.CST = TCSTIcms::cst53;
             c.qBCMono = C(100);
             c.adRemICMS = C(1.2);
             c.vICMSMonoOp = C(120);
             c.pDif = C(100);
             c.vICMSMonoDif = C(120);
         }},
        {"ICMS61 retido antes",
         [](TNFe& n) {
             Icms(n).CST = TCSTIcms::cst61;
             Icms(n).qBCMonoRet = C(100);
             Icms(n).adRemICMSRet = C(1.2);
             Icms(n).vICMSMonoRet = C(120);
         }},
        // Simples Nacional.
        {"ICMSSN101",
         [](TNFe& n) {
             // The credit passed to the buyer is 1.25% of 21, which is 0.2625, rounded to 0.26.
             // The rows for CSOSN 201 and 900 use the same pair.
             Simples(n, TCSOSNIcms::csosn101);
             Icms(n).pCredSN = C(1.25);
             Icms(n).vCredICMSSN = C(0.26);
         }},
        {"ICMSSN102", [](TNFe& n) { Simples(n, TCSOSNIcms::csosn102); }},
        {"ICMSSN102 MEI", [](TNFe& n) { Simples(n, TCSOSNIcms::csosn102, TfisCRT::crtMEI); }},
        {"ICMSSN103", [](TNFe& n) { Simples(n, TCSOSNIcms::csosn103); }},
        {"ICMSSN201",
         [](TNFe& n) {
             // CSOSN 201 combines substitution with the credit, while 202 and 203 below carry the
             // substitution alone.
             Simples(n, TCSOSNIcms::csosn201);
             ComST(Icms(n));
             Icms(n).pCredSN = C(1.25);
             Icms(n).vCredICMSSN = C(0.26);
         }},
        {"ICMSSN202",
         [](TNFe& n) {
             Simples(n, TCSOSNIcms::csosn202);
             ComST(Icms(n));
         }},
        {"ICMSSN203",
         [](TNFe& n) {
             Simples(n, TCSOSNIcms::csosn203);
             ComST(Icms(n));
         }},
        {"ICMSSN300", [](TNFe& n) { Simples(n, TCSOSNIcms::csosn300); }},
        {"ICMSSN400", [](TNFe& n) { Simples(n, TCSOSNIcms::csosn400); }},
        {"ICMSSN500",
         [](TNFe& n) {
             Simples(n, TCSOSNIcms::csosn500);
             Icms(n).vBCSTRet = C(21);
             Icms(n).pST = C(18);
             Icms(n).vICMSSTRet = C(3.78);
         }},
        {"ICMSSN900 vazio", [](TNFe& n) { Simples(n, TCSOSNIcms::csosn900); }},
        {"ICMSSN900 completo",
         [](TNFe& n) {
             Simples(n, TCSOSNIcms::csosn900);
             ComST(Icms(n));
             Icms(n).pCredSN = C(1.25);
             Icms(n).vCredICMSSN = C(0.26);
         }},
        {"ICMSSN102 em NFC-e", [](TNFe& n) { Simples(n, TCSOSNIcms::csosn102); }, true},
        // IPI, II, PIS, COFINS.
        {"IPI tributado por aliquota",
         [](TNFe& n) {
             // Charged by value: 5% of 21 is 1.05.
             Imp(n).IPI.CST = TfisCstIpi::ipi50;
             Imp(n).IPI.vBC = C(21);
             Imp(n).IPI.pIPI = C(5);
             Imp(n).IPI.vIPI = C(1.05);
         }},
        {"IPI tributado por unidade",
         [](TNFe& n) {
             // Charged by unit: 2 units at 0.50 make 1.00. The base and rate stay empty, because
             // the two ways of charging exclude each other. The producer's CNPJ and the seal
             // fields are filled here as well.
             Imp(n).IPI.CST = TfisCstIpi::ipi99;
             Imp(n).IPI.qUnid = C(2);
             Imp(n).IPI.vUnid = C(0.5);
             Imp(n).IPI.vIPI = C(1);
             Imp(n).IPI.CNPJProd = "11222333000181";
             Imp(n).IPI.cSelo = "SELO1";
             Imp(n).IPI.qSelo = 2;
         }},
        {"IPI nao tributado", [](TNFe& n) { Imp(n).IPI.CST = TfisCstIpi::ipi53; }},
        {"II de importacao",
         [](TNFe& n) {
             // A CFOP starting with 3 marks a purchase from abroad, so the document is also turned
             // into an entry.
             Prod(n).CFOP = "3102";
             n.Ide.tpNF = dfe::TTipoNFe::tnEntrada;
             Imp(n).II.vBc = C(21);
             Imp(n).II.vDespAdu = C(1);
             Imp(n).II.vII = C(2);
             Imp(n).II.vIOF = C(0.1);
         }},
        {"PIS e COFINS por quantidade",
         [](TNFe& n) {
             // The group is reset before it is filled, since the filler has loaded a base and a
             // rate. Left in place, they would stand beside the quantity and raise the alert
             // tested in TabelaDeAlertas. The sums are 2 x 0.10 = 0.20 for PIS and 2 x 0.30 = 0.60
             // for COFINS.
             Imp(n).PIS = TPIS{};
             Imp(n).PIS.CST = dfe::TCSTPis::pis03;
             Imp(n).PIS.qBCProd = C(2);
             Imp(n).PIS.vAliqProd = C(0.1);
             Imp(n).PIS.vPIS = C(0.2);
             Imp(n).COFINS = TCOFINS{};
             Imp(n).COFINS.CST = dfe::TCSTCofins::cof03;
             Imp(n).COFINS.qBCProd = C(2);
             Imp(n).COFINS.vAliqProd = C(0.3);
             Imp(n).COFINS.vCOFINS = C(0.6);
         }},
        {"PIS e COFINS nao tributados",
         [](TNFe& n) {
             // Resetting the groups drops the filler's base, rate and amount, so only the code is
             // left, as fits an item that isn't taxed.
             Imp(n).PIS = TPIS{};
             Imp(n).PIS.CST = dfe::TCSTPis::pis07;
             Imp(n).COFINS = TCOFINS{};
             Imp(n).COFINS.CST = dfe::TCSTCofins::cof06;
         }},
        {"PIS e COFINS outras por aliquota",
         [](TNFe& n) {
             // No reset this time: the filler's base and rate are just what this row needs, and
             // only the codes change, which moves them to the group for other operations.
             Imp(n).PIS.CST = dfe::TCSTPis::pis49;
             Imp(n).COFINS.CST = dfe::TCSTCofins::cof99;
         }},
        {"PIS e COFINS outras por quantidade",
         [](TNFe& n) {
             Imp(n).PIS = TPIS{};
             Imp(n).PIS.CST = dfe::TCSTPis::pis99;
             Imp(n).PIS.qBCProd = C(10);
             Imp(n).PIS.vAliqProd = C(0.5);
             Imp(n).PIS.vPIS = C(5);
             Imp(n).COFINS = TCOFINS{};
             Imp(n).COFINS.CST = dfe::TCSTCofins::cof99;
             Imp(n).COFINS.qBCProd = C(10);
             Imp(n).COFINS.vAliqProd = C(0.5);
             Imp(n).COFINS.vCOFINS = C(5);
         }},
        {"PIS ST e COFINS ST",
         [](TNFe& n) {
             // PIS is filled by value (1.65% of 21 is 0.3465, rounded to 0.35) and COFINS by
             // quantity (2 x 0.30 = 0.60), so one row covers both forms. The markers differ too:
             // one amount counts towards the total of the document and the other doesn't.
             Imp(n).PISST.vBc = C(21);
             Imp(n).PISST.pPis = C(1.65);
             Imp(n).PISST.vPIS = C(0.35);
             Imp(n).PISST.indSomaPISST = TIndSomaPISST::ispPISSTCompoe;
             Imp(n).COFINSST.qBCProd = C(2);
             Imp(n).COFINSST.vAliqProd = C(0.3);
             Imp(n).COFINSST.vCOFINS = C(0.6);
             Imp(n).COFINSST.indSomaCOFINSST = TIndSomaCOFINSST::iscCOFINSSTNaoCompoe;
         }},
        {"ISSQN de servico",
         [](TNFe& n) {
             // A service pays the municipal tax, here 5% of 21 = 1.05. The ICMS totals are emptied
             // and the ISSQN totals filled, so that the totals agree with an item that has no
             // ICMS. The municipality must be given: a zero is written as 0000000 with an alert.
             TISSQN& s = Imp(n).ISSQN;
             s.vBC = C(21);
             s.vAliq = C(5);
             s.vISSQN = C(1.05);
             s.cMunFG = 3550308;
             s.cListServ = "14.01";
             s.indISS = TfisindISS::iiExigivel;
             s.indIncentivo = dfe::TindIncentivo::iiNao;
             s.vDeducao = C(1);
             s.cServico = "1401";
             n.Total.ICMSTot.vBC = {};
             n.Total.ICMSTot.vICMS = {};
             n.Total.ISSQNtot.vServ = C(21);
             n.Total.ISSQNtot.vBC = C(21);
             n.Total.ISSQNtot.vISS = C(1.05);
             n.Total.ISSQNtot.dCompet = EncodeDate(2026, 1, 12);
             n.Total.ISSQNtot.cRegTrib = dfe::TRegTribISSQN::RTISSMEEPP;
         }},
        {"retencoes de tributos",
         [](TNFe& n) {
             n.Total.retTrib.vRetPIS = C(1);
             n.Total.retTrib.vIRRF = C(2);
             n.Total.retTrib.vBCIRRF = C(21);
         }},
        {"destino de outra UF com partilha",
         [](TNFe& n) {
             // A sale to a final buyer in another state. The destination's 20% less the interstate
             // 12% leaves 8%, and 8% of 21 is 1.68, all of it due to the destination because the
             // share is 100%. The recipient's address moves to RJ so that it agrees with idDest.
             n.Ide.idDest = TfisDestinoOperacao::doInterestadual;
             n.Dest.EnderDest.UF = "RJ";
             n.Dest.EnderDest.cMun = 3304557;
             n.Dest.EnderDest.xMun = "RIO DE JANEIRO";
             TICMSUFDest& d = Imp(n).ICMSUFDest;
             d.vBCUFDest = C(21);
             d.vBCFCPUFDest = C(21);
             d.pFCPUFDest = C(2);
             d.pICMSUFDest = C(20);
             d.pICMSInter = C(12);
             d.pICMSInterPart = C(100);
             d.vICMSUFDest = C(1.68);
             n.Total.ICMSTot.vICMSUFDest = C(1.68);
         }},
        {"devolucao com IPI devolvido",
         [](TNFe& n) {
             // A return refers to the document it undoes, so the row adds a reference, and the
             // returned IPI appears in both the item and the totals.
             n.Ide.finNFe = TfisFinalidadeNFe::fnDevolucao;
             n.Ide.NFref.New().refNFe = OutraChave();
             n.Det.Items(0).pDevol = C(100);
             n.Det.Items(0).vIPIDevol = C(1);
             n.Total.ICMSTot.vIPIDevol = C(1);
         }},
        // Product groups.
        {"GTIN, CEST, beneficio e credito presumido",
         [](TNFe& n) {
             // 7891000315507 ends in a correct check digit: weighted 1 and 3 in turn, the first
             // twelve digits add up to 73, and 7 more make 80. The CEST is given with its dots and
             // must still come out in a form the schema accepts.
             Prod(n).cEAN = "7891000315507";
             Prod(n).cEANTrib = "7891000315507";
             Prod(n).CEST = "28.038.00";
             Prod(n).indEscala = TfisIndEscala::ieRelevante;
             Prod(n).cBenef = "SP123456";
             auto& cr = Prod(n).CredPresumido.New();
             cr.cCredPresumido = "SP000001";
             cr.pCredPresumido = 2;
             cr.vCredPresumido = 0.42;
             Prod(n).NVE.New().NVE = "AA0001";
             Prod(n).EXTIPI = "01";
             Prod(n).xPed = "PED-1";
             Prod(n).nItemPed = "1";
             Prod(n).nFCI = "B01F70AF-10BF-4B1F-848C-65FF57F616FE";
             Prod(n).vFrete = C(1);
             Prod(n).vDesc = C(0.5);
             n.Det.Items(0).infAdProd = "Lote de verao";
             // The item's total follows from the other fields: 21.00 plus freight of 1.00 less a
             // discount of 0.50.
             n.Det.Items(0).vItem = C(21.5);
         }},
        {"rastreabilidade",
         [](TNFe& n) {
             auto& r = Prod(n).rastro.New();
             r.nLote = "L2026";
             r.qLote = C(2);
             r.dFab = EncodeDate(2025, 12, 1);
             r.dVal = EncodeDate(2027, 12, 1);
         }},
        {"veiculo novo",
         [](TNFe& n) {
             // Several of these codes are text although they look like numbers, so leading zeros
             // such as the one in "04" are kept.
             TveicProd& v = Prod(n).veicProd;
             v.tpOP = TfisTipoOperacao::toVendaConcessionaria;
             v.chassi = "9BWZZZ377VT004251";
             v.cCor = "1";
             v.xCor = "BRANCO";
             v.pot = "110";
             v.Cilin = "1600";
             v.pesoL = "1000";
             v.pesoB = "1200";
             v.nSerie = "123456789";
             v.tpComb = "16";
             v.nMotor = "ABC123456";
             v.CMT = "1500.0000";
             v.dist = "2500";
             v.anoMod = 2026;
             v.anoFab = 2025;
             v.tpPint = "S";
             v.tpVeic = 6;
             v.espVeic = 1;
             v.VIN = "N";
             v.condVeic = TfisCondicaoVeiculo::cvAcabado;
             v.cMod = "123456";
             v.cCorDENATRAN = "04";
             v.lota = 5;
             v.tpRest = 0;
         }},
        {"medicamento",
         [](TNFe& n) {
             auto& m = Prod(n).med.New();
             m.cProdANVISA = "1234567890123";
             m.vPMC = C(30);
         }},
        {"arma",
         [](TNFe& n) {
             auto& a = Prod(n).arma.New();
             a.tpArma = TfisTipoArma::taUsoPermitido;
             a.nSerie = "SER123";
             a.nCano = "CANO123";
             a.descr = "PISTOLA CALIBRE .380";
         }},
        {"combustivel sem GLP",
         [](TNFe& n) {
             TComb& c = Prod(n).comb;
             c.cProdANP = 320102001;
             c.descANP = "OLEO DIESEL B S10 - COMUM";
             c.CODIF = "123456789";
             c.qTemp = C(100);
             c.UFcons = "SP";
             // The fuel tax is 100 x 0.05 = 5, and the pump readings differ by the same 100 that
             // qTemp holds.
             c.CIDE.qBCProd = C(100);
             c.CIDE.vAliqProd = C(0.05);
             c.CIDE.vCIDE = C(5);
             c.encerrante.nBico = 1;
             c.encerrante.nBomba = 2;
             c.encerrante.nTanque = 3;
             c.encerrante.vEncIni = C(1000);
             c.encerrante.vEncFin = C(1100);
             c.pBio = C(12);
             auto& o = c.origComb.New();
             o.indImport = TindImport::iiNacional;
             o.cUFOrig = 35;
             o.pOrig = C(100);
         }},
        {"combustivel GLP",
         [](TNFe& n) {
             TComb& c = Prod(n).comb;
             c.cProdANP = 210203001;
             c.descANP = "GLP";
             // The three shares add up to 100: 60.5 + 39.5 + 0. The zero is given explicitly. The
             // next row has pure GLP and leaves both gas shares unset.
             c.pGLP = C(60.5);
             c.pGNn = C(39.5);
             c.pGNi = C(0);
             c.vPart = C(100);
             c.UFcons = "SP";
         }},
        {"combustivel GLP puro",
         [](TNFe& n) {
             TComb& c = Prod(n).comb;
             c.cProdANP = 210203001;
             c.descANP = "GLP";
             c.pGLP = C(100);
             c.UFcons = "SP";
         }},
        {"importacao com DI e adicoes",
         [](TNFe& n) {
             n.Ide.tpNF = dfe::TTipoNFe::tnEntrada;
             Prod(n).CFOP = "3102";
             auto& di = Prod(n).DI.New();
             di.nDi = "2612345678";
             di.dDi = EncodeDate(2026, 1, 5);
             di.xLocDesemb = "SANTOS";
             di.UFDesemb = "SP";
             di.dDesemb = EncodeDate(2026, 1, 8);
             di.tpViaTransp = TfisTipoViaTransp::tvMaritima;
             di.vAFRMM = C(10);
             di.tpIntermedio = TfisTipoIntermedio::tiContaOrdem;
             di.CNPJ = "11222333000181";
             di.UFTerceiro = "RJ";
             di.cExportador = "EXP001";
             // Both additions have the same number and differ by their sequence, 1 and 2, so the
             // row also covers a repeated group inside the declaration.
             for (int k = 1; k <= 2; ++k) {
                 auto& a = di.adi.New();
                 a.nAdicao = 1;
                 a.nSeqAdi = k;
                 a.cFabricante = "FAB01";
                 a.vDescDI = C(1);
             }
         }},
        {"exportacao",
         [](TNFe& n) {
             n.Ide.idDest = TfisDestinoOperacao::doExterior;
             Prod(n).CFOP = "7102";
             // A foreign buyer has no CNPJ or CPF; the row empties that field and gives the
             // foreign identification instead. CFOP 7102 and idDest mark the sale as one to
             // another country.
             n.Dest.CNPJCPF = "";
             n.Dest.idEstrangeiro = "AR123456";
             n.Dest.EnderDest.cPais = 630;
             n.Dest.EnderDest.xPais = "ARGENTINA";
             auto& d = Prod(n).detExport.New();
             d.nDraw = "20250000001";
             d.nRE = "123456789012";
             d.chNFe = OutraChave();
             d.qExport = C(2);
             n.exporta.UFSaidaPais = "SP";
             n.exporta.xLocExporta = "PORTO DE SANTOS";
             n.exporta.xLocDespacho = "SANTOS";
         }},
        {"estrangeiro sem identificacao",
         [](TNFe& n) {
             // With neither a CNPJ nor a foreign identification, the country is what marks the
             // buyer as foreign. EnderecosELocais checks that the writer then puts out an empty
             // idEstrangeiro and an address in EX.
             n.Dest.CNPJCPF = "";
             n.Dest.EnderDest.cPais = 2496;
             n.Dest.EnderDest.xPais = "ESTADOS UNIDOS";
         }},
        // Transport.
        {"transporte por conta do emitente com transportadora e veiculo",
         [](TNFe& n) {
             n.Transp.modFrete = TfisModalidadeFrete::mfContaEmitente;
             TTransporta& t = n.Transp.Transporta;
             t.CNPJCPF = "11222333000181";
             t.xNome = "TRANSPORTES LTDA";
             t.IE = "ISENTO";
             t.xEnder = "RUA A, 1";
             t.xMun = "SAO PAULO";
             t.UF = "SP";
             // The withheld freight tax is 12% of 100. This row fills the carrier, the vehicle, a
             // trailer and a volume with its seal; the rows after it take the remaining kinds of
             // freight, including a rail car and a ferry.
             n.Transp.retTransp.vServ = C(100);
             n.Transp.retTransp.vBCRet = C(100);
             n.Transp.retTransp.pICMSRet = C(12);
             n.Transp.retTransp.vICMSRet = C(12);
             n.Transp.retTransp.CFOP = "5353";
             n.Transp.retTransp.cMunFG = 3550308;
             n.Transp.veicTransp.placa = "ABC1D23";
             n.Transp.veicTransp.UF = "SP";
             n.Transp.veicTransp.RNTC = "12345678";
             auto& r = n.Transp.Reboque.New();
             r.placa = "XYZ9876";
             r.UF = "SP";
             auto& v = n.Transp.Vol.New();
             v.qVol = 2;
             v.esp = "CAIXA";
             v.marca = "TOVRIN";
             v.nVol = "1-2";
             v.pesoL = C(10.5);
             v.pesoB = C(11.25);
             v.Lacres.New().nLacre = "L001";
         }},
        {"transporte por conta do destinatario com transportador pessoa fisica",
         [](TNFe& n) {
             n.Transp.modFrete = TfisModalidadeFrete::mfContaDestinatario;
             // The carrier is a person here, so the same field holds a CPF of eleven digits.
             n.Transp.Transporta.CNPJCPF = "12345678909";
             n.Transp.Transporta.xNome = "JOAO MOTORISTA";
         }},
        {"transporte de terceiros por vagao",
         [](TNFe& n) {
             n.Transp.modFrete = TfisModalidadeFrete::mfContaTerceiros;
             n.Transp.vagao = "VAGAO 12";
         }},
        {"transporte proprio do remetente por balsa",
         [](TNFe& n) {
             n.Transp.modFrete = TfisModalidadeFrete::mfProprioRemetente;
             n.Transp.balsa = "BALSA 3";
         }},
        {"transporte proprio do destinatario",
         [](TNFe& n) {
             n.Transp.modFrete = TfisModalidadeFrete::mfProprioDestinatario;
             n.Transp.Vol.New().qVol = 1;
         }},
        // Billing and payment.
        {"fatura e duplicatas a prazo",
         [](TNFe& n) {
             n.Cobr.Fat.nFat = "FAT-1";
             n.Cobr.Fat.vOrig = C(21);
             n.Cobr.Fat.vLiq = C(21);
             // Three instalments of 7.00 make up the 21.00 of the invoice, due on the 12th of
             // February, March and April. The "00" prefix gives numbers of three digits as long as
             // k stays below 10.
             for (int k = 1; k <= 3; ++k) {
                 auto& d = n.Cobr.Dup.New();
                 d.nDup = "00" + std::to_string(k);
                 d.dVenc = EncodeDate(2026, 1 + k, 12);
                 d.vDup = C(7);
             }
             n.pag.Items(0).indPag = TfisIndicadorPagamento::ipPrazo;
             n.pag.Items(0).tPag = TfisFormaPagamento::fpDuplicataMercantil;
         }},
        {"cartao integrado com troco",
         [](TNFe& n) {
             // The filler's payment becomes the card payment of 21, and 10 in cash is added and
             // given back as change, so 21 + 10 - 10 matches the sale. The first reference isn't
             // used after New() adds the second payment, so it doesn't matter whether the list
             // moves its elements.
             auto& p = n.pag.Items(0);
             p.tPag = TfisFormaPagamento::fpCartaoCredito;
             p.tpIntegra = dfe::TtpIntegra::tiPagIntegrado;
             p.CNPJ = "11222333000181";
             p.tBand = TfisBandeiraCartao::bcMasterCard;
             p.cAut = "AUT123";
             p.CNPJReceb = "11222333000181";
             p.idTermPag = "TERM01";
             p.CNPJPag = "11222333000181";
             p.UFPag = "SP";
             p.dPag = EncodeDate(2026, 1, 12);
             auto& q = n.pag.New();
             q.tPag = TfisFormaPagamento::fpDinheiro;
             q.vPag = C(10);
             n.pag.vTroco = C(10);
         },
         true},
        {"outro meio de pagamento",
         [](TNFe& n) {
             // The code for another means of payment says nothing about what was used, so the
             // description goes with it.
             n.pag.Items(0).tPag = TfisFormaPagamento::fpOutro;
             n.pag.Items(0).xPag = "PERMUTA";
         }},
        {"sem pagamento",
         [](TNFe& n) {
             n.pag.Items(0).tPag = TfisFormaPagamento::fpSemPagamento;
             // The amount is emptied because nothing is paid. The payment entry itself stays,
             // since it carries the code that says so.
             n.pag.Items(0).vPag = {};
         }},
        // Header groups and closing groups.
        {"referencias de todos os tipos",
         [](TNFe& n) {
             // One entry for each kind of reference, each filled before the next New() so that no
             // reference into the list is used after it grows. AAMM is year then month: "2512" is
             // December 2025. The CT-e key differs from the NF-e key in its model, 57 in place of
             // 55.
             n.Ide.NFref.New().refNFe = OutraChave();
             auto& nf = n.Ide.NFref.New().RefNF;
             nf.cUF = 35;
             nf.AAMM = "2512";
             nf.CNPJ = "11222333000181";
             nf.modelo = 1;
             nf.serie = 1;
             nf.nNF = 10;
             auto& p = n.Ide.NFref.New().RefNFP;
             p.cUF = 35;
             p.AAMM = "2512";
             p.CNPJCPF = "12345678909";
             p.IE = "ISENTO";
             p.modelo = "04";
             p.serie = 0;
             p.nNF = 11;
             n.Ide.NFref.New().refCTe = dfe::GerarChaveAcesso(
                 35, EncodeDate(2025, 12, 1), "11222333000181", 1, 5, 1, 7654321, 57);
             auto& e = n.Ide.NFref.New().RefECF;
             e.modelo = TfisECFModRef::ECFModRef2D;
             e.nECF = "1";
             e.nCOO = "123";
         }},
        {"contingencia com data e justificativa",
         [](TNFe& n) {
             // Contingency has three parts: the emission type, the moment it began and the reason.
             // A reason without its moment is a case of its own, in
             // JustificativaSemDataDeContingencia.
             n.Ide.tpEmis = dfe::TFdkTipoEmissao::teSVCAN;
             n.Ide.dhCont = EncodeDateTime(2026, 1, 12, 10, 0, 0);
             n.Ide.xJust = "SEFAZ FORA DO AR POR PROBLEMAS TECNICOS";
         }},
        {"saida, previsao de entrega e intermediador",
         [](TNFe& n) {
             n.Ide.dSaiEnt = EncodeDateTime(2026, 1, 12, 14, 0, 0);
             n.Ide.dPrevEntrega = EncodeDate(2026, 1, 20);
             n.Ide.indPres = TfisPresencaComprador::pcInternet;
             // Declaring that an intermediary took part goes together with the group that
             // identifies it, filled just below.
             n.Ide.indIntermed = TindIntermed::iiOperacaoComIntermediador;
             n.infIntermed.CNPJ = "11222333000181";
             n.infIntermed.idCadIntTran = "LOJA-TOVRIN";
         }},
        {"retirada, entrega e leitores autorizados",
         [](TNFe& n) {
             // The parameter is auto because the pick-up and delivery places have types of their
             // own with the same field names; this way both get identical values.
             auto preencher = [](auto& l) {
                 l.CNPJCPF = "11222333000181";
                 l.xNome = "DEPOSITO";
                 l.xLgr = "RUA DO PORTO";
                 l.nro = "5";
                 l.xBairro = "CAIS";
                 l.cMun = 3548500;
                 l.xMun = "SANTOS";
                 l.UF = "SP";
                 l.CEP = 11010000;
                 l.cPais = 1058;
                 l.xPais = "BRASIL";
                 l.fone = "1333334444";
                 l.Email = "deposito@example.com";
                 l.IE = "111111111119";
             };
             preencher(n.Retirada);
             preencher(n.Entrega);
             // One reader with a CNPJ and one with a CPF, so that both forms of the element are
             // checked.
             n.autXML.New().CNPJCPF = "11222333000181";
             n.autXML.New().CNPJCPF = "12345678909";
         }},
        {"informacoes adicionais, compra e cana",
         [](TNFe& n) {
             n.InfAdic.infAdFisco = "Regime especial 123";
             auto& oc = n.InfAdic.obsCont.New();
             oc.xCampo = "Vendedor";
             oc.xTexto = "Ana";
             auto& of = n.InfAdic.obsFisco.New();
             of.xCampo = "Processo";
             of.xTexto = "123";
             auto& pr = n.InfAdic.procRef.New();
             pr.nProc = "PROC-1";
             pr.indProc = TfisIndicadorProcesso::ipSEFAZ;
             pr.tpAto = TtpAto::taTermoAcordo;
             n.compra.xNEmp = "EMP-1";
             n.compra.xPed = "PED-1";
             n.compra.xCont = "CONT-1";
             n.cana.safra = "2025/2026";
             n.cana.ref = "01/2026";
             auto& d = n.cana.fordia.New();
             d.dia = 1;
             d.qtde = C(10);
             // The cane figures add up: 10 this month and 5 before make 15, and 100 less the
             // deduction of 1 leaves 99.
             n.cana.qTotMes = 10;
             n.cana.qTotAnt = 5;
             n.cana.qTotGer = 15;
             auto& de = n.cana.deduc.New();
             de.xDed = "TAXA";
             de.vDed = C(1);
             n.cana.vFor = C(100);
             n.cana.vTotDed = C(1);
             n.cana.vLiqFor = C(99);
             // Notes on the item, apart from the notes on the whole document above.
             n.Det.Items(0).obsCont.xCampo = "Cor";
             n.Det.Items(0).obsCont.xTexto = "Azul";
             n.Det.Items(0).obsFisco.xCampo = "Lote";
             n.Det.Items(0).obsFisco.xTexto = "12";
         }},
        {"agropecuario com receituarios",
         [](TNFe& n) {
             // Pesticide prescriptions and the transit guide are two alternatives inside the same
             // group, hence two rows instead of one.
             auto& d = n.agropecuario.defensivo.New();
             d.nReceituario = "REC-1";
             d.CPFRespTec = "12345678909";
         }},
        {"agropecuario com guia de transito",
         [](TNFe& n) {
             n.agropecuario.guiaTransito.tpGuia = TtpGuia::tpgGTA;
             n.agropecuario.guiaTransito.UFGuia = "SP";
             n.agropecuario.guiaTransito.serieGuia = "A";
             n.agropecuario.guiaTransito.nGuia = "123";
         }},
        {"responsavel tecnico com CSRT", [](TNFe&) {}},
        // IBS and CBS of the tax reform (the variants of the published samples and more).
        {"IBS e CBS integral",
         [](TNFe& n) {
             // The plain form of the reform's group, with the municipality of the taxable event
             // added to the header.
             ComIBSCBS(n, TCSTIBSCBS::cst000, "000001");
             n.Ide.cMunFGIBS = 3550308;
         }},
        {"IBS e CBS com diferimento e reducao",
         [](TNFe& n) {
             ComIBSCBS(n, TCSTIBSCBS::cst515, "515001");
             auto& g = Imp(n).IBSCBS.gIBSCBS;
             // The state, municipal and CBS parts use the same types for deferral and reduction,
             // which lets one loop fill all three. The values only have to fit the layout, since
             // the schema checks form and not arithmetic. AmostrasDeIBSCBS uses figures that do
             // add up.
             for (auto* d : {&g.gIBSUF.gDif, &g.gIBSMun.gDif, &g.gCBS.gDif}) {
                 d->pDif = 100;
                 d->vDif = 0.01;
             }
             for (auto* r : {&g.gIBSUF.gRed, &g.gIBSMun.gRed, &g.gCBS.gRed}) {
                 r->pRedAliq = 60;
                 r->pAliqEfet = 0.04;
             }
             g.gCBS.gDevTrib.vDevTrib = 0.01;
             n.Total.IBSCBSTot.gIBS.gIBSUFTot.vDif = 0.01;
             n.Total.IBSCBSTot.gCBS.vDif = 0.01;
         }},
        {"IBS e CBS com tributacao regular",
         [](TNFe& n) {
             // The code stands for suspended taxation, so the group also states what the regular
             // taxation would be: CST 000, with the rates and amounts that ComIBSCBS uses.
             ComIBSCBS(n, TCSTIBSCBS::cst550, "550001");
             auto& r = Imp(n).IBSCBS.gIBSCBS.gTribRegular;
             r.CSTReg = TCSTIBSCBS::cst000;
             r.cClassTribReg = "000001";
             r.pAliqEfetRegIBSUF = 0.1;
             r.vTribRegIBSUF = 0.02;
             r.pAliqEfetRegCBS = 0.9;
             r.vTribRegCBS = 0.19;
         }},
        {"IBS e CBS monofasico",
         [](TNFe& n) {
             ComIBSCBS(n, TCSTIBSCBS::cst620, "620006");
             // Fills the parts of the single-phase group together. For CBS, 100 x 0.9 = 90 plus
             // the retained 10 x 0.9 = 9 gives the item's total of 99. The totals group gets the
             // standard part, 10 and 90.
             auto& m = Imp(n).IBSCBS.gIBSCBSMono;
             m.gMonoPadrao.qBCMono = 100;
             m.gMonoPadrao.adRemIBS = 0.1;
             m.gMonoPadrao.adRemCBS = 0.9;
             m.gMonoPadrao.vIBSMono = 10;
             m.gMonoPadrao.vCBSMono = 90;
             m.gMonoReten.qBCMonoReten = 10;
             m.gMonoReten.adRemIBSReten = 0.1;
             m.gMonoReten.vIBSMonoReten = 1;
             m.gMonoReten.adRemCBSReten = 0.9;
             m.gMonoReten.vCBSMonoReten = 9;
             m.gMonoRet.qBCMonoRet = 1;
             m.gMonoRet.adRemIBSRet = 0.1;
             m.gMonoRet.vIBSMonoRet = 0.1;
             m.gMonoDif.pDifIBS = 10;
             m.gMonoDif.vIBSMonoDif = 1;
             m.vTotIBSMonoItem = 11;
             m.vTotCBSMonoItem = 99;
             n.Total.IBSCBSTot.gMono.vIBSMono = 10;
             n.Total.IBSCBSTot.gMono.vCBSMono = 90;
         }},
        {"IBS e CBS monofasico retido antes (amostra)",
         [](TNFe& n) {
             ComIBSCBS(n, TCSTIBSCBS::cst620, "620006");
             // A quantity alone doesn't bring out gMonoRet, as the end of AmostrasDeIBSCBS shows,
             // so this row adds an amount that is tiny but not zero.
             Imp(n).IBSCBS.gIBSCBSMono.gMonoRet.qBCMonoRet = 1;
             Imp(n).IBSCBS.gIBSCBSMono.gMonoRet.vIBSMonoRet = 0.001;
         }},
        {"IBS e CBS em compra governamental",
         [](TNFe& n) {
             ComIBSCBS(n, TCSTIBSCBS::cst000, "000001");
             // Sales to a public body have a reducer, here 10%: the IBS rate falls from 0.1 to
             // 0.09 and the CBS rate from 0.9 to 0.81. On the base of 21 this gives 0.0189,
             // rounded to 0.02, and 0.1701, rounded to 0.17.
             n.Ide.gCompraGov.tpEnteGov = dfe::TtpEnteGov::tcgMunicipios;
             n.Ide.gCompraGov.pRedutor = 10;
             n.Ide.gCompraGov.tpOperGov = dfe::TtpOperGov::togFornecimento;
             auto& g = Imp(n).IBSCBS.gIBSCBS.gTribCompraGov;
             g.pAliqIBSUF = 0.09;
             g.vTribIBSUF = 0.02;
             g.pAliqCBS = 0.81;
             g.vTribCBS = 0.17;
         }},
        {"IBS e CBS com credito presumido e estorno",
         [](TNFe& n) {
             ComIBSCBS(n, TCSTIBSCBS::cst200, "200001");
             auto& c = Imp(n).IBSCBS.gCredPresOper;
             // The credit is 1% of 21 = 0.21 for both taxes. IBS puts it in the plain amount and
             // CBS in the one under a suspensive condition, so both alternatives of the layout are
             // checked.
             c.vBCCredPres = 21;
             c.cCredPres = dfe::TcCredPres::cp01;
             c.gIBSCredPres.pCredPres = 1;
             c.gIBSCredPres.vCredPres = 0.21;
             c.gCBSCredPres.pCredPres = 1;
             c.gCBSCredPres.vCredPresCondSus = 0.21;
             Imp(n).IBSCBS.gEstornoCred.vIBSEstCred = 0.01;
             n.Total.IBSCBSTot.gEstornoCred.vIBSEstCred = 0.01;
         }},
        {"IBS credito presumido da ZFM",
         [](TNFe& n) {
             ComIBSCBS(n, TCSTIBSCBS::cst000, "000001");
             auto& z = Imp(n).IBSCBS.gCredPresIBSZFM;
             // The period is a month, held as a date on its first day. The type of credit is set
             // in the group and again in the product.
             z.competApur = EncodeDate(2026, 1, 1);
             z.tpCredPresIBSZFM = TTpCredPresIBSZFM::tcpBensConsumoFinal;
             z.vCredPresIBSZFM = 1;
             Prod(n).tpCredPresIBSZFM = TTpCredPresIBSZFM::tcpBensConsumoFinal;
         }},
        {"transferencia de credito",
         [](TNFe& n) {
             ComIBSCBS(n, TCSTIBSCBS::cst800, "800001");
             // A credit transfer states only the two amounts moved.
             Imp(n).IBSCBS.gTransfCred.vIBS = 1;
             Imp(n).IBSCBS.gTransfCred.vCBS = 2;
         }},
        {"nota de debito com ajuste de competencia e perda em estoque",
         [](TNFe& n) {
             n.Ide.finNFe = TfisFinalidadeNFe::fnDebito;
             // The purpose alone isn't enough: a debit note also needs its own type, just as the
             // credit note in the next row has tpNFCredito. Both refer to another document.
             n.Ide.tpNFDebito = TtpNFDebito::tdPerdaEmEstoque;
             n.Ide.NFref.New().refNFe = OutraChave();
             ComIBSCBS(n, TCSTIBSCBS::cst811, "811001");
             Imp(n).IBSCBS.gAjusteCompet.competApur = EncodeDate(2025, 12, 1);
             Imp(n).IBSCBS.gAjusteCompet.vIBS = 1;
             Imp(n).IBSCBS.gAjusteCompet.vCBS = 2;
         }},
        {"nota de credito",
         [](TNFe& n) {
             n.Ide.finNFe = TfisFinalidadeNFe::fnCredito;
             n.Ide.tpNFCredito = TtpNFCredito::tcMultaJuros;
             n.Ide.NFref.New().refNFe = OutraChave();
             ComIBSCBS(n, TCSTIBSCBS::cst410, "410001");
             // A credit note of this type writes none of the older taxes for its items, as
             // RegrasDoICMS checks, so the filler's ICMS totals are reset to agree with that.
             n.Total.ICMSTot = TICMSTot{};
         }},
        {"bem movel usado, doacao, DF-e referenciado e pagamento antecipado",
         [](TNFe& n) {
             ComIBSCBS(n, TCSTIBSCBS::cst000, "000001");
             Imp(n).IBSCBS.indDoacao = dfe::TIndicadorEx::tieSim;
             Prod(n).indBemMovelUsado = dfe::TIndicadorEx::tieSim;
             // This reference belongs to the item and points at one line of another document
             // through nItem. The one for the advance payment, below, belongs to the header.
             n.Det.Items(0).DFeReferenciado.chaveAcesso = OutraChave();
             n.Det.Items(0).DFeReferenciado.nItem = 1;
             n.Ide.gPagAntecipado.New().refNFe = OutraChave();
         }},
        {"IBS e CBS em NFC-e", [](TNFe& n) { ComIBSCBS(n, TCSTIBSCBS::cst000, "000001"); }, true},
    };
    return casos;
}

// True when the document holds a group that the package before the tax
// reform does not know.
bool GruposNovos(const std::string& xml) {
    // The tags include the closing bracket so that a longer name doesn't match: "<gCred>" is not
    // found in "<gCredPresOper>". When the writer gains another element unknown to the older
    // package, it must be added to this list, or Conformidade will validate that document against
    // a schema that can't accept it.
    for (const char* g :
         {"<IBSCBS>", "<IBSCBSTot>", "<vNFTot>", "<gCred>", "<vItem>", "<dPrevEntrega>",
          "<agropecuario>", "<gPagAntecipado>", "<DFeReferenciado>", "<indBemMovelUsado>",
          "<tpNFDebito>", "<tpNFCredito>", "<cMunFGIBS>", "<tpCredPresIBSZFM>", "<gCompraGov>"})
        if (Contem(xml, g)) return true;
    return false;
}

// The writer's documents validate against the published schemas, in every
// group and variant of the layout.
TEST(NFeXmlWriter, Conformidade) {
    // Each row gets its own document and writer, so nothing carries over. EXPECT is used instead
    // of ASSERT so that one bad row doesn't hide the rows after it; the name, the text and the
    // alerts are printed with the violation.
    for (const Caso& c : Casos()) {
        TNFe nfe;
        // The conditional is used for its effect alone: it picks which filler loads the document.
        // The adjustment has to come after it, because it edits the filled fields.
        c.nfce ? PreencherNFCe(nfe) : PreencherNFe(nfe);
        c.ajustar(nfe);
        TNFeXmlWriter w(nfe);
        // Set for every row, so every document is written with the technical contact's CSRT data.
        // That is why the row named after it adjusts nothing.
        w.IdCSRT = 1;
        w.CSRT = "G8063VRTNDMO886SFNK5LDUDEI24XJ22YIPO";
        w.GerarXml();
        if (c.nfce) {
            // The QR code of an online NFC-e, built from the key as the component does.
            nfe.infNFeSupl.qrCode =
                "https://www.homologacao.nfce.fazenda.sp.gov.br/qrcode?p=" + w.ChaveNFe() +
                "|2|1|1|" + std::string(40, 'A');
            nfe.infNFeSupl.urlChave = "https://www.nfce.fazenda.sp.gov.br/consulta";
            // The second pass is needed because the QR code contains the key that the first pass
            // worked out. The key can't change in between, since the numeric code is already set.
            w.GerarXml();
        }
        const std::string xml = w.Document->Xml();
        EXPECT_EQ(Violacoes(xml), "") << c.nome << "\n" << xml << "\n" << Alertas(w);
        // A document with none of the reform's groups must also satisfy the older package, which
        // shows that the writer doesn't let new elements into ordinary documents.
        if (!GruposNovos(xml)) {
            EXPECT_EQ(Violacoes(xml, true), "") << c.nome << " (antes da reforma)\n" << xml;
        }
    }
}

TEST(NFeXmlWriter, ConformidadeComProtocolo) {
    TNFe nfe;
    PreencherNFe(nfe);
    TNFeXmlWriter w(nfe);
    // The first pass is for the key, which the protocol has to repeat. Once the protocol is filled
    // in, the same writer puts the NF-e inside nfeProc.
    w.GerarXml();
    nfe.procNFe.tpAmb = dfe::TFdkTipoAmbiente::taProducao;
    nfe.procNFe.verAplic = "SP_NFE_PL_009_V4";
    nfe.procNFe.chNFe = w.ChaveNFe();
    nfe.procNFe.dhRecbto = EncodeDateTime(2026, 1, 12, 11, 27, 20);
    nfe.procNFe.nProt = "135260000000001";
    nfe.procNFe.digVal = "AAAAAAAAAAAAAAAAAAAAAAAAAAA=";
    nfe.procNFe.cStat = 100;
    nfe.procNFe.xMotivo = "Autorizado o uso da NF-e";
    w.GerarXml();
    const std::string xml = w.Document->Xml();
    // Finding the text at position 0 proves that nfeProc is the root. Violacoes relies on the same
    // start to choose the schema for the processed document.
    EXPECT_EQ(
        xml.rfind("<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">", 0), 0u)
        << xml;
    EXPECT_TRUE(Contem(xml, "</NFe><protNFe versao=\"4.00\"><infProt><tpAmb>1</tpAmb>"));
    // The moment of receipt was set without an offset; the writer adds -03:00, the one for the
    // issuer's state.
    EXPECT_TRUE(Contem(xml, "<dhRecbto>2026-01-12T11:27:20-03:00</dhRecbto>"));
    EXPECT_EQ(Violacoes(xml), "") << xml;
}

// The alert line of the default template.
std::string Linha(const std::string& id, const std::string& tag, const std::string& desc,
                  const std::string& msg) {
    // %TAGNIVEL% stays in the text as it is, because the alerts hold it unreplaced. The final full
    // stop is added even when the message ends in one, so the expected GTIN alerts below end in
    // two.
    return "TAG:%TAGNIVEL% ID:" + id + "/" + tag + "(" + desc + ") - " + msg + ".";
}

// A row passes when the alert is in the list, equal to the last character, and the piece is in the
// XML. Together they fix the rule that an alert reports a problem but doesn't stop the value from
// being written.
struct CasoAlerta {
    const char* nome;
    std::function<void(TNFe&)> ajustar;
    std::string alerta;
    std::string trecho;  // a piece of the document that must still be written
};

TEST(NFeXmlWriter, TabelaDeAlertas) {
    const std::string ocorrencias = "Número de ocorrências maior que o máximo permitido - Máximo ";
    const std::vector<CasoAlerta> casos = {
        {"tamanho maior", [](TNFe& n) { n.Emit.xNome = std::string(61, 'A'); },
         Linha("C03", "xNome", "Razão social ou Nome",
               "Tamanho maior que o máximo permitido [" + std::string(61, 'A') + "]"),
         "<xNome>" + std::string(61, 'A') + "</xNome>"},
        {"tamanho menor", [](TNFe& n) { n.Emit.EnderEmit.fone = "1234"; },
         Linha("C16", "fone", "Telefone", "Tamanho menor que o mínimo permitido [1234]"),
         "<fone>1234</fone>"},
        {"valor obrigatorio", [](TNFe& n) { n.Ide.natOp = ""; },
         Linha("B04", "natOp", "Descrição da Natureza da Operação", "Nenhum valor informado"),
         "<natOp></natOp>"},
        {"casas decimais", [](TNFe& n) { Prod(n).vProd = C(21.005); },
         Linha("I11", "vProd", "Valor Total Bruto dos Produtos ou Serviços",
               "Numero máximo de casas decimais permitidas 2"),
         "<vProd>21.01</vProd>"},
        {"CNPJ invalido", [](TNFe& n) { n.Emit.CNPJCPF = "11222333000180"; },
         Linha("C02", "CNPJ", "CNPJ", "Conteúdo inválido"), "<CNPJ>11222333000180</CNPJ>"},
        {"municipio invalido", [](TNFe& n) { n.Ide.cMunFG = 3550309; },
         Linha("B12", "cMunFG", "Código do Município de Ocorrência do Fato Gerador",
               "Conteúdo inválido"),
         "<cMunFG>3550309</cMunFG>"},
        {"leitores autorizados demais",
         [](TNFe& n) {
             // The repeated groups are tested one past their limit: eleven readers for ten, five
             // credits for four, six trailers for five, a hundred advance payments for
             // ninety-nine. The alert quotes the limit, not the number found.
             for (int i = 0; i < 11; ++i) n.autXML.New().CNPJCPF = "11222333000181";
         },
         Linha("G50", "autXML", "", ocorrencias + "10"), "<autXML><CNPJ>"},
        {"creditos presumidos demais",
         [](TNFe& n) {
             for (int i = 0; i < 5; ++i) {
                 auto& c = Prod(n).CredPresumido.New();
                 c.cCredPresumido = "SP000001";
             }
         },
         Linha("I05g", "gCred", "Quantidade de Documento Fiscal", ocorrencias + "4"), "<gCred>"},
        {"medicamentos demais na 4.00",
         [](TNFe& n) {
             // Two medicines exceed the single one allowed in 4.00. "</med><med>" proves that both
             // are written, one after the other.
             for (int i = 0; i < 2; ++i) Prod(n).med.New().cProdANVISA = "1234567890123";
         },
         Linha("K01", "med", "Numero do item", ocorrencias + "1"), "</med><med>"},
        {"reboques demais",
         [](TNFe& n) {
             for (int i = 0; i < 6; ++i) n.Transp.Reboque.New().placa = "ABC1234";
         },
         Linha("X22", "reboque", "Reboque", ocorrencias + "5"), "<reboque>"},
        {"pagamentos antecipados demais",
         [](TNFe& n) {
             for (int i = 0; i < 100; ++i) n.Ide.gPagAntecipado.New().refNFe = OutraChave();
         },
         Linha("BB02", "refNFe", "Chave de acesso das NF-e referenciadas", ocorrencias + "99"),
         "<gPagAntecipado>"},
        {"GTIN com letras", [](TNFe& n) { Prod(n).cEAN = "789100031550X"; },
         Linha("I03", "cEAN", "GTIN (Global Trade Item Number) do produto",
               "Código GTIN inválido, o código GTIN deve conter somente números."),
         "<cEAN>789100031550X</cEAN>"},
        {"GTIN de sete digitos", [](TNFe& n) { Prod(n).cEAN = "7891000"; },
         Linha("I03", "cEAN", "GTIN (Global Trade Item Number) do produto",
               "Código GTIN inválido, o código GTIN deve ter 8, 12, 13 ou 14 caracteres."),
         "<cEAN>7891000</cEAN>"},
        {"GTIN com digito errado", [](TNFe& n) { Prod(n).cEANTrib = "7891000315508"; },
         Linha("I12", "cEANTrib", "GTIN (Global Trade Item Number) da unidade tributável",
               "Código GTIN inválido."),
         "<cEANTrib>7891000315508</cEANTrib>"},
        {"chave referenciada curta",
         [](TNFe& n) { n.Det.Items(0).DFeReferenciado.chaveAcesso = OutraChave().substr(1); },
         Linha("VB02", "chaveAcesso", "Chave de acesso do DF-e referenciado", "Conteúdo inválido"),
         "<DFeReferenciado><chaveAcesso>"},
        {"municipio do ISSQN zerado", [](TNFe& n) { Imp(n).ISSQN.cListServ = "14.01"; },
         Linha("U05", "cMunFG", "Código do Município FG", "Conteúdo inválido"),
         "<cMunFG>0000000</cMunFG>"},
        {"PIS em aliquota e quantidade",
         [](TNFe& n) {
             // The filler's base and rate are left in place on purpose, so both ways of charging
             // are present. The expected text has the quantity right after the CST: the writer
             // keeps the quantity and leaves out the base and rate.
             Imp(n).PIS.CST = dfe::TCSTPis::pis99;
             Imp(n).PIS.qBCProd = C(10);
             Imp(n).PIS.vAliqProd = C(0.5);
         },
         Linha("Q05", "PISOutr", "Grupo PIS outras operações",
               "As TAG <vBC> e <pPIS> não podem ser informadas em conjunto com as TAG <qBCProd> "
               "e <vAliqProd>"),
         "<PISOutr><CST>99</CST><qBCProd>10.0000</qBCProd>"},
        {"IPI em aliquota e unidade",
         [](TNFe& n) {
             // The same conflict for IPI, with the same outcome: quantity and unit value are
             // written, base and rate are not. Here both pairs are set in the row itself.
             Imp(n).IPI.CST = TfisCstIpi::ipi50;
             Imp(n).IPI.vBC = C(100);
             Imp(n).IPI.pIPI = C(10);
             Imp(n).IPI.qUnid = C(5);
             Imp(n).IPI.vUnid = C(2);
         },
         Linha("O07", "IPITrib", "IPI Tributável",
               "As TAG <vBC> e <pIPI> não podem ser informadas em conjunto com as TAG <qUnid> e "
               "<vUnid>"),
         "<cEnq>999</cEnq><IPITrib><CST>50</CST><qUnid>5.0000</qUnid><vUnid>2.0000</vUnid>"},
        {"observacao com campo longo",
         [](TNFe& n) {
             auto& o = n.InfAdic.obsCont.New();
             // One character over the limit of 20. This name is written as an attribute, and its
             // alert has no content in brackets, unlike the one for xNome above. The identifier in
             // the expected line has the letter O and has to match as it stands.
             o.xCampo = std::string(21, 'C');
             o.xTexto = "x";
         },
         Linha("ZO5", "xCampo", "Identificação do Campo", "Tamanho maior que o máximo permitido"),
         "<obsCont xCampo=\"" + std::string(21, 'C') + "\">"},
    };
    for (const auto& c : casos) {
        TNFe nfe;
        PreencherNFe(nfe);
        c.ajustar(nfe);
        TNFeXmlWriter w(nfe);
        w.GerarXml();
        const std::string xml = w.Document->Xml();
        // Looks for the exact line anywhere in the list, so other alerts raised by the same change
        // don't make the row fail.
        EXPECT_NE(std::find(w.ListaDeAlertas.begin(), w.ListaDeAlertas.end(), c.alerta),
                  w.ListaDeAlertas.end())
            << c.nome << "\n"
            << Alertas(w);
        EXPECT_TRUE(Contem(xml, c.trecho)) << c.nome << "\n" << xml;
    }
}

TEST(NFeXmlWriter, ItensDemaisSaoTodosEscritos) {
    TNFe nfe;
    // One item more than the 990 allowed. All of them are written, and the alert is expected
    // exactly once for the whole list, not once for each item past the limit.
    PreencherNFe(nfe, 991);
    TNFeXmlWriter w(nfe);
    w.GerarXml();
    const std::string xml = w.Document->Xml();
    EXPECT_TRUE(Contem(xml, "<det nItem=\"991\">"));
    EXPECT_EQ(std::count(w.ListaDeAlertas.begin(), w.ListaDeAlertas.end(),
                         Linha("H02", "nItem", "Numero do item",
                               "Número de ocorrências maior que o máximo permitido - Máximo 990")),
              1);
}

// A blank GTIN became "SEM GTIN" from December 2018 on; before, it stays empty.
TEST(NFeXmlWriter, SemGtinPelaData) {
    // The three rows sit around the boundary: the text appears from 2 December 2018 at 00:00:00,
    // and the last second of 1 December still gives the empty element. The pairs are deduced with
    // const char* as their second type, so literals of different lengths fit in one list.
    for (const auto& [data, esperado] :
         {std::pair{EncodeDateTime(2018, 12, 2, 0, 0, 0), "<cEAN>SEM GTIN</cEAN>"},
          std::pair{EncodeDateTime(2018, 12, 1, 23, 59, 59), "<cEAN></cEAN>"},
          std::pair{EncodeDateTime(2018, 11, 30, 10, 0, 0), "<cEAN></cEAN>"}}) {
        TNFe nfe;
        PreencherNFe(nfe);
        nfe.Ide.dEmi = data;
        TNFeXmlWriter w(nfe);
        w.GerarXml();
        EXPECT_TRUE(Contem(w.Document->Xml(), esperado)) << esperado;
        // A GTIN left blank is a valid choice in either period, so no alert may mention it.
        for (const auto& a : w.ListaDeAlertas) EXPECT_FALSE(Contem(a, "GTIN")) << a;
    }
}

TEST(NFeXmlWriter, DataHoraComFusoDaUF) {
    TNFe nfe;
    PreencherNFe(nfe);
    // The state code in the header decides the offset. The local time stays as given, 11:27:13,
    // and only the offset changes from -03:00 to -04:00; nothing is converted.
    nfe.Ide.cUF = 13;  // AM
    nfe.Ide.dSaiEnt = EncodeDateTime(2026, 1, 12, 15, 0, 0);
    TNFeXmlWriter w(nfe);
    w.GerarXml();
    std::string xml = w.Document->Xml();
    EXPECT_TRUE(Contem(xml, "<dhEmi>2026-01-12T11:27:13-04:00</dhEmi>")) << xml;
    EXPECT_TRUE(Contem(xml, "<dhSaiEnt>2026-01-12T15:00:00-04:00</dhSaiEnt>"));

    // A fixed offset is this writer's own setting, not the process's.
    w.FusoHorario = dfe::RegraFusoHorario{dfe::ModoFusoHorario::mfFixo, "-05:00"};
    w.GerarXml();
    EXPECT_TRUE(Contem(w.Document->Xml(), "<dhEmi>2026-01-12T11:27:13-05:00</dhEmi>"));
    TNFe outra;
    PreencherNFe(outra);
    // January 2015 falls in Brazilian summer time, so the same state that gives -03:00 in 2026
    // gives -02:00 here. The offset depends on the date of the document, not on today's.
    outra.Ide.dEmi = EncodeDateTime(2015, 1, 10, 9, 0, 0);
    TNFeXmlWriter w2(outra);
    w2.GerarXml();
    EXPECT_TRUE(Contem(w2.Document->Xml(), "<dhEmi>2015-01-10T09:00:00-02:00</dhEmi>"));
}

TEST(NFeXmlWriter, TextosDeHomologacao) {
    TNFe nfce;
    PreencherNFCe(nfce);
    // The second item shows the limit of the rule: only the first product's description is
    // replaced, and BERMUDA stays.
    NovoItem(nfce).Prod.xProd = "BERMUDA";
    nfce.Ide.tpAmb = dfe::TFdkTipoAmbiente::taHomologacao;
    nfce.Dest.CNPJCPF = "12345678909";
    nfce.Dest.xNome = "JOSE";
    TNFeXmlWriter w(nfce);
    w.GerarXml();
    const std::string xml = w.Document->Xml();
    EXPECT_TRUE(Contem(xml,
                       "<xProd>NOTA FISCAL EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR "
                       "FISCAL</xProd>"));
    EXPECT_TRUE(Contem(xml, "<xProd>BERMUDA</xProd>"));
    EXPECT_TRUE(Contem(xml,
                       "<xNome>NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR "
                       "FISCAL</xNome>"));
    // The replacement is made in the document itself, not just in the XML. A caller that still
    // needs the real description or name has to keep a copy before writing.
    EXPECT_EQ(nfce.Det.Items(0).Prod.xProd,
              "NOTA FISCAL EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL");

    // The NF-e keeps its products; only the recipient's name changes.
    TNFe nfe;
    PreencherNFe(nfe);
    nfe.Ide.tpAmb = dfe::TFdkTipoAmbiente::taHomologacao;
    TNFeXmlWriter w2(nfe);
    w2.GerarXml();
    EXPECT_TRUE(Contem(w2.Document->Xml(), "<xProd>CAMISETA DE ALGODAO</xProd>"));
    EXPECT_EQ(nfe.Dest.xNome, "NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL");
}

// A zero numeric code is drawn by the key builder and written back; a given one is kept.
TEST(NFeXmlWriter, CodigoNumericoDaChave) {
    // Two documents alike in every field, so that a difference between their codes can come only
    // from the draw.
    TNFe a, b;
    PreencherNFe(a);
    PreencherNFe(b);
    a.Ide.cNF = 0;
    b.Ide.cNF = 0;
    TNFeXmlWriter wa(a), wb(b);
    wa.GerarXml();
    wb.GerarXml();
    // The drawn code is stored back in the document, is not zero and differs from the document's
    // number. Inside the key it sits just before the check digit, where ExtrairCodigoChaveAcesso
    // reads it.
    EXPECT_GT(a.Ide.cNF, 0);
    EXPECT_NE(a.Ide.cNF, a.Ide.nNF);
    EXPECT_EQ(dfe::ExtrairCodigoChaveAcesso(wa.ChaveNFe()), a.Ide.cNF);
    // Both codes are drawn at random, so this rests on two draws not coinciding.
    EXPECT_NE(a.Ide.cNF, b.Ide.cNF);
    EXPECT_EQ(a.infNFe.ID, "NFe" + wa.ChaveNFe());
    // The last character of the key is the check digit; subtracting '0' turns it into its number.
    EXPECT_EQ(a.Ide.cDV, wa.ChaveNFe().back() - '0');
    EXPECT_EQ(wa.ObterNomeArquivo(), wa.ChaveNFe() + "-nfe.xml");
    // Writing again keeps the key: the document is never renumbered by the writer.
    const std::string chave = wa.ChaveNFe();
    wa.GerarXml();
    EXPECT_EQ(wa.ChaveNFe(), chave);
    TNFe c;
    PreencherNFe(c);
    TNFeXmlWriter wc(c);
    wc.GerarXml();
    // The key reads 35, 2601, 11222333000181, 55, 001, 000001234, 1, 12345678 and 8: state, year
    // and month, CNPJ, model, series, number, emission type, code and check digit. Weighted 2 to 9
    // from the right, the first 43 digits add up to 498; the remainder by 11 is 3, and 11 - 3
    // gives 8.
    EXPECT_EQ(wc.ChaveNFe(), "35260111222333000181550010000012341123456788");
}

// A justification without its moment must not become a contingency at the
// zero date (30/12/1899): dhCont is written empty with its alert.
TEST(NFeXmlWriter, JustificativaSemDataDeContingencia) {
    TNFe nfe;
    PreencherNFe(nfe);
    // Only the reason is set; the moment of contingency keeps its zero value.
    nfe.Ide.xJust = "SEFAZ FORA DO AR POR PROBLEMAS TECNICOS";
    TNFeXmlWriter w(nfe);
    w.GerarXml();
    const std::string xml = w.Document->Xml();
    EXPECT_TRUE(Contem(xml, "<dhCont></dhCont><xJust>SEFAZ FORA DO AR")) << xml;
    EXPECT_FALSE(Contem(xml, "1899"));
    EXPECT_NE(std::find(w.ListaDeAlertas.begin(), w.ListaDeAlertas.end(),
                        Linha("B28", "dhCont", "Data e Hora da entrada em contingência",
                              "Nenhum valor informado")),
              w.ListaDeAlertas.end());
    // The empty dhCont depended on the reason alone: once that is cleared, the element goes away
    // on the next write.
    nfe.Ide.xJust = "";
    w.GerarXml();
    EXPECT_FALSE(Contem(w.Document->Xml(), "dhCont"));
}

TEST(NFeXmlWriter, DestinatarioAssinaturaEQRCode) {
    TNFe nfce;
    PreencherNFCe(nfce);
    // With the signature empty and the default options, no Signature element is written. An NFC-e
    // without a recipient has no dest either.
    nfce.signature = dfe::TSignature{};
    nfce.infNFeSupl.qrCode = "https://exemplo/qrcode?chNFe=1&nVersao=100";
    nfce.infNFeSupl.urlChave = "https://exemplo/consulta";
    TNFeXmlWriter w(nfce);
    w.GerarXml();
    std::string xml = w.Document->Xml();
    EXPECT_FALSE(Contem(xml, "<dest>"));
    EXPECT_FALSE(Contem(xml, "Signature"));
    // An address with & would need escaping in XML, so this one is wrapped in CDATA. The address
    // at the end of the test has no & and is written plain.
    EXPECT_TRUE(
        Contem(xml, "<qrCode><![CDATA[https://exemplo/qrcode?chNFe=1&nVersao=100]]></qrCode>"))
        << xml;
    // The foreign state alone is enough to bring out the dest group, even without a document
    // number or a name.
    nfce.Dest.EnderDest.UF = "EX";
    w.Opcoes().GerarTagAssinatura = dfe::TFdkTagAssinatura::taSempre;
    w.GerarXml();
    xml = w.Document->Xml();
    EXPECT_TRUE(Contem(xml, "<dest>"));
    // taSempre asks for the signature block although nothing has been signed. Its reference must
    // point at the Id of infNFe, which is "NFe" followed by the key.
    EXPECT_TRUE(Contem(xml, "<Reference URI=\"#NFe" + w.ChaveNFe() + "\">"));
    nfce.infNFeSupl.qrCode = "https://exemplo/qrcode?p=" + w.ChaveNFe() + "|2|1|1|ABC";
    w.GerarXml();
    EXPECT_TRUE(Contem(w.Document->Xml(), "<qrCode>https://exemplo/qrcode?p="));
}

// The attribute of an observation is written as stored, but never with a
// control character, which would make the document unreadable.
TEST(NFeXmlWriter, ObservacaoSemCaracteresDeControle) {
    TNFe nfe;
    PreencherNFe(nfe);
    auto& o = nfe.InfAdic.obsCont.New();
    // The literal is split because a hexadecimal escape takes in all the hex digits that follow:
    // "\x01A" would be read as one character, not as the control character followed by A.
    o.xCampo =
        "Campo\x01"
        "A";
    o.xTexto = "texto\x02";
    TNFeXmlWriter w(nfe);
    // Accent removal is switched off so that the test shows the control characters being dropped
    // without its help.
    w.Opcoes().RetirarAcentos = false;
    w.GerarXml();
    const std::string xml = w.Document->Xml();
    EXPECT_TRUE(Contem(xml, "<obsCont xCampo=\"CampoA\"><xTexto>texto</xTexto></obsCont>")) << xml;
    EXPECT_EQ(Violacoes(xml), "");
}

// One NF-e and one NFC-e, byte for byte as they were reviewed.
TEST(NFeXmlWriter, ReferenciaRevisadaByteAByte) {
    TNFe nfe;
    // Two items of 21.00, so the invoice and its single instalment are 42. The reform's group is
    // added to the first item only, which leaves the second in the plain form.
    PreencherNFe(nfe, 2);
    ComIBSCBS(nfe, TCSTIBSCBS::cst000, "000001");
    nfe.Transp.modFrete = TfisModalidadeFrete::mfContaDestinatario;
    nfe.Transp.Transporta.CNPJCPF = "11222333000181";
    nfe.Transp.Transporta.xNome = "TRANSPORTES LTDA";
    nfe.Transp.Vol.New().qVol = 1;
    nfe.Cobr.Fat.nFat = "1234";
    nfe.Cobr.Fat.vOrig = C(42);
    nfe.Cobr.Fat.vLiq = C(42);
    auto& d = nfe.Cobr.Dup.New();
    d.nDup = "001";
    d.dVenc = EncodeDate(2026, 2, 12);
    d.vDup = C(42);
    TNFeXmlWriter w(nfe);
    w.IdCSRT = 1;
    w.CSRT = "G8063VRTNDMO886SFNK5LDUDEI24XJ22YIPO";
    w.GerarXml();
    const std::string xml = w.Document->Xml();
    // The whole text is compared, key included, so it depends on the filler giving a fixed numeric
    // code. A deliberate change in the writer's output means a new reference file; a file that
    // can't be read counts as empty and fails here.
    EXPECT_EQ(xml, LerDados("golden_nfe.xml"));
    EXPECT_EQ(Violacoes(xml), "");

    TNFe nfce;
    PreencherNFCe(nfce);
    TNFeXmlWriter wc(nfce);
    wc.GerarXml();
    nfce.infNFeSupl.qrCode =
        "https://www.homologacao.nfce.fazenda.sp.gov.br/qrcode?p=" + wc.ChaveNFe() + "|2|1|1|" +
        std::string(40, 'A');
    nfce.infNFeSupl.urlChave = "https://www.nfce.fazenda.sp.gov.br/consulta";
    // Written a second time for the same reason as in Conformidade: the QR code needs the key from
    // the first pass.
    wc.GerarXml();
    const std::string xmlc = wc.Document->Xml();
    EXPECT_EQ(xmlc, LerDados("golden_nfce.xml"));
    EXPECT_EQ(Violacoes(xmlc), "");
}

// Writes once with the default options, for tests that don't touch the writer. The document isn't
// const because writing can change it, such as its numeric code or the texts of the test
// environment. Text and alerts are copied out, since the writer ends with this call; pass alertas
// to get the alerts.
std::string Escrever(TNFe& nfe, std::vector<std::string>* alertas = nullptr) {
    TNFeXmlWriter w(nfe);
    w.GerarXml();
    if (alertas) *alertas = w.ListaDeAlertas;
    return w.Document->Xml();
}

// The older layouts still come out by version: rates, dates, payments, groups.
TEST(NFeXmlWriter, VariantesPorVersao) {
    TNFe v310;
    PreencherNFe(v310);
    // In 3.10 the payment indicator is in the header, before the model, and an NF-e has no pag
    // group and no technical contact. cstRep60 comes out as a plain ICMS60 with zero amounts, and
    // rates already have four decimals.
    v310.infNFe.Versao = 3.10;
    Icms(v310).CST = TCSTIcms::cstRep60;
    std::string xml = Escrever(v310);
    EXPECT_TRUE(Contem(xml, "<indPag>0</indPag><mod>55</mod>")) << xml;
    EXPECT_TRUE(
        Contem(xml, "<ICMS60><orig>0</orig><CST>60</CST><vBCSTRet>0.00</vBCSTRet><vICMSSTRet>"));
    EXPECT_TRUE(Contem(xml, "<pPIS>1.6500</pPIS>"));
    EXPECT_TRUE(Contem(xml, "<vICMSDeson>0.00</vICMSDeson><vBCST>"));
    EXPECT_FALSE(Contem(xml, "<pag>"));
    EXPECT_FALSE(Contem(xml, "<infRespTec>"));

    TNFe nfce310;
    PreencherNFCe(nfce310);
    nfce310.infNFe.Versao = 3.10;
    // A second payment with only its amount, to show that 3.10 repeats the pag element for each
    // payment and has no detPag inside it. The type not set comes out as 01.
    nfce310.pag.New().vPag = C(1);
    xml = Escrever(nfce310);
    EXPECT_TRUE(Contem(xml, "<pag><tPag>01</tPag><vPag>21.00</vPag></pag><pag><tPag>01</tPag>"))
        << xml;
    EXPECT_FALSE(Contem(xml, "detPag"));

    TNFe v200;
    PreencherNFe(v200);
    // In 2.00 the issue date is written without time or offset, rates have two decimals, and the
    // header has no indFinal.
    v200.infNFe.Versao = 2.00;
    xml = Escrever(v200);
    EXPECT_TRUE(Contem(xml, "<dEmi>2026-01-12</dEmi><tpNF>1</tpNF><cMunFG>")) << xml;
    EXPECT_TRUE(Contem(xml, "<pICMS>18.00</pICMS>"));
    EXPECT_FALSE(Contem(xml, "indFinal"));
    EXPECT_TRUE(Contem(xml, "<cEAN></cEAN>"));  // "SEM GTIN" is a 4.00 rule
}

TEST(NFeXmlWriter, RegrasDoICMS) {
    TNFe n51;
    PreencherNFe(n51);
    // The group is reset so that it holds nothing but its code. With state 43 the writer leaves
    // out the empty amounts; back in state 35 it writes all of them as zeros. The issuer's address
    // stays in RS for both writes, so the state in the header is what decides.
    n51.Ide.cUF = 43;
    n51.Emit.EnderEmit.UF = "RS";
    Icms(n51) = TICMS{};
    Icms(n51).CST = TCSTIcms::cst51;
    EXPECT_TRUE(
        Contem(Escrever(n51), "<ICMS51><orig>0</orig><CST>51</CST><modBC>0</modBC></ICMS51>"));
    n51.Ide.cUF = 35;
    EXPECT_TRUE(Contem(Escrever(n51),
                       "<ICMS51><orig>0</orig><CST>51</CST><modBC>0</modBC><pRedBC>0.0000</pRedBC>"
                       "<vBC>0.00</vBC><pICMS>0.0000</pICMS><vICMSOp>0.00</vICMSOp><pDif>0.0000"
                       "</pDif><vICMSDif>0.00</vICMSDif><vICMS>0.00</vICMS></ICMS51>"));

    TNFe n60;
    PreencherNFe(n60);
    // A retained ICMS with no amounts is written with just its origin and code. The two options
    // then make the same document carry the amounts as explicit zeros, up to the effective fields
    // that start at pRedBCEfet.
    Icms(n60) = TICMS{};
    Icms(n60).CST = TCSTIcms::cst60;
    EXPECT_TRUE(Contem(Escrever(n60), "<ICMS60><orig>0</orig><CST>60</CST></ICMS60>"));
    TNFeXmlWriter w(n60);
    w.Opcoes().ForcarGerarTagRejeicao938 = TForcarGeracaoTag::fgtSomenteProducao;
    w.Opcoes().ForcarGerarTagRejeicao906 = TForcarGeracaoTag::fgtSempre;
    w.GerarXml();
    EXPECT_TRUE(Contem(w.Document->Xml(),
                       "<CST>60</CST><vBCSTRet>0.00</vBCSTRet><pST>0.0000</pST><vICMSSubstituto>"
                       "0.00</vICMSSubstituto><vICMSSTRet>0.00</vICMSSTRet><pRedBCEfet>0.0000"
                       "</pRedBCEfet>"))
        << w.Document->Xml();

    TNFe n53;
    PreencherNFe(n53);
    Icms(n53).CST = TCSTIcms::cst53;
    // A deferral other than 100 has four decimals and raises a size alert, which shows the number
    // with a decimal comma, 12,5. The value 100 set further down is written with two decimals.
    Icms(n53).pDif = C(12.5);
    std::vector<std::string> alertas;
    EXPECT_TRUE(Contem(Escrever(n53, &alertas), "<pDif>12.5000</pDif>"));
    EXPECT_NE(std::find(alertas.begin(), alertas.end(),
                        Linha("N15", "pDif", "Percentual do diferimento",
                              "Tamanho maior que o máximo permitido [12,5]")),
              alertas.end());
    Icms(n53).pDif = C(100);
    EXPECT_TRUE(Contem(Escrever(n53), "<pDif>100.00</pDif>"));

    // A credit note without returned goods carries only the reform's group.
    TNFe credito;
    PreencherNFe(credito);
    credito.Ide.finNFe = TfisFinalidadeNFe::fnCredito;
    credito.Ide.tpNFCredito = TtpNFCredito::tcMultaJuros;
    // The filler's older taxes are still in the item but must not be written. The reform's group
    // wasn't filled, so the element is left empty.
    EXPECT_TRUE(Contem(Escrever(credito), "<imposto></imposto>"));
}

TEST(NFeXmlWriter, EnderecosELocais) {
    TNFe nfe;
    PreencherNFe(nfe);
    // With AjustarTagNro on, the house number is padded to three digits, so "7" becomes 007.
    nfe.Emit.EnderEmit.nro = "7";
    nfe.Retirada.CNPJCPF = "11222333000181";
    nfe.Retirada.xLgr = "RUA A";
    nfe.Retirada.nro = "1";
    nfe.Retirada.xBairro = "CENTRO";
    nfe.Retirada.cMun = 3550308;
    nfe.Retirada.xMun = "SAO PAULO";
    nfe.Retirada.UF = "SP";
    // Delivery gets no name and its country is wrong by one digit, 1059 beside the valid 1058. The
    // alert must carry the delivery's own identifier, G11.
    nfe.Entrega = TEntrega{};
    nfe.Entrega.CNPJCPF = "11222333000181";
    nfe.Entrega.xLgr = "RUA B";
    nfe.Entrega.nro = "2";
    nfe.Entrega.xBairro = "CENTRO";
    nfe.Entrega.cMun = 3550308;
    nfe.Entrega.xMun = "SAO PAULO";
    nfe.Entrega.UF = "SP";
    nfe.Entrega.cPais = 1059;  // no such country
    // No document number and a country other than Brazil make the recipient foreign. The writer
    // then replaces the municipality with 9999999, EXTERIOR and EX, whatever the filler had put
    // there, and adds an empty idEstrangeiro.
    nfe.Dest.CNPJCPF = "";
    nfe.Dest.EnderDest.cPais = 2496;
    TNFeXmlWriter w(nfe);
    w.Opcoes().AjustarTagNro = true;
    w.GerarXml();
    const std::string xml = w.Document->Xml();
    EXPECT_TRUE(Contem(xml, "<nro>007</nro>"));
    EXPECT_TRUE(Contem(xml, "<dest><idEstrangeiro></idEstrangeiro>"));
    EXPECT_TRUE(Contem(xml, "<cMun>9999999</cMun><xMun>EXTERIOR</xMun><UF>EX</UF>"));
    EXPECT_TRUE(Contem(xml, "<entrega><CNPJ>11222333000181</CNPJ><xLgr>RUA B</xLgr>"));
    const auto& a = w.ListaDeAlertas;
    EXPECT_NE(
        std::find(a.begin(), a.end(), Linha("G11", "cPais", "Código do País", "Conteúdo inválido")),
        a.end())
        << Alertas(w);
    // The same country field exists for the pick-up place and the recipient. Pick-up has none set
    // and the recipient's 2496 is valid, so neither may raise an alert.
    for (const auto& l : a) {
        EXPECT_FALSE(Contem(l, "ID:F11")) << l;
        EXPECT_FALSE(Contem(l, "ID:E14")) << l;
    }
}

// The element `nome` (first one) cut out of a text; empty when there is none.
std::string Trecho(const std::string& xml, const std::string& nome) {
    const size_t a = xml.find("<" + nome + ">");
    // Searching from npos is allowed and finds nothing, so both positions can be worked out before
    // either is checked.
    const size_t b = xml.find("</" + nome + ">", a);
    if (a == std::string::npos || b == std::string::npos) return "";
    // The 3 counts the characters of "</" and ">". In "<a>x</a>" the positions are 0 and 4, and 4
    // + 1 + 3 - 0 gives all 8 characters.
    return xml.substr(a, b + nome.size() + 3 - a);
}

// The IBS and CBS groups of the published samples, rebuilt from their values,
// come out as the samples have them.
TEST(NFeXmlWriter, AmostrasDeIBSCBS) {
    struct Amostra {
        const char* arquivo;
        TCSTIBSCBS cst;
        const char* classe;
        bool totais;  // the sample's totals hold values, so their groups are due
        std::function<void(TIBSCBS&, TIBSCBSTot&)> valores;
    };
    // Fills the part that the samples share. The amounts are passed in because they differ: in
    // full they are 0.1% of 84.79 = 0.08 and 0.9% = 0.76, and they are zero when deferred or
    // suspended.
    auto parcelas = [](TgIBSCBS& g, double vIBSUF, double vCBS) {
        g.vBC = 84.79;
        g.gIBSUF.pIBSUF = 0.1;
        g.gIBSUF.vIBSUF = vIBSUF;
        g.vIBS = vIBSUF;
        g.gCBS.pCBS = 0.9;
        g.gCBS.vCBS = vCBS;
    };
    const std::vector<Amostra> amostras = {
        {"enviNFe_IbsCbs.xml", TCSTIBSCBS::cst000, "000001", true,
         [&](TIBSCBS& i, TIBSCBSTot& t) {
             parcelas(i.gIBSCBS, 0.08, 0.76);
             t.vBCIBSCBS = 84.79;
             t.gIBS.gIBSUFTot.vIBSUF = 0.08;
             t.gIBS.vIBS = 0.08;
             t.gCBS.vCBS = 0.76;
         }},
        {"enviNFe_IbsCbsDiferimento.xml", TCSTIBSCBS::cst515, "515001", true,
         [&](TIBSCBS& i, TIBSCBSTot& t) {
             TgIBSCBS& g = i.gIBSCBS;
             parcelas(g, 0, 0);
             // The pairs are filled by position: percentage then amount for the deferral,
             // reduction then effective rate for the reduction. A cut of 60% leaves 0.04 of the
             // 0.1 rate and 0.36 of the 0.9 rate; on 84.79 these give 0.03 and 0.31, deferred at
             // 100%.
             g.gIBSUF.gDif = {100, 0.03};
             g.gIBSUF.gRed = {60, 0.04};
             g.gIBSMun.gDif = {100, 0};
             g.gIBSMun.gRed = {60, 0};
             g.gCBS.gDif = {100, 0.31};
             g.gCBS.gRed = {60, 0.36};
             t.vBCIBSCBS = 84.79;
             t.gIBS.gIBSUFTot.vDif = 0.03;
             t.gCBS.vDif = 0.31;
         }},
        {"enviNFe_IbsCbsRegular.xml", TCSTIBSCBS::cst550, "550001", false,
         [&](TIBSCBS& i, TIBSCBSTot& t) {
             parcelas(i.gIBSCBS, 0, 0);
             // The helper has just set the usual rates, so they are put back to zero here: this
             // sample is taxed at zero and shows the usual rates only in the regular group.
             i.gIBSCBS.gIBSUF.pIBSUF = 0;
             i.gIBSCBS.gCBS.pCBS = 0;
             TgTribRegular& r = i.gIBSCBS.gTribRegular;
             r.CSTReg = TCSTIBSCBS::cst000;
             r.cClassTribReg = "000001";
             r.pAliqEfetRegIBSUF = 0.1;
             r.vTribRegIBSUF = 0.08;
             r.pAliqEfetRegCBS = 0.9;
             r.vTribRegCBS = 0.76;
             t.vBCIBSCBS = 84.79;
         }},
    };
    for (const Amostra& a : amostras) {
        const std::string amostra = LerDados(a.arquivo);
        // An ASSERT, so an unreadable sample ends the test with its file name instead of a
        // puzzling difference between texts.
        ASSERT_FALSE(amostra.empty()) << a.arquivo;
        TNFe nfe;
        PreencherNFe(nfe);
        Imp(nfe).IBSCBS.CST = a.cst;
        Imp(nfe).IBSCBS.cClassTrib = a.classe;
        a.valores(Imp(nfe).IBSCBS, nfe.Total.IBSCBSTot);
        const std::string xml = Escrever(nfe);
        // Only the reform's groups are compared, because the rest of the document comes from the
        // filler and not from the sample.
        EXPECT_EQ(Trecho(xml, "IBSCBS"), Trecho(amostra, "IBSCBS")) << a.arquivo;
        // The groups of zero totals are optional, and this writer leaves them out.
        if (a.totais)
            EXPECT_EQ(Trecho(xml, "IBSCBSTot"), Trecho(amostra, "IBSCBSTot")) << a.arquivo;
        else
            EXPECT_EQ(Trecho(xml, "IBSCBSTot"),
                      "<IBSCBSTot><vBCIBSCBS>84.79</vBCIBSCBS></IBSCBSTot>");
        EXPECT_EQ(Violacoes(xml), "") << a.arquivo;
    }
    // The single-phase sample holds a retained group of zero amounts, which the
    // layout makes optional and this writer leaves out, as it does any group
    // that only a quantity would fill; its own group validates as well.
    const std::string mono = LerDados("enviNFe_IbsCbsMonofasico.xml");
    // Makes sure the sample still has the group that the writer is expected to leave out; without
    // it the difference described above would no longer be tested.
    EXPECT_TRUE(Contem(Trecho(mono, "IBSCBS"), "<gMonoRet>"));
    TNFe nfe;
    PreencherNFe(nfe);
    Imp(nfe).IBSCBS.CST = TCSTIBSCBS::cst620;
    Imp(nfe).IBSCBS.cClassTrib = "620006";
    // Only a quantity is given and no amount, so gMonoRet is left out. The single-phase group
    // itself is still written, with both item totals at zero.
    Imp(nfe).IBSCBS.gIBSCBSMono.gMonoRet.qBCMonoRet = 1;
    const std::string xml = Escrever(nfe);
    EXPECT_EQ(
        Trecho(xml, "IBSCBS"),
        "<IBSCBS><CST>620</CST><cClassTrib>620006</cClassTrib><gIBSCBSMono><vTotIBSMonoItem>"
        "0.00</vTotIBSMonoItem><vTotCBSMonoItem>0.00</vTotCBSMonoItem></gIBSCBSMono></IBSCBS>");
    EXPECT_EQ(Violacoes(xml), "");
}

// The check itself catches a document the authority would refuse.
TEST(NFeXmlWriter, EsquemaRecusaDocumentoInvalido) {
    TNFe nfe;
    PreencherNFe(nfe);
    // A state that doesn't exist. If the schema check ever accepted everything, for example
    // through a wrong schema, the other validations would pass unnoticed and this test would fail.
    nfe.Emit.EnderEmit.UF = "XX";
    TNFeXmlWriter w(nfe);
    w.GerarXml();
    EXPECT_NE(Violacoes(w.Document->Xml()), "");
}

}  // namespace
}  // namespace nfe

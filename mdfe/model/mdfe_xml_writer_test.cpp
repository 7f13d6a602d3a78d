/*
 * Checks the XML that TMDFeXmlWriter generates from a TMDFe model. A test fills a model with
 * PreencherMDFe, changes some fields, builds a writer over it, runs GerarXml and then reads
 * Document, ChaveMDFe and ListaDeAlertas. The writer works on the caller's model rather than on a
 * snapshot: a later edit shows up in the next GerarXml on the same writer, and the key, its digit
 * and the Id are written back into the model. The helpers turn schema violations and alerts into
 * one string, so an empty string means none and a failed comparison prints what was found.
 */
#include "mdfe/model/mdfe_xml_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dfe/chave_acesso.h"
#include "mdfe/model/mdfe_casos_teste.h"
#include "mdfe/model/mdfe_teste.h"
#include "platform/util/data_hora.h"
#include "platform/xml/documento.h"
#include "platform/xml/esquema.h"

namespace mdfe {
namespace {

using platform::EncodeDate;
using platform::EncodeDateTime;
using namespace teste;

// The trailing slash is needed because Violacoes appends the schema's file name directly.
// TOVRIN_SOURCE_DIR has to be defined by the build as a string.
const std::string kEsquemas =
    std::string(TOVRIN_SOURCE_DIR) + "/schemas/mdfe/PL_MDFe_300b_NT012025_1.03/";

// Gives one message per line and an empty string for a valid document, so tests compare with ""
// and a failure lists the violations.
std::string Violacoes(const std::string& xml, const std::string& xsd) {
    const auto esquema = platform::xml::Esquema::CarregarCache(kEsquemas + xsd);
    std::string r;
    for (const auto& e : esquema.Validar(platform::xml::Documento::Ler(xml)))
        r += e.mensagem + "\n";
    return r;
}

// The modal group under infModal as a document of its own, for its schema.
std::string Modal(const std::string& xml, const std::string& tag) {
    // The opening tag is searched without attributes; an element that carried some would not be
    // found and the result would be empty, which Conformidade treats as a failure.
    const auto ini = xml.find("<" + tag + ">");
    const auto fim = xml.find("</" + tag + ">");
    if (ini == std::string::npos || fim == std::string::npos) return {};
    // fim points at the start of the closing tag, so the length adds that tag: the name plus three
    // characters for "</" and ">". For rodo that is 4 + 3 = 7, the size of "</rodo>".
    std::string m = xml.substr(ini, fim + tag.size() + 3 - ini);
    // In the full document the modal group inherits its namespace from the root. Cut out, it has
    // none and would not match its schema, so the declaration goes in right after "<rodo", at
    // position 4 + 1 = 5.
    return m.insert(tag.size() + 1, std::string(" xmlns=\"") + kNamespaceMDFe + "\"");
}

// A plain substring search: a bare name such as "Signature" matches in an opening tag, a closing
// tag or part of a longer name, which makes the negative checks strict.
bool Contem(const std::string& xml, const std::string& trecho) {
    return xml.find(trecho) != std::string::npos;
}

std::string Alertas(const TMDFeXmlWriter& w) {
    std::string r;
    for (const auto& a : w.ListaDeAlertas) r += a + "\n";
    return r;
}

// Road is the default branch here and in EsquemaModal. The two switches must keep the same
// mapping, or a group would be validated against another modal's schema.
std::string TagModal(TModalMDFe modal) {
    switch (modal) {
        case TModalMDFe::moAereo:
            return "aereo";
        case TModalMDFe::moAquaviario:
            return "aquav";
        case TModalMDFe::moFerroviario:
            return "ferrov";
        default:
            return "rodo";
    }
}

const char* EsquemaModal(TModalMDFe modal) {
    switch (modal) {
        case TModalMDFe::moAereo:
            return "mdfeModalAereo_v3.00.xsd";
        case TModalMDFe::moAquaviario:
            return "mdfeModalAquaviario_v3.00.xsd";
        case TModalMDFe::moFerroviario:
            return "mdfeModalFerroviario_v3.00.xsd";
        default:
            return "mdfeModalRodoviario_v3.00.xsd";
    }
}

// Every manifest validates against the published root schema and the schema
// of its modal, signed (placeholder values) and as a processed document.
TEST(MDFeXmlWriter, Conformidade) {
    for (const Caso& c : Casos()) {
        // The first round validates the manifest alone against mdfe_v3.00.xsd, the second the same
        // case with its protocol against procMDFe_v3.00.xsd.
        for (bool processado : {false, true}) {
            TMDFe m;
            PreencherMDFe(m);
            c.ajustar(m);
            AssinaturaFicticia(m);
            TMDFeXmlWriter w(m);
            // The CSRT pair belongs to the writer, not to the model, and has to be in place before
            // GerarXml runs.
            w.IdCSRT = 1;
            w.CSRT = "G8063VRTNDMO886SFNK5LDUDEI24XJ22YIPO";
            w.GerarXml();
            if (processado) {
                // The protocol carries the manifest's key, which is known once GerarXml has run.
                // Hence the order: generate, add the protocol with that key, then generate again
                // to get the processed document.
                ProtocoloFicticio(m, w.ChaveMDFe);
                w.GerarXml();
            }
            const std::string xml = w.Document->Xml();
            const std::string rotulo = std::string(c.nome) + (processado ? " (processado)" : "");
            EXPECT_EQ(Violacoes(xml, processado ? "procMDFe_v3.00.xsd" : "mdfe_v3.00.xsd"), "")
                << rotulo << "\n"
                << xml << "\n"
                << Alertas(w);
            const std::string modal = Modal(xml, TagModal(m.Ide.modal));
            // An empty group would make the schema check below pointless, so the test stops here.
            ASSERT_FALSE(modal.empty()) << rotulo;
            EXPECT_EQ(Violacoes(modal, EsquemaModal(m.Ide.modal)), "") << rotulo << "\n" << modal;
            for (const auto& t : c.trechos) EXPECT_TRUE(Contem(xml, t)) << rotulo << ": " << t;
            // A conforming manifest must also raise no alert; otherwise the writer's own limits
            // would be tighter than the schema's.
            EXPECT_EQ(Alertas(w), "") << rotulo;
        }
    }
}

TEST(MDFeXmlWriter, ChaveSorteadaFicaNoModeloEEstavel) {
    TMDFe m;
    PreencherMDFe(m);
    // A zero cMDF asks the writer to draw a code. It is stored in the model, so the second
    // GerarXml finds it there and arrives at the same key instead of drawing again.
    m.Ide.cMDF = 0;
    TMDFeXmlWriter w(m);
    w.GerarXml();
    const std::string chave = w.ChaveMDFe;
    ASSERT_EQ(chave.size(), 44u);
    EXPECT_TRUE(dfe::ValidarChave(chave));
    EXPECT_NE(m.Ide.cMDF, 0);
    // The drawn code may not repeat the manifest's number.
    EXPECT_NE(m.Ide.cMDF, m.Ide.nMDF);
    EXPECT_EQ(m.Ide.cDV, chave.back() - '0');
    EXPECT_EQ(m.infMDFe.Id, "MDFe" + chave);
    // The key starts with the state code 35 followed by year and month, 26 and 03, as the manifest
    // is dated March 2026. The two digits at position 20 are the document model, 58.
    EXPECT_EQ(chave.substr(0, 6), "352603");
    EXPECT_EQ(chave.substr(20, 2), "58");
    w.GerarXml();
    EXPECT_EQ(w.ChaveMDFe, chave);
    EXPECT_EQ(w.ObterNomeArquivo(), chave + "-MDFe.xml");

    m.Ide.cMDF = 12345678;  // a given code is not checked
    w.GerarXml();
    // The eight-digit code sits at positions 35 to 42, just before the check digit that closes the
    // 44.
    EXPECT_EQ(w.ChaveMDFe.substr(35, 8), "12345678");
}

TEST(MDFeXmlWriter, RaizAssinaturaEProtocolo) {
    TMDFe m;
    PreencherMDFe(m);
    TMDFeXmlWriter w(m);
    w.GerarXml();
    std::string xml = w.Document->Xml();
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // that the document begins with this text.
    EXPECT_EQ(xml.rfind("<MDFe xmlns=\"http://www.portalfiscal.inf.br/mdfe\"><infMDFe Id=\"MDFe" +
                            w.ChaveMDFe + "\" versao=\"3.00\">",
                        0),
              0u)
        << xml;
    EXPECT_FALSE(Contem(xml, "Signature"));
    EXPECT_FALSE(Contem(xml, "infMDFeSupl"));

    AssinaturaFicticia(m);
    m.infMDFeSupl.qrCodMDFe = std::string(60, 'q');
    m.procMDFe.nProt = "935260000000001";
    // This text differs from the manifest's key on purpose: finding it in chMDFe shows that the
    // protocol is copied from the model and not rebuilt from the computed key.
    m.procMDFe.chDFe = "CHAVE-DO-PROTOCOLO";
    m.procMDFe.cStat = 100;
    m.procMDFe.dhRecbto = EncodeDateTime(2026, 3, 5, 14, 7, 30);
    w.GerarXml();
    xml = w.Document->Xml();
    EXPECT_EQ(xml.rfind("<mdfeProc xmlns=\"http://www.portalfiscal.inf.br/mdfe\" versao=\"3.00\">"
                        "<MDFe xmlns=\"http://www.portalfiscal.inf.br/mdfe\"><infMDFe",
                        0),
              0u)
        << xml;
    EXPECT_TRUE(
        Contem(xml, "</infMDFeSupl><Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\">"));
    // The signature's reference has to be "#" followed by the Id of infMDFe, since that is the
    // element it covers.
    EXPECT_EQ(m.signature.URI, "#MDFe" + w.ChaveMDFe);
    EXPECT_TRUE(Contem(xml, "<chMDFe>CHAVE-DO-PROTOCOLO</chMDFe>"));
    // The model's date-time has no zone; the writer adds the -03:00 offset.
    EXPECT_TRUE(Contem(xml, "<dhRecbto>2026-03-05T14:07:30-03:00</dhRecbto>"));
    EXPECT_TRUE(Contem(xml, "<cStat>100</cStat>"));
    // Both closing tags are 11 characters long, hence the last 22.
    EXPECT_EQ(xml.substr(xml.size() - 22), "</protMDFe></mdfeProc>") << xml;

    // taNunca leaves the signature out although the model still holds one.
    w.Opcoes().GerarTagAssinatura = dfe::TFdkTagAssinatura::taNunca;
    w.GerarXml();
    EXPECT_FALSE(Contem(w.Document->Xml(), "Signature"));
}

TEST(MDFeXmlWriter, ModeloQueNaoENumeroFalhaAntesDeLimparODocumento) {
    TMDFe m;
    PreencherMDFe(m);
    TMDFeXmlWriter w(m);
    w.GerarXml();
    const std::string antes = w.Document->Xml();
    // The model number is converted before the document is cleared, so a failed run leaves the
    // earlier XML intact for the caller.
    m.Ide.modelo = "5X";
    EXPECT_ANY_THROW(w.GerarXml());
    EXPECT_EQ(w.Document->Xml(), antes);
}

// The layout 1.00 variant: plain date-times, no 3.00-only groups.
TEST(MDFeXmlWriter, Layout100) {
    TMDFe m;
    PreencherMDFe(m);
    m.infMDFe.versao = 1.00;
    // These groups are filled so that their absence below comes from the layout version and not
    // from empty data.
    m.Ide.indCanalVerde = TIndicador::tiSim;
    m.seg.New().nApol = "A";
    m.prodPred.xProd = "X";
    m.rodo.RNTRC = "1234-5678";
    // Layout 1.00 takes the vouchers from rodo.valePed, whereas 3.00 takes them from
    // rodo.infANTT.valePed.
    m.rodo.valePed.disp.New().CNPJForn = kCNPJ;
    TMDFeXmlWriter w(m);
    w.GerarXml();
    const std::string xml = w.Document->Xml();
    EXPECT_TRUE(Contem(xml, "<dhEmi>2026-03-05T14:07:09</dhEmi>"));
    // The hyphen of "1234-5678" is dropped; the digits alone are written.
    EXPECT_TRUE(Contem(xml, "<infModal versaoModal=\"1.00\"><rodo><RNTRC>12345678</RNTRC>"));
    EXPECT_TRUE(Contem(xml, "<valePed><disp><CNPJForn>11222333000181</CNPJForn></disp></valePed>"));
    for (const char* ausente :
         {"tpTransp", "indCanalVerde", "<seg>", "prodPred", "infRespTec", "infANTT"})
        EXPECT_FALSE(Contem(xml, ausente)) << ausente;
}

// The line of the default alert template.
std::string Linha(const std::string& id, const std::string& tag, const std::string& desc,
                  const std::string& msg) {
    // %TAGNIVEL% is expected literally, since the writer leaves that marker in the alert. An empty
    // description still prints its parentheses, as in "ID:#15/veicReboque() - ".
    return "TAG:%TAGNIVEL% ID:" + id + "/" + tag + "(" + desc + ") - " + msg + ".";
}

// One row of the alert table. An alert does not stop the writer or drop the value, so a row checks
// both the message and what was written in spite of it.
struct CasoAlerta {
    const char* nome;
    std::function<void(TMDFe&)> ajustar;
    std::string alerta;
    std::string trecho;  // what must still be written
};

TEST(MDFeXmlWriter, TabelaDeAlertas) {
    const std::string max = "Número de ocorrências maior que o máximo permitido - Máximo ";
    const std::string nome70(70, 'N');
    // In two rows the written value differs from the model's. An empty CNPJCPF goes out as a CNPJ
    // of fourteen zeros, and 10.005 goes out rounded to 10.01 with an alert about the third
    // decimal.
    const std::vector<CasoAlerta> casos = {
        {"nome longo", [&](TMDFe& m) { m.emit.xNome = nome70; },
         Linha("#22", "xNome", "Razão social ou Nome",
               "Tamanho maior que o máximo permitido [" + nome70 + "]"),
         "<xNome>" + nome70 + "</xNome>"},
        {"51 municípios de carregamento",
         [](TMDFe& m) {
             // The filled model already has one municipality, so 50 copies make 51, one past the
             // limit.
             for (int i = 0; i < 50; ++i) m.Ide.infMunCarrega.New() = m.Ide.infMunCarrega.Items(0);
         },
         Linha("#20", "infMunCarrega", "", max + "50"), "</infMunCarrega><infMunCarrega>"},
        {"quatro reboques",
         [](TMDFe& m) {
             for (int i = 0; i < 4; ++i) m.rodo.veicReboque.New().placa = "REB1234";
         },
         Linha("#15", "veicReboque", "", max + "3"), "<veicReboque>"},
        {"991 lacres de uma unidade de carga",
         [](TMDFe& m) {
             auto& u =
                 UnidadeTransporte(m.infDoc.infMunDescarga.Items(0).infCTe.Items(0).infUnidTransp);
             // With the seal the unit already has, 990 more make 991.
             for (int i = 0; i < 990; ++i) u.infUnidCarga.Items(0).lacUnidCarga.New().nLacre = "X";
         },
         Linha("#059", "lacUnidCarga", "", max + "990"), "<lacUnidCarga>"},
        {"CPF e CNPJ vazios", [](TMDFe& m) { m.emit.CNPJCPF = ""; },
         Linha("#26", "CNPJ", "CNPJ", "Conteúdo inválido"), "<CNPJ>00000000000000</CNPJ>"},
        {"UF inválida", [](TMDFe& m) { m.Ide.UFIni = "XX"; },
         Linha("#018", "UFIni", "Sigla da UF", "Conteúdo inválido"), "<UFIni>XX</UFIni>"},
        {"estado do IBGE inválido", [](TMDFe& m) { m.Ide.cUF = 99; },
         Linha("#5", "cUF", "Código IBGE da UF", "Conteúdo inválido"), "<cUF>99</cUF>"},
        {"município inválido", [](TMDFe& m) { m.emit.enderEmit.cMun = 1234567; },
         Linha("#29", "cMun", "Código IBGE do município", "Conteúdo inválido"),
         "<cMun>1234567</cMun>"},
        {"chave de CT-e inválida",
         [](TMDFe& m) {
             auto& c = m.infDoc.infMunDescarga.Items(0).infCTe.Items(0).chCTe;
             // Changes the check digit to one that is certainly different: '0' becomes '1' and any
             // other digit becomes '0'.
             c.back() = c.back() == '0' ? '1' : '0';
         },
         Linha("#049", "chCTe", "Chave de acesso do CT-e referenciado", "Conteúdo inválido"),
         "<chCTe>"},
        {"chave de CT-e vazia",
         [](TMDFe& m) { m.infDoc.infMunDescarga.Items(0).infCTe.Items(0).chCTe = ""; },
         Linha("#049", "chCTe", "Chave de acesso do CT-e referenciado", "Nenhum valor informado"),
         "<chCTe></chCTe>"},
        {"casas decimais além do layout", [](TMDFe& m) { m.tot.vCarga = 10.005; },
         Linha("#074", "vCarga", "Valor do documento",
               "Numero máximo de casas decimais permitidas 2"),
         "<vCarga>10.01</vCarga>"},
        {"banco sem códigos",
         [](TMDFe& m) {
             auto& p = m.rodo.infANTT.infPag.New();
             p.CNPJCPF = kCNPJ;
             p.Comp.New().vComp = 1;
         },
         Linha("#", "codBanco", "Código do Banco", "Nenhum valor informado"),
         "<codBanco></codBanco><codAgencia></codAgencia>"},
    };
    for (const auto& c : casos) {
        TMDFe m;
        PreencherMDFe(m);
        c.ajustar(m);
        TMDFeXmlWriter w(m);
        w.GerarXml();
        const std::string alertas = Alertas(w);
        // Looks for the expected alert among all those raised, so a row may cause further ones.
        EXPECT_TRUE(Contem(alertas, c.alerta)) << c.nome << "\n" << alertas;
        EXPECT_TRUE(Contem(w.Document->Xml(), c.trecho)) << c.nome;
    }
}

// Seal numbers as long as the published schema takes them: 60 characters
// for the manifest's own seals, 20 for a unit's.
TEST(MDFeXmlWriter, LacresNoLimiteDoSchema) {
    // An alert row exceeds a single limit, 61 against 60 or 21 against 20, while the other seal
    // has one character. The alert can then come from that side alone.
    struct Caso {
        std::size_t manifesto, unidade;
        bool alerta;
    } casos[] = {{22, 20, false}, {60, 1, false}, {61, 1, true}, {1, 21, true}};
    for (const auto& c : casos) {
        TMDFe m;
        PreencherMDFe(m);
        m.lacres.New().nLacre = std::string(c.manifesto, '7');
        auto& u = UnidadeTransporte(m.infDoc.infMunDescarga.Items(0).infCTe.Items(0).infUnidTransp);
        u.lacUnidTransp.New().nLacre = std::string(c.unidade, '8');
        AssinaturaFicticia(m);
        TMDFeXmlWriter w(m);
        w.GerarXml();
        const std::string rotulo = std::to_string(c.manifesto) + "/" + std::to_string(c.unidade);
        // Comparing the two booleans also fails when a row within the limits raises an alert.
        EXPECT_EQ(Contem(Alertas(w), "nLacre"), c.alerta) << rotulo << "\n" << Alertas(w);
        if (!c.alerta) {
            EXPECT_EQ(Violacoes(w.Document->Xml(), "mdfe_v3.00.xsd"), "") << rotulo;
        }
    }
}

// Document counts as wide as the published schema takes them (six digits),
// beyond the 10,000 a municipality's list may reach.
TEST(MDFeXmlWriter, QuantidadesNoLimiteDoSchema) {
    struct Caso {
        int quantidade;
        bool alerta;
    } casos[] = {{10000, false}, {20000, false}, {999999, false}, {1000000, true}};
    for (const auto& c : casos) {
        for (const char* tag : {"qCTe", "qNFe", "qMDFe"}) {
            TMDFe m;
            PreencherMDFe(m);
            // The tag is copied into a std::string because == between character pointers would
            // compare addresses. The conditional below yields a reference to the chosen total, so
            // the assignment lands in the model.
            const std::string t = tag;
            (t == "qCTe" ? m.tot.qCTe : t == "qNFe" ? m.tot.qNFe : m.tot.qMDFe) = c.quantidade;
            AssinaturaFicticia(m);
            TMDFeXmlWriter w(m);
            w.GerarXml();
            const std::string rotulo = t + " " + std::to_string(c.quantidade);
            EXPECT_EQ(Contem(Alertas(w), t), c.alerta) << rotulo << "\n" << Alertas(w);
            // 1000000 has seven digits, which the schema refuses, so this row ends with its alert.
            if (c.alerta) continue;
            const std::string xml = w.Document->Xml();
            EXPECT_TRUE(Contem(xml, "<" + t + ">" + std::to_string(c.quantidade) + "</" + t + ">"))
                << rotulo;
            EXPECT_EQ(Violacoes(xml, "mdfe_v3.00.xsd"), "") << rotulo;
        }
    }
}

// Values the writer chooses by the model: issuer type, loading afterwards,
// modal and optional groups.
TEST(MDFeXmlWriter, EscolhasDoEscritor) {
    TMDFe m;
    PreencherMDFe(m);
    // One municipality receives all three kinds of document, so the tags found below show which
    // list the issuer type selects.
    auto& mun = m.infDoc.infMunDescarga.Items(0);
    mun.infNFe.New().chNFe = Chave(55, 3);
    mun.infMDFeTransp.New().chMDFe = Chave(58, 4);
    auto& cte = mun.infCTe.Items(0);
    cte.infEntregaParcial.qtdTotal = 10;
    auto& u = UnidadeTransporte(cte.infUnidTransp);
    // Zero is a value here: qtdRat is still written, as 0.00, in both units.
    u.qtdRat = 0;
    u.infUnidCarga.Items(0).qtdRat = 0;
    m.rodo.valePed.disp.New().CNPJForn = kCNPJ;  // the 1.00 position is not written in 3.00
    TMDFeXmlWriter w(m);
    w.GerarXml();
    std::string xml = w.Document->Xml();
    EXPECT_TRUE(Contem(xml, "<infCTe>"));
    EXPECT_FALSE(Contem(xml, "<infNFe>"));
    EXPECT_FALSE(Contem(xml, "infMDFeTransp"));
    EXPECT_FALSE(Contem(xml, "infEntregaParcial"));  // road, not air
    EXPECT_FALSE(Contem(xml, "<disp>"));
    EXPECT_TRUE(Contem(xml, "<qtdRat>0.00</qtdRat></infUnidCarga></infUnidTransp>"));

    // Same model and same writer: changing the issuer type alone swaps the CT-e list for the NF-e
    // list.
    m.Ide.tpEmit = TTpEmitenteMDFe::teTranspCTeGlobalizado;
    w.GerarXml();
    xml = w.Document->Xml();
    EXPECT_FALSE(Contem(xml, "<infCTe>"));
    EXPECT_TRUE(Contem(xml, "<infNFe>"));

    // With loading afterwards, the NF-e list selected a moment ago is left out too.
    m.Ide.indCarregaPosterior = TIndicador::tiSim;
    w.GerarXml();
    xml = w.Document->Xml();
    EXPECT_FALSE(Contem(xml, "<infNFe>"));

    // An empty infANTT is left out even with vouchers in the older position.
    m.rodo.infANTT.RNTRC = "";
    w.GerarXml();
    EXPECT_FALSE(Contem(w.Document->Xml(), "infANTT"));
    // One CIOT is enough to bring infANTT back. Its valePed comes out empty because the voucher in
    // rodo.valePed is not moved into it.
    m.rodo.infANTT.infCIOT.New().CIOT = "123456789012";
    w.GerarXml();
    EXPECT_TRUE(Contem(w.Document->Xml(), "</infCIOT><valePed></valePed></infANTT>"))
        << w.Document->Xml();
}

}  // namespace
}  // namespace mdfe

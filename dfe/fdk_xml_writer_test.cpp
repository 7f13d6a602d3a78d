/*
 * Pins what the writer base produces: values go through AddNode and its relatives, and the element
 * text and alert lines are compared with literals. WriterTeste and ReaderTeste fill in the pure
 * virtual methods so the two bases can be instantiated. Alerts pile up in ListaDeAlertas and
 * options stay set on the object, so the table tests make a new writer per row. The signature test
 * joins both sides, reading a signed event into a record and writing it again, and the last test
 * covers loading text into the reader.
 */
#include "dfe/fdk_xml_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "dfe/campo_valor.h"
#include "dfe/casos_cnpj_cpf_teste.h"
#include "dfe/fdk_xml_base.h"
#include "dfe/fdk_xml_reader.h"
#include "platform/util/dados_teste.h"
#include "platform/util/data_hora.h"
#include "platform/xml/c14n.h"

namespace dfe {
namespace {

using T = TFdkTipoCampo;
using platform::Currency;
using platform::EncodeDate;
using platform::EncodeDateTime;

class WriterTeste : public TFdkXmlWriter {
  public:
    // Needed only to make the class concrete; the tests call AddNode and its relatives directly.
    bool GerarXml() override { return true; }

  protected:
    // Hands out the base options unchanged, so a test that sets nothing runs with "." as decimal
    // sign, accents removed and ";" for line breaks.
    std::unique_ptr<TFdkXmlWriterOptions> CreateOptions() override {
        return std::make_unique<TFdkXmlWriterOptions>();
    }
};

class ReaderTeste : public TFdkXmlReader {
  public:
    // Parses what CarregarArquivo left in Arquivo, so loading has to come first.
    bool LerXml() override {
        Document->LoadFromXml(Arquivo);
        return true;
    }
};

// The element as text, or "-" for none.
std::string Texto(const std::unique_ptr<TFdkXmlNode>& n) {
    // An element's text begins with "<", so "-" cannot be mistaken for one.
    return n ? n->OuterXml() : "-";
}

// One AddNode call and its outcome. An xml of "-" means no element, and an empty alerta means no
// alert line at all; otherwise alerta is just the message, without the prefix and final period the
// test adds. The C++ type of valor matters, since int, double, Currency and text are separate
// cases.
struct CasoNode {
    const char* nome;
    T tipo;
    int16_t min, max, ocorrencias;
    Variant valor;
    const char* xml;
    const char* alerta;
};

// Size limits have some slack here: "a" passes a minimum of 2 while "ab" fails 3, and a decimal of
// 16 characters passes a maximum of 15 while one of 17 fails. Halves round away from zero on the
// decimal form, so 1.005 gives 1.01. Whether an optional number is present is settled before
// rounding: 0.001 with two places is written as 0.00, whereas a true zero gives no element.
const CasoNode kCasos[] = {
    {"texto opcional vazio", T::tcStr, 1, 60, 0, "", "-", ""},
    {"texto opcional em branco", T::tcStr, 1, 60, 0, "   ", "-", ""},
    {"texto obrigatorio vazio", T::tcStr, 1, 60, 1, "", "<v></v>", "Nenhum valor informado"},
    {"texto obrigatorio vazio sem minimo", T::tcStr, 0, 60, 1, "", "<v></v>", ""},
    {"texto maior que o maximo", T::tcStr, 1, 5, 1, "abcdefgh", "<v>abcdefgh</v>",
     "Tamanho maior que o máximo permitido [abcdefgh]"},
    {"um caractere nao alerta minimo", T::tcStr, 2, 5, 1, "a", "<v>a</v>", ""},
    {"dois caracteres alertam minimo", T::tcStr, 3, 5, 1, "ab", "<v>ab</v>",
     "Tamanho menor que o mínimo permitido [ab]"},
    {"texto filtrado", T::tcStr, 1, 60, 1, " Ação  & x\r\ny ", "<v>Acao &amp; x;y</v>", ""},
    {"inteiro zero obrigatorio", T::tcInt, 2, 2, 1, 0, "<v>00</v>", ""},
    {"inteiro zero opcional", T::tcInt, 2, 2, 0, 0, "-", ""},
    {"inteiro de texto", T::tcInt, 1, 9, 1, " 42 ", "<v>42</v>", ""},
    {"inteiro que nao eh inteiro", T::tcInt, 1, 9, 1, 4.5, "<v>0</v>", ""},
    {"decimal dez", T::tcDe2, 1, 15, 1, 10, "<v>10.00</v>", ""},
    {"decimal dez e meio", T::tcDe2, 1, 15, 1, 10.5, "<v>10.50</v>", ""},
    {"decimal de 16 caracteres no maximo 15", T::tcDe2, 1, 15, 1, 1234567890123.45,
     "<v>1234567890123.45</v>", ""},
    {"decimal de 17 caracteres", T::tcDe2, 1, 15, 1, 12345678901234.5, "<v>12345678901234.50</v>",
     "Tamanho maior que o máximo permitido [12345678901234,5]"},
    {"decimal que nao eh numero obrigatorio", T::tcDe2, 1, 15, 1, "x", "<v>0.00</v>", ""},
    {"decimal que nao eh numero opcional", T::tcDe2, 1, 15, 0, "x", "-", ""},
    {"decimal zero opcional", T::tcDe4, 1, 15, 0, Currency(), "-", ""},
    {"currency quatro casas", T::tcDe4, 1, 15, 1, Currency::DeBruto(12345), "<v>1.2345</v>", ""},
    {"currency arredonda", T::tcDe3, 1, 15, 1, Currency::DeBruto(12345), "<v>1.235</v>",
     "Numero máximo de casas decimais permitidas 3"},
    {"currency com zeros alem das casas", T::tcDe2, 1, 15, 1, Currency::DeBruto(12300),
     "<v>1.23</v>", ""},
    {"double com casas demais", T::tcDe2, 1, 15, 1, 1.005, "<v>1.01</v>",
     "Numero máximo de casas decimais permitidas 2"},
    {"texto com casas demais", T::tcDe2, 1, 15, 1, "2,125", "<v>2.13</v>",
     "Numero máximo de casas decimais permitidas 2"},
    {"casas demais num opcional zero", T::tcDe2, 1, 15, 0, 0.001, "<v>0.00</v>",
     "Numero máximo de casas decimais permitidas 2"},
    {"decimal de dez casas", T::tcDe10, 1, 15, 1, 0.1 + 0.2, "<v>0.3000000000</v>", ""},
    // 99999.99 is 99999.990000000005 in binary: its sixteenth digit is no decimal.
    {"double de oito algarismos sem casas demais", T::tcDe2, 1, 15, 1, 99999.99, "<v>99999.99</v>",
     ""},
    {"soma com ruido binario", T::tcDe2, 1, 15, 1, 0.1 + 0.2, "<v>0.30</v>", ""},
    {"expoente negativo de um algarismo", T::tcDe4, 1, 15, 1, 0.1, "<v>0.1000</v>", ""},
    {"expoente negativo com casas demais", T::tcDe4, 1, 15, 1, 0.00001, "<v>0.0000</v>",
     "Numero máximo de casas decimais permitidas 4"},
    {"especial", T::tcEsp, 1, 14, 1, "12.3", "<v>12.3</v>", "Conteúdo inválido"},
    {"data", T::tcDat, 10, 10, 1, EncodeDate(2024, 3, 5), "<v>2024-03-05</v>", ""},
    {"data vazia", T::tcDat, 10, 10, 1, 0.0, "<v></v>", "Nenhum valor informado"},
    {"data que nao eh data", T::tcDat, 10, 10, 0, "ontem", "-", ""},
    {"data e hora", T::tcDatHor, 19, 19, 1, EncodeDateTime(2024, 3, 5, 14, 7, 9),
     "<v>2024-03-05T14:07:09</v>", ""},
    {"vencimento", T::tcDatVcto, 10, 10, 1, EncodeDate(2024, 3, 5), "<v>05/03/2024</v>", ""},
    {"hora", T::tcHor, 8, 8, 1, EncodeDateTime(2024, 3, 5, 14, 7, 9), "<v>14:07:09</v>", ""},
    {"booleano", T::tcBool, 4, 5, 1, false, "<v>false</v>", ""},
    {"sem forma de texto", T::tcBoolStr, 0, 5, 0, true, "<v></v>", ""},
    {"de1 sem forma de texto", T::tcDe1, 0, 5, 0, 1.5, "<v></v>", ""},
    {"de7 com sete casas", T::tcDe7, 1, 15, 1, 1.5, "<v>1.5000000</v>", ""},
    {"ocorrencia negativa", T::tcStr, 1, 5, -1, "x", "-", ""},
};

TEST(FdkXmlWriter, TabelaDeAddNode) {
    for (const auto& c : kCasos) {
        WriterTeste w;
        // The blanks around the ID and the tag are deliberate: the expected element and alert hold
        // "B02" and "v", so both must be trimmed.
        auto n = w.AddNode(c.tipo, " B02 ", " v ", c.min, c.max, c.ocorrencias, c.valor, "Valor");
        EXPECT_EQ(Texto(n), c.xml) << c.nome;
        if (*c.alerta) {
            // Fatal on purpose, because the next check indexes the list; a failure here also ends
            // the remaining rows.
            ASSERT_EQ(w.ListaDeAlertas.size(), 1u) << c.nome;
            EXPECT_EQ(w.ListaDeAlertas[0],
                      std::string("TAG:%TAGNIVEL% ID:B02/v(Valor) - ") + c.alerta + ".")
                << c.nome;
        } else {
            // The message reads element 0 only when the check fails, and then the list is not
            // empty.
            EXPECT_TRUE(w.ListaDeAlertas.empty()) << c.nome << ": " << w.ListaDeAlertas[0];
        }
    }
}

// The decimals alert stands beside the size alert, never in its place.
TEST(FdkXmlWriter, CasasDecimaisAlemDoTamanho) {
    WriterTeste w;
    // The element holds the rounded 12345.68, while the size alert quotes the value as given, with
    // a comma. The order of the two lines is part of the expectation, and an omitted description
    // leaves "()".
    EXPECT_EQ(Texto(w.AddNode(T::tcDe2, "W16", "vNF", 1, 5, 1, 12345.678)), "<vNF>12345.68</vNF>");
    EXPECT_EQ(w.ListaDeAlertas,
              (std::vector<std::string>{
                  "TAG:%TAGNIVEL% ID:W16/vNF() - Tamanho maior que o máximo permitido [12345,678].",
                  "TAG:%TAGNIVEL% ID:W16/vNF() - Numero máximo de casas decimais permitidas 2."}));
}

// Values read from a document's text are counted on their shortest decimal form:
// the binary rounding of an ordinary price is no extra decimal.
TEST(FdkXmlWriter, CasasDecimaisDeValoresComuns) {
    // escala has to be ten to the power of casas, as ultimo / escala gives the highest price
    // tried: 999.99 for two places and 9.9999 for four.
    struct Faixa {
        int casas;
        int ultimo;
        double escala;
    };
    for (const Faixa f : {Faixa{2, 99999, 100.0}, Faixa{4, 99999, 10000.0}}) {
        int alertas = 0;
        for (int i = 1; i <= f.ultimo; ++i) {
            char texto[32];
            // Going through text yields the double a parser would get from the written price; i =
            // 1234 with two places becomes "12.34".
            std::snprintf(texto, sizeof texto, "%.*f", f.casas, i / f.escala);
            if (campo::DecimaisAlemDe(Variant(std::strtod(texto, nullptr)), f.casas)) {
                // Prints three failures at the most, but the counter goes on, so the total checked
                // after the loop is complete.
                if (alertas++ < 3) ADD_FAILURE() << texto << " alerta com " << f.casas << " casas";
            }
        }
        EXPECT_EQ(alertas, 0) << f.casas << " casas";
    }
    WriterTeste w;
    // The same kind of prices through AddNode itself; one writer gathers the alerts of all three.
    for (double v : {84.90, 8.63, 87.29}) w.AddNode(T::tcDe2, "I10", "vUnCom", 1, 21, 1, v);
    EXPECT_TRUE(w.ListaDeAlertas.empty()) << w.ListaDeAlertas[0];
    // A real excess still shows, however small.
    for (auto [v, casas] :
         {std::pair{84.905, 2}, {8.6301, 2}, {0.00005, 4}, {9.99991, 4}, {123456789.125, 2}})
        EXPECT_TRUE(campo::DecimaisAlemDe(Variant(v), casas)) << v;
}

// Whatever the text options say, no control character reaches the document
// (the accent filter already turns them into blanks; without it they go).
TEST(FdkXmlWriter, SemCaracteresDeControle) {
    // The literal is split because a hex escape takes in each hex digit that follows: "\x01b"
    // would be a single escape. The bytes C2 85 are the UTF-8 form of the control character
    // U+0085.
    const std::string sujo =
        "a\x01"
        "b\x1F\tc\x7F\xC2\x85"
        "d";
    // The fourth AddNode flag, ParseTextoXML, is varied together with the accent option, giving
    // four combinations.
    for (bool acentos : {true, false})
        for (bool filtrar : {true, false}) {
            WriterTeste w;
            w.Opcoes().RetirarAcentos = acentos;
            const std::string xml =
                Texto(w.AddNode(T::tcStr, "A", "v", 1, 60, 1, sujo, "", filtrar));
            for (size_t i = 0; i < xml.size(); ++i) {
                const auto c = static_cast<unsigned char>(xml[i]);
                EXPECT_TRUE(c >= 0x20 && c != 0x7F) << acentos << filtrar << " " << xml;
                // In UTF-8, C2 followed by 80 to 9F is a control character; from A0 on it is a
                // printable one, hence the limit of 9F.
                if (c == 0xC2 && i + 1 < xml.size()) {
                    EXPECT_GT(static_cast<unsigned char>(xml[i + 1]), 0x9F) << xml;
                }
            }
            // The tab turns into a blank and the other control characters vanish, leaving "ab cd".
            // With the accent filter on, the exact text is not pinned.
            if (!acentos) {
                EXPECT_EQ(xml, "<v>ab cd</v>") << filtrar;
            }
        }
    WriterTeste w;
    w.Opcoes().RetirarAcentos = false;
    // Accented letters are multi-byte too, and must survive when only the control character is
    // removed.
    EXPECT_EQ(Texto(w.AddNode(T::tcStr, "A", "v", 1, 60, 1, "Ação\x02")), "<v>Ação</v>");
}

TEST(FdkXmlWriter, OpcoesPrefixoEAtributo) {
    // This writer is shared down to the prefix checks, so each option set stays in force for the
    // calls after it, and the final check of an empty alert list covers them all.
    WriterTeste w;
    w.Opcoes().SuprimirDecimais = true;
    w.Opcoes().DecimalChar = ',';
    // The maximum of 2 fits "10" exactly. The next call shows that only a whole number loses its
    // decimals, as 10.5 keeps both places.
    EXPECT_EQ(Texto(w.AddNode(T::tcDe2, "A", "v", 1, 2, 1, 10)), "<v>10</v>");
    EXPECT_EQ(Texto(w.AddNode(T::tcDe2, "A", "v", 1, 15, 1, 10.5)), "<v>10,50</v>");
    w.Opcoes().RetirarAcentos = false;
    w.Opcoes().QuebraLinha = " | ";
    EXPECT_EQ(Texto(w.AddNode(T::tcStr, "A", "v", 1, 60, 1, "Ação\nfim")), "<v>Ação | fim</v>");
    // With ParseTextoXML off the double blank stays, yet "&" is still escaped; a CDATA section, in
    // the next call, goes out as it is.
    EXPECT_EQ(Texto(w.AddNode(T::tcStr, "A", "v", 1, 60, 1, "a  &b", "", false)),
              "<v>a  &amp;b</v>");
    EXPECT_EQ(Texto(w.AddNode(T::tcStr, "A", "v", 1, 60, 1, "<![CDATA[<x>]]>", "", false)),
              "<v><![CDATA[<x>]]></v>");
    // The attribute text is split at "=" and both halves are trimmed.
    EXPECT_EQ(Texto(w.AddNode(T::tcStr, "H02", "det", 1, 60, 1, "x", "", true, " nItem = 1 ")),
              "<det nItem=\"1\">x</det>");
    // From here on the prefix applies to direct CreateElement calls and to the elements AddNode
    // makes.
    w.PrefixoPadrao = "nfe";
    EXPECT_EQ(w.CreateElement("infNFe")->Name(), "nfe:infNFe");
    EXPECT_EQ(Texto(w.AddNode(T::tcStr, "A", "v", 0, 60, 1, "")), "<nfe:v></nfe:v>");
    EXPECT_TRUE(w.ListaDeAlertas.empty());

    WriterTeste so;
    so.Opcoes().SomenteValidar = true;
    // A required empty value would otherwise give "<v></v>"; when only validating, the element is
    // withheld but its alert is still recorded.
    EXPECT_EQ(so.AddNode(T::tcStr, "A", "v", 1, 60, 1, ""), nullptr);
    EXPECT_EQ(so.ListaDeAlertas.size(), 1u);
}

TEST(FdkXmlWriter, CnpjOuCpf) {
    for (const auto& c : teste::CasosCNPJCPF()) {
        WriterTeste w;
        // An empty xml in the shared cases means no element, which Texto spells "-".
        EXPECT_EQ(Texto(w.AddNodeCNPJCPF("C1", "C2", c.numero, c.obrigatorio, c.preenche)),
                  *c.xml ? c.xml : "-")
            << c.numero;
        EXPECT_EQ(w.ListaDeAlertas, teste::AlertasCom("TAG:%TAGNIVEL% ID:", c)) << c.numero;
    }
    {
        // Letters count in the alphanumeric CNPJ, here and nowhere in the generator.
        WriterTeste w;
        // Punctuation is dropped and letters are kept, leaving 14 characters, so the CNPJ tag is
        // chosen.
        EXPECT_EQ(Texto(w.AddNodeCNPJCPF("C1", "C2", "12.ABC.345/01DE-35")),
                  "<CNPJ>12ABC34501DE35</CNPJ>");
        EXPECT_TRUE(w.ListaDeAlertas.empty());
    }
    WriterTeste w;
    // For a country other than 1058 the number is discarded, and the empty required element raises
    // no alert.
    EXPECT_EQ(Texto(w.AddNodeCNPJ("E02", "11.222.333/0001-81", 1600, true)), "<CNPJ></CNPJ>");
    EXPECT_EQ(Texto(w.AddNodeCNPJ("E02", "11.222.333/0001-81", 1058, true)),
              "<CNPJ>11222333000181</CNPJ>");
    EXPECT_TRUE(w.ListaDeAlertas.empty());
    // Only the last check digit differs from the valid number above: the element is written all
    // the same, and the alert reports it.
    EXPECT_EQ(Texto(w.AddNodeCNPJ("E02", "11222333000180", 1058, true)),
              "<CNPJ>11222333000180</CNPJ>");
    EXPECT_EQ(w.ListaDeAlertas, std::vector<std::string>{
                                    "TAG:%TAGNIVEL% ID:E02/CNPJ(CNPJ(MF)) - Conteúdo inválido."});
}

TEST(FdkXmlWriter, DocumentoSemDeclaracaoNemTagsCurtas) {
    WriterTeste w;
    // The document takes ownership of the root; raiz is a plain pointer into it and is valid while
    // w lives.
    TFdkXmlNode* raiz = w.Document->SetRootElement(
        w.CreateElement("consStatServ", "http://www.portalfiscal.inf.br/nfe"));
    raiz->SetAttribute("versao", "4.00");
    raiz->AppendChild(w.AddNode(T::tcStr, "A", "tpAmb", 1, 1, 1, "2"));
    raiz->AppendChild(w.AddNode(T::tcStr, "A", "xObs", 0, 1, 1, ""));
    // AddNode returns no element for this optional empty value, and AppendChild accepts that
    // without adding anything, so callers need no test of their own.
    raiz->AppendChild(w.AddNode(T::tcStr, "A", "xOpc", 0, 1, 0, ""));
    EXPECT_EQ(w.Document->Xml(),
              "<consStatServ xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">"
              "<tpAmb>2</tpAmb><xObs></xObs></consStatServ>");
    EXPECT_EQ(w.ObterNomeArquivo(), "");
}

// The DOM signature of the writer base is canonically the element of a real
// signed event, once the record is read from it.
TEST(FdkXmlWriter, GerarSignatureEquivaleAAssinaturaReal) {
    ReaderTeste r;
    ASSERT_TRUE(
        r.CarregarArquivo(platform::teste::CaminhoDados("assinados/envEvento_cancelamento.xml")));
    ASSERT_TRUE(r.LerXml());
    TFdkXmlNode* evento =
        r.Document->Root()->Childrens().FindAnyNs("envEvento")->Childrens().FindAnyNs("evento");
    // Points into the document of r, so r must stay alive until the comparison below.
    TFdkXmlNode* original = evento->Childrens().FindAnyNs("Signature");
    TSignature s;
    LerSignature(original, s);

    WriterTeste w;
    w.PrefixoPadrao = "nfe";  // not used for the signature
    // Made by the document and not by the writer, whose CreateElement would name it "nfe:r". The
    // root gives the unattached signature a tree to sit in while it is canonicalised.
    TFdkXmlNode* r2 = w.Document->SetRootElement(w.Document->CreateElement("r"));
    TFdkXmlNode* gerada = r2->AppendChild(w.GerarSignature(s));
    EXPECT_EQ(platform::xml::Canonizar(gerada->XmlNode()),
              platform::xml::Canonizar(original->XmlNode()));

    TSignature vazia;
    // An empty record still yields the whole tree, with empty elements and URI; whether to write a
    // signature is a separate question, answered by DeveGerarAssinatura.
    std::string xml = w.GerarSignature(vazia)->OuterXml();
    EXPECT_NE(xml.find("<DigestValue></DigestValue>"), std::string::npos);
    EXPECT_NE(xml.find("<Reference URI=\"\">"), std::string::npos);
}

TEST(FdkXmlReader, CarregaLinhasEObtemConteudo) {
    std::string arq = testing::TempDir() + "h2_leitura.xml";
    {
        // The inner scope closes the file before it is read, and binary mode keeps the mixed line
        // ends exactly as written.
        std::ofstream f(arq, std::ios::binary);
        f << "\xEF\xBB\xBF<r>\n<CPF>12345678909</CPF>\r\n<v>1,5</v></r>";
    }
    ReaderTeste r;
    ASSERT_TRUE(r.CarregarArquivo(arq));
    // The byte order mark is gone, both kinds of line end became CR LF, and the last line gained
    // one.
    EXPECT_EQ(r.Arquivo, "<r>\r\n<CPF>12345678909</CPF>\r\n<v>1,5</v></r>\r\n");
    ASSERT_TRUE(r.LerXml());
    EXPECT_EQ(r.ObterCNPJCPF(r.Document->Root()), "12345678909");
    EXPECT_DOUBLE_EQ(
        r.ObterConteudo(r.Document->Root()->Childrens().Find("v"), T::tcDe2).AsDouble(), 1.5);
    std::istringstream s("xx<a/>");
    // Consumes one "x" to show that loading starts at the stream's current position. Unlike the
    // file load, no line end is added, and the earlier content of Arquivo is replaced.
    s.get();
    ASSERT_TRUE(r.CarregarArquivo(s));
    EXPECT_EQ(r.Arquivo, "x<a/>");
    // A file that cannot be opened throws; it does not return false.
    EXPECT_THROW(r.CarregarArquivo(arq + ".nao"), std::runtime_error);
    std::filesystem::remove(arq);
}

}  // namespace
}  // namespace dfe

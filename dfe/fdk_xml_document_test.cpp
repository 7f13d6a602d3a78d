/*
 * Exercises the XML document model and the typed reading helpers built on top of it. Cases build a
 * tree in code or with LoadFromXml, then compare the serialized text exactly, so a change in
 * escaping, empty-element form or namespace output fails a test. The FdkXmlBase cases parse a
 * small document, pick elements by name and check the value ObterConteudoTag gives for a field
 * type, including missing and blank elements. Error messages compared in full are part of the
 * contract. The last case joins both halves by reading a signature from a sample file and writing
 * it back.
 */
#include "dfe/fdk_xml_document.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "dfe/fdk_xml_base.h"
#include "dfe/leitor.h"
#include "platform/util/dados_teste.h"
#include "platform/util/data_hora.h"
#include "platform/xml/c14n.h"

namespace dfe {
namespace {

using T = TFdkTipoCampo;
using platform::EncodeDate;
using platform::EncodeDateTime;

std::string Amostra(const std::string& relativo) {
    return platform::teste::LerDados(relativo);
}

// The same pair the TFdkXmlWriter constructor sets: no XML declaration, and empty elements written
// as a start and an end tag. Expected strings below depend on both.
const TSaveOptions kOpcoesWriter{SaveOption::xmlSaveNoDecl, SaveOption::xmlSaveNoEmpty};

TEST(FdkXmlDocument, SerializaComAsOpcoesDoWriterEAsPadrao) {
    TFdkXmlDocument d("consStatServ", "http://www.portalfiscal.inf.br/nfe");
    // The sums are pinned as numbers: a new document starts at 33 and the writer's pair gives 6,
    // so neither the default nor the bit values can drift unnoticed.
    EXPECT_EQ(d.SaveOptions.Soma(), 33u);
    d.SaveOptions = kOpcoesWriter;
    EXPECT_EQ(d.SaveOptions.Soma(), 6u);
    EXPECT_EQ(d.Xml(),
              "<consStatServ xmlns=\"http://www.portalfiscal.inf.br/nfe\"></consStatServ>");
    // Children added without a namespace print no declaration of their own, so a parser reading
    // this text puts them in the root's default namespace.
    d.Root()->AddChild("tpAmb")->SetContent("2");
    d.Root()->AddChild("xServ");
    EXPECT_EQ(d.Xml(),
              "<consStatServ "
              "xmlns=\"http://www.portalfiscal.inf.br/nfe\"><tpAmb>2</tpAmb><xServ></xServ></"
              "consStatServ>");
    // The tree is unchanged; new options alone add the declaration, two-space indentation, the
    // short form <xServ/> and a final line break.
    d.SaveOptions = TSaveOptions{SaveOption::xmlSaveFormat, SaveOption::xmlSaveAsXml};
    EXPECT_EQ(d.Xml(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<consStatServ xmlns=\"http://www.portalfiscal.inf.br/nfe\">\n"
              "  <tpAmb>2</tpAmb>\n  <xServ/>\n</consStatServ>\n");
    std::ostringstream s;
    d.SaveToStream(s);
    EXPECT_EQ(s.str(), d.Xml());
}

TEST(FdkXmlDocument, ConteudoCDataEEscapes) {
    TFdkXmlDocument d("r");
    d.SaveOptions = kOpcoesWriter;
    TFdkXmlNode* a = d.Root()->AddChild("a");
    // Text that is exactly one CDATA section becomes a CDATA node, and Content() returns what is
    // between the markers.
    a->SetContent("<![CDATA[abc]]>");
    ASSERT_EQ(a->Childrens().Count(), 1u);
    EXPECT_EQ(a->Childrens().Items(0)->NodeType(), TFdkXmlNodeType::ntCData);
    EXPECT_EQ(a->Content(), "abc");
    TFdkXmlNode* b = d.Root()->AddChild("b");
    b->SetContent("x & y");
    // A second SetContent appends to the text already there instead of replacing it: "x & y"
    // followed by " <z>" reads "x & y <z>".
    b->SetContent(" <z>");
    EXPECT_EQ(b->Content(), "x & y <z>");
    EXPECT_EQ(d.Xml(), "<r><a><![CDATA[abc]]></a><b>x &amp; y &lt;z&gt;</b></r>");
    // InnerXml gives the children's markup without the element's own tags, OuterXml includes them;
    // both carry the same escapes as the full document.
    EXPECT_EQ(d.Root()->InnerXml(), "<a><![CDATA[abc]]></a><b>x &amp; y &lt;z&gt;</b>");
    EXPECT_EQ(b->OuterXml(), "<b>x &amp; y &lt;z&gt;</b>");
}

TEST(FdkXmlDocument, MarcaDeCDataNoMeioDoTextoEhTexto) {
    // Only a whole section is CDATA; any other text keeps every character.
    struct Caso {
        std::string valor, xml;
    };
    // The third value has an earlier "]]>" inside and the fourth a trailing space, so neither is
    // one whole section and both are escaped. The last shows that an empty section still counts as
    // CDATA.
    const Caso casos[] = {
        {"antes <![CDATA[meio]]> depois", "<a>antes &lt;![CDATA[meio]]&gt; depois</a>"},
        {"<![CDATA[sem fim", "<a>&lt;![CDATA[sem fim</a>"},
        {"<![CDATA[a]]>b]]>", "<a>&lt;![CDATA[a]]&gt;b]]&gt;</a>"},
        {"<![CDATA[a]]> ", "<a>&lt;![CDATA[a]]&gt; </a>"},
        {"<![CDATA[]]>", "<a><![CDATA[]]></a>"},
    };
    for (const Caso& c : casos) {
        TFdkXmlDocument d("a");
        d.SaveOptions = kOpcoesWriter;
        d.Root()->SetContent(c.valor);
        EXPECT_EQ(d.Xml(), c.xml) << c.valor;
        TFdkXmlDocument lido;
        lido.LoadFromXml(d.Xml());
        // Escaped cases must read back as the exact input. The true CDATA case has no "&lt;" and
        // is left out, because its markers are not part of its content.
        if (c.xml.find("&lt;") != std::string::npos) {
            EXPECT_EQ(lido.Root()->Content(), c.valor);
        }
    }
}

TEST(FdkXmlDocument, BuscasPorNomeExatoEPorNomeLocal) {
    TFdkXmlDocument d;
    d.LoadFromXml(
        "<r "
        "xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><a>1</a><ds:Signature/><a>2</a><b/></r>");
    // Find compares the name as written, prefix included, while the AnyNs variants look at the
    // local part. Both reach the same node object, not copies, and matching is case-sensitive: "A"
    // finds none of the "a" elements.
    const TFdkXMLNodeList& filhos = d.Root()->Childrens();
    EXPECT_EQ(filhos.Find("Signature"), nullptr);
    ASSERT_NE(filhos.FindAnyNs("Signature"), nullptr);
    EXPECT_EQ(filhos.FindAnyNs("Signature")->Name(), "ds:Signature");
    EXPECT_EQ(filhos.FindAnyNs("Signature")->LocalName(), "Signature");
    EXPECT_EQ(filhos.Find("ds:Signature"), filhos.FindAnyNs("Signature"));
    EXPECT_EQ(filhos.FindAll("a").size(), 2u);
    EXPECT_EQ(filhos.FindAll("A").size(), 0u);
    EXPECT_EQ(filhos.FindAllAnyNs("Signature").size(), 1u);
    // A prefixed name made through the model behaves the same.
    TFdkXmlDocument e("r");
    // The document e declares no "ds" prefix, yet the lookup still tells the prefix from the local
    // name.
    e.Root()->AddChild("ds:Signature");
    EXPECT_EQ(e.Root()->Childrens().Find("Signature"), nullptr);
    EXPECT_NE(e.Root()->Childrens().FindAnyNs("Signature"), nullptr);
}

TEST(FdkXmlDocument, EnumeradoresVoltamAoComeco) {
    TFdkXmlDocument d;
    d.LoadFromXml("<r a=\"1\" xmlns:x=\"urn:x\"><f1/><f2/></r>");
    TFdkXmlNode* r = d.Root();
    TFdkXmlNode* n = nullptr;
    EXPECT_TRUE(r->GetNextChild(n));
    EXPECT_EQ(n->Name(), "f1");
    EXPECT_TRUE(r->GetNextChild(n));
    EXPECT_EQ(n->Name(), "f2");
    // Past the last child the call returns false and sets the pointer to null; the call after that
    // starts again at f1, so the same loop can be run twice on a node.
    EXPECT_FALSE(r->GetNextChild(n));
    EXPECT_EQ(n, nullptr);
    EXPECT_TRUE(r->GetNextChild(n));
    EXPECT_EQ(n->Name(), "f1");
    TFdkXmlAttribute* a = nullptr;
    EXPECT_TRUE(r->GetNextAttribute(a));
    EXPECT_EQ(a->Content(), "1");
    // The root has a="1" and xmlns:x, but the attribute walk ends after one item: namespace
    // declarations are reached through GetNextNamespace instead.
    EXPECT_FALSE(r->GetNextAttribute(a));
    TFdkXmlNamespace* ns = nullptr;
    EXPECT_TRUE(r->GetNextNamespace(ns));
    EXPECT_EQ(ns->Prefixo(), "x");
    EXPECT_EQ(ns->Content(), "urn:x");
}

TEST(FdkXmlDocument, ListasAtributosENamespaces) {
    TFdkXmlDocument d("r");
    d.SaveOptions = kOpcoesWriter;
    TFdkXmlNode* r = d.Root();
    r->SetAttribute("versao", "1.00");
    // Setting an existing attribute replaces its value, unlike SetContent on an element, so the
    // count stays at 1.
    r->SetAttribute("versao", "4.00");
    EXPECT_EQ(r->Attributes().Count(), 1u);
    EXPECT_EQ(r->Attributes().Items("versao")->Content(), "4.00");
    EXPECT_EQ(r->Attributes().Items("nada"), nullptr);
    // Items returns the live attribute, so renaming it changes the document; an unknown name gives
    // null rather than an exception.
    r->Attributes().Items("versao")->SetName("v");
    EXPECT_EQ(d.Xml(), "<r v=\"4.00\"></r>");
    EXPECT_THROW(r->Attributes().Items("v")->SetName(""), EFdkXmlException);
    r->Attributes().Remove(r->Attributes().Items("v"));
    // Adding a prefixed namespace to an element that has none also moves the element into it: r
    // becomes p:r. The children added afterwards do not take the prefix, as the output with <y>
    // further down shows.
    r->Namespaces().Add("urn:p", "p");
    EXPECT_EQ(d.Xml(), "<p:r xmlns:p=\"urn:p\"></p:r>");

    TFdkXmlNode* c = r->AddChild("c");
    TFdkXmlNode* outro = r->AddChild("x");
    r->Childrens().Remove(c);
    EXPECT_EQ(r->Childrens().Count(), 1u);
    try {
        // Removing a node that has already left the list must throw and leave the remaining
        // entries as they were.
        r->Childrens().Remove(c);
        FAIL();
    } catch (const EFdkXmlException& e) {
        EXPECT_STREQ(e.what(), "Item não se encontra na lista.");
    }
    EXPECT_EQ(r->Childrens().Items(0), outro);
    try {
        outro->SetName("");
        FAIL();
    } catch (const EFdkXmlException& e) {
        EXPECT_STREQ(e.what(), "O nome do nó não pode ser vazio.");
    }
    try {
        // A namespace made of blanks is refused just like an empty one.
        outro->SetNamespace("  ");
        FAIL();
    } catch (const EFdkXmlException& e) {
        EXPECT_STREQ(e.what(), "Erro Namespace não pode ser vazio ou nulo");
    }
    outro->SetName("y");
    // The fragment may have several top-level elements. They are appended in order, the loose text
    // between them is dropped, and an empty fragment adds nothing.
    outro->ImportXml("<m>1</m>texto<n a=\"2\"/>");
    outro->ImportXml("");
    EXPECT_EQ(d.Xml(), "<p:r xmlns:p=\"urn:p\"><y><m>1</m><n a=\"2\"></n></y></p:r>");
    EXPECT_EQ(outro->Childrens().Count(), 2u);
    EXPECT_THROW(outro->ImportXml("<m>"), EFdkXmlException);
}

TEST(FdkXmlDocument, ElementoAvulsoERaiz) {
    TFdkXmlDocument d;
    EXPECT_EQ(d.Root(), nullptr);
    {
        auto perdido = d.CreateElement("perdido");  // never appended: freed with its owner
        perdido->AddChild("f");
    }
    // A subtree can be filled while it is still detached. SetRootElement takes ownership and
    // returns the plain pointer that Root() gives from then on.
    auto raiz = d.CreateElement("raiz", "urn:a");
    raiz->AddChild("f")->SetContent("1");
    TFdkXmlNode* r = d.SetRootElement(std::move(raiz));
    EXPECT_EQ(d.Root(), r);
    d.SaveOptions = kOpcoesWriter;
    EXPECT_EQ(d.Xml(), "<raiz xmlns=\"urn:a\"><f>1</f></raiz>");
    // A second root replaces the first with its whole subtree, so nothing of "raiz" is printed any
    // more.
    d.SetRootElement(d.CreateElement("outra"));
    EXPECT_EQ(d.Xml(), "<outra></outra>");
    // A node of another document comes in as a copy.
    TFdkXmlDocument e("e");
    e.Root()->AppendChild(d.CreateElement("de_d"));
    e.SaveOptions = kOpcoesWriter;
    EXPECT_EQ(e.Xml(), "<e><de_d></de_d></e>");
    d.Clear();
    EXPECT_EQ(d.Root(), nullptr);
    // Appending null is accepted and answered with null, so the result of a field builder that
    // produced no element can be passed on unchecked.
    EXPECT_EQ(e.Root()->AppendChild(nullptr), nullptr);
}

TEST(FdkXmlDocument, TextoInvalidoOuHostilMantemAArvore) {
    TFdkXmlDocument d;
    d.LoadFromXml("<a><b>1</b></a>");
    // The first text is not well formed, the second defines an entity from an external file and
    // the third nests entities inside others. All three must be refused with EFdkXmlException and
    // a non-empty message.
    const char* ruins[] = {
        "<a><b></a>",
        "<!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><a>&x;</a>",
        "<!DOCTYPE a [<!ENTITY l \"lol\"><!ENTITY l2 \"&l;&l;&l;&l;&l;&l;&l;&l;\">]><a>&l2;</a>",
    };
    for (const char* ruim : ruins) {
        try {
            d.LoadFromXml(ruim);
            ADD_FAILURE() << ruim;
        } catch (const EFdkXmlException& e) {
            EXPECT_STRNE(e.what(), "");
        }
        // A failed load must not disturb the tree loaded before it: b still reads 1 after each
        // refusal.
        ASSERT_NE(d.Root(), nullptr);
        EXPECT_EQ(d.Root()->Childrens().Find("b")->Content(), "1");
    }
    std::istringstream s("<c>2</c>");
    // After the failures the same document still accepts a good text, which now replaces the old
    // tree.
    d.LoadFromStream(s);
    EXPECT_EQ(d.Root()->Name(), "c");
    EXPECT_EQ(d.Root()->AsInteger(), 2);
}

TEST(FdkXmlBase, LeiturasTipadasPresenteVaziaEAusente) {
    TFdkXmlDocument d;
    d.LoadFromXml(
        "<r><int>-12</int><vazio/><brancos>   </brancos><de2>1.234,56</de2><letras>abc</letras>"
        "<dh>2024-05-06T10:20:30-03:00</dh><dhfrac>2024-05-06T10:20:30.123Z</"
        "dhfrac><zero>0000-01-01</zero>"
        "<ym>202405</ym><ymd>20240506</ymd><dhcfe>20240506102030</dhcfe><venc>06/05/2024</venc>"
        "<usa>05/06/2024</usa><hor>10:20:xx</hor><horcfe>102030</horcfe><bol>06052024</bol>"
        "<b1>TRUE</b1><b2>1</b2><s> texto </s><int64>12345678901</int64></r>");
    const TFdkXMLNodeList& f = d.Root()->Childrens();
    // Find returns null for "ausente", so the same call also covers an element that is missing.
    auto ler = [&](const char* nome, T tipo) { return ObterConteudoTag(f.Find(nome), tipo); };
    // Expected values are doubles so that numbers, dates and times share one table. Missing, blank
    // and non-numeric text reads as 0 here, the thousands dot is dropped in "1.234,56", and tcInt
    // reads "-12" as 12.
    struct Caso {
        const char* nome;
        T tipo;
        // For dates, the offset and the fraction of a second are ignored, tcDat keeps the time
        // when the text has one, and "202405" becomes the first of the month. "06/05/2024" under
        // tcDatVcto and "05/06/2024" under tcDatUSA are the same day, as one puts the day first
        // and the other the month. Unreadable seconds in "10:20:xx" count as 0.
        double esperado;
    } casos[] = {
        {"int", T::tcInt, 12},
        {"int64", T::tcInt64, 12345678901.0},
        {"vazio", T::tcInt, 0},
        {"ausente", T::tcInt, 0},
        {"de2", T::tcDe2, 1234.56},
        {"letras", T::tcDe2, 0},
        {"brancos", T::tcDe2, 0},
        {"ausente", T::tcDe4, 0},
        {"dh", T::tcDatHor, EncodeDateTime(2024, 5, 6, 10, 20, 30)},
        {"dhfrac", T::tcDatHor, EncodeDateTime(2024, 5, 6, 10, 20, 30)},
        {"dh", T::tcDat, EncodeDateTime(2024, 5, 6, 10, 20, 30)},
        {"zero", T::tcDat, 0},
        {"vazio", T::tcDat, 0},
        {"letras", T::tcDat, 0},
        {"ym", T::tcDat, EncodeDate(2024, 5, 1)},
        {"ymd", T::tcDatCFe, EncodeDate(2024, 5, 6)},
        {"dhcfe", T::tcDatHorCFe, EncodeDateTime(2024, 5, 6, 10, 20, 30)},
        {"venc", T::tcDatVcto, EncodeDate(2024, 5, 6)},
        {"usa", T::tcDatUSA, EncodeDate(2024, 5, 6)},
        {"hor", T::tcHor, platform::EncodeTime(10, 20, 0)},
        {"horcfe", T::tcHorCFe, platform::EncodeTime(10, 20, 30)},
        {"bol", T::tcDatBol, EncodeDate(2024, 5, 6)},
    };
    for (const auto& c : casos)
        EXPECT_NEAR(ler(c.nome, c.tipo).AsDouble(), c.esperado, 1e-6) << c.nome;
    EXPECT_EQ(ler("ausente", T::tcStr).AsString(), "");
    EXPECT_EQ(ler("s", T::tcStr).AsString(), "texto");
    EXPECT_EQ(ler("vazio", T::tcStr).AsString(), "");
    EXPECT_FALSE(ler("ausente", T::tcBool).AsBoolean());
    EXPECT_TRUE(ler("b1", T::tcBool).AsBoolean());
    // Just the word "true", in any letter case, counts as true; "1" reads as false, as
    // NormatizarBoolean confirms below.
    EXPECT_FALSE(ler("b2", T::tcBoolStr).AsBoolean());
    // Unlike dates and decimals, which fall back to 0, an hour made of letters raises
    // ConvertError.
    EXPECT_THROW(ler("letras", T::tcHor), platform::ConvertError);

    // Digits with implied decimals.
    TFdkXmlNode* de = f.Find("int");
    // The flag belongs to one node: setting it on "int" leaves "horcfe" at 102030. Once set on
    // "horcfe", the digits are divided by ten to the number of places: 102030 gives 1020.30 with
    // two and 0.000010203 with ten.
    de->FloatIsIntString = true;
    EXPECT_DOUBLE_EQ(ObterConteudoTag(f.Find("horcfe"), T::tcDe2).AsDouble(), 102030);
    f.Find("horcfe")->FloatIsIntString = true;
    EXPECT_DOUBLE_EQ(ObterConteudoTag(f.Find("horcfe"), T::tcDe2).AsDouble(), 1020.30);
    EXPECT_DOUBLE_EQ(ObterConteudoTag(f.Find("horcfe"), T::tcDe10).AsDouble(), 0.000010203);

    EXPECT_EQ(NormatizarBoolean("tRuE"), "True");
    EXPECT_EQ(NormatizarBoolean("1"), "False");
}

TEST(FdkXmlBase, GanchoDeLeituraTemAPrimeiraPalavra) {
    TFdkXmlDocument d;
    d.LoadFromXml("<r>7</r>");
    // Returning true means r holds the result; returning false hands the field back to the
    // built-in conversion. That is why tcInt gives 7 * 10 = 70 while tcStr still gives "7".
    OnObterConteudoTag = [](const TFdkXmlNode*, TFdkTipoCampo tipo, const std::string& texto,
                            Variant& r) {
        if (tipo != TFdkTipoCampo::tcInt) return false;
        r = std::stoi(texto) * 10;
        return true;
    };
    EXPECT_EQ(ObterConteudoTag(d.Root(), T::tcInt).AsInteger(), 70);
    EXPECT_EQ(ObterConteudoTag(d.Root(), T::tcStr).AsString(), "7");
    // The hook is global, so it has to be cleared here or it would change the integer reads of
    // tests that run later in the same process.
    OnObterConteudoTag = nullptr;
    EXPECT_EQ(ObterConteudoTag(d.Root(), T::tcInt).AsInteger(), 7);
}

TEST(FdkXmlBase, CnpjCpfAtributoEFiltro) {
    TFdkXmlDocument d;
    d.LoadFromXml(
        "<r><e><CNPJ> </CNPJ><CPF> 12345678909 </CPF></e><f><CNPJ>11222333000181</CNPJ></f>"
        "<g a=\" x \"/></r>");
    const TFdkXMLNodeList& f = d.Root()->Childrens();
    // A CNPJ holding just a blank counts as absent, so the CPF is used, trimmed at both ends. A
    // null parent gives an empty text.
    EXPECT_EQ(ObterConteudoTagCNPJCPF(f.Find("e")), "12345678909");
    EXPECT_EQ(ObterConteudoTagCNPJCPF(f.Find("f")), "11222333000181");
    EXPECT_EQ(ObterConteudoTagCNPJCPF(nullptr), "");
    EXPECT_EQ(ObterConteudoTag(f.Find("g")->Attributes().Items("a")), "x");
    EXPECT_EQ(ObterConteudoTag(static_cast<const TFdkXmlAttribute*>(nullptr)), "");

    using FdkXmlBase::FiltrarTextoXML;
    // Accents become plain letters, runs of spaces shrink to one, the ends are trimmed and the
    // euro sign disappears. The & and <b> stay as they are, since escaping belongs to the
    // serializer.
    EXPECT_EQ(FiltrarTextoXML(true, "  Coração   & <b>\t€ "), "Coracao & <b>");
    // CR LF counts as one break, so three different line ends give three separators, with no empty
    // item between a and b.
    EXPECT_EQ(FiltrarTextoXML(true, "a\r\nb\rc\nd"), "a;b;c;d");
    EXPECT_EQ(FiltrarTextoXML(false, "a  b", false, false), "a  b");
    // Passing "\n" as the replacement is the way to keep line breaks.
    EXPECT_EQ(FiltrarTextoXML(true, "a\nb", true, true, "\n"), "a\nb");
}

// A real signed event read through the model: the record written back by the
// string element equals the original, and the DOM element of the writer base
// is canonically the same element.
TEST(FdkXmlBase, LerSignatureDeUmaAssinaturaReal) {
    std::string xml = Amostra("assinados/envEvento_cancelamento.xml");
    TFdkXmlDocument d;
    d.LoadFromXml(xml);
    TFdkXmlNode* evento =
        d.Root()->Childrens().FindAnyNs("envEvento")->Childrens().FindAnyNs("evento");
    ASSERT_NE(evento, nullptr);
    TFdkXmlNode* no = evento->Childrens().FindAnyNs("Signature");
    ASSERT_NE(no, nullptr);
    TSignature s;
    LerSignature(no, s);
    // The reference must be "#" plus the Id of infEvento, the element this signature covers.
    EXPECT_EQ(
        s.URI,
        "#" + evento->Childrens().FindAnyNs("infEvento")->Attributes().Items("Id")->Content());
    // GerarXML rebuilds the signature from the record's fields alone, while TLeitor takes the
    // expected text straight from the original string. Equality therefore shows that LerSignature
    // lost nothing this sample needs.
    EXPECT_TRUE(s.GerarXML());
    TLeitor l;
    l.Arquivo = xml;
    EXPECT_EQ(s.Gerador.ArquivoFormatoXML, l.rExtrai(1, "Signature"));

    TSignature intocada;
    intocada.URI = "x";
    // A null node leaves the record as it was instead of clearing it, so a caller reusing a record
    // keeps its old values.
    LerSignature(nullptr, intocada);
    EXPECT_EQ(intocada.URI, "x");
}

}  // namespace
}  // namespace dfe

#include "service/text/xml_texto.h"

#include <gtest/gtest.h>

#include "service/text/requisicao_texto.h"

namespace service {
namespace {

TEST(TrataXML, DesescapaMarcacaoEmbutidaEmUmaLinha) {
    const std::string entrada =
        "<?xml version=\"1.0\"?>\r\n<req>\r\n\t<dados>&lt;NFe&gt;&lt;a x=&quot;1&quot;&gt;"
        "</a>&lt;/NFe&gt;</dados>\r\n</req>";
    EXPECT_EQ(TrataXML(entrada, false),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><req><dados><NFe><a x=\"1\"></a></NFe>"
              "</dados></req>");
}

TEST(TrataXML, RemoveMarcasDeOrdemDeBytesETabulacoes) {
    // The mark raw and as Latin-1 characters; a lone line feed stays.
    EXPECT_EQ(TrataXML("\xEF\xBB\xBF<a>\t1\n</a>", false), "<a>1\n</a>");
    EXPECT_EQ(TrataXML("\xC3\xAF\xC2\xBB\xC2\xBF<a>1</a>", false), "<a>1</a>");
    // A declaration that already names its encoding is left alone.
    EXPECT_EQ(TrataXML("<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>", false),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>");
}

TEST(TrataXML, CamposDeTextoLivreSaemEscapados) {
    struct Caso {
        const char* entrada;
        bool ampersand;
        const char* saida;
    } casos[] = {
        // "<" of a product name reaches the element escaped.
        {"<det><xProd>A &lt; B</xProd></det>", false, "<det><xProd>A &lt; B</xProd></det>"},
        {"<det><xProd>A > B</xProd></det>", false, "<det><xProd>A &gt; B</xProd></det>"},
        {"<det><xProd>D'Ouro</xProd></det>", false, "<det><xProd>D&#39;Ouro</xProd></det>"},
        // A name already escaped keeps exactly one level.
        {"<emit><xNome>A&amp;B</xNome></emit>", false, "<emit><xNome>A&amp;B</xNome></emit>"},
        {"<emit><xNome>A&B</xNome></emit>", false, "<emit><xNome>A&amp;B</xNome></emit>"},
        // With the ampersand repair, doubled escapes collapse first.
        {"<emit><xNome>A&amp;amp;B</xNome></emit>", true, "<emit><xNome>A&amp;B</xNome></emit>"},
        {"<emit><xFant>A&amp;amp;B</xFant></emit>", true, "<emit><xFant>A&amp;B</xFant></emit>"},
        // Names are found ignoring case; accented text passes unchanged.
        {"<enderEmit><XLGR>Rua São João</XLGR></enderEmit>", false,
         "<enderEmit><XLGR>Rua São João</XLGR></enderEmit>"},
    };
    for (const auto& c : casos) EXPECT_EQ(TrataXML(c.entrada, c.ampersand), c.saida) << c.entrada;
}

TEST(TrataXML, TextoQueNaoMudaNaoEDevolvidoComoCopia) {
    // Each step that finds nothing to change, or whose every match already
    // reads as its replacement, leaves the text as it is; one that changes
    // it gives what TrataXML gives.
    struct Caso {
        const char* entrada;
        bool ampersand;
        bool muda;
    } casos[] = {
        {"<a><xNome>TOVRIN LTDA</xNome><b>tovrin ltda</b></a>", false, true},
        {"<a><xNome>TOVRIN LTDA</xNome><b>TOVRIN LTDA</b></a>", false, false},
        {"<det><xProd>Pão</xProd><cProd>1</cProd></det>", true, false},
        {"<det><xProd>A &lt; B</xProd></det>", false, true},
        {"<det><xProd>A<B</xProd><xProd>C&D</xProd></det>", false, true},
        {"<a>x&amp;y</a>", false, false},
        {"<a>x&amp;y</a>", true, true},
        {"<?xml version=\"1.0\"?><a/>", false, true},
        {"<a>\t</a>", false, true},
    };
    for (const auto& c : casos) {
        const std::string entrada = c.entrada;
        const std::optional<std::string> r = TrataXMLSeMudar(entrada, c.ampersand);
        EXPECT_EQ(r.has_value(), c.muda) << c.entrada;
        EXPECT_EQ(r.value_or(entrada), TrataXML(entrada, c.ampersand)) << c.entrada;
    }
    // The same product names of many items, escaped in each.
    EXPECT_EQ(TrataXML("<d><xProd>A&B</xProd></d><d><xProd>a&b</xProd></d><e>A&B</e>", false),
              "<d><xProd>A&amp;B</xProd></d><d><xProd>A&amp;B</xProd></d><e>A&amp;B</e>");
}

TEST(XmlAdiado, ElementoEscritoLidoComoDocumentoProprio) {
    const auto texto =
        std::make_shared<const std::string>("<req><doc_item><id>1</id></doc_item></req>");
    const std::string_view parte = std::string_view(*texto).substr(5, 31);
    ASSERT_EQ(parte, "<doc_item><id>1</id></doc_item>");
    const XmlAdiado x = XmlAdiado::EscritoParte(texto, parte);
    EXPECT_EQ(x.ParteEscrita(), parte);
    EXPECT_EQ(x.Texto(), std::string(platform::xml::kDeclaracaoEscrita) + "\n" +
                             "<doc_item><id>1</id></doc_item>");
    EXPECT_EQ(x->Raiz().TextoFilho("id"), "1");
    // Once read into a tree, the part is no longer held.
    EXPECT_TRUE(x.ParteEscrita().empty());
    EXPECT_TRUE(XmlAdiado::Parte(texto, parte).ParteEscrita().empty());
}

TEST(TrataTagNoXML, EscapaCadaOcorrenciaPeloCodigoDePagina) {
    EXPECT_EQ(TrataTagNoXML("<a><marca>X&Y</marca><marca>Z<W</marca></a>", "marca"),
              "<a><marca>X&amp;Y</marca><marca>Z&lt;W</marca></a>");
    // Characters that Windows-1252 lacks do not survive the round trip.
    EXPECT_EQ(TrataTagNoXML("<xProd>Łódź & €</xProd>", "xProd"), "<xProd>?ód? &amp; €</xProd>");
    // Nothing to escape: the text stays as it was.
    EXPECT_EQ(TrataTagNoXML("<xProd>Pão</xProd>", "xProd"), "<xProd>Pão</xProd>");
    // An element without closing tag ends the search.
    EXPECT_EQ(TrataTagNoXML("<xProd>a&b", "xProd"), "<xProd>a&amp;b");
}

TEST(LerTagXML, BuscaPorTexto) {
    const std::string t = "<req><CNPJ>123</CNPJ><b x=\"1\">2</b><c/><d>4</d><d>5</d></req>";
    EXPECT_EQ(LerTagXML(t, "cnpj", false), "");
    EXPECT_EQ(LerTagXML(t, "cnpj", true), "123");
    EXPECT_EQ(LerTagXML(t, "CNPJ", false), "123");
    EXPECT_EQ(LerTagXML(t, "b", true), "");  // attributes: not found
    EXPECT_EQ(LerTagXML(t, "c", true), "");  // empty-element tag: not found
    EXPECT_EQ(LerTagXML(t, "d", true), "4");
    EXPECT_EQ(LerTagXML(t, "x", true), "");
    // Missing closing tag: the rest of the text but its last character.
    EXPECT_EQ(LerTagXML("<a><id>77</a>", "id", true), "77</a");
    EXPECT_EQ(LerTagXML("<id>", "id", true), "");
}

TEST(RetornaTagXML, ElementoInteiro) {
    const std::string t = "<req><dados><x>1</x></dados><fim/></req>";
    EXPECT_EQ(RetornaTagXML(t, "dados", false), "<dados><x>1</x></dados>");
    EXPECT_EQ(RetornaTagXML(t, "DADOS", true), "<dados><x>1</x></dados>");
    EXPECT_EQ(RetornaTagXML(t, "DADOS", false), "");
    EXPECT_EQ(RetornaTagXML("<a><dados>1", "dados", false), "<dados>1");
}

TEST(TestaEstruturaXML, BemFormadoOuNao) {
    EXPECT_TRUE(TestaEstruturaXML("<a><b>1</b></a>"));
    EXPECT_TRUE(TestaEstruturaXML("<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>"));
    EXPECT_FALSE(TestaEstruturaXML("<a><b>1</a>"));
    EXPECT_FALSE(TestaEstruturaXML("<a>"));
    EXPECT_FALSE(TestaEstruturaXML(""));
    EXPECT_FALSE(TestaEstruturaXML("texto$%TERMMSG"));
}

TEST(GetXMLConfigurado, DocumentoNovoComDeclaracaoUtf8) {
    XmlDocumento d = getXMLConfigurado();
    ASSERT_TRUE(d);
    d->CriarRaiz("servico").AdicionarElemento("status", "ok");
    EXPECT_EQ(d->Xml(OpcoesXMLConfigurado()),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<servico>\n  <status>ok</status>\n"
              "</servico>\n");
}

TEST(LerTagPersonalizada, NomesEntreColchetes) {
    auto dois = LerTagPersonalizada("Nota [nNF] de [xNome].");
    ASSERT_TRUE(dois);
    EXPECT_EQ(*dois, (std::vector<std::string>{"nNF", "xNome"}));
    auto um = LerTagPersonalizada("[a] e [b");
    ASSERT_TRUE(um);
    EXPECT_EQ(*um, (std::vector<std::string>{"a"}));
    EXPECT_FALSE(LerTagPersonalizada("texto [sem fim"));
    EXPECT_FALSE(LerTagPersonalizada("nada aqui"));
    EXPECT_FALSE(LerTagPersonalizada(""));
}

TEST(FormataCampoXML, PrimeiraRegraQueSeAplica) {
    struct Caso {
        const char* valor;
        const char* campo;
        const char* saida;
    } casos[] = {
        {"1234567", "nNF", "1.234.567"},
        {"12", "NNF", "12"},
        {"abc", "nNF", "abc"},
        {"01310100", "CEP", "01310-100"},
        {"0131010", "cep", "0131010"},
        {"2025-03-05T10:20:30-03:00", "dhEmi", "05/03/2025 10:20:30"},
        {"2025-13-05T10:20:30-03:00", "dhEmi", "2025-13-05T10:20:30-03:00"},
        {"xxxx-03-05T10:20:30-03:00", "dhEmi", "xxxx-03-05T10:20:30-03:00"},
        {"11222333000181", "CNPJ", "11.222.333/0001-81"},
        {"11222333000182", "CNPJ", "11222333000182"},
        {"52998224725", "CPF", "529.982.247-25"},
        {"52998224720", "CPF", "52998224720"},
        {"Loja do Zé", "xNome", "Loja do Zé"},
    };
    for (const auto& c : casos) EXPECT_EQ(formataCampoXML(c.valor, c.campo), c.saida) << c.valor;
}

TEST(OcultarSegredosXML, ValoresSecretosViramAsteriscos) {
    const std::string req =
        "<dadoscertificado><cnpj>11222333000181</cnpj><certificado>MIIKZgIBAzCC</certificado>"
        "<tipocertificado>A1</tipocertificado><SENHA>s3gr3d0</SENHA><idcsc>1</idcsc>"
        "<csc><![CDATA[ABC-123]]></csc></dadoscertificado>";
    EXPECT_EQ(OcultarSegredosXML(req),
              "<dadoscertificado><cnpj>11222333000181</cnpj><certificado>***</certificado>"
              "<tipocertificado>A1</tipocertificado><SENHA>***</SENHA><idcsc>1</idcsc>"
              "<csc>***</csc></dadoscertificado>");
    // Also inside escaped markup, and up to the end when the closing tag is missing.
    EXPECT_EQ(
        OcultarSegredosXML("<r>&lt;cod_ativacao_sat&gt;12345678&lt;/cod_ativacao_sat&gt;</r>"),
        "<r>&lt;cod_ativacao_sat&gt;***&lt;/cod_ativacao_sat&gt;</r>");
    EXPECT_EQ(OcultarSegredosXML("<senha>abc"), "<senha>***");
    EXPECT_EQ(OcultarSegredosXML("<a>sem segredo</a>"), "<a>sem segredo</a>");
}

// Written as the document's tree writes it, whatever the size: a secret
// element keeps its attributes, a value's embedded markup is masked below
// the root, the declaration stays only where it was.
TEST(OcultarSegredosXML, EscritoComoAArvore) {
    EXPECT_EQ(OcultarSegredosXML("<?xml version=\"1.0\"?><senha a='1'><b>x</b></senha>"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<senha a=\"1\">***</senha>");
    EXPECT_EQ(
        OcultarSegredosXML("<r a=\"&lt;senha&gt;x&lt;/senha&gt;\">\n <b c=\"&lt;senha&gt;y&lt;/"
                           "senha&gt;\"></b><!--<csc>z</csc>--><senha/><d>&amp;</d></r>"),
        "<r a=\"&lt;senha&gt;x&lt;/senha&gt;\">\n <b c=\"&lt;senha&gt;***&lt;/senha&gt;\"/>"
        "<!--<csc>***</csc>--><senha>***</senha><d>&amp;</d></r>");
}

// Every spelling the XML grammar allows, parsed or not: no secret survives.
TEST(OcultarSegredosXML, QualquerGrafiaDoElemento) {
    const char* segredo = "s3gr3d0";
    const std::string casos[] = {
        "<r><senha >s3gr3d0</senha></r>",
        "<r><senha\n\t>s3gr3d0</senha\n></r>",
        "<r><Senha tipo=\"a\">s3gr3d0</Senha ></r>",
        "<r xmlns:x=\"urn:x\"><x:senha>s3gr3d0</x:senha></r>",
        "<r><csc><![CDATA[s3gr3d0]]></csc></r>",
        "<r><senha>s3&#103;r3d0</senha></r>",
        "<r><cod_ativacao_sat>s3gr3d0<b/>s3gr3d0</cod_ativacao_sat></r>",
        "<r><a senha=\"s3gr3d0\"/></r>",
        "<r>&lt;senha &gt;s3gr3d0&lt;/senha&gt;</r>",
        "<r><![CDATA[<certificado >s3gr3d0</certificado>]]></r>",
        "<!DOCTYPE r [<!ENTITY e \"s3gr3d0\">]><r><senha>&e;</senha><a>&e;</a></r>",
        "<!DOCTYPE r [<!ENTITY e 'a>s3gr3d0'>]><r><senha>&e;</senha></r>",
        // not well-formed: the whole value region goes
        "<r><senha >s3gr3d0</senha><a></r>",
        "<r>&lt;SENHA\n&gt;s3gr3d0&lt;/SENHA &gt;<a>",
        "<r><senha a='1'>s3gr3d0",
        "<r><senha",
    };
    for (const std::string& c : casos) {
        const std::string oculto = OcultarSegredosXML(c);
        EXPECT_EQ(oculto.find(segredo), std::string::npos) << c << " -> " << oculto;
        EXPECT_EQ(oculto.find("103"), std::string::npos) << c << " -> " << oculto;
    }
    EXPECT_EQ(OcultarSegredosXML("<r><senha >x</senha><a>livre</a></r>"),
              "<r><senha>***</senha><a>livre</a></r>");
    EXPECT_EQ(OcultarSegredosXML("<r><senha >x</senha ><a></r>"), "<r><senha >***</senha ><a></r>");
}

TEST(CodigoDePagina, IdaEVolta) {
    const std::string ansi = Utf8ParaAnsi("Ação €");
    EXPECT_EQ(ansi, "A\xE7\xE3o \x80");
    EXPECT_EQ(AnsiParaUtf8(ansi), "Ação €");
    EXPECT_EQ(Utf8ParaAnsi("日本"), "??");
    EXPECT_EQ(Utf8ParaAnsi("a\xFF"
                           "b"),
              "a?b");                      // broken UTF-8
    EXPECT_EQ(AnsiParaUtf8("\x81"), "?");  // undefined in the code page
}

}  // namespace
}  // namespace service

namespace service {
namespace {

// Escaped documents become markup, level by level, as the request is read;
// text that only looks like markup stays text.
TEST(NormalizarRequisicao, ExpandeDocumentosEscapados) {
    EXPECT_EQ(
        NormalizarRequisicao(
            "<r><dadosdoc>&lt;NFe a=\"1\"&gt;&lt;x&gt;&amp;lt;y/&amp;gt;&lt;/x&gt;&lt;/NFe&gt;"
            "</dadosdoc>\r\n<b>texto</b><c><!--k--> <![CDATA[<i/>]]></c><d/></r>"),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r><dadosdoc><NFe a=\"1\"><x><y/></x></NFe>"
        "</dadosdoc><b>texto</b><c><i/></c><d/></r>");
    EXPECT_EQ(NormalizarRequisicao("<r><a>&lt;b&gt;</a></r>"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r><a>&lt;b&gt;</a></r>");
}

TEST(FormatarDataXML, AnoMesDiaEHora) {
    EXPECT_EQ(FormatarDataXML(platform::EncodeDateTime(2025, 3, 5, 7, 8, 9)),
              "2025-03-05 07:08:09");
}

}  // namespace
}  // namespace service

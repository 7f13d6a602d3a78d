/*
 * Holds Canonizar and the tree-less CanonizarElementoDoTexto to the bytes libxml2 gives. The tree
 * writer is compared directly, subtree by subtree, through elementos and conferir. The text pass
 * goes through ConferirCanonizacaoDoTexto, whose result says whether the text was taken (aceito),
 * whether libxml2 read it (lido) and what differed (erro, empty on agreement). Refusing a text is
 * a legitimate answer for that pass, so the tests check separately that plain input is taken and
 * that other input is refused. The inputs are published samples, handmade constructions and
 * pseudo-random mutants of samples.
 */
#include "platform/xml/c14n.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <random>

#include "platform/util/dados_teste.h"
#include "tests/support/conferir_c14n.h"

namespace platform::xml {
namespace {

// Every element of the document, in document order.
void elementos(No n, std::vector<No>& r) {
    // Pushing before the descent gives document order, so the first entry is the starting element
    // and back() is the last element to open. An empty handle adds nothing, because both
    // EhElemento and the loop see no node.
    if (n.EhElemento()) r.push_back(n);
    for (No c = n.PrimeiroFilho(); c; c = c.Proximo()) elementos(c, r);
}

// Our inclusive writer must give libxml2's bytes for every subtree, with and
// without a subtree left out.
void conferir(const std::string& xml, const std::string& origem) {
    Documento doc = Documento::Ler(xml);
    std::vector<No> todos;
    elementos(doc.Raiz(), todos);
    for (No n : todos) {
        // A fatal assertion returns from conferir alone. The calling test goes on with its next
        // sample, so one run can report a difference in several files.
        ASSERT_EQ(Canonizar(n), detalhe::CanonizarLibxml2(n, ModoC14N::Inclusivo))
            << origem << " " << n.Nome();
        // The first child element is the one left out, in the role a signature has in the
        // enveloped transform. An element with no child elements gets just the first comparison.
        if (No filho = n.PrimeiroElemento()) {
            ASSERT_EQ(Canonizar(n, ModoC14N::Inclusivo, filho),
                      detalhe::CanonizarLibxml2(n, ModoC14N::Inclusivo, filho))
                << origem << " " << n.Nome() << " sem " << filho.Nome();
        }
    }
}

TEST(Canonizar, EscritorInclusivoIgualAoDaLibxml2) {
    for (const char* arq : {"nfe/nfe_layout4.xml", "nfe/enviNFe_IbsCbs.xml", "nfe/golden_nfe.xml",
                            "nfe/golden_nfce.xml", "assinados/envEvento_cancelamento.xml",
                            "eventos/procEventoNFe_cce.xml"}) {
        const std::string xml = platform::teste::LerDados(arq);
        // Names the sample at fault. An empty text would otherwise reach Documento::Ler, which
        // throws without saying which file it was.
        ASSERT_FALSE(xml.empty()) << arq;
        conferir(xml, arq);
    }
    // Attributes and declarations are written out of order so that sorting shows. The xmlns="" on
    // g cancels urn:a and must stay, while the one on h repeats its parent and must go. Likewise j
    // repeats urn:b, yet it needs its own declarations once it is the apex itself.
    conferir(
        "<?xml version=\"1.0\"?><!-- antes --><r xmlns=\"urn:a\" xmlns:p=\"urn:p\" "
        "xmlns:z=\"urn:z\" b=\"2\" a=\"1\" p:c=\"&quot;&lt;&amp;&#9;&#10;&#13;x\">"
        "<p:f z:y=\"1\" p:x=\"2\" a=\"3\">t&amp;&lt;&gt;&#13;\"'</p:f><!-- c -->"
        "<g xmlns=\"\"><h xmlns=\"\"/><i xmlns=\"urn:b\"><j xmlns=\"urn:b\" xmlns:p=\"urn:p\"/>"
        "</i></g><![CDATA[<dados & mais>]]><?pi conteudo?><?vazio?>"
        "<k xmlns:p=\"urn:outro\"><p:l/></k>  \n</r>",
        "construções");
}

// Every public sample, as published and without its line breaks (as the
// signer reads it), for every element with an Id and the root or the last
// element as the scope: the text pass agrees with libxml2 where it takes the
// text. Those without a comment must be taken once the line breaks are out.
TEST(Canonizar, LeituraDoTextoIgualALibxml2NasAmostras) {
    // Counts comparisons so that an empty or nearly empty sample directory fails the test instead
    // of passing with nothing checked.
    int conferidos = 0;
    for (const auto& e :
         std::filesystem::recursive_directory_iterator(platform::teste::CaminhoDados(""))) {
        if (e.path().extension() != ".xml") continue;
        const std::string bruto = platform::teste::LerDados(
            std::filesystem::relative(e.path(), platform::teste::CaminhoDados("")).string());
        // The second slot waits until semQuebras is complete. Keeping addresses lets the loop tell
        // the two variants apart later by comparing pointers.
        const std::string* textos[2] = {&bruto, nullptr};
        std::string semQuebras;
        for (char c : bruto)
            if (c != '\r' && c != '\n') semQuebras += c;
        // The text pass refuses a leading byte order mark, so it has to go before acceptance can
        // be demanded. The raw variant keeps its mark.
        if (semQuebras.rfind("\xEF\xBB\xBF", 0) == 0) semQuebras.erase(0, 3);
        textos[1] = &semQuebras;
        for (const std::string* xml : textos) {
            Documento doc = Documento::Ler(*xml);
            std::vector<No> todos;
            elementos(doc.Raiz(), todos);
            for (No n : todos) {
                if (!n.TemAtributo("Id")) continue;
                // The empty string asks for the root as scope. The other name is that of the last
                // element in document order, without prefix, though an earlier element of the same
                // name may be the one found.
                for (const std::string& escopo : {std::string(), todos.back().NomeLocal()}) {
                    const auto c =
                        testes::ConferirCanonizacaoDoTexto(*xml, "Id", n.Atributo("Id"), escopo);
                    EXPECT_EQ(c.erro, "") << e.path() << " " << n.Atributo("Id");
                    // Raw samples may be refused, for instance for a carriage return, and so may
                    // those with a comment. Agreement is demanded in both variants, acceptance
                    // just here.
                    if (xml == &semQuebras && xml->find("<!--") == std::string::npos) {
                        EXPECT_TRUE(c.aceito) << e.path();
                    }
                    ++conferidos;
                }
            }
        }
    }
    EXPECT_GT(conferidos, 40);
}

// The constructions the text pass takes, each against libxml2.
TEST(Canonizar, LeituraDoTextoIgualALibxml2NasConstrucoes) {
    const char* casos[] = {
        // Namespaces: sorted, redeclared, undeclared default, prefixed elements and attributes.
        "<?xml version=\"1.0\" encoding=\"utf-8\" standalone='yes' ?>\n<r xmlns=\"urn:a\" "
        "xmlns:p=\"urn:p\" xmlns:z=\"urn:z\" b=\"2\" a=\"1\"><x Id=\"1\" p:c=\"v\" z:b=\"w\" "
        "b=\"u\" a=\"t\"><p:f z:y=\"1\" p:x=\"2\" a=\"3\"/><g xmlns=\"\"><h xmlns=\"\"/><i "
        "xmlns=\"urn:b\"><j xmlns=\"urn:b\" xmlns:p=\"urn:p\"/></i></g><k xmlns:p=\"urn:outro\">"
        "<p:l/></k></x></r>",
        // References and the characters canonical form escapes, in text and attributes.
        "<r><x Id=\"a&amp;b\" v='&quot;&lt;&gt;&apos;&#9;&#10;&#13;&#38;\"&#x41;&#233;&#x1F600;'"
        " w=\"a\tb\nc\" e=\"\">t&amp;&lt;&gt;&#13;&#x3C;&#62;\"'&quot;&apos;&#65;&#xe9;"
        " > ]] ]>&#x10FFFF;</x></r>",
        // Blanks inside tags, empty elements, non-ASCII text, blanks between elements.
        "<r ><x Id = \"1\"  b = '2' ><y\n/><z\ta=\"1\"\n></z ><w></w>  \t\n caf\xC3\xA9 "
        "\xE2\x82\xAC "
        "\xF0\x9F\x98\x80</x\n></r>\n\t ",
        // CDATA, inside and outside the apex.
        "<r><![CDATA[<a & b>]]]]><x Id=\"1\">a<![CDATA[ <&>\"' ]] "
        "\xC3\xA9\n]]>b<![CDATA[]]></x></r>",
        // The apex is the root, and an empty root.
        "<x xmlns:q=\"http://e.com/q?a=1#f\" Id=\"1\"><q:y q:a=\"1\"/></x>",
        "<x Id=\"1\"/>",
    };
    // By name: a signature's SignedInfo in the place it goes.
    const auto c = testes::ConferirCanonizacaoDoTexto(
        "<l xmlns:p=\"urn:p\" xmlns:a=\"urn:a\"><Signature "
        "xmlns=\"http://www.w3.org/2000/09/xmldsig#\" "
        "Id=\"s\"><SignedInfo><CanonicalizationMethod Algorithm=\"u\" /><Reference "
        "URI=\"#a&amp;b\">"
        "<DigestValue></DigestValue></Reference></SignedInfo></Signature></l>",
        "", "SignedInfo", "");
    // With an empty attribute name the value is an element name. SignedInfo declares nothing
    // itself, so its canonical form has to collect the default namespace from Signature and the
    // prefixes a and p from l.
    EXPECT_TRUE(c.aceito);
    EXPECT_EQ(c.erro, "");
    for (const char* xml : casos) {
        // The Id is compared after its references are decoded: the case written as a&amp;b is
        // looked up as a&b. The other cases use 1.
        const std::string valor =
            std::string(xml).find("a&amp;b") != std::string::npos ? "a&b" : "1";
        // Some of these names are absent from some cases, such as y in the last one. A scope that
        // is not found must not make the pass refuse the text.
        for (const char* escopo : {"", "x", "y", "r"}) {
            const auto c = testes::ConferirCanonizacaoDoTexto(xml, "Id", valor, escopo);
            EXPECT_TRUE(c.aceito) << xml;
            EXPECT_EQ(c.erro, "") << xml;
        }
    }
}

// What the text pass leaves to the tree (and what no parser takes).
TEST(Canonizar, LeituraDoTextoRecusaOQueNaoEPlano) {
    // Some of these are not well formed, like the unclosed b, and others are valid XML outside the
    // plain form, like the comment. In one, p:b and q:b are the same attribute, since both
    // prefixes mean urn:x. The bytes ED A0 80 encode the surrogate U+D800 and EF BF BE encodes
    // U+FFFE, neither of which XML allows.
    const char* casos[] = {
        "<!DOCTYPE a [<!ENTITY e \"x\">]><a Id=\"1\">&e;</a>",
        "<a Id=\"1\">&e;</a>",
        "<a Id=\"1\"><b></a>",
        "<a Id=\"1\"><!-- c --></a>",
        "<!-- c --><a Id=\"1\"/>",
        "<a Id=\"1\"><?pi x?></a>",
        "<a xml:lang=\"pt\"><b Id=\"1\"/></a>",
        "<a Id=\"1\">x\r\ny</a>",
        "<a Id=\"1\"><p:b/></a>",
        "<a xmlns:p=\"relativo\" Id=\"1\"/>",
        "<a xmlns:p=\"urn:a&amp;b\" Id=\"1\"/>",
        "<a xmlns:p=\"\" Id=\"1\"/>",
        "<a Id=\"1\" b=\"1\" b=\"2\"/>",
        "<a xmlns:p=\"urn:x\" xmlns:q=\"urn:x\" Id=\"1\" p:b=\"1\" q:b=\"2\"/>",
        "<a Id=\"1\">]]></a>",
        "<a Id=\"1\">&#0;</a>",
        "<a Id=\"1\">&#xD800;</a>",
        "<a Id=\"1\">\xC3</a>",
        "<a Id=\"1\">\xED\xA0\x80</a>",
        "<a Id=\"1\">\xEF\xBF\xBE</a>",
        "<a Id=\"1\">\x01</a>",
        "<a Id=\"1\" b=\"<\"/>",
        "<a Id=\"1\"b=\"2\"/>",
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a Id=\"1\"/>",
        "<a Id=\"1\"/><b/>",
        "\xEF\xBB\xBF<a Id=\"1\"/>",
        "<a Id=\"1\"></a>x",
        "<![CDATA[x]]><a Id=\"1\"/>",
        "<a Id=\"1\"/><![CDATA[x]]>",
        "</a><a Id=\"1\"/>",
        "<a Id=\"1\">",
    };
    for (const char* xml : casos) {
        EXPECT_FALSE(CanonizarElementoDoTexto(xml, "Id", "1", "").ok) << xml;
        EXPECT_EQ(testes::ConferirCanonizacaoDoTexto(xml, "Id", "1", "").erro, "") << xml;
    }
    // Past these the tree decides: depth, attributes on one element, declarations in scope.
    std::string fundo, atributos, poucos, declaracoes;
    for (int i = 0; i < 300; ++i) {
        fundo += "<a>";
        atributos += " a" + std::to_string(i) + "=\"1\"";
        // Stops at a0 to a59, so with its Id the element built from it carries 61 attributes.
        if (i < 60) poucos = atributos;
        // A new element opens at every 60th declaration: 300 declarations spread over five nested
        // elements, 60 on each, all in scope at b.
        declaracoes +=
            (i % 60 == 0 ? "><a" : "") + std::string(" xmlns:p") + std::to_string(i) + "=\"urn:p\"";
    }
    EXPECT_FALSE(CanonizarElementoDoTexto(fundo + "<b Id=\"1\"/>", "Id", "1", "").ok);
    EXPECT_FALSE(CanonizarElementoDoTexto("<b Id=\"1\"" + atributos + "/>", "Id", "1", "").ok);
    EXPECT_FALSE(CanonizarElementoDoTexto("<r" + declaracoes + "><b Id=\"1\"/>", "Id", "1", "").ok);
    // Just below them it takes the text.
    EXPECT_TRUE(CanonizarElementoDoTexto("<b Id=\"1\"" + poucos + "/>", "Id", "1", "").ok);
    // The signature comes after the apex and outside it, so the pass has to read on past the
    // element it canonicalises.
    EXPECT_TRUE(CanonizarElementoDoTexto(
                    "<a><b Id=\"1\"/><Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"/></a>",
                    "Id", "1", "")
                    .temAssinatura);
}

// Mutants of the samples as the signer gets them (no line breaks, no
// signature): wherever the text pass takes one, libxml2 reads it alike.
TEST(Canonizar, LeituraDoTextoIgualALibxml2EmMutantes) {
    // Whole constructions, fragments of them and invalid bytes, inserted at arbitrary positions.
    // Among the references, 1114112 is hexadecimal 110000, one past the last code point, 10FFFF.
    const char* fichas[] = {"<",
                            ">",
                            "/",
                            "=",
                            "\"",
                            "'",
                            " ",
                            "\t",
                            "\n",
                            "\r",
                            ":",
                            "&",
                            "&amp;",
                            "&lt;",
                            "&gt;",
                            "&quot;",
                            "&apos;",
                            "&#38;",
                            "&#x3C;",
                            "&#0;",
                            "&#x10FFFF;",
                            "&#1114112;",
                            "]]>",
                            "\xC3\xA9",
                            "\xC3",
                            "\xEF\xBF\xBE",
                            "\xED\xA0\x80",
                            "\xF0\x9F\x98\x80",
                            "<!-- c -->",
                            "<![CDATA[x]]>",
                            "<![CDATA[",
                            "<?pi x?>",
                            " xml:lang=\"pt\"",
                            " xmlns=\"\"",
                            " xmlns=\"urn:n\"",
                            " xmlns:p=\"urn:p\"",
                            " xmlns:p=\"rel\"",
                            " p:a=\"1\"",
                            " a=\"2\"",
                            " Id=\"x\"",
                            "<a/>",
                            "</a>",
                            "<p:b/>",
                            "<b>t</b>",
                            "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"/>"};
    std::vector<std::pair<std::string, std::string>> sementes;  // text, Id of the apex
    for (const char* arq : {"nfe/golden_nfce.xml", "eventos/envEvento_cancelamento.xml",
                            "mdfe/evento_encerramento_sem_assinatura.xml"}) {
        std::string xml;
        for (char c : platform::teste::LerDados(arq))
            if (c != '\r' && c != '\n') xml += c;
        if (xml.rfind("\xEF\xBB\xBF", 0) == 0) xml.erase(0, 3);
        const std::size_t a = xml.find("<Signature");
        // The closing tag has 12 characters, so the erased range runs from the opening bracket of
        // the signature through the end of that tag.
        if (a != std::string::npos) xml.erase(a, xml.find("</Signature>") + 12 - a);
        Documento doc = Documento::Ler(xml);
        std::vector<No> todos;
        elementos(doc.Raiz(), todos);
        for (No n : todos)
            if (n.TemAtributo("Id")) {
                // The first element with an Id becomes the apex, and the break keeps one seed per
                // sample. The size check after the loop catches a sample without an Id.
                sementes.emplace_back(xml, n.Atributo("Id"));
                break;
            }
    }
    ASSERT_EQ(sementes.size(), 3u);
    // A fixed seed repeats the same mutants from run to run with a given standard library. Another
    // library may map the generator's numbers to ranges differently.
    std::mt19937 gerador(20240613);
    // Both ends are included, hence the size minus one wherever an index is drawn.
    auto ate = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n)(gerador);
    };
    int aceitos = 0, lidos = 0;
    for (int i = 0; i < 6000; ++i) {
        const auto& [semente, id] = sementes[i % sementes.size()];
        std::string xml = semente;
        // One or two changes per mutant. An erasure takes at most 8 bytes, so seeds longer than 16
        // bytes cannot become empty, which the size minus one below depends on.
        for (std::size_t m = 0, n = 1 + ate(1); m < n; ++m) {
            const std::size_t pos = ate(xml.size() - 1);
            switch (ate(3)) {
                case 0:
                    xml.insert(pos, fichas[ate(std::size(fichas) - 1)]);
                    break;
                case 1:
                    xml.erase(pos, 1 + ate(7));
                    break;
                case 2:
                    // Any byte value, zero and broken UTF-8 included.
                    xml[pos] = static_cast<char>(ate(255));
                    break;
                default:
                    // Repeats 1 to 16 bytes from elsewhere in the text, which yields doubled
                    // attributes and half tags that the list of pieces does not hold.
                    xml.insert(pos, xml.substr(ate(xml.size() - 1), 1 + ate(15)));
                    break;
            }
        }
        const char* escopo = i % 3 == 0 ? "" : i % 3 == 1 ? "infNFe" : "det";
        const auto c = testes::ConferirCanonizacaoDoTexto(xml, "Id", id, escopo);
        ASSERT_EQ(c.erro, "") << xml;
        aceitos += c.aceito;
        lidos += c.lido;
    }
    // Both ways are walked often, and most of what libxml2 reads is taken.
    EXPECT_GT(aceitos, 600);
    EXPECT_GT(6000 - aceitos, 600);
    // If libxml2 reads 4000 mutants, more than 3000 must be taken. Without this bound, a pass that
    // refused nearly everything could still agree each time.
    EXPECT_GT(aceitos, lidos * 3 / 4);
}

TEST(Canonizar, HerancaDeXmlCaiNoEscritorDaLibxml2) {
    // Inclusive form copies xml:* attributes of ancestors onto the apex, so a must show an
    // xml:lang that it does not carry itself.
    Documento doc = Documento::Ler("<r xml:lang=\"pt\"><a b=\"1\"/></r>");
    No a = doc.Raiz().PrimeiroElemento();
    EXPECT_EQ(Canonizar(a), detalhe::CanonizarLibxml2(a, ModoC14N::Inclusivo));
    EXPECT_NE(Canonizar(a).find("xml:lang=\"pt\""), std::string::npos);
}

}  // namespace
}  // namespace platform::xml

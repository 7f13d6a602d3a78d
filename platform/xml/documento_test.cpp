/*
 * Exercises the XML layer by comparing literal text going in with literal text coming out, so a
 * change of one byte in the writer shows here. Trees are built, searched, cut apart and
 * reattached; then come entity declarations, escaping, canonical forms and schema validation. The
 * signature test ties the canonical form to the digest and certificate of a stored document. The
 * last tests take the tree parser as the reference: the stream rewrite and the text-based element
 * lookup must give what the tree gives.
 */
#include "platform/xml/documento.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/util/dados_teste.h"
#include "platform/xml/c14n.h"
#include "platform/xml/esquema.h"
#include "platform/xml/texto.h"

namespace platform::xml {
namespace {

// Without a declaration and with empty elements written as a pair, the expected strings hold just
// the root's markup.
const OpcoesEscrita kCompacto{.declaracao = false, .indentar = false, .tagVaziaCurta = false};

// Binary mode hands the line breaks and bytes of the file to the parser unchanged. A file that
// cannot be opened gives an empty string, which the parser refuses because it has no root.
std::string LerArquivoTexto(const std::string& caminho) {
    std::ifstream f(caminho, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::string Dados(const std::string& relativo) {
    return platform::teste::CaminhoDados(relativo);
}

// The namespace declaration is written before the attributes. The forms differ in how they write
// the empty xServ and in what surrounds the root.
TEST(XmlDocumento, ConstroiESerializaNasTresFormas) {
    Documento d("consStatServ", "http://www.portalfiscal.inf.br/nfe");
    No raiz = d.Raiz();
    raiz.DefinirAtributo("versao", "4.00");
    raiz.AdicionarElemento("tpAmb", "2");
    raiz.AdicionarElemento("xServ");
    EXPECT_EQ(d.Xml(kCompacto),
              "<consStatServ xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">"
              "<tpAmb>2</tpAmb><xServ></xServ></consStatServ>");
    // Turning off only the declaration leaves tagVaziaCurta at its default of true, so xServ is
    // now written as one short tag.
    EXPECT_EQ(d.Xml(OpcoesEscrita{.declaracao = false}),
              "<consStatServ xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">"
              "<tpAmb>2</tpAmb><xServ/></consStatServ>");
    // The declaration stays on by default here. Indentation is two spaces per level, and a line
    // break follows the root as well.
    std::string indentado = d.Xml(OpcoesEscrita{.indentar = true});
    EXPECT_EQ(indentado,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<consStatServ xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">\n"
              "  <tpAmb>2</tpAmb>\n  <xServ/>\n</consStatServ>\n");
}

TEST(XmlDocumento, TextoEAtributosSaoEscapadosEVoltamIguais) {
    Documento d("a");
    // The quotes stay as they are in element text but must become &quot; in the attribute below,
    // because the writer delimits attribute values with double quotes.
    No b = d.Raiz().AdicionarElemento("b", "x & <y> \"ç\"");
    b.DefinirAtributo("v", "1 \"2\" & <3>");
    d.Raiz().AdicionarCData("<nada & escapado>");
    std::string xml = d.Xml(kCompacto);
    EXPECT_EQ(xml,
              "<a><b v=\"1 &quot;2&quot; &amp; &lt;3&gt;\">x &amp; &lt;y&gt; \"ç\"</b>"
              "<![CDATA[<nada & escapado>]]></a>");
    // Reading back must undo the escaping exactly. The CDATA section has to come back as its own
    // node kind and not as plain text.
    Documento lido = Documento::Ler(xml);
    EXPECT_EQ(lido.Raiz().TextoFilho("b"), "x & <y> \"ç\"");
    EXPECT_EQ(lido.Raiz().Filho("b").Atributo("v"), "1 \"2\" & <3>");
    EXPECT_EQ(lido.Raiz().UltimoFilho().Tipo(), TipoNo::CData);
}

TEST(XmlDocumento, NavegaPorNomeExatoELocal) {
    Documento d = Documento::Ler(
        "<r xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\">\n <a>1</a>\n "
        "<ds:Signature><x/></ds:Signature>"
        "<a>2</a></r>");
    No r = d.Raiz();
    // The five are a line break with a space, the first a, another line break with a space,
    // ds:Signature and the second a. Elementos skips the two text nodes and gives three.
    EXPECT_EQ(r.Filhos().size(), 5u);  // whitespace kept by default
    EXPECT_EQ(r.Elementos().size(), 3u);
    EXPECT_EQ(r.Elementos("a").size(), 2u);
    // Filho compares the name with its prefix, so the bare local name finds nothing; FilhoLocal
    // below ignores the prefix.
    EXPECT_FALSE(r.Filho("Signature"));
    ASSERT_TRUE(r.Filho("ds:Signature"));
    No s = r.FilhoLocal("Signature", "http://www.w3.org/2000/09/xmldsig#");
    ASSERT_TRUE(s);
    EXPECT_EQ(s.Nome(), "ds:Signature");
    EXPECT_EQ(s.NomeLocal(), "Signature");
    EXPECT_TRUE(s.TemNomeLocal("Signature"));
    EXPECT_FALSE(s.TemNomeLocal("ds:Signature"));
    // A mere beginning of the local name must not match, which guards the comparison of lengths in
    // a lookup that builds no string.
    EXPECT_FALSE(s.TemNomeLocal("Sign"));
    EXPECT_EQ(s.Prefixo(), "ds");
    // With a URI given, the right local name is not enough: the namespace must match too.
    EXPECT_FALSE(r.FilhoLocal("Signature", "urn:outro"));
    EXPECT_EQ(r.PrimeiroElemento().ProximoElemento(), s);
    EXPECT_TRUE(r.Descendente("x"));
    EXPECT_EQ(r.Descendente("x").Pai(), s);
    // The same text without the option would give three children: a space, the element and another
    // space.
    EXPECT_EQ(Documento::Ler("<r> <a/> </r>", {.descartarBrancos = true}).Raiz().Filhos().size(),
              1u);
}

TEST(XmlDocumento, NoSoltoEhLiberadoOuAnexado) {
    Documento d("r");
    {
        NoSolto perdido = d.CriarElemento("perdido", "x");  // freed here
    }
    NoSolto filho = d.CriarElemento("f", "1");
    // The move hands the node to the tree and leaves filho empty, so its destructor frees nothing.
    // The handle to use afterwards is the returned one.
    No f = d.Raiz().AnexarFilho(std::move(filho));
    EXPECT_EQ(f.Nome(), "f");
    // A node of another document is copied in.
    Documento outro = Documento::Ler("<x xmlns=\"urn:a\"><y>2</y></x>");
    d.Raiz().AnexarCopia(outro.Raiz());
    // Desanexar unlinks the node without freeing it, so solto owns it while the document is
    // written without it.
    NoSolto solto = d.Raiz().Filho("f").Desanexar();
    EXPECT_EQ(d.Xml(kCompacto), "<r><x xmlns=\"urn:a\"><y>2</y></x></r>");
    // Attaching always appends, so f, which stood before x, now comes after it.
    d.Raiz().AnexarFilho(std::move(solto));
    EXPECT_EQ(d.Xml(kCompacto), "<r><x xmlns=\"urn:a\"><y>2</y></x><f>1</f></r>");
    // Remover frees the node, so the handle f taken earlier must not be used from here on.
    // DefinirTexto then replaces the remaining child x as well.
    d.Raiz().Filho("f").Remover();
    d.Raiz().DefinirTexto("a&b");
    EXPECT_EQ(d.Xml(kCompacto), "<r>a&amp;b</r>");
}

TEST(XmlDocumento, TextoMalFormadoDaMensagemDaBiblioteca) {
    try {
        Documento::Ler("<a><b></a>");
        // FAIL returns from the test, so a text accepted by mistake does not run on into the
        // checks below.
        FAIL();
    } catch (const XmlErro& e) {
        EXPECT_NE(std::string(e.what()).find("line 1"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(Documento::BemFormado(""));
    EXPECT_FALSE(Documento::BemFormado("<a>"));
    EXPECT_TRUE(Documento::BemFormado("<?xml version=\"1.0\"?><a/>"));
}

// Hostile DTDs: nothing is expanded, loaded or fetched.
TEST(XmlDocumento, DtdHostilEhRecusadaSemExpandir) {
    std::string segredo = testing::TempDir() + "segredo_xxe.txt";
    { std::ofstream(segredo) << "SEGREDO"; }
    // The cases cover an outside file, an outside address, a parameter entity, nested entities and
    // an entity that is declared but never used. In the nested case each level repeats the one
    // before ten times, so lol9 would stand for 10^9 copies of a three-letter text, about 3 GB.
    // The last case shows that the declaration alone is enough for refusal.
    const std::string casos[] = {
        "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY x SYSTEM \"file://" + segredo +
            "\">]><a>&x;</a>",
        "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY x SYSTEM "
        "\"http://127.0.0.1:9/x\">]><a>&x;</a>",
        "<!DOCTYPE a [<!ENTITY % p SYSTEM \"file://" + segredo + "\"> %p;]><a/>",
        "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">"
        "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
        "<!ENTITY lol2 \"&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;\">"
        "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">"
        "<!ENTITY lol4 \"&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;\">"
        "<!ENTITY lol5 \"&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;\">"
        "<!ENTITY lol6 \"&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;\">"
        "<!ENTITY lol7 \"&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;\">"
        "<!ENTITY lol8 \"&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;\">"
        "<!ENTITY lol9 \"&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;\">]>"
        "<lolz>&lol9;</lolz>",
        "<!DOCTYPE a [<!ENTITY e \"texto\">]><a>sem referencia</a>",
    };
    for (const auto& xml : casos) {
        try {
            Documento d = Documento::Ler(xml);
            // ADD_FAILURE records the failure and goes on, so one accepted case does not hide the
            // results of the others.
            ADD_FAILURE() << "aceito: " << xml << " -> " << d.Raiz().Texto();
        } catch (const XmlErro& e) {
            // The word ties the failure to the refusal of entities, and not to some other parse
            // error such as a file that could not be loaded.
            EXPECT_NE(std::string(e.what()).find("entidade"), std::string::npos) << e.what();
            // The message must not carry the content of the file that the entity names.
            EXPECT_EQ(std::string(e.what()).find("SEGREDO"), std::string::npos);
        }
        EXPECT_FALSE(Documento::BemFormado(xml));
    }
    // A DOCTYPE naming an outside DTD is neither loaded nor fetched.
    Documento d = Documento::Ler("<!DOCTYPE a SYSTEM \"file://" + segredo + "\"><a>ok</a>");
    EXPECT_EQ(d.Raiz().Texto(), "ok");
    std::filesystem::remove(segredo);
}

TEST(XmlTexto, EscapaEDecodifica) {
    EXPECT_EQ(EscaparTexto("a&b<c>\"d'"), "a&amp;b&lt;c&gt;\"d'");
    // A raw line break in an attribute value would be read back as a space, so it is written as a
    // character reference. The tab and carriage return below are treated alike.
    EXPECT_EQ(EscaparAtributo("a&\"<\n"), "a&amp;&quot;&lt;&#10;");
    EXPECT_EQ(EscaparAtributo("\t\r>'"), "&#9;&#13;&gt;'");
    EXPECT_EQ(EscaparTexto("\t\n\r"), "\t\n\r");
    // Decoding makes a single pass: &amp;amp; becomes &amp; and is not decoded again. What names
    // no known entity or valid character, like &nbsp;, &#0; or a lone &, stays as written.
    EXPECT_EQ(DecodificarReferencias("&lt;a&gt; &amp;amp; &quot;&apos; &#231;&#xE7; &nbsp; &#0; &"),
              "<a> &amp; \"' çç &nbsp; &#0; &");
}

TEST(XmlC14N, SubconjuntoHerdaNamespacesEExclui) {
    Documento d = Documento::Ler(
        "<r xmlns=\"urn:r\" xmlns:o=\"urn:o\"><inf Id=\"1\" b=\"2\" a=\"1\"><x/><!-- c "
        "--><o:y/></inf>"
        "<Signature xmlns=\"urn:s\"><z/></Signature></r>");
    No inf = d.Raiz().DescendentePorAtributo("Id", "1");
    ASSERT_TRUE(inf);
    // The inclusive form repeats on inf both namespaces declared on its parent, even though the
    // subtree is taken alone. Attributes are sorted, with Id before a and b because capitals come
    // first, and the comment is dropped.
    EXPECT_EQ(
        Canonizar(inf),
        "<inf xmlns=\"urn:r\" xmlns:o=\"urn:o\" Id=\"1\" a=\"1\" b=\"2\"><x></x><o:y></o:y></inf>");
    // The exclusive form declares a prefix only where it is used, so the o declaration moves from
    // inf down to o:y.
    EXPECT_EQ(
        Canonizar(inf, ModoC14N::Exclusivo),
        "<inf xmlns=\"urn:r\" Id=\"1\" a=\"1\" b=\"2\"><x></x><o:y xmlns:o=\"urn:o\"></o:y></inf>");
    No sig = d.Raiz().FilhoLocal("Signature");
    // The third argument names a subtree to leave out, here the Signature, while the rest of the
    // root is written as before.
    EXPECT_EQ(Canonizar(d.Raiz(), ModoC14N::Inclusivo, sig),
              "<r xmlns=\"urn:r\" xmlns:o=\"urn:o\"><inf Id=\"1\" a=\"1\" "
              "b=\"2\"><x></x><o:y></o:y></inf></r>");
    EXPECT_EQ(Canonizar(Documento::Ler("<?xml version=\"1.0\"?><a><!--c--><b/></a>")),
              "<a><b></b></a>");
}

// Decodes Base64 that may be wrapped over several lines; the text must otherwise be valid.
std::vector<unsigned char> Base64(const std::string& t) {
    std::string limpo;
    for (char c : t)
        if (!isspace(static_cast<unsigned char>(c))) limpo += c;
    std::vector<unsigned char> r(limpo.size());
    int n = EVP_DecodeBlock(r.data(), reinterpret_cast<const unsigned char*>(limpo.data()),
                            static_cast<int>(limpo.size()));
    size_t pad = 0;
    while (pad < limpo.size() && limpo[limpo.size() - 1 - pad] == '=') ++pad;
    // EVP_DecodeBlock writes three bytes for every four characters and counts the padding as zero
    // bytes, so the padding is taken off. A SHA-1 digest of 28 characters ending in one = decodes
    // to 21 bytes, and 20 remain.
    r.resize(static_cast<size_t>(n) - pad);
    return r;
}

// A real signed event: our canonical forms give the digest it carries and the
// signature value verifies against its certificate.
TEST(XmlC14N, AssinaturaRealConfere) {
    Documento d = Documento::Ler(LerArquivoTexto(Dados("assinados/envEvento_cancelamento.xml")));
    No inf = d.Raiz().Descendente("infEvento");
    No sig = d.Raiz().Descendente("Signature", "http://www.w3.org/2000/09/xmldsig#");
    ASSERT_TRUE(inf);
    ASSERT_TRUE(sig);
    No signedInfo = sig.FilhoLocal("SignedInfo");
    No ref = signedInfo.FilhoLocal("Reference");
    // The reference points at the signed element by its Id, which shows that the digest compared
    // below belongs to inf.
    EXPECT_EQ(ref.Atributo("URI"), "#" + inf.Atributo("Id"));

    std::string c = Canonizar(inf);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(c.data(), c.size(), md, &n, EVP_sha1(), nullptr);
    EXPECT_EQ(std::vector<unsigned char>(md, md + n),
              Base64(ref.FilhoLocal("DigestValue").Texto()));

    auto der = Base64(
        sig.FilhoLocal("KeyInfo").FilhoLocal("X509Data").FilhoLocal("X509Certificate").Texto());
    // d2i_X509 moves the pointer it is given past the bytes it reads, so it gets a separate
    // pointer and not the vector's own.
    const unsigned char* p = der.data();
    X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    ASSERT_NE(cert, nullptr);
    EVP_PKEY* chave = X509_get_pubkey(cert);
    // The signature value covers the canonical SignedInfo, not inf itself; inf is bound to it
    // through the digest checked above.
    std::string si = Canonizar(signedInfo);
    auto valor = Base64(sig.FilhoLocal("SignatureValue").Texto());
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestVerifyInit(ctx, nullptr, EVP_sha1(), nullptr, chave);
    // Only 1 means that the signature matches; a mismatch gives 0 and other failures may give a
    // negative number, so testing for non-zero would not do.
    EXPECT_EQ(EVP_DigestVerify(ctx, valor.data(), valor.size(),
                               reinterpret_cast<const unsigned char*>(si.data()), si.size()),
              1);
    EVP_MD_CTX_free(ctx);
    // X509_get_pubkey returned a reference of its own, so the key is freed apart from the
    // certificate.
    EVP_PKEY_free(chave);
    X509_free(cert);
}

TEST(XmlEsquema, ValidaEListaViolacoes) {
    std::string xsd = testing::TempDir() + "h2_teste.xsd";
    // The temporary stream closes at the end of the statement, so the whole schema is on disk
    // before it is loaded.
    std::ofstream(xsd) << "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
                          "<xs:element name=\"a\"><xs:complexType><xs:sequence>"
                          "<xs:element name=\"n\" type=\"xs:int\"/></xs:sequence></xs:complexType>"
                          "</xs:element></xs:schema>";
    Esquema e = Esquema::Carregar(xsd);
    EXPECT_TRUE(e.Valido(Documento::Ler("<a><n>12</n></a>")));
    auto erros = e.Validar(Documento::Ler("<a><n>x</n></a>"));
    ASSERT_FALSE(erros.empty());
    EXPECT_NE(erros[0].mensagem.find("'x'"), std::string::npos) << erros[0].mensagem;
    std::string ruim = testing::TempDir() + "h2_ruim.xsd";
    // This is well-formed XML but not a schema, so the error must come from the schema parser. It
    // is caught through the base class XmlErro.
    std::ofstream(ruim) << "<naoEhXsd/>";
    EXPECT_THROW(Esquema::Carregar(ruim), XmlErro);
    std::filesystem::remove(xsd);
    std::filesystem::remove(ruim);
}

}  // namespace
}  // namespace platform::xml

namespace platform::xml {
namespace {

// The stream's rewrite is the tree's writing, byte for byte: every XML
// file of the tree, and the forms a writer treats apart.
TEST(Reescrever, EscreveComoAArvore) {
    // These forms cover Latin-1 input written as UTF-8, comments and instructions on both sides of
    // the root, single-quoted attributes, CRLF, and a character beyond the 16-bit range. In the
    // attribute c, the literal line break and tab are read as spaces, while &#13; stays a carriage
    // return and must be written as a reference again.
    std::vector<std::string> textos = {
        "<a></a>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a>x</a>",
        "<?xml version='1.0' encoding='ISO-8859-1'?><a b='\xe9'>\xe7\xe3o</a>",
        "<!-- c --><?pi dados?><r a=\"1\" b='x\"y&apos;' c=\"l\nt\tr&#13;\">"
        "t&lt;&gt;&amp;&#13;\"'<v/><e></e><![CDATA[<cru> & ]]><!--in--><?p?></r><!--fim-->",
        "<n:r xmlns:n=\"urn:n\" xmlns=\"urn:d\" n:a=\"1\"><f>ç é 😀</f>\n  <g a=\"ã\"/>\n</n:r>",
        "<r>  <a> </a>\r\n<b>&#x1F600;</b></r>",
    };
    const std::string raiz = TOVRIN_SOURCE_DIR;
    for (const char* pasta : {"/tests/data", "/sat/emulator/fixtures", "/dfe"}) {
        for (const auto& e : std::filesystem::recursive_directory_iterator(raiz + pasta)) {
            if (e.path().extension() != ".xml") continue;
            std::string t = LerArquivoTexto(e.path().string());
            // Texts that do not parse are left out, because Ler would throw on them in the
            // comparison below.
            if (Documento::BemFormado(t)) textos.push_back(std::move(t));
        }
    }
    // Six texts are listed above, so at least fifteen must come from the folders; otherwise the
    // comparison would pass with hardly any files.
    ASSERT_GT(textos.size(), 20u);
    for (const std::string& t : textos) {
        const std::string escrito = Documento::Reescrever(t);
        EXPECT_EQ(escrito, Documento::Ler(t).Xml()) << t.substr(0, 200);
        // A written text, and each element of it that stands alone, is
        // written again as it is.
        EXPECT_EQ(Documento::Reescrever(escrito), escrito);
        // The empty name selects every element child of the root. The elements are views into
        // escrito, which outlives this loop. Their text has no declaration, so the expected result
        // puts one in front.
        for (const ElementoEscrito& e : ElementoEscrito::Raiz(escrito).Elementos({}))
            if (Documento::BemFormado(e.Xml()))
                EXPECT_EQ(Documento::Reescrever(e.Xml()),
                          std::string(kDeclaracaoEscrita) + "\n" + std::string(e.Xml()));
    }
    // Refused as Ler refuses.
    EXPECT_THROW(Documento::Reescrever("<a><b></a>"), XmlErro);
    EXPECT_THROW(Documento::Reescrever("<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>"), XmlErro);
}

// The parts of a written text found by reading it agree with the tree's.
TEST(ElementoEscrito, AchaOQueAArvoreAcha) {
    // The text goes through Reescrever first because ElementoEscrito reads only the written form.
    // It holds markup that could mislead a text search: a doc_item tag inside a comment, a CDATA
    // section with <2>, an escaped > in an attribute and an item closed by its own tag.
    const std::string t = Documento::Reescrever(
        "<docautorizacao><cnpj>1</cnpj><!-- <doc_item> --><documentos>"
        "<doc_item><id_consulta>A&amp;1</id_consulta><dadosdoc><NFe a=\"&gt;\"><x/></NFe>"
        "</dadosdoc></doc_item><doc_item><id_consulta>B<![CDATA[<2>]]></id_consulta>"
        "<dadosdoc>  texto &lt;esc&gt; </dadosdoc></doc_item><doc_item/></documentos>"
        "</docautorizacao>");
    const Documento d = Documento::Ler(t);
    const ElementoEscrito raiz = ElementoEscrito::Raiz(t);
    ASSERT_TRUE(raiz);
    EXPECT_EQ(raiz.Nome(), "docautorizacao");
    EXPECT_EQ(raiz.Xml(), d.Raiz().Xml());
    EXPECT_FALSE(raiz.Filho("nada"));
    const auto itens = raiz.Filho("documentos").Elementos("doc_item");
    const auto nos = d.Raiz().Filho("documentos").Elementos("doc_item");
    // Both sides must find three items, without the one in the comment; equal sizes also keep the
    // index valid for both lists.
    ASSERT_EQ(itens.size(), nos.size());
    for (std::size_t i = 0; i < itens.size(); ++i) {
        EXPECT_EQ(itens[i].Xml(), nos[i].Xml());
        // The texts compared are A&1, B<2> and, for the last item, which has no such child, an
        // empty string.
        EXPECT_EQ(itens[i].TextoFilho("id_consulta"), nos[i].TextoFilho("id_consulta"));
        EXPECT_EQ(itens[i].Filho("dadosdoc").Texto(), nos[i].Filho("dadosdoc").Texto());
        // Only the first item has an element inside dadosdoc. For the other two, both sides are
        // asked for the markup of an absent element and must agree on that as well.
        EXPECT_EQ(itens[i].Filho("dadosdoc").PrimeiroElemento().Xml(),
                  nos[i].Filho("dadosdoc").PrimeiroElemento().Xml());
    }
}

}  // namespace
}  // namespace platform::xml

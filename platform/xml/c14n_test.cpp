#include "platform/xml/c14n.h"

#include <gtest/gtest.h>

#include "platform/util/dados_teste.h"

namespace platform::xml {
namespace {

// Every element of the document, in document order.
void elementos(No n, std::vector<No>& r) {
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
        ASSERT_EQ(Canonizar(n), detalhe::CanonizarLibxml2(n, ModoC14N::Inclusivo))
            << origem << " " << n.Nome();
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
        ASSERT_FALSE(xml.empty()) << arq;
        conferir(xml, arq);
    }
    conferir(
        "<?xml version=\"1.0\"?><!-- antes --><r xmlns=\"urn:a\" xmlns:p=\"urn:p\" "
        "xmlns:z=\"urn:z\" b=\"2\" a=\"1\" p:c=\"&quot;&lt;&amp;&#9;&#10;&#13;x\">"
        "<p:f z:y=\"1\" p:x=\"2\" a=\"3\">t&amp;&lt;&gt;&#13;\"'</p:f><!-- c -->"
        "<g xmlns=\"\"><h xmlns=\"\"/><i xmlns=\"urn:b\"><j xmlns=\"urn:b\" xmlns:p=\"urn:p\"/>"
        "</i></g><![CDATA[<dados & mais>]]><?pi conteudo?><?vazio?>"
        "<k xmlns:p=\"urn:outro\"><p:l/></k>  \n</r>",
        "construções");
}

// The pass over the text gives the tree's canonical form of every element
// that carries an Id, and the namespaces in scope where asked.
void conferirTexto(const std::string& xml, const std::string& origem) {
    Documento doc = Documento::Ler(xml);
    std::vector<No> todos;
    elementos(doc.Raiz(), todos);
    int comId = 0;
    for (No n : todos) {
        if (!n.TemAtributo("Id")) continue;
        ++comId;
        const ResultadoTexto r =
            CanonizarElementoDoTexto(xml, "Id", n.Atributo("Id"), todos.back().NomeLocal());
        ASSERT_TRUE(r.ok && r.achouApice) << origem << " " << n.Atributo("Id");
        EXPECT_EQ(r.canonico, detalhe::CanonizarLibxml2(n, ModoC14N::Inclusivo)) << origem;
        EXPECT_EQ(r.nomeEscopo, todos.back().Nome());
    }
    EXPECT_GT(comId, 0) << origem;
}

TEST(Canonizar, LeituraDoTextoIgualAArvore) {
    for (const char* arq :
         {"nfe/nfe_layout4.xml", "nfe/enviNFe_IbsCbs.xml", "nfe/golden_nfe.xml",
          "assinados/envEvento_cancelamento.xml", "eventos/procEventoNFe_cce.xml"})
        conferirTexto(platform::teste::LerDados(arq), arq);
    conferirTexto(
        "<?xml version=\"1.0\"?><!-- antes --><r xmlns=\"urn:a\" xmlns:p=\"urn:p\" "
        "xmlns:z=\"urn:z\" b=\"2\" a=\"1\" Id=\"r1\" p:c=\"&quot;&lt;&amp;&#9;&#10;&#13;x&#38;\">"
        "<p:f Id=\"f&amp;1\" z:y=\"1\" p:x=\"2\" a=\"3\">t&amp;&lt;&gt;&#13;\"'&#38;</p:f><!-- c "
        "-->"
        "<g xmlns=\"\" Id=\"g\"><h xmlns=\"\"/><i xmlns=\"urn:b\"><j xmlns=\"urn:b\" "
        "xmlns:p=\"urn:p\"/>"
        "</i></g><![CDATA[<dados & mais>]]><?pi conteudo?><?vazio?>"
        "<k xmlns:p=\"urn:outro\" Id=\"k\"><p:l/></k>  \n</r>",
        "construções");
    // A document type, an unknown entity or a signature already there are
    // left to the tree.
    EXPECT_FALSE(CanonizarElementoDoTexto("<!DOCTYPE a [<!ENTITY e \"x\">]><a Id=\"1\">&e;</a>",
                                          "Id", "1", "")
                     .ok);
    EXPECT_FALSE(CanonizarElementoDoTexto("<a Id=\"1\">&e;</a>", "Id", "1", "").ok);
    EXPECT_FALSE(CanonizarElementoDoTexto("<a Id=\"1\"><b></a>", "Id", "1", "").ok);
    EXPECT_TRUE(CanonizarElementoDoTexto(
                    "<a><b Id=\"1\"/><Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"/></a>",
                    "Id", "1", "")
                    .temAssinatura);
    EXPECT_FALSE(
        CanonizarElementoDoTexto("<a xml:lang=\"pt\"><b Id=\"1\"/></a>", "Id", "1", "").ok);
}

TEST(Canonizar, HerancaDeXmlCaiNoEscritorDaLibxml2) {
    Documento doc = Documento::Ler("<r xml:lang=\"pt\"><a b=\"1\"/></r>");
    No a = doc.Raiz().PrimeiroElemento();
    EXPECT_EQ(Canonizar(a), detalhe::CanonizarLibxml2(a, ModoC14N::Inclusivo));
    EXPECT_NE(Canonizar(a).find("xml:lang=\"pt\""), std::string::npos);
}

}  // namespace
}  // namespace platform::xml

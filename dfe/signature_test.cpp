/*
 * Checks the Signature writer mainly by comparing text: an empty signature against a literal
 * skeleton, the indentation, the length limits together with copying and clearing, and a round
 * trip of a signed event. Each test builds its own TSignature, so no state passes between them.
 * The round trip also depends on the sample file and on the string reader.
 */
#include "dfe/signature.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "dfe/leitor.h"
#include "platform/util/dados_teste.h"

namespace dfe {
namespace {

std::string Amostra(const std::string& relativo) {
    return platform::teste::LerDados(relativo);
}

// The text expected when no value is set. It names the SHA-1 methods because those are the class
// defaults.
const char* kEsqueleto =
    "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
    "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
    "<SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"/>"
    "<Reference URI=\"\"><Transforms>"
    "<Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>"
    "<Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/></Transforms>"
    "<DigestMethod "
    "Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/><DigestValue></DigestValue>"
    "</Reference></SignedInfo><SignatureValue></SignatureValue><KeyInfo><X509Data>"
    "<X509Certificate></X509Certificate></X509Data></KeyInfo></Signature>";

TEST(Signature, EsqueletoVazioSemTagsCurtasNosValores) {
    TSignature s;
    EXPECT_TRUE(s.GerarXML());
    EXPECT_EQ(s.Gerador.ArquivoFormatoXML, kEsqueleto);
    // A second build replaces the first.
    EXPECT_TRUE(s.GerarXML());
    EXPECT_EQ(s.Gerador.ArquivoFormatoXML, kEsqueleto);
}

TEST(Signature, IndentadoVoltaAoNivelZero) {
    TSignature s;
    s.Gerador.Opcoes.IdentarXML = true;
    EXPECT_TRUE(s.GerarXML());
    // Ending at level 0 shows that the groups opened and closed in equal number. The indents below
    // are three spaces a level: six for the children of SignedInfo, three for SignatureValue.
    EXPECT_EQ(s.Gerador.Opcoes.NivelIdentacao, 0);
    EXPECT_NE(s.Gerador.ArquivoFormatoXML.find("\r\n      <SignatureMethod"), std::string::npos);
    EXPECT_NE(s.Gerador.ArquivoFormatoXML.find("\r\n      <Reference URI"), std::string::npos);
    EXPECT_NE(s.Gerador.ArquivoFormatoXML.find("\r\n   <SignatureValue>"), std::string::npos);
}

TEST(Signature, LimitesEAtribuicao) {
    TSignature s;
    s.URI = "#ID1";
    s.DigestValue = "a&b";
    // One character over the limit of 999, so exactly one alert is expected. The value must still
    // be written in full: an alert does not cut the text.
    s.SignatureValue = std::string(1000, 'S');
    EXPECT_FALSE(s.GerarXML());
    EXPECT_NE(s.Gerador.ArquivoFormatoXML.find("<DigestValue>a&b</DigestValue>"),
              std::string::npos);
    EXPECT_NE(s.Gerador.ArquivoFormatoXML.find(s.SignatureValue), std::string::npos);
    ASSERT_EQ(s.Gerador.ListaDeAlertas.size(), 1u);
    EXPECT_NE(s.Gerador.ListaDeAlertas[0].find("Tamanho maior que o máximo permitido ["),
              std::string::npos);

    // A real certificate is far longer than 999 characters and still passes.
    s.SignatureValue = "c2ln";
    s.X509Certificate = std::string(2000, 'C');
    // Success right after the failed build also proves that the old alert was dropped.
    EXPECT_TRUE(s.GerarXML());

    TSignature c;
    // A setting of the target's own generator, there to show that Assign does not overwrite it.
    c.Gerador.Prefixo = "x:";
    c.Assign(s);
    EXPECT_EQ(c.URI, "#ID1");
    EXPECT_EQ(c.X509Certificate, s.X509Certificate);
    EXPECT_EQ(c.Gerador.Prefixo, "x:");
    c.Clear();
    EXPECT_TRUE(c.URI.empty() && c.DigestValue.empty() && c.SignatureValue.empty() &&
                c.X509Certificate.empty());
}

// Read from a real signed event with the string reader and written back: the
// element comes out exactly as the authority received it.
TEST(Signature, IdaEVoltaDeUmaAssinaturaReal) {
    std::string xml = Amostra("assinados/envEvento_cancelamento.xml");
    ASSERT_FALSE(xml.empty());
    TLeitor l;
    l.Arquivo = xml;
    // Kept with its tags, since it is compared as a whole with the rebuilt element.
    std::string original = l.rExtrai(1, "Signature");
    ASSERT_FALSE(original.empty());
    TSignature s;
    s.URI = l.rAtributo("URI", "Reference");
    s.DigestValue = l.rCampo(TFdkTipoCampo::tcStr, "DigestValue").AsString();
    s.SignatureValue = l.rCampo(TFdkTipoCampo::tcStr, "SignatureValue").AsString();
    s.X509Certificate = l.rCampo(TFdkTipoCampo::tcStr, "X509Certificate").AsString();
    // Makes sure the sample really goes past the limit that the other values have, so the round
    // trip covers the long certificate.
    EXPECT_GT(s.X509Certificate.size(), 999u);
    EXPECT_EQ(s.URI.substr(0, 3), "#ID");
    EXPECT_TRUE(s.GerarXML());
    EXPECT_EQ(s.Gerador.ArquivoFormatoXML, original);
}

}  // namespace
}  // namespace dfe

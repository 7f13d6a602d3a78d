/*
 * Exercises the document helpers through their public functions, comparing results with literal
 * XML fragments, hashes, codes and names. The signature, XML, hash and number cases pass plain
 * text in and check the text returned, so they share nothing. The export registration and drawback
 * cases depend on the current year, so they run under a fixture that installs a fixed clock before
 * each test and replaces it afterwards. The municipality cases read the one table built into the
 * program and also check the validator against every code in it.
 */
#include "dfe/utilidades_dfe.h"

#include <gtest/gtest.h>

#include "dfe/fdk_exception.h"
#include "platform/util/data_hora.h"
#include "platform/util/relogio.h"

namespace dfe {
namespace {

// The defaults give SHA-1 digests and inclusive canonicalisation. The whole string is compared
// because attribute order, the blank before "/>" and the absence of line breaks are part of the
// result; the '#' before the identifier is added by the function.
TEST(SignatureElementTest, Padrao) {
    EXPECT_EQ(
        SignatureElement("NFe123", true),
        "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
        "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\" />"
        "<SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\" />"
        "<Reference URI=\"#NFe123\"><Transforms>"
        "<Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\" />"
        "<Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\" />"
        "</Transforms><DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\" />"
        "<DigestValue></DigestValue></Reference></SignedInfo><SignatureValue></SignatureValue>"
        "<KeyInfo><X509Data><X509Certificate></X509Certificate></X509Data></KeyInfo></Signature>");
}

TEST(SignatureElementTest, Variantes) {
    // An empty URI must stay empty, without the '#', which in XML signatures refers to the whole
    // document. The two identifiers carry their own leading blank because they are inserted
    // straight after the element name.
    const std::string s = SignatureElement("", false, " Id=\"sig\"", TSSLDgst::dgstSHA256,
                                           " Id=\"val\"", TSSLC14NMode::cmC14N_EXCLUSIVE);
    EXPECT_NE(
        s.find("<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\" Id=\"sig\"><SignedInfo>"),
        std::string::npos);
    EXPECT_NE(s.find("<Reference URI=\"\">"), std::string::npos);
    // Without X509Data the KeyInfo element is still written, just empty.
    EXPECT_NE(s.find("<KeyInfo></KeyInfo>"), std::string::npos);
    EXPECT_NE(s.find("<SignatureValue Id=\"val\"></SignatureValue>"), std::string::npos);
    EXPECT_NE(
        s.find(
            "<SignatureMethod Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\" />"),
        std::string::npos);
    EXPECT_NE(s.find("<DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\" />"),
              std::string::npos);
    // The exclusive canonicalisation in both places.
    const std::string exc = "Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\"";
    // The same algorithm has to appear in SignedInfo and in the reference transform. The blank
    // after "<Transform" keeps the second search from stopping at "<Transforms>".
    EXPECT_NE(s.find("<CanonicalizationMethod " + exc), std::string::npos);
    EXPECT_NE(s.find("<Transform " + exc), std::string::npos);

    const std::string s512 = SignatureElement("x", true, "", TSSLDgst::dgstSHA512);
    EXPECT_NE(s512.find("xmldsig-more#rsa-sha512"), std::string::npos);
    EXPECT_NE(s512.find("xmlenc#sha512"), std::string::npos);
    // MD5 has no signature algorithm of its own here and comes out as rsa-sha1, the same as the
    // default digest.
    const std::string md5 = SignatureElement("x", true, "", TSSLDgst::dgstMD5);
    EXPECT_NE(md5.find("xmldsig#rsa-sha1"), std::string::npos);
}

TEST(UtilidadesXmlTest, EncontrarURI) {
    const std::string xml =
        R"(<NFe xmlns="n"><infNFe versao="4.00" Id="NFe3515"><x Id="outro"/></infNFe></NFe>)";
    // With no element name the first Id in the text wins, here the one of infNFe and not the
    // nested "outro". Naming an element moves the search to that element, and a missing element or
    // attribute gives an empty string instead of an exception.
    EXPECT_EQ(EncontrarURI(xml), "NFe3515");
    EXPECT_EQ(EncontrarURI(xml, "infNFe"), "NFe3515");
    EXPECT_EQ(EncontrarURI(xml, "x"), "outro");
    EXPECT_EQ(EncontrarURI(xml, "evento"), "");
    EXPECT_EQ(EncontrarURI(xml, "infNFe", "versao"), "4.00");
    EXPECT_EQ(EncontrarURI("<a b=\"1\"/>"), "");
    try {
        // The opening quote is found but no other quote follows, so the end of the value is
        // unknown. A malformed value raises, unlike an absent one, and the message tells which
        // quote is missing.
        EncontrarURI("<infNFe Id=\"NFe3515></infNFe>");
        ADD_FAILURE();
    } catch (const EFdkDFeException& e) {
        EXPECT_STREQ(e.what(), "Não encontrei inicio do URI: aspas final");
    }
    try {
        EncontrarURI("<infNFe Id=NFe3515></infNFe>");
        ADD_FAILURE();
    } catch (const EFdkDFeException& e) {
        EXPECT_STREQ(e.what(), "Não encontrei inicio do URI: aspas inicial");
    }
}

TEST(UtilidadesXmlTest, XmlEstaAssinado) {
    // The search ignores case and looks only for the start of the tag, so an element whose name
    // merely begins with "Signature" counts as well.
    EXPECT_TRUE(XmlEstaAssinado("<NFe><Signature xmlns=\"x\"/></NFe>"));
    EXPECT_TRUE(XmlEstaAssinado("<NFe><SIGNATURE/></NFe>"));
    EXPECT_TRUE(XmlEstaAssinado("<NFe><SignatureValue/></NFe>"));  // a plain text search
    EXPECT_FALSE(XmlEstaAssinado("<NFe><infNFe/></NFe>"));
}

TEST(UtilidadesXmlTest, ObterDFeXML) {
    const std::string ns = "http://www.portalfiscal.inf.br/nfe";
    const std::string proc =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc versao=\"4.00\" xmlns=\"" + ns +
        "\"><NFe xmlns=\"" + ns + "\"><infNFe Id=\"NFe1\"/></NFe><protNFe/></nfeProc>";
    // The name is matched without regard to case, so the search must pass over "<nfeProc", whose
    // first three letters also spell "nfe", and take the whole NFe element. The declaration in
    // front of the wrapper is carried over to the result.
    EXPECT_EQ(ObterDFeXML(proc, "NFe", ns),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><NFe xmlns=\"" + ns +
                  "\"><infNFe Id=\"NFe1\"/></NFe>");

    // Without a namespace of its own (here with a prefix) the element is rebuilt.
    EXPECT_EQ(ObterDFeXML("<a><ns:nfe><x>1</x></ns:nfe></a>", "NFe", ns),
              "<NFe xmlns=\"" + ns + "\"><x>1</x></NFe>");
    // The rebuilt element takes its name from the argument, which is why "ns:nfe" above came back
    // as "NFe". A longer name such as NFeX is no match.
    EXPECT_EQ(ObterDFeXML("<a><NFe>2</NFe></a>", "NFe", ns), "<NFe xmlns=\"" + ns + "\">2</NFe>");
    EXPECT_EQ(ObterDFeXML("<a><NFeX>2</NFeX></a>", "NFe", ns), "");
    // The declaration alone is not returned: when the element is not found the result is fully
    // empty. A self-closed element counts as not found too, since it has no closing tag.
    EXPECT_EQ(ObterDFeXML("<?xml version=\"1.0\"?><a/>", "NFe", ns), "");
    EXPECT_EQ(ObterDFeXML("<a><NFe/></a>", "NFe", ns), "");
}

TEST(UtilidadesXmlTest, PrefixoDoNamespaceFiscalSaiDosElementos) {
    const std::string ns = "http://www.portalfiscal.inf.br/nfe";
    const std::string ds = "http://www.w3.org/2000/09/xmldsig#";
    struct Caso {
        std::string entrada, esperado;
    };
    // The second entry shows what a rewrite changes beyond the prefix: the declaration and the
    // line break between the documents disappear, and single quotes become double. Escaped
    // characters stay escaped and an empty element stays self-closed. The last entry is cut short
    // and comes back with its prefix, since it does not parse.
    const Caso casos[] = {
        // Prefixed documents, one or two, with or without a declaration.
        {"<ns0:NFe xmlns:ns0=\"" + ns +
             "\"><ns0:infNFe Id=\"N1\"><ns0:mod>55</ns0:mod>"
             "</ns0:infNFe></ns0:NFe>",
         "<NFe xmlns=\"" + ns + "\"><infNFe Id=\"N1\"><mod>55</mod></infNFe></NFe>"},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a:NFe xmlns:a='" + ns +
             "'><a:x>&lt;ç&amp;</a:x></a:NFe>\n<a:NFe xmlns:a='" + ns + "'/>",
         "<NFe xmlns=\"" + ns + "\"><x>&lt;ç&amp;</x></NFe><NFe xmlns=\"" + ns + "\"/>"},
        // The signature keeps its own namespace and prefix.
        {"<p:MDFe xmlns:p=\"http://www.portalfiscal.inf.br/mdfe\"><p:i/><ds:Signature "
         "xmlns:ds=\"" +
             ds + "\"><ds:SignedInfo/></ds:Signature></p:MDFe>",
         "<MDFe xmlns=\"http://www.portalfiscal.inf.br/mdfe\"><i/><ds:Signature xmlns:ds=\"" + ds +
             "\"><ds:SignedInfo/></ds:Signature></MDFe>"},
        // Nothing to change, or nothing that parses: the text as it was.
        {"<NFe xmlns=\"" + ns + "\"><mod>55</mod></NFe>",
         "<NFe xmlns=\"" + ns + "\"><mod>55</mod></NFe>"},
        {"<x:a xmlns:x=\"urn:outro\"/>", "<x:a xmlns:x=\"urn:outro\"/>"},
        {"<ns0:NFe xmlns:ns0=\"" + ns + "\"><ns0:mod>",
         "<ns0:NFe xmlns:ns0=\"" + ns + "\"><ns0:mod>"},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(SemPrefixoNamespaceFiscal(c.entrada), c.esperado) << c.entrada;
}

TEST(UtilidadesTest, HashCSRT) {
    // Expected values computed with: printf ... | iconv -t cp1252 | openssl sha1 -binary | base64
    EXPECT_EQ(CalcularHashCSRT("G8063VRTNDMO886SFNK5LDUDEI24XJ22YIPO",
                               "41180678393592000146558900000006041028190697"),
              "aWv6LeEM4X6u4+qBI2OYZ8grigw=");
    // The text mixes characters that take one byte in Windows-1252 but two or three in UTF-8: four
    // bytes against eight. Hashing the UTF-8 text directly would give another value.
    EXPECT_EQ(CalcularHashCSRT("Açã€", "41180678393592000146558900000006041028190697"),
              "dD9bYVEA6WvycwpMt4xfzGwosnw=");
    // Even empty input has a digest. SHA-1 always yields 20 bytes: six groups of three become 24
    // characters, and the two bytes left become three more plus one '=', 28 in all.
    const std::string h = CalcularHashCSRT("", "");
    EXPECT_EQ(h.size(), 28u);
    EXPECT_EQ(h.back(), '=');
}

// Pins the clock at a known date for the checks that depend on the year.
class RelogioFixo : public platform::Relogio {
  public:
    // The instant is copied and never advances, so every call to Agora during a test gives the
    // same date.
    explicit RelogioFixo(std::chrono::system_clock::time_point t) : t_(t) {}
    std::chrono::system_clock::time_point Agora() const override { return t_; }
    // Intervals still run on the real steady clock; only the calendar date is frozen.
    std::chrono::steady_clock::time_point Monotonico() const override {
        return std::chrono::steady_clock::now();
    }
    // Returns at once, so code that waits through this clock does not slow the tests.
    void Dormir(Duracao) const override {}

  private:
    std::chrono::system_clock::time_point t_;
};

// Fixture for checks that compare a two-digit year with the current one. Without the fixed clock,
// the accepted years below would move and the tests would start failing as time passes.
class ChecagemComAnoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        using namespace std::chrono;
        // 15 March 2026 at 15:00 UTC. The middle of the day, far from the turn of the year, keeps
        // the year at 2026 in whatever time zone the code reads it.
        platform::DefinirRelogio(
            std::make_shared<RelogioFixo>(sys_days{year{2026} / 3 / 15} + hours{15}));
    }
    // The clock is set for the whole process, so leaving the fixed one in place would let it reach
    // tests outside this fixture.
    void TearDown() override { platform::DefinirRelogio(nullptr); }
};

TEST_F(ChecagemComAnoTest, RegistroDeExportacao) {
    // Empty text and twelve zeros are accepted as they are, although the zeros would otherwise
    // fail on both the year and the sequence.
    EXPECT_TRUE(ValidaRE(""));
    EXPECT_TRUE(ValidaRE("000000000000"));
    // With the clock in 2026 the first two digits may be 25, 26 or 27: one year either way. 24 and
    // 28 are the nearest refused values and mark both edges of the window.
    EXPECT_TRUE(ValidaRE("260000000123"));
    EXPECT_TRUE(ValidaRE("250000000123"));
    EXPECT_TRUE(ValidaRE("270000000123"));
    EXPECT_FALSE(ValidaRE("240000000123"));
    EXPECT_FALSE(ValidaRE("280000000123"));
    EXPECT_FALSE(ValidaRE("260000000000"));  // sequence 000
    EXPECT_FALSE(ValidaRE("26000000012"));
    EXPECT_FALSE(ValidaRE("26000000012A"));
}

TEST_F(ChecagemComAnoTest, Drawback) {
    // The last digit is a check digit, so 261234560 holds and 261234561 does not. Punctuation is
    // dropped before the length is looked at, which lets "2612.3456-0" pass as the same number.
    EXPECT_TRUE(ValidaDrawback("261234560"));
    EXPECT_TRUE(ValidaDrawback("20261234560"));  // eleven digits lose the first two
    EXPECT_TRUE(ValidaDrawback("2612.3456-0"));
    EXPECT_FALSE(ValidaDrawback("261234561"));
    EXPECT_FALSE(ValidaDrawback("291234568"));  // year out of range
    EXPECT_FALSE(ValidaDrawback("26123456"));
}

TEST(ChecagemTest, CamposDiversos) {
    // Twenty digits once the punctuation is removed, the last two being check digits. The refused
    // values change the final digit, change the eighteenth digit while keeping the check digits,
    // and leave one digit out.
    EXPECT_TRUE(ValidaRECOPI("20150708123456789019"));
    EXPECT_TRUE(ValidaRECOPI("20150708.1234567890-19"));
    EXPECT_FALSE(ValidaRECOPI("20150708123456789018"));
    EXPECT_FALSE(ValidaRECOPI("20150708123456789119"));
    EXPECT_FALSE(ValidaRECOPI("2015070812345678901"));

    // Two letters, in either case, then four digits.
    EXPECT_TRUE(ValidaNVE("AA0001"));
    EXPECT_TRUE(ValidaNVE("zb1234"));
    EXPECT_FALSE(ValidaNVE("A10001"));
    EXPECT_FALSE(ValidaNVE("AA001"));
    EXPECT_FALSE(ValidaNVE("AA00A1"));

    // Any two-digit year goes with a month from 01 to 12; 00 and 13 are the values just outside.
    EXPECT_TRUE(ValidarAAMM("2612"));
    EXPECT_TRUE(ValidarAAMM("9901"));
    EXPECT_FALSE(ValidarAAMM("2613"));
    EXPECT_FALSE(ValidarAAMM("2600"));
    EXPECT_FALSE(ValidarAAMM("261"));
    EXPECT_FALSE(ValidarAAMM("26a1"));

    EXPECT_TRUE(ValidarCListServ(1401));
    // The item is a whole number, so a leading zero is lost: 0101 arrives as 101.
    EXPECT_TRUE(ValidarCListServ(101));
    EXPECT_TRUE(ValidarCListServ(4001));
    EXPECT_FALSE(ValidarCListServ(1707));
    EXPECT_FALSE(ValidarCListServ(0));

    EXPECT_EQ(ValidarCodigoPais(1058), 1);
    EXPECT_EQ(ValidarCodigoPais(132), 1);  // written 0132
    // The results fit a modulo 11 check with weights 2, 3 and 4 from the right. For 0019, 1 x 2 =
    // 2 and 11 - 2 = 9, the last digit, so it holds. For 0010 the same sum asks for 9 but finds 0,
    // giving -1.
    EXPECT_EQ(ValidarCodigoPais(19), 0);   // unlisted, check digit holds
    EXPECT_EQ(ValidarCodigoPais(0), 0);
    EXPECT_EQ(ValidarCodigoPais(10), -1);
    EXPECT_EQ(ValidarCodigoPais(12345), -1);  // last four digits: 2345

    // Model 2 is accepted in version 4.00 but not in 3.10, so the answer depends on both
    // arguments.
    EXPECT_TRUE(ValidarMod(1, 4.0));
    EXPECT_TRUE(ValidarMod(2, 4.0));
    EXPECT_FALSE(ValidarMod(3, 4.0));
    EXPECT_TRUE(ValidarMod(1, 3.10));
    EXPECT_FALSE(ValidarMod(2, 3.10));

    EXPECT_TRUE(ValidarISUF("100123459"));
    EXPECT_TRUE(ValidarISUF("312345672"));
    EXPECT_FALSE(ValidarISUF("100123458"));
    EXPECT_FALSE(ValidarISUF("10012345"));

    EXPECT_TRUE(ValidarNumeros("0123"));
    EXPECT_FALSE(ValidarNumeros(""));
    EXPECT_FALSE(ValidarNumeros("12 3"));
}

TEST(ChecagemTest, EstadosEMunicipios) {
    EXPECT_TRUE(ValidarCodigoUF(35));
    EXPECT_TRUE(ValidarCodigoUF(12));
    EXPECT_TRUE(ValidarCodigoUF(17));
    EXPECT_TRUE(ValidarCodigoUF(90));
    EXPECT_TRUE(ValidarCodigoUF(91));  // the national environment, last in its list
    EXPECT_FALSE(ValidarCodigoUF(99));
    EXPECT_FALSE(ValidarCodigoUF(1));
    EXPECT_FALSE(ValidarCodigoUF(0));

    EXPECT_TRUE(ValidarUF("SP"));
    EXPECT_TRUE(ValidarUF("EX"));
    EXPECT_TRUE(ValidarUF("AC"));
    // The state must be in capitals here, while the lookup of a municipality by name also takes
    // "sp".
    EXPECT_FALSE(ValidarUF("sp"));
    EXPECT_FALSE(ValidarUF(""));
    EXPECT_FALSE(ValidarUF("XX"));

    // The code for places abroad is accepted although no state has the number 99.
    EXPECT_TRUE(ValidarMunicipio(9999999));
    // The check digit follows modulo 10 with weights 1 and 2, adding the digits of each product:
    // 355030 gives 3 + 1 + 5 + 0 + 3 + 0 = 12, and 8 more reach 20, so the code ends in 8.
    EXPECT_TRUE(ValidarMunicipio(3550308));
    EXPECT_FALSE(ValidarMunicipio(3550309));
    EXPECT_FALSE(ValidarMunicipio(3500000));
    EXPECT_FALSE(ValidarMunicipio(9950308));
    EXPECT_FALSE(ValidarMunicipio(355030));
    // The calculation for 220191 gives 2 + 4 + 0 + 2 + 9 + 2 = 19, which asks for a final 1. The
    // code ends in 9, so it passes only by being listed.
    EXPECT_TRUE(ValidarMunicipio(2201919));   // a listed exception
    EXPECT_FALSE(ValidarMunicipio(2201910));  // its first six digits, not listed
    // Every code of the municipality table passes.
    const auto& ibge = GetFdkIBGE();
    // An assertion that stops the test, since with an empty table the loop below would pass
    // without checking anything.
    ASSERT_GT(ibge.Count(), 5000u);
    for (std::size_t i = 0; i < ibge.Count(); ++i) {
        const auto c = ibge.Cidade(i);
        EXPECT_TRUE(ValidarMunicipio(c.CodMunicipio)) << c.CodMunicipio << " " << c.Municipio;
    }
}

TEST(ChecagemTest, IdentificadoresDaCamadaDeUtilidades) {
    EXPECT_TRUE(ValidarCNPJ("11222333000181"));
    // A letter counts as its character code minus 48, so A is 17. The first weighted sum is 459,
    // remainder 8 by 11, digit 3; the second is 424, remainder 6, digit 5.
    EXPECT_TRUE(ValidarCNPJ("12ABC34501DE35"));
    EXPECT_FALSE(ValidarCNPJ("11222333000180"));
    EXPECT_TRUE(ValidarCPF("52998224725"));
    EXPECT_FALSE(ValidarCPF("52998224724"));
    EXPECT_TRUE(ValidarCNPJouCPF("52998224725"));
    EXPECT_TRUE(ValidarCNPJouCPF("11222333000181"));
    EXPECT_FALSE(ValidarCNPJouCPF("1122233300018"));
    EXPECT_TRUE(ValidarIE("110.042.490.114", "SP"));
    EXPECT_FALSE(ValidarIE("110.042.490.115", "SP"));
    // Weights 1 and 3 alternate from the left and give 73, so 7 completes the next ten.
    EXPECT_TRUE(ValidarGTIN("7891000315507"));
    EXPECT_FALSE(ValidarGTIN("7891000315508"));
    EXPECT_TRUE(ValidarPrefixoGTIN("7891000315507"));
    // Its check digit is right (2 and 8 make 10), so the refusal can only come from the prefix.
    EXPECT_FALSE(ValidarPrefixoGTIN("2000000000008"));
}

TEST(MunicipiosDFeTest, NomeECodigo) {
    // Comparing addresses shows that a folder does not create a second table.
    EXPECT_EQ(&GetFdkIBGE("/qualquer"), &GetFdkIBGE());
    // The state starts with a value so that the test sees it overwritten; later calls must clear
    // it when nothing is found.
    std::string uf = "xx";
    EXPECT_EQ(ObterNomeMunicipio(3550308, uf), "São Paulo");
    EXPECT_EQ(uf, "SP");
    EXPECT_EQ(ObterNomeMunicipio(5300108, uf, "", true), "Brasília");
    EXPECT_EQ(uf, "DF");
    EXPECT_EQ(ObterNomeMunicipio(9950308, uf), "");  // unknown state
    EXPECT_EQ(uf, "");
    // A code absent from the table is a normal empty answer, even with exceptions requested.
    EXPECT_EQ(ObterNomeMunicipio(3550309, uf, "", true), "");  // not in the table
    EXPECT_EQ(uf, "");

    // Case and accents are ignored, and part of a name is enough when no exact one exists. The
    // state limits the search, so Curitiba is not found in SP.
    EXPECT_EQ(ObterCodigoMunicipio("sao paulo", "SP"), 3550308);
    EXPECT_EQ(ObterCodigoMunicipio("SÃO PEDRO", "sp"), 3550407);
    EXPECT_EQ(ObterCodigoMunicipio("Pedro do Turvo", "SP"), 3550506);  // not an exact name
    EXPECT_EQ(ObterCodigoMunicipio("Curitiba", "SP"), 0);
}

TEST(UtilidadesTest, AjusteDoNumero) {
    EXPECT_EQ(ExecutarAjusteTagNro(true, " 7 "), "007");
    EXPECT_EQ(ExecutarAjusteTagNro(false, " 7 "), "7");
    EXPECT_EQ(ExecutarAjusteTagNro(true, "12"), "012");
    EXPECT_EQ(ExecutarAjusteTagNro(true, "123"), "123");
    // Two characters after trimming, but not both digits, so no zero is added.
    EXPECT_EQ(ExecutarAjusteTagNro(true, " 1A "), "1A");
    EXPECT_EQ(ExecutarAjusteTagNro(true, "S/N"), "S/N");
    EXPECT_EQ(ExecutarAjusteTagNro(true, ""), "");
}

}  // namespace
}  // namespace dfe

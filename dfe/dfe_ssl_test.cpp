/*
 * Exercises the TDFeSSL facade end to end: certificate loading from PKCS#12 and from a PKCS#11
 * token, hashing, XML signature, schema validation and HTTPS posts. Each test takes a configured
 * facade from facadeA1 or facadeToken, or builds a bare one, and drives it through its setters and
 * calls. Results are checked against independent judges where there is one: xmlsec1, openssl,
 * pkcs11-tool, published hash vectors and local servers using the same test PKI. Some state
 * outlives a single facade, namely the cache of PKCS#12 files already read and the token PINs
 * already handed over, so the order of steps matters in the tests that touch it.
 */
#include "dfe/dfe_ssl.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "dfe/dfe_http_curl.h"
#include "dfe/dfe_open_ssl.h"
#include "platform/crypto/token_pkcs11.h"
#include "platform/http/servidor_teste.h"
#include "platform/util/dados_teste.h"
#include "tests/support/aplicacao_qt.h"
#include "tests/support/ferramentas_pdf.h"
#include "tests/support/pki_teste.h"
#include "tests/support/processo.h"

namespace dfe {
namespace {

using testes::PkiTeste;

// Built on the source directory fixed at compile time, so the schema is found whatever directory
// the tests run from.
const std::string kEsquemaNFe =
    std::string(TOVRIN_SOURCE_DIR) + "/schemas/nfe/PL_009o_NT2024_001_v100/nfe_v4.00.xsd";

// Gives a facade that holds the certificate bytes and password but has not read them yet. Reading
// waits for the first call that needs the certificate, which is why callers can still replace the
// password, the CA file or the source after this returns.
std::unique_ptr<TDFeSSL> facadeA1(const testes::CertificadoTeste& c) {
    auto ssl = std::make_unique<TDFeSSL>();
    ssl->SetSSLCryptLib(TSSLCryptLib::cryOpenSSL);
    ssl->SetSSLHttpLib(TSSLHttpLib::httpOpenSSL);
    ssl->SetSSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
    ssl->SetDadosPFX(c.pfx);
    ssl->SetSenha(c.senha);
    // The local servers present certificates of the test CA; without this file a post to them ends
    // in error 12045, as FalhasDoTransporteNumeradas shows by clearing it.
    ssl->ArquivoCA = PkiTeste::Instancia().arquivoCA;
    return ssl;
}

// The token counterpart of facadeA1: no certificate bytes are given, the serial number picks the
// certificate inside the PKCS#11 module and the PIN travels as the password. An empty PIN works
// only once the right one has been handed over in this process.
std::unique_ptr<TDFeSSL> facadeToken(const std::string& pin) {
    const auto& pki = PkiTeste::Instancia();
    auto ssl = std::make_unique<TDFeSSL>();
    ssl->SetSSLCryptLib(TSSLCryptLib::cryWinCrypt);
    ssl->SetSSLHttpLib(TSSLHttpLib::httpWinHttp);
    ssl->SetSSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
    ssl->ModuloPKCS11 = pki.token.modulo;
    ssl->SetNumeroSerie(pki.token.cert.numeroSerie);
    ssl->SetSenha(pin);
    ssl->ArquivoCA = pki.arquivoCA;
    return ssl;
}

// xmlsec1's verdict on a signed file (the signer's CA trusted), with its output.
bool xmlsecAceita(const std::string& xml, const std::string& idNo, std::string& saida) {
    // The name is fixed, so each call overwrites the last file. The stream is a temporary that
    // closes at the end of its statement, so the whole text is on disk before xmlsec1 starts.
    const std::string arq = testes::PastaTemporaria() + "/assinado.xml";
    std::ofstream(arq, std::ios::binary) << xml;
    testes::ProcessoFilho p(
        "/usr/bin/xmlsec1",
        {"--verify", "--trusted-pem", PkiTeste::Instancia().arquivoCA, "--id-attr:Id", idNo, arq},
        {});
    const int rc = p.AguardarFim(std::chrono::seconds(30));
    saida = p.Saida();
    return rc == 0;
}

// Counts the places where p occurs. The search resumes one character after each hit, so
// overlapping hits count too: "aa" is found twice in "aaa". Callers look for "<Signature " with
// the trailing blank so that SignatureValue and SignatureMethod are not counted.
std::size_t contar(const std::string& s, const std::string& p) {
    std::size_t n = 0;
    for (std::size_t i = s.find(p); i != std::string::npos; i = s.find(p, i + 1)) ++n;
    return n;
}

// The text without its XML signatures.
std::string semAssinaturas(std::string xml) {
    // The first "<Signature" found is the outer element, because it opens before its children, so
    // one erase takes SignedInfo, SignatureValue and the rest with it. The 12 is the length of
    // "</Signature>": with the opening at 100 and the end tag at 900, 812 characters go. Each
    // opening needs its end tag. The search then starts over, for batches with several signatures.
    for (std::size_t a; (a = xml.find("<Signature")) != std::string::npos;)
        xml.erase(a, xml.find("</Signature>", a) + 12 - a);
    return xml;
}

// An unsigned text signed in one pass gives the values the tree gives when
// it signs the result again (PKCS#1 v1.5 is deterministic), and xmlsec1 and
// our verifier take it.
void conferirUmaPassada(TDFeSSL& ssl, const std::string& xml, const std::string& doc,
                        const std::string& inf, const std::string& idNo, const std::string& nome) {
    // The order selects the path: the first call gets text with no signature and can sign it in
    // one pass, while the second gets text that has one, which must be replaced through the tree.
    // Handing this function a signed text would compare the tree with itself.
    const std::string rapido = ssl.Assinar(xml, doc, inf);
    const std::string pelaArvore = ssl.Assinar(rapido, doc, inf);
    // Returns the text between the tags, or a marker naming the tag when it is absent. The content
    // starts two characters past the name's length, for "<" and ">": "DigestValue" has 11 letters,
    // so its value begins 13 after the opening.
    auto valor = [](const std::string& x, const std::string& tag) {
        const std::size_t a = x.find("<" + tag + ">");
        if (a == std::string::npos) return std::string("(sem " + tag + ")");
        const std::size_t b = a + tag.size() + 2;
        return x.substr(b, x.find("</" + tag + ">", b) - b);
    };
    for (const char* tag : {"DigestValue", "SignatureValue", "X509Certificate"})
        EXPECT_EQ(valor(rapido, tag), valor(pelaArvore, tag)) << nome << " " << tag;
    std::string saida, msg;
    EXPECT_TRUE(xmlsecAceita(rapido, idNo, saida)) << nome << saida;
    EXPECT_TRUE(ssl.VerificarAssinatura(rapido, msg, inf)) << nome << msg;
    // Confirms that the signature was placed once, not repeated or left out.
    EXPECT_EQ(contar(rapido, "<Signature "), 1u) << nome;
}

// ---------------------------------------------------------------- certificates

TEST(TDFeSSL, DadosDoCertificadoA1) {
    const auto& pki = PkiTeste::Instancia();
    auto ssl = facadeA1(pki.a1);
    // The common name is "EMPRESA TESTE LTDA:11222333000181"; the part after the colon comes back
    // as the CNPJ and the part before it as the company name. This first getter also triggers the
    // loading.
    EXPECT_EQ(ssl->CertCNPJ(), "11222333000181");
    EXPECT_EQ(ssl->CertRazaoSocial(), "EMPRESA TESTE LTDA");
    EXPECT_EQ(ssl->CertCertificadora(), "AC Tovrin Teste");
    EXPECT_EQ(ssl->CertNumeroSerie(), pki.a1.numeroSerie);
    EXPECT_EQ(ssl->CertTipo(), TSSLTipoCertificado::tpcA1);
    // rfind with position 0 can match only at the start of the text, so a result of 0 means
    // "starts with". The same idiom is used throughout these tests.
    EXPECT_EQ(ssl->CertSubjectName().rfind("CN=EMPRESA TESTE LTDA:11222333000181,", 0), 0u);
    EXPECT_GT(ssl->CertDataVenc(), platform::Now());
    EXPECT_LT(ssl->DadosCertificado().DataInicioValidade, platform::Now());
    // Forty characters is the length of a SHA-1 hash in hexadecimal.
    EXPECT_EQ(ssl->DadosCertificado().ThumbPrint.size(), 40u);
    // True although nothing here called CarregarCertificado: the getters above loaded it.
    EXPECT_TRUE(ssl->CertificadoLido());

    // Without the document in the common name, the other-name gives the CPF.
    auto pessoa = facadeA1(pki.cpf);
    // CertCNPJ serves both kinds of holder: 14 digits for a company, 11 for a person.
    EXPECT_EQ(pessoa->CertCNPJ(), "12345678909");
    EXPECT_EQ(pessoa->CertRazaoSocial(), "FULANO DE TAL");

    // Expiry does not stop a certificate from being read; it can only be seen in its dates.
    auto expirado = facadeA1(pki.expirado);
    EXPECT_LT(expirado->CertDataVenc(), platform::Now());
}

TEST(TDFeSSL, SenhaErradaNomeiaSenhaEErroDoOpenSSL) {
    auto ssl = facadeA1(PkiTeste::Instancia().a1);
    // Replaces the right password before anything has been read, so the failure comes from the
    // load below and not from the setter.
    ssl->SetSenha("errada");
    try {
        ssl->CarregarCertificado();
        // FAIL() records the failure and returns from the test, so reaching it means that no
        // exception came.
        FAIL();
    } catch (const EFdkDFeException& e) {
        const std::string m = e.what();
        EXPECT_EQ(m.rfind("Erro ao ler informações do Certificado.\r\nProvavelmente a senha está "
                          "errada\r\n",
                          0),
                  0u);
        // The library's own words must follow the friendly text, so that a wrong password can be
        // told from a damaged file.
        EXPECT_NE(m.find("mac verify"), std::string::npos) << m;
    }
}

// A PKCS#12 read once serves the next component with the same bytes and
// password, until a new certificate is posted; another file or password is
// read on its own.
TEST(TDFeSSL, PfxLidoServeAoProximoComponente) {
    const auto& pki = PkiTeste::Instancia();
    // Gives the address of the loaded certificate object. Equal addresses mean the two facades
    // share one reading; equal contents alone would not prove that.
    auto x509 = [](TDFeSSL& ssl) { return ssl.CertContextWinApi()->X509Lib(); };
    auto a = facadeA1(pki.a1);
    auto b = facadeA1(pki.a1);
    auto outro = facadeA1(pki.cpf);
    EXPECT_EQ(x509(*a), x509(*b));
    EXPECT_NE(x509(*a), x509(*outro));
    EXPECT_EQ(outro->CertCNPJ(), "12345678909");
    // Same bytes as the cached entry but another password: this must fail, which shows the
    // password is part of what the cache matches on and that a hit cannot bypass it.
    auto errada = facadeA1(pki.a1);
    errada->SetSenha("errada");
    EXPECT_THROW(errada->CarregarCertificado(), EFdkDFeException);

    // The first facade is kept alive past this point because the comparison below is by address,
    // and a freed address could be given out again to the new certificate.
    EsquecerCertificadosLidos();
    auto depois = facadeA1(pki.a1);
    EXPECT_NE(x509(*depois), x509(*a));
    EXPECT_EQ(depois->CertCNPJ(), "11222333000181");
}

TEST(TDFeSSL, OrigensDoCertificado) {
    const auto& pki = PkiTeste::Instancia();
    TDFeSSL ssl;
    ssl.SetSSLCryptLib(TSSLCryptLib::cryOpenSSL);
    // The inner try checks the text and throws again, so the outer macro can check the type; a
    // call that does not throw at all fails too.
    EXPECT_THROW(
        {
            try {
                ssl.CarregarCertificado();
            } catch (const EFdkDFeException& e) {
                EXPECT_STREQ(e.what(),
                             "DadosPFX, ArquivoPFX, URLPFX ou NumeroSerie não especificados !");
                throw;
            }
        },
        EFdkDFeException);
    // The path does not exist, yet nothing fails, because the setter does not open it. The sources
    // replace one another: setting the serial number clears the file, and further down setting the
    // data clears both. The serial number is normalized on the way in, so " 1a 2b " becomes
    // "1A2B".
    ssl.SetArquivoPFX("/nao/existe.pfx");
    ssl.SetNumeroSerie(" 1a 2b ");
    EXPECT_EQ(ssl.NumeroSerie(), "1A2B");
    EXPECT_EQ(ssl.ArquivoPFX(), "");
    ssl.SetArquivoPFX(pki.a1.arquivoPfx);
    ssl.SetDadosPFX(pki.outroCnpj.pfx);
    EXPECT_EQ(ssl.ArquivoPFX(), "");
    EXPECT_EQ(ssl.NumeroSerie(), "");
    // The password may come after the data, since both are used only at the first getter.
    ssl.SetSenha(pki.outroCnpj.senha);
    EXPECT_EQ(ssl.Senha(), pki.outroCnpj.senha);
    EXPECT_EQ(ssl.CertCNPJ(), "44555666000181");

    // From a file: its bytes become the data.
    ssl.SetArquivoPFX(pki.a1.arquivoPfx);
    ssl.SetSenha(pki.a1.senha);
    EXPECT_EQ(ssl.CertCNPJ(), "11222333000181");
    EXPECT_EQ(ssl.DadosPFX(), pki.a1.pfx);
    EXPECT_THROW(ssl.SelecionarCertificado(), EFdkDFeException);
    // The call is repeated just to read its message. There is no FAIL() here because the line
    // above already fails the test when nothing is thrown.
    try {
        ssl.SelecionarCertificado();
    } catch (const EFdkDFeException& e) {
        EXPECT_STREQ(e.what(), "\"SelecionarCertificado\" não suportado em: TDFeOpenSSL");
    }
}

TEST(TDFeSSL, ValidarCNPJCertificado) {
    auto ssl = facadeA1(PkiTeste::Instancia().a1);
    // The certificate's CNPJ is 11222333000181. Only the first eight digits, 11222333, have to
    // agree, so branch 0002 of the same company passes.
    EXPECT_NO_THROW(ssl->ValidarCNPJCertificado("11.222.333/0002-62"));  // another branch
    EXPECT_NO_THROW(ssl->ValidarCNPJCertificado("1122233"));             // not checked
    try {
        // The root 44555666 differs from 11222333, so this document belongs to another company.
        ssl->ValidarCNPJCertificado("44555666000181");
        FAIL();
    } catch (const EFdkDFeException& e) {
        EXPECT_STREQ(e.what(), "O CNPJ do Documento é diferente do CNPJ do Certificado Digital");
    }
    try {
        // The root matches but the check digits do not: 112223330001 calls for 81, not 00. The
        // number is refused as an invalid CNPJ, with a different message from that of a mismatch.
        ssl->ValidarCNPJCertificado("11222333000100");
        FAIL();
    } catch (const EFdkDFeException& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Erro CNPJ Documento: ", 0), 0u);
    }
}

TEST(TDFeSSL, EscolhaDosBackEnds) {
    TDFeSSL ssl;
    ssl.SetSSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
    try {
        ssl.SetSSLXmlSignLib(TSSLXmlSignLib::xsMsXml);
        FAIL();
    } catch (const EFdkDFeException& e) {
        EXPECT_STREQ(e.what(),
                     "Suporte a \"xsMsXml\" foi desativado por compilação {$DEFINE DFE_SEM_MSXML}");
    }
    // A refused choice leaves the earlier one in force, including the object behind it.
    EXPECT_EQ(ssl.SSLXmlSignLib(), TSSLXmlSignLib::xsLibXml2);
    EXPECT_EQ(ssl.SSLXmlSignClass().ClassName(), "TDFeSSLXmlSignLibXml2");
    EXPECT_THROW(ssl.SetSSLCryptLib(TSSLCryptLib::cryCapicom), EFdkDFeException);
    EXPECT_EQ(ssl.SSLCryptLib(), TSSLCryptLib::cryNone);
    try {
        // With no crypto back end chosen, calls reach the base class, which refuses each by naming
        // the operation and itself.
        ssl.CalcHash("abc", TSSLDgst::dgstSHA1);
        FAIL();
    } catch (const EFdkDFeException& e) {
        EXPECT_STREQ(e.what(), "\"CalcHash\" não suportado em: TDFeSSLCryptClass");
    }
}

// ----------------------------------------------------------------------- hashing

TEST(TDFeSSL, HashesEAssinaturaRsa) {
    const auto& pki = PkiTeste::Instancia();
    auto ssl = facadeA1(pki.a1);
    // The output defaults to uppercase hexadecimal; the next call asks for Base64 instead. Both
    // values are the well-known digests of "abc".
    EXPECT_EQ(ssl->CalcHash("abc", TSSLDgst::dgstSHA1), "A9993E364706816ABA3E25717850C26C9CD0D89D");
    EXPECT_EQ(ssl->CalcHash("abc", TSSLDgst::dgstSHA256, TSSLHashOutput::outBase64),
              "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
    try {
        // Empty input is refused even though SHA-1 defines a digest for it, so a caller cannot
        // hash a missing document unnoticed.
        ssl->CalcHash("", TSSLDgst::dgstSHA1);
        FAIL();
    } catch (const EFdkDFeException& e) {
        EXPECT_STREQ(e.what(), "Stream vazio");
    }
    // The last argument turns the digest into an RSA signature made with the certificate's private
    // key. Its 256 bytes match a 2048-bit key, since an RSA signature is as long as the modulus.
    const std::string assinatura =
        ssl->CalcHash("texto", TSSLDgst::dgstSHA256, TSSLHashOutput::outBinary, true);
    EXPECT_EQ(assinatura.size(), 256u);
    EXPECT_TRUE(ssl->ValidarHash("texto", TSSLDgst::dgstSHA256, assinatura, true));
    // Changing the case of one letter is enough to break the match. A mismatch is a false result,
    // not an exception.
    EXPECT_FALSE(ssl->ValidarHash("textO", TSSLDgst::dgstSHA256, assinatura, true));
    // A signature made with another key does not verify.
    auto outro = facadeA1(pki.outroCnpj);
    const std::string deOutro =
        outro->CalcHash("texto", TSSLDgst::dgstSHA256, TSSLHashOutput::outBinary, true);
    EXPECT_FALSE(ssl->ValidarHash("texto", TSSLDgst::dgstSHA256, deOutro, true));
}

TEST(TDFeSSL, HmacDosVetoresDasRfc2202E4231) {
    auto ssl = facadeA1(PkiTeste::Instancia().a1);
    // Each digest gets a short key and one longer than its block. A key over the block size is
    // hashed first, which is a separate path: 80 bytes exceed the 64 of SHA-1, and 131 exceed both
    // the 64 of SHA-256 and the 128 of SHA-512.
    struct Caso {
        TSSLDgst dgst;
        std::string chave, dados, esperado;
    } casos[] = {
        {TSSLDgst::dgstSHA1, std::string(20, '\x0b'), "Hi There",
         "B617318655057264E28BC0B6FB378C8EF146BE00"},
        {TSSLDgst::dgstSHA1, std::string(80, '\xaa'),
         "Test Using Larger Than Block-Size Key - Hash Key First",
         "AA4AE5E15272D00E95705637CE8A3B55ED402112"},
        {TSSLDgst::dgstSHA256, std::string(20, '\x0b'), "Hi There",
         "B0344C61D8DB38535CA8AFCEAF0BF12B881DC200C9833DA726E9376C2E32CFF7"},
        {TSSLDgst::dgstSHA256, std::string(131, '\xaa'),
         "Test Using Larger Than Block-Size Key - Hash Key First",
         "60E431591EE0B67F0D8A26AACBF5B77F8E0BC6213728C5140546040F0EE37F54"},
        {TSSLDgst::dgstSHA512, std::string(20, '\x0b'), "Hi There",
         "87AA7CDEA5EF619D4FF0B4241A1D6CB02379F4E2CE4EC2787AD0B30545E17CDEDAA833B7D6B8A702038B274E"
         "AEA3F4E4BE9D914EEB61F1702E696C203A126854"},
        {TSSLDgst::dgstSHA512, std::string(131, '\xaa'),
         "Test Using Larger Than Block-Size Key - Hash Key First",
         "80B24263C7C1A3EBB71493C1DD7BE8B49B46D1F41B4AEEC1121B013783F8F3526B56D037E05F2598BD0FD221"
         "5D6A1E5295E64F73F63F0AEC8B915A985D786598"},
    };
    // The key length goes into the message because two cases share each digest name.
    for (const auto& c : casos)
        EXPECT_EQ(platform::crypto::Hexa(ssl->CalcHMAC(c.dados, c.chave, c.dgst)), c.esperado)
            << NomeSSLDgst(c.dgst) << " " << c.chave.size();
}

// ----------------------------------------------------------------- XML signature

class Assinatura : public ::testing::TestWithParam<TSSLDgst> {};

// Runs once per digest. It signs a sample, checks it with xmlsec1 and with our verifier, signs it
// again, compares the one-pass and tree results, and last alters the content to see both verifiers
// refuse it.
TEST_P(Assinatura, NFeAssinadaVerificaNoXmlsec1ENoEsquema) {
    auto ssl = facadeA1(PkiTeste::Instancia().a1);
    ssl->SSLDgst = GetParam();
    // The sample is signed already and written with line breaks.
    const std::string original = platform::teste::LerDados("nfe/nfe_layout4.xml");
    ASSERT_FALSE(original.empty());
    const std::string assinado = ssl->Assinar(original, "NFe", "infNFe");
    EXPECT_EQ(contar(assinado, "<Signature "), 1u);
    // Line breaks are dropped before signing. Taking them out afterwards would change the signed
    // content and break the digest.
    EXPECT_EQ(assinado.find('\n'), std::string::npos);
    EXPECT_EQ(assinado.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?><NFe", 0), 0u);
    std::string saida;
    EXPECT_TRUE(xmlsecAceita(assinado, "http://www.portalfiscal.inf.br/nfe:infNFe", saida))
        << saida;
    std::string msg;
    EXPECT_TRUE(ssl->VerificarAssinatura(assinado, msg, "infNFe")) << msg;
    // The schema is checked for SHA-1 alone because the NF-e layout fixes the SHA-1 algorithm
    // identifiers inside the signature.
    if (GetParam() == TSSLDgst::dgstSHA1) {
        EXPECT_TRUE(ssl->Validar(assinado, kEsquemaNFe, msg)) << msg;
    }

    // Signing again replaces the signature.
    const std::string denovo = ssl->Assinar(assinado, "NFe", "infNFe");
    EXPECT_EQ(contar(denovo, "<Signature "), 1u);
    EXPECT_TRUE(ssl->VerificarAssinatura(denovo, msg, "infNFe")) << msg;

    // Signing in one pass over the text (no signature yet) and through the
    // tree (replacing one) gives the same values: PKCS#1 v1.5 is deterministic.
    std::string semAssinatura = denovo;
    // The signature is cut out by hand to get text the one-pass path accepts; 12 is the length of
    // "</Signature>". The text comes from an already signed copy, so it has no line breaks left.
    const std::size_t ini = semAssinatura.find("<Signature ");
    semAssinatura.erase(ini, semAssinatura.find("</Signature>") + 12 - ini);
    const std::string rapido = ssl->Assinar(semAssinatura, "NFe", "infNFe");
    const std::string pelaArvore = ssl->Assinar(rapido, "NFe", "infNFe");
    auto valor = [](const std::string& xml, const std::string& tag) {
        // Moves past the opening tag to where the value starts. The tag must be present, as it is
        // in both texts compared here.
        const std::size_t a = xml.find("<" + tag + ">") + tag.size() + 2;
        return xml.substr(a, xml.find("</" + tag + ">") - a);
    };
    for (const char* tag : {"DigestValue", "SignatureValue", "X509Certificate"})
        EXPECT_EQ(valor(rapido, tag), valor(pelaArvore, tag)) << tag;
    EXPECT_TRUE(xmlsecAceita(rapido, "http://www.portalfiscal.inf.br/nfe:infNFe", saida)) << saida;

    // One changed character inside the signed element.
    std::string alterado = denovo;
    const std::size_t p = alterado.find("<xNome>UMA RAZAO");
    ASSERT_NE(p, std::string::npos);
    // "<xNome>" is 7 characters long, so offset 8 is the second letter of the name: "UMA" becomes
    // "UXA". The XML stays well formed and the same length, so only the digest can give the change
    // away.
    alterado[p + 8] = 'X';
    EXPECT_FALSE(ssl->VerificarAssinatura(alterado, msg, "infNFe"));
    EXPECT_EQ(msg, "DigestValue não confere. Conteúdo de \"infNFe\" foi alterado");
    EXPECT_FALSE(xmlsecAceita(alterado, "http://www.portalfiscal.inf.br/nfe:infNFe", saida));
}

// The generator puts the digest's name in the test's name, so a failure says which of the two
// broke.
INSTANTIATE_TEST_SUITE_P(Digests, Assinatura,
                         ::testing::Values(TSSLDgst::dgstSHA1, TSSLDgst::dgstSHA256),
                         [](const auto& i) { return std::string(NomeSSLDgst(i.param)); });

TEST(TDFeSSL, AssinaAmostrasPublicadasEEventos) {
    auto ssl = facadeA1(PkiTeste::Instancia().a1);
    // Each case gives the sample, the document element that receives the signature, the element
    // that is signed, and that same element in the "namespace:element" form xmlsec1 wants.
    struct Caso {
        std::string arquivo, doc, inf, idNo;
    } casos[] = {
        {"nfe/enviNFe_IbsCbs.xml", "NFe", "infNFe", "http://www.portalfiscal.inf.br/nfe:infNFe"},
        {"assinados/envEvento_cancelamento.xml", "evento", "infEvento",
         "http://www.portalfiscal.inf.br/nfe:infEvento"},
        {"eventos/inutNFe_assinado.xml", "inutNFe", "infInut",
         "http://www.portalfiscal.inf.br/nfe:infInut"},
        {"nfe/nfce_com_qrcode.xml", "NFe", "infNFe", "http://www.portalfiscal.inf.br/nfe:infNFe"},
        {"nfe/enviNFe_lote_modelo_65.xml", "NFe", "infNFe",
         "http://www.portalfiscal.inf.br/nfe:infNFe"},
        {"mdfe/mdfeProc_autorizado.xml", "MDFe", "infMDFe",
         "http://www.portalfiscal.inf.br/mdfe:infMDFe"},
        // Starts with a byte-order mark.
        {"mdfe/evento_encerramento_sem_assinatura.xml", "eventoMDFe", "infEvento",
         "http://www.portalfiscal.inf.br/mdfe:infEvento"},
    };
    for (const auto& c : casos) {
        const std::string xml = platform::teste::LerDados(c.arquivo);
        // Stops on a missing sample, so it is reported by name and not as a signing error.
        ASSERT_FALSE(xml.empty()) << c.arquivo;
        const std::string assinado = ssl->Assinar(xml, c.doc, c.inf);
        std::string saida, msg;
        EXPECT_TRUE(xmlsecAceita(assinado, c.idNo, saida)) << c.arquivo << saida;
        EXPECT_TRUE(ssl->VerificarAssinatura(assinado, msg, c.inf)) << c.arquivo << msg;
        EXPECT_EQ(contar(assinado, "<Signature "), 1u) << c.arquivo;
        // The loop has just signed the sample as published. Here the same sample goes in without
        // signatures, so the one-pass route is tried on every file as well.
        conferirUmaPassada(*ssl, semAssinaturas(xml), c.doc, c.inf, c.idNo, c.arquivo);
    }
}

// Plain text the one pass takes, though not as our writers put it: prefixed
// elements and attributes, attributes out of order and in single quotes,
// references, blanks inside tags, CDATA, an empty signed-to element.
TEST(TDFeSSL, AssinaNumaPassadaConstrucoesIncomuns) {
    auto ssl = facadeA1(PkiTeste::Instancia().a1);
    // Canonical form must come out the same from both routes. The attributes of infNFe, written
    // versao, Id, p:b, a, are digested as Id, a, versao, p:b. The prefixes x and p are declared
    // outside infNFe but used within it, so the digest depends on declarations the signed element
    // does not carry. "&#233;" and the two raw bytes are the same letter. The CDATA lies outside
    // infNFe and only has to pass through intact.
    const std::string xml =
        "<?xml version='1.0' encoding='utf-8'?>\n<lote xmlns:x=\"urn:extra\" x:lote='7'>"
        "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" xmlns:p=\"urn:p\">"
        "<infNFe versao='4.00' Id=\"NFe3519\" p:b=\"&quot;2&quot;\" a=\"1\">"
        "<emit><xNome>A &amp; B &#x41;&#233; &gt; caf\xC3\xA9</xNome><p:c x:d = \"e\tf\"/>"
        "<vazio/><g xmlns=\"\"><h/></g></emit ></infNFe>"
        "<infNFeSupl><qrCode><![CDATA[https://q?x=1&y=<2>]]></qrCode></infNFeSupl></NFe></lote>";
    conferirUmaPassada(*ssl, xml, "NFe", "infNFe", "http://www.portalfiscal.inf.br/nfe:infNFe",
                       "incomum");
}

TEST(TDFeSSL, DeclaracaoDoXmlAssinado) {
    auto ssl = facadeA1(PkiTeste::Instancia().a1);
    // The break between x and y is inside the signed element, so it shows that removal reaches
    // text content and not just the space between tags.
    const std::string corpo =
        "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe Id=\"NFe1\" versao=\"4.00\">"
        "<a>x\ny</a></infNFe></NFe>";
    // With no declaration in the input, none is added. When there is one, it is kept as written,
    // including the lower-case "utf-8".
    const std::string semDecl = ssl->Assinar(corpo, "NFe", "infNFe");
    EXPECT_EQ(semDecl.rfind("<NFe", 0), 0u);
    EXPECT_EQ(semDecl.find('\n'), std::string::npos);
    std::string msg;
    // The text without line breaks is what was signed.
    EXPECT_TRUE(ssl->VerificarAssinatura(semDecl, msg, "infNFe")) << msg;
    const std::string decl = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
    EXPECT_EQ(ssl->Assinar(decl + corpo, "NFe", "infNFe").rfind(decl + "<NFe", 0), 0u);
    // The verifier finds the signed element by the reference, whatever the name given.
    EXPECT_TRUE(ssl->VerificarAssinatura(semDecl, msg, "")) << msg;
}

TEST(TDFeSSL, AlgoritmoDeAssinaturaDesconhecido) {
    auto ssl = facadeA1(PkiTeste::Instancia().a1);
    std::string xml = ssl->Assinar(
        "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe "
        "Id=\"NFe1\"><a>1</a></infNFe></NFe>",
        "NFe", "infNFe");
    // Relies on the facade signing with SHA-1 unless told otherwise; if the text were not found,
    // replace would throw.
    const std::string de = "xmldsig#rsa-sha1", para = "xmldsig#dsa-sha1";
    xml.replace(xml.find(de), de.size(), para);
    std::string msg;
    // An algorithm that is not supported gives a false result and a message quoting the part after
    // "#". It is reported ahead of any mismatch, although the edit also changed the signed data.
    EXPECT_FALSE(ssl->VerificarAssinatura(xml, msg, "infNFe"));
    EXPECT_EQ(msg, "Digest Algorithm, \"dsa-sha1\" não suportado");
}

TEST(TDFeSSL, ValidacaoPorEsquema) {
    auto ssl = facadeA1(PkiTeste::Instancia().a1);
    std::string msg;
    const std::string nfe = platform::teste::LerDados("nfe/nfe_layout4.xml");
    std::string invalido = nfe;
    // Swaps a value of the same length, 13 characters with its tags. The XML still parses, so the
    // failure can only come from the schema.
    invalido.replace(invalido.find("<mod>55</mod>"), 13, "<mod>XX</mod>");
    EXPECT_FALSE(ssl->Validar(invalido, kEsquemaNFe, msg));
    EXPECT_EQ(msg.rfind(" --> ", 0), 0u) << msg;
    EXPECT_NE(msg.find("mod"), std::string::npos) << msg;

    const std::string naoXsd = testes::PastaTemporaria() + "/nao.xsd";
    // Well-formed XML that is not a schema, to tell a bad schema apart from a bad document. The
    // temporary stream closes at once, so the file is complete when it is read.
    std::ofstream(naoXsd) << "<a/>";
    EXPECT_FALSE(ssl->Validar(nfe, naoXsd, msg));
    EXPECT_EQ(msg.rfind("Erro: Schema inválido", 0), 0u) << msg;

    EXPECT_FALSE(ssl->Validar("<a>", kEsquemaNFe, msg));
    EXPECT_EQ(msg.rfind("Erro: Falha ao interpretar o XML \"xmlParseDoc\" --> ", 0), 0u) << msg;
    // An entity declaration is refused, never expanded.
    EXPECT_FALSE(ssl->Validar("<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><a>&e;</a>",
                              kEsquemaNFe, msg));
    // "root:" would begin the contents of the file the entity points at; finding it in the message
    // would mean the entity had been expanded.
    EXPECT_EQ(msg.find("root:"), std::string::npos);

    try {
        // A schema file that is missing, or not named, is a configuration error and throws,
        // whereas bad content in the document or schema returns false with a message.
        ssl->Validar(nfe, "/nao/existe.xsd", msg);
        FAIL();
    } catch (const EFdkDFeException& e) {
        EXPECT_STREQ(e.what(), "Arquivo \r\n/nao/existe.xsd\r\nNão encontrado");
    }
    EXPECT_THROW(ssl->Validar(nfe, "", msg), EFdkDFeException);
}

// -------------------------------------------------------------------- transport

int falhaDoPost(TDFeSSL& ssl, const std::string& url, std::string& msg);

// A local HTTPS server with the routes the transport tests share. The three strings hold what the
// latest "/ws" request carried. Handlers fill them on the server's side, so tests read them only
// after Enviar has returned, by which time the answer has been sent.
struct Servidor {
    platform::http::teste::ServidorHttpsTeste srv;
    std::string soapAction, host, tipo;
    // "/parado" answers only once this is set.
    std::promise<void> liberar;
    // A shared future lets several requests wait on the same release, and those arriving after it
    // go straight through.
    std::shared_future<void> liberado = liberar.get_future().share();
    explicit Servidor(bool exigirCliente, bool tls10 = false)
        : srv(PkiTeste::Instancia().ConfigServidor(exigirCliente, tls10)) {
        // The handlers keep a pointer to this object, so it must stay where it was built for as
        // long as the server runs.
        srv.Rotas().Post("/ws", [this](const httplib::Request& req, httplib::Response& res) {
            soapAction = req.get_header_value("SOAPAction");
            host = req.get_header_value("Host");
            tipo = req.get_header_value("Content-Type");
            res.set_content("<resposta>" + req.body + "</resposta>", "application/soap+xml");
        });
        srv.Rotas().Post("/parado", [this](const httplib::Request&, httplib::Response& res) {
            // This wait has no limit: a test that posts here must set the promise before the
            // server goes away.
            liberado.wait();
            res.set_content("tarde", "text/plain");
        });
        srv.Rotas().Post("/erro", [](const httplib::Request&, httplib::Response& res) {
            res.status = 500;
            res.set_content("falhou no servidor", "text/plain");
        });
        // Started last, so the routes are all in place before the first connection.
        srv.Iniciar();
    }
};

TEST(TDFeSSL, PostSoapComCertificadoDoClienteA1) {
    Servidor s(true);
    auto ssl = facadeA1(PkiTeste::Instancia().a1);
    // Using the name instead of the default host shows that the Host header repeats what the URL
    // says, with the port, since it is not the standard one.
    const std::string r = ssl->Enviar("<env/>", s.srv.Url("/ws", "localhost"), "urn:acao");
    EXPECT_EQ(r, "<resposta><env/></resposta>");
    EXPECT_EQ(ssl->HTTPResultCode(), 200);
    EXPECT_EQ(s.soapAction, "\"urn:acao\"");
    EXPECT_EQ(s.tipo, "application/soap+xml; charset=utf-8");
    EXPECT_EQ(s.host, "localhost:" + std::to_string(s.srv.Porta()));
    // "*" sends no action.
    ssl->Enviar("<env/>", s.srv.Url("/ws"), "*");
    // Each request overwrites the field, so the empty value belongs to this post and is not left
    // from the one before.
    EXPECT_EQ(s.soapAction, "");
}

TEST(TDFeSSL, RedirecionamentosSeguidosAteDez) {
    Servidor s(true);
    // A 302 to a POST is followed as a GET; /r/N sends on to /r/N-1, /r/0 answers.
    s.srv.Rotas().Post(R"(/r/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        const int n = std::stoi(req.matches[1]);
        res.set_redirect("/r/" + std::to_string(n - 1), 302);
    });
    s.srv.Rotas().Get(R"(/r/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        const int n = std::stoi(req.matches[1]);
        if (n == 0)
            res.set_content("fim por GET", "text/plain");
        else
            res.set_redirect("/r/" + std::to_string(n - 1), 302);
    });
    auto ssl = facadeA1(PkiTeste::Instancia().a1);
    // From /r/10, the POST is sent to /r/9 and the GETs go on down to /r/0: ten redirects, the
    // most allowed. Starting at /r/11 makes eleven.
    EXPECT_EQ(ssl->Enviar("<env/>", s.srv.Url("/r/10"), "acao"), "fim por GET");
    std::string msg;
    // The internal code is 0 here, the same value falhaDoPost returns when nothing fails, so the
    // message is what proves the post failed.
    EXPECT_EQ(falhaDoPost(*ssl, s.srv.Url("/r/11"), msg), 0);
    EXPECT_NE(msg.find("Erro Interno: 0 - "), std::string::npos) << msg;
}

TEST(TDFeSSL, RespostaHttp500ComVerificacao) {
    Servidor s(true);
    auto ssl = facadeA1(PkiTeste::Instancia().a1);
    try {
        ssl->Enviar("<env/>", s.srv.Url("/erro"), "acao");
        FAIL();
    } catch (const EFdkDFeException& e) {
        const std::string m = e.what();
        // The transport's words on one line, the answer's body after it.
        EXPECT_EQ(m.rfind("Erro Interno: 0 - Erro HTTP: 500 - URL: " + s.srv.Url("/erro"), 0), 0u)
            << m;
        // The first "\n" must be the one in the first "\r\n"; a lone break earlier would mean the
        // transport's text had been split over lines.
        EXPECT_EQ(m.find('\n'), m.find("\r\n") + 1) << m;
        // The last 18 characters are the length of the server's text, so nothing may follow the
        // body.
        EXPECT_EQ(m.substr(m.size() - 18), "falhou no servidor");
    }
    // The HTTP status stays readable after the exception, while the internal code in the message
    // is 0 because the transport itself worked.
    EXPECT_EQ(ssl->HTTPResultCode(), 500);
}

// The internal error number of a post that must fail, with the message.
int falhaDoPost(TDFeSSL& ssl, const std::string& url, std::string& msg) {
    try {
        ssl.Enviar("<env/>", url, "acao");
    } catch (const EFdkDFeException& e) {
        msg = e.what();
        return ssl.InternalErrorCode();
    }
    // Clearing the message tells success from a failure whose code is 0, and keeps the text of an
    // earlier call from passing for this one.
    msg.clear();
    return 0;
}

TEST(TDFeSSL, FalhasDoTransporteNumeradas) {
    const auto& pki = PkiTeste::Instancia();
    std::string msg;
    {
        // A client without certificate, and one of an unknown CA, are refused.
        Servidor s(true);
        auto semCert = facadeA1(pki.a1);
        semCert->UseCertificateHTTP = false;
        const int c1 = falhaDoPost(*semCert, s.srv.Url("/ws"), msg);
        // The server's refusal may reach the client during the handshake or only once it is
        // sending or receiving, so the same cause can surface under any of three codes. The
        // message has to quote the one that came.
        EXPECT_TRUE(c1 == 12157 || c1 == 12030 || c1 == 12031) << c1 << msg;
        EXPECT_NE(msg.find("Erro: " + std::to_string(c1) + " - "), std::string::npos) << msg;
        auto desconhecido = facadeA1(pki.caDesconhecida);
        const int c2 = falhaDoPost(*desconhecido, s.srv.Url("/ws"), msg);
        EXPECT_TRUE(c2 == 12157 || c2 == 12030 || c2 == 12031) << c2 << msg;
        // A server whose CA is not trusted.
        auto semCA = facadeA1(pki.a1);
        // The client certificate is still good here, so the only thing left to fail is the
        // client's trust in the server.
        semCA->ArquivoCA.clear();
        EXPECT_EQ(falhaDoPost(*semCA, s.srv.Url("/ws"), msg), 12045) << msg;
    }
    {
        // No client certificate is required, which leaves the old protocol version as the only
        // reason to refuse.
        Servidor tls10(false, true);
        auto ssl = facadeA1(pki.a1);
        EXPECT_EQ(falhaDoPost(*ssl, tls10.srv.Url("/ws"), msg), 12157) << msg;
        EXPECT_NE(msg.find("Erro relacionado ao Canal Seguro"), std::string::npos);
    }
    {
        auto ssl = facadeA1(pki.a1);
        // The ".invalid" domain is reserved and never resolves, so this fails at name lookup
        // whatever the network.
        EXPECT_EQ(falhaDoPost(*ssl, "https://nao-existe.invalid/ws", msg), 12007) << msg;
        // A port with no listener, so the connection itself is refused, a different code from a
        // failed lookup.
        const int porta = testes::PortaLivre();
        EXPECT_EQ(falhaDoPost(*ssl, "https://127.0.0.1:" + std::to_string(porta) + "/ws", msg),
                  12029)
            << msg;
    }
}

TEST(TDFeSSL, ServidorParadoDaTempoEsgotado) {
    // Accepts the connection and never speaks.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    // The port was left at zero for the system to choose; getsockname writes the chosen one back
    // into the address, and the URL is built from it.
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    const std::string url = "https://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/ws";

    auto ssl = facadeA1(PkiTeste::Instancia().a1);
    ssl->TimeOut = 1000;
    std::string msg;
    // Stalled before the connection stood: the socket's time-out.
    EXPECT_EQ(falhaDoPost(*ssl, url, msg), 10060) << msg;
    EXPECT_NE(msg.find("Erro: 10060 - Connection Time Out"), std::string::npos) << msg;
    {
        // Stalled after the request went out.
        Servidor s(true);
        // Here the handshake succeeds and the request is delivered, so the same time limit runs
        // out at a later stage and carries a different code and text.
        EXPECT_EQ(falhaDoPost(*ssl, s.srv.Url("/parado"), msg), 12002) << msg;
        EXPECT_NE(msg.find("TimeOut de Requisição"), std::string::npos) << msg;
        // Lets the waiting handler finish before the server is destroyed at the end of this block.
        s.liberar.set_value();
    }

    // With the limit kept this way, the same silent address gives a fixed message in place of the
    // numbered error above.
    ssl->TimeOutPorThread = true;
    ssl->TimeOut = 1500;
    try {
        ssl->Enviar("<env/>", url, "acao");
        FAIL();
    } catch (const EFdkDFeException& e) {
        EXPECT_STREQ(e.what(), "Timeout - Não foi possível obter a resposta do servidor");
    }
    ::close(fd);
}

TEST(TDFeSSL, CertificadoBaixadoDoEnderecoComCopiaLocal) {
    const auto& pki = PkiTeste::Instancia();
    // No client certificate is demanded, since the download happens when the facade has none to
    // show yet.
    platform::http::teste::ServidorHttpsTeste srv(pki.ConfigServidor(false));
    int pedidos = 0;
    srv.Rotas().Get("/a1.pfx", [&](const httplib::Request&, httplib::Response& res) {
        ++pedidos;
        res.set_content(pki.a1.pfx, "application/x-pkcs12");
    });
    srv.Rotas().Get("/lixo.pfx", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("isto não é PKCS#12", "text/plain");
    });
    srv.Iniciar();
    const std::string copia = testes::PastaTemporaria() + "/copia.pfx";
    // Each call builds a new facade, so any reuse seen below comes from the copy on disk and not
    // from the object. The URL and file set here take the place of the data from facadeA1, while
    // its password remains in use. The file named is where the download is kept.
    auto nova = [&](const std::string& caminho) {
        auto ssl = facadeA1(pki.a1);
        ssl->SetURLPFX(srv.Url(caminho));
        ssl->SetArquivoPFX(copia);
        return ssl;
    };
    // No local copy: downloaded without client certificate, then kept.
    EXPECT_EQ(nova("/a1.pfx")->CertCNPJ(), "11222333000181");
    // The request count is what separates a download from a read of the local copy, as the
    // certificate looks the same either way.
    EXPECT_EQ(pedidos, 1);
    std::ifstream f(copia, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>()),
              pki.a1.pfx);
    // A copy valid for more than 15 days is used as it is.
    EXPECT_EQ(nova("/a1.pfx")->CertCNPJ(), "11222333000181");
    EXPECT_EQ(pedidos, 1);

    // The copy has to go first; still valid, it would be used, and the failing addresses would
    // never be asked.
    std::filesystem::remove(copia);
    auto erroDe = [&](const std::string& caminho) {
        try {
            nova(caminho)->CarregarCertificado();
        } catch (const EFdkDFeException& e) {
            return std::string(e.what());
        }
        // An empty text means nothing was thrown, which then fails the comparison with the
        // expected message.
        return std::string();
    };
    EXPECT_EQ(erroDe("/falta.pfx"),
              "Http erro 404, baixando Certificado de " + srv.Url("/falta.pfx"));
    EXPECT_EQ(erroDe("/lixo.pfx"), "Certificado obtido de " + srv.Url("/lixo.pfx") + " é inválido");
    // A download that cannot be read as a certificate is not saved, so the next attempt starts
    // from the address again.
    EXPECT_FALSE(std::filesystem::exists(copia));
}

// ------------------------------------------------------------------------ token

TEST(TDFeSSL, TokenPinErradoDepoisCertoUmaVez) {
    const auto& pki = PkiTeste::Instancia();
    // The wrong PIN must come first. A right one is remembered for the whole process, and after
    // that this refusal could not be observed. For the same reason, no earlier test in the process
    // may have handed this PIN over.
    auto errado = facadeToken("0000");
    try {
        errado->CarregarCertificado();
        FAIL();
    } catch (const EFdkDFeException& e) {
        EXPECT_STREQ(e.what(),
                     "O cartão não pode ser acessado porque o PIN errado foi apresentado.");
    }
    // A refused PIN is not kept.
    EXPECT_EQ(errado->Senha(), "");
    EXPECT_FALSE(
        platform::crypto::TokenPkcs11::PinEntregue(pki.token.modulo, pki.token.cert.numeroSerie));

    auto ssl = facadeToken(pki.token.pin);
    EXPECT_EQ(ssl->CertTipo(), TSSLTipoCertificado::tpcA3);
    EXPECT_EQ(ssl->CertCNPJ(), "11222333000262");
    EXPECT_TRUE(
        platform::crypto::TokenPkcs11::PinEntregue(pki.token.modulo, pki.token.cert.numeroSerie));
    // Once handed over, the PIN is not asked again in this process.
    auto semPin = facadeToken("");
    EXPECT_EQ(semPin->CertNumeroSerie(), pki.token.cert.numeroSerie);

    // Signs with the key held in the token, through the facade that was never given a PIN.
    const std::string assinado = semPin->Assinar(
        "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe "
        "Id=\"NFe9\"><a>1</a></infNFe></NFe>",
        "NFe", "infNFe");
    std::string saida;
    EXPECT_TRUE(xmlsecAceita(assinado, "http://www.portalfiscal.inf.br/nfe:infNFe", saida))
        << saida;

    Servidor s(true);
    // The server demands a client certificate, so this post succeeds only if the TLS handshake can
    // also sign with the token's key.
    EXPECT_EQ(ssl->Enviar("<t/>", s.srv.Url("/ws"), "acao"), "<resposta><t/></resposta>");

    auto naoExiste = facadeToken(pki.token.pin);
    // The PIN is right and already accepted, so the only cause left is the serial number, which
    // the message quotes.
    naoExiste->SetNumeroSerie("0BADC0DE");
    try {
        naoExiste->CarregarCertificado();
        FAIL();
    } catch (const EFdkDFeException& e) {
        EXPECT_STREQ(e.what(), "Certificado Série: \"0BADC0DE\", não encontrado!");
    }
    ssl->LerCertificadosStore();
    ASSERT_EQ(ssl->ListaCertificados().Count(), 1u);
    EXPECT_EQ(ssl->ListaCertificados().Items(0).NumeroSerie, pki.token.cert.numeroSerie);
}

// The selection dialog lists what the token holds, as pkcs11-tool and
// openssl read it; the choice is loaded. Without a window there is no choice.
TEST(TDFeSSL, SelecaoDeCertificadoListaOTokenECarregaOEscolhido) {
    const auto& pki = PkiTeste::Instancia();
    // Qt widgets need an application object before the first one is created.
    testes::GarantirQApplication();
    auto ssl = facadeToken(pki.token.pin);
    // Cleared so that the serial number found afterwards can only have come from the choice made
    // in the dialog.
    ssl->SetNumeroSerie("");
    std::vector<QStringList> linhas;
    QString titulo;
    // Registered before the dialog opens, because SelecionarCertificado does not return until it
    // closes. The rows are copied out here as the widgets cannot be relied on afterwards; then the
    // first row is chosen and Ok is clicked.
    testes::AoAbrirJanelaModal([&](QWidget* m) {
        titulo = m->windowTitle();
        auto* lista = m->findChild<QTreeWidget*>("lvCertificados");
        ASSERT_NE(lista, nullptr);
        for (int i = 0; i < lista->topLevelItemCount(); ++i) {
            QStringList l;
            for (int c = 0; c < lista->columnCount(); ++c) l << lista->topLevelItem(i)->text(c);
            linhas.push_back(l);
        }
        lista->setCurrentItem(lista->topLevelItem(0));
        m->findChild<QDialogButtonBox*>("botoes")->button(QDialogButtonBox::Ok)->click();
    });
    EXPECT_EQ(ssl->SelecionarCertificado(), pki.token.cert.numeroSerie);
    EXPECT_EQ(titulo.toStdString(), "Selecione um Certificado");

    // The token's own list of certificates.
    const std::string objetos = testes::SaidaComando(
        {"pkcs11-tool", "--module", pki.token.modulo, "--list-objects", "--type", "cert"});
    int certificados = 0;
    for (size_t p = objetos.find("Certificate Object"); p != std::string::npos;
         p = objetos.find("Certificate Object", p + 1))
        ++certificados;
    ASSERT_EQ(linhas.size(), static_cast<size_t>(certificados)) << objetos;
    ASSERT_EQ(linhas.size(), 1u);
    std::string assunto =
        testes::SaidaComando({"openssl", "x509", "-in", pki.token.cert.arquivoCertPem, "-noout",
                              "-subject", "-nameopt", "RFC2253"});
    // openssl prints "subject=" before the name. Cutting at the first "=" keeps those inside it:
    // "subject=CN=X" leaves "CN=X". The trailing line break is then trimmed.
    assunto = assunto.substr(assunto.find('=') + 1);
    while (!assunto.empty() && (assunto.back() == '\n' || assunto.back() == ' '))
        assunto.pop_back();
    EXPECT_EQ(linhas[0][0].toStdString(), assunto);
    EXPECT_FALSE(linhas[0][1].isEmpty());
    // Two dates of 10 characters and the 3 of " a " between them make 23.
    EXPECT_EQ(linhas[0][2].size(), 23) << linhas[0][2].toStdString();  // "dd/mm/aaaa a dd/mm/aaaa"
    EXPECT_EQ(linhas[0][3].toStdString(), pki.token.cert.numeroSerie);
    // The choice is loaded, from the token.
    EXPECT_TRUE(ssl->CertificadoLido());
    EXPECT_EQ(ssl->NumeroSerie(), pki.token.cert.numeroSerie);
    EXPECT_EQ(ssl->CertTipo(), TSSLTipoCertificado::tpcA3);

    // Cancelled: no choice, nothing loaded.
    testes::AoAbrirJanelaModal([](QWidget* m) { qobject_cast<QDialog*>(m)->reject(); });
    EXPECT_EQ(ssl->SelecionarCertificado(), "");
    EXPECT_FALSE(ssl->CertificadoLido());
    // A thread with no window: no dialog and no choice, as before.
    std::thread([&] { EXPECT_EQ(ssl->SelecionarCertificado(), ""); }).join();
}

TEST(TDFeSSL, MensagensDoPinDoToken) {
    // SoftHSM2 never blocks a PIN, so the blocked code is checked by its mapping.
    EXPECT_EQ(platform::crypto::MensagemPin(0xA4),
              "O cartão não pode ser acessado porque o número máximo de tentativas de entrada de "
              "PIN foi atingido");
    EXPECT_EQ(platform::crypto::TipoErroPin(0xA0), platform::crypto::ErroPin::Incorreto);
    // A code with no text of its own falls back to a general message, with the number as eight
    // hexadecimal digits: 0x30 becomes 00000030.
    EXPECT_EQ(platform::crypto::MensagemPin(0x30),
              "Falha ao Definir PIN do Certificado. Erro: 00000030");
}

}  // namespace
}  // namespace dfe

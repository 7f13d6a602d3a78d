// NFC-e QR codes against values computed by openssl, the consultation
// address and the paper-contingency data key.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "nfe/issuing/component/componente_teste.h"
#include "platform/util/acentos.h"

namespace nfe {
namespace {

using platform::Currency;
using teste::ComponenteTeste;
using ::testing::HasSubstr;

// Has no query part, so the 2.00 and 3.00 codes must add "?p=" themselves.
const std::string kBaseSPH = "https://www.homologacao.nfce.fazenda.sp.gov.br/qrcode";
const std::string kCPF = "12345678909";
// Keys of SP, emission type 1 (online) and 9 (offline) at position 35.
const std::string kChaveOnline = "35260111222333000181650010000012341123456780";
// Differs from the online key in the digit at position 35 and in the last digit, so a change in
// the text comes from the emission type.
const std::string kChaveOffline = "35260111222333000181650010000012349123456785";
const std::string kDigest = "qZk+NkcGgWq6PiVxeFDCbJzQ2J0=";

// Separate from the hex routine of the component, so an error there cannot hide in the expected
// value. Each byte gives its high half first: "Z" becomes 5A, or 5a in lower case.
std::string HexTeste(const std::string& s, bool minusculas) {
    static const char* const d = "0123456789ABCDEF";
    std::string r;
    for (unsigned char c : s) r += {d[c >> 4], d[c & 15]};
    return minusculas ? platform::ParaMinusculas(r) : r;
}

// A one-digit day, so a missing zero on the left would show as "5" instead of "05".
platform::TDateTime Dia5() {
    return platform::EncodeDateTime(2026, 1, 5, 11, 27, 13);
}

// Calls the explicit form with fixed recipient, date and amounts, so that tests vary just the key,
// the layout and the state.
std::string Explicito(TFdkNFe& c, const std::string& chave, double versao = 4.00, int cUF = 35) {
    return c.GetURLQRCode(cUF, dfe::TFdkTipoAmbiente::taHomologacao, chave, kCPF, Dia5(),
                          Currency::DeDouble(21.0), Currency::DeDouble(3.78), kDigest, versao);
}

TEST(QRCode, Versao2OnlineSemDadosDaEmissaoEOfflineComODiaComZeroAEsquerda) {
    ComponenteTeste t(true);
    const std::string online = Explicito(t.nfe, kChaveOnline);
    // Online, nothing of the amounts, date or recipient enters: key, version 2 and environment 2,
    // then the token without zeros.
    const std::string p = kChaveOnline + "|2|2|";
    // The CSC follows the token in the hashed text but is missing from the visible one.
    EXPECT_EQ(online, kBaseSPH + "?p=" + p + "1|" + teste::Sha1Openssl(p + "1" + teste::kCSC));

    const std::string offline = Explicito(t.nfe, kChaveOffline);
    // Offline adds the day, the value with two decimals and the digest, in lower-case hex because
    // the state is SP.
    const std::string po = kChaveOffline + "|2|2|05|21.00|" + HexTeste(kDigest, true) + "|";
    EXPECT_EQ(offline, kBaseSPH + "?p=" + po + "1|" + teste::Sha1Openssl(po + "1" + teste::kCSC));
}

TEST(QRCode, Versao1HexMinusculoSoEmAlgunsEstadosEHashMaiusculo) {
    struct Caso {
        int cUF;
        std::string uf;
        bool minusculas;
    };
    for (const Caso& c : {Caso{35, "SP", true}, Caso{43, "RS", false}, Caso{41, "PR", true}}) {
        ComponenteTeste t(true);
        // Layout 3.10 always gets version 1.00 texts.
        t.nfe.Configuracoes().Geral().VersaoQRCode = TfisVersaoQrCode::veqr300;
        // Just the state code changes; the check digit is left as it was, since the text is built
        // without verifying it.
        const std::string chave = std::to_string(c.cUF) + kChaveOnline.substr(2);
        const std::string qr = Explicito(t.nfe, chave, 3.10, c.cUF);
        const std::string p = "chNFe=" + chave + "&nVersao=100&tpAmb=2&cDest=" + kCPF +
                              "&dhEmi=" + HexTeste("2026-01-05T11:27:13-03:00", c.minusculas) +
                              "&vNF=21.00&vICMS=3.78&digVal=" + HexTeste(kDigest, c.minusculas) +
                              "&cIdToken=";
        // Asked with version 0 because layout 3.10 turns the QR version into veqr000, and the
        // address is looked up with that number.
        const std::string base = t.nfe.LerURLDeParams(
            "NFCe", c.uf, dfe::TFdkTipoAmbiente::taHomologacao, "URL-QRCode", 0);
        ASSERT_FALSE(base.empty());
        // Follows the same rule as the component, since an address in the table may or may not
        // already have a query.
        const std::string sep = base.find('?') == std::string::npos ? "?" : "&";
        // Version 1.00 keeps the six-digit token, "000001", both in the text and in the hash.
        EXPECT_EQ(qr, base + sep + p +
                          "000001&cHashQRCode=" + teste::Sha1Openssl(p + "000001" + teste::kCSC))
            << c.uf;
    }
}

TEST(QRCode, Versao3OnlineTerminaNoAmbienteEOfflineEhAssinadoPeloCertificado) {
    ComponenteTeste t(true);
    t.nfe.Configuracoes().Geral().VersaoQRCode = TfisVersaoQrCode::veqr300;
    EXPECT_EQ(Explicito(t.nfe, kChaveOnline), kBaseSPH + "?p=" + kChaveOnline + "|3|2");

    // The kind "2" comes from the 11 digits of the CPF. This string is exactly what gets signed:
    // it ends with the recipient, without a closing bar.
    const std::string p = kChaveOffline + "|3|2|05|21.00|2|" + kCPF;
    EXPECT_EQ(Explicito(t.nfe, kChaveOffline),
              kBaseSPH + "?p=" + p + "|" + teste::AssinaturaOpenssl(p));

    // No token in 3.00: an online code needs no CSC.
    t.nfe.Configuracoes().Geral().SetCSC("");
    EXPECT_EQ(Explicito(t.nfe, kChaveOnline), kBaseSPH + "?p=" + kChaveOnline + "|3|2");
}

TEST(QRCode, SemCSCOCodigoEhRecusado) {
    // Versions 1.00 and 2.00 both seal with the CSC; 3.00 is absent because it does not use it.
    for (const auto versao : {TfisVersaoQrCode::veqr100, TfisVersaoQrCode::veqr200}) {
        ComponenteTeste t(true);
        t.nfe.Configuracoes().Geral().VersaoQRCode = versao;
        // Spaces alone count as no CSC, as the setter trims them away.
        t.nfe.Configuracoes().Geral().SetCSC("   ");
        try {
            Explicito(t.nfe, kChaveOnline);
            // Reached when nothing was thrown; it fails the test and leaves it at once.
            FAIL();
        } catch (const EFdkNFeException& e) {
            EXPECT_THAT(e.what(), HasSubstr("CSC não configurado"));
        }
        // Signing an NFC-e stops as well, before a document is made.
        NotaFiscal& nota = t.NovaNota(true);
        EXPECT_THROW(nota.Assinar(), EFdkNFeException);
        // The exception comes before the text is stored, so no half-made code remains in the
        // document.
        EXPECT_TRUE(nota.NFe.infNFeSupl.qrCode.empty());
    }
}

TEST(QRCode, EnderecoDeConsultaEAjusteDaVersao) {
    ComponenteTeste t(true);
    EXPECT_EQ(t.nfe.GetURLConsultaNFCe(35, dfe::TFdkTipoAmbiente::taHomologacao, 4.00),
              "https://www.homologacao.nfce.fazenda.sp.gov.br/NFCeConsultaPublica");
    // The three cases cover raising veqr000 to 1.00 for layout 4.00, keeping a higher choice, and
    // dropping any choice for an older layout.
    EXPECT_EQ(TFdkNFe::AjustarVersaoQRCode(TfisVersaoQrCode::veqr000, TfisVersaoDF::ve400),
              TfisVersaoQrCode::veqr100);
    EXPECT_EQ(TFdkNFe::AjustarVersaoQRCode(TfisVersaoQrCode::veqr300, TfisVersaoDF::ve400),
              TfisVersaoQrCode::veqr300);
    EXPECT_EQ(TFdkNFe::AjustarVersaoQRCode(TfisVersaoQrCode::veqr300, TfisVersaoDF::ve310),
              TfisVersaoQrCode::veqr000);
}

// The explicit form and the signed document give one text, in every version,
// online and offline.
struct CasoIgual {
    TfisVersaoQrCode versao;
    bool offline;
};

// Each pair of version and emission type runs as a test of its own, with a new component.
class QRCodeDoDocumento : public ::testing::TestWithParam<CasoIgual> {};

TEST_P(QRCodeDoDocumento, FormaExplicitaDaOTextoDoDocumentoAssinado) {
    ComponenteTeste t(true);
    t.nfe.Configuracoes().Geral().VersaoQRCode = GetParam().versao;
    NotaFiscal& nota = t.NovaNota(true);
    nota.NFe.Dest.CNPJCPF = kCPF;
    nota.NFe.Ide.dEmi = Dia5();
    // Must come before Assinar, which builds the key from the emission type; changing it
    // afterwards would leave the key saying online.
    if (GetParam().offline) nota.NFe.Ide.tpEmis = dfe::TFdkTipoEmissao::teOffLine;
    nota.Assinar();
    // Index 34 is position 35 of the key, where MontarQRCode looks for the 9. Stops here if it is
    // wrong, since the comparison below would then cover the wrong branch.
    ASSERT_EQ(nota.NumID().substr(34, 1), GetParam().offline ? "9" : "1");
    // Uses the digest the signature has just produced, so this call can only be made after
    // Assinar.
    const std::string explicito = t.nfe.GetURLQRCode(
        nota.NFe.Ide.cUF, nota.NFe.Ide.tpAmb, nota.NumID(), nota.NFe.Dest.CNPJCPF,
        nota.NFe.Ide.dEmi, nota.NFe.Total.ICMSTot.vNF, nota.NFe.Total.ICMSTot.vICMS,
        nota.NFe.signature.DigestValue, nota.NFe.infNFe.Versao);
    EXPECT_EQ(explicito, nota.NFe.infNFeSupl.qrCode);
    // The 1.00 text joins its fields with "&", so finding it unchanged also shows that the XML
    // does not escape it.
    EXPECT_THAT(nota.XMLAssinado(), HasSubstr(nota.NFe.infNFeSupl.qrCode));
    // The QR code needs the digest and is therefore added after it is computed; this shows that
    // the signature over infNFe still holds.
    EXPECT_EQ(teste::VerificarXmlsec(nota.XMLAssinado(), testes::PkiTeste::Instancia().arquivoCA,
                                     "infNFe"),
              "OK");
}

INSTANTIATE_TEST_SUITE_P(Versoes, QRCodeDoDocumento,
                         ::testing::Values(CasoIgual{TfisVersaoQrCode::veqr100, false},
                                           CasoIgual{TfisVersaoQrCode::veqr100, true},
                                           CasoIgual{TfisVersaoQrCode::veqr200, false},
                                           CasoIgual{TfisVersaoQrCode::veqr200, true},
                                           CasoIgual{TfisVersaoQrCode::veqr300, false},
                                           CasoIgual{TfisVersaoQrCode::veqr300, true}));

// Starting point for the key tests: 3550308 gives state 35, 1234.56 gives 123456 cents, ICMS with
// a value gives "1" and the zero vST gives "2".
TNFe NotaContingencia() {
    TNFe n;
    teste::PreencherNFe(n);
    n.Ide.tpNF = dfe::TTipoNFe::tnSaida;
    n.Ide.tpEmis = dfe::TFdkTipoEmissao::teFSDA;
    n.Ide.dEmi = Dia5();
    n.Dest.CNPJCPF = "11222333000181";
    n.Dest.EnderDest.cMun = 3550308;
    n.Total.ICMSTot.vNF = Currency::DeDouble(1234.56);
    n.Total.ICMSTot.vICMS = Currency::DeDouble(222.22);
    n.Total.ICMSTot.vST = Currency();
    return n;
}

TEST(ChaveContingencia, ExemplosCalculadosAMao) {
    ComponenteTeste t;
    // 35 | 5 | 11222333000181 | 00000000123456 | 1 | 2 | 05: weighted sum 327,
    // remainder 8, digit 3.
    EXPECT_EQ(t.nfe.GerarChaveContingencia(NotaContingencia()),
              "355112223330001810000000012345612053");

    // Exporting: "99", fourteen zeros; a normal emission type gives "0".
    TNFe ex = NotaContingencia();
    // The municipality and CNPJ of the base document stay filled in, so this shows that "EX"
    // overrides both.
    ex.Dest.EnderDest.UF = "EX";
    ex.Ide.tpEmis = dfe::TFdkTipoEmissao::teNormal;
    ex.Total.ICMSTot.vNF = Currency::DeDouble(100);
    ex.Total.ICMSTot.vICMS = Currency();
    // Weighted sum 93, remainder 5, digit 6.
    EXPECT_EQ(t.nfe.GerarChaveContingencia(ex), "990000000000000000000000001000022056");

    // An incoming document takes the issuer's state.
    TNFe entrada = NotaContingencia();
    entrada.Ide.tpNF = dfe::TTipoNFe::tnEntrada;
    entrada.Emit.EnderEmit.cMun = 4106902;
    // 41 comes from the issuer's 4106902 and not from the recipient's 3550308; the 5 is the
    // emission type.
    EXPECT_EQ(t.nfe.GerarChaveContingencia(entrada).substr(0, 3), "415");
}

TEST(ChaveContingencia, DadosQueNaoFormamTrintaECincoDigitosSaoRecusados) {
    ComponenteTeste t;
    TNFe semMunicipio = NotaContingencia();
    // The code gives "0" instead of two digits, so the key has 34 characters and fails on length.
    semMunicipio.Dest.EnderDest.cMun = 0;
    EXPECT_THROW(t.nfe.GerarChaveContingencia(semMunicipio), EFdkNFeException);
    TNFe comLetras = NotaContingencia();
    // Fourteen characters, so the length is right and the letters are what gets it refused.
    comLetras.Dest.CNPJCPF = "12ABC34501DE35";
    EXPECT_THROW(t.nfe.GerarChaveContingencia(comLetras), EFdkNFeException);

    // Starts at a value that is not a right answer, so the 3 below must have been written by the
    // call.
    int digito = 7;
    EXPECT_TRUE(TFdkNFe::GerarDigito_Contigencia(digito, "35511222333000181000000001234561205"));
    EXPECT_EQ(digito, 3);
    // One digit short: refused before the sum, with the output reset to 0.
    EXPECT_FALSE(TFdkNFe::GerarDigito_Contigencia(digito, "3551122233300018100000000123456120"));
    EXPECT_EQ(digito, 0);
    // One character too many: the first 35 still give 3, but the result is false.
    EXPECT_FALSE(TFdkNFe::GerarDigito_Contigencia(digito, "35511222333000181000000001234561205X"));
    EXPECT_EQ(digito, 3);
}

}  // namespace
}  // namespace nfe

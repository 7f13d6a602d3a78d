/*
 * Exercises the folder layout, the default folders, the encoding switch and the signing library
 * setting of the SAT configuration against a stub owner. DonoPasta answers the owner's callbacks
 * with fixed values and keeps what it was handed, so a test can check both the result and the
 * traffic back to the owner. The owner is declared before the configuration, which keeps calling
 * it, and so is destroyed after it.
 */
#include "sat/device/sat_config.h"

#include <gtest/gtest.h>

#include "platform/util/caminhos.h"
#include "sat/device/sat_erro.h"

namespace sat {
namespace {

class DonoPasta : public DonoSAT {
  public:
    std::string GetNomeDLL() const override { return {}; }
    std::string GetcodigoDeAtivacao() override { return {}; }
    int GetnumeroSessao() const override { return 0; }
    std::chrono::milliseconds TempoLimiteComando() const override { return {}; }
    std::string ConfigEmitCNPJ() const override { return "99.888.777/0001-66"; }
    std::string GetNomeModeloCFe() const override { return "CFe"; }
    void CalcPathEvento(std::string& caminho, const std::string& CNPJ, TDateTime) override {
        cnpjEvento = CNPJ;
        // Appended without a closing slash: the expected "/base/202403/extra/" shows that the
        // slash is added after this callback.
        if (mudar) caminho += "/extra";
    }
    void DefinirXmlSignLib(dfe::TSSLXmlSignLib lib) override { assinatura = lib; }

    std::string cnpjEvento;
    bool mudar = false;
    // Starts at a value other than xsNone, so the constructor's own notification of xsNone shows
    // up in the test.
    dfe::TSSLXmlSignLib assinatura = dfe::TSSLXmlSignLib::xsXmlSec;
};

TEST(ConfigArquivosSAT, PastasPorCnpjModeloEData) {
    DonoPasta dono;
    TFdkSATConfigArquivos a(&dono);
    a.SepararPorCNPJ = a.SepararPorModelo = a.SepararPorAno = true;
    a.SetSepararPorDia(true);
    EXPECT_TRUE(a.SepararPorMes());
    const TDateTime data = platform::EncodeDate(2024, 3, 7);
    EXPECT_EQ(a.CalcPath("/base", "11.222.333/0001-81", data),
              "/base/11222333000181/CFe/2024/03/07/");
    EXPECT_EQ(dono.cnpjEvento, "11222333000181");
    // Without a CNPJ the issuer's from the settings.
    a.SepararPorModelo = a.SepararPorAno = false;
    // Turning months off takes days off with them, the mirror of the days-on case above, which
    // turned months on.
    a.SetSepararPorMes(false);
    EXPECT_FALSE(a.SepararPorDia());
    EXPECT_EQ(a.CalcPath("/base/", "", data), "/base/99888777000166/");
    a.SepararPorCNPJ = false;
    a.SetSepararPorMes(true);
    // With no year level the month folder carries the year as well: 202403 instead of 2024/03.
    EXPECT_EQ(a.CalcPath("/base", "", data), "/base/202403/");
    dono.mudar = true;
    EXPECT_EQ(a.CalcPath("/base", "", data), "/base/202403/extra/");
}

TEST(ConfigArquivosSAT, PastasPadraoELimpas) {
    DonoPasta dono;
    TFdkSATConfigArquivos a(&dono);
    EXPECT_EQ(a.PastaCFeVenda(), platform::PastaAplicacao() + "Vendas");
    EXPECT_EQ(a.PastaEnvio(), platform::PastaAplicacao() + "Enviado");
    a.SetPastaCFeCancelamento("  /dados/canc//\\ ");
    EXPECT_EQ(a.PastaCFeCancelamento(), "/dados/canc");
    EXPECT_EQ(a.PrefixoArqCFe, "AD");
    EXPECT_EQ(a.PrefixoArqCFeCanc, "ADC");
}

TEST(ConfigSAT, PaginaDeCodigoEAssinaturaDoDono) {
    DonoPasta dono;
    TFdkSATConfig c(&dono);
    EXPECT_EQ(dono.assinatura, dfe::TSSLXmlSignLib::xsNone);
    EXPECT_DOUBLE_EQ(c.infCFe_versaoDadosEnt, 0.07);
    c.PaginaDeCodigo = 1252;
    // Setting the value it already has keeps code page 1252; only the real change back from UTF-8
    // resets it to 0.
    c.SetEhUTF8(false);
    EXPECT_EQ(c.PaginaDeCodigo, 1252);
    c.SetEhUTF8(true);
    EXPECT_TRUE(c.EhUTF8());
    c.SetEhUTF8(false);
    EXPECT_EQ(c.PaginaDeCodigo, 0);
    c.SetXmlSignLib(dfe::TSSLXmlSignLib::xsLibXml2);
    EXPECT_EQ(dono.assinatura, dfe::TSSLXmlSignLib::xsLibXml2);
    try {
        TFdkSATConfig sem(nullptr);
        FAIL();
    } catch (const EFdkSATErro& e) {
        EXPECT_STREQ(e.what(), "Dono de TFdkSATConfig deve ser TFdkSAT");
    }
}

}  // namespace
}  // namespace sat

/*
 * Prints sample invoices to PDF through TFdkNFeDANFeRL and checks the result from outside, by
 * extracted text, page count, drawn ink and decoded bar code. The fixture gives each test its own
 * folder and settings object. Texto has to run first, because the other checks read the PDF it has
 * just written. One test covers the full strip, the other its label variant and then the separate
 * label.
 */
#include "nfe/printouts/danfe/frl_danfe_rl_simplificado.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "nfe/printouts/danfe/fdk_nfe_danfe_rl.h"
#include "nfe/printouts/danfe/frl_danfe_rl_retrato.h"
#include "nfe/printouts/danfe/nota_exemplo_teste.h"
#include "tests/support/ferramentas_pdf.h"
#include "tests/support/processo.h"

namespace printouts {
namespace {

class SimplificadoTest : public ::testing::Test {
  protected:
    // The folder comes first, since both the environment variable and the PDF path are built from
    // it. The layouts have to be registered before anything is printed.
    void SetUp() override {
        pasta_ = testes::PastaTemporaria();
        setenv("TOVRIN_HOME", pasta_.c_str(), 1);
        RegistrarLayoutsDANFE();
        d_.SetPathPDF(pasta_ + "/pdf");
    }
    void TearDown() override { unsetenv("TOVRIN_HOME"); }
    // Prints and reads back in one step. Afterwards ArquivoPDF names this print, which is what
    // Codigos and the page count then examine.
    std::string Texto(const nfe::TNFe& n) {
        d_.ImprimirDANFEPDF(&n);
        return testes::TextoPDF(d_.ArquivoPDF());
    }
    // Renders the first page at 200 dpi and decodes the picture, so the bar code is tested as
    // drawn. With -singlefile pdftoppm adds no page number, hence the plain name s.png.
    std::vector<std::string> Codigos() {
        testes::SaidaComando({"pdftoppm", "-r", "200", "-png", "-f", "1", "-l", "1", "-singlefile",
                              d_.ArquivoPDF(), pasta_ + "/s"});
        return testes::CodigosImagem(pasta_ + "/s.png");
    }
    std::string pasta_;
    TFdkNFeDANFeRL d_;
};

// The decoder's type prefix followed by the 44 digits of the key, without the blanks of the
// printed form.
const char* kChave = "CODE-128:35240612345678000195550010000012341000012345";

TEST_F(SimplificadoTest, FaixaComItensTotaisEQuinzeDuplicatas) {
    nfe::TNFe n = teste::NotaExemplo(5);
    // Twenty duplicates exceed the limit of 15, so the checks below find DUP15 and miss DUP16.
    for (int i = 0; i < 20; ++i) {
        auto& dp = n.Cobr.Dup.New();
        dp.nDup = "DUP" + std::to_string(i + 1);
        dp.dVenc = platform::EncodeDate(2024, 7, 1) + i;
        dp.vDup = platform::Currency(50);
    }
    d_.SetTipoDANFE(dfe::TFdkTipoImpressao::tiSimplificado);
    const std::string t = Texto(n);
    // Items and 15 duplicates still fit one page because the height of the strip is unlimited.
    EXPECT_EQ(testes::CampoPDF(d_.ArquivoPDF(), "Pages"), "1");
    for (const char* s :
         {"DANFE Simplificado da NF-e", "CHAVE DE ACESSO",
          "3524 0612 3456 7800 0195 5500 1000 0012 3410 0001 2345", "Protocolo de Autorização",
          "EMPRESA ÁGUA CRISTALINA LTDA", "DESTINATÁRIO", "JOSÉ DA CONCEIÇÃO", "EMISSÃO NORMAL",
          "Valor Total", "1.234,56", "FATURA", "FAT-001", "DUPLICATAS", "DUP15",
          "Informações Adicionais:"})
        EXPECT_NE(t.find(s), std::string::npos) << s;
    EXPECT_EQ(t.find("DUP16"), std::string::npos);
    // The blank after the number ends it, so item 1 could not be matched by an item 10.
    for (int i = 1; i <= 5; ++i)
        EXPECT_NE(t.find("PRODUTO DE TESTE " + std::to_string(i) + " "), std::string::npos);
    const auto c = Codigos();
    EXPECT_NE(std::find(c.begin(), c.end(), kChave), c.end()) << ::testing::PrintToString(c);
}

TEST_F(SimplificadoTest, VarianteEtiquetaEEtiqueta) {
    nfe::TNFe n = teste::NotaExemplo(3);
    // Cancelled and in homologation at once, to test which message prevails.
    n.procNFe.cStat = 101;
    n.Ide.tpAmb = dfe::TFdkTipoAmbiente::taHomologacao;
    d_.Etiqueta = true;
    d_.SetTipoDANFE(dfe::TFdkTipoImpressao::tiSimplificado);
    std::string t = Texto(n);
    EXPECT_NE(t.find("DANFE Simplificado - Etiqueta"), std::string::npos);
    EXPECT_NE(t.find("VALOR TOTAL DA NOTA FISCAL:"), std::string::npos);
    {
        // The text is there and drawn, not cut off by its box.
        const testes::PaginaCinza pagina = testes::PaginaEmCinza(d_.ArquivoPDF(), pasta_);
        // Without this flag the loop would pass silently if the word were missing from the PDF.
        bool achou = false;
        for (const auto& p : testes::PalavrasPDF(d_.ArquivoPDF()))
            if (p.texto == "FISCAL:") {
                achou = true;
                EXPECT_GT(pagina.Tinta(p), 20) << "FISCAL: sem tinta";
            }
        EXPECT_TRUE(achou);
    }
    EXPECT_NE(t.find("NF-e CANCELADA"), std::string::npos);  // wins over homologation
    // Neither items nor invoice belong in the label variant, although the sample note has items.
    EXPECT_EQ(t.find("PRODUTO DE TESTE"), std::string::npos);
    EXPECT_EQ(t.find("FATURA"), std::string::npos);

    // The label: chosen by Etiqueta with any other layout type.
    d_.SetTipoDANFE(dfe::TFdkTipoImpressao::tiRetrato);
    // Clearing the registration exercises the branch that omits its caption. The note keeps cStat
    // 101, so the label must show the cancellation too.
    n.Dest.IE.clear();
    t = Texto(n);
    EXPECT_EQ(testes::CampoPDF(d_.ArquivoPDF(), "Pages"), "1");
    for (const char* s :
         {"DANFE SIMPLIFICADO - ETIQUETA", "Saída", "000.001.234", "Série: 001",
          "DADOS DO EMITENTE", "Razão Social: EMPRESA ÁGUA CRISTALINA LTDA", "CPF: 987.654.321-00",
          "CEP: 13010-000", "DADOS ADICIONAIS", "NF-e CANCELADA"})
        EXPECT_NE(t.find(s), std::string::npos) << s;
    // A caption directly followed by a line break would mean that the empty registration was
    // printed after all.
    EXPECT_EQ(t.find("IE: \n"), std::string::npos);
    const auto c = Codigos();
    EXPECT_NE(std::find(c.begin(), c.end(), kChave), c.end()) << ::testing::PrintToString(c);
}

}  // namespace
}  // namespace printouts

/*
 * Checks the landscape layout from the outside: each test prints a sample invoice to a PDF, then
 * reads that PDF back with command line tools and compares its text. The fixture supplies a
 * temporary folder and a printer already set to landscape, and its helpers turn an invoice into a
 * PDF path and a PDF page into a PNG. Two tests also decode the bar code from such a PNG, which
 * proves that the drawn bars can be read and not just that the digits were printed. Layouts are
 * registered before anything is printed.
 */
#include "nfe/printouts/danfe/frl_danfe_rl_paisagem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "nfe/printouts/danfe/fdk_nfe_danfe_rl.h"
#include "nfe/printouts/danfe/nota_exemplo_teste.h"
#include "tests/support/ferramentas_pdf.h"
#include "tests/support/processo.h"

namespace printouts {
namespace {

namespace fs = std::filesystem;

// Restarts the search one byte after each hit, so overlapping matches count too: "AA" is found
// twice in "AAA".
int Ocorrencias(const std::string& texto, const std::string& alvo) {
    int n = 0;
    for (size_t p = texto.find(alvo); p != std::string::npos; p = texto.find(alvo, p + 1)) ++n;
    return n;
}

class PaisagemTest : public ::testing::Test {
  protected:
    void SetUp() override {
        pasta_ = testes::PastaTemporaria();
        // The variable belongs to the whole process, so TearDown has to remove it or later tests
        // would inherit this folder.
        setenv("TOVRIN_HOME", pasta_.c_str(), 1);
        RegistrarLayoutsDANFE();
        danfe_.SetTipoDANFE(dfe::TFdkTipoImpressao::tiPaisagem);
        danfe_.SetPathPDF(pasta_ + "/pdf");
    }
    void TearDown() override { unsetenv("TOVRIN_HOME"); }
    // The path is asked for only after printing, so it belongs to the invoice just printed.
    std::string Gerar(const nfe::TNFe& n) {
        danfe_.ImprimirDANFEPDF(&n);
        return danfe_.ArquivoPDF();
    }
    // With -singlefile, pdftoppm adds no page number to the name, so page 2 lands exactly in
    // "p2.png". -f and -l get the same number to render that page alone.
    std::string Png(const std::string& pdf, int pagina = 1) {
        const std::string base = pasta_ + "/p" + std::to_string(pagina);
        testes::SaidaComando({"pdftoppm", "-r", "150", "-png", "-f", std::to_string(pagina), "-l",
                              std::to_string(pagina), "-singlefile", pdf, base});
        return base + ".png";
    }
    std::string pasta_;
    TFdkNFeDANFeRL danfe_;
};

TEST_F(PaisagemTest, PaginaDeitadaMostraCanhotoChavePartesTotaisEItens) {
    const nfe::TNFe n = teste::NotaExemplo(3);
    const std::string pdf = Gerar(n);
    ASSERT_TRUE(fs::exists(pdf));
    EXPECT_EQ(testes::CampoPDF(pdf, "Pages"), "1");
    // Width before height: 842.25 by 595.5 points is A4 lying on its side.
    EXPECT_NE(testes::CampoPDF(pdf, "Page size").find("842.25 x 595.5 pts (A4)"), std::string::npos)
        << testes::CampoPDF(pdf, "Page size");
    const std::string t = testes::TextoPDF(pdf);
    for (const char* s :
         {"3524 0612 3456 7800 0195 5500 1000 0012 3410 0001 2345", "EMPRESA ÁGUA CRISTALINA LTDA",
          "12.345.678/0001-95", "JOSÉ DA CONCEIÇÃO", "987.654.321-00", "Nº 000.001.234", "SÉRIE 1",
          "VENDA DE MERCADORIA", "135240000012345 10/06/2024 10:15:00", "1.234,56",
          "CHAVE DE ACESSO", "FL. 1/1", "TRANSPORTADORA RÁPIDA", "VALOR TOTAL DA NOTA",
          "OUTRAS DESPESAS ACESSÓRIAS", "DESTINATÁRIO", "DO IMPOSTO", "Obrigado pela preferência",
          "01001-000",
          // the stub strip beside the bands
          "RECEBEMOS DE EMPRESA ÁGUA CRISTALINA LTDA OS PRODUTOS",
          "IDENTIFICAÇÃO E ASSINATURA DO RECEBEDOR", "DATA DE RECEBIMENTO"})
        EXPECT_NE(t.find(s), std::string::npos) << s;
    // The space after the number ends the match; without it "TESTE 1" would also be found in
    // "TESTE 10".
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Ocorrencias(t, "PRODUTO DE TESTE " + std::to_string(i + 1) + " "), 1) << i;
    EXPECT_EQ(t.find("HOMOLOGAÇÃO"), std::string::npos);
    EXPECT_EQ(t.find("CANCELADA"), std::string::npos);
    // The text above holds the key in groups of four digits, while the decoded bar code gives all
    // 44 without spaces.
    const auto codigos = testes::CodigosImagem(Png(pdf));
    EXPECT_NE(std::find(codigos.begin(), codigos.end(),
                        "CODE-128:35240612345678000195550010000012341000012345"),
              codigos.end())
        << ::testing::PrintToString(codigos);
}

TEST_F(PaisagemTest, ListaLongaQuebraPaginasSemCanhotoDepoisDaPrimeira) {
    const nfe::TNFe n = teste::NotaExemplo(990);
    const std::string pdf = Gerar(n);
    const int paginas = std::stoi(testes::CampoPDF(pdf, "Pages"));
    EXPECT_GT(paginas, 10);
    const std::string t = testes::TextoPDF(pdf);
    // ASSERT stops at the first item lost or printed twice, instead of reporting up to 990
    // failures.
    for (int i = 1; i <= 990; ++i)
        ASSERT_EQ(Ocorrencias(t, "PRODUTO DE TESTE " + std::to_string(i) + " "), 1) << i;
    // These counts tie each title to its pages: the key title appears once per page, the
    // continuation title on all but the first, the stub only once.
    EXPECT_EQ(Ocorrencias(t, "CHAVE DE ACESSO"), paginas);
    EXPECT_EQ(Ocorrencias(t, "CONTINUAÇÃO DOS DADOS DO PRODUTO / SERVIÇOS"), paginas - 1);
    EXPECT_EQ(Ocorrencias(t, "RECEBEMOS DE"), 1);
    EXPECT_EQ(Ocorrencias(t, "INFORMAÇÕES COMPLEMENTARES"), 1);
    EXPECT_NE(testes::TextoPDF(pdf, 1).find("RECEBEMOS DE"), std::string::npos);
    EXPECT_NE(testes::TextoPDF(pdf, paginas)
                  .find("FL. " + std::to_string(paginas) + "/" + std::to_string(paginas)),
              std::string::npos);
    // The widened header of page 2 still carries a readable key.
    const auto codigos = testes::CodigosImagem(Png(pdf, 2));
    EXPECT_NE(std::find(codigos.begin(), codigos.end(),
                        "CODE-128:35240612345678000195550010000012341000012345"),
              codigos.end());
}

TEST_F(PaisagemTest, MarcasDeCanceladaHomologacaoEStatus) {
    // One row of the table: ajustar changes the invoice or the printer before printing, then
    // presentes must be in the text and ausentes must not.
    struct Caso {
        const char* nome;
        std::function<void(nfe::TNFe&, TFdkNFeDANFeRL&)> ajustar;
        std::vector<std::string> presentes, ausentes;
    };
    const std::vector<Caso> casos{
        {"cancelada pela opção",
         [](nfe::TNFe&, TFdkNFeDANFeRL& d) { d.NFeCancelada = true; },
         {"NF-e CANCELADA"},
         {"DENEGADA"}},
        {"denegada",
         [](nfe::TNFe& n, TFdkNFeDANFeRL&) { n.procNFe.cStat = 302; },
         {"NF-e DENEGADA"},
         {"CANCELADA"}},
        {"homologação",
         [](nfe::TNFe& n, TFdkNFeDANFeRL&) { n.Ide.tpAmb = dfe::TFdkTipoAmbiente::taHomologacao; },
         {"AMBIENTE DE HOMOLOGAÇÃO - NF-E SEM VALOR FISCAL"},
         {}},
        {"cStat 150 mostra o motivo sem o protocolo",
         [](nfe::TNFe& n, TFdkNFeDANFeRL&) {
             // For this status the reason text takes the place of the protocol title, hence one
             // string expected and the other ruled out.
             n.procNFe.cStat = 150;
             n.procNFe.xMotivo = "Autorizado o uso da NF-e, autorização fora de prazo";
         },
         {"Autorizado o uso da NF-e, autorização fora de prazo"},
         {"PROTOCOLO DE AUTORIZAÇÃO DE USO"}},
    };
    for (const auto& c : casos) {
        nfe::TNFe n = teste::NotaExemplo(3);
        // A new printer per case keeps an option such as NFeCancelada from leaking into the next
        // one. SetUp configured only danfe_, so type and folder are set again here.
        TFdkNFeDANFeRL d;
        d.SetTipoDANFE(dfe::TFdkTipoImpressao::tiPaisagem);
        d.SetPathPDF(pasta_ + "/pdf");
        c.ajustar(n, d);
        d.ImprimirDANFEPDF(&n);
        const std::string t = testes::TextoPDF(d.ArquivoPDF());
        for (const auto& s : c.presentes) EXPECT_NE(t.find(s), std::string::npos) << c.nome << s;
        for (const auto& s : c.ausentes) EXPECT_EQ(t.find(s), std::string::npos) << c.nome << s;
    }
}

TEST_F(PaisagemTest, DuplicatasEmTresLinhasDeCincoEDescontoPercentual) {
    nfe::TNFe n = teste::NotaExemplo(2);
    // Sixteen entries are one more than the three rows of five can hold, so D15X fills the last
    // slot and D16X must be dropped.
    for (int i = 0; i < 16; ++i) {
        auto& d = n.Cobr.Dup.New();
        // The closing X keeps numbers apart: "D1X" does not match inside "D15X", as "D1" would.
        d.nDup = "D" + std::to_string(i + 1) + "X";
        d.dVenc = platform::EncodeDate(2024, 7, 1) + i;
        d.vDup = platform::Currency(10 + i);
    }
    danfe_.ImprimeDescPorPercentual = true;
    danfe_.ImprimeTotalLiquido = true;
    const std::string t = testes::TextoPDF(Gerar(n));
    EXPECT_NE(t.find("D15X"), std::string::npos);
    EXPECT_EQ(t.find("D16X"), std::string::npos);  // 15 slots
    EXPECT_NE(t.find("DUPLICATA"), std::string::npos);
    EXPECT_NE(t.find("PERC.(%)"), std::string::npos);
    // Set to true above, so this shows that printing with the percentage discount on switches the
    // option off in the printer object itself.
    EXPECT_FALSE(danfe_.ImprimeTotalLiquido);
    EXPECT_NE(t.find("FAT-001"), std::string::npos);
}

}  // namespace
}  // namespace printouts

/*
 * Prints sample invoices through the DANFE component to PDF, reads the result back and checks what
 * the pages show: text, page counts, document information, the barcode and ruled lines. The
 * fixture gives each test a temporary home folder, registers the layouts and owns one component
 * that the tests adjust through its options before printing. Expected strings are tied to the
 * values of the sample note, so a change there has to be carried over here. Word positions and
 * rendered pages are used where plain text cannot tell, for titles broken in two lines and for
 * rules that touch a number.
 */
#include "nfe/printouts/danfe/frl_danfe_rl_retrato.h"

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include "nfe/printouts/danfe/fdk_nfe_danfe_rl.h"
#include "nfe/printouts/danfe/nota_exemplo_teste.h"
#include "platform/util/data_hora.h"
#include "tests/support/aplicacao_qt.h"
#include "tests/support/ferramentas_pdf.h"
#include "tests/support/processo.h"

namespace printouts {
namespace {

namespace fs = std::filesystem;

// Counts matches by restarting one byte after the last hit, so overlapping matches count too: "AA"
// occurs twice in "AAA". Callers that search for a numbered text add a trailing blank to the
// target, or "ITEM 1" would also be found in "ITEM 10". An empty target gives the text's length
// plus one.
int Ocorrencias(const std::string& texto, const std::string& alvo) {
    int n = 0;
    for (size_t p = texto.find(alvo); p != std::string::npos; p = texto.find(alvo, p + 1)) ++n;
    return n;
}

// Occurrences of a word that no digit follows ("ITEM1" is not "ITEM10").
int Palavra(const std::string& texto, const std::string& alvo) {
    int n = 0;
    for (size_t p = texto.find(alvo); p != std::string::npos; p = texto.find(alvo, p + 1)) {
        const size_t f = p + alvo.size();
        // The end of the text counts as a word end, and that test must come first because it
        // guards the index. The cast is needed since the bytes of accented UTF-8 letters may be
        // negative as char, which isdigit does not accept.
        if (f >= texto.size() || !isdigit(static_cast<unsigned char>(texto[f]))) ++n;
    }
    return n;
}

// The component is a member, so it is built before SetUp changes the environment. Options set on
// it last until the test ends, also across several prints.
class RetratoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        pasta_ = testes::PastaTemporaria();
        setenv("TOVRIN_HOME", pasta_.c_str(), 1);
        RegistrarLayoutsDANFE();
        danfe_.SetPathPDF(pasta_ + "/pdf");
    }
    // The variable belongs to the whole process, so it is removed here to keep it from reaching
    // tests outside this fixture.
    void TearDown() override { unsetenv("TOVRIN_HOME"); }
    std::string Gerar(const nfe::TNFe& n) {
        danfe_.ImprimirDANFEPDF(&n);
        return danfe_.ArquivoPDF();
    }
    // The first page as PNG at 150 dpi, for zbarimg.
    std::string Png(const std::string& pdf, int pagina = 1) {
        const std::string base = pasta_ + "/p" + std::to_string(pagina);
        // With -singlefile pdftoppm adds no page number to the name, so the picture is exactly
        // base + ".png". The command's output is not looked at; a failed conversion shows up
        // later, when the picture is read.
        testes::SaidaComando({"pdftoppm", "-r", "150", "-png", "-f", std::to_string(pagina), "-l",
                              std::to_string(pagina), "-singlefile", pdf, base});
        return base + ".png";
    }
    std::string pasta_;
    TFdkNFeDANFeRL danfe_;
};

// The access key is checked in both its forms: as text in eleven groups of four digits, and
// decoded from the rendered page as one run of 44.
TEST_F(RetratoTest, PaginaMostraChavePartesTotaisEItensEOCodigoDeBarrasLeAChave) {
    const nfe::TNFe n = teste::NotaExemplo(3);
    const std::string pdf = Gerar(n);
    ASSERT_TRUE(fs::exists(pdf));
    EXPECT_EQ(testes::CampoPDF(pdf, "Pages"), "1");
    const std::string t = testes::TextoPDF(pdf);
    for (const char* s : {"3524 0612 3456 7800 0195 5500 1000 0012 3410 0001 2345",
                          "EMPRESA ÁGUA CRISTALINA LTDA",
                          "12.345.678/0001-95",
                          "JOSÉ DA CONCEIÇÃO",
                          "987.654.321-00",
                          "Nº 000.001.234",
                          "SÉRIE 001",
                          "VENDA DE MERCADORIA",
                          "135240000012345 10/06/2024 10:15:00",
                          "1.234,56",
                          "CHAVE DE ACESSO",
                          "DANFE",
                          "fl. 1/1",
                          "TRANSPORTADORA RÁPIDA",
                          "CAIXA",
                          "CÁLCULO DO IMPOSTO",
                          "VALOR TOTAL DA NOTA",
                          "DADOS DO PRODUTO / SERVIÇOS",
                          "Obrigado pela preferência",
                          "01001-000"})
        EXPECT_NE(t.find(s), std::string::npos) << s;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Ocorrencias(t, "PRODUTO DE TESTE " + std::to_string(i + 1) + " "), 1) << i;
    // The unchanged sample note is a production one with a protocol, so neither status mark may
    // appear. The marks test further down changes the same kind of note to make them appear.
    EXPECT_EQ(t.find("HOMOLOGAÇÃO"), std::string::npos);
    EXPECT_EQ(t.find("CANCELADA"), std::string::npos);
    const auto codigos = testes::CodigosImagem(Png(pdf));
    EXPECT_NE(std::find(codigos.begin(), codigos.end(),
                        "CODE-128:35240612345678000195550010000012341000012345"),
              codigos.end())
        << ::testing::PrintToString(codigos);
}

// Printing with the preview where a display exists: the modal window "DANFe"
// with the document's pages; its "Salvar PDF" writes the DANFE with the PDF
// export's document information.
TEST_F(RetratoTest, PreviewModalMostraAsPaginasESalvaOPdf) {
    // The preview is made of widgets, and Qt needs a QApplication before the first of them is
    // created.
    testes::GarantirQApplication();
    nfe::TNFe n = teste::NotaExemplo(3);
    for (int k = 0; k < 60; ++k) n.Det.New().Prod.xProd = "ITEM";  // two pages
    danfe_.MostraPreview = true;
    const std::string salvo = pasta_ + "do-preview.pdf";
    QString titulo, paginas;
    // The handler has to be in place before ImprimirDANFE, which stays inside the modal window
    // until it is closed. The captured strings are therefore filled by the time the checks after
    // the call run.
    testes::AoAbrirJanelaModal([&](QWidget* preview) {
        titulo = preview->windowTitle();
        preview->findChild<QPushButton*>("btUltima")->click();
        paginas = preview->findChild<QLabel*>("lbPagina")->text();
        // Set before the click on btSalvarPDF for the same reason: the file dialog is modal too,
        // and the click returns after it closes.
        testes::AoAbrirJanelaModal([&](QWidget* m) {
            auto* arquivo = qobject_cast<QFileDialog*>(m);
            // An ASSERT inside a lambda leaves just the lambda, not the test.
            ASSERT_NE(arquivo, nullptr) << m->metaObject()->className();
            arquivo->selectFile(QString::fromStdString(salvo));
            // QFileDialog::accept is protected, so the slot is called by its name.
            QMetaObject::invokeMethod(arquivo, "accept");
        });
        preview->findChild<QPushButton*>("btSalvarPDF")->click();
        // Closing the preview comes last; it lets ImprimirDANFE return.
        preview->findChild<QPushButton*>("btFechar")->click();
    });
    danfe_.ImprimirDANFE(&n);
    EXPECT_EQ(titulo.toStdString(), "DANFe");
    EXPECT_EQ(paginas.toStdString(), "Página 2 de 2");
    ASSERT_TRUE(fs::exists(salvo));
    EXPECT_EQ(testes::CampoPDF(salvo, "Pages"), "2");
    EXPECT_EQ(testes::CampoPDF(salvo, "Title"), "DANFE - Nota fiscal nº 000.001.234");
    EXPECT_NE(testes::TextoPDF(salvo, 1).find("EMPRESA ÁGUA CRISTALINA LTDA"), std::string::npos);
}

// The code and description titles follow the code column's width: short
// texts for narrow columns, two lines up to 90 and 128 px, else one line.
TEST_F(RetratoTest, TitulosDeCodigoEDescricaoPelaLargura) {
    // The widths fall on either side of the two limits: 54 is below both, 120 lies between 90 and
    // 128, and 170 is above both. A wider code column leaves less room for the description, whose
    // title goes from one line to two and then to the short text.
    struct Caso {
        int largura;
        const char* codigo;
        bool codigoDuas;
        const char* descricao;
        bool descricaoDuas;
    } casos[] = {
        {54, "CÓDIGO DO PROD. / SERV.", true, "DESCRIÇÃO DO PRODUTO / SERVIÇO", false},
        {120, "CÓDIGO DO PRODUTO / SERVIÇO", false, "DESCRIÇÃO DO PRODUTO / SERVIÇO", true},
        {170, "CÓDIGO DO PRODUTO / SERVIÇO", false, "DESCR. PROD. / SERV.", true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.largura);
        danfe_.LarguraCodProd = c.largura;
        const std::string pdf = Gerar(teste::NotaExemplo(1));
        const auto palavras = testes::PalavrasPDF(pdf);
        // The title's words in reading order, from its first word on.
        const auto linhas = [&](const std::string& titulo) {
            std::vector<std::string> alvo;
            // Splits at single blanks. For the last word q becomes the size, so p ends at size + 1
            // and the loop stops: "DESCR. PROD. / SERV." gives four words.
            for (std::size_t p = 0, q; p < titulo.size(); p = q + 1) {
                q = titulo.find(' ', p);
                if (q == std::string::npos) q = titulo.size();
                alvo.push_back(titulo.substr(p, q - p));
            }
            // Written as a sum because the sizes are unsigned: with fewer words on the page than
            // in the title, a subtraction would wrap to a huge number.
            for (std::size_t i = 0; i + alvo.size() <= palavras.size(); ++i) {
                bool igual = true;
                for (std::size_t k = 0; k < alvo.size() && igual; ++k)
                    igual = palavras[i + k].texto == alvo[k];
                // Compares the tops of the title's first and last words, so 2 really means "more
                // than one line". The first match on the document decides.
                if (igual) return palavras[i].yMin != palavras[i + alvo.size() - 1].yMin ? 2 : 1;
            }
            // Title not found; 0 equals neither expected value, so a wrong text fails as well as a
            // wrong break.
            return 0;
        };
        EXPECT_EQ(linhas(c.codigo), c.codigoDuas ? 2 : 1) << c.codigo;
        EXPECT_EQ(linhas(c.descricao), c.descricaoDuas ? 2 : 1) << c.descricao;
    }
}

TEST_F(RetratoTest, NovecentosENoventaItensQuebramEmPaginasCadaItemUmaVez) {
    const nfe::TNFe n = teste::NotaExemplo(990);
    const std::string pdf = Gerar(n);
    const int paginas = std::stoi(testes::CampoPDF(pdf, "Pages"));
    // A loose lower bound, enough to prove that the table breaks many times; the exact count
    // depends on row heights.
    EXPECT_GT(paginas, 10);
    const std::string t = testes::TextoPDF(pdf);
    // The blank after the number keeps item 99 from also being counted in item 990. A row lost at
    // a page break gives 0 and a repeated one gives 2.
    for (int i = 1; i <= 990; ++i)
        ASSERT_EQ(Ocorrencias(t, "PRODUTO DE TESTE " + std::to_string(i) + " "), 1) << i;
    // Every page has the header; the continuation title from page 2 on; the
    // additional data only on the first page.
    EXPECT_EQ(Ocorrencias(t, "CHAVE DE ACESSO"), paginas);
    // The first page carries the plain title instead, hence one less than the page count.
    EXPECT_EQ(Ocorrencias(t, "CONTINUAÇÃO DOS DADOS DO PRODUTO / SERVIÇOS"), paginas - 1);
    EXPECT_EQ(Ocorrencias(t, "DADOS ADICIONAIS"), 1);
    EXPECT_NE(testes::TextoPDF(pdf, paginas)
                  .find("fl. " + std::to_string(paginas) + "/" + std::to_string(paginas)),
              std::string::npos);
}

TEST_F(RetratoTest, InformacoesComplementaresLongasContinuamNaSegundaPagina) {
    nfe::TNFe n = teste::NotaExemplo(2);
    std::string longo;
    for (int i = 1; i <= 160; ++i) longo += "TRECHO" + std::to_string(i) + " da observação; ";
    n.InfAdic.infCpl = longo + "FIM";
    const std::string pdf = Gerar(n);
    ASSERT_EQ(testes::CampoPDF(pdf, "Pages"), "2");
    const std::string p1 = testes::TextoPDF(pdf, 1), p2 = testes::TextoPDF(pdf, 2);
    EXPECT_NE(p1.find("TRECHO1 "), std::string::npos);
    EXPECT_EQ(p1.find("FIM"), std::string::npos);
    EXPECT_NE(p2.find("CONTINUAÇÃO DAS INFORMAÇÕES COMPLEMENTARES"), std::string::npos);
    EXPECT_NE(p2.find("FIM"), std::string::npos);
    // Every piece printed once, on one of the two pages.
    const std::string t = p1 + p2;
    // Palavra is used rather than a trailing blank because a line may wrap right after the number.
    // A piece lost where the text is divided counts 0, one printed on both pages counts 2.
    for (int i = 1; i <= 160; ++i) ASSERT_EQ(Palavra(t, "TRECHO" + std::to_string(i)), 1) << i;

    // On request the continuation stays on page 1 when it fits there.
    danfe_.ImprimeContinuacaoDadosAdicionaisPrimeiraPagina = true;
    // The cut is made in bytes, so it must not fall inside an accented letter. The text has 4212
    // bytes, and half of it, 2106, ends right after "TRECHO82 ". Check this again when changing
    // the wording or the number of pieces.
    n.InfAdic.infCpl = longo.substr(0, longo.size() / 2) + "FIM";
    EXPECT_EQ(testes::CampoPDF(Gerar(n), "Pages"), "1");
}

TEST_F(RetratoTest, MarcasDeCanceladaDenegadaHomologacaoEContingencia) {
    // A case changes the note, the component's options or both, then lists texts that must and
    // must not appear anywhere in the document.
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
        {"cancelada pelo status",
         [](nfe::TNFe& n, TFdkNFeDANFeRL&) { n.procNFe.cStat = 101; },
         {"NF-e CANCELADA"},
         {}},
        {"denegada",
         [](nfe::TNFe& n, TFdkNFeDANFeRL&) { n.procNFe.cStat = 302; },
         {"NF-e DENEGADA"},
         {"CANCELADA"}},
        {"homologação",
         [](nfe::TNFe& n, TFdkNFeDANFeRL&) { n.Ide.tpAmb = dfe::TFdkTipoAmbiente::taHomologacao; },
         {"AMBIENTE DE HOMOLOGAÇÃO - NF-E SEM VALOR FISCAL"},
         {}},
        {"homologação não enviada",
         [](nfe::TNFe& n, TFdkNFeDANFeRL&) {
             // Two conditions at once: the missing protocol takes precedence, and the homologation
             // text must stay out.
             n.Ide.tpAmb = dfe::TFdkTipoAmbiente::taHomologacao;
             n.procNFe.cStat = 0;
             n.procNFe.nProt.clear();
         },
         {"NF-e NÃO PROTOCOLADA NA SEFAZ - SEM VALOR FISCAL", "NF-E NÃO ENVIADA PARA SEFAZ"},
         {"AMBIENTE DE HOMOLOGAÇÃO"}},
        {"não enviada",
         [](nfe::TNFe& n, TFdkNFeDANFeRL&) {
             n.procNFe.cStat = 0;
             n.procNFe.nProt.clear();
         },
         {"NF-e NÃO PROTOCOLADA NA SEFAZ - SEM VALOR FISCAL", "NF-E NÃO ENVIADA PARA SEFAZ"},
         {"PROTOCOLO DE AUTORIZAÇÃO DE USO"}},
        {"contingência",
         [](nfe::TNFe& n, TFdkNFeDANFeRL&) {
             n.Ide.tpEmis = dfe::TFdkTipoEmissao::teSVCAN;
             // Dates count in days, so 0.25 is six hours: the notice shows 06:00:00.
             n.Ide.dhCont = platform::EncodeDate(2024, 6, 10) + 0.25;
             n.Ide.xJust = "Falha de comunicação com a SEFAZ de origem";
         },
         {"DANFE em Contingência - Impresso em decorrência de problemas técnicos",
          "Data / Hora da entrada em contingência: 10/06/2024 06:00:00 Motivo contingência: Falha"},
         {}},
    };
    for (const auto& c : casos) {
        // Eighty items force at least two pages; on a single page the check for repeated bands
        // would prove nothing.
        nfe::TNFe n = teste::NotaExemplo(80);
        // A new component per case, so that NFeCancelada from the first one does not mark the
        // notes that follow.
        TFdkNFeDANFeRL d;
        d.SetPathPDF(pasta_ + "/pdf");
        c.ajustar(n, d);
        d.ImprimirDANFEPDF(&n);
        const int paginas = std::stoi(testes::CampoPDF(d.ArquivoPDF(), "Pages"));
        ASSERT_GE(paginas, 2) << c.nome;
        const std::string t = testes::TextoPDF(d.ArquivoPDF());
        for (const auto& s : c.presentes) EXPECT_NE(t.find(s), std::string::npos) << c.nome << s;
        for (const auto& s : c.ausentes) EXPECT_EQ(t.find(s), std::string::npos) << c.nome << s;
        // The cancelled or denied band repeats on every page.
        if (c.presentes.front().rfind("NF-e ", 0) == 0 && c.presentes.size() == 1) {
            // The condition selects the two cancelled cases and the denied one. The notes not sent
            // also begin with "NF-e " but list two texts, and the homologation text begins
            // differently. At least one per page is asked for, as a page may show the words more
            // than once.
            EXPECT_GE(Ocorrencias(t, c.presentes.front()), paginas) << c.nome;
        }
    }
}

TEST_F(RetratoTest, DuplicatasPagamentosEColunaDeDescontoOculta) {
    nfe::TNFe n = teste::NotaExemplo(2);
    // Two more than the box has slots for, so that D60 is the last one printed. Due dates advance
    // one day at a time, from 1 July for D1 to 31 August for D62.
    for (int i = 0; i < 62; ++i) {
        auto& d = n.Cobr.Dup.New();
        d.nDup = "D" + std::to_string(i + 1);
        d.dVenc = platform::EncodeDate(2024, 7, 1) + i;
        d.vDup = platform::Currency(10 + i);
    }
    danfe_.ExibeCampoDePagamento = TfisInformacoesDePagamento::eipQuadro;
    danfe_.ImprimeDescAcrescItem = TfisImprimeDescAcrescItem::idaiNunca;
    const std::string t = testes::TextoPDF(Gerar(n));
    EXPECT_NE(t.find("D60"), std::string::npos);
    EXPECT_EQ(t.find("D61"), std::string::npos);  // no more than 60 slots
    EXPECT_NE(t.find("DUPLICATAS"), std::string::npos);
    EXPECT_NE(t.find("Cartão de Crédito"), std::string::npos);
    EXPECT_NE(t.find("FAT-001"), std::string::npos);
    // The discount column is gone: only the tax box and the invoice say it.
    EXPECT_EQ(Ocorrencias(t, "DESCONTO"), 2);
}

// Numbers are right-aligned to their cells' edges: no column rule may run
// through one.
TEST_F(RetratoTest, NenhumaRegraCortaOsNumeros) {
    // Both table layouts are tried, since leaving out the discount column changes the set of
    // column rules.
    for (const bool desconto : {true, false}) {
        SCOPED_TRACE(desconto ? "com desconto" : "sem desconto");
        danfe_.ImprimeDescAcrescItem =
            desconto ? TfisImprimeDescAcrescItem::idaiSempre : TfisImprimeDescAcrescItem::idaiNunca;
        const std::string pdf = Gerar(teste::NotaExemplo(3));
        const testes::PaginaCinza pagina = testes::PaginaEmCinza(pdf, pasta_);
        // The whole word has to match, so "1.234,56" is tested while "12.345.678/0001-95" is
        // skipped for its slash and hyphen.
        const std::regex numero("[0-9.,]+");
        int numeros = 0;
        for (const auto& p : testes::PalavrasPDF(pdf)) {
            if (!std::regex_match(p.texto, numero)) continue;
            ++numeros;
            EXPECT_FALSE(pagina.Cortada(p)) << p.texto << " cortado perto de x " << p.xMax;
        }
        // Keeps the test from passing emptily if the words were not extracted or the pattern
        // matched almost nothing.
        EXPECT_GT(numeros, 30);
    }
}

}  // namespace
}  // namespace printouts

/*
 * Prints sample CF-e sales and cancellations through TFdkSATExtratoBandas and judges the result
 * from outside, by what the finished file holds. Each receipt is written to a temporary folder,
 * then its text, word positions, title or bar codes are read back with external tools and compared
 * with literal strings or with values from the document that was read in. Text goes through
 * Compacto before it is searched, so the place where a line wraps does not decide a test. The
 * fixture supplies the folder and one printer object; tests that try several option sets build a
 * fresh printer for each case, so that no option carries over.
 */
#include "sat/printouts/fdk_sat_extrato_bandas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>

#include "platform/report/documento_preparado.h"
#include "sat/model/arquivo_xml.h"
#include "tests/support/aplicacao_qt.h"
#include "tests/support/ferramentas_pdf.h"
#include "tests/support/processo.h"

namespace sat {
namespace {

const std::string kAmostras = TOVRIN_AMOSTRAS_CFE;
// The 44 digits of the key in cfe-sat-0.08.xml. Digits 23 to 31 are the device's serial number,
// 900023870, printed as 900.023.870, and digits 32 to 37 the receipt number, 000048; the expected
// texts below follow from these.
const std::string kChave = "35210814200166000166599000238700000482452078";

TCFe Venda() {
    TCFe c;
    c.SetXMLString(arquivo::Ler(kAmostras + "/cfe-sat-0.08.xml"));
    return c;
}

// Blanks and line breaks folded into one blank: the roll wraps where it must.
std::string Compacto(const std::string& t) {
    std::string r;
    for (char ch : t) {
        const bool b = ch == ' ' || ch == '\n' || ch == '\r' || ch == '\f';
        // A blank is dropped at the start or after another blank: "TOTAL \n R$" becomes "TOTAL
        // R$". One blank at the end may stay, which does not matter to checks made with find.
        if (b && (r.empty() || r.back() == ' ')) continue;
        r += b ? ' ' : ch;
    }
    return r;
}

class ExtratoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        pasta_ = testes::PastaTemporaria();
        // The member e_ is constructed before SetUp runs, so its constructor does not see this
        // value; only what is looked up later does. Printers built inside a test body see it from
        // the start.
        setenv("TOVRIN_HOME", pasta_.c_str(), 1);
    }
    // The variable belongs to the whole process, so it must not stay set for tests that do not use
    // this fixture.
    void TearDown() override { unsetenv("TOVRIN_HOME"); }
    std::string Pdf(TFdkSATExtratoBandas& e, const std::string& nome) {
        const std::string arq = pasta_ + "/" + nome + ".pdf";
        platform::report::SalvarPDF(e.Preparar(), arq);
        return arq;
    }
    std::vector<std::string> Codigos(const std::string& pdf) {
        const std::string base = pasta_ + "/img";
        // With -singlefile pdftoppm writes the first page only, and to img.png with no page number
        // added. Codes on a later page would not be found, and each call overwrites the image
        // before.
        testes::SaidaComando({"pdftoppm", "-r", "300", "-png", "-singlefile", pdf, base});
        return testes::CodigosImagem(base + ".png");
    }
    std::string pasta_;
    TFdkSATExtratoBandas e_;
};

// The second case has no consumer document: its field stays empty but keeps its place, so two bars
// meet ("1234.00||A+/="). The first has blanks around the document, which must be trimmed, and
// 10.5 must come out as 10.50. Currency(1234) is 1234 whole units.
TEST(ConteudoQRCode, CamposUnidosPorBarraComDuasCasasEPonto) {
    const TDateTime dh = platform::EncodeDateTime(2021, 8, 12, 15, 45, 40, 0);
    struct Caso {
        Currency valor;
        std::string documento, esperado;
    } casos[] = {
        {Currency::DeDouble(10.5), " 12345678909 ",
         kChave + "|20210812154540|10.50|12345678909|A+/="},
        {Currency(1234), "", kChave + "|20210812154540|1234.00||A+/="},
    };
    for (const auto& c : casos)
        EXPECT_EQ(CalcularConteudoQRCode(kChave, dh, c.valor, c.documento, "A+/="), c.esperado);
}

// The published sample, homologation: number 000000, the test banner, the key
// in groups of four, its two Code 128 halves and the QR text read back by zbar.
TEST_F(ExtratoTest, VendaComChaveCodigosDeBarrasEQRCode) {
    TCFe c = Venda();
    // The overload that fills a string must give PDF bytes even with the HTML filter set, and must
    // leave the caller's filter as it found it.
    e_.Filtro = TFdkSATExtratoFiltro::fiHTML;
    std::string pdf;
    e_.ImprimirExtrato(pdf, &c);
    EXPECT_EQ(e_.Filtro, TFdkSATExtratoFiltro::fiHTML);
    ASSERT_EQ(pdf.rfind("%PDF", 0), 0u);
    const std::string arq = pasta_ + "/venda.pdf";
    testes::GravarBytes(arq, pdf);
    const std::string t = Compacto(testes::TextoPDF(arq));
    EXPECT_NE(t.find("EXTRATO N° 000000 do CUPOM FISCAL ELETRÔNICO - SAT"), std::string::npos) << t;
    // The banner's row of 135 '>' signs is wider than the roll and wraps, and its title is spaced
    // out as "= T E S T E =". With all blanks removed both become one unbroken run, wherever the
    // lines were cut.
    std::string juntos = t;
    juntos.erase(std::remove(juntos.begin(), juntos.end(), ' '), juntos.end());
    EXPECT_NE(juntos.find("=TESTE=" + std::string(45 * 3, '>')), std::string::npos) << t;
    EXPECT_NE(t.find("3521 0814 2001 6600 0166 5990 0023 8700 0004 8245 2078"), std::string::npos);
    EXPECT_NE(t.find("TOTAL R$ 3,40"), std::string::npos) << t;
    EXPECT_NE(t.find("CNPJ:14200166000166 IE:111111111111 IM:111111111111"), std::string::npos);
    EXPECT_NE(t.find("N° Série SAT 900.023.870"), std::string::npos) << t;

    // The expected QR text is built from the sale that was printed, so this checks that the
    // receipt passes the right fields on; their order and format are pinned by the ConteudoQRCode
    // test.
    const std::string qr =
        CalcularConteudoQRCode(kChave, c.ide.dhEmi, c.Total.vCFe, "", c.ide.assinaturaQRCODE);
    const auto codigos = Codigos(arq);
    // Each code is read back as its type, a colon and its content. The search ignores order, since
    // the reader need not report the codes from top to bottom.
    for (const std::string& esperado :
         {"QR-Code:" + qr, "CODE-128:" + kChave.substr(0, 22), "CODE-128:" + kChave.substr(22)})
        EXPECT_NE(std::find(codigos.begin(), codigos.end(), esperado), codigos.end()) << esperado;
}

// The HTML receipt as a browser prints it: Chromium's own PDF of the file
// holds the receipt's text, and its bar and QR codes read back by zbar.
TEST_F(ExtratoTest, HtmlImpressoPeloNavegador) {
    TCFe c = Venda();
    e_.SetPathPDF(pasta_ + "/pdf/");
    e_.Filtro = TFdkSATExtratoFiltro::fiHTML;
    e_.ImprimirExtrato(&c);
    const std::string html = e_.ArquivoPDF();
    EXPECT_EQ(std::filesystem::path(html).filename(),
              "CFe-3521_0814_2001_6600_0166_5990_0023_8700_0004_8245_2078.html");
    ASSERT_TRUE(std::filesystem::exists(html)) << html;
    const std::string pdf = pasta_ + "/navegador.pdf";
    // Chromium will not start as root with its sandbox on, hence --no-sandbox. The profile goes to
    // the temporary folder, and --no-pdf-header-footer keeps the browser's own date, title and
    // address out of the text that is searched.
    testes::SaidaComando({"chromium", "--headless", "--no-sandbox", "--disable-gpu",
                          "--user-data-dir=" + pasta_ + "/chromium", "--no-pdf-header-footer",
                          "--print-to-pdf=" + pdf, "file://" + html});
    ASSERT_TRUE(std::filesystem::exists(pdf));
    const std::string t = Compacto(testes::TextoPDF(pdf));
    for (const char* parte : {"EXTRATO N° 000000 do CUPOM FISCAL ELETRÔNICO - SAT",
                              "3521 0814 2001 6600 0166 5990 0023 8700 0004 8245 2078",
                              "TOTAL R$ 3,40", "CNPJ:14200166000166 IE:111111111111"})
        EXPECT_NE(t.find(parte), std::string::npos) << parte << "\n" << t;
    const std::string qr =
        CalcularConteudoQRCode(kChave, c.ide.dhEmi, c.Total.vCFe, "", c.ide.assinaturaQRCODE);
    const auto codigos = Codigos(pdf);
    for (const std::string& esperado :
         {"QR-Code:" + qr, "CODE-128:" + kChave.substr(0, 22), "CODE-128:" + kChave.substr(22)})
        EXPECT_NE(std::find(codigos.begin(), codigos.end(), esperado), codigos.end()) << esperado;
}

// With no filter and the preview on, printing opens the preview modally where
// a display exists, titled as the receipt; saving from it writes its PDF.
TEST_F(ExtratoTest, PreviewModalSalvaOPdfDoExtrato) {
    TCFe c = Venda();
    e_.Filtro = TFdkSATExtratoFiltro::fiNenhum;
    e_.MostraPreview = true;
    std::string titulo;
    const std::string salvo = pasta_ + "do-preview.pdf";
    // Has to be armed before printing: the preview is modal, so ImprimirExtrato does not return
    // until it closes, and both the title and the saved file must be taken while it is open.
    testes::SalvarDoPreviewAoAbrir(salvo, titulo);
    e_.ImprimirExtrato(&c);
    const std::string esperado = "CFe-3521_0814_2001_6600_0166_5990_0023_8700_0004_8245_2078";
    EXPECT_EQ(titulo, esperado);
    ASSERT_TRUE(std::filesystem::exists(salvo));
    EXPECT_EQ(testes::CampoPDF(salvo, "Title"), esperado);
    EXPECT_NE(Compacto(testes::TextoPDF(salvo)).find("TOTAL R$ 3,40"), std::string::npos);
}

// What each layout option prints or leaves out, on one sale.
TEST_F(ExtratoTest, BandasSegundoAsOpcoes) {
    struct Caso {
        const char* nome;
        std::function<void(TFdkSATExtratoBandas&, TCFe&)> preparar;
        bool resumido;
        std::vector<std::string> presentes, ausentes;
    } casos[] = {
        {"completo",
         [](auto&, auto&) {},
         false,
         {"#|COD|DESC|QTD|UN| VL UN R$|(VLTR R$)*| VL ITEM R$", "001 00026 Produto com ST"},
         {"CPF/CNPJ Consumidor"}},
        {"resumido", [](auto&, auto&) {}, true, {"TOTAL R$"}, {"#|COD|DESC", "Produto com ST"}},
        {"consumidor não identificado",
         [](auto& e, auto&) { e.ImprimeQRCodeLateral = false; },
         false,
         {"CPF/CNPJ Consumidor: CONSUMIDOR NÃO IDENTIFICADO", "SAT N°: 900.023.870"},
         {"N° Série SAT"}},
        {"sem linha do consumidor",
         [](auto& e, auto&) {
             // The first case shows that the consumer line is missing anyway while the QR code
             // stands at the side. Turning that off makes ImprimeCPFNaoInformado the only reason
             // for the line to be absent here.
             e.ImprimeQRCodeLateral = false;
             e.ImprimeCPFNaoInformado = false;
         },
         false,
         {},
         {"CPF/CNPJ Consumidor"}},
        {"desconto no item",
         [](auto&, TCFe& c) {
             c.Det[0].Prod.vDesc = Currency::DeDouble(1.5);
             // In production the receipt prints the sale's own number, 000048, where the other
             // cases would print 000000, and the test banner disappears.
             c.ide.tpAmb = dfe::TFdkTipoAmbiente::taProducao;
         },
         // The item's values stand in their own right column: read apart.
         false,
         {"desconto sobre item", "-1,50", "EXTRATO N° 000048"},
         {"= T E S T E ="}},
    };
    for (auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        TCFe c = Venda();
        TFdkSATExtratoBandas e;
        // The case may change both the printer and the sale, so it runs after the sale is read and
        // before anything is printed.
        caso.preparar(e, c);
        std::string pdf;
        if (caso.resumido)
            e.ImprimirExtratoResumido(pdf, &c);
        else
            e.ImprimirExtrato(pdf, &c);
        const std::string arq = pasta_ + "/opcoes.pdf";
        testes::GravarBytes(arq, pdf);
        const std::string t = Compacto(testes::TextoPDF(arq));
        for (const auto& p : caso.presentes)
            EXPECT_NE(t.find(p), std::string::npos) << p << "\n" << t;
        for (const auto& a : caso.ausentes) EXPECT_EQ(t.find(a), std::string::npos) << a;
    }
}

// The file is named after the cancellation's own key, with the prefix CFeCan-, while the receipt
// shows that key and the cancelled sale's. The heading's number comes from to_string, so 40 is
// looked for as "N° 40", without the leading zeros a sale's heading has.
TEST_F(ExtratoTest, CancelamentoComAsDuasChavesENumeroSemZeros) {
    TCFe c = Venda();
    c.ide.tpAmb = dfe::TFdkTipoAmbiente::taProducao;
    TCFeCanc k;
    k.SetXMLString(arquivo::Ler(kAmostras + "/cfe-sat-cancelado.xml"));
    e_.SetPathPDF(pasta_ + "/pdf");
    e_.Filtro = TFdkSATExtratoFiltro::fiPDF;
    e_.ImprimirExtratoCancelamento(&c, &k);
    ASSERT_FALSE(e_.ArquivoPDF().empty());
    EXPECT_EQ(
        std::filesystem::path(e_.ArquivoPDF()).filename().string(),
        "CFeCan-" + std::string("3521_0814_2001_6600_0166_5990_0023_8290_0004_0885_5230.pdf"));
    const std::string t = Compacto(testes::TextoPDF(e_.ArquivoPDF()));
    EXPECT_NE(t.find("EXTRATO N° " + std::to_string(k.ide.nCFe) + " do CUPOM"), std::string::npos)
        << t;
    EXPECT_NE(t.find("CANCELAMENTO"), std::string::npos);
    EXPECT_NE(t.find("DADOS DO CUPOM FISCAL ELETRÔNICO CANCELADO"), std::string::npos);
    EXPECT_NE(t.find("3521 0814 2001 6600 0166 5990 0023 8700 0004 8245 2078"), std::string::npos);
    EXPECT_NE(t.find("3521 0814 2001 6600 0166 5990 0023 8290 0004 0885 5230"), std::string::npos);
}

// Public CF-e of layouts 0.06 to 0.08: each fiscal observation printed once
// (up to 0.07 the reader holds them in infAdic and at document level).
TEST_F(ExtratoTest, CadaObservacaoDoFiscoUmaVez) {
    struct Caso {
        const char* arquivo;
        const char* versao;  // written over the sample's, when given
    } casos[] = {
        {"cfe-sat-0.07.xml", "0.06"}, {"cfe-sat-0.07.xml", nullptr}, {"cfe-sat-0.08.xml", nullptr}};
    for (const auto& caso : casos) {
        SCOPED_TRACE(std::string(caso.arquivo) + (caso.versao ? caso.versao : ""));
        std::string xml = arquivo::Ler(kAmostras + "/" + caso.arquivo);
        // The old and new attribute are both 13 characters long. If the sample did not hold
        // version 0.07, find would return npos and replace would throw, so the case cannot pass on
        // an unchanged file.
        if (caso.versao) xml.replace(xml.find("versao=\"0.07\""), 13, "versao=\"0.06\"");
        TCFe c;
        c.SetXMLString(xml);
        // With no observations the loop below would check nothing and the test would pass empty.
        ASSERT_GT(c.obsFisco.Count(), 0);
        TFdkSATExtratoBandas e;
        std::string pdf;
        e.ImprimirExtrato(pdf, &c);
        const std::string arq = pasta_ + "/obs.pdf";
        testes::GravarBytes(arq, pdf);
        const std::string t = Compacto(testes::TextoPDF(arq));
        for (int i = 0; i < c.obsFisco.Count(); ++i) {
            const std::string obs = c.obsFisco[i].xCampo + "-" + c.obsFisco[i].xTexto;
            std::size_t n = 0;
            // Counts every occurrence, not just the first: an observation printed from both lists
            // would give 2.
            for (auto p = t.find(obs); p != std::string::npos; p = t.find(obs, p + 1)) ++n;
            EXPECT_EQ(n, 1u) << obs << "\n" << t;
        }
    }
}

// An item's description at the left and its values at the right; the
// cancellation's sale block carries no note on the items' taxes.
TEST_F(ExtratoTest, ItemComValoresADireitaECancelamentoSemNotaDosItens) {
    TCFe c = Venda();
    std::string pdf;
    e_.ImprimirExtrato(pdf, &c);
    testes::GravarBytes(pasta_ + "/item.pdf", pdf);
    const auto palavras = testes::PalavrasPDF(pasta_ + "/item.pdf");
    // -1 means that the word "Produto" has not been met; the assertion after the loop stops the
    // test then. direita collects the right edge of the rightmost word in the document, which
    // stands for the right margin.
    double linhaItem = -1, direita = 0;
    for (const auto& p : palavras) {
        if (p.texto == "Produto" && linhaItem < 0) linhaItem = p.yMin;
        direita = std::max(direita, p.xMax);
    }
    ASSERT_GE(linhaItem, 0);
    double fimItem = 0, inicioItem = 1e9;
    for (const auto& p : palavras)
        if (std::abs(p.yMin - linhaItem) < 2) {
            fimItem = std::max(fimItem, p.xMax);
            inicioItem = std::min(inicioItem, p.xMin);
        }
    EXPECT_GT(fimItem, direita - 3) << fimItem << " " << direita;
    EXPECT_LT(inicioItem, direita / 4);

    TCFeCanc k;
    k.SetXMLString(arquivo::Ler(kAmostras + "/cfe-sat-cancelado.xml"));
    TFdkSATExtratoBandas e;
    e.ImprimirExtratoCancelamento(pdf, &c, &k);
    testes::GravarBytes(pasta_ + "/canc.pdf", pdf);
    const std::string t = Compacto(testes::TextoPDF(pasta_ + "/canc.pdf"));
    // Finding the block's title first proves that the text was read, without which the absence
    // checked next would mean nothing.
    EXPECT_NE(t.find("DADOS DO CUPOM FISCAL ELETRÔNICO CANCELADO"), std::string::npos) << t;
    EXPECT_EQ(t.find("Valor Aproximado dos Tributos dos Itens"), std::string::npos) << t;
}

TEST(ExtratoSAT, MensagemDoAplicativoPeloEstadoSemTrocarAJaDefinida) {
    struct Caso {
        int cUF;
        std::string antes, esperado;
    } casos[] = {
        {35, "",
         "Consulte o QR Code pelo aplicativo  \"De olho na nota\", disponível na AppStore "
         "(Apple) e PlayStore (Android)"},
        {23, "",
         "Consulte o QR Code pelo aplicativo  \"Sua Nota Tem Valor\", disponível na "
         "AppStore (Apple) e PlayStore (Android)"},
        {35, "minha", "minha"},
    };
    for (const auto& caso : casos) {
        // A new component and printer for each case: a message once set is kept, so a reused
        // printer would carry the first state's text into the second.
        TFdkSAT sat;
        TFdkSATExtratoBandas e;
        e.SetFdkSAT(&sat);
        e.MsgAppQRCode = caso.antes;
        sat.CFe.ide.cUF = caso.cUF;
        // The qualified name calls the base class's version directly, past any override, so the
        // sale and the message are chosen without a receipt being drawn.
        e.TFdkSATExtratoReportClass::ImprimirExtrato();  // selects only
        EXPECT_EQ(e.MsgAppQRCode, caso.esperado);
        // The printer must point at the component's own sale, not at a copy, to see what the
        // device returns later.
        EXPECT_EQ(e.CFe, &sat.CFe);
    }
    TFdkSATExtratoBandas sem;
    // With no component linked and no sale passed there is nothing to print, and that must raise
    // an error.
    EXPECT_THROW(sem.ImprimirExtrato(), EFdkSATErro);
}

}  // namespace
}  // namespace sat

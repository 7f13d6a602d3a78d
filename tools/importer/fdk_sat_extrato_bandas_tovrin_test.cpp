// The import tool's compact CF-e receipt, checked in its PDF with pdftotext,
// pdfinfo and zbarimg.
#include "tools/importer/fdk_sat_extrato_bandas_tovrin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "sat/model/arquivo_xml.h"
#include "sat/service/sat_emissor.h"
#include "service/core/documento_fiscal.h"
#include "tests/support/ferramentas_pdf.h"
#include "tests/support/processo.h"

namespace sondrel {
namespace {

using sat::TCFe;
using sat::TCFeCanc;

// TOVRIN_SOURCE_DIR is a macro the build has to define as a string literal.
const std::string kDados = std::string(TOVRIN_SOURCE_DIR) + "/tests/data/sat/";
// The key holds values the receipt also prints: state 35, year and month 2108, the CNPJ, model 59,
// SAT serial 900023870 and number 000048.
const std::string kChave = "35210814200166000166599000238700000482452078";
// Shares its first 22 digits with kChave, as state, month, CNPJ and model are the same; the two
// differ only in the second half.
const std::string kChaveCanc = "35210814200166000166599000238290000408855230";

// Parses the sample again on each call, so a test can change its sale without affecting another.
TCFe Venda() {
    TCFe c;
    c.SetXMLString(sat::arquivo::Ler(kDados + "cfe-sat-0.08.xml"));
    return c;
}

// Joins the two printed lines of a key, so that it can be searched for as one run of 44 digits.
std::string SemBrancos(std::string t) {
    // isspace is undefined for negative values, which the bytes of accented letters would be where
    // char is signed.
    t.erase(std::remove_if(t.begin(), t.end(), [](char c) { return std::isspace(uint8_t(c)); }),
            t.end());
    return t;
}

// The page's text in its layout, each run of blanks folded into one.
std::string Texto(const std::string& pdf) {
    const std::string t = testes::SaidaComando({"pdftotext", "-layout", "-enc", "UTF-8", pdf, "-"});
    std::string r;
    for (char c : t) {
        if (c == ' ' && !r.empty() && r.back() == ' ') continue;
        // Earlier blanks are already folded, so at most one stands before the line break. A blank
        // at the start of a line is kept, which is why a continued name is expected as "\n azul
        // 0,7".
        if (c == '\n' && !r.empty() && r.back() == ' ') r.pop_back();
        r += c;
    }
    return r;
}

// The same with line breaks folded too: lines wrap where the roll ends.
std::string Plano(const std::string& t) {
    std::string r;
    for (char c : t) {
        // The form feed that pdftotext writes after a page counts as a blank too.
        const bool branco = c == ' ' || c == '\n' || c == '\f';
        if (branco && (r.empty() || r.back() == ' ')) continue;
        r += branco ? ' ' : c;
    }
    return r;
}

// Compares whole entries, so a decoded bar code must match from its type prefix to its last digit.
bool Contem(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

// Gives each test its own folder and a layout set to write PDF; the helpers measure or decode the
// file it wrote.
class ExtratoTovrinTest : public ::testing::Test {
  protected:
    void SetUp() override {
        pasta_ = testes::PastaTemporaria();
        e_.PastaBasePDF = pasta_;
        e_.Filtro = sat::TFdkSATExtratoFiltro::fiPDF;
        // As the tool's SAT printouts set them.
        e_.CasasDecimais.MaskqCom = e_.CasasDecimais.MaskvUnCom = ",0.000";
        // In pixels, about 72 mm of roll.
        e_.LarguraBobina = 272;
        e_.MargemEsquerda = e_.MargemDireita = 3;
    }
    // Sets the document's name and returns the same path, so the test opens exactly the file the
    // layout was told to write.
    std::string Arquivo(const std::string& nome) {
        const std::string arq = pasta_ + "/" + nome;
        e_.SetNomeDocumento(arq);
        return arq;
    }
    std::vector<std::string> Codigos(const std::string& pdf) {
        const std::string base = pasta_ + "/pagina";
        // With -singlefile the image is named without a page number and holds the first page only.
        // 300 dpi gives the decoder enough pixels per bar.
        testes::SaidaComando({"pdftoppm", "-r", "300", "-png", "-singlefile", pdf, base});
        return testes::CodigosImagem(base + ".png");
    }
    double AlturaMm(const std::string& pdf) {
        // "204.1 x 481.9 pts"
        const std::string t = testes::CampoPDF(pdf, "Page size");
        // Reads the number after the x and converts points to millimetres: 481.9 * 25.4 / 72 is
        // 170 mm.
        return std::stod(t.substr(t.find('x') + 1)) * 25.4 / 72;
    }
    // Millimetres of blank roll below the last ink of the page.
    double BrancoAbaixoMm(const std::string& pdf) {
        const std::string base = pasta_ + "/tinta";
        testes::SaidaComando({"pdftoppm", "-gray", "-r", "50", "-singlefile", pdf, base});
        std::ifstream f(base + ".pgm", std::ios::binary);
        std::string magia;
        int largura = 0, altura = 0, maximo = 0;
        // The header of a binary PGM: its mark, width, height and highest grey value.
        f >> magia >> largura >> altura >> maximo;
        // Skips the single blank that ends the header. Left unread, it would shift the pixels by
        // one byte.
        f.get();
        std::vector<unsigned char> px(static_cast<std::size_t>(largura) * altura);
        f.read(reinterpret_cast<char*>(px.data()), static_cast<std::streamsize>(px.size()));
        // Stays 0 on a page without ink, so the result is then nearly the full height.
        int ultima = 0;
        for (int y = 0; y < altura; ++y)
            for (int x = 0; x < largura; ++x)
                if (px[static_cast<std::size_t>(y) * largura + x] < 128) ultima = y;
        // At 50 dpi a row is 0.508 mm: with 400 rows and the last ink in row 350, 49 blank rows
        // make 24.9 mm.
        return (altura - 1 - ultima) * 25.4 / 50;
    }
    std::string pasta_;
    TFdkSATExtratoBandas_Tovrin e_;
};

// The published sample: the compact header, the three-line item, the key on
// two lines, its Code 128 halves and the QR text read back by zbar.
TEST_F(ExtratoTovrinTest, VendaDaAmostraComChaveEQRCode) {
    TCFe c = Venda();
    const std::string arq = Arquivo("venda.pdf");
    e_.ImprimirExtrato(&c);
    // The layout writes to the document's name and leaves ArquivoPDF as it was.
    EXPECT_TRUE(e_.ArquivoPDF().empty());
    const std::string t = Plano(Texto(arq));
    // Searched without blanks because the key is printed on two lines.
    EXPECT_NE(SemBrancos(t).find(kChave), std::string::npos) << t;
    for (const char* p :
         {"CUPOM FISCAL ELETRÔNICO - SAT", "SAT: 900023870 - N°: 48", "12/08/2021 15:45:40",
          "CNPJ: 14.200.166/0001-66 IE:111111111111", "AVENIDA ABIURANA, 579 - DIST INDUSTRIAL",
          "MANAUS/SP - 69.075-010", "0001 00026 Produto com ST", "1,000 BJ3,400 00|04,003,40",
          "ITEM PRODUTO DESCRICAO QTD UN UNIT.R$ ST TOTAL R$", "TOTAL R$", "OBSERVAÇÕES",
          "www.smallsoft.com.br software para emissao de CF-e-SAT Build"})
        EXPECT_NE(t.find(p), std::string::npos) << p << "\n" << t;
    for (const char* a : {"T E S T E", "CPF/CNPJ Consumidor", "IM:", "Consulte o QR"})
        EXPECT_EQ(t.find(a), std::string::npos) << a;

    // Recomputed from the parsed sale, so the code read from the image is checked against the
    // sale's own date, total and signature.
    const std::string qr =
        sat::CalcularConteudoQRCode(kChave, c.ide.dhEmi, c.Total.vCFe, "", c.ide.assinaturaQRCODE);
    const auto codigos = Codigos(arq);
    for (const std::string& esperado :
         {"QR-Code:" + qr, "CODE-128:" + kChave.substr(0, 22), "CODE-128:" + kChave.substr(22)})
        EXPECT_TRUE(Contem(codigos, esperado)) << esperado;
    EXPECT_EQ(testes::CampoPDF(arq, "Pages"), "1");
}

// A sale of layout 0.07 holds its observations in infAdic: each printed once.
TEST_F(ExtratoTovrinTest, ObservacaoDoFiscoDeLayout007UmaVez) {
    TCFe c;
    c.SetXMLString(sat::arquivo::Ler(kDados + "cfe-sat-0.07.xml"));
    // Stops the test if the sample has no observation, since obsFisco[0] is read below.
    ASSERT_GT(c.obsFisco.Count(), 0);
    const std::string arq = Arquivo("venda007.pdf");
    e_.ImprimirExtrato(&c);
    const std::string t = Plano(Texto(arq));
    const std::string obs = c.obsFisco[0].xTexto;
    std::size_t n = 0;
    // Moves on by one character after each match, so a repeated observation is counted even if it
    // follows directly.
    for (auto p = t.find(obs); p != std::string::npos; p = t.find(obs, p + 1)) ++n;
    EXPECT_EQ(n, 1u) << obs << "\n" << t;
}

// What the content of the sale changes on the receipt.
TEST_F(ExtratoTovrinTest, LinhasSegundoAVenda) {
    struct Caso {
        const char* nome;
        std::function<void(TCFe&)> preparar;
        bool resumido;
        // Searched in the text with its line breaks kept, so a "\n" in an expected string also
        // checks where a line starts or ends.
        std::vector<std::string> presentes, ausentes;
    } casos[] = {
        {"nome longo em duas linhas",
         [](TCFe& c) { c.Det[0].Prod.xProd = "Caneta esferográfica azul 0,7"; },
         false,
         {"0001 00026 Caneta esferográfica\n azul 0,7\n"},
         {}},
        {"código cortado em 13",
         [](TCFe& c) { c.Det[0].Prod.cProd = "12345678901234567"; },
         false,
         {"0001 1234567890123 Produto com ST"},
         {"12345678901234"}},
        {"desconto e acréscimo com o líquido",
         [](TCFe& c) {
             // Both adjustments are set on one item to show that each net value is taken from the
             // item's 3.40 and not from the other's result. Label and amount are expected without
             // a blank, as the padding follows the amount.
             c.Det[0].Prod.vDesc = platform::Currency::DeDouble(1.5);
             c.Det[0].Prod.vOutro = platform::Currency::DeDouble(0.25);
         },
         false,
         {"Desconto-1,50", "Valor Líquido1,90", "Acréscimo+0,25", "Valor Líquido3,65"},
         {}},
        {"subtotal com desconto",
         [](TCFe& c) { c.Total.DescAcrEntr.vDescSubtot = platform::Currency::DeDouble(0.4); },
         false,
         {"Subtotal", "Descontos", "-0,40"},
         {"Acréscimos"}},
        {"infCpl partido na barra",
         [](TCFe& c) { c.InfAdic.infCpl = " primeira parte |  segunda parte "; },
         false,
         {"\nprimeira parte\nsegunda parte\n"},
         {"parte |"}},
        {"consumidor identificado",
         [](TCFe& c) { c.Dest.CNPJCPF = "12345678909"; },
         false,
         {"CPF/CNPJ Consumidor: 123.456.789-09"},
         {}},
        {"Simples Nacional depois das observações do fisco",
         [](TCFe& c) {
             // The regime switches the item from the CST to the CSOSN table, and clearing the rate
             // below drops the bar, so the tax column reads just 102.
             c.Emit.cRegTrib = dfe::TRegTrib::RTSimplesNacional;
             c.Det[0].Imposto.ICMS.CSOSN = dfe::TCSOSNIcms::csosn102;
             c.Det[0].Imposto.ICMS.pICMS = platform::Currency();
             // An observation placed before the Simples Nacional note fixes their order. The note
             // breaks after 43 characters because " Simples" would bring the line to 51, above the
             // 48 that fit.
             c.obsFisco.New() = {"Campo", "Texto"};
         },
         false,
         {"1,000 BJ3,400 1023,40",
          "Campo-Texto\nICMS a ser recolhido conforme LC 123/2006 -\nSimples Nacional"},
         {"|04,00"}},
        {"resumido",
         [](TCFe&) {},
         true,
         {"TOTAL R$", "Dinheiro"},
         {"ITEM PRODUTO", "Produto com ST"}},
    };
    for (auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        TCFe c = Venda();
        caso.preparar(c);
        // Each case overwrites the same file, and its text is read before the next case starts.
        const std::string arq = Arquivo("opcoes.pdf");
        if (caso.resumido)
            e_.ImprimirExtratoResumido(&c);
        else
            e_.ImprimirExtrato(&c);
        const std::string t = Texto(arq);
        for (const auto& p : caso.presentes)
            EXPECT_NE(t.find(p), std::string::npos) << p << "\n" << t;
        for (const auto& a : caso.ausentes) EXPECT_EQ(t.find(a), std::string::npos) << a;
    }
}

// The page is as tall as its content asks: one page however many items, and
// never less than 100 mm.
TEST_F(ExtratoTovrinTest, AlturaDaPaginaPeloConteudo) {
    double anterior = 0;
    // Increasing counts, since each page is compared with the one before it.
    for (int itens : {1, 10, 60}) {
        SCOPED_TRACE(itens);
        TCFe c = Venda();
        for (int i = 1; i < itens; ++i) {
            auto& it = c.Det.New();
            it = c.Det[0];
            // The copy brings the number of the first item along, so each one is renumbered.
            it.nItem = i + 1;
            // More than 20 characters, so each added item takes the second name line as well.
            it.Prod.xProd =
                "Produto de nome comprido que ocupa a segunda linha " + std::to_string(i);
        }
        const std::string arq = Arquivo("itens.pdf");
        e_.ImprimirExtrato(&c);
        EXPECT_EQ(testes::CampoPDF(arq, "Pages"), "1");
        const double altura = AlturaMm(arq);
        // Half a millimetre below the minimum of 100, to allow for rounding in the page size
        // reported.
        EXPECT_GE(altura, 99.5);
        EXPECT_GT(altura, anterior);
        anterior = altura;
        char ultimo[8];
        // The item number as printed, such as "0060 " for the last of 60. The line break put
        // before it in the search ties it to the start of a line.
        std::snprintf(ultimo, sizeof ultimo, "%04d ", itens);
        EXPECT_NE(Texto(arq).find(std::string("\n") + ultimo), std::string::npos);
    }
}

// The page is as tall as what prints: an item whose name fits one line, or
// that has no discount or surcharge, adds no blank roll.
TEST_F(ExtratoTovrinTest, PaginaSemRoloEmBrancoComMuitosItens) {
    struct Caso {
        const char* nome;
        std::string xProd;
        bool desconto;
    } casos[] = {
        {"nome curto", "Produto com ST", false},
        {"nome em duas linhas", "Produto de nome comprido que ocupa a segunda linha", false},
        {"com desconto", "Produto com ST", true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        TCFe v = Venda();
        // A hundred items magnify any error in the measured height: one line of 11 pixels too many
        // per item would add 1100 pixels, about 291 mm, far above the 60 mm accepted below.
        for (int i = 0; i < 100; ++i) {
            auto& it = i == 0 ? v.Det[0] : v.Det.New();
            if (i > 0) it = v.Det[0];
            it.nItem = i + 1;
            it.Prod.xProd = c.xProd;
            // Adds one line to each item, so the page has to grow by exactly what the discount
            // band prints.
            if (c.desconto) it.Prod.vDesc = platform::Currency::DeDouble(0.10);
        }
        const std::string arq = Arquivo("cem.pdf");
        e_.ImprimirExtrato(&v);
        EXPECT_EQ(testes::CampoPDF(arq, "Pages"), "1");
        // Finding the last item shows that the single page wasn't cut short.
        EXPECT_NE(Texto(arq).find("\n0100 "), std::string::npos);
        // The QR code ends the ink; below it the bottom margin and the page's
        // allowance for the totals, never the height of hidden lines.
        EXPECT_LT(BrancoAbaixoMm(arq), 60) << AlturaMm(arq);
    }
}

// The cancellation shows the cancelled sale and the cancellation, each with
// its key, bar codes and QR code.
TEST_F(ExtratoTovrinTest, CancelamentoComAsDuasChaves) {
    TCFe c = Venda();
    TCFeCanc k;
    k.SetXMLString(sat::arquivo::Ler(kDados + "cfe-sat-cancelado.xml"));
    const std::string arq = Arquivo("cancelamento.pdf");
    e_.ImprimirExtratoCancelamento(&c, &k);
    const std::string t = Plano(Texto(arq));
    // Both keys are split over two lines, so they are searched for in the text without blanks.
    const std::string juntos = SemBrancos(t);
    EXPECT_NE(juntos.find(kChave), std::string::npos) << t;
    EXPECT_NE(juntos.find(kChaveCanc), std::string::npos) << t;
    for (const std::string& p : std::vector<std::string>{
             "CANCELAMENTO", "DADOS DO CUPOM FISCAL ELETRÔNICO CANCELADO",
             "DADOS DO CUPOM FISCAL DE CANCELAMENTO", "SAT: 900023870 - N°: 48",
             "SAT: " + std::to_string(k.ide.nserieSAT) + " 18/08/2021 12:00:36"})
        EXPECT_NE(t.find(p), std::string::npos) << p << "\n" << t;
    EXPECT_EQ(t.find("CPF/CNPJ Consumidor"), std::string::npos);
    // Both QR codes are on the same page and are decoded from a single image.
    const auto codigos = Codigos(arq);
    EXPECT_TRUE(
        Contem(codigos, "QR-Code:" + sat::CalcularConteudoQRCode(kChave, c.ide.dhEmi, c.Total.vCFe,
                                                                 "", c.ide.assinaturaQRCODE)));
    EXPECT_TRUE(Contem(
        codigos, "QR-Code:" + sat::CalcularConteudoQRCode(kChaveCanc, k.ide.dhEmi, k.Total.vCFe,
                                                          k.Dest.CNPJCPF, k.ide.assinaturaQRCODE)));
    // The second half is the one that tells the two keys apart; the first would also be found in
    // the cancelled sale's bar code.
    EXPECT_TRUE(Contem(codigos, "CODE-128:" + kChaveCanc.substr(22)));
}

// The PDF and HTML filters write the document's name unchanged; the others
// write nothing, and the stream forms render nothing.
TEST_F(ExtratoTovrinTest, SemArquivoForaDosFiltrosPDFEHTML) {
    TCFe c = Venda();
    e_.Filtro = sat::TFdkSATExtratoFiltro::fiHTML;
    const std::string html = Arquivo("extrato.html");
    e_.ImprimirExtrato(&c);
    // Finding the total shows that the file holds the receipt itself, written under the name
    // given.
    EXPECT_NE(testes::LerArquivoTexto(html).find("TOTAL R$"), std::string::npos);
    // A filter the layout doesn't handle: it returns before preparing anything, so no file may
    // appear.
    e_.Filtro = sat::TFdkSATExtratoFiltro::fiPNG;
    const std::string arq = Arquivo("outro.png");
    e_.ImprimirExtrato(&c);
    EXPECT_FALSE(std::filesystem::exists(arq));
    std::string fluxo;
    e_.ImprimirExtrato(fluxo, &c);
    EXPECT_TRUE(fluxo.empty());
    // The stream form still selects the document, by pointer to the caller's sale, so that sale
    // must outlive its use by the layout.
    EXPECT_EQ(e_.CFe, &c);
}

TEST(BuscaEstado, LetrasPeloCodigo) {
    // Covers 0 for abroad, three real state codes and two codes that belong to no state and give
    // an empty text.
    const std::pair<int, const char*> casos[] = {{0, "EX"},  {35, "SP"}, {53, "DF"},
                                                 {13, "AM"}, {90, ""},   {99, ""}};
    for (const auto& [codigo, uf] : casos) EXPECT_EQ(BuscaEstado(codigo), uf) << codigo;
}

// With the tool's layout registered, the SAT family's printout builder makes
// this layout with 3 mm side margins; the request's margins still set top
// and bottom.
TEST(LayoutExtratoSondrel, ConstrutorDoEmissorSATUsaOLayout) {
    // The registration is shared state outside this test, so it is cleared again further down.
    RegistrarLayoutExtratoSondrel();
    sat::TObjetoFDKSAT objeto;
    // Throws if called, so the layout has to be obtained without reading parameters from a
    // database.
    objeto.NovoRepoParametros = []() -> std::unique_ptr<service::TRepositorioParametros> {
        throw std::runtime_error("sem banco");
    };
    service::TDocumentoFiscalXML doc;
    // Side margins other than 3, so the checks below can tell the registered value from the
    // requested one.
    doc.ConfigDanfe.MargemEsquerda = 7;
    doc.ConfigDanfe.MargemDireita = 7;
    doc.ConfigDanfe.MargemSuperior = 1;
    auto c = objeto.RetornaFDKDanfeConfigurado(doc, nullptr);
    // The builder returns a general type; the cast shows which layout was really created.
    auto* e = dynamic_cast<TFdkSATExtratoBandas_Tovrin*>(c.get());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->MargemEsquerda, 3);
    EXPECT_EQ(e->MargemDireita, 3);
    EXPECT_EQ(e->MargemSuperior, 6);
    EXPECT_EQ(e->CasasDecimais.MaskqCom, ",0.000");
    EXPECT_FALSE(e->MostraPreview);
    // Clears the registration, and the next call checks that the builder no longer makes this
    // layout.
    sat::DefinirLayoutExtratoSAT({});
    auto roll = objeto.RetornaFDKDanfeConfigurado(doc, nullptr);
    EXPECT_EQ(dynamic_cast<TFdkSATExtratoBandas_Tovrin*>(roll.get()), nullptr);
}

}  // namespace
}  // namespace sondrel

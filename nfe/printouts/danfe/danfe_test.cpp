/*
 * Exercises the DANFE component against a fake NF-e component, with small forms registered in
 * place of the real layouts. The fixture builds three notes, registers a form for each of four
 * layouts and one for events, and links the two components; the tests then set options and call
 * the print, PDF and text methods. Event prints end in a recording form that appends to a shared
 * vector, which has to be cleared before each check. PDFs are read back from disk to compare their
 * metadata, text and barcode, and the last test needs a CUPS queue or is skipped.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "nfe/printouts/danfe/fdk_nfe_danfe_rl.h"
#include "platform/util/caminhos.h"
#include "platform/util/data_hora.h"
#include "platform/util/relogio.h"
#include "tests/support/ferramentas_pdf.h"
#include "tests/support/processo.h"

namespace printouts {
namespace {

namespace fs = std::filesystem;
using namespace platform::report;
using platform::Currency;

// The access keys, which have 44 digits, must agree with what Nota fills in. Each carries year and
// month 2406, the issuer's CNPJ, model 55 and the note number: 000001234, 000001235 and 000001236,
// matching nNF = 1234 + i. Only the number and the last digit differ.
const char* kChaves[] = {"35240612345678000195550010000012341000012345",
                         "35240612345678000195550010000012351000012346",
                         "35240612345678000195550010000012361000012347"};

// Builds document i, for i from 0 to 2. Many expected texts depend on these values: note 1 has
// number 1235 and total 1235.56, which appear as "000.001.235" and "1.235,56", and the date gives
// the folder 202406.
nfe::TNFe Nota(int i) {
    nfe::TNFe n;
    // The ID is the key behind the three letters "NFe"; FormaTeste removes exactly three
    // characters to get the key back.
    n.infNFe.ID = std::string("NFe") + kChaves[i];
    n.infNFe.Versao = 4;
    n.Ide.modelo = 55;
    n.Ide.nNF = 1234 + i;
    n.Ide.dEmi = platform::EncodeDate(2024, 6, 10);
    n.Emit.CNPJCPF = "12345678000195";
    n.Emit.xNome = "EMPRESA ÁGUA CRISTALINA LTDA";
    n.Dest.xNome = "José da Conceição";
    n.Dest.CNPJCPF = "98765432000198";
    n.Total.ICMSTot.vNF = Currency::DeDouble(1234.56 + i);
    for (int k = 0; k < 3; ++k) {
        auto& d = n.Det.New();
        // Items are numbered from 0, so index 1 is "AÇÚCAR REFINADO 1". The accents here and in
        // the names let the PDF tests notice a broken character encoding.
        d.Prod.cProd = "P" + std::to_string(k);
        d.Prod.xProd = "AÇÚCAR REFINADO " + std::to_string(k);
    }
    return n;
}

// The NF-e component as the DANFE sees it.
class NFeFalso : public FdkNFeParaDANFE {
  public:
    // Public so that a test can add, change or remove notes after the link is made; the counts and
    // getters read the vector at each call.
    std::vector<nfe::TNFe> notas;
    std::vector<std::pair<std::string, std::string>> eventos;  // key, Id
    int QuantidadeNotas() const override { return static_cast<int>(notas.size()); }
    // Returns a reference into the vector, which is why the event test can compare addresses.
    // Adding or removing notes may invalidate it. An index out of range throws from at().
    const nfe::TNFe& Nota(int i) const override { return notas.at(i); }
    int QuantidadeEventos() const override { return static_cast<int>(eventos.size()); }
    std::string ChaveEvento(int i) const override { return eventos.at(i).first; }
    std::string IdEvento(int i) const override { return eventos.at(i).second; }
    std::string QuebradeLinha() const override { return quebra; }
    bool EmissaoPathNFe() const override { return true; }
    // Ignores the fourth and the last argument. It puts nothing between pasta and literal, so a
    // separator must already be in them, and it ends without one: the result stops at
    // "12345678000195/202406", and the slash before the file name comes from the caller.
    std::string GetPath(const std::string& pasta, const std::string& literal,
                        const std::string& cnpj, const std::string&, platform::TDateTime data,
                        const std::string&) const override {
        return pasta + literal + cnpj + "/" + platform::FormatDateTime("yyyymm", data);
    }
    // The default agrees with the "|" that the text methods use themselves; a test that wants to
    // see the replacement sets another character.
    std::string quebra = "|";
};

// A small layout: the issuer, the number, the key as Code 128 and the items.
class FormaTeste : public TfrlDANFeRL {
  public:
    // The name is printed before the number, so the text of a PDF tells which layout was chosen,
    // as in "RETRATO Nº 000.001.235".
    explicit FormaTeste(std::string nome) : nome_(std::move(nome)) {}
    void Montar() override {
        auto& cab = RLNFe.AdicionarBanda(TipoBanda::btCabecalhoPagina, 110);
        cab.Adicionar<RotuloRelatorio>(0, 0, 400, 16).Texto = fpNFe->Emit.xNome;
        cab.Adicionar<RotuloRelatorio>(0, 18, 400, 16).Texto =
            nome_ + " Nº " + fpDANFe->NumeroDocumento(fpNFe->Ide.nNF);
        auto& cb = cab.Adicionar<CodigoBarras>(0, 40, 420, 50);
        // Code 128 carries the bare key, so the "NFe" prefix of the ID is cut off first.
        cb.Texto = fpNFe->infNFe.ID.substr(3);
        // Read while the form is being built, so NFeCancelada has to be set before Montar runs;
        // changing it afterwards would not add the label.
        if (fpDANFe->NFeCancelada)
            cab.Adicionar<RotuloRelatorio>(450, 0, 200, 16).Texto = "CANCELADA";
        auto& itens = RLNFe.AdicionarSubDetalhe();
        // Tells the report whether record i exists. With three items it answers true for 0, 1 and
        // 2 and false for 3, which is where the detail ends.
        itens.Registro = [this](int i) { return i < fpNFe->Det.Count(); };
        auto& det = itens.AdicionarBanda(TipoBanda::btDetalhe, 16);
        auto& desc = det.Adicionar<RotuloRelatorio>(0, 0, 500, 14);
        // The label is one object reused for all items, so its text is set just before each record
        // prints. The lambda holds a reference to it and the form's this pointer, so neither may
        // go away before printing is over.
        det.AntesImprimir = [this, &desc](BandaRelatorio&, EstadoBanda& e) {
            desc.Texto = fpDANFe->ManterXProd(*fpNFe, e.Registro);
        };
        RLNFe.AdicionarBanda(TipoBanda::btRodapePagina, 16)
            .Adicionar<CampoSistema>(600, 0, 100, 14);
    }

  private:
    std::string nome_;
};

// One call received by the event form. The note is only pointed at, not owned, and is null when no
// note matched; arquivo stays empty unless the call was the one that saves to a file.
struct EventoVisto {
    int evento;
    const nfe::TNFe* nota;
    std::string arquivo;
};
// Kept outside the form because the factory creates the form and the tests never hold it. It
// outlives each test, so stale entries must be cleared.
std::vector<EventoVisto> eventosVistos;

// Records the calls and draws nothing. The overload with a file name writes no file, so the event
// tests check names and notes, not contents.
class FormaEventoTeste : public TfrlDANFeEventoRLBase {
  public:
    void Imprimir(TFdkNFeDANFeRL&, int e, const nfe::TNFe* n) override {
        eventosVistos.push_back({e, n, ""});
    }
    void SalvarPDF(TFdkNFeDANFeRL&, int e, const nfe::TNFe* n, const std::string& a) override {
        eventosVistos.push_back({e, n, a});
    }
    void SalvarPDF(TFdkNFeDANFeRL&, int e, const nfe::TNFe* n, std::string& s) override {
        // Writes a fixed text, so the output string is not left as it came in.
        s = "evento";
        eventosVistos.push_back({e, n, ""});
    }
};

class DanfeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        pasta_ = testes::PastaTemporaria();
        // The last argument overwrites a value inherited from the environment. The folder is new
        // for the test, and TearDown removes the variable again.
        setenv("TOVRIN_HOME", pasta_.c_str(), 1);
        // The registrations are made through free functions and are repeated for each test. That
        // also restores the landscape form, which LayoutNaoRegistradoEhRecusado replaces with a
        // null factory.
        for (auto [f, nome] : {std::pair{LayoutDANFe::fdRetrato, "RETRATO"},
                               std::pair{LayoutDANFe::fdPaisagem, "PAISAGEM"},
                               std::pair{LayoutDANFe::fdSimplificado, "SIMPLIFICADO"},
                               std::pair{LayoutDANFe::fdEtiqueta, "ETIQUETA"}})
            RegistrarFormDANFe(f,
                               [n = std::string(nome)] { return std::make_unique<FormaTeste>(n); });
        RegistrarFormEvento([] { return std::make_unique<FormaEventoTeste>(); });
        eventosVistos.clear();
        for (int i = 0; i < 3; ++i) nfe_.notas.push_back(Nota(i));
        // Links the components last, once the notes are in place; the tests start with the link
        // already made.
        danfe_.SetFdkNFE(&nfe_);
    }
    void TearDown() override { unsetenv("TOVRIN_HOME"); }
    std::string pasta_;
    NFeFalso nfe_;
    // Declared after nfe_ and therefore destroyed before it, so the NF-e component is still alive
    // when this one goes.
    TFdkNFeDANFeRL danfe_;
};

// The link is held on both sides, and each side must learn when the other is replaced or
// destroyed, or it would keep a dangling pointer.
TEST_F(DanfeTest, LigacaoNosDoisSentidosDesfeitaQuandoUmDelesSome) {
    EXPECT_EQ(danfe_.FdkNFe(), &nfe_);
    EXPECT_EQ(nfe_.DANFE(), &danfe_);
    {
        NFeFalso outro;
        // Linking from the NF-e side takes danfe_ away from nfe_, so the former partner has to
        // report null while outro is alive.
        outro.SetDANFE(&danfe_);
        EXPECT_EQ(danfe_.FdkNFe(), &outro);
        EXPECT_EQ(nfe_.DANFE(), nullptr);
    }
    EXPECT_EQ(danfe_.FdkNFe(), nullptr);  // the component went away
    {
        // The same check from the other end: here the DANFE component is destroyed, and nfe_ must
        // forget it.
        TFdkNFeDANFeRL temporario;
        temporario.SetFdkNFE(&nfe_);
        EXPECT_EQ(nfe_.DANFE(), &temporario);
    }
    EXPECT_EQ(nfe_.DANFE(), nullptr);

    struct OutroComponente : platform::TFdkComponent {
    } outro;
    // The link was broken by the blocks above. It is made again so that the refused assignment
    // below has something to preserve.
    danfe_.SetFdkNFE(&nfe_);
    try {
        danfe_.SetFdkNFE(&outro);
        // Reached only if nothing was thrown. The try block is used instead of EXPECT_THROW
        // because the message is checked too.
        ADD_FAILURE();
    } catch (const EFdkNFeException& e) {
        EXPECT_STREQ(e.what(), "FdkDANFE.NFE deve ser do tipo TFdkNFe");
    }
    // The type is refused before the old link is touched, so a failed assignment changes nothing.
    EXPECT_EQ(danfe_.FdkNFe(), &nfe_);
}

TEST_F(DanfeTest, OperacoesNaoImplementadasNomeiamAClasse) {
    try {
        danfe_.ImprimirDANFEResumido();
        ADD_FAILURE();
    } catch (const EFdkNFeException& e) {
        EXPECT_STREQ(e.what(), "ImprimirDANFEResumido não implementado em: TFdkNFeDANFeRL");
    }
    EXPECT_THROW(danfe_.ImprimirCupomVerde("", ""), EFdkNFeException);
    // The base's cancelled print clears the flag even when printing fails.
    TFdkNFeDANFEClass base;
    EXPECT_THROW(base.ImprimirDANFECancelado(), EFdkNFeException);
    EXPECT_FALSE(base.NFeCancelada);
}

TEST_F(DanfeTest, RegrasDeTextoDosCampos) {
    TFdkNFeDANFEClass d;
    d.ImprimeCodigoEan = true;
    // After trimming, "SEM GTIN" counts as no barcode, just like blanks, and the product's own
    // code is used, trimmed as well. Only a real number such as 7891234567895 replaces it.
    EXPECT_EQ(d.ManterCodigo(" SEM GTIN ", " P1 "), "P1");
    EXPECT_EQ(d.ManterCodigo("   ", "P1"), "P1");
    EXPECT_EQ(d.ManterCodigo("7891234567895", "P1"), "7891234567895");
    // A second quantity of zero is left out; any other goes on its own line below the first.
    EXPECT_EQ(d.ManterQuantidades(3, 0), "3,00");
    EXPECT_EQ(d.ManterQuantidades(3, 2.5), "3,00\r\n2,50");
    EXPECT_EQ(d.ManterUnidades(" UN ", " CX "), "UN\r\nCX");
    EXPECT_EQ(d.TrataDocumento(""), "");
    // The length decides the label and the mask: 11 digits are a CPF, 14 a CNPJ. An empty document
    // gives no text, not an empty label.
    EXPECT_EQ(d.TrataDocumento("12345678909"), " CPF: 123.456.789-09");
    EXPECT_EQ(d.TrataDocumento("12345678000195"), " CNPJ: 12.345.678/0001-95");
    // The tax regime alone does not settle which code is printed: with crtMEI and cst61 it is the
    // CST, while with crtSimplesNacional and cst00 it is the CSOSN, 102.
    EXPECT_EQ(d.ManterCst(nfe::TfisCRT::crtMEI, dfe::TCSOSNIcms::csosn102, dfe::TCSTIcms::cst61),
              dfe::Conversao::CSTICMSToStr(dfe::TCSTIcms::cst61));
    EXPECT_EQ(d.ManterCst(nfe::TfisCRT::crtSimplesNacional, dfe::TCSOSNIcms::csosn102,
                          dfe::TCSTIcms::cst00),
              "102");
    EXPECT_EQ(d.ManterdvTotTrib(Currency(5)), "0,00");
    d.ImprimeTotalLiquido = true;
    // With ImprimeTotalLiquido the discount is taken off the product value: 1000 - 1 = 999.
    EXPECT_EQ(d.ManterVprod(Currency(1000), Currency(1)), "999,00");

    nfe::TNFe n = Nota(0);
    d.ImprimeXPedNItemPed = true;
    d.QuebraLinhaEmDetalhamentos = false;
    n.Det[0].Prod.xPed = "A;B";
    n.Det[0].Prod.nItemPed = "7";
    // A semicolon in the order number becomes " - ", so that it does not pass for a separator. An
    // item index beyond the list, 9 with three items, gives an empty text.
    EXPECT_EQ(d.ManterXPedNItemPed(n, 0), " - N.Pedido = A - B  N.Item = 7");
    EXPECT_EQ(d.ManterXPedNItemPed(n, 9), "");

    auto& o1 = n.InfAdic.obsCont.New();
    o1.xCampo = "Vendedor", o1.xTexto = "Ana";
    auto& o2 = n.InfAdic.obsCont.New();
    o2.xCampo = "Pedido", o2.xTexto = "77";
    // Each entry ends in "|", and one space follows the last of them; the process references below
    // have the same ending.
    EXPECT_EQ(d.ManterInfContr(n), "Vendedor: Ana|Pedido: 77| ");
    auto& p1 = n.InfAdic.procRef.New();
    p1.nProc = "1";
    auto& p2 = n.InfAdic.procRef.New();
    p2.nProc = "2";
    EXPECT_EQ(d.ManterProcreferenciado(n),
              "PROCESSO OU ATO CONCESSÓRIO Nº: 1 - ORIGEM: " + nfe::indProcToDescrStr(p1.indProc) +
                  "|PROCESSO OU ATO CONCESSÓRIO Nº: 2 - ORIGEM: " +
                  nfe::indProcToDescrStr(p2.indProc) + "| ");
    n.InfAdic.infAdFisco = "Fisco\r\n";
    EXPECT_EQ(d.ManterInfAdFisco(n), "Fisco|");

    // The component's line-break character replaces "|" once it is linked.
    d.ExibeInforAdicProduto = TinfAdcProd::infDescricao;
    d.QuebraLinhaEmDetalhamentos = true;
    d.ImprimeXPedNItemPed = false;
    n.Det[1].infAdProd = " linha1#LINHA2 ";
    nfe_.quebra = "#";
    // Takes nfe_ over from the fixture's danfe_. With "#" as the line break, " linha1#LINHA2 " is
    // trimmed and split into two lines under the description, and its letter case is kept.
    d.SetFdkNFE(&nfe_);
    EXPECT_EQ(d.ManterXProd(n, 1), "AÇÚCAR REFINADO 1\r\nlinha1\r\nLINHA2");
}

TEST_F(DanfeTest, DetalhamentosEDadosAdicionais) {
    TFdkNFeDANFEClass d;
    nfe::TNFe n = Nota(0);
    auto& prod = n.Det[0].Prod;
    prod.veicProd.xCor = "AZUL";
    EXPECT_EQ(d.ManterVeiculos(n, 0), "");  // no chassi, no vehicle text
    prod.veicProd.chassi = "9BWZZZ";
    EXPECT_EQ(d.ManterVeiculos(n, 0).substr(0, 18), "\r\nCHASSI: 9BWZZZ\r\n");
    auto& m = prod.med.New();
    m.cProdANVISA = "1234567890123";
    m.nLote = "L1";
    // The lot is filled in but not expected in the text: with the default options only the ANVISA
    // registration is printed.
    EXPECT_EQ(d.ManterMedicamentos(n, 0), "\r\nRegistro ANVISA 1234567890123\r\n");
    prod.comb.encerrante.nBico = 3;
    // The pump data alone prints nothing; the fuel text appears only once cProdANP is set.
    EXPECT_EQ(d.ManterCombustivel(n, 0), "");
    prod.comb.cProdANP = 210203001;
    prod.comb.UFcons = "SP";
    EXPECT_NE(d.ManterCombustivel(n, 0).find("ENCERRANTE\r\nBICO: 3\r\nTANQUE: 0\r\n"),
              std::string::npos);

    d.ExibeTotalTributosItem = true;
    d.SetTributosPercentual(TfisPercentualTributos::ptValorNF);
    n.Det[1].Imposto.vTotTrib = Currency(5);
    // The product value is still zero, so there is no base and the percentage is left out. With 50
    // as the base, 5 / 50 gives the 10,00% expected next.
    EXPECT_EQ(d.ManterValAprox(n, 1), "\r\nVal Aprox Tributos: 5,00");
    n.Det[1].Prod.vProd = Currency(50);
    EXPECT_EQ(d.ManterValAprox(n, 1), "\r\nVal Aprox Tributos: 5,00 (10,00%)");
    d.SetTributosPercentual(TfisPercentualTributos::ptValorProdutos);
    // For ptValorProdutos the base is the second argument. It is 0 here, and the result is 0
    // instead of a division by zero; the 100 is not used.
    EXPECT_DOUBLE_EQ(d.ManterVTribPerc(5, 0, 100), 0);
    // The custom percentage is accepted only while ptPersonalizado is in force. Set before that,
    // 12 is dropped and the value stays 0, so the mode has to be chosen first.
    d.SetTributosPercentualPersonalizado(12);
    EXPECT_DOUBLE_EQ(d.TributosPercentualPersonalizado(), 0);
    d.SetTributosPercentual(TfisPercentualTributos::ptPersonalizado);
    d.SetTributosPercentualPersonalizado(12);
    EXPECT_DOUBLE_EQ(d.ManterVTribPerc(5, 0, 100), 12);

    auto& r1 = n.Ide.NFref.New();
    // The model digits inside the key, 65 here against 55 in kChaves, turn the heading into "NFCe
    // Ref.".
    r1.refNFe = "35240612345678000195650010000012341000012345";
    EXPECT_EQ(d.ManterDocreferenciados(n),
              "NFCe Ref.:(3524 0612 3456 7800 0195 6500 1000 0012 3410 0001 2345)\r\n");
    n.Ide.NFref.Clear();
    // Neighbouring references of one kind share a heading and are joined by a comma; the change
    // from NF-e to CT-e opens a new heading.
    n.Ide.NFref.New().refNFe = kChaves[0];
    n.Ide.NFref.New().refNFe = kChaves[1];
    n.Ide.NFref.New().refCTe = kChaves[2];
    const std::string refs = d.ManterDocreferenciados(n);
    EXPECT_EQ(refs.rfind("NFe Ref.:(", 0), 0u) << refs;
    EXPECT_NE(refs.find("), (3524"), std::string::npos) << refs;
    EXPECT_NE(refs.find("), CTe Ref.:(3524"), std::string::npos) << refs;

    n.Ide.tpEmis = dfe::TFdkTipoEmissao::teDPEC;
    // The date and the reason are not filled in, yet their labels remain, each followed by blanks.
    // This method keeps "|" as the line break, whereas ManterInformacoesDadosAdicionais turns it
    // into CR LF.
    EXPECT_EQ(d.ManterContingencia(n),
              "DANFE IMPRESSO EM CONTINGÊNCIA - DPEC REGULARMENTE RECEBIDA PELA RECEITA FEDERAL "
              "DO BRASIL|DATA/HORA INÍCIO:  |MOTIVO CONTINGÊNCIA:  |");
    n.Ide.tpEmis = dfe::TFdkTipoEmissao::teContingencia;
    n.procNFe.cStat = 100;
    n.procNFe.nProt = "135240000000001";
    // The fraction of a TDateTime is the time of day, so 0.5 is noon and prints as 12:00:00.
    n.procNFe.dhRecbto = platform::EncodeDate(2024, 6, 10) + 0.5;
    n.Dest.ISUF = "123";
    d.ExibeCampoDePagamento = TfisInformacoesDePagamento::eipAdicionais;
    auto& pg = n.pag.New();
    pg.vPag = Currency(10);
    n.Ide.NFref.Clear();
    const std::string adic = d.ManterInformacoesDadosAdicionais(n);
    EXPECT_EQ(adic.rfind("PROTOCOLO DE AUTORIZAÇÃO DE USO: 135240000000001 10/06/2024 12:00:00\r\n"
                         "INSCRIÇÃO SUFRAMA: 123\r\nPagamento(s): (",
                         0),
              0u)
        << adic;
    EXPECT_NE(adic.find(" R$10,00)\r\n"), std::string::npos) << adic;
    EXPECT_NE(adic.find("DANFE EM CONTINGÊNCIA, IMPRESSO EM DECORRÊNCIA DE PROBLEMAS TÉCNICOS\r\n"),
              std::string::npos);
    EXPECT_EQ(adic.find('|'), std::string::npos);
    // The complementary text and the contingency notice do not run together.
    n.InfAdic.infCpl = "Obrigado pela preferência";
    EXPECT_NE(d.ManterInformacoesDadosAdicionais(n).find(
                  "Obrigado pela preferência\r\nDANFE EM CONTINGÊNCIA"),
              std::string::npos);

    d.ImprimeDescAcrescItem = TfisImprimeDescAcrescItem::idaiComValor;
    EXPECT_FALSE(d.ManterColunaDesconto(Currency()));
    EXPECT_TRUE(d.ManterColunaDesconto(Currency(1)));
    d.ImprimeDescPorPercentual = true;
    // The discount becomes a percentage of the gross value: 5 of 10 x 5 = 50 is 10 percent.
    EXPECT_DOUBLE_EQ(d.ManterVDesc(Currency(5), 10, 5), 10);
    EXPECT_EQ(d.NumeroDocumento(1234), "000.001.234");

    TFdkNFeDANFCEClass c;
    c.SetImprimeEmDuasLinhas(true);
    // The two settings exclude each other, so turning one on turns the other off. Turning it off
    // again does not bring the other back, and both may be false.
    c.SetImprimeEmUmaLinha(true);
    EXPECT_TRUE(c.ImprimeEmUmaLinha());
    EXPECT_FALSE(c.ImprimeEmDuasLinhas());
    c.SetImprimeEmUmaLinha(false);
    EXPECT_FALSE(c.ImprimeEmDuasLinhas());
    c.DescricaoPagamentos.insert(TDescricaoPagamento::icaAutorizacao);
    pg.cAut = "999";
    EXPECT_EQ(c.ManterDescricaoPagamentos(pg),
              nfe::FormaPagamentoToDescricao(pg.tPag, "") + "  - Aut: 999");
}

TEST_F(DanfeTest, EscolhaDoLayoutECodigoEan) {
    struct Caso {
        TFdkTipoImpressao tipo;
        bool etiqueta;
        LayoutDANFe forma;
    } casos[] = {{TFdkTipoImpressao::tiPaisagem, true, LayoutDANFe::fdPaisagem},
                 {TFdkTipoImpressao::tiSimplificado, true, LayoutDANFe::fdSimplificado},
                 {TFdkTipoImpressao::tiRetrato, true, LayoutDANFe::fdEtiqueta},
                 {TFdkTipoImpressao::tiRetrato, false, LayoutDANFe::fdRetrato}};
    // Etiqueta counts only for portrait: landscape and simplified win even when it is set, as the
    // first two cases show.
    for (const auto& c : casos) {
        danfe_.SetTipoDANFE(c.tipo);
        danfe_.Etiqueta = c.etiqueta;
        EXPECT_EQ(danfe_.FormEscolhido(), c.forma);
    }
    danfe_.SetTipoDANFE(TFdkTipoImpressao::tiRetrato);
    // The EAN column is refused in portrait, and the request is not remembered: after the change
    // to landscape it is still off and must be asked for again. Going back to portrait switches it
    // off.
    danfe_.SetExibeEAN(true);
    EXPECT_FALSE(danfe_.ExibeEAN());
    danfe_.SetTipoDANFE(TFdkTipoImpressao::tiPaisagem);
    EXPECT_FALSE(danfe_.ExibeEAN());
    danfe_.SetExibeEAN(true);
    EXPECT_TRUE(danfe_.ExibeEAN());
    danfe_.SetTipoDANFE(TFdkTipoImpressao::tiRetrato);
    EXPECT_FALSE(danfe_.ExibeEAN());
}

TEST_F(DanfeTest, UmPdfPorDocumentoComNomeTituloPalavrasChaveEChave) {
    danfe_.UsaSeparadorPathPDF = true;
    danfe_.ImprimirDANFEPDF();
    const std::string pastaPdf = platform::PastaAplicacao() + "pdf/12345678000195/202406/";
    std::string esperado;
    // The paths are joined by CR LF, with none after the last, in the order of the notes.
    for (int i = 0; i < 3; ++i) esperado += (i ? "\r\n" : "") + pastaPdf + kChaves[i] + "-nfe.pdf";
    EXPECT_EQ(danfe_.ArquivoPDF(), esperado);
    EXPECT_EQ(danfe_.IndexImpressaoIndividual, 0);

    const std::string pdf = pastaPdf + kChaves[1] + "-nfe.pdf";
    EXPECT_EQ(testes::CampoPDF(pdf, "Title"), "DANFE - Nota fiscal nº 000.001.235");
    EXPECT_EQ(testes::CampoPDF(pdf, "Keywords"),
              "Número:000.001.235; Data de emissão: 10/06/2024; Destinatário: José da Conceição; "
              "CNPJ: 98765432000198; Valor total: 1.235,56");
    EXPECT_EQ(testes::CampoPDF(pdf, "Pages"), "1");
    EXPECT_FALSE(testes::CampoPDF(pdf, "Creator").empty());
    const std::string texto = testes::TextoPDF(pdf);
    EXPECT_NE(texto.find("EMPRESA ÁGUA CRISTALINA LTDA"), std::string::npos) << texto;
    EXPECT_NE(texto.find("RETRATO Nº 000.001.235"), std::string::npos) << texto;
    EXPECT_NE(texto.find("AÇÚCAR REFINADO 2"), std::string::npos) << texto;

    // The key drawn as Code 128 reads back from the page.
    testes::SaidaComando({"pdftoppm", "-r", "200", "-png", "-singlefile", pdf, pasta_ + "/p"});
    EXPECT_EQ(testes::CodigosImagem(pasta_ + "/p.png"),
              std::vector<std::string>{std::string("CODE-128:") + kChaves[1]});
}

TEST_F(DanfeTest, NomeDocumentoValeParaTodosEStreamRecebeOUltimo) {
    danfe_.SetNomeDocumento("danfe");
    // A given name replaces the key and receives the extension ".pdf".
    danfe_.ImprimirDANFEPDF(&nfe_.notas[0]);
    EXPECT_EQ(danfe_.ArquivoPDF(), platform::PastaAplicacao() + "pdf/danfe.pdf");
    EXPECT_TRUE(fs::exists(danfe_.ArquivoPDF()));

    try {
        // The cast picks the overload for the output string; a bare nullptr would fit the note
        // pointer just as well.
        danfe_.ImprimirDANFEPDF(static_cast<std::string*>(nullptr));
        ADD_FAILURE();
    } catch (const EFdkNFeException& e) {
        EXPECT_STREQ(e.what(), "AStream precisa estar definido");
    }
    // Starts with unrelated bytes to show that the content is replaced, not appended to. Three
    // notes go to one string, so what remains is the last, number 1236.
    std::string stream = "lixo";
    danfe_.ImprimirDANFEPDF(&stream);
    testes::GravarBytes(pasta_ + "/s.pdf", stream);
    EXPECT_EQ(testes::CampoPDF(pasta_ + "/s.pdf", "Title"), "DANFE - Nota fiscal nº 000.001.236");

    // A file name from outside cannot leave the application folder.
    danfe_.SetNomeDocumento("../../fora.pdf");
    EXPECT_THROW(danfe_.ImprimirDANFEPDF(&nfe_.notas[0]), dfe::EFdkDFeException);

    // With no notes, the list of files from the previous print must be emptied as well, and
    // printing is a no-op rather than an error.
    nfe_.notas.clear();
    danfe_.ImprimirDANFEPDF();
    EXPECT_EQ(danfe_.ArquivoPDF(), "");
    EXPECT_NO_THROW(danfe_.ImprimirDANFE());
}

TEST_F(DanfeTest, EventosUsamODocumentoDaMesmaChave) {
    // Leaves notes 0 and 1. The first event has the key of note 1, and the second has a key that
    // no note carries, so its form must receive null.
    nfe_.notas.pop_back();
    nfe_.eventos = {{kChaves[1], std::string("ID110110") + kChaves[1] + "01"},
                    {"99999999999999999999999999999999999999999999", "ID110111x"}};
    danfe_.ImprimirEVENTO();
    // An assertion that stops the test, because the lines below index the vector.
    ASSERT_EQ(eventosVistos.size(), 2u);
    EXPECT_EQ(eventosVistos[0].nota, &nfe_.notas[1]);
    EXPECT_EQ(eventosVistos[1].nota, nullptr);

    eventosVistos.clear();
    danfe_.ImprimirEVENTOPDF();
    ASSERT_EQ(eventosVistos.size(), 2u);
    const std::string p = platform::PastaAplicacao() + "pdf/";
    // The file name is the event Id reduced to its digits: "ID110111x" becomes "110111".
    EXPECT_EQ(danfe_.ArquivoPDF(), p + "110110" + kChaves[1] + "01-procEventoNFe.pdf\r\n" + p +
                                       "110111-procEventoNFe.pdf");
    eventosVistos.clear();
    danfe_.ImprimirEVENTO(&nfe_.notas[0]);
    // A note passed by the caller is used as it is, although the key of the first event belongs to
    // note 1.
    EXPECT_EQ(eventosVistos[0].nota, &nfe_.notas[0]);
}

TEST_F(DanfeTest, LayoutNaoRegistradoEhRecusado) {
    // A null factory leaves the landscape layout without a form; printing must then fail with the
    // name of the layout and not call the empty function.
    RegistrarFormDANFe(LayoutDANFe::fdPaisagem, nullptr);
    danfe_.SetTipoDANFE(TFdkTipoImpressao::tiPaisagem);
    try {
        danfe_.ImprimirDANFEPDF(&nfe_.notas[0]);
        ADD_FAILURE();
    } catch (const EFdkNFeException& e) {
        EXPECT_STREQ(e.what(), "Layout de DANFE não disponível: TfrlDANFeRLPaisagem");
    }
}

TEST_F(DanfeTest, DocumentosImpressosNumSoTrabalhoNaFilaCupsPdf) {
    const std::string fila = testes::FilaCupsTeste();
    if (!ImpressoraExiste(fila))
        GTEST_SKIP() << "Sem agendador CUPS com a fila cups-pdf \"" << fila
                     << "\" (scripts/test inicia o cupsd e cria a fila).";
    // Adds 60 items to the 3 of each note. Three documents of two pages make 6, so a single PDF
    // with 6 pages shows that they went out as one job.
    for (int i = 0; i < 3; ++i)  // each document on two pages
        for (int k = 0; k < 60; ++k) nfe_.notas[i].Det.New().Prod.xProd = "ITEM";
    danfe_.Impressora = fila;
    danfe_.MostraPreview = false;
    // Taken before printing, so that PDFs of earlier runs in the output folder can be told apart.
    const auto antes = std::chrono::system_clock::now();
    danfe_.ImprimirDANFECancelado();
    EXPECT_FALSE(danfe_.NFeCancelada);

    const std::string achado = testes::AguardarPDFImpresso([&](const std::string& a) {
        std::error_code ec;
        // The overload with an error code does not throw if the file disappears while the folder
        // is being searched. The two seconds of slack in the comparison allow for coarse file
        // times.
        const auto t = fs::last_write_time(a, ec);
        return fs::path(a).filename().string().find("DANFe") != std::string::npos &&
               std::chrono::file_clock::to_sys(t) >= antes - std::chrono::seconds(2) &&
               testes::CampoPDF(a, "Pages") == "6";
    });
    ASSERT_FALSE(achado.empty()) << "nenhum PDF de 6 páginas do trabalho DANFe";
    // Removes the printed file, so that it does not pile up in the printer's output folder.
    fs::remove(achado);
}

}  // namespace
}  // namespace printouts

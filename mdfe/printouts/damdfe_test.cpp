/*
 * Checks the printed DAMDFE and the printed events by reading the output back: PDF text through
 * pdftotext, bar codes through zbarimg, and e-mail through a local SMTP server. The fixture ties a
 * TFdkMDFe component to a TFdkMDFeDAMDFeRL printer that writes into a temporary folder. Manifest
 * tests take a model from Manifesto(), change it, print it and open the file named by
 * ArquivoPDF(). Event tests load the component's event list instead, because ImprimirEVENTOPDF
 * takes no arguments, and add a manifest when the issuer's data should appear.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "dfe/chave_acesso.h"
#include "dfe/printouts/textos_impressao.h"
#include "mdfe/issuing/component/fdk_mdfe.h"
#include "mdfe/issuing/component/manifestos.h"
#include "mdfe/model/mdfe_teste.h"
#include "mdfe/printouts/fdk_mdfe_damdfe_class.h"
#include "mdfe/printouts/frl_damdfe_rl_retrato.h"
#include "mdfe/printouts/frm_mdfe_da_evento_rl_retrato.h"
#include "platform/mail/fdk_mail.h"
#include "platform/report/documento_preparado.h"
#include "platform/util/data_hora.h"
#include "tests/support/aplicacao_qt.h"
#include "tests/support/banco_teste.h"
#include "tests/support/ferramentas_pdf.h"
#include "tests/support/servidor_smtp.h"

namespace printouts {
namespace {

namespace fs = std::filesystem;
using dfe::TFdkTipoEvento;
using mdfe::TMDFe;

// pdftotext runs of blanks as one, the way the tests compare texts.
std::string Colapsar(const std::string& t) {
    // Only spaces are folded, so "a   b" becomes "a b" while line breaks stay. That is why a test
    // can still look for "Primeira linha\nSegunda".
    std::string r;
    for (char c : t)
        if (!(c == ' ' && !r.empty() && r.back() == ' ')) r += c;
    return r;
}

// Both sides are folded, so the expected text may keep its column spacing in the source.
bool Tem(const std::string& texto, const std::string& parte) {
    return Colapsar(texto).find(Colapsar(parte)) != std::string::npos;
}

// Counts in the text as it is, without folding blanks. The search moves on by one character, so
// overlapping matches count: "aa" occurs twice in "aaa".
size_t Ocorrencias(const std::string& texto, const std::string& parte) {
    size_t n = 0;
    for (size_t p = texto.find(parte); p != std::string::npos; p = texto.find(parte, p + 1)) ++n;
    return n;
}

// A road manifest with its key written in and an authorisation protocol.
TMDFe Manifesto() {
    TMDFe m;
    mdfe::teste::PreencherMDFe(m);
    const std::string chave = mdfe::teste::Chave(58, 1234);
    // No writer runs here, so the key is placed in the Id by hand. ChaveDe and the expected file
    // names read it from there.
    m.infMDFe.Id = "MDFe" + chave;
    m.infMDFeSupl.qrCodMDFe =
        "https://dfe-portal.svrs.rs.gov.br/mdfe/qrCode?chMDFe=" + chave + "&tpAmb=2";
    mdfe::teste::ProtocoloFicticio(m, chave);
    return m;
}

// The text as laid out: the event's description lines keep their aligned colons.
std::string TextoLayout(const std::string& pdf) {
    // The final "-" makes pdftotext write to standard output, which SaidaComando returns.
    return testes::SaidaComando({"pdftotext", "-layout", pdf, "-"});
}

std::string ChaveDe(const TMDFe& m) {
    // Skips the four letters "MDFe" before the key. An Id shorter than that would throw, so the
    // model needs its Id filled first.
    return m.infMDFe.Id.substr(4);
}

// Gives each test its own folder, component and printer. Flags set on the printer last until the
// end of the test, so loops over cases have to set them again in each round.
class DAMDFe : public ::testing::Test {
  protected:
    void SetUp() override {
        damdfe.SetFdkMDFe(&mdfe);
        // The slash matters: file names are formed by appending to this path directly.
        damdfe.SetPathPDF(pasta.Caminho() + "/");
        damdfe.PastaBasePDF = pasta.Caminho();
        // Without this, printing would open a modal window and wait for someone to close it.
        damdfe.MostraPreview = false;
        damdfe.Sistema = "Transmitido por Tovrin";
    }
    // The PDF's text and, through a PNG of page `pagina`, the codes zbarimg reads.
    std::string Pdf(const TMDFe& m) {
        // Printing takes a pointer to a non-const model, hence the cast. ArquivoPDF names the file
        // of the latest print, so it is read after this call.
        damdfe.ImprimirDAMDFePDF(const_cast<TMDFe*>(&m));
        return testes::TextoPDF(damdfe.ArquivoPDF());
    }
    std::vector<std::string> Codigos(const platform::report::DocumentoPreparado& doc,
                                     size_t pagina = 0) {
        // The page index starts at zero and is part of the image's name, so pages of one document
        // do not overwrite each other.
        const std::string png = pasta.Caminho() + "/p" + std::to_string(pagina) + ".png";
        platform::report::SalvarPNG(doc, pagina, png, 200);
        return testes::CodigosImagem(png);
    }

    // The order of declaration matters: members are destroyed in reverse, so the printer goes
    // before the component it is linked to, and the folder goes last.
    testes::PastaTeste pasta{"tovrin-damdfe"};
    mdfe::TFdkMDFe mdfe;
    TFdkMDFeDAMDFeRL damdfe;
};

// With the preview on, printing opens it modally where a display exists;
// saving from it writes the DAMDFE's PDF.
TEST_F(DAMDFe, PreviewModalSalvaOPdfDoManifesto) {
    TMDFe m = Manifesto();
    damdfe.MostraPreview = true;
    std::string titulo;
    const std::string salvo = pasta.Caminho() + "do-preview.pdf";
    // Has to be set up before printing, because ImprimirDAMDFe does not return while the modal
    // preview is open. The title arrives through the reference once the window opens.
    testes::SalvarDoPreviewAoAbrir(salvo, titulo);
    damdfe.ImprimirDAMDFe(&m);
    EXPECT_EQ(titulo, "DAMDFe");
    ASSERT_TRUE(fs::exists(salvo));
    EXPECT_EQ(testes::CampoPDF(salvo, "Title"), "DAMDFe - MDFe nº 000.001.234");
    EXPECT_TRUE(Tem(testes::TextoPDF(salvo), dfe::FormatarChaveAcesso(ChaveDe(m))));
}

TEST_F(DAMDFe, ManifestoRodoviarioImprimeChavePartesDocumentosTotaisECodigos) {
    TMDFe m = Manifesto();
    auto& reb = m.rodo.veicReboque.New();
    // Written in lower case and without a hyphen to show the formatting: it prints as "XYZ-9K87 -
    // PR".
    reb.placa = "xyz9k87";
    reb.UF = "PR";
    reb.prop.RNTRC = "87654321";
    auto& reb2 = m.rodo.veicReboque.New();
    // This trailer gets no RNTRC of its own, which sets up the fallback counted further down.
    reb2.placa = "QWE1R23";
    reb2.UF = "PR";
    // The voucher's fields are filled by position, so this line depends on their order in the
    // struct.
    m.rodo.infANTT.valePed.disp.New() = {"11222333000181", "11444777000161", "998877", 10, {}};
    auto& seg = m.seg.New();
    seg.xSeg = "SEGURADORA EXEMPLO";
    seg.nApol = "APOLICE-77";
    // Joins the CT-e that the model already has, so that the two kinds of document share one
    // printed line.
    m.infDoc.infMunDescarga.Items(0).infNFe.New().chNFe = mdfe::teste::Chave(55, 7);
    // "|" marks a line break in this text and must come out as one, not as a character.
    m.infAdic.infCpl = "Primeira linha|Segunda linha";

    const std::string t = Pdf(m);
    EXPECT_EQ(fs::path(damdfe.ArquivoPDF()).filename(), ChaveDe(m) + "-mdfe.pdf");
    for (const std::string& parte :
         {dfe::FormatarChaveAcesso(ChaveDe(m)), std::string("TOVRIN TRANSPORTES LTDA"),
          std::string("11.222.333/0001-81"), std::string("MODAL RODOVIÁRIO DE CARGA"),
          std::string("PESO TOTAL (Kg)"), std::string("1.500,0000"), std::string("935260000000001"),
          std::string("ABC-1D23 - SP"), std::string("XYZ-9K87 - PR"), std::string("111.444.777-35"),
          std::string("JOSE DA SILVA"), std::string("11.444.777/0001-61"),
          std::string("Responsável pelo Seguro - EMITENTE"), std::string("APOLICE-77"),
          std::string("000.001.234"), std::string("01/01"), std::string("Primeira linha\nSegunda"),
          std::string("AMBIENTE DE HOMOLOGAÇÃO - SEM VALOR FISCAL"),
          std::string("Transmitido por Tovrin")})
        EXPECT_TRUE(Tem(t, parte)) << parte;
    // Three vehicles: the second trailer falls back to the carrier's RNTRC.
    EXPECT_EQ(Ocorrencias(t, "12345678"), 2u) << t;
    EXPECT_EQ(Ocorrencias(t, "87654321"), 1u);
    // Each document once, two to a line.
    EXPECT_EQ(Ocorrencias(t, dfe::FormatarChaveAcesso(mdfe::teste::Chave(57, 1))), 1u);
    EXPECT_EQ(Ocorrencias(t, dfe::FormatarChaveAcesso(mdfe::teste::Chave(55, 7))), 1u);
    const auto linhas = TfrlDAMDFeRLRetrato::LinhasDocumentos(m, 0);
    // Stops the test before linhas[0] is read from a list of another size.
    ASSERT_EQ(linhas.size(), 2u);
    // The kind is padded to 14 characters, "CT-e" plus ten blanks, so that the keys line up in
    // columns.
    EXPECT_EQ(linhas[0].substr(0, 14), "CT-e          ");
    EXPECT_NE(linhas[0].find("         NF-e          "), std::string::npos);

    // Preparar returns the laid-out document itself, so its page can be turned into an image
    // without going through the PDF.
    const auto codigos = Codigos(TfrlDAMDFeRLRetrato::Preparar(damdfe, m));
    // zbarimg puts the kind of code before its content. The bar code holds the bare 44 digits and
    // the QR code holds the address from infMDFeSupl.
    EXPECT_NE(std::find(codigos.begin(), codigos.end(), "CODE-128:" + ChaveDe(m)), codigos.end());
    EXPECT_NE(std::find(codigos.begin(), codigos.end(), "QR-Code:" + m.infMDFeSupl.qrCodMDFe),
              codigos.end());
}

// The query address whole above the header's line, and every phone with
// its mask by its digits.
TEST_F(DAMDFe, EnderecoDeConsultaEMascarasDeTelefone) {
    TMDFe m = Manifesto();
    m.emit.enderEmit.fone = "551133334444";
    const std::string t = Pdf(m);
    EXPECT_TRUE(Tem(t, "Consulte em: " + damdfe.EnderecoConsulta)) << t;
    EXPECT_TRUE(Tem(t, "+55(11)3333-4444")) << t;
    // The number of digits picks the mask. The last four follow the hyphen, and from ten digits on
    // an area code precedes the number; with twelve or thirteen a country code comes first. So
    // "551133334444" splits into 55, 11, 3333 and 4444. An empty number or one of zeros prints
    // nothing.
    const std::pair<const char*, const char*> casos[] = {{"33334444", "3333-4444"},
                                                         {"933334444", "93333-4444"},
                                                         {"1133334444", "(11)3333-4444"},
                                                         {"11933334444", "(11)93333-4444"},
                                                         {"551133334444", "+55(11)3333-4444"},
                                                         {"5511933334444", "+55(11)93333-4444"},
                                                         {"", ""},
                                                         {"000", ""}};
    for (const auto& [fone, esperado] : casos) EXPECT_EQ(FormatarFone(fone), esperado) << fone;
}

TEST_F(DAMDFe, NomeDoArquivoPelaSituacao) {
    struct Caso {
        bool cancelada;
        int cStat;
        const char* sufixo;
    };
    // Cancelada outranks the status code: 301 gives "-mdfeCancel.pdf" with the flag set and
    // "-mdfeDeneg.pdf" without it. Codes 100 and 132 get the plain name.
    for (const Caso c : {Caso{true, 301, "-mdfeCancel.pdf"}, Caso{false, 303, "-mdfeDeneg.pdf"},
                         Caso{false, 301, "-mdfeDeneg.pdf"}, Caso{false, 100, "-mdfe.pdf"},
                         Caso{false, 132, "-mdfe.pdf"}}) {
        TMDFe m = Manifesto();
        m.procMDFe.cStat = c.cStat;
        damdfe.Cancelada = c.cancelada;
        // NomeArquivoPDF works out the whole path from the model and the flag, with nothing
        // printed.
        EXPECT_EQ(damdfe.NomeArquivoPDF(m), damdfe.GetPathPDF() + ChaveDe(m) + c.sufixo);
    }
}

TEST_F(DAMDFe, MarcasPelaSituacao) {
    struct Caso {
        int cStat;
        bool cancelada, encerrado;
        dfe::TFdkTipoEmissao tpEmis;
        bool protocolo;
        std::vector<std::string> presentes, ausentes;
    };
    // The marks depend on several fields together. Code 0 prints the not-sent mark in place of the
    // test environment's, and 101 prints the cancelled mark even without the flag. Under
    // contingency the protocol decides: without a number the contingency mark and the issue time
    // appear, with one the number takes their place.
    const std::vector<Caso> casos = {
        {0,
         false,
         false,
         dfe::TFdkTipoEmissao::teNormal,
         true,
         {"MDF-E NÃO ENVIADO PARA SEFAZ"},
         {"AMBIENTE DE HOMOLOGAÇÃO"}},
        {100,
         false,
         true,
         dfe::TFdkTipoEmissao::teNormal,
         true,
         {"AMBIENTE DE HOMOLOGAÇÃO - SEM VALOR FISCAL", "MDF-e ENCERRADO"},
         {"CANCELADO"}},
        {101, false, false, dfe::TFdkTipoEmissao::teNormal, true, {"MDF-e CANCELADO"}, {}},
        // Cancelled mark replaced by the reason of any other code.
        {135,
         true,
         false,
         dfe::TFdkTipoEmissao::teNormal,
         true,
         {"Autorizado o uso do MDF-e"},
         {"MDF-e CANCELADO"}},
        {110, false, false, dfe::TFdkTipoEmissao::teNormal, true, {"MDF-e DENEGADO"}, {}},
        {100,
         false,
         false,
         dfe::TFdkTipoEmissao::teContingencia,
         false,
         {"EMISSÃO EM CONTINGÊNCIA", "05/03/2026 14:07)"},
         {"935260000000001"}},
        {100,
         false,
         false,
         dfe::TFdkTipoEmissao::teContingencia,
         true,
         {"935260000000001"},
         {"EMISSÃO EM CONTINGÊNCIA"}},
    };
    for (const auto& c : casos) {
        TMDFe m = Manifesto();
        m.procMDFe.cStat = c.cStat;
        m.Ide.tpEmis = c.tpEmis;
        // An empty nProt stands for a manifest that has no authorisation yet.
        if (!c.protocolo) m.procMDFe.nProt.clear();
        // Both flags are assigned in each round; otherwise the closed mark of the second row would
        // carry over to the later ones.
        damdfe.Cancelada = c.cancelada;
        damdfe.Encerrado = c.encerrado;
        const std::string t = Pdf(m);
        for (const auto& p : c.presentes) EXPECT_NE(t.find(p), std::string::npos) << c.cStat << p;
        for (const auto& a : c.ausentes) EXPECT_EQ(t.find(a), std::string::npos) << c.cStat << a;
    }
}

TEST_F(DAMDFe, CadaModalImprimeSeuBloco) {
    struct Caso {
        mdfe::TModalMDFe modal;
        const char* titulo;
        const char* bloco;  // empty: no block of its own
    };
    for (const Caso c : {Caso{mdfe::TModalMDFe::moAereo, "MODAL AÉREO DE CARGA", ""},
                         Caso{mdfe::TModalMDFe::moAquaviario, "MODAL AQUAVIÁRIO DE CARGA",
                              "Nome do Terminal de Carregamento"},
                         Caso{mdfe::TModalMDFe::moFerroviario, "MODAL FERROVIÁRIO DE CARGA", ""}}) {
        TMDFe m = Manifesto();
        m.Ide.modal = c.modal;
        // The waterway data is filled for all three modals, so the terminal appearing in just one
        // of them shows that the modal picks the block, not the presence of data.
        m.aquav.cEmbar = "EMB01";
        m.aquav.xEmbar = "NAVIO TOVRIN";
        auto& tc = m.aquav.infTermCarreg.New();
        tc.cTermCarreg = "T0001";
        tc.xTermCarreg = "TERMINAL SANTOS";
        const std::string t = Pdf(m);
        EXPECT_NE(t.find(c.titulo), std::string::npos) << c.titulo;
        // The driver's heading belongs to the road block, which none of these modals may print.
        EXPECT_EQ(t.find("Condutor"), std::string::npos) << c.titulo;
        // Only whether bloco is empty counts here: a text in it means that the terminal must
        // appear.
        EXPECT_EQ(t.find("TERMINAL SANTOS") != std::string::npos, *c.bloco != 0) << c.titulo;
    }
}

TEST_F(DAMDFe, MuitosDocumentosQuebramEmPaginasSobOCabecalho) {
    TMDFe m = Manifesto();
    auto& muns = m.infDoc.infMunDescarga;
    // Starts at 2 because the filled model already holds CT-e number 1, which makes 160 in all.
    for (int i = 2; i <= 160; ++i) muns.Items(0).infCTe.New().chCTe = mdfe::teste::Chave(57, i);
    auto& outro = muns.New();
    outro.cMunDescarga = 3106200;
    outro.xMunDescarga = "BELO HORIZONTE";
    for (int i = 1; i <= 60; ++i) outro.infNFe.New().chNFe = mdfe::teste::Chave(55, i);
    // Needed for the line that names the municipality above its documents, which is counted below.
    damdfe.ExibirMunicipioDescarregamento = true;
    damdfe.ImprimirDAMDFePDF(&m);
    const std::string arq = damdfe.ArquivoPDF();
    const int paginas = std::stoi(testes::CampoPDF(arq, "Pages"));
    ASSERT_GE(paginas, 2);
    const std::string tudo = testes::TextoPDF(arq);
    // Exactly once per key: a page break may neither lose a line nor print it again on the next
    // page.
    for (int i = 1; i <= 160; ++i)
        EXPECT_EQ(Ocorrencias(tudo, dfe::FormatarChaveAcesso(mdfe::teste::Chave(57, i))), 1u) << i;
    EXPECT_EQ(Ocorrencias(tudo, "Município de Descarregamento: BELO HORIZONTE"), 1u);
    for (int p = 1; p <= paginas; ++p) {
        const std::string t = testes::TextoPDF(arq, p);
        EXPECT_NE(t.find("DAMDFE"), std::string::npos) << p;
        EXPECT_NE(t.find("Relação dos Documentos Fiscais Eletrônicos"), std::string::npos) << p;
        // Page and total carry a leading zero, so page 2 of 3 reads "02/03". The fixed "0" fits a
        // print of up to nine pages.
        const std::string folha = "0" + std::to_string(p) + "/0" + std::to_string(paginas);
        EXPECT_NE(t.find(folha), std::string::npos) << p;
        // The first page alone carries the modal blocks and the observations.
        EXPECT_EQ(t.find("Condutor") != std::string::npos, p == 1) << p;
        EXPECT_EQ(t.find("Observação") != std::string::npos, p == 1) << p;
    }
    // Without the document list neither the title nor the list prints.
    damdfe.ImprimeDadosExtras = {TDadosExtrasMDFe::deValorTotal};
    // Same manifest and same printer: the set of extras alone removes the list.
    const std::string sem = Pdf(m);
    EXPECT_EQ(sem.find("Relação dos Documentos"), std::string::npos);
    EXPECT_EQ(sem.find(dfe::FormatarChaveAcesso(mdfe::teste::Chave(57, 1))), std::string::npos);
}

TEST_F(DAMDFe, TextoDoQrVazioOcultaAImagem) {
    TMDFe m = Manifesto();
    // Two blanks instead of an empty string: text without visible content counts as empty too.
    m.infMDFeSupl.qrCodMDFe = "  ";
    const auto codigos = Codigos(TfrlDAMDFeRLRetrato::Preparar(damdfe, m));
    EXPECT_TRUE(std::none_of(codigos.begin(), codigos.end(),
                             [](const std::string& c) { return c.rfind("QR-Code:", 0) == 0; }));
}

// Adds one event to the component's list, together with the authority's answer, and returns a
// reference to the entry in that list. The key goes into both the request and the answer.
mdfe::TInfEventoCollectionItem& Evento(mdfe::TFdkMDFe& c, TFdkTipoEvento tipo,
                                       const std::string& chave) {
    auto& e = c.EventoMDFe().Evento.New();
    auto& i = e.InfEvento;
    i.tpAmb = dfe::TFdkTipoAmbiente::taHomologacao;
    i.CNPJCPF = mdfe::teste::kCNPJ;
    i.cOrgao = 35;
    i.chMDFe = chave;
    i.dhEvento = platform::EncodeDateTime(2026, 3, 6, 10, 0, 0);
    i.tpEvento = tipo;
    i.nSeqEvento = 1;
    i.detEvento.nProt = "935260000000001";
    // Closing date, state and municipality serve the closing event and xJust the cancellation. One
    // helper fills them all, and the event type decides which of them are printed.
    i.detEvento.dtEnc = platform::EncodeDate(2026, 3, 6);
    i.detEvento.cUF = 33;
    i.detEvento.cMun = 3304557;
    // The "&" is here to check that it prints as itself and not as an XML escape.
    i.detEvento.xJust = "Carga devolvida & refeita";
    auto& r = e.RetInfEvento;
    r.cStat = 135;
    r.xMotivo = "Evento registrado e vinculado a MDF-e";
    r.chMDFe = chave;
    r.nSeqEvento = 1;
    r.nProt = "935260000000002";
    r.dhRegEvento = platform::EncodeDateTime(2026, 3, 6, 10, 0, 5);
    return e;
}

TEST_F(DAMDFe, EventoDeEncerramentoEmHomologacao) {
    // The manifest is loaded before the event is printed because the issuer's block takes its data
    // from there. The next test leaves it out and expects no such block.
    mdfe.Manifestos().Add().MDFe = Manifesto();
    const std::string chave = ChaveDe(mdfe.Manifestos().Items(0).MDFe);
    // The event uses the key of the loaded manifest, as the two belong together.
    Evento(mdfe, TFdkTipoEvento::teEncerramento, chave);
    damdfe.ImprimirEVENTOPDF();
    // The event type sets the ending of the file name, here "-mdfeEncer.pdf" after the key.
    EXPECT_EQ(fs::path(damdfe.ArquivoPDF()).filename(), chave + "-mdfeEncer.pdf");
    const std::string t = TextoLayout(damdfe.ArquivoPDF());
    for (const char* parte :
         {"ENCERRAMENTO", "Não possui valor fiscal, simples representação do Encerramento",
          "HOMOLOGAÇÃO - SEM VALOR FISCAL", "AMBIENTE DE HOMOLOGAÇÃO - SEM VALOR FISCAL",
          "Protocolo do MDFe Encerrado: 935260000000001", "Data do Encerramento       : 06/03/2026",
          "Código da UF               : 33", "Código do Município        : 3304557",
          "135 - Evento registrado", "935260000000002 06/03/2026 10:00:05", "EMITENTE",
          "TOVRIN TRANSPORTES LTDA", "Transmitido por Tovrin -"})
        EXPECT_TRUE(Tem(t, parte)) << parte;
    EXPECT_EQ(t.find("TOMADOR"), std::string::npos);
    EXPECT_EQ(t.find("CORREÇÃO"), std::string::npos);
    // The layout is prepared directly here, with the event and its manifest passed in;
    // ImprimirEVENTOPDF finds both in the component.
    const auto codigos = Codigos(TfrmMDFeDAEventoRLRetrato::Preparar(
        damdfe, mdfe.EventoMDFe().Evento.Items(0), &mdfe.Manifestos().Items(0).MDFe));
    // The event's bar code is interleaved 2 of 5, not the CODE-128 of the manifest. That code
    // stores digits in pairs, which suits the even length of 44.
    EXPECT_NE(std::find(codigos.begin(), codigos.end(), "I2/5:" + chave), codigos.end());
}

TEST_F(DAMDFe, TitulosEDescricoesDoEventoPorTipo) {
    struct Caso {
        TFdkTipoEvento tipo;
        const char* linha1;
        const char* descricao;  // empty: no description memo
    };
    const std::string chave = ChaveDe(Manifesto());
    for (const Caso c : {Caso{TFdkTipoEvento::teCancelamento, "CANCELAMENTO",
                              "Motivo do Cancelamento     : Carga devolvida & refeita"},
                         Caso{TFdkTipoEvento::teAlteracaoPagtoServMDFe,
                              "CANCELAMENTO DO PAGAMENTO DA OPERAÇÃO DE TRANSPORTE",
                              "Protocolo de Alteração do MDFe Pago: 935260000000001"},
                         Caso{TFdkTipoEvento::teEncerramentoFisco, "CANCELAMENTO", ""}}) {
        // The component is shared by the rounds, so the previous event has to go, or it would
        // still be in the list that gets printed.
        mdfe.EventoMDFe().Evento.Clear();
        Evento(mdfe, c.tipo, chave);
        // No manifest loaded: the document and issuer blocks stay out.
        damdfe.ImprimirEVENTOPDF();
        const std::string t = TextoLayout(damdfe.ArquivoPDF());
        EXPECT_NE(t.find(c.linha1), std::string::npos) << c.linha1;
        EXPECT_EQ(t.find("EMITENTE"), std::string::npos) << c.linha1;
        // An empty descricao turns the check around: the memo's text must be missing.
        if (*c.descricao) {
            EXPECT_TRUE(Tem(t, c.descricao)) << c.descricao;
        } else {
            // The closing-by-the-authority event prints the test message but no memo.
            EXPECT_NE(t.find("AMBIENTE DE HOMOLOGAÇÃO"), std::string::npos);
            EXPECT_EQ(t.find("Protocolo do MDFe"), std::string::npos);
        }
    }
}

// A manifest and its event sent by e-mail: each XML with its PDF, read back
// by Python's MIME parser and pdftotext.
TEST_F(DAMDFe, ManifestoEEventoPorEmailComXmlEPdf) {
    // The port is asked from the running server, so the test does not depend on a fixed one.
    testes::ServidorSmtpTeste smtp;
    platform::mail::TFdkMail mail;
    mail.Host = "127.0.0.1";
    mail.Port = smtp.Porta();
    mail.From = "mdfe@emitente.com.br";
    mdfe::TManifesto& item = mdfe.Manifestos().Add();
    item.MDFe = Manifesto();
    item.GerarXML();  // the writer puts the key it computes into the model
    // Read after GerarXML, since the Id may change there and the attachments are named by the
    // final key.
    const std::string chave = ChaveDe(item.MDFe);
    // Without a mail component the send throws before anything goes out; the count of two messages
    // further down confirms it.
    EXPECT_THROW(item.EnviarEmail("destino@cliente.com.br", "MDF-e"), mdfe::EFdkMDFeException);
    mdfe.MAIL = &mail;
    item.EnviarEmail("destino@cliente.com.br", "MDF-e", "<p>Segue o manifesto</p>");
    Evento(mdfe, TFdkTipoEvento::teEncerramento, chave);
    mdfe.EnviarEmailEvento("destino@cliente.com.br", "Encerramento", "<p>Segue o evento</p>");
    // mail is local and is destroyed before the fixture's component, so the pointer is taken back
    // first.
    mdfe.MAIL = nullptr;

    // Each send returns once the server took the message.
    const auto msgs = smtp.Mensagens();
    // Stops the test before msgs[0] and msgs[1] are read.
    ASSERT_EQ(msgs.size(), 2u);
    const auto manifesto = testes::SepararPartes(msgs[0]);
    EXPECT_NE(manifesto.Anexo(chave + "-mdfe.xml").find("<infMDFe"), std::string::npos);
    const std::string pdf = pasta.Caminho() + "/anexo.pdf";
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // when pdftotext opens it.
    std::ofstream(pdf, std::ios::binary) << manifesto.Anexo(chave + "-mdfe.pdf");
    EXPECT_TRUE(Tem(testes::TextoPDF(pdf), dfe::FormatarChaveAcesso(chave)));

    const auto evento = testes::SepararPartes(msgs[1]);
    // The attachment's name joins the event type 110112, the key and the sequence number in two
    // digits, so sequence 1 gives "01".
    EXPECT_NE(evento.Anexo("110112" + chave + "01-procEventoMDFe.xml").find("<eventoMDFe"),
              std::string::npos);
    // Reuses the manifest's file name; truncating keeps the rest of a longer first PDF from
    // remaining behind the new one.
    std::ofstream(pdf, std::ios::binary | std::ios::trunc)
        << evento.Anexo("110112" + chave + "01-procEventoMDFe.pdf");
    EXPECT_TRUE(Tem(TextoLayout(pdf), "ENCERRAMENTO"));
    // After both sends the component has to be back in its idle state, ready for the next
    // operation.
    EXPECT_EQ(mdfe.Status(), mdfe::TStatusFdkMDFe::stMDFeIdle);
}

TEST(DAMDFeComponente, OperacoesAbstratasLigacaoEStreams) {
    // The base class can be created but does no printing itself: the operation throws a
    // runtime_error whose text is the operation's name.
    TFdkMDFeDAMDFeClass base;
    EXPECT_EQ(base.CaractereQuebraDeLinha(), "|");
    EXPECT_EQ(base.GetSeparadorPathPDF("/x/"), "/x/");
    try {
        base.ImprimirEVENTOPDF();
        // Reached only if nothing was thrown. Without it the test would pass when the call simply
        // returned.
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "ImprimirEVENTOPDF");
    }
    mdfe::TFdkMDFe c;
    TFdkMDFeDAMDFeRL d;
    // The link works both ways: setting the component on the printer also registers the printer as
    // the component's DAMDFE.
    d.SetFdkMDFe(&c);
    EXPECT_EQ(c.DAMDFE(), &d);
    EXPECT_EQ(d.GetSeparadorPathPDF("/x/"), "/x/");  // no manifest loaded
    // Once linked, the printer takes the line break character from the component's settings, where
    // the unlinked base answered "|".
    c.Configuracoes().WebServices().QuebradeLinha = ";";
    EXPECT_EQ(d.CaractereQuebraDeLinha(), ";");
    // With no manifest passed and none loaded there is nothing to print, which is reported as an
    // exception.
    EXPECT_THROW(d.ImprimirDAMDFePDF(nullptr, nullptr), mdfe::EFdkMDFeException);
    std::string pdf;
    TMDFe m = Manifesto();
    // This overload puts the PDF into the string; the "%PDF" signature at position 0 shows that it
    // holds the file's contents and not a path.
    d.ImprimirDAMDFePDF(&pdf, &m);
    EXPECT_EQ(pdf.rfind("%PDF", 0), 0u);
    // Unlinking clears the component's side as well, so it keeps no pointer to a printer that may
    // be gone.
    d.SetFdkMDFe(nullptr);
    EXPECT_EQ(c.DAMDFE(), nullptr);
}

}  // namespace
}  // namespace printouts

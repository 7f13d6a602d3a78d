// The printouts over the public samples, read by the NF-e reader.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "dfe/campo_util.h"
#include "nfe/issuing/reader/nfe_xml_reader.h"
#include "nfe/printouts/danfe/fdk_nfe_danfe_rl.h"
#include "nfe/printouts/danfe/frl_danfe_rl_retrato.h"
#include "nfe/printouts/danfe/nota_exemplo_teste.h"
#include "nfe/printouts/nfce/fdk_nfe_danfce_bandas.h"
#include "tests/support/ferramentas_pdf.h"
#include "tests/support/processo.h"

namespace nfe {
namespace {

// Built from the source folder fixed at compile time, so the tests find the samples from whatever
// directory they are run in.
std::string Amostra(const std::string& nome) {
    return std::string(TOVRIN_SOURCE_DIR) + "/tests/data/nfe/" + nome;
}

TNFe Ler(const std::string& nome) {
    TNFe n;
    TNFeXmlReader r(&n);
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value. A failed load is therefore reported, and the test goes on with whatever the note
    // holds.
    EXPECT_TRUE(r.CarregarArquivo(Amostra(nome))) << nome;
    // The reader was given the note's address, so this fills `n` directly.
    r.LerXml();
    return n;
}

// Without blanks and hyphens: a description may wrap inside a word, where the
// text engine adds a hyphen.
std::string SemBrancos(const std::string& t) {
    std::string r;
    for (char c : t)
        if (c != ' ' && c != '-' && c != '\n' && c != '\r' && c != '\f' && c != '\t') r += c;
    return r;
}

std::vector<std::string> Codigos(const std::string& pdf, const std::string& pasta) {
    const std::string base = pasta + "/pagina";
    // Only page 1 is rendered. With -singlefile pdftoppm adds no page number to the name, so the
    // image is exactly pagina.png; each call writes over the previous one.
    testes::SaidaComando(
        {"pdftoppm", "-r", "200", "-png", "-f", "1", "-l", "1", "-singlefile", pdf, base});
    return testes::CodigosImagem(base + ".png");
}

class DanfeAmostrasTest : public ::testing::Test {
  protected:
    void SetUp() override {
        pasta_ = testes::PastaTemporaria();
        // The last argument replaces a value the environment may already hold; TearDown then
        // removes the variable instead of restoring that value.
        setenv("TOVRIN_HOME", pasta_.c_str(), 1);
        // Runs before every test of the fixture, but only the first call in the process registers
        // anything.
        printouts::RegistrarLayoutsDANFE();
    }
    void TearDown() override { unsetenv("TOVRIN_HOME"); }
    std::string pasta_;
};

// Prints each sample in both orientations and reads the PDF back three ways: its page size, its
// text, and the bar codes found in an image of the first page.
TEST_F(DanfeAmostrasTest, RetratoEPaisagemDasAmostrasNFe) {
    using dfe::TFdkTipoImpressao;
    for (const auto tipo : {TFdkTipoImpressao::tiRetrato, TFdkTipoImpressao::tiPaisagem})
        for (const char* nome : {"nfe_layout4_com_prot.xml", "nfe_layout4.xml", "golden_nfe.xml"}) {
            SCOPED_TRACE(nome);
            const TNFe n = Ler(nome);
            printouts::TFdkNFeDANFeRL d;
            d.SetPathPDF(pasta_ + "/pdf");
            d.SetTipoDANFE(tipo);
            d.ImprimirDANFEPDF(&n);
            // The sizes are in points at 0.75 per pixel: 794 x 1123 px gives 595.5 x 842.25, and
            // landscape swaps the two.
            EXPECT_NE(testes::CampoPDF(d.ArquivoPDF(), "Page size")
                          .find(tipo == TFdkTipoImpressao::tiPaisagem ? "842.25 x 595.5"
                                                                      : "595.5 x 842.25"),
                      std::string::npos)
                << testes::CampoPDF(d.ArquivoPDF(), "Page size");
            const std::string t = testes::TextoNormalizado(testes::TextoPDF(d.ArquivoPDF()));
            const std::string chave = dfe::campo::Digitos(n.infNFe.ID);
            std::string grupos;
            // Rebuilds the key as printed, without using the formatter under test: 44 digits
            // become eleven groups of four, with a blank before each group but the first.
            for (size_t i = 0; i < chave.size(); i += 4)
                grupos += (i ? " " : "") + chave.substr(i, 4);
            // The names get the same normalisation as the page's text; otherwise a difference in
            // spacing alone could fail the search.
            for (const std::string& s : {grupos, testes::TextoNormalizado(n.Emit.xNome),
                                         testes::TextoNormalizado(n.Dest.xNome),
                                         printouts::TextoMoeda(n.Total.ICMSTot.vNF),
                                         printouts::TextoMoeda(n.Total.ICMSTot.vProd)})
                EXPECT_NE(t.find(s), std::string::npos) << s;
            // Blanks and hyphens are taken out of both sides, so a description matches wherever it
            // was wrapped.
            for (int i = 0; i < n.Det.Count(); ++i)
                EXPECT_NE(SemBrancos(t).find(SemBrancos(n.Det[i].Prod.xProd)), std::string::npos)
                    << n.Det[i].Prod.xProd;
            const bool homologacao = n.Ide.tpAmb == dfe::TFdkTipoAmbiente::taHomologacao;
            // In portrait a document never sent says so in place of the environment's mark.
            const bool naoEnviada = tipo == TFdkTipoImpressao::tiRetrato && n.procNFe.cStat <= 0 &&
                                    (n.Ide.tpEmis == dfe::TFdkTipoEmissao::teNormal ||
                                     n.Ide.tpEmis == dfe::TFdkTipoEmissao::teSCAN);
            // Comparing two booleans checks both directions: the mark must be there when expected
            // and absent in the other cases.
            EXPECT_EQ(
                t.find("AMBIENTE DE HOMOLOGAÇÃO - NF-E SEM VALOR FISCAL") != std::string::npos,
                homologacao && !naoEnviada);
            EXPECT_EQ(
                t.find("NF-e NÃO PROTOCOLADA NA SEFAZ - SEM VALOR FISCAL") != std::string::npos,
                naoEnviada);
            // A document never sent shows its status word; in portrait it takes
            // the key's bar code's place, in landscape it sits below it.
            const bool status = t.find("NF-E NÃO ENVIADA PARA SEFAZ") != std::string::npos;
            // Depends on cStat alone. An unsent note in another emission type thus shows this
            // status word in portrait, but not the unprotocolled mark checked above.
            EXPECT_EQ(status, n.procNFe.cStat <= 0);
            const auto codigos = Codigos(d.ArquivoPDF(), pasta_);
            // The only case without the key's bar code is an unsent note in portrait. The decoder
            // puts the code's type before its data, hence the prefix.
            EXPECT_EQ(
                std::find(codigos.begin(), codigos.end(), "CODE-128:" + chave) != codigos.end(),
                !status || tipo == TFdkTipoImpressao::tiPaisagem)
                << ::testing::PrintToString(codigos);
        }
}

// Prints each receipt sample on a wide and a narrow roll, then checks the key or status, the
// total, the number, the descriptions and the QR code.
TEST_F(DanfeAmostrasTest, CupomDasAmostrasNFCe) {
    for (const char* nome : {"nfce_com_qrcode.xml", "golden_nfce.xml"}) {
        SCOPED_TRACE(nome);
        const TNFe n = Ler(nome);
        // Stops here because the QR code check at the end would have nothing to compare with.
        ASSERT_FALSE(n.infNFeSupl.qrCode.empty());
        for (int largura : {302, 180}) {
            printouts::TFdkNFeDANFCeBandas d;
            d.SetPathPDF(pasta_ + "/pdf");
            d.LarguraBobina = largura;
            // True for 302 and false for 180, so the loop covers both positions of the QR code.
            d.ImprimeQRCodeLateral = largura > 200;
            d.MargemEsquerda = d.MargemDireita = 2;
            d.ImprimirDANFEPDF(&n);
            const std::string t = testes::TextoNormalizado(testes::TextoPDF(d.ArquivoPDF()));
            const std::string chave = dfe::campo::Digitos(n.infNFe.ID);
            std::string grupos;
            for (size_t i = 0; i < chave.size(); i += 4)
                grupos += (i ? " " : "") + chave.substr(i, 4);
            // A document never sent shows that in place of its key.
            const bool naoEnviada =
                n.Ide.tpEmis == dfe::TFdkTipoEmissao::teNormal && n.procNFe.cStat == 0;
            // The receipt's number is padded to nine digits: 1234 is looked for as "NFC-e nº
            // 000001234".
            for (const std::string& s :
                 {naoEnviada ? std::string("NFC-E NÃO ENVIADA PARA SEFAZ") : grupos,
                  printouts::TextoMoeda(n.Total.ICMSTot.vNF),
                  "NFC-e nº " + dfe::campo::PreencherZeros(std::to_string(n.Ide.nNF), 9)})
                EXPECT_NE(t.find(s), std::string::npos) << s << " " << largura;
            for (int i = 0; i < n.Det.Count(); ++i)
                EXPECT_NE(SemBrancos(t).find(SemBrancos(n.Det[i].Prod.xProd)), std::string::npos)
                    << n.Det[i].Prod.xProd;
            // Checked in one direction only: a production sample is not tested for the absence of
            // this mark.
            if (n.Ide.tpAmb == dfe::TFdkTipoAmbiente::taHomologacao) {
                EXPECT_NE(t.find("EMITIDA EM AMBIENTE DE HOMOLOGAÇÃO"), std::string::npos);
            }
            const auto codigos = Codigos(d.ArquivoPDF(), pasta_);
            // The whole decoded text must equal the trimmed QR code field, so a code cut short or
            // altered fails even if it can still be read.
            EXPECT_NE(std::find(codigos.begin(), codigos.end(),
                                "QR-Code:" + dfe::campo::Trim(n.infNFeSupl.qrCode)),
                      codigos.end())
                << ::testing::PrintToString(codigos) << " " << largura;
        }
    }
}

// The documents the DANFE benchmark times, with the settings it prints them
// with, draw the very pixels they drew before the report engine was made
// faster: the PDFs kept in tests/data/nfe/paginas come from that engine, and
// both are rasterised here by the same poppler.
TEST_F(DanfeAmostrasTest, DocumentosDoBenchmarkSaoDesenhadosComoAntes) {
    using dfe::TFdkTipoImpressao;
    const TNFe nfe = Ler("nfe_layout4_com_prot.xml");
    // The totals stay those of the one sample; only the items grow to 41, which lengthens the
    // table.
    const TNFe itens = printouts::teste::ComItensRepetidos(nfe, 41);
    struct Caso {
        const char* referencia;
        // Points to a note local to this test, which outlives the loop.
        const TNFe* nota;
        TFdkTipoImpressao tipo;
    };
    const TNFe nfce = Ler("nfce_com_qrcode.xml");
    for (const Caso& c :
         {Caso{"danfe_uma_pagina.pdf", &nfe, TFdkTipoImpressao::tiRetrato},
          Caso{"danfe_41_itens.pdf", &itens, TFdkTipoImpressao::tiRetrato},
          Caso{"danfe_41_itens_paisagem.pdf", &itens, TFdkTipoImpressao::tiPaisagem},
          Caso{"nfce.pdf", &nfce, TFdkTipoImpressao::tiNFCe}}) {
        SCOPED_TRACE(c.referencia);
        std::string pdf;
        // The type picks the component as well as the layout: the receipt has a class of its own,
        // and the other cases share one and differ in orientation.
        if (c.tipo == TFdkTipoImpressao::tiNFCe) {
            printouts::TFdkNFeDANFCeBandas d;
            d.SetPathPDF(pasta_ + "/pdf");
            d.ImprimeQRCodeLateral = true;
            d.SetImprimeEmUmaLinha(true);
            d.ImprimirDANFEPDF(c.nota);
            pdf = d.ArquivoPDF();
        } else {
            printouts::TFdkNFeDANFeRL d;
            d.SetPathPDF(pasta_ + "/pdf");
            d.SetTipoDANFE(c.tipo);
            d.ImprimirDANFEPDF(c.nota);
            pdf = d.ArquivoPDF();
        }
        const std::string referencia = Amostra(std::string("paginas/") + c.referencia);
        const std::string paginas = testes::CampoPDF(referencia, "Pages");
        // The loop below counts pages by the reference, so a different number has to stop the test
        // before a page is asked for that the new PDF lacks.
        ASSERT_EQ(testes::CampoPDF(pdf, "Pages"), paginas);
        for (int p = 1; p <= std::stoi(paginas); ++p) {
            const auto antes = testes::PaginaEmCinza(referencia, pasta_, p, 100);
            const auto agora = testes::PaginaEmCinza(pdf, pasta_, p, 100);
            // The sizes must agree before the pixels are compared, because one index runs through
            // both images up to the length of the reference.
            ASSERT_EQ(agora.largura, antes.largura) << p;
            ASSERT_EQ(agora.altura, antes.altura) << p;
            // Counts the differing pixels instead of stopping at the first, so a failure shows how
            // much of the page changed. The tolerance is zero.
            size_t diferentes = 0;
            for (size_t i = 0; i < antes.pixels.size(); ++i)
                diferentes += antes.pixels[i] != agora.pixels[i];
            EXPECT_EQ(diferentes, 0u) << "página " << p;
        }
    }
}

}  // namespace
}  // namespace nfe

/*
 * Exercises the zip, naming and PDF helpers on real files below the fixture's folder. The archive
 * tests write small files, add them and read the zip back through libzip, independently of the
 * code under test. The PDF tests build a minimal document by hand, point CaminhoGhostscript at a
 * working or failing program and compare the file before and after. The run with the real tools is
 * skipped where they are not installed.
 */
#include "service/core/arquivos_doc.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "service/core/pasta_teste.h"

namespace service {
namespace {

namespace fs = std::filesystem;

// Reads the bytes unchanged, so that comparisons are exact; a file that cannot be opened gives an
// empty string.
std::string ler(const std::string& caminho) {
    std::ifstream f(caminho, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

void escrever(const std::string& caminho, const std::string& texto) {
    fs::create_directories(fs::path(caminho).parent_path());
    // The temporary stream is closed at the end of the statement, so the content is in the file
    // before the caller goes on.
    std::ofstream(caminho, std::ios::binary) << texto;
}

// Entries of an archive with their contents and compression methods.
struct EntradaZip {
    std::string nome;
    std::string conteudo;
    int metodo;
};

std::vector<EntradaZip> lerZip(const std::string& caminho) {
    int erro = 0;
    zip_t* z = zip_open(caminho.c_str(), ZIP_RDONLY, &erro);
    // Throwing ends the test with the path in its message, instead of going on with a null
    // archive.
    if (!z) throw std::runtime_error("zip inválido: " + caminho);
    std::vector<EntradaZip> r;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(z, i, 0, &st);
        // st.size is the uncompressed size, which is also what zip_fread delivers, so the buffer
        // fits the whole entry.
        std::string dados(st.size, '\0');
        zip_file_t* f = zip_fopen_index(z, i, 0);
        zip_fread(f, dados.data(), st.size);
        zip_fclose(f);
        // st.name belongs to the archive; it is copied into a std::string here, before zip_close
        // frees it.
        r.push_back({st.name, dados, st.comp_method});
    }
    zip_close(z);
    return r;
}

class ArquivosDoc : public teste::PastaAplicacao {
  protected:
    // The month folder comes last because the archive takes its name from it: 202501/ holds
    // 202501.zip.
    std::string mes() const { return pasta + "XMLs/11222333000181/NFE/202501/"; }
};

TEST_F(ArquivosDoc, ZipDoMesGuardaCadaArquivoUmaVez) {
    const std::string xml = mes() + "Autorizados/chave-nfe.xml";
    escrever(xml, "<nfeProc>conteúdo</nfeProc>");
    AdicionarArquivoaoZip(xml, TTipoArquivo::taXML);
    // The second call must leave the archive alone: with the longer-named folder below, two
    // entries are expected, not three.
    AdicionarArquivoaoZip(xml, TTipoArquivo::taXML);
    // The folder name has 23 characters, two of them taking two bytes in UTF-8. A cut at 22 bytes
    // would end in "Se" instead of the expected "Sefa".
    const std::string longo = mes() + "Consulta Situação Sefaz/outra-nfe.xml";
    escrever(longo, "<x/>");
    AdicionarArquivoaoZip(longo, TTipoArquivo::taXML);

    auto entradas = lerZip(mes() + "202501.zip");
    ASSERT_EQ(entradas.size(), 2u);
    EXPECT_EQ(entradas[0].nome, "Autorizados/chave-nfe.xml");
    EXPECT_EQ(entradas[0].conteudo, "<nfeProc>conteúdo</nfeProc>");
    EXPECT_EQ(entradas[0].metodo, ZIP_CM_DEFLATE);
    EXPECT_EQ(entradas[1].nome, "Consulta Situação Sefa/outra-nfe.xml");  // 22 characters
    EXPECT_EQ(entradas[1].conteudo, "<x/>");
}

TEST_F(ArquivosDoc, ZipDanificadoEhRecriado) {
    escrever(mes() + "202501.zip", "isto não é um zip");
    const std::string pdf = mes() + "Cancelados/chave-nfeCancel.pdf";
    escrever(pdf, "%PDF-1.4 falso");
    AdicionarArquivoaoZip(pdf, TTipoArquivo::taPDF);
    auto entradas = lerZip(mes() + "202501.zip");
    ASSERT_EQ(entradas.size(), 1u);
    EXPECT_EQ(entradas[0].nome, "Cancelados/chave-nfeCancel.pdf");
}

TEST_F(ArquivosDoc, OutraFalhaDeAberturaChegaAoChamador) {
    // Unlike a damaged archive, this must not be replaced: the error has to come through and the
    // folder has to stay.
    fs::create_directories(mes() + "202501.zip");  // a folder where the archive should be
    const std::string xml = mes() + "Autorizados/chave-nfe.xml";
    escrever(xml, "<a/>");
    EXPECT_THROW(AdicionarArquivoaoZip(xml, TTipoArquivo::taXML), std::runtime_error);
    EXPECT_TRUE(fs::is_directory(mes() + "202501.zip"));
    // The lock was released: another archive can still be written.
    const std::string outro = pasta + "XMLs/11222333000181/NFE/202502/Autorizados/b-nfe.xml";
    escrever(outro, "<b/>");
    AdicionarArquivoaoZip(outro, TTipoArquivo::taXML);
    EXPECT_EQ(lerZip(pasta + "XMLs/11222333000181/NFE/202502/202502.zip").size(), 1u);
}

TEST(NomePadrao, ChaveTipoESituacao) {
    const std::string k = "35250111222333000181550010000000011000000019";
    using T = TTipoDocumentoFiscal;
    using S = TSituacaoSefaz;
    EXPECT_EQ(GeraNomeXmlPadrao(k, "", T::tdfNfce, S::tssCancelado), k + "-nfceCancel.xml");
    EXPECT_EQ(GeraNomeXmlPadrao(k, "", T::tdfNfe, S::tssAutorizado), k + "-nfe.xml");
    EXPECT_EQ(GeraNomeXmlPadrao(k, "2", T::tdfNfe, S::tssCorrigido), k + "-2-nfeCorr.xml");
    EXPECT_EQ(GeraNomePDFPadrao(k, "", T::tdfNfe, S::tssDenegadoDest), k + "-nfeDeneg.pdf");
    EXPECT_EQ(GeraNomeXmlPadrao(k, "", T::tdfMDFe, S::tssEncerrado), k + "-mdfeEncer.xml");
    EXPECT_EQ(GeraNomeXmlPadrao(k, "", T::tdfNfe, S::tssInutilizado), k + "-nfeInut.xml");
    // tssAutorizadoOff has no suffix of its own and falls to the empty default, like
    // tssAutorizado.
    EXPECT_EQ(GeraNomePDFPadrao(k, "", T::tdfSat, S::tssAutorizadoOff), k + "-sat.pdf");
}

// A one-page PDF whose Arial is not embedded (the standard 14 fonts stay so anyway).
std::string pdfSemFonteEmbutida() {
    std::vector<std::string> objetos = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length 36 >>\nstream\nBT /F1 12 Tf 20 50 Td (Tovrin) Tj ET\nendstream",
        "<< /Type /Font /Subtype /TrueType /BaseFont /Arial >>",
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> posicoes;
    for (std::size_t i = 0; i < objetos.size(); ++i) {
        // The offset is taken before the object is appended: object 1 starts at byte 9, right
        // after the header line.
        posicoes.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objetos[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    // Six entries: the free entry 0 and the five objects above. The table and /Size must change
    // with the number of objects.
    pdf += "xref\n0 6\n0000000000 65535 f \n";
    for (auto p : posicoes) {
        char linha[32];
        // An xref entry is exactly 20 bytes, including the space before the newline; object 1
        // gives "0000000009 00000 n ".
        std::snprintf(linha, sizeof linha, "%010zu 00000 n \n", p);
        pdf += linha;
    }
    pdf += "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// Runs the command through the shell and returns its standard output, or an empty string when it
// cannot be started.
std::string saidaDe(const std::string& comando) {
    std::string r;
    if (FILE* p = popen(comando.c_str(), "r")) {
        char buf[512];
        while (std::size_t n = fread(buf, 1, sizeof buf, p)) r.append(buf, n);
        pclose(p);
    }
    return r;
}

class PDFComFonte : public ArquivosDoc {
  protected:
    void SetUp() override {
        ArquivosDoc::SetUp();
        // The program path is a global, so TearDown restores it; otherwise a fake program set by
        // one test would stay for the next.
        gsOriginal = CaminhoGhostscript;
        pdf = pasta + "PDFs/nota-nfe.pdf";
        escrever(pdf, pdfSemFonteEmbutida());
    }
    void TearDown() override {
        CaminhoGhostscript = gsOriginal;
        ArquivosDoc::TearDown();
    }
    std::string gsOriginal;
    std::string pdf;
};

TEST_F(PDFComFonte, ForaDaNuvemNadaMuda) {
    GerarPDFcomFonteAgregada(pdf);
    EXPECT_EQ(ler(pdf), pdfSemFonteEmbutida());
    EXPECT_FALSE(fs::exists(pasta + "PDFs/_nota-nfe.pdf"));
}

TEST_F(PDFComFonte, InterpretadorAusenteOuComFalhaDeixaOPDFComoEstava) {
    ConfiguraTipoTovrin(TTipoTovrin::ttvServer);
    // Two ways to fail: the first program does not exist, the second runs and exits with 1. The
    // second pass works on the PDF that the first one put back.
    for (const char* programa : {"/nao/existe/gs", "/bin/false"}) {
        CaminhoGhostscript = programa;
        GerarPDFcomFonteAgregada(pdf);
        EXPECT_EQ(ler(pdf), pdfSemFonteEmbutida()) << programa;
        EXPECT_FALSE(fs::exists(pasta + "PDFs/_nota-nfe.pdf")) << programa;
    }
}

TEST_F(PDFComFonte, PDFAusenteNaoFalha) {
    ConfiguraTipoTovrin(TTipoTovrin::ttvServer);
    const std::string ausente = pasta + "PDFs/nao-existe.pdf";
    // The first rename fails, so the function returns before Ghostscript is started and no file
    // appears under either name.
    EXPECT_NO_THROW(GerarPDFcomFonteAgregada(ausente));
    EXPECT_FALSE(fs::exists(ausente));
    EXPECT_FALSE(fs::exists(pasta + "PDFs/_nao-existe.pdf"));
}

// The "emb" column of every font that pdffonts lists.
std::vector<std::string> fontesEmbutidas(const std::string& pdf) {
    const std::string saida = saidaDe("/usr/bin/pdffonts '" + pdf + "'");
    std::vector<std::string> colunas;
    const std::size_t cabecalho = saida.find("emb");
    if (cabecalho == std::string::npos) return colunas;
    // Position of "emb" within its own line. With the header on the first line rfind gives npos,
    // and the unsigned arithmetic wraps round to cabecalho itself.
    const std::size_t coluna = cabecalho - saida.rfind('\n', cabecalho) - 1;
    // Rows start after the line of dashes. Without that line both searches give npos and the loop
    // does not run.
    std::size_t linha = saida.find('\n', saida.find("---"));
    while (linha != std::string::npos && linha + 1 < saida.size()) {
        const std::size_t fim = saida.find('\n', linha + 1);
        const std::string texto = saida.substr(linha + 1, fim - linha - 1);
        // Three characters are taken, so a font that is not embedded reads "no " with a trailing
        // space, as the test below expects.
        if (texto.size() > coluna + 3) colunas.push_back(texto.substr(coluna, 3));
        linha = fim;
    }
    return colunas;
}

TEST_F(PDFComFonte, NaNuvemAsFontesSaoEmbutidas) {
    if (!fs::exists(CaminhoGhostscript) || !fs::exists("/usr/bin/pdffonts"))
        GTEST_SKIP() << "gs ou pdffonts ausente";
    ConfiguraTipoTovrin(TTipoTovrin::ttvServerTestes);
    // Checks the starting point: without it, a sample whose font was already embedded would pass
    // the final check too.
    ASSERT_EQ(fontesEmbutidas(pdf), std::vector<std::string>{"no "});
    GerarPDFcomFonteAgregada(pdf);
    EXPECT_FALSE(fs::exists(pasta + "PDFs/_nota-nfe.pdf"));
    EXPECT_EQ(fontesEmbutidas(pdf), std::vector<std::string>{"yes"});
}

}  // namespace
}  // namespace service

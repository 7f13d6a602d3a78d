#include "service/core/arquivos_doc.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zip.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "dfe/dfe_ssl.h"
#include "platform/http/servidor_teste.h"
#include "service/core/pasta_teste.h"

namespace service {
namespace {

namespace fs = std::filesystem;

std::string ler(const std::string& caminho) {
    std::ifstream f(caminho, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

void escrever(const std::string& caminho, const std::string& texto) {
    fs::create_directories(fs::path(caminho).parent_path());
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
    if (!z) throw std::runtime_error("zip inválido: " + caminho);
    std::vector<EntradaZip> r;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(z, i, 0, &st);
        std::string dados(st.size, '\0');
        zip_file_t* f = zip_fopen_index(z, i, 0);
        zip_fread(f, dados.data(), st.size);
        zip_fclose(f);
        r.push_back({st.name, dados, st.comp_method});
    }
    zip_close(z);
    return r;
}

class ArquivosDoc : public teste::PastaAplicacao {
  protected:
    std::string mes() const { return pasta + "XMLs/11222333000181/NFE/202501/"; }
};

TEST_F(ArquivosDoc, ZipDoMesGuardaCadaArquivoUmaVez) {
    const std::string xml = mes() + "Autorizados/chave-nfe.xml";
    escrever(xml, "<nfeProc>conteúdo</nfeProc>");
    AdicionarArquivoaoZip(xml, TTipoArquivo::taXML);
    AdicionarArquivoaoZip(xml, TTipoArquivo::taXML);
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

// Time moves only when someone sleeps, so the test measures the waits
// exactly, whatever the scheduler does, and never waits a real second.
class RelogioVirtual : public platform::Relogio {
  public:
    std::chrono::system_clock::time_point Agora() const override {
        return inicio_ + std::chrono::milliseconds(decorrido.load());
    }
    std::chrono::steady_clock::time_point Monotonico() const override {
        return std::chrono::steady_clock::time_point{} +
               std::chrono::milliseconds(decorrido.load());
    }
    void Dormir(Duracao d) const override {
        ++dormidas;
        decorrido += d.count();
        std::this_thread::yield();
    }
    mutable std::atomic<long long> decorrido{0};
    mutable std::atomic<int> dormidas{0};

  private:
    const std::chrono::system_clock::time_point inicio_ = std::chrono::system_clock::now();
};

TEST_F(ArquivosDoc, EnviosDoMesmoEmitenteETipoDistamUmSegundo) {
    auto relogio = std::make_shared<RelogioVirtual>();
    platform::DefinirRelogio(relogio);
    const std::string cnpj = "11222333000181";
    auto enviar = [&] { AguardaTempoProxEnvio(cnpj, TTipoDocumentoFiscal::tdfNfe); };
    std::thread a(enviar), b(enviar);
    a.join();
    b.join();
    // The first went at once, the second a whole second later (polling every 100 ms).
    EXPECT_GE(relogio->decorrido.load(), 1000);
    EXPECT_LE(relogio->decorrido.load(), 1100);

    // Another emitter, or another type of the same one, goes at once.
    const long long antes = relogio->decorrido.load();
    AguardaTempoProxEnvio("99888777000166", TTipoDocumentoFiscal::tdfNfe);
    AguardaTempoProxEnvio(cnpj, TTipoDocumentoFiscal::tdfMDFe);
    AguardaTempoProxEnvio(cnpj, TTipoDocumentoFiscal::tdfNfce);
    EXPECT_EQ(relogio->decorrido.load(), antes);
    EXPECT_EQ(dmGerenciaFilas().cdsUltEnvio.size(), 4u);
    // A second after the last one, the same pair goes at once again.
    relogio->Dormir(std::chrono::milliseconds(1000));
    const int dormidas = relogio->dormidas.load();
    enviar();
    EXPECT_EQ(relogio->dormidas.load(), dormidas);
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
    EXPECT_EQ(GeraNomePDFPadrao(k, "", T::tdfSat, S::tssAutorizadoOff), k + "-sat.pdf");
}

TEST(CodigoSefaz, CodigoDoTextoDeExcecao) {
    struct Caso {
        const char* texto;
        int esperado;
    } casos[] = {
        {"Falha na comunicação.\r\nErro: 12002", 12002},
        {"  Falha.\r\nERRO:  12029 Timeout  ", 12029},
        {"Falha.\r\nERRO: abc", 7},
        {"Erro HTTP: 404 Not Found", 404},
        {"erro http: 403", 403},
        {"Rejeição: duplicidade", 7},
        {"", 7},
    };
    for (const auto& c : casos) EXPECT_EQ(getCodMsgSefaz(c.texto, 7), c.esperado) << c.texto;
}

// A loopback listener that accepts and, per connection, reads the request
// and closes without a word (`fecha`) or never answers.
class Ouvinte {
  public:
    explicit Ouvinte(bool fecha) {
        if (fecha)
            th_ = std::thread([this] {
                const int c = ::accept(s_.Fd(), nullptr, nullptr);
                if (c < 0) return;
                char b[4096];
                (void)::recv(c, b, sizeof b, 0);
                ::close(c);
            });
    }
    ~Ouvinte() {
        s_.Fechar();
        if (th_.joinable()) th_.join();
    }
    std::string Url() const { return s_.Url(); }

  private:
    platform::http::teste::SoqueteOuvinte s_;
    std::thread th_;
};

// The message a real post through the document transport fails with.
std::string falhaDoTransporte(const std::string& url) {
    dfe::TDFeSSL ssl;
    ssl.SetSSLHttpLib(dfe::TSSLHttpLib::httpOpenSSL);
    ssl.UseCertificateHTTP = false;
    ssl.TimeOut = 300;
    try {
        ssl.Enviar("<env/>", url, "acao");
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// The codes the retry and delay rules decide on reach them from the
// transport's own texts, and the texts read as one line each.
TEST(CodigoSefaz, CodigoDasFalhasReaisDoTransporte) {
    Ouvinte fecha(true), parado(false);
    const int livre = [] {
        Ouvinte o(false);
        return std::stoi(o.Url().substr(o.Url().rfind(':') + 1));
    }();
    struct Caso {
        std::string url;
        int esperado;
    } casos[] = {
        {"http://127.0.0.1:" + std::to_string(livre) + "/ws", 12029},
        {"https://nao-existe.invalid/ws", 12007},
        {fecha.Url(), 12030},
        {parado.Url(), 12002},
    };
    for (const auto& c : casos) {
        const std::string m = falhaDoTransporte(c.url);
        EXPECT_EQ(getCodMsgSefaz(m, 7), c.esperado) << m;
        EXPECT_EQ(m.find_first_of("\r\n"), std::string::npos) << m;
        EXPECT_NE(m.find("URL: " + c.url), std::string::npos) << m;
    }
    // The time-out the web services raise in place of the transport's text.
    EXPECT_EQ(getCodMsgSefaz("Connection Time Out - Erro Interno: 12002", 7), 12002);
    EXPECT_EQ(getCodMsgSefaz("Connection Time Out - Erro Interno: 10060", 7), 10060);
    // No code of its own: the caller's fallback (an HTTP 500 is not 403/404).
    EXPECT_EQ(getCodMsgSefaz("Erro Interno: 0 - Erro HTTP: 500 - URL: https://x/ws\r\n<html/>", 7),
              7);
}

TEST(TextosAuxiliares, ListaDataEDestinatarios) {
    EXPECT_TRUE(EstaNaLista("104", "/103/104/105/"));
    EXPECT_FALSE(EstaNaLista("10", "/103/104/105/"));
    EXPECT_TRUE(EstaNaLista("abc", "/X/ABC/"));
    EXPECT_EQ(FormatarDataXML(platform::EncodeDateTime(2025, 3, 5, 7, 8, 9)),
              "2025-03-05 07:08:09");

    struct Caso {
        const char* texto;
        std::vector<std::string> itens;
    } casos[] = {
        {"a@x.com;b@y.com", {"a@x.com", "b@y.com"}},
        {" a@x.com ; b@y.com ", {"a@x.com", "b@y.com"}},
        {"a@x.com b@y.com", {"a@x.com", "b@y.com"}},
        {"\"Fulano de Tal <f@x.com>\";b@y.com", {"Fulano de Tal <f@x.com>", "b@y.com"}},
        {"a@x.com;", {"a@x.com", ""}},
        {"a;;b", {"a", "", "b"}},
        {"", {}},
    };
    for (const auto& c : casos) EXPECT_EQ(GetDestinatariosEmail(c.texto), c.itens) << c.texto;
    EXPECT_TRUE(VerificaImpressoraTovrinExiste({"HP", "tovrin"}));
    EXPECT_FALSE(VerificaImpressoraTovrinExiste({"HP", "TOVRIN 2"}));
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
        posicoes.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objetos[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 6\n0000000000 65535 f \n";
    for (auto p : posicoes) {
        char linha[32];
        std::snprintf(linha, sizeof linha, "%010zu 00000 n \n", p);
        pdf += linha;
    }
    pdf += "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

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
    const std::size_t coluna = cabecalho - saida.rfind('\n', cabecalho) - 1;
    std::size_t linha = saida.find('\n', saida.find("---"));
    while (linha != std::string::npos && linha + 1 < saida.size()) {
        const std::size_t fim = saida.find('\n', linha + 1);
        const std::string texto = saida.substr(linha + 1, fim - linha - 1);
        if (texto.size() > coluna + 3) colunas.push_back(texto.substr(coluna, 3));
        linha = fim;
    }
    return colunas;
}

TEST_F(PDFComFonte, NaNuvemAsFontesSaoEmbutidas) {
    if (!fs::exists(CaminhoGhostscript) || !fs::exists("/usr/bin/pdffonts"))
        GTEST_SKIP() << "gs ou pdffonts ausente";
    ConfiguraTipoTovrin(TTipoTovrin::ttvServerTestes);
    ASSERT_EQ(fontesEmbutidas(pdf), std::vector<std::string>{"no "});
    GerarPDFcomFonteAgregada(pdf);
    EXPECT_FALSE(fs::exists(pasta + "PDFs/_nota-nfe.pdf"));
    EXPECT_EQ(fontesEmbutidas(pdf), std::vector<std::string>{"yes"});
}

}  // namespace
}  // namespace service

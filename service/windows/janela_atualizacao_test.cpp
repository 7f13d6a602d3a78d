/*
 * Exercises the update check at three levels: version comparison, signature verification of a file
 * on disk, and the whole window run against an HTTPS server on loopback. The window tests share a
 * fixture whose server answers from strings that the test body fills in before it calls Executar.
 * The result is then judged by the return value, the messages, the download count and the files
 * left behind. The installer served is a small shell script that writes its arguments to a marker
 * file, so the marker shows whether it ran. A mutex guards what the handlers share with the test,
 * because they run on the server's threads.
 */
#include "service/windows/janela_atualizacao.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/http/servidor_teste.h"
#include "tests/support/processo.h"

namespace service {
namespace {

namespace fs = std::filesystem;
namespace ht = platform::http::teste;

// Creates the application once per process and does nothing if one already exists, since Qt allows
// a single instance. The platform variable must be set before the constructor reads it, so the
// tests need no display. argc and argv are static because QApplication keeps referring to them for
// its whole life.
void garantirQApplication() {
    if (QCoreApplication::instance()) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char nome[] = "tovrin_service_test";
    static char* argv[] = {nome, nullptr};
    static QApplication app(argc, argv);
}

// Reads the file in binary so that line ends arrive unchanged. A file that cannot be opened gives
// an empty string, which then fails the comparison in the caller.
std::string lerArquivo(const std::string& caminho) {
    std::ifstream f(caminho, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Writes the public half of the key to a memory BIO. The text is copied with its explicit length,
// because the BIO's buffer is not null-terminated and disappears when the BIO is freed on return.
std::string chavePublicaPem(EVP_PKEY* k) {
    std::unique_ptr<BIO, decltype(&BIO_free)> b(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_PUBKEY(b.get(), k);
    char* dados = nullptr;
    long n = BIO_get_mem_data(b.get(), &dados);
    return std::string(dados, static_cast<size_t>(n));
}

// Makes the detached signature that AssinaturaValida expects, with SHA-256 as the digest.
// EVP_DigestSign is called twice: with a null buffer it reports the largest possible size, and the
// second call signs and stores the real size in n.
std::string assinar(EVP_PKEY* k, const std::string& dados) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    size_t n = 0;
    EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, k);
    EVP_DigestSign(ctx.get(), nullptr, &n, reinterpret_cast<const unsigned char*>(dados.data()),
                   dados.size());
    std::string sig(n, '\0');
    EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &n,
                   reinterpret_cast<const unsigned char*>(dados.data()), dados.size());
    // An EC signature can be shorter than the reported maximum, so the unused tail is cut off;
    // left in place, those zero bytes would become part of the signature.
    sig.resize(n);
    return sig;
}

TEST(JanelaAtualizacao, ComparacaoDeVersoes) {
    struct Caso {
        const char* oferecida;
        const char* atual;
        bool maisNova;
    } casos[] = {
        {"1.2.24.99", "1.2.24.100", false},  // as numbers, not as texts
        {"1.2.24.100", "1.2.24.99", true},
        {"1.2.24.100", "1.2.24.100", false},
        {"1.2.25.0", "1.2.24.100", true},
        {"1.10.0.0", "1.9.9.9", true},
        {"2", "1.99.99.99", true},
        {"1.2.24.100.1", "1.2.24.100", true},
        {"1.2.24", "1.2.24.0", false},
        {" 1.2.25.0\r\n", "1.2.24.100", true},
        {"01.02.25.00", "1.2.24.100", true},
        {"", "1.2.24.100", false},
        {"1.2.x.0", "1.2.24.100", false},
        {"1..2", "1.0.0.0", false},
        {"1.2.25.0", "", false},
        {"99999999999999999999.0", "1.0", false},
    };
    for (const auto& c : casos)
        EXPECT_EQ(VersaoMaisNova(c.oferecida, c.atual), c.maisNova)
            << c.oferecida << " x " << c.atual;
}

// Starts from one valid combination of file, signature and key, then spoils one element at a time,
// so that each refusal has a single cause.
TEST(JanelaAtualizacao, VerificacaoDaAssinatura) {
    const std::string pasta = testes::PastaTemporaria();
    const std::string arquivo = pasta + "/instalador";
    const std::string conteudo(100000, 'i');
    ht::GravarArquivo(arquivo, conteudo);
    ht::Chave chave = ht::NovaChave(), outra = ht::NovaChave();
    const std::string pem = chavePublicaPem(chave.get());
    const std::string sig = assinar(chave.get(), conteudo);

    EXPECT_TRUE(AssinaturaValida(arquivo, sig, pem));
    // A genuine signature by the right key, but over content that is one byte longer than the
    // file.
    EXPECT_FALSE(AssinaturaValida(arquivo, assinar(chave.get(), conteudo + "x"), pem));
    EXPECT_FALSE(AssinaturaValida(arquivo, assinar(outra.get(), conteudo), pem));
    EXPECT_FALSE(AssinaturaValida(arquivo, sig, chavePublicaPem(outra.get())));
    EXPECT_FALSE(AssinaturaValida(arquivo, "", pem));
    EXPECT_FALSE(AssinaturaValida(arquivo, sig, ""));
    EXPECT_FALSE(AssinaturaValida(arquivo, sig,
                                  "-----BEGIN PUBLIC KEY-----\nlixo\n-----END PUBLIC KEY-----\n"));
    EXPECT_FALSE(AssinaturaValida(pasta + "/nao_existe", sig, pem));
    // Dropping the first byte and appending another keeps the size at 100000, so this change can
    // be noticed only through the content.
    ht::GravarArquivo(arquivo, conteudo.substr(1) + "j");
    EXPECT_FALSE(AssinaturaValida(arquivo, sig, pem));

    // The setting accepts the PEM text itself or a path. Text given directly comes back without
    // its final newline, hence size minus 1, whereas text read from a file is returned unchanged.
    setenv("TOVRIN_CHAVE_ATUALIZACAO", pem.c_str(), 1);
    EXPECT_EQ(ConfigAtualizacao().chavePublica, pem.substr(0, pem.size() - 1));  // trimmed
    ht::GravarArquivo(pasta + "/chave.pem", pem);
    setenv("TOVRIN_CHAVE_ATUALIZACAO", (pasta + "/chave.pem").c_str(), 1);
    EXPECT_EQ(ConfigAtualizacao().chavePublica, pem);
    // Removing the variable checks the unset case and also keeps the key from leaking into later
    // tests of the same process.
    unsetenv("TOVRIN_CHAVE_ATUALIZACAO");
    EXPECT_EQ(ConfigAtualizacao().chavePublica, "");
    EXPECT_THROW(IniciarInstalador(pasta + "/nao_existe", {}), std::runtime_error);
    fs::remove_all(pasta);
}

// The provider's update endpoint and installer host on loopback.
class Atualizacao : public ::testing::Test {
  protected:
    // Prepares a fresh folder, the installer script, the routes and a configuration that accepts
    // the test server's certificate. TOVRIN_HOME is set before any window is built, so downloads
    // land under this folder.
    void SetUp() override {
        garantirQApplication();
        pasta = testes::PastaTemporaria();
        setenv("TOVRIN_HOME", pasta.c_str(), 1);
        marca = pasta + "/instalado";
        // The script prints its arguments one per line into the marker file, which reveals both
        // that it ran and what it was given.
        instalador = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + marca + "'\n";
        ca = pasta + "/ca.pem";
        ht::GravarArquivo(ca, pki.CaPem());
        srv.Rotas().Get("/update", [this](const httplib::Request&, httplib::Response& r) {
            std::lock_guard lk(m);
            r.set_content(documento, "application/xml");
        });
        srv.Rotas().Get("/inst/Update", [this](const httplib::Request&, httplib::Response& r) {
            std::lock_guard lk(m);
            // Counts requests for the installer body only; the signature has its own route and
            // leaves the counter alone.
            ++downloads;
            r.set_content(instalador, "application/octet-stream");
        });
        srv.Rotas().Get("/inst/Update.sig", [this](const httplib::Request&, httplib::Response& r) {
            std::lock_guard lk(m);
            // An empty signature string stands for a server that publishes none, answered with
            // 404.
            if (assinatura.empty())
                r.status = 404;
            else
                r.set_content(assinatura, "application/octet-stream");
        });
        srv.Rotas().Get("/cortado", [this](const httplib::Request&, httplib::Response& r) {
            {
                std::lock_guard lk(m);
                ++downloads;
            }
            // Announces 50000 bytes, sends 5 and returns false, which makes the server drop the
            // connection in the middle of the body.
            r.set_content_provider(50000, "application/octet-stream",
                                   [](size_t, size_t, httplib::DataSink& sink) {
                                       sink.write("parte", 5);
                                       return false;
                                   });
        });
        srv.Iniciar();
        config.api.urlBase = srv.Url();
        config.api.arquivoCA = ca;
        config.chavePublica = chavePublicaPem(chave.get());
    }
    void TearDown() override {
        unsetenv("TOVRIN_HOME");
        fs::remove_all(pasta);
    }

    std::string atualizacoes(const std::string& offline, const std::string& urlOffline) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<update>\n"
               "  <OFFLINE>" +
               offline + "</OFFLINE>\n  <offline_url>" + urlOffline +
               "</offline_url>\n"
               "  <cloud_producao>1.0.0.1</cloud_producao>\n"
               "  <cloud_producao_url>" +
               srv.Url("/inst/Update") +
               "</cloud_producao_url>\n"
               "  <cloud_staging>9.0.0.0</cloud_staging>\n"
               "  <cloud_staging_url>" +
               srv.Url("/inst/Update") + "</cloud_staging_url>\n</update>\n";
    }

    // Must stay declared before srv, which is built from it; members are initialised in
    // declaration order.
    ht::PkiTeste pki;
    ht::ServidorHttpsTeste srv{pki};
    ht::Chave chave = ht::NovaChave();
    // Held by the handlers and by the table test while they touch documento, instalador,
    // assinatura or downloads.
    std::mutex m;
    std::string documento, instalador, assinatura;
    int downloads = 0;
    std::string pasta, marca, ca;
    ConfiguracaoAtualizacao config;
};

// Runs the window once per case. The last three columns are the expected results: whether an
// installer starts, how many installer downloads happen and whether the user sees a message. The
// staging and production cases put a misleading value in OFFLINE ("0" and "9.9"), so they pass
// only if the mode picks the right element.
TEST_F(Atualizacao, VerificacaoDownloadEAssinatura) {
    enum class Sig { valida, invalida, ausente };
    struct Caso {
        const char* nome;
        TTipoTovrin modo;
        std::string oferecida;
        std::string caminho;
        Sig sig;
        bool instala;
        int downloads;
        bool mensagem;
    } casos[] = {
        {"mais antiga como número", TTipoTovrin::ttvOffline, "1.2.24.99", "/inst/Update",
         Sig::valida, false, 0, false},
        {"igual", TTipoTovrin::ttvOffline, "1.2.24.100", "/inst/Update", Sig::valida, false, 0,
         false},
        {"nova e assinada", TTipoTovrin::ttvOffline, "1.2.25.0", "/inst/Update", Sig::valida, true,
         1, false},
        {"assinatura inválida", TTipoTovrin::ttvOffline, "1.2.25.0", "/inst/Update", Sig::invalida,
         false, 1, false},
        {"sem assinatura", TTipoTovrin::ttvOffline, "1.2.25.0", "/inst/Update", Sig::ausente, false,
         1, false},
        {"download interrompido", TTipoTovrin::ttvOffline, "1.2.25.0", "/cortado", Sig::valida,
         false, 1, false},
        {"instalador inexistente", TTipoTovrin::ttvOffline, "1.2.25.0", "/nao_existe", Sig::valida,
         false, 0, true},
        {"staging lê cloud_staging", TTipoTovrin::ttvClientStaging, "0", "", Sig::valida, true, 1,
         false},
        {"produção lê cloud_producao", TTipoTovrin::ttvClientProducao, "9.9", "", Sig::valida,
         false, 0, false},
        {"servidor não procura", TTipoTovrin::ttvServer, "9.9", "/inst/Update", Sig::valida, false,
         0, false},
    };
    for (const auto& c : casos) {
        // Removes what the previous case left, otherwise an old marker or download would be taken
        // for this case's result.
        fs::remove(marca);
        fs::remove_all(pasta + "/Updates");
        {
            std::lock_guard lk(m);
            documento = atualizacoes(c.oferecida, c.caminho.empty() ? "" : srv.Url(c.caminho));
            // The invalid signature is well formed and made with the right key, but covers the
            // script plus one space, so it fails on content and not on format.
            assinatura = c.sig == Sig::valida     ? assinar(chave.get(), instalador)
                         : c.sig == Sig::invalida ? assinar(chave.get(), instalador + " ")
                                                  : "";
            downloads = 0;
        }
        TtelaVerificaUpdates tela(nullptr, config);
        tela.versaoAtual = "1.2.24.100";
        tela.modo = c.modo;
        // A zero interval lets the check begin as soon as the event loop runs, without the usual
        // wait.
        tela.tmrUpdate()->setInterval(0);
        std::vector<std::string> mensagens;
        tela.mostrarMensagem = [&](const std::string& t) { mensagens.push_back(t); };
        ASSERT_TRUE(tela.ggProgress()->isHidden()) << c.nome;

        const bool terminar = tela.Executar();

        EXPECT_EQ(terminar, c.instala) << c.nome;
        EXPECT_FALSE(tela.Janela()->isVisible()) << c.nome;
        EXPECT_EQ(downloads, c.downloads) << c.nome;
        EXPECT_EQ(!mensagens.empty(), c.mensagem) << c.nome;
        if (c.mensagem) {
            // rfind with position 0 can match only at the start, so this tests the prefix and
            // leaves the rest of the message free.
            EXPECT_EQ(mensagens[0].rfind("Erro ao baixar a atualização: ", 0), 0u) << mensagens[0];
        }
        const std::string baixado = pasta + "/Updates/Update.exe";
        // The signature file must be gone in every case, while the installer itself stays only
        // when it was started.
        EXPECT_FALSE(fs::exists(baixado + ".sig")) << c.nome;
        if (c.instala) {
            int status = -1;
            // The installer runs on its own, so the marker may not exist yet when Executar
            // returns. Waiting for the process ensures the script has finished before the marker
            // is read, and also reaps the child.
            ASSERT_EQ(waitpid(tela.PidInstalador(), &status, 0), tela.PidInstalador()) << c.nome;
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.nome;
            EXPECT_EQ(lerArquivo(marca), "/VERYSILENT\n") << c.nome;
            EXPECT_EQ(tela.lbVerificaUpdate()->text().toStdString(), "Nova Atualização Encontrada");
            EXPECT_FALSE(tela.ggProgress()->isHidden());
            // The bar's maximum is the installer's size in bytes.
            EXPECT_EQ(tela.ggProgress()->maximum(), static_cast<int>(instalador.size()));
        } else {
            EXPECT_FALSE(fs::exists(marca)) << c.nome;
            EXPECT_FALSE(fs::exists(baixado)) << c.nome;
        }
    }
}

TEST_F(Atualizacao, FalhasDaConsultaSeguemAInicializacao) {
    documento = atualizacoes("9.0.0.0", srv.Url("/inst/Update"));
    assinatura = assinar(chave.get(), instalador);
    struct Caso {
        const char* nome;
        std::string urlBase;
        std::string ca;
    } casos[] = {
        {"servidor não confiável", srv.Url(), ""},
        {"servidor fora do ar", "https://127.0.0.1:1", ca},
        {"endereço sem https", "http://127.0.0.1:" + std::to_string(srv.Porta()), ca},
        {"resposta de erro", srv.Url("/nao_existe"), ca},
    };
    for (const auto& c : casos) {
        ConfiguracaoAtualizacao cfg = config;
        cfg.api.urlBase = c.urlBase;
        cfg.api.arquivoCA = c.ca;
        TtelaVerificaUpdates tela(nullptr, cfg);
        tela.versaoAtual = "1.0.0.0";
        tela.modo = TTipoTovrin::ttvOffline;
        tela.tmrUpdate()->setInterval(0);
        std::vector<std::string> mensagens;
        tela.mostrarMensagem = [&](const std::string& t) { mensagens.push_back(t); };
        EXPECT_FALSE(tela.Executar()) << c.nome;
        EXPECT_FALSE(tela.Janela()->isVisible()) << c.nome;
        // Unlike a failed installer download, a failed query is not reported to the user.
        EXPECT_TRUE(mensagens.empty()) << c.nome;
        // The counter is not reset between cases, so this also covers the cases before it.
        EXPECT_EQ(downloads, 0) << c.nome;
    }
}

}  // namespace
}  // namespace service

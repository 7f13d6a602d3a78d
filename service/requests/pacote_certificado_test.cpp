/*
 * Tests the certificate package from cipher to download, with files in a temporary folder and an
 * HTTPS server on loopback. The fixture sets the application folder and the passphrase through
 * environment variables; this must happen before a package is built, since pacote encrypts with
 * the production encriptar. The first two tests cover the round trip of a text and the reading of
 * good and bad files. The others use ApiProvedorFalsa to check the requests made, the key handed
 * over and the file left on disk.
 */
#include "service/requests/pacote_certificado.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "platform/http/servidor_teste.h"
#include "tests/support/processo.h"

namespace service {
namespace {

namespace fs = std::filesystem;
namespace ht = platform::http::teste;

// Its 43 characters exceed the 32 bytes of an AES-256 key; hashing the passphrase makes that
// length usable.
const char* const Senha43 = "Pacote-de-teste/43-caracteres-imprimiveis!!";

std::string lerArquivo(const std::string& caminho) {
    std::ifstream f(caminho, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// TDateTime counts days, so 1 gives tomorrow and -1 yesterday. Working from the current day keeps
// the expiry cases valid whenever the tests run.
std::string dia(int deslocamento) {
    return platform::FormatDateTime("yyyy-mm-dd", platform::DateOf(platform::Now()) + deslocamento);
}

// The package as the provider publishes it: one enciphered line.
std::string pacote(const std::string& pfx, const std::string& val, const std::string& senha) {
    nlohmann::json j = {{"cert", ""}, {"val", val}, {"senha", senha}};
    std::string b64(4 * ((pfx.size() + 2) / 3) + 1, '\0');
    b64.resize(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()),
                               reinterpret_cast<const unsigned char*>(pfx.data()),
                               static_cast<int>(pfx.size())));
    j["cert"] = b64;
    // The closing CR LF is dropped again by lerPrimeiraLinha.
    return encriptar(j.dump()) + "\r\n";
}

class PacoteCertificado : public ::testing::Test {
  protected:
    void SetUp() override {
        pasta = testes::PastaTemporaria();
        setenv("TOVRIN_HOME", pasta.c_str(), 1);
        setenv("TOVRIN_SENHA_PACOTE_CERT", Senha43, 1);
    }
    void TearDown() override {
        // The environment belongs to the whole process, so values left here would reach later
        // tests. SetUp sets the passphrase afresh, which lets a test change it.
        unsetenv("TOVRIN_HOME");
        unsetenv("TOVRIN_SENHA_PACOTE_CERT");
        fs::remove_all(pasta);
    }
    std::string pasta;
};

TEST_F(PacoteCertificado, CifraIdaEVolta) {
    const std::string texto = "{\"cert\":\"QUJD\",\"val\":\"2030-01-31\",\"senha\":\"ç\"}";
    const std::string cifrado = encriptar(texto);
    EXPECT_EQ(cifrado.find_first_of("\r\n"), std::string::npos);
    EXPECT_NE(cifrado, encriptar(texto));  // a fresh IV each time
    EXPECT_EQ(decriptar(cifrado), texto);
    EXPECT_THROW(decriptar("não é base64"), ErroPacoteCertificado);
    // The 47-byte text gives 64 bytes with the IV, or 88 characters. Cutting 8 leaves 80 valid
    // characters, or 60 bytes, so the failure comes from 60 % 16 = 12 and not from the Base64.
    EXPECT_THROW(decriptar(cifrado.substr(0, cifrado.size() - 8)), ErroPacoteCertificado);
    setenv("TOVRIN_SENHA_PACOTE_CERT", "outra senha", 1);
    EXPECT_THROW(decriptar(cifrado), ErroPacoteCertificado);
    unsetenv("TOVRIN_SENHA_PACOTE_CERT");
    // Without a passphrase both directions stop in chaveCifra, before looking at the text.
    EXPECT_THROW(decriptar(cifrado), ErroPacoteCertificado);
    EXPECT_THROW(encriptar(texto), ErroPacoteCertificado);
}

TEST_F(PacoteCertificado, LeituraDoArquivo) {
    const std::string arquivo = CaminhoPacoteCertificado();
    EXPECT_EQ(fs::path(arquivo).lexically_normal(),
              (fs::path(pasta) / "SIGN.tvr").lexically_normal());
    TDadosCert cert;
    EXPECT_THROW(LerArquivoCertIni(cert), ErroPacoteCertificado);  // no file

    // The explicit length keeps the zero byte, where a plain literal would end after two bytes.
    // The blank ends the \xff escape; the b would otherwise count as another hex digit.
    const std::string pfx("\x30\x82\x00\xff binário", 13);
    ht::GravarArquivo(arquivo, pacote(pfx, "2031-07-09", "s3nh@"));
    LerArquivoCertIni(cert);
    EXPECT_EQ(cert.chavePrivada, pfx);
    EXPECT_EQ(cert.senha, "s3nh@");
    EXPECT_EQ(cert.dataValidade, platform::EncodeDate(2031, 7, 9));

    // Members on their own lines: CR LF becomes the separator.
    ht::GravarArquivo(
        arquivo,
        encriptar("{\"cert\":\"QUJD\"\r\n\"val\":\"2031-07-10T00:00\"\r\n\"senha\":\"x\"}"));
    LerArquivoCertIni(cert);
    EXPECT_EQ(cert.chavePrivada, "ABC");
    EXPECT_EQ(cert.dataValidade, platform::EncodeDate(2031, 7, 10));

    struct Caso {
        const char* nome;
        // The lines fail at different stages: clear JSON is not Base64, the empty line is too
        // short for an IV, "2031-7-9" has 8 characters instead of 10, and month 13 passes the
        // digit check but not TryEncodeDate. The "*" certificate fails last, after its date was
        // accepted.
        std::string linha;
    } ruins[] = {
        {"texto claro", "{\"cert\":\"QUJD\",\"val\":\"2031-07-09\",\"senha\":\"x\"}"},
        {"não é objeto", encriptar("[1,2]")},
        {"sem senha", encriptar("{\"cert\":\"QUJD\",\"val\":\"2031-07-09\"}")},
        {"membro não texto", encriptar("{\"cert\":\"QUJD\",\"val\":20310709,\"senha\":\"x\"}")},
        {"data curta", encriptar("{\"cert\":\"QUJD\",\"val\":\"2031-7-9\",\"senha\":\"x\"}")},
        {"mês 13", encriptar("{\"cert\":\"QUJD\",\"val\":\"2031-13-01\",\"senha\":\"x\"}")},
        {"dia com letra", encriptar("{\"cert\":\"QUJD\",\"val\":\"2031-01-0a\",\"senha\":\"x\"}")},
        {"certificado fora de Base64",
         encriptar("{\"cert\":\"*\",\"val\":\"2031-01-01\",\"senha\":\"x\"}")},
        {"vazio", ""},
    };
    for (const auto& c : ruins) {
        ht::GravarArquivo(arquivo, c.linha);
        TDadosCert intacto;
        // A marker value shows whether a failed read has already written to the structure.
        intacto.senha = "antes";
        try {
            LerArquivoCertIni(intacto);
            ADD_FAILURE() << c.nome << ": lido sem erro";
        } catch (const ErroPacoteCertificado& e) {
            // x" ends the password member in the JSON, so finding it would mean that the message
            // quotes the decrypted text.
            EXPECT_EQ(std::string(e.what()).find("x\""), std::string::npos)
                << c.nome << ": " << e.what();
        }
        EXPECT_EQ(intacto.senha, "antes") << c.nome;
    }
}

// The provider's API on loopback: answers /DOWNLOADCERTSIGN with the package
// a case chooses, or with 500 when there is none.
class ApiProvedorFalsa {
  public:
    // pki_ is declared before srv_ and therefore built first, as srv_ takes it here.
    ApiProvedorFalsa() : srv_(pki_) {
        srv_.Rotas().Get("/DOWNLOADCERTSIGN",
                         [this](const httplib::Request& q, httplib::Response& r) {
                             // The lock covers `ultimos`, which Cabecalho also reads; `pedidos` is
                             // atomic because the tests read it without the lock.
                             std::lock_guard lk(m_);
                             ++pedidos;
                             ultimos = q.headers;
                             if (resposta) {
                                 r.set_content(*resposta, "application/octet-stream");
                             } else {
                                 r.status = 500;
                             }
                         });
        srv_.Iniciar();
        ca_ = testes::PastaTemporaria() + "/ca.pem";
        ht::GravarArquivo(ca_, pki_.CaPem());
    }
    // The CA file has a temporary folder of its own, so the parent folder can go whole.
    ~ApiProvedorFalsa() { fs::remove_all(fs::path(ca_).parent_path()); }
    ConfiguracaoApiProvedor Config() const {
        return {srv_.Url("/"), "12345678000195", "0123456789abcdef0123456789abcdef", ca_};
    }
    std::string Cabecalho(const std::string& nome) {
        std::lock_guard lk(m_);
        auto it = ultimos.find(nome);
        return it == ultimos.end() ? "<ausente>" : it->second;
    }

    std::optional<std::string> resposta;
    std::atomic<int> pedidos{0};

  private:
    ht::PkiTeste pki_;
    ht::ServidorHttpsTeste srv_;
    std::mutex m_;
    httplib::Headers ultimos;
    std::string ca_;
};

TEST_F(PacoteCertificado, EstadosDoPacote) {
    ApiProvedorFalsa api;
    const std::string arquivo = CaminhoPacoteCertificado();
    const std::string pfxArquivo = "PFX do arquivo", pfxNovo = "PFX baixado";
    enum class Chave { nenhuma, doArquivo, baixada };
    // The dates test the borders around today: dia(1) on disk is used with no request, dia(0) on
    // disk asks for a new package, dia(0) from the server is still accepted and dia(-1) is
    // refused. An unreadable file raises before the download, hence 0 requests and no key although
    // the server has a good package.
    struct Caso {
        const char* nome;
        std::optional<std::string> arquivo;   // package on disk before the call
        std::optional<std::string> servidor;  // what the API serves (none: 500)
        Chave esperada;
        int downloads;
    } casos[] = {
        {"sem arquivo, baixa", std::nullopt, pacote(pfxNovo, dia(30), "nova"), Chave::baixada, 1},
        {"sem arquivo, download falha", std::nullopt, std::nullopt, Chave::nenhuma, 1},
        {"válido até amanhã", pacote(pfxArquivo, dia(1), "velha"), pacote(pfxNovo, dia(30), "nova"),
         Chave::doArquivo, 0},
        {"vence hoje, baixa de novo", pacote(pfxArquivo, dia(0), "velha"),
         pacote(pfxNovo, dia(30), "nova"), Chave::baixada, 1},
        {"vence hoje, download falha", pacote(pfxArquivo, dia(0), "velha"), std::nullopt,
         Chave::nenhuma, 1},
        {"baixado vence hoje", std::nullopt, pacote(pfxNovo, dia(0), "nova"), Chave::baixada, 1},
        {"venceu ontem, novo também vencido", pacote(pfxArquivo, dia(-1), "velha"),
         pacote(pfxNovo, dia(-1), "nova"), Chave::nenhuma, 1},
        {"arquivo ilegível", std::string("lixo\r\n"), pacote(pfxNovo, dia(30), "nova"),
         Chave::nenhuma, 0},
        {"baixado ilegível", std::nullopt, std::string("lixo"), Chave::nenhuma, 1},
    };
    for (const auto& c : casos) {
        // Removes what the previous case downloaded, which would otherwise count as this case's
        // file.
        fs::remove(arquivo);
        if (c.arquivo) ht::GravarArquivo(arquivo, *c.arquivo);
        api.resposta = c.servidor;
        api.pedidos = 0;
        TDadosCert cert;
        RetornaDadosCertTransm(cert, api.Config());
        EXPECT_EQ(api.pedidos, c.downloads) << c.nome;
        switch (c.esperada) {
            case Chave::nenhuma:
                EXPECT_EQ(cert.chavePrivada, "") << c.nome;
                EXPECT_EQ(cert.senha, "") << c.nome;
                break;
            case Chave::doArquivo:
                EXPECT_EQ(cert.chavePrivada, pfxArquivo) << c.nome;
                EXPECT_EQ(cert.senha, "velha") << c.nome;
                break;
            case Chave::baixada:
                EXPECT_EQ(cert.chavePrivada, pfxNovo) << c.nome;
                EXPECT_EQ(cert.senha, "nova") << c.nome;
                break;
        }
        // A failed download writes nothing; an unreadable package is never replaced.
        if (!c.servidor) {
            EXPECT_EQ(fs::exists(arquivo), c.arquivo.has_value()) << c.nome;
            if (c.arquivo) {
                EXPECT_EQ(lerArquivo(arquivo), *c.arquivo) << c.nome;
            }
        } else if (c.downloads) {
            // The reply is stored byte for byte, even when it is unreadable or already expired.
            EXPECT_EQ(lerArquivo(arquivo), *c.servidor) << c.nome;
        } else {
            EXPECT_EQ(lerArquivo(arquivo), *c.arquivo) << c.nome;
        }
    }

    // Without a package file every call tries again.
    fs::remove(arquivo);
    // With no answer set the server replies 500, so no file appears and the second call has to ask
    // again.
    api.resposta.reset();
    api.pedidos = 0;
    TDadosCert cert;
    RetornaDadosCertTransm(cert, api.Config());
    RetornaDadosCertTransm(cert, api.Config());
    EXPECT_EQ(api.pedidos, 2);

    // The download carries the client's headers.
    EXPECT_EQ(api.Cabecalho("client_cnpj"), "12345678000195");
    // Headers are recorded before the reply is chosen, so the failed requests above serve for this
    // check.
    EXPECT_EQ(api.Cabecalho("client_token"), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(api.Cabecalho("Accept"), AcceptApiProvedor);
    EXPECT_EQ(api.Cabecalho("User-Agent"), UserAgentApiProvedor);
}

TEST_F(PacoteCertificado, DownloadRecusaServidorNaoConfiavel) {
    ApiProvedorFalsa api;
    api.resposta = pacote("PFX", dia(30), "nova");
    ConfiguracaoApiProvedor cfg = api.Config();
    // Without the test CA the server's certificate cannot be verified. The client is called
    // directly because RetornaDadosCertTransm would swallow the exception.
    cfg.arquivoCA.clear();
    TClientHttp cliente(cfg);
    EXPECT_THROW(cliente.getArquivoCertificado(), platform::http::FalhaHttp);
    EXPECT_FALSE(fs::exists(CaminhoPacoteCertificado()));
    // Same server and package, now with the CA: success shows that its absence caused the refusal.
    TClientHttp confiavel(api.Config());
    confiavel.getArquivoCertificado();
    EXPECT_EQ(lerArquivo(CaminhoPacoteCertificado()), *api.resposta);
}

}  // namespace
}  // namespace service

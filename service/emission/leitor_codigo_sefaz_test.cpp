#include "service/emission/leitor_codigo_sefaz.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <exception>
#include <string>
#include <thread>

#include "dfe/dfe_ssl.h"
#include "platform/http/servidor_teste.h"

namespace service {
namespace {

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

}  // namespace
}  // namespace service

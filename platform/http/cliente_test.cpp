/*
 * Runs Executar and BaixarArquivo against real servers on loopback, chiefly over TLS with
 * certificates from a throw-away PKI. The fixture writes its CA to a PEM file in a folder of its
 * own and req() points requests at that file, so a trusted connection is the starting point and a
 * test varies what it checks from there. Routes are registered before Iniciar and URLs are built
 * after it, because the port is known only then. Expected failures arrive as FalhaHttp and are
 * mostly told apart by Tipo(). One server is written on raw sockets, since it must read a request
 * and close without answering.
 */
#include "platform/http/cliente.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/http/servidor_teste.h"

namespace platform::http {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes exact for comparison. A file that cannot be opened reads as "", so
// compare with non-empty content to prove that it exists.
std::string lerArquivo(const std::string& caminho) {
    std::ifstream f(caminho, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

class ClienteHttps : public ::testing::Test {
  protected:
    // Clears the CA variable first, so a value from the developer's environment or an earlier test
    // cannot change which servers are trusted.
    void SetUp() override {
        unsetenv("TOVRIN_ARQUIVO_CA");
        // Process id plus test name keeps test processes running in parallel out of each other's
        // folders.
        pasta = fs::temp_directory_path() /
                ("cliente_http_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that died before TearDown may have left a folder of the same name.
        fs::remove_all(pasta);
        fs::create_directories(pasta);
        arquivoCA = (pasta / "ca.pem").string();
        teste::GravarArquivo(arquivoCA, pki.CaPem());
    }
    void TearDown() override { fs::remove_all(pasta); }

    // A request that trusts the fixture's CA, with timeouts below the defaults so that a stuck
    // exchange fails the test within about 20 seconds.
    Requisicao req(const std::string& url) {
        Requisicao r;
        r.url = url;
        r.arquivoCA = arquivoCA;
        r.tempoConexao = std::chrono::seconds(5);
        r.tempoTotal = std::chrono::seconds(20);
        return r;
    }

    // GoogleTest builds a new fixture object for each test, so keys and CA are new each time and
    // already exist when SetUp writes the PEM file.
    teste::PkiTeste pki;
    fs::path pasta;
    std::string arquivoCA;
};

TEST_F(ClienteHttps, RecusaServidorNaoConfiavelEAceitaComACDeTeste) {
    teste::ServidorHttpsTeste srv(pki);
    srv.Rotas().Get("/ola", [](const httplib::Request&, httplib::Response& r) {
        r.set_content("olá", "text/plain");
    });
    srv.Iniciar();

    // The system store alone does not know the test CA.
    Requisicao semCA;
    // Not built with req(): arquivoCA stays empty, so the request falls back to ArquivoCAPadrao,
    // which the cleared variable leaves at the system store.
    semCA.url = srv.Url("/ola");
    try {
        Executar(semCA);
        FAIL() << "aceitou um servidor não confiável";
    } catch (const FalhaHttp& e) {
        EXPECT_EQ(e.Tipo(), TipoErroHttp::erCertificado);
        EXPECT_NE(std::string(e.what()).find("não é confiável"), std::string::npos) << e.what();
    }

    // A CA bundle of another PKI does not help either.
    teste::PkiTeste outra;
    // Both PKIs give their CA the same name but different keys, so the issuer name matches and
    // only the signature check can tell them apart.
    teste::GravarArquivo((pasta / "outra.pem").string(), outra.CaPem());
    Requisicao comOutra = req(srv.Url("/ola"));
    comOutra.arquivoCA = (pasta / "outra.pem").string();
    EXPECT_THROW(Executar(comOutra), FalhaHttp);

    // The certificate lists both forms as alternative names, one as an IP entry and one as a DNS
    // entry, so both kinds of name check are exercised.
    for (const char* host : {"127.0.0.1", "localhost"}) {
        Resposta r = Executar(req(srv.Url("/ola", host)));
        EXPECT_EQ(r.status, 200) << host;
        EXPECT_EQ(r.corpo, "olá");
        EXPECT_EQ(r.Cabecalho("CONTENT-TYPE"), "text/plain");
    }

    // The default bundle setting is used when the request names none.
    setenv("TOVRIN_ARQUIVO_CA", arquivoCA.c_str(), 1);
    // The same request object failed above while the variable was unset. Passing now requires the
    // variable to be read again, not remembered from the first call.
    EXPECT_EQ(Executar(semCA).status, 200);
    unsetenv("TOVRIN_ARQUIVO_CA");
}

TEST_F(ClienteHttps, RecusaCertificadoDeOutroNome) {
    teste::PkiTeste outroNome("DNS:outro.example");
    // Replaces the fixture's CA file, so the chain is trusted and the name mismatch is the only
    // reason left for refusal.
    teste::GravarArquivo(arquivoCA, outroNome.CaPem());
    teste::ServidorHttpsTeste srv(outroNome);
    srv.Rotas().Get("/", [](const httplib::Request&, httplib::Response& r) {
        r.set_content("x", "text/plain");
    });
    srv.Iniciar();
    try {
        Executar(req(srv.Url("/")));
        FAIL() << "aceitou um certificado emitido para outro nome";
    } catch (const FalhaHttp& e) {
        EXPECT_EQ(e.Tipo(), TipoErroHttp::erCertificado) << e.what();
    }
}

// The server demands a client certificate. The same URL is tried with none, with a PKCS#12 whose
// password is wrong, and with the right password.
TEST_F(ClienteHttps, CertificadoDoClienteEmMemoria) {
    teste::ServidorHttpsTeste srv(pki, true);
    srv.Rotas().Get("/", [](const httplib::Request&, httplib::Response& r) {
        r.set_content("ok", "text/plain");
    });
    srv.Iniciar();

    // Only the exception type is checked: under TLS 1.3 the client can finish its side of the
    // handshake before it learns that the server refused it.
    EXPECT_THROW(Executar(req(srv.Url("/"))), FalhaHttp);

    Requisicao r = req(srv.Url("/"));
    r.certificadoPkcs12 = pki.Pkcs12Cliente("cliente 12345678000195", "s3nh@");
    r.senhaPkcs12 = "errada";
    try {
        Executar(r);
        FAIL() << "usou um PKCS#12 com a senha errada";
    } catch (const FalhaHttp& e) {
        EXPECT_EQ(e.Tipo(), TipoErroHttp::erCertificado) << e.what();
    }

    // Nothing but the password changes from the failed attempt, which shows that the bytes were
    // good and the password was the cause.
    r.senhaPkcs12 = "s3nh@";
    Resposta resp = Executar(r);
    EXPECT_EQ(resp.status, 200);
    EXPECT_EQ(resp.corpo, "ok");
}

TEST_F(ClienteHttps, PostComCabecalhosECorpo) {
    teste::ServidorHttpsTeste srv(pki);
    httplib::Headers recebidos;
    std::string corpo;
    // Runs on a server thread and writes to the test's locals. They are read only after Executar
    // has returned, when the answer sent after this handler has arrived.
    srv.Rotas().Post("/eco", [&](const httplib::Request& q, httplib::Response& r) {
        recebidos = q.headers;
        corpo = q.body;
        r.status = 201;
        r.set_header("X-Resposta", "sim");
        r.set_content("{\"ok\":true}", "application/json");
    });
    srv.Iniciar();

    Requisicao r = req(srv.Url("/eco?a=1"));
    r.metodo = "POST";
    // The explicit length keeps the embedded zero byte, where a plain literal would end. In UTF-8
    // it is 7 + 1 + 6 + 1 + 3 = 18 bytes, with ç and ã taking two each.
    r.corpo = std::string("linha 1\nação\0fim", 18);
    r.cabecalhos = {{"Content-Type", "application/json"}, {"client_cnpj", "12345678000195"}};
    r.agenteUsuario = "Agente de teste";
    Resposta resp = Executar(r);

    EXPECT_EQ(resp.status, 201);
    EXPECT_TRUE(resp.Sucesso());
    EXPECT_EQ(resp.corpo, "{\"ok\":true}");
    EXPECT_EQ(resp.Cabecalho("x-resposta"), "sim");
    EXPECT_EQ(corpo, r.corpo);
    // The marker separates a header that never arrived from one that arrived empty.
    // httplib::Headers ignores case in the lookup.
    auto valor = [&](const std::string& nome) {
        auto it = recebidos.find(nome);
        return it == recebidos.end() ? std::string("<ausente>") : it->second;
    };
    EXPECT_EQ(valor("client_cnpj"), "12345678000195");
    EXPECT_EQ(valor("Content-Type"), "application/json");
    EXPECT_EQ(valor("User-Agent"), "Agente de teste");
    EXPECT_EQ(valor("Expect"), "<ausente>");
}

// A plain HTTP server on loopback that keeps connections open and reads the
// second request it gets, then closes that connection without answering.
class ServidorQuePerdeResposta {
  public:
    // Starting the thread here relies on th_ being the last member: the listener and both atomics
    // are already built when Servir first uses them.
    ServidorQuePerdeResposta() : th_([this] { Servir(); }) {}
    // The order matters: the flag is set first, then closing the listener wakes a blocked accept,
    // and only then can join return. A thread waiting in recv sees the flag after its timeout.
    ~ServidorQuePerdeResposta() {
        parar_ = true;
        ouvinte_.Fechar();
        th_.join();
    }
    // Carries the listener's default path, which Servir never looks at.
    std::string Url() const { return ouvinte_.Url(); }
    int Recebidas() const { return recebidas_; }

  private:
    // Serves one connection at a time: the outer loop accepts, the inner one answers requests on
    // that connection until the peer closes it, the second request arrives or the server stops.
    void Servir() {
        while (!parar_) {
            const int c = ::accept(ouvinte_.Fd(), nullptr, nullptr);
            if (c < 0) return;
            // 200,000 microseconds: recv gives up after 0.2 s, so an idle kept-open connection
            // cannot hold up the destructor.
            timeval t{0, 200000};
            ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
            std::string dados;
            // A pass either reads more bytes or consumes one whole request from dados. A recv that
            // times out returns a negative value and simply goes round again, which rechecks
            // parar_.
            while (!parar_) {
                const auto fim = dados.find("\r\n\r\n");
                if (fim == std::string::npos) {
                    char b[4096];
                    const ssize_t n = ::recv(c, b, sizeof b, 0);
                    if (n == 0) break;
                    if (n > 0) dados.append(b, static_cast<size_t>(n));
                    continue;
                }
                const auto p = dados.find("Content-Length: ");
                // 16 is the length of "Content-Length: ". When the header is absent, find gives
                // npos, which is not below fim, so the body counts as empty. For "<lote/>" stoul
                // reads 7 and stops at the line end.
                const size_t corpo = p < fim ? std::stoul(dados.substr(p + 16)) : 0;
                // The request ends after the headers, the 4-byte blank-line mark and the body:
                // with fim at 100 and a body of 7, at byte 111.
                if (dados.size() < fim + 4 + corpo) {
                    char b[4096];
                    const ssize_t n = ::recv(c, b, sizeof b, 0);
                    if (n == 0) break;
                    if (n > 0) dados.append(b, static_cast<size_t>(n));
                    continue;
                }
                // Removes just this request, keeping any bytes of a following one already read.
                dados.erase(0, fim + 4 + corpo);
                // The count runs across connections, so only the second request overall is
                // dropped. A resend would be the third, would be answered, and would turn the loss
                // into a success.
                if (++recebidas_ == 2) break;  // read, and lost
                const std::string r = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
                (void)::send(c, r.data(), r.size(), MSG_NOSIGNAL);
            }
            ::close(c);
        }
    }
    teste::SoqueteOuvinte ouvinte_;
    std::atomic<bool> parar_{false};
    std::atomic<int> recebidas_{0};
    // Must stay the last member, as the thread uses those above it as soon as it starts.
    std::thread th_;
};

// A POST the server read is never sent again by the client: the lost answer
// is the caller's failure (the transport does not repeat it on a new connection).
TEST_F(ClienteHttps, PostLidoNuncaEReenviado) {
    ServidorQuePerdeResposta srv;
    Requisicao r = req(srv.Url());
    r.metodo = "POST";
    r.corpo = "<lote/>";
    EXPECT_EQ(Executar(r).corpo, "ok");
    try {
        Executar(r);
        FAIL() << "uma resposta perdida chegou como sucesso";
    } catch (const FalhaHttp& e) {
        EXPECT_EQ(e.Tipo(), TipoErroHttp::erConexaoEncerrada) << e.what();
        EXPECT_EQ(e.CodigoInterno(), kErroConexaoEncerrada);
    }
    // Still two: the failed call reached the server once. The next call is a new request by the
    // caller and is answered on a fresh connection.
    EXPECT_EQ(srv.Recebidas(), 2);
    EXPECT_EQ(Executar(r).corpo, "ok");
    EXPECT_EQ(srv.Recebidas(), 3);
}

TEST_F(ClienteHttps, RedirecionamentoSomenteQuandoPedido) {
    // A plain http server that would answer, were a redirect allowed to reach it.
    httplib::Server claro;
    claro.Get("/", [](const httplib::Request&, httplib::Response& r) {
        r.set_content("claro", "text/plain");
    });
    // Binding before the thread starts makes the port known here, for the redirect route and the
    // direct request.
    const int portaClara = claro.bind_to_any_port("127.0.0.1");
    std::thread th([&] { claro.listen_after_bind(); });

    teste::ServidorHttpsTeste srv(pki);
    srv.Rotas().Get("/velho",
                    [](const httplib::Request&, httplib::Response& r) { r.set_redirect("/novo"); });
    srv.Rotas().Get("/novo", [](const httplib::Request&, httplib::Response& r) {
        r.set_content("novo", "text/plain");
    });
    srv.Rotas().Get("/inseguro", [&](const httplib::Request&, httplib::Response& r) {
        r.set_redirect("http://127.0.0.1:" + std::to_string(portaClara) + "/");
    });
    srv.Iniciar();

    // A redirect that is not followed is an ordinary answer, not a failure: the caller gets its
    // status and Location.
    Resposta parado = Executar(req(srv.Url("/velho")));
    EXPECT_EQ(parado.status, 302);
    EXPECT_EQ(parado.Cabecalho("Location"), "/novo");

    Requisicao r = req(srv.Url("/velho"));
    r.seguirRedirecionamentos = true;
    Resposta seguido = Executar(r);
    EXPECT_EQ(seguido.status, 200);
    EXPECT_EQ(seguido.corpo, "novo");

    // Redirects never lead from https to plain http.
    EXPECT_EQ(Executar(req("http://127.0.0.1:" + std::to_string(portaClara) + "/")).corpo, "claro");
    // r still follows redirects, and the direct request just above proved the plain server
    // answers, so the exception comes from the refused redirect.
    r.url = srv.Url("/inseguro");
    EXPECT_THROW(Executar(r), FalhaHttp);

    // stop() makes the listening call return. The join must come before th is destroyed, since
    // destroying a joinable std::thread ends the process.
    claro.stop();
    th.join();
}

TEST_F(ClienteHttps, EnderecosRecusados) {
    // The third row gives an address error although port 1 would refuse a connection, so
    // somenteHttps has to be checked before connecting. The last row has a valid address and gets
    // as far as the connection.
    struct Caso {
        std::string url;
        bool somenteHttps;
        TipoErroHttp tipo;
    } casos[] = {
        {"ftp://127.0.0.1/arquivo", false, TipoErroHttp::erEndereco},
        {"file:///etc/passwd", false, TipoErroHttp::erEndereco},
        {"http://127.0.0.1:1/", true, TipoErroHttp::erEndereco},
        {"sem esquema", false, TipoErroHttp::erEndereco},
        {"https://127.0.0.1:1/", false, TipoErroHttp::erConexao},
    };
    for (const auto& c : casos) {
        Requisicao r = req(c.url);
        r.somenteHttps = c.somenteHttps;
        try {
            Executar(r);
            // Unlike FAIL, ADD_FAILURE does not leave the test, so the remaining rows still run.
            ADD_FAILURE() << c.url << " foi aceito";
        } catch (const FalhaHttp& e) {
            EXPECT_EQ(e.Tipo(), c.tipo) << c.url << ": " << e.what();
        }
    }
    Requisicao r = req("https://127.0.0.1:1/");
    r.arquivoCA = (pasta / "nao_existe.pem").string();
    EXPECT_THROW(Executar(r), FalhaHttp);
}

TEST_F(ClienteHttps, DownloadParaArquivo) {
    teste::ServidorHttpsTeste srv(pki);
    const std::string conteudo(200000, 'z');
    srv.Rotas().Get("/arquivo", [&](const httplib::Request&, httplib::Response& r) {
        r.set_content(conteudo, "application/octet-stream");
    });
    srv.Rotas().Get("/cortado", [&](const httplib::Request&, httplib::Response& r) {
        // Announces 200,000 bytes but delivers 1,000, so the client can tell that the body is
        // incomplete.
        r.set_content_provider(conteudo.size(), "application/octet-stream",
                               [&](size_t, size_t, httplib::DataSink& sink) {
                                   sink.write(conteudo.data(), 1000);
                                   return false;  // drops the connection midway
                               });
    });
    srv.Iniciar();
    const std::string destino = (pasta / "baixado.bin").string();

    // A complete download replaces the old file; progress sees the announced size.
    teste::GravarArquivo(destino, "antigo");
    Requisicao r = req(srv.Url("/arquivo"));
    std::int64_t maiorTotal = 0, ultimo = 0;
    r.progresso = [&](std::int64_t total, std::int64_t recebido) {
        // Keeps the largest value because total is 0 while the size is unknown; ultimo ends as the
        // final byte count.
        maiorTotal = std::max(maiorTotal, total);
        ultimo = recebido;
        return true;
    };
    Resposta resp = BaixarArquivo(r, destino);
    EXPECT_EQ(resp.status, 200);
    EXPECT_TRUE(resp.corpo.empty());
    EXPECT_EQ(lerArquivo(destino), conteudo);
    EXPECT_EQ(maiorTotal, static_cast<std::int64_t>(conteudo.size()));
    EXPECT_EQ(ultimo, static_cast<std::int64_t>(conteudo.size()));

    struct Caso {
        const char* nome;
        std::string caminho;
        bool cancelar;
        TipoErroHttp tipo;
    } casos[] = {
        {"conexão encerrada", "/cortado", false, TipoErroHttp::erConexaoEncerrada},
        {"cancelado", "/arquivo", true, TipoErroHttp::erCancelado},
    };
    for (const auto& c : casos) {
        // Clears the file left by the download above, so that finding one after the failure can
        // only mean that the failed call wrote it.
        fs::remove(destino);
        Requisicao rc = req(srv.Url(c.caminho));
        // The callback agrees while nothing has been received and refuses at the first count above
        // zero, so the cancel falls after the body has started.
        if (c.cancelar)
            rc.progresso = [](std::int64_t, std::int64_t recebido) { return recebido == 0; };
        try {
            BaixarArquivo(rc, destino);
            ADD_FAILURE() << c.nome << ": sem exceção";
        } catch (const FalhaHttp& e) {
            EXPECT_EQ(e.Tipo(), c.tipo) << c.nome << ": " << e.what();
        }
        EXPECT_FALSE(fs::exists(destino)) << c.nome;
        EXPECT_FALSE(fs::exists(destino + ".parcial")) << c.nome;
    }

    // An unsuccessful status writes nothing and keeps what was there.
    teste::GravarArquivo(destino, "antigo");
    // No route matches, so the server answers 404. That is returned rather than raised, and the
    // old content must survive.
    Resposta nf = BaixarArquivo(req(srv.Url("/nao_existe")), destino);
    EXPECT_EQ(nf.status, 404);
    EXPECT_EQ(lerArquivo(destino), "antigo");
}

}  // namespace
}  // namespace platform::http

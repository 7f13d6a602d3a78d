/*
 * Checks the service's HTTP entry at two levels: routing called directly through TrataComando, and
 * a listening server reached over loopback by curl and by raw sockets. The Rotas fixture refills
 * the route table behind RotasHttp() before each test and empties it afterwards, so these tests
 * cannot run side by side in one process. A test that builds a server sets the mode first, changes
 * Limites before IniciaServidor, and reads PortServer only once the server has started. Cliente
 * turns whatever the server does, be it an answer, a close or silence, into one string that the
 * Limites tests compare.
 */
#include "service/http/servidor_http.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <thread>

#include "platform/util/utf8.h"
#include "service/core/svc_dfe_util.h"
#include "service/http/valida_token_cliente.h"
#include "tests/support/processo.h"

namespace service {
namespace {

// The handlers echo their route name, and the exact ones also the body, so a single expected text
// proves both which route was chosen and what reached it.
class Rotas : public ::testing::Test {
  protected:
    void SetUp() override {
        // The table outlives a test, so it is emptied before filling: a leftover route would turn
        // an expected "Nao Implementado" into a hit.
        RotasHttp() = {};
        // Capturing p by value copies a pointer to a string literal, which stays valid after the
        // loop and for as long as the handler is stored.
        for (const char* p : {"/ENVIAR", "/PING", "/CONSULTAR"})
            RotasHttp().exatas[p] = [p](const RequisicaoHttp& r) {
                RespostaHttp resp;
                resp.texto = std::string("rota ") + p + " corpo=" + r.corpo;
                return resp;
            };
        // Two of these keys are exactly 15 characters long; "/DOWNLOADPDF" has only 12, so it
        // matches when it is the whole path and not when other text follows it.
        for (const char* p : {"/DOWNLOADXMLMES", "/DOWNLOADPDF", "/DOWNLOADPDFMES"})
            RotasHttp().prefixos15[p] = [p](const RequisicaoHttp&) {
                RespostaHttp resp;
                resp.texto = std::string("prefixo ") + p;
                return resp;
            };
        RotasHttp().getVersaoClient = [](const RequisicaoHttp&) {
            RespostaHttp r;
            r.texto = "1.0.0.0";
            return r;
        };
        // The handler holds this fixture's address, so it must be gone from the table before the
        // fixture is destroyed; TearDown sees to that.
        RotasHttp().registraResumo = [this](const RequisicaoHttp& r) {
            resumos.push_back(r.corpo);
        };
        // The first default pair of padrao also stands in the server and serverTestes lists, so
        // the same credentials are accepted in all the modes tested, provided no Credenciais.ini
        // replaces those lists.
        cred = CredenciaisPadrao();
        // Set before the test body builds its server, so that the run does not depend on the
        // mode's usual port being free.
        setenv("TOVRIN_PORTA_HTTP", std::to_string(testes::PortaLivre()).c_str(), 1);
    }
    void TearDown() override {
        RotasHttp() = {};
        unsetenv("TOVRIN_PORTA_HTTP");
    }
    // Without credentials both fields stay empty, as for a client that sends neither header.
    RequisicaoHttp req(const std::string& caminho, bool credenciais,
                       const std::string& corpo = "") {
        RequisicaoHttp r;
        r.caminho = caminho;
        r.corpo = corpo;
        if (credenciais) {
            r.cnpjSH = cred.padrao[0].first;
            r.token = cred.padrao[0].second;
        }
        return r;
    }
    ListasCredenciais cred;
    // Bodies that reached registraResumo, in call order.
    std::vector<std::string> resumos;
};

TEST_F(Rotas, CaminhoModoECredenciais) {
    // Prefix rows cut the path to 15 characters before the lookup: "/DOWNLOADXMLMES2024" becomes
    // "/DOWNLOADXMLMES" and is found, while "/DOWNLOADPDFXYZW" becomes "/DOWNLOADPDFXYZ" and is
    // not. The rows without credentials show the order of the checks: an unknown path gives "Token
    // Inválido" rather than "Nao Implementado", because credentials are looked at first.
    struct Caso {
        TTipoTovrin modo;
        std::string caminho;
        bool credenciais;
        std::string esperado;  // text, or "302 <location start>"
    } casos[] = {
        {TTipoTovrin::ttvOffline, "/ENVIAR", true, "rota /ENVIAR corpo="},
        {TTipoTovrin::ttvOffline, "/ENVIAR", false, "Token Inválido"},
        {TTipoTovrin::ttvOffline, "/PING", false, "Token Inválido"},
        {TTipoTovrin::ttvOffline, "/PING", true, "rota /PING corpo="},
        {TTipoTovrin::ttvOffline, "/NAOEXISTE", true, "Nao Implementado"},
        {TTipoTovrin::ttvOffline, "/NAOEXISTE", false, "Token Inválido"},
        {TTipoTovrin::ttvOffline, "/DOWNLOADXMLMES2024", true, "prefixo /DOWNLOADXMLMES"},
        {TTipoTovrin::ttvOffline, "/DOWNLOADPDFMESX", true, "prefixo /DOWNLOADPDFMES"},
        {TTipoTovrin::ttvOffline, "/DOWNLOADPDF", true, "prefixo /DOWNLOADPDF"},
        {TTipoTovrin::ttvOffline, "/DOWNLOADPDFXYZW", true, "Nao Implementado"},
        {TTipoTovrin::ttvOffline, "/DOWNLOADPDFX", true, "Nao Implementado"},
        // the cloud block is an unknown path outside the cloud modes
        {TTipoTovrin::ttvOffline, "/UPDATE", false, "Token Inválido"},
        {TTipoTovrin::ttvOffline, "/UPDATE", true, "Nao Implementado"},
        {TTipoTovrin::ttvOffline, "/GET_VERSAO_CLIENT", true, "Nao Implementado"},
        {TTipoTovrin::ttvServer, "/GET_VERSAO_CLIENT", false, "1.0.0.0"},
        {TTipoTovrin::ttvServer, "/DOWNLOAD", false, "302 https://"},
        {TTipoTovrin::ttvServerTestes, "/DOWNLOAD", false, "Token Inválido"},
        {TTipoTovrin::ttvServer, "/CLOUD", false, "302 https://"},
        {TTipoTovrin::ttvServerTestes, "/CLOUD", false, "302 https://"},
        {TTipoTovrin::ttvServer, "/GET_ULT_CLIENT", false, "Token Inválido"},
        {TTipoTovrin::ttvServer, "/AUDITA_BASE", false, "Token Inválido"},
        {TTipoTovrin::ttvServer, "/AUDITA_BASE", true, "Nao Implementado"},
        {TTipoTovrin::ttvServerTestes, "/ENVIAR", true, "rota /ENVIAR corpo="},
    };
    for (const auto& c : casos) {
        ConfiguraTipoTovrin(c.modo);
        // A new server is built for each row after the mode is set, since the constructor checks
        // the mode. It is never started, so no port is bound.
        TServidorHttp servidor;
        RespostaHttp r = servidor.TrataComando(req(c.caminho, c.credenciais));
        // Redirects carry their result in location, so they are rewritten as "302 <location>" to
        // fit the same column as the texts.
        std::string obtido = r.status == 302 ? "302 " + r.location : r.texto;
        EXPECT_EQ(obtido.substr(0, c.esperado.size()), c.esperado)
            << TipoTovrinParaString(c.modo) << " " << c.caminho << " " << c.credenciais;
    }
    // the cloud redirects name the version and kind of installer
    ConfiguraTipoTovrin(TTipoTovrin::ttvServerTestes);
    TServidorHttp servidor;
    EXPECT_NE(servidor.TrataComando(req("/CLOUD", false)).location.find("1.2.21.75-STAGING.exe"),
              std::string::npos);
}

TEST_F(Rotas, UpdateEAuditaBaseNaNuvem) {
    ConfiguraTipoTovrin(TTipoTovrin::ttvServer);
    TServidorHttp servidor;
    std::string update = servidor.TrataComando(req("/UPDATE", false)).texto;
    EXPECT_EQ(update.rfind("<update><offline>1.2.24.98</offline><offline_url>http://", 0), 0u)
        << update;
    EXPECT_NE(update.find(
                  "1.2.24.98-OFFLINE.exe</offline_url><cloud_producao>1.2.21.75</cloud_producao>"),
              std::string::npos);
    EXPECT_NE(update.find("<cloud_staging>1.2.21.75</cloud_staging><cloud_staging_url>"),
              std::string::npos);
    // The answer must be a single line, without breaks between the elements.
    EXPECT_EQ(update.find('\n'), std::string::npos);

    servidor.TrataComando(req("/AUDITA_BASE", true, "<resumo/>"));
    // Same path with the credentials missing: the body must not reach registraResumo, hence
    // exactly one entry below.
    servidor.TrataComando(req("/AUDITA_BASE", false, "<intruso/>"));
    // ASSERT rather than EXPECT, because the next line indexes the vector.
    ASSERT_EQ(resumos.size(), 1u);
    EXPECT_EQ(resumos[0], "<resumo/>");
}

TEST(CorpoHttp, Utf8OuCodigoDePagina) {
    EXPECT_TRUE(platform::UTF8Valido("a\xc3\xa7\xc3\xa3o"));
    // The same word in Windows-1252: E7 and E3 look like UTF-8 lead bytes but lack the
    // continuation bytes they announce.
    EXPECT_FALSE(platform::UTF8Valido("a\xe7\xe3o"));
    // A lead byte cut off at the end of the text.
    EXPECT_FALSE(platform::UTF8Valido("\xc3"));
    EXPECT_FALSE(platform::UTF8Valido("\xed\xa0\x80"));  // surrogate
    EXPECT_FALSE(platform::UTF8Valido("\xc0\xaf"));      // overlong
    // Each single byte becomes the UTF-8 form of its character: E7 is U+00E7 and turns into C3 A7.
    EXPECT_EQ(CorpoParaUtf8("a\xe7\xe3o"), "a\xc3\xa7\xc3\xa3o");
    // Text that is already valid must come back unchanged instead of being encoded a second time.
    EXPECT_EQ(CorpoParaUtf8("a\xc3\xa7\xc3\xa3o"), "a\xc3\xa7\xc3\xa3o");
}

// Over a real socket: upper-casing of the path, the form field "xml", the
// content type and a handler's exception kept out of the answer.
TEST_F(Rotas, PelaRede) {
    ConfiguraTipoTovrin(TTipoTovrin::ttvOffline);
    // Replaces the fixture's route. The two blanks before "<?xml" are deliberate: the answer must
    // still be labelled application/xml, and the blanks must be kept.
    RotasHttp().exatas["/CONSULTAR"] = [](const RequisicaoHttp& r) {
        RespostaHttp resp;
        resp.texto = "  <?xml version=\"1.0\"?><r>" + r.corpo + "</r>";
        return resp;
    };
    // The return type is spelled out because a body that only throws would be deduced as void,
    // which does not convert to ManipuladorHttp.
    RotasHttp().exatas["/STATUSSEFAZ"] = [](const RequisicaoHttp&) -> RespostaHttp {
        throw std::runtime_error("senha do banco: segredo");
    };
    TServidorHttp servidor;
    servidor.IniciaServidor();
    const std::string pasta = testes::PastaTemporaria();
    const std::string arquivoAnsi = pasta + "ansi.txt";
    // The temporary stream is destroyed at the end of this statement, so the byte is on disk
    // before curl reads the file.
    std::ofstream(arquivoAnsi, std::ios::binary) << "\xe7";
    const std::string base = "http://127.0.0.1:" + std::to_string(servidor.PortServer);
    const std::string h = "-H 'client_cnpj: " + cred.padrao[0].first +
                          "' -H 'client_token: " + cred.padrao[0].second + "'";
    // Runs curl through the shell and returns "body|status|content type", so one comparison covers
    // all three. Blocking here is harmless to the server, which answers on its own threads.
    auto curl = [&](const std::string& args) {
        std::string saida;
        FILE* p = popen(("curl -s -w '|%{http_code}|%{content_type}' " + args).c_str(), "r");
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) saida.append(buf, n);
        pclose(p);
        return saida;
    };
    // curl labels such data as a urlencoded form by default. "abc" has no field "xml", so the
    // handler gets the body whole; the lower-case path still finds "/ENVIAR".
    EXPECT_EQ(curl(h + " --data-binary 'abc' " + base + "/enviar"),
              "rota /ENVIAR corpo=abc|200|text/html; charset=UTF-8");
    // curl percent-encodes the value, and the handler must receive only the decoded content of
    // "xml", without the field name.
    EXPECT_EQ(curl(h + " --data-urlencode 'xml=<a>\xc3\xa7</a>' " + base + "/Consultar"),
              "  <?xml version=\"1.0\"?><r><a>\xc3\xa7</a></r>|200|application/xml; charset=UTF-8");
    // media types are not case sensitive
    EXPECT_EQ(curl(h +
                   " -H 'Content-Type: Application/X-WWW-Form-Urlencoded' --data-urlencode "
                   "'xml=<b/>' " +
                   base + "/CONSULTAR"),
              "  <?xml version=\"1.0\"?><r><b/></r>|200|application/xml; charset=UTF-8");
    // Windows-1252 bytes arrive as the same text
    EXPECT_EQ(curl("--data-binary @" + arquivoAnsi + " " + h + " " + base + "/ENVIAR"),
              "rota /ENVIAR corpo=\xc3\xa7|200|text/html; charset=UTF-8");
    // The handler's exception must become a plain 500 whose body does not repeat the exception's
    // message.
    std::string erro = curl(h + " " + base + "/STATUSSEFAZ");
    EXPECT_EQ(erro.find("segredo"), std::string::npos) << erro;
    EXPECT_NE(erro.find("|500|"), std::string::npos) << erro;
    // Refused credentials are told by the text alone; the status stays 200.
    EXPECT_EQ(curl(base + "/ENVIAR"), "Token Inválido|200|text/html; charset=UTF-8");
    servidor.FinalizaServidor();
    std::filesystem::remove_all(pasta);
}

// A raw client that reads with a time limit, so that a server which never
// answers fails the test instead of hanging it.
class Cliente {
  public:
    // A failed connection is not reported here: it is remembered in conectado_ and makes Enviar
    // return false.
    explicit Cliente(uint16_t porta) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        // Ten seconds of silence make recv fail, which Resposta reports as "TEMPO".
        timeval limite{10, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limite, sizeof limite);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(porta);
        conectado_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Cliente() { close(fd_); }
    // A copy would close the same descriptor twice.
    Cliente(const Cliente&) = delete;
    Cliente& operator=(const Cliente&) = delete;

    int Descritor() const { return fd_; }
    // MSG_NOSIGNAL makes a write to a closed connection return an error instead of raising
    // SIGPIPE, which would end the whole test process. A partial send also counts as failure.
    bool Enviar(const std::string& t) {
        return conectado_ &&
               send(fd_, t.data(), t.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(t.size());
    }
    // "<status code> <body>" of one answer, "FECHADA" when the server closed
    // without one, "TEMPO" when nothing came within the limit.
    std::string Resposta() {
        // Looks in the bytes already held before reading more, because one recv may bring part of
        // an answer or more than one.
        while (true) {
            const size_t fimCab = lido_.find("\r\n\r\n");
            if (fimCab != std::string::npos) {
                size_t tamanho = 0;
                const size_t cl = lido_.find("Content-Length: ");
                // The header counts only when it lies before the blank line; the same words in the
                // body are ignored. Without it the body is taken as empty.
                if (cl != std::string::npos && cl < fimCab)
                    tamanho = std::stoul(lido_.substr(cl + 16));
                if (lido_.size() >= fimCab + 4 + tamanho) {
                    // "HTTP/1.1 " is 9 characters long, so the three at offset 9 are the status
                    // code; the body starts 4 bytes after fimCab, past the blank line.
                    std::string r = lido_.substr(9, 3) + " " + lido_.substr(fimCab + 4, tamanho);
                    // Removes just this answer, leaving what follows for the next call.
                    lido_.erase(0, fimCab + 4 + tamanho);
                    return r;
                }
            }
            char buf[4096];
            const ssize_t n = recv(fd_, buf, sizeof buf, 0);
            // A close before a complete answer also lands here, and the partial bytes are not
            // reported.
            if (n == 0) return "FECHADA";
            // EAGAIN or EWOULDBLOCK means that the receive limit ran out; other errors, such as a
            // reset, count as a close.
            if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? "TEMPO" : "FECHADA";
            lido_.append(buf, static_cast<size_t>(n));
        }
    }

  private:
    int fd_ = -1;
    bool conectado_ = false;
    std::string lido_;
};

class Limites : public Rotas {
  protected:
    // Each line carries its own line end, so further headers can follow directly.
    std::string cabecalhos() const {
        return "client_cnpj: " + cred.padrao[0].first +
               "\r\nclient_token: " + cred.padrao[0].second + "\r\n";
    }
    // Builds a complete head: extra must consist of whole header lines ending in "\r\n", since the
    // last "\r\n" added here is the blank line. The caller appends the body.
    std::string ping(bool credenciais, const std::string& extra = "") const {
        return "POST /PING HTTP/1.1\r\nHost: x\r\n" + (credenciais ? cabecalhos() : std::string()) +
               extra + "\r\n";
    }
};

TEST_F(Limites, PrazosLimitesECredenciaisAntesDoCorpo) {
    ConfiguraTipoTovrin(TTipoTovrin::ttvOffline);
    TServidorHttp servidor;
    // Changed before IniciaServidor, which is when the limits are read. 300 ms is far below the
    // client's 10 s, so an expired deadline shows as "FECHADA" and a missing one as "TEMPO".
    servidor.Limites.prazoCabecalho = std::chrono::milliseconds(300);
    servidor.Limites.prazoCorpo = std::chrono::milliseconds(300);
    servidor.Limites.corpoMaximo = 1000;
    servidor.IniciaServidor();
    const uint16_t porta = servidor.PortServer;

    {  // a bodiless POST without Content-Length is answered at once, and the connection is kept
        Cliente c(porta);
        ASSERT_TRUE(c.Enviar(ping(true)));
        EXPECT_EQ(c.Resposta(), "200 rota /PING corpo=");
        // The second request goes over the same connection, which proves that the first answer did
        // not close it.
        ASSERT_TRUE(c.Enviar(ping(true, "Content-Length: 3\r\n") + "abc"));
        EXPECT_EQ(c.Resposta(), "200 rota /PING corpo=abc");
    }
    {  // bad credentials are answered before a body of 60 MiB is sent
        Cliente c(porta);
        // Only 3 of the announced 62914560 bytes are sent. The length is also far over the limit
        // of 1000, so getting "Token Inválido" and not 413 shows that credentials are checked
        // before size.
        ASSERT_TRUE(c.Enviar(ping(false, "Content-Length: 62914560\r\n") + "<a>"));
        EXPECT_EQ(c.Resposta(), "200 Token Inválido");
    }
    {  // with good ones the body limit is checked from the head
        Cliente c(porta);
        // One byte over the limit, with no body sent: the answer can come only from the head.
        ASSERT_TRUE(c.Enviar(ping(true, "Content-Length: 1001\r\n")));
        EXPECT_EQ(c.Resposta(), "413 Requisição maior que o limite de 1000 bytes.");
    }
    {  // and for a chunked body while it arrives
        Cliente c(porta);
        // The chunk size is hexadecimal: 3e9 is 1001, one over the limit. No total is announced,
        // so the excess can be seen only while the body is being read.
        ASSERT_TRUE(c.Enviar(ping(true, "Transfer-Encoding: chunked\r\n") + "3e9\r\n" +
                             std::string(1001, 'x') + "\r\n0\r\n\r\n"));
        EXPECT_EQ(c.Resposta(), "413 Requisição maior que o limite de 1000 bytes.");
    }
    {  // a head or body that does not arrive in full within its deadline ends the connection
        // One connection lacks the blank line that ends the head, the other sends 3 of 10 body
        // bytes. Both are opened before either is waited for, so their deadlines run together.
        Cliente cabeca(porta), corpo(porta);
        ASSERT_TRUE(cabeca.Enviar("POST /PING HTTP/1.1\r\nHost: x\r\n"));
        ASSERT_TRUE(corpo.Enviar(ping(true, "Content-Length: 10\r\n") + "abc"));
        EXPECT_EQ(cabeca.Resposta(), "FECHADA");
        EXPECT_EQ(corpo.Resposta(), "FECHADA");
    }
    servidor.FinalizaServidor();
}

TEST_F(Limites, ConexoesPorEndereco) {
    ConfiguraTipoTovrin(TTipoTovrin::ttvOffline);
    TServidorHttp servidor;
    servidor.Limites.conexoesPorEndereco = 3;
    servidor.IniciaServidor();
    std::vector<std::unique_ptr<Cliente>> abertas;
    for (int i = 0; i < 3; ++i) abertas.push_back(std::make_unique<Cliente>(servidor.PortServer));
    // A full exchange shows that connections up to the limit work normally.
    ASSERT_TRUE(abertas[0]->Enviar(ping(true)));
    EXPECT_EQ(abertas[0]->Resposta(), "200 rota /PING corpo=");
    Cliente demais(servidor.PortServer);
    // The refusal arrives although this client has sent nothing: it is decided on connection, not
    // on a request.
    EXPECT_EQ(demais.Resposta(), "503 Conexões demais abertas por este endereço.");
    // A closed connection frees its place.
    abertas.pop_back();
    std::string r;
    // The server learns of the close in its own time, so early attempts may still be refused; they
    // are repeated up to 100 times. Each attempt closes its own connection at the end of the pass
    // and so does not use up the freed place.
    for (int tentativa = 0; tentativa < 100 && r != "200 rota /PING corpo="; ++tentativa) {
        Cliente outra(servidor.PortServer);
        if (outra.Enviar(ping(true))) r = outra.Resposta();
    }
    EXPECT_EQ(r, "200 rota /PING corpo=");
    servidor.FinalizaServidor();
}

// 200 clients that send their head a byte at a time hold no handler: another
// client is answered at once.
TEST_F(Limites, ClientesLentosNaoSeguramOServico) {
    ConfiguraTipoTovrin(TTipoTovrin::ttvOffline);
    TServidorHttp servidor;
    servidor.IniciaServidor();
    std::vector<std::unique_ptr<Cliente>> lentos;
    // 200 is above the 64 handler threads, so slow clients would exhaust them if each held one,
    // and below the default of 256 connections per address, so none is turned away.
    for (int i = 0; i < 200; ++i) {
        lentos.push_back(std::make_unique<Cliente>(servidor.PortServer));
        // The blank line is missing, which leaves the request incomplete.
        ASSERT_TRUE(lentos.back()->Enviar("POST /ENVIAR HTTP/1.1\r\nHost: x\r\n"));
    }
    // The time measured includes opening the connection, so a delay in accepting it would count
    // too.
    const auto inicio = std::chrono::steady_clock::now();
    Cliente normal(servidor.PortServer);
    ASSERT_TRUE(normal.Enviar(ping(true, "Connection: close\r\n")));
    EXPECT_EQ(normal.Resposta(), "200 rota /PING corpo=");
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - inicio)
                        .count();
    std::cout << "answered beside 200 slow connections in " << ms << " ms\n";
    EXPECT_LT(ms, 5000);  // generous: the server would otherwise wait for a slow client's deadline
    // Another header line without the blank one: these heads are unfinished even now, after the
    // normal client was served.
    for (auto& l : lentos) ASSERT_TRUE(l->Enviar("X-Lento: 1\r\n"));
    lentos.clear();
    servidor.FinalizaServidor();
}

// What careless clients send: each gets an answer of its own, and the
// connection stays usable where the protocol allows it.
TEST_F(Limites, ClientesDescuidados) {
    ConfiguraTipoTovrin(TTipoTovrin::ttvOffline);
    TServidorHttp servidor;
    servidor.IniciaServidor();
    const uint16_t porta = servidor.PortServer;
    // Each case runs on a connection of its own, because a request that does not parse ends its
    // connection. In the first, an interim answer would be read as "100 " and fail the comparison.
    // In the second, the target's host, port and query are dropped and "/ping" is upper-cased to
    // "/PING". "zz" is not a hexadecimal chunk size, and two different Content-Length values
    // contradict each other.
    struct Caso {
        std::string envio, esperado;
    } casos[] = {
        // an HTTP/1.0 client gets no interim "100 Continue"
        {"POST /PING HTTP/1.0\r\n" + cabecalhos() +
             "Expect: 100-continue\r\nContent-Length: 3\r\n\r\nabc",
         "200 rota /PING corpo=abc"},
        // the absolute form of the target
        {"GET http://127.0.0.1:1/ping?a=1 HTTP/1.1\r\nHost: x\r\n" + cabecalhos() + "\r\n",
         "200 rota /PING corpo="},
        // what does not parse as HTTP is answered before the close
        {"\x16\x03\x01\x00\xa5\r\n\r\n", "400 Requisição HTTP inválida."},
        {ping(true, "Transfer-Encoding: chunked\r\n") + "zz\r\n", "400 Requisição HTTP inválida."},
        {ping(true, "Content-Length: 3\r\nContent-Length: 4\r\n") + "abcd",
         "400 Requisição HTTP inválida."},
        {"GET /PING HTTP/1.1\r\nX: " + std::string(70000, 'a') + "\r\n\r\n",
         "400 Requisição HTTP inválida."},
    };
    for (const auto& c : casos) {
        Cliente cliente(porta);
        ASSERT_TRUE(cliente.Enviar(c.envio));
        // Prints only the first 60 characters, as one of the requests is over 70000 bytes long.
        EXPECT_EQ(cliente.Resposta(), c.esperado) << c.envio.substr(0, 60);
    }
    {  // an answer to HEAD carries no body
        Cliente c(porta);
        ASSERT_TRUE(c.Enviar("HEAD /PING HTTP/1.1\r\nHost: x\r\n" + cabecalhos() + "\r\n"));
        std::string cabeca;
        char b;
        // Reads the descriptor directly: Resposta would wait for as many bytes as Content-Length
        // announces, which an answer to HEAD may state without sending them. Going byte by byte
        // leaves anything after the head for the check below.
        while (cabeca.find("\r\n\r\n") == std::string::npos && recv(c.Descritor(), &b, 1, 0) == 1)
            cabeca += b;
        EXPECT_EQ(cabeca.substr(9, 3), "405") << cabeca;
        char resto[64];
        // 0 means an orderly close; a stray body would give a positive count, and a connection
        // left open -1 after the time limit.
        EXPECT_EQ(recv(c.Descritor(), resto, sizeof resto, 0), 0);  // the close, no body
    }
    servidor.FinalizaServidor();
}

// A handler that waits for a terminal (up to 300 s) holds only its own
// request; stopping the server waits for it, and then the port is closed.
TEST_F(Limites, ManipuladorLongoEParada) {
    ConfiguraTipoTovrin(TTipoTovrin::ttvOffline);
    // entrou tells the test that the handler is running, and liberar lets it finish. The handler
    // uses both by reference, so it must have returned before this function ends; the stop, joined
    // below, waits for it.
    std::promise<void> entrou, liberar;
    std::shared_future<void> liberado = liberar.get_future().share();
    RotasHttp().exatas["/CONFIGURASAT"] = [&](const RequisicaoHttp&) {
        // A promise can be set only once, so this route must be requested a single time.
        entrou.set_value();
        liberado.wait();
        RespostaHttp r;
        r.texto = "configurado";
        return r;
    };
    // On the heap so that it can be destroyed before the port is taken again at the end.
    auto servidor = std::make_unique<TServidorHttp>();
    servidor->IniciaServidor();
    const uint16_t porta = servidor->PortServer;
    Cliente longo(porta);
    ASSERT_TRUE(longo.Enviar("POST /CONFIGURASAT HTTP/1.1\r\nHost: x\r\n" + cabecalhos() + "\r\n"));
    // Without this wait the stop could begin before the request had reached its handler.
    entrou.get_future().wait();
    {  // others are served meanwhile, on one connection and on many
        Cliente c(porta);
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(c.Enviar(ping(true)));
            EXPECT_EQ(c.Resposta(), "200 rota /PING corpo=");
        }
    }
    Cliente ocioso(porta);  // an idle keep-alive connection
    ASSERT_TRUE(ocioso.Enviar(ping(true)));
    EXPECT_EQ(ocioso.Resposta(), "200 rota /PING corpo=");
    // Needs its own thread: FinalizaServidor waits for the handler, which is released only further
    // down, so calling it here directly would block forever.
    std::thread parada([&] { servidor->FinalizaServidor(); });
    // The listener closes while the handler still runs. The bound is generous
    // for a busy machine; the handler holds on until the port refuses.
    bool recusada = false;
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!recusada && std::chrono::steady_clock::now() < limite) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(porta);
        // A refused connection means that nothing listens on the port any more. Each try needs a
        // new socket.
        recusada = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0;
        close(fd);
        if (!recusada) std::this_thread::yield();
    }
    EXPECT_TRUE(recusada);
    // Reached even when the port never refused, since EXPECT does not leave the test; otherwise
    // the join would hang.
    liberar.set_value();
    parada.join();
    // Open connections end with the server instead of hanging.
    EXPECT_EQ(ocioso.Resposta(), "FECHADA");
    // The handler did finish, but its answer is not delivered once the server is stopping: the
    // client sees only the close.
    EXPECT_EQ(longo.Resposta(), "FECHADA");
    servidor.reset();
    // The port can be taken again in the same process.
    TServidorHttp outro;
    // Set after construction so that the start uses the very port just released.
    outro.PortServer = porta;
    EXPECT_NO_THROW(outro.IniciaServidor());
    outro.FinalizaServidor();
}

}  // namespace
}  // namespace service

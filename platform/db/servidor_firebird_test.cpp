// The same connection layer through a Firebird server on loopback, as the
// OFFLINE and SERVER modes use it. Runs when scripts/test exports the
// server's settings (TOVRIN_FB_HOST and the rest).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/db/conexao.h"
#include "platform/db/criar_banco.h"
#include "tests/support/banco_teste.h"

namespace platform::db {
namespace {

TEST(ServidorFirebirdTest, PoolBlobEVisibilidadePeloServidor) {
    auto servidor = testes::ServidorFirebirdTeste();
    if (!servidor)
        GTEST_SKIP() << "TOVRIN_FB_HOST não definido: sem servidor Firebird para o teste";
    testes::BancoServidorTeste banco(*servidor);

    GerenciadorConexoes g;
    g.AdicionarDefinicao(banco.Definicao("Firebird_Pooled", 2000));
    ASSERT_FALSE(g.Definicao("Firebird_Pooled")->Embarcado());
    g.Ativar();
    EXPECT_EQ(g.ConexoesAbertas(), 0);

    Conexao leitor = g.Abrir("Firebird_Pooled");
    Conexao escritor = g.Abrir("Firebird_Pooled");
    EXPECT_EQ(g.ConexoesAbertas(), 2);
    const char* contar = "SELECT COUNT(*) AS N FROM DOCUMENTO";
    EXPECT_EQ(leitor.ConsultarPrimeira(contar)->Inteiro("N"), 0);

    std::string xml;
    while (xml.size() < 100 * 1024) xml += "<xMun>São José do Rio Preto</xMun>";
    const long long id = escritor.ProximoValorGerador("GEN_DOCUMENTO");
    escritor.Executar(
        "INSERT INTO DOCUMENTO (ID_DOCUMENTO, STATUS_PROCESSAMENTO, DADOS_DOCUMENTO) "
        "VALUES (:ID, 'A', :DADOS)",
        Parametros().Inteiro("ID", id).Texto("DADOS", xml));
    auto l = leitor.ConsultarPrimeira("SELECT * FROM DOCUMENTO WHERE ID_DOCUMENTO = :ID",
                                      Parametros().Inteiro("ID", id));
    ASSERT_TRUE(l.has_value());
    EXPECT_EQ(l->Texto("DADOS_DOCUMENTO"), xml);
    EXPECT_EQ(l->Texto("STATUS_PROCESSAMENTO"), "A");

    // Through the server an existing file is refused by the server itself.
    EXPECT_THROW(
        CriarBanco(banco.Database(), servidor->usuario, servidor->senha, "CREATE GENERATOR X;"),
        ErroBancoDados);

    DefinicaoConexao errada = banco.Definicao("Errada", 1);
    errada.parametros["Password"] = servidor->senha + "-errada";
    g.AdicionarDefinicao(errada);
    EXPECT_THROW(g.Abrir("Errada"), ErroBancoDados);
    EXPECT_EQ(g.ConexoesAbertas(), 2);
}

}  // namespace
}  // namespace platform::db

namespace platform::db {
namespace {

// A session's reads share one kept read transaction: each read still sees
// what other sessions committed before it, the session still writes and
// closes, and an idle session the server dropped is never handed out.
TEST(ServidorFirebirdTest, LeiturasDeUmaSessaoVeemOQueOutrasConfirmam) {
    auto servidor = testes::ServidorFirebirdTeste();
    if (!servidor)
        GTEST_SKIP() << "TOVRIN_FB_HOST não definido: sem servidor Firebird para o teste";
    testes::BancoServidorTeste banco(*servidor);
    GerenciadorConexoes g;
    g.AdicionarDefinicao(banco.Definicao("Firebird_Pooled", 8));
    g.Ativar();
    const std::string contar =
        "SELECT COUNT(*) AS N, MAX(STATUS_PROCESSAMENTO) AS S FROM DOCUMENTO";
    Conexao escritor = g.Abrir("Firebird_Pooled");
    {
        Conexao leitor = g.Abrir("Firebird_Pooled");
        EXPECT_EQ(leitor.ConsultarPreparada(contar).front().Inteiro("N"), 0);
        const long long id = escritor.ProximoValorGerador("GEN_DOCUMENTO");
        escritor.Executar(
            "INSERT INTO DOCUMENTO (ID_DOCUMENTO, STATUS_PROCESSAMENTO) VALUES (:ID, 'A')",
            Parametros().Inteiro("ID", id));
        auto l = leitor.ConsultarPreparada(contar).front();
        EXPECT_EQ(l.Inteiro("N"), 1);
        EXPECT_EQ(l.Texto("S"), "A");
        escritor.Executar("UPDATE DOCUMENTO SET STATUS_PROCESSAMENTO = 'F'");
        EXPECT_EQ(leitor.ConsultarPreparada(contar).front().Texto("S"), "F");
        EXPECT_EQ(leitor.ConsultarPrimeira(contar)->Texto("S"), "F");
        // The same session writes in a transaction of its own between reads.
        Transacao t(leitor);
        leitor.Executar("UPDATE DOCUMENTO SET STATUS_PROCESSAMENTO = 'I'");
        t.Confirmar();
        EXPECT_EQ(escritor.ConsultarPreparada(contar).front().Texto("S"), "I");
        EXPECT_EQ(leitor.ConsultarPreparada(contar).front().Texto("S"), "I");
    }
    // Idle in the pool with its read transaction kept, then dropped by the server.
    escritor.Executar(
        "DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND "
        "MON$SYSTEM_FLAG = 0 AND MON$REMOTE_PID = :PID",
        Parametros().Inteiro("PID", ::getpid()));
    Conexao outra = g.Abrir("Firebird_Pooled");
    EXPECT_EQ(outra.ConsultarPreparada(contar).front().Texto("S"), "I");
    EXPECT_EQ(g.ConexoesAbertas(), 2);
}

}  // namespace
}  // namespace platform::db

namespace platform::db {
namespace {

// A relay on loopback between the client and the server that can go silent:
// it keeps the connections open and stops passing anything on, as the server
// does with an attachment it shut down while the attachment was being made.
class RetransmissorMudo {
  public:
    explicit RetransmissorMudo(int portaServidor) : portaServidor_(portaServidor) {
        escuta_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(escuta_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(escuta_, 16) != 0)
            throw std::runtime_error("retransmissor: bind/listen");
        socklen_t n = sizeof a;
        ::getsockname(escuta_, reinterpret_cast<sockaddr*>(&a), &n);
        porta_ = ntohs(a.sin_port);
        fio_ = std::thread([this] { Rodar(); });
    }
    ~RetransmissorMudo() {
        parar_ = true;
        fio_.join();
        for (auto [c, s] : pares_) ::close(c), ::close(s);
        ::close(escuta_);
    }
    int Porta() const { return porta_; }
    void Mudo(bool m) { mudo_ = m; }

  private:
    void Rodar() {
        while (!parar_) {
            std::vector<pollfd> fds{{escuta_, POLLIN, 0}};
            if (!mudo_)
                for (auto [c, s] : pares_)
                    fds.push_back({c, POLLIN, 0}), fds.push_back({s, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
            if (fds[0].revents & POLLIN) Aceitar();
            for (size_t i = 1; i < fds.size(); ++i)
                if (fds[i].revents && !Passar(fds[i].fd, Outro(fds[i].fd))) Fechar(fds[i].fd);
        }
    }
    // A side that ended ends the pair.
    void Fechar(int fd) {
        for (size_t i = 0; i < pares_.size(); ++i)
            if (pares_[i].first == fd || pares_[i].second == fd) {
                ::close(pares_[i].first), ::close(pares_[i].second);
                pares_.erase(pares_.begin() + static_cast<long>(i));
                return;
            }
    }
    void Aceitar() {
        const int c = ::accept(escuta_, nullptr, nullptr);
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(portaServidor_));
        if (c < 0 || ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(c), ::close(s);
            return;
        }
        pares_.emplace_back(c, s);
    }
    int Outro(int fd) const {
        for (auto [c, s] : pares_)
            if (fd == c || fd == s) return fd == c ? s : c;
        return -1;
    }
    static bool Passar(int de, int para) {
        if (para < 0) return true;  // its pair was just closed
        char buf[16384];
        const ssize_t n = ::read(de, buf, sizeof buf);
        return n > 0 && ::send(para, buf, static_cast<size_t>(n), MSG_NOSIGNAL) == n;
    }

    int portaServidor_;
    int escuta_ = -1;
    int porta_ = 0;
    std::atomic<bool> mudo_{false};
    std::atomic<bool> parar_{false};
    std::vector<std::pair<int, int>> pares_;
    std::thread fio_;
};

// A server that stops answering does not hold the caller: a call on a
// session, and the making of a new one, fail as a lost connection once the
// answer deadline passes, and the pool then hands out a session that works.
TEST(ServidorFirebirdTest, ServidorQueNaoRespondeNaoPrendeQuemChama) {
    auto servidor = testes::ServidorFirebirdTeste();
    if (!servidor)
        GTEST_SKIP() << "TOVRIN_FB_HOST não definido: sem servidor Firebird para o teste";
    testes::BancoServidorTeste banco(*servidor);
    RetransmissorMudo relay(std::stoi(servidor->porta));
    DefinicaoConexao d = banco.Definicao("Firebird_Pooled", 8);
    d.parametros["Database"] = "127.0.0.1/" + std::to_string(relay.Porta()) + ":" + banco.Caminho();
    d.parametros["PrazoResposta"] = "3";
    EXPECT_EQ(d.PrazoResposta(), std::chrono::seconds(3));
    GerenciadorConexoes g;
    g.AdicionarDefinicao(d);
    g.Ativar();
    const char* contar = "SELECT COUNT(*) AS N FROM DOCUMENTO";
    {
        Conexao c = g.Abrir("Firebird_Pooled");
        EXPECT_EQ(c.ConsultarPrimeira(contar)->Inteiro("N"), 0);
        relay.Mudo(true);
        try {
            c.Executar(
                "INSERT INTO DOCUMENTO (ID_DOCUMENTO, STATUS_PROCESSAMENTO) VALUES (1, 'A')");
            ADD_FAILURE() << "a chamada sem resposta não falhou";
        } catch (const ErroBancoDados& e) {
            EXPECT_TRUE(e.ConexaoPerdida()) << e.what();
        }
    }
    EXPECT_EQ(g.ConexoesAbertas(), 0);
    try {
        (void)g.Abrir("Firebird_Pooled");
        ADD_FAILURE() << "a conexão sem resposta não falhou";
    } catch (const ErroBancoDados& e) {
        EXPECT_TRUE(e.ConexaoPerdida()) << e.what();
    }
    EXPECT_EQ(g.ConexoesAbertas(), 0);
    relay.Mudo(false);
    Conexao c = g.Abrir("Firebird_Pooled");
    EXPECT_EQ(c.ConsultarPrimeira(contar)->Inteiro("N"), 0);

    for (const char* v : {"", "0", "-5", "x"}) {
        d.parametros["PrazoResposta"] = v;
        EXPECT_EQ(d.PrazoResposta(), std::chrono::seconds(60)) << v;
    }
}

}  // namespace
}  // namespace platform::db

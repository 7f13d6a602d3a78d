/*
 * Checks how a tracker address is split, how a report body is built, which address a mode gets and
 * whether a report arrives. The first three tests work on strings and environment variables alone.
 * The last two start a local HTTPS server with a certificate authority made for the test, hand
 * that authority to the handler through arquivoCA, and compare what the server got. Sending is
 * synchronous, so the result can be read as soon as the reporting call returns.
 */
#include "service/startup/sentry_exception_handler.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/http/servidor_teste.h"

namespace service {
namespace {

// Declared inside nested namespaces, one of them unnamed, so that NomeClasseExcecao has a real
// prefix to remove before it gives "EAccessViolation".
class EAccessViolation : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

TEST(SentryExceptionHandler, DivisaoDoEndereco) {
    struct Caso {
        std::string dsn, protocolo, chave, host, projeto;
    } casos[] = {
        {"https://0123456789abcdef0123456789abcdef@o42.ingest.example.com/4501", "https",
         "0123456789abcdef0123456789abcdef", "o42.ingest.example.com", "4501"},
        {"HTTPS://k@h:8443/7", "HTTPS", "k", "h:8443", "7"},
        {"http://k@h/7", "http", "k", "h", "7"},
        // The groups are greedy: the last "@" and the last "/" split.
        {"https://a@b@h/x/9", "https", "a@b", "h/x", "9"},
        {"https://k@h/", "https", "k", "h", ""},
        {"https://h/7", "", "", "", ""},
        {"https//k@h/7", "", "", "", ""},
        {"k@h/7", "", "", "", ""},
        {"", "", "", "", ""},
    };
    for (const auto& c : casos) {
        TSentryExceptionHandler h(c.dsn);
        EXPECT_EQ(h.FProtocol(), c.protocolo) << c.dsn;
        EXPECT_EQ(h.FPublicKey(), c.chave) << c.dsn;
        EXPECT_EQ(h.FHost(), c.host) << c.dsn;
        EXPECT_EQ(h.FProjId(), c.projeto) << c.dsn;
    }
    EXPECT_EQ(TSentryExceptionHandler("https://k@h/7").EnderecoStore(),
              "https://h/api/7/store/?sentry_key=k&sentry_version=7");
    // The parts of an http address are split normally, yet the store address is empty, which is
    // how a report over plain HTTP is kept from being sent.
    EXPECT_EQ(TSentryExceptionHandler("http://k@h/7").EnderecoStore(), "");
    EXPECT_EQ(TSentryExceptionHandler("https://h/7").EnderecoStore(), "");
}

TEST(SentryExceptionHandler, CorpoDoRelatorio) {
    EAccessViolation e("M");
    EXPECT_EQ(NomeClasseExcecao(e), "EAccessViolation");
    EXPECT_EQ(NomeClasseExcecao(std::runtime_error("x")), "runtime_error");
    EXPECT_EQ(TSentryExceptionHandler::CorpoRelatorio(NomeClasseExcecao(e), e.what()),
              R"({"exception":{"values":[{"type":"EAccessViolation","value":"M"}]}})");
    // Quotes, backslashes, control characters and broken UTF-8 stay valid JSON.
    EXPECT_EQ(TSentryExceptionHandler::CorpoRelatorio("E", "a\"b\\c\nd\te\x01 ação \xff"),
              "{\"exception\":{\"values\":[{\"type\":\"E\",\"value\":"
              "\"a\\\"b\\\\c\\nd\\te\\u0001 ação \xEF\xBF\xBD\"}]}}");
}

TEST(SentryExceptionHandler, ModoDoEndereco) {
    // The settings are read at the time of the call: the same mode gives its address here and ""
    // once the variable is removed below.
    setenv("TOVRIN_SENTRY_DSN_SERVER", "https://a@h/1", 1);
    setenv("TOVRIN_SENTRY_DSN_SERVER_TESTES", "https://b@h/2", 1);
    EXPECT_EQ(EnderecoSentryModo(TTipoTovrin::ttvServer), "https://a@h/1");
    EXPECT_EQ(EnderecoSentryModo(TTipoTovrin::ttvServerTestes), "https://b@h/2");
    EXPECT_EQ(EnderecoSentryModo(TTipoTovrin::ttvOffline), "");
    unsetenv("TOVRIN_SENTRY_DSN_SERVER");
    unsetenv("TOVRIN_SENTRY_DSN_SERVER_TESTES");
    EXPECT_EQ(EnderecoSentryModo(TTipoTovrin::ttvServer), "");
}

// What the route copies out of a request, so that the checks run in the test's own thread after
// the request object is gone.
struct Recebido {
    std::string caminho, chave, versao, corpo, tipoConteudo;
};

TEST(SentryExceptionHandler, EnviaAoRastreador) {
    platform::http::teste::PkiTeste pki;
    // The process id in the name keeps test runs that happen at the same time from overwriting one
    // another's file.
    const std::string ca = (std::filesystem::temp_directory_path() /
                            ("sentry_ca_" + std::to_string(::getpid()) + ".pem"))
                               .string();
    platform::http::teste::GravarArquivo(ca, pki.CaPem());
    platform::http::teste::ServidorHttpsTeste srv(pki);
    std::mutex m;
    std::vector<Recebido> recebidos;
    srv.Rotas().Post(R"(/api/(\d+)/store/)", [&](const httplib::Request& q, httplib::Response& r) {
        // The route runs on a thread of the server, so it shares the list with the test under this
        // mutex.
        std::lock_guard lk(m);
        recebidos.push_back({q.path, q.get_param_value("sentry_key"),
                             q.get_param_value("sentry_version"), q.body,
                             q.get_header_value("Content-Type")});
        r.set_content("{\"id\":\"1\"}", "application/json");
    });
    srv.Iniciar();
    // The port is known once the server has started, so the addresses below are built after
    // Iniciar.
    const std::string host = "127.0.0.1:" + std::to_string(srv.Porta());

    struct Caso {
        std::string dsn;
        bool envia;
    } casos[] = {
        {"https://0123456789abcdef0123456789abcdef@" + host + "/42", true},
        {"http://0123456789abcdef0123456789abcdef@" + host + "/42", false},
        {"https://" + host + "/42", false},
    };
    for (const auto& c : casos) {
        recebidos.clear();
        TSentryExceptionHandler h(c.dsn);
        h.arquivoCA = ca;
        h.OnException(EAccessViolation("Violação de acesso no endereço 00401000"));
        std::lock_guard lk(m);
        // Must be an ASSERT: the checks below index element 0, which exists only when exactly one
        // report arrived.
        ASSERT_EQ(recebidos.size(), c.envia ? 1u : 0u) << c.dsn;
        if (!c.envia) continue;
        EXPECT_EQ(recebidos[0].caminho, "/api/42/store/");
        EXPECT_EQ(recebidos[0].chave, "0123456789abcdef0123456789abcdef");
        EXPECT_EQ(recebidos[0].versao, "7");
        EXPECT_EQ(
            recebidos[0].corpo,
            R"({"exception":{"values":[{"type":"EAccessViolation","value":"Violação de acesso no endereço 00401000"}]}})");
    }

    // Neither an untrusted tracker nor an unreachable one reaches the caller.
    TSentryExceptionHandler naoConfiavel("https://k@" + host + "/42");
    EXPECT_NO_THROW(naoConfiavel.WriteException(std::runtime_error("x")));
    // The last case of the table cleared the list and sent nothing, so an entry here could come
    // only from the handler without the CA file.
    EXPECT_TRUE(recebidos.empty());
    TSentryExceptionHandler fora("https://k@127.0.0.1:1/42");
    EXPECT_NO_THROW(fora.WriteException(std::runtime_error("x")));
    std::filesystem::remove(ca);
}

TEST(SentryExceptionHandlerDeathTest, ExcecaoNaoTratadaEReportada) {
    platform::http::teste::PkiTeste pki;
    const std::string pasta =
        (std::filesystem::temp_directory_path() / ("sentry_morte_" + std::to_string(::getpid())))
            .string();
    std::filesystem::create_directories(pasta);
    const std::string ca = pasta + "/ca.pem";
    // The received body goes through a file because the reporting code runs in a process that
    // dies, and the text is compared after its death.
    const std::string marca = pasta + "/recebido";
    platform::http::teste::GravarArquivo(ca, pki.CaPem());
    platform::http::teste::ServidorHttpsTeste srv(pki);
    srv.Rotas().Post(R"(/api/(\d+)/store/)", [&](const httplib::Request& q, httplib::Response&) {
        platform::http::teste::GravarArquivo(marca, q.body);
    });
    srv.Iniciar();
    const std::string dsn = "https://k@127.0.0.1:" + std::to_string(srv.Porta()) + "/3";
    // The empty pattern accepts whatever the dying process prints. What matters is that it still
    // dies after reporting, as the previous terminate handler has to end it.
    EXPECT_DEATH(
        {
            TSentryExceptionHandler h(dsn);
            h.arquivoCA = ca;
            InstalarTratadorExcecoes(&h);
            // Escaping a thread's function is an exception nobody catches.
            std::thread([] { throw EAccessViolation("fim"); }).join();
        },
        "");
    std::ifstream f(marca);
    std::string corpo((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(corpo, R"({"exception":{"values":[{"type":"EAccessViolation","value":"fim"}]}})");
    std::filesystem::remove_all(pasta);
}

}  // namespace
}  // namespace service

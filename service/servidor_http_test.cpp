/*
 * Checks the routing both by calling TrataComando directly and over a real socket with curl. The
 * fixture fills the process-wide route table with small handlers that echo their route, so the
 * answer text shows which one ran. Each test sets the mode before it builds a server, because the
 * constructor reads mode and port. The UTF-8 helpers are tested apart, without the fixture.
 */
#include "service/servidor_http.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "service/svc_dfe_util.h"
#include "service/valida_token_cliente.h"
#include "tests/support/processo.h"

namespace service {
namespace {

class Rotas : public ::testing::Test {
protected:
    void SetUp() override {
        // Starts from an empty table, as the table outlives each test and would carry routes over.
        RotasHttp() = {};
        // The lambda copies the pointer p, which stays valid because it points to a string
        // literal.
        for (const char* p : {"/ENVIAR", "/PING", "/CONSULTAR"})
            RotasHttp().exatas[p] = [p](const TRequisicaoHttp& r) {
                TRespostaHttp resp;
                resp.texto = std::string("rota ") + p + " corpo=" + r.corpo;
                return resp;
            };
        // Two of these keys have 15 characters; "/DOWNLOADPDF" has 12 and so matches only as a
        // whole path.
        for (const char* p : {"/DOWNLOADXMLMES", "/DOWNLOADPDF", "/DOWNLOADPDFMES"})
            RotasHttp().prefixos15[p] = [p](const TRequisicaoHttp&) {
                TRespostaHttp resp;
                resp.texto = std::string("prefixo ") + p;
                return resp;
            };
        RotasHttp().getVersaoClient = [](const TRequisicaoHttp&) {
            TRespostaHttp r;
            r.texto = "1.0.0.0";
            return r;
        };
        // Captures the fixture itself, so the entry must not outlive the test; TearDown clears the
        // table for that reason.
        RotasHttp().registraResumo = [this](const TRequisicaoHttp& r) { resumos.push_back(r.corpo); };
        cred = CredenciaisPadrao();
        // A free port lets the test run beside other services. It must be set before a
        // TServidorHttp is built, since the constructor reads it.
        setenv("TOVRIN_PORTA_HTTP", std::to_string(testes::PortaLivre()).c_str(), 1);
    }
    void TearDown() override {
        RotasHttp() = {};
        unsetenv("TOVRIN_PORTA_HTTP");
    }
    // Builds the request as TrataRequisicao would hand it over, so the path has to be given in
    // upper case here. Without credenciais both credential fields stay empty.
    TRequisicaoHttp req(const std::string& caminho, bool credenciais, const std::string& corpo = "") {
        TRequisicaoHttp r;
        r.caminho = caminho;
        r.corpo = corpo;
        if (credenciais) {
            // first is the client's CNPJ and second its token, the pair that ValidaTokenCliente
            // receives.
            r.cnpjSH = cred.padrao[0].first;
            r.token = cred.padrao[0].second;
        }
        return r;
    }
    TListasCredenciais cred;
    std::vector<std::string> resumos;
};

// Runs one request per row through TrataComando, with no socket open. The rows cover the order of
// the checks: cloud answers first, then the token, then exact paths, then prefixes.
TEST_F(Rotas, CaminhoModoECredenciais) {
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
        // Built anew for each row, after the mode is set; it is never started, so no port is
        // bound.
        TServidorHttp servidor;
        TRespostaHttp r = servidor.TrataComando(req(c.caminho, c.credenciais));
        // Folds both kinds of answer into one string, so a row can expect either a text or the
        // start of a redirect.
        std::string obtido = r.status == 302 ? "302 " + r.location : r.texto;
        EXPECT_EQ(obtido.substr(0, c.esperado.size()), c.esperado)
            << TipoTovrinParaString(c.modo) << " " << c.caminho << " " << c.credenciais;
    }
    // the cloud redirects name the version and kind of installer
    ConfiguraTipoTovrin(TTipoTovrin::ttvServerTestes);
    TServidorHttp servidor;
    // The path is the same in both cloud modes; the mode alone selects the STAGING file name.
    EXPECT_NE(servidor.TrataComando(req("/CLOUD", false)).location.find("1.2.21.75-STAGING.exe"),
              std::string::npos);
}

// Checks the update answer, which needs no credentials, and that a summary is recorded only after
// the token check.
TEST_F(Rotas, UpdateEAuditaBaseNaNuvem) {
    ConfiguraTipoTovrin(TTipoTovrin::ttvServer);
    TServidorHttp servidor;
    std::string update = servidor.TrataComando(req("/UPDATE", false)).texto;
    // rfind with position 0 tests the start of the text alone.
    EXPECT_EQ(update.rfind("<update><offline>1.2.24.98</offline><offline_url>http://", 0), 0u) << update;
    EXPECT_NE(update.find("1.2.24.98-OFFLINE.exe</offline_url><cloud_producao>1.2.21.75</cloud_producao>"),
              std::string::npos);
    EXPECT_NE(update.find("<cloud_staging>1.2.21.75</cloud_staging><cloud_staging_url>"), std::string::npos);
    // The answer has to stay on a single line.
    EXPECT_EQ(update.find('\n'), std::string::npos);

    servidor.TrataComando(req("/AUDITA_BASE", true, "<resumo/>"));
    // Sent without credentials, so TrataComando returns before registraResumo and the list keeps
    // one entry.
    servidor.TrataComando(req("/AUDITA_BASE", false, "<intruso/>"));
    ASSERT_EQ(resumos.size(), 1u);
    EXPECT_EQ(resumos[0], "<resumo/>");
}

// Covers the accepted form and the ways a sequence can fail, then the conversion that depends on
// that verdict.
TEST(CorpoHttp, Utf8OuCodigoDePagina) {
    EXPECT_TRUE(Utf8Valido("a\xc3\xa7\xc3\xa3o"));
    // E7 looks like the lead of a three-byte character, but E3 after it is no continuation byte.
    EXPECT_FALSE(Utf8Valido("a\xe7\xe3o"));
    // A lead byte at the very end, with its continuation missing.
    EXPECT_FALSE(Utf8Valido("\xc3"));
    // The three bytes decode to 0xD800, the first surrogate.
    EXPECT_FALSE(Utf8Valido("\xed\xa0\x80"));  // surrogate
    // Decodes to 0x2F, which fits in one byte and so is below the minimum of 0x80 for two.
    EXPECT_FALSE(Utf8Valido("\xc0\xaf"));      // overlong
    EXPECT_EQ(CorpoParaUtf8("a\xe7\xe3o"), "a\xc3\xa7\xc3\xa3o");
    // Text that is already UTF-8 must not be converted a second time.
    EXPECT_EQ(CorpoParaUtf8("a\xc3\xa7\xc3\xa3o"), "a\xc3\xa7\xc3\xa3o");
}

// Over a real socket: upper-casing of the path, the form field "xml", the
// content type and a handler's exception kept out of the answer.
TEST_F(Rotas, PelaRede) {
    ConfiguraTipoTovrin(TTipoTovrin::ttvOffline);
    // Replaces the fixture's handler. The blanks before the declaration check that the XML type is
    // still recognised and that the text is sent with them.
    RotasHttp().exatas["/CONSULTAR"] = [](const TRequisicaoHttp& r) {
        TRespostaHttp resp;
        resp.texto = "  <?xml version=\"1.0\"?><r>" + r.corpo + "</r>";
        return resp;
    };
    // The message stands for internal detail that must reach the log but not the client.
    RotasHttp().exatas["/STATUSSEFAZ"] = [](const TRequisicaoHttp&) -> TRespostaHttp {
        throw std::runtime_error("senha do banco: segredo");
    };
    TServidorHttp servidor;
    // Returns once the server accepts connections, so the first curl needs no delay.
    servidor.IniciaServidor();
    const std::string pasta = testes::PastaTemporaria();
    const std::string arquivoAnsi = pasta + "ansi.txt";
    // One code page byte, kept in a file so that it reaches curl without passing through the
    // shell's command line.
    std::ofstream(arquivoAnsi, std::ios::binary) << "\xe7";
    const std::string base = "http://127.0.0.1:" + std::to_string(servidor.PortServer);
    const std::string h = "-H 'client_cnpj: " + cred.padrao[0].first + "' -H 'client_token: " +
                          cred.padrao[0].second + "'";
    // Returns the body followed by "|status|content type", so one comparison checks all three. The
    // arguments go through a shell, hence the single quotes around the headers.
    auto curl = [&](const std::string& args) {
        std::string saida;
        FILE* p = popen(("curl -s -w '|%{http_code}|%{content_type}' " + args).c_str(), "r");
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) saida.append(buf, n);
        pclose(p);
        return saida;
    };
    // curl labels this body as a form by default; as it has no field "xml", the body itself stays
    // the request.
    EXPECT_EQ(curl(h + " --data-binary 'abc' " + base + "/enviar"), "rota /ENVIAR corpo=abc|200|text/html; charset=UTF-8");
    // Here the field "xml" exists, so its decoded value becomes the request.
    EXPECT_EQ(curl(h + " --data-urlencode 'xml=<a>\xc3\xa7</a>' " + base + "/Consultar"),
              "  <?xml version=\"1.0\"?><r><a>\xc3\xa7</a></r>|200|application/xml; charset=UTF-8");
    // Windows-1252 bytes arrive as the same text
    EXPECT_EQ(curl("--data-binary @" + arquivoAnsi + " " + h + " " + base + "/ENVIAR"),
              "rota /ENVIAR corpo=\xc3\xa7|200|text/html; charset=UTF-8");
    // No data is given, so curl sends a GET, which reaches the same handler as a POST.
    std::string erro = curl(h + " " + base + "/STATUSSEFAZ");
    EXPECT_EQ(erro.find("segredo"), std::string::npos) << erro;
    EXPECT_NE(erro.find("|500|"), std::string::npos) << erro;
    // A refused token is an ordinary text answer with status 200, not an HTTP error.
    EXPECT_EQ(curl(base + "/ENVIAR"), "Token Inválido|200|text/html; charset=UTF-8");
    // Stops the listener before the folder and the fixture's routes go away.
    servidor.FinalizaServidor();
    std::filesystem::remove_all(pasta);
}

}  // namespace
}  // namespace service

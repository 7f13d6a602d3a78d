// The fake authority itself: mutual TLS, the checks of what it receives and
// the scripted outcomes, driven by the program's HTTPS client.
#include "tests/support/autoridade_teste.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "dfe/dfe_ssl.h"
#include "platform/http/cliente.h"
#include "platform/util/dados_teste.h"
#include "tests/support/pki_teste.h"
#include "tests/support/processo.h"

namespace testes {
namespace {

namespace h = platform::http;
using platform::teste::LerDados;

// Exercises the fake authority over mutual TLS: one helper wraps a message in a SOAP envelope, the
// fixture posts it, and the tests look at the answer's text and at what the authority recorded.
// The fixture starts the server before each test and can re-sign published messages with the test
// key, so that they pass the signature check. A scripted outcome has to be set before the request
// it is meant to shape. One test runs the authority as a separate program instead, and another
// checks a signature made by the program's own signer.
std::string Envelope(const std::string& servico, const std::string& msg,
                     const std::string& cUF = "35") {
    // An empty cUF drops the whole SOAP header, not just the cUF element inside it.
    std::string cab =
        cUF.empty()
            ? ""
            : "<soap12:Header><nfeCabecMsg xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/" +
                  servico + "\"><cUF>" + cUF +
                  "</cUF><versaoDados>4.00</versaoDados></nfeCabecMsg></soap12:Header>";
    // The message goes in verbatim, so it must not bring its own XML declaration, which is only
    // legal at the very start of a document. This is why callers cut published files down to their
    // root element first.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><soap12:Envelope "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
           "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\">" +
           cab + "<soap12:Body><nfeDadosMsg xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/" +
           servico + "\">" + msg + "</nfeDadosMsg></soap12:Body></soap12:Envelope>";
}

// "STATUS" in capitals occurs once, as the value of xServ; the schema test relies on that to find
// and replace it.
const std::string kStatus =
    "<consStatServ xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
    "versao=\"4.00\"><tpAmb>2</tpAmb><cUF>35</cUF>"
    "<xServ>STATUS</xServ></consStatServ>";

// GoogleTest builds a new fixture for each test, so requests recorded and outcomes scripted in one
// test do not reach the next. The counts and indexes checked on Recebidas() and TomarFalhas()
// therefore start from nothing.
struct Autoridade : ::testing::Test {
    const PkiTeste& pki = PkiTeste::Instancia();
    std::string pasta = PastaTemporaria();
    AutoridadeTeste autoridade{
        CredenciaisDaPkiTeste(),
        std::string(TOVRIN_BIN_DIR) + "/Schemas/nfe/PL_010b_NT2025_002_v1.30"};

    void SetUp() override { autoridade.Iniciar(); }

    // A failure of the connection leaves here as an h::FalhaHttp exception, while an HTTP error
    // status such as 403 comes back as an ordinary answer. Tests must pick the matching kind of
    // check.
    h::Resposta Post(const std::string& servico, const std::string& corpo,
                     bool comCertificado = true,
                     std::chrono::milliseconds tempo = std::chrono::milliseconds(20000),
                     std::string url = "") {
        h::Requisicao r;
        r.metodo = "POST";
        // A given url replaces only the address; the action in the header still names `servico`.
        r.url = url.empty() ? autoridade.Url(servico) : url;
        r.corpo = corpo;
        // The action is the service's namespace followed by "/acao"; the authority records it, and
        // the first test reads it back as acaoSoap.
        r.cabecalhos = {{"Content-Type",
                         "application/soap+xml; charset=utf-8; "
                         "action=\"http://www.portalfiscal.inf.br/nfe/wsdl/" +
                             servico + "/acao\""}};
        r.arquivoCA = pki.arquivoCA;
        r.tempoTotal = tempo;
        if (comCertificado) {
            r.certificadoPkcs12 = pki.a1.pfx;
            r.senhaPkcs12 = pki.a1.senha;
        }
        return h::Executar(r);
    }

    // The published batch re-signed with a certificate of the test CA.
    // A published signed message re-signed with a certificate of the test CA.
    std::string Reassinar(std::string texto, const std::string& raiz, const std::string& inf) {
        // Drops whatever stands before the root element, such as an XML declaration.
        texto = texto.substr(texto.find("<" + raiz));
        // The 3 covers the "</" and ">" around the name: for enviNFe that is 7 + 3 = 10
        // characters, the length of "</enviNFe>".
        texto = texto.substr(0, texto.find("</" + raiz + ">") + raiz.size() + 3);
        // xmlsec1 takes the existing signature block as a template and fills these elements in.
        // The pattern stops at the next "<", so <DigestValue>abc</DigestValue> becomes an empty
        // element with its closing tag intact, and the references and algorithms stay as
        // published.
        for (const char* e : {"DigestValue", "SignatureValue", "X509Certificate"})
            texto = std::regex_replace(texto, std::regex(std::string("<") + e + ">[^<]*"),
                                       std::string("<") + e + ">");
        std::ofstream(pasta + "modelo.xml", std::ios::binary) << texto;
        // Without a DTD, xmlsec1 does not know that the Id attribute is an identifier, so the
        // signature's reference to it could not be resolved; --id-attr declares it for the `inf`
        // element in the NF-e namespace. The certificate listed after the key is what ends up in
        // X509Certificate.
        const std::string cmd = "xmlsec1 --sign --privkey-pem " + pki.a1.arquivoChavePem + "," +
                                pki.a1.arquivoCertPem +
                                " --id-attr:Id http://www.portalfiscal.inf.br/nfe:" + inf +
                                " --output " + pasta + "assinado.xml " + pasta + "modelo.xml";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        const std::string assinado = LerArquivoTexto(pasta + "assinado.xml");
        // The signed output is cut at its root element again so that it can be placed inside an
        // envelope.
        return assinado.substr(assinado.find("<" + raiz));
    }
    // With "1" the lot is answered at once with its protocol; with "0" the answer is a receipt
    // number to be queried later. The replacement expects the published file to hold indSinc 1.
    std::string LoteAssinado(const std::string& indSinc = "1") {
        std::string lote = LerDados("nfe/enviNFe_IbsCbs.xml");
        lote = std::regex_replace(lote, std::regex("<indSinc>1"), "<indSinc>" + indSinc);
        return Reassinar(lote, "enviNFe", "infNFe");
    }
};

// Access key of the note inside the published lot. It has to match that file, because tests script
// outcomes by it and look for it in the protocol.
constexpr const char* kChave = "35260106916714000120550010000012451440396743";

TEST_F(Autoridade, ExigeCertificadoDoClienteERegistraORecebido) {
    EXPECT_THROW(Post("NFeStatusServico4", Envelope("NFeStatusServico4", kStatus), false),
                 h::FalhaHttp);
    const auto r = Post("NFeStatusServico4", Envelope("NFeStatusServico4", kStatus));
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.corpo.find("<cStat>107</cStat>"), std::string::npos);
    EXPECT_NE(
        r.corpo.find(
            "<nfeResultMsg xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/NFeStatusServico4\">"),
        std::string::npos);
    const auto rec = autoridade.Recebidas();
    // Two posts but one entry: the call without a certificate threw and left no record.
    ASSERT_EQ(rec.size(), 1u);
    EXPECT_EQ(rec[0].caminho, "/NFeStatusServico4");
    EXPECT_EQ(rec[0].acaoSoap, "http://www.portalfiscal.inf.br/nfe/wsdl/NFeStatusServico4/acao");
    EXPECT_EQ(rec[0].cUF, "35");
    EXPECT_EQ(rec[0].raizCorpo, "consStatServ");
}

TEST_F(Autoridade, RecusaMensagemForaDoSchemaEAssinaturaRuim) {
    std::string errada = kStatus;
    // The message stays well formed and only the value of xServ becomes one the schema does not
    // accept, so the 215 comes from schema validation.
    errada.replace(errada.find("STATUS"), 6, "OUTRO");
    auto r = Post("NFeStatusServico4", Envelope("NFeStatusServico4", errada));
    EXPECT_NE(r.corpo.find("<cStat>215</cStat>"), std::string::npos);
    // Taking the failures also empties the list. The two refusals that follow are therefore
    // counted as 2 further down, not 3.
    EXPECT_EQ(autoridade.TomarFalhas().size(), 1u);
    // Signed by a CA the tests do not trust.
    std::string publicado = LerDados("nfe/enviNFe_IbsCbs.xml");
    publicado = publicado.substr(publicado.find("<enviNFe"));
    r = Post("NFeAutorizacao4", Envelope("NFeAutorizacao4", publicado));
    EXPECT_NE(r.corpo.find("<cStat>297</cStat>"), std::string::npos);
    // Our own signature, then one value changed after signing.
    std::string lote = LoteAssinado();
    // Both strings are 10 characters long. The amount stays valid for the schema but lies in the
    // signed content, so the digest no longer matches and the refusal is 297 rather than 215.
    lote.replace(lote.find("<vPag>1.03"), 10, "<vPag>9.03");
    r = Post("NFeAutorizacao4", Envelope("NFeAutorizacao4", lote));
    EXPECT_NE(r.corpo.find("<cStat>297</cStat>"), std::string::npos);
    const auto falhas = autoridade.TomarFalhas();
    ASSERT_EQ(falhas.size(), 2u);
    // Index 1 is the altered lot; index 0 belongs to the published lot posted before it.
    EXPECT_NE(falhas[1].find("assinatura inválida"), std::string::npos);
}

TEST_F(Autoridade, AutorizaComProtocoloDoQueRecebeuEDepoisDuplicidade) {
    const std::string lote = LoteAssinado();
    std::smatch m;
    // The digest is read from the lot before it is sent, so the digVal check below proves that the
    // protocol was built from the received signature and not from a fixed value.
    ASSERT_TRUE(std::regex_search(lote, m, std::regex("<DigestValue>([^<]*)<")));
    const std::string digest = m[1];
    auto r = Post("NFeAutorizacao4", Envelope("NFeAutorizacao4", lote));
    // Two codes at two levels: 104 says the lot was processed, and 100 further down is the result
    // of the document in it.
    EXPECT_NE(r.corpo.find("<cStat>104</cStat>"), std::string::npos) << r.corpo;
    EXPECT_NE(r.corpo.find("<chNFe>" + std::string(kChave) + "</chNFe>"), std::string::npos);
    EXPECT_NE(r.corpo.find("<digVal>" + digest + "</digVal>"), std::string::npos);
    EXPECT_NE(r.corpo.find("<cStat>100</cStat>"), std::string::npos);
    const auto rec = autoridade.Recebidas().back();
    EXPECT_EQ(rec.idLote, "1");
    EXPECT_EQ(rec.indSinc, "1");
    EXPECT_EQ(rec.documentos, 1);
    // The identical lot is sent again. The authority remembers the key from the first post, so the
    // document is now a duplicate.
    r = Post("NFeAutorizacao4", Envelope("NFeAutorizacao4", lote));
    EXPECT_NE(r.corpo.find("<cStat>204</cStat>"), std::string::npos);
    const std::string sit =
        "<consSitNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><tpAmb>1</tpAmb>"
        "<xServ>CONSULTAR</xServ><chNFe>" +
        std::string(kChave) + "</chNFe></consSitNFe>";
    // The query still finds the first authorisation, so the refused duplicate did not replace it.
    r = Post("NFeConsultaProtocolo4", Envelope("NFeConsultaProtocolo4", sit));
    EXPECT_NE(r.corpo.find("<cStat>100</cStat>"), std::string::npos);
    EXPECT_NE(r.corpo.find("<protNFe"), std::string::npos);
}

TEST_F(Autoridade, LoteAssincronoRecebidoEmProcessamentoProcessado) {
    // Scripted for the query service before any receipt exists. The first query uses it up and
    // gets 105; the second finds nothing scripted and gets the real result.
    autoridade.Programar("NFeRetAutorizacao4", Resultado::EmProcessamento());
    auto r = Post("NFeAutorizacao4", Envelope("NFeAutorizacao4", LoteAssinado("0")));
    ASSERT_NE(r.corpo.find("<cStat>103</cStat>"), std::string::npos) << r.corpo;
    std::smatch m;
    // The receipt number is the only link between the lot and the later queries, hence the fatal
    // assertion when it is absent.
    ASSERT_TRUE(std::regex_search(r.corpo, m, std::regex("<nRec>([^<]*)<")));
    const std::string nRec = m[1];
    const std::string cons =
        "<consReciNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><tpAmb>1</tpAmb>"
        "<nRec>" +
        nRec + "</nRec></consReciNFe>";
    r = Post("NFeRetAutorizacao4", Envelope("NFeRetAutorizacao4", cons));
    EXPECT_NE(r.corpo.find("<cStat>105</cStat>"), std::string::npos);
    r = Post("NFeRetAutorizacao4", Envelope("NFeRetAutorizacao4", cons));
    EXPECT_NE(r.corpo.find("<cStat>104</cStat>"), std::string::npos);
    EXPECT_NE(r.corpo.find("<cStat>100</cStat>"), std::string::npos);
}

TEST_F(Autoridade, DesfechosPorChaveEPorServico) {
    // An outcome tied to a key follows that document, whereas Programar ties one to the next
    // request of a service.
    autoridade.ProgramarChave(kChave, Resultado::Denegado(301));
    auto r = Post("NFeAutorizacao4", Envelope("NFeAutorizacao4", LoteAssinado()));
    EXPECT_NE(r.corpo.find("<cStat>301</cStat>"), std::string::npos);
    autoridade.Programar("NFeAutorizacao4", Resultado::Bloqueado());
    // The same key is posted again, yet 656 is expected rather than an answer about the document:
    // the outcome scripted for the service comes first. It refuses the whole message, so there is
    // no protNFe.
    r = Post("NFeAutorizacao4", Envelope("NFeAutorizacao4", LoteAssinado()));
    EXPECT_NE(r.corpo.find("<cStat>656</cStat>"), std::string::npos);
    EXPECT_EQ(r.corpo.find("<protNFe"), std::string::npos);
    // Here the outcome is addressed by the root element of the message instead of the service
    // name.
    autoridade.Programar("consStatServ", Resultado::Rejeicao(999, "Rejeição: Erro não catalogado"));
    r = Post("NFeStatusServico4", Envelope("NFeStatusServico4", kStatus));
    EXPECT_NE(r.corpo.find("<cStat>999</cStat><xMotivo>Rejeição: Erro não catalogado</xMotivo>"),
              std::string::npos);
    // This key differs from kChave in its last two digits, 99 instead of 43, so the authority has
    // never received it and answers 217.
    const std::string sit =
        "<consSitNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><tpAmb>2</tpAmb>"
        "<xServ>CONSULTAR</xServ><chNFe>35260106916714000120550010000012451440396799</chNFe></"
        "consSitNFe>";
    r = Post("NFeConsultaProtocolo4", Envelope("NFeConsultaProtocolo4", sit));
    EXPECT_NE(r.corpo.find("<cStat>217</cStat>"), std::string::npos);
}

TEST_F(Autoridade, FalhasDeTransporte) {
    // Outcomes for one service form a queue: the four posts below take them in the order they were
    // scripted, one each. Reordering either side breaks the pairing.
    autoridade.Programar("NFeStatusServico4", Resultado::ErroHttp(403));
    autoridade.Programar("NFeStatusServico4", Resultado::ErroHttp(500));
    autoridade.Programar("NFeStatusServico4", Resultado::CorpoVazio());
    autoridade.Programar("NFeStatusServico4", Resultado::XmlQuebrado());
    const std::string env = Envelope("NFeStatusServico4", kStatus);
    EXPECT_EQ(Post("NFeStatusServico4", env).status, 403);
    EXPECT_EQ(Post("NFeStatusServico4", env).status, 500);
    EXPECT_EQ(Post("NFeStatusServico4", env).corpo, "");
    // The broken answer still carries the start of a result element, which tells it apart from the
    // empty body before it.
    EXPECT_NE(Post("NFeStatusServico4", env).corpo.find("<ret"), std::string::npos);
    autoridade.Programar("NFeStatusServico4", Resultado::ConexaoInterrompida());
    try {
        Post("NFeStatusServico4", env);
        // Reached only when the call returns normally; the expected path is the exception.
        FAIL();
    } catch (const h::FalhaHttp& e) {
        EXPECT_EQ(e.Tipo(), h::TipoErroHttp::erConexaoEncerrada);
    }
    // The answer is held for 30 s while the client waits 300 ms, so the client's limit is what
    // ends the call, and the test stays short.
    autoridade.Programar("NFeStatusServico4",
                         Resultado::Autorizado().Atrasado(std::chrono::seconds(30)));
    try {
        Post("NFeStatusServico4", env, true, std::chrono::milliseconds(300));
        FAIL();
    } catch (const h::FalhaHttp& e) {
        EXPECT_EQ(e.Tipo(), h::TipoErroHttp::erTempoEsgotado);
    }
    // The client certificate and CA file are the same as in the calls that succeed; only the
    // server address changes, so the certificate error concerns the server's side.
    try {
        Post("NFeStatusServico4", env, true, std::chrono::milliseconds(20000),
             autoridade.UrlCertificadoErrado("NFeStatusServico4"));
        FAIL();
    } catch (const h::FalhaHttp& e) {
        EXPECT_EQ(e.Tipo(), h::TipoErroHttp::erCertificado);
    }
}

TEST_F(Autoridade, TabelaApontaTodoServicoParaEla) {
    const std::string t = autoridade.TabelaServicos();
    // A section may hold just a "Usar" line that refers to another section. The search includes
    // the CRLF, so it also fixes the line ending and that "Usar" comes directly after the header.
    EXPECT_NE(t.find("[NFCe_TO_H]\r\nUsar=NFCe_SVRS_H"), std::string::npos);
    EXPECT_NE(t.find("NfeAutorizacao_4.00=" + autoridade.Url("NFeAutorizacao4")),
              std::string::npos);
    const std::string mdfe = autoridade.TabelaServicos("FdkMDFeServicos");
    EXPECT_NE(mdfe.find("[MDFe_SVRS_P]"), std::string::npos);
    EXPECT_NE(mdfe.find("[MDFe_RN_H]\r\nUsar=MDFe_SVRS_H"), std::string::npos);
    EXPECT_NE(mdfe.find("RecepcaoEvento_3.00=" + autoridade.Url("MDFeRecepcaoEvento")),
              std::string::npos);
    // The table's key and the service's path differ here: MDFeConsultaProtocolo leads to
    // MDFeConsulta.
    EXPECT_NE(mdfe.find("MDFeConsultaProtocolo_3.00=" + autoridade.Url("MDFeConsulta")),
              std::string::npos);
}

}  // namespace
}  // namespace testes

namespace testes {
namespace {

TEST(AutoridadePrograma, EscrevePkiETabelaERespondeAutorizado) {
    const std::string pasta = PastaTemporaria();
    const int porta = PortaLivre();
    ProcessoFilho p(std::string(TOVRIN_BIN_DIR) + "/tovrin-autoridade-teste",
                    {std::to_string(porta), pasta}, {});
    // The table, the CA and the client certificate are read from the folder right after this line
    // appears, so the program must have written them before printing it.
    ASSERT_TRUE(p.AguardarSaida("Autoridade de teste em", std::chrono::seconds(30))) << p.Saida();
    const std::string tabela = LerArquivoTexto(pasta + "FdkNFeServicos.ini");
    EXPECT_NE(tabela.find("https://localhost:" + std::to_string(porta) + "/NFeAutorizacao4"),
              std::string::npos);
    platform::http::Requisicao r;
    r.metodo = "POST";
    r.url = "https://localhost:" + std::to_string(porta) + "/NFeStatusServico4";
    // Trust and client identity come from the files the program wrote, not from the PKI instance
    // the fixture uses.
    r.arquivoCA = pasta + "ca.pem";
    r.certificadoPkcs12 = LerArquivoTexto(pasta + "cliente-a1.pfx");
    r.senhaPkcs12 = LerArquivoTexto(pasta + "cliente-a1.senha");
    r.cabecalhos = {{"Content-Type", "application/soap+xml; charset=utf-8"}};
    r.corpo = Envelope("NFeStatusServico4", kStatus);
    EXPECT_NE(platform::http::Executar(r).corpo.find("<cStat>107</cStat>"), std::string::npos);
    EXPECT_TRUE(p.AguardarSaida("POST /NFeStatusServico4", std::chrono::seconds(10)));
    p.EnviarSinal(SIGTERM);
    EXPECT_EQ(p.AguardarFim(std::chrono::seconds(10)), 0);
}

}  // namespace
}  // namespace testes

namespace testes {
namespace {

// What the program's own signer writes passes the authority's independent check.
TEST_F(Autoridade, AceitaLoteAssinadoPelaFachada) {
    std::string lote = LerDados("nfe/enviNFe_IbsCbs.xml");
    lote = lote.substr(lote.find("<enviNFe"));
    const auto a = lote.find("<NFe ");
    // The 6 is the length of "</NFe>", so that b points just past the closing tag and [a, b) spans
    // the whole note.
    const auto b = lote.find("</NFe>") + 6;
    std::string nfe = lote.substr(a, b - a);
    // Only the copy loses its signature; `lote` is untouched, so a and b remain valid for the
    // replacement below. In this regex dialect the dot does not match line breaks, so the
    // signature has to stand on one line.
    nfe = std::regex_replace(nfe, std::regex("<Signature.*</Signature>"), "");
    dfe::TDFeSSL ssl;
    ssl.SetSSLCryptLib(dfe::TSSLCryptLib::cryOpenSSL);
    ssl.SetSSLXmlSignLib(dfe::TSSLXmlSignLib::xsLibXml2);
    ssl.SetDadosPFX(pki.a1.pfx);
    ssl.SetSenha(pki.a1.senha);
    std::string assinada = ssl.Assinar(nfe, "NFe", "infNFe");
    // A declaration returned by the signer would land in the middle of the lot and make it
    // malformed.
    if (assinada.rfind("<?xml", 0) == 0) assinada = assinada.substr(assinada.find("?>") + 2);
    lote.replace(a, b - a, assinada);
    const auto r = Post("NFeAutorizacao4", Envelope("NFeAutorizacao4", lote));
    EXPECT_NE(r.corpo.find("<cStat>100</cStat>"), std::string::npos) << r.corpo;
}

}  // namespace
}  // namespace testes

namespace testes {
namespace {

// Every other service answers in its published layout (the authority checks
// its own answers against the schemas, so a slip there fails here).
// A message refused as a whole is answered in the layout of its service's
// answer, valid against its schema (the authority checks each answer it gives).
TEST_F(Autoridade, RecusaDaMensagemInteiraNoLeiauteDaResposta) {
    const std::string ns = "xmlns=\"http://www.portalfiscal.inf.br/nfe\"";
    const struct {
        const char* servico;
        std::string msg;
        const char* marca;  // what the layout carries besides the code
    } casos[] = {
        {"NFeAutorizacao4", LoteAssinado(), "<dhRecbto>"},
        {"NFeRetAutorizacao4",
         "<consReciNFe " + ns +
             " versao=\"4.00\"><tpAmb>2</tpAmb><nRec>351000000000001</nRec>"
             "</consReciNFe>",
         "<nRec>351000000000001</nRec>"},
        {"NFeConsultaProtocolo4",
         "<consSitNFe " + ns + " versao=\"4.00\"><tpAmb>1</tpAmb><xServ>CONSULTAR</xServ><chNFe>" +
             std::string(kChave) + "</chNFe></consSitNFe>",
         "<chNFe>"},
        {"NFeStatusServico4", kStatus, "<dhRecbto>"},
        {"NFeInutilizacao4",
         Reassinar(LerDados("eventos/inutNFe_assinado.xml"), "inutNFe", "infInut"), "<infInut>"},
        {"NFeRecepcaoEvento4",
         Reassinar(LerDados("eventos/envEvento_cancelamento.xml"), "envEvento", "infEvento"),
         "<idLote>"},
        {"CadConsultaCadastro4",
         "<ConsCad " + ns +
             " versao=\"2.00\"><infCons><xServ>CONS-CAD</xServ><UF>SP</UF>"
             "<CNPJ>11222333000181</CNPJ></infCons></ConsCad>",
         "<infCons>"},
    };
    for (const auto& c : casos) {
        // Scripted inside the loop, just before its own post, so each case uses up its outcome
        // before the next one begins.
        autoridade.Programar(
            c.servico,
            Resultado::Rejeicao(108, "Serviço Paralisado Momentaneamente (curto prazo)"));
        const auto r = Post(c.servico, Envelope(c.servico, c.msg));
        EXPECT_NE(r.corpo.find("<cStat>108</cStat>"), std::string::npos) << c.servico << r.corpo;
        EXPECT_NE(r.corpo.find(c.marca), std::string::npos) << c.servico << r.corpo;
    }
    // An empty list shows that the messages and the answers passed the authority's checks, so the
    // 108 came from the script and not from a defect in a message.
    EXPECT_EQ(autoridade.TomarFalhas(), std::vector<std::string>{});
}

TEST_F(Autoridade, DemaisServicos) {
    const std::string ns = "xmlns=\"http://www.portalfiscal.inf.br/nfe\"";
    struct Caso {
        const char* servico;
        std::string msg;
        const char* cStat;
    } casos[] = {
        {"NFeInutilizacao4",
         Reassinar(LerDados("eventos/inutNFe_assinado.xml"), "inutNFe", "infInut"),
         "<cStat>102</cStat>"},
        // An event for a key the authority never received is refused, with no protocol.
        {"NFeRecepcaoEvento4",
         Reassinar(LerDados("eventos/envEvento_cancelamento.xml"), "envEvento", "infEvento"),
         "<cStat>217</cStat>"},
        {"CadConsultaCadastro4",
         "<ConsCad " + ns +
             " versao=\"2.00\"><infCons><xServ>CONS-CAD</xServ><UF>SP</UF>"
             "<CNPJ>11222333000181</CNPJ></infCons></ConsCad>",
         "<cStat>111</cStat>"},
        {"NFeDistribuicaoDFe",
         "<distDFeInt " + ns +
             " versao=\"1.01\"><tpAmb>2</tpAmb><cUFAutor>35</cUFAutor>"
             "<CNPJ>11222333000181</CNPJ><distNSU><ultNSU>000000000000000</ultNSU></distNSU></"
             "distDFeInt>",
         "<cStat>137</cStat>"},
    };
    for (const auto& k : casos) {
        const auto r = Post(k.servico, Envelope(k.servico, k.msg));
        EXPECT_NE(r.corpo.find(k.cStat), std::string::npos) << k.servico << ": " << r.corpo;
        // Besides the code, a refused event must bring no protocol and must leave the note
        // uncancelled in the authority's book.
        if (std::string(k.servico) == "NFeRecepcaoEvento4") {
            EXPECT_EQ(r.corpo.find("<nProt>"), std::string::npos) << r.corpo;
            const std::string ch = TextoDaTag(k.msg, "chNFe");
            EXPECT_FALSE(autoridade.Livro(ch).cancelado) << ch;
        }
    }
    // Requests are recorded in the order of `casos`, so index 1 is the event. Moving that entry
    // means changing these indexes.
    const auto rec = autoridade.Recebidas();
    EXPECT_EQ(rec[1].raizCorpo, "envEvento");
    EXPECT_EQ(rec[1].idLote, "123");
    EXPECT_EQ(rec[1].documentos, 1);
}

}  // namespace
}  // namespace testes

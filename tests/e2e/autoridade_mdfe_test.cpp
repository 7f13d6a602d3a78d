// The fake authority's MDF-e services, driven by hand-made requests signed
// by the program's own signer: the compressed synchronous send, the batch
// send, situation, events, the unclosed-manifest query and the scripted
// outcomes.
#include <gtest/gtest.h>
#include <zlib.h>

#include <regex>

#include "dfe/dfe_ssl.h"
#include "platform/http/cliente.h"
#include "platform/util/base64.h"
#include "platform/util/dados_teste.h"
#include "tests/support/autoridade_teste.h"
#include "tests/support/pki_teste.h"

namespace testes {
namespace {

namespace h = platform::http;
constexpr const char* kNs = "http://www.portalfiscal.inf.br/mdfe";
// The key of the sample manifest that Manifesto loads. It contains the cUF 24, the CNPJ
// 40783110000191 and the number 473 that the requests and tests below also write out, so a
// different sample means changing all of them together.
constexpr const char* kChave = "24210240783110000191580010000004731520374563";

// Adding 16 to MAX_WBITS makes zlib write a gzip header and trailer instead of its own wrapper.
// The buffer is sized from deflateBound, so a single deflate call with Z_FINISH can complete the
// stream; the string is then cut to the bytes really written.
std::string Gzip(const std::string& dados) {
    z_stream z{};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string r(deflateBound(&z, dados.size()) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(dados.data()));
    z.avail_in = static_cast<uInt>(dados.size());
    z.next_out = reinterpret_cast<Bytef*>(r.data());
    z.avail_out = static_cast<uInt>(r.size());
    deflate(&z, Z_FINISH);
    r.resize(z.total_out);
    deflateEnd(&z);
    return r;
}

// GoogleTest builds a new fixture for each test, so each one starts its own authority with no
// manifest decided yet. Only the test certificates are shared between tests.
struct AutoridadeMDFe : ::testing::Test {
    const PkiTeste& pki = PkiTeste::Instancia();
    AutoridadeTeste autoridade{
        CredenciaisDaPkiTeste(),
        std::string(TOVRIN_BIN_DIR) + "/Schemas/nfe/PL_010b_NT2025_002_v1.30"};
    dfe::TDFeSSL ssl;

    void SetUp() override {
        autoridade.Iniciar();
        ssl.SetSSLCryptLib(dfe::TSSLCryptLib::cryOpenSSL);
        ssl.SetSSLXmlSignLib(dfe::TSSLXmlSignLib::xsLibXml2);
        // The same PFX signs the documents here and is presented as the client certificate in
        // Post.
        ssl.SetDadosPFX(pki.a1.pfx);
        ssl.SetSenha(pki.a1.senha);
    }

    // Drops the XML declaration the signer may put in front. The result is embedded in a SOAP body
    // or a batch, where a declaration in the middle of the document would not be well-formed.
    std::string Assinar(const std::string& xml, const std::string& doc, const std::string& inf) {
        std::string r = ssl.Assinar(xml, doc, inf);
        if (r.rfind("<?xml", 0) == 0) r = r.substr(r.find("?>") + 2);
        return r;
    }

    // The published manifest, signed again by the test certificate.
    std::string Manifesto() {
        // Cuts the manifest out of the file that wraps it; the 7 is the length of "</MDFe>", so
        // the closing tag stays in. The old signature and the indentation have to go before
        // signing, because the new digest covers whatever is left.
        std::string t = platform::teste::LerDados("mdfe/mdfeProc_autorizado.xml");
        t = t.substr(t.find("<MDFe "), t.find("</MDFe>") + 7 - t.find("<MDFe "));
        t = std::regex_replace(t, std::regex("<Signature[\\s\\S]*</Signature>"), "");
        t = std::regex_replace(t, std::regex(">\\s+"), ">");
        t = std::regex_replace(t, std::regex("\\s+<"), "<");
        // Spaces at the edges of a CDATA section touch no tag, so the two patterns above miss
        // them.
        t = std::regex_replace(t, std::regex("CDATA\\[\\s+"), "CDATA[");
        t = std::regex_replace(t, std::regex("\\s+\\]\\]>"), "]]>");
        return Assinar(t, "MDFe", "infMDFe");
    }

    std::string Evento(const std::string& tpEvento, const std::string& detalhe, int seq = 1) {
        // The Id carries the sequence with two digits while nSeqEvento carries it plain: sequence
        // 1 gives an Id ending in "01" and the element value "1".
        const std::string s = seq < 10 ? "0" + std::to_string(seq) : std::to_string(seq);
        return Assinar(std::string("<eventoMDFe xmlns=\"") + kNs +
                           "\" versao=\"3.00\"><infEvento Id=\"ID" + tpEvento + kChave + s +
                           "\"><cOrgao>24</cOrgao><tpAmb>1</tpAmb><CNPJ>40783110000191</CNPJ>"
                           "<chMDFe>" +
                           kChave +
                           "</chMDFe><dhEvento>2026-01-10T10:00:00-03:00</dhEvento>"
                           "<tpEvento>" +
                           tpEvento + "</tpEvento><nSeqEvento>" + std::to_string(seq) +
                           "</nSeqEvento><detEvento versaoEvento=\"3.00\">" + detalhe +
                           "</detEvento></infEvento></eventoMDFe>",
                       "eventoMDFe", "infEvento");
    }
    // The protocol is a parameter so that a test can name one the authority never issued.
    static std::string Encerramento(const std::string& nProt) {
        return "<evEncMDFe><descEvento>Encerramento</descEvento><nProt>" + nProt +
               "</nProt><dtEnc>2026-01-10</dtEnc><cUF>29</cUF><cMun>2927408</cMun></evEncMDFe>";
    }
    static std::string Cancelamento(const std::string& nProt) {
        return "<evCancMDFe><descEvento>Cancelamento</descEvento><nProt>" + nProt +
               "</nProt><xJust>Manifesto emitido com erro de digitacao</xJust></evCancMDFe>";
    }

    // The service name gives both the URL and the namespace of header and body, and the action is
    // appended to that namespace in the Content-Type. The data goes into the envelope unescaped,
    // so callers must pass well-formed XML or Base64.
    h::Resposta Post(const std::string& servico, const std::string& acao,
                     const std::string& dados) {
        const std::string wsdl = std::string(kNs) + "/wsdl/" + servico;
        h::Requisicao r;
        r.metodo = "POST";
        r.url = autoridade.Url(servico);
        r.corpo =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><soap12:Envelope "
            "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"><soap12:Header>"
            "<mdfeCabecMsg xmlns=\"" +
            wsdl +
            "\"><cUF>24</cUF><versaoDados>3.00</versaoDados></mdfeCabecMsg></"
            "soap12:Header><soap12:Body><mdfeDadosMsg xmlns=\"" +
            wsdl + "\">" + dados + "</mdfeDadosMsg></soap12:Body></soap12:Envelope>";
        r.cabecalhos = {{"Content-Type", "application/soap+xml; charset=utf-8; action=\"" + wsdl +
                                             "/" + acao + "\""}};
        r.arquivoCA = pki.arquivoCA;
        r.certificadoPkcs12 = pki.a1.pfx;
        r.senhaPkcs12 = pki.a1.senha;
        return h::Executar(r);
    }
    // This service takes the manifest gzipped and then in Base64; the batch test posts its
    // manifest as plain XML.
    h::Resposta Enviar(const std::string& mdfe) {
        return Post("MDFeRecepcaoSinc", "mdfeRecepcao", platform::Base64(Gzip(mdfe)));
    }
    h::Resposta Situacao() {
        return Post("MDFeConsulta", "mdfeConsultaMDF",
                    std::string("<consSitMDFe xmlns=\"") + kNs +
                        "\" versao=\"3.00\"><tpAmb>1</tpAmb><xServ>CONSULTAR</xServ><chMDFe>" +
                        kChave + "</chMDFe></consSitMDFe>");
    }
    h::Resposta NaoEncerrados() {
        return Post("MDFeConsNaoEnc", "mdfeConsNaoEnc",
                    std::string("<consMDFeNaoEnc xmlns=\"") + kNs +
                        "\" versao=\"3.00\"><tpAmb>1</tpAmb><xServ>CONSULTAR NÃO "
                        "ENCERRADOS</xServ><CNPJ>40783110000191</CNPJ></consMDFeNaoEnc>");
    }
    h::Resposta EnviarEvento(const std::string& evento) {
        return Post("MDFeRecepcaoEvento", "mdfeRecepcaoEvento", evento);
    }
    // Returns the text of the first match only, and only for a tag written without attributes. A
    // missing tag and an empty one both give an empty string, so use Tem when an answer carries
    // the same tag twice.
    static std::string Valor(const std::string& texto, const std::string& tag) {
        std::smatch m;
        return std::regex_search(texto, m, std::regex("<" + tag + ">([^<]*)<")) ? m[1].str() : "";
    }
    static bool Tem(const h::Resposta& r, const std::string& trecho) {
        return r.corpo.find(trecho) != std::string::npos;
    }
};

TEST_F(AutoridadeMDFe, AutorizaOCompactadoDepoisDuplicidadeESituacao) {
    const std::string mdfe = Manifesto();
    auto r = Enviar(mdfe);
    EXPECT_TRUE(Tem(r,
                    "<mdfeRecepcaoResult xmlns=\"http://www.portalfiscal.inf.br/mdfe/wsdl/"
                    "MDFeRecepcaoSinc\"><retMDFe"))
        << r.corpo;
    EXPECT_EQ(Valor(r.corpo, "cStat"), "100");
    EXPECT_EQ(Valor(r.corpo, "chMDFe"), kChave);
    // The digest echoed by the authority is the one in the signature just sent, which ties the
    // protocol to this very document.
    EXPECT_EQ(Valor(r.corpo, "digVal"), Valor(mdfe, "DigestValue"));
    const std::string nProt = Valor(r.corpo, "nProt");
    EXPECT_EQ(nProt.size(), 15u);
    const auto rec = autoridade.Recebidas().back();
    EXPECT_EQ(rec.raizCorpo, "MDFe");
    EXPECT_EQ(rec.cUF, "24");
    EXPECT_EQ(rec.chaves, std::vector<std::string>{kChave});

    // Sending the same key again is refused as a duplicate, and the refusal names the first
    // protocol. The situation query then still answers with the original authorization.
    r = Enviar(mdfe);
    EXPECT_EQ(Valor(r.corpo, "cStat"), "204");
    EXPECT_TRUE(Tem(r, "[nProt:" + nProt + "]"));
    r = Situacao();
    EXPECT_EQ(Valor(r.corpo, "cStat"), "100");
    EXPECT_EQ(Valor(r.corpo, "nProt"), nProt);
}

TEST_F(AutoridadeMDFe, EncerramentoCancelamentoENaoEncerrados) {
    // The query answers 112 while nothing is open, 111 once the manifest is authorized, and 112
    // again after it is closed.
    EXPECT_EQ(Valor(NaoEncerrados().corpo, "cStat"), "112");
    const std::string nProt = Valor(Enviar(Manifesto()).corpo, "nProt");
    auto r = NaoEncerrados();
    EXPECT_EQ(Valor(r.corpo, "cStat"), "111");
    EXPECT_TRUE(Tem(r, "<infMDFe><chMDFe>" + std::string(kChave) + "</chMDFe><nProt>" + nProt));

    // The authority checks the protocol the event names.
    r = EnviarEvento(Evento("110112", Encerramento("924210000000001")));
    // The refused event leaves the manifest open, so the next one can use the same sequence number
    // with the right protocol and be accepted.
    EXPECT_EQ(Valor(r.corpo, "cStat"), "222");
    r = EnviarEvento(Evento("110112", Encerramento(nProt)));
    EXPECT_TRUE(Tem(r, "<retEventoMDFe")) << r.corpo;
    EXPECT_EQ(Valor(r.corpo, "cStat"), "135");
    EXPECT_EQ(Valor(r.corpo, "nProt").size(), 15u);
    EXPECT_EQ(Valor(NaoEncerrados().corpo, "cStat"), "112");
    r = Situacao();
    // After closing, the situation changes to 132 and the answer carries the event next to the
    // original authorization.
    EXPECT_EQ(Valor(r.corpo, "cStat"), "132");
    EXPECT_TRUE(Tem(r, "<procEventoMDFe"));
    EXPECT_TRUE(Tem(r, "<protMDFe"));
    // A closed manifest can no longer be cancelled.
    r = EnviarEvento(Evento("110111", Cancelamento(nProt)));
    EXPECT_EQ(Valor(r.corpo, "cStat"), "609");
}

TEST_F(AutoridadeMDFe, CanceladoEEventoRepetido) {
    const std::string nProt = Valor(Enviar(Manifesto()).corpo, "nProt");
    // Signed once and sent twice, so both requests are identical: the first is registered with
    // 135, the second is refused with 631.
    const std::string ev = Evento("110111", Cancelamento(nProt));
    EXPECT_EQ(Valor(EnviarEvento(ev).corpo, "cStat"), "135");
    EXPECT_EQ(Valor(EnviarEvento(ev).corpo, "cStat"), "631");
    EXPECT_EQ(Valor(Situacao().corpo, "cStat"), "101");
}

TEST_F(AutoridadeMDFe, PendenteFicaDecidido) {
    // The scripted outcome changes only the answer: the client gets 105 and no protocol, yet the
    // manifest is authorized, as the situation query shows.
    autoridade.Programar("MDFeRecepcaoSinc", Resultado::EmProcessamento());
    auto r = Enviar(Manifesto());
    EXPECT_EQ(Valor(r.corpo, "cStat"), "105");
    EXPECT_FALSE(Tem(r, "<protMDFe"));
    EXPECT_EQ(Valor(Situacao().corpo, "cStat"), "100");
}

// Committed, then the answer is lost on the way.
TEST_F(AutoridadeMDFe, RespostaPerdidaFicaDecidida) {
    // Scripted for this key rather than for a service. The connection drops after the decision is
    // stored, so a client can learn the protocol only by asking for the situation.
    autoridade.ProgramarChave(kChave, Resultado::ConexaoInterrompida());
    try {
        Enviar(Manifesto());
        // Reached only if the send returned normally, which would mean the connection was not cut.
        FAIL();
    } catch (const h::FalhaHttp& e) {
        EXPECT_EQ(e.Tipo(), h::TipoErroHttp::erConexaoEncerrada);
    }
    const auto r = Situacao();
    EXPECT_EQ(Valor(r.corpo, "cStat"), "100");
    EXPECT_EQ(Valor(r.corpo, "nProt").size(), 15u);
}

TEST_F(AutoridadeMDFe, LoteAssincronoEConsultaDoRecibo) {
    // The scripted outcome is used up by the first receipt query, which gets 105; the second gets
    // the real result.
    autoridade.Programar("MDFeRetRecepcao", Resultado::EmProcessamento());
    auto r = Post("MDFeRecepcao", "mdfeRecepcaoLote",
                  std::string("<enviMDFe xmlns=\"") + kNs +
                      "\" versao=\"3.00\"><idLote>7</idLote>" + Manifesto() + "</enviMDFe>");
    // An ASSERT, because the receipt number read from this answer goes into both queries that
    // follow.
    ASSERT_EQ(Valor(r.corpo, "cStat"), "103") << r.corpo;
    const std::string cons = std::string("<consReciMDFe xmlns=\"") + kNs +
                             "\" versao=\"3.00\"><tpAmb>1</tpAmb><nRec>" + Valor(r.corpo, "nRec") +
                             "</nRec></consReciMDFe>";
    EXPECT_EQ(Valor(Post("MDFeRetRecepcao", "mdfeRetRecepcao", cons).corpo, "cStat"), "105");
    r = Post("MDFeRetRecepcao", "mdfeRetRecepcao", cons);
    // The answer has one cStat for the batch and another for the manifest, and Valor would see
    // only the first.
    EXPECT_TRUE(Tem(r, "<cStat>104</cStat>"));
    EXPECT_TRUE(Tem(r, "<cStat>100</cStat>"));
    EXPECT_EQ(autoridade.Recebidas()[0].idLote, "7");
}

TEST_F(AutoridadeMDFe, RecusaForaDoSchemaEAssinaturaQueNaoConfere) {
    std::string mdfe = Manifesto();
    // Changed after signing, from 473 to 474, so the manifest still fits the schema but its digest
    // no longer matches: 297.
    mdfe.replace(mdfe.find("<nMDF>473"), 9, "<nMDF>474");
    EXPECT_EQ(Valor(Enviar(mdfe).corpo, "cStat"), "297");
    std::string modal = Manifesto();
    // This edit breaks the signature as well, yet the answer is 225, so the schema is checked
    // before the signature. The event below shows the same with 215.
    modal.replace(modal.find("<rodo>"), 6, "<rodo><nada/>");
    EXPECT_EQ(Valor(Enviar(modal).corpo, "cStat"), "225");
    std::string detalhe = Evento("110112", Encerramento("924210000000001"));
    detalhe.replace(detalhe.find("<cUF>29"), 7, "<cUF>XX");
    EXPECT_EQ(Valor(EnviarEvento(detalhe).corpo, "cStat"), "215");
    const auto falhas = autoridade.TomarFalhas();
    // Each refusal leaves one entry, in the order the requests were sent.
    ASSERT_EQ(falhas.size(), 3u);
    EXPECT_NE(falhas[0].find("assinatura inválida"), std::string::npos);
    EXPECT_NE(falhas[1].find("não valida"), std::string::npos);
    EXPECT_NE(falhas[2].find("não valida"), std::string::npos);
}

TEST_F(AutoridadeMDFe, StatusETransporte) {
    const std::string cons = std::string("<consStatServMDFe xmlns=\"") + kNs +
                             "\" versao=\"3.00\"><tpAmb>2</tpAmb><xServ>STATUS</xServ>"
                             "</consStatServMDFe>";
    EXPECT_EQ(Valor(Post("MDFeStatusServico", "mdfeStatusServicoMDF", cons).corpo, "cStat"), "107");
    // The outcomes are used up one per request, in order: 503, then broken XML. The third is
    // scripted under the name of the body's root element and applies once the two for the service
    // are gone.
    autoridade.Programar("MDFeStatusServico", Resultado::ErroHttp(503));
    autoridade.Programar("MDFeStatusServico", Resultado::XmlQuebrado());
    autoridade.Programar("consStatServMDFe", Resultado::Rejeicao(108, "Serviço Paralisado"));
    EXPECT_EQ(Post("MDFeStatusServico", "mdfeStatusServicoMDF", cons).status, 503);
    // The broken answer cannot be relied on as XML, so only a fragment of it is looked for.
    EXPECT_TRUE(Tem(Post("MDFeStatusServico", "mdfeStatusServicoMDF", cons), "<ret"));
    EXPECT_EQ(Valor(Post("MDFeStatusServico", "mdfeStatusServicoMDF", cons).corpo, "cStat"), "108");
    // A wrong SOAP action is the client's fault, reported as such.
    Post("MDFeStatusServico", "outraAcao", cons);
    // The scripted error answers above do not count as failures; only the request with the wrong
    // action leaves an entry.
    const auto falhas = autoridade.TomarFalhas();
    ASSERT_EQ(falhas.size(), 1u);
    EXPECT_NE(falhas[0].find("ação SOAP"), std::string::npos);
}

}  // namespace
}  // namespace testes

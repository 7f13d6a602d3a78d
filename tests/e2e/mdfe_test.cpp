// The real tovrin with the MDF-e family, the Firebird server and the test
// authority over mutual TLS: a manifest issued, closed and cancelled over
// HTTP, and every lost answer ending as the authority's ledger holds it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "platform/util/base64.h"
#include "service/http/valida_token_cliente.h"
#include "service/text/xml_texto.h"
#include "tests/e2e/ambiente_servico.h"
#include "tests/support/autoridade_teste.h"
#include "tests/support/ferramentas_pdf.h"
#include "tests/support/pki_teste.h"
#include "tests/support/processo.h"
#include "tests/support/servidor_smtp.h"

namespace {

using namespace std::chrono_literals;
using R = testes::Resultado;

// The headers come from the first pair of the service's own default credentials, so the tests
// follow a change of those defaults without an edit here. Post sends both lines with its requests.
std::vector<std::string> Credenciais() {
    auto par = service::CredenciaisPadrao().padrao[0];
    return {"client_cnpj: " + par.first, "client_token: " + par.second};
}

// Shared opening of the send, cancellation, closing, status and unclosed-list requests. Its parts
// must agree with what Envio writes into the manifest: the same CNPJ goes into the issuer, and
// PRODUCAO matches the tpAmb of 1 that Envio forces. ManifestoDeOutroEmitente breaks the first
// agreement on purpose.
const std::string kMoldura =
    "<cnpj>11222333000181</cnpj><tipo>MDFE</tipo><ambiente>PRODUCAO</ambiente>"
    "<autorizador>RS</autorizador><versao>300</versao><tipoemissao>NORMAL</tipoemissao>";

// Fixture for the tests below. SetUp starts the authority and writes what the service needs on
// disk; a test then starts the service with EnvMDFe, waits for its ready line, stores the
// certificate and goes on through Post. Envio, Cancelamento and Encerramento build the requests,
// Desfecho waits for a row to settle, and ChaveDe reads the key from the stored XML. The service
// is a local of the test body, so the authority, a member, outlives it.
class EmissaoMDFe : public testes::ServicoNoServidor {
  protected:
    void SetUp() override {
        testes::ServicoNoServidor::SetUp();
        // A skip in the base SetUp returns from that function alone, so without this check the
        // lines below would still run for a skipped test.
        if (IsSkipped()) return;
        autoridade.Iniciar();
        // The authority has to be started before its table is written out. The stream is a
        // temporary, destroyed at the end of this statement, so the file is flushed and closed
        // before a service process can read it.
        std::ofstream(pasta + "FdkMDFeServicos.ini", std::ios::binary)
            << autoridade.TabelaServicos("FdkMDFeServicos");
        // The link throws if its name is already taken, so it relies on a working folder where no
        // earlier SetUp left a "Schemas".
        std::filesystem::create_directory_symlink(std::string(TOVRIN_BIN_DIR) + "/Schemas",
                                                  pasta + "Schemas");
    }
    // The path given here must be the one SetUp wrote, and the authority file comes from the same
    // PKI that signs for the test authority. The scale goes to Env unchanged; the tests use 0.01,
    // 0.5 or 1.
    std::map<std::string, std::string> EnvMDFe(const std::string& escala = "0.01") const {
        auto e = Env(escala);
        e["TOVRIN_INI_SERVICOS_MDFE"] = pasta + "FdkMDFeServicos.ini";
        e["TOVRIN_ARQUIVO_CA"] = pki.arquivoCA;
        return e;
    }
    std::string Post(const std::string& caminho, const std::string& corpo) {
        return testes::HttpPost(porta, caminho, corpo, Credenciais());
    }
    // Must follow the ready line and precede the first send. The ASSERT leaves this helper alone,
    // not the test that called it: after a failure here the test goes on and stops at its own
    // first ASSERT that misses. The certificate file is binary, so it travels in the XML as
    // Base64.
    void EnviarCertificado() {
        const std::string cert =
            Post("/ENVIARCERTIFICADO",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?><dadoscertificado><cnpj>11222333000181"
                 "</cnpj><certificado>" +
                     platform::Base64(pki.a1.pfx) +
                     "</certificado><tipocertificado>A1</tipocertificado><senha>" + pki.a1.senha +
                     "</senha><config_certificado>PADRAO</config_certificado></dadoscertificado>");
        ASSERT_NE(testes::TextoDaTag(cert, "situacao"), "ERRO") << cert;
    }
    // The published manifest under the test issuer, with its own number and
    // (when `semCodigo`) without its numeric code.
    std::string Envio(const std::string& id, int nMDF, bool semCodigo = false,
                      const std::string& email = "") {
        // The template is a processed manifest, so the manifest has to be cut out of its wrapper
        // and protocol. The length adds 7 for "</MDFe>" itself: with the opening at 100 and the
        // closing tag at 900, 807 characters are taken, 100 to 906. A template without "<MDFe "
        // would make substr throw.
        std::string t = testes::LerArquivoTexto(std::string(TOVRIN_SOURCE_DIR) +
                                                "/tests/data/mdfe/mdfeProc_autorizado.xml");
        std::string m = t.substr(t.find("<MDFe "), t.find("</MDFe>") + 7 - t.find("<MDFe "));
        // The edits below change signed content, so the published signature can no longer hold and
        // is dropped, together with the supplement. The 12 and the 14 are the lengths of the two
        // closing tags, which erase has to include. Either block may be missing, hence the checks
        // for npos.
        const auto a = m.find("<Signature");
        if (a != std::string::npos) m.erase(a, m.find("</Signature>") + 12 - a);
        const auto s = m.find("<infMDFeSupl>");
        if (s != std::string::npos) m.erase(s, m.find("</infMDFeSupl>") + 14 - s);
        // A number of its own keeps a test's manifests apart. The Id attribute is left as
        // published, so tests take the key from the service's answer and not from this text.
        m = std::regex_replace(m, std::regex("<nMDF>[0-9]+</nMDF>"),
                               "<nMDF>" + std::to_string(nMDF) + "</nMDF>");
        m = std::regex_replace(m, std::regex("<tpAmb>[0-9]</tpAmb>"), "<tpAmb>1</tpAmb>");
        // The replacement starts at <emit> and stops after one hit, so a CNPJ standing before the
        // issuer and those of other parties after it stay as published. The issuer must be the
        // certificate's holder, or the service refuses to sign.
        const auto e = m.find("<emit>");
        m = m.substr(0, e) + std::regex_replace(m.substr(e), std::regex("<CNPJ>[0-9]+</CNPJ>"),
                                                "<CNPJ>11222333000181</CNPJ>",
                                                std::regex_constants::format_first_only);
        // The element stays, since the layout expects it, and carries 0 instead of a code.
        if (semCodigo)
            m = std::regex_replace(m, std::regex("<cMDF>[0-9]+</cMDF>"), "<cMDF>0</cMDF>");
        // The id goes into id_consulta, the name under which Desfecho and the download requests
        // later find the row. Without an address the e-mail tag is left out altogether.
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><docautorizacao>" + kMoldura +
               "<gerar_zip>NAO</gerar_zip><documentos><doc_item><id_consulta>" + id +
               "</id_consulta>" +
               (email.empty() ? "" : "<emaildestinatarios>" + email + "</emaildestinatarios>") +
               "<dadosdoc>" + m + "</dadosdoc></doc_item></documentos></docautorizacao>";
    }
    std::string Consulta(const std::string& id) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><docconsulta><cnpj>11222333000181</cnpj>"
               "<tipo>MDFE</tipo><id_consulta>" +
               id + "</id_consulta></docconsulta>";
    }
    // The answer of /CONSULTAR once the row has left the queue and the delay loop.
    std::string Desfecho(const std::string& id) {
        // The first query goes out at once, then one about every 50 ms. When the 90 s run out the
        // last answer is returned as it is, still RECEBIDO for example, so callers must check the
        // status themselves; their checks print the answer.
        std::string c;
        for (auto fim = std::chrono::steady_clock::now() + 90s;
             std::chrono::steady_clock::now() < fim;) {
            c = Post("/CONSULTAR", Consulta(id));
            const std::string s = testes::TextoDaTag(c, "situacao");
            // A delayed row is aged on each poll that finds it so, and the loop then asks again.
            // Tests that lose the authority's answers depend on this to finish within the 90 s.
            if (s == "ATRASO-SEFAZ") EnvelhecerAtrasados();
            if (s != "RECEBIDO" && s != "PROCESSANDO" && s != "ATRASO-SEFAZ") break;
            std::this_thread::sleep_for(50ms);
        }
        return c;
    }
    // The id names the new cancellation row, not the manifest's: X1 cancels the manifest sent as
    // M2, and the key and protocol say which manifest is meant. The reason is pasted in as it
    // comes, so a caller has to escape it, as in "Carga devolvida &amp; refeita".
    std::string Cancelamento(const std::string& id, const std::string& chave,
                             const std::string& protocolo, const std::string& motivo) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><doccancelamento>" + kMoldura +
               "<id_consulta>" + id + "</id_consulta><chaveacesso>" + chave +
               "</chaveacesso><protocolo>" + protocolo + "</protocolo><motivo>" + motivo +
               "</motivo><seqevento>1</seqevento></doccancelamento>";
    }
    // As with Cancelamento, the id is that of a new row and the key picks the manifest. The
    // municipality's code must begin with the state's: 4314902 begins with 43.
    std::string Encerramento(const std::string& id, const std::string& chave,
                             const std::string& protocolo) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><docencerramento>" + kMoldura +
               "<id_consulta>" + id + "</id_consulta><chaveacesso>" + chave +
               "</chaveacesso><protocolo>" + protocolo +
               "</protocolo><seqevento>1</seqevento><cufencerramento>43</cufencerramento>"
               "<cmunencerramento>4314902</cmunencerramento></docencerramento>";
    }
    // The row's PDF as /DOWNLOADPDF gives it, its text without blanks.
    std::string TextoPdfDa(const std::string& id) {
        const std::string pdf = Post("/DOWNLOADPDF",
                                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?><docconsulta><cnpj>"
                                     "11222333000181</cnpj><id_consulta>" +
                                         id +
                                         "</id_consulta><tipo_impressao>0</tipo_impressao>"
                                         "</docconsulta>");
        // rfind from position 0 can match at the start alone, so this is a "begins with" test. The
        // text returned on failure makes a caller's search for a key or title fail and shows the
        // service's error. A check that something is absent would pass on it, so callers pair such
        // a check with one for text that must be there.
        if (pdf.rfind("%PDF", 0) != 0) return "sem PDF: " + pdf.substr(0, 300);
        testes::GravarBytes(pasta + id + ".pdf", pdf);
        std::string texto = testes::TextoPDF(pasta + id + ".pdf");
        // Extraction may split a key printed in groups or across lines. With blanks and line ends
        // gone its 44 digits stand together, and texts searched for must be written without blanks
        // too, as in "MDF-eCANCELADO".
        std::erase_if(texto, [](char c) { return c == ' ' || c == '\n'; });
        return texto;
    }
    // Takes the 44 digits after the "MDFe" prefix of the first match and leaves the prefix out.
    // Without a match the result is empty, which a later ledger lookup would not notice by itself.
    // The text it reads is the answer's XML after TrataXML.
    static std::string ChaveDe(const std::string& consulta) {
        std::smatch m;
        return std::regex_search(consulta, m, std::regex("MDFe([0-9]{44})")) ? m[1].str() : "";
    }
    // The service's certificate and the authority's credentials come from this one PKI, which is
    // what lets the two ends of the mutual TLS accept each other.
    const testes::PkiTeste& pki = testes::PkiTeste::Instancia();
    // gtest builds a new fixture object for each test, so each has an authority of its own.
    // MortoDuranteATransmissao counts on that when it expects the number of requests received to
    // start at zero.
    testes::AutoridadeTeste autoridade{
        testes::CredenciaisDaPkiTeste(),
        std::string(TOVRIN_SOURCE_DIR) + "/schemas/nfe/PL_010b_NT2025_002_v1.30/"};
};

TEST_F(EmissaoMDFe, EmitidoEncerradoECanceladoPorHttp) {
    testes::ProcessoFilho servico(testes::Binario("tovrin"), {}, EnvMDFe("0.5"));
    // The port is of use once this line has appeared, so the tests wait for it before their first
    // Post. The text has to match the service's output letter by letter, accents included.
    ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", 60s)) << servico.Saida();
    EnviarCertificado();

    // Issued.
    ASSERT_EQ(testes::TextoDaTag(Post("/ENVIAR", Envio("M1", 101)), "situacao"), "RECEBIDO");
    const std::string c1 = Desfecho("M1");
    ASSERT_EQ(testes::TextoDaTag(c1, "situacao"), "AUTORIZADO") << c1 << servico.Saida();
    const std::string proc = service::TrataXML(c1, false);
    EXPECT_NE(proc.find("mdfeProc"), std::string::npos) << c1;
    const std::string chave = ChaveDe(proc);
    ASSERT_EQ(chave.size(), 44u) << c1;
    const std::string prot = testes::TextoDaTag(c1, "protocolo");
    // The answer's protocol is compared with the ledger entry found by the answer's own key, so a
    // right-looking pair that the authority did not issue would fail here.
    EXPECT_EQ(prot, autoridade.Livro(chave).nProt);

    // Its DAMDFE through the real worker.
    const std::string pdf = Post("/DOWNLOADPDF",
                                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?><docconsulta><cnpj>"
                                 "11222333000181</cnpj><id_consulta>M1</id_consulta>"
                                 "<tipo_impressao>0</tipo_impressao></docconsulta>");
    ASSERT_EQ(pdf.rfind("%PDF", 0), 0u) << pdf.substr(0, 300) << servico.Saida();
    testes::GravarBytes(pasta + "damdfe.pdf", pdf);
    std::string texto = testes::TextoPDF(pasta + "damdfe.pdf");
    std::erase_if(texto, [](char c) { return c == ' ' || c == '\n'; });
    EXPECT_NE(texto.find(chave), std::string::npos) << texto;

    // Status and the unclosed list.
    const std::string status =
        Post("/STATUSSEFAZ", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><consultasituacaosefaz>" +
                                 kMoldura + "</consultasituacaosefaz>");
    EXPECT_NE(testes::TextoDaTag(status, "situacao"), "ERRO") << status;
    // Asked while M1 is still open. Further down M1 is closed, and a closed manifest is not in
    // this list, so the query cannot move below the closing.
    const std::string abertos = Post("/CONSULTANAOENCERRADOS",
                                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                                     "<consultanaoencerrados>" +
                                         kMoldura + "</consultanaoencerrados>");
    EXPECT_NE(abertos.find(chave), std::string::npos) << abertos;

    // A rejection keeps the authority's code.
    ASSERT_EQ(testes::TextoDaTag(Post("/ENVIAR", Envio("M2", 102)), "situacao"), "RECEBIDO");
    (void)Desfecho("M2");
    const std::string chave2 = ChaveDe(service::TrataXML(Desfecho("M2"), false));
    // The protocol is wrong but has the 15 digits the schema asks for, so the request gets past
    // the local check and is refused by the authority. A short one such as the "12345" used in a
    // table below would fail before the post. M2 must survive this attempt, because X1 cancels it
    // later with its real protocol.
    ASSERT_EQ(testes::TextoDaTag(Post("/CANCELAR", Cancelamento("X2", chave2, "999999999999999",
                                                                "Motivo de teste do cancelamento")),
                                 "situacao"),
              "RECEBIDO");
    const std::string rej = Desfecho("X2");
    EXPECT_EQ(testes::TextoDaTag(rej, "situacao"), "REJEITADO") << rej;
    EXPECT_NE(rej.find("222"), std::string::npos) << rej;

    // Closed: the authorisation protocol stays beside the closing's.
    ASSERT_EQ(testes::TextoDaTag(Post("/ENCERRAR", Encerramento("E1", chave, prot)), "situacao"),
              "RECEBIDO");
    const std::string enc = Desfecho("E1");
    EXPECT_EQ(testes::TextoDaTag(enc, "situacao"), "ENCERRADO") << enc << servico.Saida();
    // M1 takes the closing and M2 the cancellation, so neither event meets the other in the
    // ledger.
    EXPECT_TRUE(autoridade.Livro(chave).encerrado);

    // Cancelled, with "&" in the reason.
    ASSERT_EQ(testes::TextoDaTag(
                  Post("/CANCELAR", Cancelamento("X1", chave2, autoridade.Livro(chave2).nProt,
                                                 "Carga devolvida &amp; refeita")),
                  "situacao"),
              "RECEBIDO");
    const std::string can = Desfecho("X1");
    EXPECT_EQ(testes::TextoDaTag(can, "situacao"), "CANCELADO") << can << servico.Saida();
    EXPECT_TRUE(autoridade.Livro(chave2).cancelado);
    // The stored event must hold the reason escaped exactly as it was sent: a bare "&" would not
    // be well-formed XML, and a second escaping would give "&amp;amp;".
    EXPECT_NE(service::TrataXML(can, false).find("Carga devolvida &amp; refeita"),
              std::string::npos)
        << can;
    // Compared with an empty list rather than tested with empty(), so that gtest prints the
    // entries when there are any.
    EXPECT_EQ(autoridade.Falhas(), std::vector<std::string>{});
    // The orderly stop is part of the test: after SIGTERM the process has 60 s to end with code 0.
    servico.EnviarSinal(SIGTERM);
    EXPECT_EQ(servico.AguardarFim(60s), 0) << servico.Saida();
}

// The README's MDF-e block, as written there (with the NF-e section's "H"),
// run by bash from the tree's root against this service: every outcome its
// comments name.
TEST_F(EmissaoMDFe, EstradaDoReadmeComoEscrita) {
    // The match keeps iterators into the text it searched, so the README section is held in a
    // named variable that lives as long as the match is read. A renamed heading in the README has
    // to be followed here.
    std::smatch h;
    const std::string nfe = testes::SecaoDoReadme("## Issuing an NF-e or NFC-e");
    // The pattern takes the line break before H= to be sure it begins a line; substr(1) drops that
    // break later. The break at its end stays, and parts the assignment from the block's first
    // command.
    ASSERT_TRUE(std::regex_search(nfe, h, std::regex("\nH='[^'\n]*'\n")));
    const std::string bloco =
        testes::BlocosSh(testes::SecaoDoReadme("## Issuing, closing and cancelling an MDF-e"));
    ASSERT_FALSE(bloco.empty());

    testes::ProcessoFilho servico(testes::Binario("tovrin"), {}, EnvMDFe("0.5"));
    ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", 60s)) << servico.Saida();
    EnviarCertificado();
    // Only the address differs from the README's.
    const auto [rc, saida] = testes::RodarScriptDoReadme(
        h.str().substr(1) + bloco, pasta + "readme",
        {{"http://127.0.0.1:8091", "http://127.0.0.1:" + std::to_string(porta)}});
    ASSERT_EQ(rc, 0) << saida << servico.Saida();
    // Id, status and a text of the answers expected from the script. An id that is first received
    // and then settled has a row for each: M1 is RECEBIDO and later AUTORIZADO with its mdfeProc.
    testes::ConferirRespostas(saida, {{"M1", "RECEBIDO", ""},
                                      {"M2", "RECEBIDO", ""},
                                      {"M1", "AUTORIZADO", "mdfeProc"},
                                      {"E1", "RECEBIDO", ""},
                                      {"E1", "ENCERRADO", "procEventoMDFe"},
                                      {"X2", "RECEBIDO", ""},
                                      {"X2", "CANCELADO", "procEventoMDFe"},
                                      {"", "SUCESSO", "<cStat>112</cStat>"}});
    servico.EnviarSinal(SIGTERM);
    EXPECT_EQ(servico.AguardarFim(60s), 0) << servico.Saida();
}

// A manifest of another issuer than the certificate's cannot be signed: it is
// refused at once, not after the pauses of the retries.
TEST_F(EmissaoMDFe, ManifestoDeOutroEmitenteRecusadoSemNovasTentativas) {
    // The scale is 1 here, against 0.5 or 0.01 in the other tests, because this one measures time:
    // with shortened pauses a run of retries could also fit into the limit checked below.
    testes::ProcessoFilho servico(testes::Binario("tovrin"), {}, EnvMDFe("1"));
    ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", 60s)) << servico.Saida();
    EnviarCertificado();
    std::string t = testes::LerArquivoTexto(std::string(TOVRIN_SOURCE_DIR) +
                                            "/tests/data/mdfe/mdfe_emitente_teste.xml");
    // The issuer alone changes. The request's own CNPJ, the credentials and the stored certificate
    // keep the test issuer's, so the mismatch is between the document and the certificate.
    t = std::regex_replace(t, std::regex("<CNPJ>11222333000181</CNPJ>"),
                           "<CNPJ>40783110000191</CNPJ>", std::regex_constants::format_first_only);
    const std::string envio = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><docautorizacao>" +
                              kMoldura +
                              "<documentos><doc_item><id_consulta>O1</id_consulta><dadosdoc>" + t +
                              "</dadosdoc></doc_item></documentos></docautorizacao>";
    // Started before the Post, so the 15 s cover the request, the wait in the queue and the
    // polling. A steady clock is not moved by a change of the system's time.
    const auto inicio = std::chrono::steady_clock::now();
    ASSERT_EQ(testes::TextoDaTag(Post("/ENVIAR", envio), "situacao"), "RECEBIDO");
    const std::string c = Desfecho("O1");
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, 15s) << c;
    EXPECT_EQ(testes::TextoDaTag(c, "situacao"), "REJEITADO") << c;
    EXPECT_NE(c.find("O CNPJ do Documento é diferente do CNPJ do Certificado Digital"),
              std::string::npos)
        << c;
    servico.EnviarSinal(SIGTERM);
    EXPECT_EQ(servico.AguardarFim(60s), 0) << servico.Saida();
}

// The authority decides and the answer is lost, for the send, the closing and
// the cancellation: once the delay loop is idle every stored outcome is the
// ledger's, with one key per manifest.
TEST_F(EmissaoMDFe, RespostasPerdidasTerminamComoOLivroGuarda) {
    testes::ProcessoFilho servico(testes::Binario("tovrin"), {}, EnvMDFe("0.01"));
    ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", 60s)) << servico.Saida();
    EnviarCertificado();
    // What the authority does with the next send, and whether the manifest goes out with code 0.
    struct Caso {
        R envio;
        bool semCodigo;
    };
    // Row i becomes id "L" plus i and number 200 + i, so the fourth is L3 with number 203. That
    // row joins a lost answer to a missing code: cMDF is part of the access key, so a code drawn
    // anew for a second send would make a second manifest.
    const std::vector<Caso> casos = {
        {R::ConexaoInterrompida(), false},
        {R::RespostaPerdida(), false},
        {R::ConexaoInterrompida(), false},
        {R::RespostaPerdida(), true},
        // Refused before the authority decides anything.
        {R::Recusada(), false},
        // Authorised, the answer's digest not the manifest's.
        {R::Autorizado().ComDigestTrocado(), false},
    };
    const int n = static_cast<int>(casos.size());
    std::vector<std::string> chaves, prots;
    for (int i = 0; i < n; ++i) {
        // The outcome has to be in place before the Post, since the worker may reach the authority
        // before the client has its RECEBIDO. A case runs to its end before the next one is
        // programmed, so the outcomes do not get mixed.
        autoridade.Programar("MDFeRecepcaoSinc", casos[i].envio);
        const std::string id = "L" + std::to_string(i);
        ASSERT_EQ(
            testes::TextoDaTag(Post("/ENVIAR", Envio(id, 200 + i, casos[i].semCodigo)), "situacao"),
            "RECEBIDO");
        const std::string c = Desfecho(id);
        ASSERT_EQ(testes::TextoDaTag(c, "situacao"), "AUTORIZADO") << i << c << servico.Saida();
        chaves.push_back(ChaveDe(service::TrataXML(c, false)));
        prots.push_back(testes::TextoDaTag(c, "protocolo"));
        // Whatever fault was met, the three facts must agree: the ledger shows the manifest
        // authorised, with the protocol the client was given, and authorised once, so a repeated
        // send was not counted as a second authorisation.
        const auto livro = autoridade.Livro(chaves.back());
        EXPECT_EQ(livro.cStat, 100);
        EXPECT_EQ(livro.nProt, prots.back());
        EXPECT_EQ(livro.autorizacoes, 1);
        // The stored XML is the ledger's: its protocol, the manifest's own digest.
        const std::string proc = service::TrataXML(c, false);
        EXPECT_NE(proc.find("<nProt>" + livro.nProt + "</nProt>"), std::string::npos) << c;
        EXPECT_EQ(proc.find("AAAAAAAAAAAAAAAAAAAAAAAAAAA="), std::string::npos) << c;
    }
    // Closing and cancellation whose answers are lost.
    autoridade.Programar("MDFeRecepcaoEvento", R::RespostaPerdida());
    // The following steps use different manifests, L0 for the closing, L1 for the cancellation and
    // L2 for the failing query, so that none starts from the state another one left.
    ASSERT_EQ(
        testes::TextoDaTag(Post("/ENCERRAR", Encerramento("LE", chaves[0], prots[0])), "situacao"),
        "RECEBIDO");
    EXPECT_EQ(testes::TextoDaTag(Desfecho("LE"), "situacao"), "ENCERRADO");
    autoridade.Programar("MDFeRecepcaoEvento", R::ConexaoInterrompida());
    ASSERT_EQ(testes::TextoDaTag(Post("/CANCELAR", Cancelamento("LX", chaves[1], prots[1],
                                                                "Carga devolvida &amp; refeita")),
                                 "situacao"),
              "RECEBIDO");
    EXPECT_EQ(testes::TextoDaTag(Desfecho("LX"), "situacao"), "CANCELADO");
    EXPECT_TRUE(autoridade.Livro(chaves[0]).encerrado);
    EXPECT_TRUE(autoridade.Livro(chaves[1]).cancelado);
    // A situation query that fails on an authorised row changes nothing.
    for (int i = 0; i < 12; ++i) autoridade.Programar("MDFeConsulta", R::ErroHttp(503));
    // Twelve faults are queued for one request, so repeated attempts inside it meet the 503 as
    // well. The client must not be told AUTORIZADO by a query that failed, while the stored row
    // read just after it still says so.
    const std::string sinc = Post("/CONSULTARDOCSEFAZ",
                                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?><docconsultasefaz>"
                                  "<cnpj>11222333000181</cnpj><id_consulta>L2</id_consulta>"
                                  "</docconsultasefaz>");
    EXPECT_NE(testes::TextoDaTag(sinc, "situacao"), "AUTORIZADO") << sinc;
    // Takes away the 503s that the request above did not use; otherwise they would be met by the
    // queries for LD below.
    autoridade.LimparProgramacao();
    EXPECT_EQ(testes::TextoDaTag(Post("/CONSULTAR", Consulta("L2")), "situacao"), "AUTORIZADO");

    // A send whose answer and first queries are lost waits in the delay loop;
    // a client's synchronisation meanwhile does not take it out.
    autoridade.Programar("MDFeRecepcaoSinc", R::RespostaPerdida());
    // The send is decided but unanswered, and the next six queries lose their answers too. The
    // answer of the synchronisation posted after the send is dropped, because it depends on how
    // far the worker has got; what counts is the state Desfecho reaches.
    for (int i = 0; i < 6; ++i) autoridade.Programar("MDFeConsulta", R::RespostaPerdida());
    ASSERT_EQ(testes::TextoDaTag(Post("/ENVIAR", Envio("LD", 300)), "situacao"), "RECEBIDO");
    (void)Post("/CONSULTARDOCSEFAZ",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?><docconsultasefaz><cnpj>"
               "11222333000181</cnpj><id_consulta>LD</id_consulta></docconsultasefaz>");
    const std::string ld = Desfecho("LD");
    EXPECT_EQ(testes::TextoDaTag(ld, "situacao"), "AUTORIZADO") << ld << servico.Saida();
    EXPECT_EQ(autoridade.Livro(ChaveDe(service::TrataXML(ld, false))).nProt,
              testes::TextoDaTag(ld, "protocolo"));

    // No rejection for a key the ledger holds.
    for (int i = 0; i < n; ++i)
        EXPECT_NE(
            testes::TextoDaTag(Post("/CONSULTAR", Consulta("L" + std::to_string(i))), "situacao"),
            "REJEITADO");
    servico.EnviarSinal(SIGTERM);
    EXPECT_EQ(servico.AguardarFim(60s), 0) << servico.Saida();
}

// The ledger table: each action meets each fault of the road to the
// authority, and the client's last answer is what the authority holds:
// authorised once, closed once, cancelled once; a failure before the post
// is a refusal and leaves the ledger as it was.
struct Linha {
    // Label for failure messages, so that a miss in the loop names its row.
    const char* nome;
    std::vector<std::pair<const char*, R>> programa;  // service, outcome, in order
    // The test spoils the request itself instead of programming the authority, so such a row has
    // an empty programme and expects REJEITADO.
    bool falhaLocal = false;
    bool soEventos = false;  // a fault of the event's answer alone
};

// One table serves the send and the events: the argument is the authority service that meets the
// fault. The rows keep the pointer and not a copy, so it must outlive them; the callers pass
// string literals.
std::vector<Linha> LinhasDoLivro(const char* servico) {
    using namespace std::chrono_literals;
    // In the first rows the fault hits one call. "nunca recebida" refuses two calls and then fails
    // three situation queries, so the service can neither deliver nor learn the state at first,
    // and must still end with one authorisation, closing or cancellation.
    return {
        {"perdida", {{servico, R::RespostaPerdida()}}},
        {"cortada", {{servico, R::ConexaoInterrompida()}}},
        {"http 500", {{servico, R::ErroHttp(500)}}},
        {"atrasada", {{servico, R::Autorizado().Atrasado(1500ms)}}},
        {"quebrada", {{servico, R::XmlQuebrado()}}},
        {"nunca recebida, consulta falhando",
         {{servico, R::Recusada()},
          {servico, R::Recusada()},
          {"MDFeConsulta", R::ErroHttp(503)},
          {"MDFeConsulta", R::ErroHttp(503)},
          {"MDFeConsulta", R::ErroHttp(503)}}},
        {"falha antes do envio", {}, true},
        // Registered, the answer 135 without the protocol or naming another
        // sequence: only the authority's copy of the event decides.
        {"135 sem protocolo", {{servico, R::EventoSemProtocolo()}}, false, true},
        {"135 de outra sequencia", {{servico, R::EventoDeOutraSequencia()}}, false, true},
    };
}

TEST_F(EmissaoMDFe, TabelaDoLivroNoEnvio) {
    testes::ProcessoFilho servico(testes::Binario("tovrin"), {}, EnvMDFe("0.01"));
    ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", 60s)) << servico.Saida();
    EnviarCertificado();
    const auto linhas = LinhasDoLivro("MDFeRecepcaoSinc");
    for (size_t i = 0; i < linhas.size(); ++i) {
        const Linha& l = linhas[i];
        // A skipped row still uses up its index, so id and number keep pointing at the table's
        // position: "falha antes do envio" is row 6, S6 with number 606.
        if (l.soEventos) continue;
        // Clears what the row before did not use. The three failing queries of "nunca recebida",
        // for example, could otherwise reach into the next row.
        autoridade.LimparProgramacao();
        for (const auto& [sv, r] : l.programa) autoridade.Programar(sv, r);
        const std::string id = "S" + std::to_string(i);
        std::string envio = Envio(id, 600 + static_cast<int>(i));
        // A modal outside its schema fails at the schema, before the post.
        if (l.falhaLocal)
            envio =
                std::regex_replace(envio, std::regex("<placa>[^<]*</placa>"), "<placa>?</placa>");
        ASSERT_EQ(testes::TextoDaTag(Post("/ENVIAR", envio), "situacao"), "RECEBIDO") << l.nome;
        const std::string c = Desfecho(id);
        if (l.falhaLocal) {
            EXPECT_EQ(testes::TextoDaTag(c, "situacao"), "REJEITADO") << l.nome << c;
            // The list also holds the sends of the rows before, to the same service, so the check
            // needs both the service and this row's number.
            for (const auto& q : autoridade.Recebidas())
                EXPECT_FALSE(q.servico == "MDFeRecepcaoSinc" &&
                             q.corpo.find("<nMDF>" + std::to_string(600 + i) + "</nMDF>") !=
                                 std::string::npos)
                    << l.nome;
            // A refused manifest has no ledger entry or key, so the checks below do not apply to
            // it.
            continue;
        }
        ASSERT_EQ(testes::TextoDaTag(c, "situacao"), "AUTORIZADO")
            << l.nome << c << servico.Saida();
        const std::string chave = ChaveDe(service::TrataXML(c, false));
        const auto livro = autoridade.Livro(chave);
        EXPECT_EQ(livro.autorizacoes, 1) << l.nome;
        EXPECT_EQ(testes::TextoDaTag(c, "protocolo"), livro.nProt) << l.nome;
        EXPECT_NE(TextoPdfDa(id).find(chave), std::string::npos) << l.nome;
    }
    autoridade.TomarFalhas();
    servico.EnviarSinal(SIGTERM);
    EXPECT_EQ(servico.AguardarFim(60s), 0) << servico.Saida();
}

TEST_F(EmissaoMDFe, TabelaDoLivroNoEncerramentoENoCancelamento) {
    testes::ProcessoFilho servico(testes::Binario("tovrin"), {}, EnvMDFe("0.01"));
    ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", 60s)) << servico.Saida();
    EnviarCertificado();
    const auto linhas = LinhasDoLivro("MDFeRecepcaoEvento");
    const int n = static_cast<int>(linhas.size());
    // One authorised manifest per row and action.
    std::vector<std::string> chaves, prots;
    // The manifests are queued together and awaited in a second loop. With 9 rows that makes 18,
    // A0 to A17 with numbers 700 to 717. Waiting in index order keeps chaves[i] and prots[i] those
    // of manifest A plus i.
    for (int i = 0; i < 2 * n; ++i)
        ASSERT_EQ(testes::TextoDaTag(Post("/ENVIAR", Envio("A" + std::to_string(i), 700 + i)),
                                     "situacao"),
                  "RECEBIDO");
    for (int i = 0; i < 2 * n; ++i) {
        const std::string c = Desfecho("A" + std::to_string(i));
        ASSERT_EQ(testes::TextoDaTag(c, "situacao"), "AUTORIZADO") << c << servico.Saida();
        chaves.push_back(ChaveDe(service::TrataXML(c, false)));
        prots.push_back(testes::TextoDaTag(c, "protocolo"));
    }
    // The first half closes and the second half cancels, with k % n walking the table twice. For k
    // = 12 and n = 9 it is a cancellation under row 3, "atrasada", with id X12 on manifest A12.
    for (int k = 0; k < 2 * n; ++k) {
        const bool encerrar = k < n;
        const Linha& l = linhas[k % n];
        const std::string rotulo =
            std::string(encerrar ? "encerramento " : "cancelamento ") + l.nome;
        autoridade.LimparProgramacao();
        // The "atrasada" row is built from an authorisation, which is an answer to a send and not
        // to an event. It is replaced by the default outcome with the same delay, 1500 ms; other
        // outcomes pass as they are.
        for (const auto& [sv, r] : l.programa)
            autoridade.Programar(sv, r.tipo == R::Tipo::Autorizado ? R{}.Atrasado(r.atraso) : r);
        const std::string id = (encerrar ? "E" : "X") + std::to_string(k);
        // A protocol outside the schema fails there, before the post.
        const std::string prot = l.falhaLocal ? "12345" : prots[k];
        const std::string pedido =
            encerrar ? Encerramento(id, chaves[k], prot)
                     : Cancelamento(id, chaves[k], prot, "Carga devolvida ao remetente");
        ASSERT_EQ(
            testes::TextoDaTag(Post(encerrar ? "/ENCERRAR" : "/CANCELAR", pedido), "situacao"),
            "RECEBIDO")
            << rotulo;
        const std::string c = Desfecho(id);
        // Read after Desfecho has returned, so that it shows the ledger as the event left it.
        const auto livro = autoridade.Livro(chaves[k]);
        if (l.falhaLocal) {
            EXPECT_EQ(testes::TextoDaTag(c, "situacao"), "REJEITADO") << rotulo << c;
            EXPECT_FALSE(livro.encerrado || livro.cancelado) << rotulo;
        } else if (encerrar) {
            EXPECT_EQ(testes::TextoDaTag(c, "situacao"), "ENCERRADO")
                << rotulo << c << servico.Saida();
            EXPECT_TRUE(livro.encerrado) << rotulo;
            // The event's row carries the protocol of the event, which differs from the
            // authorisation protocol kept in prots[k] and checked on the manifest's row below.
            EXPECT_EQ(testes::TextoDaTag(c, "protocolo"), livro.nProtEncerramento) << rotulo << c;
            const std::string pdf = TextoPdfDa(id);
            EXPECT_NE(pdf.find("ENCERRAMENTO"), std::string::npos) << rotulo << pdf;
            EXPECT_NE(pdf.find(livro.nProtEncerramento), std::string::npos) << rotulo << pdf;
        } else {
            EXPECT_EQ(testes::TextoDaTag(c, "situacao"), "CANCELADO")
                << rotulo << c << servico.Saida();
            EXPECT_TRUE(livro.cancelado) << rotulo;
            EXPECT_EQ(testes::TextoDaTag(c, "protocolo"), livro.nProtCancelamento) << rotulo << c;
            EXPECT_NE(TextoPdfDa(id).find(chaves[k]), std::string::npos) << rotulo;
        }
        // The manifest's own row keeps its authorisation and its files.
        const std::string a = Post("/CONSULTAR", Consulta("A" + std::to_string(k)));
        // Event and manifest are separate rows. Should the event overwrite the manifest's row, its
        // status would read ENCERRADO or CANCELADO here, or its protocol would be the event's.
        EXPECT_EQ(testes::TextoDaTag(a, "situacao"), "AUTORIZADO") << rotulo << a;
        EXPECT_EQ(testes::TextoDaTag(a, "protocolo"), prots[k]) << rotulo;
    }
    // A closing's PDF made again from its stored row, its cached file gone.
    for (const auto& e : std::filesystem::recursive_directory_iterator(pasta))
        if (e.path().extension() == ".pdf" && e.path().string().find("Encer") != std::string::npos)
            std::filesystem::remove(e.path());
    // E0 is the first closing, the one whose answer was lost. The new download overwrites the copy
    // this test wrote for E0 earlier, so the text read is that of the PDF made again.
    const std::string pdf = TextoPdfDa("E0");
    EXPECT_NE(pdf.find("ENCERRAMENTO"), std::string::npos) << pdf;
    EXPECT_NE(pdf.find(autoridade.Livro(chaves[0]).nProtEncerramento), std::string::npos) << pdf;
    EXPECT_EQ(pdf.find("-99999"), std::string::npos) << pdf;
    // Other tests require this list to be empty; here the authority was told to misbehave, so the
    // entries are taken and dropped.
    autoridade.TomarFalhas();
    servico.EnviarSinal(SIGTERM);
    EXPECT_EQ(servico.AguardarFim(60s), 0) << servico.Saida();
}

// A manifest sent again after its closing (with its own id or another) or
// its cancellation (with its own id): answered as a send, with its key, its authorisation protocol
// and its mdfeProc; the authority issued one protocol, and no send row
// becomes a closing or a cancellation.
TEST_F(EmissaoMDFe, ReenvioDepoisDoEncerramentoRespondidoComoEnvio) {
    testes::ProcessoFilho servico(testes::Binario("tovrin"), {}, EnvMDFe("0.01"));
    ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", 60s)) << servico.Saida();
    EnviarCertificado();
    // Each row is sent, authorised, given its event and then sent again. There is no row for a
    // cancelled manifest under another id.
    const struct {
        const char* nome;
        const char* id;
        int nMDF;
        bool encerrar;      // else cancel
        const char* outro;  // the same manifest sent again under this id ("": its own)
    } casos[] = {
        {"encerrado, mesmo id", "RM1", 801, true, ""},
        {"encerrado, outro id", "RM2", 802, true, "RM2B"},
        {"cancelado, mesmo id", "RM3", 803, false, ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        const std::string envio = Envio(c.id, c.nMDF);
        const std::string r = Post("/ENVIAR", envio);
        ASSERT_EQ(testes::TextoDaTag(r, "situacao"), "RECEBIDO") << r;
        const std::string autorizado = Desfecho(c.id);
        ASSERT_EQ(testes::TextoDaTag(autorizado, "situacao"), "AUTORIZADO") << autorizado;
        const std::string chave = ChaveDe(service::TrataXML(autorizado, false));
        const std::string prot = testes::TextoDaTag(autorizado, "protocolo");
        // The event gets an id of its own, derived from the manifest's: ERM1 for the closing of
        // RM1, XRM3 for the cancellation of RM3.
        const std::string evento = std::string(c.encerrar ? "E" : "X") + c.id;
        ASSERT_EQ(testes::TextoDaTag(
                      c.encerrar ? Post("/ENCERRAR", Encerramento(evento, chave, prot))
                                 : Post("/CANCELAR", Cancelamento(evento, chave, prot,
                                                                  "Carga devolvida ao remetente")),
                      "situacao"),
                  "RECEBIDO");
        ASSERT_EQ(testes::TextoDaTag(Desfecho(evento), "situacao"),
                  c.encerrar ? "ENCERRADO" : "CANCELADO");

        // *c.outro is the first character, so it is false for "" and the manifest's own id is
        // used.
        const std::string id = *c.outro ? c.outro : c.id;
        // Replaces the id wherever it occurs in the request, which is right as long as the id
        // stands nowhere but in id_consulta. The manifest itself stays the same, number included;
        // that is what makes it a repetition.
        const std::string repetido = Post(
            "/ENVIAR", *c.outro ? std::regex_replace(envio, std::regex(c.id), c.outro) : envio);
        ASSERT_EQ(testes::TextoDaTag(repetido, "situacao"), "RECEBIDO") << repetido;
        // Under the same id the client must get the same control id back: the repetition is
        // answered from the row it already has.
        if (!*c.outro) {
            EXPECT_EQ(testes::TextoDaTag(repetido, "id_controle"),
                      testes::TextoDaTag(r, "id_controle"));
        }
        const std::string ultimo = Desfecho(id);
        EXPECT_EQ(testes::TextoDaTag(ultimo, "situacao"), "AUTORIZADO")
            << ultimo << servico.Saida();
        EXPECT_EQ(testes::TextoDaTag(ultimo, "protocolo"), prot) << ultimo;
        EXPECT_EQ(ChaveDe(service::TrataXML(ultimo, false)), chave) << ultimo;
        EXPECT_NE(service::TrataXML(ultimo, false).find("mdfeProc"), std::string::npos) << ultimo;
        const auto livro = autoridade.Livro(chave);
        EXPECT_EQ(livro.autorizacoes, 1);
        EXPECT_EQ(c.encerrar ? livro.encerrado : livro.cancelado, true);
        // Looks at the table itself, below the HTTP answers. In the rows without another id both
        // names are equal and the same row is checked twice, which does no harm. With RM2 and RM2B
        // both rows must hold the one key and the one protocol.
        for (const std::string& i : {std::string(c.id), id}) {
            const auto linhas = Banco().Consultar(
                "SELECT ACAO, STATUS_SEFAZ, CHAVE_ACESSO, PROTOCOLO FROM DOCUMENTO WHERE "
                "ID_DOC_CLIENTE = '" +
                i + "'");
            // An ASSERT, since the lines below index the first row. One row also means that the
            // second send did not insert a twin.
            ASSERT_EQ(linhas.size(), 1u) << i;
            EXPECT_EQ(linhas[0].Texto("ACAO"), "ENVIAR") << i;
            EXPECT_EQ(linhas[0].Texto("STATUS_SEFAZ"), "AUTORIZADO") << i;
            EXPECT_EQ(linhas[0].Texto("CHAVE_ACESSO"), chave) << i;
            EXPECT_EQ(linhas[0].Texto("PROTOCOLO"), prot) << i;
        }
    }
    autoridade.TomarFalhas();
    servico.EnviarSinal(SIGTERM);
    EXPECT_EQ(servico.AguardarFim(60s), 0) << servico.Saida();
}

// The unclosed list answers the client: the rows of manifests closed by
// their own requests keep their authorisation, key, protocol and files.
TEST_F(EmissaoMDFe, ConsultaDeNaoEncerradosPreservaAsLinhasGuardadas) {
    testes::ProcessoFilho servico(testes::Binario("tovrin"), {}, EnvMDFe("0.5"));
    ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", 60s)) << servico.Saida();
    EnviarCertificado();
    std::map<std::string, std::string> chave, prot;
    // F1 will be closed, F2 cancelled and A1 left open. The first pair spells its type because the
    // list's element type is deduced from it; the bare braces after it could not supply one.
    for (const auto& [id, n] : {std::pair<std::string, int>{"F1", 201}, {"F2", 203}, {"A1", 202}}) {
        ASSERT_EQ(testes::TextoDaTag(Post("/ENVIAR", Envio(id, n)), "situacao"), "RECEBIDO");
        const std::string c = Desfecho(id);
        ASSERT_EQ(testes::TextoDaTag(c, "situacao"), "AUTORIZADO") << c << servico.Saida();
        chave[id] = ChaveDe(service::TrataXML(c, false));
        prot[id] = testes::TextoDaTag(c, "protocolo");
    }
    ASSERT_EQ(testes::TextoDaTag(Post("/ENCERRAR", Encerramento("EF1", chave["F1"], prot["F1"])),
                                 "situacao"),
              "RECEBIDO");
    ASSERT_EQ(testes::TextoDaTag(Desfecho("EF1"), "situacao"), "ENCERRADO");
    ASSERT_EQ(testes::TextoDaTag(Post("/CANCELAR", Cancelamento("XF2", chave["F2"], prot["F2"],
                                                                "Carga devolvida")),
                                 "situacao"),
              "RECEBIDO");
    ASSERT_EQ(testes::TextoDaTag(Desfecho("XF2"), "situacao"), "CANCELADO");

    const std::string abertos = Post("/CONSULTANAOENCERRADOS",
                                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                                     "<consultanaoencerrados>" +
                                         kMoldura + "</consultanaoencerrados>");
    // The list is asked after both events have settled. F1 must be gone and A1 present, so neither
    // an empty list nor a full one would pass.
    EXPECT_EQ(abertos.find(chave["F1"]), std::string::npos) << abertos;
    EXPECT_NE(abertos.find(chave["A1"]), std::string::npos) << abertos;
    // Read after the list was answered, since the point is that answering it left the stored rows
    // alone. The closed and the cancelled manifest are held to the same checks as the open one,
    // through the row, the XML, the PDF and the query to the authority.
    for (const std::string id : {"F1", "F2", "A1"}) {
        const std::string c = Post("/CONSULTAR", Consulta(id));
        EXPECT_EQ(testes::TextoDaTag(c, "situacao"), "AUTORIZADO") << id << c;
        EXPECT_EQ(testes::TextoDaTag(c, "protocolo"), prot[id]) << id;
        EXPECT_NE(service::TrataXML(c, false).find("mdfeProc"), std::string::npos) << id << c;
        const std::string xml = Post("/DOWNLOADXML",
                                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?><docconsulta><cnpj>"
                                     "11222333000181</cnpj><id_consulta>" +
                                         id + "</id_consulta></docconsulta>");
        EXPECT_NE(xml.find(chave[id]), std::string::npos) << id << xml.substr(0, 300);
        EXPECT_NE(TextoPdfDa(id).find(chave[id]), std::string::npos) << id;
        // Its own query settles it as the authority holds it: authorised.
        const std::string s = Post("/CONSULTARDOCSEFAZ",
                                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?><docconsultasefaz>"
                                   "<cnpj>11222333000181</cnpj><id_consulta>" +
                                       id + "</id_consulta></docconsultasefaz>");
        EXPECT_EQ(testes::TextoDaTag(s, "situacao"), "AUTORIZADO") << id << s;
    }
    EXPECT_EQ(autoridade.Falhas(), std::vector<std::string>{});
    servico.EnviarSinal(SIGTERM);
    EXPECT_EQ(servico.AguardarFim(60s), 0) << servico.Saida();
}

// Killed while the authority holds the manifest: after a restart it ends
// authorised once, the second send settled through the situation query.
TEST_F(EmissaoMDFe, MortoDuranteATransmissaoAutorizadoUmaVez) {
    // The authority decides on arrival and holds its answer for 3 s, which leaves time to kill the
    // service in between. The outcome serves one send, so the one after the restart is answered
    // without this delay.
    autoridade.Programar("MDFeRecepcaoSinc", R::Autorizado().Atrasado(3000ms));
    {
        // The block ends the first process object before the database is changed and the second
        // process starts on the same port.
        testes::ProcessoFilho servico(testes::Binario("tovrin"), {}, EnvMDFe());
        ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", 60s))
            << servico.Saida();
        EnviarCertificado();
        ASSERT_EQ(testes::TextoDaTag(Post("/ENVIAR", Envio("K1", 400)), "situacao"), "RECEBIDO");
        // Waits for the request to arrive rather than for a fixed time: a kill before that would
        // leave nothing in the ledger to recover. The ASSERT after the loop also catches the case
        // where the 60 s ran out.
        for (auto fim = std::chrono::steady_clock::now() + 60s;
             autoridade.TotalRecebidas() == 0 && std::chrono::steady_clock::now() < fim;)
            std::this_thread::sleep_for(10ms);
        ASSERT_EQ(autoridade.TotalRecebidas(), 1u);
        servico.EnviarSinal(SIGKILL);
        // A process ended by a signal is reported as 128 plus its number, as shells do: 128 + 9 =
        // 137 for SIGKILL.
        EXPECT_EQ(servico.AguardarFim(60s), 128 + SIGKILL);
    }
    // The interrupted row waits 420 s on the database's clock: age it instead of waiting.
    Banco().Executar(
        "UPDATE DOCUMENTO SET DATA_INI_PROCESSAMENTO = DATEADD(-600 SECOND TO CURRENT_TIMESTAMP) "
        "WHERE STATUS_PROCESSAMENTO = 'I'");
    // Started without sending the certificate again, so the second process has to work with what
    // the first one stored. The 600 s set above are past the 420 s limit.
    testes::ProcessoFilho servico(testes::Binario("tovrin"), {}, EnvMDFe());
    ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", 60s)) << servico.Saida();
    const std::string r = Desfecho("K1");
    ASSERT_EQ(testes::TextoDaTag(r, "situacao"), "AUTORIZADO") << r << servico.Saida();
    const std::string chave = ChaveDe(service::TrataXML(r, false));
    const auto livro = autoridade.Livro(chave);
    EXPECT_EQ(livro.nProt, testes::TextoDaTag(r, "protocolo"));
    EXPECT_EQ(livro.autorizacoes, 1);
    // The exact order is checked: the send cut off by the kill, the send after the restart, and
    // the query that brings the authorisation already given. A third send or a query too many
    // would fail here.
    std::vector<std::string> servicos;
    for (const auto& q : autoridade.Recebidas()) servicos.push_back(q.servico);
    EXPECT_EQ(servicos,
              (std::vector<std::string>{"MDFeRecepcaoSinc", "MDFeRecepcaoSinc", "MDFeConsulta"}));
    servico.EnviarSinal(SIGTERM);
    EXPECT_EQ(servico.AguardarFim(60s), 0) << servico.Saida();
}

// Killed while the authority holds the event's answer: after a restart the
// interrupted closing and cancellation are asked about first and end as the
// authority registered them, once, with the event's protocol in their PDF.
TEST_F(EmissaoMDFe, MortoDuranteEncerramentoOuCancelamentoDecididoComoOLivroGuarda) {
    std::vector<std::string> chaves, prots;
    {
        // A first process authorises both manifests and stops in order, so the kills below hit a
        // service that has the event alone in progress.
        testes::ProcessoFilho servico(testes::Binario("tovrin"), {}, EnvMDFe());
        ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", 60s))
            << servico.Saida();
        EnviarCertificado();
        for (int i = 0; i < 2; ++i) {
            const std::string id = "KA" + std::to_string(i);
            ASSERT_EQ(testes::TextoDaTag(Post("/ENVIAR", Envio(id, 450 + i)), "situacao"),
                      "RECEBIDO");
            const std::string c = Desfecho(id);
            ASSERT_EQ(testes::TextoDaTag(c, "situacao"), "AUTORIZADO") << c << servico.Saida();
            chaves.push_back(ChaveDe(service::TrataXML(c, false)));
            prots.push_back(testes::TextoDaTag(c, "protocolo"));
        }
        servico.EnviarSinal(SIGTERM);
        ASSERT_EQ(servico.AguardarFim(60s), 0) << servico.Saida();
    }
    for (int k = 0; k < 2; ++k) {
        const bool encerrar = k == 0;
        SCOPED_TRACE(encerrar ? "encerramento" : "cancelamento");
        const std::string id = encerrar ? "KE" : "KX";
        // Recebidas grows over the whole test, so the events are counted and compared with the
        // number before. It is 0 before the closing and 1 before the cancellation; after each kill
        // it must be one more, and the same once the restarted service is done.
        const auto eventos = [&] {
            int n = 0;
            for (const auto& q : autoridade.Recebidas()) n += q.servico == "MDFeRecepcaoEvento";
            return n;
        };
        const int antes = eventos();
        {
            testes::ProcessoFilho servico(testes::Binario("tovrin"), {}, EnvMDFe());
            ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", 60s))
                << servico.Saida();
            // Registered at once, answered late: the worker dies waiting.
            autoridade.LimparProgramacao();
            autoridade.Programar("MDFeRecepcaoEvento", R{}.Atrasado(10000ms));
            const std::string pedido =
                encerrar ? Encerramento(id, chaves[k], prots[k])
                         : Cancelamento(id, chaves[k], prots[k], "Carga devolvida ao remetente");
            ASSERT_EQ(
                testes::TextoDaTag(Post(encerrar ? "/ENCERRAR" : "/CANCELAR", pedido), "situacao"),
                "RECEBIDO");
            // The kill has to fall after the event arrived and before its answer, which is held
            // for 10 s. Polling each 10 ms leaves nearly all of that time.
            for (auto fim = std::chrono::steady_clock::now() + 60s;
                 eventos() == antes && std::chrono::steady_clock::now() < fim;)
                std::this_thread::sleep_for(10ms);
            ASSERT_EQ(eventos(), antes + 1);
            servico.EnviarSinal(SIGKILL);
            EXPECT_EQ(servico.AguardarFim(60s), 128 + SIGKILL);
        }
        // The restarted service must meet an authority that answers normally. Unlike in the test
        // before, no UPDATE ages the interrupted row, so it has to be settled within the 90 s of
        // Desfecho.
        autoridade.LimparProgramacao();
        testes::ProcessoFilho servico(testes::Binario("tovrin"), {}, EnvMDFe());
        ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", 60s))
            << servico.Saida();
        const std::string c = Desfecho(id);
        const auto livro = autoridade.Livro(chaves[k]);
        const std::string protEvento = encerrar ? livro.nProtEncerramento : livro.nProtCancelamento;
        EXPECT_EQ(testes::TextoDaTag(c, "situacao"), encerrar ? "ENCERRADO" : "CANCELADO")
            << c << servico.Saida();
        EXPECT_TRUE(encerrar ? livro.encerrado : livro.cancelado);
        // Needed for the checks after it: an empty protocol would equal an empty answer, and a
        // search for an empty text succeeds in any PDF.
        EXPECT_FALSE(protEvento.empty());
        EXPECT_EQ(testes::TextoDaTag(c, "protocolo"), protEvento) << c;
        // Asked about, never sent blind: the authority got the event once.
        EXPECT_EQ(eventos(), antes + 1);
        // A closing prints its event with its protocol; a cancellation, the
        // manifest marked cancelled.
        const std::string pdf = TextoPdfDa(id);
        if (encerrar) {
            EXPECT_NE(pdf.find("ENCERRAMENTO"), std::string::npos) << pdf;
            EXPECT_NE(pdf.find(protEvento), std::string::npos) << pdf;
        } else {
            EXPECT_NE(pdf.find("MDF-eCANCELADO"), std::string::npos) << pdf;
        }
        EXPECT_NE(pdf.find(chaves[k]), std::string::npos) << pdf;
        EXPECT_EQ(pdf.find("-99999"), std::string::npos) << pdf;
        // The manifest's own row keeps its authorisation.
        const std::string a = Post("/CONSULTAR", Consulta("KA" + std::to_string(k)));
        EXPECT_EQ(testes::TextoDaTag(a, "situacao"), "AUTORIZADO") << a;
        EXPECT_EQ(testes::TextoDaTag(a, "protocolo"), prots[k]) << a;
        servico.EnviarSinal(SIGTERM);
        EXPECT_EQ(servico.AguardarFim(60s), 0) << servico.Saida();
    }
    EXPECT_EQ(autoridade.Falhas(), std::vector<std::string>{});
}

// The recipient of an authorised MDF-e gets it by e-mail with its XML and its
// DAMDFE, which the worker renders.
TEST_F(EmissaoMDFe, EmailComXmlEPdf) {
    // Created before the service because its port goes into the configuration, and destroyed after
    // it, so the service has a server to talk to until it ends.
    testes::ServidorSmtpTeste smtp;
    testes::ProcessoFilho servico(testes::Binario("tovrin"), {}, EnvMDFe("0.5"));
    ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", 60s)) << servico.Saida();
    EnviarCertificado();
    const std::string config =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><configemail><cnpj>11222333000181</cnpj>"
        "<tipo>MDFE</tipo><servidor>127.0.0.1</servidor><porta>" +
        std::to_string(smtp.Porta()) +
        "</porta><remetente>Transportes</remetente><email_conta>mdfe@transp.com.br</email_conta>"
        "<usuario>mdfe@transp.com.br</usuario><senha>x</senha><assunto_autorizacao>Manifesto"
        "</assunto_autorizacao><mensagem_autorizacao>Segue o manifesto</mensagem_autorizacao>"
        "<assunto_cancelamento>C</assunto_cancelamento><mensagem_cancelamento>C"
        "</mensagem_cancelamento><utilizassl>N</utilizassl><utilizatls>N</utilizatls>"
        "<assinatura>Transportes</assinatura></configemail>";
    // Stored before the send, so that the settings are there when the authorisation leads to a
    // message. SSL and TLS are both off, as the message goes to the local test server.
    ASSERT_EQ(testes::TextoDaTag(Post("/CONFIGEMAIL", config), "situacao"), "SUCESSO");
    ASSERT_EQ(testes::TextoDaTag(Post("/ENVIAR", Envio("EM", 500, false, "cliente@destino.com.br")),
                                 "situacao"),
              "RECEBIDO");
    const std::string c = Desfecho("EM");
    ASSERT_EQ(testes::TextoDaTag(c, "situacao"), "AUTORIZADO") << c;
    const std::string chave = ChaveDe(service::TrataXML(c, false));
    const std::vector<nlohmann::json> mensagens = smtp.AguardarMensagens(60s);
    // An ASSERT, since the message is indexed next. Exactly one must have arrived: a second one
    // would mean the recipient was written to twice.
    ASSERT_EQ(mensagens.size(), 1u) << servico.Saida();
    EXPECT_EQ(mensagens[0]["subject"], "Manifesto");
    EXPECT_EQ(mensagens[0]["rcpt_tos"][0], "cliente@destino.com.br");
    const auto partes = testes::SepararPartes(mensagens[0]);
    const std::string xml = partes.Anexo(".xml"), pdf = partes.Anexo(".pdf");
    EXPECT_NE(xml.find("mdfeProc"), std::string::npos);
    ASSERT_EQ(pdf.rfind("%PDF", 0), 0u);
    // The attachment is checked itself, not a PDF fetched through /DOWNLOADPDF, with the same
    // removal of blanks as in TextoPdfDa so that the printed key can be found whole.
    testes::GravarBytes(pasta + "anexo.pdf", pdf);
    std::string texto = testes::TextoPDF(pasta + "anexo.pdf");
    std::erase_if(texto, [](char ch) { return ch == ' ' || ch == '\n'; });
    EXPECT_NE(texto.find(chave), std::string::npos);
    servico.EnviarSinal(SIGTERM);
    EXPECT_EQ(servico.AguardarFim(60s), 0) << servico.Saida();
}

}  // namespace

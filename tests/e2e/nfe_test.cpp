// The real tovrin with the NF-e family, the Firebird server and the test
// authority over mutual TLS, driven over HTTP as a point-of-sale program.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <tuple>

#include "dfe/chave_acesso.h"
#include "platform/util/data_hora.h"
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

// Encodes three input bytes into four characters and pads the tail with "=", so the binary PFX can
// travel inside an XML element. A single "A" (65) gives v = 65 << 16; v >> 18 is 16 and (v >> 12)
// & 63 is 16, both "Q", hence "QQ==". Empty input gives an empty string.
std::string Base64(const std::string& b) {
    static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string r;
    std::size_t i = 0;
    // The test is written as i + 2 < size, not i < size - 2, because size() is unsigned: with zero
    // or one byte the subtraction would wrap to a huge number and the loop would read past the
    // end.
    for (; i + 2 < b.size(); i += 3) {
        // The casts to unsigned char matter where char is signed: a byte such as 0xFF would
        // otherwise widen to -1, set the high bits of v and make v >> 18 index outside the
        // 64-character table.
        const unsigned v = (static_cast<unsigned char>(b[i]) << 16) |
                           (static_cast<unsigned char>(b[i + 1]) << 8) |
                           static_cast<unsigned char>(b[i + 2]);
        r += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], t[v & 63]};
    }
    // Here i stands at the first byte the loop did not consume. With 4 bytes i is 3 and i + 1 ==
    // 4, so one byte is left; with 5 bytes i + 2 == 5, so two are left; with 6 bytes i is 6 and
    // neither branch runs.
    if (i + 1 == b.size()) {
        const unsigned v = static_cast<unsigned char>(b[i]) << 16;
        r += {t[v >> 18], t[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == b.size()) {
        const unsigned v =
            (static_cast<unsigned char>(b[i]) << 16) | (static_cast<unsigned char>(b[i + 1]) << 8);
        r += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], '='};
    }
    return r;
}

// Entries under `raiz` that other users may reach (none when it is missing).
std::vector<std::string> AbertosAOutros(const std::string& raiz) {
    namespace fs = std::filesystem;
    std::vector<std::string> r;
    std::error_code ec;
    // The root gets its own check because the recursive walk below yields what lies beneath it and
    // not the folder itself. The bits tested are the last octal digit of the mode: 0750 & 07 is 0
    // and passes, 0755 & 07 is 5 and is reported.
    if ((fs::status(raiz, ec).permissions() & fs::perms::others_all) != fs::perms::none)
        r.push_back(raiz);
    // With an error_code, a root that cannot be opened gives an empty walk instead of an
    // exception. symlink_status reads the entry itself without following it, so a link is judged
    // by its own mode and not by its target's.
    for (const auto& e : fs::recursive_directory_iterator(raiz, ec))
        if ((e.symlink_status().permissions() & fs::perms::others_all) != fs::perms::none)
            r.push_back(e.path().string());
    return r;
}

// Turns the first of the service's default client credentials into two HTTP header lines, which
// Post sends with its requests. Taking the pair from the service's own table keeps the tests in
// step with it if the defaults change. "auto" copies the pair, so nothing refers to the table
// after the statement.
std::vector<std::string> Credenciais() {
    auto par = service::CredenciaisPadrao().padrao[0];
    return {"client_cnpj: " + par.first, "client_token: " + par.second};
}

// Fixture that joins two parties: the test authority, which runs inside the test process, and the
// service, which each test starts as a child process with EnvNFe. They meet through the services
// table that SetUp writes into the test's folder. A test then scripts the authority's answers,
// posts requests as the client would, polls /CONSULTAR for the outcome and compares it with what
// the authority recorded.
class EmissaoNFe : public testes::ServicoNoServidor {
  protected:
    // The base's SetUp comes first because it supplies what the rest uses, such as the test's
    // folder. A skip raised inside it returns from that function alone, so the flag has to be
    // checked here before the authority is started for a test that will not run.
    void SetUp() override {
        testes::ServicoNoServidor::SetUp();
        if (IsSkipped()) return;
        autoridade.Iniciar();
        // The table is asked of the authority after Iniciar, and the temporary stream is closed at
        // the end of the statement, so the file is complete before a test starts a service that
        // reads it.
        std::ofstream(pasta + "FdkNFeServicos.ini", std::ios::binary)
            << autoridade.TabelaServicos();
    }
    // Extends the base's environment with the services table and the CA file that lets the service
    // trust the authority's certificate. The scale is handed to Env: "1" runs the service's clock
    // at real speed, which tests need when they compare time stamps or must rule out a quick
    // retake; the default "0.01" makes long waits short.
    std::map<std::string, std::string> EnvNFe(const std::string& escala = "0.01") const {
        auto e = Env(escala);
        e["TOVRIN_INI_SERVICOS"] = pasta + "FdkNFeServicos.ini";
        e["TOVRIN_ARQUIVO_CA"] = pki.arquivoCA;
        return e;
    }
    // Goes to the fixture's port, which stays the same when a test kills the service and starts
    // another, so a client sequence can carry on across a restart without changes.
    std::string Post(const std::string& caminho, const std::string& corpo) {
        return testes::HttpPost(porta, caminho, corpo, Credenciais());
    }
    // tipo "NFE" sends the NF-e sample, "NFCE" the NFC-e one; a number other
    // than 0 replaces the sample's nNF (another access key).
    std::string Envio(const std::string& id, const std::string& tipo = "NFE",
                      const std::string& email = "", int nNF = 0) {
        // Builds a request from a golden sample: the number is swapped first, then the sample's
        // signature is cut out, then the text before <NFe is dropped, and the test's own edit
        // comes last, before the envelope is put round it. The sample is read afresh at each call,
        // so edits do not pile up.
        std::string nfe =
            testes::LerArquivoTexto(std::string(TOVRIN_SOURCE_DIR) + "/tests/data/nfe/" +
                                    (tipo == "NFCE" ? "golden_nfce.xml" : "golden_nfe.xml"));
        // Zero keeps the number of the sample. Tests that send several NF-e to the same authority
        // pass different numbers, because a repeated number would lead to the same access key and
        // be met as a duplicate.
        if (nNF)
            nfe = std::regex_replace(nfe, std::regex("<nNF>[0-9]+</nNF>"),
                                     "<nNF>" + std::to_string(nNF) + "</nNF>");
        const auto a = nfe.find("<Signature");
        // The 12 is the length of "</Signature>", so the cut includes the closing tag. The service
        // signs the document itself with the certificate posted by the test, and a signature left
        // over from the sample would not match the edited text.
        if (a != std::string::npos) nfe.erase(a, nfe.find("</Signature>") + 12 - a);
        const auto d = nfe.find("<NFe");
        // Drops the sample's XML declaration, which may not appear in the middle of another
        // document; what remains is placed inside <dadosdoc>.
        nfe = nfe.substr(d);
        // The hook sees the bare, unsigned NFe, so its edits are part of what the service signs.
        // It stays set for later calls of Envio in the same test until it is assigned again.
        if (editarNFe) editarNFe(nfe);
        return "<?xml version=\"1.0\" "
               "encoding=\"UTF-8\"?><docautorizacao><cnpj>11222333000181</cnpj>"
               "<tipo>" +
               tipo +
               "</tipo><ambiente>PRODUCAO</ambiente><autorizador>SP</"
               "autorizador><versao>400</versao>"
               "<tipoemissao>NORMAL</tipoemissao><gerar_zip>NAO</"
               "gerar_zip><documentos><doc_item><id_consulta>" +
               id + "</id_consulta>" +
               (email.empty() ? "" : "<emaildestinatarios>" + email + "</emaildestinatarios>") +
               "<dadosdoc>" + nfe + "</dadosdoc></doc_item></documentos></docautorizacao>";
    }
    // Asks by the client's own id, whatever was requested under it: a document, a correction
    // letter, a cancellation or a voiding. The type has to be that of the request, so an NFC-e is
    // asked for with "NFCE", while events and voidings of NF-e use the default.
    std::string Consulta(const std::string& id, const std::string& tipo = "NFE") {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><docconsulta><cnpj>11222333000181</cnpj>"
               "<tipo>" +
               tipo + "</tipo><id_consulta>" + id + "</id_consulta></docconsulta>";
    }
    // "/CONSULTARDOCSEFAZ": the authority asked about the client's document.
    std::string SincronizarNaAutoridade(const std::string& id) {
        // Unlike /CONSULTAR, which reports what the service has stored, this makes the service ask
        // the authority; tests use it to check that a later answer keeps or confirms the stored
        // outcome.
        return Post("/CONSULTARDOCSEFAZ",
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><docconsultasefaz><cnpj>"
                    "11222333000181</cnpj><id_consulta>" +
                        id + "</id_consulta></docconsultasefaz>");
    }
    // Gives the emitter the test certificate, posts the document and polls
    // until it leaves the queue; answers the last query, authorised.
    std::string EnviarAteAutorizar(const std::string& id, testes::ProcessoFilho& servico,
                                   const std::string& tipo = "NFE", const std::string& email = "") {
        // The checks here are EXPECT and not ASSERT because gtest's ASSERT macros need a function
        // that returns void. After a failure the function goes on and still returns the last
        // answer, so a test may report further failures that follow from the first one.
        const std::string cert = PostCertificado();
        EXPECT_NE(testes::TextoDaTag(cert, "situacao"), "ERRO") << cert;
        const std::string resp = Post("/ENVIAR", Envio(id, tipo, email));
        EXPECT_EQ(testes::TextoDaTag(resp, "situacao"), "RECEBIDO") << resp;
        const std::string consulta = Desfecho(id, tipo);
        // The rejected XML is cut from the failure message, since it holds the whole document and
        // would bury the situation and the code; the service's own output is added after it.
        EXPECT_EQ(testes::TextoDaTag(consulta, "situacao"), "AUTORIZADO")
            << std::regex_replace(consulta, std::regex("<xmlrejeicao>.*</xmlrejeicao>"), "")
            << servico.Saida();
        return consulta;
    }
    // The test certificate, with the security code the NFC-e QR code needs.
    std::string PostCertificado() {
        // The PFX is binary, so it goes through Base64 before it enters the XML. Posting the same
        // certificate again is accepted: tests that issue several documents through
        // EnviarAteAutorizar repeat it under the same CNPJ.
        return Post(
            "/ENVIARCERTIFICADO",
            "<?xml version=\"1.0\" "
            "encoding=\"UTF-8\"?><dadoscertificado><cnpj>11222333000181</cnpj><certificado>" +
                Base64(pki.a1.pfx) + "</certificado><tipocertificado>A1</tipocertificado><senha>" +
                pki.a1.senha +
                "</senha><config_certificado>PADRAO</config_certificado><idcsc>000001"
                "</idcsc><csc>A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D</csc>"
                "</dadoscertificado>");
    }
    // For tests that script the send themselves and so cannot use EnviarAteAutorizar. The ASSERT
    // leaves this helper only: the test's body goes on after a failure, and its next checks fail
    // in turn.
    void EnviarCertificado() {
        const std::string cert = PostCertificado();
        ASSERT_NE(testes::TextoDaTag(cert, "situacao"), "ERRO") << cert;
    }
    // The answer of /CONSULTAR once the document is no longer being worked on.
    std::string Desfecho(const std::string& id, const std::string& tipo = "NFE") {
        // Polls every 50 ms for up to 60 s and returns the last answer even when the time runs
        // out, so the caller has to check the situation. Anything but RECEBIDO and PROCESSANDO
        // ends the wait, ATRASO-SEFAZ and AUTORIZADO-OFF included; tests that must see past those
        // two use DesfechoDecidido or a loop of their own.
        std::string consulta;
        for (auto fim = std::chrono::steady_clock::now() + 60s;
             std::chrono::steady_clock::now() < fim;) {
            consulta = Post("/CONSULTAR", Consulta(id, tipo));
            if (testes::TextoDaTag(consulta, "situacao") != "RECEBIDO" &&
                testes::TextoDaTag(consulta, "situacao") != "PROCESSANDO")
                break;
            std::this_thread::sleep_for(50ms);
        }
        return consulta;
    }
    // The answer of /CONSULTAR once the authority decided: a delayed row is
    // aged so that the delay loop takes it at once.
    std::string DesfechoDecidido(const std::string& id) {
        // Desfecho returns as soon as the row is delayed; the row is then aged and asked about
        // again until another situation appears. The 90 s are checked between rounds and a round
        // may itself take 60 s, so the longest wait is close to 150 s.
        std::string d;
        for (auto fim = std::chrono::steady_clock::now() + 90s;
             std::chrono::steady_clock::now() < fim; std::this_thread::sleep_for(50ms)) {
            d = Desfecho(id);
            if (testes::TextoDaTag(d, "situacao") != "ATRASO-SEFAZ") break;
            EnvelhecerAtrasados();
        }
        return d;
    }
    // A PDF's text as pdftotext reads it, blanks and line breaks removed.
    std::string TextoDoPDF(const std::string& pdf) {
        // Rewrites the same danfe.pdf at each call, so a test should keep the returned text and
        // not the file. With blanks and line breaks gone, a key printed in groups becomes one run
        // of 44 digits; texts to look for must be written the same way, as in "NF-eDENEGADA".
        testes::GravarBytes(pasta + "danfe.pdf", pdf);
        std::string texto = testes::TextoPDF(pasta + "danfe.pdf");
        std::erase_if(texto, [](char c) { return c == ' ' || c == '\n'; });
        return texto;
    }
    // The DANFE's text, as pdftotext reads it, shows the access key.
    void EsperarChaveNoPDF(const std::string& pdf, const std::string& chave) {
        const std::string texto = TextoDoPDF(pdf);
        EXPECT_NE(texto.find(chave), std::string::npos) << texto;
    }
    // Optional edit of the NFe that Envio applies before it wraps the document. Empty by default,
    // which std::function reports as false, so tests that do not set it send the sample's text.
    std::function<void(std::string&)> editarNFe;
    // The text of a stored document's DANFE, rendered by the worker.
    std::string TextoDoDANFE(const std::string& id) {
        // Asks the service to print a stored document and returns the text without blanks. An
        // answer that is not a PDF comes back as "sem PDF: ..." instead of failing here. A check
        // that some words are absent would pass on that text, so the callers pair it with one that
        // expects the key or the protocol.
        const std::string pdf = Post("/DOWNLOADPDF",
                                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?><docconsulta><cnpj>"
                                     "11222333000181</cnpj><id_consulta>" +
                                         id +
                                         "</id_consulta><tipo_impressao>0</tipo_impressao>"
                                         "</docconsulta>");
        // rfind with position 0 looks at the start of the string alone, so this tests whether the
        // answer begins with the PDF signature without scanning a long body.
        if (pdf.rfind("%PDF", 0) != 0) return "sem PDF: " + pdf.substr(0, 300);
        return TextoDoPDF(pdf);
    }
    // One PKI shared by the whole test process and read through a const reference: it gives the A1
    // certificate the emitter posts, and the CA file that the service and xmlsec1 are told to
    // trust.
    const testes::PkiTeste& pki = testes::PkiTeste::Instancia();
    // gtest builds a new fixture object for each test, so every test has its own authority, with
    // its own script, record of requests and ledger. Within one test it outlives the service
    // processes, which lets the tests restart the service and compare what arrived before and
    // after. The folder holds the schemas it is given to work with.
    testes::AutoridadeTeste autoridade{
        testes::CredenciaisDaPkiTeste(),
        std::string(TOVRIN_SOURCE_DIR) + "/schemas/nfe/PL_010b_NT2025_002_v1.30/"};
};

TEST_F(EmissaoNFe, EnviadaAutorizadaEConsultada) {
    testes::ProcessoFilho servico(testes::Binario("tovrin"), {}, EnvNFe());
    // A request posted before the service listens would fail, so each start is followed by a wait
    // for this line. On a timeout the child's output becomes the failure message.
    ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", 60s)) << servico.Saida();
    const std::string consulta = EnviarAteAutorizar("N1", servico);
    EXPECT_NE(consulta.find("nfeProc"), std::string::npos);
    // Compared with an empty vector rather than tested with empty(), so that a failure prints the
    // entries themselves.
    EXPECT_EQ(autoridade.Falhas(), std::vector<std::string>{});
    // An ordinary stop ends the test: SIGTERM must let the service shut down by itself and exit
    // with 0 within 60 s. A crash during shutdown would show up here as another code.
    servico.EnviarSinal(SIGTERM);
    EXPECT_EQ(servico.AguardarFim(60s), 0) << servico.Saida();
}

// The README's NF-e/NFC-e section as written: the test authority and the
// service started with the road's commands (only the ports and the folder
// are the test's), then every block of the section run by bash from the
// tree's root, and every outcome its comments name.
TEST_F(EmissaoNFe, EstradaDoReadmeComoEscrita) {
    const std::string secao = testes::SecaoDoReadme("## Issuing an NF-e or NFC-e");
    std::smatch cmd, run;
    // Group 1 is the name of the authority's program and group 2 the folder the README gives it.
    // Both are read from the text, so a README that names another program or folder is tested as
    // it stands.
    ASSERT_TRUE(std::regex_search(
        secao, cmd, std::regex("`build/test/bin/(tovrin-autoridade-teste) [0-9]+ (/[^` ]+)`")))
        << secao;
    // Group 1 is the whole run of assignments before scripts/run. Group 2 repeats and keeps just
    // its last match, so it cannot give the single variables; the text of group 1 is scanned again
    // below for that.
    ASSERT_TRUE(
        std::regex_search(secao, run, std::regex("`((TOVRIN_[A-Z_]+=[^ `]+ )+)scripts/run`")))
        << secao;
    // The README's folder is replaced by one inside the test's own folder, in the service's
    // variables and in the script blocks alike, so parallel or repeated runs do not share files.
    const std::string pastaReadme = cmd[2].str(), pastaAutoridade = pasta + "autoridade";
    // This test talks to the authority program as a separate process, as a reader of the README
    // would, and not to the fixture's member. It has to be up before the service starts, because
    // the service's variables point into the folder that it is given.
    testes::ProcessoFilho autoridadeReadme(
        testes::Binario(cmd[1].str()), {std::to_string(testes::PortaLivre()), pastaAutoridade}, {});
    ASSERT_TRUE(autoridadeReadme.AguardarSaida("Autoridade de teste em", 60s))
        << autoridadeReadme.Saida();
    // Env and not EnvNFe: the variables for the services table and the CA have to come from the
    // README's own command, otherwise the test would pass even if the README left them out.
    auto env = Env("0.5");
    const std::string variaveis = run[1].str();
    const std::regex variavel("(TOVRIN_[A-Z_]+)=([^ ]+)");
    // A default-constructed sregex_iterator marks the end. The iterators point into variaveis, so
    // that string must be a named variable that lives as long as the loop. The "^" changes a value
    // only where it begins with the folder: with "/tmp/a" in the README, "/tmp/a/ca.pem" becomes
    // the same file under the test's folder.
    for (std::sregex_iterator v(variaveis.begin(), variaveis.end(), variavel), fim; v != fim; ++v)
        env[(*v)[1].str()] =
            std::regex_replace((*v)[2].str(), std::regex("^" + pastaReadme), pastaAutoridade);
    testes::ProcessoFilho servico(testes::Binario("tovrin"), {}, env);
    ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", 60s)) << servico.Saida();

    const std::string trabalho = pasta + "readme";
    // The blocks run as one script in their own working folder, after the README's address and
    // folder are replaced by the test's. The printouts that the blocks save are read from that
    // same folder further down.
    const auto [rc, saida] = testes::RodarScriptDoReadme(
        testes::BlocosSh(secao), trabalho,
        {{"http://127.0.0.1:8091", "http://127.0.0.1:" + std::to_string(porta)},
         {pastaReadme, pastaAutoridade}});
    ASSERT_EQ(rc, 0) << saida << servico.Saida();
    EXPECT_NE(saida.find("<status>ok</status>"), std::string::npos) << saida;
    // Each answer the comments name, in their order, with what they say it carries.
    testes::ConferirRespostas(saida, {{"", "SUCESSO", "<validadecertificado>"},
                                      {"N1", "RECEBIDO", ""},
                                      {"N1", "AUTORIZADO", "nfeProc"},
                                      {"K1", "RECEBIDO", ""},
                                      {"K1", "CORRIGIDO", "<xmlcartacorrecao>"},
                                      {"X1", "RECEBIDO", ""},
                                      {"X1", "CANCELADO", "<xmlcancelado>"},
                                      {"N2", "RECEBIDO", ""},
                                      {"N2", "AUTORIZADO", "qrCode"}});
    const std::string texto = service::TrataXML(saida, false);
    // The NF-e, and the NFC-e (model 65), authorised; their printouts saved by the block.
    for (const auto& [id, modelo, arquivo] :
         {std::tuple{"N1", "55", "danfe.pdf"}, std::tuple{"N2", "65", "nfce.pdf"}}) {
        auto linha = Banco().ConsultarPrimeira(
            std::string("SELECT CHAVE_ACESSO FROM DOCUMENTO WHERE ID_DOC_CLIENTE = '") + id + "'");
        ASSERT_TRUE(linha) << id;
        const std::string chave = linha->Texto("CHAVE_ACESSO");
        // An access key has 44 digits: state 2, year and month 4, CNPJ 14, model 2, series 3,
        // number 9, form of issue 1, code 8, check digit 1. The model therefore starts at 2 + 4 +
        // 14 = 20, and it tells an NF-e (55) from an NFC-e (65).
        EXPECT_EQ(chave.substr(20, 2), modelo) << id;
        EXPECT_NE(texto.find("<chaveacesso>" + chave + "</chaveacesso>"), std::string::npos) << id;
        const std::string pdf = testes::LerArquivoTexto(trabalho + "/" + arquivo);
        ASSERT_EQ(pdf.rfind("%PDF", 0), 0u) << arquivo << ": " << pdf.substr(0, 300);
        EXPECT_NE(TextoDoPDF(pdf).find(chave), std::string::npos) << arquivo;
    }
    servico.EnviarSinal(SIGTERM);
    EXPECT_EQ(servico.AguardarFim(60s), 0) << servico.Saida();
}

// Free text with markup characters, escaped by the client as XML asks: the
// processed document reaches the client as stored, its signature intact. In
// the second note only the fields the request cleaning re-escapes carry "<"
// and ">", so that no broken markup hides a second escaping.
TEST_F(EmissaoNFe, DocumentoArmazenadoChegaAoClienteByteAByte) {
    // The same characters appear as entities, as numeric references and raw. A parser treats those
    // forms as equal and a serialiser would pick one of them, so a document that was parsed and
    // written again would differ in its bytes even though its content was the same.
    const std::string livre = " &amp; &lt;1&gt; &quot;2&quot; '3' &#39;4&#39; \"5\" &gt;";
    const std::string semSinais = " &amp; &quot;2&quot; '3' &#39;4&#39; \"5\"";
    testes::ProcessoFilho servico(testes::Binario("tovrin"), {}, EnvNFe());
    ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", 60s)) << servico.Saida();
    for (const auto& [id, complemento] : {std::pair{"N9", livre}, {"N10", semSinais}}) {
        SCOPED_TRACE(id);
        // The lambda borrows id, complemento and the two texts by reference, so it is valid only
        // during this turn of the loop; the next turn assigns a new one before it sends.
        editarNFe = [&](std::string& nfe) {
            // id + 1 steps over the letter, so "N9" gives 9 and "N10" gives 10. The 10 characters
            // replaced are exactly "<nNF>1234<", which turns into "<nNF>9<". Two numbers give two
            // access keys, so the second note is not a duplicate of the first.
            nfe.replace(nfe.find("<nNF>1234<"), 10, std::string("<nNF>") + (id + 1) + "<");
            // Inserts the text right after the first occurrence of the marker. The ASSERT inside
            // returns from this small lambda alone: a marker that is not in the sample fails the
            // test, while the remaining edits still run.
            auto apos = [&](const std::string& marca, const std::string& texto) {
                const auto p = nfe.find(marca);
                ASSERT_NE(p, std::string::npos) << marca;
                nfe.insert(p + marca.size(), texto);
            };
            for (const char* tag :
                 {"<xNome>TOVRIN COMERCIO", "<xNome>MARIA DA SILVA", "<xFant>TOVRIN",
                  "<xLgr>RUA DAS FLORES", "<xProd>CAMISETA DE ALGODAO"})
                apos(tag, livre);
            apos("<infCpl>Pedido 77", complemento);
            // The NF-e layout fixes the order of its elements, so the additions go where the
            // schema expects them: infAdProd after the item's taxes here, and marca after the
            // volume's quantity below. Elsewhere in the item the document would be refused by the
            // schema before the escaping is put to the test.
            apos("</imposto>", "<infAdProd>COR AZUL" + livre + "</infAdProd>");
            apos("<qVol>1</qVol>", "<marca>MARCA" + livre + "</marca>");
            const auto e = nfe.find("<email>maria@example.com</email>");
            ASSERT_NE(e, std::string::npos);
            nfe.replace(e, 32, "<email>o'brien&amp;filhos@example.com</email>");
        };
        const std::string consulta = EnviarAteAutorizar(id, servico);
        EXPECT_EQ(autoridade.Falhas(), std::vector<std::string>{});
        const auto a = consulta.find("<nfeProc");
        const auto b = consulta.find("</nfeProc>");
        ASSERT_NE(b, std::string::npos) << consulta;
        // The 10 is the length of "</nfeProc>", so the slice runs from the opening tag to the end
        // of the closing one and leaves the envelope of the answer out.
        const std::string proc = consulta.substr(a, b + 10 - a);
        EXPECT_NE(proc.find("&amp; &lt;1&gt;"), std::string::npos) << proc;
        // Escaping a text twice turns "&amp;" into "&amp;amp;", so this one pattern shows a second
        // escaping in whichever field it happened.
        EXPECT_EQ(proc.find("&amp;amp;"), std::string::npos) << proc;

        std::string armazenado;
        const std::string chave = testes::TextoDaTag(consulta, "chaveacesso");
        // The stored file is found by its name, which starts with the access key, wherever it lies
        // below XMLs; the test does not depend on how the service arranges the subfolders.
        for (const auto& e : std::filesystem::recursive_directory_iterator(pasta + "XMLs"))
            if (e.is_regular_file() && e.path().filename().string().find(chave) == 0)
                armazenado = testes::LerArquivoTexto(e.path().string());
        ASSERT_FALSE(armazenado.empty()) << chave;
        // Just the declaration and the line breaks round the document are taken off the stored
        // copy, since the answer embeds the document without them. What lies between the first and
        // the last tag is compared byte by byte.
        if (armazenado.rfind("<?xml", 0) == 0) armazenado.erase(0, armazenado.find("?>") + 2);
        while (!armazenado.empty() && (armazenado[0] == '\n' || armazenado[0] == '\r'))
            armazenado.erase(0, 1);
        while (!armazenado.empty() && (armazenado.back() == '\n' || armazenado.back() == '\r'))
            armazenado.pop_back();
        EXPECT_EQ(proc, armazenado);

        // The signature is verified on the bytes the client received, by a tool independent of the
        // service. --id-attr names Id of infNFe as an identifier; with no DTD at hand, xmlsec1
        // could not otherwise resolve the signature's "#NFe..." reference. The program must be
        // installed at this path.
        testes::GravarBytes(pasta + "resposta-proc.xml", proc);
        testes::ProcessoFilho xmlsec(
            "/usr/bin/xmlsec1",
            {"--verify", "--trusted-pem", pki.arquivoCA, "--id-attr:Id",
             "http://www.portalfiscal.inf.br/nfe:infNFe", pasta + "resposta-proc.xml"},
            {});
        EXPECT_EQ(xmlsec.AguardarFim(60s), 0) << xmlsec.Saida();
    }
    servico.EnviarSinal(SIGTERM);
    EXPECT_EQ(servico.AguardarFim(60s), 0) << servico.Saida();
}

// "/DOWNLOADPDF" renders through the real worker beside the service, which
// opens the database and the stored document on its own.
TEST_F(EmissaoNFe, PDFDoDocumentoAutorizadoPeloTrabalhador) {
    testes::ProcessoFilho servico(testes::Binario("tovrin"), {}, EnvNFe("0.5"));
    ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", 60s)) << servico.Saida();
    const std::string consulta = EnviarAteAutorizar("N2", servico);
    std::smatch m;
    // The document's Id is "NFe" followed by its 44-digit key, so the key is taken from the
    // processed document itself.
    ASSERT_TRUE(std::regex_search(consulta, m, std::regex("NFe([0-9]{44})"))) << consulta;
    const std::string chave = m[1].str();

    const std::string pdf = Post("/DOWNLOADPDF",
                                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?><docconsulta><cnpj>"
                                 "11222333000181</cnpj><id_consulta>N2</id_consulta>"
                                 "<tipo_impressao>0</tipo_impressao></docconsulta>");
    ASSERT_EQ(pdf.rfind("%PDF", 0), 0u) << pdf.substr(0, 300) << servico.Saida();
    EsperarChaveNoPDF(pdf, chave);
    // The stored documents and their PDFs are kept like the logs: owner and group only.
    EXPECT_TRUE(std::filesystem::exists(pasta + "PDFs"));
    // Both folders must exist before the permission check means something: a folder that was not
    // written to has no entries to find fault with.
    EXPECT_TRUE(std::filesystem::exists(pasta + "XMLs"));
    for (const char* raiz : {"XMLs", "PDFs", "Logs"})
        EXPECT_EQ(AbertosAOutros(pasta + raiz), std::vector<std::string>{}) << raiz;
    servico.EnviarSinal(SIGTERM);
    EXPECT_EQ(servico.AguardarFim(60s), 0) << servico.Saida();
}

TEST_F(EmissaoNFe, NFCeAutorizadaComProtocoloEQrCode) {
    testes::ProcessoFilho servico(testes::Binario("tovrin"), {}, EnvNFe());
    ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", 60s)) << servico.Saida();
    // The type selects the NFC-e sample and goes into the queries as well; the document would not
    // be looked up as the same kind otherwise.
    const std::string consulta = EnviarAteAutorizar("C1", servico, "NFCE");
    EXPECT_FALSE(testes::TextoDaTag(consulta, "protocolo").empty()) << consulta;
    const std::string proc = service::TrataXML(consulta, false);
    EXPECT_NE(proc.find("nfeProc"), std::string::npos) << consulta;
    EXPECT_NE(proc.find("<qrCode>"), std::string::npos) << consulta;
    EXPECT_NE(proc.find("<nProt>" + testes::TextoDaTag(consulta, "protocolo") + "</nProt>"),
              std::string::npos)
        << consulta;
    const auto recebidas = autoridade.Recebidas();
    // back() on an empty vector is undefined, so this has to be an ASSERT that stops the test.
    ASSERT_FALSE(recebidas.empty());
    EXPECT_EQ(recebidas.back().servico, "NFeAutorizacao4");
    // One document was sent, so the batch must hold one key; the model inside that key then shows
    // that the authority received an NFC-e and not just that the client asked for one.
    ASSERT_EQ(recebidas.back().chaves.size(), 1u);
    EXPECT_EQ(recebidas.back().chaves[0].substr(20, 2), "65");
    EXPECT_EQ(autoridade.Falhas(), std::vector<std::string>{});
    servico.EnviarSinal(SIGTERM);
    EXPECT_EQ(servico.AguardarFim(60s), 0) << servico.Saida();
}

// The recipient of an authorised NF-e gets it by e-mail with its XML and its
// DANFE, which the worker renders.
TEST_F(EmissaoNFe, EmailDaNFeAutorizadaComXmlEPdf) {
    // Declared before the service, and so destroyed after it: the service still has a mail server
    // to talk to until its process has gone.
    testes::ServidorSmtpTeste smtp;
    testes::ProcessoFilho servico(testes::Binario("tovrin"), {}, EnvNFe("0.5"));
    ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", 60s)) << servico.Saida();
    const std::string config =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><configemail><cnpj>11222333000181</cnpj>"
        "<tipo>NFE</tipo><servidor>127.0.0.1</servidor><porta>" +
        std::to_string(smtp.Porta()) +
        "</porta><remetente>Loja</remetente><email_conta>notas@loja.com.br</email_conta>"
        "<usuario>notas@loja.com.br</usuario><senha>x</senha><assunto_autorizacao>Nota autorizada"
        "</assunto_autorizacao><mensagem_autorizacao>Segue a nota</mensagem_autorizacao>"
        "<assunto_cancelamento>C</assunto_cancelamento><mensagem_cancelamento>C"
        "</mensagem_cancelamento><utilizassl>N</utilizassl><utilizatls>N</utilizatls>"
        "<assinatura>Loja</assinatura></configemail>";
    // The mail settings are stored before the document is sent, because the message is produced by
    // the authorisation and takes its server, subject and text from them.
    ASSERT_EQ(testes::TextoDaTag(Post("/CONFIGEMAIL", config), "situacao"), "SUCESSO");
    const std::string consulta = EnviarAteAutorizar("M1", servico, "NFE", "cliente@destino.com.br");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(consulta, m, std::regex("NFe([0-9]{44})"))) << consulta;
    const std::string chave = m[1].str();

    const std::vector<nlohmann::json> mensagens = smtp.AguardarMensagens(60s);
    // Exactly one message: a second one would mean that the recipient was sent the same note
    // twice. It also guards the index 0 used below.
    ASSERT_EQ(mensagens.size(), 1u) << servico.Saida();
    EXPECT_EQ(mensagens[0]["subject"], "Nota autorizada");
    EXPECT_EQ(mensagens[0]["rcpt_tos"][0], "cliente@destino.com.br");
    // The mail has its own parts for the XML and the PDF, and both are checked for the same key,
    // so attachments taken from another document would be noticed.
    const auto partes = testes::SepararPartes(mensagens[0]);
    const std::string xml = partes.Anexo(".xml"), pdf = partes.Anexo(".pdf");
    EXPECT_NE(xml.find("nfeProc"), std::string::npos) << mensagens[0].dump().substr(0, 2000);
    EXPECT_NE(xml.find(chave), std::string::npos);
    ASSERT_EQ(pdf.rfind("%PDF", 0), 0u) << mensagens[0].dump().substr(0, 2000);
    EsperarChaveNoPDF(pdf, chave);
    servico.EnviarSinal(SIGTERM);
    EXPECT_EQ(servico.AguardarFim(60s), 0) << servico.Saida();
}

// The authority stops answering: the point of sale sees it in the status and
// issues the NFC-e offline; the contingency loop sends it once the authority
// answers again.
TEST_F(EmissaoNFe, NFCeEmContingenciaTransmitidaQuandoAAutoridadeVolta) {
    // Each call adds one scripted answer to those for the status service, and they are used up in
    // turn. Once both are gone the authority answers status requests normally, which is how it
    // "comes back" in this test.
    for (int i = 0; i < 2; ++i)
        autoridade.Programar("NFeStatusServico4", testes::Resultado::ConexaoInterrompida());
    testes::ProcessoFilho servico(testes::Binario("tovrin"), {}, EnvNFe());
    ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", 60s)) << servico.Saida();
    EnviarCertificado();
    const std::string status =
        Post("/STATUSSEFAZ",
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?><consultasituacaosefaz><cnpj>"
             "11222333000181</cnpj><tipo>NFCE</tipo><ambiente>PRODUCAO</ambiente><autorizador>SP"
             "</autorizador><versao>400</versao><tipoemissao>NORMAL</tipoemissao>"
             "</consultasituacaosefaz>");
    ASSERT_EQ(testes::TextoDaTag(status, "situacao"), "ERRO") << status;

    std::string envio = Envio("O1", "NFCE");
    // Envio writes NORMAL into the envelope; the client's switch to offline issue is this one
    // field.
    envio = std::regex_replace(envio, std::regex("<tipoemissao>NORMAL</tipoemissao>"),
                               "<tipoemissao>OFFLINE</tipoemissao>");
    ASSERT_EQ(testes::TextoDaTag(Post("/ENVIAR", envio), "situacao"), "RECEBIDO");
    // First issued offline, with nothing sent to the authority yet.
    std::string r;
    bool offline = false;
    // The offline state is a stage on the way, and Desfecho would stop at it, so the loop polls by
    // itself and goes on until the document is authorised with a protocol. The wait sits in the
    // loop's step, so it is skipped when the loop breaks.
    for (auto fim = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < fim;
         std::this_thread::sleep_for(50ms)) {
        r = Post("/CONSULTAR", Consulta("O1", "NFCE"));
        // Looked at the first time the state is seen: at that moment the record may hold status
        // queries but no authorisation request. Later polls skip the check, since by then the
        // contingency loop may have sent the document.
        if (testes::TextoDaTag(r, "situacao") == "AUTORIZADO-OFF" && !offline) {
            offline = true;
            for (const auto& q : autoridade.Recebidas()) EXPECT_NE(q.servico, "NFeAutorizacao4");
        }
        // The situation alone is not enough: a protocol exists once the authority has decided, so
        // both are required before the wait ends.
        if (testes::TextoDaTag(r, "situacao") == "AUTORIZADO" &&
            !testes::TextoDaTag(r, "protocolo").empty())
            break;
    }
    EXPECT_EQ(testes::TextoDaTag(r, "situacao"), "AUTORIZADO") << r << servico.Saida();
    EXPECT_FALSE(testes::TextoDaTag(r, "protocolo").empty()) << r;
    int autorizacoes = 0;
    for (const auto& q : autoridade.Recebidas())
        if (q.servico == "NFeAutorizacao4") ++autorizacoes;
    // One transmission in all: the document given out offline must not be sent again after the
    // authority has accepted it.
    EXPECT_EQ(autorizacoes, 1);
    EXPECT_TRUE(offline);
    EXPECT_EQ(autoridade.Falhas(), std::vector<std::string>{});
    servico.EnviarSinal(SIGTERM);
    EXPECT_EQ(servico.AguardarFim(60s), 0) << servico.Saida();
}

// Killed while the authority holds the batch: after a restart the document
// ends authorised once, a second send resolved through the situation query,
// even when that resend is refused as a whole (the retake knows the first
// send may have gone out).
TEST_F(EmissaoNFe, MortoDuranteATransmissaoAutorizadoUmaVez) {
    using R = testes::Resultado;
    // K1 keeps the sample's number and the other rows use their own, so each row has an access key
    // that the shared authority has not seen before.
    const struct {
        const char* id;
        int nNF;
        std::vector<R> reenvio;  // the retake's send: nothing scripted answers 204
    } casos[] = {
        {"K1", 0, {}},
        {"K2", 7301, {R::Rejeicao(108, "Serviço Paralisado Momentaneamente (curto prazo)")}},
        {"K3", 7302, {R::Rejeicao(999, "Rejeição: Erro não catalogado")}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.id);
        // The authority lives through all rows and its record keeps growing, so each row remembers
        // where its own requests begin and looks from there on.
        const std::size_t antes = autoridade.TotalRecebidas();
        autoridade.LimparProgramacao();
        // The authority decides at once but holds the answer back for 3 s. That leaves a window in
        // which the document is registered there while the service does not yet know it, and the
        // kill has to fall into it.
        autoridade.Programar("NFeAutorizacao4", R::Autorizado().Atrasado(3000ms));
        // Placed behind the delayed answer, so the first send uses that one and the send after the
        // restart meets these.
        for (const R& r : c.reenvio) autoridade.Programar("NFeAutorizacao4", r);
        std::string r;
        {
            testes::ProcessoFilho servico(testes::Binario("tovrin"), {}, EnvNFe());
            ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", 60s))
                << servico.Saida();
            EnviarCertificado();
            ASSERT_EQ(
                testes::TextoDaTag(Post("/ENVIAR", Envio(c.id, "NFE", "", c.nNF)), "situacao"),
                "RECEBIDO");
            // Waits for the request to arrive, not for a fixed time, so the kill comes after the
            // authority has the batch however slow the machine is. The ASSERT that follows also
            // catches the case where the time ran out.
            for (auto fim = std::chrono::steady_clock::now() + 60s;
                 autoridade.TotalRecebidas() == antes && std::chrono::steady_clock::now() < fim;)
                std::this_thread::sleep_for(10ms);
            ASSERT_EQ(autoridade.TotalRecebidas(), antes + 1);
            // SIGKILL cannot be handled, so the service has no chance to tidy up its row in the
            // database. The exit code follows the shell's convention: 128 + 9 = 137.
            servico.EnviarSinal(SIGKILL);
            EXPECT_EQ(servico.AguardarFim(60s), 128 + SIGKILL);
        }
        // The interrupted row waits 420 s on the database's clock: age it instead of waiting.
        Banco().Executar(
            "UPDATE DOCUMENTO SET DATA_INI_PROCESSAMENTO = DATEADD(-600 SECOND TO "
            "CURRENT_TIMESTAMP) WHERE STATUS_PROCESSAMENTO = 'I'");
        // Started after the block above has ended, so the killed process has been reaped and the
        // port is free for the new one.
        testes::ProcessoFilho servico(testes::Binario("tovrin"), {}, EnvNFe());
        ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", 60s))
            << servico.Saida();
        // Waits for one of the two final situations by name; a delayed row is not final and keeps
        // the loop going. With K1 to K3 a REJEITADO would be the mistake under test, and ending
        // there shows it in the next check.
        for (auto fim = std::chrono::steady_clock::now() + 30s;
             std::chrono::steady_clock::now() < fim; std::this_thread::sleep_for(100ms)) {
            r = Post("/CONSULTAR", Consulta(c.id));
            if (testes::TextoDaTag(r, "situacao") == "AUTORIZADO" ||
                testes::TextoDaTag(r, "situacao") == "REJEITADO")
                break;
        }
        EXPECT_EQ(testes::TextoDaTag(r, "situacao"), "AUTORIZADO") << r << servico.Saida();
        // The client's last answer is what the ledger holds, with its protocol.
        const auto recebidas = autoridade.Recebidas();
        // Makes sure that index antes exists: it is the row's first request, and its key
        // identifies the document in the ledger.
        ASSERT_GT(recebidas.size(), antes);
        const testes::LancamentoLivro livro = autoridade.Livro(recebidas[antes].chaves.at(0));
        EXPECT_EQ(livro.cStat, 100);
        EXPECT_EQ(livro.autorizacoes, 1);
        EXPECT_EQ(testes::TextoDaTag(r, "protocolo"), livro.nProt) << r;
        // Stored processed, with the protocol the authority holds.
        EXPECT_NE(service::TrataXML(r, false).find("<nProt>" + livro.nProt + "</nProt>"),
                  std::string::npos)
            << r;
        // The second send met the key already authorised (or was refused),
        // and the situation query, not a second authorisation, decided.
        std::vector<std::string> servicos;
        for (std::size_t i = antes; i < recebidas.size(); ++i)
            servicos.push_back(recebidas[i].servico);
        // The exact sequence since the row began: the send cut off by the kill, then a status
        // query, the resend and the situation query that settles it. A third send, or a resend
        // without the final query, changes the list.
        EXPECT_EQ(servicos, (std::vector<std::string>{"NFeAutorizacao4", "NFeStatusServico4",
                                                      "NFeAutorizacao4", "NFeConsultaProtocolo4"}));
        servico.EnviarSinal(SIGTERM);
        EXPECT_EQ(servico.AguardarFim(60s), 0) << servico.Saida();
    }
    EXPECT_EQ(autoridade.Falhas(), std::vector<std::string>{});
}

// Killed while the authority holds a cancellation or a voiding whose answer
// is still on its way: after a restart the interrupted row is retaken (420 s
// on the service's clock) and answered with what the authority holds, the
// action never sent blind again.
TEST_F(EmissaoNFe, MortoDuranteEventoOuInutilizacaoRetomadoComODesfechoDaAutoridade) {
    // Declared outside the block because the cases below embed them in their requests, after the
    // service that authorised the document has been stopped.
    std::string chave, protocolo;
    {
        testes::ProcessoFilho servico(testes::Binario("tovrin"), {}, EnvNFe());
        ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", 60s))
            << servico.Saida();
        const std::string autorizada = EnviarAteAutorizar("M1", servico);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(autorizada, m, std::regex("NFe([0-9]{44})"))) << autorizada;
        chave = m[1].str();
        protocolo = testes::TextoDaTag(autorizada, "protocolo");
        servico.EnviarSinal(SIGTERM);
        ASSERT_EQ(servico.AguardarFim(60s), 0) << servico.Saida();
    }
    const std::string moldura =
        "<cnpj>11222333000181</cnpj><tipo>NFE</tipo><ambiente>PRODUCAO</ambiente>"
        "<autorizador>SP</autorizador><versao>400</versao>";
    const struct {
        const char* nome;
        const char* caminho;
        const char* servicoAut;
        std::string corpo;
        const char* situacao;
        // The default lets the rows without a special retake leave the field out; their retake
        // then meets the authority's normal behaviour.
        std::vector<testes::Resultado> retomada = {};  // what the retake's sends meet
    } casos[] = {
        {"cancelamento", "/CANCELAR", "NFeRecepcaoEvento4",
         "<doccancelamento>" + moldura + "<id_consulta>M2</id_consulta><chaveacesso>" + chave +
             "</chaveacesso><protocolo>" + protocolo +
             "</protocolo><motivo>Venda desfeita a pedido do cliente</motivo><seqevento>1"
             "</seqevento></doccancelamento>",
         "CANCELADO"},
        {"inutilizacao", "/INUTILIZAR", "NFeInutilizacao4",
         "<docinutiliza>" + moldura +
             "<id_consulta>M3</id_consulta><anoinutilizacao>2026</anoinutilizacao><serie>1</serie>"
             "<ndocini>8000</ndocini><ndocfim>8005</ndocfim><justificativa>Quebra de sequência "
             "na numeração</justificativa></docinutiliza>",
         "INUTILIZADO"},
        // The retake's voiding refused as a whole: the range stays undecided
        // until the authority says it holds it.
        {"inutilizacao com a retomada recusada",
         "/INUTILIZAR",
         "NFeInutilizacao4",
         "<docinutiliza>" + moldura +
             "<id_consulta>M4</id_consulta><anoinutilizacao>2026</anoinutilizacao><serie>1</serie>"
             "<ndocini>8100</ndocini><ndocfim>8105</ndocfim><justificativa>Quebra de sequência "
             "na numeração</justificativa></docinutiliza>",
         "INUTILIZADO",
         {testes::Resultado::Rejeicao(999, "Rejeição: Erro não catalogado")}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        const std::string id = testes::TextoDaTag(c.corpo, "id_consulta");
        // Counts the requests that reached the service under test and no others, since status and
        // situation queries land in the same record. It is evaluated anew at each call; a
        // comparison counts as 0 or 1 in the sum.
        const auto enviados = [&] {
            int n = 0;
            for (const auto& q : autoridade.Recebidas()) n += q.servico == c.servicoAut;
            return n;
        };
        const int antes = enviados();
        {
            testes::ProcessoFilho servico(testes::Binario("tovrin"), {}, EnvNFe());
            ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", 60s))
                << servico.Saida();
            // Registered at once, answered late: the worker dies waiting.
            autoridade.LimparProgramacao();
            // A plain Resultado leaves the decision to the authority and just delays the answer.
            // The 10 s give the test time to notice the request and kill the service before the
            // answer can arrive.
            autoridade.Programar(c.servicoAut, testes::Resultado{}.Atrasado(10000ms));
            ASSERT_EQ(testes::TextoDaTag(
                          Post(c.caminho, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + c.corpo),
                          "situacao"),
                      "RECEBIDO");
            for (auto fim = std::chrono::steady_clock::now() + 60s;
                 enviados() == antes && std::chrono::steady_clock::now() < fim;)
                std::this_thread::sleep_for(10ms);
            ASSERT_EQ(enviados(), antes + 1);
            servico.EnviarSinal(SIGKILL);
            EXPECT_EQ(servico.AguardarFim(60s), 128 + SIGKILL);
        }
        // What the killed service left unused is dropped before the restart, so the retake meets
        // just the answers its own row asks for.
        autoridade.LimparProgramacao();
        for (const auto& r : c.retomada) autoridade.Programar(c.servicoAut, r);
        testes::ProcessoFilho servico(testes::Binario("tovrin"), {}, EnvNFe());
        ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", 60s))
            << servico.Saida();
        std::string d;
        // No row is aged in the database for the retake itself: with the scale of 0.01 the 420 s
        // come to about 4.2 s of real time, well inside the 90 s allowed. Only a row that turns to
        // ATRASO-SEFAZ afterwards is aged.
        for (auto fim = std::chrono::steady_clock::now() + 90s;
             std::chrono::steady_clock::now() < fim; std::this_thread::sleep_for(100ms)) {
            d = Post("/CONSULTAR", Consulta(id));
            const std::string sit = testes::TextoDaTag(d, "situacao");
            if (sit == "ATRASO-SEFAZ") EnvelhecerAtrasados();
            if (sit != "PROCESSANDO" && sit != "RECEBIDO" && sit != "ATRASO-SEFAZ") break;
        }
        EXPECT_EQ(testes::TextoDaTag(d, "situacao"), c.situacao) << d << servico.Saida();
        // The count is checked for the cancellation alone. The voiding rows make no claim on it,
        // and the last of them scripts an answer for a further voiding request.
        if (std::string(c.situacao) == "CANCELADO") {
            EXPECT_FALSE(testes::TextoDaTag(d, "protocolo").empty()) << d;
            EXPECT_TRUE(autoridade.Livro(chave).cancelado);
            // Asked about, never sent blind: the authority got the event once.
            EXPECT_EQ(enviados(), antes + 1);
        }
        servico.EnviarSinal(SIGTERM);
        EXPECT_EQ(servico.AguardarFim(60s), 0) << servico.Saida();
    }
    EXPECT_EQ(autoridade.Falhas(), std::vector<std::string>{});
}

// The database attachments dropped while the authority decides: the worker
// stores the authorisation it holds through a new session, at once (the
// service's clock runs at real speed, so no retake after 420 s hides it).
TEST_F(EmissaoNFe, ConexoesDerrubadasDuranteOEnvioGuardamODesfecho) {
    // The real-speed clock is part of the test: with a small scale the 420 s retake would come
    // within the 30 s below and could produce the right outcome by another way than the one under
    // test.
    testes::ProcessoFilho servico(testes::Binario("tovrin"), {}, EnvNFe("1"));
    ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", 60s)) << servico.Saida();
    EnviarCertificado();
    // The 3 s delay keeps the worker waiting for the authority while its database sessions are
    // cut; the outcome reaches it after they are gone.
    autoridade.Programar("NFeAutorizacao4", testes::Resultado::Autorizado().Atrasado(3000ms));
    ASSERT_EQ(testes::TextoDaTag(Post("/ENVIAR", Envio("Q1")), "situacao"), "RECEBIDO");
    for (auto fim = std::chrono::steady_clock::now() + 60s;
         autoridade.TotalRecebidas() == 0 && std::chrono::steady_clock::now() < fim;)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(autoridade.TotalRecebidas(), 1u);
    // Deleting from MON$ATTACHMENTS is Firebird's way to end other sessions. The condition spares
    // the connection that runs the statement, which could not finish otherwise, and the engine's
    // own system attachments.
    Banco().Executar(
        "DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND "
        "MON$SYSTEM_FLAG = 0");
    std::string r;
    for (auto fim = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < fim;
         std::this_thread::sleep_for(100ms)) {
        r = Post("/CONSULTAR", Consulta("Q1"));
        // Desfecho takes an empty answer for an outcome; here it keeps the loop going, because a
        // query may fail while the service is getting new sessions.
        if (testes::TextoDaTag(r, "situacao") != "PROCESSANDO" &&
            testes::TextoDaTag(r, "situacao") != "RECEBIDO" && !r.empty())
            break;
    }
    EXPECT_EQ(testes::TextoDaTag(r, "situacao"), "AUTORIZADO") << r << servico.Saida();
    // The authority is new to this test and nothing was sent before Q1, so its first request is
    // the batch of this document.
    const auto chave = autoridade.Recebidas().front().chaves.at(0);
    const testes::LancamentoLivro livro = autoridade.Livro(chave);
    EXPECT_EQ(livro.cStat, 100);
    EXPECT_EQ(livro.autorizacoes, 1);
    EXPECT_EQ(testes::TextoDaTag(r, "protocolo"), livro.nProt) << r;
    EXPECT_EQ(autoridade.Falhas(), std::vector<std::string>{});
    servico.EnviarSinal(SIGTERM);
    EXPECT_EQ(servico.AguardarFim(60s), 0) << servico.Saida();
}

TEST_F(EmissaoNFe, RejeicaoChegaAoClienteComCodigoEMensagem) {
    // Scripted before the service starts, and kept for the first request to the authorisation
    // service; requests to other services do not use it up.
    autoridade.Programar(
        "NFeAutorizacao4",
        testes::Resultado::Rejeicao(539, "Rejeição: Duplicidade de NF-e, com diferença na Chave"));
    testes::ProcessoFilho servico(testes::Binario("tovrin"), {}, EnvNFe());
    ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", 60s)) << servico.Saida();
    EnviarCertificado();
    ASSERT_EQ(testes::TextoDaTag(Post("/ENVIAR", Envio("R1")), "situacao"), "RECEBIDO");
    const std::string r = Desfecho("R1");
    EXPECT_EQ(testes::TextoDaTag(r, "situacao"), "REJEITADO");
    EXPECT_EQ(testes::TextoDaTag(r, "codmensagem"), "539") << r;
    // The message is compared in UTF-8 with its accents, so a wrong conversion between the
    // authority, the database and the answer would show.
    EXPECT_NE(r.find("Rejeição: Duplicidade de NF-e, com diferença na Chave"), std::string::npos);
    servico.EnviarSinal(SIGTERM);
    EXPECT_EQ(servico.AguardarFim(60s), 0) << servico.Saida();
}

// The authority's status answered as the point of sale sees it: online,
// or paused with the authority's reason.
TEST_F(EmissaoNFe, StatusDoAutorizador) {
    testes::ProcessoFilho servico(testes::Binario("tovrin"), {}, EnvNFe());
    ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", 60s)) << servico.Saida();
    EnviarCertificado();
    // The request carries no id_consulta: it is answered directly, without a row to ask about
    // later.
    const std::string req =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><consultasituacaosefaz><cnpj>11222333000181"
        "</cnpj><tipo>NFE</tipo><ambiente>PRODUCAO</ambiente><autorizador>SP</autorizador>"
        "<versao>400</versao><tipoemissao>NORMAL</tipoemissao></consultasituacaosefaz>";
    struct Caso {
        int cStat;
        const char* situacao;
        const char* motivo;
    } casos[] = {{0, "SUCESSO", ""},
                 {108, "ERRO", "Serviço Paralisado Momentaneamente (curto prazo)"}};
    for (const auto& c : casos) {
        // A cStat of 0 means that nothing is scripted, and the authority then reports itself in
        // operation. The second row scripts 108, and its reason has to reach the client in the
        // answer.
        if (c.cStat) {
            autoridade.Programar("NFeStatusServico4",
                                 testes::Resultado::Rejeicao(c.cStat, c.motivo));
        }
        const std::string r = Post("/STATUSSEFAZ", req);
        EXPECT_EQ(testes::TextoDaTag(r, "situacao"), c.situacao) << r;
        // An empty reason has nothing to look for; find("") would match at position 0 and prove
        // nothing.
        if (*c.motivo) {
            EXPECT_NE(r.find(c.motivo), std::string::npos) << r;
        }
    }
    EXPECT_EQ(autoridade.Falhas(), std::vector<std::string>{});
    servico.EnviarSinal(SIGTERM);
    EXPECT_EQ(servico.AguardarFim(60s), 0) << servico.Saida();
}

// The actions after an authorisation, each through its own request and the
// client's query: the situation at the authority, a correction letter, the
// cancellation and a voided number range.
TEST_F(EmissaoNFe, EventosInutilizacaoEConsultaNaAutoridade) {
    testes::ProcessoFilho servico(testes::Binario("tovrin"), {}, EnvNFe());
    ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", 60s)) << servico.Saida();
    const std::string autorizada = EnviarAteAutorizar("N3", servico);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(autorizada, m, std::regex("NFe([0-9]{44})"))) << autorizada;
    const std::string chave = m[1].str();
    const std::string protocolo = testes::TextoDaTag(autorizada, "protocolo");
    const std::string moldura =
        "<cnpj>11222333000181</cnpj><tipo>NFE</tipo><ambiente>PRODUCAO"
        "</ambiente><autorizador>SP</autorizador><versao>400</versao>";

    const std::string sefaz = SincronizarNaAutoridade("N3");
    EXPECT_EQ(testes::TextoDaTag(sefaz, "situacao"), "AUTORIZADO") << sefaz;

    // One row per action: the request, the situation it must end in, the element that carries the
    // authority's document in the answer, and the service and content that the authority must have
    // seen.
    struct Caso {
        const char* caminho;
        const char* id;
        std::string corpo;
        const char* situacao;
        const char* guardado;  // what the answer carries of the authority's
        const char* servico;   // the service reached and what it received
        const char* enviado;
    } casos[] = {
        {"/CARTACORRECAO", "K3",
         "<doccartacorrecao>" + moldura + "<id_consulta>K3</id_consulta><chaveacesso>" + chave +
             "</chaveacesso><correcao>Onde se lê Rua das Flores leia-se Rua das Rosas</correcao>"
             "<seqevento>1</seqevento></doccartacorrecao>",
         "CORRIGIDO", "xmlcartacorrecao", "NFeRecepcaoEvento4", "<tpEvento>110110</tpEvento>"},
        {"/CANCELAR", "X3",
         "<doccancelamento>" + moldura + "<id_consulta>X3</id_consulta><chaveacesso>" + chave +
             "</chaveacesso><protocolo>" + protocolo +
             "</protocolo><motivo>Venda desfeita a pedido do cliente</motivo>"
             "<seqevento>1</seqevento></doccancelamento>",
         "CANCELADO", "xmlcancelado", "NFeRecepcaoEvento4", "<tpEvento>110111</tpEvento>"},
        {"/INUTILIZAR", "I3",
         "<docinutiliza>" + moldura +
             "<id_consulta>I3</id_consulta><anoinutilizacao>2026</anoinutilizacao><serie>1</serie>"
             "<ndocini>5000</ndocini><ndocfim>5010</ndocfim><justificativa>Quebra de sequência "
             "na numeração</justificativa></docinutiliza>",
         "INUTILIZADO", "xmlinutilizado", "NFeInutilizacao4", "<nNFIni>5000</nNFIni>"},
    };
    // The order of the rows matters: they act on the same NF-e, and the letter has to come before
    // the cancellation, since a cancelled document accepts no correction. The voided range, 5000
    // to 5010, stays clear of the number that was issued.
    for (const auto& c : casos) {
        const std::string r =
            Post(c.caminho, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + c.corpo);
        EXPECT_EQ(testes::TextoDaTag(r, "situacao"), "RECEBIDO") << c.caminho << r;
        const std::string d = Desfecho(c.id);
        EXPECT_EQ(testes::TextoDaTag(d, "situacao"), c.situacao)
            << c.caminho << d << servico.Saida();
        EXPECT_NE(d.find(c.guardado), std::string::npos) << d;
        const auto recebidas = autoridade.Recebidas();
        ASSERT_FALSE(recebidas.empty());
        // The outcome is already known here, so the last request in the record must be the action
        // itself, sent to its own service.
        EXPECT_EQ(recebidas.back().servico, c.servico);
        EXPECT_NE(recebidas.back().corpo.find(c.enviado), std::string::npos)
            << recebidas.back().corpo;
    }
    EXPECT_EQ(autoridade.Falhas(), std::vector<std::string>{});
    servico.EnviarSinal(SIGTERM);
    EXPECT_EQ(servico.AguardarFim(60s), 0) << servico.Saida();
}

// An event whose answer is lost, and the same event sent again (573, the
// authority naming only the key): each ends with what the authority holds,
// the event it registered once, with its protocol.
TEST_F(EmissaoNFe, EventoSemRespostaOuRepetidoTemODesfechoDaAutoridade) {
    testes::ProcessoFilho servico(testes::Binario("tovrin"), {}, EnvNFe());
    ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", 60s)) << servico.Saida();
    const std::string autorizada = EnviarAteAutorizar("E1", servico);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(autorizada, m, std::regex("NFe([0-9]{44})"))) << autorizada;
    const std::string chave = m[1].str();
    const std::string moldura =
        "<cnpj>11222333000181</cnpj><tipo>NFE</tipo><ambiente>PRODUCAO"
        "</ambiente><autorizador>SP</autorizador><versao>400</versao>";
    // ID is a placeholder, replaced in each row by the row's own id, so that the same letter can
    // be asked for several times as separate requests.
    const std::string carta =
        "<doccartacorrecao>" + moldura + "<id_consulta>ID</id_consulta><chaveacesso>" + chave +
        "</chaveacesso><correcao>Onde se lê Rua das Flores leia-se Rua das Rosas</correcao>"
        "<seqevento>1</seqevento></doccartacorrecao>";
    const std::string cancela =
        "<doccancelamento>" + moldura + "<id_consulta>ID</id_consulta><chaveacesso>" + chave +
        "</chaveacesso><protocolo>" + testes::TextoDaTag(autorizada, "protocolo") +
        "</protocolo><motivo>Venda desfeita a pedido do cliente</motivo>"
        "<seqevento>1</seqevento></doccancelamento>";
    using R = testes::Resultado;
    // Situation queries refused as a whole: they say nothing of the event.
    const std::vector<R> recusadas = {
        R::Rejeicao(999, "Rejeição: Erro não catalogado"),
        R::Rejeicao(215, "Rejeição: Falha no schema XML"),
        R::Rejeicao(239, "Rejeição: Cabeçalho - Versão do arquivo XML não suportada"),
        R::Rejeicao(280, "Rejeição: Certificado Transmissor inválido")};
    struct Caso {
        const char* caminho;
        const char* id;
        // A reference and not a copy: carta and cancela have to outlive the table. Rows that share
        // a text ask for the same event, which is what makes the later ones repeats.
        const std::string& corpo;
        bool perdida;  // the authority registers it and the answer is cut
        const char* situacao;
        const char* guardado;
        // The sequence tells one event from another for the same key and type. Rows with the same
        // path and sequence, such as CC1 and CC2, ask for one event; CC3, CC4 and CC5 use 2, 3 and
        // 4 and so register new ones.
        const char* seq = "1";
        std::vector<R> consultas = {};  // the situation queries that follow
        std::vector<R> respostas = {};  // the event's own answers, for its key
    } casos[] = {
        {"/CARTACORRECAO", "CC1", carta, true, "CORRIGIDO", "xmlcartacorrecao"},
        {"/CARTACORRECAO", "CC2", carta, false, "CORRIGIDO", "xmlcartacorrecao"},
        {"/CARTACORRECAO", "CC3", carta, true, "CORRIGIDO", "xmlcartacorrecao", "2", recusadas},
        // Registered, answered 135 without the protocol or for another
        // sequence: the authority's copy gives the protocol.
        {"/CARTACORRECAO",
         "CC4",
         carta,
         false,
         "CORRIGIDO",
         "xmlcartacorrecao",
         "3",
         {},
         {R::EventoSemProtocolo()}},
        {"/CARTACORRECAO",
         "CC5",
         carta,
         false,
         "CORRIGIDO",
         "xmlcartacorrecao",
         "4",
         {},
         {R::EventoDeOutraSequencia()}},
        {"/CANCELAR", "CA0", cancela, true, "CANCELADO", "xmlcancelado", "1", recusadas},
        {"/CANCELAR", "CA1", cancela, true, "CANCELADO", "xmlcancelado"},
        {"/CANCELAR", "CA2", cancela, false, "CANCELADO", "xmlcancelado"},
        // Repeated (573), its query refused: the event is held, and so is the answer.
        {"/CANCELAR", "CA3", cancela, false, "CANCELADO", "xmlcancelado", "1", recusadas},
    };
    // Keyed by path and sequence, for example "/CARTACORRECAO1" for CC1 and CC2, and "/CANCELAR1"
    // for the four cancellations.
    std::map<std::string, std::string> protocolos;  // of each registered event
    for (const auto& c : casos) {
        SCOPED_TRACE(c.id);
        autoridade.LimparProgramacao();
        // Scripted for the key and not for a service, so the cut connection is met by the request
        // that names this document.
        if (c.perdida) autoridade.ProgramarChave(chave, testes::Resultado::ConexaoInterrompida());
        for (const R& q : c.consultas) autoridade.Programar("NFeConsultaProtocolo4", q);
        for (const R& q : c.respostas) autoridade.ProgramarChave(chave, q);
        // The pattern includes the tag and the following "<", so just the placeholder is replaced
        // and not the letters ID elsewhere in the XML.
        std::string corpo = std::regex_replace(c.corpo, std::regex("<id_consulta>ID<"),
                                               std::string("<id_consulta>") + c.id + "<");
        corpo = std::regex_replace(corpo, std::regex("<seqevento>1<"),
                                   std::string("<seqevento>") + c.seq + "<");
        ASSERT_EQ(
            testes::TextoDaTag(
                Post(c.caminho, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + corpo), "situacao"),
            "RECEBIDO");
        // Rows whose queries are refused may go through ATRASO-SEFAZ before they are decided, so
        // the wait has to age them and go on.
        const std::string d = DesfechoDecidido(c.id);
        EXPECT_EQ(testes::TextoDaTag(d, "situacao"), c.situacao) << c.id << d << servico.Saida();
        EXPECT_NE(d.find(c.guardado), std::string::npos) << d;
        if (std::string(c.caminho) == "/CANCELAR") {
            EXPECT_TRUE(autoridade.Livro(chave).cancelado);
        }
        const std::string proc = service::TrataXML(d, false);
        EXPECT_NE(proc.find("procEventoNFe"), std::string::npos) << c.id << d;
        const std::string protocolo = testes::TextoDaTag(d, "protocolo");
        EXPECT_FALSE(protocolo.empty()) << c.id << d;
        // emplace stores the protocol if the event is new and otherwise leaves the first one in
        // place. CC1 stores the protocol of letter 1; CC2 finds it there and must bring the same
        // one. A different value would mean that the event had been registered twice or answered
        // with a protocol of its own.
        auto [it, novo] = protocolos.emplace(std::string(c.caminho) + c.seq, protocolo);
        EXPECT_EQ(it->second, protocolo) << c.id << ": o protocolo do evento registrado";
    }
    // An event for a key the authority never received: refused as it
    // refuses it, and nothing held.
    std::string outra = chave.substr(0, 25) + "000099999" + chave.substr(34, 9);
    // The key so far has 25 + 9 + 9 = 43 digits: the start of the real key, number 99999 and the
    // rest without its check digit. The digit is computed for the new number, so the key is well
    // formed and is refused for being unknown, not for being malformed.
    int dv = 0;
    ASSERT_TRUE(dfe::GerarDigito(dv, outra));
    outra += std::to_string(dv);
    autoridade.LimparProgramacao();
    // The inner call puts in the id and the outer one swaps the key, so the request differs from
    // the accepted cancellation in nothing else.
    const std::string corpo = std::regex_replace(
        std::regex_replace(cancela, std::regex("<id_consulta>ID<"), "<id_consulta>CA9<"),
        std::regex(chave), outra);
    ASSERT_EQ(
        testes::TextoDaTag(Post("/CANCELAR", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + corpo),
                           "situacao"),
        "RECEBIDO");
    const std::string d = DesfechoDecidido("CA9");
    EXPECT_EQ(testes::TextoDaTag(d, "situacao"), "REJEITADO") << d << servico.Saida();
    // 217 is the authority's code for an NF-e that is not in its base. The ledger checks below
    // show that asking about the key did not create an entry for it.
    EXPECT_EQ(testes::TextoDaTag(d, "codmensagem"), "217") << d;
    EXPECT_EQ(autoridade.Livro(outra).cStat, 0);
    EXPECT_FALSE(autoridade.Livro(outra).cancelado);
    // Each event was registered once at the authority: the repeats met 573.
    int eventos = 0;
    for (const auto& q : autoridade.Recebidas())
        if (q.servico == "NFeRecepcaoEvento4") ++eventos;
    EXPECT_GE(eventos, 4);
    EXPECT_EQ(autoridade.Falhas(), std::vector<std::string>{});
    servico.EnviarSinal(SIGTERM);
    EXPECT_EQ(servico.AguardarFim(60s), 0) << servico.Saida();
}

// A denial is the authority's decision: stored processed, with its protNFe,
// printed "NF-e DENEGADA" with the protocol, and kept by a later
// synchronisation.
TEST_F(EmissaoNFe, DenegacaoGuardadaComOProtocoloEImpressa) {
    autoridade.Programar("NFeAutorizacao4", testes::Resultado::Denegado(302));
    testes::ProcessoFilho servico(testes::Binario("tovrin"), {}, EnvNFe("0.5"));
    ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", 60s)) << servico.Saida();
    EnviarCertificado();
    ASSERT_EQ(testes::TextoDaTag(Post("/ENVIAR", Envio("D1")), "situacao"), "RECEBIDO");
    // Run twice, after the send and after the synchronisation, so both moments are held to the
    // same rules. The ASSERT leaves the lambda only; the traces round the calls tell which of the
    // two failed.
    const auto conferir = [&](const std::string& d) {
        EXPECT_EQ(testes::TextoDaTag(d, "situacao"), "DENEGADODEST") << d << servico.Saida();
        const std::string protocolo = testes::TextoDaTag(d, "protocolo");
        ASSERT_FALSE(protocolo.empty()) << d;
        const std::string proc = service::TrataXML(d, false);
        EXPECT_NE(proc.find("<nfeProc"), std::string::npos) << d;
        EXPECT_NE(proc.find("<nProt>" + protocolo + "</nProt>"), std::string::npos) << d;
        EXPECT_NE(proc.find("<cStat>302</cStat>"), std::string::npos) << d;
        const std::string danfe = TextoDoDANFE("D1");
        // The words are joined because TextoDoPDF removes the blanks. The printout must say that
        // the note was denied, carry the protocol, and not bear the mark of a document that was
        // not sent.
        EXPECT_NE(danfe.find("NF-eDENEGADA"), std::string::npos) << danfe;
        EXPECT_NE(danfe.find(protocolo), std::string::npos) << danfe;
        EXPECT_EQ(danfe.find("NÃOENVIADA"), std::string::npos) << danfe;
    };
    {
        SCOPED_TRACE("depois do envio");
        conferir(Desfecho("D1"));
    }
    // The synchronisation asks the authority about a document it has denied; the answer must
    // repeat the denial and must not turn it into a rejection or an authorisation.
    const std::string sefaz = SincronizarNaAutoridade("D1");
    EXPECT_EQ(testes::TextoDaTag(sefaz, "situacao"), "DENEGADODEST") << sefaz;
    SCOPED_TRACE("depois da sincronização");
    conferir(Desfecho("D1"));
    EXPECT_EQ(autoridade.Falhas(), std::vector<std::string>{});
    servico.EnviarSinal(SIGTERM);
    EXPECT_EQ(servico.AguardarFim(60s), 0) << servico.Saida();
}

// A situation answer 150 (authorised late) is an authorisation with the
// document processed: the stored nfeProc stays, and the DANFE with it.
TEST_F(EmissaoNFe, SituacaoForaDePrazoMantemODocumentoProcessado) {
    testes::ProcessoFilho servico(testes::Binario("tovrin"), {}, EnvNFe("0.5"));
    ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", 60s)) << servico.Saida();
    const std::string autorizada = EnviarAteAutorizar("F1", servico);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(autorizada, m, std::regex("NFe([0-9]{44})"))) << autorizada;
    const std::string chave = m[1].str();
    // Rejeicao is used here to script a situation answer with the given code and text; 150 is
    // nevertheless an authorisation, and that is the distinction the service has to make. It is
    // tied to the key, so the next request about this document meets it.
    autoridade.ProgramarChave(
        chave,
        testes::Resultado::Rejeicao(150, "Autorizado o uso da NF-e, autorização fora de prazo"));
    const std::string sefaz = SincronizarNaAutoridade("F1");
    EXPECT_EQ(testes::TextoDaTag(sefaz, "situacao"), "AUTORIZADO") << sefaz;
    const std::string d = Desfecho("F1");
    EXPECT_EQ(testes::TextoDaTag(d, "situacao"), "AUTORIZADO") << d;
    // The answer 150 gives no reason to touch the stored protocol, so the value from before the
    // synchronisation must still be there.
    EXPECT_EQ(testes::TextoDaTag(d, "protocolo"), testes::TextoDaTag(autorizada, "protocolo")) << d;
    EXPECT_NE(service::TrataXML(d, false).find("<nfeProc"), std::string::npos) << d;
    const std::string danfe = TextoDoDANFE("F1");
    EXPECT_NE(danfe.find(chave), std::string::npos) << danfe;
    EXPECT_EQ(danfe.find("NÃOENVIADA"), std::string::npos) << danfe;
    EXPECT_EQ(autoridade.Falhas(), std::vector<std::string>{});
    servico.EnviarSinal(SIGTERM);
    EXPECT_EQ(servico.AguardarFim(60s), 0) << servico.Saida();
}

// A document that breaks the published schema is refused here, with the
// schema's message, and nothing reaches the authority.
TEST_F(EmissaoNFe, DocumentoForaDoSchemaRecusadoSemEnviar) {
    testes::ProcessoFilho servico(testes::Binario("tovrin"), {}, EnvNFe());
    ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", 60s)) << servico.Saida();
    EnviarCertificado();
    std::string envio = Envio("S1");
    // Makes sure that the text to be changed is in the sample: the replacement would otherwise do
    // nothing and a valid document would be sent.
    ASSERT_NE(envio.find("<qCom>2.0000</qCom>"), std::string::npos);
    envio = std::regex_replace(envio, std::regex("<qCom>2.0000</qCom>"), "<qCom>-2.0000</qCom>");
    ASSERT_EQ(testes::TextoDaTag(Post("/ENVIAR", envio), "situacao"), "RECEBIDO");
    const std::string r = Desfecho("S1");
    EXPECT_EQ(testes::TextoDaTag(r, "situacao"), "REJEITADO") << r;
    // 225 is the code the authority itself uses for a schema failure, so the client gets the same
    // kind of answer from a local refusal. The next check looks for the element and the value at
    // fault in the message.
    EXPECT_EQ(testes::TextoDaTag(r, "codmensagem"), "225") << r;
    EXPECT_NE(r.find("qCom': [facet 'pattern'] The value '-2.0000'"), std::string::npos) << r;
    // Other requests, such as status queries, may be in the record, so it is searched for
    // authorisations instead of being expected to be empty.
    for (const auto& q : autoridade.Recebidas()) EXPECT_NE(q.servico, "NFeAutorizacao4");
    EXPECT_EQ(autoridade.Falhas(), std::vector<std::string>{});
    servico.EnviarSinal(SIGTERM);
    EXPECT_EQ(servico.AguardarFim(60s), 0) << servico.Saida();
}

// A voiding whose answer is lost, and the same voiding asked again: the
// authority holds the range voided, and so does the answer.
TEST_F(EmissaoNFe, InutilizacaoSemRespostaOuRepetidaTemODesfechoDaAutoridade) {
    testes::ProcessoFilho servico(testes::Binario("tovrin"), {}, EnvNFe());
    ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", 60s)) << servico.Saida();
    EnviarCertificado();
    // Voids six numbers starting at ini: 7000 gives 7000 to 7005. V1 and V2 pass the same start
    // and so ask for the same range under two ids, the second being the repeat; V3 and V4 start at
    // 7100 and 7200 and do not overlap it.
    const auto pedido = [](const std::string& id, int ini) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><docinutiliza><cnpj>11222333000181"
               "</cnpj><tipo>NFE</tipo><ambiente>PRODUCAO</ambiente><autorizador>SP</autorizador>"
               "<versao>400</versao><id_consulta>" +
               id +
               "</id_consulta><anoinutilizacao>2026</anoinutilizacao><serie>1</serie><ndocini>" +
               std::to_string(ini) + "</ndocini><ndocfim>" + std::to_string(ini + 5) +
               "</ndocfim><justificativa>Quebra de sequência na "
               "numeração</justificativa></docinutiliza>";
    };
    using R = testes::Resultado;
    const struct {
        const char* id;
        int ini;
        std::vector<R> programa;
    } casos[] = {
        {"V1", 7000, {R::ConexaoInterrompida()}},
        {"V2", 7000, {}},
        // The range voided and its answer lost, then the message refused as a
        // whole: delayed, and the repeat later meets the range voided.
        {"V3",
         7100,
         {R::RespostaPerdida(),
          R::Rejeicao(108, "Serviço Paralisado Momentaneamente (curto prazo)")}},
        // Every answer of the first pass lost: delayed; the delay loop's
        // attempt is refused as a whole and decides nothing either.
        {"V4",
         7200,
         {R::ConexaoInterrompida(), R::ConexaoInterrompida(), R::ConexaoInterrompida(),
          R::Rejeicao(999, "Rejeição: Erro não catalogado")}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.id);
        autoridade.LimparProgramacao();
        // The scripted answers are met in this order, one for each voiding request; when they run
        // out the authority answers by what it holds.
        for (const R& r : c.programa) autoridade.Programar("NFeInutilizacao4", r);
        ASSERT_EQ(testes::TextoDaTag(Post("/INUTILIZAR", pedido(c.id, c.ini)), "situacao"),
                  "RECEBIDO");
        std::string d;
        for (auto fim = std::chrono::steady_clock::now() + 60s;
             std::chrono::steady_clock::now() < fim; std::this_thread::sleep_for(50ms)) {
            d = Desfecho(c.id);
            // The delay is an expected stage for some rows, and aging the row lets the service's
            // delay loop take it up again. The client does not repeat its request.
            if (testes::TextoDaTag(d, "situacao") != "ATRASO-SEFAZ") break;
            EnvelhecerAtrasados();
        }
        EXPECT_EQ(testes::TextoDaTag(d, "situacao"), "INUTILIZADO") << c.id << d << servico.Saida();
        EXPECT_NE(d.find("xmlinutilizado"), std::string::npos) << d;
    }
    EXPECT_EQ(autoridade.Falhas(), std::vector<std::string>{});
    servico.EnviarSinal(SIGTERM);
    EXPECT_EQ(servico.AguardarFim(60s), 0) << servico.Saida();
}

// Seconds between a date-time of an answer ("yyyy-mm-dd hh:nn:ss", read as
// UTC's clock) and now.
long long DistanciaDeAgoraEmUTC(const std::string& dh) {
    // The time stamp is read with timegm, as UTC, and compared in both directions. A clock of
    // -03:00 read this way is 10800 s off, far above the 120 s the test allows. A text that cannot
    // be read gives 2^40 s, so the caller's limit fails without a special case.
    std::tm tm{};
    if (!strptime(dh.c_str(), "%Y-%m-%d %H:%M:%S", &tm)) return 1LL << 40;
    return std::llabs(static_cast<long long>(timegm(&tm)) - std::time(nullptr));
}

// On a host whose clock zone is UTC: an event goes out stamped with the
// state's clock of the instant (an authority refuses one dated after its
// receipt), and every date-time of the answers is the host's clock.
TEST_F(EmissaoNFe, HorasNoFusoDaUFENoDoHospedeiro) {
    // The service's clock at real speed: the instant it stamps is compared with ours.
    auto env = EnvNFe("1");
    // Set for the service alone: the test process keeps its own zone, and the helper above does
    // not depend on it.
    env["TZ"] = "UTC";
    testes::ProcessoFilho servico(testes::Binario("tovrin"), {}, env);
    ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", 60s)) << servico.Saida();
    const std::string autorizada = EnviarAteAutorizar("H1", servico);
    EXPECT_LE(DistanciaDeAgoraEmUTC(testes::TextoDaTag(autorizada, "dhautorizacao")), 120)
        << autorizada;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(autorizada, m, std::regex("NFe([0-9]{44})"))) << autorizada;
    ASSERT_EQ(testes::TextoDaTag(
                  Post("/CARTACORRECAO",
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><doccartacorrecao><cnpj>"
                       "11222333000181</cnpj><tipo>NFE</tipo><ambiente>PRODUCAO</ambiente>"
                       "<autorizador>SP</autorizador><versao>400</versao><id_consulta>H2"
                       "</id_consulta><chaveacesso>" +
                           m[1].str() +
                           "</chaveacesso><correcao>Onde se lê Rua das Flores leia-se Rua das "
                           "Rosas</correcao><seqevento>1</seqevento></doccartacorrecao>"),
                  "situacao"),
              "RECEBIDO");
    const std::string d = Desfecho("H2");
    EXPECT_EQ(testes::TextoDaTag(d, "situacao"), "CORRIGIDO") << d;
    EXPECT_LE(DistanciaDeAgoraEmUTC(testes::TextoDaTag(d, "dhcorrigido")), 120) << d;
    const auto recebidas = autoridade.Recebidas();
    ASSERT_FALSE(recebidas.empty());
    // Taken from the request the authority received, because the answer to the client shows the
    // host's clock and the event has to show the state's.
    const std::string dhEvento = testes::TextoDaTag(recebidas.back().corpo, "dhEvento");
    EXPECT_TRUE(std::regex_match(dhEvento, std::regex(".*-03:00"))) << dhEvento;
    // The offset is checked as text above, and here the instant: 09:00:00-03:00 must mean 12:00:00
    // UTC. A stamp that took the host's UTC hour and just added "-03:00" would pass the first
    // check and be three hours ahead in this one.
    const auto instante = platform::InstanteDataHoraXml(dhEvento);
    ASSERT_TRUE(instante) << dhEvento;
    EXPECT_LE(std::chrono::abs(*instante - std::chrono::system_clock::now()), 120s) << dhEvento;
    EXPECT_EQ(autoridade.Falhas(), std::vector<std::string>{});
    servico.EnviarSinal(SIGTERM);
    EXPECT_EQ(servico.AguardarFim(60s), 0) << servico.Saida();
}

// An outcome is never wrong: each way an answer gets lost, late or
// undecided, and their mixtures. After each row the client's last answer is
// what the authority's ledger holds (authorised with its protocol, or
// rejected with its code) or still pending; no document the authority holds
// is ever answered "REJEITADO"; each is authorised once; and a row that went
// "ATRASO-SEFAZ" is resolved by the delay loop alone (no client asks).
TEST_F(EmissaoNFe, DesfechoEOQueAAutoridadeGuarda) {
    using R = testes::Resultado;
    using Fila = std::vector<std::pair<std::string, R>>;
    const std::string aut = "NFeAutorizacao4", sit = "NFeConsultaProtocolo4";
    // Makes a script of n equal answers for one service, by the vector constructor that repeats an
    // element.
    const auto vezes = [](int n, const std::string& servico, const R& r) {
        return Fila(static_cast<std::size_t>(n), {servico, r});
    };
    // Takes the first script by value, extends that copy and returns it, so the calls can be
    // nested to put three scripts together in order.
    const auto mais = [](Fila a, const Fila& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // A row gives the authority's script and what the client must see: the last situation, the
    // code of a rejection and whether the document passes through the delay on its way.
    struct Caso {
        const char* nome;
        Fila programa;
        const char* situacao;            // the last answer
        const char* codigo;              // codmensagem of a rejection
        bool atraso;                     // passes through "ATRASO-SEFAZ"
        const char* codigoAtraso;        // codmensagem while delayed ("": not checked)
        bool contingencia = false;       // an NFC-e issued offline first
        bool sincronizaDurante = false;  // a client asks the authority while it is sent
    };
    // The number of lost answers is chosen with care: five use up a whole pass of an NF-e and lead
    // to ATRASO-SEFAZ, while one is made good by the next attempt and does not. A cut connection
    // is reported as 12030 during the delay and a late answer as 12002. Rows issued offline first
    // are not expected to show the delay even after five.
    const std::vector<Caso> casos = {
        {"5 x resposta cortada", vezes(5, aut, R::ConexaoInterrompida()), "AUTORIZADO", "", true,
         "12030"},
        {"5 x resposta atrasada", vezes(5, aut, R::Autorizado().Atrasado(4000ms)), "AUTORIZADO", "",
         true, "12002"},
        {"5 x HTTP 500", vezes(5, aut, R::ErroHttp(500)), "AUTORIZADO", "", true, ""},
        {"corpo quebrado", vezes(1, aut, R::XmlQuebrado()), "AUTORIZADO", "", false, ""},
        {"corpo vazio", vezes(1, aut, R::CorpoVazio()), "AUTORIZADO", "", false, ""},
        {"resposta perdida e 204", vezes(1, aut, R::RespostaPerdida()), "AUTORIZADO", "", false,
         ""},
        {"consulta da duplicidade falha 4 vezes",
         mais(vezes(1, aut, R::RespostaPerdida()), vezes(4, sit, R::ConexaoInterrompida())),
         "AUTORIZADO", "", true, ""},
        {"HTTP 500 e depois 100", vezes(1, aut, R::ErroHttp(500)), "AUTORIZADO", "", false, ""},
        {"103, 105 x 15 e 104",
         mais(vezes(1, aut, R::LoteRecebido()),
              vezes(15, "NFeRetAutorizacao4", R::EmProcessamento())),
         "AUTORIZADO", "", false, ""},
        {"sincronizacao durante o envio", vezes(1, aut, R::Autorizado().Atrasado(1500ms)),
         "AUTORIZADO", "", false, "", false, true},
        {"contingencia com 5 x resposta cortada", vezes(5, aut, R::ConexaoInterrompida()),
         "AUTORIZADO", "", false, "", true},
        // A pass whose every answer was lost; the next pass meets a refusal
        // of the message: the document given out offline is what the authority holds.
        {"contingencia com 5 x resposta perdida e 108",
         mais(vezes(5, aut, R::RespostaPerdida()),
              vezes(1, aut, R::Rejeicao(108, "Serviço Paralisado Momentaneamente (curto prazo)"))),
         "AUTORIZADO", "", false, "", true},
        {"contingencia com 5 x resposta perdida e 999",
         mais(vezes(5, aut, R::RespostaPerdida()),
              vezes(1, aut, R::Rejeicao(999, "Rejeição: Erro não catalogado"))),
         "AUTORIZADO", "", false, "", true},
        {"rejeicao decidida",
         vezes(1, aut, R::Rejeicao(539, "Rejeição: Duplicidade de NF-e, com diferença na Chave")),
         "REJEITADO", "539", false, ""},
        {"denegacao 302 com protocolo", vezes(1, aut, R::Denegado(302)), "DENEGADODEST", "", false,
         ""},
        // An attempt that may have delivered the document, then a refusal of
        // the message as a whole: only the situation query decides.
        {"resposta perdida e 108",
         mais(vezes(1, aut, R::RespostaPerdida()),
              vezes(1, aut, R::Rejeicao(108, "Serviço Paralisado Momentaneamente (curto prazo)"))),
         "AUTORIZADO", "", false, ""},
        {"resposta perdida e 109",
         mais(vezes(1, aut, R::RespostaPerdida()),
              vezes(1, aut, R::Rejeicao(109, "Serviço Paralisado sem Previsão"))),
         "AUTORIZADO", "", false, ""},
        {"resposta perdida e 539",
         mais(vezes(1, aut, R::RespostaPerdida()),
              vezes(1, aut,
                    R::Rejeicao(539, "Rejeição: Duplicidade de NF-e, com diferença na Chave"))),
         "AUTORIZADO", "", false, ""},
        {"resposta perdida e 999",
         mais(vezes(1, aut, R::RespostaPerdida()),
              vezes(1, aut, R::Rejeicao(999, "Rejeição: Erro não catalogado"))),
         "AUTORIZADO", "", false, ""},
        {"resposta perdida, 656 e 108",
         mais(mais(vezes(1, aut, R::RespostaPerdida()), vezes(1, aut, R::Bloqueado())),
              vezes(1, aut, R::Rejeicao(108, "Serviço Paralisado Momentaneamente (curto prazo)"))),
         "AUTORIZADO", "", false, ""},
        {"HTTP 503 e 108",
         mais(vezes(1, aut, R::ErroHttp(503)),
              vezes(1, aut, R::Rejeicao(108, "Serviço Paralisado Momentaneamente (curto prazo)"))),
         "AUTORIZADO", "", false, ""},
        {"tempo esgotado e 109",
         mais(vezes(1, aut, R::Autorizado().Atrasado(4000ms)),
              vezes(1, aut, R::Rejeicao(109, "Serviço Paralisado sem Previsão"))),
         "AUTORIZADO", "", false, ""},
        {"consulta tambem paralisada fica em atraso",
         mais(mais(vezes(1, aut, R::RespostaPerdida()),
                   vezes(1, aut,
                         R::Rejeicao(108, "Serviço Paralisado Momentaneamente (curto prazo)"))),
              vezes(1, sit, R::Rejeicao(108, "Serviço Paralisado Momentaneamente (curto prazo)"))),
         "AUTORIZADO", "", true, "108"},
        // A denial whose answer is lost: the resend is told the key is
        // denied (205), and the query gives the denial with its protocol.
        {"denegacao perdida e 205", vezes(1, aut, R::Denegado(302).ComRespostaPerdida()),
         "DENEGADODEST", "", false, ""},
    };

    // One process serves all rows, so the later ones also meet whatever the earlier ones left in
    // the service and its database. The parts after the loop rely on this and go back to documents
    // of the first rows.
    testes::ProcessoFilho servico(testes::Binario("tovrin"), {}, EnvNFe("0.05"));
    ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", 60s)) << servico.Saida();
    EnviarCertificado();
    int n = 0;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        autoridade.LimparProgramacao();
        for (const auto& [servicoAut, r] : c.programa) autoridade.Programar(servicoAut, r);
        // n is used before it is raised and the id after: the first row has number 7001 and id
        // "E1", the fifth 7005 and "E5". The code after the loop refers to E5 and E1 by name, so
        // rows added at the top would change the documents it works on.
        const int nNF = 7001 + n;
        const std::string id = "E" + std::to_string(++n);
        const std::string tipo = c.contingencia ? "NFCE" : "NFE";
        std::string envio = Envio(id, tipo, "", nNF);
        if (c.contingencia)
            envio = std::regex_replace(envio, std::regex("<tipoemissao>NORMAL</tipoemissao>"),
                                       "<tipoemissao>OFFLINE</tipoemissao>");
        ASSERT_EQ(testes::TextoDaTag(Post("/ENVIAR", envio), "situacao"), "RECEBIDO");
        std::string numero = std::to_string(nNF);
        // The number takes nine digits in the key, so 7001 becomes "000007001" before it is
        // compared.
        numero.insert(0, 9 - numero.size(), '0');
        // The test learns the document's key from the authority's record, by the number at
        // position 25 of the key (after state, date, CNPJ, model and series). Until the first
        // authorisation request arrives it returns an empty string.
        const auto chaveDaLinha = [&] {
            for (const auto& q : autoridade.Recebidas())
                if (q.servico == aut && !q.chaves.empty() && q.chaves[0].substr(25, 9) == numero)
                    return q.chaves[0];
            return std::string();
        };
        std::string r, situacao;
        bool viuAtraso = false, sincronizou = false;
        for (auto fim = std::chrono::steady_clock::now() + 120s;
             std::chrono::steady_clock::now() < fim; std::this_thread::sleep_for(50ms)) {
            r = Post("/CONSULTAR", Consulta(id, tipo));
            situacao = testes::TextoDaTag(r, "situacao");
            const std::string chave = chaveDaLinha();
            // A cStat other than 0 means that the ledger holds the document. From then on a
            // REJEITADO is wrong at any moment, also as a passing state, so it is checked at each
            // poll and not just at the end.
            if (!chave.empty() && autoridade.Livro(chave).cStat != 0) {
                ASSERT_NE(situacao, "REJEITADO") << r << servico.Saida();
            }
            // Done once, while the worker is sending; the answer held back for 1.5 s in that row
            // keeps the document in this state long enough. The request must be told to wait and
            // must not interfere with the send.
            if (c.sincronizaDurante && !sincronizou && situacao == "PROCESSANDO") {
                sincronizou = true;
                const std::string s = SincronizarNaAutoridade(id);
                EXPECT_NE(testes::TextoDaTag(s, "situacao"), "REJEITADO") << s;
                EXPECT_NE(s.find("O Documento solicitado está sendo processado. Aguarde"),
                          std::string::npos)
                    << s;
            }
            if (situacao == "ATRASO-SEFAZ") {
                // The code is compared the first time the delay is seen, while it still comes from
                // the first pass; later attempts of the delay loop may leave another one. An empty
                // code means that the row makes no claim.
                if (!viuAtraso && *c.codigoAtraso) {
                    EXPECT_EQ(testes::TextoDaTag(r, "codmensagem"), c.codigoAtraso) << r;
                }
                viuAtraso = true;
                EnvelhecerAtrasados();
            }
            // Only the three final situations end the wait. AUTORIZADO-OFF is not among them, so
            // the rows issued offline are followed until the authority has the document.
            if (situacao == "AUTORIZADO" || situacao == "REJEITADO" || situacao == "DENEGADODEST")
                break;
        }
        const std::string chave = chaveDaLinha();
        ASSERT_FALSE(chave.empty());
        const testes::LancamentoLivro livro = autoridade.Livro(chave);
        EXPECT_EQ(situacao, c.situacao) << r << servico.Saida();
        // Holds in both directions: a row that should recover within the first pass fails if it
        // was delayed, and one that should be delayed fails if it was not.
        EXPECT_EQ(viuAtraso, c.atraso) << r;
        if (situacao == "AUTORIZADO") {
            EXPECT_EQ(livro.cStat, 100);
            EXPECT_EQ(testes::TextoDaTag(r, "protocolo"), livro.nProt) << r;
            EXPECT_EQ(livro.autorizacoes, 1);
            EXPECT_NE(r.find(chave), std::string::npos) << r;
        } else if (situacao == "DENEGADODEST") {
            // The legal record of the denial: the processed document with its protocol.
            EXPECT_EQ(livro.cStat, 302);
            EXPECT_EQ(testes::TextoDaTag(r, "protocolo"), livro.nProt) << r;
            const std::string proc = service::TrataXML(r, false);
            EXPECT_NE(proc.find("<nfeProc"), std::string::npos) << r;
            EXPECT_NE(proc.find("<nProt>" + livro.nProt + "</nProt>"), std::string::npos) << r;
        } else {
            // A rejection is right only if the authority holds nothing under the key; the code
            // must then be the one it gave.
            EXPECT_EQ(livro.cStat, 0);
            EXPECT_EQ(testes::TextoDaTag(r, "codmensagem"), c.codigo) << r;
        }
        // Guards the row that synchronises during the send: if the document was never seen in
        // PROCESSANDO, the request was not made and the row would have tested nothing.
        EXPECT_EQ(c.sincronizaDurante, sincronizou);
    }

    // What follows an authorisation, each answer lost or met as a repeat:
    // the answer is what the authority registered, once, with its protocol.
    {
        // E5 is the row with the empty body, an ordinary NF-e authorised in the first pass. It is
        // cancelled below, so the last part of the test uses another document.
        const std::string id = "E5";
        const std::string autorizada = Post("/CONSULTAR", Consulta(id));
        ASSERT_EQ(testes::TextoDaTag(autorizada, "situacao"), "AUTORIZADO") << autorizada;
        std::smatch k;
        ASSERT_TRUE(std::regex_search(autorizada, k, std::regex("NFe([0-9]{44})"))) << autorizada;
        const std::string chave = k[1].str();
        const std::string moldura =
            "<cnpj>11222333000181</cnpj><tipo>NFE</tipo><ambiente>PRODUCAO</ambiente>"
            "<autorizador>SP</autorizador><versao>400</versao><chaveacesso>" +
            chave + "</chaveacesso><seqevento>1</seqevento>";
        const std::string carta = "<doccartacorrecao>" + moldura +
                                  "<id_consulta>ID</id_consulta><correcao>Onde se lê Rua das "
                                  "Flores leia-se Rua das Rosas</correcao></doccartacorrecao>";
        const std::string cancela =
            "<doccancelamento>" + moldura + "<id_consulta>ID</id_consulta><protocolo>" +
            testes::TextoDaTag(autorizada, "protocolo") +
            "</protocolo><motivo>Venda desfeita a pedido do cliente</motivo></doccancelamento>";
        // The steps form one history of the same document and depend on their order: the letter is
        // accepted before the cancellation and refused after it, and the repeat needs the
        // cancellation that was lost just before it.
        struct Seguimento {
            const char* nome;
            const char* caminho;  // "" : the authority asked, answered 150
            const char* id;
            std::string corpo;
            bool perdida;  // the authority registers it and the answer is lost
            const char* situacao;
        } seguimentos[] = {
            {"150 mantém o nfeProc", "", id.c_str(), "", false, "AUTORIZADO"},
            {"carta de correção perdida", "/CARTACORRECAO", "S1", carta, true, "CORRIGIDO"},
            {"cancelamento perdido", "/CANCELAR", "S2", cancela, true, "CANCELADO"},
            {"cancelamento repetido (573)", "/CANCELAR", "S3", cancela, false, "CANCELADO"},
            {"carta de correção da NF-e cancelada", "/CARTACORRECAO", "S4", carta, false,
             "REJEITADO"},
        };
        std::string protocoloCancelamento;
        for (const auto& f : seguimentos) {
            SCOPED_TRACE(f.nome);
            autoridade.LimparProgramacao();
            std::string d;
            if (!*f.caminho) {
                autoridade.ProgramarChave(
                    chave, R::Rejeicao(150, "Autorizado o uso da NF-e, autorização fora de prazo"));
                EXPECT_EQ(testes::TextoDaTag(SincronizarNaAutoridade(id), "situacao"),
                          "AUTORIZADO");
                d = Post("/CONSULTAR", Consulta(id));
                EXPECT_EQ(testes::TextoDaTag(d, "protocolo"),
                          testes::TextoDaTag(autorizada, "protocolo"))
                    << d;
                EXPECT_NE(service::TrataXML(d, false).find("<nfeProc"), std::string::npos) << d;
            } else {
                // Scripted for the key, so the authority registers the event and its answer does
                // not arrive; the service has to find out by itself what became of it.
                if (f.perdida) autoridade.ProgramarChave(chave, R::RespostaPerdida());
                const std::string corpo =
                    std::regex_replace(f.corpo, std::regex("<id_consulta>ID<"),
                                       std::string("<id_consulta>") + f.id + "<");
                ASSERT_EQ(testes::TextoDaTag(
                              Post(f.caminho, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + corpo),
                              "situacao"),
                          "RECEBIDO");
                d = Desfecho(f.id);
                if (std::string(f.situacao) == "REJEITADO") {
                    // Refused as an authority refuses it: the document is cancelled.
                    EXPECT_EQ(testes::TextoDaTag(d, "codmensagem"), "218") << d;
                } else {
                    EXPECT_NE(service::TrataXML(d, false).find("procEventoNFe"), std::string::npos)
                        << d;
                    EXPECT_FALSE(testes::TextoDaTag(d, "protocolo").empty()) << d;
                }
            }
            EXPECT_EQ(testes::TextoDaTag(d, "situacao"), f.situacao) << d << servico.Saida();
            if (std::string(f.situacao) == "CANCELADO") {
                EXPECT_TRUE(autoridade.Livro(chave).cancelado);
                // The first cancellation records its protocol and the repeated one must bring the
                // same, which it can only get from the event already registered.
                if (protocoloCancelamento.empty())
                    protocoloCancelamento = testes::TextoDaTag(d, "protocolo");
                EXPECT_EQ(testes::TextoDaTag(d, "protocolo"), protocoloCancelamento) << d;
            }
        }
    }

    // A query that gets no decided answer never changes what is stored: the
    // client that asked hears of it, and the row stays authorised.
    const std::string ultimo = "E1";
    // The state before the queries is kept for comparison. E1 took the long way, through five cut
    // answers and the delay loop, and has not been touched since.
    const std::string antes = Post("/CONSULTAR", Consulta(ultimo));
    ASSERT_EQ(testes::TextoDaTag(antes, "situacao"), "AUTORIZADO") << antes;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(antes, m, std::regex("NFe([0-9]{44})"))) << antes;
    for (const R& semDecisao : {R::ConexaoInterrompida(), R::RespostaPerdida(), R::ErroHttp(500),
                                R::Rejeicao(656, "Rejeição: Consumo Indevido"),
                                R::Rejeicao(108, "Serviço Paralisado Momentaneamente")}) {
        autoridade.LimparProgramacao();
        // Tied to the document's key, so the synchronisation that follows meets this answer. The
        // script is cleared at the start of each turn, so an answer left unused does not reach the
        // next one.
        autoridade.ProgramarChave(m[1].str(), semDecisao);
        const std::string s = SincronizarNaAutoridade(ultimo);
        // Neither situation may be reported: the authority has not refused the document, and this
        // query did not confirm it either. The stored row is then read again and must still be
        // authorised with the same protocol.
        EXPECT_NE(testes::TextoDaTag(s, "situacao"), "REJEITADO") << s;
        EXPECT_NE(testes::TextoDaTag(s, "situacao"), "AUTORIZADO") << s;
        const std::string depois = Post("/CONSULTAR", Consulta(ultimo));
        EXPECT_EQ(testes::TextoDaTag(depois, "situacao"), "AUTORIZADO") << depois;
        EXPECT_EQ(testes::TextoDaTag(depois, "protocolo"), testes::TextoDaTag(antes, "protocolo"));
    }
    EXPECT_EQ(autoridade.Falhas(), std::vector<std::string>{});
    servico.EnviarSinal(SIGTERM);
    EXPECT_EQ(servico.AguardarFim(60s), 0) << servico.Saida();
}

}  // namespace

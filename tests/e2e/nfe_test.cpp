// The real tovrin with the NF-e family, the Firebird server and the test
// authority over mutual TLS, driven over HTTP as a point-of-sale program.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

#include "service/http/valida_token_cliente.h"
#include "service/text/xml_texto.h"
#include "tests/e2e/ambiente_servico.h"
#include "tests/support/autoridade_teste.h"
#include "tests/support/ferramentas_pdf.h"
#include "tests/support/pki_teste.h"
#include "tests/support/servidor_smtp.h"

namespace {

using namespace std::chrono_literals;

std::string Ler(const std::string& arq) {
    std::ifstream f(arq, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string Base64(const std::string& b) {
    static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string r;
    std::size_t i = 0;
    for (; i + 2 < b.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(b[i]) << 16) |
                           (static_cast<unsigned char>(b[i + 1]) << 8) |
                           static_cast<unsigned char>(b[i + 2]);
        r += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], t[v & 63]};
    }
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

std::string Tag(const std::string& xml, const std::string& tag) {
    std::smatch m;
    return std::regex_search(xml, m, std::regex("<" + tag + ">([^<]*)</" + tag + ">")) ? m[1].str()
                                                                                       : "";
}

// Entries under `raiz` that other users may reach (none when it is missing).
std::vector<std::string> AbertosAOutros(const std::string& raiz) {
    namespace fs = std::filesystem;
    std::vector<std::string> r;
    std::error_code ec;
    if ((fs::status(raiz, ec).permissions() & fs::perms::others_all) != fs::perms::none)
        r.push_back(raiz);
    for (const auto& e : fs::recursive_directory_iterator(raiz, ec))
        if ((e.symlink_status().permissions() & fs::perms::others_all) != fs::perms::none)
            r.push_back(e.path().string());
    return r;
}

std::vector<std::string> Credenciais() {
    auto par = service::CredenciaisPadrao().padrao[0];
    return {"client_cnpj: " + par.first, "client_token: " + par.second};
}

class EmissaoNFe : public testes::ServicoNoServidor {
  protected:
    void SetUp() override {
        testes::ServicoNoServidor::SetUp();
        if (IsSkipped()) return;
        autoridade.Iniciar();
        std::ofstream(pasta + "FdkNFeServicos.ini", std::ios::binary)
            << autoridade.TabelaServicos();
    }
    std::map<std::string, std::string> EnvNFe(const std::string& escala = "0.01") const {
        auto e = Env(escala);
        e["TOVRIN_INI_SERVICOS"] = pasta + "FdkNFeServicos.ini";
        e["TOVRIN_ARQUIVO_CA"] = pki.arquivoCA;
        return e;
    }
    std::string Post(const std::string& caminho, const std::string& corpo) {
        return testes::HttpPost(porta, caminho, corpo, Credenciais());
    }
    // tipo "NFE" sends the NF-e sample, "NFCE" the NFC-e one.
    std::string Envio(const std::string& id, const std::string& tipo = "NFE",
                      const std::string& email = "") {
        std::string nfe = Ler(std::string(TOVRIN_SOURCE_DIR) + "/tests/data/nfe/" +
                              (tipo == "NFCE" ? "golden_nfce.xml" : "golden_nfe.xml"));
        const auto a = nfe.find("<Signature");
        if (a != std::string::npos) nfe.erase(a, nfe.find("</Signature>") + 12 - a);
        const auto d = nfe.find("<NFe");
        nfe = nfe.substr(d);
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
    std::string Consulta(const std::string& id, const std::string& tipo = "NFE") {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><docconsulta><cnpj>11222333000181</cnpj>"
               "<tipo>" +
               tipo + "</tipo><id_consulta>" + id + "</id_consulta></docconsulta>";
    }
    // Gives the emitter the test certificate, posts the document and polls
    // until it leaves the queue; answers the last query, authorised.
    std::string EnviarAteAutorizar(const std::string& id, testes::ProcessoFilho& servico,
                                   const std::string& tipo = "NFE", const std::string& email = "") {
        const std::string cert = PostCertificado();
        EXPECT_NE(Tag(cert, "situacao"), "ERRO") << cert;
        const std::string resp = Post("/ENVIAR", Envio(id, tipo, email));
        EXPECT_EQ(Tag(resp, "situacao"), "RECEBIDO") << resp;
        const std::string consulta = Desfecho(id, tipo);
        EXPECT_EQ(Tag(consulta, "situacao"), "AUTORIZADO")
            << std::regex_replace(consulta, std::regex("<xmlrejeicao>.*</xmlrejeicao>"), "")
            << servico.Saida();
        return consulta;
    }
    // The test certificate, with the security code the NFC-e QR code needs.
    std::string PostCertificado() {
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
    void EnviarCertificado() {
        const std::string cert = PostCertificado();
        ASSERT_NE(Tag(cert, "situacao"), "ERRO") << cert;
    }
    // The answer of /CONSULTAR once the document is no longer being worked on.
    std::string Desfecho(const std::string& id, const std::string& tipo = "NFE") {
        std::string consulta;
        for (auto fim = std::chrono::steady_clock::now() + 60s;
             std::chrono::steady_clock::now() < fim;) {
            consulta = Post("/CONSULTAR", Consulta(id, tipo));
            if (Tag(consulta, "situacao") != "RECEBIDO" &&
                Tag(consulta, "situacao") != "PROCESSANDO")
                break;
            std::this_thread::sleep_for(50ms);
        }
        return consulta;
    }
    // The DANFE's text, as pdftotext reads it, shows the access key.
    void EsperarChaveNoPDF(const std::string& pdf, const std::string& chave) {
        testes::GravarBytes(pasta + "danfe.pdf", pdf);
        std::string texto = testes::TextoPDF(pasta + "danfe.pdf");
        std::erase_if(texto, [](char c) { return c == ' ' || c == '\n'; });
        EXPECT_NE(texto.find(chave), std::string::npos) << texto;
    }
    std::function<void(std::string&)> editarNFe;
    const testes::PkiTeste& pki = testes::PkiTeste::Instancia();
    testes::AutoridadeTeste autoridade{
        testes::CredenciaisDaPkiTeste(),
        std::string(TOVRIN_SOURCE_DIR) + "/schemas/nfe/PL_010b_NT2025_002_v1.30/"};
};

TEST_F(EmissaoNFe, EnviadaAutorizadaEConsultada) {
    testes::ProcessoFilho servico(testes::Binario("tovrin"), {}, EnvNFe());
    ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", 60s)) << servico.Saida();
    const std::string consulta = EnviarAteAutorizar("N1", servico);
    EXPECT_NE(consulta.find("nfeProc"), std::string::npos);
    EXPECT_EQ(autoridade.Falhas(), std::vector<std::string>{});
    servico.EnviarSinal(SIGTERM);
    EXPECT_EQ(servico.AguardarFim(60s), 0) << servico.Saida();
}

// Free text with markup characters, escaped by the client as XML asks: the
// processed document reaches the client as stored, its signature intact. In
// the second note only the fields the request cleaning re-escapes carry "<"
// and ">", so that no broken markup hides a second escaping.
TEST_F(EmissaoNFe, DocumentoArmazenadoChegaAoClienteByteAByte) {
    const std::string livre = " &amp; &lt;1&gt; &quot;2&quot; '3' &#39;4&#39; \"5\" &gt;";
    const std::string semSinais = " &amp; &quot;2&quot; '3' &#39;4&#39; \"5\"";
    testes::ProcessoFilho servico(testes::Binario("tovrin"), {}, EnvNFe());
    ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", 60s)) << servico.Saida();
    for (const auto& [id, complemento] : {std::pair{"N9", livre}, {"N10", semSinais}}) {
        SCOPED_TRACE(id);
        editarNFe = [&](std::string& nfe) {
            nfe.replace(nfe.find("<nNF>1234<"), 10, std::string("<nNF>") + (id + 1) + "<");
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
        const std::string proc = consulta.substr(a, b + 10 - a);
        EXPECT_NE(proc.find("&amp; &lt;1&gt;"), std::string::npos) << proc;
        EXPECT_EQ(proc.find("&amp;amp;"), std::string::npos) << proc;

        std::string armazenado;
        const std::string chave = Tag(consulta, "chaveacesso");
        for (const auto& e : std::filesystem::recursive_directory_iterator(pasta + "XMLs"))
            if (e.is_regular_file() && e.path().filename().string().find(chave) == 0)
                armazenado = Ler(e.path().string());
        ASSERT_FALSE(armazenado.empty()) << chave;
        if (armazenado.rfind("<?xml", 0) == 0) armazenado.erase(0, armazenado.find("?>") + 2);
        while (!armazenado.empty() && (armazenado[0] == '\n' || armazenado[0] == '\r'))
            armazenado.erase(0, 1);
        while (!armazenado.empty() && (armazenado.back() == '\n' || armazenado.back() == '\r'))
            armazenado.pop_back();
        EXPECT_EQ(proc, armazenado);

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
// opens the database and the stored document on its own (the worker's
// deadline, counted in seconds, scaled less than the others).
TEST_F(EmissaoNFe, PDFDoDocumentoAutorizadoPeloTrabalhador) {
    testes::ProcessoFilho servico(testes::Binario("tovrin"), {}, EnvNFe("0.5"));
    ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", 60s)) << servico.Saida();
    const std::string consulta = EnviarAteAutorizar("N2", servico);
    std::smatch m;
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
    EXPECT_TRUE(std::filesystem::exists(pasta + "XMLs"));
    for (const char* raiz : {"XMLs", "PDFs", "Logs"})
        EXPECT_EQ(AbertosAOutros(pasta + raiz), std::vector<std::string>{}) << raiz;
    servico.EnviarSinal(SIGTERM);
    EXPECT_EQ(servico.AguardarFim(60s), 0) << servico.Saida();
}

TEST_F(EmissaoNFe, NFCeAutorizadaComProtocoloEQrCode) {
    testes::ProcessoFilho servico(testes::Binario("tovrin"), {}, EnvNFe());
    ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", 60s)) << servico.Saida();
    const std::string consulta = EnviarAteAutorizar("C1", servico, "NFCE");
    EXPECT_FALSE(Tag(consulta, "protocolo").empty()) << consulta;
    const std::string proc = service::TrataXML(consulta, false);
    EXPECT_NE(proc.find("nfeProc"), std::string::npos) << consulta;
    EXPECT_NE(proc.find("<qrCode>"), std::string::npos) << consulta;
    EXPECT_NE(proc.find("<nProt>" + Tag(consulta, "protocolo") + "</nProt>"), std::string::npos)
        << consulta;
    const auto recebidas = autoridade.Recebidas();
    ASSERT_FALSE(recebidas.empty());
    EXPECT_EQ(recebidas.back().servico, "NFeAutorizacao4");
    ASSERT_EQ(recebidas.back().chaves.size(), 1u);
    EXPECT_EQ(recebidas.back().chaves[0].substr(20, 2), "65");
    EXPECT_EQ(autoridade.Falhas(), std::vector<std::string>{});
    servico.EnviarSinal(SIGTERM);
    EXPECT_EQ(servico.AguardarFim(60s), 0) << servico.Saida();
}

// The recipient of an authorised NF-e gets it by e-mail with its XML and its
// DANFE, which the worker renders (its deadline scaled less).
TEST_F(EmissaoNFe, EmailDaNFeAutorizadaComXmlEPdf) {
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
    ASSERT_EQ(Tag(Post("/CONFIGEMAIL", config), "situacao"), "SUCESSO");
    const std::string consulta = EnviarAteAutorizar("M1", servico, "NFE", "cliente@destino.com.br");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(consulta, m, std::regex("NFe([0-9]{44})"))) << consulta;
    const std::string chave = m[1].str();

    std::vector<nlohmann::json> mensagens;
    for (auto fim = std::chrono::steady_clock::now() + 60s;
         mensagens.empty() && std::chrono::steady_clock::now() < fim;
         std::this_thread::sleep_for(50ms))
        mensagens = smtp.Mensagens();
    ASSERT_EQ(mensagens.size(), 1u) << servico.Saida();
    EXPECT_EQ(mensagens[0]["subject"], "Nota autorizada");
    EXPECT_EQ(mensagens[0]["rcpt_tos"][0], "cliente@destino.com.br");
    const auto partes = testes::SepararPartes(mensagens[0]);
    std::string xml, pdf;
    for (const auto& a : partes.anexos) {
        const std::string nome = a["nome"];
        const std::string bytes = testes::DeBase64(a["base64"]);
        if (nome.ends_with(".xml")) xml = bytes;
        if (nome.ends_with(".pdf")) pdf = bytes;
    }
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
    ASSERT_EQ(Tag(status, "situacao"), "ERRO") << status;

    std::string envio = Envio("O1", "NFCE");
    envio = std::regex_replace(envio, std::regex("<tipoemissao>NORMAL</tipoemissao>"),
                               "<tipoemissao>OFFLINE</tipoemissao>");
    ASSERT_EQ(Tag(Post("/ENVIAR", envio), "situacao"), "RECEBIDO");
    // First issued offline, with nothing sent to the authority yet.
    std::string r;
    bool offline = false;
    for (auto fim = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < fim;
         std::this_thread::sleep_for(50ms)) {
        r = Post("/CONSULTAR", Consulta("O1", "NFCE"));
        if (Tag(r, "situacao") == "AUTORIZADO-OFF" && !offline) {
            offline = true;
            for (const auto& q : autoridade.Recebidas()) EXPECT_NE(q.servico, "NFeAutorizacao4");
        }
        if (Tag(r, "situacao") == "AUTORIZADO" && !Tag(r, "protocolo").empty()) break;
    }
    EXPECT_EQ(Tag(r, "situacao"), "AUTORIZADO") << r << servico.Saida();
    EXPECT_FALSE(Tag(r, "protocolo").empty()) << r;
    int autorizacoes = 0;
    for (const auto& q : autoridade.Recebidas())
        if (q.servico == "NFeAutorizacao4") ++autorizacoes;
    EXPECT_EQ(autorizacoes, 1);
    EXPECT_TRUE(offline);
    EXPECT_EQ(autoridade.Falhas(), std::vector<std::string>{});
    servico.EnviarSinal(SIGTERM);
    EXPECT_EQ(servico.AguardarFim(60s), 0) << servico.Saida();
}

// Killed while the authority holds the batch: after a restart the document
// ends authorised once, a second send resolved through the situation query.
TEST_F(EmissaoNFe, MortoDuranteATransmissaoAutorizadoUmaVez) {
    autoridade.Programar("NFeAutorizacao4", testes::Resultado::Autorizado().Atrasado(3000ms));
    std::string r;
    {
        testes::ProcessoFilho servico(testes::Binario("tovrin"), {}, EnvNFe());
        ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", 60s))
            << servico.Saida();
        EnviarCertificado();
        ASSERT_EQ(Tag(Post("/ENVIAR", Envio("K1")), "situacao"), "RECEBIDO");
        for (auto fim = std::chrono::steady_clock::now() + 60s;
             autoridade.TotalRecebidas() == 0 && std::chrono::steady_clock::now() < fim;)
            std::this_thread::sleep_for(10ms);
        ASSERT_EQ(autoridade.TotalRecebidas(), 1u);
        servico.EnviarSinal(SIGKILL);
        EXPECT_EQ(servico.AguardarFim(60s), 128 + SIGKILL);
    }
    // The interrupted row waits 420 s on the database's clock: age it instead of waiting.
    Banco().Executar(
        "UPDATE DOCUMENTO SET DATA_INI_PROCESSAMENTO = DATEADD(-600 SECOND TO CURRENT_TIMESTAMP) "
        "WHERE STATUS_PROCESSAMENTO = 'I'");
    testes::ProcessoFilho servico(testes::Binario("tovrin"), {}, EnvNFe());
    ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", 60s)) << servico.Saida();
    for (auto fim = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < fim;
         std::this_thread::sleep_for(100ms)) {
        r = Post("/CONSULTAR", Consulta("K1"));
        if (Tag(r, "situacao") == "AUTORIZADO" || Tag(r, "situacao") == "REJEITADO") break;
    }
    EXPECT_EQ(Tag(r, "situacao"), "AUTORIZADO") << r << servico.Saida();
    EXPECT_FALSE(Tag(r, "protocolo").empty()) << r;
    // The second send met the key already authorised, and the situation
    // query, not a second authorisation, decided the outcome.
    std::vector<std::string> servicos;
    for (const auto& q : autoridade.Recebidas()) servicos.push_back(q.servico);
    EXPECT_EQ(servicos, (std::vector<std::string>{"NFeAutorizacao4", "NFeStatusServico4",
                                                  "NFeAutorizacao4", "NFeConsultaProtocolo4"}));
    EXPECT_EQ(autoridade.Falhas(), std::vector<std::string>{});
    servico.EnviarSinal(SIGTERM);
    EXPECT_EQ(servico.AguardarFim(60s), 0) << servico.Saida();
}

TEST_F(EmissaoNFe, RejeicaoChegaAoClienteComCodigoEMensagem) {
    autoridade.Programar(
        "NFeAutorizacao4",
        testes::Resultado::Rejeicao(539, "Rejeição: Duplicidade de NF-e, com diferença na Chave"));
    testes::ProcessoFilho servico(testes::Binario("tovrin"), {}, EnvNFe());
    ASSERT_TRUE(servico.AguardarSaida("Serviço iniciado no modo OFFLINE", 60s)) << servico.Saida();
    EnviarCertificado();
    ASSERT_EQ(Tag(Post("/ENVIAR", Envio("R1")), "situacao"), "RECEBIDO");
    const std::string r = Desfecho("R1");
    EXPECT_EQ(Tag(r, "situacao"), "REJEITADO");
    EXPECT_EQ(Tag(r, "codmensagem"), "539") << r;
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
        if (c.cStat) {
            autoridade.Programar("NFeStatusServico4",
                                 testes::Resultado::Rejeicao(c.cStat, c.motivo));
        }
        const std::string r = Post("/STATUSSEFAZ", req);
        EXPECT_EQ(Tag(r, "situacao"), c.situacao) << r;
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
    const std::string protocolo = Tag(autorizada, "protocolo");
    const std::string moldura =
        "<cnpj>11222333000181</cnpj><tipo>NFE</tipo><ambiente>PRODUCAO"
        "</ambiente><autorizador>SP</autorizador><versao>400</versao>";

    const std::string sefaz =
        Post("/CONSULTARDOCSEFAZ",
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?><docconsultasefaz><cnpj>11222333000181"
             "</cnpj><id_consulta>N3</id_consulta></docconsultasefaz>");
    EXPECT_EQ(Tag(sefaz, "situacao"), "AUTORIZADO") << sefaz;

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
    for (const auto& c : casos) {
        const std::string r =
            Post(c.caminho, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + c.corpo);
        EXPECT_EQ(Tag(r, "situacao"), "RECEBIDO") << c.caminho << r;
        const std::string d = Desfecho(c.id);
        EXPECT_EQ(Tag(d, "situacao"), c.situacao) << c.caminho << d << servico.Saida();
        EXPECT_NE(d.find(c.guardado), std::string::npos) << d;
        const auto recebidas = autoridade.Recebidas();
        ASSERT_FALSE(recebidas.empty());
        EXPECT_EQ(recebidas.back().servico, c.servico);
        EXPECT_NE(recebidas.back().corpo.find(c.enviado), std::string::npos)
            << recebidas.back().corpo;
    }
    EXPECT_EQ(autoridade.Falhas(), std::vector<std::string>{});
    servico.EnviarSinal(SIGTERM);
    EXPECT_EQ(servico.AguardarFim(60s), 0) << servico.Saida();
}

}  // namespace

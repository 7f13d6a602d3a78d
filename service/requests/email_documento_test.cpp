// The document e-mail against an SMTP server on loopback; what it receives
// is parsed by the server side's own MIME reader.
#include "service/requests/email_documento.h"

#include <gtest/gtest.h>

#include <fstream>

#include "service/emission/emissao.h"
#include "service/emission/transmissor_vazio_teste.h"
#include "service/repositories/repositorio_configuracao.h"
#include "service/repositories/repositorio_docs_fiscais.h"
#include "service/repositories/repositorio_teste.h"
#include "tests/support/servidor_smtp.h"

namespace service {
namespace {

constexpr const char* kEmitente = "11222333000181";
// Contains the digits of kEmitente after its first six, and names the attached XML files the tests
// look for.
const std::string kChave = "35250111222333000181550010000012341000012344";

XmlDocumento xml(const std::string& texto) {
    return std::make_shared<platform::xml::Documento>(platform::xml::Documento::Ler(texto));
}

// Uses the repository fixture for a database and folder, and adds the mail settings, a cancelled
// record and a PDF for the tests to send.
class EmailDocumento : public teste::BancoRepositorio {
  protected:
    // Stores the settings through the configuration repository, so TransmiteEmail later reads them
    // from the database as it would in service. The port is that of the test server, and an empty
    // user is used where no login is wanted.
    void Configurar(int porta, const std::string& usuario = "", const std::string& senha = "") {
        TDocumentoFiscalXML d;
        // The cancellation texts cover two cases at once: the subject names emit-xFant, which
        // NotaCancelada does not contain, and the message writes "ide nNF" with a blank where the
        // others use a dash.
        const std::pair<const char*, std::string> valores[] = {
            {"SERVIDOR", "127.0.0.1"},
            {"PORTA", std::to_string(porta)},
            {"USUARIO", usuario},
            {"SENHA", senha},
            {"EMAIL_CONTA", "notas@loja.com.br"},
            {"REMETENTE", "Loja & Cia"},
            {"UTILIZASSL", "N"},
            {"UTILIZATLS", "N"},
            {"ASSUNTO_AUTORIZACAO", "NF-e [ide-nNF] autorizada"},
            {"MENSAGEM_AUTORIZACAO", "<p>Nota [ide-nNF] de [emit-xNome]</p>"},
            {"ASSUNTO_CANCELAMENTO", "NF-e [ide-nNF] cancelada [emit-xFant]"},
            {"MENSAGEM_CANCELAMENTO", "<p>A nota [ide nNF] de [emit-xNome] foi cancelada.</p>"},
            {"ASSINATURA", "<i>Equipe</i>"},
        };
        for (const auto& [nome, valor] : valores) {
            auto p = std::make_unique<TParametro>();
            p->CNPJ_Emitente = kEmitente;
            p->Tipo = TTipoDocumentoFiscal::tdfNfe;
            p->Grupo = "CONFIG_EMAIL";
            p->Nome_Parametro = nome;
            p->Valor_Parametro = valor;
            d.vListaParam.push_back(std::move(p));
        }
        TRepositorioConfiguracaoBD(conexoes.get()).RegistraParametroBD(d);
        // A fatal assertion leaves this helper but not the test that called it, so a test would go
        // on with its settings missing.
        ASSERT_TRUE(d.DadosDoc[0]->erro.empty()) << d.DadosDoc[0]->erro;
    }

    TDocumentoFiscalXML NotaCancelada() {
        TDocumentoFiscalXML d;
        d.cnpj = kEmitente;
        d.tipo = TTipoDocumentoFiscal::tdfNfe;
        d.Acao = tAcao::taCancelamento;
        d.SituacaoSEFAZ = TSituacaoSefaz::tssCancelado;
        d.chave_acesso = kChave;
        // The company name holds escaped characters, which lets the tests tell the decoded plain
        // text from the HTML text.
        d.xmlAutorizado =
            xml("<nfeProc><NFe><infNFe><ide><nNF>1234</nNF><dhEmi>2025-01-10T10:00:00-03:00</dhEmi>"
                "</ide><emit><xNome>Loja &amp; Cia &lt;Matriz&gt;</xNome></emit></infNFe></NFe>"
                "</nfeProc>");
        d.xmlCancelado =
            xml("<procEventoNFe><evento><infEvento><dhEvento>2025-01-11T10:00:00-03:00</dhEvento>"
                "</infEvento></evento></procEventoNFe>");
        // One address has blanks around it and another is nothing but blanks, so trimming and
        // dropping are both exercised.
        d.DadosDoc[0]->DestinatariosEmail = {" cliente@destino.com.br ", "   ",
                                             "copia@destino.com.br"};
        return d;
    }

    std::string Pdf() {
        const std::string caminho = pasta + "danfe.pdf";
        // The explicit length of 16 keeps the bytes after the embedded zero; without it the string
        // would end after 9. The temporary stream is closed at the end of the statement, so the
        // file is complete when its path is returned.
        std::ofstream(caminho, std::ios::binary) << std::string("%PDF-1.4\n\0\xff\x01 fim", 16);
        return caminho;
    }
};

// Covers the fullest message: a cancelled record with both XML files, a PDF, an extra line and a
// copy recipient.
TEST_F(EmailDocumento, NotaCanceladaLevaOsDoisXmlsEOPdf) {
    testes::ServidorSmtpTeste srv;
    Configurar(srv.Porta());
    auto repo = Repo();
    teste::TransmissorVazio t;
    t.FRepoNotas = repo.get();
    auto d = NotaCancelada();
    const std::vector<std::string> extra{"<p>Protocolo: 135</p>"};
    const std::string pdf = Pdf();
    auto r = t.TransmiteEmail(d, pdf, &extra);
    ASSERT_NE(dynamic_cast<TRESucessoEnvio*>(r.get()), nullptr)
        << dynamic_cast<TREErroEnvio*>(r.get())->erros;

    const auto msgs = srv.Mensagens();
    ASSERT_EQ(msgs.size(), 1u);
    const auto& m = msgs[0];
    EXPECT_EQ(m["mail_from"], "notas@loja.com.br");
    // Three entries were given, but the blank one is gone and the first has lost its surrounding
    // blanks.
    EXPECT_EQ(m["rcpt_tos"], nlohmann::json({"cliente@destino.com.br", "copia@destino.com.br"}));
    // The number formatted; a placeholder without content stays as written.
    EXPECT_EQ(m["subject"], "NF-e 1.234 cancelada [emit-xFant]");

    auto [html, texto, anexos] = testes::SepararPartes(m);
    // The lines are joined by CR LF in the order message, complement, signature. Their own markup
    // is kept, and just the inserted company name is escaped.
    EXPECT_EQ(html,
              "<p>A nota 1.234 de Loja &amp; Cia &lt;Matriz&gt; foi cancelada.</p>\r\n"
              "<p>Protocolo: 135</p>\r\n<i>Equipe</i>");
    // The alternative text has the same lines, but with the name decoded.
    EXPECT_NE(texto.find("de Loja & Cia <Matriz> foi"), std::string::npos) << texto;
    ASSERT_EQ(anexos.size(), 3u);
    EXPECT_EQ(anexos[0]["nome"], kChave + "-nfe.xml");
    EXPECT_EQ(anexos[1]["nome"], kChave + "-nfeCancel.xml");
    EXPECT_EQ(anexos[2]["nome"], "danfe.pdf");
    EXPECT_NE(testes::DeBase64(anexos[0]["base64"]).find("<nNF>1234</nNF>"), std::string::npos);
    EXPECT_NE(testes::DeBase64(anexos[1]["base64"]).find("<procEventoNFe>"), std::string::npos);
    // Comparing all 16 bytes shows that the zero and the 0xFF byte survive the transfer.
    EXPECT_EQ(testes::DeBase64(anexos[2]["base64"]), std::string("%PDF-1.4\n\0\xff\x01 fim", 16));
    // The stored files are the archive's own.
    EXPECT_TRUE(std::filesystem::exists(pasta + "XMLs/" + kEmitente + "/NFE/202501/Autorizados/" +
                                        kChave + "-nfe.xml"));
}

// The situation is neither authorised nor cancelled, so no XML is attached although the record
// holds both. The action is changed to sending, which selects the authorisation subject.
TEST_F(EmailDocumento, OutraSituacaoLevaSoOPdf) {
    testes::ServidorSmtpTeste srv;
    Configurar(srv.Porta());
    auto repo = Repo();
    teste::TransmissorVazio t;
    t.FRepoNotas = repo.get();
    auto d = NotaCancelada();
    d.Acao = tAcao::taEnvio;
    d.SituacaoSEFAZ = TSituacaoSefaz::tssAutorizadoOff;
    auto r = t.TransmiteEmail(d, Pdf(), nullptr);
    ASSERT_NE(dynamic_cast<TRESucessoEnvio*>(r.get()), nullptr)
        << dynamic_cast<TREErroEnvio*>(r.get())->erros;
    const auto msgs = srv.Mensagens();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0]["subject"], "NF-e 1.234 autorizada");
    int anexos = 0;
    // Counts the parts flagged as attachments, leaving out the two text bodies; the PDF should be
    // the one that remains.
    for (const auto& p : msgs[0]["partes"]) anexos += p["anexo"] ? 1 : 0;
    EXPECT_EQ(anexos, 1);
}

// Goes through the failures in the order TransmiteEmail can meet them, from missing settings to a
// refusal by the server. Each later step replaces the stored parameters and takes a new record, so
// nothing carries over from the step before.
TEST_F(EmailDocumento, SemDestinatarioSemConfiguracaoELoginRecusado) {
    auto repo = Repo();
    teste::TransmissorVazio t;
    t.FRepoNotas = repo.get();
    auto d = NotaCancelada();

    // No configuration at all.
    auto r = t.TransmiteEmail(d, "", nullptr);
    ASSERT_NE(dynamic_cast<TREErroEnvio*>(r.get()), nullptr);
    EXPECT_EQ(dynamic_cast<TREErroEnvio*>(r.get())->erros,
              "Configurações de Envio de  E-mail não informadas");

    // An empty list sends nothing and succeeds (no server is listening).
    Configurar(1);
    d.DadosDoc[0]->DestinatariosEmail.clear();
    r = t.TransmiteEmail(d, "", nullptr);
    EXPECT_NE(dynamic_cast<TRESucessoEnvio*>(r.get()), nullptr);
    // A record without its document element has no list at all.
    d.DadosDoc.clear();
    r = t.TransmiteEmail(d, "", nullptr);
    ASSERT_NE(dynamic_cast<TREErroEnvio*>(r.get()), nullptr);
    EXPECT_EQ(dynamic_cast<TREErroEnvio*>(r.get())->erros,
              "Informe o Destinatário para Envio de Email");

    testes::OpcoesSmtpTeste o;
    o.usuario = "conta";
    o.senha = "certa";
    testes::ServidorSmtpTeste srv(o);
    // Clears the settings that point at port 1 before those for the live server are stored.
    Direta().Executar("DELETE FROM PARAMETROS");
    // The server expects "certa", so this password makes the login fail.
    Configurar(srv.Porta(), "conta", "errada");
    d = NotaCancelada();
    r = t.TransmiteEmail(d, "", nullptr);
    ASSERT_NE(dynamic_cast<TREErroEnvio*>(r.get()), nullptr);
    // The Portuguese hint is followed directly by the mail component's own message.
    EXPECT_EQ(dynamic_cast<TREErroEnvio*>(r.get())->erros,
              "Falha ao Realizar Login.SMTP Error: Unable to login.");
    EXPECT_TRUE(srv.Mensagens().empty());

    // An address that is not one fails before any SMTP traffic.
    Direta().Executar("DELETE FROM PARAMETROS");
    Configurar(srv.Porta(), "conta", "certa");
    d = NotaCancelada();
    // The first address is valid, so the failure has to come from the copy, whose line break would
    // start a second SMTP command. The login is now correct, which rules that cause out.
    d.DadosDoc[0]->DestinatariosEmail = {"cliente@destino.com.br",
                                         "copia@x.com>\r\nRCPT TO:<y@z.com"};
    r = t.TransmiteEmail(d, "", nullptr);
    ASSERT_NE(dynamic_cast<TREErroEnvio*>(r.get()), nullptr);
    EXPECT_NE(dynamic_cast<TREErroEnvio*>(r.get())->erros.find("Endereço de e-mail inválido"),
              std::string::npos);
    // The valid recipient gets nothing either, since one bad address stops the whole message.
    EXPECT_TRUE(srv.Mensagens().empty());

    // A sender the server refuses gets the configuration hint.
    testes::OpcoesSmtpTeste recusa;
    recusa.recusarRemetente = {"notas@loja.com.br"};
    testes::ServidorSmtpTeste srvRecusa(recusa);
    Direta().Executar("DELETE FROM PARAMETROS");
    // No user is given this time, so the refusal of the sender is the error that is reached.
    Configurar(srvRecusa.Porta());
    d = NotaCancelada();
    r = t.TransmiteEmail(d, "", nullptr);
    ASSERT_NE(dynamic_cast<TREErroEnvio*>(r.get()), nullptr);
    EXPECT_EQ(dynamic_cast<TREErroEnvio*>(r.get())->erros,
              "Falha ao Enviar Email. Verifique as Configurações.SMTP Error: Unable to send "
              "MailFrom.");
    EXPECT_TRUE(srvRecusa.Mensagens().empty());
}

// Calls the function directly, without database or server, so a failure here lies in the
// placeholders and not in the sending.
TEST(TrataMensagemEmail, MarcadoresPreenchidosComValoresDoDocumento) {
    TDocumentoFiscalXML d;
    d.xmlAutorizado = xml(
        "<nfeProc><NFe><infNFe><ide><nNF>1234</nNF><dhEmi>2025-01-10T10:05:03-03:00</dhEmi></ide>"
        "<emit><CNPJ>11222333000181</CNPJ><xNome>A &amp; B</xNome><enderEmit><CEP>01310100</CEP>"
        "</enderEmit></emit></infNFe></NFe></nfeProc>");
    // Both occurrences are replaced, and 1234 gets its thousands separator because the last tag is
    // nNF.
    EXPECT_EQ(TrataMensagemEmail("Nota [ide-nNF] [ide-nNF]", d), "Nota 1.234 1.234");
    // The format follows the last tag: 11222333000181 is punctuated as a CNPJ, 01310100 as a CEP,
    // and the date loses its offset without the hour being shifted.
    EXPECT_EQ(TrataMensagemEmail("[emit-CNPJ] [emit enderEmit CEP] [ide-dhEmi]", d),
              "11.222.333/0001-81 01310-100 10/01/2025 10:05:03");
    EXPECT_EQ(TrataMensagemEmail("[emit-xNome]", d), "A & B");
    EXPECT_EQ(TrataMensagemEmail("[emit-xNome]", d, true), "A &amp; B");
    // The record has no dest element, so the brackets stay in the text.
    EXPECT_EQ(TrataMensagemEmail("[dest-xNome] sem marcador", d), "[dest-xNome] sem marcador");
    // A record without any XML is accepted, and text without placeholders comes back unchanged.
    EXPECT_EQ(TrataMensagemEmail("sem nada", TDocumentoFiscalXML()), "sem nada");
}

}  // namespace
}  // namespace service

/*
 * Sends real messages from TFdkMail to a local SMTP test server and checks what that server
 * recorded: envelope, headers, parts and raw text. The fixture gives each test its own folder and
 * certificates, and each test starts the server with the options it needs before asking for its
 * port. Failures are told apart by the exception's text, as callers do. The address table needs no
 * server.
 */
#include "platform/mail/fdk_mail.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/http/servidor_teste.h"
#include "tests/support/processo.h"
#include "tests/support/servidor_smtp.h"

namespace platform::mail {
namespace {

using platform::http::teste::PkiTeste;

// Folder and name are joined as they are, so pasta must end in a separator. The temporary stream
// closes at the end of its statement, so the file is complete before its path is returned.
std::string gravar(const std::string& pasta, const std::string& nome, const std::string& bytes) {
    const std::string caminho = pasta + nome;
    std::ofstream(caminho, std::ios::binary) << bytes;
    return caminho;
}

// 1024 bytes, each value four times, including NUL, CR and LF, so that an encoding which alters a
// byte or a line end shows up in the comparison.
std::string todosOsBytes() {
    std::string s;
    for (int r = 0; r < 4; ++r)
        for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
    return s;
}

// The null cipher writes the key unencrypted, so the server can load it without a password. The
// pointer refers to the BIO's own memory, so the bytes are copied before b frees it.
std::string chavePem(EVP_PKEY* k) {
    std::unique_ptr<BIO, decltype(&BIO_free)> b(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_PrivateKey(b.get(), k, nullptr, nullptr, 0, nullptr, nullptr);
    char* dados = nullptr;
    long n = BIO_get_mem_data(b.get(), &dados);
    return std::string(dados, static_cast<size_t>(n));
}

class Smtp : public ::testing::Test {
  protected:
    void SetUp() override { pasta = testes::PastaTemporaria(); }
    void TearDown() override { std::filesystem::remove_all(pasta); }

    // The accented sender name makes each message use the encoded form of the From header. TLS and
    // credentials stay off until a test sets them.
    TFdkMail mailPara(int porta) {
        TFdkMail m;
        m.Host = "127.0.0.1";
        m.Port = porta;
        m.From = "notas@emitente.com.br";
        m.FromName = "Emitente São José";
        return m;
    }
    // The server certificate and key of a throw-away CA, and the CA itself.
    testes::OpcoesSmtpTeste comTls(bool smtps) {
        testes::OpcoesSmtpTeste o;
        o.certificado =
            gravar(pasta, "srv.pem", platform::http::teste::PemDe(pki.certServidor.get()));
        o.chave = gravar(pasta, "srv.key", chavePem(pki.chaveServidor.get()));
        // Kept in the fixture because the test needs the path later as ArquivoCA; comTls must
        // therefore run before ca is read.
        ca = gravar(pasta, "ca.pem", pki.CaPem());
        (smtps ? o.smtps : o.starttls) = true;
        return o;
    }

    std::string pasta;
    PkiTeste pki;
    std::string ca;
};

// Covers the whole path of a message: every kind of recipient except reply-to, accented text in
// subject and bodies, and two attachments, one of them sent under a name other than its own.
TEST_F(Smtp, MensagemChegaComCopiasCorpoAlternativoEAnexosIntactos) {
    testes::ServidorSmtpTeste srv;
    const std::string binario = todosOsBytes();
    const std::string xml = "<?xml version=\"1.0\"?><nfeProc><x>ç</x></nfeProc>";
    TFdkMail m = mailPara(srv.Porta());
    m.AddAddress("cliente@destino.com.br", "Cliente");
    m.AddCC("copia1@destino.com.br");
    m.AddCC("copia2@destino.com.br");
    m.AddBCC("oculta@destino.com.br");
    m.Subject = "NF-e nº 1.234 autorizada";
    m.Body = "<p>Olá, <b>João</b></p>";
    m.AltBody = "Olá, João";
    m.AddAttachment(gravar(pasta, "chave-nfe.xml", xml));
    m.AddAttachment(gravar(pasta, "danfe.pdf", binario), "chave-nfe.pdf");
    m.Send();

    const auto msgs = srv.Mensagens();
    ASSERT_EQ(msgs.size(), 1u);
    const auto& j = msgs[0];
    EXPECT_EQ(j["mail_from"], "notas@emitente.com.br");
    // The order is that in which Send fills the envelope: To, then Cc, then Bcc.
    EXPECT_EQ(j["rcpt_tos"], nlohmann::json({"cliente@destino.com.br", "copia1@destino.com.br",
                                             "copia2@destino.com.br", "oculta@destino.com.br"}));
    EXPECT_EQ(j["subject"], "NF-e nº 1.234 autorizada");
    EXPECT_NE(j["from"].get<std::string>().find("Emitente São José"), std::string::npos);
    EXPECT_NE(j["cc"].get<std::string>().find("copia2@destino.com.br"), std::string::npos);
    // A blind copy reaches its recipient but no header.
    EXPECT_EQ(srv.Bruta(1).find("oculta@"), std::string::npos);

    // The bodies are compared after decoding, so the accents must survive quoted-printable.
    auto [html, texto, anexos] = testes::SepararPartes(j);
    EXPECT_EQ(html, "<p>Olá, <b>João</b></p>");
    EXPECT_EQ(texto, "Olá, João");
    ASSERT_EQ(anexos.size(), 2u);
    EXPECT_EQ(anexos[0]["nome"], "chave-nfe.xml");
    EXPECT_EQ(anexos[0]["tipo"], "application/xml");
    EXPECT_EQ(testes::DeBase64(anexos[0]["base64"]), xml);
    EXPECT_EQ(anexos[1]["nome"], "chave-nfe.pdf");
    // The type follows the name given to AddAttachment, not the content, which is no real PDF.
    EXPECT_EQ(anexos[1]["tipo"], "application/pdf");
    EXPECT_EQ(testes::DeBase64(anexos[1]["base64"]), binario);
}

// Runs the same two sends in both TLS modes: first without the CA, then with it.
TEST_F(Smtp, StarttlsESmtpsVerificamOServidor) {
    for (bool smtps : {false, true}) {
        SCOPED_TRACE(smtps ? "smtps" : "starttls");
        testes::ServidorSmtpTeste srv(comTls(smtps));
        TFdkMail m = mailPara(srv.Porta());
        (smtps ? m.SetSSL : m.SetTLS) = true;
        // The host name is verified along with the chain, so this must be a name the server's
        // certificate carries.
        m.Host = "localhost";
        m.AddAddress("cliente@destino.com.br");
        m.Subject = "Com TLS";
        m.Body = "corpo";

        // Without the CA the server is not trusted and nothing is sent.
        m.ArquivoCA = "";
        // An empty ArquivoCA makes Send use the default bundle, which does not know the throw-away
        // CA. ADD_FAILURE is reached only if Send returns.
        try {
            m.Send();
            ADD_FAILURE() << "aceitou um servidor não confiável";
        } catch (const ErroFdkMail& e) {
            EXPECT_NE(std::string(e.what()).find("não é confiável"), std::string::npos) << e.what();
        }
        EXPECT_TRUE(srv.Mensagens().empty());

        // Only the CA changes between the two sends, so it alone explains the different result. It
        // also shows that a failed send leaves the message ready to be sent again.
        m.ArquivoCA = ca;
        m.Send();
        ASSERT_EQ(srv.Mensagens().size(), 1u);
        EXPECT_EQ(srv.Mensagens()[0]["subject"], "Com TLS");
    }
}

// One server, three sends: wrong password, refused sender, then both right.
TEST_F(Smtp, FalhasDeLoginERemetenteTemSeusTextos) {
    testes::OpcoesSmtpTeste o;
    o.usuario = "conta";
    o.senha = "certa";
    o.recusarRemetente = {"bloqueado@emitente.com.br"};
    testes::ServidorSmtpTeste srv(o);
    TFdkMail m = mailPara(srv.Porta());
    m.AddAddress("cliente@destino.com.br");
    m.Username = "conta";

    m.Password = "errada";
    try {
        m.Send();
        ADD_FAILURE() << "login errado aceito";
    } catch (const ErroFdkMail& e) {
        // Compared in full, not by a fragment, because callers recognise this failure by its exact
        // text.
        EXPECT_STREQ(e.what(), kMsgFalhaLogin);
    }

    // The login must succeed now, or the session would end before the sender is offered to the
    // server.
    m.Password = "certa";
    m.From = "bloqueado@emitente.com.br";
    try {
        m.Send();
        ADD_FAILURE() << "remetente recusado aceito";
    } catch (const ErroFdkMail& e) {
        EXPECT_STREQ(e.what(), kMsgFalhaRemetente);
    }

    m.From = "notas@emitente.com.br";
    m.Send();
    // The count covers all three sends, so it also proves that the first two delivered nothing.
    EXPECT_EQ(srv.Mensagens().size(), 1u);
}

// Each refused entry breaks one rule of EnderecoEmailValido, such as an empty part, a double dot,
// a blank, a bracket, a line break or a byte outside ASCII.
TEST(EnderecoEmail, SoEnderecosSemQuebrasNemMarcacao) {
    struct Caso {
        const char* endereco;
        bool valido;
    } casos[] = {
        {"nome.sobrenome+nfe@empresa.com.br", true},
        {"a@b", true},
        {"", false},
        {"sem-arroba.com.br", false},
        {"@empresa.com.br", false},
        {"nome@", false},
        {"nome@@empresa.com.br", false},
        {"dois..pontos@empresa.com.br", false},
        {"nome@.empresa.com.br", false},
        {"com espaco@empresa.com.br", false},
        {" nome@empresa.com.br", false},
        {"<nome@empresa.com.br>", false},
        {"nome@empresa.com.br\r\nBcc: outro@x.com", false},
        {"joão@empresa.com.br", false},
    };
    for (const auto& c : casos) EXPECT_EQ(EnderecoEmailValido(c.endereco), c.valido) << c.endereco;

    TFdkMail m;
    EXPECT_THROW(m.AddAddress("x@y.com\r\nRCPT TO:<z@w.com>"), ErroFdkMail);
    EXPECT_THROW(m.AddCC("sem-arroba"), ErroFdkMail);
    // The refused address must not stay in the list after the exception.
    EXPECT_TRUE(m.Destinatarios().empty());
}

// Each break turns into a space, so the subject goes out as one line, "Nota  Bcc: ...", with two
// spaces.
TEST_F(Smtp, AssuntoComQuebraDeLinhaNaoCriaCabecalho) {
    testes::ServidorSmtpTeste srv;
    TFdkMail m = mailPara(srv.Porta());
    m.AddAddress("cliente@destino.com.br");
    m.Subject = "Nota\r\nBcc: intruso@fora.com";
    m.Body = "x";
    m.Send();
    const auto msgs = srv.Mensagens();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0]["rcpt_tos"], nlohmann::json({"cliente@destino.com.br"}));
    // The search includes the line break, since the text "Bcc:" itself is still there inside the
    // subject.
    EXPECT_EQ(srv.Bruta(1).find("\r\nBcc:"), std::string::npos);
}

}  // namespace
}  // namespace platform::mail

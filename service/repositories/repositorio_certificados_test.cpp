/*
 * Exercises certificate registration and reading against a test database. Each case builds a
 * request with Pedido, registers it through the document repository and reads it back through
 * TRepositorioCertificadosBD on the same pool. Where the stored form matters, Linhas looks at the
 * table directly and so sees the values before decryption. The cases cover updates of one row, a
 * CSC without a certificate, unencrypted rows and the separation of software houses.
 */
#include "service/repositories/repositorio_certificados.h"

#include <gtest/gtest.h>

#include "service/repositories/repositorio_teste.h"
#include "service/text/cifra_segredos.h"
#include "service/text/srv_dfe_base64.h"

namespace service {
namespace {

using platform::db::Parametros;

// One emitter for all cases, so in the cloud case only the software house tells the rows apart.
constexpr const char* kEmitente = "11222333000181";

class Certificados : public teste::BancoRepositorio {
  protected:
    std::unique_ptr<TDocumentoFiscalXML> Pedido(const std::string& sh, const std::string& pfx,
                                                const std::string& senha, const std::string& csc) {
        auto d = std::make_unique<TDocumentoFiscalXML>();
        d->cnpj = kEmitente;
        d->cnpj_SH = sh;
        // Encoded here because registration stores the text unchanged and the read decodes it.
        d->DadosCertificado = TSrvDfeBase64::Code64(pfx);
        d->SenhaCertificado = senha;
        d->TipoCertificado = TTipoCertificado::tcA1;
        // The CSC id follows the CSC, so a request without a CSC carries both empty.
        d->IDCSC = csc.empty() ? "" : "000001";
        d->CSC = csc;
        return d;
    }
    // Ordered by ID, so index 0 is the row inserted first.
    std::vector<platform::db::Linha> Linhas() {
        return Direta().Consultar("SELECT * FROM CERTIFICADO ORDER BY ID_CERTIFICADO");
    }
};

TEST_F(Certificados, CertificadoGravadoComSegredosCifrados) {
    auto repo = Repo();
    // 300 characters lie beyond the 200 up to which the data counts as a serial number.
    auto d = Pedido("", std::string(300, 'P'), "senha-pfx", "CSC-SECRETO");
    repo->registrarEnvioCertificadoCSC(*d, tAcao::taEnvioCertificado);
    ASSERT_TRUE(d->DadosDoc[0]->erro.empty()) << d->DadosDoc[0]->erro;

    auto l = Linhas();
    ASSERT_EQ(l.size(), 1u);
    EXPECT_TRUE(SegredoCifrado(l[0].Texto("SENHA")));
    EXPECT_TRUE(SegredoCifrado(l[0].Texto("CSC")));
    // Besides being recognised as encrypted, the stored text must not contain the password in the
    // clear.
    EXPECT_EQ(l[0].Texto("SENHA").find("senha-pfx"), std::string::npos);
    EXPECT_EQ(l[0].Texto("TIPO_CERTIFICADO"), "A1");
    // Outside the cloud modes the INSERT does not name this column, so it stays null.
    EXPECT_TRUE(l[0].Nulo("CNPJ_SH"));

    TRepositorioCertificadosBD certs(conexoes.get());
    auto c = certs.dadosCertificado("", kEmitente);
    EXPECT_EQ(c->certificado, std::string(300, 'P'));
    EXPECT_EQ(c->senha, "senha-pfx");
    EXPECT_EQ(c->CSC, "CSC-SECRETO");
    EXPECT_EQ(c->idCSC, "000001");
    EXPECT_EQ(c->TipoCertificado, TTipoCertificado::tcA1);
    EXPECT_TRUE(certs.ChecaSenhaCert("", kEmitente, "senha-pfx"));
    // A prefix must not match: 5 characters against the stored 9 fail on the size alone.
    EXPECT_FALSE(certs.ChecaSenhaCert("", kEmitente, "senha"));

    // A CSC request keeps certificate, password and type.
    auto csc = Pedido("", "", "", "NOVO-CSC");
    // This request carries an empty certificate and password, so they would be lost if the UPDATE
    // named those columns.
    repo->registrarEnvioCertificadoCSC(*csc, tAcao::taEnvioCSC);
    c = certs.dadosCertificado("", kEmitente);
    EXPECT_EQ(c->certificado, std::string(300, 'P'));
    EXPECT_EQ(c->senha, "senha-pfx");
    EXPECT_EQ(c->CSC, "NOVO-CSC");

    // A certificate request without CSC clears it.
    auto semCsc = Pedido("", "SERIAL-123", "outra", "");
    semCsc->TipoCertificado = TTipoCertificado::tcA3;
    repo->registrarEnvioCertificadoCSC(*semCsc, tAcao::taEnvioCertificado);
    c = certs.dadosCertificado("", kEmitente);
    EXPECT_EQ(c->certificado, "SERIAL-123");
    EXPECT_EQ(c->TipoCertificado, TTipoCertificado::tcA3);
    EXPECT_EQ(c->CSC, "");
    EXPECT_EQ(c->idCSC, "");
    // Three registrations for one emitter leave one row: the second and third were updates.
    EXPECT_EQ(Linhas().size(), 1u);
}

TEST_F(Certificados, CscSemCertificadoNaoGravaNada) {
    auto d = Pedido("", "", "", "CSC");
    Repo()->registrarEnvioCertificadoCSC(*d, tAcao::taEnvioCSC);
    // The full text is compared: a message that is not a database error must reach the client
    // unchanged behind the prefix.
    EXPECT_EQ(d->DadosDoc[0]->erro,
              std::string("Erro ao Registrar Certificado no Banco de Dados.") +
                  "Certificado não localizado para o CNPJ:" + kEmitente);
    EXPECT_TRUE(Linhas().empty());
    TRepositorioCertificadosBD certs(conexoes.get());
    try {
        certs.dadosCertificado("", kEmitente);
        // Reached only if the read did not raise.
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Não existe Certificado informado para este CNPJ");
    }
}

TEST_F(Certificados, LinhasDeInstalacoesAnterioresETipoSemCaixa) {
    // Written around the repository so that password and CSC are stored unencrypted; the read must
    // return such values as they are. The type is in lower case on purpose.
    Direta().Executar(
        "INSERT INTO CERTIFICADO (ID_CERTIFICADO, CNPJ_EMITENTE, DADOS_CERTIFICADO, "
        "TIPO_CERTIFICADO, SENHA, IDCSC, CSC) VALUES (1, :CNPJ, :DADOS, 'a3', 'em-claro', '2', "
        "'csc-claro')",
        Parametros().Texto("CNPJ", kEmitente).Texto("DADOS", TSrvDfeBase64::Code64("SERIAL")));
    TRepositorioCertificadosBD certs(conexoes.get());
    auto c = certs.dadosCertificado("", kEmitente);
    EXPECT_EQ(c->TipoCertificado, TTipoCertificado::tcA3);
    EXPECT_EQ(c->senha, "em-claro");
    EXPECT_EQ(c->CSC, "csc-claro");
    Direta().Executar("UPDATE CERTIFICADO SET TIPO_CERTIFICADO = 'A4'");
    try {
        certs.dadosCertificado("", kEmitente);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Tipo de Certificado Desconhecido");
    }
}

TEST_F(Certificados, NaNuvemCadaSoftwareHouseTemOSeu) {
    // Set before the first request, because the mode is consulted each time a condition or an
    // INSERT is built.
    Modo(TTipoTovrin::ttvServerTestes);
    auto repo = Repo();
    auto a = Pedido("99888777000166", "PFX-A", "senha-a", "CSC-A");
    auto b = Pedido("55444333000122", "PFX-B", "senha-b", "CSC-B");
    repo->registrarEnvioCertificadoCSC(*a, tAcao::taEnvioCertificado);
    repo->registrarEnvioCertificadoCSC(*b, tAcao::taEnvioCertificado);
    // With the emitter alone as key, the second request would have updated the first row.
    ASSERT_EQ(Linhas().size(), 2u);
    TRepositorioCertificadosBD certs(conexoes.get());
    EXPECT_EQ(certs.dadosCertificado("99888777000166", kEmitente)->senha, "senha-a");
    EXPECT_EQ(certs.dadosCertificado("55444333000122", kEmitente)->certificado, "PFX-B");
    // An unknown software house gets no row, not that of another house with the same emitter.
    EXPECT_THROW(certs.dadosCertificado("11111111000191", kEmitente), std::runtime_error);
    // The password is right for house A but is asked of house B.
    EXPECT_FALSE(certs.ChecaSenhaCert("55444333000122", kEmitente, "senha-a"));

    // A's CSC request touches only A's row.
    auto csc = Pedido("99888777000166", "", "", "CSC-A2");
    repo->registrarEnvioCertificadoCSC(*csc, tAcao::taEnvioCSC);
    EXPECT_EQ(certs.dadosCertificado("99888777000166", kEmitente)->CSC, "CSC-A2");
    EXPECT_EQ(certs.dadosCertificado("55444333000122", kEmitente)->CSC, "CSC-B");
}

}  // namespace
}  // namespace service

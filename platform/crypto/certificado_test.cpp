/*
 * Exercises Certificado with certificates from the test PKI: opening, reading, signing, verifying,
 * refusing bad input and finding the holder's document. The first test runs the openssl program to
 * make a container with old ciphers, so it needs /usr/bin/openssl and an available legacy
 * provider. The second changes the expiry of a copied certificate to check how times are read.
 */
#include "platform/crypto/certificado.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <fstream>
#include <iterator>

#include "tests/support/pki_teste.h"
#include "tests/support/processo.h"

namespace platform::crypto {
namespace {

using testes::PkiTeste;

std::string ler(const std::string& arq) {
    std::ifstream f(arq, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

TEST(Certificado, Pkcs12ComCifrasAntigasAbreComProvedorLegado) {
    const auto& pki = PkiTeste::Instancia();
    // RC2-40 and 3DES, as older A1 files come; OpenSSL 3 keeps them in its legacy provider.
    const std::string arq = testes::PastaTemporaria() + "/antigo.pfx";
    testes::ProcessoFilho p("/usr/bin/openssl",
                            {"pkcs12", "-export", "-legacy", "-in", pki.a1.arquivoCertPem, "-inkey",
                             pki.a1.arquivoChavePem, "-passout", "pass:velha", "-out", arq},
                            {});
    // The child has to end well before its output file is read.
    ASSERT_EQ(p.AguardarFim(std::chrono::seconds(30)), 0) << p.Saida();
    const Certificado c = Certificado::DePkcs12(ler(arq), "velha");
    EXPECT_TRUE(c.TemChavePrivada());
    EXPECT_EQ(c.Origem(), OrigemChave::Memoria);
    EXPECT_EQ(c.NumeroSerie(), pki.a1.numeroSerie);
    EXPECT_EQ(c.DocumentoIcpBrasil(), "11222333000181");
    EXPECT_EQ(c.SubjectName(), "CN=EMPRESA TESTE LTDA:11222333000181,O=ICP-Brasil,C=BR");
    EXPECT_EQ(c.IssuerName(), "CN=AC Tovrin Teste,O=ICP-Brasil,C=BR");
    const std::string assinatura = c.Assinar(EVP_sha256(), "dados");
    EXPECT_TRUE(c.Verificar(EVP_sha256(), "dados", assinatura));

    try {
        Certificado::DePkcs12(ler(arq), "errada");
        FAIL();
    } catch (const ErroPkcs12Invalido& e) {
        // The password is checked through the container's MAC, so a wrong one shows up as this
        // failure.
        EXPECT_NE(e.Detalhe().find("mac verify failure"), std::string::npos) << e.Detalhe();
    }
    // These bytes fail while being decoded, before the password plays a part.
    EXPECT_THROW(Certificado::DePkcs12("nada disso", ""), ErroPkcs12Invalido);
    EXPECT_THROW(Certificado::DeDer("nada disso"), ErroCripto);
}

TEST(Certificado, DocumentoDoOutroNomeEValidadeEmUtc) {
    const auto& pki = PkiTeste::Instancia();
    // Only the CPF: birth date first, then the eleven digits.
    EXPECT_EQ(Certificado::DePkcs12(pki.cpf.pfx, pki.cpf.senha).DocumentoIcpBrasil(),
              "12345678909");
    EXPECT_EQ(Certificado::DePkcs12(pki.cpf.pfx, pki.cpf.senha).OutroNome("2.16.76.1.3.3"), "");

    // A UTC time of two-digit year 25 is 2025.
    Certificado c = Certificado::DePkcs12(pki.a1.pfx, pki.a1.senha);
    // The expiry is changed on a duplicate, leaving c's certificate alone. DeObjetos takes its own
    // reference, so copia still frees its own.
    std::shared_ptr<X509> copia(X509_dup(c.X509Lib()), X509_free);
    ASSERT_EQ(ASN1_TIME_set_string(X509_getm_notAfter(copia.get()), "251231235959Z"), 1);
    const Certificado d = Certificado::DeObjetos(copia.get(), nullptr, OrigemChave::Nenhuma);
    // One second before 2026 begins in UTC; a reading in local time would miss it by the zone's
    // offset.
    EXPECT_EQ(std::chrono::system_clock::to_time_t(d.FimValidade()), 1767225599);
    EXPECT_FALSE(d.TemChavePrivada());
    // Equal thumbprints show that the DER survives encoding and decoding.
    EXPECT_EQ(Certificado::DeDer(d.Der()).Thumbprint(), d.Thumbprint());
}

}  // namespace
}  // namespace platform::crypto

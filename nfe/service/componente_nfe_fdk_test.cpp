// The service's NF-e road over the real component, against the test authority
// over mutual TLS: signed, sent, authorised, stored as nfeProc that xmlsec1
// verifies; a duplicate resolved by the situation query.
#include "nfe/service/componente_nfe_fdk.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "nfe/service/nfe_transmissor.h"
#include "platform/util/base64.h"
#include "service/core/dm_gerencia_filas.h"
#include "service/core/svc_dfe_util.h"
#include "service/repositories/emissor_teste.h"
#include "service/requests/pacote_certificado.h"
#include "tests/support/autoridade_teste.h"
#include "tests/support/pki_teste.h"
#include "tests/support/processo.h"

namespace nfe {
namespace {

// Reads a whole file without changing its bytes. A file that cannot be opened gives an empty text,
// not an error.
std::string Ler(const std::string& arq) {
    std::ifstream f(arq, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Returns "OK" when the signature holds and otherwise the tool's output, so that a failed
// EXPECT_EQ shows the reason. The --id-attr option declares Id on infNFe as an identifier; without
// it xmlsec1 could not resolve the signature's reference to that element.
std::string Xmlsec(const std::string& xml, const std::string& ca) {
    const std::string arquivo = testes::PastaTemporaria() + "/doc.xml";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // child process opens it.
    std::ofstream(arquivo, std::ios::binary) << xml;
    testes::ProcessoFilho p("/usr/bin/xmlsec1",
                            {"--verify", "--trusted-pem", ca, "--id-attr:Id", "infNFe", arquivo},
                            {});
    return p.AguardarFim(std::chrono::seconds(30)) == 0 ? "OK" : p.Saida();
}

// Text for failure messages only: the code and reason of a refusal, or a fixed phrase for any
// other outcome, including a null result.
std::string Motivo(const std::unique_ptr<service::TRespostaTransmissao>& r) {
    auto* n = dynamic_cast<TRANfeAutorizacaoNegada*>(r.get());
    return n ? n->codErro + " " + n->motivo : "outro resultado";
}

// Sets up everything a document passes through: data module, test authority, service table,
// certificate, repository and transmitter. Tests adjust doc and cert, and only then build a
// component from them.
class EstradaNFe : public ::testing::Test {
  protected:
    void SetUp() override {
        pasta = testes::PastaTemporaria();
        // Set before the data module is created, so that the module already starts with this
        // test's folder.
        setenv("TOVRIN_HOME", pasta.c_str(), 1);
        service::CriarDataModule();
        service::ConfiguraTipoTovrin(service::TTipoTovrin::ttvServer);
        autoridade.Iniciar();
        const std::string ini = pasta + "FdkNFeServicos.ini";
        std::ofstream(ini, std::ios::binary) << autoridade.TabelaServicos();
        // This variable and the next are read each time a component is configured, so they must be
        // in place before Componente() is called. They send the requests to the test authority and
        // name the CA for its server certificate.
        setenv("TOVRIN_INI_SERVICOS", ini.c_str(), 1);
        setenv("TOVRIN_ARQUIVO_CA", pki.arquivoCA.c_str(), 1);
        std::string xml = Ler(std::string(TOVRIN_SOURCE_DIR) + "/tests/data/nfe/golden_nfe.xml");
        const auto a = xml.find("<Signature");
        // Removes the old signature so that the service has to sign the document itself. The 12 is
        // the length of "</Signature>", which makes the cut include the closing tag.
        if (a != std::string::npos) xml.erase(a, xml.find("</Signature>") + 12 - a);
        doc.cnpj = "11222333000181";
        doc.tipo = service::TTipoDocumentoFiscal::tdfNfe;
        doc.versao = service::TVersaoDocumentoFiscal::tvd400;
        doc.ambiente = service::TAmbiente::tamProducao;
        doc.autorizador = "SP";
        doc.TipoEmissao = service::TTipoEmissao::tteNORMAL;
        doc.Acao = service::tAcao::taEnvio;
        doc.xmlReq = std::make_shared<platform::xml::Documento>(platform::xml::Documento::Ler(xml));
        // For an A1 certificate this field holds the bytes of the package; the A3 test puts a
        // serial number in the same place.
        cert.certificado = pki.a1.pfx;
        cert.senha = pki.a1.senha;
        // The transmitter keeps a plain pointer to the fixture's repository, which notes what was
        // stored and lets the tests check it.
        t.FRepoNotas = &repo;
        // Hands out a repository whose lookup does nothing, so no test depends on stored
        // parameters.
        t.NovoRepoParametros = [] { return std::make_unique<Parametros>(); };
    }
    void TearDown() override {
        unsetenv("TOVRIN_INI_SERVICOS");
        unsetenv("TOVRIN_ARQUIVO_CA");
        service::ConfiguraTipoTovrin(service::TTipoTovrin::ttvDesconhecido);
        // The module is released before its folder is deleted, and TOVRIN_HOME is unset last.
        service::LiberarDataModule();
        std::filesystem::remove_all(pasta);
        unsetenv("TOVRIN_HOME");
    }
    // Builds a new component from the current doc and cert; changes made to them afterwards do not
    // reach a component already built. Only the schema folder is replaced, by the one in the
    // source tree, which is also the one given to the test authority.
    std::unique_ptr<IComponenteNFeServico> Componente() {
        auto c = MontaConfigComponenteNFe(doc, pasta + "notas/", pasta + "log/", cert);
        c.PathSchemas = std::string(TOVRIN_SOURCE_DIR) + "/schemas/nfe/PL_010b_NT2025_002_v1.30";
        return NovoComponenteNFeFdk(c);
    }
    struct Parametros : service::TRepositorioParametros {
        void BuscaDadosParametro(const std::string&, const std::string&,
                                 service::TTipoDocumentoFiscal, const std::string&,
                                 const std::string&) override {}
    };

    const testes::PkiTeste& pki = testes::PkiTeste::Instancia();
    testes::AutoridadeTeste autoridade{
        testes::CredenciaisDaPkiTeste(),
        std::string(TOVRIN_SOURCE_DIR) + "/schemas/nfe/PL_010b_NT2025_002_v1.30/"};
    std::string pasta;
    service::TDocumentoFiscalXML doc;
    service::TDadosCertificadoDfe cert;
    teste::RepoNotasFalso repo;
    TNfeTransmissor t;
};

// The stored document is checked from outside as well: xmlsec1 must accept its signature, which
// would break if wrapping the note into nfeProc altered the signed part.
TEST_F(EstradaNFe, AutorizadaEGuardadaComoNfeProc) {
    auto comp = Componente();
    ASSERT_EQ(comp->QuantidadeNotas(), 1);
    auto r = t.autorizar(doc, comp.get(), nullptr, true);
    auto* a = dynamic_cast<TRANfeAutorizacaoAutorizado*>(r.get());
    ASSERT_NE(a, nullptr) << (dynamic_cast<TRANfeAutorizacaoNegada*>(r.get())
                                  ? dynamic_cast<TRANfeAutorizacaoNegada*>(r.get())->motivo
                                  : "?");
    EXPECT_FALSE(a->protocolo.empty());
    EXPECT_EQ(a->chaveacesso.size(), 44u);
    EXPECT_EQ(doc.SituacaoSEFAZ, service::TSituacaoSefaz::tssAutorizado);
    ASSERT_NE(a->xmlAutorizado.find("<nfeProc"), std::string::npos);
    EXPECT_EQ(Xmlsec(a->xmlAutorizado, pki.arquivoCA), "OK");
    // Exactly one entry: the document was stored once, and as authorised.
    EXPECT_EQ(repo.gerados, std::vector<std::string>{"autorizado"});

    // Sent again (a restart after a crash): the authority answers 204 and the
    // situation query finds this very document authorised.
    auto outro = Componente();
    r = t.autorizar(doc, outro.get(), nullptr, true);
    auto* b = dynamic_cast<TRANfeAutorizacaoAutorizado*>(r.get());
    ASSERT_NE(b, nullptr) << (dynamic_cast<TRANfeAutorizacaoNegada*>(r.get())
                                  ? dynamic_cast<TRANfeAutorizacaoNegada*>(r.get())->codErro +
                                        dynamic_cast<TRANfeAutorizacaoNegada*>(r.get())->motivo
                                  : "?");
    // The same protocol shows that the earlier authorisation was found and that no new one was
    // granted.
    EXPECT_EQ(b->protocolo, a->protocolo);
}

TEST_F(EstradaNFe, CartaDeCorrecaoCancelamentoEInutilizacao) {
    auto comp = Componente();
    // The note has to be authorised first, since the correction and the cancellation below are
    // events on an existing document.
    auto r = t.autorizar(doc, comp.get(), nullptr, false);
    auto* a = dynamic_cast<TRANfeAutorizacaoAutorizado*>(r.get());
    ASSERT_NE(a, nullptr);

    doc.Acao = service::tAcao::taCartaCorrecao;
    doc.SeqEvento = "1";
    doc.Correcao = "Corrige o endereço de entrega do destinatário";
    r = t.CartadeCorrecao(doc, comp.get(), nullptr);
    auto* cce = dynamic_cast<TRANfeAutorizacaoCartaCorrecao*>(r.get());
    ASSERT_NE(cce, nullptr) << Motivo(r);
    EXPECT_NE(cce->xmlCartaCorrecao.find("procEventoNFe"), std::string::npos);
    // An event's id is "ID", the event type and then the access key: "ID" + "110110" + "35", where
    // 35 is the state code of São Paulo at the start of the key.
    EXPECT_EQ(cce->cce_id.substr(0, 10), "ID11011035");

    doc.Acao = service::tAcao::taCancelamento;
    doc.motivo_cancelamento = "Pedido cancelado pelo cliente";
    r = t.Cancelar(doc, comp.get(), nullptr);
    auto* can = dynamic_cast<TRANfeAutorizacaoCancelado*>(r.get());
    ASSERT_NE(can, nullptr) << Motivo(r);
    EXPECT_EQ(doc.SituacaoSEFAZ, service::TSituacaoSefaz::tssCancelado);

    // Voiding concerns a range of unused numbers, here 10 to 12 of series 1, and not the note
    // handled above.
    doc.Acao = service::tAcao::taInutilizacao;
    doc.anoInutilizacao = "2026";
    doc.Serie = "1";
    doc.nDocIni = "10";
    doc.nDocFim = "12";
    doc.Justificativa_Inutilizacao = "Numeração pulada pelo sistema";
    r = t.Inutilizar(doc, comp.get());
    auto* inu = dynamic_cast<TRANfeAutorizacaoInutilizada*>(r.get());
    ASSERT_NE(inu, nullptr) << Motivo(r);
    EXPECT_NE(inu->xmlInutilizacao.find("ProcInutNFe"), std::string::npos);
    // Checked at the end so that it covers all the requests of this test, even those whose answers
    // looked right.
    EXPECT_EQ(autoridade.Falhas(), std::vector<std::string>{});
}

TEST_F(EstradaNFe, RejeicaoEDenegacaoSincronas) {
    // The answer is programmed before the document is sent. The code and text must then reach the
    // caller unchanged.
    autoridade.Programar(
        "NFeAutorizacao4",
        testes::Resultado::Rejeicao(
            539, "Rejeição: Duplicidade de NF-e, com diferença na Chave de Acesso"));
    auto comp = Componente();
    auto r = t.autorizar(doc, comp.get(), nullptr, true);
    auto* n = dynamic_cast<TRANfeAutorizacaoNegada*>(r.get());
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->codErro, "539");
    EXPECT_EQ(n->motivo, "Rejeição: Duplicidade de NF-e, com diferença na Chave de Acesso");
    // A rejected document is not stored, which is also why the list checked at the end of this
    // test holds only the denial.
    EXPECT_TRUE(repo.gerados.empty());

    // A denial is an outcome with the authority's protocol, stored as such.
    autoridade.Programar("NFeAutorizacao4", testes::Resultado::Denegado(302));
    // The second attempt gets a component of its own, so nothing left from the rejection can
    // colour the result.
    comp = Componente();
    r = t.autorizar(doc, comp.get(), nullptr, true);
    // Status 302 denies the note because of the recipient, so the result is a type of its own and
    // not the general refusal tested above.
    auto* d = dynamic_cast<TRANfeAutorizacaoDenegadaDest*>(r.get());
    ASSERT_NE(d, nullptr) << Motivo(r);
    EXPECT_FALSE(d->XmlDenegado.empty());
    EXPECT_EQ(doc.SituacaoSEFAZ, service::TSituacaoSefaz::tssDenegadoDest);
    EXPECT_EQ(repo.gerados, std::vector<std::string>{"denegado-dest"});
}

TEST_F(EstradaNFe, NFCeAutorizadaComQRCode) {
    std::string xml = Ler(std::string(TOVRIN_SOURCE_DIR) + "/tests/data/nfe/golden_nfce.xml");
    const auto a = xml.find("<Signature");
    if (a != std::string::npos) xml.erase(a, xml.find("</Signature>") + 12 - a);
    // The type has to change along with the XML: the configuration passes the CSC on only when the
    // model is NFC-e.
    doc.tipo = service::TTipoDocumentoFiscal::tdfNfce;
    doc.xmlReq = std::make_shared<platform::xml::Documento>(platform::xml::Documento::Ler(xml));
    cert.idCSC = "1";
    cert.CSC = "0123456789ABCDEF0123456789ABCDEF";
    auto comp = Componente();
    auto r = t.autorizar(doc, comp.get(), nullptr, true);
    auto* ok = dynamic_cast<TRANfeAutorizacaoAutorizado*>(r.get());
    ASSERT_NE(ok, nullptr) << Motivo(r);
    // The QR code is added by the service before signing, so the signature check below covers a
    // document that already carries it.
    EXPECT_NE(ok->xmlAutorizado.find("<qrCode>"), std::string::npos);
    EXPECT_EQ(Xmlsec(ok->xmlAutorizado, pki.arquivoCA), "OK");
}

TEST_F(EstradaNFe, StatusDoAutorizador) {
    auto comp = Componente();
    auto s = t.ConsultaStatusAutorizador(doc, comp.get());
    EXPECT_NE(dynamic_cast<service::TRSOnline*>(s.get()), nullptr) << s->Motivo;
    // 107 is the authority's status for a service in operation.
    EXPECT_EQ(s->CodStatus, 107);
}

// An A3 emitter signs on its token and transmits with the provider's
// package: the authority sees the package's certificate, not the token's.
TEST_F(EstradaNFe, EmissorA3TransmiteComOCertificadoDoPacote) {
    setenv("TOVRIN_MODULO_PKCS11", pki.token.modulo.c_str(), 1);
    setenv("TOVRIN_SENHA_PACOTE_CERT", "senha-do-pacote", 1);
    // Writes the package the service will look for: a JSON record with the certificate in Base64,
    // its expiry date and its password, encrypted as a whole.
    std::ofstream(service::CaminhoPacoteCertificado(), std::ios::binary)
        << service::encriptar("{\"cert\":\"" + platform::Base64(pki.a1.pfx) +
                              "\",\"val\":\"2099-12-31\",\"senha\":\"" + pki.a1.senha + "\"}");
    doc.TipoCertificado = service::TTipoCertificado::tcA3;
    // With a serial number in place of package bytes, the component is set up for the token, and
    // the password field carries the token's PIN.
    cert.certificado = pki.token.cert.numeroSerie;
    cert.senha = pki.token.pin;
    auto comp = Componente();
    auto r = t.autorizar(doc, comp.get(), nullptr, true);
    // Unset before the first fatal assertion, since a failure there would leave the test early and
    // pass both variables on to the next one.
    unsetenv("TOVRIN_SENHA_PACOTE_CERT");
    unsetenv("TOVRIN_MODULO_PKCS11");
    auto* a = dynamic_cast<TRANfeAutorizacaoAutorizado*>(r.get());
    // The check after this one searches the XML for 40 characters of the token's certificate. It
    // skips 28 characters of the PEM text, the 27 of the BEGIN line and its line break, to reach
    // the Base64 that the signature also carries.
    ASSERT_NE(a, nullptr) << Motivo(r);
    // Signed on the token before the package was loaded.
    EXPECT_NE(a->xmlAutorizado.find(pki.token.cert.certPem.substr(28, 40)), std::string::npos);
    const auto recebidas = autoridade.Recebidas();
    // Without a single request the loop below would pass while checking nothing.
    ASSERT_FALSE(recebidas.empty());
    for (const auto& q : recebidas)
        EXPECT_EQ(q.certificadoCliente, pki.a1.numeroSerie) << q.servico;
    // Makes the loop meaningful: if both certificates had the same number, it could not tell which
    // one was presented.
    EXPECT_NE(pki.a1.numeroSerie, pki.token.cert.numeroSerie);
}

}  // namespace
}  // namespace nfe

// The MDF-e transmitter against the fake authority over mutual TLS: every
// outcome is what the authority's ledger holds, and a lost or refused
// answer never becomes a wrong one.
#include "mdfe/service/mdfe_emissor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include "dfe/fuso_horario.h"
#include "mdfe/issuing/mdfe_teste.h"
#include "mdfe/model/mdfe_teste.h"
#include "mdfe/service/mdfe_validador.h"
#include "platform/util/base64.h"
#include "platform/util/data_hora.h"
#include "platform/util/relogio_virtual_teste.h"
#include "service/core/dm_gerencia_filas.h"
#include "service/decoding/decodificador_requisicao.h"
#include "service/repositories/emissor_teste.h"
#include "service/requests/pacote_certificado.h"
#include "tests/support/autoridade_teste.h"

namespace mdfe {
namespace {

using R = testes::Resultado;
using service::tAcao;

// A parameter repository whose lookup does nothing, so the transmitter runs here as for an emitter
// that has no parameters stored.
class ParametrosVazios : public service::TRepositorioParametros {
  public:
    void BuscaDadosParametro(const std::string&, const std::string&, service::TTipoDocumentoFiscal,
                             const std::string&, const std::string&) override {}
};

// Gives null when the answer is of another kind, which is how the tests tell an authorisation from
// a refusal or a delay. The pointer borrows from r and is good only while r lives.
template <class T>
const T* Como(const std::unique_ptr<TRespostaTransmissao>& r) {
    return dynamic_cast<const T*>(r.get());
}

// A document that was not set reads as an empty text, so the tests can search it without checking
// for null.
std::string Texto(const service::XmlDocumento& d) {
    return d ? d->Xml() : "";
}

// Holds the fake authority, a fake notes repository, one transmitter and one record. Tests that
// loop over several cases make a record of their own for each turn, so that protocols and
// situations do not carry over.
struct EmissorMDFe : ::testing::Test {
    testes::AutoridadeTeste autoridade{
        testes::CredenciaisDaPkiTeste(),
        std::string(TOVRIN_SOURCE_DIR) + "/schemas/nfe/PL_010b_NT2025_002_v1.30"};
    std::string pasta = testes::PastaTemporaria() + "/";
    nfe::teste::RepoNotasFalso notas;
    TMDFeTransmissor t;
    TDocumentoFiscalXML doc;

    // The clock is installed for the whole process in SetUp and removed in TearDown; left in
    // place, it would also govern the tests that run afterwards.
    std::shared_ptr<platform::teste::RelogioVirtual> relogio =
        std::make_shared<platform::teste::RelogioVirtual>();

    void SetUp() override {
        service::CriarDataModule();
        platform::DefinirRelogio(relogio);
        autoridade.Iniciar();
        t.FRepoNotas = &notas;
        t.NovoRepoParametros = [] { return std::make_unique<ParametrosVazios>(); };
        Preparar(doc);
    }
    // Static and given the record, so that the records made inside the tests start out like the
    // fixture's. The CNPJ is that of the A1 certificate in the test PKI.
    static void Preparar(TDocumentoFiscalXML& d) {
        d.cnpj = testes::PkiTeste::Instancia().a1.cnpj;
        d.tipo = service::TTipoDocumentoFiscal::tdfMDFe;
        d.TipoEmissao = service::TTipoEmissao::tteNORMAL;
        d.SeqEvento = "1";
    }
    void TearDown() override { platform::DefinirRelogio(nullptr); }
    // Each call gives a new component that points at this fixture's authority, set to a single
    // attempt.
    std::unique_ptr<TFdkMDFe> Componente() {
        auto c = std::make_unique<TFdkMDFe>();
        teste::Configurar(*c, pasta, autoridade.TabelaServicos("FdkMDFeServicos"));
        c->Configuracoes().WebServices().SetTentativas(1);
        return c;
    }
    // An authorised manifest, as the service stores it after the send.
    // The published manifest under its own number, so each case has its own key.
    static TManifesto& Manifesto(TFdkMDFe& c, int numero) {
        TManifesto& m = teste::CarregarManifesto(c);
        if (numero) {
            // The number is part of the access key, so the XML has to be generated again after the
            // change. Zero keeps the published number and its key.
            m.MDFe.Ide.nMDF = numero;
            m.GerarXML();
        }
        return m;
    }
    // The send fills in the record's key, protocol and processed manifest, and the returned
    // component still holds the manifest, so an event can follow with the same pair.
    std::unique_ptr<TFdkMDFe> Autorizado(TDocumentoFiscalXML& d, int numero = 0) {
        auto c = Componente();
        Manifesto(*c, numero);
        d.Acao = tAcao::taEnvio;
        auto r = t.autorizar(d, c.get(), nullptr, true);
        // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
        // function that returns one.
        EXPECT_NE(Como<TRAMDFeAutorizacaoAutorizado>(r), nullptr);
        return c;
    }
    // Counts the sends in everything the authority has received, so a test that loops compares two
    // readings instead of expecting a fixed total.
    int Envios() const {
        int n = 0;
        for (const auto& r : autoridade.Recebidas()) n += r.servico == "MDFeRecepcaoSinc";
        return n;
    }
};

TEST_F(EmissorMDFe, AutorizadoGuardaOManifestoProcessado) {
    auto c = Componente();
    teste::CarregarManifesto(*c);
    doc.Acao = tAcao::taEnvio;
    auto r = t.autorizar(doc, c.get(), nullptr, true);
    const auto* a = Como<TRAMDFeAutorizacaoAutorizado>(r);
    ASSERT_NE(a, nullptr);
    // The ledger is the reference: the protocols in the answer and in the record are compared with
    // what the authority wrote down, not with each other.
    const auto livro = autoridade.Livro(a->chaveacesso);
    EXPECT_EQ(livro.cStat, 100);
    EXPECT_EQ(a->protocolo, livro.nProt);
    EXPECT_EQ(doc.protocolo_autorizacao, livro.nProt);
    EXPECT_EQ(doc.SituacaoSEFAZ, service::TSituacaoSefaz::tssAutorizado);
    // An empty text means that the schema found no errors.
    EXPECT_EQ(teste::ErrosSchema(Texto(doc.xmlAutorizado), "procMDFe_v3.00.xsd"), "");
    EXPECT_EQ(notas.gerados, std::vector<std::string>{"autorizado"});
}

// An A3 emitter's manifest goes out with the provider's package: the
// authority sees the package's certificate, not the token's.
TEST_F(EmissorMDFe, A3TransmiteComOCertificadoDoPacote) {
    const auto& pki = testes::PkiTeste::Instancia();
    setenv("TOVRIN_HOME", pasta.c_str(), 1);
    setenv("TOVRIN_SENHA_PACOTE_CERT", "senha-do-pacote", 1);
    // The stream is a temporary, closed at the end of this statement, so the whole package is on
    // disk before the send reads it.
    std::ofstream(service::CaminhoPacoteCertificado(), std::ios::binary)
        << service::encriptar("{\"cert\":\"" + platform::Base64(pki.a1.pfx) +
                              "\",\"val\":\"2099-12-31\",\"senha\":\"" + pki.a1.senha + "\"}");
    auto c = Componente();
    // As the emitter's builder leaves it for a token: no PFX, a serial number.
    c->Configuracoes().Geral().SetSSLLib(dfe::TSSLLib::libWinCrypt);
    // The token is fully configured with its module, serial number and PIN. A connection made with
    // it would therefore show up below as a different certificate.
    c->SSL().ModuloPKCS11 = pki.token.modulo;
    c->Configuracoes().Certificados().SetDadosPFX("");
    c->Configuracoes().Certificados().SetNumeroSerie(pki.token.cert.numeroSerie);
    c->Configuracoes().Certificados().SetSenha(pki.token.pin);
    teste::CarregarManifesto(*c);
    doc.TipoCertificado = service::TTipoCertificado::tcA3;
    doc.Acao = tAcao::taEnvio;
    auto r = t.autorizar(doc, c.get(), nullptr, true);
    // The variables are removed before the first ASSERT, which leaves the test when it fails and
    // would otherwise hand them on to the tests that follow.
    unsetenv("TOVRIN_SENHA_PACOTE_CERT");
    unsetenv("TOVRIN_HOME");
    ASSERT_NE(Como<TRAMDFeAutorizacaoAutorizado>(r), nullptr);
    ASSERT_EQ(Envios(), 1);
    // Covers each request received, so a query made along the way has to carry the package's
    // certificate as well.
    for (const auto& q : autoridade.Recebidas())
        EXPECT_EQ(q.certificadoCliente, pki.a1.numeroSerie) << q.servico;
}

// An answer lost after the authority decided: the query settles it, with the
// ledger's one protocol, and nothing is sent twice.
TEST_F(EmissorMDFe, RespostasPerdidasSaoDecididasPeloLivro) {
    for (const R& perda :
         {R::RespostaPerdida(), R::ConexaoInterrompida(), R::ErroHttp(500), R::EmProcessamento()}) {
        // Drops what the previous turn scripted and did not use, so that it cannot answer this
        // one.
        autoridade.LimparProgramacao();
        TMDFeTransmissor tr;
        tr.FRepoNotas = &notas;
        tr.NovoRepoParametros = [] { return std::make_unique<ParametrosVazios>(); };
        TDocumentoFiscalXML d;
        Preparar(d);
        d.Acao = tAcao::taEnvio;
        auto c = Componente();
        // The kind of loss is added to 500, which gives each turn its own number, its own key and
        // so its own page in the ledger.
        Manifesto(*c, 500 + static_cast<int>(perda.tipo));
        const int antes = Envios();
        autoridade.Programar("MDFeRecepcaoSinc", perda);
        auto r = tr.autorizar(d, c.get(), nullptr, true);
        const auto* a = Como<TRAMDFeAutorizacaoAutorizado>(r);
        // These two casts serve the failure message: they show the code and reason when the result
        // is a refusal or a delay.
        const auto* x = dynamic_cast<const service::TRTAutorizacaoNegada*>(r.get());
        const auto* y = dynamic_cast<const service::TRTAutorizacaoAtrasoSefaz*>(r.get());
        ASSERT_NE(a, nullptr) << static_cast<int>(perda.tipo) << (x ? x->codErro + x->motivo : "")
                              << (y ? y->codErro + y->motivo : "");
        const auto livro = autoridade.Livro(a->chaveacesso);
        EXPECT_EQ(a->protocolo, livro.nProt);
        // One authorisation in the ledger and one send on the wire together show that the query
        // settled the case without a second post.
        EXPECT_EQ(livro.autorizacoes, 1);
        EXPECT_EQ(Envios() - antes, 1);
        EXPECT_NE(Texto(d.xmlAutorizado).find("<mdfeProc"), std::string::npos);
    }
}

// The authority never got it, and the query cannot tell: a delay, never a rejection.
TEST_F(EmissorMDFe, EnvioIndecisoEhUmAtraso) {
    auto c = Componente();
    teste::CarregarManifesto(*c);
    doc.Acao = tAcao::taEnvio;
    // The send loses its answer, and so do the four queries scripted next. A query that got
    // through would settle the case, and the result would no longer be a delay.
    autoridade.Programar("MDFeRecepcaoSinc", R::RespostaPerdida());
    autoridade.Programar("MDFeConsulta", R::RespostaPerdida());
    autoridade.Programar("MDFeConsulta", R::RespostaPerdida());
    autoridade.Programar("MDFeConsulta", R::RespostaPerdida());
    autoridade.Programar("MDFeConsulta", R::RespostaPerdida());
    auto r = t.autorizar(doc, c.get(), nullptr, true);
    EXPECT_NE(Como<TRAMDFeAutorizacaoAtrasada>(r), nullptr);
    // The situation still has its default value: an undecided send must not mark the record either
    // way.
    EXPECT_EQ(doc.SituacaoSEFAZ, service::TSituacaoSefaz{});
}

TEST_F(EmissorMDFe, RejeicaoGuardaOCodigoEARespostaDaAutoridade) {
    auto c = Componente();
    teste::CarregarManifesto(*c);
    doc.Acao = tAcao::taEnvio;
    // Scripted for the key and not for a service, so the refusal meets this manifest whichever
    // request carries it.
    autoridade.ProgramarChave(c->Manifestos().Items(0).NumID(),
                              R::Rejeicao(611, "Rejeição: Existe MDF-e não encerrado"));
    auto r = t.autorizar(doc, c.get(), nullptr, true);
    const auto* n = Como<TRAMDFeAutorizacaoNegada>(r);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->codErro, "611");
    EXPECT_EQ(n->motivo, "Rejeição: Existe MDF-e não encerrado");
    // The authority's answer is kept with the refusal, so its code can be found there too and not
    // just in codErro.
    EXPECT_NE(n->xmlErro.find("611"), std::string::npos);
}

// A duplicate whose protocol digest is not our signature's is another
// manifest: never taken as ours.
TEST_F(EmissorMDFe, DuplicidadeComOutroDigestNaoEhNossa) {
    // The first manifest has to be in the ledger already, since the second is refused as its
    // duplicate.
    auto primeiro = Autorizado(doc);
    auto c = Componente();
    auto& m = teste::CarregarManifesto(*c);
    m.MDFe.infAdic.infCpl = "OUTRO CONTEUDO";  // same key, other signature
    // The text was changed in the model, so the XML is generated again. The additional information
    // is not part of the key, which is why the authority sees the same key with another digest.
    m.GerarXML();
    TDocumentoFiscalXML d;
    Preparar(d);
    d.Acao = tAcao::taEnvio;
    auto r = t.autorizar(d, c.get(), nullptr, true);
    const auto* n = Como<TRAMDFeAutorizacaoNegada>(r);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->codErro, "204");
    // The authority's own refusal, not the query's text about the other manifest.
    EXPECT_EQ(n->motivo.find("Autorizado"), std::string::npos) << n->motivo;
    // The second attempt left no trace in the ledger: the key still has its one authorisation.
    EXPECT_EQ(autoridade.Livro(m.NumID()).autorizacoes, 1);
}

TEST_F(EmissorMDFe, CancelamentoComEComercialESuaRespostaPerdida) {
    // Runs once with the answer delivered and once with it lost after the authority registered the
    // event. The expectations are the same, because the query has to lead to the same
    // cancellation.
    for (bool perder : {false, true}) {
        autoridade.LimparProgramacao();
        TDocumentoFiscalXML d;
        Preparar(d);
        auto c = Autorizado(d, perder ? 601 : 602);
        d.Acao = tAcao::taCancelamento;
        // The ampersand checks both sides: the event's XML must carry it as &amp;, while the
        // record keeps the text as typed.
        d.motivo_cancelamento = "Carga devolvida & refeita";
        if (perder) autoridade.Programar("MDFeRecepcaoEvento", R::RespostaPerdida());
        auto r = t.Cancelar(d, c.get(), nullptr);
        const auto* k = Como<TRAMDFeAutorizacaoCancelado>(r);
        ASSERT_NE(k, nullptr) << perder;
        const std::string chave = c->Manifestos().Items(0).NumID();
        EXPECT_TRUE(autoridade.Livro(chave).cancelado);
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the text begins with the processed event.
        EXPECT_EQ(k->xmlCancelamento.rfind("<procEventoMDFe", 0), 0u);
        EXPECT_NE(k->xmlCancelamento.find("<xJust>Carga devolvida &amp; refeita</xJust>"),
                  std::string::npos);
        EXPECT_EQ(teste::ErrosSchema(k->xmlCancelamento, "procEventoMDFe_v3.00.xsd"), "");
        EXPECT_EQ(d.motivo_cancelamento, "Carga devolvida & refeita");
        EXPECT_EQ(d.SituacaoSEFAZ, service::TSituacaoSefaz::tssCancelado);
    }
}

TEST_F(EmissorMDFe, CancelamentoRecusadoLevaOCodigoDaAutoridade) {
    TDocumentoFiscalXML& d = doc;
    auto c = Autorizado(d);
    d.Acao = tAcao::taCancelamento;
    d.motivo_cancelamento = "Carga devolvida ao remetente";
    // Changed after the authorisation, so the manifest exists at the authority and the wrong
    // protocol is the reason for the refusal.
    d.protocolo_autorizacao = "999999999999999";  // not the one the authority issued
    auto r = t.Cancelar(d, c.get(), nullptr);
    const auto* n = Como<TRAMDFeAutorizacaoNegada>(r);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->codErro, "222");
    EXPECT_EQ(n->motivo, "Rejeição: Protocolo de Autorização de Uso difere do cadastrado");
    // The refusal must leave the reason in the record unchanged.
    EXPECT_EQ(d.motivo_cancelamento, "Carga devolvida ao remetente");
}

TEST_F(EmissorMDFe, EncerramentoMantemOProtocoloDeAutorizacao) {
    for (bool perder : {false, true}) {
        autoridade.LimparProgramacao();
        TDocumentoFiscalXML d;
        Preparar(d);
        auto c = Autorizado(d, perder ? 701 : 702);
        // Copied before the event is sent, since the closing brings a protocol of its own and the
        // record must still hold this one afterwards.
        const std::string protAut = d.protocolo_autorizacao;
        d.Acao = tAcao::taEncerramento;
        d.cUFEncerramento = 29;
        d.cMunEncerramento = 2927408;
        if (perder) autoridade.Programar("MDFeRecepcaoEvento", R::RespostaPerdida());
        auto r = t.Encerramento(d, c.get(), nullptr);
        const auto* e = Como<TRAMDFeAutorizacaoEncerrado>(r);
        ASSERT_NE(e, nullptr) << perder;
        EXPECT_EQ(d.protocolo_autorizacao, protAut);
        // The closing's protocol travels in the answer and in the stored event, apart from the
        // manifest's.
        EXPECT_NE(e->protocolo, protAut);
        EXPECT_EQ(e->XmlEncerrado.rfind("<procEventoMDFe", 0), 0u);
        EXPECT_NE(Texto(d.xmlEncerrado).find(e->protocolo), std::string::npos);
        EXPECT_NE(Texto(d.xmlAutorizado).find("<mdfeProc"), std::string::npos);
        EXPECT_EQ(d.SituacaoSEFAZ, service::TSituacaoSefaz::tssEncerrado);
    }
}

// The host's zone, for one test; the previous one comes back at the end.
struct FusoDoHospedeiro {
    std::string antes;
    // Tells a TZ that was unset from one that was set but empty, so the destructor restores
    // exactly the earlier state.
    bool tinha;
    explicit FusoDoHospedeiro(const char* tz) : tinha(std::getenv("TZ") != nullptr) {
        if (tinha) antes = std::getenv("TZ");
        setenv("TZ", tz, 1);
        // Makes the C library take up the new zone at once, so that local times computed from here
        // on use it.
        tzset();
    }
    // Runs also when a failed ASSERT leaves the test early, so the zone does not spill into other
    // tests.
    ~FusoDoHospedeiro() {
        if (tinha)
            setenv("TZ", antes.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
};

// A host far from the issuer's state: the event still carries the instant it
// was sent, in the state's clock and offset, and the authority takes it. The
// answers give the authority's times in the host's zone, as the NF-e ones do.
TEST_F(EmissorMDFe, EventosLevamOHorarioDoEstadoQualquerQueSejaOFusoDoHospedeiro) {
    // Tokyo is at +09:00, twelve hours ahead of the -03:00 expected below. Mixing up the two
    // clocks would therefore miss by hours, far beyond the tolerances of 60 and 5 seconds.
    FusoDoHospedeiro fuso("Asia/Tokyo");
    // The test authority stamps its answers with the real clock.
    auto agoraNoHospedeiro = [] {
        return platform::ParaTDateTime(std::chrono::system_clock::now());
    };
    for (const tAcao acao : {tAcao::taEncerramento, tAcao::taCancelamento}) {
        TDocumentoFiscalXML d;
        Preparar(d);
        auto c = Componente();
        Manifesto(*c, acao == tAcao::taEncerramento ? 801 : 802);
        d.Acao = tAcao::taEnvio;
        auto autorizacao = t.autorizar(d, c.get(), nullptr, true);
        const auto* autorizado = Como<TRAMDFeAutorizacaoAutorizado>(autorizacao);
        ASSERT_NE(autorizado, nullptr);
        // A TDateTime counts days, so the difference times 86400 gives seconds: 0.0005 of a day is
        // 43.2 seconds and passes.
        EXPECT_LT(std::abs(autorizado->dhAutorizacao - agoraNoHospedeiro()) * 86400, 60)
            << platform::FormatDateTime("yyyy-mm-dd hh:nn:ss", autorizado->dhAutorizacao);
        d.Acao = acao;
        d.cUFEncerramento = 29;
        d.cMunEncerramento = 2927408;
        d.motivo_cancelamento = "Carga devolvida ao remetente";
        auto r = acao == tAcao::taEncerramento ? t.Encerramento(d, c.get(), nullptr)
                                               : t.Cancelar(d, c.get(), nullptr);
        const std::string xml =
            acao == tAcao::taEncerramento ? Texto(d.xmlEncerrado) : Texto(d.xmlCancelado);
        // An event that was not accepted leaves its document empty, and the searches below would
        // then cut the text at meaningless positions.
        ASSERT_NE(xml, "") << service::AcaoDocFiscalparaString(acao);
        // The 10 skips the length of the opening tag itself.
        const auto a = xml.find("<dhEvento>") + 10;
        const std::string dh = xml.substr(a, xml.find("</dhEvento>") - a);
        // A date and time such as 2026-03-04T10:20:30 takes 19 characters, so the offset starts at
        // index 19.
        EXPECT_EQ(dh.substr(19), "-03:00");
        const auto instante = platform::InstanteDataHoraXml(dh);
        ASSERT_TRUE(instante) << dh;
        // Both sides are instants, so the comparison does not depend on a zone. It uses the
        // fixture's clock, by which the event was stamped.
        EXPECT_LT(std::chrono::abs(*instante - relogio->Agora()), std::chrono::seconds(5)) << dh;
        if (acao == tAcao::taEncerramento) {
            // The closing date must be the day on the state's clock. At 22:00 with -03:00 on the
            // 4th it is already the 5th in Tokyo, so a date taken from the host could be a day
            // ahead.
            EXPECT_NE(xml.find("<dtEnc>" + dh.substr(0, 10) + "</dtEnc>"), std::string::npos);
        }
        const TDateTime registro = acao == tAcao::taEncerramento
                                       ? Como<TRAMDFeAutorizacaoEncerrado>(r)->dhEncerrado
                                       : Como<TRAMDFeAutorizacaoCancelado>(r)->dhCancelamento;
        EXPECT_LT(std::abs(registro - agoraNoHospedeiro()) * 86400, 60)
            << platform::FormatDateTime("yyyy-mm-dd hh:nn:ss", registro);
    }
}

TEST_F(EmissorMDFe, ConsultaDeNaoEncerradosListaOQueAAutoridadeGuarda) {
    TDocumentoFiscalXML& d = doc;
    auto c = Autorizado(d);
    d.Acao = tAcao::taConsultaNaoEncerradas;
    auto r = t.ConsultaNaoEncerrados(d, c.get(), nullptr);
    const auto* q = Como<TRAMDFeAutorizacaoConsultaNaoEncerrados>(r);
    ASSERT_NE(q, nullptr);
    // The authority is new for each test, so the manifest authorised above is the only open one it
    // can list.
    ASSERT_EQ(q->MDFeNaoEncerrados.size(), 1u);
    EXPECT_EQ(q->MDFeNaoEncerrados[0].chMDFe, c->Manifestos().Items(0).NumID());
    // The list goes to the record as well as into the answer.
    EXPECT_EQ(d.MDFEsNaoEncerrados.size(), 1u);
}

// A failed situation query of an authorised row is no decision.
TEST_F(EmissorMDFe, SincronizacaoQueFalhaFicaIndecisa) {
    TDocumentoFiscalXML& d = doc;
    auto c = Autorizado(d);
    d.Acao = tAcao::taSincronizaSefaz;
    // Twelve failures are queued so that repeated queries fail too, not just the first one.
    for (int i = 0; i < 12; ++i) autoridade.Programar("MDFeConsulta", R::ErroHttp(503));
    auto r = t.ConsultaDocumentoSefaz(d, c.get(), nullptr);
    EXPECT_NE(Como<TRAMDFeAutorizacaoAtrasada>(r), nullptr);
    // The failed query leaves the situation that the earlier send established.
    EXPECT_EQ(d.SituacaoSEFAZ, service::TSituacaoSefaz::tssAutorizado);
    // Removes the failures left over, so the second query reaches the authority and confirms the
    // same record as authorised.
    autoridade.LimparProgramacao();
    auto ok = t.ConsultaDocumentoSefaz(d, c.get(), nullptr);
    EXPECT_NE(Como<TRAMDFeAutorizacaoAutorizado>(ok), nullptr);
}

TEST_F(EmissorMDFe, RecusasEVersao) {
    // The answer is a temporary that lives until the end of the statement, so the borrowed pointer
    // is still good here. No component is passed: the refusal has to come without one.
    EXPECT_EQ(Como<TRAMDFeAutorizacaoNegada>(t.Inutilizar(doc, nullptr))->motivo,
              "Inutilização Não permitida para MDF-e");
    EXPECT_EQ(Como<TRAMDFeAutorizacaoNegada>(t.CartadeCorrecao(doc, nullptr, nullptr))->motivo,
              "Carta de Correção Não permitida para MDF-e");
    TMDFeEmissor e;
    doc.versao = service::TVersaoDocumentoFiscal::tvd400;
    // The version alone decides: the same record is turned down as tvd400 and gets its validator
    // as tvd300.
    EXPECT_THROW(e.validador(doc), EFdkMDFeException);
    doc.versao = service::TVersaoDocumentoFiscal::tvd300;
    EXPECT_NE(dynamic_cast<TMDFeValidador300*>(e.validador(doc).get()), nullptr);
}

// An event the authority never received (HTTP 503 before anything was
// decided) is undecided; the row's query then answers about the event, not
// about the manifest, and the same event sent again is registered once.
TEST_F(EmissorMDFe, EventoNuncaRecebidoEhReenviadoSemSerTomadoPeloManifesto) {
    for (const tAcao acao : {tAcao::taEncerramento, tAcao::taCancelamento}) {
        autoridade.LimparProgramacao();
        TDocumentoFiscalXML d;
        Preparar(d);
        auto c = Autorizado(d, acao == tAcao::taEncerramento ? 901 : 902);
        const std::string chave = c->Manifestos().Items(0).NumID();
        d.Acao = acao;
        d.cUFEncerramento = 29;
        d.cMunEncerramento = 2927408;
        d.motivo_cancelamento = "Carga devolvida ao remetente";
        // Called twice with the same record and component, so the second send repeats the first
        // one's event.
        const auto enviar = [&] {
            return acao == tAcao::taEncerramento ? t.Encerramento(d, c.get(), nullptr)
                                                 : t.Cancelar(d, c.get(), nullptr);
        };
        // The first call of enviar has to use up both refusals: whatever remained would meet the
        // second call, which must be registered.
        for (int i = 0; i < 2; ++i) autoridade.Programar("MDFeRecepcaoEvento", R::Recusada());
        const std::string rotulo = service::AcaoDocFiscalparaString(acao);
        EXPECT_NE(Como<TRAMDFeAutorizacaoAtrasada>(enviar()), nullptr) << rotulo;
        auto q = t.ConsultaDocumentoSefaz(d, c.get(), nullptr);
        const auto* n = Como<TRAMDFeAutorizacaoNegada>(q);
        ASSERT_NE(n, nullptr) << rotulo;
        EXPECT_NE(n->motivo.find("Evento não registrado"), std::string::npos) << n->motivo;
        // The event's refusal must not touch the manifest, which is still authorised.
        EXPECT_EQ(d.SituacaoSEFAZ, service::TSituacaoSefaz::tssAutorizado) << rotulo;
        auto r = enviar();
        // Read after the second send, so the protocols compared below are those of the event that
        // was finally registered.
        const auto livro = autoridade.Livro(chave);
        if (acao == tAcao::taEncerramento) {
            ASSERT_NE(Como<TRAMDFeAutorizacaoEncerrado>(r), nullptr);
            EXPECT_TRUE(livro.encerrado);
            EXPECT_EQ(Como<TRAMDFeAutorizacaoEncerrado>(r)->protocolo, livro.nProtEncerramento);
        } else {
            ASSERT_NE(Como<TRAMDFeAutorizacaoCancelado>(r), nullptr);
            EXPECT_TRUE(livro.cancelado);
            EXPECT_EQ(Como<TRAMDFeAutorizacaoCancelado>(r)->protocoloCancelamento,
                      livro.nProtCancelamento);
        }
        // Once registered, the row's query finds its event.
        auto depois = t.ConsultaDocumentoSefaz(d, c.get(), nullptr);
        // Neither a refusal nor the manifest's authorisation may come back, which leaves the
        // answer about the event itself.
        EXPECT_EQ(Como<TRAMDFeAutorizacaoNegada>(depois), nullptr) << rotulo;
        EXPECT_EQ(Como<TRAMDFeAutorizacaoAutorizado>(depois), nullptr) << rotulo;
    }
}

// What fails before the post (the schemas, the event's data) reached no
// authority: a refusal with its message at once, never a delay.
TEST_F(EmissorMDFe, FalhaAntesDoPostEhErroDaRequisicao) {
    {
        auto c = Componente();
        auto& m = Manifesto(*c, 951);
        m.MDFe.rodo.veicTracao.placa = "?";  // outside the modal's schema
        m.GerarXML();
        doc.Acao = tAcao::taEnvio;
        auto r = t.autorizar(doc, c.get(), nullptr, true);
        const auto* n = Como<TRAMDFeAutorizacaoNegada>(r);
        ASSERT_NE(n, nullptr);
        EXPECT_NE(n->motivo.find("Modal"), std::string::npos) << n->motivo;
        // Nothing was posted, so the refusal was decided on this side.
        EXPECT_EQ(Envios(), 0);
    }
    {
        TDocumentoFiscalXML d;
        Preparar(d);
        auto autorizado = Autorizado(d, 952);
        auto c = Componente();  // a closing row: no manifest of its own
        d.Acao = tAcao::taEncerramento;
        // Five digits, where the protocols written out elsewhere in these tests have fifteen.
        d.protocolo_autorizacao = "12345";
        d.cUFEncerramento = 29;
        d.cMunEncerramento = 2927408;
        auto r = t.Encerramento(d, c.get(), nullptr);
        const auto* n = Como<TRAMDFeAutorizacaoNegada>(r);
        ASSERT_NE(n, nullptr);
        EXPECT_FALSE(n->motivo.empty());
        // The authorisation above did reach the authority, so the check looks for the event's
        // service and not for an empty list.
        for (const auto& q : autoridade.Recebidas()) EXPECT_NE(q.servico, "MDFeRecepcaoEvento");
        EXPECT_FALSE(autoridade.Livro(d.chave_acesso).encerrado);
    }
}

// Settled by the situation query, an event carries its own registration:
// its protocol and time, not the manifest's authorisation.
TEST_F(EmissorMDFe, EventoDecididoPelaConsultaLevaSeuProprioRegistro) {
    for (const tAcao acao : {tAcao::taEncerramento, tAcao::taCancelamento}) {
        autoridade.LimparProgramacao();
        TDocumentoFiscalXML d;
        Preparar(d);
        // The steps of Autorizado are written out here because the test needs the answer itself,
        // for the authorisation's time.
        auto c = Componente();
        Manifesto(*c, acao == tAcao::taEncerramento ? 961 : 962);
        d.Acao = tAcao::taEnvio;
        // Authorised a second before it answers: the event comes later.
        autoridade.Programar("MDFeRecepcaoSinc",
                             R::Autorizado().Atrasado(std::chrono::milliseconds(1100)));
        auto a = t.autorizar(d, c.get(), nullptr, true);
        ASSERT_NE(Como<TRAMDFeAutorizacaoAutorizado>(a), nullptr);
        // Kept for the last comparison, which works in whole seconds. The delay of 1100 ms puts
        // the event's registration in a later second, so the two times cannot look equal by
        // chance.
        const TDateTime autorizacao = Como<TRAMDFeAutorizacaoAutorizado>(a)->dhAutorizacao;
        d.Acao = acao;
        d.cUFEncerramento = 29;
        d.cMunEncerramento = 2927408;
        d.motivo_cancelamento = "Carga devolvida ao remetente";
        // With this answer lost, the situation query has to supply the event's protocol and time.
        autoridade.Programar("MDFeRecepcaoEvento", R::RespostaPerdida());
        auto r = acao == tAcao::taEncerramento ? t.Encerramento(d, c.get(), nullptr)
                                               : t.Cancelar(d, c.get(), nullptr);
        const auto livro = autoridade.Livro(c->Manifestos().Items(0).NumID());
        std::string prot, xml;
        TDateTime dh = 0;
        if (const auto* e = Como<TRAMDFeAutorizacaoEncerrado>(r)) {
            prot = e->protocolo, xml = e->XmlEncerrado, dh = e->dhEncerrado;
            EXPECT_EQ(prot, livro.nProtEncerramento);
        } else if (const auto* k = Como<TRAMDFeAutorizacaoCancelado>(r)) {
            prot = k->protocoloCancelamento, xml = k->xmlCancelamento, dh = k->dhCancelamento;
            EXPECT_EQ(prot, livro.nProtCancelamento);
        }
        // An answer of any other kind leaves prot empty and stops the test here, before the XML is
        // cut.
        ASSERT_FALSE(prot.empty()) << service::AcaoDocFiscalparaString(acao);
        // The search for the registration time is limited to the result's part of the processed
        // event, leaving out the event that was sent.
        const std::string ret = xml.substr(xml.find("<retEventoMDFe"));
        // Compared as text to the second, since the fractions of a day in two TDateTime values
        // need not match exactly.
        EXPECT_EQ(platform::FormatDateTime("yyyy-mm-dd hh:nn:ss", dh),
                  platform::FormatDateTime("yyyy-mm-dd hh:nn:ss",
                                           dfe::DataHoraLocalDaResposta(ret, "dhRegEvento", 0)));
        EXPECT_NE(platform::FormatDateTime("yyyy-mm-dd hh:nn:ss", dh),
                  platform::FormatDateTime("yyyy-mm-dd hh:nn:ss", autorizacao));
    }
}

// 136 (registered, not linked) is neither a cancellation nor a closing.
TEST_F(EmissorMDFe, RegistradoMasNaoVinculadoEhRecusa) {
    for (const tAcao acao : {tAcao::taEncerramento, tAcao::taCancelamento}) {
        autoridade.LimparProgramacao();
        TDocumentoFiscalXML d;
        Preparar(d);
        auto c = Autorizado(d, acao == tAcao::taEncerramento ? 971 : 972);
        d.Acao = acao;
        d.cUFEncerramento = 29;
        d.cMunEncerramento = 2927408;
        d.motivo_cancelamento = "Carga devolvida ao remetente";
        // Scripted after the authorisation has gone through, so the answer meets the event and not
        // the send.
        autoridade.ProgramarChave(c->Manifestos().Items(0).NumID(),
                                  R::Rejeicao(136, "Evento registrado, mas não vinculado a MDF-e"));
        auto r = acao == tAcao::taEncerramento ? t.Encerramento(d, c.get(), nullptr)
                                               : t.Cancelar(d, c.get(), nullptr);
        const auto* n = Como<TRAMDFeAutorizacaoNegada>(r);
        ASSERT_NE(n, nullptr) << service::AcaoDocFiscalparaString(acao);
        EXPECT_EQ(n->codErro, "136");
        // The manifest stays authorised in the record, because the event took no effect on it.
        EXPECT_EQ(d.SituacaoSEFAZ, service::TSituacaoSefaz::tssAutorizado);
    }
}

// A manifest's own row stays authorised, with its key, protocol and
// processed manifest, when its manifest was closed or cancelled by rows of
// their own.
TEST_F(EmissorMDFe, LinhaDoManifestoMantemAAutorizacaoQuandoEncerradoOuCancelado) {
    for (const tAcao acao : {tAcao::taEncerramento, tAcao::taCancelamento}) {
        TDocumentoFiscalXML envio;
        Preparar(envio);
        auto c = Autorizado(envio, acao == tAcao::taEncerramento ? 981 : 982);
        const std::string chave = envio.chave_acesso, prot = envio.protocolo_autorizacao;
        // A second record for the same manifest, linked to the first by key and protocol alone, as
        // when the event arrives as a request of its own.
        TDocumentoFiscalXML evento;
        Preparar(evento);
        evento.chave_acesso = chave;
        evento.protocolo_autorizacao = prot;
        evento.Acao = acao;
        evento.cUFEncerramento = 29;
        evento.cMunEncerramento = 2927408;
        evento.motivo_cancelamento = "Carga devolvida ao remetente";
        auto e = acao == tAcao::taEncerramento ? t.Encerramento(evento, c.get(), nullptr)
                                               : t.Cancelar(evento, c.get(), nullptr);
        // It is enough here that the event was not refused; what matters is how the first record
        // reads afterwards.
        ASSERT_EQ(Como<TRAMDFeAutorizacaoNegada>(e), nullptr);
        // Queries with the sending record, whose action is still the send, although the authority
        // by now holds a closed or cancelled manifest.
        auto r = t.ConsultaDocumentoSefaz(envio, c.get(), nullptr);
        const auto* a = Como<TRAMDFeAutorizacaoAutorizado>(r);
        ASSERT_NE(a, nullptr) << service::AcaoDocFiscalparaString(acao);
        EXPECT_EQ(a->chaveacesso, chave);
        EXPECT_EQ(a->protocolo, prot);
        EXPECT_EQ(envio.SituacaoSEFAZ, service::TSituacaoSefaz::tssAutorizado);
        EXPECT_NE(Texto(envio.xmlAutorizado).find("<nProt>" + prot + "</nProt>"),
                  std::string::npos);
    }
}

// The e-mail of a cancelled manifest carries the cancellation's block, and
// every text of the documents escaped.
TEST_F(EmissorMDFe, CorpoDoEmailDeUmManifestoCancelado) {
    auto c = Componente();
    auto& m = Manifesto(*c, 0);
    // The names are changed in the model and the XML is not generated again, as the e-mail's body
    // takes them from the model.
    m.MDFe.emit.xNome = "Transportes <A & B>";
    m.MDFe.emit.xFant = "A&B";
    TDocumentoFiscalXML d;
    Preparar(d);
    // The answer is built by hand and stored through the decoder, so the body reads the
    // cancellation from the record without any authority being involved.
    service::TRTAutorizacaoCancelado k;
    k.protocoloCancelamento = "143260000000077";
    k.motivo_cancelamento = "Carga devolvida & refeita";
    k.dhCancelamento = platform::EncodeDateTime(2026, 3, 4, 10, 20, 30, 0);
    k.xmlCancelamento =
        "<procEventoMDFe><xJust>Carga devolvida &amp; refeita</xJust></procEventoMDFe>";
    d.xmlRetornoProcessamento =
        service::XmlOuNenhum(service::TDecodificadorRequisicao().GeraXMLDocProcessado(&k));
    std::string corpo;
    for (const auto& l : CorpoEmailMDFe(m, d)) corpo += l + "\n";
    EXPECT_NE(corpo.find("Transportes &lt;A &amp; B&gt;"), std::string::npos) << corpo;
    EXPECT_NE(corpo.find("A&amp;B"), std::string::npos) << corpo;
    // The stored answer already describes a cancellation, yet the block stays out: it is the
    // record's situation that brings it in, as the second pass shows.
    EXPECT_EQ(corpo.find("MDF-e Cancelado"), std::string::npos) << corpo;
    d.SituacaoSEFAZ = service::TSituacaoSefaz::tssCancelado;
    corpo.clear();
    for (const auto& l : CorpoEmailMDFe(m, d)) corpo += l + "\n";
    EXPECT_NE(corpo.find("<b> MDF-e Cancelado</b><br><br>"), std::string::npos) << corpo;
    EXPECT_NE(corpo.find("<b>Motivo do Cancelamento: </b>Carga devolvida &amp; refeita"),
              std::string::npos)
        << corpo;
    EXPECT_NE(corpo.find("<b>Protocolo do Cancelamento: </b>143260000000077"), std::string::npos)
        << corpo;
    // Day before month: the 4th of March encoded above is printed as 04/03/2026.
    EXPECT_NE(corpo.find("<b>Data de Cancelamento: </b>04/03/2026 10:20:30"), std::string::npos)
        << corpo;
}

// Returns the digits of the first code in the text, or an empty text when there is none. The 6 is
// the length of the opening tag.
std::string CodigoDe(const std::string& texto) {
    const auto a = texto.find("<cMDF>");
    return a == std::string::npos ? "" : texto.substr(a + 6, texto.find("</cMDF>") - a - 6);
}

// A manifest without its code: drawn unguessably, and kept once drawn.
TEST(CodigoNumerico, SorteadoUmaVezEMantido) {
    // The block is left open here so that each case can close it with its own form of a missing
    // code: zero, empty, self-closed or absent.
    const std::string ide = "<ide><cUF>41</cUF><serie>1</serie><nMDF>7</nMDF>";
    for (const std::string& semCodigo :
         {ide + "<cMDF>0</cMDF><cDV>0</cDV></ide>", ide + "<cMDF></cMDF></ide>",
          ide + "<cMDF/></ide>", ide + "<cDV>0</cDV></ide>"}) {
        const std::string req = "<dadosdoc><MDFe>" + semCodigo + "<emit/></MDFe></dadosdoc>";
        const std::string um = ComCodigoNumerico(req), outro = ComCodigoNumerico(req);
        SCOPED_TRACE(semCodigo);
        // The eight digits include the padding, so a small number drawn still fills the field.
        ASSERT_EQ(CodigoDe(um).size(), 8u);
        EXPECT_NE(std::stoi(CodigoDe(um)), 0);
        // The manifest's number is 7, and the code must not simply repeat it.
        EXPECT_NE(std::stoi(CodigoDe(um)), 7);
        // Equal identity, different codes: nothing an outsider could derive.
        EXPECT_NE(CodigoDe(um), CodigoDe(outro));
        // The stored row keeps its code on every rebuild.
        EXPECT_EQ(ComCodigoNumerico(um), um);
        // Holds for all four cases: three had the tag in this place already, and in the fourth it
        // is inserted here.
        EXPECT_NE(um.find("</nMDF><cMDF>"), std::string::npos);
        // The text after the block has to come through unchanged, closing tags included.
        EXPECT_NE(um.find("<emit/></MDFe></dadosdoc>"), std::string::npos);
    }
    // The leading zero matters: the code is read as 1234567 for the test against zero, but the
    // text must keep its eight digits.
    const std::string comCodigo = "<MDFe><ide><nMDF>7</nMDF><cMDF>01234567</cMDF></ide></MDFe>";
    EXPECT_EQ(ComCodigoNumerico(comCodigo), comCodigo);
}

}  // namespace
}  // namespace mdfe

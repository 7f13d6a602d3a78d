// The NF-e emitter over a scripted component: retries and pauses on a virtual
// clock, the answer mapping, the duplicate check, the events, the validator
// and the component settings.
#include "nfe/service/nfe_emissor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>

#include "nfe/service/nfe_transmissor.h"
#include "nfe/service/nfe_validador.h"
#include "platform/util/relogio.h"
#include "platform/util/relogio_virtual_teste.h"
#include "service/core/dm_gerencia_filas.h"
#include "service/core/svc_dfe_util.h"
#include "service/repositories/emissor_teste.h"
#include "service/repositories/repositorio_docs_fiscais.h"
#include "tests/support/processo.h"

namespace nfe {
namespace {

using service::tAcao;
using service::TDocumentoFiscalXML;
using service::TSituacaoSefaz;

using platform::teste::RelogioVirtual;

// The key contains the CNPJ 11222333000181, the same one the fixture and the validator tests put
// into doc.cnpj. The scripted component returns this key as its own, so answers that carry it
// refer to the same document.
const std::string kChave = "35240511222333000181550010000000011000000010";

// A component whose answers a test scripts.
class ComponenteRoteiro : public IComponenteNFeServico {
  public:
    std::string nome;
    int assinaturas = 0;
    int envios = 0;
    int consultas = 0;
    // Entries are functions and not values, so a scripted send can throw as well as answer. Enviar
    // takes the front without checking for an empty queue, so a test that reaches a send must fill
    // it first.
    std::deque<std::function<RetornoEnvioNFe()>> respostas;  // the last repeats
    RetornoConsultaNFe consulta;
    RetornoEventoNFe evento;
    RetornoInutilizacaoNFe inutilizacao;
    RetornoStatusNFe status;
    TDateTime vencimento = 0;
    std::string alertas;
    // Set by GerarXML and read by Alertas, which makes the order of the two calls visible to a
    // test.
    bool gerado = false;
    bool offline = false;
    std::string certificadoTransmissao;

    int QuantidadeNotas() const override { return 1; }
    void GerarXML() override { gerado = true; }
    void Assinar() override { ++assinaturas; }
    void Validar() override {
        // Validation passes unless the test has set a message, and that message is thrown
        // unchanged.
        if (!falhaSchema.empty()) throw EFdkNFeException(falhaSchema);
    }
    std::string falhaSchema;  // what the schema validation reports
    std::string XMLAssinado() override { return "<NFe><infNFe Id=\"NFe" + kChave + "\"/></NFe>"; }
    std::string XMLOriginal() const override { return "<nfeProc/>"; }
    std::string ChaveNFe() const override { return kChave; }
    std::string DigestValue() const override { return "DIGEST"; }
    // Alerts exist only after GerarXML. A validator that reads them before generating gets an
    // empty text and misses the errors the test expects.
    std::string Alertas() const override { return gerado ? alertas : ""; }
    std::string ChaveCalculada() const override { return kChave; }
    bool EmissaoOffline() const override { return offline; }
    // No test here prints, so a call to this method is a mistake in the tested path and shows up
    // as an exception.
    printouts::FdkNFeParaDANFE& ParaDANFE() override { throw std::logic_error("sem DANFE"); }
    void SetValidarDigest(bool) override {}
    TDateTime VencimentoCertificado() override { return vencimento; }
    void CarregarCertificado() override {}
    void DescarregarCertificado() override {}
    void DefinirCertificadoTransmissao(const std::string& p, const std::string&) override {
        certificadoTransmissao = p;
    }
    RetornoEnvioNFe Enviar(int64_t) override {
        // Counted before the script runs, so a send that throws is counted as well.
        ++envios;
        auto f = respostas.front();
        // The final entry is not removed. One entry therefore answers any number of retries, while
        // a queue of two gives the first once and then repeats the second.
        if (respostas.size() > 1) respostas.pop_front();
        // Cleared before the script runs: if f throws, UltimoEnvio returns a blank answer and not
        // the one of an earlier send.
        ultimo_ = {};
        ultimo_ = f();
        return ultimo_;
    }
    RetornoEnvioNFe UltimoEnvio() const override { return ultimo_; }
    // The receipt has status 0 and no protocol; its XML text is the one part with content.
    RetornoReciboNFe Recibo() const override { return {0, "", "", "", "<retConsReciNFe/>"}; }
    RetornoConsultaNFe Consultar(const std::string&) override {
        ++consultas;
        return consulta;
    }
    RetornoEventoNFe EnviarEvento(const EventoServicoNFe& e, int64_t) override {
        // The event is kept before the failure is thrown, so a test can inspect what was sent even
        // when the answer is lost.
        ultimoEvento = e;
        if (!falhaEvento.empty()) throw EFdkNFeException(falhaEvento);
        return evento;
    }
    std::string falhaEvento;  // the event's answer is lost with this failure
    RetornoInutilizacaoNFe Inutilizar(const PedidoInutilizacaoNFe&) override {
        return inutilizacao;
    }
    RetornoStatusNFe StatusServico() override { return status; }
    EventoServicoNFe ultimoEvento;

  private:
    RetornoEnvioNFe ultimo_;
};

// Makes one queue entry that answers with the given status. It captures by value because the entry
// outlives this call, and the default protocol is blank, as for an answer that authorises nothing.
std::function<RetornoEnvioNFe()> Status(int c, std::string motivo = "m", std::string prot = "") {
    return [=] { return RetornoEnvioNFe{c, prot, motivo, 45000.5}; };
}

// A parameter source with at most one entry, the number of retries in the group CERTIFICADO. Built
// with an empty text it finds nothing, which leaves the transmitter to its own default.
class ParametrosFalsos : public service::TRepositorioParametros {
  public:
    explicit ParametrosFalsos(std::string tentativas) : tentativas_(std::move(tentativas)) {}
    void BuscaDadosParametro(const std::string&, const std::string&, service::TTipoDocumentoFiscal,
                             const std::string& grupo, const std::string&) override {
        // Results are cleared on every search, so a search in another group does not see the entry
        // found by an earlier one.
        vParametros.clear();
        if (grupo == "CERTIFICADO" && !tentativas_.empty()) {
            service::TDadosParametroDfe p;
            p.nome_param = "QTDE_TENTATIVAS_FALHA";
            p.valor_param = tentativas_;
            vParametros.push_back(p);
        }
    }

  private:
    std::string tentativas_;
};

// Each test gets a new document, component, repository and transmitter, plus a temporary home
// folder. The clock, the service mode, the data module and the environment variable belong to the
// process, so TearDown resets them; otherwise they would carry over into the next test.
class Emissor : public ::testing::Test {
  protected:
    void SetUp() override {
        pasta = testes::PastaTemporaria();
        setenv("TOVRIN_HOME", pasta.c_str(), 1);
        service::CriarDataModule();
        // Pauses are recorded by this clock in relogio->pausas, where the retry tests compare them
        // in milliseconds.
        platform::DefinirRelogio(relogio);
        service::ConfiguraTipoTovrin(service::TTipoTovrin::ttvServer);
        doc.cnpj = "11222333000181";
        doc.tipo = service::TTipoDocumentoFiscal::tdfNfe;
        doc.Acao = tAcao::taEnvio;
        // The transmitter holds a plain pointer. The member repo is declared before t, so it is
        // destroyed after it and the pointer stays valid for the transmitter's whole life.
        t.FRepoNotas = &repo;
        Tentativas("");
    }
    void TearDown() override {
        // Takes the virtual clock out of the process before the fixture that created it goes away.
        platform::DefinirRelogio(nullptr);
        service::ConfiguraTipoTovrin(service::TTipoTovrin::ttvDesconhecido);
        service::LiberarDataModule();
        std::filesystem::remove_all(pasta);
        unsetenv("TOVRIN_HOME");
    }
    std::string pasta;
    void Tentativas(const std::string& v) {
        // The lambda keeps its own copy of the text, since the transmitter calls it long after the
        // argument is gone, and it builds a new source on each call.
        t.NovoRepoParametros = [v] { return std::make_unique<ParametrosFalsos>(v); };
    }
    // Feeds one status straight into the mapping, with no send before it. All XML fields are
    // filled whatever the status, so the resulting class depends on the code, the message, the
    // origin and the state of doc. The first false switches the duplicate check off.
    std::unique_ptr<service::TRespostaTransmissao> Mapear(int c, const std::string& motivo = "m",
                                                          tAcao origem = tAcao::taEnvio) {
        TRetornoSefaz R;
        R.CStat = c;
        R.xMotivo = motivo;
        R.protocolo = "135240000000001";
        R.ChaveNfe = kChave;
        R.XmlAut = "<NFe/>";
        R.XmlCan = "<procEventoNFe/>";
        R.XmlCorr = "<procEventoNFe/>";
        R.XmlInut = "<procInutNFe/>";
        R.RetWS = "<ret/>";
        return t.trataRetornosSefaz(doc, &comp, R, false, false, origem);
    }

    std::shared_ptr<RelogioVirtual> relogio = std::make_shared<RelogioVirtual>();
    TDocumentoFiscalXML doc;
    ComponenteRoteiro comp;
    teste::RepoNotasFalso repo;
    TNfeTransmissor t;
};

template <class T>
T* Como(const std::unique_ptr<service::TRespostaTransmissao>& r) {
    // The cast gives null for another class, and r keeps ownership. When r is a temporary, the
    // result may be compared with null in the same expression but not kept.
    return dynamic_cast<T*>(r.get());
}

TEST_F(Emissor, TabelaDoMapeamento) {
    struct Caso {
        int cStat;
        tAcao acao;
        std::string motivo;
        const char* classe;
        const char* gerado;
        TSituacaoSefaz situacao;
    };
    // A code alone does not decide. 135 means cancelled when the origin is a send and corrected
    // when it is a correction letter; 0 is a delay with an empty message and a rejection with a
    // message. An empty "gerado" expects that no file is generated.
    const std::vector<Caso> casos = {
        {100, tAcao::taEnvio, "m", "autorizado", "autorizado", TSituacaoSefaz::tssAutorizado},
        {150, tAcao::taEnvio, "m", "autorizado", "autorizado", TSituacaoSefaz::tssAutorizado},
        {101, tAcao::taCancelamento, "m", "cancelado", "cancelado", TSituacaoSefaz::tssCancelado},
        {151, tAcao::taCancelamento, "m", "cancelado", "cancelado", TSituacaoSefaz::tssCancelado},
        {135, tAcao::taEnvio, "m", "cancelado", "cancelado", TSituacaoSefaz::tssCancelado},
        {135, tAcao::taCartaCorrecao, "m", "corrigido", "corrigido", TSituacaoSefaz::tssCorrigido},
        {110, tAcao::taEnvio, "m", "denegado-dest", "denegado-dest",
         TSituacaoSefaz::tssDenegadoDest},
        {302, tAcao::taEnvio, "m", "denegado-dest", "denegado-dest",
         TSituacaoSefaz::tssDenegadoDest},
        {301, tAcao::taEnvio, "m", "denegado-emit", "denegado-emit",
         TSituacaoSefaz::tssDenegadoEmit},
        {102, tAcao::taInutilizacao, "m", "inutilizado", "inutilizado",
         TSituacaoSefaz::tssInutilizado},
        {0, tAcao::taEnvio, "", "atraso", "", TSituacaoSefaz::tssDesconhecido},
        {217, tAcao::taEnvio, "m", "atraso", "", TSituacaoSefaz::tssDesconhecido},
        {0, tAcao::taEnvio, "m", "negada", "", TSituacaoSefaz::tssDesconhecido},
        {539, tAcao::taEnvio, "m", "negada", "", TSituacaoSefaz::tssDesconhecido},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.cStat);
        // The mapping writes into doc and also reads its state, so a row that started from the
        // previous result could be decided differently. The list of generated files is emptied for
        // the same reason.
        doc = {};
        doc.Acao = c.acao;
        repo.gerados.clear();
        auto r = Mapear(c.cStat, c.motivo, c.acao);
        // The first cast that succeeds names the class. A null or unknown result gives "?", which
        // matches no row and so fails the comparison.
        const std::string classe = Como<TRANfeAutorizacaoAutorizado>(r)      ? "autorizado"
                                   : Como<TRANfeAutorizacaoCancelado>(r)     ? "cancelado"
                                   : Como<TRANfeAutorizacaoCartaCorrecao>(r) ? "corrigido"
                                   : Como<TRANfeAutorizacaoDenegadaDest>(r)  ? "denegado-dest"
                                   : Como<TRANfeAutorizacaoDenegadaEmit>(r)  ? "denegado-emit"
                                   : Como<TRANfeAutorizacaoInutilizada>(r)   ? "inutilizado"
                                   : Como<TRANfeAutorizacaoAtrasada>(r)      ? "atraso"
                                   : Como<TRANfeAutorizacaoNegada>(r)        ? "negada"
                                                                             : "?";
        EXPECT_EQ(classe, c.classe);
        // The whole list is compared, so a second generated file would fail the row just as a
        // missing one would.
        EXPECT_EQ(repo.gerados, std::string(c.gerado).empty() ? std::vector<std::string>{}
                                                              : std::vector<std::string>{c.gerado});
        EXPECT_EQ(doc.SituacaoSEFAZ, c.situacao);
        if (auto* n = Como<TRANfeAutorizacaoNegada>(r)) {
            // The rejection reports the status as text, for example "539" for 539, and "0" for the
            // row with a message but no code.
            EXPECT_EQ(n->codErro, std::to_string(c.cStat));
        }
    }
}

// A denial is a final answer: the response carries protocol and XML, and the document takes over
// the key and the XML although its use was refused.
TEST_F(Emissor, DenegacaoGuardaAResposta) {
    auto r = Mapear(110, "Uso Denegado");
    auto* d = Como<TRANfeAutorizacaoDenegadaDest>(r);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->protocolo, "135240000000001");
    EXPECT_EQ(d->XmlDenegado, "<NFe/>");
    EXPECT_EQ(doc.chave_acesso, kChave);
    ASSERT_TRUE(doc.xmlAutorizado);
}

// The authority's communication failure decides nothing: the send waits.
TEST_F(Emissor, FalhaDeComunicacaoDaSefazFicaEmAtraso) {
    // The message "x" must not come through: for 500 the mapping puts its own fixed text in its
    // place.
    auto r = Mapear(500, "x");
    ASSERT_NE(Como<TRANfeAutorizacaoAtrasada>(r), nullptr);
    EXPECT_EQ(Como<TRANfeAutorizacaoAtrasada>(r)->motivo, "Falha ao se comunicar com a SEFAZ");
}

// A delayed row is delayed again until a query decides; a query decides by
// what it found, whatever its code.
TEST_F(Emissor, AtrasoSeRepeteAteADecisao) {
    // The state in the row matters here, not just the code. The same 217 that is delayed for this
    // row is a rejection below, where the state is unknown and the origin is a query.
    doc.SituacaoSEFAZ = TSituacaoSefaz::tssAtrasoProcessamento;
    EXPECT_NE(Como<TRANfeAutorizacaoAtrasada>(Mapear(217)), nullptr);
    doc.SituacaoSEFAZ = TSituacaoSefaz::tssDesconhecido;
    EXPECT_NE(Como<TRANfeAutorizacaoNegada>(Mapear(217, "m", tAcao::taSincronizaSefaz)), nullptr);
    TRetornoSefaz R;
    R.CStat = 656;
    R.xMotivo = "Consumo Indevido";
    // This flag outranks the code: with it, a query that got 656 is delayed, although a query's
    // answer otherwise counts as a decision.
    R.Indeciso = true;
    EXPECT_NE(Como<TRANfeAutorizacaoAtrasada>(
                  t.trataRetornosSefaz(doc, &comp, R, false, false, tAcao::taSincronizaSefaz)),
              nullptr);
}

// A send that went out without a decided answer is never a rejection, and
// a check whose query gets no answer leaves it undecided; a failure before
// anything was sent is the document's own.
TEST_F(Emissor, EnvioSemRespostaDecididaFicaEmAtraso) {
    auto falha = [](std::string m) {
        // The return type is written out because the body only throws. It would otherwise be
        // deduced as void, and the lambda would not fit the queue's function type.
        return [m]() -> RetornoEnvioNFe { throw std::runtime_error(m); };
    };
    const std::string url = " - URL: https://localhost/NFeAutorizacao4";
    struct Caso {
        std::string mensagem;
        int consulta;  // cStat of the check's query; -1: the query fails too
        const char* classe;
        int envios;
    } casos[] = {
        {"Erro Interno: 12030 - Erro HTTP: 0" + url + " - Erro: 12030 - A conexão", 217, "atraso",
         5},
        {"Erro Interno: 0 - Erro HTTP: 500" + url + "\r\n<html/>", 217, "atraso", 5},
        {"Erro ao obter resposta do webservice.", 217, "atraso", 5},
        {"Connection Time Out - Erro Interno: 12002", 217, "atraso", 5},
        {"Erro Interno: 12045 - Erro HTTP: 0" + url + " - Erro: 12045 - Certificado raiz", 217,
         "negada", 1},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.mensagem);
        // A new component for each row starts its counters at zero, so the number of sends belongs
        // to this row alone.
        ComponenteRoteiro k;
        k.respostas = {falha(c.mensagem)};
        k.consulta = {c.consulta, "", "", "", "", 0, "", "", "", {}};
        auto r = t.autorizar(doc, &k, nullptr, true);
        EXPECT_EQ(Como<TRANfeAutorizacaoAtrasada>(r) ? "atraso"
                  : Como<TRANfeAutorizacaoNegada>(r) ? "negada"
                                                     : "?",
                  std::string(c.classe));
        EXPECT_EQ(k.envios, c.envios);
    }
    // Pending answers whose check's query fails on every pass.
    class ConsultaQueFalha : public ComponenteRoteiro {
      public:
        RetornoConsultaNFe Consultar(const std::string&) override {
            // The count goes up before the throw, so failed queries can be counted below.
            ++consultas;
            throw std::runtime_error("Erro Interno: 12030 - Erro HTTP: 0 - URL: x");
        }
    } k;
    k.respostas = {Status(105, "Lote em processamento")};
    auto r = t.autorizar(doc, &k, nullptr, true);
    ASSERT_NE(Como<TRANfeAutorizacaoAtrasada>(r), nullptr);
    EXPECT_EQ(k.consultas, 4);
    // The delay reports 12030, taken from the text of the failed query, and not the 105 that the
    // sends answered.
    EXPECT_EQ(Como<TRANfeAutorizacaoAtrasada>(r)->codErro, "12030");
    // Nothing went out: the signing failure is the answer.
    class AssinaturaQueFalha : public ComponenteRoteiro {
      public:
        // Signing comes before the first send, so this failure ends the call with nothing
        // transmitted and its text becomes the reason for the rejection.
        void Assinar() override { throw std::runtime_error("Certificado sem chave privada"); }
    } semChave;
    r = t.autorizar(doc, &semChave, nullptr, true);
    ASSERT_NE(Como<TRANfeAutorizacaoNegada>(r), nullptr);
    EXPECT_EQ(Como<TRANfeAutorizacaoNegada>(r)->motivo, "Certificado sem chave privada");
    EXPECT_EQ(semChave.envios, 0);
}

// Status 204 says that the key is already taken but not by which document. The check queries the
// key and compares digests: DIGEST equals what the component reports for its own document, so the
// stored protocol is adopted.
TEST_F(Emissor, DuplicidadeDecididaPelaConsulta) {
    TRetornoSefaz R;
    R.CStat = 204;
    R.xMotivo = "Duplicidade de NF-e";
    R.ChaveNfe = kChave;
    // The authority holds this very document: authorised with its protocol.
    comp.consulta = {100,     "135240000000009", "Autorizado", kChave, "DIGEST",
                     45000.1, "<retCons/>",      "",           "",     {}};
    auto r = t.trataRetornosSefaz(doc, &comp, R, true, true, tAcao::taEnvio);
    ASSERT_NE(Como<TRANfeAutorizacaoAutorizado>(r), nullptr);
    EXPECT_EQ(Como<TRANfeAutorizacaoAutorizado>(r)->protocolo, "135240000000009");
    // Another document holds the key: a duplicate, not a delay and not authorised.
    comp.consulta.digVal = "OUTRO";
    r = t.trataRetornosSefaz(doc, &comp, R, true, true, tAcao::taEnvio);
    ASSERT_NE(Como<TRANfeAutorizacaoNegada>(r), nullptr);
    EXPECT_EQ(Como<TRANfeAutorizacaoNegada>(r)->codErro, "204");
    // Without the check, 204 is a rejection at once.
    const int antes = comp.consultas;
    r = t.trataRetornosSefaz(doc, &comp, R, false, true, tAcao::taEnvio);
    EXPECT_EQ(Como<TRANfeAutorizacaoNegada>(r)->codErro, "204");
    EXPECT_EQ(comp.consultas, antes);
}

TEST_F(Emissor, TentativasEPausasNoRelogio) {
    comp.respostas = {Status(217, "Em processamento")};
    // The query finds nothing either, so no pass reaches a decision and the retries run to their
    // end.
    comp.consulta = {217, "", "NF-e não consta na base", "", "", 0, "", "", "", {}};
    auto r = t.autorizar(doc, &comp, nullptr, true);
    EXPECT_EQ(comp.envios, 5);
    EXPECT_EQ(comp.assinaturas, 1);  // a retry sends the document signed once
    // The recorded pauses are 2500 times 1, 2, 3 and 4, followed by one of 5000.
    EXPECT_EQ(relogio->pausas, (std::vector<long long>{2500, 5000, 7500, 10000, 5000}));
    EXPECT_NE(Como<TRANfeAutorizacaoAtrasada>(r), nullptr);

    // A setting of 2 does not lower the number below the five sends of the default, and a text
    // that is no number also gives five. A setting of 10 gives eleven sends: the first one plus
    // ten retries.
    for (const auto& [valor, envios] :
         std::vector<std::pair<std::string, int>>{{"2", 5}, {"abc", 5}, {"10", 11}}) {
        ComponenteRoteiro c;
        c.respostas = {Status(103)};
        c.consulta = {217, "", "", "", "", 0, "", "", "", {}};
        Tentativas(valor);
        t.autorizar(doc, &c, nullptr, true);
        EXPECT_EQ(c.envios, envios) << valor;
    }
}

// A failure whose text carries the code 12157 makes the transmitter ask NovoComponente for a
// replacement and continue with it. The old component stays at one send, and the final answer
// comes from the new one.
TEST_F(Emissor, ExcecaoComCodigoReconstroiOComponenteQueDepoisMapeia) {
    comp.respostas = {[]() -> RetornoEnvioNFe {
        throw std::runtime_error("Falha.\r\nERRO: 12157 canal seguro");
    }};
    ComponenteRoteiro* novo = nullptr;
    t.NovoComponente = [&](TDocumentoFiscalXML&) {
        auto c = std::make_unique<ComponenteRoteiro>();
        c->respostas = {Status(100, "Autorizado o uso da NF-e", "135240000000003")};
        // The plain pointer is taken before ownership passes to the transmitter. The checks after
        // the call rely on the transmitter still holding the component.
        novo = c.get();
        return c;
    };
    relogio->pausas.clear();
    auto r = t.autorizar(doc, &comp, nullptr, true);
    ASSERT_NE(novo, nullptr);
    EXPECT_EQ(comp.envios, 1);
    EXPECT_EQ(novo->envios, 1);
    // The signature belongs to the component that made it, so the replacement has to sign once
    // itself.
    EXPECT_EQ(novo->assinaturas, 1);
    EXPECT_TRUE(relogio->pausas.empty() ||
                relogio->pausas == std::vector<long long>{});  // no pause after 12157
    ASSERT_NE(Como<TRANfeAutorizacaoAutorizado>(r), nullptr);
    EXPECT_EQ(Como<TRANfeAutorizacaoAutorizado>(r)->protocolo, "135240000000003");
}

// Offline issue ends without a send and marks the document tssAutorizadoOff. The second call uses
// the same doc and an offline flag that is still true, so what the first call left behind must
// lead it to the online road.
TEST_F(Emissor, EmissaoOffline) {
    comp.offline = true;
    auto r = t.autorizar(doc, &comp, nullptr, true);
    ASSERT_NE(Como<TRANfeAutorizacaoAutorizadoOffline>(r), nullptr);
    EXPECT_EQ(doc.SituacaoSEFAZ, TSituacaoSefaz::tssAutorizadoOff);
    EXPECT_EQ(comp.envios, 0);
    EXPECT_EQ(repo.gerados, std::vector<std::string>{"autorizado"});
    // Issued offline: the contingency loop sends it on the online road.
    comp.respostas = {Status(100, "ok", "135240000000005")};
    r = t.autorizar(doc, &comp, nullptr, true);
    EXPECT_NE(Como<TRANfeAutorizacaoAutorizado>(r), nullptr);
    EXPECT_EQ(comp.envios, 1);
}

// A document the schema refuses is answered with the schema's message and
// never sent, whatever the retry policy.
TEST_F(Emissor, SchemaRecusadoNaoEhEnviado) {
    comp.falhaSchema = "Falha na validação dos dados da nota: 1234\r\nqCom: valor inválido";
    // An authorisation is ready in the queue, so a send that should not happen would turn the
    // result into an authorised one and be noticed.
    comp.respostas = {Status(100, "ok", "135240000000005")};
    auto r = t.autorizar(doc, &comp, nullptr, true);
    ASSERT_NE(Como<TRANfeAutorizacaoNegada>(r), nullptr);
    EXPECT_EQ(Como<TRANfeAutorizacaoNegada>(r)->motivo, comp.falhaSchema);
    // The code is fixed for schema failures. The 1234 inside the message is not read as a code.
    EXPECT_EQ(Como<TRANfeAutorizacaoNegada>(r)->codErro, "225");
    EXPECT_EQ(comp.envios, 0);
    EXPECT_TRUE(repo.gerados.empty());
}

// One document and one component run through cancellation, correction letter and voiding. The
// stages build on each other: each sets just the fields it changes, so moving a block also changes
// the answers it starts from.
TEST_F(Emissor, EventosEInutilizacao) {
    doc.Acao = tAcao::taCancelamento;
    doc.chave_acesso = kChave;
    doc.motivo_cancelamento = "Erro na digitação do pedido";
    doc.protocolo_autorizacao = "135240000000001";
    doc.SeqEvento = "1";
    // Direct acceptance takes a registered status, a protocol and a last field of true, which says
    // that the answer names this very event. The later table takes protocol and flag away one at a
    // time.
    comp.evento = {true,
                   135,
                   "Evento registrado",
                   "<procEventoNFe/>",
                   kChave,
                   "135240000000010",
                   "ID110111",
                   45000.2,
                   "<ret/>",
                   true};
    auto r = t.Cancelar(doc, &comp, nullptr);
    ASSERT_NE(Como<TRANfeAutorizacaoCancelado>(r), nullptr);
    EXPECT_EQ(comp.ultimoEvento.tpEvento, 110111);
    EXPECT_EQ(doc.motivo_cancelamento, "Erro na digitação do pedido");

    // 573 with an authority that lists no such event: the answer stands.
    comp.evento.cStat = 573;
    comp.evento.xMotivo = "Duplicidade de evento";
    comp.consulta = {100, "135240000000001", "Autorizado", kChave, "", 1, "<r/>", "", "", {}};
    r = t.Cancelar(doc, &comp, nullptr);
    ASSERT_NE(Como<TRANfeAutorizacaoNegada>(r), nullptr);
    EXPECT_EQ(Como<TRANfeAutorizacaoNegada>(r)->codErro, "573");
    // The date is that of the event's answer, 45000.2, and not the 1 given by the query.
    EXPECT_EQ(Como<TRANfeAutorizacaoNegada>(r)->dhRejeicao, 45000.2);

    // A 573, or an answer lost on the way, against an authority that holds
    // the event: the event it holds is the outcome. One that cannot be asked
    // leaves the outcome undecided.
    const EventoConsultaNFe registrado{
        110111,
        1,
        135,
        "Evento registrado",
        "135240000000020",
        45000.3,
        "Erro na digitação do pedido",
        "<procEventoNFe><infEvento Id=\"ID110111\"/></procEventoNFe>"};
    // The first row has no failure, so the 573 set above is still the answer. The third row also
    // lists the event, but its query has status 0: such an answer decides nothing and the list is
    // not used.
    struct Caso {
        const char* falha;
        int cStatConsulta;
        bool cancelado;
    } casos[] = {{"", 101, true},
                 {"Erro: 12030 - A conexão com o servidor foi redefinida", 101, true},
                 {"Erro: 12002 - TimeOut de Requisição", 0, false}};
    for (const auto& c : casos) {
        comp.falhaEvento = c.falha;
        comp.consulta = {c.cStatConsulta, "", "", kChave, "", 1, "<r/>", "", "", {registrado}};
        r = t.Cancelar(doc, &comp, nullptr);
        if (c.cancelado) {
            ASSERT_NE(Como<TRANfeAutorizacaoCancelado>(r), nullptr) << c.falha;
            EXPECT_EQ(Como<TRANfeAutorizacaoCancelado>(r)->protocoloCancelamento,
                      "135240000000020");
            EXPECT_EQ(Como<TRANfeAutorizacaoCancelado>(r)->xmlCancelamento, registrado.XML);
        } else {
            ASSERT_NE(Como<TRANfeAutorizacaoAtrasada>(r), nullptr) << c.falha;
            // The code comes from the failure of the send, since the query gave none.
            EXPECT_EQ(Como<TRANfeAutorizacaoAtrasada>(r)->codErro, "12002");
        }
    }
    // The field would otherwise make each later event throw, and the following tables would test
    // the lost answer again.
    comp.falhaEvento.clear();

    // A registration that carries no protocol, or names another event, is
    // settled by the authority's copy; without one the outcome waits.
    struct Registro {
        const char* nome;
        const char* nProt;
        bool desteEvento;
        std::vector<EventoConsultaNFe> naAutoridade;
        bool cancelado;
    } registros[] = {
        {"sem protocolo, registrado", "", true, {registrado}, true},
        {"de outro evento, registrado", "135240000000010", false, {registrado}, true},
        {"sem protocolo, nada registrado", "", true, {}, false},
    };
    for (const auto& c : registros) {
        comp.evento.cStat = 135;
        comp.evento.nProt = c.nProt;
        comp.evento.desteEvento = c.desteEvento;
        // The status is 101 in all rows and just the list of events differs. The last row
        // therefore shows that a cancelled status without the event itself does not confirm the
        // cancellation.
        comp.consulta = {101, "", "", kChave, "", 1, "<r/>", "", "", c.naAutoridade};
        r = t.Cancelar(doc, &comp, nullptr);
        if (c.cancelado) {
            ASSERT_NE(Como<TRANfeAutorizacaoCancelado>(r), nullptr) << c.nome;
            EXPECT_EQ(Como<TRANfeAutorizacaoCancelado>(r)->protocoloCancelamento,
                      "135240000000020");
        } else {
            EXPECT_NE(Como<TRANfeAutorizacaoAtrasada>(r), nullptr) << c.nome;
        }
    }

    // The same status 135 now has to give a correction letter, because the action changed. The Id
    // in the event's answer becomes cce_id.
    doc.Acao = tAcao::taCartaCorrecao;
    doc.Correcao = "Corrige o endereço do destinatário";
    comp.evento = {true, 135,      "ok", "<procEventoNFe/>", kChave, "135240000000011", "ID110110",
                   1,    "<ret/>", true};
    r = t.CartadeCorrecao(doc, &comp, nullptr);
    ASSERT_NE(Como<TRANfeAutorizacaoCartaCorrecao>(r), nullptr);
    EXPECT_EQ(Como<TRANfeAutorizacaoCartaCorrecao>(r)->cce_id, "ID110110");

    doc.Acao = tAcao::taInutilizacao;
    comp.inutilizacao = {102,
                         "135240000000012",
                         "Inutilizado",
                         1,
                         "<procInutNFe/>",
                         "<r/>",
                         "ID35241122233300018155001000000001000000002"};
    r = t.Inutilizar(doc, &comp);
    ASSERT_NE(Como<TRANfeAutorizacaoInutilizada>(r), nullptr);
    // The voiding has no access key of its own, so the Id without its two letters "ID" is stored
    // in that field.
    EXPECT_EQ(doc.chave_acesso, "35241122233300018155001000000001000000002");
    // 563: the range was voided before; the stored voiding answers.
    comp.inutilizacao = {563, "", "Já existe pedido de inutilização", 1, "", "<r/>", "ID1"};
    r = t.Inutilizar(doc, &comp);
    ASSERT_NE(Como<TRANfeAutorizacaoInutilizada>(r), nullptr);
    EXPECT_NE(Como<TRANfeAutorizacaoInutilizada>(r)->xmlInutilizacao.find("procInutNFe"),
              std::string::npos);
}

// Covers two readings of the authority: its service status, where 107 means online and 108
// contingency with the remark passed on, and the query of one document.
TEST_F(Emissor, StatusEConsulta) {
    comp.status = {107, "Serviço em Operação", "obs"};
    EXPECT_NE(dynamic_cast<service::TRSOnline*>(t.ConsultaStatusAutorizador(doc, &comp).get()),
              nullptr);
    comp.status = {108, "Paralisado", "volta logo"};
    auto s = t.ConsultaStatusAutorizador(doc, &comp);
    ASSERT_NE(dynamic_cast<service::TRSContingencia*>(s.get()), nullptr);
    EXPECT_EQ(s->Obs, "volta logo");
    // Expired by one day. The status is still 108 from the step before, so the certificate
    // outranks it. The default of 0 in the earlier calls was not taken as an expired date.
    comp.vencimento = platform::Now() - 1;
    EXPECT_NE(
        dynamic_cast<service::TRSCertInvalido*>(t.ConsultaStatusAutorizador(doc, &comp).get()),
        nullptr);

    // A row the delay loop holds ("I", "ATRASO-SEFAZ") is really queried.
    doc.Status_Processamento = "I";
    doc.SituacaoSEFAZ = TSituacaoSefaz::tssAtrasoProcessamento;
    comp.consulta = {101,    "135240000000013",  "Cancelado",          kChave, "", 1,
                     "<r/>", "<procEventoNFe/>", "Cancelada por erro", {}};
    auto r = t.ConsultaDocumentoSefaz(doc, &comp, nullptr);
    EXPECT_EQ(comp.consultas, 1);
    ASSERT_NE(Como<TRANfeAutorizacaoCancelado>(r), nullptr);
    // The reason is copied from the query's answer into the document, which had none before.
    EXPECT_EQ(doc.motivo_cancelamento, "Cancelada por erro");
    // No decided answer: undecided, whatever the row held.
    for (int c : {656, 108, 109, 105, 0}) {
        doc.Acao = tAcao::taEnvio;
        // State and action are set again on each pass, so each code meets an authorised document.
        // An undecided answer must leave that state as it was.
        doc.SituacaoSEFAZ = TSituacaoSefaz::tssAutorizado;
        comp.consulta = {c, "", "x", kChave, "", 1, "<r/>", "", "", {}};
        EXPECT_NE(Como<TRANfeAutorizacaoAtrasada>(t.ConsultaDocumentoSefaz(doc, &comp, nullptr)),
                  nullptr)
            << c;
        EXPECT_EQ(doc.SituacaoSEFAZ, TSituacaoSefaz::tssAutorizado) << c;
    }
}

// Runs the rules on one record that is changed step by step. These three actions are checked
// without a component, so null is enough.
TEST(Validador, RegrasPorAcao) {
    TNfeValidador v;
    TDocumentoFiscalXML doc;
    doc.cnpj = "11222333000181";
    doc.TipoEmissao = service::TTipoEmissao::tteNORMAL;
    doc.Acao = tAcao::taCancelamento;
    doc.chave_acesso = kChave;
    doc.protocolo_autorizacao = "135240000000001";
    doc.SeqEvento = "1";
    // Validates again and returns the field names of that run. The list ultimosErros is replaced
    // by each run, so errors of an earlier step do not add up.
    const auto campos = [&] {
        v.validar(doc, nullptr);
        std::vector<std::string> r;
        for (const auto& e : v.ultimosErros) r.push_back(e.campo);
        return r;
    };
    // The limits of the reason: 14 characters are too few, 15 pass and 256 are too many.
    doc.motivo_cancelamento = std::string(14, 'a');
    EXPECT_EQ(campos(), std::vector<std::string>{"motivo"});
    doc.motivo_cancelamento = std::string(15, 'a');
    EXPECT_TRUE(campos().empty());
    doc.motivo_cancelamento = std::string(256, 'a');
    EXPECT_EQ(campos(), std::vector<std::string>{"motivo"});
    doc.motivo_cancelamento = std::string(20, 'a');
    doc.protocolo_autorizacao = "";
    // One empty protocol breaks two rules, so the field is listed twice.
    EXPECT_EQ(campos(), (std::vector<std::string>{"protocolo", "protocolo"}));

    doc.Acao = tAcao::taInutilizacao;
    // A two-digit year is refused. The other fields are filled validly, so this is the one error
    // expected.
    doc.anoInutilizacao = "24";
    doc.Serie = "1";
    doc.nDocIni = "1";
    doc.nDocFim = "2";
    doc.Justificativa_Inutilizacao = "Numeração pulada pelo sistema";
    v.validar(doc, nullptr);
    ASSERT_EQ(v.ultimosErros.size(), 1u);
    EXPECT_EQ(v.ultimosErros[0].descrErro, "O Ano de Inutilização está inválido");

    // The text of the correction is empty here, yet one error is expected: the refusal for NFC-e
    // stands alone.
    doc.Acao = tAcao::taCartaCorrecao;
    doc.tipo = service::TTipoDocumentoFiscal::tdfNfce;
    v.validar(doc, nullptr);
    ASSERT_EQ(v.ultimosErros.size(), 1u);
    EXPECT_EQ(v.ultimosErros[0].descrErro,
              "Não é Permitido a emissão de Carta de Correção para NFC-e");
}

// Errors come from two sources: the alerts the component's writer leaves after generating, and the
// validator's own rules on the request.
TEST(Validador, AlertasDoEscritorEFalhaDaVerificacao) {
    TNfeValidador v;
    TDocumentoFiscalXML doc;
    doc.cnpj = "11222333000181";
    doc.Acao = tAcao::taEnvio;
    doc.tipo = service::TTipoDocumentoFiscal::tdfNfce;
    doc.ambiente = service::TAmbiente::tamHomologacao;
    // The request says model 55 while the record is an NFC-e, which gives the third error, "tipo".
    // The environment 2 agrees with the record and adds none.
    doc.xmlReq = std::make_shared<platform::xml::Documento>(
        platform::xml::Documento::Ler("<r><ide><mod>55</mod><tpAmb>2</tpAmb></ide></r>"));
    ComponenteRoteiro comp;
    // Two alerts separated by an empty line. CAMPO becomes the field and MENSAGEM the description;
    // the empty line must not produce an error of its own.
    comp.alertas =
        "<CAMINHO>ide->cNF</CAMINHO><CAMPO>Código</CAMPO><MENSAGEM>Conteúdo inválido</MENSAGEM>\r\n"
        "\r\n<CAMINHO>emit->CNPJ</CAMINHO><CAMPO>CNPJ</CAMPO><MENSAGEM>Inválido</MENSAGEM>";
    auto r = v.validar(doc, &comp);
    auto* e = dynamic_cast<service::TRVErrosValidacao*>(r.get());
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->erros.size(), 3u);  // generated before validating: the alerts are seen
    EXPECT_EQ(e->erros[0].campo, "Código");
    EXPECT_EQ(e->erros[0].descrErro, "Conteúdo inválido");
    EXPECT_EQ(e->erros[1].campo, "CNPJ");
    EXPECT_EQ(e->erros[2].campo, "tipo");

    // No component: the check fails and says so with code "2".
    v.validar(doc, nullptr);
    ASSERT_EQ(v.ultimosErros.size(), 1u);
    EXPECT_EQ(v.ultimosErros[0].codErro, "2");
}

TEST(EmissorNFe, VersoesEConfiguracao) {
    TNfeEmissor e;
    TDocumentoFiscalXML doc;
    doc.versao = service::TVersaoDocumentoFiscal::tvd300;
    try {
        e.validador(doc);
        // Reached only if nothing was thrown, so a version accepted by mistake fails the test.
        FAIL();
    } catch (const std::exception& x) {
        EXPECT_STREQ(x.what(), "Versão de NF-e Não Implementada!");
    }
    doc.versao = service::TVersaoDocumentoFiscal::tvd400;
    EXPECT_NE(dynamic_cast<TNfeValidador400*>(e.validador(doc).get()), nullptr);

    doc.tipo = service::TTipoDocumentoFiscal::tdfNfce;
    doc.ambiente = service::TAmbiente::tamHomologacao;
    // Written in lower case on purpose for the check below: the rule for SP has to apply whatever
    // the case.
    doc.autorizador = "sp";
    doc.Acao = tAcao::taInutilizacao;
    service::TDadosCertificadoDfe cert;
    // The length decides what the stored text is: 200 characters are taken as a serial number, and
    // the 201 used further down as PFX bytes.
    cert.certificado = std::string(200, '1');
    auto c = MontaConfigComponenteNFe(doc, "/notas/", "/log/", cert);
    EXPECT_EQ(c.VersaoQRCode, TfisVersaoQrCode::veqr300);
    EXPECT_EQ(c.ForcarGerarTagRejeicao938, TForcarGeracaoTag::fgtSempre);
    EXPECT_EQ(c.NumeroSerie.size(), 200u);
    EXPECT_EQ(c.PathInu, "/notas/");
    EXPECT_EQ(c.PathSalvar, "/log/");
    // In production, version 3 needs a matching software house. The record has none, so version 2
    // is expected whether or not one is configured.
    doc.ambiente = service::TAmbiente::tamProducao;
    // The state is still SP, which would force the tag, but the request says "nao" and wins. The
    // tag is found although its letters differ in case from the name searched for.
    doc.xmlReq = std::make_shared<platform::xml::Documento>(platform::xml::Documento::Ler(
        "<r><ForcaTagIcmsSubstituto>nao</ForcaTagIcmsSubstituto></r>"));
    cert.certificado = std::string(201, '1');
    c = MontaConfigComponenteNFe(doc, "/notas/", "/log/", cert);
    EXPECT_EQ(c.VersaoQRCode, TfisVersaoQrCode::veqr200);
    EXPECT_EQ(c.ForcarGerarTagRejeicao938, TForcarGeracaoTag::fgtNunca);
    EXPECT_EQ(c.DadosPFX.size(), 201u);
    EXPECT_TRUE(c.NumeroSerie.empty());
}

}  // namespace
}  // namespace nfe

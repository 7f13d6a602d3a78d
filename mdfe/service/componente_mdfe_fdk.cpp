/*
 * Puts TFdkMDFe behind the port the transmitter works with: a call becomes settings or a request
 * on the component, and its answer is copied out into a plain struct. NovoComponenteMDFeFdk
 * configures a fresh component, loads its documents and gives it to an adapter that owns it, while
 * PortaSobre wraps one that the caller keeps. PortaMDFe either uses the port it is handed or makes
 * such a wrapper for a bare component. Results stay in the component between calls, so
 * UltimoEnvio, UltimaResposta and NaoEncerrados answer from what an earlier request left there.
 */
#include "mdfe/service/componente_mdfe_fdk.h"

#include "dfe/fuso_horario.h"
#include "mdfe/issuing/component/manifestos.h"
#include "mdfe/issuing/webservices/web_services.h"
#include "service/emission/servicos_familias.h"

namespace mdfe {

namespace {

// Date-times of the answers in the host's zone, as the NF-e answers give them.
constexpr auto NoFusoLocal = &dfe::DataHoraLocalDaResposta;

class ComponenteMDFeFdk : public IComponenteMDFeServico {
  public:
    // The pointer must not be null: c_ is bound to what proprio_ holds after the move, not to the
    // parameter, which is empty by then.
    explicit ComponenteMDFeFdk(std::unique_ptr<TFdkMDFe> proprio)
        : proprio_(std::move(proprio)), c_(*proprio_) {}
    // Here proprio_ stays null, so the component has to outlive this adapter.
    explicit ComponenteMDFeFdk(TFdkMDFe& c) : c_(c) {}

    TManifesto* Manifesto() override {
        return c_.Manifestos().Count() > 0 ? &c_.Manifestos().Items(0) : nullptr;
    }
    void CarregarManifesto(const std::string& xml) override { c_.Manifestos().LoadFromString(xml); }
    void SetValidarDigest(bool valor) override { c_.Configuracoes().Geral().ValidarDigest = valor; }
    TDateTime VencimentoCertificado() override { return c_.SSL().CertDataVenc(); }

    void Assinar() override { c_.Manifestos().Assinar(); }
    void CarregarCertificado() override { c_.SSL().CarregarCertificado(); }
    void DescarregarCertificado() override { c_.SSL().DescarregarCertificado(); }
    void DefinirCertificadoTransmissao(const std::string& pfx, const std::string& senha) override {
        c_.Configuracoes().Certificados().SetDadosPFX(pfx);
        c_.Configuracoes().Certificados().SetSenha(senha);
        c_.SSL().CarregarCertificado();
    }
    void NovaTentativa() override { c_.WebServices().Enviar.Clear(); }

    // When the component's send raises, nothing after it runs and no struct is returned; the
    // caller then reads the same web-service objects through UltimoEnvio.
    RetornoEnvioMDFe Enviar(int64_t lote) override {
        c_.Enviar(lote, false, true);
        auto& e = c_.WebServices().Enviar;
        RetornoEnvioMDFe r;
        r.cStat = e.cStat;
        r.protocolo = e.Protocolo;
        r.dhRecbto = NoFusoLocal(e.RetWS(), "dhRecbto", e.dhRecbto);
        r.xMotivo = e.xMotivo;
        r.iniciado = e.EnvioIniciado();
        return r;
    }
    RetornoEnvioMDFe UltimoEnvio() const override {
        auto& ws = c_.WebServices();
        RetornoEnvioMDFe r;
        // A receipt status of 0 lets the send's status through: 0 and 204 give 204, while 100 and
        // 204 give 100.
        r.cStat = ws.Retorno.cStat != 0 ? ws.Retorno.cStat : ws.Enviar.cStat;
        r.protocolo = ws.Enviar.Protocolo;
        r.xMotivo = ws.Retorno.xMotivo;
        r.iniciado = ws.Enviar.EnvioIniciado();
        return r;
    }
    std::string UltimaResposta() const override {
        auto& ws = c_.WebServices();
        return !ws.Retorno.RetWS().empty() ? ws.Retorno.RetWS() : ws.Enviar.RetWS();
    }

    RetornoConsultaMDFe Consultar(const std::string& chave) override {
        auto& q = c_.WebServices().Consulta;
        q.SetMDFeChave(chave);
        q.Executar();
        RetornoConsultaMDFe r;
        r.cStat = q.cStat;
        r.protocolo = q.Protocolo;
        r.xMotivo = q.XMotivo;
        r.RetWS = q.RetWS();
        r.dhRecbto = NoFusoLocal(r.RetWS, "dhRecbto", q.DhRecbto);
        // The protocol is optional in the answer. Without it temProtocolo stays false and prot
        // keeps its empty defaults, so a caller tests the flag before it compares the digest.
        if (q.protMDFe) {
            r.temProtocolo = true;
            r.prot.digVal = q.protMDFe->digVal;
            r.prot.nProt = q.protMDFe->nProt;
            r.prot.chDFe = q.protMDFe->chDFe;
            r.prot.xMotivo = q.protMDFe->xMotivo;
            r.prot.dhRecbto = NoFusoLocal(r.RetWS, "dhRecbto", q.protMDFe->dhRecbto);
        }
        return r;
    }
    RetornoNaoEncerradosMDFe ConsultarNaoEncerrados(const std::string& cnpj) override {
        c_.WebServices().ConsultaMDFeNaoEnc(cnpj);
        RetornoNaoEncerradosMDFe r;
        r.cStat = c_.WebServices().ConsMDFeNaoEnc.cStat;
        r.RetWS = c_.WebServices().ConsMDFeNaoEnc.RetWS();
        // Taken after the query has filled the service object, since NaoEncerrados reads that
        // object and sends nothing itself.
        r.lista = NaoEncerrados();
        return r;
    }
    service::TMDFEsNaoEncerrados NaoEncerrados() const override {
        service::TMDFEsNaoEncerrados lista;
        // An answer without the list leaves InfMDFe unset, and the result is an empty list.
        if (const auto& inf = c_.WebServices().ConsMDFeNaoEnc.InfMDFe)
            for (const auto& i : *inf) lista.push_back({i.chMDFe, i.nProt});
        return lista;
    }
    RetornoStatusMDFe StatusServico() override {
        auto& s = c_.WebServices().StatusServico;
        s.Executar();
        return {s.cStat, s.xMotivo, s.xObs};
    }

    // The list is cleared first, so the new event becomes item 0, the position from which
    // EnviarEvento and Evento read.
    void DefinirEvento(const EventoServicoMDFe& ev) override {
        c_.EventoMDFe().Evento.Clear();
        TInfEvento& inf = c_.EventoMDFe().Evento.New().InfEvento;
        inf.chMDFe = ev.chave;
        inf.CNPJCPF = ev.cnpj;
        inf.cOrgao = ev.cOrgao;
        inf.dhEvento = ev.dhEvento;
        inf.tpEvento = ev.tipo;
        inf.nSeqEvento = ev.nSeqEvento;
        inf.detEvento.nProt = ev.nProt;
        inf.detEvento.xJust = ev.xJust;
        inf.detEvento.dtEnc = ev.dtEnc;
        inf.detEvento.cUF = ev.cUF;
        inf.detEvento.cMun = ev.cMun;
    }
    RetornoEventoMDFe EnviarEvento(int64_t lote) override {
        auto& env = c_.WebServices().EnvEvento;
        // Cleared before the send because the lines after the catch read this object even when the
        // send raised; otherwise the status and answer of an earlier event could pass for this
        // one's.
        env.Clear();
        RetornoEventoMDFe r;
        try {
            c_.EnviarEvento(lote);
        } catch (const std::exception& e) {
            // The failure is kept as text and the method goes on, so the caller also learns
            // whether the post had begun and what answer came back.
            r.falha = e.what();
        }
        r.iniciado = env.EnvioIniciado();
        r.RetWS = env.RetWS();
        r.temResultado = env.EventoRetorno && env.EventoRetorno->retEvento.Count() > 0;
        if (!r.temResultado) return r;
        // One event goes out at a time, so the first registration result is the one that belongs
        // to it.
        const TRetInfEvento& reg = env.EventoRetorno->retEvento.Items(0).RetInfEvento;
        r.cStat = reg.cStat;
        r.xMotivo = reg.xMotivo;
        r.chMDFe = reg.chMDFe;
        r.tpEvento = reg.tpEvento;
        r.nSeqEvento = reg.nSeqEvento;
        r.nProt = reg.nProt;
        r.dhRegEvento = reg.dhRegEvento;
        r.dhRegEventoLocal = NoFusoLocal(r.RetWS, "dhRegEvento", reg.dhRegEvento);
        // Needs an event in the list, placed there by DefinirEvento or CarregarEvento. Its own
        // processed XML wins, and the result's XML is used when that is empty.
        const std::string& proprio = c_.EventoMDFe().Evento.Items(0).RetInfEvento.XML;
        r.XML = proprio.empty() ? reg.XML : proprio;
        return r;
    }
    void CarregarEvento(const std::string& proc) override {
        c_.EventoMDFe().Evento.Clear();
        c_.EventoMDFe().LerXMLFromString(proc);
    }
    const TInfEventoCollectionItem* Evento() const override {
        return c_.EventoMDFe().Evento.Count() > 0 ? &c_.EventoMDFe().Evento.Items(0) : nullptr;
    }
    void ImprimirEvento() override { c_.ImprimirEvento(); }
    void LigarDAMDFE(TFdkMDFeDAMDFeClass& damdfe) override { damdfe.SetFdkMDFe(&c_); }

  private:
    // Must stay declared before c_: members are initialised in declaration order, and the owning
    // constructor reads proprio_ to bind c_.
    std::unique_ptr<TFdkMDFe> proprio_;
    TFdkMDFe& c_;
};

}  // namespace

// Settings go in first and the documents last, so the manifest and the event are loaded into a
// component that is already configured.
std::unique_ptr<IComponenteMDFeServico> NovoComponenteMDFeFdk(const ConfigComponenteMDFe& config) {
    auto c = std::make_unique<TFdkMDFe>();
    auto& conf = c->Configuracoes();
    auto& arq = conf.Arquivos();
    arq.SalvarApenasMDFeProcessados = true;
    arq.SetPathSchemas(config.PathSchemas);
    arq.Salvar = false;
    arq.PathMDFe = config.PathMDFe;
    arq.PathEvento = config.PathMDFe;
    arq.SetPathSalvar(config.PathSalvar);
    if (!config.IniServicos.empty()) arq.SetIniServicos(config.IniServicos);
    auto& g = conf.Geral();
    g.Salvar = true;
    g.ExibirErroSchema = true;
    g.SetFormatoAlerta(service::kFormatoAlertaComponente);
    g.FormaEmissao = config.FormaEmissao;
    g.ValidarDigest = true;
    g.SetSSLLib(dfe::TSSLLib::libOpenSSL);
    auto& w = conf.WebServices();
    w.SetTimeOut(config.TimeOut);
    w.SetIntervaloTentativas(config.IntervaloTentativas);
    w.SetTentativas(config.Tentativas);
    w.AjustaAguardaConsultaRet = true;
    w.Visualizar = false;
    w.Ambiente = config.Ambiente;
    w.AguardarConsultaRet = 0;
    w.SetUF(config.UF);
    w.QuebradeLinha = "|";
    w.SetSSLType(dfe::TSSLType::LT_TLSv1_2);
    auto& cert = conf.Certificados();
    cert.VerificarValidade = true;
    if (config.CertificadoArmazenado) {
        // The PFX wins when both are given: with PFX bytes and a serial number the serial is not
        // set, and the test further down keeps OpenSSL as the library.
        if (!config.DadosPFX.empty())
            cert.SetDadosPFX(config.DadosPFX);
        else if (!config.NumeroSerie.empty())
            cert.SetNumeroSerie(config.NumeroSerie);
        cert.SetSenha(config.Senha);
        // A certificate named by serial number lives on a token, which only the
        // PKCS#11 back-end reaches.
        if (config.DadosPFX.empty() && !config.NumeroSerie.empty())
            g.SetSSLLib(dfe::TSSLLib::libWinCrypt);
    }
    if (!config.ArquivoCA.empty()) c->SSL().ArquivoCA = config.ArquivoCA;

    c->Manifestos().Clear();
    // With an empty text the list stays empty, and Manifesto() on the resulting port returns null.
    if (!config.TextoManifesto.empty()) c->Manifestos().LoadFromString(config.TextoManifesto);
    if (!config.TextoEvento.empty()) c->EventoMDFe().LerXMLFromString(config.TextoEvento);
    return std::make_unique<ComponenteMDFeFdk>(std::move(c));
}

std::unique_ptr<IComponenteMDFeServico> PortaSobre(TFdkMDFe& componente) {
    return std::make_unique<ComponenteMDFeFdk>(componente);
}

// A component that already is a port is used directly and stays the caller's. A null pointer fails
// both casts and ends in the exception.
PortaMDFe::PortaMDFe(service::ComponenteFDK* componente) {
    if (auto* p = dynamic_cast<IComponenteMDFeServico*>(componente)) {
        porta_ = p;
    } else if (auto* c = dynamic_cast<TFdkMDFe*>(componente)) {
        propria_ = PortaSobre(*c);
        // porta_ points at the heap object and not into this class, so it stays valid when a
        // PortaMDFe is moved, as happens when Se returns one inside an optional.
        porta_ = propria_.get();
    } else {
        throw EFdkMDFeException("Componente MDF-e não informado");
    }
}

// Repeats the constructor's two casts beforehand, so a foreign or null component gives nullopt
// instead of the exception.
std::optional<PortaMDFe> PortaMDFe::Se(service::ComponenteFDK* componente) {
    if (!dynamic_cast<IComponenteMDFeServico*>(componente) && !dynamic_cast<TFdkMDFe*>(componente))
        return std::nullopt;
    return PortaMDFe(componente);
}

}  // namespace mdfe

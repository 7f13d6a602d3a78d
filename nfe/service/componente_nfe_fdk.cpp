/*
 * Gives the emission service one object that signs, validates, sends, queries and cancels a single
 * NF-e or NFC-e. The settings are applied in the constructor, which loads the document last; after
 * that, calls go either to the note list in fdk_ or to the authority services in ws_. Those
 * services reach back into the same object for the configuration and for the notes, which they see
 * through small wrappers. After each service call the outcome is read from the fields the service
 * left behind and copied into plain result records, with the answer's date-times brought to local
 * time. A rejection therefore comes back as a status, and exceptions are left for calls that
 * produced no answer to report.
 */
#include "nfe/service/componente_nfe_fdk.h"

#include <cstdlib>
#include <filesystem>

#include "dfe/fuso_horario.h"
#include "dfe/mensagens_util.h"
#include "nfe/issuing/component/fdk_nfe.h"
#include "nfe/issuing/component/notas_fiscais.h"
#include "nfe/issuing/webservices/nfe_web_service.h"
#include "nfe/issuing/webservices/web_services.h"
#include "nfe/model/fdk_nfe_exception.h"
#include "nfe/service/codigos_nfe.h"
#include "platform/util/digitos.h"
#include "service/text/xml_texto.h"

namespace nfe {

namespace {

// Date-times of the answers in the host's zone.
constexpr auto NoFusoLocal = &dfe::DataHoraLocalDaResposta;

// Shows one NotaFiscal to the web services under the interface they expect. It holds only a
// reference, so the note must stay in the component's list for as long as the wrapper is used.
class NotaWS : public NotaFiscalWS {
  public:
    explicit NotaWS(NotaFiscal& n) : n_(n) {}
    TNFe& NFe() override { return n_.NFe; }
    std::string XMLAssinado() override { return n_.XMLAssinado(); }
    std::string XMLOriginal() const override { return n_.XMLOriginal(); }
    void SetXMLOriginal(const std::string& x) override { n_.SetXMLOriginal(x); }
    std::string NomeArq() const override { return n_.NomeArq; }
    std::string CalcularNomeArquivoCompleto() override { return n_.CalcularNomeArquivoCompleto(); }
    void GravarXML(const std::string& nome) override {
        // The services pass one full path, while the note wants name and folder apart:
        // "/a/b/x.xml" becomes "x.xml" and "/a/b", and a bare name gives an empty folder.
        const std::filesystem::path p(nome);
        n_.GravarXML(p.filename().string(), p.parent_path().string());
    }
    void GerarXML() override { n_.GerarXML(); }

  private:
    NotaFiscal& n_;
};

// The component's view of the service set, forwarded to TWebServices.
class ServicosDoComponente : public WebServicesNFe {
  public:
    explicit ServicosDoComponente(TWebServices& ws) : ws_(ws) {}
    void LimparEnvio() override {
        ws_.Enviar.Clear();
        ws_.Retorno.Clear();
    }
    bool Envia(const std::string& lote, bool sincrono, bool zipado) override {
        return ws_.Envia(lote, sincrono, zipado);
    }
    bool EnviarEvento(int64_t idLote, std::string& Msg) override {
        ws_.EnvEvento.idLote = idLote;
        const bool ok = ws_.EnvEvento.Executar();
        Msg = ws_.EnvEvento.Msg();
        return ok;
    }
    bool ConsultarProtocolo(const std::string& Chave, std::string& Protocolo,
                            std::string& Msg) override {
        ws_.Consulta.SetNFeChave(Chave);
        const bool ok = ws_.Consulta.Executar();
        Protocolo = ws_.Consulta.Protocolo;
        Msg = ws_.Consulta.Msg();
        return ok && !Protocolo.empty();
    }

  private:
    TWebServices& ws_;
};

// Plays three parts at once: the component the service calls, the owner from which the web
// services read model, version and schema names, and the list from which they take the notes.
class ComponenteNFeFdk : public IComponenteNFeServico, public DonoNFe, public ListaNotasWS {
  public:
    // The object hands itself to ws_ twice, as owner and as note list, before its own construction
    // is finished. The settings are applied in the body, once both members exist.
    explicit ComponenteNFeFdk(const ConfigComponenteNFe& c) : ws_(*this, *this, fdk_.EventoNFe()) {
        Configurar(c);
    }

    // DonoNFe
    dfe::TFdkDFe& DFe() override { return fdk_; }
    TfisModeloDF ModeloDF() const override { return fdk_.Configuracoes().Geral().ModeloDF(); }
    TfisVersaoDF VersaoDF() const override { return fdk_.Configuracoes().Geral().VersaoDF(); }
    bool SalvarEvento() const override { return fdk_.Configuracoes().Arquivos().SalvarEvento; }
    bool SalvarApenasNFeProcessadas() const override {
        return fdk_.Configuracoes().Arquivos().SalvarApenasNFeProcessadas;
    }
    std::string GerarNomeArqSchema(TLayOut l, double v) override {
        return fdk_.GerarNomeArqSchema(l, v);
    }
    std::string GerarNomeArqSchemaEvento(TSchemaNFe s, double v) override {
        return fdk_.GerarNomeArqSchemaEvento(s, v);
    }

    // ListaNotasWS
    std::size_t Count() const override {
        return static_cast<std::size_t>(fdk_.NotasFiscais().Count());
    }
    // Returns a wrapper for note i, growing the slots as needed. The slot is rebuilt on each call
    // so that it binds to the note now at that index and not to one cleared earlier; a reference
    // kept from a previous call for the same index is then no longer valid.
    NotaFiscalWS& Items(std::size_t i) override {
        while (notas_.size() <= i) notas_.emplace_back();
        notas_[i] = std::make_unique<NotaWS>(fdk_.NotasFiscais().Items(static_cast<int>(i)));
        return *notas_[i];
    }

    // IComponenteNFeServico
    int QuantidadeNotas() const override { return fdk_.NotasFiscais().Count(); }
    // Needs a loaded document, as it goes straight to the first note; the text getters below test
    // for one and answer with an empty string.
    void GerarXML() override { Primeira().GerarXML(); }
    // Signing and validation run over the whole list, while the getters read just its first note.
    void Assinar() override { fdk_.NotasFiscais().Assinar(); }
    void Validar() override { fdk_.NotasFiscais().Validar(); }
    std::string XMLAssinado() override { return Tem() ? Primeira().XMLAssinado() : ""; }
    std::string XMLOriginal() const override { return Tem() ? Primeira().XMLOriginal() : ""; }
    std::string ChaveNFe() const override { return Tem() ? Primeira().NumID() : ""; }
    std::string DigestValue() const override {
        return Tem() ? Primeira().NFe.signature.DigestValue : "";
    }
    std::string Alertas() const override { return Tem() ? Primeira().Alertas() : ""; }
    std::string ChaveCalculada() const override { return ChaveNFe(); }
    bool EmissaoOffline() const override {
        return fdk_.Configuracoes().Geral().FormaEmissao == dfe::TFdkTipoEmissao::teOffLine;
    }
    printouts::FdkNFeParaDANFE& ParaDANFE() override { return fdk_; }
    void SetValidarDigest(bool v) override { fdk_.Configuracoes().Geral().ValidarDigest = v; }
    TDateTime VencimentoCertificado() override {
        try {
            return fdk_.SSL().CertDataVenc();
        } catch (const std::exception&) {
            // Zero stands for "no date known": a certificate that cannot be read does not stop the
            // caller who only asks when it expires.
            return 0;
        }
    }
    void CarregarCertificado() override { fdk_.SSL().CarregarCertificado(); }
    // The component reports unreadable XML through its return value; here that becomes an
    // exception, so a print does not go on without a document.
    void CarregarXML(const std::string& xml) override {
        if (!fdk_.NotasFiscais().LoadFromString(xml, false))
            throw EFdkNFeException("XML do documento inválido para impressão");
    }
    int QuantidadeEventos() const override { return fdk_.EventoNFe().Evento.Count(); }
    void CarregarEventoXML(const std::string& xml) override {
        if (!fdk_.EventoNFe().LerXMLFromString(xml))
            throw EFdkNFeException("XML do evento inválido para impressão");
    }
    void DescarregarCertificado() override { fdk_.SSL().DescarregarCertificado(); }
    // An A3 emitter transmits with the provider's package: the component's
    // certificate becomes it, for the sending and any later signing.
    void DefinirCertificadoTransmissao(const std::string& pfx, const std::string& senha) override {
        auto& cert = fdk_.Configuracoes().Certificados();
        // The package and its password are both replaced before the load, since the password set
        // until now belongs to the emitter's own certificate.
        cert.SetDadosPFX(pfx);
        cert.SetSenha(senha);
        fdk_.SSL().CarregarCertificado();
    }
    // Sends the lot synchronously and uncompressed. The return value of Envia is not used: the
    // authority's status decides, and UltimoEnvio reads it from the service's fields. An exception
    // from Envia passes to the caller.
    RetornoEnvioNFe Enviar(int64_t lote) override {
        if (!Tem()) throw EFdkNFeException("ERRO: Nenhuma NF-e adicionada ao Lote");
        ws_.Envia(lote, true, false);
        return UltimoEnvio();
    }
    // Can be called apart from Enviar, as it sends nothing and only gathers what the last
    // transmission left in ws_.Enviar and in the note.
    RetornoEnvioNFe UltimoEnvio() const override {
        RetornoEnvioNFe r{ws_.Enviar.cStat, ws_.Enviar.Protocolo, ws_.Enviar.xMotivo,
                          NoFusoLocal(ws_.Enviar.RetWS(), "dhRecbto", ws_.Enviar.dhRecbto)};
        // A denial's protocol travels in the document's processing record.
        if (r.protocolo.empty() && Tem()) r.protocolo = Primeira().NFe.procNFe.nProt;
        // Last of three sources for the protocol: the service's own field, then the note's
        // processing record, then the first nProt tag in the raw answer. Each is tried only while
        // the protocol is still empty.
        if (r.protocolo.empty())
            r.protocolo = service::LerTagXML(ws_.Enviar.RetWS(), "nProt", false);
        // The lot may carry a general status while the note itself was denied. With 104 in the
        // answer and a denial such as 302 in the note, the caller gets 302 and its reason. Any
        // other difference leaves the answer's status as it is, and a zero in the note means it
        // has no result yet.
        if (Tem() && Primeira().NFe.procNFe.cStat != 0 && r.cStat != Primeira().NFe.procNFe.cStat &&
            service::NaLista(Primeira().NFe.procNFe.cStat, service::kListaDenegado)) {
            r.cStat = Primeira().NFe.procNFe.cStat;
            r.xMotivo = Primeira().NFe.procNFe.xMotivo;
        }
        return r;
    }
    RetornoReciboNFe Recibo() const override {
        // The values fill RetornoReciboNFe by position, so a change in the order of its fields
        // must be followed here. The third is left empty.
        return {ws_.Retorno.cStat, ws_.Retorno.Protocolo, "", ws_.Retorno.xMotivo,
                ws_.Retorno.RetWS()};
    }
    // Asks for the situation of a key and returns the status together with the events registered
    // for it. Whether Executar succeeded is not looked at; the status tells the caller what the
    // authority said.
    RetornoConsultaNFe Consultar(const std::string& chave) override {
        ws_.Consulta.SetNFeChave(chave);
        ws_.Consulta.Executar();
        RetornoConsultaNFe r;
        r.cStat = ws_.Consulta.cStat;
        r.protocolo = ws_.Consulta.Protocolo;
        r.xMotivo = ws_.Consulta.XMotivo;
        r.dhRecbto = ws_.Consulta.DhRecbto;
        r.chave = ws_.Consulta.NFeChave();
        r.digVal = ws_.Consulta.Retorno().protNFe.digVal;
        r.RetWS = ws_.Consulta.RetWS();
        // The event list may be absent, which leaves r.eventos empty.
        if (const auto& lista = ws_.Consulta.Retorno().procEventoNFe)
            for (std::size_t i = 0; i < lista->Count(); ++i) {
                const std::string& xml = lista->Items(i).XML;
                // Request and answer both hold tags such as tpEvento and nSeqEvento. Cutting out
                // retEvento first makes sure the values read below are the authority's and not
                // those of the request.
                const std::string ret = ElementoInteiro(xml, "retEvento");
                EventoConsultaNFe ev;
                // A missing tag gives an empty text, which atoi turns into 0.
                ev.tpEvento = std::atoi(dfe::TextoTag(ret, "tpEvento").c_str());
                ev.nSeqEvento = std::atoi(dfe::TextoTag(ret, "nSeqEvento").c_str());
                ev.cStat = std::atoi(dfe::TextoTag(ret, "cStat").c_str());
                ev.xMotivo = dfe::TextoTag(ret, "xMotivo");
                ev.nProt = dfe::TextoTag(ret, "nProt");
                ev.dhRegEvento = NoFusoLocal(ret, "dhRegEvento", 0);
                // The justification is taken from the request part, where the emitter wrote it.
                ev.xJust = dfe::TextoTag(ElementoInteiro(xml, "evento"), "xJust");
                ev.XML = xml;
                // The first cancellation in the list wins, of either type, 110111 or 110112; later
                // ones are still listed among the events.
                if (r.xmlCancelamento.empty() &&
                    (ev.tpEvento == kTpEventoCancelamento ||
                     ev.tpEvento == kTpEventoCancelamentoSubstituicao)) {
                    r.xmlCancelamento = xml;
                    // Copied before the push_back below moves ev away.
                    r.xJustCancelamento = ev.xJust;
                }
                r.eventos.push_back(std::move(ev));
            }
        // Picks the date that fits the situation: the registration of the cancellation event if
        // there is one, otherwise the receipt date of the authorisation protocol. When the answer
        // has a retCancNFe with a status, neither applies and the date read by the service stays.
        if (!r.xmlCancelamento.empty())
            r.dhRecbto = NoFusoLocal(ElementoInteiro(r.xmlCancelamento, "retEvento"), "dhRegEvento",
                                     r.dhRecbto);
        else if (ws_.Consulta.Retorno().retCancNFe.cStat == 0)
            r.dhRecbto = NoFusoLocal(ElementoInteiro(r.RetWS, "protNFe"), "dhRecbto", r.dhRecbto);
        return r;
    }
    // Sends one event and reports the authority's result for it. The list is emptied first, so
    // that the event sent is item 0, where the result is looked up afterwards.
    RetornoEventoNFe EnviarEvento(const EventoServicoNFe& e, int64_t lote) override {
        auto& lista = fdk_.EventoNFe().Evento;
        lista.Clear();
        TInfEvento& inf = lista.New().InfEvento;
        inf.chNFe = e.chave;
        inf.CNPJ = e.cnpj;
        inf.dhEvento = e.dhEvento;
        // Only 110110 becomes a correction letter; every other value is sent as a cancellation.
        inf.tpEvento = e.tpEvento == kTpEventoCartaCorrecao ? dfe::TFdkTipoEvento::teCCe
                                                            : dfe::TFdkTipoEvento::teCancelamento;
        inf.nSeqEvento = e.nSeqEvento;
        inf.detEvento.xJust = e.xJust;
        inf.detEvento.nProt = e.nProt;
        inf.detEvento.xCorrecao = e.xCorrecao;
        inf.tpAmb = fdk_.Configuracoes().WebServices().Ambiente;
        ws_.EnvEvento.idLote = lote;
        const bool enviado = ws_.EnvEvento.Executar();
        RetornoEventoNFe r;
        r.RetWS = ws_.EnvEvento.RetWS();
        const auto& item = lista.Items(0);
        r.idEvento = item.InfEvento.id;
        const TRetInfEvento& ri = item.RetInfEvento;
        // No status for the event means the authority did not judge it. If the sending failed, its
        // message is thrown; if it went through, the record returns with the raw answer and
        // without temResultado set.
        if (ri.cStat == 0) {
            if (!enviado) throw EFdkNFeException(ws_.EnvEvento.Msg());
            return r;
        }
        r.temResultado = true;
        r.cStat = ri.cStat;
        r.xMotivo = ri.xMotivo;
        r.XML = ri.XML;
        // An answer that omits the key is filled in with the key that was asked for.
        r.chNFe = ri.chNFe.empty() ? e.chave : ri.chNFe;
        r.nProt = ri.nProt;
        r.dhRegEvento = NoFusoLocal(r.RetWS, "dhRegEvento", ri.dhRegEvento);
        // Compares the key as answered, not the one filled in above, so an answer without a key
        // does not count as being about this event. Type and sequence number must match too.
        r.desteEvento =
            ri.chNFe == e.chave && ri.tpEvento == inf.tpEvento && ri.nSeqEvento == e.nSeqEvento;
        return r;
    }
    RetornoInutilizacaoNFe Inutilizar(const PedidoInutilizacaoNFe& p) override {
        try {
            ws_.Inutiliza(p.cnpj, p.justificativa, p.ano, p.modelo, p.serie, p.numeroInicial,
                          p.numeroFinal);
        } catch (const std::exception&) {
            // A rejection is the authority's answer, not a failure.
            if (ws_.Inutilizacao.cStat == 0) throw;
        }
        const auto& i = ws_.Inutilizacao;
        return {i.cStat,
                i.Protocolo,
                i.xMotivo,
                NoFusoLocal(i.RetWS(), "dhRecbto", i.dhRecbto),
                i.XML_ProcInutNFe,
                i.RetWS(),
                ""};
    }
    RetornoStatusNFe StatusServico() override {
        ws_.StatusServico.Executar();
        return {ws_.StatusServico.cStat, ws_.StatusServico.xMotivo, ws_.StatusServico.xObs};
    }

  private:
    bool Tem() const { return fdk_.NotasFiscais().Count() > 0; }
    // Index 0 is the one document this object works on. Callers test Tem() first or rely on a
    // document having been loaded.
    NotaFiscal& Primeira() const { return fdk_.NotasFiscais().Items(0); }

    // Copies the service's settings into the component. The document is loaded last, after model,
    // version and certificate are in place.
    void Configurar(const ConfigComponenteNFe& c) {
        auto& conf = fdk_.Configuracoes();
        auto& arq = conf.Arquivos();
        arq.SalvarApenasNFeProcessadas = c.SalvarApenasNFeProcessadas;
        arq.SetPathSchemas(c.PathSchemas);
        arq.PathNFe = c.PathNFe;
        arq.PathEvento = c.PathEvento;
        arq.PathInu = c.PathInu;
        arq.SalvarEvento = c.SalvarEvento;
        arq.Salvar = false;
        arq.SetPathSalvar(c.PathSalvar);
        // Replaces the table of service addresses, and is ignored when the variable is unset or
        // empty.
        if (const char* ini = std::getenv("TOVRIN_INI_SERVICOS"); ini && *ini)
            arq.SetIniServicos(ini);
        auto& g = conf.Geral();
        g.Salvar = c.Salvar;
        g.ForcarGerarTagRejeicao938 = c.ForcarGerarTagRejeicao938;
        g.RetirarAcentos = c.RetirarAcentos;
        g.ExibirErroSchema = c.ExibirErroSchema;
        g.SetFormatoAlerta(c.FormatoAlerta);
        g.SetModeloDF(c.ModeloDF);
        g.VersaoQRCode = c.VersaoQRCode;
        g.SetVersaoDF(c.VersaoDF);
        g.FormaEmissao = c.FormaEmissao;
        g.ValidarDigest = c.ValidarDigest;
        // A certificate named by serial number lives on a token, which only the
        // PKCS#11 back-end reaches.
        g.SetSSLLib(c.DadosPFX.empty() && !c.NumeroSerie.empty() ? dfe::TSSLLib::libWinCrypt
                                                                 : dfe::TSSLLib::libOpenSSL);
        auto& w = conf.WebServices();
        w.SetTimeOut(c.TimeOut);
        w.SetIntervaloTentativas(static_cast<unsigned>(c.IntervaloTentativas));
        w.SetTentativas(c.Tentativas);
        w.AjustaAguardaConsultaRet = c.AjustaAguardaConsultaRet;
        w.Visualizar = false;
        w.Ambiente = c.Ambiente;
        w.AguardarConsultaRet = 0;
        w.SetUF(c.UF);
        w.QuebradeLinha = c.QuebradeLinha;
        w.SetSSLType(dfe::TSSLType::LT_TLSv1_2);
        auto& cert = conf.Certificados();
        cert.VerificarValidade = c.VerificarValidade;
        if (!c.DadosPFX.empty())
            cert.SetDadosPFX(c.DadosPFX);
        else if (!c.NumeroSerie.empty())
            cert.SetNumeroSerie(c.NumeroSerie);
        // The same field serves both kinds of certificate: the package's password or the token's
        // PIN.
        cert.SetSenha(c.Senha);
        if (const char* ca = std::getenv("TOVRIN_ARQUIVO_CA"); ca && *ca) fdk_.SSL().ArquivoCA = ca;
        // The CSC goes into the NFC-e's QR code, so other models skip it. Empty values are not
        // copied, which leaves the component's own settings untouched.
        if (c.ModeloDF == TfisModeloDF::moNFCe) {
            if (!c.IdCSC.empty()) g.SetIdCSC(c.IdCSC);
            if (!c.CSC.empty()) g.SetCSC(c.CSC);
        }
        fdk_.NotasFiscais().Clear();
        // The result is not tested here; QuantidadeNotas tells the caller whether a document came
        // in.
        if (!c.TextoDocumento.empty()) fdk_.NotasFiscais().LoadFromString(c.TextoDocumento, false);
    }

    // The order of these members matters: ws_ is built from fdk_, and the wrappers in notas_ point
    // to its notes, so fdk_ has to be created first and destroyed last.
    TFdkNFe fdk_;
    TWebServices ws_;
    std::vector<std::unique_ptr<NotaWS>> notas_;
};

}  // namespace

// The config is read during construction only and need not outlive this call.
std::unique_ptr<IComponenteNFeServico> NovoComponenteNFeFdk(const ConfigComponenteNFe& config) {
    return std::make_unique<ComponenteNFeFdk>(config);
}

}  // namespace nfe

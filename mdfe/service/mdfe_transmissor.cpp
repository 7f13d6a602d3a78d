#include "mdfe/service/mdfe_transmissor.h"

#include <cstdlib>
#include <filesystem>

#include "dfe/conversao_dfe_antigo.h"
#include "dfe/fuso_horario.h"
#include "mdfe/printouts/fdk_mdfe_damdfe_class.h"
#include "mdfe/printouts/frl_damdfe_rl_retrato.h"
#include "mdfe/printouts/frm_mdfe_da_evento_rl_retrato.h"
#include "mdfe/service/codigos_mdfe.h"
#include "mdfe/service/componente_mdfe_fdk.h"
#include "platform/util/cnpj_cpf.h"
#include "platform/util/data_hora.h"
#include "platform/util/formatos.h"
#include "service/core/arquivos_doc.h"
#include "service/core/svc_dfe_util.h"
#include "service/emission/intervalo_envios.h"
#include "service/emission/transmissao.h"
#include "service/emission/validador_documento.h"
#include "service/repositories/repositorios_emissor.h"
#include "service/requests/pacote_certificado.h"
#include "service/text/xml_texto.h"

namespace mdfe {

using dfe::TFdkTipoEvento;
using printouts::TFdkMDFeDAMDFeRL;
using service::LoteAleatorio;
using service::tAcao;
using service::TextoDoXml;
using service::TSituacaoSefaz;
using service::XmlOuNenhum;

namespace {

// Date-times of the answers in the host's zone, as the NF-e answers give them.
constexpr auto NoFusoLocal = &dfe::DataHoraLocalDaResposta;

template <class T>
bool Eh(const TRespostaTransmissao* r) {
    return dynamic_cast<const T*>(r) != nullptr;
}

std::string SemDeclaracao(const std::string& xml) {
    if (xml.rfind("<?xml", 0) != 0) return xml;
    const auto f = xml.find("?>");
    return f == std::string::npos ? xml : xml.substr(f + 2);
}

// A rejection; stamped now when the authority gave no time.
std::unique_ptr<TRespostaTransmissao> Negada(const std::string& codigo, const std::string& motivo,
                                             platform::TDateTime quando, const std::string& xml) {
    return service::RespostaNegada<TRAMDFeAutorizacaoNegada>(
        codigo, motivo, quando == 0 ? platform::Now() : quando, xml);
}

std::unique_ptr<TRespostaTransmissao> Atrasada(const std::string& codigo, const std::string& motivo,
                                               const std::string& xmlSefaz) {
    return service::RespostaAtraso<TRAMDFeAutorizacaoAtrasada>(codigo, motivo, xmlSefaz);
}

std::string Chave(IComponenteMDFeServico& c) {
    const TManifesto* m = c.Manifesto();
    if (!m) return "";
    const std::string& id = m->MDFe.infMDFe.Id;
    return id.size() > 4 ? id.substr(4, 44) : id;
}

std::string XmlManifesto(IComponenteMDFeServico& c) {
    const TManifesto* m = c.Manifesto();
    return m ? SemDeclaracao(m->XMLOriginal()) : "";
}

// What the authority registered for an event, read from its processed text.
struct EventoRegistrado {
    std::string nProt;
    platform::TDateTime dhRegEvento = 0;
    std::string xJust;
};

EventoRegistrado LerEventoRegistrado(const std::string& proc) {
    EventoRegistrado e;
    const auto doc = platform::xml::Documento::Ler(proc);
    const auto ret = doc.Raiz().Descendente("retEventoMDFe");
    e.nProt = ret.Descendente("nProt").Texto();
    // The registration's own time, not the manifest's authorisation.
    const auto a = proc.find("<retEventoMDFe");
    if (a != std::string::npos) e.dhRegEvento = NoFusoLocal(proc.substr(a), "dhRegEvento", 0);
    e.xJust = doc.Raiz().Descendente("xJust").Texto();
    return e;
}

// The authority's answer text kept with an outcome: the one read last.
std::string RespostaGuardada(IComponenteMDFeServico& c, const TRetornoSefaz& R) {
    return !R.RetWS.empty() ? R.RetWS : c.UltimaResposta();
}

// The transport code a failure of the pending check carries, 0 for none.
int CodigoDaFalhaConsulta(const std::exception& m) {
    return service::CodigoDeTransporte(m, service::kFalhasTransporteMDFe,
                                       service::kFalhasTransporteMDFeErroInterno);
}

// An event of the manifest whose key `ev` holds: its authority (the key's
// state), now, its type and its sequence (1 when the request's is no number).
void DadosDoEvento(EventoServicoMDFe& ev, TFdkTipoEvento tipo, const std::string& seqEvento) {
    ev.cOrgao = platform::StrToIntDef(ev.chave.substr(0, 2), 0);
    // The writer stamps the state's offset: the time must be the state's clock too.
    ev.dhEvento = dfe::AgoraNaUF(dfe::CUFtoUF(ev.cOrgao));
    ev.tipo = tipo;
    int seq = 1;
    if (!service::TextoInteiro(seqEvento, seq)) seq = 1;
    ev.nSeqEvento = seq;
}

// The sends of one event: a second only after a query found the first not
// registered (the NF-e's event check asks three times instead, pausing).
constexpr int kPassesEventoMDFe = 2;

// The situation answers that say what the authority holds for the key: a
// manifest in use, or nothing (217). Any other decides nothing.
bool ConsultaDecide(int c) {
    return ChaveEmUsoMDFe(c) || c == service::kCStatNaoConsta;
}

constexpr const char* kDuplicidadeOutroManifesto =
    "Rejeição: Duplicidade de MDF-e (a chave de acesso pertence a outro manifesto)";

}  // namespace

std::string ProcEventoMDFe(const std::string& texto, TFdkTipoEvento tipo) {
    const std::string codigo =
        std::to_string(tipo == TFdkTipoEvento::teCancelamento ? kTpEventoCancelamentoMDFe
                                                              : kTpEventoEncerramentoMDFe);
    for (auto a = texto.find("<procEventoMDFe"); a != std::string::npos;
         a = texto.find("<procEventoMDFe", a + 1)) {
        const auto b = texto.find("</procEventoMDFe>", a);
        if (b == std::string::npos) break;
        std::string p = texto.substr(a, b + 17 - a);
        if (p.find("<tpEvento>" + codigo + "</tpEvento>") != std::string::npos) {
            // A nested element inherits the answer's namespace: name it.
            const auto fim = p.find('>');
            if (p.substr(0, fim).find("xmlns") == std::string::npos)
                p.insert(15, " xmlns=\"" + std::string(kNamespaceMDFe) + "\"");
            return p;
        }
    }
    return "";
}

TMDFeTransmissor::TMDFeTransmissor()
    : NovoRepoParametros([] { return std::make_unique<service::TRepositorioParametrosBD>(); }) {}

std::unique_ptr<TRespostaTransmissao> TMDFeTransmissor::autorizar(TDocumentoFiscalXML& doc,
                                                                  ComponenteFDK* oFDKDFE,
                                                                  ComponenteFDK* oFDKDFEDAMDFe,
                                                                  bool TrataDuplicidade) {
    const PortaMDFe porta(oFDKDFE);
    // A rebuilt component (after kCStatRecarregarCertificado) sends, maps and prints from then on.
    service::ComponenteDoEnvio<IComponenteMDFeServico> comp(*porta, NovoComponente, doc);
    const int limite = service::LimiteTentativasFalha(*NovoRepoParametros(), doc);
    service::PassosEnvio passos;
    passos.Pacote = service::PacoteTransmissao;
    // Refused here before anything went out (the manifest could not be
    // signed, as one of another issuer than the certificate's): no pause mends it.
    passos.RecusaSemAssinatura = true;
    passos.Enviar = [&] {
        TRetornoSefaz R;
        const RetornoEnvioMDFe e = comp->Enviar(LoteAleatorio());
        const TManifesto* m = comp->Manifesto();
        R.CStat = e.cStat;
        R.protocolo = e.protocolo;
        if (R.protocolo.empty() && m) R.protocolo = m->MDFe.procMDFe.nProt;
        R.dhRecbto = e.dhRecbto;
        R.xMotivo = e.xMotivo;
        R.ChaveNfe = Chave(*comp);
        R.XmlAut = XmlManifesto(*comp);
        // Authorised under a digest other than the signed manifest's: the
        // protocol was not taken, the situation query settles what is held.
        if (service::NaLista(R.CStat, service::kListaAutorizado) && m &&
            m->MDFe.procMDFe.nProt.empty()) {
            R.CStat = service::kCStatLoteEmProcessamento;
            R.Indeciso = true;
        }
        return R;
    };
    passos.Falha = [&](const std::exception& ex, bool) {
        const RetornoEnvioMDFe ultimo = comp->UltimoEnvio();
        TRetornoSefaz R = service::RetornoDaFalha(ex, ultimo.cStat, Chave(*comp));
        if (R.CStat == service::kCStatUsoDenegado || R.CStat == service::kCStatDuplicidade)
            R.XmlAut = XmlManifesto(*comp);
        if (!ultimo.xMotivo.empty()) R.xMotivo = ultimo.xMotivo;
        // Signing and the schemas come before the post: a failure there
        // reached no authority and is the request's own error.
        R.Indeciso = service::EnvioSemDecisao(ultimo.iniciado, ultimo.cStat, R.CStat);
        return R;
    };
    passos.Reconstruir = comp.Reconstrucao();
    // A send that may have reached the authority is never resent blind: the
    // situation query decides it at once, or the row waits.
    const TRetornoSefaz R =
        service::EnviarDocumento(doc, *comp, limite, service::ReenvioIndeciso::Consultar, passos)
            .Retorno;
    auto r = trataRetornosSefaz(doc, comp.get(), R, TrataDuplicidade, true, tAcao::taEnvio);
    if (service::AutorizadoOuDenegado(r.get())) ImprimirPDF(doc, comp.get(), oFDKDFEDAMDFe, false);
    return r;
}

std::unique_ptr<TRespostaTransmissao> TMDFeTransmissor::trataRetornosSefaz(
    TDocumentoFiscalXML& doc, ComponenteFDK* oFDKDFE, const TRetornoSefaz& retSefaz,
    bool TrataDuplicidade, bool TrataAtrasoProcessamento, tAcao OrigemAcao) {
    const PortaMDFe porta(oFDKDFE);
    IComponenteMDFeServico& comp = *porta;
    TRetornoSefaz R = retSefaz;
    service::VerificarRetorno(
        R, TrataDuplicidade, TrataAtrasoProcessamento,
        [&] {
            comp.SetValidarDigest(false);
            const RetornoConsultaMDFe q = comp.Consultar(R.ChaveNfe);
            TManifesto* m = comp.Manifesto();
            const std::string digest = m ? m->MDFe.signature.DigestValue : "";
            const std::string digQuery = q.temProtocolo ? q.prot.digVal : "";
            if (ChaveEmUsoMDFe(q.cStat) && !digQuery.empty() && digQuery == digest) {
                // The authority holds this very manifest: its outcome is ours.
                // A send of a manifest closed since is answered by its
                // authorisation: the closing is its own row's.
                const bool eventoPosterior =
                    OrigemAcao == tAcao::taEnvio && q.cStat == kCStatEncerramentoHomologado;
                R.CStat = eventoPosterior ? service::kCStatAutorizado : q.cStat;
                R.protocolo = eventoPosterior ? q.prot.nProt : q.protocolo;
                R.dhRecbto = q.prot.dhRecbto;
                R.ChaveNfe = q.prot.chDFe.empty() ? R.ChaveNfe : q.prot.chDFe;
                R.xMotivo = eventoPosterior ? q.prot.xMotivo : q.xMotivo;
                R.RetWS = q.RetWS;
                R.Indeciso = false;
                if (m) {
                    m->MDFe.procMDFe.nProt = R.protocolo;
                    R.XmlAut = XmlManifesto(comp);
                }
            } else if (ChaveEmUsoMDFe(q.cStat)) {
                // Another manifest holds this key: a genuine duplicate.
                // The authority's refusal keeps its text; the query's is about the other manifest.
                if (R.CStat != service::kCStatDuplicidade) R.xMotivo = kDuplicidadeOutroManifesto;
                R.CStat = service::kCStatDuplicidade;
                R.RetWS = q.RetWS;
                R.Indeciso = false;
            } else {
                // Not there (yet), or the query got no answer: still undecided.
                R.RetWS = q.RetWS;
                R.Indeciso = true;
            }
        },
        CodigoDaFalhaConsulta);

    const auto gera = [this](auto metodo, TDocumentoFiscalXML& d) {
        if (FRepoNotas) (FRepoNotas->*metodo)(d);
    };
    const int c = R.CStat;
    if (service::NaLista(c, service::kListaAutorizado)) {
        auto r = service::RespostaAutorizado<TRAMDFeAutorizacaoAutorizado>(doc, R);
        if (!R.XmlAut.empty()) doc.xmlAutorizado = XmlOuNenhum(R.XmlAut);
        gera(&service::TRepositorioDocsFiscais::GeraXMLAutorizado, doc);
        return r;
    }
    if ((c == service::kCStatEventoRegistrado && OrigemAcao == tAcao::taCancelamento) ||
        c == service::kCStatCancelamentoHomologado ||
        c == service::kCStatEventoCancelamentoForaDePrazo) {
        auto r = service::RespostaCancelado<TRAMDFeAutorizacaoCancelado>(doc, R);
        if (!R.XmlCan.empty()) doc.xmlCancelado = XmlOuNenhum(R.XmlCan);
        if (!R.XmlAut.empty()) doc.xmlAutorizado = XmlOuNenhum(R.XmlAut);
        gera(&service::TRepositorioDocsFiscais::GeraXMLCancelado, doc);
        return r;
    }
    if ((c == kCStatNaoEncerradosEncontrados || c == kCStatNaoEncerradosNenhum) &&
        OrigemAcao == tAcao::taConsultaNaoEncerradas) {
        auto r = std::make_unique<TRAMDFeAutorizacaoConsultaNaoEncerrados>();
        r->XmlNaoEncerrados = R.XmlNaoEncerrados;
        r->MDFeNaoEncerrados = comp.NaoEncerrados();
        doc.MDFEsNaoEncerrados = r->MDFeNaoEncerrados;
        doc.xmlNaoEncerrado = XmlOuNenhum(R.XmlNaoEncerrados);
        return r;
    }
    if (service::NaLista(c, kListaDenegadoMDFe)) {
        auto r = service::RespostaDenegada<TRAMDFeAutorizacaoDenegadaEmit,
                                           TRAMDFeAutorizacaoDenegadaDest>(doc, R);
        if (!R.XmlAut.empty()) doc.xmlAutorizado = XmlOuNenhum(R.XmlAut);
        gera(c == service::kCStatDenegadoEmitente
                 ? &service::TRepositorioDocsFiscais::GeraXMLDenegadoEmit
                 : &service::TRepositorioDocsFiscais::GeraXMLDenegadoDest,
             doc);
        return r;
    }
    if ((c == service::kCStatEventoRegistrado && OrigemAcao == tAcao::taEncerramento) ||
        c == kCStatEncerramentoHomologado) {
        auto r = std::make_unique<TRAMDFeAutorizacaoEncerrado>();
        r->protocolo = R.protocolo;
        r->XmlEncerrado = R.XmlEncerrado;
        r->chaveacesso = R.ChaveNfe;
        r->dhEncerrado = R.dhRecbto;
        doc.SituacaoSEFAZ = TSituacaoSefaz::tssEncerrado;
        doc.chave_acesso = R.ChaveNfe;
        // The authorisation protocol stays; the closing's is the event's own.
        if (doc.protocolo_autorizacao.empty())
            if (const TManifesto* m = comp.Manifesto())
                doc.protocolo_autorizacao = m->MDFe.procMDFe.nProt;
        if (!R.XmlAut.empty()) doc.xmlAutorizado = XmlOuNenhum(R.XmlAut);
        if (!R.XmlEncerrado.empty()) doc.xmlEncerrado = XmlOuNenhum(R.XmlEncerrado);
        gera(&service::TRepositorioDocsFiscais::GeraXMLEncerrado, doc);
        return r;
    }
    if (service::RetornoEmAtraso(R, OrigemAcao))
        return Atrasada(std::to_string(c), R.xMotivo, RespostaGuardada(comp, R));
    const std::string xml = RespostaGuardada(comp, R);
    return Negada(std::to_string(c), R.xMotivo, R.dhRecbto, xml);
}

std::unique_ptr<TRespostaTransmissao> TMDFeTransmissor::EnviarEventoDecidido(
    TDocumentoFiscalXML& doc, IComponenteMDFeServico& comp, const EventoServicoMDFe& evento,
    tAcao acao) {
    const bool cancelamento = acao == tAcao::taCancelamento;
    const TFdkTipoEvento tipo =
        cancelamento ? TFdkTipoEvento::teCancelamento : TFdkTipoEvento::teEncerramento;
    comp.DefinirEvento(evento);
    TRetornoSefaz R;
    R.ChaveNfe = evento.chave;
    R.XmlAut = XmlManifesto(comp);
    std::string& xmlEvento = cancelamento ? R.XmlCan : R.XmlEncerrado;
    bool decidido = false;
    // Once an attempt may have registered the event, a refusal of the
    // message decides nothing: only the authority's copy of the event does.
    bool indeciso = doc.AcaoPodeTerSaido;
    // The event goes once more only after a query that found it not
    // registered; the pacing of sends stands between the two.
    std::unique_ptr<TRespostaTransmissao> recusa;
    std::string ultimaResposta;
    platform::Tentar(kPassesEventoMDFe, platform::PausaTentativa::Nenhuma(), [&](int) {
        service::AguardaTempoProxEnvio(doc.cnpj, doc.tipo);
        const RetornoEventoMDFe reg = comp.EnviarEvento(LoteAleatorio());
        ultimaResposta = reg.RetWS;
        if (!reg.falha.empty()) {
            R.xMotivo = reg.falha;
            // Signing, the schema or the event's data failed before the post:
            // no authority saw it, the request's own error.
            if (!reg.temResultado && !reg.iniciado) {
                recusa = Negada("0", reg.falha, 0, "");
                return true;
            }
        }
        if (reg.temResultado) {
            // Registered: 135, and 155 for a cancellation out of time; 136
            // (registered, not linked) is no cancellation nor closing.
            const bool registrado =
                reg.cStat == service::kCStatEventoRegistrado ||
                (reg.cStat == service::kCStatEventoCancelamentoForaDePrazo && cancelamento);
            // Only a registration that names this event (key, type,
            // sequence) and carries its protocol decides; any other is
            // settled by the authority's copy.
            const bool desteEvento = reg.chMDFe == R.ChaveNfe && reg.tpEvento == tipo &&
                                     reg.nSeqEvento == evento.nSeqEvento && !reg.nProt.empty();
            if (registrado && desteEvento) {
                R.CStat = reg.cStat;
                R.protocolo = reg.nProt;
                R.dhRecbto = reg.dhRegEventoLocal;
                xmlEvento = reg.XML;
                decidido = true;
                return true;
            }
            // 631: this very event was registered before; the authority's copy decides.
            if (!registrado && reg.cStat != kCStatEventoDuplicadoMDFe && !indeciso) {
                recusa = Negada(std::to_string(reg.cStat), reg.xMotivo, reg.dhRegEvento, reg.RetWS);
                return true;
            }
            if (registrado) R.xMotivo = "Registro do evento sem protocolo ou de outro evento";
        }
        indeciso = true;
        // No answer, or a duplicate: has the authority registered the event?
        try {
            const RetornoConsultaMDFe q = comp.Consultar(R.ChaveNfe);
            const std::string proc = ProcEventoMDFe(q.RetWS, tipo);
            const EventoRegistrado ev =
                proc.empty() ? EventoRegistrado{} : LerEventoRegistrado(proc);
            if (!ev.nProt.empty()) {
                R.CStat = service::kCStatEventoRegistrado;
                R.protocolo = ev.nProt;
                R.dhRecbto = ev.dhRegEvento;
                xmlEvento = proc;
                // The authority's copy, with its registration, is the one printed.
                comp.CarregarEvento(proc);
                decidido = true;
                return true;
            }
            // A decided answer without the event: it was not registered, and
            // the same event goes once more. Anything else decides nothing.
            if (!ConsultaDecide(q.cStat)) {
                R.xMotivo = q.xMotivo.empty() ? R.xMotivo : q.xMotivo;
                return true;
            }
            indeciso = false;
        } catch (const std::exception& e) {
            R.xMotivo = e.what();
            return true;  // the query itself got no answer: undecided
        }
        return false;
    });
    if (recusa) return recusa;
    if (!decidido) return Atrasada("0", R.xMotivo, ultimaResposta);
    if (cancelamento) R.xMotivo = doc.motivo_cancelamento;
    return trataRetornosSefaz(doc, &comp, R, false, false, acao);
}

std::unique_ptr<TRespostaTransmissao> TMDFeTransmissor::Cancelar(TDocumentoFiscalXML& doc,
                                                                 ComponenteFDK* oFDKDFE,
                                                                 ComponenteFDK* oFDKDFEDAMDFe) {
    try {
        const PortaMDFe porta(oFDKDFE);
        IComponenteMDFeServico& comp = *porta;
        if (doc.xmlAutorizado && !comp.Manifesto())
            comp.CarregarManifesto(TextoDoXml(doc.xmlAutorizado));
        const TManifesto* m = comp.Manifesto();
        if (!m) throw EFdkMDFeException("Manifesto não localizado para Cancelamento");
        EventoServicoMDFe ev;
        ev.cnpj = m->MDFe.emit.CNPJCPF;
        ev.chave = m->NumID();
        DadosDoEvento(ev, TFdkTipoEvento::teCancelamento, doc.SeqEvento);
        // The request's protocol, else the stored manifest's: never a query's guess.
        ev.nProt =
            !doc.protocolo_autorizacao.empty() ? doc.protocolo_autorizacao : m->MDFe.procMDFe.nProt;
        ev.xJust = doc.motivo_cancelamento;
        auto r = EnviarEventoDecidido(doc, comp, ev, tAcao::taCancelamento);
        if (Eh<service::TRTAutorizacaoCancelado>(r.get()))
            ImprimirPDF(doc, &comp, oFDKDFEDAMDFe, false);
        return r;
    } catch (const std::exception& e) {
        return Negada("0", e.what(), 0, "");
    }
}

std::unique_ptr<TRespostaTransmissao> TMDFeTransmissor::Encerramento(TDocumentoFiscalXML& doc,
                                                                     ComponenteFDK* oFDKDFE,
                                                                     ComponenteFDK* oFDKDFEDAMDFe) {
    const PortaMDFe porta(oFDKDFE);
    IComponenteMDFeServico& comp = *porta;
    EventoServicoMDFe ev;
    if (const TManifesto* m = comp.Manifesto()) {
        ev.chave = Chave(comp);
        ev.nProt = m->MDFe.procMDFe.nProt;
    } else {
        ev.chave = doc.chave_acesso;
        ev.nProt = doc.protocolo_autorizacao;
    }
    ev.cnpj = doc.cnpj;
    DadosDoEvento(ev, TFdkTipoEvento::teEncerramento, doc.SeqEvento);
    ev.dtEnc = platform::DateOf(ev.dhEvento);
    ev.cUF = doc.cUFEncerramento;
    ev.cMun = doc.cMunEncerramento;
    auto r = EnviarEventoDecidido(doc, comp, ev, tAcao::taEncerramento);
    if (Eh<service::TRTAutorizacaoEncerrado>(r.get()) && comp.Manifesto())
        ImprimirPDF(doc, &comp, oFDKDFEDAMDFe, false);
    return r;
}

std::unique_ptr<TRespostaTransmissao> TMDFeTransmissor::ConsultaNaoEncerrados(
    TDocumentoFiscalXML& doc, ComponenteFDK* oFDKDFE, ComponenteFDK*) {
    const PortaMDFe porta(oFDKDFE);
    const RetornoNaoEncerradosMDFe q = porta->ConsultarNaoEncerrados(doc.cnpj);
    TRetornoSefaz R;
    R.CStat = q.cStat;
    R.XmlNaoEncerrados = q.RetWS;
    return trataRetornosSefaz(doc, porta.get(), R, false, false, tAcao::taConsultaNaoEncerradas);
}

std::unique_ptr<TRespostaTransmissao> TMDFeTransmissor::ConsultaDocumentoSefaz(
    TDocumentoFiscalXML& doc, ComponenteFDK* oFDKDFE, ComponenteFDK* oFDKDFEDAMDFe) {
    const PortaMDFe porta(oFDKDFE);
    IComponenteMDFeServico& comp = *porta;
    if (comp.Manifesto()) doc.chave_acesso = Chave(comp);
    // Whether a row may be queried is the service core's call: the delay
    // loop queries the rows it holds.
    RetornoConsultaMDFe q;
    TRetornoSefaz R;
    try {
        q = comp.Consultar(doc.chave_acesso);
        // Decided: the manifest's outcome, or that the authority has none.
        R = service::RetornoDaConsulta(q, doc.chave_acesso, ConsultaDecide(q.cStat));
    } catch (const std::exception& e) {
        // The failure's own code only: an earlier answer's status is no decision.
        R = service::RetornoDaFalha(e, 0, Chave(comp));
        R.Indeciso = true;
    }
    const bool cancelamento = doc.Acao == tAcao::taCancelamento;
    if (cancelamento || doc.Acao == tAcao::taEncerramento) {
        // An event's row is answered about its event alone: registered, or
        // not (and the delay loop sends it again); the manifest's own
        // state is never its outcome.
        if (R.Indeciso)
            return trataRetornosSefaz(doc, &comp, R, false, false, tAcao::taSincronizaSefaz);
        const TFdkTipoEvento tipo =
            cancelamento ? TFdkTipoEvento::teCancelamento : TFdkTipoEvento::teEncerramento;
        const std::string proc = ProcEventoMDFe(R.RetWS, tipo);
        if (proc.empty())
            return Negada(std::to_string(R.CStat), "Evento não registrado na SEFAZ: " + R.xMotivo,
                          0, R.RetWS);
        const EventoRegistrado ev = LerEventoRegistrado(proc);
        R.CStat =
            cancelamento ? service::kCStatCancelamentoHomologado : kCStatEncerramentoHomologado;
        R.protocolo = ev.nProt;
        R.dhRecbto = ev.dhRegEvento;
        R.XmlAut = XmlManifesto(comp);
        if (cancelamento) {
            R.XmlCan = proc;
            R.xMotivo = !doc.motivo_cancelamento.empty() ? doc.motivo_cancelamento : ev.xJust;
        } else {
            R.XmlEncerrado = proc;
            comp.CarregarEvento(proc);
        }
        auto r = trataRetornosSefaz(doc, &comp, R, false, false, tAcao::taSincronizaSefaz);
        ImprimirPDF(doc, &comp, oFDKDFEDAMDFe, false);
        return r;
    }
    // A digest that differs is another manifest under this key: nothing of ours.
    const TManifesto* m = comp.Manifesto();
    const std::string digest = m ? m->MDFe.signature.DigestValue : "";
    if (ChaveEmUsoMDFe(R.CStat) && q.temProtocolo && !q.prot.digVal.empty() && !digest.empty() &&
        q.prot.digVal != digest) {
        R.CStat = service::kCStatDuplicidade;
        R.xMotivo = kDuplicidadeOutroManifesto;
        R.Indeciso = false;
    }
    // A manifest's row holds its authorisation: closed or cancelled later
    // by rows of their own, it stays authorised, with its key, protocol and
    // processed manifest.
    if ((R.CStat == service::kCStatCancelamentoHomologado ||
         R.CStat == kCStatEncerramentoHomologado) &&
        q.temProtocolo && !q.prot.nProt.empty()) {
        R.CStat = service::kCStatAutorizado;
        R.protocolo = q.prot.nProt;
        R.dhRecbto = q.prot.dhRecbto;
    }
    const int c = R.CStat;
    if (c == service::kCStatAutorizado || c == service::kCStatDenegadoEmitente ||
        c == service::kCStatDenegadoDestinatario)
        R.XmlAut = XmlManifesto(comp);
    auto r = trataRetornosSefaz(doc, &comp, R, false, false, tAcao::taSincronizaSefaz);
    if (Eh<service::TRTAutorizacaoAutorizado>(r.get()))
        ImprimirPDF(doc, &comp, oFDKDFEDAMDFe, false);
    return r;
}

std::unique_ptr<TRespostaTransmissao> TMDFeTransmissor::Inutilizar(TDocumentoFiscalXML&,
                                                                   ComponenteFDK*) {
    return Negada("", "Inutilização Não permitida para MDF-e", 0, "");
}

std::unique_ptr<TRespostaTransmissao> TMDFeTransmissor::CartadeCorrecao(TDocumentoFiscalXML&,
                                                                        ComponenteFDK*,
                                                                        ComponenteFDK*) {
    return Negada("", "Carta de Correção Não permitida para MDF-e", 0, "");
}

std::unique_ptr<service::TRespostaConsulta> TMDFeTransmissor::consultar(TDocumentoFiscalXML&) {
    return nullptr;
}

std::unique_ptr<service::TRespostaSituacaoAutorizador> TMDFeTransmissor::ConsultaStatusAutorizador(
    TDocumentoFiscalXML&, ComponenteFDK* oFDKDFE) {
    const PortaMDFe porta(oFDKDFE);
    try {
        if (auto vencido = service::CertificadoForaDaValidade(porta->VencimentoCertificado(),
                                                              "Data de Vencimento:"))
            return vencido;
        const RetornoStatusMDFe s = porta->StatusServico();
        return service::SituacaoDoAutorizador(s.cStat, s.xMotivo, s.xObs);
    } catch (const std::exception& e) {
        return service::SituacaoSemResposta(e);
    }
}

std::unique_ptr<service::TRespostaImpressao> TMDFeTransmissor::Imprimir(
    TDocumentoFiscalXML& doc, ComponenteFDK* oFDKDFE, ComponenteFDK* oFDKDFEDAMDFe) {
    try {
        const PortaMDFe porta(oFDKDFE);
        IComponenteMDFeServico& comp = *porta;
        auto* d = dynamic_cast<TFdkMDFeDAMDFeRL*>(oFDKDFEDAMDFe);
        if (!d) throw EFdkMDFeException("Componente DAMDFE não informado");
        if (!comp.Manifesto()) {
            if (doc.Acao == tAcao::taEnvio) {
                if (!doc.xmlReq)
                    throw EFdkMDFeException("Erro ao Recuperar XML de Envio para Impressão");
                comp.CarregarManifesto(TextoDoXml(doc.xmlReq));
            } else if (doc.Acao == tAcao::taCancelamento) {
                if (!doc.xmlAutorizado)
                    throw EFdkMDFeException("Erro ao Recuperar XML de Cancelamento para Impressão");
                comp.CarregarManifesto(TextoDoXml(doc.xmlAutorizado));
            }
        }
        if (!doc.Impressora.empty()) d->Impressora = doc.Impressora;
        d->SetNumCopias(doc.Numero_Copias);
        d->Cancelada = doc.Acao == tAcao::taCancelamento;
        if (doc.Acao == tAcao::taEnvio || doc.Acao == tAcao::taCancelamento) {
            TManifesto* m = comp.Manifesto();
            if (!m) throw EFdkMDFeException("Manifesto não localizado para impressão");
            d->ImprimirDAMDFe(&m->MDFe);
        } else {
            comp.ImprimirEvento();
        }
        return std::make_unique<service::TRISucessoImpressao>();
    } catch (const std::exception& e) {
        return service::ErroDeImpressao<service::TRIErroImpressao>(e);
    }
}

std::unique_ptr<service::TRespostaImpressaoPDF> TMDFeTransmissor::ImprimirPDF(
    TDocumentoFiscalXML& doc, ComponenteFDK* oFDKDFE, ComponenteFDK* oFDKDFEDAMDFe, bool) {
    try {
        const PortaMDFe porta(oFDKDFE);
        IComponenteMDFeServico& comp = *porta;
        auto* d = dynamic_cast<TFdkMDFeDAMDFeRL*>(oFDKDFEDAMDFe);
        if (!d) throw EFdkMDFeException("Componente DAMDFE não informado");
        service::RepositoriosEmissor repos(FRepoNotas);
        std::string pasta = repos.Notas().RetornaDiretorioPDF(doc, tAcao::taDesconhecida);
        if (!pasta.empty() && pasta.back() != '/') pasta += '/';
        const std::string nome = service::GeraNomePDFPadrao(doc.chave_acesso, doc.SeqEvento,
                                                            doc.tipo, doc.SituacaoSEFAZ);
        const std::string caminho = pasta + nome;
        auto ok = std::make_unique<service::TRISucessoImpressaoPDF>();
        ok->CaminhoPDF = caminho;
        std::error_code ec;
        if (std::filesystem::exists(caminho, ec)) return ok;
        service::ConferirPastaGravavel(pasta, caminho);
        d->SetPathPDF(pasta);
        d->PastaBasePDF = pasta;
        d->Cancelada = doc.Acao == tAcao::taCancelamento;
        d->Encerrado = doc.SituacaoSEFAZ == TSituacaoSefaz::tssEncerrado;
        TManifesto* item = comp.Manifesto();
        TMDFe* m = item ? &item->MDFe : nullptr;
        switch (doc.Acao) {
            case tAcao::taEnvio:
            case tAcao::taCancelamento:
            case tAcao::taSincronizaSefaz: {
                if (!m) throw EFdkMDFeException("Manifesto não localizado para geração de PDF");
                printouts::TfrlDAMDFeRLRetrato::SalvarPDF(*d, *m, caminho);
                break;
            }
            case tAcao::taEncerramento: {
                const TInfEventoCollectionItem* ev = comp.Evento();
                if (!ev) throw EFdkMDFeException("Evento não localizado para geração de PDF");
                printouts::TfrmMDFeDAEventoRLRetrato::SalvarPDF(*d, *ev, m, caminho);
                break;
            }
            default:
                throw EFdkMDFeException("Ação desconhecida para geração de PDF");
        }
        service::GerarPDFcomFonteAgregada(caminho);
        if (doc.GerarZip) service::AdicionarArquivoaoZip(caminho, service::TTipoArquivo::taPDF);
        return ok;
    } catch (const std::exception& e) {
        return service::ErroDeImpressao<service::TRIErroImpressaoPDF>(e);
    }
}

std::vector<std::string> CorpoEmailMDFe(const TManifesto& item, const TDocumentoFiscalXML& doc) {
    std::vector<std::string> corpo;
    const TMDFe& m = item.MDFe;
    const auto E = [](const std::string& v) { return service::EscaparEntidadesXML(v); };
    const std::string fonte2 =
        "<font face=\"Arial, Helvetica, Times, sans-serif\" color=\"#006d83\" "
        "style=\"font-size:15px\">";
    corpo.push_back("<br><br>");
    corpo.push_back(
        "<font face=\"Helvetica, Times, sans-serif\" color=\"#006d83\" "
        "style=\"font-size:18px\">");
    corpo.push_back("<b>Dados MDF-e</b><br><br>");
    corpo.push_back("</font>");
    corpo.push_back(fonte2);
    corpo.push_back("<b>Número: </b>" + platform::FormatFloat("###,##0", m.Ide.nMDF) + "<br>");
    corpo.push_back("<b>Série: </b>" + std::to_string(m.Ide.serie) + "<br>");
    corpo.push_back("<b>Valor da Carga: </b>" + platform::FormatFloat(",0.00", m.tot.vCarga) +
                    "<br>");
    corpo.push_back("<b>Data de Emissão: </b>" +
                    platform::FormatDateTime("dd/mm/yyyy hh:nn:ss", m.Ide.dhEmi) + "<br>");
    corpo.push_back("<b>Chave de Acesso: </b>" + item.NumID() + "<br>");
    const std::string nProt = service::LerTagXML(item.XMLOriginal(), "nProt", true);
    if (!nProt.empty()) corpo.push_back("<b>Protocolo:</b>" + E(nProt) + "</b><br>");
    corpo.push_back(fonte2 + "<br><br>");
    corpo.push_back("<b>Emitente: </b><br>");
    corpo.push_back("</font>");
    corpo.push_back("<b>Razão Social: </b>" + E(m.emit.xNome) + "<br>");
    corpo.push_back("<b>CNPJ: </b>" + platform::FormatarCNPJouCPF(m.emit.CNPJCPF) + "</b><br>");
    corpo.push_back("<b>Nome Fantasia: </b>" + E(m.emit.xFant) + "</b><br><br>");
    for (auto& linha : service::LinhasCancelamentoEmail(doc, " MDF-e Cancelado"))
        corpo.push_back(std::move(linha));
    const char* portal = std::getenv("TOVRIN_URL_PORTAL_MDFE");
    corpo.push_back("<p><a href=\"" +
                    E(portal && *portal ? portal : "https://dfe-portal.svrs.rs.gov.br/MDFE") +
                    "\" target=\"_blank\"><b>Visualizar DaMDFe</b></a></p></font>");
    return corpo;
}

std::unique_ptr<service::TRespostaEnvioEmail> TMDFeTransmissor::EnviarEmail(
    TDocumentoFiscalXML& doc, ComponenteFDK* oFDKDFE, ComponenteFDK* oFDKDFEDAMDFe) {
    const std::string pdf =
        service::CaminhoPDFEmail<EFdkMDFeException>(*this, doc, oFDKDFE, oFDKDFEDAMDFe);
    const PortaMDFe porta(oFDKDFE);
    std::vector<std::string> corpo;
    if (const TManifesto* m = porta->Manifesto()) corpo = CorpoEmailMDFe(*m, doc);
    return TransmiteEmail(doc, pdf, &corpo);
}

}  // namespace mdfe

#include "nfe/service/nfe_transmissor.h"

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "dfe/conversao_dfe_antigo.h"
#include "dfe/fuso_horario.h"
#include "nfe/issuing/component/fdk_nfe.h"
#include "nfe/issuing/component/notas_fiscais.h"
#include "nfe/model/fdk_nfe_exception.h"
#include "nfe/service/codigos_nfe.h"
#include "nfe/service/email_nfe.h"
#include "platform/util/digitos.h"
#include "service/core/arquivos_doc.h"
#include "service/core/svc_dfe_util.h"
#include "service/decoding/decodificador_requisicao.h"
#include "service/emission/intervalo_envios.h"
#include "service/emission/leitor_codigo_sefaz.h"
#include "service/emission/transmissao.h"
#include "service/emission/validador_documento.h"
#include "service/repositories/repositorio_docs_fiscais.h"
#include "service/repositories/repositorios_emissor.h"
#include "service/requests/pacote_certificado.h"
#include "service/startup/impressoras_sistema.h"
#include "service/text/xml_texto.h"

namespace nfe {

using service::LoteAleatorio;
using service::tAcao;
using service::TextoDoXml;
using service::TSituacaoSefaz;
using service::TTipoDocumentoFiscal;
using service::XmlOuNenhum;

namespace {

std::string Ambiente(const char* nome) {
    const char* v = std::getenv(nome);
    return v ? v : "";
}

void Debug(const TDocumentoFiscalXML& doc, const std::string& texto) {
    if (!doc.DadosDoc.empty()) service::registraDebugTxt(doc.DadosDoc.front()->id_Controle, texto);
}

// The passes of the event check and of the voiding, which has no query of its own.
constexpr int kPassesConsultaNFe = 3;
// The tries at writing a PDF, and the size below which a file is no PDF yet.
constexpr int kPassesGerarPDF = 5;
constexpr std::uintmax_t kTamanhoMinimoPDF = 3000;

int Inteiro(const std::string& texto) {
    int v = 0;
    return service::TextoInteiro(texto, v) ? v : 0;
}

// The situation answers that say what the authority holds for the key: a
// document in use, or nothing (217). Any other answer (a refusal of the
// message as a whole, a pause, a transport code) decides nothing.
bool ConsultaDecide(int cStat) {
    return ChaveEmUsoNFe(cStat) || cStat == service::kCStatNaoConsta;
}

// The Id of the event inside a processed event ("ID110110..."), "" without one.
std::string IdDoEvento(const std::string& proc) {
    const auto a = proc.find("Id=\"ID");
    if (a == std::string::npos) return "";
    const auto b = proc.find('"', a + 4);
    return b == std::string::npos ? "" : proc.substr(a + 4, b - a - 4);
}

// A document the authority decided, which the mapping stores: the processed
// form, or, when the answer brought none, what the record already holds.
std::string DocumentoOuGuardado(const std::string& novo, const service::XmlDocumento& guardado) {
    return !novo.empty() ? novo : TextoDoXml(guardado);
}

int CodigoDaExcecao(const std::string& m) {
    return service::CodigoDeTransporte(m, service::kFalhasTransporteNFe,
                                       service::kFalhasTransporteNFeErroInterno);
}
int CodigoDaExcecao(const std::exception& e) {
    return service::CodigoDeTransporte(e, service::kFalhasTransporteNFe,
                                       service::kFalhasTransporteNFeErroInterno);
}

// An event is stamped with its state's clock (the key's state), whatever the host's zone.
TDateTime HoraDoEvento(const std::string& chave) {
    const int cUF = chave.size() >= 2 ? std::atoi(chave.substr(0, 2).c_str()) : 0;
    return dfe::AgoraNaUF(cUF ? dfe::CUFtoUF(cUF) : "");
}

// The first document as the authority's answer completed it (nfeProc), else as signed.
std::string DocumentoProcessado(IComponenteNFeServico& comp) {
    const std::string processado = comp.XMLOriginal();
    return processado.find("<nfeProc") != std::string::npos ? processado : comp.XMLAssinado();
}

// The transport code a failure's text carries, wherever it stands in it.
int CodigoDaFalha(const std::string& m) {
    const int c = CodigoDaExcecao(m);
    return c ? c : service::getCodMsgSefaz(m, 0);
}
// The same for a failure, its own transport code first.
int CodigoDaFalha(const std::exception& e) {
    const int c = CodigoDaExcecao(e);
    return c ? c : service::CodigoDaMensagem(e, 0);
}

// A failure after the request went out, with no decided answer: the
// transport's, a missing or unreadable answer.
bool SemRespostaDecidida(const std::exception& e) {
    const std::string m = e.what();
    return CodigoDaFalha(e) != 0 || m.find("Erro Interno:") != std::string::npos ||
           m.find("Erro ao obter resposta do webservice") != std::string::npos ||
           m.find("Timeout") != std::string::npos;
}

std::unique_ptr<TRespostaTransmissao> Negada(const std::string& cod, const std::string& motivo,
                                             TDateTime dh, const std::string& xml) {
    return service::RespostaNegada<TRANfeAutorizacaoNegada>(cod, motivo, dh, xml);
}

std::unique_ptr<TRespostaTransmissao> Atrasada(const std::string& cod, const std::string& motivo,
                                               const std::string& xmlSefaz) {
    return service::RespostaAtraso<TRANfeAutorizacaoAtrasada>(cod, motivo, xmlSefaz);
}

std::string TextoTentativa(const char* linha, int k) {
    return linha + std::to_string(k + 1);
}

}  // namespace

std::string CnpjSoftwareHousePDF() {
    return Ambiente("TOVRIN_CNPJ_SH_PDF");
}
std::string CnpjSoftwareHouseQRCodeV3() {
    return Ambiente("TOVRIN_CNPJ_SH_QRCODE_V3");
}

IComponenteNFeServico& ComponenteNFe(ComponenteFDK* c) {
    auto* n = dynamic_cast<IComponenteNFeServico*>(c);
    if (!n) throw EFdkNFeException("Componente NF-e não informado");
    return *n;
}

TNfeTransmissor::TNfeTransmissor()
    : NovoRepoParametros([] { return std::make_unique<service::TRepositorioParametrosBD>(); }) {}

void TNfeTransmissor::PDFImediato(TDocumentoFiscalXML& doc, ComponenteFDK* oFDKDFE,
                                  ComponenteFDK* oFDKDFEDANFE) {
    const std::string sh = CnpjSoftwareHousePDF();
    if (service::getTipoTovrin() != service::TTipoTovrin::ttvOffline &&
        (sh.empty() || doc.cnpj_SH != sh))
        return;
    ImprimirPDF(doc, oFDKDFE, oFDKDFEDANFE, false);
}

std::unique_ptr<TRespostaTransmissao> TNfeTransmissor::autorizar(TDocumentoFiscalXML& doc,
                                                                 ComponenteFDK* oFDKDFE,
                                                                 ComponenteFDK* oFDKDFEDANFE,
                                                                 bool TrataDuplicidade) {
    Debug(doc, "inicio autorização");
    // A rebuilt component (after kCStatRecarregarCertificado) sends, maps and prints from then on.
    service::ComponenteDoEnvio<IComponenteNFeServico> comp(ComponenteNFe(oFDKDFE), NovoComponente,
                                                           doc);
    const int limite = service::LimiteTentativasFalha(*NovoRepoParametros(), doc);
    Debug(doc, "fim busca parametros");

    std::unique_ptr<TRespostaTransmissao> resultado;
    if (comp->EmissaoOffline() && doc.SituacaoSEFAZ != TSituacaoSefaz::tssAutorizadoOff) {
        comp->Assinar();
        comp->Validar();
        auto r = std::make_unique<TRANfeAutorizacaoAutorizadoOffline>();
        r->xmlGerado = comp->XMLAssinado();
        r->chaveacesso = comp->ChaveNFe();
        r->dhGerado = platform::Now();
        doc.SituacaoSEFAZ = TSituacaoSefaz::tssAutorizadoOff;
        doc.chave_acesso = r->chaveacesso;
        doc.xmlAutorizado = XmlOuNenhum(r->xmlGerado);
        if (FRepoNotas) FRepoNotas->GeraXMLAutorizado(doc);
        resultado = std::move(r);
        PDFImediato(doc, oFDKDFE, oFDKDFEDANFE);
        return resultado;
    }

    service::PassosEnvio passos;
    passos.Registrar = [&](const std::string& linha) { Debug(doc, linha); };
    // What breaks the schema never leaves: authorities count such sends against the emitter.
    passos.Validar = [&] { comp->Validar(); };
    passos.Pacote = service::PacoteTransmissao;
    passos.Enviar = [&] {
        TRetornoSefaz R;
        const RetornoEnvioNFe e = comp->Enviar(LoteAleatorio());
        R.CStat = e.cStat;
        R.protocolo = e.protocolo;
        R.dhRecbto = e.dhRecbto;
        R.xMotivo = e.xMotivo;
        R.ChaveNfe = comp->ChaveNFe();
        // The answer put the protocol into the document: store the processed form.
        R.XmlAut = DocumentoProcessado(*comp);
        return R;
    };
    passos.Falha = [&](const std::exception& ex, bool enviando) {
        const RetornoEnvioNFe ultimo = comp->UltimoEnvio();
        TRetornoSefaz R = service::RetornoDaFalha(ex, ultimo.cStat, comp->ChaveNFe());
        // A denial raised by the component is still the authority's answer: keep
        // its protocol and the processed document, so it is stored as a denial.
        if (DenegadaOuDuplicidadeNFe(R.CStat)) {
            R.XmlAut = DocumentoProcessado(*comp);
            R.protocolo = ultimo.protocolo;
            if (ultimo.dhRecbto != 0) R.dhRecbto = ultimo.dhRecbto;
        }
        if (!ultimo.xMotivo.empty()) R.xMotivo = ultimo.xMotivo;
        R.Indeciso = service::EnvioSemDecisao(enviando, ultimo.cStat, R.CStat);
        return R;
    };
    passos.Reconstruir = comp.Reconstrucao();
    // The NF-e sends the same signed document again after an undecided
    // attempt: the repeat is answered with what the key holds (kListaChaveTomada).
    const service::EnvioDocumento envio =
        service::EnviarDocumento(doc, *comp, limite, service::ReenvioIndeciso::Reenviar, passos);
    if (!envio.Recusa.empty())
        return Negada(std::to_string(service::kCStatFalhaSchema), envio.Recusa, platform::Now(),
                      "");
    const TRetornoSefaz& R = envio.Retorno;
    Debug(doc, TextoTentativa("antes de trata retorno sefaz  -  tentativa.", 0));
    resultado = trataRetornosSefaz(doc, comp.get(), R, TrataDuplicidade, true, tAcao::taEnvio);
    Debug(doc, TextoTentativa("após de trata retorno sefaz  -  tentativa.", 0));
    if (service::AutorizadoOuDenegado(resultado.get())) PDFImediato(doc, comp.get(), oFDKDFEDANFE);
    return resultado;
}

std::unique_ptr<TRespostaTransmissao> TNfeTransmissor::trataRetornosSefaz(
    TDocumentoFiscalXML& doc, ComponenteFDK* oFDKDFE, const TRetornoSefaz& retSefaz,
    bool TrataDuplicidade, bool TrataAtrasoProcessamento, tAcao OrigemAcao) {
    IComponenteNFeServico& comp = ComponenteNFe(oFDKDFE);
    TRetornoSefaz R = retSefaz;
    service::VerificarRetorno(
        R, TrataDuplicidade, TrataAtrasoProcessamento,
        [&] {
            comp.SetValidarDigest(false);
            const RetornoConsultaNFe q = comp.Consultar(R.ChaveNfe);
            const std::string digest = comp.DigestValue();
            if (!q.digVal.empty() && q.digVal == digest) {
                R.CStat = q.cStat;
                R.protocolo = q.protocolo;
                R.xMotivo = q.xMotivo;
                R.dhRecbto = q.dhRecbto;
                if (!q.chave.empty()) R.ChaveNfe = q.chave;
                R.RetWS = q.RetWS;
                R.Indeciso = false;
                // The query completed it with the protocol it holds.
                if (comp.QuantidadeNotas() > 0) R.XmlAut = DocumentoProcessado(comp);
            } else if (ChaveEmUsoNFe(q.cStat)) {
                // Another document holds this key: a genuine duplicate.
                if (R.CStat != service::kCStatDuplicidade) R.xMotivo = q.xMotivo;
                R.CStat = service::kCStatDuplicidade;
                R.RetWS = q.RetWS;
                R.Indeciso = false;
            } else {
                // Not there (yet), or the query itself got no answer:
                // still undecided, for the delay loop to settle.
                R.CStat = q.cStat == 0 ? R.CStat : q.cStat;
                R.protocolo = q.protocolo;
                R.xMotivo = q.xMotivo;
                R.RetWS = q.RetWS;
                R.Indeciso = true;
            }
        },
        [](const std::exception& e) { return CodigoDaExcecao(e); });

    const auto gera = [this](auto metodo, TDocumentoFiscalXML& d) {
        if (FRepoNotas) (FRepoNotas->*metodo)(d);
    };
    const int c = R.CStat;
    R.XmlAut = DocumentoOuGuardado(R.XmlAut, doc.xmlAutorizado);
    if (service::NaLista(c, service::kListaAutorizado)) {
        auto r = service::RespostaAutorizado<TRANfeAutorizacaoAutorizado>(doc, R);
        doc.xmlAutorizado = XmlOuNenhum(R.XmlAut);
        doc.Acao = tAcao::taEnvio;
        gera(&service::TRepositorioDocsFiscais::GeraXMLAutorizado, doc);
        return r;
    }
    const bool acaoCancelavel = doc.Acao == tAcao::taCancelamento || doc.Acao == tAcao::taEnvio;
    if (service::NaLista(c, kListaCanceladoNFe) && acaoCancelavel) {
        auto r = service::RespostaCancelado<TRANfeAutorizacaoCancelado>(doc, R);
        doc.xmlCancelado = XmlOuNenhum(R.XmlCan);
        doc.xmlAutorizado = XmlOuNenhum(R.XmlAut);
        doc.Acao = tAcao::taCancelamento;
        gera(&service::TRepositorioDocsFiscais::GeraXMLCancelado, doc);
        return r;
    }
    if (service::NaLista(c, service::kListaDenegado)) {
        auto r =
            service::RespostaDenegada<TRANfeAutorizacaoDenegadaEmit, TRANfeAutorizacaoDenegadaDest>(
                doc, R);
        doc.xmlAutorizado = XmlOuNenhum(R.XmlAut);
        gera(c == service::kCStatDenegadoEmitente
                 ? &service::TRepositorioDocsFiscais::GeraXMLDenegadoEmit
                 : &service::TRepositorioDocsFiscais::GeraXMLDenegadoDest,
             doc);
        return r;
    }
    if (c == service::kCStatEventoRegistrado) {
        auto r = std::make_unique<TRANfeAutorizacaoCartaCorrecao>();
        r->xmlCartaCorrecao = R.XmlCorr;
        r->dhCorrecao = R.dhRecbto;
        r->protocolo = R.protocolo;
        r->cce_id = R.CCeID;
        doc.protocolo_autorizacao = R.protocolo;
        doc.SituacaoSEFAZ = TSituacaoSefaz::tssCorrigido;
        doc.chave_acesso = R.ChaveNfe;
        doc.xmlCartaCorrecao = XmlOuNenhum(R.XmlCorr);
        gera(&service::TRepositorioDocsFiscais::GeraXMLCartaCorrecao, doc);
        return r;
    }
    // This very range was voided before: the stored answer stands.
    if (c == service::kCStatInutilizacaoHomologada ||
        (c == service::kCStatFaixaJaInutilizada && OrigemAcao == tAcao::taInutilizacao &&
         !R.XmlInut.empty())) {
        auto r = std::make_unique<TRANfeAutorizacaoInutilizada>();
        r->xmlInutilizacao = R.XmlInut;
        r->protocolo = R.protocolo;
        r->dhInutilizacao = R.dhRecbto;
        doc.protocolo_autorizacao = R.protocolo;
        doc.SituacaoSEFAZ = TSituacaoSefaz::tssInutilizado;
        doc.chave_acesso = R.ChaveNfe;
        doc.xmlInutilizado = XmlOuNenhum(R.XmlInut);
        gera(&service::TRepositorioDocsFiscais::GeraXMLInutilizado, doc);
        return r;
    }
    // A query decides by what it found (R.Indeciso says it found nothing);
    // a send also waits on the codes that mean "not there yet" and on a
    // communication failure of the authority's (500). A delayed row is
    // delayed again, as often as it takes.
    if (service::RetornoEmAtraso(R, OrigemAcao))
        return Atrasada(std::to_string(c), R.xMotivo, comp.Recibo().RetWS);
    return Negada(std::to_string(c), R.xMotivo, R.dhRecbto, R.RetWS);
}

std::unique_ptr<TRespostaTransmissao> TNfeTransmissor::Cancelar(TDocumentoFiscalXML& doc,
                                                                ComponenteFDK* oFDKDFE,
                                                                ComponenteFDK* oFDKDFEDANFE) {
    try {
        IComponenteNFeServico& comp = ComponenteNFe(oFDKDFE);
        EventoServicoNFe ev;
        ev.tpEvento = kTpEventoCancelamento;
        ev.chave = doc.chave_acesso;
        ev.cnpj = doc.cnpj;
        ev.dhEvento = HoraDoEvento(doc.chave_acesso);
        ev.xJust = doc.motivo_cancelamento;
        ev.nProt = doc.protocolo_autorizacao;
        ev.nSeqEvento = Inteiro(doc.SeqEvento);
        RetornoEventoNFe ret;
        if (auto atraso = EnviarEventoDecidido(comp, ev, ret)) return atraso;
        if (ret.cStat == service::kCStatEventoRegistrado ||
            ret.cStat == service::kCStatEventoCancelamentoForaDePrazo) {
            auto r = Cancelamento(doc, oFDKDFE, ret);
            if (dynamic_cast<service::TRTAutorizacaoCancelado*>(r.get())) {
                PDFImediato(doc, oFDKDFE, oFDKDFEDANFE);
                return r;
            }
        }
        return Negada(std::to_string(ret.cStat), ret.xMotivo, ret.dhRegEvento, ret.RetWS);
    } catch (const std::exception& e) {
        return Negada("", e.what(), platform::Now(), "");
    }
}

std::unique_ptr<TRespostaTransmissao> TNfeTransmissor::Cancelamento(TDocumentoFiscalXML& doc,
                                                                    ComponenteFDK* oFDKDFE,
                                                                    const RetornoEventoNFe& ret) {
    IComponenteNFeServico& comp = ComponenteNFe(oFDKDFE);
    TRetornoSefaz R;
    R.CStat = ret.cStat;
    R.XmlCan = ret.XML;
    if (comp.QuantidadeNotas() > 0) R.XmlAut = DocumentoProcessado(comp);
    R.ChaveNfe = ret.chNFe.empty() ? doc.chave_acesso : ret.chNFe;
    R.dhRecbto = ret.dhRegEvento;
    R.protocolo = ret.nProt;
    R.xMotivo = doc.motivo_cancelamento;
    return trataRetornosSefaz(doc, oFDKDFE, R, false, false, tAcao::taCancelamento);
}

std::unique_ptr<TRespostaTransmissao> TNfeTransmissor::CartaCorrecao(TDocumentoFiscalXML& doc,
                                                                     ComponenteFDK* oFDKDFE,
                                                                     const RetornoEventoNFe& ret) {
    TRetornoSefaz R;
    R.CStat = ret.cStat;
    R.CCeID = ret.idEvento;
    R.protocolo = ret.nProt;
    R.dhRecbto = ret.dhRegEvento;
    R.XmlCorr = ret.XML;
    R.RetWS = ret.RetWS;
    R.ChaveNfe = doc.chave_acesso;
    R.xMotivo = ret.xMotivo;
    return trataRetornosSefaz(doc, oFDKDFE, R, false, false, tAcao::taCartaCorrecao);
}

std::unique_ptr<TRespostaTransmissao> TNfeTransmissor::EnviarEventoDecidido(
    IComponenteNFeServico& comp, const EventoServicoNFe& ev, RetornoEventoNFe& ret) {
    std::string falha;
    try {
        ret = comp.EnviarEvento(ev, LoteAleatorio());
        if (!ret.temResultado) falha = "Evento sem retorno da SEFAZ";
    } catch (const std::exception& e) {
        falha = e.what();
    }
    // A registration decides only when it names this event and carries its
    // protocol; any other is settled by the authority's copy.
    const bool registro = service::NaLista(ret.cStat, service::kListaEventoRegistrado);
    const bool registroIncompleto = registro && (!ret.desteEvento || ret.nProt.empty());
    if (registroIncompleto && falha.empty())
        falha = "Registro do evento sem protocolo ou de outro evento";
    // Registered already (a retry, or a first answer that was lost): the
    // authority's situation answer holds the event.
    if (falha.empty() && ret.cStat != service::kCStatEventoDuplicado) return nullptr;
    const RetornoEventoNFe enviado = ret;
    const SituacaoEvento s = EventoNaAutoridade(comp, ev, ret, falha);
    if (s == SituacaoEvento::Registrado) return nullptr;
    if (s == SituacaoEvento::Ausente && !registroIncompleto) {
        // The authority holds no such event: a duplicate's answer stands as it came,
        // a send without answer is a failure the client may repeat.
        if (enviado.temResultado) {
            ret = enviado;
            return nullptr;
        }
        throw EFdkNFeException(falha);
    }
    return Atrasada(std::to_string(enviado.temResultado ? enviado.cStat : CodigoDaFalha(falha)),
                    falha, enviado.RetWS);
}

TNfeTransmissor::SituacaoEvento TNfeTransmissor::EventoNaAutoridade(IComponenteNFeServico& comp,
                                                                    const EventoServicoNFe& ev,
                                                                    RetornoEventoNFe& ret,
                                                                    std::string& falha) {
    SituacaoEvento situacao = SituacaoEvento::Indefinido;
    platform::Tentar(kPassesConsultaNFe, service::kPausaReenvioSefaz, [&](int) {
        try {
            const RetornoConsultaNFe q = comp.Consultar(ev.chave);
            if (ConsultaDecide(q.cStat)) {
                situacao = SituacaoEvento::Ausente;
                for (const EventoConsultaNFe& e : q.eventos)
                    if (e.tpEvento == ev.tpEvento && e.nSeqEvento == ev.nSeqEvento &&
                        service::NaLista(e.cStat, service::kListaEventoRegistrado)) {
                        ret.temResultado = true;
                        ret.cStat = e.cStat;
                        ret.xMotivo = e.xMotivo;
                        ret.XML = e.XML;
                        ret.chNFe = ev.chave;
                        ret.nProt = e.nProt;
                        ret.dhRegEvento = e.dhRegEvento;
                        ret.RetWS = q.RetWS;
                        if (ret.idEvento.empty()) ret.idEvento = IdDoEvento(e.XML);
                        situacao = SituacaoEvento::Registrado;
                        break;
                    }
                return true;
            }
            falha = q.xMotivo.empty() ? falha : q.xMotivo;
        } catch (const std::exception& e) {
            falha = e.what();
        }
        return false;
    });
    return situacao;
}

std::unique_ptr<TRespostaTransmissao> TNfeTransmissor::CartadeCorrecao(
    TDocumentoFiscalXML& doc, ComponenteFDK* oFDKDFE, ComponenteFDK* oFDKDFEDANFE) {
    IComponenteNFeServico* comp = dynamic_cast<IComponenteNFeServico*>(oFDKDFE);
    try {
        if (!comp) ComponenteNFe(oFDKDFE);
        EventoServicoNFe ev;
        ev.tpEvento = kTpEventoCartaCorrecao;
        ev.chave = doc.chave_acesso;
        ev.cnpj = doc.cnpj;
        ev.dhEvento = HoraDoEvento(doc.chave_acesso);
        ev.nSeqEvento = Inteiro(doc.SeqEvento);
        ev.xCorrecao = doc.Correcao;
        RetornoEventoNFe ret;
        if (auto atraso = EnviarEventoDecidido(*comp, ev, ret)) return atraso;
        auto r = CartaCorrecao(doc, oFDKDFE, ret);
        if (dynamic_cast<TRANfeAutorizacaoCartaCorrecao*>(r.get()))
            PDFImediato(doc, oFDKDFE, oFDKDFEDANFE);
        return r;
    } catch (const std::exception& e) {
        return Negada("", e.what(), platform::Now(), comp ? comp->Recibo().RetWS : "");
    }
}

std::unique_ptr<TRespostaTransmissao> TNfeTransmissor::Inutilizar(TDocumentoFiscalXML& doc,
                                                                  ComponenteFDK* oFDKDFE) {
    IComponenteNFeServico* comp = dynamic_cast<IComponenteNFeServico*>(oFDKDFE);
    try {
        if (!comp) ComponenteNFe(oFDKDFE);
        PedidoInutilizacaoNFe p;
        p.cnpj = doc.cnpj;
        p.justificativa = doc.Justificativa_Inutilizacao;
        p.ano = Inteiro(doc.anoInutilizacao);
        p.modelo = doc.tipo == TTipoDocumentoFiscal::tdfNfe ? kModeloNFe : kModeloNFCe;
        p.serie = Inteiro(doc.Serie);
        p.numeroInicial = Inteiro(doc.nDocIni);
        p.numeroFinal = Inteiro(doc.nDocFim);
        // A voiding has no query of its own: one whose answer is lost is asked
        // again, and the authority answers that it already holds the range.
        RetornoInutilizacaoNFe ret;
        std::string falha;
        int codigoFalha = 0;
        // An earlier pass may have voided the range already.
        bool indeciso = doc.AcaoPodeTerSaido;
        platform::Tentar(kPassesConsultaNFe, service::kPausaReenvioSefaz, [&](int) {
            try {
                ret = comp->Inutilizar(p);
                falha.clear();
                return true;
            } catch (const std::exception& e) {
                // After an attempt that may have voided the range, no failure decides it.
                if (!indeciso && !SemRespostaDecidida(e)) throw;
                indeciso = true;
                falha = e.what();
                codigoFalha = CodigoDaFalha(e);
            }
            return false;
        });
        if (!falha.empty()) return Atrasada(std::to_string(codigoFalha), falha, "");
        // A refusal of the message after a lost answer says nothing of the
        // range: asked again later, the authority answers that it voided or holds it.
        if (indeciso && ret.cStat != service::kCStatInutilizacaoHomologada &&
            ret.cStat != service::kCStatFaixaJaInutilizada)
            return Atrasada(std::to_string(ret.cStat), ret.xMotivo, ret.RetWS);
        TRetornoSefaz R;
        R.CStat = ret.cStat;
        R.protocolo = ret.protocolo;
        R.dhRecbto = ret.dhRecbto;
        R.xMotivo = ret.xMotivo;
        R.XmlInut = ret.XmlProc;
        // A range already voided: the voiding this service stored answers for
        // it, else the authority's answer that it holds the range.
        if (ret.cStat == service::kCStatFaixaJaInutilizada)
            R.XmlInut = doc.xmlInutilizado ? doc.xmlInutilizado->Xml() : ret.RetWS;
        R.RetWS = ret.RetWS;
        R.ChaveNfe = platform::SomenteNumeros(ret.ID);
        doc.chave_acesso = R.ChaveNfe;
        return trataRetornosSefaz(doc, oFDKDFE, R, false, false, tAcao::taInutilizacao);
    } catch (const std::exception& e) {
        return Negada("", e.what(), platform::Now(), comp ? comp->Recibo().RetWS : "");
    }
}

std::unique_ptr<service::TRespostaSituacaoAutorizador> TNfeTransmissor::ConsultaStatusAutorizador(
    TDocumentoFiscalXML&, ComponenteFDK* oFDKDFE) {
    try {
        IComponenteNFeServico& comp = ComponenteNFe(oFDKDFE);
        if (auto vencido = service::CertificadoForaDaValidade(comp.VencimentoCertificado(),
                                                              "Data de Validade:"))
            return vencido;
        const RetornoStatusNFe s = comp.StatusServico();
        return service::SituacaoDoAutorizador(s.cStat, s.xMotivo, s.xObs);
    } catch (const std::exception& e) {
        return service::SituacaoSemResposta(e);
    }
}

std::unique_ptr<TRespostaTransmissao> TNfeTransmissor::ConsultaDocumentoSefaz(
    TDocumentoFiscalXML& doc, ComponenteFDK* oFDKDFE, ComponenteFDK* oFDKDFEDANFE) {
    IComponenteNFeServico& comp = ComponenteNFe(oFDKDFE);
    if (comp.QuantidadeNotas() > 0) doc.chave_acesso = comp.ChaveCalculada();
    // Rows in work are the service core's to refuse: here every row is asked
    // about (the delay loop's own rows are "I").
    const bool evento = doc.Acao == tAcao::taCancelamento || doc.Acao == tAcao::taCartaCorrecao;
    if (evento) return EventoSincronizado(doc, oFDKDFE, oFDKDFEDANFE);
    // A voiding is settled by asking for it again.
    if (doc.Acao == tAcao::taInutilizacao) return Inutilizar(doc, oFDKDFE);
    TRetornoSefaz R;
    RetornoConsultaNFe q;
    // Whether a worker may query a row is the service core's call (the
    // delay loop queries rows it holds); a client's request for a row in
    // work is answered there.
    try {
        q = comp.Consultar(doc.chave_acesso);
        // Decided: the document's outcome, or that the authority has none.
        R = service::RetornoDaConsulta(q, doc.chave_acesso, ConsultaDecide(q.cStat));
    } catch (const std::exception& e) {
        R = service::RetornoDaFalha(e, comp.Recibo().cStat, comp.ChaveNFe());
        R.Indeciso = true;
        if (R.CStat == service::kCStatUsoDenegado || R.CStat == service::kCStatDuplicidade)
            R.XmlAut = comp.XMLAssinado();
    }
    const int c = R.CStat;
    // Every status whose mapping stores the document gets it processed, with the protocol.
    if (GuardaDocumentoNFe(c)) {
        const std::string processado = comp.XMLOriginal();
        if (processado.find("<nfeProc") != std::string::npos || !doc.xmlAutorizado)
            R.XmlAut = processado;
    }
    if (service::NaLista(c, kListaSituacaoCanceladaNFe)) {
        R.XmlCan = q.xmlCancelamento;
        R.xMotivo = q.xJustCancelamento;
    }
    auto r = trataRetornosSefaz(doc, oFDKDFE, R, false, false, tAcao::taSincronizaSefaz);
    if (dynamic_cast<TRANfeAutorizacaoAutorizado*>(r.get()) ||
        dynamic_cast<TRANfeAutorizacaoCancelado*>(r.get()))
        PDFImediato(doc, oFDKDFE, oFDKDFEDANFE);
    return r;
}

// An event row is settled by the events the authority lists for the key,
// never by the document's own situation.
std::unique_ptr<TRespostaTransmissao> TNfeTransmissor::EventoSincronizado(
    TDocumentoFiscalXML& doc, ComponenteFDK* oFDKDFE, ComponenteFDK* oFDKDFEDANFE) {
    IComponenteNFeServico& comp = ComponenteNFe(oFDKDFE);
    const bool cancelamento = doc.Acao == tAcao::taCancelamento;
    EventoServicoNFe ev;
    ev.tpEvento = cancelamento ? kTpEventoCancelamento : kTpEventoCartaCorrecao;
    ev.chave = doc.chave_acesso;
    ev.nSeqEvento = Inteiro(doc.SeqEvento);
    RetornoEventoNFe ret;
    std::string falha = "Evento não registrado na SEFAZ";
    switch (EventoNaAutoridade(comp, ev, ret, falha)) {
        case SituacaoEvento::Registrado: {
            auto r =
                cancelamento ? Cancelamento(doc, oFDKDFE, ret) : CartaCorrecao(doc, oFDKDFE, ret);
            PDFImediato(doc, oFDKDFE, oFDKDFEDANFE);
            return r;
        }
        case SituacaoEvento::Ausente:
            return Negada("0", falha, platform::Now(), "");
        case SituacaoEvento::Indefinido:
            break;
    }
    return Atrasada(std::to_string(CodigoDaFalha(falha)), falha, "");
}

std::unique_ptr<service::TRespostaConsulta> TNfeTransmissor::consultar(TDocumentoFiscalXML&) {
    return nullptr;
}

std::unique_ptr<service::TRespostaEnvioEmail> TNfeTransmissor::EnviarEmail(
    TDocumentoFiscalXML& doc, ComponenteFDK* oFDKDFE, ComponenteFDK* oFDKDFEDANFE) {
    const std::string pdf =
        service::CaminhoPDFEmail<EFdkNFeException>(*this, doc, oFDKDFE, oFDKDFEDANFE);
    IComponenteNFeServico& comp = ComponenteNFe(oFDKDFE);
    const auto& lista = comp.ParaDANFE();
    if (lista.QuantidadeNotas() == 0) throw EFdkNFeException("Falha ao Gerar PDF.");
    const TNFe& nota = lista.Nota(0);
    std::string link = UrlPortalNFe();
    if (nota.Ide.modelo == kModeloNFCe) {
        link = nota.infNFeSupl.qrCode;
        if (link.find_first_not_of(" \t\r\n") == std::string::npos) link = lista.GetURLQRCode(nota);
    }
    const std::vector<std::string> corpo = CorpoEmailNFe(nota, doc, link, comp.XMLAssinado());
    return TransmiteEmail(doc, pdf, &corpo);
}

std::unique_ptr<service::TRespostaImpressao> TNfeTransmissor::Imprimir(
    TDocumentoFiscalXML& doc, ComponenteFDK* oFDKDFE, ComponenteFDK* oFDKDFEDANFE) {
    try {
        auto* danfe = dynamic_cast<IDanfeNFeServico*>(oFDKDFEDANFE);
        IComponenteNFeServico& comp = ComponenteNFe(oFDKDFE);
        if (!danfe) throw EFdkNFeException("Componente de impressão não informado");
        if (comp.QuantidadeNotas() == 0) {
            if (doc.Acao == tAcao::taEnvio) {
                const std::string xml = TextoDoXml(doc.xmlReq);
                if (xml.empty())
                    throw EFdkNFeException("Erro ao Recuperar XML de Envio para Impressão");
                comp.CarregarXML(xml);
            } else if (doc.Acao == tAcao::taCancelamento) {
                const std::string xml = TextoDoXml(doc.xmlAutorizado);
                if (xml.empty())
                    throw EFdkNFeException("Erro ao Recuperar XML de Cancelamento para Impressão");
                comp.CarregarXML(xml);
            }
        }
        if (comp.QuantidadeEventos() == 0 && doc.Acao == tAcao::taCartaCorrecao)
            if (const std::string xml = TextoDoXml(doc.xmlRetornoProcessamento); !xml.empty())
                comp.CarregarEventoXML(xml);
        danfe->Imprimir(comp, doc);
        return std::make_unique<service::TRISucessoImpressao>();
    } catch (const std::exception& e) {
        return service::ErroDeImpressao<service::TRIErroImpressao>(e);
    }
}

std::unique_ptr<service::TRespostaImpressaoPDF> TNfeTransmissor::ImprimirPDF(
    TDocumentoFiscalXML& doc, ComponenteFDK* oFDKDFE, ComponenteFDK* oFDKDFEDANFE, bool) {
    Debug(doc, "INICIO IMPRIMIR PDF");
    // The section once held a lock here; the lines stay for those who read the log.
    Debug(doc, "ANTES SESSAO CRITICA IMPRESSAO");
    Debug(doc, "APÓS SESSAO CRITICA IMPRESSAO");
    try {
        auto* danfe = dynamic_cast<IDanfeNFeServico*>(oFDKDFEDANFE);
        IComponenteNFeServico& comp = ComponenteNFe(oFDKDFE);
        if (!danfe) throw EFdkNFeException("Componente de impressão não informado");
        if (!FRepoNotas) throw EFdkNFeException("Erro ao Gerar Diretório de PDFs");
        std::string pasta = FRepoNotas->RetornaDiretorioPDF(doc, tAcao::taDesconhecida);
        // Another form than the record's leaves the month's DANFE as it is.
        if (doc.PDFForaDoArquivo) {
            if (!pasta.empty() && pasta.back() != '/') pasta += '/';
            pasta += std::string(service::kPastaPDFsAvulsos) + "/";
        }
        std::string nome = service::GeraNomePDFPadrao(doc.chave_acesso, doc.SeqEvento, doc.tipo,
                                                      doc.SituacaoSEFAZ);
        // Each other form has a file of its own, so two downloads at once never share one.
        if (doc.PDFForaDoArquivo)
            nome.insert(nome.rfind('.'),
                        "-" + std::to_string(static_cast<int>(doc.TipoImpressao)) + "-" +
                            std::to_string(static_cast<int>(doc.tamanhoImpressao)) +
                            (doc.ModoEtiqueta ? "-etiqueta" : ""));
        Debug(doc, "APÓS GERAR O NOME DO PDF");
        if (!pasta.empty() && pasta.back() != '/') pasta += '/';
        const std::string caminho = pasta + nome;
        service::ConferirPastaGravavel(pasta, caminho);
        Debug(doc, "APÓS FORCE DIRECTORIES");
        if (service::VerificaImpressoraTovrinExiste(service::ImpressorasInstaladas()))
            danfe->DefinirImpressora("TOVRIN");
        Debug(doc, "NOME IMPRESSORA:" + danfe->NomeImpressora());
        // The NF-e layouts read the document as stored, cleaned, from a
        // component of their own; one that does not load leaves them the
        // given component's.
        std::optional<TFdkNFe> limpo;
        printouts::FdkNFeParaDANFE* documentos = nullptr;
        const bool layoutNFe = doc.tipo == service::TTipoDocumentoFiscal::tdfNfe &&
                               (doc.Acao == tAcao::taEnvio || doc.Acao == tAcao::taCancelamento);
        if (const std::string original = layoutNFe ? comp.XMLOriginal() : ""; !original.empty()) {
            try {
                limpo.emplace();
                if (limpo->NotasFiscais().LoadFromString(service::TrataXML(original, true), false))
                    documentos = &*limpo;
            } catch (const std::exception& e) {
                Debug(doc, std::string("EXCEPTION GERA IMPRIMIR PDF:") + e.what());
            }
        }
        std::error_code ec;
        const bool gerado = platform::Tentar(kPassesGerarPDF, service::kPausaGerarPDF, [&](int) {
            try {
                danfe->GerarPDF(comp, doc, pasta, nome, documentos);
            } catch (const std::exception& e) {
                service::sendLogException(e);
                Debug(doc, std::string("EXCEPTION GERA IMPRIMIR PDF:") + e.what());
            }
            Debug(doc, "DEPOIS DE IMPRIMIR");
            return std::filesystem::exists(caminho, ec) &&
                   std::filesystem::file_size(caminho, ec) > kTamanhoMinimoPDF;
        });
        if (!gerado) throw EFdkNFeException("Falha ao Gerar Danfe. Tente novamente");
        if (doc.tipo == service::TTipoDocumentoFiscal::tdfNfce) {
            Debug(doc, "ANTES GERAR FONTE AGREGADA");
            service::GerarPDFcomFonteAgregada(caminho);
            Debug(doc, "APÓS GERAR FONTE AGREGADA");
        }
        const std::string sh = CnpjSoftwareHousePDF();
        if (doc.GerarZip && !doc.PDFForaDoArquivo &&
            (service::getTipoTovrin() == service::TTipoTovrin::ttvOffline ||
             (!sh.empty() && doc.cnpj_SH == sh))) {
            service::AdicionarArquivoaoZip(caminho, service::TTipoArquivo::taPDF);
            Debug(doc, "APÓS ADICIONAR AO ZIP");
        }
        auto r = std::make_unique<service::TRISucessoImpressaoPDF>();
        r->CaminhoPDF = caminho;
        return r;
    } catch (const std::exception& e) {
        Debug(doc, std::string("EXCEPTION IMPRIMIR PDF:") + e.what());
        return service::ErroDeImpressao<service::TRIErroImpressaoPDF>(e);
    }
}

}  // namespace nfe

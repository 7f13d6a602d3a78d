#pragma once
// What the families' transmitters share: the code lists and the reading of a
// send to the authority, the answers every mapping builds from a decided
// answer, and the print and status answers. A send that went out without a
// decided answer is never a rejection: it becomes a delay
// (TRTAutorizacaoAtrasoSefaz) that the authority-delay loop settles with a
// situation query (RespostaIndecisa, emissao.h).
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/http/cliente.h"
#include "platform/util/data_hora.h"
#include "platform/util/tentativas.h"
#include "service/core/svc_dfe_util.h"
#include "service/emission/codigos_sefaz.h"
#include "service/emission/emissao.h"

namespace service {

// A transport failure carries its internal code (dfe::EFdkDFeException) and
// names it in its text too ("Erro Interno: N - Erro HTTP: M - URL: ..."),
// which is all a failure wrapped on its way up keeps.
// The code a failure's text carries: the first of `emQualquerLugar` whose
// number occurs anywhere in it, else the first of `aposErroInterno` found as
// "Erro Interno: N"; 0 for none.
int CodigoDeTransporte(const std::string& mensagem, std::span<const int> emQualquerLugar,
                       std::span<const int> aposErroInterno);
// The same for a failure: the transport's own code when it is one of either
// list, else its text's.
int CodigoDeTransporte(const std::exception& falha, std::span<const int> emQualquerLugar,
                       std::span<const int> aposErroInterno);
// The transport's internal code a failure carries; 0 for none (another
// failure, or one the transport raised without a code).
int CodigoInternoDaFalha(const std::exception& falha);
// The status code of a failure: the transport's own, else the one its text
// names (getCodMsgSefaz), else `padrao`.
int CodigoDaMensagem(const std::exception& falha, int padrao);

// The NF-e's reading of a failed pass (its send's failure code, and the
// pending check's): the time-out, name, TLS and connection codes anywhere...
inline constexpr int kFalhasTransporteNFe[] = {
    platform::http::kErroTempoRequisicao, platform::http::kErroNomeServidor,
    platform::http::kErroCanalSeguro, platform::http::kErroConexao,
    platform::http::kErroConexaoEncerrada};
// ...and an unknown host or a reset connection only as the transport's own line.
inline constexpr int kFalhasTransporteNFeErroInterno[] = {platform::http::kErroHostNaoEncontrado,
                                                          platform::http::kErroConexaoRedefinida};
// The MDF-e's pending check: it also reads a reset connection and a refused
// server certificate anywhere, the two transport codes of its retry list
// (kListaReenvioSefaz) that the NF-e's reading leaves out.
inline constexpr int kFalhasTransporteMDFe[] = {
    platform::http::kErroTempoRequisicao,    platform::http::kErroNomeServidor,
    platform::http::kErroCanalSeguro,        platform::http::kErroConexao,
    platform::http::kErroConexaoEncerrada,   platform::http::kErroConexaoRedefinida,
    platform::http::kErroCertificadoInvalido};
inline constexpr int kFalhasTransporteMDFeErroInterno[] = {platform::http::kErroHostNaoEncontrado};

// A batch number drawn at random for one send.
int64_t LoteAleatorio();
// Waits on the injectable clock.
void Pausa(long long ms);
void Pausa(platform::PausaTentativa pausa);

// The transmitters' pauses (bounded retries go through platform::Tentar).
// Between the sends of one document, and between the passes of the NF-e's
// event check and voiding: k x 2500 ms after pass k.
inline constexpr auto kPausaReenvioSefaz = platform::PausaTentativa::Crescente(2500);
// Before asking about a send still in processing.
inline constexpr auto kPausaPendente = platform::PausaTentativa::Fixa(5000);
// Between the NF-e's tries at writing its PDF.
inline constexpr auto kPausaGerarPDF = platform::PausaTentativa::Fixa(1000);

// A send's code that asks for another attempt: none at all, or one of kListaReenvioSefaz.
bool CodigoDeReenvio(int cStat);
// A code of kListaPendenteSefaz.
bool CodigoPendente(int cStat);

// The answer of a send or query that raised `falha`: the code it carries
// (CodigoDaMensagem, else `ultimoCStat`), now, the key and the failure's text
// as the reason.
TRetornoSefaz RetornoDaFalha(const std::exception& falha, int ultimoCStat,
                             const std::string& chave);

// A send that raised after its request went out (`enviado`), while the last
// status read (`ultimoCStat`) decided nothing (none, or pending) and its own
// code is none or a delay's: the authority may hold the document.
bool EnvioSemDecisao(bool enviado, int ultimoCStat, int cStat);

// An answer that says what the authority holds for the document (or for its
// key: 204, 205), as opposed to one refusing the message as a whole.
bool RespostaSobreODocumento(int cStat);

// How the send loop goes on after an attempt that went out undecided.
enum class ReenvioIndeciso {
    Reenviar,  // the same signed document is sent again; a repeat meets the key's statement
    Consultar  // no resend: the situation query decides at once
};

// The send loop of every family. `tentativa(k)` makes attempt k (from 1) and
// answers what came back, Indeciso when it went out without a decided answer;
// `recarregar()` makes the component that serves the following attempts
// after kCStatRecarregarCertificado. Attempts go on while the code asks for
// one (CodigoDeReenvio), at most `limite` + 1, pausing k x 2500 ms.
// Once any attempt went out undecided, an answer that says nothing of the
// document (a whole-message refusal, for instance) does not decide it: the
// answer is left pending (kCStatLoteEmProcessamento, Indeciso), so the
// mapping asks the authority, and a query that finds nothing leaves a delay.
// `parar()`, when given and true after an attempt, ends the attempts at
// once (a failure no further attempt mends). `podeTerSaido`: an earlier
// pass may have delivered the document (the row's AcaoPodeTerSaido), as
// if its first attempt had gone out undecided.
TRetornoSefaz EnviarComTentativas(int limite, ReenvioIndeciso politica,
                                  const std::function<TRetornoSefaz(int)>& tentativa,
                                  const std::function<void()>& recarregar,
                                  const std::function<bool()>& parar = {},
                                  bool podeTerSaido = false);

// What the shared attempt body drives of a family's component port.
class IComponenteEnvio {
  public:
    virtual ~IComponenteEnvio() = default;
    // Signs the documents to send.
    virtual void Assinar() = 0;
    virtual void CarregarCertificado() = 0;
    virtual void DescarregarCertificado() = 0;
    // The certificate (PFX data) the sending that follows, and any later
    // signing by this component, use.
    virtual void DefinirCertificadoTransmissao(const std::string& pfx,
                                               const std::string& senha) = 0;
    // A new attempt starts: the answers of the last one are forgotten.
    virtual void NovaTentativa() {}
};

// The provider's package certificate for an A3 emitter's sends: false while
// none is available (the emitter's token then sends too).
using LeitorPacote = std::function<bool(std::string& pfx, std::string& senha)>;

// A family's steps of one document's send.
struct PassosEnvio {
    // Sends from the current component and reads its answer; raising is a failure.
    std::function<TRetornoSefaz()> Enviar;
    // The answer of an attempt that raised; `enviando`: the post had begun.
    std::function<TRetornoSefaz(const std::exception&, bool enviando)> Falha;
    // Once per document, after signing (none: no check). Raising refuses
    // the document before it leaves: what breaks the schema never goes out.
    std::function<void()> Validar;
    // Makes a new component the current one after kCStatRecarregarCertificado
    // and answers it (none, or null: the same component goes on).
    std::function<IComponenteEnvio*()> Reconstruir;
    // The package's certificate of an A3 emitter's sends.
    LeitorPacote Pacote;
    // A failure before the document is signed refuses it (a manifest of
    // another issuer than the certificate's): no pause mends it.
    bool RecusaSemAssinatura = false;
    // A line of the row's debug log at each step (none: no lines).
    std::function<void(const std::string&)> Registrar;
};

// The component a family's send goes through: the one given, then the one
// rebuilt after kCStatRecarregarCertificado (kept here), which also maps and
// prints the answer.
template <class P>
class ComponenteDoEnvio {
  public:
    using Criador = std::function<std::unique_ptr<P>(TDocumentoFiscalXML&)>;
    ComponenteDoEnvio(P& dado, const Criador& novo, TDocumentoFiscalXML& doc)
        : novo_(novo), doc_(doc), atual_(&dado) {}
    P& operator*() const { return *atual_; }
    P* operator->() const { return atual_; }
    P* get() const { return atual_; }
    // The rebuild step of PassosEnvio (none without a creator).
    std::function<IComponenteEnvio*()> Reconstrucao() {
        if (!novo_) return {};
        return [this]() -> IComponenteEnvio* {
            reconstruido_ = novo_(doc_);
            atual_ = reconstruido_.get();
            return atual_;
        };
    }

  private:
    const Criador& novo_;
    TDocumentoFiscalXML& doc_;
    P* atual_;
    std::unique_ptr<P> reconstruido_;
};

// What a document's send came to.
struct EnvioDocumento {
    TRetornoSefaz Retorno;
    // Why the document was refused before it left; empty when it was not.
    std::string Recusa;
};

// The attempt body every family's send shares, in the send loop
// (EnviarComTentativas, as if the row's AcaoPodeTerSaido had gone out
// undecided): the pacing of sends, signing once (a retry sends the same
// signed document), the family's check, the package certificate of an A3
// emitter, the send and its reading. After kCStatRecarregarCertificado the
// certificate is unloaded and a rebuilt component, signing anew, serves the
// attempts that follow. A refusal before the document leaves ends the loop
// through its `parar`.
EnvioDocumento EnviarDocumento(const TDocumentoFiscalXML& doc, IComponenteEnvio& componente,
                               int limite, ReenvioIndeciso politica, const PassosEnvio& passos);

// A family's situation answer for `chave` as R (its cStat, protocolo,
// dhRecbto, xMotivo and RetWS); undecided unless it says what the authority
// holds for the key (`decide`).
template <class Q>
TRetornoSefaz RetornoDaConsulta(const Q& q, const std::string& chave, bool decide) {
    TRetornoSefaz R;
    R.CStat = q.cStat;
    R.protocolo = q.protocolo;
    R.dhRecbto = q.dhRecbto;
    R.xMotivo = q.xMotivo;
    R.RetWS = q.RetWS;
    R.ChaveNfe = chave;
    R.Indeciso = !decide;
    return R;
}

// The check a mapping makes of an answer before it reads it: a duplicate
// (204 or 205, when `duplicidade`) or a send still in processing (kListaPendenteSefaz,
// when `atraso`; after a pause) is asked about with `consultar`, which fills
// R from the authority's situation answer; a 500 gets its text; R is stamped
// now when it has no time. A pass that raises a transport failure
// (`codigoDaFalha` gives its code; 0 for any other failure) is made again,
// four passes at the most; when the last pass raised, what the authority
// holds is unknown: R is undecided, with that code and text, never a rejection.
void VerificarRetorno(TRetornoSefaz& R, bool duplicidade, bool atraso,
                      const std::function<void()>& consultar,
                      const std::function<int(const std::exception&)>& codigoDaFalha);

// An answer that no decided outcome matched is a delay when: a query
// (taSincronizaSefaz) found nothing (Indeciso); a send or an event got a
// delay code or the authority's own failure (500).
bool RetornoEmAtraso(const TRetornoSefaz& R, tAcao OrigemAcao);

// A delay of class T (a TRTAutorizacaoAtrasoSefaz), stamped now.
template <class T>
std::unique_ptr<TRespostaTransmissao> RespostaAtraso(const std::string& codErro,
                                                     const std::string& motivo,
                                                     const std::string& xmlSefaz) {
    auto r = std::make_unique<T>();
    r->dhUltimaConsulta = platform::Now();
    r->codErro = codErro;
    r->motivo = motivo;
    r->xmlSefaz = xmlSefaz;
    return r;
}

// A rejection of class T (a TRTAutorizacaoNegada).
template <class T>
std::unique_ptr<TRespostaTransmissao> RespostaNegada(const std::string& codErro,
                                                     const std::string& motivo,
                                                     platform::TDateTime dh,
                                                     const std::string& xml) {
    auto r = std::make_unique<T>();
    r->codErro = codErro;
    r->motivo = motivo;
    r->dhRejeicao = dh;
    r->xmlErro = xml;
    return r;
}

// A decided authorisation as an answer of class T, with the record's
// situation, key and protocol (its documents are the family's to set).
template <class T>
std::unique_ptr<TRespostaTransmissao> RespostaAutorizado(TDocumentoFiscalXML& doc,
                                                         const TRetornoSefaz& R) {
    auto r = std::make_unique<T>();
    r->protocolo = R.protocolo;
    r->xmlAutorizado = R.XmlAut;
    r->chaveacesso = R.ChaveNfe;
    r->dhAutorizacao = R.dhRecbto;
    doc.SituacaoSEFAZ = TSituacaoSefaz::tssAutorizado;
    doc.chave_acesso = R.ChaveNfe;
    doc.protocolo_autorizacao = R.protocolo;
    return r;
}

// A decided cancellation as an answer of class T, with the record's
// situation, key, protocol and reason (its documents are the family's to set).
template <class T>
std::unique_ptr<TRespostaTransmissao> RespostaCancelado(TDocumentoFiscalXML& doc,
                                                        const TRetornoSefaz& R) {
    auto r = std::make_unique<T>();
    r->xmlCancelamento = R.XmlCan;
    r->xmlAutorizado = R.XmlAut;
    r->protocoloCancelamento = R.protocolo;
    r->dhCancelamento = R.dhRecbto;
    r->motivo_cancelamento = R.xMotivo;
    doc.SituacaoSEFAZ = TSituacaoSefaz::tssCancelado;
    doc.chave_acesso = R.ChaveNfe;
    doc.protocolo_cancelamento = R.protocolo;
    doc.motivo_cancelamento = R.xMotivo;
    return r;
}

// A decided denial: the issuer's (301) as an answer of class Emit, any other
// as one of class Dest, with the record's situation, key and protocol.
template <class Emit, class Dest>
std::unique_ptr<TRespostaTransmissao> RespostaDenegada(TDocumentoFiscalXML& doc,
                                                       const TRetornoSefaz& R) {
    const auto preenche = [&](auto& d) {
        d->protocolo = R.protocolo;
        d->XmlDenegado = R.XmlAut;
        d->chaveacesso = R.ChaveNfe;
        d->dhDenegado = R.dhRecbto;
        doc.chave_acesso = R.ChaveNfe;
        doc.protocolo_autorizacao = R.protocolo;
    };
    if (R.CStat == kCStatDenegadoEmitente) {
        auto d = std::make_unique<Emit>();
        preenche(d);
        doc.SituacaoSEFAZ = TSituacaoSefaz::tssDenegadoEmit;
        return d;
    }
    auto d = std::make_unique<Dest>();
    preenche(d);
    doc.SituacaoSEFAZ = TSituacaoSefaz::tssDenegadoDest;
    return d;
}

// An authorisation or a denial: a document the authority holds, to be printed.
bool AutorizadoOuDenegado(const TRespostaTransmissao* r);

// The e-mail lines of a cancelled record (its stored answer's reason,
// protocol and time) under `titulo`; none for any other record.
std::vector<std::string> LinhasCancelamentoEmail(const TDocumentoFiscalXML& doc,
                                                 const std::string& titulo);

// The authority's status: TRSOnline for 107, else TRSContingencia.
std::unique_ptr<TRespostaSituacaoAutorizador> SituacaoDoAutorizador(int cStat,
                                                                    const std::string& xMotivo,
                                                                    const std::string& xObs);
// TRSCertInvalido when the certificate expired (`venc` before now; 0 is
// unknown), its date after `rotulo`; else none.
std::unique_ptr<TRespostaSituacaoAutorizador> CertificadoForaDaValidade(platform::TDateTime venc,
                                                                        const std::string& rotulo);
// A status query that raised: TRSContingencia with the failure as the reason.
std::unique_ptr<TRespostaSituacaoAutorizador> SituacaoSemResposta(const std::exception& e);

// A printout that raised: reported to the crash reporter, and the answer of
// class T (TRIErroImpressao, TRIErroImpressaoPDF) with its text.
template <class T>
std::unique_ptr<T> ErroDeImpressao(const std::exception& e) {
    sendLogException(e);
    auto r = std::make_unique<T>();
    r->erros = e.what();
    return r;
}

// The path of the record's PDF for an e-mail, made by the transmitter's
// ImprimirPDF; raises E with "Falha ao Gerar PDF." and the printout's error
// when none was made.
template <class E>
std::string CaminhoPDFEmail(TTransmissor& t, TDocumentoFiscalXML& doc, ComponenteFDK* oFDKDFE,
                            ComponenteFDK* oFDKDFEDANFE) {
    auto pdf = t.ImprimirPDF(doc, oFDKDFE, oFDKDFEDANFE, false);
    if (auto* ok = dynamic_cast<TRISucessoImpressaoPDF*>(pdf.get())) return ok->CaminhoPDF;
    auto* erro = dynamic_cast<TRIErroImpressaoPDF*>(pdf.get());
    throw E("Falha ao Gerar PDF." + (erro ? erro->erros : std::string()));
}

}  // namespace service

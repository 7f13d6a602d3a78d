#pragma once
// The emission framework: every document family (NF-e/NFC-e, CF-e SAT/MFE,
// MDF-e) subclasses an emitter that hands out its transmitter, validator and
// component wrapper. Every operation answers with a result object whose class
// is the outcome (respostas.h); whoever receives an object owns it.
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/util/data_hora.h"
#include "service/core/documento_fiscal.h"
#include "service/core/respostas.h"

namespace platform {
// The utility layer's component class: base of the families' document and
// printout components. The service core only holds them and hands them back.
class TFdkComponent;
}  // namespace platform

namespace service {

class TRepositorioDocsFiscais;
class TRepositorioCertificados;
class TRepositorioConfiguracao;
class TRepositorioLog;

using ComponenteFDK = platform::TFdkComponent;

// An operation that a family does not supply was asked for.
class AbstractError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// An authority answer, as the families hand it to trataRetornosSefaz.
struct TRetornoSefaz {
    int CStat = 0;
    platform::TDateTime dhRecbto = 0;
    std::string protocolo;
    std::string XmlAut;
    std::string XmlCan;
    std::string XmlCorr;
    std::string XmlInut;
    std::string XmlEncerrado;
    std::string XmlNaoEncerrados;
    std::string ChaveNfe;
    std::string xMotivo;
    std::string RetWS;
    std::string CCeID;
    // The request went out and no decided answer came back (a time-out, a
    // reset, an HTTP 5xx, an empty or broken body, a pending status).
    bool Indeciso = false;
};

// The rule every family follows: only a decided answer of the authority (or
// of the device) changes a stored outcome. A family's mapping answers an
// undecided send or query with its TRTAutorizacaoAtrasoSefaz; the emission
// manager then leaves the row for the authority-delay loop, which resolves it
// with a situation query, and never stores a synchronisation's failure over
// the row (the client that asked is answered, nothing else).
//
// `listaAtraso` is the family's list of codes that say the answer is not
// there yet; an answer with no code and no reason counts too.
bool RespostaIndecisa(const TRetornoSefaz& r, std::span<const int> listaAtraso);

// The repositories an emitter and its transmitter work with, lent by the
// request manager that owns them (any may be absent). They travel as this
// one value: the emission manager holds one, and lends it whole to each
// emitter and transmitter it builds.
struct RepositoriosEmprestados {
    TRepositorioDocsFiscais* FRepoNotas = nullptr;
    TRepositorioCertificados* FRepoCerts = nullptr;
    TRepositorioLog* FRepoLog = nullptr;
    TRepositorioConfiguracao* FRepoConfig = nullptr;

    RepositoriosEmprestados& Repositorios() { return *this; }
    const RepositoriosEmprestados& Repositorios() const { return *this; }
};

// Talks to the authority or the device. The repositories are lent by the
// caller (not owned). `oFDKDFE` is the family's configured document component
// and `oFDKDFEDANFE` its printout component (either may be absent). Every
// family supplies every operation here (the compiler checks it); what only
// some families have is an interface of its own below, which the core asks
// for where it needs it.
class TTransmissor : public RepositoriosEmprestados {
  public:
    virtual ~TTransmissor() = default;

    virtual std::unique_ptr<TRespostaTransmissao> autorizar(TDocumentoFiscalXML& docFiscal,
                                                            ComponenteFDK* oFDKDFE,
                                                            ComponenteFDK* oFDKDFEDANFE,
                                                            bool TrataDuplicidade) = 0;
    virtual std::unique_ptr<TRespostaTransmissao> Cancelar(TDocumentoFiscalXML& docFiscal,
                                                           ComponenteFDK* oFDKDFE,
                                                           ComponenteFDK* oFDKDFEDANFE) = 0;
    // The MDF-e answers these with its own refusals; the CF-e raises
    // "Não Suportado" for a voiding and returns no answer for a correction letter.
    virtual std::unique_ptr<TRespostaTransmissao> Inutilizar(TDocumentoFiscalXML& docFiscal,
                                                             ComponenteFDK* oFDKDFE) = 0;
    virtual std::unique_ptr<TRespostaTransmissao> CartadeCorrecao(TDocumentoFiscalXML& docFiscal,
                                                                  ComponenteFDK* oFDKDFE,
                                                                  ComponenteFDK* oFDKDFEDANFE) = 0;
    virtual std::unique_ptr<TRespostaConsulta> consultar(TDocumentoFiscalXML& docFiscal) = 0;
    virtual std::unique_ptr<TRespostaImpressao> Imprimir(TDocumentoFiscalXML& docFiscal,
                                                         ComponenteFDK* oFDKDFE,
                                                         ComponenteFDK* oFDKDFEDANFE) = 0;
    virtual std::unique_ptr<TRespostaEnvioEmail> EnviarEmail(TDocumentoFiscalXML& docFiscal,
                                                             ComponenteFDK* oFDKDFE,
                                                             ComponenteFDK* oFDKDFEDANFE) = 0;
    virtual std::unique_ptr<TRespostaSituacaoAutorizador> ConsultaStatusAutorizador(
        TDocumentoFiscalXML& docFiscal, ComponenteFDK* oFDKDFE) = 0;
    virtual std::unique_ptr<TRespostaImpressaoPDF> ImprimirPDF(TDocumentoFiscalXML& docFiscal,
                                                               ComponenteFDK* oFDKDFE,
                                                               ComponenteFDK* oFDKDFEDANFE,
                                                               bool SubstituiExistente) = 0;
    virtual std::unique_ptr<TRespostaTransmissao> trataRetornosSefaz(
        TDocumentoFiscalXML& docFiscal, ComponenteFDK* oFDKDFE, const TRetornoSefaz& retSefaz,
        bool TrataDuplicidade, bool TrataAtrasoProcessamento, tAcao OrigemAcao) = 0;
    virtual std::unique_ptr<TRespostaTransmissao> ConsultaDocumentoSefaz(
        TDocumentoFiscalXML& docFiscal, ComponenteFDK* oFDKDFE, ComponenteFDK* oFDKDFEDANFE) = 0;

    // Sends the document e-mail to the record's recipients (defined with the
    // document e-mail); `vMensagemComplemento` may be absent.
    std::unique_ptr<TRespostaEnvioEmail> TransmiteEmail(
        TDocumentoFiscalXML& docfiscal, const std::string& pathpdf,
        const std::vector<std::string>* vMensagemComplemento);
};

// The device configuration, of the families that talk to a SAT/MFE device.
class IConfiguracaoSAT {
  public:
    virtual ~IConfiguracaoSAT() = default;
    virtual std::unique_ptr<TRespostaTransmissao> ConfiguraSAT(TDocumentoFiscalXML& docFiscal,
                                                               ComponenteFDK* oFDKDFE) = 0;
};

// The closing of a manifest and the query of the manifests not closed (MDF-e).
class IEncerramentoMDFe {
  public:
    virtual ~IEncerramentoMDFe() = default;
    virtual std::unique_ptr<TRespostaTransmissao> Encerramento(TDocumentoFiscalXML& docFiscal,
                                                               ComponenteFDK* oFDKDFE,
                                                               ComponenteFDK* oFDKDFEDANFE) = 0;
    virtual std::unique_ptr<TRespostaTransmissao> ConsultaNaoEncerrados(
        TDocumentoFiscalXML& docFiscal, ComponenteFDK* oFDKDFE, ComponenteFDK* oFDKDFEDANFE) = 0;
};

// The e-mail attachments of a document as a list; the service core never asks
// for it and no family supplies it today.
class IAnexosEmail {
  public:
    virtual ~IAnexosEmail() = default;
    virtual std::vector<std::string> GetAnexosEmail(TDocumentoFiscalXML& docFiscal,
                                                    ComponenteFDK* oFDKDFE,
                                                    ComponenteFDK* oFDKDFEDANFE) = 0;
};

// The interface `I` of a family's transmitter; a family without it raises
// AbstractError naming the operation, as a missing operation always has.
template <class I>
I& OperacaoDaFamilia(TTransmissor& t, const char* operacao) {
    if (auto* i = dynamic_cast<I*>(&t)) return *i;
    throw AbstractError(std::string("Operação abstrata não implementada: TTransmissor.") +
                        operacao);
}

// What the emission manager carries out for a document's action: the
// transmitter's operation and what goes with it. This one table answers for
// every dispatcher (the worker's entry, the delay loop, the emission manager).
struct OperacaoAcao {
    tAcao acao;
    // The name of the transmitter operation it runs.
    const char* operacao;
    // The printout component is built before the transmission: the outcome
    // is then printed and mailed with the components that transmitted it.
    bool comImpressao;
    // A query of the document at the authority, never a row's action: it
    // decides only when it finds the outcome (its failure or refusal is the
    // asking client's answer), and it notifies but never prints or mails.
    bool consulta;
    // A delayed row of this action is settled by a situation query; a
    // voiding has none, so it is settled by asking for it again.
    bool resolvidaPorConsulta;
    std::unique_ptr<TRespostaTransmissao> (*transmitir)(TTransmissor& t,
                                                        TDocumentoFiscalXML& docFiscal,
                                                        ComponenteFDK* oFDKDFE,
                                                        ComponenteFDK* oFDKDFEDANFE,
                                                        bool TrataDuplicidade);
};

// The entry of `acao`; none for an action that no transmitter operation
// carries out.
const OperacaoAcao* OperacaoDaAcao(tAcao acao);

// Checks a document before it is transmitted, collecting its errors.
class TValidador {
  public:
    virtual ~TValidador() = default;

    std::vector<TErroValidacao> ultimosErros;

    virtual std::unique_ptr<TRespostaTransmissao> validar(TDocumentoFiscalXML& docFiscal,
                                                          ComponenteFDK* oFDKDFE) = 0;

    void adicionarErro(TErroValidacao erro);
    // TRVSucessoValidacao without errors; else TRVErrosValidacao with a copy
    // of the errors in the order they were added.
    std::unique_ptr<TRespostaTransmissao> respostaPorErros() const;
    // The first element `Tag` of `XML` with "><" turned into "->", the other
    // angle brackets removed and every "-" written "->".
    std::string RetornaValorTagXML(const std::string& XML, const std::string& Tag,
                                   bool IgnoreCase) const;
};

// Checks what every document shares: a named terminal must be connected.
class TValidadorGeral : public TValidador {
  public:
    std::unique_ptr<TRespostaTransmissao> validar(TDocumentoFiscalXML& docFiscal,
                                                  ComponenteFDK* oFDKDFE) override;
};

// Builds the family's configured components; the caller owns both.
class TObjetoFDK {
  public:
    virtual ~TObjetoFDK() = default;
    virtual std::unique_ptr<ComponenteFDK> RetornaFDKConfigurado(
        TDocumentoFiscalXML& docFiscal) = 0;
    virtual std::unique_ptr<ComponenteFDK> RetornaFDKDanfeConfigurado(
        TDocumentoFiscalXML& docFiscal, ComponenteFDK* objFDK) = 0;
};

// The emitter of a document family; each object it returns belongs to the caller.
class TEmissor : public RepositoriosEmprestados {
  public:
    virtual ~TEmissor() = default;

    virtual std::unique_ptr<TTransmissor> transmissor(TDocumentoFiscalXML& docFiscal) = 0;
    // A validator for the document's layout version.
    virtual std::unique_ptr<TValidador> validador(TDocumentoFiscalXML& docFiscal) = 0;
    virtual std::unique_ptr<TObjetoFDK> objetoFdk(TDocumentoFiscalXML& docFiscal) = 0;

  protected:
    // A transmitter of the family that rebuilds its component (after 12157)
    // through the family's component builder, with this emitter's repositories.
    template <class Transmissor, class ObjetoFDK>
    std::unique_ptr<TTransmissor> TransmissorComComponente() const {
        auto t = std::make_unique<Transmissor>();
        t->NovoComponente = [r = Repositorios()](TDocumentoFiscalXML& d) {
            return ObjetoFDK(r.FRepoNotas, r.FRepoCerts, r.FRepoLog).Componente(d);
        };
        return t;
    }
};

}  // namespace service

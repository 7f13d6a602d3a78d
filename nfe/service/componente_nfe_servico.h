#pragma once
// What the service's NF-e emitter asks of one NF-e component: the document
// list, the certificate and the authority services of one job. The emitter
// works only through this, so the answer mapping, the retries and the
// validator run the same over the real component and over a scripted one.
#include <cstdint>
#include <string>
#include <vector>

#include "nfe/issuing/component/fdk_dfe_danfe_report.h"
#include "nfe/model/fdk_nfe_exception.h"
#include "platform/util/data_hora.h"
#include "platform/util/fdk_component.h"
#include "service/emission/transmissao.h"

namespace nfe {

using platform::TDateTime;

// Answer of the synchronous batch of one (WebServices.Enviar).
struct RetornoEnvioNFe {
    int cStat = 0;
    std::string protocolo;
    std::string xMotivo;
    TDateTime dhRecbto = 0;
};

// State of the receipt service (WebServices.Retorno).
struct RetornoReciboNFe {
    int cStat = 0;
    std::string protocolo;
    std::string chave;
    std::string xMotivo;
    std::string RetWS;
};

// One event the authority registered for a key, as its situation answer lists it.
struct EventoConsultaNFe {
    int tpEvento = 0;
    int nSeqEvento = 0;
    int cStat = 0;
    std::string xMotivo;
    std::string nProt;
    TDateTime dhRegEvento = 0;
    std::string xJust;
    std::string XML;  // procEventoNFe
};

// Situation query of one key (WebServices.Consulta).
struct RetornoConsultaNFe {
    int cStat = 0;
    std::string protocolo;
    std::string xMotivo;
    std::string chave;
    std::string digVal;  // digest of the protocol the authority holds
    TDateTime dhRecbto = 0;
    std::string RetWS;
    std::string xmlCancelamento;  // first processed cancellation event, when any
    std::string xJustCancelamento;
    std::vector<EventoConsultaNFe> eventos;
};

// One event of the service (cancellation 110111 or correction letter 110110).
struct EventoServicoNFe {
    int tpEvento = 0;
    std::string chave;
    std::string cnpj;
    TDateTime dhEvento = 0;
    int nSeqEvento = 1;
    std::string xJust;
    std::string nProt;
    std::string xCorrecao;
};

// The first result of an event answer.
struct RetornoEventoNFe {
    bool temResultado = false;
    int cStat = 0;
    std::string xMotivo;
    std::string XML;  // processed event
    std::string chNFe;
    std::string nProt;
    std::string idEvento;  // ID of the event sent
    TDateTime dhRegEvento = 0;
    std::string RetWS;
    // The answer names the event sent: its key, type and sequence.
    bool desteEvento = false;
};

struct PedidoInutilizacaoNFe {
    std::string cnpj;
    std::string justificativa;
    int ano = 0;
    int modelo = 55;
    int serie = 0;
    int numeroInicial = 0;
    int numeroFinal = 0;
};

struct RetornoInutilizacaoNFe {
    int cStat = 0;
    std::string protocolo;
    std::string xMotivo;
    TDateTime dhRecbto = 0;
    std::string XmlProc;  // procInutNFe
    std::string RetWS;
    std::string ID;
};

struct RetornoStatusNFe {
    int cStat = 0;
    std::string xMotivo;
    std::string xObs;
};

class IComponenteNFeServico : public platform::TFdkComponent, public service::IComponenteEnvio {
  public:
    virtual int QuantidadeNotas() const = 0;
    // Writes the first document's XML again through the writer, which fills its alerts.
    virtual void GerarXML() = 0;
    void Assinar() override = 0;
    // Schema validation of the signed documents; raises on failure.
    virtual void Validar() = 0;
    // Of the first document ("" without one).
    virtual std::string XMLAssinado() = 0;
    virtual std::string XMLOriginal() const = 0;
    virtual std::string ChaveNFe() const = 0;  // the 44 digits of infNFe.ID
    virtual std::string DigestValue() const = 0;
    virtual std::string Alertas() const = 0;
    // The access key computed from the first document's identification.
    virtual std::string ChaveCalculada() const = 0;
    virtual bool EmissaoOffline() const = 0;
    // The component side a DANFE links to.
    virtual printouts::FdkNFeParaDANFE& ParaDANFE() = 0;

    virtual void SetValidarDigest(bool valor) = 0;
    // Expiry of the loaded certificate; 0 when unknown.
    virtual TDateTime VencimentoCertificado() = 0;

    // Raises on a communication failure; the answer of a denial is no failure.
    virtual RetornoEnvioNFe Enviar(int64_t lote) = 0;
    virtual RetornoEnvioNFe UltimoEnvio() const = 0;
    virtual RetornoReciboNFe Recibo() const = 0;
    virtual RetornoConsultaNFe Consultar(const std::string& chave) = 0;
    virtual RetornoEventoNFe EnviarEvento(const EventoServicoNFe& evento, int64_t lote) = 0;
    // Raises when the justification is empty or shorter than 15 characters.
    virtual RetornoInutilizacaoNFe Inutilizar(const PedidoInutilizacaoNFe& pedido) = 0;
    virtual RetornoStatusNFe StatusServico() = 0;

    // Printing a stored record: its XML goes into the document list as it is
    // (not generated again), a stored event into the event request.
    virtual void CarregarXML(const std::string&) {
        throw EFdkNFeException("Carga de XML não disponível neste componente");
    }
    virtual int QuantidadeEventos() const { return 0; }
    virtual void CarregarEventoXML(const std::string&) {
        throw EFdkNFeException("Carga de evento não disponível neste componente");
    }
};

}  // namespace nfe

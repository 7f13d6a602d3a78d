#pragma once
// What the service's MDF-e transmitter asks of one MDF-e component: the
// manifest, its one event, the certificate and the authority services of one
// job. The transmitter works only through this, so the answer mapping and the
// retries run the same over the real component and over a scripted one.
#include <cstdint>
#include <string>

#include "dfe/conversao_dfe.h"
#include "mdfe/issuing/component/manifestos.h"
#include "mdfe/issuing/events/inf_evento.h"
#include "platform/util/data_hora.h"
#include "platform/util/fdk_component.h"
#include "service/core/documento_fiscal.h"
#include "service/emission/transmissao.h"

namespace mdfe {

using platform::TDateTime;

class TFdkMDFeDAMDFeClass;

// Answer of the synchronous send of the manifest.
struct RetornoEnvioMDFe {
    int cStat = 0;  // after a failure: the receipt's status, else the send's
    std::string protocolo;
    std::string xMotivo;     // after a failure: the receipt's reason
    TDateTime dhRecbto = 0;  // in the host's zone
    bool iniciado = false;   // the post had begun
};

// The protocol a situation answer holds for the key.
struct ProtocoloConsultaMDFe {
    std::string digVal;  // digest of the manifest the authority holds
    std::string nProt;
    std::string chDFe;
    std::string xMotivo;
    TDateTime dhRecbto = 0;  // in the host's zone
};

// Situation query of one key.
struct RetornoConsultaMDFe {
    int cStat = 0;
    std::string protocolo;
    std::string xMotivo;
    TDateTime dhRecbto = 0;  // in the host's zone
    std::string RetWS;
    bool temProtocolo = false;
    ProtocoloConsultaMDFe prot;
};

// The request's one event: a cancellation or a closing.
struct EventoServicoMDFe {
    dfe::TFdkTipoEvento tipo = dfe::TFdkTipoEvento::teCancelamento;
    std::string chave;
    std::string cnpj;
    int cOrgao = 0;
    TDateTime dhEvento = 0;  // the state's clock
    int nSeqEvento = 1;
    std::string nProt;
    std::string xJust;
    TDateTime dtEnc = 0;
    int cUF = 0;
    int cMun = 0;
};

// The answer of the event's send; never a failure of its own.
struct RetornoEventoMDFe {
    std::string falha;          // the send raised: its text
    bool iniciado = false;      // the post had begun
    bool temResultado = false;  // the answer holds a registration result
    int cStat = 0;
    std::string xMotivo;
    std::string chMDFe;
    dfe::TFdkTipoEvento tpEvento = dfe::TFdkTipoEvento::teCancelamento;
    int nSeqEvento = 0;
    std::string nProt;
    TDateTime dhRegEvento = 0;       // as the result gives it
    TDateTime dhRegEventoLocal = 0;  // in the host's zone
    std::string XML;                 // the processed event (the event's own, else the result's)
    std::string RetWS;
};

struct RetornoNaoEncerradosMDFe {
    int cStat = 0;
    std::string RetWS;
    service::TMDFEsNaoEncerrados lista;
};

struct RetornoStatusMDFe {
    int cStat = 0;
    std::string xMotivo;
    std::string xObs;
};

class IComponenteMDFeServico : public platform::TFdkComponent, public service::IComponenteEnvio {
  public:
    // The first manifest of the list; none while it is empty.
    virtual TManifesto* Manifesto() = 0;
    virtual void CarregarManifesto(const std::string& xml) = 0;
    virtual void SetValidarDigest(bool valor) = 0;
    // Expiry of the loaded certificate; 0 when unknown.
    virtual TDateTime VencimentoCertificado() = 0;

    // Raises on a failure; UltimoEnvio then holds what came back.
    virtual RetornoEnvioMDFe Enviar(int64_t lote) = 0;
    virtual RetornoEnvioMDFe UltimoEnvio() const = 0;
    // The authority's answer text read last by the send (the receipt's, else the send's).
    virtual std::string UltimaResposta() const = 0;
    // Raises on a failure.
    virtual RetornoConsultaMDFe Consultar(const std::string& chave) = 0;
    virtual RetornoNaoEncerradosMDFe ConsultarNaoEncerrados(const std::string& cnpj) = 0;
    // The open manifests of the last ConsultarNaoEncerrados.
    virtual service::TMDFEsNaoEncerrados NaoEncerrados() const = 0;
    virtual RetornoStatusMDFe StatusServico() = 0;

    // The request's one event, in place of any other.
    virtual void DefinirEvento(const EventoServicoMDFe& evento) = 0;
    virtual RetornoEventoMDFe EnviarEvento(int64_t lote) = 0;
    // The processed event, read in place of any other (the authority's copy).
    virtual void CarregarEvento(const std::string& proc) = 0;
    // The event, for its printout; none without one.
    virtual const TInfEventoCollectionItem* Evento() const = 0;
    virtual void ImprimirEvento() = 0;
    // The printout component prints this component's documents.
    virtual void LigarDAMDFE(TFdkMDFeDAMDFeClass& damdfe) = 0;
};

}  // namespace mdfe

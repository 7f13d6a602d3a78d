#pragma once
// The service's emitter of CF-e through SAT and MFE devices and its
// component builders: the SAT component set from one record and its
// terminal, and the receipt.
#include <functional>
#include <memory>
#include <string>

#include "sat/issuing/fdk_sat.h"
#include "sat/printouts/fdk_sat_extrato.h"
#include "sat/service/sat_transmissor.h"
#include "sat/service/sat_validador.h"
#include "service/emission/emissao.h"
#include "service/repositories/repositorio_parametros.h"
#include "service/repositories/repositorio_terminais.h"
#include "service/repositories/repositorios_emissor.h"

namespace sat {

// Everything the service sets on a fresh SAT component for one record.
struct ConfigComponenteSAT {
    // The terminal's device: its library, activation code and signature.
    std::string NomeDLL;
    std::string CodigoAtivacao;
    std::string Assinatura;
    TFdkSATModelo Modelo = TFdkSATModelo::satDinamico_stdcall;
    double VersaoDadosEnt = 0.08;
    dfe::TFdkTipoAmbiente Ambiente = dfe::TFdkTipoAmbiente::taHomologacao;
    std::string CnpjSoftwareHouse;
    std::string CnpjEmitente;
    // Every reply must carry the session sent.
    bool ValidarNumeroSessaoResposta = true;
    // The device's log file ("" none).
    std::string ArquivoLog;
    // The sale (the authorised CF-e, else the request's) and the
    // cancellation, read into the component; moved in, never copied.
    std::string TextoVenda;
    std::string TextoCancelamento;
};

// The settings of the record's component; `pastaLog` is the record's log
// folder ("" none).
ConfigComponenteSAT MontaConfigComponenteSAT(const service::TDocumentoFiscalXML& doc,
                                             const std::string& pastaLog);

class TObjetoFDKSAT : public service::ObjetoFDKRepositorios {
  public:
    explicit TObjetoFDKSAT(service::TRepositorioDocsFiscais* notas = nullptr,
                           service::TRepositorioCertificados* certs = nullptr,
                           service::TRepositorioLog* log = nullptr);
    // Fills in the device of a stored row's terminal, then builds the
    // component from the record's settings.
    std::unique_ptr<service::ComponenteFDK> RetornaFDKConfigurado(
        service::TDocumentoFiscalXML& doc) override;
    std::unique_ptr<service::ComponenteFDK> RetornaFDKDanfeConfigurado(
        service::TDocumentoFiscalXML& doc, service::ComponenteFDK* componente) override;

    std::function<std::unique_ptr<service::TRepositorioTerminais>()> NovoRepoTerminais;
};

class TSatEmissor : public service::TEmissor {
  public:
    std::unique_ptr<service::TTransmissor> transmissor(service::TDocumentoFiscalXML& doc) override;
    std::unique_ptr<service::TValidador> validador(service::TDocumentoFiscalXML& doc) override;
    std::unique_ptr<service::TObjetoFDK> objetoFdk(service::TDocumentoFiscalXML& doc) override;
};

// The receipt layout the printout builder makes: the roll layout unless the
// program names one of its own at start-up, with its fixed side margins (mm;
// below 0 they come from the request).
struct LayoutExtratoSAT {
    std::function<std::unique_ptr<TFdkSATExtratoReportClass>()> Novo;
    double MargemLateral = -1;
};
void DefinirLayoutExtratoSAT(LayoutExtratoSAT layout);

// Registers the SAT family for SAT and MFE with the emitter factory.
void RegistrarFamiliaSATServico();

}  // namespace sat

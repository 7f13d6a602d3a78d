#pragma once
// The service's MDF-e emitter and its component builder. The builder turns
// one record, its stored certificate and the emitter's parameters into the
// settings of one MDF-e component (ConfigComponenteMDFe), builds it and the
// DAMDFE; the transmitter (mdfe_transmissor.h) works through the port.
#include <memory>
#include <string>

#include "mdfe/service/componente_mdfe_fdk.h"
#include "mdfe/service/mdfe_transmissor.h"
#include "service/emission/emissao.h"
#include "service/repositories/repositorio_certificados.h"
#include "service/repositories/repositorios_emissor.h"

namespace mdfe {

// The request text with a numeric code drawn from the cryptographic source
// for each manifest that gives none (absent, empty or zero); the same text
// when every manifest has one. Stored with the row before the first send, so
// every rebuild and retry signs the same key.
std::string ComCodigoNumerico(const std::string& requisicao);

// The settings of the record's component (`cert`: the emitter's stored
// certificate, none when it has none). The folders come from the
// repositories the caller passes.
ConfigComponenteMDFe MontaConfigComponenteMDFe(const TDocumentoFiscalXML& doc,
                                               const std::string& pastaNotas,
                                               const std::string& pastaLog,
                                               const service::TDadosCertificadoDfe* cert);

class TObjetoFDKMDFe : public service::ObjetoFDKRepositorios {
  public:
    using ObjetoFDKRepositorios::ObjetoFDKRepositorios;
    std::unique_ptr<ComponenteFDK> RetornaFDKConfigurado(TDocumentoFiscalXML& docFiscal) override;
    std::unique_ptr<ComponenteFDK> RetornaFDKDanfeConfigurado(TDocumentoFiscalXML& docFiscal,
                                                              ComponenteFDK* objFDK) override;
    // A manifest without its code gets one here, stored with the row.
    std::unique_ptr<IComponenteMDFeServico> Componente(TDocumentoFiscalXML& docFiscal);
};

class TMDFeEmissor : public service::TEmissor {
  public:
    std::unique_ptr<service::TTransmissor> transmissor(TDocumentoFiscalXML& docFiscal) override;
    // tvd300 only; "Versão de NF-e Inválida!" for any other version.
    std::unique_ptr<service::TValidador> validador(TDocumentoFiscalXML& docFiscal) override;
    std::unique_ptr<service::TObjetoFDK> objetoFdk(TDocumentoFiscalXML& docFiscal) override;
};

// Registers the MDF-e family with the emitter factory.
void RegistrarFamiliaMDFeServico();

}  // namespace mdfe

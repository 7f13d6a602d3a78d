#pragma once
// The MDF-e component of the service: TFdkMDFe with its manifest list, its
// event, its certificate and the authority services (TWebServices), set once
// from the record's settings (ConfigComponenteMDFe), seen through the port
// the transmitter works with.
#include <memory>
#include <optional>
#include <string>

#include "dfe/conversao_dfe.h"
#include "mdfe/issuing/component/fdk_mdfe.h"
#include "mdfe/service/componente_mdfe_servico.h"
#include "service/emission/emissao.h"

namespace mdfe {

// Everything the service sets on a fresh MDF-e component for one record.
struct ConfigComponenteMDFe {
    // Files.
    std::string PathSchemas;  // <executable folder>/Schemas/MDFe
    std::string PathMDFe;     // the manifest and its events
    std::string PathSalvar;   // every SOAP request and answer, in the record's log folder
    std::string IniServicos;  // the authorities' service table; empty: the built-in one
    // General and web-service settings.
    dfe::TFdkTipoEmissao FormaEmissao = dfe::TFdkTipoEmissao::teNormal;
    dfe::TFdkTipoAmbiente Ambiente = dfe::TFdkTipoAmbiente::taHomologacao;
    std::string UF;
    int TimeOut = 60000;
    int IntervaloTentativas = 5000;
    int Tentativas = 10;
    // Certificate: a serial number (token, through PKCS#11) or the PFX bytes,
    // when the emitter has one stored.
    bool CertificadoArmazenado = false;
    std::string NumeroSerie;
    std::string DadosPFX;
    std::string Senha;
    std::string ArquivoCA;  // trusted authorities of the TLS peers; empty: the system's
    // The manifest (the authorised one when stored, else the request's) and,
    // for a closing, its processed event.
    std::string TextoManifesto;
    std::string TextoEvento;
};

// Builds one component from its settings and loads its documents.
std::unique_ptr<IComponenteMDFeServico> NovoComponenteMDFeFdk(const ConfigComponenteMDFe& config);

// The port over a component the caller keeps.
std::unique_ptr<IComponenteMDFeServico> PortaSobre(TFdkMDFe& componente);

// The component a transmitter operation was given, through the port: a bare
// TFdkMDFe gets a port of its own for the operation; raises when it is none of ours.
class PortaMDFe {
  public:
    explicit PortaMDFe(service::ComponenteFDK* componente);
    // The port of a component that may be none of ours (nothing then).
    static std::optional<PortaMDFe> Se(service::ComponenteFDK* componente);
    IComponenteMDFeServico& operator*() const { return *porta_; }
    IComponenteMDFeServico* operator->() const { return porta_; }
    IComponenteMDFeServico* get() const { return porta_; }

  private:
    std::unique_ptr<IComponenteMDFeServico> propria_;
    IComponenteMDFeServico* porta_ = nullptr;
};

}  // namespace mdfe

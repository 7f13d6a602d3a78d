#pragma once
// The NF-e/NFC-e emitter of the service and its component builder. The
// builder turns one record, its stored certificate and the emitter's
// parameters into the settings of one NF-e component (ConfigComponenteNFe)
// and has the registered component maker build it.
#include <functional>
#include <memory>
#include <string>

#include "dfe/conversao_dfe.h"
#include "nfe/model/conversao_nfe.h"
#include "nfe/service/componente_nfe_servico.h"
#include "service/emission/emissao.h"
#include "service/emission/servicos_familias.h"
#include "service/repositories/repositorio_certificados.h"
#include "service/repositories/repositorio_parametros.h"
#include "service/repositories/repositorios_emissor.h"

namespace nfe {

// Everything the service sets on a fresh NF-e component for one record.
struct ConfigComponenteNFe {
    // Files.
    bool SalvarApenasNFeProcessadas = true;
    std::string PathSchemas;  // <executable folder>/Schemas/NFe
    std::string PathNFe;      // send
    std::string PathEvento;   // cancellation, correction letter
    std::string PathInu;      // voiding
    bool SalvarEvento = false;
    bool Salvar = true;      // every SOAP request and answer...
    std::string PathSalvar;  // ...into the record's transmission log folder
    // Writer and general settings.
    TForcarGeracaoTag ForcarGerarTagRejeicao938 = TForcarGeracaoTag::fgtNunca;
    int TimeOut = 60000;
    int IntervaloTentativas = 5000;
    int Tentativas = 10;
    bool AjustaAguardaConsultaRet = true;
    bool RetirarAcentos = false;
    bool ExibirErroSchema = true;
    std::string FormatoAlerta = service::kFormatoAlertaComponente;
    TfisModeloDF ModeloDF = TfisModeloDF::moNFe;
    TfisVersaoQrCode VersaoQRCode = TfisVersaoQrCode::veqr200;
    TfisVersaoDF VersaoDF = TfisVersaoDF::ve400;
    dfe::TFdkTipoEmissao FormaEmissao = dfe::TFdkTipoEmissao::teNormal;
    dfe::TFdkTipoAmbiente Ambiente = dfe::TFdkTipoAmbiente::taHomologacao;
    std::string UF;
    std::string QuebradeLinha = "|";
    bool ValidarDigest = true;
    bool VerificarValidade = true;
    bool ModoNuvem = false;  // the OpenSSL back-ends of the SERVER modes
    // Certificate: a serial number (token) or the PFX bytes.
    std::string NumeroSerie;
    std::string DadosPFX;
    std::string Senha;
    std::string IdCSC;
    std::string CSC;
    // The document (of xmlAutorizado, else of xmlReq) and, for a cancellation
    // or correction letter, the processed events to read.
    std::string TextoDocumento;
    std::string TextoEventos;
};

// The settings of the record's component. The folders come from the
// repositories the caller passes.
ConfigComponenteNFe MontaConfigComponenteNFe(const service::TDocumentoFiscalXML& doc,
                                             const std::string& pastaNotas,
                                             const std::string& pastaLog,
                                             const service::TDadosCertificadoDfe& cert);

// Builds and loads one component from its settings (the NF-e component
// library registers it); raises EFdkNFeException on bad settings.
using CriadorComponenteNFe =
    std::function<std::unique_ptr<IComponenteNFeServico>(const ConfigComponenteNFe&)>;
void RegistrarComponenteNFe(CriadorComponenteNFe criador);

class TObjetoFDKNfe : public service::ObjetoFDKRepositorios {
  public:
    using ObjetoFDKRepositorios::ObjetoFDKRepositorios;
    std::unique_ptr<service::ComponenteFDK> RetornaFDKConfigurado(
        service::TDocumentoFiscalXML& docFiscal) override;
    std::unique_ptr<service::ComponenteFDK> RetornaFDKDanfeConfigurado(
        service::TDocumentoFiscalXML& docFiscal, service::ComponenteFDK* objFDK) override;
    std::unique_ptr<IComponenteNFeServico> Componente(service::TDocumentoFiscalXML& docFiscal);
};

class TNfeEmissor : public service::TEmissor {
  public:
    std::unique_ptr<service::TTransmissor> transmissor(
        service::TDocumentoFiscalXML& docFiscal) override;
    // tvd310 and tvd400; "Versão de NF-e Não Implementada!" for tvd100 and
    // tvd300, "Versão de NF-e Inválida!" for anything else.
    std::unique_ptr<service::TValidador> validador(
        service::TDocumentoFiscalXML& docFiscal) override;
    std::unique_ptr<service::TObjetoFDK> objetoFdk(
        service::TDocumentoFiscalXML& docFiscal) override;
};

// Registers the NF-e family for NF-e and NFC-e with the emitter factory.
void RegistrarFamiliaNFeServico();

}  // namespace nfe

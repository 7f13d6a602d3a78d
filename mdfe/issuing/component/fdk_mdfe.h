#pragma once
// TFdkMDFe: the MDF-e document component. It owns the manifest list, the
// event list and the MDF-e service set, and sends, cancels and closes
// manifests through them; a DAMDFE component prints when one is linked.
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "dfe/fdk_dfe.h"
#include "dfe/fdk_exception.h"
#include "mdfe/issuing/component/configuracoes_mdfe.h"
#include "mdfe/issuing/events/evento_mdfe.h"
#include "mdfe/model/conversao_mdfe.h"
#include "mdfe/model/mdfe.h"

namespace mdfe {

class EFdkMDFeException : public dfe::EFdkDFeException {
  public:
    using dfe::EFdkDFeException::EFdkDFeException;
};

class TFdkMDFe;
class TManifesto;
class TManifestos;
class TWebServices;

// What the component asks of its printing component.
class TFdkMDFeDAMDFeClass {
  public:
    virtual ~TFdkMDFeDAMDFeClass() = default;
    virtual void SetFdkMDFe(TFdkMDFe* AValue) = 0;
    virtual TFdkMDFe* FdkMDFe() const = 0;
    // No manifest: every manifest of the component.
    virtual void ImprimirDAMDFe(TMDFe* AMDFe = nullptr) = 0;
    virtual void ImprimirDAMDFePDF(TMDFe* AMDFe = nullptr) = 0;
    virtual void ImprimirEVENTO(TMDFe* AMDFe = nullptr) = 0;
    virtual void ImprimirEVENTOPDF(TMDFe* AMDFe = nullptr) = 0;
    // The PDF into *AStream instead of a file.
    virtual void ImprimirDAMDFePDF(std::string* AStream, TMDFe* AMDFe) = 0;
    virtual void ImprimirEVENTOPDF(std::string* AStream, TMDFe* AMDFe) = 0;
};

class TFdkMDFe : public dfe::TFdkDFe {
  public:
    TFdkMDFe();
    ~TFdkMDFe() override;
    TFdkMDFe(const TFdkMDFe&) = delete;
    TFdkMDFe& operator=(const TFdkMDFe&) = delete;

    TConfiguracoesMDFe& Configuracoes() const {
        return static_cast<TConfiguracoesMDFe&>(dfe::TFdkDFe::Configuracoes());
    }
    TManifestos& Manifestos() const { return *FManifestos; }
    TEventoMDFe& EventoMDFe() const { return *FEventoMDFe; }
    TWebServices& WebServices() const { return *FWebServices; }
    TFdkMDFeDAMDFeClass* DAMDFE() const { return FDAMDFE; }
    void SetDAMDFE(TFdkMDFeDAMDFeClass* AValue);

    TStatusFdkMDFe Status() const { return FStatus; }
    void SetStatus(TStatusFdkMDFe stNewStatus);

    std::string NomeServicoToNomeSchema(const std::string& NomeServico) override;
    std::string GetNomeModeloDFe() override { return "MDFe"; }
    std::string GetNameSpaceURI() override { return kNamespaceMDFe; }

    bool Enviar(int64_t ALote, bool Imprimir = true, bool ASincrono = true);
    bool Enviar(const std::string& ALote, bool Imprimir = true, bool ASincrono = true);
    bool EnviarEvento(int64_t idLote);
    bool Cancelamento(const std::string& AJustificativa, int64_t ALote = 0);
    // The issuer's manifests not yet closed (WebServices().ConsMDFeNaoEnc).
    bool ConsultarMDFeNaoEnc(const std::string& ACNPJCPF);
    // Documents of interest to the taxpayer (WebServices().DistribuicaoDFe).
    bool DistribuicaoDFePorUltNSU(const std::string& ACNPJCPF, const std::string& AultNSU);
    bool DistribuicaoDFePorNSU(const std::string& ACNPJCPF, const std::string& ANSU);
    // The authority has no query by key yet: always refused.
    bool DistribuicaoDFePorChaveMDFe(const std::string& ACNPJCPF, const std::string& AchMDFe);
    // Mail through the base, the component showing stMDFeEmail meanwhile.
    void EnviarEmail(const std::string& sPara, const std::string& sAssunto,
                     const std::string& sMensagem, const std::vector<std::string>& sCC,
                     const std::vector<std::string>& Anexos, const std::string& ArquivoNFe = "",
                     const std::string& NomeArq = "", const std::vector<std::string>& sReplyTo = {},
                     const std::vector<std::string>& sBCC = {}) override;
    // The loaded event as "<key digits of its Id>-procEventoMDFe.xml", with its PDF
    // when a DAMDFE is linked.
    void EnviarEmailEvento(const std::string& sPara, const std::string& sAssunto,
                           const std::string& sMensagem, const std::vector<std::string>& sCC = {},
                           const std::vector<std::string>& Anexos = {},
                           const std::vector<std::string>& sReplyTo = {});
    // The event object's XML (generated first when empty) into the stream.
    bool GravarStream(std::ostream& AStream);
    void ImprimirEvento();
    void ImprimirEventoPDF();

    static bool cStatConfirmado(int AValue);
    static bool cStatProcessado(int AValue);
    static bool cStatCancelado(int AValue);

    // The situation of the key, or of every loaded manifest when it is empty.
    bool Consultar(const std::string& AChave = "");
    std::string GetURLQRCode(const TMDFe& AMDFe);
    // "URL-ConsultaMDFe" of the table for the state and environment.
    std::string GetURLConsulta(int CUF, dfe::TFdkTipoAmbiente TipoAmbiente);
    // MDF-e has no contingency key.
    std::string GerarChaveContingencia(const TMDFe&) const { return ""; }
    static TSchemaMDFe IdentificaSchema(const std::string& AXML);
    static TSchemaMDFe IdentificaSchemaEvento(const std::string&) { return TSchemaMDFe::schErro; }
    static TSchemaMDFe IdentificaSchemaModal(const std::string& AXML);
    std::string GerarNomeArqSchema(TLayOutMDFe ALayOut, double VersaoServico);
    std::string GerarNomeArqSchemaModal(const std::string& AXML, double VersaoServico);
    std::string GerarNomeArqSchemaEvento(TSchemaMDFe ASchemaEventoMDFe, double VersaoServico);

    using dfe::TFdkDFe::LerServicoDeParams;
    using dfe::TFdkDFe::LerVersaoDeParams;
    std::string LerVersaoDeParams(TLayOutMDFe LayOutServico);
    void LerServicoDeParams(TLayOutMDFe LayOutServico, double& Versao, std::string& URL);

    // Raises EFdkMDFeException.
    [[noreturn]] static void Erro(const std::string& Msg);

  private:
    std::unique_ptr<TManifestos> FManifestos;
    std::unique_ptr<TEventoMDFe> FEventoMDFe;
    std::unique_ptr<TWebServices> FWebServices;
    TFdkMDFeDAMDFeClass* FDAMDFE = nullptr;
    TStatusFdkMDFe FStatus = TStatusFdkMDFe::stMDFeIdle;
};

// "0.00" with a point.
std::string VersaoMDFeTexto(double versao);

}  // namespace mdfe

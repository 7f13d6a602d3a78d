#pragma once
// The DAMDFE component: the printed MDF-e and its event printouts, linked
// both ways with an MDF-e component. TFdkMDFeDAMDFeClass carries the
// settings and raises on every print operation; TFdkMDFeDAMDFeRL prints
// with the portrait layouts.
#include <set>
#include <string>

#include "dfe/conversao_dfe.h"
#include "dfe/fdk_dfe_report.h"
#include "mdfe/issuing/component/fdk_mdfe.h"

namespace printouts {

enum class TDadosExtrasMDFe { deValorTotal, deRelacaoDFe };
using TConjuntoDadosExtrasMDFe = std::set<TDadosExtrasMDFe>;

class TFdkMDFeDAMDFeClass : public dfe::TFdkDFeReport, public mdfe::TFdkMDFeDAMDFeClass {
  public:
    TFdkMDFeDAMDFeClass() = default;
    ~TFdkMDFeDAMDFeClass() override;
    TFdkMDFeDAMDFeClass(const TFdkMDFeDAMDFeClass&) = delete;
    TFdkMDFeDAMDFeClass& operator=(const TFdkMDFeDAMDFeClass&) = delete;

    mdfe::TFdkMDFe* FdkMDFe() const override { return FFdkMDFe; }
    void SetFdkMDFe(mdfe::TFdkMDFe* Value) override;
    // The linked component is going away.
    void Notification(mdfe::TFdkMDFe* AComponent);

    bool ImprimeHoraSaida = false;
    std::string ImprimeHoraSaida_Hora;
    dfe::TFdkTipoImpressao TipoDAMDFe{};
    std::string Protocolo;  // printed instead of the stored protocol
    bool Cancelada = false;
    bool Encerrado = false;
    TConjuntoDadosExtrasMDFe ImprimeDadosExtras{TDadosExtrasMDFe::deValorTotal,
                                                TDadosExtrasMDFe::deRelacaoDFe};
    bool ExibirMunicipioDescarregamento = false;
    // The authority portal's MDF-e query address printed after "Consulte em:".
    std::string EnderecoConsulta = "https://dfe-portal.svrs.rs.gov.br/MDFE/Consulta";

    // "|", or the linked component's line-break text.
    std::string CaractereQuebraDeLinha() const;
    std::string GetSeparadorPathPDF(const std::string& aInitialPath) const override;

    void ImprimirDAMDFe(mdfe::TMDFe* AMDFe = nullptr) override;
    void ImprimirDAMDFePDF(mdfe::TMDFe* AMDFe = nullptr) override;
    virtual void ImprimirDAMDFePDF(std::string* AStream, mdfe::TMDFe* AMDFe);
    void ImprimirEVENTO(mdfe::TMDFe* AMDFe = nullptr) override;
    void ImprimirEVENTOPDF(mdfe::TMDFe* AMDFe = nullptr) override;
    virtual void ImprimirEVENTOPDF(std::string* AStream, mdfe::TMDFe* AMDFe);

  private:
    mdfe::TFdkMDFe* FFdkMDFe = nullptr;
};

class TFdkMDFeDAMDFeRL : public TFdkMDFeDAMDFeClass {
  public:
    // The PDF file of a manifest: folder, key, "-mdfe", "Cancel" or "Deneg", ".pdf".
    std::string NomeArquivoPDF(const mdfe::TMDFe& M) const;

    void ImprimirDAMDFe(mdfe::TMDFe* AMDFe = nullptr) override;
    void ImprimirDAMDFePDF(mdfe::TMDFe* AMDFe = nullptr) override;
    void ImprimirDAMDFePDF(std::string* AStream, mdfe::TMDFe* AMDFe) override;
    void ImprimirEVENTO(mdfe::TMDFe* AMDFe = nullptr) override;
    void ImprimirEVENTOPDF(mdfe::TMDFe* AMDFe = nullptr) override;
    void ImprimirEVENTOPDF(std::string* AStream, mdfe::TMDFe* AMDFe) override;

  private:
    mdfe::TFdkMDFe& Componente() const;
    // The first manifest whose key digits equal `chave` (compared as given).
    mdfe::TMDFe* ManifestoDoEvento(const std::string& chave, bool digitos) const;
};

}  // namespace printouts

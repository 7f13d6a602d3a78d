#pragma once
// The A4 printout of one NF-e event: correction letter, cancellation,
// manifestations, EPEC and the delivery and actor events.
#include <string>

#include "nfe/issuing/component/fdk_dfe_danfe_report.h"
#include "nfe/printouts/danfe/frl_danfe_rl.h"

namespace printouts {

class TfrlDANFeEventoRLRetrato : public TfrlDANFeEventoRLBase {
  public:
    void Imprimir(TFdkNFeDANFeRL& ADANFe, int AEvento, const nfe::TNFe* ANFe) override;
    void SalvarPDF(TFdkNFeDANFeRL& ADANFe, int AEvento, const nfe::TNFe* ANFe,
                   const std::string& AFile) override;
    void SalvarPDF(TFdkNFeDANFeRL& ADANFe, int AEvento, const nfe::TNFe* ANFe,
                   std::string& AStream) override;

    // The laid-out pages of one event (the three operations above use it).
    static platform::report::DocumentoPreparado Preparar(TFdkNFeDANFeRL& ADANFe,
                                                         const EventoDANFE& AEvento,
                                                         const nfe::TNFe* ANFe);
};

}  // namespace printouts

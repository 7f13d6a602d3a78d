#pragma once
// The A4 printout of a voided range of NF-e numbers: one page with the
// authority's answer (or, before it, the request) and its justification.
#include <string>

#include "dfe/inut_nfe.h"
#include "platform/report/relatorio.h"

namespace printouts {

class TFdkNFeDANFeRL;

class TfrlDANFeInutilizacaoRLRetrato {
  public:
    static void Imprimir(TFdkNFeDANFeRL& ADANFe, const dfe::TinutNFe& AInutilizacao);
    static void SalvarPDF(TFdkNFeDANFeRL& ADANFe, const dfe::TinutNFe& AInutilizacao,
                          const std::string& AFile);
    static void SalvarPDF(TFdkNFeDANFeRL& ADANFe, const dfe::TinutNFe& AInutilizacao,
                          std::string& AStream);

    // The laid-out page (the three operations above use it).
    static platform::report::DocumentoPreparado Preparar(TFdkNFeDANFeRL& ADANFe,
                                                         const dfe::TinutNFe& AInutilizacao);
};

}  // namespace printouts

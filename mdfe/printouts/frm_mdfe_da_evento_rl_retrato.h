#pragma once
// The A4 printout of one MDF-e event (cancellation, closing, driver and
// document inclusion, payment, service confirmation, payment change) with
// the authority's registration of it.
#include <string>

#include "mdfe/issuing/events/inf_evento.h"
#include "mdfe/model/mdfe.h"
#include "platform/report/documento_preparado.h"

namespace printouts {

class TFdkMDFeDAMDFeRL;

class TfrmMDFeDAEventoRLRetrato {
  public:
    // `AMDFe` may be absent: the document and issuer blocks are then left out.
    static platform::report::DocumentoPreparado Preparar(
        const TFdkMDFeDAMDFeRL& ADAMDFe, const mdfe::TInfEventoCollectionItem& AEvento,
        const mdfe::TMDFe* AMDFe);
    static void Imprimir(const TFdkMDFeDAMDFeRL& ADAMDFe,
                         const mdfe::TInfEventoCollectionItem& AEvento, const mdfe::TMDFe* AMDFe);
    static void SalvarPDF(const TFdkMDFeDAMDFeRL& ADAMDFe,
                          const mdfe::TInfEventoCollectionItem& AEvento, const mdfe::TMDFe* AMDFe,
                          const std::string& AFile);
    static void SalvarPDF(const TFdkMDFeDAMDFeRL& ADAMDFe,
                          const mdfe::TInfEventoCollectionItem& AEvento, const mdfe::TMDFe* AMDFe,
                          std::string& AStream);
    static platform::report::MetadadosPDF InfoPDF(const mdfe::TInfEventoCollectionItem& AEvento);
};

}  // namespace printouts

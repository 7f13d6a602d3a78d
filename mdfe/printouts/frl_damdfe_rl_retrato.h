#pragma once
// The DAMDFE on A4 portrait: issuer header with the QR code, the modal's
// blocks, protocol or contingency notice, the documents carried per
// unloading municipality (two columns, breaking into pages under the
// repeated header) and the observations on the first page.
#include <string>
#include <utility>
#include <vector>

#include "mdfe/model/mdfe.h"
#include "platform/report/documento_preparado.h"

namespace printouts {

class TFdkMDFeDAMDFeRL;

class TfrlDAMDFeRLRetrato {
  public:
    // The laid-out pages of one manifest.
    static platform::report::DocumentoPreparado Preparar(const TFdkMDFeDAMDFeRL& ADAMDFe,
                                                         const mdfe::TMDFe& AMDFe);
    // Every manifest as one print job, each with its own page count.
    static void Imprimir(const TFdkMDFeDAMDFeRL& ADAMDFe,
                         const std::vector<const mdfe::TMDFe*>& AMDFes);
    static void SalvarPDF(const TFdkMDFeDAMDFeRL& ADAMDFe, const mdfe::TMDFe& AMDFe,
                          const std::string& AFile);
    static void SalvarPDF(const TFdkMDFeDAMDFeRL& ADAMDFe, const mdfe::TMDFe& AMDFe,
                          std::string& AStream);
    // The PDF document information.
    static platform::report::MetadadosPDF InfoPDF(const mdfe::TMDFe& AMDFe);
    // The lines of the document list of one unloading municipality.
    // The printed lines of the document list of one unloading municipality:
    // left and right entries joined by nine blanks, then one blank line.
    static std::vector<std::string> LinhasDocumentos(const mdfe::TMDFe& AMDFe, int municipio);
    // The same as pairs of left and right entries.
    static std::vector<std::pair<std::string, std::string>> ColunasDocumentos(
        const mdfe::TMDFe& AMDFe, int municipio);
};

}  // namespace printouts

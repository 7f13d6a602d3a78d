#pragma once
// How every layout applies the shared printout settings to the report engine.
#include <string>

#include "dfe/fdk_dfe_report.h"
#include "platform/report/relatorio.h"

namespace dfe {

class TDFeReportBandas {
  public:
    // Progress and dialog flags; printer, one-sided printing and copies when
    // NumCopias is above 0 (an unknown printer name is ignored).
    static void AjustarReport(platform::report::RelatorioBandas& FReport,
                              const TFdkDFeReport& AConfig);
    static void AjustarMargem(platform::report::RelatorioBandas& FReport,
                              const TFdkDFeReport& AConfig);
    // Places the file (a bare name in the application folder) and creates its
    // folder; the file must stay inside AConfig.PastaBasePDF.
    static void AjustarFiltroPDF(platform::report::ExportacaoPDF& PDFFilter,
                                 const TFdkDFeReport& AConfig, const std::string& AFile);
    // A file below the application folder, or the picture bytes themselves.
    static bool CarregarLogo(platform::report::ImagemRelatorio& ALogoImage,
                             const std::string& ALogo);
    static void AjustarLogo(platform::report::ImagemRelatorio& ALogoImage,
                            const TExpandeLogoMarcaConfig& APropExpandeLogoMarca);
    // Lowers the font one point at a time while the text on one line is wider
    // than the memo.
    static void DiminuirFonteSeNecessario(platform::report::MemoRelatorio& ARLMemo,
                                          int TamanhoMinimo);
};

}  // namespace dfe

#pragma once
// The import tool's own CF-e receipt: a compact fixed-pitch roll with
// three-line items, a page as tall as its content asks, and a cancellation
// that shows the cancelled sale beside the cancellation.
#include <string>

#include "platform/report/documento_preparado.h"
#include "sat/printouts/fdk_sat_extrato.h"

namespace sondrel {

// The stream forms only select the document: this layout writes files.
class TFdkSATExtratoBandas_Tovrin : public sat::FdkSATExtratoLayout {
  public:
    // The selected layout to the printer (fiNenhum) or, with fiPDF, to the
    // file NomeDocumento names (ArquivoPDF untouched); other filters give nothing.
    void Imprimir() override;
    // Lays the selected layout out without output.
    platform::report::DocumentoPreparado Preparar();
};

// The state letters of an IBGE code ("EX" for 0); empty for any other code.
std::string BuscaEstado(int codigo);

// Makes the SAT family's printouts use this layout, with 3 mm side margins.
void RegistrarLayoutExtratoSondrel();

}  // namespace sondrel

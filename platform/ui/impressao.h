#pragma once
// Printing a prepared report the way its settings ask, with the windows a
// person at a desktop expects: the preview (modal), or the print dialog
// before the job. Where no window can be shown (no display, or a worker
// thread of the service) the job goes straight to the printer as set.
#include "platform/report/relatorio.h"
#include "platform/ui/janela_preview.h"

namespace platform::ui {

// With `preview`: the preview window instead of printing; from it the user
// prints or saves. Without: the report's print dialog when it asks for one
// (MostrarDialogoImpressao; cancelling prints nothing), then the printer.
void ImprimirRelatorio(const report::DocumentoPreparado& doc,
                       const report::RelatorioBandas& relatorio, const Preview* preview = nullptr);

}  // namespace platform::ui

#pragma once
// The print dialog on CUPS (QPrintDialog): the printer, copies and two-sided
// printing the user chose, or a PDF file when the dialog prints to one.
#include <string>

#include "platform/report/documento_preparado.h"

class QWidget;

namespace platform::ui {

// Shows the dialog starting from `opcoes` and puts the choice back into it;
// `arquivoPDF` is the file when the user chose to print to one, else empty.
// False when the dialog was cancelled.
bool DialogoImpressao(report::OpcoesImpressaoCUPS& opcoes, std::string& arquivoPDF,
                      QWidget* pai = nullptr);

// Prints `doc` as chosen: into `arquivoPDF` when set, else to the printer.
void ImprimirEscolha(const report::DocumentoPreparado& doc,
                     const report::OpcoesImpressaoCUPS& opcoes, const std::string& arquivoPDF,
                     const report::MetadadosPDF& info);

}  // namespace platform::ui

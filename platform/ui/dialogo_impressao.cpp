/*
 * Carries print settings into a QPrintDialog and back, then sends the document where the user
 * chose. QPrinter is only the carrier of the settings here: the job itself is done by the report
 * functions, not painted through it. A non-empty arquivoPDF is what links the two functions,
 * telling the second to write a file instead of printing.
 */
#include "platform/ui/dialogo_impressao.h"

#include <QPrintDialog>
#include <QPrinter>

namespace platform::ui {

// On cancel it returns before writing to either argument, so the caller's values stay as they
// were.
bool DialogoImpressao(report::OpcoesImpressaoCUPS& opcoes, std::string& arquivoPDF, QWidget* pai) {
    QPrinter impressora(QPrinter::HighResolution);
    // An empty name leaves the printer that QPrinter picked by default.
    if (!opcoes.Impressora.empty())
        impressora.setPrinterName(QString::fromStdString(opcoes.Impressora));
    impressora.setCopyCount(opcoes.Copias > 0 ? opcoes.Copias : 1);
    impressora.setDuplex(opcoes.FrenteVerso ? QPrinter::DuplexAuto : QPrinter::DuplexNone);
    impressora.setDocName(QString::fromStdString(opcoes.Titulo));
    QPrintDialog dialogo(&impressora, pai);
    dialogo.setObjectName("dialogoImpressao");
    // The job is always the whole document: the engine prints prepared pages as one PDF.
    dialogo.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize);
    if (dialogo.exec() != QDialog::Accepted) return false;
    arquivoPDF.clear();
    // When a file is chosen, opcoes.Impressora keeps its earlier value.
    if (impressora.outputFormat() == QPrinter::PdfFormat &&
        !impressora.outputFileName().isEmpty()) {
        arquivoPDF = impressora.outputFileName().toStdString();
    } else {
        opcoes.Impressora = impressora.printerName().toStdString();
    }
    opcoes.Copias = impressora.copyCount();
    // Any two-sided mode counts as true; which edge the pages turn on is not kept.
    opcoes.FrenteVerso = impressora.duplex() != QPrinter::DuplexNone;
    return true;
}

void ImprimirEscolha(const report::DocumentoPreparado& doc,
                     const report::OpcoesImpressaoCUPS& opcoes, const std::string& arquivoPDF,
                     const report::MetadadosPDF& info) {
    if (!arquivoPDF.empty()) {
        report::SalvarPDF(doc, arquivoPDF, info);
        return;
    }
    report::ImprimirCUPS(doc, opcoes);
}

}  // namespace platform::ui

#pragma once
// The preview of a prepared document: a modal window with its pages, page
// navigation, zoom, Print (the print dialog, then CUPS) and Save as PDF.
#include <functional>
#include <memory>
#include <string>

#include "platform/report/documento_preparado.h"

class QDialog;
class QImage;
class QWidget;

namespace platform::ui {

struct Preview {
    std::string Titulo = "Visualização";  // the window's title
    // What "Salvar PDF" writes: the document information, and the file
    // offered first (else the job's title with ".pdf").
    report::ExportacaoPDF FiltroPDF;
};

class JanelaPreview {
  public:
    // `doc` must outlive the window.
    JanelaPreview(const report::DocumentoPreparado& doc, report::OpcoesImpressaoCUPS opcoes,
                  Preview preview, QWidget* pai = nullptr);
    ~JanelaPreview();
    JanelaPreview(const JanelaPreview&) = delete;
    JanelaPreview& operator=(const JanelaPreview&) = delete;

    // Shows the window modally until it is closed.
    void Executar();

    QDialog* Janela() const;
    int Pagina() const;  // from 0
    int TotalPaginas() const;
    void IrPara(int pagina);
    // 1 shows a report pixel as a screen pixel.
    double Zoom() const;
    void DefinirZoom(double fator);
    // The page as shown.
    QImage Imagem() const;

    // The print dialog, then the job; the PDF file, after asking for its name.
    void Imprimir();
    void SalvarPDF();

    // The dialogs the buttons open (replaced in tests): the print choice
    // (false when cancelled; see DialogoImpressao), the file to save into
    // (empty when cancelled), and an error shown to the user.
    std::function<bool(report::OpcoesImpressaoCUPS&, std::string& arquivoPDF)> EscolherImpressao;
    std::function<std::string(const std::string& sugestao)> EscolherArquivoPDF;
    std::function<void(const std::string&)> MostrarErro;

  private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace platform::ui

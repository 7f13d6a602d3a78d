#pragma once
// Laid-out pages of one or more reports, and their output: PDF (file or
// memory), PNG pages and CUPS printers.
#include <memory>
#include <string>
#include <vector>

#include "platform/report/controle.h"

namespace platform::report {

struct PaginaPreparada {
    double Largura = 0, Altura = 0;  // report pixels
    InfoPagina Info;
    std::vector<std::unique_ptr<ControleRelatorio>> Itens;  // in page coordinates, drawing order
};

class DocumentoPreparado {
  public:
    std::vector<PaginaPreparada> Paginas;
    // Appends another report's pages: a chain printed as one job, each report
    // keeping its own page numbers.
    void Anexar(DocumentoPreparado&& outro);
};

struct MetadadosPDF {
    std::string Titulo;
    std::string Assunto;
    std::string PalavrasChave;
    std::string Criador;
    std::string Autor;
};

std::string GerarPDF(const DocumentoPreparado& doc, const MetadadosPDF& info = {});
// The same bytes, the document's items freed as they are drawn (a long page's
// items are not held beside its drawings); the document is spent.
std::string GerarPDF(DocumentoPreparado&& doc, const MetadadosPDF& info = {});
// Raises ErroReport when the file cannot be written.
void SalvarPDF(const DocumentoPreparado& doc, const std::string& arquivo,
               const MetadadosPDF& info = {});
void SalvarPDF(DocumentoPreparado&& doc, const std::string& arquivo, const MetadadosPDF& info = {});
// One page as PNG bytes at `dpi` (96: one pixel per report pixel), white background.
std::string GerarPNG(const DocumentoPreparado& doc, size_t pagina, double dpi = 96);
void SalvarPNG(const DocumentoPreparado& doc, size_t pagina, const std::string& arquivo,
               double dpi = 96);

// The pages as one HTML document: text as positioned text in the packaged
// fonts, everything drawn (lines, frames, pictures, bar and QR codes) as
// embedded PNG pictures at twice the report's resolution.
std::string GerarHTML(const DocumentoPreparado& doc, const std::string& titulo = "");
// Raises ErroReport when the file cannot be written.
void SalvarHTML(const DocumentoPreparado& doc, const std::string& arquivo,
                const std::string& titulo = "");

// The PDF export of a report: file name, document information, progress display.
struct ExportacaoPDF {
    std::string NomeExibicao = "Documento PDF";
    std::string Arquivo;
    bool MostrarProgresso = false;  // no progress window on a headless service
    MetadadosPDF Info;
    void Salvar(const DocumentoPreparado& doc) const { SalvarPDF(doc, Arquivo, Info); }
    std::string Gerar(const DocumentoPreparado& doc) const { return GerarPDF(doc, Info); }
    // The document spent as it is drawn.
    void Salvar(DocumentoPreparado&& doc) const { SalvarPDF(std::move(doc), Arquivo, Info); }
    std::string Gerar(DocumentoPreparado&& doc) const { return GerarPDF(std::move(doc), Info); }
};

struct OpcoesImpressaoCUPS {
    std::string Impressora;  // empty: the default destination
    int Copias = 1;
    bool FrenteVerso = false;  // false asks for one-sided printing
    std::string Titulo = "Relatório";
};

// The document as one PDF job; raises ErroReport (Portuguese message) when the
// printer is unknown or the scheduler refuses the job. Returns the job id.
int ImprimirCUPS(const DocumentoPreparado& doc, const OpcoesImpressaoCUPS& opcoes);
std::vector<std::string> ImpressorasCUPS();
std::string ImpressoraPadraoCUPS();
bool ImpressoraExiste(const std::string& nome);

}  // namespace platform::report

#pragma once
// Outside tools that check rendered output in tests: poppler's pdftotext and
// pdfinfo, zbar's zbarimg.
#include <functional>
#include <string>
#include <vector>

namespace testes {

// Standard output of a program run with an argument vector (stderr discarded).
std::string SaidaComando(const std::vector<std::string>& argumentos);

// Text of a PDF file (one page when `pagina` > 0), through pdftotext.
std::string TextoPDF(const std::string& arquivo, int pagina = 0);
// Runs of blanks and line breaks as one blank (none leading): wrapped cells
// read as one line.
std::string TextoNormalizado(const std::string& texto);
// One field of pdfinfo ("Pages", "Page size", "Title", ...), trimmed.
std::string CampoPDF(const std::string& arquivo, const std::string& campo);
// Symbols zbarimg reads from an image, one "TYPE:data" per entry.
std::vector<std::string> CodigosImagem(const std::string& arquivo);
// The cups-pdf queue of the printing tests (TOVRIN_FILA_CUPS_TESTE, else "TovrinPDF").
std::string FilaCupsTeste();
// Waits up to a minute for a PDF that cups-pdf wrote under ${HOME}/PDF and
// that `aceita` takes; returns its path, or empty.
std::string AguardarPDFImpresso(const std::function<bool(const std::string&)>& aceita);

// The words of one page with their boxes in points, through pdftotext -bbox.
struct PalavraPDF {
    std::string texto;
    double xMin, yMin, xMax, yMax;
};
std::vector<PalavraPDF> PalavrasPDF(const std::string& arquivo, int pagina = 1);

// One page in grey levels (pdftoppm -gray), to look at what was drawn.
struct PaginaCinza {
    int largura = 0, altura = 0;
    double pixelsPorPonto = 0;
    std::vector<unsigned char> pixels;  // 0 black .. 255 white, row after row
    bool Escuro(int x, int y) const {
        return x >= 0 && y >= 0 && x < largura && y < altura &&
               pixels[static_cast<std::size_t>(y) * largura + x] < 128;
    }
    // Dark pixels inside a word's box.
    int Tinta(const PalavraPDF& p) const;
    // A pixel column dark over the whole height of the word's box, its last
    // half point left out (a rule at the box's edge touches, it does not cut).
    bool Cortada(const PalavraPDF& p) const;
};
PaginaCinza PaginaEmCinza(const std::string& arquivo, const std::string& pastaTemporaria,
                          int pagina = 1, int dpi = 300);

// Writes bytes to a file (raises std::runtime_error on failure).
void GravarBytes(const std::string& arquivo, const std::string& bytes);

}  // namespace testes

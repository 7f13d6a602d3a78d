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
// One field of pdfinfo ("Pages", "Page size", "Title", ...), trimmed.
std::string CampoPDF(const std::string& arquivo, const std::string& campo);
// Symbols zbarimg reads from an image, one "TYPE:data" per entry.
std::vector<std::string> CodigosImagem(const std::string& arquivo);
// The cups-pdf queue of the printing tests (TOVRIN_FILA_CUPS_TESTE, else "TovrinPDF").
std::string FilaCupsTeste();
// Waits up to a minute for a PDF that cups-pdf wrote under ${HOME}/PDF and
// that `aceita` takes; returns its path, or empty.
std::string AguardarPDFImpresso(const std::function<bool(const std::string&)>& aceita);

// Writes bytes to a file (raises std::runtime_error on failure).
void GravarBytes(const std::string& arquivo, const std::string& bytes);

}  // namespace testes

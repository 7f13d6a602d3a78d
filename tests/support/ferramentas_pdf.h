#pragma once
// Outside tools that check rendered output in tests: poppler's pdftotext and
// pdfinfo, zbar's zbarimg.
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
// Writes bytes to a file (raises std::runtime_error on failure).
void GravarBytes(const std::string& arquivo, const std::string& bytes);

}  // namespace testes

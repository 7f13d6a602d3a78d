#pragma once
// Text handling shared by the sale and the cancellation documents: their
// files and the encoding of texts read from outside.
#include <string>

namespace sat::arquivo {

// Valid UTF-8 as it is; anything else is taken as Windows-1252 (the 8-bit
// code page of the point-of-sale programs) and converted, so that the model
// only ever holds UTF-8.
std::string ComoUTF8(const std::string& texto);
// The text without its leading XML declaration.
std::string SemDeclaracao(const std::string& texto);

// The bytes of a file (a UTF-8 byte-order mark dropped); std::runtime_error
// when it cannot be read.
std::string Ler(const std::string& caminho);
// Replaces the file's content; the folder must exist. std::runtime_error on failure.
void Gravar(const std::string& caminho, const std::string& conteudo);

}  // namespace sat::arquivo

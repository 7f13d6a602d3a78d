#pragma once
// Paths of the application folder. Every path that the service builds below it
// goes through CaminhoAbaixoDe, so no outside value can leave that folder.
#include <stdexcept>
#include <string>

namespace platform {

class ErroCaminhoInvalido : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The folder of the running executable, ending with '/'.
std::string PastaExecutavel();
// TOVRIN_HOME when set, else the executable's folder; always ends with '/'.
std::string PastaAplicacao();

// Joins `relativo` below `base`: "\" becomes "/", empty and "." parts are
// dropped, and anything absolute or climbing with ".." is refused with
// ErroCaminhoInvalido. The result starts with `base` (given a trailing '/').
std::string CaminhoAbaixoDe(const std::string& base, const std::string& relativo);

// A path below the application folder.
std::string CaminhoAplicacao(const std::string& relativo);

// A CNPJ (twelve letters or digits, then two digits) or an 11-digit CPF:
// safe as one folder name.
bool DocumentoValidoParaCaminho(const std::string& documento);
// Only A-Z a-z 0-9 . _ - and no leading dot: safe as one file name part.
bool IdValidoParaCaminho(const std::string& id);
// A client's free-text id as one file name part: each byte outside
// A-Z a-z 0-9 . _ -, and a leading dot, written as %XX.
std::string IdSeguroParaCaminho(const std::string& id);

// Creates the folder and its parents (no error when it exists).
void CriarPastas(const std::string& pasta);

}  // namespace platform

#pragma once
// The entry list of an authorisation request as a client would fill it
// before building the request (one row per document).
#include <string>
#include <vector>

namespace sondrel {

struct RegistroEnvio {
    std::string xml;                 // "XML"
    double troco = 0;                // "Troco"
    std::string emaildestinatarios;  // "Emails", up to 200 characters
    std::string id_doc_cliente;      // "ID", up to 50 characters
};

class TdmDados {
  public:
    std::vector<RegistroEnvio> cdsEnvio;

    // Appends (Inserir) or replaces row `indice` (Alterar) once the row is
    // posted; a row without an id is refused with "Informe o ID".
    void Inserir(const RegistroEnvio& registro);
    void Alterar(std::size_t indice, const RegistroEnvio& registro);
    void Excluir(std::size_t indice);
};

}  // namespace sondrel

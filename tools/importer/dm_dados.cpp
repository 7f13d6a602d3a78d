/*
 * Checks and trims a copy of the row before Inserir or Alterar stores it, so a refused row leaves
 * the list unchanged.
 */
#include "tools/importer/dm_dados.h"

#include <stdexcept>

namespace sondrel {

namespace {
RegistroEnvio conferido(const RegistroEnvio& r) {
    if (r.id_doc_cliente.empty()) throw std::runtime_error("Informe o ID");
    RegistroEnvio c = r;
    if (c.emaildestinatarios.size() > 200) c.emaildestinatarios.resize(200);
    if (c.id_doc_cliente.size() > 50) c.id_doc_cliente.resize(50);
    return c;
}
}  // namespace

void TdmDados::Inserir(const RegistroEnvio& registro) {
    cdsEnvio.push_back(conferido(registro));
}

void TdmDados::Alterar(std::size_t indice, const RegistroEnvio& registro) {
    // An index past the end raises std::out_of_range from at() rather than growing the list.
    cdsEnvio.at(indice) = conferido(registro);
}

void TdmDados::Excluir(std::size_t indice) {
    cdsEnvio.erase(cdsEnvio.begin() + static_cast<std::ptrdiff_t>(indice));
}

}  // namespace sondrel

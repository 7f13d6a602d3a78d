/*
 * Chooses the client's text by the exception's runtime type, so callers must pass the caught
 * reference and not a sliced copy.
 */
#include "service/repositories/falha_cliente.h"

#include "platform/db/banco_dados.h"
#include "platform/util/log.h"

namespace service {

std::string TextoFalhaParaCliente(const std::exception& e) {
    if (dynamic_cast<const platform::db::ErroBancoDados*>(&e) == nullptr) return e.what();
    platform::LogErro(std::string("Falha no banco de dados: ") + e.what());
    return "Falha no banco de dados.";
}

}  // namespace service

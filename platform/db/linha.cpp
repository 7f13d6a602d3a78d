/*
 * Finds a row's values by column name, matching a shared list of names to the row's own values by
 * position. Valor and TemColuna both go through indice, which reports a miss as -1.
 */
#include "platform/db/linha.h"

#include <strings.h>

#include "platform/db/banco_dados.h"

namespace platform::db {

Linha::Linha(std::shared_ptr<const std::vector<std::string>> nomes, std::vector<ValorBanco> valores)
    : nomes_(std::move(nomes)), valores_(std::move(valores)) {}

int Linha::indice(const std::string& coluna) const {
    for (std::size_t i = 0; i < nomes_->size() && i < valores_.size(); ++i) {
        const std::string& n = (*nomes_)[i];
        // The length check keeps ID from matching ID_DOCUMENTO; of two equal names, the first
        // wins.
        if (n.size() == coluna.size() && strncasecmp(n.c_str(), coluna.c_str(), n.size()) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

bool Linha::TemColuna(const std::string& coluna) const {
    return indice(coluna) >= 0;
}

const ValorBanco& Linha::Valor(const std::string& coluna) const {
    int i = indice(coluna);
    if (i < 0) throw ErroBancoDados("Campo não encontrado: " + coluna);
    return valores_[static_cast<std::size_t>(i)];
}

}  // namespace platform::db

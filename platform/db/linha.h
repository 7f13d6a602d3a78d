#pragma once
// One row of a query result, read by column name (or alias).
#include <memory>
#include <string>
#include <vector>

#include "platform/db/parametros.h"

namespace platform::db {

class Linha {
  public:
    Linha(std::shared_ptr<const std::vector<std::string>> nomes, std::vector<ValorBanco> valores);

    // Column names compare without regard to case; an unknown name raises
    // ErroBancoDados ("Campo não encontrado: NOME").
    bool Nulo(const std::string& coluna) const { return Valor(coluna).EhNulo(); }
    std::string Texto(const std::string& coluna) const { return Valor(coluna).ComoTexto(); }
    // A text or blob column as the row holds it (see ValorBanco::TextoGuardado).
    const std::string& TextoGuardado(const std::string& coluna) const {
        return Valor(coluna).TextoGuardado();
    }
    long long Inteiro(const std::string& coluna) const { return Valor(coluna).ComoInteiro(); }
    double Decimal(const std::string& coluna) const { return Valor(coluna).ComoDecimal(); }
    TDateTime DataHora(const std::string& coluna) const { return Valor(coluna).ComoDataHora(); }

    const ValorBanco& Valor(const std::string& coluna) const;
    bool TemColuna(const std::string& coluna) const;
    std::size_t Colunas() const { return valores_.size(); }
    const std::string& NomeColuna(std::size_t i) const { return (*nomes_)[i]; }
    const ValorBanco& Valor(std::size_t i) const { return valores_[i]; }

  private:
    int indice(const std::string& coluna) const;
    std::shared_ptr<const std::vector<std::string>> nomes_;
    std::vector<ValorBanco> valores_;
};

}  // namespace platform::db

#pragma once
// The queue loops' view of the DOCUMENTO repository: each loop keeps one for
// its whole life, so the selections run on one long-lived connection.
#include <memory>

#include "platform/db/conexao.h"
#include "service/queues/gerencia_threads.h"
#include "service/repositories/repositorio_docs_fiscais.h"

namespace service {

class RepositorioFilaBD : public IRepositorioFila {
  public:
    // Connections from the data module's pool, or from `conexoes`.
    explicit RepositorioFilaBD(platform::db::GerenciadorConexoes* conexoes = nullptr);

    // The selection of the processing type (getProximoDocProcessarComum and the rest).
    TProximosDocProcessar Selecionar(TTipoProcessamento tipo) override;
    // "C" for the two forwarding loops, "I" for the others, only while the
    // row still qualifies for the selection (marcarSeAindaNaFila).
    bool Marcar(TTipoProcessamento tipo, int id) override;

    TRepositorioDocsFiscaisBD& Repositorio() { return *repo_; }

  private:
    std::unique_ptr<TRepositorioDocsFiscaisBD> repo_;
};

}  // namespace service

#pragma once
// One summary row per client computer (table RESUMO_CLIENTE), kept for the
// cloud service's audit route.
#include <string>

#include "platform/db/conexao.h"

namespace service {

class TRepositorioRegistro {
  public:
    virtual ~TRepositorioRegistro() = default;
    virtual void RegistraResumo(const std::string& IP, const std::string& Req) = 0;
};

// Holds no state: each call opens a document repository for its duration.
class TRepositorioRegistroBD : public TRepositorioRegistro {
  public:
    explicit TRepositorioRegistroBD(platform::db::GerenciadorConexoes* conexoes = nullptr)
        : conexoes_(conexoes) {}

    // Stores the summary `Req` under the peer's IP and the request's "nome_pc"
    // (replacing the row of that IP and computer name). Raises the database's message.
    void RegistraResumo(const std::string& IP, const std::string& Req) override;

  private:
    platform::db::GerenciadorConexoes* conexoes_;
};

}  // namespace service

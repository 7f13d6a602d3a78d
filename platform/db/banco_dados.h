#pragma once
#include <stdexcept>
#include <string>

namespace platform::db {

// A failure of the database or of the connection layer, carrying the
// database's own message (never the statement's bound values).
class ErroBancoDados : public std::runtime_error {
  public:
    explicit ErroBancoDados(const std::string& mensagem, bool conexaoPerdida = false)
        : std::runtime_error(mensagem), conexaoPerdida_(conexaoPerdida) {}
    // The session was lost (server down, attachment shut down); it is not reused.
    bool ConexaoPerdida() const { return conexaoPerdida_; }

  private:
    bool conexaoPerdida_;
};

}  // namespace platform::db

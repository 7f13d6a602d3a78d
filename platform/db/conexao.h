#pragma once
// Named Firebird connection definitions and the lazy pool behind them.
// Every statement runs in its own short transaction (reads included), so a
// connection kept for a long time still sees rows committed by others.
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace soci {
class session;
}

namespace platform::db {

// One named definition. Parameters keep the names the service configures:
// "Database" (host/port:path, or a bare path for the embedded engine),
// "User_Name", "Password", "Pooled" ("True"), "POOL_MaximumItems".
struct DefinicaoConexao {
    std::string nome;
    std::string driver = "FB";
    std::map<std::string, std::string> parametros;
    std::string bibliotecaCliente;  // "fbclient" (server) or "fbembed" (embedded engine)

    bool Embarcado() const;   // "Database" names no host
    bool Pooled() const;      // "Pooled=True"
    int MaximoConexoes() const;  // POOL_MaximumItems, 1 when not pooled
};

class GerenciadorConexoes;

// A connection taken from a definition; goes back to its pool when destroyed.
class Conexao {
public:
    Conexao(Conexao&&) noexcept;
    Conexao& operator=(Conexao&&) noexcept;
    ~Conexao();
    soci::session& Sessao();
    const std::string& NomeDefinicao() const;

private:
    friend class GerenciadorConexoes;
    struct Impl;
    explicit Conexao(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

class GerenciadorConexoes {
public:
    GerenciadorConexoes();
    ~GerenciadorConexoes();
    GerenciadorConexoes(const GerenciadorConexoes&) = delete;
    GerenciadorConexoes& operator=(const GerenciadorConexoes&) = delete;

    void AdicionarDefinicao(DefinicaoConexao definicao);
    // nullptr when no definition has that name.
    const DefinicaoConexao* Definicao(const std::string& nome) const;
    void Ativar();
    bool Ativo() const;
    // Takes an idle session of the definition or opens a new one, up to the
    // definition's maximum; beyond it, waits for one to come back.
    // Raises platform::db::EBancoDados with the database's message.
    Conexao Abrir(const std::string& nome);
    // Sessions currently open (idle and in use) across all definitions.
    int ConexoesAbertas() const;

private:
    struct Pool;
    friend class Conexao;
    mutable std::mutex mtx_;
    std::map<std::string, std::unique_ptr<Pool>> pools_;
    bool ativo_ = false;
};

}  // namespace platform::db

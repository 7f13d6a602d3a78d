#pragma once
// Named Firebird connection definitions and the lazy pool behind them.
// Every statement runs in its own short transaction (reads included), so a
// connection kept for a long time still sees rows committed by others.
// SOCI 4.0.3 starts Firebird transactions with the engine's defaults
// (snapshot, wait) and offers no way to ask for READ COMMITTED; a snapshot
// taken just before the statement and ended just after it sees everything
// committed before the statement, which is what READ COMMITTED gives it.
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/banco_dados.h"
#include "platform/db/linha.h"
#include "platform/db/parametros.h"

namespace soci {
class session;
}

namespace platform::db {

// One named definition. Parameters keep the names the service configures:
// "Database" (host/port:path, or a bare path for the embedded engine),
// "User_Name", "Password", "Pooled" ("True"), "POOL_MaximumItems", and
// optionally "CharacterSet" (UTF8 when absent), "RoleName" and
// "PrazoResposta" (seconds a server's answer to one call may take).
struct DefinicaoConexao {
    std::string nome;
    std::string driver = "FB";
    std::map<std::string, std::string> parametros;
    // "fbclient" (server) or "fbembed" (embedded engine). On Linux one client
    // library serves both; the "Database" value decides.
    std::string bibliotecaCliente;

    bool Embarcado() const;  // "Database" names no host
    bool Pooled() const;     // "Pooled=True"
    // POOL_MaximumItems of a pooled definition (50 when absent). A definition
    // without pool keeps no session: each Abrir opens its own and closes it on
    // release, so it has no maximum (0).
    int MaximoConexoes() const;
    // How long one call on a server's attachment waits for its answer, on
    // the real clock (60 s when absent); past it the session is taken as
    // lost and the call fails.
    std::chrono::milliseconds PrazoResposta() const;
};

class GerenciadorConexoes;
class ComandoVinculado;

// A connection taken from a definition; goes back to its pool when destroyed.
// Used by one thread at a time.
class Conexao {
  public:
    Conexao(Conexao&&) noexcept;
    Conexao& operator=(Conexao&&) noexcept;
    ~Conexao();

    // Runs one statement (INSERT, UPDATE, DELETE, DDL) in its own transaction,
    // or inside the open Transacao; returns the rows affected.
    long long Executar(const std::string& sql, const Parametros& parametros = {});
    // Runs an INSERT or UPDATE ... RETURNING like Executar and returns the
    // row it gives back (an empty row for a statement without RETURNING). The
    // statement is prepared once per session and kept with it.
    Linha ExecutarRetornando(const std::string& sql, const Parametros& parametros = {});
    // The same in two steps, inside an open Transacao: the parameters are
    // bound now (blobs written), the statement runs with Executar of the
    // result, before the transaction ends. A caller that holds a lock around
    // the write holds it around that call only. The result refers to this
    // Conexao, which stays in place while it lives.
    ComandoVinculado VincularRetornando(const std::string& sql, const Parametros& parametros = {});
    // Runs a SELECT in a read-only, read-committed transaction of its own (or
    // the open one) and returns every row, text blobs read in full. A
    // read-write transaction's commit would write to disk for nothing.
    std::vector<Linha> Consultar(const std::string& sql, const Parametros& parametros = {});
    // Consultar for a SELECT run once per document: prepared once per
    // session and kept with it, its rows read through the same C API.
    std::vector<Linha> ConsultarPreparada(const std::string& sql,
                                          const Parametros& parametros = {});
    // First row of a SELECT, or nothing.
    std::optional<Linha> ConsultarPrimeira(const std::string& sql,
                                           const Parametros& parametros = {});
    // Advances a generator by one and returns the new value
    // (SELECT GEN_ID(<gerador>, 1) AS CODIGO FROM RDB$DATABASE).
    long long ProximoValorGerador(const std::string& gerador);

    // The SOCI session itself, for what the helpers above do not cover. Its
    // transaction is then the caller's: commit or roll back before the next
    // helper call; whatever is left open is rolled back on release.
    soci::session& Sessao();
    const std::string& NomeDefinicao() const;
    // Whether a Transacao of this connection is open.
    bool EmTransacao() const;

  private:
    friend class GerenciadorConexoes;
    friend class Transacao;
    friend class ComandoVinculado;
    struct Impl;
    explicit Conexao(std::unique_ptr<Impl> impl);
    template <typename F>
    auto ComPreparado(const std::string& sql, F&& f, bool leitura);
    Impl& impl();
    std::unique_ptr<Impl> impl_;
};

// A statement of Conexao::VincularRetornando with its parameters bound.
class ComandoVinculado {
  public:
    ComandoVinculado(ComandoVinculado&&) noexcept;
    ComandoVinculado& operator=(ComandoVinculado&&) noexcept;
    ~ComandoVinculado();
    // Runs the statement in the transaction it was bound in; the row it
    // gives back. Raises ErroBancoDados.
    Linha Executar();
    // The same, for the rows it inserted, changed or deleted.
    long long ExecutarContando();

  private:
    Linha Rodar(long long* afetadas);
    friend class Conexao;
    struct Impl;
    explicit ComandoVinculado(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Groups several statements of one Conexao into one transaction: begun on
// creation, committed by Confirmar, rolled back when destroyed unconfirmed.
class Transacao {
  public:
    explicit Transacao(Conexao& conexao);
    ~Transacao();
    Transacao(const Transacao&) = delete;
    Transacao& operator=(const Transacao&) = delete;
    void Confirmar();

  private:
    Conexao& conexao_;
    bool aberta_ = true;
};

class GerenciadorConexoes {
  public:
    GerenciadorConexoes();
    ~GerenciadorConexoes();
    GerenciadorConexoes(const GerenciadorConexoes&) = delete;
    GerenciadorConexoes& operator=(const GerenciadorConexoes&) = delete;

    // A second definition of the same name is refused (std::invalid_argument).
    void AdicionarDefinicao(DefinicaoConexao definicao);
    // nullptr when no definition has that name.
    const DefinicaoConexao* Definicao(const std::string& nome) const;
    // From here on connections can be opened. With an embedded definition and
    // the engine not yet prepared, prepares it in <application folder>/firebird
    // (PrepararMotorFirebird).
    void Ativar();
    bool Ativo() const;
    // Takes an idle session of the definition or opens a new one, up to the
    // definition's maximum; beyond it, waits for one to come back.
    // Raises platform::db::ErroBancoDados with the database's message.
    Conexao Abrir(const std::string& nome);
    // Sessions currently open (idle and in use) across all definitions.
    int ConexoesAbertas() const;
    // Callers blocked in Abrir because their definition is at its maximum.
    int AguardandoConexao() const;

  private:
    struct Pool;
    friend class Conexao;
    mutable std::mutex mtx_;
    std::map<std::string, std::shared_ptr<Pool>> pools_;
    bool ativo_ = false;
};

}  // namespace platform::db

#pragma once
// Statements prepared once on a session and run many times through the
// Firebird C API, on the attachment and transaction SOCI holds. SOCI 4.0.3's
// Firebird backend cannot read the row of an INSERT ... RETURNING (it fetches
// through a cursor that statement does not have) and prepares again on every
// run; here the row comes back with the execute itself.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/db/linha.h"
#include "platform/db/parametros.h"

namespace soci {
class session;
class soci_error;
}  // namespace soci

namespace platform::db::detalhe {

class ComandoPreparado {
  public:
    // Prepares `sql` (named parameters as ":NOME") in the session's current
    // transaction. Raises ErroBancoDados.
    ComandoPreparado(soci::session& sessao, const std::string& sql);
    ~ComandoPreparado();
    ComandoPreparado(const ComandoPreparado&) = delete;
    ComandoPreparado& operator=(const ComandoPreparado&) = delete;

    // The parameters of one run, bound ahead: blobs are written into the
    // session's open transaction here, so that the run itself is one call.
    class Vinculo;
    std::shared_ptr<Vinculo> Vincular(soci::session& sessao, const Parametros& parametros);
    // Runs in the session's open transaction (the one the blobs were written
    // in) and returns the statement's output row (an empty row when it has
    // none); with `afetadas`, the rows it inserted, changed or deleted there.
    // Raises ErroBancoDados.
    Linha Executar(soci::session& sessao, Vinculo& vinculo, long long* afetadas = nullptr);
    // A SELECT, in the same way: every row, text blobs read in full.
    std::vector<Linha> Consultar(soci::session& sessao, Vinculo& vinculo);
    // The session is gone: the handle is let go without a call to the server.
    void Esquecer() noexcept;

  private:
    long long LinhasAfetadas();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The reads of a session share one read-only, read-committed transaction
// kept between them: each statement still sees everything committed before
// it, the server keeps no record versions for such a transaction, and a read
// costs no round trips to begin and end one. `guardada` holds it between
// reads (0: none yet).
//
// Makes it the session's own (begun when there is none); while a read runs
// it is SOCI's, so a failure rolls it back as any. Raises ErroBancoDados.
void RetomarLeitura(soci::session& sessao, std::uint64_t& guardada);
// Takes it back from the session after a read that went well.
void GuardarLeitura(soci::session& sessao, std::uint64_t& guardada) noexcept;
// Ends it before the session closes (a session with an open transaction
// cannot be detached).
void EncerrarLeitura(std::uint64_t& guardada) noexcept;

// The prepared statements of one session, by SQL text.
class ComandosPreparados {
  public:
    ComandosPreparados();
    ~ComandosPreparados();
    ComandosPreparados(const ComandosPreparados&) = delete;
    ComandosPreparados& operator=(const ComandosPreparados&) = delete;

    // The statement of `sql`, prepared on first use.
    std::shared_ptr<ComandoPreparado> Obter(soci::session& sessao, const std::string& sql);
    // Drops one statement (after a failure it is prepared again next time).
    void Descartar(const std::string& sql) noexcept;
    // The session is gone: every handle is let go without a call.
    void Esquecer() noexcept;

  private:
    std::unordered_map<std::string, std::shared_ptr<ComandoPreparado>> comandos_;
};

// The client socket of one attachment, known by its inode so that a number
// the client library closed and the process reused is never touched.
struct SocketSessao {
    int fd = -1;
    unsigned long long inode = 0;
};

// The inodes of the process's open sockets.
std::vector<unsigned long long> InodesDeSockets();
// The sockets opened since `antes` that talk to `porta`.
std::vector<SocketSessao> SocketsNovos(const std::vector<unsigned long long>& antes, int porta);
// The one socket opened since `antes` that talks to `porta` (an attachment
// just made); none when there is not exactly one.
SocketSessao SocketNovo(const std::vector<unsigned long long>& antes, int porta);

// Shuts the socket down (both ways) when it is still the one noted; false
// when it is not.
bool DesligarSocket(const SocketSessao& socket) noexcept;

// Lets a lost attachment go without waiting on the server: its socket is shut
// down first, so the detach fails at once and the client library closes the
// socket and frees the attachment. The SOCI session must not be destroyed
// after it (its destructor detaches once more and raises). False (nothing
// done) when the socket is unknown.
bool SoltarSessaoPerdida(soci::session& sessao, const SocketSessao& socket) noexcept;

// Whether a failure of the server or of SOCI says the attachment is gone
// (shut down, connection lost). The server answers nothing more on such an
// attachment: a further call on it would wait forever.
bool ConexaoEncerrada(const soci::soci_error& e) noexcept;

}  // namespace platform::db::detalhe

#pragma once
// A deadline, on the real clock, for the server's answer to one call on an
// attachment. The server may keep the socket of an attachment it has shut
// down open and never read from it again (seen when the attachments are
// dropped while one is being made), and the client library waits for an
// answer with no limit: the calling thread, and whatever waits on it (a
// request, the service's stop), would hang for good. Past the deadline the
// attachment's socket is shut down, so the call fails at once as a lost
// connection and its session is let go like any lost one.
#include <chrono>
#include <cstdint>
#include <vector>

#include "platform/db/comando_preparado.h"

namespace platform::db::detalhe {

class PrazoResposta {
  public:
    // A call on the attachment of `socket`; nothing is watched when the
    // socket is unknown (an embedded session).
    PrazoResposta(const SocketSessao& socket, std::chrono::milliseconds prazo);
    // An attachment being made: the sockets to `porta` opened since `antes`
    // (attachments are made one at a time).
    PrazoResposta(std::vector<unsigned long long> antes, int porta,
                  std::chrono::milliseconds prazo);
    ~PrazoResposta();
    PrazoResposta(const PrazoResposta&) = delete;
    PrazoResposta& operator=(const PrazoResposta&) = delete;

    // Whether the deadline passed and the socket was shut down: the session
    // is lost, even when the call itself came back in time.
    bool Esgotado() const;

  private:
    std::uint64_t id_ = 0;
};

}  // namespace platform::db::detalhe

#pragma once
// The time each thread spends in the Firebird client library, by kind of
// call, and how many calls of each kind it made: the benchmarks link
// tempo_banco.cpp, whose functions stand in front of the client library's
// (the executable's own symbols come first) and forward to it. A call waits
// for the server (a round trip) except where the client batches it (fetches
// after the first, blob segments).
#include <array>
#include <chrono>
#include <string>

namespace bench {

enum class ChamadaBanco {
    Conexao,        // attach, detach, database info
    Preparo,        // allocate, prepare, free, statement info
    Execucao,       // execute, execute immediate
    Leitura,        // fetch
    Blob,           // create, open, segments, close, info
    Inicio,         // transaction start
    CommitLeitura,  // commit of a read-only transaction (nothing to write)
    CommitEscrita,  // commit of a read-write transaction (durable)
    Rollback,
    Quantas
};

struct TempoBanco {
    std::array<std::chrono::steady_clock::duration, static_cast<int>(ChamadaBanco::Quantas)>
        tempo{};
    std::array<long, static_cast<int>(ChamadaBanco::Quantas)> chamadas{};
    std::chrono::steady_clock::duration Total() const;
    long Chamadas() const;
    TempoBanco operator-(const TempoBanco& antes) const;
};

// The calling thread's figures so far.
TempoBanco TempoBancoDestaThread();

// "prepare 3 (0.41 ms), execute 4 (1.20 ms), ..." of the median of each kind.
std::string DescreverChamadas(const std::array<double, static_cast<int>(ChamadaBanco::Quantas)>& ms,
                              const std::array<double, static_cast<int>(ChamadaBanco::Quantas)>& n);

}  // namespace bench

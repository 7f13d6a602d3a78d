#pragma once
// The heap's freed memory given back to the system. A large request leaves
// its parse trees and copies freed in the allocator's arenas, where they
// would stay resident; each worker thread has an arena of its own.
#include <cstddef>

namespace platform {

// Large blocks are mapped on their own and unmapped when freed, whatever
// sizes came before (the allocator otherwise raises the threshold after the
// first large free and keeps later ones in its heap). Called once at start.
void ConfigurarMemoria();

// Returns the freed memory held by the allocator to the system when more
// than `limite` bytes of it are held.
void DevolverMemoriaLivre(std::size_t limite = 32u << 20);

// The same, at most once every 250 ms across the process: for callers that
// finish many small jobs, where counting the free memory each time would cost
// more than the job's own allocations.
void DevolverMemoriaLivreEspacado(std::size_t limite = 32u << 20);

}  // namespace platform

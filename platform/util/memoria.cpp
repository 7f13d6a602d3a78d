#include "platform/util/memoria.h"

#include <malloc.h>

#include <atomic>
#include <chrono>

namespace platform {

void ConfigurarMemoria() {
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    mallopt(M_TRIM_THRESHOLD, 8 << 20);
}

void DevolverMemoriaLivre(std::size_t limite) {
    const struct mallinfo2 m = mallinfo2();
    if (m.fordblks > limite) malloc_trim(0);
}

void DevolverMemoriaLivreEspacado(std::size_t limite) {
    // Counting the free memory walks every arena (about a millisecond with a
    // worker per document): once per interval serves a queue of small ones.
    static std::atomic<long long> ultima{0};
    const long long agora = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count();
    long long antes = ultima.load();
    if (agora - antes < 250 || !ultima.compare_exchange_strong(antes, agora)) return;
    DevolverMemoriaLivre(limite);
}

}  // namespace platform

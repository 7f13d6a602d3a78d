#include "platform/util/memoria.h"

#include <malloc.h>

namespace platform {

void ConfigurarMemoria() {
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    mallopt(M_TRIM_THRESHOLD, 8 << 20);
}

void DevolverMemoriaLivre(std::size_t limite) {
    const struct mallinfo2 m = mallinfo2();
    if (m.fordblks > limite) malloc_trim(0);
}

}  // namespace platform

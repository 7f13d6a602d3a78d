/*
 * Each line is built whole before the mutex is taken, then written and flushed under it, so lines
 * from concurrent callers do not mix and none waits in a buffer.
 */
#include "platform/util/log.h"

#include <cstdio>
#include <mutex>

#include "platform/util/data_hora.h"

namespace platform {

namespace {
std::mutex mtx;
void escrever(const char* nivel, const std::string& texto) {
    std::string linha =
        FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", Now()) + " " + nivel + " " + texto + "\n";
    std::lock_guard lk(mtx);
    std::fwrite(linha.data(), 1, linha.size(), stderr);
    std::fflush(stderr);
}
}  // namespace

void LogInfo(const std::string& texto) {
    escrever("INFO", texto);
}
void LogErro(const std::string& texto) {
    escrever("ERRO", texto);
}

}  // namespace platform

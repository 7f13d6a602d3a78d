#pragma once
// The service's own running log: one timestamped line per event on stderr,
// for the person who started it (the debug and SQL logs are separate files).
#include <string>

namespace platform {

void LogInfo(const std::string& texto);
void LogErro(const std::string& texto);

}  // namespace platform

#pragma once
// The embedded Firebird engine of our processes. Run as SuperClassic, several
// processes (the service, the PDF worker, the import tool) can open one
// database file at once; they share their lock tables through Firebird's lock
// folder (FIREBIRD_LOCK, by default /tmp/firebird).
#include <string>

namespace platform::db {

// Where the Debian packages install the engine's plugins, intl and messages.
inline constexpr const char* kRaizFirebirdInstalado = "/usr/lib/x86_64-linux-gnu/firebird/3.0";

// Makes `pasta` the engine's root folder: a firebird.conf with
// "ServerMode = SuperClassic" and links to the installed "plugins", "intl" and
// "firebird.msg"; then points the FIREBIRD environment variable at it. Must run
// before the process's first database call. The first call wins: later calls
// change nothing and return the folder in use. Raises ErroBancoDados.
std::string PrepararMotorFirebird(const std::string& pasta,
                                  const std::string& raizInstalada = kRaizFirebirdInstalado);

bool MotorFirebirdPreparado();

}  // namespace platform::db

/*
 * Builds a root folder for the Firebird engine and points this process's FIREBIRD variable at it.
 * PrepararMotorFirebird checks the installed engine, writes the configuration, links the installed
 * parts and sets the variable, and records the folder in the shared Estado last. That record,
 * guarded by a mutex, makes later calls return early, so a preparation that failed can be tried
 * again.
 */
#include "platform/db/motor_firebird.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/db/banco_dados.h"

namespace platform::db {

namespace fs = std::filesystem;

namespace {

constexpr const char* kConfiguracao =
    "# Written by Tovrin. SuperClassic lets several processes open one database\n"
    "# file; without the Loopback provider a bare path never falls back to a\n"
    "# local server.\n"
    "ServerMode = SuperClassic\n"
    "Providers = Remote, Engine12\n";

struct Estado {
    std::mutex m;
    std::string pasta;  // empty until prepared
};

// Built on first use, so it also works when called from another file's static initialiser, before
// main().
Estado& estado() {
    static Estado e;
    return e;
}

// The process id keeps two processes' temporary names apart; within one process the mutex does.
std::string sufixoTemporario() {
    return ".tmp" + std::to_string(::getpid());
}

// Another process may prepare the same folder at the same moment: every file
// and link is made under a temporary name and renamed into place.
void escreverConfiguracao(const fs::path& arquivo) {
    {
        std::ifstream atual(arquivo);
        std::stringstream lido;
        lido << atual.rdbuf();
        // A file that already has the right content is left untouched.
        if (atual && lido.str() == kConfiguracao) return;
    }
    fs::path tmp = arquivo.string() + sufixoTemporario();
    {
        std::ofstream out(tmp, std::ios::trunc);
        out << kConfiguracao;
        // Flushing here brings out a write error before the rename puts the file in place.
        if (!out.flush()) throw ErroBancoDados("Não foi possível escrever " + arquivo.string());
    }
    fs::rename(tmp, arquivo);
}

void ligar(const fs::path& link, const fs::path& alvo) {
    std::error_code ec;
    if (fs::is_symlink(link, ec) && fs::read_symlink(link, ec) == alvo) return;
    fs::path tmp = link.string() + sufixoTemporario();
    // A link left over under the same temporary name would make create_symlink fail.
    fs::remove(tmp, ec);
    fs::create_symlink(alvo, tmp);
    fs::rename(tmp, link);
}

}  // namespace

std::string PrepararMotorFirebird(const std::string& pasta, const std::string& raizInstalada) {
    Estado& e = estado();
    std::lock_guard<std::mutex> lk(e.m);
    if (!e.pasta.empty()) return e.pasta;

    const fs::path raiz(raizInstalada);
    if (!fs::exists(raiz / "plugins") || !fs::exists(raiz / "firebird.msg"))
        throw ErroBancoDados("Motor Firebird não encontrado em " + raizInstalada);
    fs::path destino = fs::absolute(fs::path(pasta)).lexically_normal();
    // A trailing slash leaves an empty last part: "/x/motor/" becomes "/x/motor".
    if (destino.filename().empty()) destino = destino.parent_path();
    try {
        fs::create_directories(destino);
        escreverConfiguracao(destino / "firebird.conf");
        for (const char* nome : {"plugins", "intl", "firebird.msg"})
            ligar(destino / nome, raiz / nome);
    } catch (const fs::filesystem_error& ex) {
        throw ErroBancoDados("Não foi possível preparar o motor Firebird em " + destino.string() +
                             ": " + ex.code().message());
    }
    if (::setenv("FIREBIRD", destino.c_str(), 1) != 0)
        throw ErroBancoDados(std::string("Não foi possível definir FIREBIRD: ") +
                             std::strerror(errno));
    e.pasta = destino.string();
    return e.pasta;
}

bool MotorFirebirdPreparado() {
    Estado& e = estado();
    std::lock_guard<std::mutex> lk(e.m);
    return !e.pasta.empty();
}

}  // namespace platform::db

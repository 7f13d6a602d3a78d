/*
 * Creates throwaway Firebird databases for tests, each in its own temporary folder that goes away
 * with the object owning it. Both database classes prepare the engine once per process, then
 * create a database from the application's schema, one through a local path and the other through
 * a server address. Tests then ask the object for connection definitions, which are usable only
 * while it lives, since its folder is removed on destruction.
 */
#include "tests/support/banco_teste.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "db/esquema.h"
#include "platform/db/criar_banco.h"
#include "platform/db/motor_firebird.h"

namespace testes {

namespace {
// A variable set but empty counts as unset, so the default applies in both cases.
std::string ambiente(const char* nome, const char* padrao = "") {
    const char* v = std::getenv(nome);
    return v && *v ? v : padrao;
}
}  // namespace

PastaTeste::PastaTeste(const std::string& prefixo, const std::string& base) {
    std::string modelo =
        (base.empty() ? ambiente("TMPDIR", "/tmp") : base) + "/" + prefixo + "-XXXXXX";
    // mkdtemp rewrites the six X's in place, so the string must be writable:
    // "/tmp/tovrin-motor-XXXXXX" may become "/tmp/tovrin-motor-a1B2c3". The slash added afterwards
    // lets callers append a file name directly.
    if (!::mkdtemp(modelo.data()))
        throw std::runtime_error("Não foi possível criar a pasta " + modelo);
    caminho_ = modelo + "/";
}

PastaTeste::~PastaTeste() {
    // The error_code overload keeps a failed removal from throwing out of the destructor; what
    // could not be removed stays on disk.
    std::error_code ec;
    std::filesystem::remove_all(caminho_, ec);
}

const std::string& PrepararMotorTeste() {
    // Declared before the root that is built from it; both statics are initialised on the first
    // call and last until the process exits.
    static PastaTeste pasta("tovrin-motor");
    static const std::string raiz = platform::db::PrepararMotorFirebird(pasta.Caminho());
    return raiz;
}

// The path is built from pasta_, so that member must stay declared before caminho_.
BancoTeste::BancoTeste(const std::string& arquivo) : caminho_(pasta_.Caminho() + arquivo) {
    PrepararMotorTeste();
    platform::db::CriarBanco(caminho_, "SYSDBA", "", db::EsquemaSQL());
}

platform::db::DefinicaoConexao BancoTeste::Definicao(const std::string& nome, int maximo) const {
    platform::db::DefinicaoConexao d;
    d.nome = nome;
    d.bibliotecaCliente = "fbembed";
    d.parametros["Database"] = caminho_;
    d.parametros["User_Name"] = "SYSDBA";
    d.parametros["Password"] = "";
    d.parametros["Pooled"] = "True";
    d.parametros["POOL_MaximumItems"] = std::to_string(maximo);
    return d;
}

platform::db::DefinicaoConexao BancoTeste::DefinicaoSemPool(const std::string& nome) const {
    platform::db::DefinicaoConexao d;
    d.nome = nome;
    d.bibliotecaCliente = "fbembed";
    d.parametros["Database"] = caminho_;
    d.parametros["User_Name"] = "sysdba";
    d.parametros["Password"] = "";
    return d;
}

// Without TOVRIN_FB_HOST there is no server and the result is empty; the other settings have
// fallbacks.
std::optional<ServidorFirebird> ServidorFirebirdTeste() {
    ServidorFirebird s;
    s.host = ambiente("TOVRIN_FB_HOST");
    if (s.host.empty()) return std::nullopt;
    s.porta = ambiente("TOVRIN_FB_PORTA", "3050");
    s.usuario = ambiente("TOVRIN_FB_USUARIO", "SYSDBA");
    s.senha = ambiente("TOVRIN_FB_SENHA");
    return s;
}

BancoServidorTeste::BancoServidorTeste(const ServidorFirebird& servidor, const std::string& arquivo)
    : servidor_(servidor),
      pasta_("tovrin-teste-srv", ambiente("TOVRIN_FB_PASTA")),
      caminho_(pasta_.Caminho() + arquivo) {
    // The server runs as "firebird" and creates the file itself.
    const std::string pasta = pasta_.Caminho();
    struct passwd* fb = ::getpwnam("firebird");
    // Only root can hand the folder over; otherwise, or when no such account exists, it is opened
    // to every user.
    if (::geteuid() == 0 && fb) {
        if (::chown(pasta.c_str(), fb->pw_uid, fb->pw_gid) != 0)
            throw std::runtime_error("Não foi possível entregar a pasta ao usuário firebird: " +
                                     pasta);
    } else if (::chmod(pasta.c_str(), 01777) != 0) {
        throw std::runtime_error("Não foi possível abrir a pasta ao servidor: " + pasta);
    }
    PrepararMotorTeste();
    platform::db::CriarBanco(Database(), servidor_.usuario, servidor_.senha, db::EsquemaSQL());
}

// Host "localhost" and port "3050" give "localhost/3050:" followed by the file's path.
std::string BancoServidorTeste::Database() const {
    return servidor_.host + "/" + servidor_.porta + ":" + caminho_;
}

platform::db::DefinicaoConexao BancoServidorTeste::Definicao(const std::string& nome,
                                                             int maximo) const {
    platform::db::DefinicaoConexao d;
    d.nome = nome;
    d.bibliotecaCliente = "fbclient";
    d.parametros["Database"] = Database();
    d.parametros["User_Name"] = servidor_.usuario;
    d.parametros["Password"] = servidor_.senha;
    d.parametros["Pooled"] = "True";
    d.parametros["POOL_MaximumItems"] = std::to_string(maximo);
    return d;
}

}  // namespace testes

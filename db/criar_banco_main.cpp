// tovrin-criabd: creates a service database file from the built-in schema.
//   tovrin-criabd <arquivo.fdb> [--usuario U --senha S]
// A bare path is created with the embedded engine; "host/port:path" through a
// server.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "db/esquema.h"
#include "platform/db/banco_dados.h"
#include "platform/db/conexao.h"
#include "platform/db/criar_banco.h"
#include "platform/db/motor_firebird.h"

namespace {

// Returns 2 so that main can end with it directly; a failed creation ends with 1.
int uso() {
    std::cerr << "Uso: tovrin-criabd <arquivo.fdb> [--usuario U --senha S]\n";
    return 2;
}

// The engine's own folder lives only while the tool runs.
class PastaMotor {
  public:
    PastaMotor() {
        const char* tmp = std::getenv("TMPDIR");
        // mkdtemp writes the final name over the XXXXXX in place, so it needs the string's own
        // buffer. An unset or empty TMPDIR means /tmp.
        std::string modelo = std::string(tmp && *tmp ? tmp : "/tmp") + "/tovrin-criabd-XXXXXX";
        if (::mkdtemp(modelo.data())) pasta_ = modelo;
    }
    // The error_code form keeps a failed removal from throwing out of a destructor.
    ~PastaMotor() {
        std::error_code ec;
        if (!pasta_.empty()) std::filesystem::remove_all(pasta_, ec);
    }
    const std::string& Pasta() const { return pasta_; }

  private:
    std::string pasta_;
};

}  // namespace

int main(int argc, char** argv) {
    std::string arquivo, usuario = "SYSDBA", senha;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // An option given last, without its value, fails this test and falls to the next branch,
        // which shows the usage.
        if ((a == "--usuario" || a == "--senha") && i + 1 < argc) {
            (a == "--usuario" ? usuario : senha) = argv[++i];
        } else if (a.rfind("--", 0) == 0 || !arquivo.empty()) {
            return uso();
        } else {
            arquivo = a;
        }
    }
    if (arquivo.empty()) return uso();

    platform::db::DefinicaoConexao d;
    d.parametros["Database"] = arquivo;
    // Only a local path is made absolute; one that goes through a server is left as typed, since
    // it names a place on that machine.
    if (d.Embarcado()) arquivo = std::filesystem::absolute(arquivo).lexically_normal().string();

    // Outlives the try block, so the folder is still removed when creation fails and main returns
    // 1.
    PastaMotor motor;
    try {
        if (motor.Pasta().empty())
            throw platform::db::ErroBancoDados("Não foi possível criar a pasta temporária");
        platform::db::PrepararMotorFirebird(motor.Pasta());
        platform::db::CriarBanco(arquivo, usuario, senha, db::EsquemaSQL());
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    std::cout << "Banco de dados criado: " << arquivo << "\n";
    return 0;
}

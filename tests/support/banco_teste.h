#pragma once
// Database fixtures of the tests: a fresh database file made from the
// service's schema in a temporary folder, opened with the embedded engine;
// and the same through the Firebird server that scripts/test starts.
#include <optional>
#include <string>

#include "platform/db/conexao.h"

namespace testes {

// A new folder below `base` (by default $TMPDIR, or /tmp), removed by the
// destructor.
class PastaTeste {
  public:
    explicit PastaTeste(const std::string& prefixo = "tovrin-teste", const std::string& base = "");
    ~PastaTeste();
    PastaTeste(const PastaTeste&) = delete;
    PastaTeste& operator=(const PastaTeste&) = delete;
    // Ends with '/'.
    const std::string& Caminho() const { return caminho_; }

  private:
    std::string caminho_;
};

// Prepares this process's embedded engine once (its own folder, removed at
// exit) and returns that folder. Every fixture below calls it.
const std::string& PrepararMotorTeste();

// A database file created from the schema with the embedded engine.
class BancoTeste {
  public:
    explicit BancoTeste(const std::string& arquivo = "DFE.FDB");
    const std::string& Pasta() const { return pasta_.Caminho(); }
    const std::string& Caminho() const { return caminho_; }
    // Definition as the service builds it for a pooled database.
    platform::db::DefinicaoConexao Definicao(const std::string& nome = "Firebird_Pooled",
                                             int maximo = 2000) const;
    // Definition as the connector modes build it: embedded, no pool.
    platform::db::DefinicaoConexao DefinicaoSemPool(
        const std::string& nome = "Firebird_Pooled") const;

  private:
    PastaTeste pasta_;
    std::string caminho_;
};

// The Firebird server for the server-path tests, from TOVRIN_FB_HOST,
// TOVRIN_FB_PORTA (3050), TOVRIN_FB_USUARIO (SYSDBA) and TOVRIN_FB_SENHA.
// Nothing when TOVRIN_FB_HOST is unset: the test then skips
// (GTEST_SKIP() << ...).
struct ServidorFirebird {
    std::string host;
    std::string porta;
    std::string usuario;
    std::string senha;
};
std::optional<ServidorFirebird> ServidorFirebirdTeste();

// A database file created through the server, in a temporary folder that
// the server's "firebird" user may write, below TOVRIN_FB_PASTA when set.
class BancoServidorTeste {
  public:
    explicit BancoServidorTeste(const ServidorFirebird& servidor,
                                const std::string& arquivo = "DFE.FDB");
    const std::string& Pasta() const { return pasta_.Caminho(); }
    const std::string& Caminho() const { return caminho_; }
    // "host/port:path"
    std::string Database() const;
    platform::db::DefinicaoConexao Definicao(const std::string& nome = "Firebird_Pooled",
                                             int maximo = 2000) const;

  private:
    ServidorFirebird servidor_;
    PastaTeste pasta_;
    std::string caminho_;
};

}  // namespace testes

#pragma once
// Test fixture of the repositories: a fresh application folder (TOVRIN_HOME)
// and a fresh database file made from the schema, opened with the embedded
// engine through a connection manager of the test's own. In "SERVER" a
// second file serves as the history database.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/db/conexao.h"
#include "platform/util/relogio.h"
#include "service/core/svc_dfe_util.h"
#include "service/repositories/repositorio_docs_fiscais.h"
#include "tests/support/banco_teste.h"
#include "tests/support/processo.h"

namespace service::teste {

class BancoRepositorio : public ::testing::Test {
  protected:
    void SetUp() override {
        pasta = testes::PastaTemporaria();
        setenv("TOVRIN_HOME", pasta.c_str(), 1);
        unsetenv("TOVRIN_CHAVE_SEGREDOS");
        ConfiguraTipoTovrin(TTipoTovrin::ttvOffline);
        banco = std::make_unique<testes::BancoTeste>("DFE.FDB");
        conexoes = std::make_unique<platform::db::GerenciadorConexoes>();
        conexoes->AdicionarDefinicao(banco->Definicao());
        conexoes->Ativar();
        for (auto* f : {&vExisteNotaComum, &vExisteNotaAtrasada, &vExisteNotaContigencia,
                        &vExisteNotaEnviaServer, &vExisteNotaEnviaClient})
            *f = false;
    }
    void TearDown() override {
        conexoes.reset();
        historico.reset();
        banco.reset();
        ConfiguraTipoTovrin(TTipoTovrin::ttvDesconhecido);
        std::filesystem::remove_all(pasta);
        unsetenv("TOVRIN_HOME");
    }

    // Switches the mode; "SERVER" gets its history database the first time.
    void Modo(TTipoTovrin modo) {
        ConfiguraTipoTovrin(modo);
        if (modo == TTipoTovrin::ttvServer && !historico) {
            historico = std::make_unique<testes::BancoTeste>("DFESERVERHISTORICO.FDB");
            conexoes->AdicionarDefinicao(historico->Definicao("Firebird_Pooled_Historico"));
        }
    }

    std::unique_ptr<TRepositorioDocsFiscaisBD> Repo() {
        return std::make_unique<TRepositorioDocsFiscaisBD>(*conexoes);
    }

    // Direct statements on the test's database, outside the repositories.
    platform::db::Conexao Direta(const std::string& definicao = "Firebird_Pooled") {
        return conexoes->Abrir(definicao);
    }
    std::optional<platform::db::Linha> Linha(int id,
                                             const std::string& definicao = "Firebird_Pooled") {
        return Direta(definicao).ConsultarPrimeira(
            "SELECT * FROM DOCUMENTO WHERE ID_DOCUMENTO = :ID",
            platform::db::Parametros().Inteiro("ID", id));
    }

    // The message `f` raised ("" when it raised nothing).
    static std::string Erro(const std::function<void()>& f) {
        try {
            f();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }

    std::string pasta;  // application folder, ends with '/'
    std::unique_ptr<testes::BancoTeste> banco;
    std::unique_ptr<testes::BancoTeste> historico;
    std::unique_ptr<platform::db::GerenciadorConexoes> conexoes;
};

}  // namespace service::teste

#pragma once
// An application folder the Firebird server (user firebird) can work in, with
// DFE.FDB created from the schema and Tovrin.ini pointing at the server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "platform/db/conexao.h"
#include "tests/support/processo.h"

namespace testes {

inline std::string Binario(const std::string& nome) {
    return std::string(TOVRIN_BIN_DIR) + "/" + nome;
}

inline const char* Ambiente(const char* nome) {
    const char* v = std::getenv(nome);
    return v && *v ? v : nullptr;
}

class ServicoNoServidor : public ::testing::Test {
  protected:
    void SetUp() override {
        using namespace std::chrono_literals;
        if (!Ambiente("TOVRIN_FB_PORTA") || !Ambiente("TOVRIN_FB_PASTA"))
            GTEST_SKIP() << "sem servidor Firebird (scripts/test o inicia)";
        pasta = PastaTemporaria(Ambiente("TOVRIN_FB_PASTA"));
        std::filesystem::permissions(pasta, std::filesystem::perms::all);
        ProcessoFilho cria(
            Binario("tovrin-criabd"),
            {pasta + "DFE.FDB", "--usuario", "SYSDBA", "--senha", Ambiente("TOVRIN_FB_SENHA")}, {});
        ASSERT_EQ(cria.AguardarFim(60s), 0) << cria.Saida();
        using P = std::filesystem::perms;
        std::filesystem::permissions(pasta + "DFE.FDB", P::owner_read | P::owner_write |
                                                            P::group_read | P::group_write |
                                                            P::others_read | P::others_write);
        EscreverIni("");
        porta = PortaLivre();
    }
    void TearDown() override {
        conexoes.reset();
        if (!pasta.empty()) std::filesystem::remove_all(pasta);
    }
    void EscreverIni(const std::string& senha) {
        std::ofstream(pasta + "Tovrin.ini")
            << "[Banco]\nPorta=" << Ambiente("TOVRIN_FB_PORTA")
            << "\nSenha=" << (senha.empty() ? Ambiente("TOVRIN_FB_SENHA") : senha)
            << "\n[Update]\nPause=1\n";
    }
    std::map<std::string, std::string> Env(const std::string& escala = "0.01") const {
        return {{"TOVRIN_HOME", pasta},
                {"TOVRIN_RUNTIME_DIR", pasta},
                {"TOVRIN_PORTA_HTTP", std::to_string(porta)},
                {"TOVRIN_ESCALA_TEMPO", escala},
                {"DISPLAY", ""},
                {"WAYLAND_DISPLAY", ""}};
    }
    // The delay loop takes rows delayed for a minute on the database's clock; this
    // makes every delayed row old enough. The loop may be updating the row right
    // now: a conflict is left for the caller's next poll.
    void EnvelhecerAtrasados() {
        try {
            Banco().Executar(
                "UPDATE DOCUMENTO SET DATA_FIM_PROCESSAMENTO = DATEADD(-120 SECOND TO "
                "CURRENT_TIMESTAMP) WHERE STATUS_PROCESSAMENTO = 'F' AND "
                "STATUS_SEFAZ = 'ATRASO-SEFAZ'");
        } catch (const std::exception&) {
        }
    }
    // The same database through the server, for the test's own reads.
    platform::db::Conexao Banco() {
        if (!conexoes) {
            conexoes = std::make_unique<platform::db::GerenciadorConexoes>();
            platform::db::DefinicaoConexao d;
            d.nome = "teste";
            d.parametros = {{"Database", std::string("127.0.0.1/") + Ambiente("TOVRIN_FB_PORTA") +
                                             ":" + pasta + "DFE.FDB"},
                            {"User_Name", "SYSDBA"},
                            {"Password", Ambiente("TOVRIN_FB_SENHA")},
                            {"Pooled", "True"},
                            {"POOL_MaximumItems", "4"}};
            conexoes->AdicionarDefinicao(d);
            conexoes->Ativar();
        }
        return conexoes->Abrir("teste");
    }
    std::string pasta;
    int porta = 0;
    std::unique_ptr<platform::db::GerenciadorConexoes> conexoes;
};

}  // namespace testes

#pragma once
// An application folder the Firebird server (user firebird) can work in, with
// DFE.FDB created from the schema and Tovrin.ini pointing at the server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <utility>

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

// A section of the README ("## ..." up to the next one).
inline std::string SecaoDoReadme(const std::string& titulo) {
    const std::string readme = LerArquivoTexto(std::string(TOVRIN_SOURCE_DIR) + "/README.md");
    const auto ini = readme.find("\n" + titulo + "\n");
    if (ini == std::string::npos) return "";
    return readme.substr(ini + 1, readme.find("\n## ", ini + 1) - ini);
}

// The ```sh blocks of a README text, in their order, as one script.
inline std::string BlocosSh(const std::string& texto) {
    std::string script;
    for (auto p = texto.find("\n```sh\n"); p != std::string::npos;
         p = texto.find("\n```sh\n", p + 1)) {
        const auto fim = texto.find("\n```", p + 7);
        if (fim == std::string::npos) break;
        script += texto.substr(p + 7, fim + 1 - (p + 7));
        p = fim + 4;
    }
    return script;
}

// Runs a README script as written with bash (stopping at the first failing
// command) in `pasta`, where `tests/` and `sat/` are the tree's, so it runs as
// from the tree's root while the files it writes stay in the scratch folder.
// `trocas` replaces the README's addresses (port, authority folder) with the
// test's. Answers the exit code and what the script printed.
inline std::pair<int, std::string> RodarScriptDoReadme(
    std::string script, const std::string& pasta,
    const std::vector<std::pair<std::string, std::string>>& trocas) {
    for (const auto& [de, para] : trocas)
        for (auto p = script.find(de); p != std::string::npos; p = script.find(de, p + para.size()))
            script.replace(p, de.size(), para);
    std::filesystem::create_directories(pasta);
    for (const char* raiz : {"tests", "sat"})
        if (!std::filesystem::exists(pasta + "/" + raiz))
            std::filesystem::create_directory_symlink(std::string(TOVRIN_SOURCE_DIR) + "/" + raiz,
                                                      pasta + "/" + raiz);
    std::ofstream(pasta + "/readme.sh") << "set -e\n" << script;
    ProcessoFilho bash("/bin/bash", {"-c", "cd '" + pasta + "' && bash readme.sh"}, {});
    const int rc = bash.AguardarFim(std::chrono::seconds(240));
    return {rc, bash.Saida()};
}

// The answers a README script printed, in order: each answer item's query id
// (empty when it has none), its situation and its text.
struct RespostaDoScript {
    std::string id, situacao, texto;
};
inline std::vector<RespostaDoScript> RespostasDoScript(const std::string& saida) {
    std::vector<RespostaDoScript> r;
    for (auto p = saida.find("<retorno_item>"); p != std::string::npos;) {
        const auto fim = saida.find("</retorno_item>", p);
        const std::string item = saida.substr(p, fim == std::string::npos ? fim : fim - p);
        r.push_back({TextoDaTag(item, "id_consulta"), TextoDaTag(item, "situacao"), item});
        p = saida.find("<retorno_item>", p + 1);
    }
    return r;
}

// The answers a README script printed are, in order, those its comments name:
// query id, situation and a text the answer carries.
struct RespostaEsperada {
    std::string id, situacao, traz;
};
inline void ConferirRespostas(const std::string& saida,
                              const std::vector<RespostaEsperada>& esperadas) {
    const auto respostas = RespostasDoScript(saida);
    ASSERT_EQ(respostas.size(), esperadas.size()) << saida;
    for (std::size_t i = 0; i < respostas.size(); ++i) {
        const auto& e = esperadas[i];
        EXPECT_EQ(respostas[i].id, e.id) << i;
        EXPECT_EQ(respostas[i].situacao, e.situacao) << e.id << "\n" << respostas[i].texto;
        EXPECT_NE(respostas[i].texto.find(e.traz), std::string::npos) << e.id << ": " << e.traz;
    }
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
            << "[Banco]\nPorta=" << Ambiente("TOVRIN_FB_PORTA") << "\nSenha="
            << (senha.empty() ? Ambiente("TOVRIN_FB_SENHA") : senha)
            // A call the server never answers is cut well within a test's
            // HTTP deadline, still generous for a busy machine.
            << "\nPrazoResposta=20"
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

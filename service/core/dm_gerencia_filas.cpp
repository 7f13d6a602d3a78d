/*
 * Keeps the process's one data module and, while constructing it, turns the running mode and
 * Tovrin.ini into connection definitions. Construction picks the database file, credentials and
 * client library, registers the definitions and then activates the manager, after which
 * AbrirConexao hands out connections by definition name. CriarDataModule has to run before
 * dmGerenciaFilas, which throws when there is no module; both work on the same static pointer,
 * which LiberarDataModule empties.
 */
#include "service/core/dm_gerencia_filas.h"

#include <ini.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "platform/db/motor_firebird.h"
#include "platform/util/ambiente.h"
#include "platform/util/caminhos.h"
#include "service/core/svc_dfe_util.h"
#include "service/text/texto_ascii.h"

namespace service {

namespace {
// Reads section "Banco" of Tovrin.ini; a missing file leaves every default.
ConfigBanco lerConfigBanco(const std::string& caminhoIni) {
    ConfigBanco cfg;
    // Set before parsing, so that a "Senha" key in the file replaces it.
    cfg.senha = SenhaPadraoBanco();
    // Captures nothing, since the C library takes a plain function pointer; the settings reach it
    // through the user pointer instead.
    auto tratar = [](void* usuario, const char* secao, const char* chave,
                     const char* valor) -> int {
        auto* c = static_cast<ConfigBanco*>(usuario);
        // For inih a return of 0 marks an error, so foreign sections and unknown keys return 1 and
        // are passed over.
        if (MinusculasAscii(secao) != "banco") return 1;
        std::string k = MinusculasAscii(chave);
        if (k == "porta")
            c->porta = valor;
        else if (k == "usuario")
            c->usuario = valor;
        else if (k == "senha")
            c->senha = valor;
        else if (k == "prazoresposta")
            c->prazoResposta = valor;
        return 1;
    };
    ini_parse(caminhoIni.c_str(), tratar, &cfg);
    return cfg;
}

// A static inside the function starts null and is built on first use, so it does not depend on the
// initialisation order of other files.
std::unique_ptr<TdmGerenciaFilas>& instancia() {
    static std::unique_ptr<TdmGerenciaFilas> dm;
    return dm;
}
}  // namespace

std::string SenhaPadraoBanco() {
    return platform::ValorAmbiente("TOVRIN_SENHA_PADRAO_BD", "plumtrove");
}
std::string SenhaDesenvolvedorBanco() {
    return platform::ValorAmbiente("TOVRIN_SENHA_DESENVOLVEDOR_BD", "kwe8826");
}

bool DepuradorAnexado() {
    std::ifstream status("/proc/self/status");
    std::string linha;
    while (std::getline(status, linha)) {
        // The prefix has 10 characters and atoi skips the tab behind it: "TracerPid:\t0" gives
        // false, "TracerPid:\t4121" gives true.
        if (linha.rfind("TracerPid:", 0) == 0) return std::atoi(linha.c_str() + 10) != 0;
    }
    // Also reached when the status file cannot be opened, as the first getline then fails.
    return false;
}

TdmGerenciaFilas::TdmGerenciaFilas() {
    DataModuleCreate();
}

TdmGerenciaFilas::~TdmGerenciaFilas() = default;

void TdmGerenciaFilas::DataModuleCreate() {
    const std::string pasta = platform::PastaAplicacao();
    platform::db::DefinicaoConexao def;
    def.nome = "Firebird_Pooled";
    def.driver = "FB";
    const TTipoTovrin modo = getTipoTovrin();
    if (!ModoConector()) {
        ConfigBanco cfg = lerConfigBanco(pasta + "Tovrin.ini");
        std::string porta = cfg.porta;
        std::string senha = cfg.senha;
        if (DepuradorAnexado()) {
            porta = "3060";
            senha = SenhaDesenvolvedorBanco();
        }
        def.bibliotecaCliente = "fbclient";
        const char* arquivo =
            (modo == TTipoTovrin::ttvServer || modo == TTipoTovrin::ttvServerTestes)
                ? "DFESERVER.FDB"
                : "DFE.FDB";
        def.parametros["Database"] = "127.0.0.1/" + porta + ":" + pasta + arquivo;
        def.parametros["User_Name"] = cfg.usuario;
        def.parametros["Password"] = senha;
        def.parametros["Pooled"] = "True";
        def.parametros["POOL_MaximumItems"] = "2000";
        if (!cfg.prazoResposta.empty()) def.parametros["PrazoResposta"] = cfg.prazoResposta;
    } else {
        // The embedded engine runs as SuperClassic so the PDF worker and the
        // import tool can open the same file alongside.
        platform::db::PrepararMotorFirebird(pasta + "firebird");
        def.parametros["Database"] = pasta + "DFE.FDB";
        def.parametros["User_Name"] = "sysdba";
        def.parametros["Password"] = SenhaPadraoBanco();
        def.bibliotecaCliente = DepuradorAnexado() ? "fbclient" : "fbembed";
    }
    conexoes_.AdicionarDefinicao(def);
    if (modo == TTipoTovrin::ttvServer) {
        auto hist = def;
        hist.nome = "Firebird_Pooled_Historico";
        const std::string& banco = def.parametros.at("Database");
        // Keeps host and port and changes only the file. A path without ":" works too: rfind gives
        // npos, npos + 1 wraps to 0, and the prefix is empty.
        hist.parametros["Database"] =
            banco.substr(0, banco.rfind(':') + 1) + pasta + "DFESERVERHISTORICO.FDB";
        conexoes_.AdicionarDefinicao(hist);
    }
    conexoes_.Ativar();
}

platform::db::Conexao TdmGerenciaFilas::AbrirConexao(const std::string& definicao) {
    return conexoes_.Abrir(definicao);
}

TdmGerenciaFilas& dmGerenciaFilas() {
    auto& dm = instancia();
    if (!dm) throw std::logic_error("Módulo de dados não criado");
    return *dm;
}

bool DataModuleCriado() {
    return instancia() != nullptr;
}

TdmGerenciaFilas& CriarDataModule() {
    auto& dm = instancia();
    // When the constructor throws, nothing has been assigned yet, so the pointer stays null and a
    // later call tries again.
    if (!dm) dm = std::make_unique<TdmGerenciaFilas>();
    return *dm;
}

void LiberarDataModule() {
    // References handed out earlier dangle from here on; CriarDataModule may build a new module
    // afterwards.
    instancia().reset();
}

}  // namespace service

#pragma once
// The one data module of the process: the database connection definitions, the
// in-memory tables of the socket link and of the transmission pacing, and the
// references to the socket server and client and the crash reporter.
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/conexao.h"
#include "platform/util/data_hora.h"

namespace service {

class TSocketServer;
class TSocketClient;

// Row of cdsSockConexoes: one terminal connected over the socket link.
struct SockConexao {
    std::string cnpj_emitente;
    std::string id_terminal;
    long long handle = 0;
    std::string nome_pc;
    std::string ip_terminal;
    bool registrado = false;
    int modelo_sat = 0;
    std::string cod_ativacao_sat;
    std::string assinatura_sat;
    std::string mensagem_retorno;
    std::string impressoras;
    std::string versao_client;
};

// Row of cdsFilaProcessosSock: a request forwarded to a terminal.
struct FilaProcessoSock {
    long long id = 0;  // assigned on insert, increasing
    std::string id_terminal;
    long long handle = 0;
    std::string cnpj_emitente;
    std::string requisicao;
    std::string status;
    std::string resposta;
};

// The crash reporter as the data module sees it.
class IReporterExcecoes {
  public:
    virtual ~IReporterExcecoes() = default;
    virtual void WriteException(const std::exception& e) = 0;
};

// Settings the data module reads from Tovrin.ini, with the shipped defaults.
struct ConfigBanco {
    std::string porta = "3050";
    std::string usuario = "sysdba";
    std::string senha;  // the default password unless the file gives "Senha"
    // Seconds one call to the server may wait for its answer ("PrazoResposta";
    // empty: the connection layer's default).
    std::string prazoResposta;
};

// Shipped values of the two built-in database passwords; both are settings
// (environment TOVRIN_SENHA_PADRAO_BD and TOVRIN_SENHA_DESENVOLVEDOR_BD).
std::string SenhaPadraoBanco();
std::string SenhaDesenvolvedorBanco();
// True when a debugger is attached to the process (TracerPid in /proc).
bool DepuradorAnexado();

class TdmGerenciaFilas {
  public:
    // Builds the definitions of the current mode from <application folder>/Tovrin.ini
    // and activates the connection manager (DataModuleCreate).
    TdmGerenciaFilas();
    ~TdmGerenciaFilas();

    platform::db::GerenciadorConexoes& Conexoes() { return conexoes_; }
    const platform::db::GerenciadorConexoes& Conexoes() const { return conexoes_; }
    platform::db::Conexao AbrirConexao(const std::string& definicao = "Firebird_Pooled");

    // In-memory tables; each is touched only under its own critical section
    // (csListaSock, csAguardaEnvio, csListaReqTerminal).
    std::vector<SockConexao> cdsSockConexoes;
    std::map<std::pair<std::string, std::string>, platform::TDateTime>
        cdsUltEnvio;  // (cnpj, tipo_doc)
    std::vector<FilaProcessoSock> cdsFilaProcessosSock;
    long long proximoIdFilaSock = 1;

    // Filled by other parts; not owned here.
    TSocketServer* servSock = nullptr;
    TSocketClient* clientSock = nullptr;
    IReporterExcecoes* sentryHandler = nullptr;

  private:
    void DataModuleCreate();
    platform::db::GerenciadorConexoes conexoes_;
};

// The process's data module; CriarDataModule makes it once (main program, PDF
// worker, import tool, tests), LiberarDataModule frees it at the end.
TdmGerenciaFilas& dmGerenciaFilas();
bool DataModuleCriado();
TdmGerenciaFilas& CriarDataModule();
void LiberarDataModule();

}  // namespace service

#pragma once
// Process-wide state of the service: locks, mode, switches, wake flags and the
// debug and SQL logs.
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/util/data_hora.h"
#include "service/core/enumeracoes.h"

namespace service {

// The program's critical sections; they live from program start to end.
extern std::recursive_mutex csAguardaEnvio;        // last transmission times (pacing)
extern std::recursive_mutex csListaSock;           // terminal socket connections
extern std::recursive_mutex csServerEnviaSock;     // sends of the socket server
extern std::recursive_mutex csClientEnviaSock;     // sends of the socket client
extern std::recursive_mutex csBaixaCertEnvioA3;    // certificate package download
extern std::recursive_mutex csStatusLogin;         // login state of the socket client
extern std::recursive_mutex csCriaZipXML;          // zip archives of stored XML files
extern std::recursive_mutex csCriaZipPDF;          // zip archives of stored PDF files
extern std::recursive_mutex csGeraPDFcomFonte;     // PDF re-write with embedded fonts
extern std::recursive_mutex csExecutaSQL;          // writes to DOCUMENTO
extern std::recursive_mutex csExecutaSQLCert;      // writes to CERTIFICADO
extern std::recursive_mutex csExecutaSQLTerm;      // writes to TERMINAIS
extern std::recursive_mutex csExecutaSQLParam;     // writes to PARAMETROS
extern std::recursive_mutex csExecutaSQLEmitente;  // writes to RESUMO_CLIENTE
extern std::recursive_mutex csListaReqTerminal;    // in-memory queue of terminal requests
extern std::recursive_mutex csGravaLogSQL;         // the SQL log file
extern std::recursive_mutex csGravaLogTXT;         // the debug text log files

// What must stop waiting when the service stops (a device that does not
// answer, for one): run once, at the start of the stop, before the HTTP
// handlers are joined.
void AoFinalizarServico(std::function<void()> f);
void NotificarFinalizacaoServico();

// Mode and the cloud endpoint of a connector; written once before any thread starts.
extern TTipoTovrin vTipoTovrin;
extern int vTamanhoCache;
extern std::string IPServidor;
extern int PortaServidor;
extern int PortaSocket;
extern std::string Protocolo;

// Log switches (off at start) and the wake flags of the queue loops.
extern std::atomic<bool> vDebugTXT;
extern std::atomic<bool> vDebugSQL;
extern std::atomic<bool> vExisteNotaComum;
extern std::atomic<bool> vExisteNotaAtrasada;
extern std::atomic<bool> vExisteNotaContigencia;
extern std::atomic<bool> vExisteNotaEnviaServer;
extern std::atomic<bool> vExisteNotaEnviaClient;

inline constexpr const char* TerminadorMsgSock = "$%TERMMSG";

// Provider API hosts of the connector modes (settings; see ConfiguraTipoTovrin).
extern std::string HostApiStaging;
extern std::string HostApiProducao;

void ConfiguraTipoTovrin(TTipoTovrin modo);
TTipoTovrin getTipoTovrin();
bool ModoCloud();     // "SERVER" or "SERVER_TESTES"
bool ModoConector();  // "CLIENT_STAGING" or "CLIENT_PRODUCAO"

// Hands the exception to the crash reporter in the cloud modes; nothing otherwise.
void sendLogException(const std::exception& e);

// Appends one line to Logs/TXT/<id>.txt when vDebugTXT is set. Raises on I/O errors.
void registraDebugTxt(long long id_documento, const std::string& texto);
// Appends the statement text to Logs/SQL/SQLLOG.txt when vDebugSQL is set.
void RegistraLogSQL(const std::string& query);

// No Windows here: the check only keeps its place in the start-up.
bool VerificaVersaoWindows();
// false when another process already holds the lock of that name.
bool VerificaInstanciaUnica(const std::string& nome);
// A running process whose executable name or full path equals `nome`, ignoring case.
bool ProcessoEmExecucao(const std::string& nome);
// Key "Pause" of section "Update" of Tovrin.ini (default false).
bool AtualizacaoPausada();
// "%d.%d.%d.%d" for the service's own programs, "" for any other file.
std::string FileVersion(const std::string& caminho);

// Frees a request manager, swallowing anything its destruction raises.
template <class T>
void LiberaGerenciadorRequisicao(std::unique_ptr<T>& gerenciador) noexcept {
    try {
        gerenciador.reset();
    } catch (...) {
    }
}

// "yyyy-mm-dd" or "yyyy-mm-ddThh:nn:ss[...]" to a date-time; "" gives 0.
// Raises platform::ConvertError on bad fields.
platform::TDateTime DataParaString(const std::string& texto);

}  // namespace service

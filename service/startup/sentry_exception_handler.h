#pragma once
// Crash reports of the cloud modes, posted to an error tracker that speaks the
// Sentry store protocol. A report is posted once with short timeouts; an
// unreachable tracker costs the caller a few seconds at most and never raises.
#include <chrono>
#include <exception>
#include <string>

#include "service/core/dm_gerencia_filas.h"
#include "service/core/enumeracoes.h"

namespace service {

class TSentryExceptionHandler : public IReporterExcecoes {
  public:
    // Splits "https://<public key>@<host>/<project id>"; an address that does
    // not have that form leaves every part empty and nothing is ever sent.
    explicit TSentryExceptionHandler(const std::string& ADSN);

    // The handler of exceptions nobody caught.
    void OnException(const std::exception& AE) { WriteException(AE); }
    // Posts one report; never raises.
    void WriteException(const std::exception& AE) override;

    const std::string& FProtocol() const { return protocolo_; }
    const std::string& FPublicKey() const { return chavePublica_; }
    const std::string& FHost() const { return host_; }
    const std::string& FProjId() const { return projeto_; }

    // The store address of this tracker ("" when nothing would be sent).
    std::string EnderecoStore() const;
    // The report body: {"exception":{"values":[{"type":...,"value":...}]}}.
    static std::string CorpoRelatorio(const std::string& tipo, const std::string& mensagem);

    std::chrono::milliseconds tempoConexao{2000};
    std::chrono::milliseconds tempoTotal{4000};
    std::string arquivoCA;  // extra trusted CAs; "" uses the HTTP layer's default

  private:
    std::string protocolo_, chavePublica_, host_, projeto_;
};

// Class name of the exception without its namespaces ("EAccessViolation").
std::string NomeClasseExcecao(const std::exception& e);

// Tracker address of the mode: settings TOVRIN_SENTRY_DSN_SERVER ("SERVER") and
// TOVRIN_SENTRY_DSN_SERVER_TESTES ("SERVER_TESTES"); "" for the other modes or
// when unset.
std::string EnderecoSentryModo(TTipoTovrin modo);

// Reports an exception that escapes to std::terminate through `handler`, then
// lets the previous terminate handler end the process. nullptr uninstalls.
void InstalarTratadorExcecoes(TSentryExceptionHandler* handler);

}  // namespace service

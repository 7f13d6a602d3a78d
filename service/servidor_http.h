#pragma once
// The service's HTTP entry: one listening server whose port follows the mode.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace service {

class TServidorHttp {
public:
    // Raises "Servidor incompatível para essa versão" outside "OFFLINE",
    // "SERVER" and "SERVER_TESTES".
    TServidorHttp();
    ~TServidorHttp();
    TServidorHttp(const TServidorHttp&) = delete;
    TServidorHttp& operator=(const TServidorHttp&) = delete;

    // Binds and starts listening; raises when the port cannot be bound.
    void IniciaServidor();
    // Stops listening and frees the listener; safe to call twice.
    void FinalizaServidor();
    bool Ativo() const;

    uint16_t PortServer = 8091;

private:
    void TrataRequisicao(const httplib::Request& req, httplib::Response& res);
    std::unique_ptr<httplib::Server> httpServer;
    std::thread escuta_;
};

// The local IP address the main window shows (first non-loopback IPv4, else 127.0.0.1).
class THTTPWatch {
public:
    static std::string GetIPServer();
};

// Port of the mode: 8191 in "SERVER_TESTES", 8091 otherwise; TOVRIN_PORTA_HTTP
// overrides it (tests run several services side by side).
uint16_t PortaHttpDoModo();

}  // namespace service

#include "service/servidor_http.h"

#include <httplib.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <arpa/inet.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>

#include "platform/util/log.h"
#include "service/svc_dfe_util.h"

namespace service {

uint16_t PortaHttpDoModo() {
    if (const char* p = std::getenv("TOVRIN_PORTA_HTTP"); p && *p) {
        int v = std::atoi(p);
        if (v > 0 && v < 65536) return static_cast<uint16_t>(v);
    }
    return getTipoTovrin() == TTipoTovrin::ttvServerTestes ? 8191 : 8091;
}

TServidorHttp::TServidorHttp() {
    const TTipoTovrin modo = getTipoTovrin();
    if (modo != TTipoTovrin::ttvOffline && modo != TTipoTovrin::ttvServer && modo != TTipoTovrin::ttvServerTestes)
        throw std::runtime_error("Servidor incompatível para essa versão");
    PortServer = PortaHttpDoModo();
    httpServer = std::make_unique<httplib::Server>();
    httpServer->set_read_timeout(30, 0);
    httpServer->set_write_timeout(30, 0);
    httpServer->set_payload_max_length(64u * 1024u * 1024u);
    auto tratar = [this](const httplib::Request& req, httplib::Response& res) { TrataRequisicao(req, res); };
    httpServer->Get(".*", tratar);
    httpServer->Post(".*", tratar);
    httpServer->Put(".*", tratar);
    httpServer->Delete(".*", tratar);
}

TServidorHttp::~TServidorHttp() { FinalizaServidor(); }

void TServidorHttp::TrataRequisicao(const httplib::Request&, httplib::Response& res) {
    res.set_content("Nao Implementado", "text/html; charset=UTF-8");
}

void TServidorHttp::IniciaServidor() {
    if (!httpServer || escuta_.joinable()) return;
    if (!httpServer->bind_to_port("0.0.0.0", PortServer))
        throw std::runtime_error("Não foi possível abrir a porta HTTP " + std::to_string(PortServer) +
                                 ": ela já está em uso ou não é permitida.");
    auto terminou = std::make_shared<std::atomic<bool>>(false);
    escuta_ = std::thread([this, terminou] {
        httpServer->listen_after_bind();
        *terminou = true;
    });
    // stop() before the loop runs would be lost; wait until it accepts.
    while (!httpServer->is_running() && !*terminou) std::this_thread::yield();
}

void TServidorHttp::FinalizaServidor() {
    if (httpServer) httpServer->stop();
    if (escuta_.joinable()) escuta_.join();
    httpServer.reset();
}

bool TServidorHttp::Ativo() const { return httpServer && httpServer->is_running(); }

std::string THTTPWatch::GetIPServer() {
    ifaddrs* lista = nullptr;
    std::string ip = "127.0.0.1";
    if (getifaddrs(&lista) != 0) return ip;
    for (ifaddrs* a = lista; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
        char buf[INET_ADDRSTRLEN] = {};
        auto* sin = reinterpret_cast<sockaddr_in*>(a->ifa_addr);
        if (!inet_ntop(AF_INET, &sin->sin_addr, buf, sizeof buf)) continue;
        if (std::string(buf).rfind("127.", 0) == 0) continue;
        ip = buf;
        break;
    }
    freeifaddrs(lista);
    return ip;
}

}  // namespace service

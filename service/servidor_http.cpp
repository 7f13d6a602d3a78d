/*
 * Answers the service's HTTP requests. The constructor checks the mode and fixes the port,
 * IniciaServidor binds it and runs the listen loop on a thread of its own, and FinalizaServidor
 * ends that loop. TrataRequisicao turns each request into a TRequisicaoHttp with an upper-case
 * path and a UTF-8 body, TrataComando picks the answer, and the result goes back as a redirect, a
 * file or text. The handlers come from the table behind RotasHttp, which the whole process shares
 * and reads without a lock, so it has to be filled before listening starts.
 */
#include "service/servidor_http.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/util/caminhos.h"
#include "platform/util/log.h"
#include "platform/xml/texto.h"
#include "service/svc_dfe_util.h"
#include "service/texto_ascii.h"
#include "service/valida_token_cliente.h"
#include "service/xml_texto.h"

namespace service {

namespace {
const char* kNaoImplementado = "Nao Implementado";
const char* kTokenInvalido = "Token Inválido";

// Drops bytes up to and including the space at both ends, so line breaks and tabs go too. The
// unsigned cast keeps accented bytes, which may be negative as char, from counting as blanks.
std::string aparado(const std::string& s) {
    size_t i = 0, f = s.size();
    while (i < f && static_cast<unsigned char>(s[i]) <= ' ') ++i;
    while (f > i && static_cast<unsigned char>(s[f - 1]) <= ' ') --f;
    return s.substr(i, f - i);
}

TRespostaHttp texto(std::string t) {
    TRespostaHttp r;
    r.texto = std::move(t);
    return r;
}

TRespostaHttp redirecionar(const std::string& destino) {
    TRespostaHttp r;
    r.status = 302;
    r.location = destino;
    return r;
}
}  // namespace

// Built on the first call and kept until the process ends. Callers get the same object by
// reference, so an assignment through it replaces the routes for all servers.
TRotasHttp& RotasHttp() {
    static TRotasHttp rotas;
    return rotas;
}

// A variable that is set but empty counts as unset. The result carries no scheme and no slash;
// TrataComando adds both.
std::string HostDownloadAtualizacao() {
    const char* v = std::getenv("TOVRIN_HOST_DOWNLOAD_ATUALIZACAO");
    return v && *v ? v : "download.tovrin.com.br";
}

// Records just the path. TrataRequisicao opens the file while writing the answer, so a file that
// is gone by then becomes an error text there.
TRespostaHttp RespostaDownloadArquivo(const std::string& caminho) {
    TRespostaHttp r;
    r.arquivo = caminho;
    return r;
}

TRespostaHttp RespostaDownloadErro(const std::string& mensagem) { return texto("Erro:" + mensagem); }

// Walks the bytes one character at a time: the lead byte gives the number of continuation bytes
// and the smallest code point that length may encode. For C3 A7, extra is 1 and cp goes from 3 to
// (3 << 6) | 0x27 = 0xE7, which is above 0x80 and accepted. An empty string is valid.
bool Utf8Valido(const std::string& bytes) {
    size_t i = 0, n = bytes.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        int extra;
        unsigned minimo;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1, minimo = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, minimo = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, minimo = 0x10000;
        } else {
            return false;
        }
        // Keeps the payload bits of the lead byte: 0x1F for one extra byte, 0x0F for two, 0x07 for
        // three.
        unsigned cp = c & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            if (i + k >= n) return false;
            unsigned char cc = static_cast<unsigned char>(bytes[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Rejects overlong forms, values past the Unicode range and the surrogate halves, which
        // have the right bit pattern but are not legal UTF-8.
        if (cp < minimo || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

// Text that is already UTF-8, plain ASCII included, passes unchanged; other input is taken as code
// page text, so the single byte E7 becomes C3 A7.
std::string CorpoParaUtf8(const std::string& bytes) { return Utf8Valido(bytes) ? bytes : AnsiParaUtf8(bytes); }

uint16_t PortaHttpDoModo() {
    if (const char* p = std::getenv("TOVRIN_PORTA_HTTP"); p && *p) {
        // atoi gives 0 for text that is not a number, so "abc", "0" and "70000" all fall back to
        // the port of the mode.
        int v = std::atoi(p);
        if (v > 0 && v < 65536) return static_cast<uint16_t>(v);
    }
    return getTipoTovrin() == TTipoTovrin::ttvServerTestes ? 8191 : 8091;
}

TServidorHttp::TServidorHttp() {
    const TTipoTovrin modo = getTipoTovrin();
    if (modo != TTipoTovrin::ttvOffline && modo != TTipoTovrin::ttvServer && modo != TTipoTovrin::ttvServerTestes)
        throw std::runtime_error("Servidor incompatível para essa versão");
    // Read once here; a later change of mode or variable does not move this server.
    PortServer = PortaHttpDoModo();
    httpServer = std::make_unique<httplib::Server>();
    // httplib calls this when listening starts and takes ownership of the pool, hence the bare
    // new.
    httpServer->new_task_queue = [] { return new httplib::ThreadPool(kThreadsConexao); };
    httpServer->set_read_timeout(30, 0);
    httpServer->set_write_timeout(30, 0);
    httpServer->set_keep_alive_timeout(5);
    httpServer->set_payload_max_length(64u * 1024u * 1024u);
    // No exception text, path or database message reaches the client.
    httpServer->set_exception_handler([](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
        try {
            if (ep) std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            platform::LogErro("Requisição " + req.path + ": " + e.what());
        } catch (...) {
            platform::LogErro("Requisição " + req.path + ": falha desconhecida");
        }
        res.status = 500;
        res.set_content("Erro interno do servidor.", "text/plain; charset=UTF-8");
    });
    // The same handler serves every path, so the routing is done in TrataComando and not by
    // httplib. It holds this, which is why the listen thread must be joined before the object
    // goes.
    auto tratar = [this](const httplib::Request& req, httplib::Response& res) { TrataRequisicao(req, res); };
    httpServer->Get(".*", tratar);
    httpServer->Post(".*", tratar);
    httpServer->Put(".*", tratar);
    httpServer->Delete(".*", tratar);
}

TServidorHttp::~TServidorHttp() { FinalizaServidor(); }

TRespostaHttp TServidorHttp::TrataComando(const TRequisicaoHttp& req) const {
    const std::string& caminho = req.caminho;
    if (caminho.empty()) return {};
    const TRotasHttp& rotas = RotasHttp();
    const TTipoTovrin modo = getTipoTovrin();

    // These answers come before the token check, so a client without credentials can still find
    // and fetch an update. A path not answered here, such as /DOWNLOAD in the test mode, falls
    // through to that check.
    if (ModoCloud()) {
        const std::string base = HostDownloadAtualizacao() + "/";
        const std::string nomeCloud = modo == TTipoTovrin::ttvServer ? "-PRODUCAO.exe" : "-STAGING.exe";
        if (caminho == "/GET_VERSAO_CLIENT")
            return rotas.getVersaoClient ? rotas.getVersaoClient(req) : texto(kNaoImplementado);
        if (caminho == "/UPDATE") {
            const std::string url = "http://" + base;
            return texto(std::string("<update><offline>") + kVersaoOffline + "</offline><offline_url>" +
                         platform::xml::EscaparTexto(url + kVersaoOffline + "-OFFLINE.exe") +
                         "</offline_url><cloud_producao>" + kVersaoCloud + "</cloud_producao><cloud_producao_url>" +
                         platform::xml::EscaparTexto(url + kVersaoCloud + "-PRODUCAO.exe") +
                         "</cloud_producao_url><cloud_staging>" + kVersaoCloud +
                         "</cloud_staging><cloud_staging_url>" +
                         platform::xml::EscaparTexto(url + kVersaoCloud + "-STAGING.exe") +
                         "</cloud_staging_url></update>");
        }
        if (caminho == "/GET_ULT_CLIENT") {
            std::string instalador = platform::CaminhoAplicacao("ClientConnectupdate/TovrinPellux-install.exe");
            // Without the installer on disk there is no answer here and the request goes on like
            // an unknown path.
            if (std::filesystem::is_regular_file(instalador)) return RespostaDownloadArquivo(instalador);
        }
        if (caminho == "/DOWNLOAD" && modo == TTipoTovrin::ttvServer)
            return redirecionar("https://" + base + kVersaoOffline + "-OFFLINE.exe");
        if (caminho == "/CLOUD") return redirecionar("https://" + base + kVersaoCloud + nomeCloud);
    }

    // Unknown paths need credentials too: without them the answer is the token error, which does
    // not tell whether a route exists.
    if (!ValidaTokenCliente(req.cnpjSH, req.token)) return texto(kTokenInvalido);
    // Only a side effect: the lookup below still decides the answer.
    if (ModoCloud() && caminho == "/AUDITA_BASE" && rotas.registraResumo) rotas.registraResumo(req);

    if (auto it = rotas.exatas.find(caminho); it != rotas.exatas.end()) {
        // A path may be registered with an empty function; calling that would throw, so it answers
        // as not implemented.
        return it->second ? it->second(req) : texto(kNaoImplementado);
    }
    // The keys compare with the first 15 characters, or the whole path if shorter.
    // "/DOWNLOADXMLMES2024" is cut to "/DOWNLOADXMLMES" and matches, while the 12-character
    // "/DOWNLOADPDF" matches only when nothing follows it.
    const std::string inicio = caminho.substr(0, 15);
    if (auto it = rotas.prefixos15.find(inicio); it != rotas.prefixos15.end()) {
        return it->second ? it->second(req) : texto(kNaoImplementado);
    }
    return texto(kNaoImplementado);
}

void TServidorHttp::TrataRequisicao(const httplib::Request& req, httplib::Response& res) const {
    TRequisicaoHttp r;
    // The route keys are upper case, so "/enviar" and "/ENVIAR" reach the same handler.
    r.caminho = MaiusculasAscii(req.path);
    if (r.caminho.empty()) return;
    // A form post carries the request in its field "xml"; any other body is the request itself.
    const bool formulario =
        req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0;
    std::string corpo = req.body;
    if ((formulario || corpo.empty()) && req.has_param("xml")) corpo = req.get_param_value("xml");
    r.corpo = CorpoParaUtf8(corpo);
    r.cnpjSH = req.get_header_value("client_cnpj");
    r.token = req.get_header_value("client_token");
    r.ip = req.remote_addr;

    TRespostaHttp resposta = TrataComando(r);
    res.status = resposta.status;
    // A redirect wins over a file, and a file over text.
    if (!resposta.location.empty()) {
        res.set_redirect(resposta.location, resposta.status);
        return;
    }
    if (!resposta.arquivo.empty()) {
        std::ifstream f(resposta.arquivo, std::ios::binary);
        if (f) {
            std::string conteudo((std::istreambuf_iterator<char>(f)), {});
            std::string nome = std::filesystem::path(resposta.arquivo).filename().string();
            // Sends the file name alone, so the server's folders do not show.
            res.set_header("Content-Disposition", "attachment; filename=\"" + nome + "\"");
            res.set_content(conteudo, "application/octet-stream");
            return;
        }
        resposta.texto = "Erro:Arquivo não encontrado.";
    }
    if (resposta.texto.empty()) resposta.texto = kNaoImplementado;
    // Leading blanks are ignored for this test only; the text is sent with them.
    const bool xml = aparado(resposta.texto).rfind("<?xml", 0) == 0;
    res.set_content(resposta.texto, xml ? "application/xml; charset=UTF-8" : "text/html; charset=UTF-8");
}

void TServidorHttp::IniciaServidor() {
    // A second call while listening does nothing, and neither does one after FinalizaServidor,
    // which drops httpServer; a new object is needed to listen again.
    if (!httpServer || escuta_.joinable()) return;
    if (!httpServer->bind_to_port("0.0.0.0", PortServer))
        throw std::runtime_error("Não foi possível abrir a porta HTTP " + std::to_string(PortServer) +
                                 ": ela já está em uso ou não é permitida.");
    // Lets the wait below end if the listen loop returns before is_running() is ever seen as true.
    // Shared ownership keeps the flag alive for the thread after this method has returned.
    auto terminou = std::make_shared<std::atomic<bool>>(false);
    escuta_ = std::thread([this, terminou] {
        httpServer->listen_after_bind();
        *terminou = true;
    });
    // stop() before the loop runs would be lost; wait until it accepts.
    while (!httpServer->is_running() && !*terminou) std::this_thread::yield();
}

void TServidorHttp::FinalizaServidor() {
    // The order matters: stop() makes the loop return, join() waits for the thread that still uses
    // httpServer, and only then may it be freed.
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
        // Interfaces without an address have a null ifa_addr, which must be tested before the
        // family is read.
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

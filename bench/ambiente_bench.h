/*
 * Gives a benchmark two ways to run the send queue: inside its own process, through Ambiente and
 * its route table, or as a separate service process started by ServicoReal. Either way ClienteHttp
 * posts the request text built by the RequisicaoEnvio functions and returns the body of the
 * answer, from which Tag picks one element. Ms and Percentil then turn the timings into figures.
 * The route handlers keep a pointer to their Ambiente, so it has to outlive whatever serves them.
 */
#pragma once
// What the queue benchmarks share: an application folder with the data module
// on a fresh database, the service's routes, and a keep-alive HTTP client.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "service/core/dm_gerencia_filas.h"
#include "service/core/svc_dfe_util.h"
#include "service/http/servidor_http.h"
#include "service/http/valida_token_cliente.h"
#include "service/requests/gerenciador_requisicao.h"
#include "tests/support/banco_teste.h"
#include "tests/support/processo.h"

namespace bench {

using Relogio = std::chrono::steady_clock;

// Issuer CNPJ written into each request built below; it is separate from the CNPJ that Post sends
// in the client_cnpj header.
inline constexpr const char* kEmitente = "11222333000181";

// Member order matters here: the folder is created first and the connections are destroyed first,
// so no connection outlives the database and no database object outlives its folder.
class Ambiente {
  public:
    Ambiente() {
        // Set before the data module exists, so that whatever reads the variable from here on gets
        // the temporary folder.
        setenv("TOVRIN_HOME", pasta_.Caminho().c_str(), 1);
        service::ConfiguraTipoTovrin(service::TTipoTovrin::ttvOffline);
        service::CriarDataModule();
        banco_ = std::make_unique<testes::BancoTeste>("DFE.FDB");
        // The database definition has to be added before the connections are activated on the next
        // line.
        conexoes.AdicionarDefinicao(banco_->Definicao());
        conexoes.Ativar();
        // Copies the first default credential pair; callers pass cnpjSH and token to Post as the
        // client headers.
        const auto cred = service::CredenciaisPadrao().padrao.front();
        cnpjSH = cred.first;
        token = cred.second;
    }
    // Runs before the members are destroyed, so the data module is released while the connections
    // and the database still exist.
    ~Ambiente() { service::LiberarDataModule(); }

    // "/ENVIAR" as the service routes it, on this database.
    void RotaEnvio() {
        // The route table is shared by the process: assigning an empty one drops whatever an
        // earlier call or benchmark had registered.
        service::RotasHttp() = {};
        // Each request gets its own manager object, while all of them share this object's
        // connections, so the measure includes the contention for them.
        service::RotasHttp().exatas["/ENVIAR"] = [this](const service::RequisicaoHttp& r) {
            service::TGerenciadorRequisicao g(&conexoes);
            service::RespostaHttp resposta;
            resposta.texto = g.RequisicaoEnvio(r.cnpjSH, r.corpo);
            return resposta;
        };
        service::RotasHttp().exatas["/PING"] = [this](const service::RequisicaoHttp&) {
            service::TGerenciadorRequisicao g(&conexoes);
            service::RespostaHttp resposta;
            resposta.texto = g.RequisicaoPing();
            return resposta;
        };
    }
    Ambiente(const Ambiente&) = delete;
    Ambiente& operator=(const Ambiente&) = delete;

  private:
    testes::PastaTeste pasta_{"tovrin-bench"};
    std::unique_ptr<testes::BancoTeste> banco_;

  public:
    // A fresh database opened with the embedded engine.
    platform::db::GerenciadorConexoes conexoes;
    std::string cnpjSH, token;
};

// The real `tovrin` on a new database of the Firebird server
// (TOVRIN_FB_PORTA, TOVRIN_FB_PASTA, TOVRIN_FB_SENHA as the tests take them),
// request log on, without a display, with `ambienteExtra` besides; stopped and
// its folder removed at the end.
class ServicoReal {
  public:
    // Creates the database, writes the ini file and starts the service, in that order, and returns
    // only once the service has announced itself, so start-up time stays out of the measures.
    explicit ServicoReal(const std::map<std::string, std::string>& ambienteExtra = {}) {
        using namespace std::chrono_literals;
        const char* s = std::getenv("TOVRIN_FB_SENHA");
        senha = s && *s ? s : "masterkey";
        const char* p = std::getenv("TOVRIN_FB_PASTA");
        const char* fb = std::getenv("TOVRIN_FB_PORTA");
        portaBanco = fb ? fb : "3050";
        pasta = testes::PastaTemporaria(p && *p ? std::string(p) : std::string());
        // The Firebird server opens the database file itself and may run under another account, so
        // the folder is opened to every user.
        std::filesystem::permissions(pasta, std::filesystem::perms::all);
        const std::string bin = TOVRIN_BIN_DIR;
        {
            // The inner block ends this child process object before the service starts; a non-zero
            // exit code within the 60 s wait is reported with the tool's output.
            testes::ProcessoFilho cria(bin + "/tovrin-criabd",
                                       {pasta + "DFE.FDB", "--usuario", "SYSDBA", "--senha", senha},
                                       {});
            if (cria.AguardarFim(60s) != 0)
                throw std::runtime_error("tovrin-criabd: " + cria.Saida());
        }
        ::chmod((pasta + "DFE.FDB").c_str(), 0666);
        // The stream is a temporary, closed at the end of this statement, so the ini file is
        // complete before the service can read it.
        std::ofstream(pasta + "Tovrin.ini")
            << "[Banco]\nPorta=" << portaBanco << "\nSenha=" << senha << "\n[Update]\nPause=1\n";
        porta = testes::PortaLivre();
        std::map<std::string, std::string> ambiente = ambienteExtra;
        // insert keeps keys that are already there, so a value in ambienteExtra wins over these
        // defaults. An extra TOVRIN_PORTA_HTTP would therefore leave porta different from the port
        // handed to the service.
        ambiente.insert({{"TOVRIN_HOME", pasta},
                         {"TOVRIN_RUNTIME_DIR", pasta},
                         {"TOVRIN_PORTA_HTTP", std::to_string(porta)},
                         {"DISPLAY", ""},
                         {"WAYLAND_DISPLAY", ""}});
        processo = std::make_unique<testes::ProcessoFilho>(bin + "/tovrin",
                                                           std::vector<std::string>{}, ambiente);
        // Waits for this exact text in the output, so the string must stay in step with the
        // service's start-up message.
        if (!processo->AguardarSaida("Serviço iniciado no modo OFFLINE", 60000ms))
            throw std::runtime_error("tovrin não iniciou: " + processo->Saida());
    }
    ~ServicoReal() {
        using namespace std::chrono_literals;
        // Asks for an orderly stop and waits up to 60 s, so that the service can let go of its
        // files before the folder is deleted.
        processo->EnviarSinal(SIGTERM);
        processo->AguardarFim(60000ms);
        // With an error_code, remove_all reports a failed deletion here instead of throwing out of
        // the destructor.
        std::error_code ec;
        std::filesystem::remove_all(pasta, ec);
    }
    ServicoReal(const ServicoReal&) = delete;
    ServicoReal& operator=(const ServicoReal&) = delete;

    std::string senha, portaBanco, pasta;
    int porta = 0;
    std::unique_ptr<testes::ProcessoFilho> processo;
};

// One NF-e send request of one document whose NFe element is `nfe`.
inline std::string RequisicaoEnvioDe(const std::string& id, const std::string& nfe) {
    // Both arguments are inserted as they stand, without escaping, so nfe must be an element
    // without an XML declaration, which is legal only at the start of a document.
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><docautorizacao><cnpj>") +
           kEmitente +
           "</cnpj><tipo>NFE</tipo><ambiente>HOMOLOGACAO</ambiente><autorizador>SP</autorizador>"
           "<versao>400</versao><tipoemissao>NORMAL</tipoemissao><gerar_zip>NAO</gerar_zip>"
           "<documentos><doc_item><id_consulta>" +
           id + "</id_consulta><dadosdoc>" + nfe +
           "</dadosdoc></doc_item></documentos></docautorizacao>";
}

// With a stub NF-e of a number and a date.
inline std::string RequisicaoEnvio(const std::string& id) {
    return RequisicaoEnvioDe(id,
                             "<NFe><infNFe><ide><nNF>1</nNF><dhEmi>2024-05-10T10:00:00-03:00"
                             "</dhEmi></ide></infNFe></NFe>");
}

// With a whole real NF-e (the tree's golden sample, 5.3 KB), as a
// point-of-sale program sends it.
inline std::string RequisicaoEnvioNFeReal(const std::string& id) {
    // The static is filled on the first call and reused, so the file is read once and later calls
    // cost only the concatenation.
    static const std::string nfe = [] {
        std::ifstream f(std::string(TOVRIN_SOURCE_DIR) + "/tests/data/nfe/golden_nfe.xml",
                        std::ios::binary);
        std::string t{std::istreambuf_iterator<char>(f), {}};
        if (t.empty()) throw std::runtime_error("golden_nfe.xml não encontrado");
        // Cuts the declaration through its closing "?>", since the text is about to be nested
        // inside dadosdoc.
        if (t.rfind("<?xml", 0) == 0) t.erase(0, t.find("?>") + 2);
        return t;
    }();
    return RequisicaoEnvioDe(id, nfe);
}

// A plain HTTP/1.1 client as client libraries behave: keep-alive, default
// socket options (Nagle and delayed acknowledgements on).
class ClienteHttp {
  public:
    explicit ClienteHttp(uint16_t porta) : porta_(porta) {}
    ~ClienteHttp() { fechar(); }
    ClienteHttp(const ClienteHttp&) = delete;
    ClienteHttp& operator=(const ClienteHttp&) = delete;

    // The body of the answer; opens the connection when needed.
    std::string Post(const std::string& caminho, const std::string& corpo, const std::string& cnpj,
                     const std::string& token, bool fecharDepois = false) {
        // An open connection is reused as it is; if the server has closed it meanwhile, the
        // failure shows up as an exception from enviar or ler.
        if (fd_ < 0) conectar();
        const std::string req =
            "POST " + caminho +
            " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/xml\r\n" +
            "client_cnpj: " + cnpj + "\r\nclient_token: " + token + "\r\n" +
            (fecharDepois ? "Connection: close\r\n" : "") +
            "Content-Length: " + std::to_string(corpo.size()) + "\r\n\r\n";
        // Head and body in two writes, as most client libraries send them.
        enviar(req);
        enviar(corpo);
        std::string r = ler();
        if (fecharDepois) fechar();
        return r;
    }

  private:
    void conectar() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(porta_);
        if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            throw std::runtime_error("sem conexão");
        // Bytes left from an earlier connection must not be taken for the start of the next
        // answer.
        lido_.clear();
    }
    void fechar() {
        if (fd_ >= 0) close(fd_);
        // The -1 makes a second call harmless, as when the destructor runs after a Post with
        // fecharDepois, and tells Post to connect again.
        fd_ = -1;
    }
    void enviar(const std::string& t) {
        size_t feito = 0;
        while (feito < t.size()) {
            // send may take only part of the text, so the loop goes on from feito. MSG_NOSIGNAL
            // turns a closed peer into an error return instead of a SIGPIPE that would end the
            // benchmark.
            const ssize_t n = send(fd_, t.data() + feito, t.size() - feito, MSG_NOSIGNAL);
            if (n <= 0) throw std::runtime_error("falha ao enviar");
            feito += static_cast<size_t>(n);
        }
    }
    // Collects bytes in lido_ until the blank line and the announced body have both arrived,
    // however the network splits them.
    std::string ler() {
        while (true) {
            const size_t fim = lido_.find("\r\n\r\n");
            if (fim != std::string::npos) {
                const size_t cl = lido_.find("Content-Length: ");
                // Looks for the length only within the head, with this exact spelling; without it
                // the body counts as empty. The 16 is the length of "Content-Length: ".
                const size_t tamanho =
                    cl != std::string::npos && cl < fim ? std::stoul(lido_.substr(cl + 16)) : 0;
                if (lido_.size() >= fim + 4 + tamanho) {
                    std::string corpo = lido_.substr(fim + 4, tamanho);
                    // Removes just this answer, so bytes already received beyond it stay for the
                    // next call.
                    lido_.erase(0, fim + 4 + tamanho);
                    return corpo;
                }
            }
            char buf[8192];
            const ssize_t n = recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) throw std::runtime_error("conexão fechada sem resposta");
            lido_.append(buf, static_cast<size_t>(n));
        }
    }

    uint16_t porta_;
    int fd_ = -1;
    std::string lido_;
};

// Text of the first element of that name written without attributes, or empty if there is none.
// For "<cStat>100</cStat>" and "cStat", i is 0 + 5 + 2 = 7, the closing tag is at 10, and the
// three characters between are "100".
inline std::string Tag(const std::string& xml, const std::string& nome) {
    const size_t a = xml.find("<" + nome + ">");
    if (a == std::string::npos) return {};
    const size_t i = a + nome.size() + 2;
    return xml.substr(i, xml.find("</" + nome + ">", i) - i);
}

// Percentile of durations in milliseconds.
inline double Percentil(std::vector<double> v, double p) {
    // Sorts its own copy and takes the nearest rank without interpolating, with p from 0 to 1. For
    // 100 values and p = 0.99 the index is 0.99 * 99 + 0.5 = 98.51, cut to 98, the second largest.
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t i =
        std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
    return v[i];
}

// Keeps the fraction: 1500 microseconds give 1.5.
inline double Ms(Relogio::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace bench

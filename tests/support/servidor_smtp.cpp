/*
 * Runs a Python SMTP server as a child process and reads back the messages it leaves as numbered
 * files in a temporary folder. The constructor picks a port, turns the options into arguments and
 * waits until a connection succeeds. After that the folder is the channel: Mensagens parses the
 * .json files, Bruta reads the .eml of one number, and SepararPartes and Anexo sort and decode the
 * parts of a parsed message.
 */
#include "tests/support/servidor_smtp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace testes {

namespace {

// Debian's interpreter, which has python3-aiosmtpd.
constexpr const char* kPython = "/usr/bin/python3";

// From the source tree the support was built from (a cached build may see
// __FILE__ as relative).
std::string script() {
    return (std::filesystem::path(TOVRIN_SUPPORT_DIR) / "servidor_smtp.py").string();
}

bool aceitaConexao(int porta) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(porta));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

std::string ler(const std::string& caminho) {
    std::ifstream f(caminho, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace

ServidorSmtpTeste::ServidorSmtpTeste(const OpcoesSmtpTeste& o) {
    pasta_ = PastaTemporaria();
    porta_ = PortaLivre();
    std::vector<std::string> args{script(), "--porta", std::to_string(porta_), "--pasta", pasta_};
    // The password is passed only along with a user name; alone it has no effect.
    if (!o.usuario.empty()) {
        args.insert(args.end(), {"--usuario", o.usuario, "--senha", o.senha});
    }
    if (o.starttls) args.insert(args.end(), {"--starttls", o.certificado, o.chave});
    if (o.smtps) args.insert(args.end(), {"--smtps", o.certificado, o.chave});
    for (const auto& r : o.recusarRemetente) args.insert(args.end(), {"--recusar-remetente", r});
    processo_ =
        std::make_unique<ProcessoFilho>(kPython, args, std::map<std::string, std::string>{});
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!aceitaConexao(porta_)) {
        if (!processo_->Ativo() || std::chrono::steady_clock::now() > limite)
            throw std::runtime_error("O servidor SMTP de teste não iniciou: " + processo_->Saida());
        // Waits on the child's output, so a start-up failure ends the wait at once.
        processo_->AguardarSaida("PRONTO", std::chrono::milliseconds(100));
    }
}

// The child is stopped first, so it cannot write into the folder while it is being removed.
ServidorSmtpTeste::~ServidorSmtpTeste() {
    processo_.reset();
    std::error_code ec;
    std::filesystem::remove_all(pasta_, ec);
}

std::vector<nlohmann::json> ServidorSmtpTeste::Mensagens() const {
    std::vector<nlohmann::json> r;
    // Counts up from 1 and stops at the first missing file, so the numbering must have no gaps.
    for (int n = 1;; ++n) {
        const std::string caminho = pasta_ + std::to_string(n) + ".json";
        if (!std::filesystem::exists(caminho)) break;
        r.push_back(nlohmann::json::parse(ler(caminho)));
    }
    return r;
}

// Rereads the folder every 50 ms and returns at the first non-empty list, which may hold more than
// one message. A zero limit returns none without looking.
std::vector<nlohmann::json> ServidorSmtpTeste::AguardarMensagens(
    std::chrono::milliseconds limite) const {
    std::vector<nlohmann::json> r;
    for (auto fim = std::chrono::steady_clock::now() + limite;
         r.empty() && std::chrono::steady_clock::now() < fim;
         std::this_thread::sleep_for(std::chrono::milliseconds(50)))
        r = Mensagens();
    return r;
}

// The loop does not stop at a match, so a later attachment replaces an earlier one.
std::string PartesMensagemTeste::Anexo(const std::string& terminacao) const {
    std::string r;
    for (const auto& a : anexos)
        if (a["nome"].get<std::string>().ends_with(terminacao)) r = DeBase64(a["base64"]);
    return r;
}

std::string ServidorSmtpTeste::Bruta(int n) const {
    return ler(pasta_ + std::to_string(n) + ".eml");
}

PartesMensagemTeste SepararPartes(const nlohmann::json& mensagem) {
    PartesMensagemTeste r;
    for (const auto& p : mensagem["partes"]) {
        // Tested before the type, so an attached HTML or text file is not taken for the body.
        if (p["anexo"])
            r.anexos.push_back(p);
        else if (p["tipo"] == "text/html")
            r.html = p["texto"];
        else if (p["tipo"] == "text/plain")
            r.texto = p["texto"];
    }
    return r;
}

// Characters outside the alphabet are skipped, which covers line breaks and "=" padding. Each
// character adds 6 bits and a byte leaves once 8 are there: "TW" is 19 and 22, 12 bits, which give
// 0x4D ("M") and leave 4 bits over. Bits left at the end are dropped.
std::string DeBase64(const std::string& texto) {
    static const std::string alfabeto =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string r;
    unsigned acumulado = 0;
    int bits = 0;
    for (char c : texto) {
        const auto v = alfabeto.find(c);
        if (v == std::string::npos) continue;
        acumulado = (acumulado << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            r += static_cast<char>((acumulado >> bits) & 0xFF);
        }
    }
    return r;
}

}  // namespace testes

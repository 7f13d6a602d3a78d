/*
 * Supplies the PFX certificate and password for transmission from an encrypted package on disk.
 * RetornaDadosCertTransm checks that file, downloads a new one when it is missing or due, and
 * hands the key over while its date holds. LerArquivoCertIni does the reading: first line, Base64,
 * AES, JSON, then date and certificate. Failures travel up as exceptions to
 * RetornaDadosCertTransm, which swallows them. encriptar and decriptar share one format and derive
 * the key from the environment's passphrase on every call.
 */
#include "service/requests/pacote_certificado.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/util/caminhos.h"
#include "service/core/svc_dfe_util.h"

namespace service {

namespace {

using Bytes = std::string;

std::string base64(const Bytes& dados) {
    // EVP_EncodeBlock also writes a closing NUL, which its result does not count. For 64 bytes
    // this reserves 4 * 22 + 1 = 89 and the resize leaves 88.
    std::string saida(4 * ((dados.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(saida.data()),
                            reinterpret_cast<const unsigned char*>(dados.data()),
                            static_cast<int>(dados.size()));
    saida.resize(static_cast<size_t>(n));
    return saida;
}

// Line breaks and blanks inside the text are skipped; anything else that is
// not Base64 raises.
Bytes deBase64(const std::string& texto, const char* oQue) {
    std::unique_ptr<EVP_ENCODE_CTX, decltype(&EVP_ENCODE_CTX_free)> ctx(EVP_ENCODE_CTX_new(),
                                                                        EVP_ENCODE_CTX_free);
    std::string limpo;
    for (char c : texto)
        if (c != '\r' && c != '\n' && c != ' ' && c != '\t') limpo += c;
    Bytes saida(limpo.size() / 4 * 3 + 3, '\0');
    int n = 0, fim = 0;
    EVP_DecodeInit(ctx.get());
    // A result of 0 is a normal end of data, as after padding, so just negative values are errors.
    // EVP_DecodeFinal catches an incomplete last group of four.
    if (EVP_DecodeUpdate(ctx.get(), reinterpret_cast<unsigned char*>(saida.data()), &n,
                         reinterpret_cast<const unsigned char*>(limpo.data()),
                         static_cast<int>(limpo.size())) < 0 ||
        EVP_DecodeFinal(ctx.get(), reinterpret_cast<unsigned char*>(saida.data()) + n, &fim) < 0)
        throw ErroPacoteCertificado(std::string("Pacote de certificado inválido: ") + oQue +
                                    " não está em Base64.");
    saida.resize(static_cast<size_t>(n + fim));
    return saida;
}

Bytes chaveCifra() {
    const std::string senha = SenhaPacoteCertificado();
    if (senha.empty())
        throw ErroPacoteCertificado(
            "Senha do pacote de certificado não configurada (TOVRIN_SENHA_PACOTE_CERT).");
    Bytes chave(32, '\0');
    unsigned int n = 0;
    // SHA-256 yields the 32 bytes that AES-256 needs, whatever the passphrase's length.
    if (EVP_Digest(senha.data(), senha.size(), reinterpret_cast<unsigned char*>(chave.data()), &n,
                   EVP_sha256(), nullptr) != 1)
        throw ErroPacoteCertificado("Falha ao preparar a chave do pacote de certificado.");
    return chave;
}

using Contexto = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

std::string lerPrimeiraLinha(const std::string& caminho) {
    std::ifstream f(caminho, std::ios::binary);
    if (!f) throw ErroPacoteCertificado("Pacote de certificado não encontrado: " + caminho + ".");
    std::string linha;
    std::getline(f, linha);
    if (!linha.empty() && linha.back() == '\r') linha.pop_back();
    return linha;
}

std::string substituirTodos(std::string s, const std::string& de, const std::string& para) {
    // The search resumes after the inserted text, so a replacement containing `de` is not replaced
    // again. `de` must not be empty, or the loop would not end.
    for (size_t p = s.find(de); p != std::string::npos; p = s.find(de, p + para.size()))
        s.replace(p, de.size(), para);
    return s;
}

int numeroDaData(const std::string& t) {
    // std::stoi alone would read "0a" as 0 and accept a sign, so the digits are checked first.
    // Callers pass two or four characters, so `t` is not empty and cannot overflow.
    for (char c : t)
        if (c < '0' || c > '9')
            throw ErroPacoteCertificado("Pacote de certificado com data de validade inválida.");
    return std::stoi(t);
}

}  // namespace

std::string CaminhoPacoteCertificado() {
    return platform::CaminhoAplicacao("SIGN.tvr");
}

std::string SenhaPacoteCertificado() {
    const char* v = std::getenv("TOVRIN_SENHA_PACOTE_CERT");
    return v ? v : "";
}

std::string encriptar(const std::string& texto) {
    const Bytes chave = chaveCifra();
    Bytes iv(16, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(iv.data()), 16) != 1)
        throw ErroPacoteCertificado(
            "Falha ao gerar o vetor de inicialização do pacote de certificado.");
    Contexto ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    // Padding adds 1 to 16 bytes, so 32 spare ones are enough. A text of 47 bytes becomes 48, then
    // 64 with the IV, or 88 Base64 characters.
    Bytes saida(texto.size() + 32, '\0');
    int n = 0, fim = 0;
    auto* out = reinterpret_cast<unsigned char*>(saida.data());
    if (!ctx ||
        EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr,
                           reinterpret_cast<const unsigned char*>(chave.data()),
                           reinterpret_cast<const unsigned char*>(iv.data())) != 1 ||
        EVP_EncryptUpdate(ctx.get(), out, &n, reinterpret_cast<const unsigned char*>(texto.data()),
                          static_cast<int>(texto.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), out + n, &fim) != 1)
        throw ErroPacoteCertificado("Falha ao cifrar o pacote de certificado.");
    saida.resize(static_cast<size_t>(n + fim));
    return base64(iv + saida);
}

std::string decriptar(const std::string& texto) {
    const Bytes chave = chaveCifra();
    const Bytes dados = deBase64(texto, "o conteúdo");
    // The smallest package is the 16-byte IV plus one block, as padding fills a block even for an
    // empty text. CBC output comes in whole 16-byte blocks.
    if (dados.size() < 32 || dados.size() % 16 != 0)
        throw ErroPacoteCertificado(
            "Pacote de certificado inválido: tamanho do conteúdo cifrado incorreto.");
    Contexto ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    Bytes saida(dados.size(), '\0');
    int n = 0, fim = 0;
    auto* out = reinterpret_cast<unsigned char*>(saida.data());
    const auto* in = reinterpret_cast<const unsigned char*>(dados.data());
    if (!ctx ||
        EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr,
                           reinterpret_cast<const unsigned char*>(chave.data()), in) != 1 ||
        EVP_DecryptUpdate(ctx.get(), out, &n, in + 16, static_cast<int>(dados.size() - 16)) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), out + n, &fim) != 1)
        throw ErroPacoteCertificado("Pacote de certificado inválido: não foi possível decifrá-lo.");
    saida.resize(static_cast<size_t>(n + fim));
    return saida;
}

void LerArquivoCertIni(TDadosCert& cert) {
    // Members may stand on separate lines without commas; turning each CR LF into a comma makes
    // that text valid JSON.
    const std::string texto =
        substituirTodos(decriptar(lerPrimeiraLinha(CaminhoPacoteCertificado())), "\r\n", ",");
    std::string certB64, val, senha;
    try {
        const auto json = nlohmann::json::parse(texto);
        if (!json.is_object()) throw ErroPacoteCertificado("Pacote de certificado inválido.");
        certB64 = json.at("cert").get<std::string>();
        val = json.at("val").get<std::string>();
        senha = json.at("senha").get<std::string>();
    } catch (const nlohmann::json::exception&) {
        // The parser's message quotes the text, which holds the password.
        throw ErroPacoteCertificado(
            "Pacote de certificado inválido: o conteúdo não é o objeto esperado.");
    }
    if (val.size() < 10)
        throw ErroPacoteCertificado("Pacote de certificado com data de validade inválida.");
    // Fixed positions of yyyy-mm-dd are read and the rest is ignored: "2031-07-10T00:00" gives
    // 2031, 7 and 10.
    const int ano = numeroDaData(val.substr(0, 4));
    const int mes = numeroDaData(val.substr(5, 2));
    const int dia = numeroDaData(val.substr(8, 2));
    platform::TDateTime validade = 0;
    if (!platform::TryEncodeDate(ano, mes, dia, validade))
        throw ErroPacoteCertificado("Pacote de certificado com data de validade inválida.");
    // Decoding, the last step that can refuse the content, runs before the first assignment, so a
    // bad package leaves `cert` unchanged.
    cert.chavePrivada = deBase64(certB64, "o certificado");
    cert.dataValidade = validade;
    cert.senha = senha;
}

void RetornaDadosCertTransm(TDadosCert& cert) {
    RetornaDadosCertTransm(cert, ConfigApiProvedor());
}

bool PacoteTransmissao(std::string& pfx, std::string& senha) {
    TDadosCert pacote;
    RetornaDadosCertTransm(pacote);
    // Errors were swallowed, so an empty key is the sign of failure; `pfx` and `senha` then keep
    // their values.
    if (pacote.chavePrivada.empty()) return false;
    pfx = pacote.chavePrivada;
    senha = pacote.senha;
    return true;
}

void RetornaDadosCertTransm(TDadosCert& cert, const ConfiguracaoApiProvedor& config) {
    // Held over check, download and reading, so two threads calling this neither download twice
    // nor read a file the other is replacing.
    std::lock_guard trava(csBaixaCertEnvioA3);
    try {
        // Taken once, so a download that runs past midnight is still judged by the same day.
        const platform::TDateTime hoje = platform::DateOf(platform::Now());
        TDadosCert local;
        bool baixar = true;
        std::error_code ec;
        if (std::filesystem::exists(CaminhoPacoteCertificado(), ec)) {
            // A package that cannot be read ends here, without a download.
            LerArquivoCertIni(local);
            // The expiry day counts in both comparisons. A package ending today triggers a
            // download, and a fresh one also ending today is accepted below. If that download
            // raises, the old package is not used, because the exception skips the hand-over.
            baixar = hoje >= local.dataValidade;
        }
        if (baixar) {
            TClientHttp cliente(config);
            cliente.getArquivoCertificado();
            LerArquivoCertIni(local);
        }
        if (hoje <= local.dataValidade) {
            cert.chavePrivada = local.chavePrivada;
            cert.senha = local.senha;
        }
    } catch (...) {
        // The transmitter goes on without the provider's key.
    }
}

}  // namespace service

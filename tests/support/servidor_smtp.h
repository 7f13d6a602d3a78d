#pragma once
#include <chrono>
// An SMTP server on loopback for the e-mail tests: Debian's aiosmtpd run by
// servidor_smtp.py as a child process. Every message it accepts is kept as
// the message itself and as Python's own parsing of it (JSON), so a test
// checks what arrived with an independent MIME reader.
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/processo.h"

namespace testes {

struct OpcoesSmtpTeste {
    std::string usuario;  // AUTH required when set
    std::string senha;
    std::string certificado;  // PEM files of the server's certificate and key,
    std::string chave;        // for one of the two TLS forms below
    bool starttls = false;
    bool smtps = false;
    std::vector<std::string> recusarRemetente;  // MAIL FROM answered 550
};

class ServidorSmtpTeste {
  public:
    // Starts the server and returns once it accepts connections (or raises).
    explicit ServidorSmtpTeste(const OpcoesSmtpTeste& opcoes = {});
    ~ServidorSmtpTeste();
    ServidorSmtpTeste(const ServidorSmtpTeste&) = delete;
    ServidorSmtpTeste& operator=(const ServidorSmtpTeste&) = delete;

    int Porta() const { return porta_; }
    // The messages accepted so far, in order: envelope ("mail_from",
    // "rcpt_tos"), headers ("from", "to", "cc", "subject"), "content_type" and
    // "partes" (each "tipo", "nome", "anexo", "base64", "texto").
    std::vector<nlohmann::json> Mensagens() const;
    // The messages once at least one has arrived, or none after `limite`.
    std::vector<nlohmann::json> AguardarMensagens(std::chrono::milliseconds limite) const;
    // The message as received (the .eml text) of number n, from 1.
    std::string Bruta(int n) const;

  private:
    std::string pasta_;
    int porta_ = 0;
    std::unique_ptr<ProcessoFilho> processo_;
};

// Bytes of a Base64 text (the "base64" of a part).
std::string DeBase64(const std::string& texto);

// The parts of a received message: its HTML and plain-text bodies and its attachments.
struct PartesMensagemTeste {
    std::string html, texto;
    std::vector<nlohmann::json> anexos;
    // The bytes of the last attachment whose name ends with `terminacao` (empty when none does).
    std::string Anexo(const std::string& terminacao) const;
};
PartesMensagemTeste SepararPartes(const nlohmann::json& mensagem);

}  // namespace testes

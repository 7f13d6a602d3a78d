#pragma once
// The e-mail component: one message with HTML body and plain alternative,
// carbon copies and file attachments, sent over SMTP with libcurl. Implicit
// TLS (SetSSL) or STARTTLS (SetTLS) as configured; the server's certificate
// is always verified (system store plus the extra CA bundle), TLS 1.2 or newer.
// Every address is checked before it reaches the SMTP dialogue or a header.
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform::mail {

// A failure to send. The two failures callers tell apart carry exactly the
// texts kMsgFalhaLogin and kMsgFalhaRemetente.
class ErroFdkMail : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* kMsgFalhaLogin = "SMTP Error: Unable to login.";
inline constexpr const char* kMsgFalhaRemetente = "SMTP Error: Unable to send MailFrom.";

// A plausible address: local part and domain of the characters mail systems
// accept, no blanks, line breaks or angle brackets. Surrounding blanks are
// not allowed; trim first.
bool EnderecoEmailValido(const std::string& endereco);

class TFdkMail {
  public:
    std::string Host;
    int Port = 0;  // 0: 465 with SetSSL, else 25
    std::string Username;
    std::string Password;
    std::string From;
    std::string FromName;
    bool SetSSL = false;  // TLS from the first byte (smtps)
    bool SetTLS = false;  // STARTTLS, required
    bool IsHTML = true;
    bool ReadingConfirmation = false;  // asks the recipient's client for a read receipt
    bool UseThread = false;            // kept for its place: sending is always synchronous
    // PEM file with CAs trusted besides the system's store; empty uses
    // platform::http::ArquivoCAPadrao().
    std::string ArquivoCA;
    std::chrono::milliseconds TempoConexao{15000};
    std::chrono::milliseconds TempoTotal{120000};

    std::string Subject;
    std::string Body;     // HTML when IsHTML
    std::string AltBody;  // plain text alternative

    // Each raises ErroFdkMail ("Endereço de e-mail inválido: ...") for an address
    // that EnderecoEmailValido refuses.
    void AddAddress(const std::string& endereco, const std::string& nome = "");
    void AddCC(const std::string& endereco, const std::string& nome = "");
    void AddBCC(const std::string& endereco);
    void AddReplyTo(const std::string& endereco, const std::string& nome = "");
    // The file as it is on disk, under `nome` (its own file name when empty).
    void AddAttachment(const std::string& caminho, const std::string& nome = "");

    // Recipients, copies, reply-to, subject and bodies.
    void Clear();
    void ClearAttachments();

    // Sends the message; returns after the server accepted it. Raises ErroFdkMail.
    void Send();

    struct Endereco {
        std::string endereco;
        std::string nome;
    };
    struct Anexo {
        std::string caminho;
        std::string nome;
    };
    const std::vector<Endereco>& Destinatarios() const { return para_; }
    const std::vector<Endereco>& Copias() const { return copias_; }
    const std::vector<Anexo>& Anexos() const { return anexos_; }

  private:
    std::vector<Endereco> para_;
    std::vector<Endereco> copias_;
    std::vector<std::string> copiasOcultas_;
    std::vector<Endereco> responderPara_;
    std::vector<Anexo> anexos_;
};

}  // namespace platform::mail

/*
 * Turns the fields and lists of a TFdkMail into one MIME message and sends it through libcurl in a
 * blocking call. Addresses are checked when they are added, and From when the message is sent, so
 * the envelope and the headers can use them as they stand. Send first validates the settings and
 * files, then configures the transfer, builds the envelope, the headers and the body tree, and
 * last translates libcurl's result into ErroFdkMail. The envelope and the headers are separate
 * lists, which is how a blind copy is delivered without being shown. Sending clears nothing, so
 * the same object can be sent again.
 */
#include "platform/mail/fdk_mail.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <cctype>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>

#include "platform/http/cliente.h"
#include "platform/http/tls_curl.h"
#include "platform/util/base64.h"

namespace platform::mail {

namespace {

// The first sends may come from several threads at once; call_once makes them wait for a single
// global initialisation.
void iniciarCurl() {
    static std::once_flag uma;
    std::call_once(uma, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The test against 0x80 comes first so that no locale can make isalnum accept a byte of a UTF-8
// sequence. '@', blanks, quotes and angle brackets are not in the set, and EnderecoEmailValido
// relies on that.
bool caractereLocal(unsigned char c) {
    if (c < 0x80 && std::isalnum(c)) return true;
    static const std::string extras = "!#$%&'*+-/=?^_`{|}~.";
    return extras.find(static_cast<char>(c)) != std::string::npos;
}

// The host is pasted into the URL before the port, so a ':', '/' or '@' in it would change what
// the URL means. Refusing ':' also excludes IPv6 literals. 253 is the longest host name DNS allows
// in text form.
bool hostValido(const std::string& h) {
    if (h.empty() || h.size() > 253) return false;
    for (unsigned char c : h)
        if (!std::isalnum(c) && c != '.' && c != '-') return false;
    return true;
}

// Header text must stay on its line.
std::string umaLinha(const std::string& s) {
    // Each break character becomes one space, so "a\r\nb" keeps its length and ends up with two
    // spaces.
    std::string r;
    for (char c : s) r += (c == '\r' || c == '\n') ? ' ' : c;
    return r;
}

// Accepts only codes 32 to 126; a tab also counts as not plain and sends the text to the encoded
// form.
bool somenteAscii(const std::string& s) {
    for (unsigned char c : s)
        if (c < 32 || c > 126) return false;
    return true;
}

// RFC 2047 encoded word for text that is not plain ASCII.
std::string textoCabecalho(const std::string& s) {
    // Breaks are replaced before the ASCII test, so that a line break alone does not force the
    // encoding. "João" holds two bytes above 126 and becomes "=?UTF-8?B?Sm/Do28=?=".
    const std::string t = umaLinha(s);
    if (somenteAscii(t)) return t;
    return "=?UTF-8?B?" + platform::Base64(t) + "?=";
}

// Picks one of three forms: the bare address, a quoted name, or an encoded word. A quote or
// backslash in a plain name is escaped, so that it cannot end the quoted string early. The encoded
// word stays outside quotes because mail readers do not decode it inside them. The address itself
// is not escaped here; it must have passed exigirEndereco.
std::string enderecoCabecalho(const TFdkMail::Endereco& e) {
    if (e.nome.empty()) return "<" + e.endereco + ">";
    std::string nome = umaLinha(e.nome);
    if (somenteAscii(nome)) {
        std::string q;
        for (char c : nome) {
            if (c == '"' || c == '\\') q += '\\';
            q += c;
        }
        return "\"" + q + "\" <" + e.endereco + ">";
    }
    return textoCabecalho(nome) + " <" + e.endereco + ">";
}

// A comma inside a plain name does not split the list, since enderecoCabecalho puts such names in
// quotes. An empty list gives an empty string, so Send skips the optional headers in that case.
std::string listaCabecalho(const std::vector<TFdkMail::Endereco>& lista) {
    std::string r;
    for (const auto& e : lista) {
        if (!r.empty()) r += ", ";
        r += enderecoCabecalho(e);
    }
    return r;
}

// The names come from fixed tables because strftime would write them in the process's locale,
// while the header needs English ones. tm_year counts from 1900, so 100 prints as 2000.
std::string dataRfc5322() {
    std::time_t agora = std::time(nullptr);
    std::tm tm{};
    localtime_r(&agora, &tm);
    static const char* dias[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* meses[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // "%z" gives a sign and four digits, such as "-0300": five characters and the terminator fit
    // in eight.
    char fuso[8];
    std::strftime(fuso, sizeof fuso, "%z", &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d %s", dias[tm.tm_wday],
                  tm.tm_mday, meses[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  fuso);
    return buf;
}

// Twelve random bytes become 24 hexadecimal digits, high half first (0xA3 gives "a3"), followed by
// the sender's domain. Send has already validated From, so the branch without '@' is not taken
// from there.
std::string idMensagem(const std::string& remetente) {
    unsigned char r[12];
    RAND_bytes(r, sizeof r);
    static const char* hex = "0123456789abcdef";
    std::string id;
    for (unsigned char b : r) {
        id += hex[b >> 4];
        id += hex[b & 15];
    }
    const auto arroba = remetente.rfind('@');
    return "<" + id + "@" +
           (arroba == std::string::npos ? "tovrin" : remetente.substr(arroba + 1)) + ">";
}

// Send passes the name the recipient sees, not the path on disk, so renaming an attachment can
// change its type. Case is ignored: "NOTA.XML" is application/xml. An unknown or absent extension
// falls back to a generic binary type.
std::string tipoAnexo(const std::string& nome) {
    std::string ext = std::filesystem::path(nome).extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".xml") return "application/xml";
    if (ext == ".pdf") return "application/pdf";
    if (ext == ".zip") return "application/zip";
    if (ext == ".png") return "image/png";
    if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
    if (ext == ".txt") return "text/plain";
    return "application/octet-stream";
}

// A file name as a MIME parameter: no quotes, backslashes or line breaks.
std::string nomeAnexo(const std::string& nome) {
    std::string r;
    for (char c : nome)
        if (c != '"' && c != '\\' && c != '\r' && c != '\n') r += c;
    return r;
}

// Owns a libcurl string list. The options that take it store only the pointer, so a Lista must
// live until the transfer has ended.
struct Lista {
    curl_slist* p = nullptr;
    ~Lista() { curl_slist_free_all(p); }
    void add(const std::string& s) {
        // The append copies the text, so temporaries may be passed. On failure it returns null and
        // leaves the old list untouched; p is replaced only after the test, so the destructor can
        // still free that list.
        curl_slist* n = curl_slist_append(p, s.c_str());
        if (!n) throw ErroFdkMail("Memória insuficiente para montar o e-mail.");
        p = n;
    }
};

// Freeing the top level also frees its parts and the multipart attached below it.
struct LiberaMime {
    void operator()(curl_mime* m) const { curl_mime_free(m); }
};

// Keeps the server's last reply (the lines it sends), never what we send.
int aoDepurar(CURL*, curl_infotype tipo, char* dados, size_t n, void* usuario) {
    // The data has a length but no terminator. Each line replaces the one before, so a reply of
    // several lines leaves just its last one, without the line end.
    if (tipo == CURLINFO_HEADER_IN) {
        auto* ultima = static_cast<std::string*>(usuario);
        std::string linha(dados, n);
        while (!linha.empty() && (linha.back() == '\r' || linha.back() == '\n')) linha.pop_back();
        *ultima = linha;
    }
    return 0;
}

// Common gate for the Add methods and for From. The refused text goes through umaLinha, so the
// error message stays on one line.
void exigirEndereco(const std::string& e) {
    if (!EnderecoEmailValido(e))
        throw ErroFdkMail("Endereço de e-mail inválido: \"" + umaLinha(e) + "\"");
}

}  // namespace

// Splits at the last '@'. An earlier one falls into the local part and is refused there:
// "nome@@empresa.com.br" gives the local part "nome@". The domain needs no dot, so "a@b" passes.
bool EnderecoEmailValido(const std::string& e) {
    if (e.empty() || e.size() > 254) return false;
    const auto arroba = e.rfind('@');
    if (arroba == std::string::npos || arroba == 0 || arroba + 1 >= e.size()) return false;
    const std::string local = e.substr(0, arroba);
    const std::string dominio = e.substr(arroba + 1);
    // Both parts are known to be non-empty at this point, which front() and back() require.
    if (local.size() > 64 || local.front() == '.' || local.back() == '.' ||
        local.find("..") != std::string::npos)
        return false;
    for (unsigned char c : local)
        if (!caractereLocal(c)) return false;
    if (dominio.front() == '.' || dominio.back() == '.' || dominio.front() == '-' ||
        dominio.find("..") != std::string::npos)
        return false;
    for (unsigned char c : dominio)
        if (!std::isalnum(c) && c != '.' && c != '-') return false;
    return true;
}

// The check comes before the insertion, so a refused address leaves the list as it was. Duplicates
// are kept, and each gets its own envelope entry.
void TFdkMail::AddAddress(const std::string& endereco, const std::string& nome) {
    exigirEndereco(endereco);
    para_.push_back({endereco, nome});
}

void TFdkMail::AddCC(const std::string& endereco, const std::string& nome) {
    exigirEndereco(endereco);
    copias_.push_back({endereco, nome});
}

// Takes no display name because these addresses go only into the envelope.
void TFdkMail::AddBCC(const std::string& endereco) {
    exigirEndereco(endereco);
    copiasOcultas_.push_back(endereco);
}

void TFdkMail::AddReplyTo(const std::string& endereco, const std::string& nome) {
    exigirEndereco(endereco);
    responderPara_.push_back({endereco, nome});
}

// The file is not opened here. It must still exist when Send runs, which checks it and reads it
// during the transfer.
void TFdkMail::AddAttachment(const std::string& caminho, const std::string& nome) {
    anexos_.push_back(
        {caminho, nome.empty() ? std::filesystem::path(caminho).filename().string() : nome});
}

// Attachments, server settings, credentials and sender survive this call. A new message on the
// same object needs ClearAttachments as well, or it carries the old files.
void TFdkMail::Clear() {
    para_.clear();
    copias_.clear();
    copiasOcultas_.clear();
    responderPara_.clear();
    Subject.clear();
    Body.clear();
    AltBody.clear();
}

void TFdkMail::ClearAttachments() {
    anexos_.clear();
}

void TFdkMail::Send() {
    iniciarCurl();
    if (!hostValido(Host)) throw ErroFdkMail("Servidor SMTP inválido: \"" + umaLinha(Host) + "\"");
    if (Port < 0 || Port > 65535) throw ErroFdkMail("Porta SMTP inválida: " + std::to_string(Port));
    if (From.empty()) throw ErroFdkMail("Remetente do e-mail não informado.");
    exigirEndereco(From);
    if (para_.empty()) throw ErroFdkMail("Informe o destinatário do e-mail.");
    for (const auto& a : anexos_) {
        // The error_code overload turns a missing or unreachable path into false instead of a
        // filesystem exception, so callers see only ErroFdkMail. Directories are refused too.
        std::error_code ec;
        if (!std::filesystem::is_regular_file(a.caminho, ec))
            throw ErroFdkMail("Arquivo anexo não encontrado: " + a.caminho);
    }
    // An explicit port wins: 587 stays 587 in every mode. With 0, SetTLS alone still means 25,
    // because STARTTLS begins as a plain session.
    const int porta = Port ? Port : (SetSSL ? 465 : 25);
    const std::string servidor = Host + ":" + std::to_string(porta);
    const std::string url = std::string(SetSSL ? "smtps://" : "smtp://") + servidor;
    const std::string arquivoCA = ArquivoCA.empty() ? platform::http::ArquivoCAPadrao() : ArquivoCA;
    if (!arquivoCA.empty() && ::access(arquivoCA.c_str(), R_OK) != 0)
        throw ErroFdkMail("Arquivo de autoridades certificadoras não encontrado: " + arquivoCA +
                          ".");

    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) throw ErroFdkMail("Não foi possível iniciar o cliente SMTP.");
    CURL* c = curl.get();
    char erro[CURL_ERROR_SIZE] = {0};
    std::string ultimaResposta;

    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, erro);
    // Keeps libcurl from using signals for its timeouts, which would disturb a process with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(TempoConexao.count()));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(TempoTotal.count()));
    http::ConfigTls tls;
    tls.arquivoCA = arquivoCA;
    http::ExigirTlsVerificado(c, tls);
    // Requires the upgrade: if the server does not offer STARTTLS the transfer fails with
    // CURLE_USE_SSL_FAILED instead of going on in the clear.
    if (SetTLS || SetSSL) curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    // An empty user name means no authentication; Password is then ignored.
    if (!Username.empty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, Username.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, Password.c_str());
    }
    // libcurl calls this function only with VERBOSE on, and having it set keeps the trace off
    // stderr.
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, aoDepurar);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, &ultimaResposta);
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);

    const std::string remetente = "<" + From + ">";
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, remetente.c_str());
    // The envelope decides who receives the message: To, Cc and Bcc alike. The list is handed over
    // after the last add, because its head is null until the first.
    Lista rcpt;
    for (const auto& e : para_) rcpt.add("<" + e.endereco + ">");
    for (const auto& e : copias_) rcpt.add("<" + e.endereco + ">");
    for (const auto& e : copiasOcultas_) rcpt.add("<" + e + ">");
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.p);

    // Blind copies are left out here on purpose. Free text enters through textoCabecalho or
    // enderecoCabecalho, which keep it on one line.
    Lista cab;
    cab.add("Date: " + dataRfc5322());
    cab.add("From: " + enderecoCabecalho({From, FromName}));
    cab.add("To: " + listaCabecalho(para_));
    if (!copias_.empty()) cab.add("Cc: " + listaCabecalho(copias_));
    if (!responderPara_.empty()) cab.add("Reply-To: " + listaCabecalho(responderPara_));
    cab.add("Subject: " + textoCabecalho(Subject));
    cab.add("Message-ID: " + idMensagem(From));
    if (ReadingConfirmation)
        cab.add("Disposition-Notification-To: " + enderecoCabecalho({From, FromName}));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, cab.p);

    std::unique_ptr<curl_mime, LiberaMime> mime(curl_mime_init(c));
    if (IsHTML) {
        // The plain text goes first because the parts of multipart/alternative run from the
        // simplest to the preferred one; reversed, many readers would show the plain text instead
        // of the HTML.
        curl_mime* alternativa = curl_mime_init(c);
        curl_mimepart* texto = curl_mime_addpart(alternativa);
        curl_mime_data(texto, AltBody.data(), AltBody.size());
        curl_mime_type(texto, "text/plain; charset=UTF-8");
        curl_mime_encoder(texto, "quoted-printable");
        curl_mimepart* html = curl_mime_addpart(alternativa);
        curl_mime_data(html, Body.data(), Body.size());
        curl_mime_type(html, "text/html; charset=UTF-8");
        curl_mime_encoder(html, "quoted-printable");
        curl_mimepart* parte = curl_mime_addpart(mime.get());
        curl_mime_subparts(parte, alternativa);  // the part owns it from here
        curl_mime_type(parte, "multipart/alternative");
    } else {
        // Without HTML, Body is the whole text and AltBody is not sent.
        curl_mimepart* texto = curl_mime_addpart(mime.get());
        curl_mime_data(texto, Body.data(), Body.size());
        curl_mime_type(texto, "text/plain; charset=UTF-8");
        curl_mime_encoder(texto, "quoted-printable");
    }
    for (const auto& a : anexos_) {
        curl_mimepart* parte = curl_mime_addpart(mime.get());
        if (curl_mime_filedata(parte, a.caminho.c_str()) != CURLE_OK)
            throw ErroFdkMail("Não foi possível ler o anexo: " + a.caminho);
        // Must follow curl_mime_filedata, which sets the part's name from the path and would
        // otherwise overwrite this one.
        curl_mime_filename(parte, nomeAnexo(a.nome).c_str());
        curl_mime_type(parte, tipoAnexo(a.nome).c_str());
        curl_mime_encoder(parte, "base64");
    }
    curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());

    const CURLcode rc = curl_easy_perform(c);
    if (rc == CURLE_OK) return;

    // The error buffer is more specific but may stay empty; the general text for the code then
    // takes its place.
    const std::string detalhe = erro[0] ? std::string(erro) : std::string(curl_easy_strerror(rc));
    const std::string resposta =
        ultimaResposta.empty() ? std::string() : " Resposta do servidor: " + ultimaResposta;
    switch (rc) {
        case CURLE_LOGIN_DENIED:
            throw ErroFdkMail(kMsgFalhaLogin);
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
            throw ErroFdkMail("Não foi possível conectar ao servidor SMTP " + servidor + " (" +
                              detalhe + ").");
        case CURLE_OPERATION_TIMEDOUT:
            throw ErroFdkMail("Tempo esgotado na comunicação com o servidor SMTP " + servidor +
                              ".");
        case CURLE_PEER_FAILED_VERIFICATION:
            throw ErroFdkMail("O certificado do servidor SMTP " + servidor + " não é confiável (" +
                              detalhe + ").");
        case CURLE_USE_SSL_FAILED:
            throw ErroFdkMail("O servidor SMTP " + servidor + " não oferece STARTTLS.");
        case CURLE_SSL_CONNECT_ERROR:
            throw ErroFdkMail("Falha na negociação TLS com o servidor SMTP " + servidor + " (" +
                              detalhe + ").");
        default:
            break;
    }
    // A refused sender has no case above, so it is recognised by how libcurl's message starts:
    // "MAIL failed: 550" matches. This depends on the library's wording.
    if (detalhe.rfind("MAIL failed", 0) == 0) throw ErroFdkMail(kMsgFalhaRemetente);
    throw ErroFdkMail("Falha no envio do e-mail pelo servidor SMTP " + servidor + " (" + detalhe +
                      ")." + resposta);
}

}  // namespace platform::mail

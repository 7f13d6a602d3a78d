/*
 * Checks at start-up whether the service offers a newer version for this mode, and if so downloads
 * its installer, verifies the signature and starts it. Executar shows the modal window, whose
 * timer triggers the check; without a QApplication the same check runs directly and messages go to
 * the log. VerificaAtualizacao compares versions and hands the address to BaixarAtualizacao, which
 * sets terminar_ once the installer has started. That flag is the result handed back to the
 * caller, so every other outcome leaves it false. The widget pointers are null when there is no
 * window, hence the checks before each use.
 */
#include "service/windows/janela_atualizacao.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/http/cliente.h"
#include "platform/util/caminhos.h"
#include "platform/util/log.h"
#include "service/core/svc_dfe_util.h"
#include "service/text/xml_texto.h"

// POSIX leaves this declaration to the program; IniciarInstalador passes it on so the installer
// inherits the environment.
extern char** environ;

namespace service {

namespace {

namespace fs = std::filesystem;

QString q(const std::string& s) {
    return QString::fromUtf8(s.c_str());
}

// The casts keep isspace defined for bytes above 127, such as those of accented UTF-8 text. Text
// made only of blanks gives "".
std::string aparar(const std::string& s) {
    size_t i = 0, f = s.size();
    while (i < f && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    while (f > i && std::isspace(static_cast<unsigned char>(s[f - 1]))) --f;
    return s.substr(i, f - i);
}

// "1.2.24.100" -> {1, 2, 24, 100}; false when it is not dotted numbers.
bool partesVersao(const std::string& texto, std::vector<unsigned long long>& partes) {
    const std::string t = aparar(texto);
    partes.clear();
    if (t.empty()) return false;
    size_t i = 0;
    while (true) {
        size_t j = t.find('.', i);
        if (j == std::string::npos) j = t.size();
        const std::string parte = t.substr(i, j - i);
        // Eighteen digits always fit in 64 bits, so the stoull below cannot throw for range.
        if (parte.empty() || parte.size() > 18) return false;
        for (char c : parte)
            if (c < '0' || c > '9') return false;
        partes.push_back(std::stoull(parte));
        if (j == t.size()) return true;
        i = j + 1;
    }
}

// A file that cannot be opened reads as "", which AssinaturaValida refuses both as key and as
// signature.
std::string lerArquivo(const std::string& caminho) {
    std::ifstream f(caminho, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// The error_code overload keeps a missing or locked file from throwing, so this can be called from
// the catch blocks.
void apagar(const std::string& caminho) {
    std::error_code ec;
    fs::remove(caminho, ec);
}

// The signature sits beside the installer: the same address with ".sig" (before any query).
std::string enderecoAssinatura(const std::string& url) {
    const size_t p = url.find('?');
    if (p == std::string::npos) return url + ".sig";
    return url.substr(0, p) + ".sig" + url.substr(p);
}

// Gives "" when the link cannot be read; VersaoMaisNova then answers false and no update is
// offered.
std::string versaoDoExecutavel() {
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? "" : FileVersion(exe.string());
}

// No title-bar buttons, and Esc does not close it either.
class DialogoFixo : public QDialog {
  public:
    using QDialog::QDialog;

  protected:
    void keyPressEvent(QKeyEvent* e) override {
        // QDialog turns Esc into reject(), which would end exec() while the check or download is
        // still running.
        if (e->key() == Qt::Key_Escape) return;
        QDialog::keyPressEvent(e);
    }
};

}  // namespace

// Compares part by part as numbers, the shorter version filled up with zeros: "1.10" against
// "1.9.5" becomes {1,10,0} against {1,9,5} and is newer, while "1.2" against "1.2.0" is equal and
// so not newer. If either text is not a version the answer is false.
bool VersaoMaisNova(const std::string& oferecida, const std::string& atual) {
    std::vector<unsigned long long> a, b;
    if (!partesVersao(oferecida, a) || !partesVersao(atual, b)) return false;
    const size_t n = std::max(a.size(), b.size());
    a.resize(n, 0);
    b.resize(n, 0);
    return a > b;
}

// Checks a detached signature over the SHA-256 digest of the file, with a public key in PEM form.
// A missing key, an unreadable file or any OpenSSL failure counts as not valid, so without a
// configured key no installer is accepted.
bool AssinaturaValida(const std::string& arquivo, const std::string& assinatura,
                      const std::string& chavePublicaPem) {
    if (chavePublicaPem.empty() || assinatura.empty()) return false;
    // The BIO reads straight from the string's memory without copying it, so chavePublicaPem must
    // outlive it.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(chavePublicaPem.data(), static_cast<int>(chavePublicaPem.size())),
        BIO_free);
    if (!bio) return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> chave(
        PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    if (!chave) return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, chave.get()) != 1)
        return false;
    std::ifstream f(arquivo, std::ios::binary);
    if (!f) return false;
    std::vector<char> bloco(1 << 16);
    // The last read usually comes up short and sets the fail state, yet its bytes still count, so
    // gcount is used before the loop tests the stream. A file of 70000 bytes is hashed as 65536
    // and then 4464.
    while (f) {
        f.read(bloco.data(), static_cast<std::streamsize>(bloco.size()));
        if (f.gcount() > 0 &&
            EVP_DigestVerifyUpdate(ctx.get(), bloco.data(), static_cast<size_t>(f.gcount())) != 1)
            return false;
    }
    // The loop also ends on a read error; this tells that apart from a normal end of file.
    if (f.bad()) return false;
    // The call can also return a negative value on error, so only exactly 1 is a match.
    return EVP_DigestVerifyFinal(ctx.get(),
                                 reinterpret_cast<const unsigned char*>(assinatura.data()),
                                 assinatura.size()) == 1;
}

// Returns the child's process id without waiting for it, and throws when it cannot be started.
pid_t IniciarInstalador(const std::string& caminho, const std::vector<std::string>& argumentos) {
    std::vector<std::string> args{caminho};
    args.insert(args.end(), argumentos.begin(), argumentos.end());
    // These pointers lead into the strings of args, so args must not change until posix_spawn
    // returns. The list has to end in a null pointer.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own session, so it outlives this process and its signals.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, caminho.c_str(), nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    // posix_spawn returns the error number itself rather than setting errno.
    if (rc != 0)
        throw std::runtime_error("Não foi possível iniciar o instalador " + caminho + ": " +
                                 std::strerror(rc) + ".");
    return pid;
}

// The variable holds either the PEM text itself, known by its "-----BEGIN" start, or the path of a
// file with it. When it is unset or blank, chavePublica is left as constructed.
ConfiguracaoAtualizacao ConfigAtualizacao() {
    ConfiguracaoAtualizacao c;
    c.api = ConfigApiProvedor();
    const char* v = std::getenv("TOVRIN_CHAVE_ATUALIZACAO");
    const std::string chave = v ? aparar(v) : "";
    if (chave.rfind("-----BEGIN", 0) == 0)
        c.chavePublica = chave;
    else if (!chave.empty())
        c.chavePublica = lerArquivo(chave);
    return c;
}

// The raw pointers are children of janela and are deleted with it.
struct TtelaVerificaUpdates::Impl {
    std::unique_ptr<DialogoFixo> janela;
    QLabel* lbVerificaUpdate = nullptr;
    QProgressBar* indicador = nullptr;
    QProgressBar* ggProgress = nullptr;
    QTimer* tmrUpdate = nullptr;
    bool maximoDefinido = false;
};

TtelaVerificaUpdates::TtelaVerificaUpdates(QWidget* pai, ConfiguracaoAtualizacao config)
    : modo(getTipoTovrin()), d(std::make_unique<Impl>()), config_(std::move(config)) {
    // Widgets need a QApplication; with only a QCoreApplication, or none, the window is never
    // built.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        d->janela = std::make_unique<DialogoFixo>(
            pai, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
        d->janela->setWindowTitle("Tovrin");
        d->janela->setModal(true);
        auto* layout = new QVBoxLayout(d->janela.get());  // owned by the window
        d->lbVerificaUpdate = new QLabel(q("Verificando Atualizações"), d->janela.get());
        d->lbVerificaUpdate->setAlignment(Qt::AlignCenter);
        d->indicador = new QProgressBar(d->janela.get());
        d->indicador->setRange(0, 0);  // busy indicator
        d->indicador->setTextVisible(false);
        auto* rodape = new QHBoxLayout();
        d->ggProgress = new QProgressBar(d->janela.get());
        rodape->addWidget(d->ggProgress);
        layout->addWidget(d->lbVerificaUpdate);
        layout->addWidget(d->indicador);
        layout->addLayout(rodape);
        d->janela->resize(360, 120);
        d->tmrUpdate = new QTimer(d->janela.get());
        d->tmrUpdate->setInterval(1000);
        d->tmrUpdate->setSingleShot(false);
        QObject::connect(d->tmrUpdate, &QTimer::timeout, [this] { tmrUpdateTimer(); });
    }
    // Captures this, so the handler must not outlive the object.
    mostrarMensagem = [this](const std::string& texto) {
        if (d->janela)
            QMessageBox::warning(d->janela.get(), "Tovrin", q(texto));
        else
            platform::LogErro(texto);
    };
    FormCreate();
}

TtelaVerificaUpdates::~TtelaVerificaUpdates() = default;

QDialog* TtelaVerificaUpdates::Janela() const {
    return d->janela.get();
}
QLabel* TtelaVerificaUpdates::lbVerificaUpdate() const {
    return d->lbVerificaUpdate;
}
QProgressBar* TtelaVerificaUpdates::ggProgress() const {
    return d->ggProgress;
}
QTimer* TtelaVerificaUpdates::tmrUpdate() const {
    return d->tmrUpdate;
}

void TtelaVerificaUpdates::FormCreate() {
    vPathSistema = platform::PastaAplicacao();
    versaoAtual = versaoDoExecutavel();
    if (d->ggProgress) d->ggProgress->hide();
}

void TtelaVerificaUpdates::FormShow() {
    if (d->tmrUpdate) d->tmrUpdate->start();
}

// True means that an installer was started, not merely that a newer version exists.
bool TtelaVerificaUpdates::Executar() {
    if (!d->janela) {
        tmrUpdateTimer();
        return terminar_;
    }
    FormShow();
    d->janela->exec();
    return terminar_;
}

void TtelaVerificaUpdates::tmrUpdateTimer() {
    // The timer repeats, and both processEvents in ohttpWork and a message box run events during
    // the check; left running, it would start a second check inside the first.
    if (d->tmrUpdate) d->tmrUpdate->stop();
    VerificaAtualizacao();
    // Found or not, installed or not, the window's work is done here.
    if (d->janela) d->janela->done(terminar_ ? QDialog::Accepted : QDialog::Rejected);
}

// True says that a newer version was found, even if its download then failed; terminar_ tells
// whether the installer started.
bool TtelaVerificaUpdates::VerificaAtualizacao() {
    try {
        if (d->lbVerificaUpdate) d->lbVerificaUpdate->setText(q("Verificando Atualizações"));
        TClientHttp api(config_.api);
        platform::http::Requisicao req = api.httpClient("/update");
        req.cabecalhos = {{"Accept", AcceptApiProvedor}};
        req.tempoTotal = std::chrono::seconds(30);
        platform::http::Resposta resp = platform::http::Executar(req);
        if (!resp.Sucesso()) return false;
        std::string tag;
        if (modo == TTipoTovrin::ttvClientStaging)
            tag = "cloud_staging";
        else if (modo == TTipoTovrin::ttvClientProducao)
            tag = "cloud_producao";
        else if (modo == TTipoTovrin::ttvOffline)
            tag = "offline";
        if (tag.empty()) return false;
        // A missing element reads as "", which is no version, so the check ends at the next line.
        const std::string oferecida = aparar(LerTagXML(resp.corpo, tag, true));
        if (!VersaoMaisNova(oferecida, versaoAtual)) return false;
        if (d->ggProgress) d->ggProgress->show();
        if (d->lbVerificaUpdate) d->lbVerificaUpdate->setText(q("Nova Atualização Encontrada"));
        BaixarAtualizacao(aparar(LerTagXML(resp.corpo, tag + "_url", true)));
        return true;
    } catch (...) {
        // A failed request counts as no update and shows nothing; download failures are reported
        // within BaixarAtualizacao.
        return false;
    }
}

void TtelaVerificaUpdates::ohttpWorkBegin(std::int64_t total) {
    // The bar counts in int, so totals above INT32_MAX are capped.
    if (d->ggProgress)
        d->ggProgress->setMaximum(static_cast<int>(std::min<std::int64_t>(total, INT32_MAX)));
}

void TtelaVerificaUpdates::ohttpWork(std::int64_t recebido) {
    if (d->ggProgress) {
        // QProgressBar ignores values beyond its maximum, so the count is capped to keep the bar
        // full instead of stuck.
        d->ggProgress->setValue(
            static_cast<int>(std::min<std::int64_t>(recebido, d->ggProgress->maximum())));
        QCoreApplication::processEvents();
    }
}

// Downloads the installer and then its signature, and starts the installer only if the two match
// the configured key. On every failure handled here both files are removed.
void TtelaVerificaUpdates::BaixarAtualizacao(const std::string& URL) {
    const std::string pasta = platform::CaminhoAbaixoDe(vPathSistema, "Updates/");
    const std::string arquivo = pasta + "Update.exe";
    const std::string arquivoAssinatura = arquivo + ".sig";
    try {
        platform::CriarPastas(pasta);
        // Leftovers of an earlier run must not be taken for this download.
        apagar(arquivo);
        apagar(arquivoAssinatura);
        platform::http::Requisicao req;
        req.url = URL;
        req.somenteHttps = true;
        req.seguirRedirecionamentos = true;
        req.arquivoCA = config_.api.arquivoCA;
        req.agenteUsuario = UserAgentApiProvedor;
        req.cabecalhos = {{"Accept", AcceptApiProvedor}};
        req.tempoConexao = std::chrono::seconds(15);
        req.tempoTotal = std::chrono::minutes(30);
        d->maximoDefinido = false;
        req.progresso = [this](std::int64_t total, std::int64_t recebido) {
            // The total may be unknown in early calls; the first positive one sets the maximum,
            // once per download.
            if (total > 0 && !d->maximoDefinido) {
                d->maximoDefinido = true;
                ohttpWorkBegin(total);
            }
            ohttpWork(recebido);
            return true;
        };
        platform::http::Resposta resp = platform::http::BaixarArquivo(req, arquivo);
        if (!resp.Sucesso())
            throw std::runtime_error("o servidor respondeu HTTP " + std::to_string(resp.status));

        // The copy keeps the HTTPS, certificate and redirect settings; progress is cleared so the
        // finished bar does not move again.
        platform::http::Requisicao reqAssinatura = req;
        reqAssinatura.url = enderecoAssinatura(URL);
        reqAssinatura.progresso = nullptr;
        reqAssinatura.tempoTotal = std::chrono::seconds(60);
        const bool temAssinatura =
            platform::http::BaixarArquivo(reqAssinatura, arquivoAssinatura).Sucesso();
        const bool valida =
            temAssinatura &&
            AssinaturaValida(arquivo, lerArquivo(arquivoAssinatura), config_.chavePublica);
        apagar(arquivoAssinatura);
        if (!valida) {
            apagar(arquivo);
            platform::LogErro("Atualização descartada: a assinatura do instalador não confere.");
            return;
        }
        // Execute permission, for the owner alone, is given only after the signature has matched.
        if (::chmod(arquivo.c_str(), S_IRWXU) != 0)
            throw std::runtime_error("não foi possível preparar o instalador " + arquivo);
        pidInstalador_ = IniciarInstalador(arquivo, {"/VERYSILENT"});
        // Set last, so a failed start, which throws, leaves it false and the program carries on.
        terminar_ = true;
    } catch (const platform::http::FalhaHttp& e) {
        apagar(arquivo);
        apagar(arquivoAssinatura);
        // A download the server dropped is not worth a message box: start-up simply goes on.
        if (e.Tipo() == platform::http::TipoErroHttp::erConexaoEncerrada)
            platform::LogErro(std::string("Atualização interrompida: ") + e.what());
        else
            mostrarMensagem(std::string("Erro ao baixar a atualização: ") + e.what());
    } catch (const std::exception& e) {
        apagar(arquivo);
        apagar(arquivoAssinatura);
        mostrarMensagem(std::string("Erro ao baixar a atualização: ") + e.what());
    }
}

bool ExecutarJanelaAtualizacao() {
    TtelaVerificaUpdates tela;
    return tela.Executar();
}

}  // namespace service

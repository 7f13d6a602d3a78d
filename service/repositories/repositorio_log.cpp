/*
 * Writes a request and its answer to a pair of log files in a folder derived from emitter,
 * document type, date and action. A call builds and checks the path, creates the folders, hides
 * secrets in the text and then writes the request before the answer. One moment is used for folder
 * and file names throughout, so both files of a pair match. The background variant fixes that
 * moment on the caller's thread and leaves the rest to a queued job.
 */
#include "service/repositories/repositorio_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/util/caminhos.h"
#include "service/core/segundo_plano.h"
#include "service/core/svc_dfe_util.h"
#include "service/text/xml_texto.h"

namespace service {

namespace {

// Fixed width of ten: 42 becomes 0000000042 and 2147483647 stays as it is. Only a negative id can
// be longer, and then the last ten characters are kept.
std::string idLinha(int id) {
    std::string s = std::to_string(id);
    if (s.size() > 10) return s.substr(s.size() - 10);
    return std::string(10 - s.size(), '0') + s;
}

// Request logs hold customer data: owner and group only.
void gravar(const std::string& caminho, const std::string& texto) {
    // Secrets are hidden before the file is opened, so the raw text is not written even if a later
    // step fails.
    const std::string conteudo = OcultarSegredosXML(texto) + "\r\n";
    // O_TRUNC makes a second log of the same name replace the first. The mode applies only when
    // the file is created, and the umask can narrow it further.
    const int fd = ::open(caminho.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0640);
    if (fd < 0) throw std::runtime_error("Falha ao gravar o arquivo de log " + caminho);
    const char* p = conteudo.data();
    std::size_t resto = conteudo.size();
    // write may accept fewer bytes than asked, so the loop moves on by what was taken. An
    // interrupted call is repeated; a result of 0 counts as failure, since repeating it might
    // never end.
    while (resto > 0) {
        const ssize_t n = ::write(fd, p, resto);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            throw std::runtime_error("Falha ao gravar o arquivo de log " + caminho);
        }
        p += n;
        resto -= static_cast<std::size_t>(n);
    }
    ::close(fd);
}

}  // namespace

std::string PastaTipoLog(TTipoLog tipo) {
    switch (tipo) {
        case TTipoLog::tlTransmissao:
            return "Transmissões";
        case TTipoLog::tlRequisicao:
            return "Requisições";
        case TTipoLog::tlBackground:
            break;
    }
    return "BackGround";
}

std::string TRepositorioLog::RetornaDiretorioLog(TTipoDocumentoFiscal TipoDoc, tAcao Acao,
                                                 const std::string& CNPJ, TTipoLog TipoLog) const {
    return diretorioLog(TipoDoc, Acao, CNPJ, TipoLog, platform::Now());
}

std::string TRepositorioLog::diretorioLog(TTipoDocumentoFiscal TipoDoc, tAcao Acao,
                                          const std::string& CNPJ, TTipoLog TipoLog,
                                          platform::TDateTime quando) const {
    // The CNPJ becomes a folder name, so it is checked before it is joined to the path. Empty is
    // allowed and goes to the "Sem CNPJ" folder.
    if (!CNPJ.empty() && !platform::DocumentoValidoParaCaminho(CNPJ))
        throw platform::ErroCaminhoInvalido("CNPJ inválido para a pasta de logs: \"" + CNPJ + "\"");
    std::string acao;
    // An action without a word is reported with the same exception type as a bad CNPJ, so callers
    // have one type to catch for an impossible path.
    try {
        acao = AcaoDocFiscalparaString(Acao);
    } catch (const std::runtime_error& e) {
        throw platform::ErroCaminhoInvalido(e.what());
    }
    // Month and day are both formatted from `quando`; reading the clock twice could split them
    // across midnight.
    const std::string relativo =
        "Logs/" + (CNPJ.empty() ? std::string("Sem CNPJ") : CNPJ) + "/" +
        TipoDocFiscalparaString(TipoDoc) + "/" + platform::FormatDateTime("yyyymm", quando) + "/" +
        platform::FormatDateTime("dd", quando) + "/" + acao + "/" + PastaTipoLog(TipoLog);
    return platform::CaminhoAplicacao(relativo);
}

void TRepositorioLog::VerificaDiretorioLog(const std::string& path) const {
    // Folders made here are closed to other users as well.
    std::filesystem::path parcial;
    // Creates the path one level at a time. A level that exists is fine, and another error ends
    // the loop without a throw, because the check after it decides. That check is also what
    // catches a plain file in the way, for which mkdir reports EEXIST too.
    for (const auto& parte : std::filesystem::path(path)) {
        parcial /= parte;
        if (::mkdir(parcial.c_str(), 0750) != 0 && errno != EEXIST) break;
    }
    if (!std::filesystem::is_directory(path))
        throw std::runtime_error("Falha ao Criar Diretórios de Logs...");
}

void TRepositorioLog::registrarLogRequisicao(TTipoDocumentoFiscal TipoDoc, tAcao Acao,
                                             const std::string& ID_DOC_Cliente, int ID,
                                             const std::string& CNPJ, const std::string& req,
                                             const std::string& resp, platform::TDateTime quando) {
    try {
        if (quando == 0) quando = platform::Now();
        const std::string pasta = diretorioLog(TipoDoc, Acao, CNPJ, TTipoLog::tlRequisicao, quando);
        VerificaDiretorioLog(pasta);
        // The client id is free text, so it is encoded before it enters a file name; the row
        // number is padded by idLinha.
        const std::string base = platform::IdSeguroParaCaminho(ID_DOC_Cliente) + "_" + idLinha(ID);
        const std::string hora = platform::FormatDateTime("hhnnsszzz", quando);
        const std::string env = pasta + "/ENV_" + base + "_" + hora + ".xml";
        const std::string ret = pasta + "/RET_" + base + "_" + hora + ".xml";
        // A name is listed only once its file is written. If the answer fails, the request file
        // and its entry remain.
        gravar(env, req);
        ListaNomeArqEnvREQ.push_back(env);
        gravar(ret, resp);
        ListaNomeArqRetREQ.push_back(ret);
    } catch (const std::exception& e) {
        // The cause goes to the reporter here, since the exception thrown next carries only a
        // general message.
        sendLogException(e);
        throw ErroRegistroLogRequisicao();
    }
}

void RegistrarLogRequisicaoEmSegundoPlano(TTipoDocumentoFiscal TipoDoc, tAcao Acao,
                                          std::string ID_DOC_Cliente, int ID, std::string CNPJ,
                                          std::string req, std::string resp) {
    // What the writer uses is made before it, so that it is still there when
    // the writer drains its queue at the end of the process.
    static const bool pronto = (OcultarSegredosXML(""), platform::CaminhoAplicacao(""), true);
    (void)pronto;
    // Taken before queueing, so time spent waiting in the queue does not change the names.
    const platform::TDateTime quando = platform::Now();
    // The texts are moved into the job because it runs after this function has returned. It
    // creates its own TRepositorioLog, so its file name lists are shared with no one.
    ExecutarEmSegundoPlano([=, id = std::move(ID_DOC_Cliente), cnpj = std::move(CNPJ),
                            req = std::move(req), resp = std::move(resp)] {
        TRepositorioLog().registrarLogRequisicao(TipoDoc, Acao, id, ID, cnpj, req, resp, quando);
    });
}

}  // namespace service

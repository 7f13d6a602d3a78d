/*
 * Names the documents' files from key, type and status, packs them into one zip per month and has
 * Ghostscript embed the fonts of a PDF. EntradaZipMes derives archive and entry name from the path
 * alone; AdicionarArquivoaoZip then writes under a lock. The PDF rewrite swaps files by renaming
 * them, under a lock of its own. Zip and folder failures reach the caller as exceptions, while a
 * failed Ghostscript run puts the earlier PDF back.
 */
#include "service/core/arquivos_doc.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "platform/util/ambiente.h"
#include "platform/util/arquivo_zip.h"
#include "platform/util/log.h"
#include "service/core/dm_gerencia_filas.h"
#include "service/core/svc_dfe_util.h"
#include "service/text/texto_ascii.h"

extern char** environ;

namespace service {

namespace fs = std::filesystem;

namespace {
// Runs the program with its arguments (no shell), output discarded; the exit
// status, or -1 when it could not be started.
int executar(const std::vector<std::string>& argumentos) {
    std::vector<char*> argv;
    // The pointers refer to the strings in argumentos, which must outlive the spawn; posix_spawn
    // takes char* but does not write through it.
    for (const auto& a : argumentos) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t acoes;
    posix_spawn_file_actions_init(&acoes);
    posix_spawn_file_actions_addopen(&acoes, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&acoes, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&acoes, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // argv[0] is taken as a path, with no search of PATH, and a failure comes back as the return
    // value, not in errno.
    const int r = posix_spawn(&pid, argv[0], &acoes, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&acoes);
    if (r != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        // A signal can interrupt the wait while the child still runs, so only other errors end it.
        if (errno != EINTR) return -1;
    }
    // A child killed by a signal has no exit status and counts as -1, like one that never started.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Ghostscript reads "%" in an output name as a page-number template.
std::string nomeSaidaGs(const std::string& caminho) {
    return SubstituirTudo(caminho, "%", "%%");
}

std::string sufixoSituacao(TSituacaoSefaz situacao) {
    switch (situacao) {
        case TSituacaoSefaz::tssDenegadoEmit:
        case TSituacaoSefaz::tssDenegadoDest:
            return "Deneg";
        case TSituacaoSefaz::tssInutilizado:
            return "Inut";
        case TSituacaoSefaz::tssCorrigido:
            return "Corr";
        case TSituacaoSefaz::tssCancelado:
            return "Cancel";
        case TSituacaoSefaz::tssEncerrado:
            return "Encer";
        default:
            return {};
    }
}

}  // namespace

// Both settings are read from the environment once, at program start; a later change has to be
// made on the variables.
std::string CaminhoGhostscript = platform::ValorAmbiente("TOVRIN_GS", "/usr/bin/gs");
std::string PastaFontesPDF = platform::ValorAmbiente("TOVRIN_PASTA_FONTES", "/usr/share/fonts");

// The last two folders of the path decide the result: a/202501/Autorizados/x.xml gives the archive
// a/202501/202501.zip and the entry Autorizados/x.xml. Nothing is read from disk.
DestinoZipMes EntradaZipMes(const std::string& path) {
    const fs::path arquivo(SubstituirTudo(path, "\\", "/"));
    const fs::path pastaSituacao = arquivo.parent_path();
    const fs::path pastaMes = pastaSituacao.parent_path();
    return {(pastaMes / (PrimeirosCaracteres(pastaMes.filename().string(), 6) + ".zip")).string(),
            PrimeirosCaracteres(pastaSituacao.filename().string(), 22) + "/" +
                arquivo.filename().string(),
            arquivo.string()};
}

void AdicionarArquivoaoZip(const std::string& path, TTipoArquivo tipo) {
    // A kind other than taXML takes the PDF lock. It is held until the function leaves, also by
    // exception.
    std::lock_guard lk(tipo == TTipoArquivo::taXML ? csCriaZipXML : csCriaZipPDF);
    try {
        const DestinoZipMes e = EntradaZipMes(path);
        platform::ArquivoZip zip(e.zip);
        zip.Adicionar(e.nome, e.arquivo);
        // Closed inside the try, so that an exception raised here is logged and passed on too.
        zip.Fechar();
    } catch (const std::exception& e) {
        sendLogException(e);
        throw;
    }
}

void GerarPDFcomFonteAgregada(const std::string& path) {
    if (!ModoCloud() || DepuradorAnexado()) return;
    std::lock_guard lk(csGeraPDFcomFonte);
    const fs::path pdf(path);
    // The output takes the PDF's own name, so the input has to move away first: nota.pdf becomes
    // _nota.pdf in the same folder.
    const fs::path original = pdf.parent_path() / ("_" + pdf.filename().string());
    std::error_code ec;
    fs::rename(pdf, original, ec);
    if (ec) return;  // nothing there to rewrite
    const int saida = executar({CaminhoGhostscript, "-sFONTPATH=" + PastaFontesPDF,
                                "-dSubsetFonts=true", "-dEmbedAllFonts=true", "-o",
                                nomeSaidaGs(pdf.string()), "-sDEVICE=pdfwrite", original.string()});
    // Exit status 0 is not enough: the output must exist before the original is deleted.
    if (saida == 0 && fs::exists(pdf, ec)) {
        fs::remove(original, ec);
        return;
    }
    // Not started or failed: the PDF keeps what it had.
    fs::remove(pdf, ec);
    fs::rename(original, pdf, ec);
}

std::string GeraNomePadraoArquivo(const std::string& chave, const std::string& sequencia,
                                  TTipoDocumentoFiscal tipo, TSituacaoSefaz situacao,
                                  const std::string& extensao) {
    const std::string palavra = MinusculasAscii(TipoDocFiscalparaString(tipo));
    // sequencia counts only here: key K with sequence 2 gives K-2-nfeCorr.xml for an NF-e, while a
    // cancelled one gives K-nfeCancel.xml.
    if (situacao == TSituacaoSefaz::tssCorrigido)
        return chave + "-" + sequencia + "-" + palavra + "Corr." + extensao;
    return chave + "-" + palavra + sufixoSituacao(situacao) + "." + extensao;
}

std::string GeraNomeXmlPadrao(const std::string& chave, const std::string& sequencia,
                              TTipoDocumentoFiscal tipo, TSituacaoSefaz situacao) {
    return GeraNomePadraoArquivo(chave, sequencia, tipo, situacao, "xml");
}

std::string GeraNomePDFPadrao(const std::string& chave, const std::string& sequencia,
                              TTipoDocumentoFiscal tipo, TSituacaoSefaz situacao) {
    return GeraNomePadraoArquivo(chave, sequencia, tipo, situacao, "pdf");
}

ErroArquivoNaoGravado::ErroArquivoNaoGravado() : std::runtime_error(kMsgArquivoNaoGravado) {}

void FalhaGravacaoArquivo(const std::string& arquivo, const std::string& motivo) {
    platform::LogErro("Não foi possível gravar o arquivo " + arquivo + ": " + motivo);
    throw ErroArquivoNaoGravado();
}

void ConferirPastaGravavel(const std::string& pasta, const std::string& arquivo) {
    std::error_code ec;
    std::filesystem::create_directories(pasta, ec);
    if (ec) FalhaGravacaoArquivo(arquivo, ec.message());
    if (!std::filesystem::is_directory(pasta, ec))
        FalhaGravacaoArquivo(arquivo, pasta + " não é uma pasta");
    // Permission bits do not tell (root writes through them, a read-only
    // mount does not): a file made and removed does.
    std::string prova = (std::filesystem::path(pasta) / ".gravavel.XXXXXX").string();
    // mkstemp fills in the X's within prova itself, so unlink gets the real name; a unique name
    // also keeps concurrent checks apart.
    const int fd = ::mkstemp(prova.data());
    if (fd < 0) FalhaGravacaoArquivo(arquivo, std::strerror(errno));
    ::close(fd);
    ::unlink(prova.c_str());
}

}  // namespace service

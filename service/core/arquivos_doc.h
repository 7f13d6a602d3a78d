#pragma once
// Helpers for the stored documents of the families and repositories: the
// monthly zip archives, the PDF re-write with embedded fonts, the standard
// file names and the checks of the folders they are written to.
#include <stdexcept>
#include <string>
#include <vector>

#include "service/core/enumeracoes.h"

namespace service {

// Settings of the PDF re-write: the Ghostscript program (TOVRIN_GS, default
// /usr/bin/gs) and the folder of the fonts it embeds (TOVRIN_PASTA_FONTES,
// default /usr/share/fonts).
extern std::string CaminhoGhostscript;
extern std::string PastaFontesPDF;

// Adds the stored file at `path` (…/<month>/<outcome>/<file>) to the month's
// archive <month>/<first 6 characters of month>.zip as
// "<first 22 characters of outcome>/<file>", Deflate-compressed, unless an
// entry of that name is already there. A damaged archive is replaced by a new
// one. Each file kind is serialised by its own lock (csCriaZipXML, csCriaZipPDF).
void AdicionarArquivoaoZip(const std::string& path, TTipoArquivo tipo);

// Where AdicionarArquivoaoZip puts the file: the month's archive, the entry's
// name, and the file's path with "/" separators.
struct DestinoZipMes {
    std::string zip;
    std::string nome;
    std::string arquivo;
};
DestinoZipMes EntradaZipMes(const std::string& path);

// A stored file (XML, PDF) the archive folders did not take: what() is the
// client's plain answer, with no server path; the log names the file.
class ErroArquivoNaoGravado : public std::runtime_error {
  public:
    ErroArquivoNaoGravado();
};
inline constexpr const char* kMsgArquivoNaoGravado =
    "Não foi possível gravar o arquivo do documento no servidor: a pasta de arquivos não aceita "
    "gravação. O documento está guardado no banco de dados e o arquivo será gravado quando a "
    "pasta puder ser gravada; tente novamente depois.";
// Logs "Não foi possível gravar o arquivo <arquivo>: <motivo>" and raises
// ErroArquivoNaoGravado.
[[noreturn]] void FalhaGravacaoArquivo(const std::string& arquivo, const std::string& motivo);
// Makes `pasta` (and the folders above it) and checks that a file can be
// written in it, for `arquivo` (named in the log); FalhaGravacaoArquivo otherwise.
void ConferirPastaGravavel(const std::string& pasta, const std::string& arquivo);

// Inside an outcome folder: the PDFs rendered in another form than the
// document's own. They are no stored files, and stay out of the archives.
inline constexpr const char* kPastaPDFsAvulsos = "Avulsos";

// In the cloud modes (and not under a debugger) rewrites the PDF so that all
// its fonts are embedded; elsewhere does nothing. Should the interpreter fail
// or not start, the PDF is left as it was.
void GerarPDFcomFonteAgregada(const std::string& path);

// <key>-<type word><suffix>.<ext>, or <key>-<seq>-<type word>Corr.<ext> for a
// correction letter; the suffix follows the status ("Deneg", "Inut", "Corr",
// "Cancel", "Encer").
std::string GeraNomePadraoArquivo(const std::string& chave, const std::string& sequencia,
                                  TTipoDocumentoFiscal tipo, TSituacaoSefaz situacao,
                                  const std::string& extensao);
std::string GeraNomeXmlPadrao(const std::string& chave, const std::string& sequencia,
                              TTipoDocumentoFiscal tipo, TSituacaoSefaz situacao);
std::string GeraNomePDFPadrao(const std::string& chave, const std::string& sequencia,
                              TTipoDocumentoFiscal tipo, TSituacaoSefaz situacao);

}  // namespace service

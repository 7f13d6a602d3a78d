#pragma once
// The folder import: NF-e/NFC-e files with their protocol, their cancellation
// and correction-letter (CC-e) events, recorded in the service's database as
// finished documents, as if a client had sent them and the authority had
// answered; with the archive files and PDFs the service itself makes. The
// authorities are never contacted. The same walk feeds the zip packing of
// the archive folders.
//
// Each file is read and parsed once. A document goes into the database in
// its final state ("F") in one transaction, so a running service never sees
// it in a queue state and never transmits it; one already registered (known
// by its access key, and a CC-e by key and sequence) is not registered again.
// One bad file is reported with its name and the run goes on. Files are read
// on the import threads as their turn comes (documents, then cancellations,
// then CC-e), so the total is known at once; a copy of a document that fails
// leaves it to another copy in the tree, and a cancellation kept as the
// authority's answer alone goes under the month it was registered.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/conexao.h"
#include "platform/util/data_hora.h"
#include "service/core/enumeracoes.h"

namespace sondrel {

using service::tAcao;

// What the import took from one file when it read it.
struct ArquivoImportacao {
    std::filesystem::path caminho;
    // The file's bytes as they came (what the archive keeps), and the same
    // text in UTF-8 (what is parsed and stored in the row).
    std::string bruto;
    std::string texto;
    // taEnvio, taCancelamento, taCartaCorrecao, taInutilizacao or taDesconhecida.
    tAcao acao = tAcao::taDesconhecida;
    // Why the file is not imported; empty when it is.
    std::string motivo;

    // The document's or the event's values.
    std::string cnpj;
    std::string chave;
    service::TTipoDocumentoFiscal tipo = service::TTipoDocumentoFiscal::tdfDesconhecido;
    service::TAmbiente ambiente = service::TAmbiente::tamDesconhecido;
    service::TVersaoDocumentoFiscal versao = service::TVersaoDocumentoFiscal::tvdDesconhecido;
    service::TTipoEmissao tipoEmissao = service::TTipoEmissao::tteDesconhecido;
    std::string autorizador;
    int cStat = 0;  // of the protocol or of the event's answer
    std::string nProt;
    std::string xMotivo;
    platform::TDateTime dhRecbto = 0;  // receipt or registration of the event
    // Events only.
    int nSeqEvento = 0;
    std::string idEvento;
    std::string protocoloDocumento;  // the cancelled document's protocol
    std::string xJust;
    std::string xCorrecao;
    std::string chaveResposta;  // the key the authority's answer names
    // An event written into the same file after the document (a cancellation
    // appended to its nfeProc): imported after the document, in its own turn.
    std::shared_ptr<ArquivoImportacao> eventoAnexo;
};

// How a run ended, one outcome per file read: imported (something of it
// registered), already registered, or refused (not importable, or failed).
// A file holding a document and an event counts once: as failed when a part
// failed, else as imported when a part was registered. PDFs that could not
// be made, folders that could not be listed and events appended to an
// imported document that were refused are counted apart.
struct ResumoImportacao {
    int lidos = 0;
    int importados = 0;
    int jaRegistrados = 0;
    int ignorados = 0;
    int erros = 0;
    int pdfsComErro = 0;
    int pastasIlegiveis = 0;
    int anexosRecusados = 0;

    int recusados() const { return ignorados + erros; }
    // Nothing refused or left out.
    bool semProblemas() const {
        return recusados() == 0 && pdfsComErro == 0 && pastasIlegiveis == 0 && anexosRecusados == 0;
    }
};

// "N arquivos lidos: X importados, Y já registrados, Z recusados" and what
// was counted apart.
std::string TextoResumoImportacao(const ResumoImportacao& r);

// "N arquivos ou pastas ficaram fora dos zips": what a packing left out.
std::string TextoForaDosZips(int faltas);

class TdmSondrel {
  public:
    // Repositories on the data module's pool, or on `conexoes` when given.
    explicit TdmSondrel(platform::db::GerenciadorConexoes* conexoes = nullptr);
    ~TdmSondrel();
    TdmSondrel(const TdmSondrel&) = delete;
    TdmSondrel& operator=(const TdmSondrel&) = delete;

    int nTotal = 0;  // what the run will handle
    int nQtde = 0;   // handled so far
    // What the window shows; each may be absent. Called on the caller's thread.
    std::function<void(int)> vTotal;                // total, once counted
    std::function<void(int)> vprogress;             // gauge position
    std::function<void(int)> vlbQtde;               // done count
    std::function<void(const std::string&)> vMemo;  // one line per file
    std::function<void()> vProcessarMensagens;      // lets the window repaint
    std::function<void(const std::string&)> vErro;  // a file's error line, after vMemo

    // PDFs of the imported documents, rendered on this many threads (0: none).
    unsigned ThreadsPDF;
    // Documents registered side by side, each in its own transaction.
    unsigned ThreadsImportacao;

    void ZerarContadores();

    // The files below `Path` (recursively, links not followed, in path order)
    // whose trimmed name ends in ".xml" (`xml`) or ".pdf" (`pdf`), any case.
    // A folder that cannot be listed goes to `ilegiveis` with the reason.
    static std::vector<std::filesystem::path> ListarArquivos(
        const std::filesystem::path& Path, bool xml, bool pdf,
        std::vector<std::string>* ilegiveis = nullptr);
    // Adds to nTotal the files ListarArquivos finds.
    void GetQtdeRegistros(const std::filesystem::path& Path, bool ContarXML, bool ContarPDF);

    // The kind of a file by its text: the first "tpEvento" (110110 CC-e,
    // 110111 cancellation), an "infInut" element (voiding), else an NF-e when
    // the NF-e reader takes it.
    static tAcao DescobreAcaoXML(const std::string& texto);
    // Reads and classifies one file, with the values its import needs; a
    // file that will not be imported gets its reason.
    static ArquivoImportacao LerArquivo(const std::filesystem::path& caminho);

    // The import of a folder tree. Only one run at a time: a call during a run
    // raises "Importação em andamento". Errors of single files are reported
    // through vMemo and counted; the run goes on.
    ResumoImportacao Importar(const std::filesystem::path& pasta);
    bool EmExecucao() const { return emExecucao_; }

    // Packs every listed file of the folder into its month's archive
    // ("Adicionando Arquivo: " + name in the memo). Same single-run rule.
    // Returns how many files and folders were left out (each named in the memo).
    int Compactar(const std::filesystem::path& pasta, bool xml, bool pdf);

    // The packing of an installation folder: its "XMLs" tree when `xml`, its
    // "PDFs" tree when `pdf`. A missing tree fails with "Diretório de XMLs não
    // Encontrado" / "Diretório de PDFs não Encontrado", or is skipped when
    // `automatico`. Resets the counters and reports the total first.
    // Returns how many files and folders were left out.
    int GerarZips(const std::filesystem::path& instalacao, bool xml, bool pdf, bool automatico);

    // One file of each kind; true when it was registered, false when it was
    // already (its PDF is then made when its file is missing). Errors are raised.
    bool SondrelNotaAutorizada(const ArquivoImportacao& arquivo);
    bool SondrelNotaCancelada(const ArquivoImportacao& arquivo);
    bool SondrelNotaCartaCorrecao(const ArquivoImportacao& arquivo);

    void RegistraProgresso(const std::string& XMLImportado);

  private:
    struct Impl;
    std::unique_ptr<Impl> d;
    std::atomic<bool> emExecucao_{false};
    platform::db::GerenciadorConexoes* conexoes_ = nullptr;
    void AvancarProgresso();
    void memo(const std::string& linha);
};

}  // namespace sondrel

#pragma once
// The DOCUMENTO table: the queue and archive of every document the service
// receives. TRepositorioDocsFiscaisBD is its only writer; it also registers
// certificates, owns the stored XML files and the archive folders, and lends
// its connection to the other repositories.
//
// Every write runs under the critical section of its table, around that one
// statement; generators are read outside it; reads take no lock. Each
// statement is its own short transaction, so an instance kept for a long time
// (a queue loop's) still sees rows committed by others. An instance is used
// by one thread at a time.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/db/conexao.h"
#include "platform/util/data_hora.h"
#include "service/core/documento_fiscal.h"
#include "service/core/enumeracoes.h"
#include "service/core/prox_doc_processar.h"
#include "service/core/respostas.h"

namespace service {

// No row of that query id (or none holding a stored document): "ID \"x\" nao
// localizado no servidor.". A database failure is another exception.
class ErroDocumentoNaoLocalizado : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One row of DOCUMENTO as its columns hold it (dates 0 and numbers 0 when NULL).
struct TDadosBD {
    int ID_DOCUMENTO = 0;
    std::string ID_DOC_CLIENTE, ACAO, STATUS_PROCESSAMENTO, TIPO_DOCUMENTO, TIPO_EMISSAO, AMBIENTE,
        VERSAO_DOCUMENTO, AUTORIZADOR;
    platform::TDateTime DATA_INCLUSAO = 0, DATA_INI_PROCESSAMENTO = 0, DATA_FIM_PROCESSAMENTO = 0;
    std::string DADOS_DOCUMENTO, CNPJ_EMITENTE, RETORNO_PROCESSAMENTO, PROTOCOLO, STATUS_SEFAZ,
        CHAVE_ACESSO, IMPRESSORA, EMAIL_DESTINATARIOS, XML_ORIGINAL;
    double VALOR_TROCO = 0;
    int ID_SERVER = 0;
    std::string CNPJ_SH, HASH;
    int SESSAO_SAT = 0;
};

// The abstract document repository.
class TRepositorioDocsFiscais {
  public:
    virtual ~TRepositorioDocsFiscais() = default;

    virtual void registrarRequisicao(TDocumentoFiscalXML& docFiscal) = 0;
    virtual void registrarEnvioCertificadoCSC(TDocumentoFiscalXML& docFiscal, tAcao Acao) = 0;
    virtual void registrarDocProcessado(TDocumentoFiscalXML& docFiscal,
                                        const TRespostaTransmissao& Situacao) = 0;
    virtual void registrarDocSincroniza(TDocumentoFiscalXML& docFiscal,
                                        const std::string& CNPJTerminalLink) = 0;
    virtual void registrarDocEnviadosSincronizacao(int ID) = 0;
    virtual void registrarInformacaoConfirmadoSocket(int ID) = 0;
    virtual void marcaDocSincronizado(int ID) = 0;
    virtual void registrarInicioProcessamento(int ID) = 0;
    virtual void registrarInicioTransmissaoBase(int ID) = 0;
    virtual void CancelarInicioProcessamento(int ID) = 0;
    // The session number of the last sale or cancellation command a SAT row
    // sent to its device, kept before the command goes out so that a retry
    // asks the device about it first; 0 when none was sent.
    virtual void registrarSessaoSAT(int ID, int sessao) = 0;
    virtual int SessaoSAT(int ID) = 0;
    // The sessions stored on the issuer's latest SAT rows (newest first):
    // a new command never draws one of them.
    virtual std::vector<int> SessoesSATRecentes(const std::string& CNPJ, int quantas);
    // The row's request rewritten before its first send (e.g. a drawn numeric code).
    virtual void registrarDadosDocumento(int ID, const std::string& dados);
    virtual int GetIDPorIDCliente(const std::string& CNPJ_SH, const std::string& CNPJ,
                                  const std::string& IDDocCliente) = 0;
    virtual std::unique_ptr<TDocumentoFiscalXML> GetDocFiscalBD(int IDBanco) = 0;
    virtual int getDocAutorizado(const std::string& CNPJ_SH, const std::string& CNPJ,
                                 const std::string& IDDocCliente, bool bSomenteStatuscomImpressao,
                                 TSituacaoSefaz SituacaoSefazFiltro) = 0;
    virtual std::string RetornaDiretorioNotas(const TDocumentoFiscalXML& docfiscal, tAcao Acao) = 0;
    virtual std::string RetornaDiretorioPDF(const TDocumentoFiscalXML& docfiscal, tAcao Acao) = 0;
    // Reads that no route reaches, answered as a JSON array of one object per
    // row. This base has no database and raises.
    virtual std::string getSQLWEB(const std::string& SQL);
    virtual std::string getDados_Doc(const std::string& CNPJ_SH, int ID_Documento);
    // Whether a client id is still free for a new document. The operation is
    // declared for the repositories to come; no behaviour is defined for it,
    // nothing calls it, and this base raises.
    virtual bool VerificaIDClienteDisponivel(const TDocumentoFiscalXML& docfiscal);
    virtual std::unique_ptr<TRespostaGeraXML> GeraXMLAutorizado(TDocumentoFiscalXML& docfiscal) = 0;
    virtual std::unique_ptr<TRespostaGeraXML> GeraXMLEncerrado(TDocumentoFiscalXML& docfiscal) = 0;
    virtual std::unique_ptr<TRespostaGeraXML> GeraXMLDenegadoEmit(
        TDocumentoFiscalXML& docfiscal) = 0;
    virtual std::unique_ptr<TRespostaGeraXML> GeraXMLDenegadoDest(
        TDocumentoFiscalXML& docfiscal) = 0;
    virtual std::unique_ptr<TRespostaGeraXML> GeraXMLCancelado(TDocumentoFiscalXML& docfiscal) = 0;
    virtual std::unique_ptr<TRespostaGeraXML> GeraXMLInutilizado(
        TDocumentoFiscalXML& docfiscal) = 0;
    virtual std::unique_ptr<TRespostaGeraXML> GeraXMLCartaCorrecao(
        TDocumentoFiscalXML& docfiscal) = 0;

    // Writes one stored XML file: creates its folder, repairs ampersands, loads
    // the text as a document and saves it; with GerarZip also adds the file to
    // its month's archive. An existing file is left as it is.
    static void GeraArquivoXML(const std::string& XML, const std::string& path, bool GerarZip);
    // The same for a document already in memory: written as it serialises.
    static void GeraArquivoXML(const platform::xml::Documento& XML, const std::string& path,
                               bool GerarZip);
    // The same for bytes kept as they are (a document that came as a file).
    static void GeraArquivoOriginal(const std::string& bytes, const std::string& path,
                                    bool GerarZip);

  private:
    static void gravarNoLugar(const std::string& path, bool GerarZip,
                              const std::function<void(const std::string&)>& gravar);
};

class TRepositorioDocsFiscaisBD : public TRepositorioDocsFiscais {
  public:
    // When the main session is opened: at once (a failure raises from the
    // constructor), or by the first call that needs it, so that a request's
    // repository meets a drop of the database inside the request, which
    // answers it as any other failure of the database.
    enum class AberturaSessao { Imediata, NoPrimeiroUso };
    // Connections from the data module's pool ("Firebird_Pooled", and in
    // "SERVER" also "Firebird_Pooled_Historico").
    explicit TRepositorioDocsFiscaisBD(AberturaSessao abertura = AberturaSessao::Imediata);
    // The same definitions from another connection manager (tools and tests).
    explicit TRepositorioDocsFiscaisBD(platform::db::GerenciadorConexoes& conexoes,
                                       AberturaSessao abertura = AberturaSessao::Imediata);
    ~TRepositorioDocsFiscaisBD() override;
    TRepositorioDocsFiscaisBD(const TRepositorioDocsFiscaisBD&) = delete;
    TRepositorioDocsFiscaisBD& operator=(const TRepositorioDocsFiscaisBD&) = delete;

    // Gives the connections back to the pool; a later call opens another.
    void FinalizaConexao();
    // The main connection (FSqlConn), for the other repositories; opened
    // again when it was not open (a failure raises ErroBancoDados).
    platform::db::Conexao& Conexao();
    // Where this instance's connections come from (for the repositories it lends itself to).
    platform::db::GerenciadorConexoes& Gerenciador() { return *gerenciador_; }

    // Runs one write under `Critical`, writing the statement to the SQL log
    // first; a failure goes to the crash reporter and is raised again with the
    // database's message. Returns the rows affected.
    long long ExecuteSQLCritical(const std::string& sql, const platform::db::Parametros& parametros,
                                 std::recursive_mutex& Critical);
    // A row write (INSERT, UPDATE, DELETE) as ExecuteSQLCritical runs it:
    // its transaction begun (unless the caller has one open) and its
    // parameters bound before `Critical`, which holds only `executar` (the
    // statement, prepared once per session) and the commit.
    long long ExecutarVinculado(
        const std::string& sql, const platform::db::Parametros& parametros,
        std::recursive_mutex& Critical,
        const std::function<long long(platform::db::ComandoVinculado&)>& executar);
    // The same around any work on the connection that writes `sql`.
    long long EmCritico(const std::string& sql, std::recursive_mutex& Critical,
                        const std::function<long long()>& trabalho);
    // A write of what the worker holds (a decided outcome): a session lost
    // under it is replaced by a new one and the write made again, three
    // times at most; raises what the last attempt raised.
    long long ExecutarComNovaSessao(const std::string& sql,
                                    const platform::db::Parametros& parametros);
    // Runs `trabalho` on the main connection; a session lost under it (an
    // attachment shut down, a server restart) is replaced by a new one and
    // the work run again, three times at most; raises what the last attempt
    // raised. Inside a caller's transaction only the caller may start again.
    void ComNovaSessao(const std::function<void()>& trabalho);
    // Runs a query on the main database; in "SERVER" a result without a row,
    // without an ID_DOCUMENTO column or with a null first ID_DOCUMENTO is
    // looked for again on the history database.
    // With `preparada`, the text is prepared once per session (a query run
    // for every document).
    std::vector<platform::db::Linha> rodaQueryComHistorico(
        const std::string& sql, const platform::db::Parametros& parametros, bool preparada = false);

    int GetGenDocumento();
    int GetGenCertificado();
    int GetGenConfiguracao();

    // Registration: one row "A" per entry without an error, with its new id
    // in the entry's id_Controle. Never raises: a failure becomes the error of
    // the entry being registered and of every entry after it.
    // A session lost during an entry's registration is replaced and the entry
    // registered again (once: a row whose commit was written is found, not
    // doubled).
    void registrarRequisicao(TDocumentoFiscalXML& docFiscal) override;
    // The registration of a client's request: one request, one document. An
    // entry whose query id's newest row of the same action and type holds a
    // document or is still undecided (waiting, in processing, in delay) is
    // answered by that row, its id in id_Controle, and nothing new is stored:
    // a device carries out every command it gets. After a refusal (or an
    // outcome without a situation) the entry gets a new row as usual.
    void registrarRequisicaoUnica(TDocumentoFiscalXML& docFiscal);
    // The certificate and CSC of the record (taEnvioCertificado) or its CSC
    // only (taEnvioCSC). Never raises: the failure is entry 0's error.
    void registrarEnvioCertificadoCSC(TDocumentoFiscalXML& docFiscal, tAcao Acao) override;
    // Stores the outcome in the row of entry 0's id_Controle and closes it ("F").
    // Raises with the database's message.
    void registrarDocProcessado(TDocumentoFiscalXML& docFiscal,
                                const TRespostaTransmissao& Situacao) override;
    // Copies a peer's final result into the row of the record's id_server. Only
    // a row waiting for that peer ("C" or "E") of the link's emitter
    // (`CNPJTerminalLink`, the emitter of the terminal logged in on the link)
    // changes, and never back to "A". Never raises: a failure, or a row that
    // may not be changed, is entry 0's error.
    void registrarDocSincroniza(TDocumentoFiscalXML& docFiscal,
                                const std::string& CNPJTerminalLink) override;
    // Status moves of one row; they raise with the database's message.
    void registrarDocEnviadosSincronizacao(int ID) override;    // "C"
    void registrarInformacaoConfirmadoSocket(int ID) override;  // "E"
    void marcaDocSincronizado(int ID) override;                 // "S"
    void registrarInicioProcessamento(int ID) override;         // "I", start time now
    void registrarSessaoSAT(int ID, int sessao) override;
    int SessaoSAT(int ID) override;
    std::vector<int> SessoesSATRecentes(const std::string& CNPJ, int quantas) override;
    void registrarDadosDocumento(int ID, const std::string& dados) override;
    void registrarInicioTransmissaoBase(int ID) override;  // "C", start time now
    void CancelarInicioProcessamento(int ID) override;     // "F"

    // Marks a selected row for its loop ("C" for tpEnviaClient and
    // tpEnviaServer, "I" for the others, start time now) only while it still
    // qualifies for that loop's selection; false when it has moved on.
    bool marcarSeAindaNaFila(TTipoProcessamento tipo, int ID);

    // Queue selections, each every qualifying row in id order.
    TProximosDocProcessar getProximoDocProcessarComum();
    TProximosDocProcessar getProximoDocProcessarContingencia();
    TProximosDocProcessar getProximoDocProcessarInterrompido();
    TProximosDocProcessar getProximoDocResolverSefaz();
    TProximosDocProcessar getProximoDocEnviaClient();
    TProximosDocProcessar getProximoDocEnviaServer();

    // The newest row of a query id, whatever its outcome ("ID Não Informado.",
    // "ID \"x\" nao localizado no servidor."). In the cloud modes only rows of
    // that software house count.
    int GetIDPorIDCliente(const std::string& CNPJ_SH, const std::string& CNPJ,
                          const std::string& IDDocCliente) override;
    // The newest row of a query id that holds a stored document (of that
    // situation, unless tssDesconhecido); with bSomenteStatuscomImpressao a
    // voiding does not count.
    int getDocAutorizado(const std::string& CNPJ_SH, const std::string& CNPJ,
                         const std::string& IDDocCliente, bool bSomenteStatuscomImpressao,
                         TSituacaoSefaz SituacaoSefazFiltro) override;
    // The record of one row. Never raises: on failure entry 0 has id_Controle 0
    // and the message as its error.
    std::unique_ptr<TDocumentoFiscalXML> GetDocFiscalBD(int IDBanco) override;
    // The same record as far as a query of its situation answers it: a
    // sending's document is neither rewritten nor cut out of the request (a
    // large one would be copied several times over for each poll). A failure
    // of the database is raised (platform::db::ErroBancoDados): it tells nothing
    // about the row.
    std::unique_ptr<TDocumentoFiscalXML> GetSituacaoDocFiscalBD(int IDBanco);
    // Ids of the stored documents received from DataIni to the end of DataFim,
    // of one emitter ("00000000000000": every emitter).
    std::vector<long long> getIdDocsAutorizadosCNPJePeriodo(const std::string& CNPJ,
                                                            platform::TDateTime DataIni,
                                                            platform::TDateTime DataFim);

    // Folders of a document below "XMLs" and "PDFs" of the application folder
    // (ending with '/'); Acao taDesconhecida means the record's own action.
    std::string RetornaDiretorioNotas(const TDocumentoFiscalXML& docfiscal, tAcao Acao) override;
    std::string RetornaDiretorioPDF(const TDocumentoFiscalXML& docfiscal, tAcao Acao) override;
    // The document's PDF as stored for its own outcome (there or not).
    std::string RetornaCaminhoPDF(const TDocumentoFiscalXML& docfiscal);
    // The stored XML file of each outcome; TRGXSucesso with its path or TRGXErro.
    std::unique_ptr<TRespostaGeraXML> GeraXMLAutorizado(TDocumentoFiscalXML& docfiscal) override;
    std::unique_ptr<TRespostaGeraXML> GeraXMLEncerrado(TDocumentoFiscalXML& docfiscal) override;
    std::unique_ptr<TRespostaGeraXML> GeraXMLDenegadoEmit(TDocumentoFiscalXML& docfiscal) override;
    std::unique_ptr<TRespostaGeraXML> GeraXMLDenegadoDest(TDocumentoFiscalXML& docfiscal) override;
    std::unique_ptr<TRespostaGeraXML> GeraXMLCancelado(TDocumentoFiscalXML& docfiscal) override;
    std::unique_ptr<TRespostaGeraXML> GeraXMLInutilizado(TDocumentoFiscalXML& docfiscal) override;
    std::unique_ptr<TRespostaGeraXML> GeraXMLCartaCorrecao(TDocumentoFiscalXML& docfiscal) override;

    // One SELECT (or WITH ... SELECT) of the caller's, run in a read-only
    // transaction; its rows as a JSON array of objects, column name to value
    // as text (NULL as ""), every character outside printable ASCII escaped.
    // Anything else is refused before the database. Nothing in the service
    // calls it, and no outside text may reach it.
    std::string getSQLWEB(const std::string& SQL) override;
    // Per emitter, year and month of DATA_INCLUSAO, the authorised documents'
    // vNF totals: ANO, MES, TOTAL, QTDE, MEDIA (through getSQLWEB).
    std::string AuditaBase();
    // DADOS_DOCUMENTO and RETORNO_PROCESSAMENTO of one row of that software
    // house ("" CNPJ_SH: any), in the same form; "[]" when there is none.
    std::string getDados_Doc(const std::string& CNPJ_SH, int ID_Documento) override;
    // The row of that id, or for 0 the newest row of each client id, emitter
    // and software house, newest first, at most kTamanhoCache of them.
    static constexpr int kTamanhoCache = 50;
    std::vector<TDadosBD> getRegistrosCache(int ID);

    // The record hash of a row (32 hex digits, "" when the row is missing),
    // written into HASH when Atualiza. Nothing in the service calls it.
    std::string GeraMD5Reg(int Id_Documento, bool Atualiza);
    // Adds DOCUMENTO.CNPJ_SH and DOCUMENTO.HASH when missing. Start-up does not run it.
    void VerificaAtualizacaoBD();

  private:
    void abrir(AberturaSessao abertura);
    void registrar(TDocumentoFiscalXML& docFiscal, bool unica);
    std::optional<int> linhaQueResponde(const TDocumentoFiscalXML& docFiscal,
                                        const TDadosDocFiscail& item, bool unica, bool repeticao);
    bool CheckCampoExiste(const std::string& tabela, const std::string& campo);
    void CriarCampoTabela(const std::string& tabela, const std::string& campo,
                          const std::string& tipo);
    void moverStatus(int ID, const char* letra, bool renovaInicio);
    TProximosDocProcessar selecionar(const std::string& condicao, TTipoProcessamento tipo,
                                     bool log);
    std::unique_ptr<TDocumentoFiscalXML> docFiscalBD(int IDBanco, bool somenteSituacao);
    void preencherDeLinha(TDocumentoFiscalXML& doc, const platform::db::Linha& linha,
                          bool somenteSituacao = false);
    void buscarAutorizadoDoEvento(TDocumentoFiscalXML& doc);
    // The file of the document's folder and name: `proprio` (the document's
    // own bytes) when given, else `xml` written.
    std::unique_ptr<TRespostaGeraXML> geraXML(TDocumentoFiscalXML& docfiscal, tAcao acaoPasta,
                                              TSituacaoSefaz situacaoNome, const XmlDocumento& xml,
                                              const char* falha, const std::string& proprio = {});
    std::string diretorio(const TDocumentoFiscalXML& docfiscal, tAcao Acao, const char* raiz);

    void abrirConexao(std::optional<platform::db::Conexao>& destino, const char* definicao);

    platform::db::GerenciadorConexoes* gerenciador_;
    std::optional<platform::db::Conexao> FSqlConn;
    std::optional<platform::db::Conexao> FSqlConnHistorico;
    // Made in "SERVER": its queries also look in the history database.
    bool comHistorico_ = false;
};

}  // namespace service

// Connections, serialised writes, registration, outcome storage and the
// status moves of the DOCUMENTO repository.
#include "service/repositories/repositorio_docs_fiscais.h"

#include <openssl/evp.h>
#include <strings.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "platform/db/banco_dados.h"
#include "platform/util/log.h"
#include "platform/util/tentativas.h"
#include "service/core/dm_gerencia_filas.h"
#include "service/core/svc_dfe_util.h"
#include "service/decoding/decodificador_requisicao.h"
#include "service/repositories/repositorio_docs_fiscais_interno.h"
#include "service/text/texto_ascii.h"
#include "service/text/xml_texto.h"

namespace service {

using platform::db::Parametros;

namespace {
// A session lost (or shut down while it was made) is made again, twice at
// most: after 100 ms, then 200 ms, for one being opened; after 200 ms, then
// 400 ms, for one a write lost.
constexpr int kPassesSessao = 3;
constexpr auto kPausaAbrirSessao = platform::PausaTentativa::Crescente(100);
constexpr auto kPausaNovaSessao = platform::PausaTentativa::Crescente(200);
}  // namespace

namespace interno {

namespace {

// The cleaned text and its parse. The repair was made for escaped requests;
// on a text that was sound it may unescape a value into broken markup, and
// such a row could never be loaded again: then the original stays. Each
// text is parsed once; `erro` is the cleaned form's when neither parses.
struct TextoLimpo {
    // The text doc was parsed from; when neither form parses it remains the cleaned one.
    std::string texto;
    std::optional<platform::xml::Documento> doc;
    std::exception_ptr erro;
};

// Tries the cleaned text first and the original second. The caller tells the result by doc: filled
// means texto is well-formed, empty means erro holds the reason.
TextoLimpo limpar(const std::string& texto, bool trataAmpersand) {
    TextoLimpo r{TrataXML(texto, trataAmpersand), std::nullopt, nullptr};
    try {
        r.doc.emplace(platform::xml::Documento::Ler(r.texto));
        return r;
    } catch (...) {
        // Kept before the second attempt, whose own error is dropped.
        r.erro = std::current_exception();
    }
    // If cleaning changed nothing, the original is the text that has just failed, and a second
    // parse would fail alike.
    if (r.texto != texto) {
        try {
            r.doc.emplace(platform::xml::Documento::Ler(texto));
            // Replaced only after the parse succeeded, so a failure leaves the cleaned text in
            // place.
            r.texto = texto;
        } catch (...) {
        }
    }
    return r;
}

}  // namespace

// Returns text even when neither form parses, so it does not raise for broken markup as
// CarregarLimpo does.
std::string LimparXml(const std::string& texto, bool trataAmpersand) {
    return limpar(texto, trataAmpersand).texto;
}

// Takes the text by value so that a caller can move a large answer in, as registrarDocProcessado
// does, and a sound one is moved out again.
std::string XmlArmazenado(std::string texto, bool trataAmpersand) {
    // A well-formed text is stored as it came, without a copy.
    if (TestaEstruturaXML(texto)) return texto;
    return LimparXml(texto, trataAmpersand);
}

XmlDocumento CarregarLimpo(const std::string& texto, bool trataAmpersand) {
    TextoLimpo r = limpar(texto, trataAmpersand);
    // The error is set whenever doc is empty, because only a failed first parse leads there.
    if (!r.doc) std::rethrow_exception(r.erro);
    return std::make_shared<platform::xml::Documento>(std::move(*r.doc));
}

// Makes the same two attempts as limpar, but returns the text that Reescrever gives and raises the
// first error when both fail.
std::string LimparEscrito(const std::string& texto, bool trataAmpersand) {
    // A text that needs no cleaning is written from where it lies.
    const std::optional<std::string> limpo = TrataXMLSeMudar(texto, trataAmpersand);
    std::exception_ptr erro;
    try {
        return platform::xml::Documento::Reescrever(limpo ? *limpo : texto);
    } catch (...) {
        erro = std::current_exception();
    }
    // With limpo empty the original was already tried above, so there is no second form left.
    if (limpo && *limpo != texto) {
        try {
            return platform::xml::Documento::Reescrever(texto);
        } catch (...) {
        }
    }
    std::rethrow_exception(erro);
}

// Tries the stored text untouched first, so the cleaning cannot alter the values of a row that
// parses. Cleaning is the fallback for rows that do not.
XmlDocumento CarregarArmazenado(const std::string& texto, bool trataAmpersand) {
    try {
        return std::make_shared<platform::xml::Documento>(platform::xml::Documento::Ler(texto));
    } catch (...) {
        return CarregarLimpo(texto, trataAmpersand);
    }
}

// A null document or one without a root gives an empty string, which callers use as "nothing to
// store".
std::string TextoXml(const XmlDocumento& doc) {
    return doc && doc->Raiz() ? doc->Xml() : std::string();
}

// For callers that put a declaration of their own in front, as registrarDocSincroniza does;
// otherwise the text would hold two.
std::string TextoXmlSemDeclaracao(const XmlDocumento& doc) {
    platform::xml::OpcoesEscrita o;
    o.declaracao = false;
    return doc && doc->Raiz() ? doc->Xml(o) : std::string();
}

// Reduces an exception to two kinds. A database error keeps its lost-connection flag, which
// ComNovaSessao needs to decide on another try; anything else becomes a runtime_error with the
// same text.
[[noreturn]] void RelancarComMensagem(const std::exception& e) {
    if (const auto* bd = dynamic_cast<const platform::db::ErroBancoDados*>(&e))
        throw platform::db::ErroBancoDados(bd->what(), bd->ConexaoPerdida());
    throw std::runtime_error(e.what());
}

}  // namespace interno

using interno::LimparXml;
using interno::TextoXml;
using interno::TextoXmlSemDeclaracao;

// ---- connections -----------------------------------------------------------

TRepositorioDocsFiscaisBD::TRepositorioDocsFiscaisBD(AberturaSessao abertura)
    : gerenciador_(nullptr) {
    // Covers only finding the pool. Opening stays outside the try because abrirConexao builds the
    // same message itself, and the client would read it twice.
    try {
        gerenciador_ = &dmGerenciaFilas().Conexoes();
    } catch (const std::exception& e) {
        sendLogException(e);
        throw std::runtime_error(
            "Erro ao se Conectar a Base de Dados. Verifique se não existe outra aplicação "
            "conectada ao banco de dados Tovrin\r\n\r\n\"" +
            std::string(e.what()) + "\"");
    }
    abrir(abertura);
}

TRepositorioDocsFiscaisBD::TRepositorioDocsFiscaisBD(platform::db::GerenciadorConexoes& conexoes,
                                                     AberturaSessao abertura)
    : gerenciador_(&conexoes) {
    // Only the address of the pool is kept, so the pool must outlive this repository.
    abrir(abertura);
}

TRepositorioDocsFiscaisBD::~TRepositorioDocsFiscaisBD() {
    FinalizaConexao();
}

void TRepositorioDocsFiscaisBD::abrir(AberturaSessao abertura) {
    // The history database is opened when a query first needs it: most
    // repositories never look there.
    comHistorico_ = getTipoTovrin() == TTipoTovrin::ttvServer;
    // With any other opening mode nothing connects here: Conexao opens the session at its first
    // use, and connection errors appear there.
    if (abertura == AberturaSessao::Imediata) abrirConexao(FSqlConn, "Firebird_Pooled");
}

// Leaves destino holding a new session, or empty with an exception raised. It serves the main and
// the history database; definicao names the connection to take from the pool.
void TRepositorioDocsFiscaisBD::abrirConexao(std::optional<platform::db::Conexao>& destino,
                                             const char* definicao) {
    try {
        // A session shut down while it was made (attachments dropped) is made
        // again, a few times.
        platform::Tentar(kPassesSessao, kPausaAbrirSessao, [&](int tentativa) {
            try {
                destino.emplace(gerenciador_->Abrir(definicao));
                return true;
            } catch (const platform::db::ErroBancoDados& e) {
                // Only a lost session is worth another try. Attempts 1 and 2 log and go on; a loss
                // on attempt 3, or any other error on any attempt, goes to the outer catch.
                if (!e.ConexaoPerdida() || tentativa >= kPassesSessao) throw;
                platform::LogErro(
                    std::string("Sessão do banco de dados encerrada ao abrir; abrindo outra: ") +
                    e.what());
            }
            // False asks Tentar for the next attempt after its pause.
            return false;
        });
    } catch (const std::exception& e) {
        sendLogException(e);
        destino.reset();
        // Raised as a database error so that TextoFalhaParaCliente gives clients the fixed
        // sentence and not this text.
        throw platform::db::ErroBancoDados(
            "Erro ao se Conectar a Base de Dados. Verifique se não existe outra aplicação "
            "conectada ao banco de dados Tovrin\r\n\r\n\"" +
            std::string(e.what()) + "\"");
    }
}

// Not final: the next call of Conexao opens a session again.
void TRepositorioDocsFiscaisBD::FinalizaConexao() {
    FSqlConnHistorico.reset();
    FSqlConn.reset();
}

// Opens the session when there is none, so callers need no check. The reference is good only until
// the session is reset by FinalizaConexao or by ComNovaSessao after a loss; ask again rather than
// keep it.
platform::db::Conexao& TRepositorioDocsFiscaisBD::Conexao() {
    if (!FSqlConn) abrirConexao(FSqlConn, "Firebird_Pooled");
    return *FSqlConn;
}

namespace {

// INSERT, UPDATE or DELETE: a statement a session may keep prepared. Schema
// changes are not kept (a kept statement holds the table it names).
bool escreveLinhas(const std::string& sql) {
    // Leading blanks are skipped and case is ignored: "\n  update X" counts as a write, "ALTER
    // TABLE X" does not. A text that opens with a comment or WITH does not either and takes the
    // plain route.
    const auto i = sql.find_first_not_of(" \t\r\n");
    if (i == std::string::npos) return false;
    for (const char* inicio : {"INSERT", "UPDATE", "DELETE"})
        if (strncasecmp(sql.c_str() + i, inicio, std::strlen(inicio)) == 0) return true;
    return false;
}

}  // namespace

// Returns the number of rows changed for a row write, which callers compare with zero to notice a
// missing row. Such writes are bound before the lock is taken; other statements run wholly inside
// it.
long long TRepositorioDocsFiscaisBD::ExecuteSQLCritical(const std::string& sql,
                                                        const Parametros& parametros,
                                                        std::recursive_mutex& Critical) {
    if (!escreveLinhas(sql))
        return EmCritico(sql, Critical, [&] { return Conexao().Executar(sql, parametros); });
    return ExecutarVinculado(sql, parametros, Critical, [](platform::db::ComandoVinculado& c) {
        return c.ExecutarContando();
    });
}

// Splits a write in two. The transaction is begun and the parameters, long texts included, are
// bound without the lock; execution and commit then run under it, so that other writers wait for
// as little as possible.
long long TRepositorioDocsFiscaisBD::ExecutarVinculado(
    const std::string& sql, const Parametros& parametros, std::recursive_mutex& Critical,
    const std::function<long long(platform::db::ComandoVinculado&)>& executar) {
    // Declared before the command so that it is destroyed after it: the command goes while its
    // transaction still exists.
    std::optional<platform::db::Transacao> t;
    std::optional<platform::db::ComandoVinculado> comando;
    try {
        // Inside a caller's transaction t stays empty, and the commit below is left to the caller.
        if (!Conexao().EmTransacao()) t.emplace(Conexao());
        comando.emplace(Conexao().VincularRetornando(sql, parametros));
    } catch (const std::exception& e) {
        // This part runs before EmCritico, so it needs its own logging and conversion of the
        // error.
        sendLogException(e);
        interno::RelancarComMensagem(e);
    }
    return EmCritico(sql, Critical, [&] {
        const long long r = executar(*comando);
        // Committed while the lock is held and after the result was read; a commit that fails is
        // reported like a failed statement.
        if (t) t->Confirmar();
        return r;
    });
}

// Binding, execution and commit are all repeated after a lost session. A commit may have reached
// the server before the loss, so the statement must bear being run twice, as an UPDATE by ID does.
long long TRepositorioDocsFiscaisBD::ExecutarComNovaSessao(const std::string& sql,
                                                           const Parametros& parametros) {
    long long r = 0;
    ComNovaSessao([&] { r = ExecuteSQLCritical(sql, parametros, csExecutaSQL); });
    return r;
}

// Runs the work and, if the session is lost meanwhile, runs it again from its start on a new one.
// The work must therefore cope with up to three runs and fetch the session through Conexao each
// time.
void TRepositorioDocsFiscaisBD::ComNovaSessao(const std::function<void()>& trabalho) {
    // Inside a caller's transaction the work before this write went with the
    // session: only the caller may start again.
    const bool transacaoExterna = FSqlConn && FSqlConn->EmTransacao();
    platform::Tentar(kPassesSessao, kPausaNovaSessao, [&](int tentativa) {
        try {
            // True after a loss, since the session is reset below, and also on the first pass of a
            // repository that has not connected yet.
            if (!FSqlConn) {
                try {
                    abrirConexao(FSqlConn, "Firebird_Pooled");
                } catch (const std::exception& e) {
                    // No new session: the work failed for the database, like the last one.
                    throw platform::db::ErroBancoDados(e.what(), false);
                }
            }
            trabalho();
            return true;
        } catch (const platform::db::ErroBancoDados& e) {
            // Goes on only for a lost session, outside a caller's transaction, and while attempts
            // remain. Anything else leaves with its original type.
            if (!e.ConexaoPerdida() || transacaoExterna || tentativa >= kPassesSessao) throw;
            platform::LogErro(std::string("Sessão do banco de dados perdida; seguindo em outra: ") +
                              e.what());
        }
        // Both sessions are dropped, so the next attempt cannot meet a dead one; the history
        // session is opened again when a query needs it.
        FSqlConn.reset();
        FSqlConnHistorico.reset();
        return false;
    });
}

// The mutex is recursive, so work that itself writes under the same lock does not block its own
// thread. Callers sharing a mutex are executed one at a time.
long long TRepositorioDocsFiscaisBD::EmCritico(const std::string& sql,
                                               std::recursive_mutex& Critical,
                                               const std::function<long long()>& trabalho) {
    std::lock_guard lk(Critical);
    try {
        // Logged under the lock, so the log shows the statements of one mutex in the order they
        // ran.
        RegistraLogSQL(sql);
        return trabalho();
    } catch (const std::exception& e) {
        sendLogException(e);
        // Does not return, which is why no value follows the catch.
        interno::RelancarComMensagem(e);
    }
}

// Asks the main database first and the history only in server mode, when the main one gave no
// document. The two results are not merged.
std::vector<platform::db::Linha> TRepositorioDocsFiscaisBD::rodaQueryComHistorico(
    const std::string& sql, const Parametros& parametros, bool preparada) {
    RegistraLogSQL(sql);
    // Only the main session keeps the statement prepared; the history query below is sent plainly.
    auto linhas = preparada ? Conexao().ConsultarPreparada(sql, parametros)
                            : Conexao().Consultar(sql, parametros);
    if (getTipoTovrin() != TTipoTovrin::ttvServer || !comHistorico_) return linhas;
    // A row counts as found only with a non-null ID_DOCUMENTO: a MAX over no rows yields one row
    // holding null, and that must still lead to the history. A query that does not select this
    // column is therefore answered by the history in server mode.
    if (!linhas.empty() && linhas.front().TemColuna("ID_DOCUMENTO") &&
        !linhas.front().Nulo("ID_DOCUMENTO"))
        return linhas;
    if (!FSqlConnHistorico) abrirConexao(FSqlConnHistorico, "Firebird_Pooled_Historico");
    RegistraLogSQL(sql);
    // Returned as it is, even when empty.
    return FSqlConnHistorico->Consultar(sql, parametros);
}

// Firebird generators stand outside transactions, so a number drawn for a row that is later not
// stored leaves a gap.
int TRepositorioDocsFiscaisBD::GetGenDocumento() {
    return static_cast<int>(Conexao().ProximoValorGerador("GEN_DOCUMENTO"));
}

int TRepositorioDocsFiscaisBD::GetGenCertificado() {
    return static_cast<int>(Conexao().ProximoValorGerador("GEN_CERTIFICADO"));
}

int TRepositorioDocsFiscaisBD::GetGenConfiguracao() {
    return static_cast<int>(Conexao().ProximoValorGerador("GEN_PARAMETROS"));
}

// ---- registration ----------------------------------------------------------

namespace {

// One registration of a client id at a time: a repeat that arrives while the
// first is being registered finds its row. The id's stripe, not one lock for
// every intake, so that other documents are registered meanwhile.
std::mutex& travaDoId(const std::string& CNPJ_SH, const std::string& CNPJ, const std::string& id) {
    // Static, so shared by all repositories of the process; it does not order registrations made
    // by another process.
    static std::array<std::mutex, 64> travas;
    // The line breaks keep the parts apart: "1" with "23" and "12" with "3" make different keys.
    // Two different keys may still fall on the same one of the 64 locks, and then one merely waits
    // for the other.
    return travas[std::hash<std::string>{}(CNPJ_SH + '\n' + CNPJ + '\n' + id) % travas.size()];
}

// A row a repeat of its request is answered by: one not finished yet, or
// finished with a situation other than a refusal.
bool respondeARepeticao(const platform::db::Linha& l) {
    // Status "A" answers a repeat, and so does "F" with "AUTORIZADO". "F" with "REJEITADO", or
    // with no situation at all, does not, so the client can send the document again under the same
    // id.
    const std::string status = l.Texto("STATUS_PROCESSAMENTO");
    if (status != "F" && status != "S") return true;
    const std::string sefaz = l.Nulo("STATUS_SEFAZ") ? std::string() : l.Texto("STATUS_SEFAZ");
    return !sefaz.empty() && sefaz != "REJEITADO";
}

}  // namespace

void TRepositorioDocsFiscaisBD::registrarRequisicao(TDocumentoFiscalXML& docFiscal) {
    registrar(docFiscal, false);
}

// Looks for an earlier row from the first attempt on, where registrarRequisicao does so only after
// a lost session.
void TRepositorioDocsFiscaisBD::registrarRequisicaoUnica(TDocumentoFiscalXML& docFiscal) {
    registrar(docFiscal, true);
}

// Gives the ID of the row to answer with, or nothing when a new row must be inserted.
std::optional<int> TRepositorioDocsFiscaisBD::linhaQueResponde(const TDocumentoFiscalXML& docFiscal,
                                                               const TDadosDocFiscail& item,
                                                               bool unica, bool repeticao) {
    // A first attempt of a plain registration has nothing to look for; an
    // attempt after a lost session looks for the row of the lost one.
    if (!unica && !repeticao) return std::nullopt;
    std::string sql =
        "SELECT FIRST 1 ID_DOCUMENTO, STATUS_PROCESSAMENTO, STATUS_SEFAZ FROM DOCUMENTO WHERE "
        "CNPJ_EMITENTE = :CNPJ_EMITENTE AND ID_DOC_CLIENTE = :ID_DOC_CLIENTE AND ACAO = :ACAO AND "
        "TIPO_DOCUMENTO = :TIPO_DOCUMENTO";
    Parametros p;
    p.Texto("CNPJ_EMITENTE", docFiscal.cnpj)
        .Texto("ID_DOC_CLIENTE", item.id_Consulta)
        .Texto("ACAO", AcaoDocFiscalparaString(docFiscal.Acao))
        .Texto("TIPO_DOCUMENTO", TipoDocFiscalparaString(docFiscal.tipo));
    // The inclusion time marks the row of the lost attempt: it is set once per entry, before the
    // attempts begin. Without it an older document with the same client id would be taken for this
    // one.
    if (!unica) {
        sql += " AND DATA_INCLUSAO = :DATA_INCLUSAO";
        p.DataHora("DATA_INCLUSAO", docFiscal.dhInclusao);
    }
    if (ModoCloud()) {
        sql += " AND CNPJ_SH = :CNPJ_SH";
        p.Texto("CNPJ_SH", docFiscal.cnpj_SH);
    }
    // The newest row decides. With document 10 authorised and document 15 refused under one id, 15
    // is looked at and a new row follows.
    sql += " ORDER BY ID_DOCUMENTO DESC";
    const auto linhas = rodaQueryComHistorico(sql, p, true);
    if (linhas.empty() || linhas.front().Nulo("ID_DOCUMENTO")) return std::nullopt;
    // Not applied to the retry of a plain registration: the row it finds is its own, whatever its
    // status.
    if (unica && !respondeARepeticao(linhas.front())) return std::nullopt;
    return static_cast<int>(linhas.front().Inteiro("ID_DOCUMENTO"));
}

// The statement is built once and used for all entries, while the parameters are built anew for
// each. Entries are stored independently, so a failure does not undo those before it.
void TRepositorioDocsFiscaisBD::registrar(TDocumentoFiscalXML& docFiscal, bool unica) {
    const bool cloud = ModoCloud();
    const bool conector = ModoConector();
    // The new ID comes from the generator in the INSERT itself.
    std::string sql =
        "INSERT INTO DOCUMENTO (ID_DOCUMENTO, ID_DOC_CLIENTE, ACAO, STATUS_PROCESSAMENTO, "
        "TIPO_DOCUMENTO, TIPO_EMISSAO, AMBIENTE, VERSAO_DOCUMENTO, AUTORIZADOR, DATA_INCLUSAO, "
        "DADOS_DOCUMENTO, CNPJ_EMITENTE, IMPRESSORA, EMAIL_DESTINATARIOS, VALOR_TROCO";
    if (conector) sql += ", ID_SERVER";
    if (cloud) sql += ", CNPJ_SH";
    sql +=
        ") VALUES (GEN_ID(GEN_DOCUMENTO, 1), :ID_DOC_CLIENTE, :ACAO, 'A', :TIPO_DOCUMENTO, "
        ":TIPO_EMISSAO, :AMBIENTE, :VERSAO_DOCUMENTO, :AUTORIZADOR, :DATA_INCLUSAO, "
        ":DADOS_DOCUMENTO, :CNPJ_EMITENTE, :IMPRESSORA, :EMAIL_DESTINATARIOS, :VALOR_TROCO";
    // Same conditions and same order as in the column list above; a change to one must be made in
    // both.
    if (conector) sql += ", :ID_SERVER";
    if (cloud) sql += ", :CNPJ_SH";
    sql += ") RETURNING ID_DOCUMENTO";

    // Declared outside the try so that the catch knows where it stopped. With five entries and a
    // failure at index 2, entries 0 and 1 keep their IDs while 2, 3 and 4 receive the error.
    std::size_t i = 0;
    try {
        std::string dados;
        if (const std::string req = TextoXml(docFiscal.xmlReq); !req.empty()) {
            dados = TrataXML(TrataXML(req, true), true);
            // The cleaned text is given up only if cleaning broke a request that was well-formed;
            // when both are broken the cleaned one is stored.
            if (!TestaEstruturaXML(dados) && TestaEstruturaXML(req)) dados = req;
        }
        for (; i < docFiscal.DadosDoc.size(); ++i) {
            TDadosDocFiscail& item = *docFiscal.DadosDoc[i];
            // An entry already refused gets no row and keeps its own error.
            if (!item.erro.empty()) continue;
            // Taken outside the retry, so each attempt carries the same time and linhaQueResponde
            // can find the lost one's row.
            docFiscal.dhInclusao = platform::Now();
            Parametros p;
            if (cloud) p.Texto("CNPJ_SH", docFiscal.cnpj_SH);
            p.Texto("ID_DOC_CLIENTE", item.id_Consulta)
                .Texto("TIPO_DOCUMENTO", TipoDocFiscalparaString(docFiscal.tipo))
                .Texto("AMBIENTE", AmbienteparaString(docFiscal.ambiente))
                .Texto("TIPO_EMISSAO", TipoEmissaoParaString(docFiscal.TipoEmissao))
                .Texto("VERSAO_DOCUMENTO", VersaoDocFiscalParaString(docFiscal.versao))
                .Texto("ACAO", AcaoDocFiscalparaString(docFiscal.Acao))
                .Texto("AUTORIZADOR", docFiscal.autorizador)
                .DataHora("DATA_INCLUSAO", docFiscal.dhInclusao)
                .BlobTexto("DADOS_DOCUMENTO", dados)
                .Texto("CNPJ_EMITENTE", docFiscal.cnpj)
                .Texto("IMPRESSORA", docFiscal.Impressora)
                .Texto("EMAIL_DESTINATARIOS", DestinatariosParaTexto(item.DestinatariosEmail))
                .Nulo("VALOR_TROCO");
            // At this point id_Controle still holds the server's number; the local ID replaces it
            // after the insert.
            if (conector) p.Inteiro("ID_SERVER", item.id_Controle);
            // Held until the entry is finished, retries included, so that the search and the
            // insert are one step for a repeat of the same id.
            std::lock_guard trava(travaDoId(docFiscal.cnpj_SH, docFiscal.cnpj, item.id_Consulta));
            bool repeticao = false;
            int id = 0;
            ComNovaSessao([&] {
                const std::optional<int> anterior =
                    linhaQueResponde(docFiscal, item, unica, repeticao);
                // Set before the insert: if the session is lost after the server committed, the
                // next attempt finds that row instead of inserting a second.
                repeticao = true;
                if (anterior) {
                    // The entry takes over the earlier row's ID, and neither an insert nor the
                    // flags below follow.
                    id = *anterior;
                    return;
                }
                // One transaction and one commit per document (or the caller's
                // transaction when it has one). The transaction is begun and the
                // document's text written before the critical section, which
                // holds only the INSERT and its commit.
                ExecutarVinculado(sql, p, csExecutaSQL, [&](platform::db::ComandoVinculado& c) {
                    // The INSERT returns one row with the new ID. The number returned next is not
                    // used by this caller.
                    id = static_cast<int>(c.Executar().Inteiro("ID_DOCUMENTO"));
                    return 1LL;
                });
                vExisteNotaComum = true;
                vExisteNotaEnviaClient = true;
            });
            item.id_Controle = id;
        }
    } catch (const std::exception& e) {
        // Every entry not registered answers with the error: a client must never
        // read "RECEBIDO" for a document that has no row. The database's own text
        // goes to the log, not to the client.
        platform::LogErro(std::string("Falha ao registrar requisição no banco de dados: ") +
                          e.what());
        const std::string erro = std::string("Erro ao Registrar Requisição. ") +
                                 "Falha no banco de dados; a requisição não foi registrada.";
        for (; i < docFiscal.DadosDoc.size(); ++i) {
            TDadosDocFiscail& item = *docFiscal.DadosDoc[i];
            // Errors set before the loop reached an entry are more specific and are kept.
            if (item.erro.empty()) item.erro = erro;
        }
    }
}

// ---- outcome ---------------------------------------------------------------

void TRepositorioDocsFiscaisBD::registrarDocProcessado(TDocumentoFiscalXML& docFiscal,
                                                       const TRespostaTransmissao& Situacao) {
    // An outcome belongs to one document, so only the first entry is read, and it must exist.
    const int id = docFiscal.DadosDoc.front()->id_Controle;
    registraDebugTxt(id, "INICIO REGISTRA DOC PROCESSADO");
    // A record that could not be rebuilt has no action word: the row keeps its own.
    const std::string sql =
        "UPDATE DOCUMENTO SET STATUS_PROCESSAMENTO = 'F', DATA_FIM_PROCESSAMENTO = "
        "CURRENT_TIMESTAMP, STATUS_SEFAZ = :STATUS_SEFAZ, CHAVE_ACESSO = :CHAVE_ACESSO, "
        "RETORNO_PROCESSAMENTO = :RETORNO, PROTOCOLO = :PROTOCOLO, XML_ORIGINAL = :XML_ORIGINAL, "
        "ACAO = COALESCE(CAST(:ACAO AS VARCHAR(20)), ACAO) WHERE ID_DOCUMENTO = :ID_DOCUMENTO";
    registraDebugTxt(id, "REGISTRA DOC PROCESSADO, SQL" + sql);

    std::string status;
    std::string protocolo;
    std::string chave;
    std::string xmlOriginal;
    // Only a starting value: several situations below set the action word themselves. An unknown
    // action stays empty and is bound as null further down.
    std::string acao = docFiscal.Acao == tAcao::taDesconhecida
                           ? std::string()
                           : AcaoDocFiscalparaString(docFiscal.Acao);

    registraDebugTxt(id, "ANTES GERA XML DOC PROCESADO");
    std::string retorno = TDecodificadorRequisicao().GeraXMLDocProcessado(&Situacao);
    registraDebugTxt(id, "APÓS GERA XML DOC PROCESADO");

    // The first matching type decides. Branches that set no key or protocol bind empty text for
    // those columns. A situation that matches none leaves the status empty, which
    // respondeARepeticao treats like a refusal.
    if (const auto* r = dynamic_cast<const TRTAutorizacaoAutorizado*>(&Situacao)) {
        status = "AUTORIZADO";
        protocolo = r->protocolo;
        chave = r->chaveacesso;
        acao = "ENVIAR";
    } else if (const auto* r = dynamic_cast<const TRTAutorizacaoAutorizadoOffline*>(&Situacao)) {
        status = "AUTORIZADO-OFF";
        chave = r->chaveacesso;
        acao = "ENVIAR";
    } else if (const auto* r = dynamic_cast<const TRTAutorizacaoDenegadaEmit*>(&Situacao)) {
        status = "DENEGADOEMIT";
        protocolo = r->protocolo;
        chave = r->chaveacesso;
    } else if (const auto* r = dynamic_cast<const TRTAutorizacaoDenegadaDest*>(&Situacao)) {
        status = "DENEGADODEST";
        protocolo = r->protocolo;
        chave = r->chaveacesso;
    } else if (dynamic_cast<const TRTAutorizacaoInutilizada*>(&Situacao)) {
        status = "INUTILIZADO";
        acao = "INUTILIZAR";
    } else if (dynamic_cast<const TRTAutorizacaoCartaCorrecao*>(&Situacao)) {
        status = "CORRIGIDO";
        acao = "CARTA CORR";
    } else if (dynamic_cast<const TRTAutorizacaoAtrasoSefaz*>(&Situacao)) {
        status = "ATRASO-SEFAZ";
    } else if (const auto* r = dynamic_cast<const TRTAutorizacaoCancelado*>(&Situacao)) {
        status = "CANCELADO";
        // A cancellation is the only outcome here that stores an XML_ORIGINAL; the others bind
        // null.
        xmlOriginal = r->xmlAutorizado;
        acao = "CANCELAR";
    } else if (dynamic_cast<const TRTAutorizacaoEncerrado*>(&Situacao)) {
        status = "ENCERRADO";
        acao = "ENCERRAR";
    } else if (dynamic_cast<const TRVErrosValidacao*>(&Situacao)) {
        // This word is the one respondeARepeticao looks for to let the same client id be
        // registered again.
        status = "REJEITADO";
    }
    registraDebugTxt(id, "APÓS TRATATIVAS POR SITUAÇÃO");
    Parametros p;
    p.Texto("STATUS_SEFAZ", status)
        .Texto("CHAVE_ACESSO", chave)
        .Texto("PROTOCOLO", protocolo)
        .BlobTexto("RETORNO", interno::XmlArmazenado(std::move(retorno), false))
        .Inteiro("ID_DOCUMENTO", id);
    // No text, no blob: the server writes one less record.
    if (xmlOriginal.empty())
        p.Nulo("XML_ORIGINAL");
    else
        p.BlobTexto("XML_ORIGINAL", std::move(xmlOriginal));
    // Null makes COALESCE keep the row's own word, whereas an empty string would overwrite it. The
    // CAST in the statement gives the null parameter a type.
    if (acao.empty())
        p.Nulo("ACAO");
    else
        p.Texto("ACAO", acao);
    registraDebugTxt(id, "APÓS CREATE STREAM");
    registraDebugTxt(id, "ANTES EXECUTAR O SQL");
    // An outcome stored on no row is lost: that is a failure, not a success.
    if (ExecutarComNovaSessao(sql, p) == 0) {
        const std::runtime_error falha("Resultado não registrado: documento " + std::to_string(id) +
                                       " não localizado na base de dados");
        sendLogException(falha);
        throw falha;
    }
    registraDebugTxt(id, "APÓS EXECUTAR O SQL");

    // Raised after the outcome is stored, so whoever reacts to a flag finds the finished row.
    if (dynamic_cast<const TRTAutorizacaoAutorizadoOffline*>(&Situacao))
        vExisteNotaContigencia = true;
    if (dynamic_cast<const TRTAutorizacaoAtrasoSefaz*>(&Situacao)) vExisteNotaAtrasada = true;
    vExisteNotaEnviaServer = true;
}

// ---- synchronisation from a peer -------------------------------------------

void TRepositorioDocsFiscaisBD::registrarDocSincroniza(TDocumentoFiscalXML& docFiscal,
                                                       const std::string& CNPJTerminalLink) {
    TDadosDocFiscail& item = *docFiscal.DadosDoc.front();
    try {
        const std::string letra = docFiscal.Status_Processamento;
        // "A" is the letter registrar gives a new row; accepting it would put the document back at
        // the beginning instead of bringing a result.
        if (letra.empty() || letra == "A")
            throw std::runtime_error("Situação de processamento inválida para sincronização: \"" +
                                     letra + "\"");
        // The empty case is tested apart, because an empty CNPJ on both sides would otherwise
        // count as equal.
        if (CNPJTerminalLink.empty() || docFiscal.cnpj != CNPJTerminalLink)
            throw std::runtime_error("Documento " + std::to_string(docFiscal.id_server) +
                                     " não pertence ao emitente do terminal conectado.");
        std::string retorno;
        // The answer is written without its declaration and gets this fixed one; with no answer
        // the column receives empty text, not a lone declaration.
        if (const std::string t = TextoXmlSemDeclaracao(docFiscal.xmlRetornoProcessamento);
            !t.empty())
            retorno = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + t;
        // Only a row that waits for a terminal's result ("C" or "E") of that
        // emitter may be changed over the link.
        const std::string sql =
            "UPDATE DOCUMENTO SET ID_DOC_CLIENTE = :ID_DOC_CLIENTE, ACAO = :ACAO, "
            "STATUS_PROCESSAMENTO = :STATUS_PROCESSAMENTO, TIPO_DOCUMENTO = :TIPO_DOCUMENTO, "
            "AMBIENTE = :AMBIENTE, VERSAO_DOCUMENTO = :VERSAO_DOCUMENTO, TIPO_EMISSAO = "
            ":TIPO_EMISSAO, AUTORIZADOR = :AUTORIZADOR, DATA_INCLUSAO = :DATA_INCLUSAO, "
            "DATA_INI_PROCESSAMENTO = :DATA_INI_PROCESSAMENTO, DATA_FIM_PROCESSAMENTO = "
            ":DATA_FIM_PROCESSAMENTO, DADOS_DOCUMENTO = :DADOS_DOCUMENTO, CNPJ_EMITENTE = "
            ":CNPJ_EMITENTE, RETORNO_PROCESSAMENTO = :RETORNO_PROCESSAMENTO, PROTOCOLO = "
            ":PROTOCOLO, STATUS_SEFAZ = :STATUS_SEFAZ, CHAVE_ACESSO = :CHAVE_ACESSO, IMPRESSORA = "
            ":IMPRESSORA, EMAIL_DESTINATARIOS = :EMAIL_DESTINATARIOS, XML_ORIGINAL = "
            ":XML_ORIGINAL, VALOR_TROCO = :VALOR_TROCO WHERE ID_DOCUMENTO = :ID_DOCUMENTO AND "
            "STATUS_PROCESSAMENTO IN ('C', 'E') AND CNPJ_EMITENTE = :CNPJ_LINK";
        Parametros p;
        // The emitter is bound twice: CNPJ_EMITENTE is written and CNPJ_LINK filters. The row is
        // addressed by id_server, its number in this database, since the terminal numbers
        // documents on its own.
        p.Texto("ID_DOC_CLIENTE", item.id_Consulta)
            .Texto("ACAO", AcaoDocFiscalparaString(docFiscal.Acao))
            .Texto("STATUS_PROCESSAMENTO", letra)
            .Texto("TIPO_DOCUMENTO", TipoDocFiscalparaString(docFiscal.tipo))
            .Texto("AMBIENTE", AmbienteparaString(docFiscal.ambiente))
            .Texto("VERSAO_DOCUMENTO", VersaoDocFiscalParaString(docFiscal.versao))
            .Texto("TIPO_EMISSAO", TipoEmissaoParaString(docFiscal.TipoEmissao))
            .Texto("AUTORIZADOR", docFiscal.autorizador)
            .DataHora("DATA_INCLUSAO", docFiscal.dhInclusao)
            .DataHora("DATA_INI_PROCESSAMENTO", docFiscal.dhIniProcessamento)
            .DataHora("DATA_FIM_PROCESSAMENTO", docFiscal.dhFimProcessamento)
            .BlobTexto("DADOS_DOCUMENTO", TextoXml(docFiscal.xmlReq))
            .Texto("CNPJ_EMITENTE", docFiscal.cnpj)
            .BlobTexto("RETORNO_PROCESSAMENTO", retorno)
            .Texto("PROTOCOLO", docFiscal.protocolo_autorizacao)
            .Texto("STATUS_SEFAZ", SituacaoSefazParaString(docFiscal.SituacaoSEFAZ))
            .Texto("CHAVE_ACESSO", docFiscal.chave_acesso)
            .Texto("IMPRESSORA", docFiscal.Impressora)
            .Texto("EMAIL_DESTINATARIOS", DestinatariosParaTexto(item.DestinatariosEmail))
            .BlobTexto("XML_ORIGINAL", TextoXml(docFiscal.xmlOriginal))
            .Nulo("VALOR_TROCO")
            .Inteiro("ID_DOCUMENTO", docFiscal.id_server)
            .Texto("CNPJ_LINK", CNPJTerminalLink);
        // Zero rows has three causes: no such ID, a status other than "C" or "E", or another
        // emitter. A result sent twice fails here once the first has moved the row on to a status
        // such as "F".
        if (ExecuteSQLCritical(sql, p, csExecutaSQL) == 0)
            throw std::runtime_error("Documento " + std::to_string(docFiscal.id_server) +
                                     " não aguarda o resultado deste terminal.");
    } catch (const std::exception& e) {
        sendLogException(e);
        // Nothing is raised, so the caller must look at the entry's erro to learn of a failure.
        item.erro = e.what();
    }
}

// ---- status moves ----------------------------------------------------------

void TRepositorioDocsFiscaisBD::moverStatus(int ID, const char* letra, bool renovaInicio) {
    // The letter is put into the text and not bound, so it must be a constant of the code, as in
    // the callers below.
    std::string sql = std::string("UPDATE DOCUMENTO SET STATUS_PROCESSAMENTO = '") + letra + "'";
    if (renovaInicio) sql += ", DATA_INI_PROCESSAMENTO = CURRENT_TIMESTAMP";
    sql += " WHERE ID_DOCUMENTO = :ID_DOCUMENTO";
    // The row count is not looked at: unlike registrarSessaoSAT, an unknown ID changes nothing and
    // raises nothing.
    ExecuteSQLCritical(sql, Parametros().Inteiro("ID_DOCUMENTO", ID), csExecutaSQL);
}

// Sets the start time anew, so a document taken up again counts from its latest start.
void TRepositorioDocsFiscaisBD::registrarInicioProcessamento(int ID) {
    moverStatus(ID, "I", true);
}
// The default for repositories without SAT sessions, so an implementation such as a test double
// need not define it.
std::vector<int> TRepositorioDocsFiscais::SessoesSATRecentes(const std::string&, int) {
    return {};
}
// A session number stored on no row would be lost, so a count of zero raises.
void TRepositorioDocsFiscaisBD::registrarSessaoSAT(int ID, int sessao) {
    if (ExecuteSQLCritical(
            "UPDATE DOCUMENTO SET SESSAO_SAT = :SESSAO_SAT WHERE ID_DOCUMENTO = :ID_DOCUMENTO",
            Parametros().Inteiro("SESSAO_SAT", sessao).Inteiro("ID_DOCUMENTO", ID),
            csExecutaSQL) == 0)
        throw std::runtime_error("Sessão SAT não registrada: documento " + std::to_string(ID) +
                                 " não localizado na base de dados");
}
void TRepositorioDocsFiscais::registrarDadosDocumento(int, const std::string&) {}
// Replaces the stored request text exactly as given; no cleaning or check of the markup happens
// here. The base version above does nothing.
void TRepositorioDocsFiscaisBD::registrarDadosDocumento(int ID, const std::string& dados) {
    if (ExecuteSQLCritical(
            "UPDATE DOCUMENTO SET DADOS_DOCUMENTO = :DADOS_DOCUMENTO WHERE ID_DOCUMENTO = "
            ":ID_DOCUMENTO",
            Parametros().BlobTexto("DADOS_DOCUMENTO", dados).Inteiro("ID_DOCUMENTO", ID),
            csExecutaSQL) == 0)
        throw std::runtime_error("Dados não registrados: documento " + std::to_string(ID) +
                                 " não localizado na base de dados");
}
// "C" is one of the two states in which registrarDocSincroniza accepts a terminal's result.
void TRepositorioDocsFiscaisBD::registrarInicioTransmissaoBase(int ID) {
    moverStatus(ID, "C", true);
}
void TRepositorioDocsFiscaisBD::registrarDocEnviadosSincronizacao(int ID) {
    // The peer's "RECEBIDO" may arrive before this: a confirmed row keeps its "E".
    ExecuteSQLCritical(
        "UPDATE DOCUMENTO SET STATUS_PROCESSAMENTO = 'C' WHERE ID_DOCUMENTO = :ID_DOCUMENTO "
        "AND STATUS_PROCESSAMENTO = 'C'",
        Parametros().Inteiro("ID_DOCUMENTO", ID), csExecutaSQL);
}
// "E" also accepts a terminal's result. The start time stays that of the transmission.
void TRepositorioDocsFiscaisBD::registrarInformacaoConfirmadoSocket(int ID) {
    moverStatus(ID, "E", false);
}
// "S" counts as finished in respondeARepeticao, just like "F".
void TRepositorioDocsFiscaisBD::marcaDocSincronizado(int ID) {
    moverStatus(ID, "S", false);
}
// Finishes the row without writing an outcome. If STATUS_SEFAZ is still null, a repeat of the
// request gets a new row.
void TRepositorioDocsFiscaisBD::CancelarInicioProcessamento(int ID) {
    moverStatus(ID, "F", false);
}

// ---- record hash and schema upgrade ------------------------------------------

namespace {

// The installation's secret prefix of the record hash (a setting; 38 characters).
std::string prefixoHash() {
    const char* v = std::getenv("TOVRIN_PREFIXO_HASH_REGISTRO");
    // An unset and an empty variable both select the fixed text. A different prefix changes the
    // hash of each record, so stored hashes no longer compare equal.
    return v && *v ? v : "Tovrin.Registro.Documento.Fiscal.2025§";
}

std::string md5Hex(const std::string& texto) {
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (EVP_Digest(texto.data(), texto.size(), d, &n, EVP_md5(), nullptr) != 1)
        throw std::runtime_error("Falha ao calcular o hash do registro");
    static const char* hex = "0123456789abcdef";
    std::string r;
    for (unsigned int i = 0; i < n; ++i) {
        // High half first, so the byte 0x0a gives "0a". The 16 bytes of an MD5 make 32 characters,
        // the width of the HASH column.
        r += hex[d[i] >> 4];
        r += hex[d[i] & 15];
    }
    return r;
}

}  // namespace

// Hashes the row as it is stored at this moment and, with Atualiza, writes the result back to it.
// An unknown ID gives an empty string and writes nothing.
std::string TRepositorioDocsFiscaisBD::GeraMD5Reg(int Id_Documento, bool Atualiza) {
    const auto linha =
        Conexao().ConsultarPrimeira("SELECT * FROM DOCUMENTO WHERE ID_DOCUMENTO = :ID_DOCUMENTO",
                                    Parametros().Inteiro("ID_DOCUMENTO", Id_Documento));
    if (!linha) return {};
    const auto& l = *linha;
    std::string texto = prefixoHash() + l.Texto("ID_DOCUMENTO");
    // Order and choice of columns are part of the hash: changing either makes the hashes already
    // stored differ. HASH itself is not included, so storing it does not change the next result.
    for (const char* c :
         {"CNPJ_SH", "CNPJ_EMITENTE", "TIPO_DOCUMENTO", "TIPO_EMISSAO", "VERSAO_DOCUMENTO",
          "AMBIENTE", "AUTORIZADOR", "ID_DOC_CLIENTE", "STATUS_PROCESSAMENTO", "ACAO", "PROTOCOLO",
          "CHAVE_ACESSO", "STATUS_SEFAZ", "IMPRESSORA", "EMAIL_DESTINATARIOS"})
        texto += l.Texto(c);
    // A null date adds nothing to the text. The format ends at whole seconds, so fractions do not
    // affect the hash.
    if (!l.Nulo("DATA_INCLUSAO"))
        texto += platform::FormatDateTime("yyyy-mm-dd hh:nn:ss", l.DataHora("DATA_INCLUSAO"));
    texto += l.Texto("RETORNO_PROCESSAMENTO") + l.Texto("DADOS_DOCUMENTO");
    const std::string hash = md5Hex(texto);
    if (Atualiza)
        ExecuteSQLCritical("UPDATE DOCUMENTO SET HASH = :HASH WHERE ID_DOCUMENTO = :ID_DOCUMENTO",
                           Parametros().Texto("HASH", hash).Inteiro("ID_DOCUMENTO", Id_Documento),
                           csExecutaSQL);
    return hash;
}

// Reads Firebird's own catalogue, where names written without quotes are kept in upper case; a
// lower-case name would not be found.
bool TRepositorioDocsFiscaisBD::CheckCampoExiste(const std::string& tabela,
                                                 const std::string& campo) {
    return Conexao()
        .ConsultarPrimeira(
            "SELECT 1 AS EXISTE FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = :TABELA AND "
            "RDB$FIELD_NAME = :CAMPO",
            Parametros().Texto("TABELA", tabela).Texto("CAMPO", campo))
        .has_value();
}

// Names cannot be bound as parameters in a schema change, so they are joined into the text. ALTER
// is no row write, so ExecuteSQLCritical runs it without keeping it prepared.
void TRepositorioDocsFiscaisBD::CriarCampoTabela(const std::string& tabela,
                                                 const std::string& campo,
                                                 const std::string& tipo) {
    // Only the fixed names of VerificaAtualizacaoBD reach this text.
    ExecuteSQLCritical("ALTER TABLE " + tabela + " ADD " + campo + " " + tipo, Parametros(),
                       csExecutaSQL);
}

// Each column is added only when the catalogue lacks it, so a second run changes nothing.
void TRepositorioDocsFiscaisBD::VerificaAtualizacaoBD() {
    if (!CheckCampoExiste("DOCUMENTO", "CNPJ_SH"))
        CriarCampoTabela("DOCUMENTO", "CNPJ_SH", "VARCHAR(14)");
    if (!CheckCampoExiste("DOCUMENTO", "HASH"))
        CriarCampoTabela("DOCUMENTO", "HASH", "VARCHAR(32)");
}

}  // namespace service

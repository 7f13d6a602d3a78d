/*
 * Runs prepared Firebird statements through the client API, on the connection and transaction of a
 * SOCI session. ComandosPreparados keeps one ComandoPreparado per SQL text; its constructor
 * prepares the statement and lays out the output buffers. Vincular turns parameters into an input
 * descriptor, which Executar or Consultar must use in the same transaction. Other functions park a
 * read transaction between uses, and cut the socket of a lost session so that it can be let go.
 * Errors caught by verificar become ErroBancoDados, marked when the attachment is gone.
 */
#include "platform/db/comando_preparado.h"

#include <arpa/inet.h>
#include <ibase.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <soci/firebird/soci-firebird.h>
#include <soci/soci.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

#include "platform/db/banco_dados.h"
#include "platform/db/comando_sql.h"

namespace platform::db::detalhe {

namespace {

// The server's message, as SOCI words it.
std::string mensagemFirebird(const ISC_STATUS* status) {
    std::string m;
    char texto[1024];
    const ISC_STATUS* p = status;
    // Each call words one part of the error and moves p past it, until nothing is left; the parts
    // are joined one to a line.
    while (fb_interpret(texto, sizeof texto, &p)) {
        if (!m.empty()) m += "\n";
        m += texto;
    }
    return m.empty() ? std::string("Erro do Firebird") : m;
}

// A status vector that carries an error starts with the tag 1 and a code other than zero; a vector
// with only warnings has zero there.
bool falhou(const ISC_STATUS* status) {
    return status[0] == 1 && status[1] != 0;
}

// Walks the status vector's clusters (at most `n` entries) for a code that
// means the attachment is gone.
bool encerrada(const ISC_STATUS* v, std::size_t n) noexcept {
    // Tag and value are read in pairs, so i + 1 must also lie within the bound.
    for (std::size_t i = 0; i + 1 < n && v[i] != isc_arg_end;) {
        if (v[i] == isc_arg_gds) {
            switch (v[i + 1]) {
                case isc_att_shutdown:
                case isc_shutdown:
                case isc_conn_lost:
                case isc_network_error:
                case isc_net_read_err:
                case isc_net_write_err:
                case isc_lost_db_connection:
                    return true;
                default:
                    break;
            }
        }
        // A counted string takes three entries (tag, length, address), other clusters two. A wrong
        // step would read an argument as if it were a tag.
        i += v[i] == isc_arg_cstring ? 3 : 2;
    }
    return false;
}

// The same walk as encerrada, looking for one given code.
bool temCodigo(const ISC_STATUS* v, std::size_t n, ISC_STATUS codigo) noexcept {
    for (std::size_t i = 0; i + 1 < n && v[i] != isc_arg_end;) {
        if (v[i] == isc_arg_gds && v[i + 1] == codigo) return true;
        i += v[i] == isc_arg_cstring ? 3 : 2;
    }
    return false;
}

// Meant to come right after a client call, before the status vector is used for another.
void verificar(const ISC_STATUS* status) {
    if (falhou(status))
        throw ErroBancoDados(mensagemFirebird(status), encerrada(status, ISC_STATUS_LENGTH));
}

// SOCI keeps the session's transaction handle private and does not export
// its accessor. The member is named through an explicit instantiation, where
// access is not checked, so the compiler still checks it against the header.
template <auto Membro>
struct AcessoTransacao {
    friend isc_tr_handle soci::firebird_session_backend::*MembroTransacao() { return Membro; }
};
// Declared again at namespace scope because a friend defined inside a class template is not found
// by ordinary name lookup. The instantiation below supplies its body.
isc_tr_handle soci::firebird_session_backend::*MembroTransacao();
template struct AcessoTransacao<&soci::firebird_session_backend::trhp_>;

soci::firebird_session_backend& backend(soci::session& sessao) {
    // The backend's type information is not exported: its name tells it.
    soci::details::session_backend* be = sessao.get_backend();
    if (!be || be->get_backend_name() != "firebird")
        throw ErroBancoDados("Sessão sem conexão Firebird");
    return *static_cast<soci::firebird_session_backend*>(be);
}

// The transaction SOCI has open on the session (Conexao begins one first).
isc_tr_handle* transacaoAtual(soci::firebird_session_backend& be) {
    // The address inside the SOCI session is returned, not a copy, because the client functions
    // take the handle by address.
    isc_tr_handle* tr = &(be.*MembroTransacao());
    if (*tr == 0) throw ErroBancoDados("Comando sem transação aberta");
    return tr;
}

// XSQLDA with room for n variables.
struct Descritor {
    explicit Descritor(short n) { Redimensionar(n); }
    // sqln is the room offered, while sqld is later the number the server reports. At least one
    // entry is kept, so zero variables still give a valid structure. The old content is wiped and
    // the memory may move, so a pointer from da() has to be fetched again afterwards.
    void Redimensionar(short n) {
        memoria.assign(XSQLDA_LENGTH(n < 1 ? 1 : n), 0);
        da()->version = SQLDA_VERSION1;
        da()->sqln = n < 1 ? 1 : n;
    }
    XSQLDA* da() { return reinterpret_cast<XSQLDA*>(memoria.data()); }
    std::vector<char> memoria;
};

// What one input occurrence is sent as; addresses stay put while bound.
struct Entrada {
    std::string texto;
    ISC_INT64 inteiro = 0;
    double decimal = 0;
    ISC_TIMESTAMP data{};
    ISC_QUAD blob{};
    // -1 sends NULL; 0 sends the value.
    short ind = 0;
};

ValorBanco valorDe(const XSQLVAR& v, const std::string& nome) {
    // The lowest bit of sqltype says that the column may be null. Only then is the indicator read,
    // and the switch below compares types without that bit.
    if ((v.sqltype & 1) && *v.sqlind < 0) return ValorBanco::Nulo();
    const char* d = v.sqldata;
    auto escalado = [&](ISC_INT64 n) {
        if (v.sqlscale == 0) return ValorBanco::DeInteiro(n);
        // The scale is negative for decimals: 12.34 in a NUMERIC(9,2) arrives as the integer 1234
        // with scale -2, and 1234 times 10 to the -2 gives 12.34.
        return ValorBanco::DeDecimal(static_cast<double>(n) * std::pow(10.0, v.sqlscale));
    };
    switch (v.sqltype & ~1) {
        case SQL_VARYING: {
            // The buffer begins with a two-byte length and the text follows. As for the numbers
            // below, memcpy reads it without relying on alignment.
            short n = 0;
            std::memcpy(&n, d, sizeof n);
            return ValorBanco::DeTexto(std::string(d + sizeof n, static_cast<std::size_t>(n)));
        }
        case SQL_TEXT: {
            std::string t(d, static_cast<std::size_t>(v.sqllen));
            // A CHAR comes padded with blanks to its full length. If it is all blanks, nothing is
            // found and npos + 1 wraps to 0, so the whole text is erased.
            t.erase(t.find_last_not_of(' ') + 1);
            return ValorBanco::DeTexto(std::move(t));
        }
        case SQL_SHORT: {
            short n = 0;
            std::memcpy(&n, d, sizeof n);
            return escalado(n);
        }
        case SQL_LONG: {
            ISC_LONG n = 0;
            std::memcpy(&n, d, sizeof n);
            return escalado(n);
        }
        case SQL_INT64: {
            ISC_INT64 n = 0;
            std::memcpy(&n, d, sizeof n);
            return escalado(n);
        }
        case SQL_FLOAT: {
            float f = 0;
            std::memcpy(&f, d, sizeof f);
            return ValorBanco::DeDecimal(f);
        }
        case SQL_DOUBLE:
        case SQL_D_FLOAT: {
            double f = 0;
            std::memcpy(&f, d, sizeof f);
            return ValorBanco::DeDecimal(f);
        }
        case SQL_TIMESTAMP: {
            std::tm t{};
            isc_decode_timestamp(reinterpret_cast<const ISC_TIMESTAMP*>(d), &t);
            return ValorBanco::DeDataHora(DeTm(t, false));
        }
        case SQL_TYPE_DATE: {
            std::tm t{};
            isc_decode_sql_date(reinterpret_cast<const ISC_DATE*>(d), &t);
            return ValorBanco::DeDataHora(DeTm(t, false));
        }
        case SQL_TYPE_TIME: {
            std::tm t{};
            isc_decode_sql_time(reinterpret_cast<const ISC_TIME*>(d), &t);
            return ValorBanco::DeDataHora(DeTm(t, true));
        }
        default:
            // Blobs end here too. Consultar reads them itself before calling valorDe, but Executar
            // does not, so a command returning a blob that is not null gets this error.
            throw ErroBancoDados("Tipo de coluna não suportado: " + nome);
    }
}

// For SQL_VARYING, sqllen leaves out the two-byte length in front: a described length of 10 needs
// 12 bytes.
std::size_t tamanhoSaida(const XSQLVAR& v) {
    return (v.sqltype & ~1) == SQL_VARYING ? static_cast<std::size_t>(v.sqllen) + sizeof(short)
                                           : static_cast<std::size_t>(v.sqllen);
}

}  // namespace

struct ComandoPreparado::Impl {
    isc_stmt_handle st = 0;
    std::vector<std::string> nomes;  // of each input occurrence, in order
    Descritor entrada{1};
    std::vector<XSQLVAR> descritas;  // the input types as the server described them
    Descritor saida{4};
    // The output descriptor points into this buffer and into indSaida, so neither may be resized
    // once the constructor has set those pointers.
    std::vector<char> bufferSaida;
    std::vector<short> indSaida;
    std::shared_ptr<std::vector<std::string>> colunas;
    bool cursor = false;  // a SELECT: its rows are fetched

    // The whole text of a blob of the transaction.
    static std::string lerBlob(isc_db_handle* db, isc_tr_handle* tr, ISC_QUAD id) {
        ISC_STATUS_ARRAY status;
        isc_blob_handle blob = 0;
        isc_open_blob2(status, db, tr, &blob, &id, 0, nullptr);
        verificar(status);
        std::string texto;
        char pedaco[32768];
        for (bool medido = false;;) {
            unsigned short lido = 0;
            const ISC_STATUS r = isc_get_segment(status, &blob, &lido, sizeof pedaco, pedaco);
            // isc_segment only says that the segment was longer than the buffer and goes on in the
            // next read; the bytes received are good and are appended like any others.
            if (r != 0 && r != isc_segment) {
                if (r == isc_segstr_eof) break;
                const std::string m = mensagemFirebird(status);
                const bool perdida = encerrada(status, ISC_STATUS_LENGTH);
                ISC_STATUS_ARRAY ignorado;
                // Closed with a status vector of its own, after the message was taken. On a lost
                // connection there is nothing left to close it on.
                if (!perdida) isc_close_blob(ignorado, &blob);
                throw ErroBancoDados(m, perdida);
            }
            if (!medido && !texto.empty()) {
                // Longer than one segment: sized once (one more call to the
                // server), since a large text grown segment by segment is copied
                // at each doubling and the copies add up to its size again.
                medido = true;
                reservarTamanho(&blob, texto);
            }
            texto.append(pedaco, lido);
        }
        isc_close_blob(status, &blob);
        verificar(status);
        return texto;
    }

    // Only saves copying: when the server gives no size, nothing is reserved and the text grows as
    // it is read.
    static void reservarTamanho(isc_blob_handle* blob, std::string& texto) {
        const char pedido[] = {isc_info_blob_total_length};
        char info[32] = {};
        ISC_STATUS_ARRAY s;
        if (isc_blob_info(s, blob, sizeof pedido, pedido, sizeof info, info) == 0 &&
            info[0] == isc_info_blob_total_length) {
            const long total = numeroInfo(info + 1);
            if (total > 0) texto.reserve(static_cast<std::size_t>(total));
        }
    }

    // A number the server gives in an information buffer, after its item.
    static long numeroInfo(const char* p) {
        // A two-byte length, lowest byte first, then that many bytes of value in the same order:
        // bytes 4 0 16 39 0 0 give length 4 and value 16 + 39 * 256 = 10000.
        const short n = static_cast<short>(isc_vax_integer(p, 2));
        return isc_vax_integer(p + 2, n);
    }

    // Text to a new blob of the transaction; its id in `id`.
    static void criarBlob(isc_db_handle* db, isc_tr_handle* tr, const std::string& texto,
                          ISC_QUAD& id) {
        ISC_STATUS_ARRAY status;
        isc_blob_handle blob = 0;
        isc_create_blob2(status, db, tr, &blob, &id, 0, nullptr);
        verificar(status);
        for (std::size_t feito = 0; feito < texto.size();) {
            // A segment's length is passed as an unsigned short, so the text goes in pieces: 70000
            // bytes are sent as 32768, 32768 and 4464. An empty text sends none and leaves an
            // empty blob.
            const std::size_t n = std::min<std::size_t>(texto.size() - feito, 32768);
            if (isc_put_segment(status, &blob, static_cast<unsigned short>(n),
                                texto.data() + feito)) {
                const std::string m = mensagemFirebird(status);
                const bool perdida = encerrada(status, ISC_STATUS_LENGTH);
                ISC_STATUS_ARRAY ignorado;
                // Cancelling discards the half-written blob, where closing would keep it.
                if (!perdida) isc_cancel_blob(ignorado, &blob);
                throw ErroBancoDados(m, perdida);
            }
            feito += n;
        }
        isc_close_blob(status, &blob);
        verificar(status);
    }
};

ComandoPreparado::ComandoPreparado(soci::session& sessao, const std::string& sql)
    : impl_(std::make_unique<Impl>()) {
    auto& be = backend(sessao);
    // The client API takes parameters by position only, so the names are kept aside in order for
    // Vincular to find each value.
    SqlPosicional pos = ReescreverParametros(sql);
    impl_->nomes = std::move(pos.nomes);
    ISC_STATUS_ARRAY status;
    isc_dsql_allocate_statement(status, &be.dbhp_, &impl_->st);
    verificar(status);
    // A constructor that throws gets no destructor call, so from here on the allocated statement
    // must be dropped by the catch below.
    try {
        XSQLDA* out = impl_->saida.da();
        isc_dsql_prepare(status, transacaoAtual(be), &impl_->st, 0, pos.sql.c_str(), SQL_DIALECT_V6,
                         out);
        verificar(status);
        {
            const char item = isc_info_sql_stmt_type;
            char info[16] = {};
            isc_dsql_sql_info(status, &impl_->st, 1, &item, sizeof info, info);
            verificar(status);
            if (info[0] == isc_info_sql_stmt_type) {
                const long tipo = Impl::numeroInfo(info + 1);
                // Decides which method accepts the statement: Consultar if it is a cursor,
                // Executar if not. Each throws for the other kind.
                impl_->cursor =
                    tipo == isc_info_sql_stmt_select || tipo == isc_info_sql_stmt_select_for_upd;
            }
        }
        // The first describe has room for four columns. With seven, it reports sqld 7 and leaves
        // columns out, so the descriptor is enlarged and described again.
        if (out->sqld > out->sqln) {
            impl_->saida.Redimensionar(out->sqld);
            out = impl_->saida.da();
            isc_dsql_describe(status, &impl_->st, SQL_DIALECT_V6, out);
            verificar(status);
        }
        const auto n = static_cast<short>(impl_->nomes.size());
        impl_->entrada.Redimensionar(n);
        XSQLDA* in = impl_->entrada.da();
        isc_dsql_describe_bind(status, &impl_->st, SQL_DIALECT_V6, in);
        verificar(status);
        // Vincular pairs names and variables by position, which holds only if the server counts as
        // many as the rewriting did.
        if (in->sqld != n) throw ErroBancoDados("Parâmetros do comando não conferem: " + sql);
        // Kept apart because each binding may send another type and has to start again from what
        // the server asked for.
        impl_->descritas.assign(in->sqlvar, in->sqlvar + n);

        // Output buffers, each variable aligned for its type.
        std::size_t total = 0;
        std::vector<std::size_t> posicoes;
        for (short k = 0; k < out->sqld; ++k) {
            // Rounds up to a multiple of 8: after a two-byte column at 0, the next starts at (2 +
            // 7) & ~7 = 8.
            total = (total + 7) & ~std::size_t{7};
            posicoes.push_back(total);
            total += tamanhoSaida(out->sqlvar[k]);
        }
        // Allocated after the positions are known, since growing it later would move it from under
        // the sqldata pointers. The extra 8 bytes keep it from being empty when there are no
        // columns.
        impl_->bufferSaida.assign(total + 8, 0);
        impl_->indSaida.assign(static_cast<std::size_t>(out->sqld), 0);
        impl_->colunas = std::make_shared<std::vector<std::string>>();
        for (short k = 0; k < out->sqld; ++k) {
            XSQLVAR& v = out->sqlvar[k];
            v.sqldata = impl_->bufferSaida.data() + posicoes[static_cast<std::size_t>(k)];
            v.sqlind = &impl_->indSaida[static_cast<std::size_t>(k)];
            // The alias is taken by its length, not up to a zero byte.
            impl_->colunas->emplace_back(v.aliasname, static_cast<std::size_t>(v.aliasname_length));
        }
    } catch (...) {
        ISC_STATUS_ARRAY ignorado;
        isc_dsql_free_statement(ignorado, &impl_->st, DSQL_drop);
        throw;
    }
}

ComandoPreparado::~ComandoPreparado() {
    // A handle of 0 means Esquecer was called, and then nothing is sent to the server.
    if (impl_->st) {
        ISC_STATUS_ARRAY ignorado;
        isc_dsql_free_statement(ignorado, &impl_->st, DSQL_drop);
    }
}

// For a connection that is already gone: the destructor must not try to free a statement on it.
void ComandoPreparado::Esquecer() noexcept {
    impl_->st = 0;
}

// The input values of one execution. `valores` gets its full size at once because the descriptor
// holds addresses inside its elements. The transaction is noted so that running the statement in
// another one can be refused.
class ComandoPreparado::Vinculo {
  public:
    explicit Vinculo(std::size_t n) : entrada(static_cast<short>(n)), valores(n) {}
    Descritor entrada;
    std::vector<Entrada> valores;
    isc_tr_handle transacao = 0;  // the blobs' own
};

// Chooses how each occurrence travels: a null in the server's own type, a short text for a text
// blob inline, other blob content as a blob created here, and the rest in the value's own type for
// the server to convert. Since blobs may be created, the transaction must already be open.
std::shared_ptr<ComandoPreparado::Vinculo> ComandoPreparado::Vincular(
    soci::session& sessao, const Parametros& parametros) {
    auto& be = backend(sessao);
    isc_tr_handle* tr = transacaoAtual(be);
    Impl& im = *impl_;
    auto vinculo = std::make_shared<Vinculo>(im.nomes.size());
    vinculo->transacao = *tr;
    XSQLDA* in = vinculo->entrada.da();
    in->sqld = static_cast<short>(im.nomes.size());
    std::vector<Entrada>& valores = vinculo->valores;
    for (std::size_t k = 0; k < im.nomes.size(); ++k) {
        const ValorBanco* v = parametros.Buscar(im.nomes[k]);
        if (!v) throw ErroBancoDados("Parâmetro sem valor: " + im.nomes[k]);
        const XSQLVAR& descrita = im.descritas[k];
        XSQLVAR& var = in->sqlvar[k];
        var = descrita;
        Entrada& e = valores[k];
        var.sqlind = &e.ind;
        const int tipo = descrita.sqltype & ~1;
        if (v->EhNulo() && tipo != SQL_BLOB && v->tipo() != ValorBanco::Tipo::BlobTexto) {
            // The server's own type, marked NULL.
            e.texto.assign(tamanhoSaida(descrita), '\0');
            // The indicator counts only if the type is marked as nullable by its lowest bit.
            var.sqltype = static_cast<short>(descrita.sqltype | 1);
            var.sqldata = e.texto.data();
            e.ind = -1;
            continue;
        }
        // A large text is read where the parameter holds it, never copied.
        std::string conversao;
        if (tipo == SQL_BLOB && !v->EhNulo() && descrita.sqlsubtype == 1) {
            // A text that fits in one message goes with it and the server
            // makes the blob: no calls of its own for each blob.
            if (const std::string& t = v->ComoTextoSemCopia(conversao); t.size() <= 32767) {
                // Copied because t may refer to `conversao`, which ends with this turn of the
                // loop, while the descriptor is read later.
                e.texto = t;
                var.sqltype = SQL_TEXT + 1;
                // sqllen is a short, hence the limit of 32767 above; a longer text goes on to the
                // blob branch.
                var.sqllen = static_cast<short>(e.texto.size());
                var.sqlsubtype = descrita.sqlscale;  // the blob's character set
                var.sqlscale = 0;
                var.sqldata = e.texto.data();
                continue;
            }
        }
        // What arrives here: nulls for a blob, texts too long to go inline, blobs of another
        // subtype, and a BlobTexto value whatever the parameter's type.
        if (tipo == SQL_BLOB || v->tipo() == ValorBanco::Tipo::BlobTexto) {
            var.sqltype = SQL_BLOB + 1;
            var.sqlsubtype = descrita.sqlsubtype;
            var.sqllen = sizeof(ISC_QUAD);
            var.sqlscale = 0;
            // Only the blob's id travels in the descriptor; criarBlob fills it in after this
            // address is taken.
            var.sqldata = reinterpret_cast<char*>(&e.blob);
            if (v->EhNulo())
                e.ind = -1;
            else
                Impl::criarBlob(&be.dbhp_, tr, v->ComoTextoSemCopia(conversao), e.blob);
            continue;
        }
        // A text parameter gets the value as text whatever its type; for other parameters the
        // value's own type decides.
        const bool paramTexto = tipo == SQL_VARYING || tipo == SQL_TEXT;
        // The described scale must go: with the -2 of a NUMERIC(9,2), the integer 5 would be taken
        // as 0.05.
        var.sqlscale = 0;
        switch (paramTexto ? ValorBanco::Tipo::Texto : v->tipo()) {
            case ValorBanco::Tipo::Inteiro:
                e.inteiro = v->ComoInteiro();
                var.sqltype = SQL_INT64 + 1;
                var.sqllen = sizeof(ISC_INT64);
                var.sqldata = reinterpret_cast<char*>(&e.inteiro);
                break;
            case ValorBanco::Tipo::Decimal:
                e.decimal = v->ComoDecimal();
                var.sqltype = SQL_DOUBLE + 1;
                var.sqllen = sizeof(double);
                var.sqldata = reinterpret_cast<char*>(&e.decimal);
                break;
            case ValorBanco::Tipo::DataHora: {
                std::tm t = ParaTm(v->ComoDataHora());
                isc_encode_timestamp(&t, &e.data);
                var.sqltype = SQL_TIMESTAMP + 1;
                var.sqllen = sizeof(ISC_TIMESTAMP);
                var.sqldata = reinterpret_cast<char*>(&e.data);
                break;
            }
            default:
                // Text as the server takes it: its own converts to the column.
                e.texto = v->ComoTexto();
                if (e.texto.size() > 32767)
                    throw ErroBancoDados("Texto longo demais: " + im.nomes[k]);
                var.sqltype = SQL_TEXT + 1;
                var.sqllen = static_cast<short>(e.texto.size());
                // For a text parameter the subtype is its character set and is kept; for another
                // type the described subtype means something else.
                if (!paramTexto) var.sqlsubtype = 0;
                var.sqldata = e.texto.data();
                break;
        }
    }
    return vinculo;
}

Linha ComandoPreparado::Executar(soci::session& sessao, Vinculo& vinculo, long long* afetadas) {
    if (impl_->cursor) throw ErroBancoDados("Consulta executada como comando");
    isc_tr_handle* tr = transacaoAtual(backend(sessao));
    // A blob created while binding is known only to its own transaction until a statement stores
    // it.
    if (*tr != vinculo.transacao) throw ErroBancoDados("Parâmetros vinculados em outra transação");
    Impl& im = *impl_;
    XSQLDA* in = vinculo.entrada.da();
    XSQLDA* out = im.saida.da();
    ISC_STATUS_ARRAY status;
    // The values of a RETURNING clause come back with the execution itself, with no fetch. A
    // statement without output columns gets a null descriptor.
    isc_dsql_execute2(status, tr, &im.st, SQL_DIALECT_V6, in, out->sqld > 0 ? out : nullptr);
    verificar(status);
    // Takes one more call to the client, so it is done only when the caller wants the count.
    if (afetadas) *afetadas = LinhasAfetadas();
    std::vector<ValorBanco> linha;
    linha.reserve(static_cast<std::size_t>(out->sqld));
    for (short k = 0; k < out->sqld; ++k)
        linha.push_back(valorDe(out->sqlvar[k], (*im.colunas)[static_cast<std::size_t>(k)]));
    return Linha(im.colunas, std::move(linha));
}

long long ComandoPreparado::LinhasAfetadas() {
    const char item = isc_info_sql_records;
    char info[128] = {};
    ISC_STATUS_ARRAY status;
    isc_dsql_sql_info(status, &impl_->st, 1, &item, sizeof info, info);
    verificar(status);
    if (info[0] != isc_info_sql_records) return 0;
    // Counts of each kind of change, each an item with its length.
    long long total = 0;
    // The answer opens with its item and a two-byte length, so the counts begin at 3. Each has the
    // same three bytes and then its value: a four-byte count moves p by 7.
    const char* p = info + 3;
    const char* fim = info + sizeof info;
    while (p < fim && *p != isc_info_end) {
        const char tipo = *p;
        const short n = static_cast<short>(isc_vax_integer(p + 1, 2));
        const long valor = isc_vax_integer(p + 3, n);
        // Rows merely read are left out: 2 updated and 5 selected give 2.
        if (tipo == isc_info_req_insert_count || tipo == isc_info_req_update_count ||
            tipo == isc_info_req_delete_count)
            total += valor;
        p += 3 + n;
    }
    return total;
}

// Reads the whole result into memory before returning, with blob texts included, so nothing in the
// returned rows depends on the cursor or the transaction.
std::vector<Linha> ComandoPreparado::Consultar(soci::session& sessao, Vinculo& vinculo) {
    if (!impl_->cursor) throw ErroBancoDados("Comando executado como consulta");
    auto& be = backend(sessao);
    isc_tr_handle* tr = transacaoAtual(be);
    if (*tr != vinculo.transacao) throw ErroBancoDados("Parâmetros vinculados em outra transação");
    Impl& im = *impl_;
    XSQLDA* out = im.saida.da();
    ISC_STATUS_ARRAY status;
    isc_dsql_execute(status, tr, &im.st, SQL_DIALECT_V6, vinculo.entrada.da());
    verificar(status);
    std::vector<Linha> linhas;
    // The session's kept read transaction outlives the commits of its other
    // transactions, after which the server may still hold this statement's
    // cursor open (the client sends the execute with the first fetch): the
    // cursor is closed and the read, which has read nothing yet, runs again.
    bool primeira = true;
    for (;;) {
        const ISC_STATUS r = isc_dsql_fetch(status, &im.st, SQL_DIALECT_V6, out);
        // Tried again only once, and only when the very first fetch fails with this code; after a
        // row has come, running it anew would repeat rows.
        if (primeira && r != 100 && falhou(status) &&
            temCodigo(status, ISC_STATUS_LENGTH, isc_dsql_cursor_open_err)) {
            primeira = false;
            ISC_STATUS_ARRAY fechar;
            isc_dsql_free_statement(fechar, &im.st, DSQL_close);
            isc_dsql_execute(status, tr, &im.st, SQL_DIALECT_V6, vinculo.entrada.da());
            verificar(status);
            continue;
        }
        primeira = false;
        // 100 means there are no more rows. It is not an error, so it is tested before verificar.
        if (r == 100) break;
        verificar(status);
        std::vector<ValorBanco> linha;
        linha.reserve(static_cast<std::size_t>(out->sqld));
        for (short k = 0; k < out->sqld; ++k) {
            const XSQLVAR& v = out->sqlvar[k];
            if ((v.sqltype & ~1) != SQL_BLOB) {
                linha.push_back(valorDe(v, (*im.colunas)[static_cast<std::size_t>(k)]));
            } else if ((v.sqltype & 1) && *v.sqlind < 0) {
                linha.push_back(ValorBanco::Nulo());
            } else {
                ISC_QUAD id;
                // The row holds only the blob's id; the text is read now, in the transaction that
                // gave the id.
                std::memcpy(&id, v.sqldata, sizeof id);
                linha.push_back(ValorBanco::DeTexto(Impl::lerBlob(&be.dbhp_, tr, id)));
            }
        }
        // The rows share one list of column names instead of each holding a copy.
        linhas.emplace_back(im.colunas, std::move(linha));
    }
    // Closes the cursor but keeps the statement prepared for its next run; DSQL_drop would discard
    // it.
    isc_dsql_free_statement(status, &im.st, DSQL_close);
    verificar(status);
    return linhas;
}

// Puts the parked read transaction back into the session, or starts one when `guardada` is 0. The
// handle is moved, so the session and the variable do not both hold it.
void RetomarLeitura(soci::session& sessao, std::uint64_t& guardada) {
    auto& be = backend(sessao);
    isc_tr_handle& tr = be.*MembroTransacao();
    // Overwriting an open handle would leave that transaction with no way to end it.
    if (tr != 0) throw ErroBancoDados("Transação já aberta nesta sessão");
    if (guardada != 0) {
        tr = static_cast<isc_tr_handle>(guardada);
        guardada = 0;
        return;
    }
    // Read committed and read only: sees what is committed when each row is
    // read, and its commit writes nothing.
    static const char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed,
                               isc_tpb_rec_version, isc_tpb_nowait};
    ISC_STATUS_ARRAY status;
    isc_start_transaction(status, &tr, 1, &be.dbhp_, static_cast<unsigned short>(sizeof tpb), tpb);
    verificar(status);
}

// Takes the handle out of the session without committing, so SOCI sees no open transaction and
// another can begin beside the parked one. RetomarLeitura brings it back; EncerrarLeitura ends it.
void GuardarLeitura(soci::session& sessao, std::uint64_t& guardada) noexcept {
    try {
        isc_tr_handle& tr = backend(sessao).*MembroTransacao();
        guardada = tr;
        tr = 0;
    } catch (...) {
    }
}

void EncerrarLeitura(std::uint64_t& guardada) noexcept {
    if (guardada == 0) return;
    auto tr = static_cast<isc_tr_handle>(guardada);
    // Cleared before the commit, whose result is ignored, so a handle that failed to commit is not
    // used again.
    guardada = 0;
    ISC_STATUS_ARRAY status;
    isc_commit_transaction(status, &tr);
}

ComandosPreparados::ComandosPreparados() = default;
ComandosPreparados::~ComandosPreparados() = default;

// Found by the exact text, so a difference in spacing alone prepares another statement.
std::shared_ptr<ComandoPreparado> ComandosPreparados::Obter(soci::session& sessao,
                                                            const std::string& sql) {
    auto it = comandos_.find(sql);
    if (it != comandos_.end()) return it->second;
    // A handful of texts come here; a session is not a place to keep every one.
    if (comandos_.size() >= 32) comandos_.clear();
    // Emptying the map gives up only its own share: a statement a caller still holds lives on. If
    // preparing throws, nothing has been stored.
    auto comando = std::make_shared<ComandoPreparado>(sessao, sql);
    comandos_.emplace(sql, comando);
    return comando;
}

// The next Obter of this text prepares it anew.
void ComandosPreparados::Descartar(const std::string& sql) noexcept {
    comandos_.erase(sql);
}

void ComandosPreparados::Esquecer() noexcept {
    // Each handle is zeroed before the map is cleared; otherwise the destructors would try to free
    // statements on a connection that is gone.
    for (auto& [sql, comando] : comandos_) comando->Esquecer();
    comandos_.clear();
}

// A picture of the process's open sockets, to be taken before connecting and given to SocketsNovos
// afterwards. Inodes are used because a descriptor number is reused once closed.
std::vector<unsigned long long> InodesDeSockets() {
    std::vector<unsigned long long> r;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        struct stat st {};
        if (::stat(e.path().c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) r.push_back(st.st_ino);
    }
    // SocketsNovos looks inodes up with binary_search, which needs them sorted.
    std::sort(r.begin(), r.end());
    return r;
}

namespace {

int portaRemota(int fd) {
    sockaddr_storage a{};
    socklen_t n = sizeof a;
    // A socket that is not connected has no peer and gives -1, as does one that is neither IPv4
    // nor IPv6.
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0) return -1;
    if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
    if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port);
    return -1;
}

}  // namespace

std::vector<SocketSessao> SocketsNovos(const std::vector<unsigned long long>& antes, int porta) {
    std::vector<SocketSessao> achados;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        struct stat st {};
        if (::stat(e.path().c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
        if (std::binary_search(antes.begin(), antes.end(), st.st_ino)) continue;
        int fd = -1;
        try {
            // The entries of this directory are named after the descriptor numbers.
            fd = std::stoi(e.path().filename().string());
        } catch (...) {
            continue;
        }
        if (portaRemota(fd) != porta) continue;
        achados.push_back({fd, st.st_ino});
    }
    return achados;
}

SocketSessao SocketNovo(const std::vector<unsigned long long>& antes, int porta) {
    const std::vector<SocketSessao> achados = SocketsNovos(antes, porta);
    // With two new sockets to the same port there is no telling which belongs to the session, so
    // none is named rather than risk cutting the wrong one.
    return achados.size() == 1 ? achados.front() : SocketSessao{};
}

bool DesligarSocket(const SocketSessao& socket) noexcept {
    if (socket.fd < 0) return false;
    struct stat st {};
    // The number may have been closed and given to another socket since; only the same inode shows
    // that it is still the one recorded.
    if (::fstat(socket.fd, &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_ino != socket.inode)
        return false;
    ::shutdown(socket.fd, SHUT_RDWR);
    return true;
}

// Lets go of a session whose server no longer answers. The order matters: the socket is cut first
// so that the detach cannot wait on it, and the handles are cleared last.
bool SoltarSessaoPerdida(soci::session& sessao, const SocketSessao& socket) noexcept {
    soci::firebird_session_backend* be = nullptr;
    try {
        be = &backend(sessao);
    } catch (...) {
        return false;
    }
    // If the socket cannot be confirmed, nothing is touched, as the detach could then wait for the
    // network.
    if (!DesligarSocket(socket)) return false;
    // The detach now fails on the socket at once; its broken pipe is no
    // signal of this process's.
    sigset_t pipe, anterior;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    // Blocked in this thread only, so a SIGPIPE from the detach stays pending instead of acting on
    // the process.
    pthread_sigmask(SIG_BLOCK, &pipe, &anterior);
    ISC_STATUS_ARRAY status{};
    if (be->dbhp_ != 0) isc_detach_database(status, &be->dbhp_);
    sigset_t pendente;
    sigpending(&pendente);
    // The pending signal is taken off before the mask is restored, or it would be delivered then.
    // If the caller already had it blocked, it is left as it is.
    if (sigismember(&pendente, SIGPIPE) && !sigismember(&anterior, SIGPIPE)) {
        const timespec zero{0, 0};
        sigtimedwait(&pipe, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &anterior, nullptr);
    // Both handles are cleared whatever the detach answered, so SOCI's own clean-up finds no
    // transaction or connection to act on.
    be->dbhp_ = 0;
    be->*MembroTransacao() = 0;
    return true;
}

// An error that did not come from the Firebird backend answers false.
bool ConexaoEncerrada(const soci::soci_error& e) noexcept {
    const auto* fb = dynamic_cast<const soci::firebird_soci_error*>(&e);
    return fb && encerrada(fb->status_.data(), fb->status_.size());
}

}  // namespace platform::db::detalhe

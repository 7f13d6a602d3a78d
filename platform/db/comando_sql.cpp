/*
 * Runs one SQL statement with named parameters through SOCI's Firebird backend and turns its rows
 * into ValorBanco values. ReescreverParametros swaps each name for a "?" and keeps the names in
 * order; ExecutarComando looks up their values, prepares the statement, and lets the types the
 * server describes choose a buffer for each parameter and output column. SOCI keeps the addresses
 * of those buffers, so they sit in vectors sized before binding and outlive the statement. Two
 * guards close blob and statement handles without letting an error escape a destructor.
 */
#include "platform/db/comando_sql.h"

#include <ibase.h>
#include <soci/firebird/soci-firebird.h>
#include <soci/soci.h>

#include <cctype>
#include <ctime>
#include <memory>

#include "platform/db/banco_dados.h"

namespace platform::db::detalhe {

namespace {

// The cast matters because isalpha is undefined for a negative char, such as a byte of an accented
// letter.
bool inicioNome(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
// Digits and "$" count only after the first character, so ":A1$" is one name while ":1" is left in
// the SQL as it stands.
bool parteNome(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}

// SOCI's Firebird blob throws from its destructor when its handle can no
// longer be closed (transaction ended, connection lost), which would end the
// process. We close the handle ourselves, ignoring errors, before that.
class BlobSeguro {
  public:
    explicit BlobSeguro(soci::session& s) : blob_(s) {}
    ~BlobSeguro() { Fechar(); }
    BlobSeguro(const BlobSeguro&) = delete;
    BlobSeguro& operator=(const BlobSeguro&) = delete;

    soci::blob& Blob() { return blob_; }

    // Clearing bhp_ whatever the close returned is what keeps SOCI's destructor from closing
    // again; it also makes a second call do nothing.
    void Fechar() noexcept {
        auto* be = static_cast<soci::firebird_blob_backend*>(blob_.get_backend());
        if (be && be->bhp_ != 0) {
            ISC_STATUS_ARRAY status;
            isc_close_blob(status, &be->bhp_);
            be->bhp_ = 0;
        }
    }

    // A read may return less than asked, so the loop goes on from the offset reached: for 10
    // bytes, a read of 6 is followed by one of 4. If a read gives 0 early, the text is cut to what
    // arrived.
    std::string Ler() {
        std::size_t tamanho = blob_.get_len();
        std::string texto(tamanho, '\0');
        std::size_t lido = 0;
        while (lido < tamanho) {
            std::size_t n = blob_.read(lido, texto.data() + lido, tamanho - lido);
            if (n == 0) break;
            lido += n;
        }
        texto.resize(lido);
        // Closed at once, not at destruction, because the same blob object receives the next row's
        // value.
        Fechar();
        return texto;
    }

  private:
    soci::blob blob_;
};

// Frees the statement handle, and if the server can no longer be reached,
// forgets the handle so that SOCI's destructor does not throw.
class ComandoSeguro {
  public:
    explicit ComandoSeguro(soci::session& s) : st_(s) {}
    ~ComandoSeguro() {
        auto* be = static_cast<soci::firebird_statement_backend*>(st_.get_backend());
        try {
            st_.clean_up();
        } catch (...) {
            // With the handle zeroed, the second clean_up has no server statement left to free and
            // can release the rest.
            if (be) be->stmtp_ = 0;
            try {
                st_.clean_up();
            } catch (...) {
            }
        }
    }
    ComandoSeguro(const ComandoSeguro&) = delete;
    ComandoSeguro& operator=(const ComandoSeguro&) = delete;
    soci::statement& St() { return st_; }
    soci::firebird_statement_backend* Backend() {
        return static_cast<soci::firebird_statement_backend*>(st_.get_backend());
    }

  private:
    soci::statement st_;
};

// The buffers SOCI binds one value into, for a parameter as for a column;
// addresses must stay put once bound.
struct Celula {
    std::string texto;
    long long inteiro = 0;
    double decimal = 0;
    std::tm data{};
    // Filled only for blob cells, since a BlobSeguro needs a session to be built.
    std::unique_ptr<BlobSeguro> blob;
    // Set before the run for a parameter; for a column, SOCI writes it on every fetch.
    soci::indicator ind = soci::i_ok;
};

// One bound parameter occurrence.
using Uso = Celula;

// TextoFixo is apart from Texto because CHAR values come padded with blanks; Hora is apart from
// DataHora because its date part must be ignored.
enum class TipoColuna { Texto, TextoFixo, Inteiro, Decimal, DataHora, Hora, Blob };

struct Coluna : Celula {
    TipoColuna tipo = TipoColuna::Texto;
};

TipoColuna tipoDaColuna(const XSQLVAR& v, const std::string& nome) {
    // The lowest bit of sqltype only says that the column accepts null, so it is masked off before
    // comparing.
    switch (v.sqltype & ~1) {
        case SQL_VARYING:
        case SQL_NULL:
            return TipoColuna::Texto;
        case SQL_TEXT:
            return TipoColuna::TextoFixo;
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64:
            // NUMERIC and DECIMAL arrive as integers with a negative scale: NUMERIC(9,2) has scale
            // -2 and is read as Decimal, a plain INTEGER has 0.
            return v.sqlscale == 0 ? TipoColuna::Inteiro : TipoColuna::Decimal;
        case SQL_FLOAT:
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            return TipoColuna::Decimal;
        case SQL_TIMESTAMP:
        case SQL_TYPE_DATE:
            return TipoColuna::DataHora;
        case SQL_TYPE_TIME:
            return TipoColuna::Hora;
        case SQL_BLOB:
            return TipoColuna::Blob;
        default:
            throw ErroBancoDados("Tipo de coluna não suportado: " + nome);
    }
}

ValorBanco valorDaColuna(Coluna& c) {
    // Tested first, because on a null the buffer does not hold this row's value.
    if (c.ind == soci::i_null) {
        if (c.blob) c.blob->Fechar();
        return ValorBanco::Nulo();
    }
    switch (c.tipo) {
        case TipoColuna::Texto:
            return ValorBanco::DeTexto(c.texto);
        case TipoColuna::TextoFixo: {
            std::string t = c.texto;
            // "AB  " has its last non-blank at 1, so erasing starts at 2. For an all-blank text
            // the search gives npos, and npos + 1 wraps to 0, which empties it.
            t.erase(t.find_last_not_of(' ') + 1);
            return ValorBanco::DeTexto(std::move(t));
        }
        case TipoColuna::Inteiro:
            return ValorBanco::DeInteiro(c.inteiro);
        case TipoColuna::Decimal:
            return ValorBanco::DeDecimal(c.decimal);
        case TipoColuna::DataHora:
            return ValorBanco::DeDataHora(DeTm(c.data, false));
        case TipoColuna::Hora:
            return ValorBanco::DeDataHora(DeTm(c.data, true));
        case TipoColuna::Blob:
            return ValorBanco::DeTexto(c.blob->Ler());
    }
    return ValorBanco::Nulo();
}

}  // namespace

TDateTime DeTm(const std::tm& t, bool somenteHora) {
    TDateTime hora = EncodeTime(t.tm_hour, t.tm_min, t.tm_sec);
    if (somenteHora) return hora;
    // std::tm counts years from 1900 and months from 0: tm_year 124 and tm_mon 0 give January
    // 2024.
    return EncodeDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday) + hora;
}

// Copies the SQL piece by piece, so that a colon inside quotes or a comment is never taken for a
// parameter. A repeated name is listed once per use: "A = :X OR B = :X" becomes "A = ? OR B = ?"
// with names X, X.
SqlPosicional ReescreverParametros(const std::string& sql) {
    SqlPosicional r;
    r.sql.reserve(sql.size());
    std::size_t i = 0;
    const std::size_t n = sql.size();
    while (i < n) {
        char c = sql[i];
        if (c == '\'' || c == '"') {
            // Quoted text or identifier; a doubled quote stays inside.
            std::size_t fim = sql.find(c, i + 1);
            // In 'it''s' the quote at 3 is followed by another, so the search resumes at 5 and
            // ends at 6. An unclosed quote takes the rest of the SQL.
            while (fim != std::string::npos && fim + 1 < n && sql[fim + 1] == c)
                fim = sql.find(c, fim + 2);
            fim = fim == std::string::npos ? n : fim + 1;
            r.sql.append(sql, i, fim - i);
            i = fim;
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            // The line break itself is left for the next turn, which copies it as an ordinary
            // character.
            std::size_t fim = sql.find('\n', i);
            fim = fim == std::string::npos ? n : fim;
            r.sql.append(sql, i, fim - i);
            i = fim;
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            std::size_t fim = sql.find("*/", i + 2);
            fim = fim == std::string::npos ? n : fim + 2;
            r.sql.append(sql, i, fim - i);
            i = fim;
        } else if (c == ':' && i + 1 < n && inicioNome(sql[i + 1])) {
            std::size_t fim = i + 1;
            while (fim < n && parteNome(sql[fim])) ++fim;
            r.nomes.push_back(sql.substr(i + 1, fim - i - 1));
            r.sql += '?';
            i = fim;
        } else {
            r.sql += c;
            ++i;
        }
    }
    return r;
}

// With `linhas`, rows are appended to it and its size is returned; without it, no column is bound
// and the result is the affected row count. A name with no value raises before anything is
// prepared.
long long ExecutarComando(soci::session& sessao, const std::string& sql,
                          const Parametros& parametros, std::vector<Linha>* linhas) {
    SqlPosicional pos = ReescreverParametros(sql);
    std::vector<const ValorBanco*> valores;
    valores.reserve(pos.nomes.size());
    for (const auto& nome : pos.nomes) {
        const ValorBanco* v = parametros.Buscar(nome);
        if (!v) throw ErroBancoDados("Parâmetro sem valor: " + nome);
        valores.push_back(v);
    }

    // Declared before the statement so that the statement goes first.
    std::vector<Uso> usos(valores.size());
    std::vector<Coluna> colunas;
    ComandoSeguro cmd(sessao);
    soci::statement& st = cmd.St();
    st.alloc();
    st.prepare(pos.sql);
    soci::firebird_statement_backend* be = cmd.Backend();

    // Filled by prepare, so it can only be read from here on.
    const XSQLDA* entrada = be->sqlda2p_;
    for (std::size_t k = 0; k < valores.size(); ++k) {
        const ValorBanco& v = *valores[k];
        Uso& u = usos[k];
        // 0 stands for a type not described; the value's own type then decides the binding.
        const int tipoParam =
            entrada && static_cast<int>(k) < entrada->sqld ? (entrada->sqlvar[k].sqltype & ~1) : 0;
        const bool paramBlob = tipoParam == SQL_BLOB;
        const bool paramTexto = tipoParam == SQL_VARYING || tipoParam == SQL_TEXT;
        if (paramBlob || v.tipo() == ValorBanco::Tipo::BlobTexto) {
            u.blob = std::make_unique<BlobSeguro>(sessao);
            if (v.EhNulo()) {
                u.ind = soci::i_null;
            } else {
                std::string conversao;
                const std::string& t = v.ComoTextoSemCopia(conversao);
                // An empty text writes nothing but keeps its indicator at i_ok, so it is bound as
                // a present value, unlike a null.
                if (!t.empty()) u.blob->Blob().append(t.data(), t.size());
            }
            st.exchange(soci::use(u.blob->Blob(), u.ind));
            continue;
        }
        if (paramTexto && !v.EhNulo()) {
            // A number or date given for a text column goes as its text.
            u.texto = v.ComoTexto();
            st.exchange(soci::use(u.texto, u.ind));
            continue;
        }
        switch (v.tipo()) {
            case ValorBanco::Tipo::Nulo:
                u.ind = soci::i_null;
                // The text buffer is only something to bind; the indicator carries the null.
                st.exchange(soci::use(u.texto, u.ind));
                break;
            case ValorBanco::Tipo::Texto:
            case ValorBanco::Tipo::BlobTexto:
                u.texto = v.ComoTexto();
                st.exchange(soci::use(u.texto, u.ind));
                break;
            case ValorBanco::Tipo::Inteiro:
                u.inteiro = v.ComoInteiro();
                st.exchange(soci::use(u.inteiro, u.ind));
                break;
            case ValorBanco::Tipo::Decimal:
                u.decimal = v.ComoDecimal();
                st.exchange(soci::use(u.decimal, u.ind));
                break;
            case ValorBanco::Tipo::DataHora:
                u.data = ParaTm(v.ComoDataHora());
                st.exchange(soci::use(u.data, u.ind));
                break;
        }
    }

    // One list of names, shared by every row of the result.
    auto nomes = std::make_shared<std::vector<std::string>>();
    const XSQLDA* saida = be->sqldap_;
    const int ncol = linhas && saida ? saida->sqld : 0;
    // Sized once, before any column is bound: growing it later would move buffers SOCI already
    // points to.
    colunas.resize(static_cast<std::size_t>(ncol));
    for (int k = 0; k < ncol; ++k) {
        const XSQLVAR& var = saida->sqlvar[k];
        // aliasname is not zero-terminated, so its length must be given.
        std::string nome(var.aliasname, static_cast<std::size_t>(var.aliasname_length));
        Coluna& c = colunas[static_cast<std::size_t>(k)];
        c.tipo = tipoDaColuna(var, nome);
        nomes->push_back(std::move(nome));
        switch (c.tipo) {
            case TipoColuna::Texto:
            case TipoColuna::TextoFixo:
                st.exchange(soci::into(c.texto, c.ind));
                break;
            case TipoColuna::Inteiro:
                st.exchange(soci::into(c.inteiro, c.ind));
                break;
            case TipoColuna::Decimal:
                st.exchange(soci::into(c.decimal, c.ind));
                break;
            case TipoColuna::DataHora:
            case TipoColuna::Hora:
                st.exchange(soci::into(c.data, c.ind));
                break;
            case TipoColuna::Blob:
                c.blob = std::make_unique<BlobSeguro>(sessao);
                st.exchange(soci::into(c.blob->Blob(), c.ind));
                break;
        }
    }

    // Comes after every exchange, as it binds only what has been registered so far.
    st.define_and_bind();
    // Passing true exchanges the data and also fetches the first row, so the loop handles a row
    // before calling fetch.
    bool temLinha = st.execute(true);
    if (linhas) {
        while (temLinha) {
            std::vector<ValorBanco> valoresLinha;
            valoresLinha.reserve(colunas.size());
            // Must finish before the next fetch, which overwrites the same buffers.
            for (auto& c : colunas) valoresLinha.push_back(valorDaColuna(c));
            linhas->emplace_back(nomes, std::move(valoresLinha));
            temLinha = st.fetch();
        }
        return static_cast<long long>(linhas->size());
    }
    return st.get_affected_rows();
}

}  // namespace platform::db::detalhe

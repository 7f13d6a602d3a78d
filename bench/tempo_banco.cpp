// Stand-ins of the Firebird client calls the service makes, timed per thread.
#include "bench/tempo_banco.h"

#include <dlfcn.h>
#include <ibase.h>
#include <pthread.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <set>

namespace bench {

namespace {

// Running totals of the thread that makes the calls. Being thread_local, they need no lock in
// Medir, but work done by another thread never shows in the figures read here.
thread_local TempoBanco daThread;
// Read-only transactions of this thread, by handle.
thread_local std::set<isc_tr_handle> soLeitura;

template <class F>
F Real(const char* nome) {
    void* f = dlsym(RTLD_NEXT, nome);
    if (!f) {
        std::fprintf(stderr, "cliente Firebird sem %s\n", nome);
        std::abort();
    }
    return reinterpret_cast<F>(f);
}

// TOVRIN_BENCH_CHAMADAS=1 lists every call on stderr (thread, kind, time, SQL).
const bool listar = std::getenv("TOVRIN_BENCH_CHAMADAS") != nullptr;

// Runs `chamar` exactly once and hands its status back untouched, so the caller sees what the
// library answered. Calls that fail are timed and counted like the others.
template <class Chamar>
ISC_STATUS Medir(ChamadaBanco tipo, Chamar&& chamar, const char* sql = nullptr) {
    // A steady clock never goes back, so a change of the system time during a call cannot give a
    // negative duration.
    const auto t0 = std::chrono::steady_clock::now();
    const ISC_STATUS r = chamar();
    const auto gasto = std::chrono::steady_clock::now() - t0;
    // The elapsed time is already fixed here, so writing the line does not enter this call's own
    // figure. The kind is printed as its enum number, for example 3 for Leitura.
    if (listar)
        std::fprintf(stderr, "[banco %lx] %d %.3f ms %s\n",
                     static_cast<unsigned long>(pthread_self()), static_cast<int>(tipo),
                     std::chrono::duration<double, std::milli>(gasto).count(), sql ? sql : "");
    daThread.tempo[static_cast<int>(tipo)] += gasto;
    ++daThread.chamadas[static_cast<int>(tipo)];
    return r;
}

// The transaction's parameter block asks for read only.
bool TpbDeLeitura(const char* tpb, long n) {
    // A null block or a length of zero gives false, so such a transaction is counted as
    // read-write, which is also Firebird's default.
    for (long i = 0; tpb && i < n; ++i)
        if (tpb[i] == isc_tpb_read) return true;
    return false;
}

// erase returns how many entries it removed, so one step both tells the kind and forgets the
// handle. The entry must go: a later read-write transaction given the same handle value would
// otherwise be counted as a read. A handle this thread did not record counts as CommitEscrita.
ChamadaBanco TipoDoCommit(isc_tr_handle* t) {
    if (t && soLeitura.erase(*t)) return ChamadaBanco::CommitLeitura;
    return ChamadaBanco::CommitEscrita;
}

}  // namespace

std::chrono::steady_clock::duration TempoBanco::Total() const {
    std::chrono::steady_clock::duration s{};
    for (auto t : tempo) s += t;
    return s;
}

long TempoBanco::Chamadas() const {
    long s = 0;
    for (auto c : chamadas) s += c;
    return s;
}

// Meant for two snapshots of the same thread, the later one on the left: 15 fetches now minus 12
// before leaves 3. The totals only grow, so in that order no entry is negative.
TempoBanco TempoBanco::operator-(const TempoBanco& antes) const {
    TempoBanco r = *this;
    for (std::size_t i = 0; i < tempo.size(); ++i) {
        r.tempo[i] -= antes.tempo[i];
        r.chamadas[i] -= antes.chamadas[i];
    }
    return r;
}

// Returns a copy, so a snapshot stays as it was while later calls go on adding to the thread's
// totals.
TempoBanco TempoBancoDestaThread() {
    return daThread;
}

// Both arrays are indexed by ChamadaBanco. With n = 3 and ms = 0.41 at index 1 the text is
// "preparo 3 (0.41 ms)"; the count is a double and is printed rounded to a whole number.
std::string DescreverChamadas(
    const std::array<double, static_cast<int>(ChamadaBanco::Quantas)>& ms,
    const std::array<double, static_cast<int>(ChamadaBanco::Quantas)>& n) {
    // Position is the only link between a name and its kind: the order must follow ChamadaBanco,
    // and a new kind needs its name at the same place.
    static const char* nomes[] = {"conexão",
                                  "preparo",
                                  "execução",
                                  "leitura",
                                  "blob",
                                  "início de transação",
                                  "commit de leitura",
                                  "commit de escrita",
                                  "rollback"};
    std::string r;
    for (std::size_t i = 0; i < ms.size(); ++i) {
        // Kinds that were not called are left out, so the text is empty when there were no calls
        // at all.
        if (n[i] == 0) continue;
        char linha[96];
        // An empty `r` marks the first kind printed, which takes no separator; testing i == 0
        // would fail when the first kinds were skipped.
        std::snprintf(linha, sizeof linha, "%s%s %.0f (%.2f ms)", r.empty() ? "" : ", ", nomes[i],
                      n[i], ms[i]);
        r += linha;
    }
    return r;
}

}  // namespace bench

using bench::ChamadaBanco;
using bench::Medir;
using bench::Real;

extern "C" {

ISC_STATUS isc_attach_database(ISC_STATUS* s, short n, const ISC_SCHAR* nome, isc_db_handle* db,
                               short dpbN, const ISC_SCHAR* dpb) {
    static auto f = Real<decltype(&isc_attach_database)>("isc_attach_database");
    return Medir(ChamadaBanco::Conexao, [&] { return f(s, n, nome, db, dpbN, dpb); });
}
ISC_STATUS isc_detach_database(ISC_STATUS* s, isc_db_handle* db) {
    static auto f = Real<decltype(&isc_detach_database)>("isc_detach_database");
    return Medir(ChamadaBanco::Conexao, [&] { return f(s, db); });
}
ISC_STATUS isc_database_info(ISC_STATUS* s, isc_db_handle* db, short a, const ISC_SCHAR* b, short c,
                             ISC_SCHAR* d) {
    static auto f = Real<decltype(&isc_database_info)>("isc_database_info");
    return Medir(ChamadaBanco::Conexao, [&] { return f(s, db, a, b, c, d); });
}
ISC_STATUS isc_dsql_allocate_statement(ISC_STATUS* s, isc_db_handle* db, isc_stmt_handle* h) {
    static auto f = Real<decltype(&isc_dsql_allocate_statement)>("isc_dsql_allocate_statement");
    return Medir(ChamadaBanco::Preparo, [&] { return f(s, db, h); });
}
ISC_STATUS isc_dsql_prepare(ISC_STATUS* s, isc_tr_handle* t, isc_stmt_handle* h, unsigned short n,
                            const ISC_SCHAR* sql, unsigned short d, XSQLDA* x) {
    static auto f = Real<decltype(&isc_dsql_prepare)>("isc_dsql_prepare");
    // The SQL goes to Medir only for the listing; it plays no part in the totals.
    return Medir(
        ChamadaBanco::Preparo, [&] { return f(s, t, h, n, sql, d, x); }, sql);
}
// Counted as Preparo whatever the option asks, closing the cursor or dropping the statement, so
// this kind also holds the cost of ending a statement.
ISC_STATUS isc_dsql_free_statement(ISC_STATUS* s, isc_stmt_handle* h, unsigned short o) {
    static auto f = Real<decltype(&isc_dsql_free_statement)>("isc_dsql_free_statement");
    return Medir(ChamadaBanco::Preparo, [&] { return f(s, h, o); });
}
ISC_STATUS isc_dsql_sql_info(ISC_STATUS* s, isc_stmt_handle* h, short a, const ISC_SCHAR* b,
                             short c, ISC_SCHAR* d) {
    static auto f = Real<decltype(&isc_dsql_sql_info)>("isc_dsql_sql_info");
    return Medir(ChamadaBanco::Preparo, [&] { return f(s, h, a, b, c, d); });
}
ISC_STATUS isc_dsql_execute(ISC_STATUS* s, isc_tr_handle* t, isc_stmt_handle* h, unsigned short d,
                            const XSQLDA* x) {
    static auto f = Real<decltype(&isc_dsql_execute)>("isc_dsql_execute");
    return Medir(ChamadaBanco::Execucao, [&] { return f(s, t, h, d, x); });
}
// A row returned through `y` arrives with the execution itself, so its cost falls under Execucao
// and not Leitura.
ISC_STATUS isc_dsql_execute2(ISC_STATUS* s, isc_tr_handle* t, isc_stmt_handle* h, unsigned short d,
                             const XSQLDA* x, const XSQLDA* y) {
    static auto f = Real<decltype(&isc_dsql_execute2)>("isc_dsql_execute2");
    return Medir(ChamadaBanco::Execucao, [&] { return f(s, t, h, d, x, y); });
}
ISC_STATUS isc_dsql_execute_immediate(ISC_STATUS* s, isc_db_handle* db, isc_tr_handle* t,
                                      unsigned short n, const ISC_SCHAR* sql, unsigned short d,
                                      const XSQLDA* x) {
    static auto f = Real<decltype(&isc_dsql_execute_immediate)>("isc_dsql_execute_immediate");
    return Medir(
        ChamadaBanco::Execucao, [&] { return f(s, db, t, n, sql, d, x); }, sql);
}
// The end of the rows comes back as status 100, passed on like any other. That last call is
// counted too: reading 10 rows to the end makes 11 fetches.
ISC_STATUS isc_dsql_fetch(ISC_STATUS* s, isc_stmt_handle* h, unsigned short d, const XSQLDA* x) {
    static auto f = Real<decltype(&isc_dsql_fetch)>("isc_dsql_fetch");
    return Medir(ChamadaBanco::Leitura, [&] { return f(s, h, d, x); });
}
ISC_STATUS isc_create_blob(ISC_STATUS* s, isc_db_handle* db, isc_tr_handle* t, isc_blob_handle* b,
                           ISC_QUAD* q) {
    static auto f = Real<decltype(&isc_create_blob)>("isc_create_blob");
    return Medir(ChamadaBanco::Blob, [&] { return f(s, db, t, b, q); });
}
ISC_STATUS isc_create_blob2(ISC_STATUS* s, isc_db_handle* db, isc_tr_handle* t, isc_blob_handle* b,
                            ISC_QUAD* q, short n, const ISC_SCHAR* bpb) {
    static auto f = Real<decltype(&isc_create_blob2)>("isc_create_blob2");
    return Medir(ChamadaBanco::Blob, [&] { return f(s, db, t, b, q, n, bpb); });
}
ISC_STATUS isc_open_blob2(ISC_STATUS* s, isc_db_handle* db, isc_tr_handle* t, isc_blob_handle* b,
                          ISC_QUAD* q, ISC_USHORT n, const ISC_UCHAR* bpb) {
    static auto f = Real<decltype(&isc_open_blob2)>("isc_open_blob2");
    return Medir(ChamadaBanco::Blob, [&] { return f(s, db, t, b, q, n, bpb); });
}
// A nonzero status here may just mean a partial segment or the end of the blob, so the caller
// needs it unchanged. Each segment read counts as one call.
ISC_STATUS isc_get_segment(ISC_STATUS* s, isc_blob_handle* b, unsigned short* lido,
                           unsigned short n, ISC_SCHAR* buf) {
    static auto f = Real<decltype(&isc_get_segment)>("isc_get_segment");
    return Medir(ChamadaBanco::Blob, [&] { return f(s, b, lido, n, buf); });
}
ISC_STATUS isc_put_segment(ISC_STATUS* s, isc_blob_handle* b, unsigned short n,
                           const ISC_SCHAR* buf) {
    static auto f = Real<decltype(&isc_put_segment)>("isc_put_segment");
    return Medir(ChamadaBanco::Blob, [&] { return f(s, b, n, buf); });
}
ISC_STATUS isc_close_blob(ISC_STATUS* s, isc_blob_handle* b) {
    static auto f = Real<decltype(&isc_close_blob)>("isc_close_blob");
    return Medir(ChamadaBanco::Blob, [&] { return f(s, b); });
}
ISC_STATUS isc_blob_info(ISC_STATUS* s, isc_blob_handle* b, short a, const ISC_SCHAR* c, short d,
                         ISC_SCHAR* e) {
    static auto f = Real<decltype(&isc_blob_info)>("isc_blob_info");
    return Medir(ChamadaBanco::Blob, [&] { return f(s, b, a, c, d, e); });
}
// A transaction started directly through this function is timed but not entered in soLeitura, so
// its commit counts as CommitEscrita whatever its block says.
ISC_STATUS isc_start_multiple(ISC_STATUS* s, isc_tr_handle* t, short n, void* teb) {
    static auto f = Real<decltype(&isc_start_multiple)>("isc_start_multiple");
    return Medir(ChamadaBanco::Inicio, [&] { return f(s, t, n, teb); });
}
// Variadic in the library: each database as (handle, length, block); the
// service opens one at a time, and the library's own form without the
// variadic list is isc_start_multiple.
ISC_STATUS isc_start_transaction(ISC_STATUS* s, isc_tr_handle* t, short n, ...) {
    // isc_start_multiple receives this array as void* and reads it by position, so the fields must
    // stay in the order handle, length, block.
    struct Teb {
        isc_db_handle* db;
        long tamanho;
        const char* tpb;
    } tebs[4];
    // `tebs` has four places, so the arguments are read only for 1 to 4 databases. Any other count
    // goes to the library with no databases, neither timed nor counted.
    if (n < 1 || n > 4)
        return Real<decltype(&isc_start_multiple)>("isc_start_multiple")(s, t, 0, nullptr);
    va_list a;
    va_start(a, n);
    for (short i = 0; i < n; ++i) {
        tebs[i].db = va_arg(a, isc_db_handle*);
        // A variadic argument must be read with the type it was passed as; a short length is
        // promoted to int, hence int here although the field is long.
        tebs[i].tamanho = va_arg(a, int);
        tebs[i].tpb = va_arg(a, const char*);
    }
    va_end(a);
    // A variadic list cannot be passed on to another variadic function, so the call goes through
    // the form that takes an array.
    static auto f = Real<decltype(&isc_start_multiple)>("isc_start_multiple");
    const ISC_STATUS r = Medir(ChamadaBanco::Inicio, [&] { return f(s, t, n, tebs); });
    // The handle is valid only after success, so a failed start records nothing. With several
    // databases the first one's block decides the kind.
    if (r == 0 && bench::TpbDeLeitura(tebs[0].tpb, tebs[0].tamanho)) bench::soLeitura.insert(*t);
    return r;
}
ISC_STATUS isc_commit_transaction(ISC_STATUS* s, isc_tr_handle* t) {
    static auto f = Real<decltype(&isc_commit_transaction)>("isc_commit_transaction");
    // The kind has to be found before the call, because a successful commit sets the handle to
    // zero and the entry could no longer be found.
    const ChamadaBanco tipo = bench::TipoDoCommit(t);
    return Medir(tipo, [&] { return f(s, t); });
}
ISC_STATUS isc_rollback_transaction(ISC_STATUS* s, isc_tr_handle* t) {
    static auto f = Real<decltype(&isc_rollback_transaction)>("isc_rollback_transaction");
    // Done before the call for the same reason as in the commit. The result of erase is not
    // needed, since rollbacks have a single kind.
    if (t) bench::soLeitura.erase(*t);
    return Medir(ChamadaBanco::Rollback, [&] { return f(s, t); });
}

}  // extern "C"

/*
 * Creates a Firebird database through the ISC C API and fills it from a schema script. CriarBanco
 * runs one CREATE DATABASE statement, which leaves a live attachment in an Anexo, then has
 * ComandosDoScript split the script and runs the pieces in turn on that attachment. A failing
 * script drops the new database and rethrows, while a normal exit just detaches. Firebird status
 * vectors become ErroBancoDados texts through mensagem.
 */
#include "platform/db/criar_banco.h"

#include <ibase.h>

#include <filesystem>
#include <sstream>

#include "platform/db/banco_dados.h"
#include "platform/db/conexao.h"

namespace platform::db {

namespace {

std::string aparar(const std::string& s) {
    auto ini = s.find_first_not_of(" \t\r\n");
    if (ini == std::string::npos) return {};
    auto fim = s.find_last_not_of(" \t\r\n");
    return s.substr(ini, fim - ini + 1);
}

// A quoted SQL string literal.
std::string literal(const std::string& v) {
    std::string r = "'";
    for (char c : v) {
        r += c;
        // Doubling a quote keeps it inside the literal: d'agua becomes 'd''agua'.
        if (c == '\'') r += '\'';
    }
    return r + "'";
}

std::string mensagem(const ISC_STATUS* status) {
    std::string r;
    char buf[1024];
    const ISC_STATUS* p = status;
    // fb_interpret moves p to the next message in the vector and returns 0 at the end, so an error
    // with several parts gives one line for each.
    while (fb_interpret(buf, sizeof buf, &p) > 0) {
        if (!r.empty()) r += '\n';
        r += buf;
    }
    return r.empty() ? "Erro desconhecido do Firebird" : r;
}

// The attachment made by CREATE DATABASE; detached (or dropped) on the way out.
class Anexo {
  public:
    ~Anexo() {
        if (db_) {
            ISC_STATUS_ARRAY st;
            isc_detach_database(st, &db_);
        }
    }
    isc_db_handle* Handle() { return &db_; }

    // Each statement gets its own transaction because Firebird's DDL takes effect at commit: a
    // later statement can then use a table made by an earlier one.
    void Executar(const std::string& sql) {
        ISC_STATUS_ARRAY st;
        isc_tr_handle tr = 0;
        if (isc_start_transaction(st, &tr, 1, &db_, 0, nullptr)) throw ErroBancoDados(mensagem(st));
        if (isc_dsql_execute_immediate(st, &db_, &tr, 0, sql.c_str(), SQL_DIALECT_V6, nullptr)) {
            std::string erro = mensagem(st);
            // The message is already copied, and the rollback reports into its own vector.
            ISC_STATUS_ARRAY st2;
            isc_rollback_transaction(st2, &tr);
            throw ErroBancoDados(erro);
        }
        if (isc_commit_transaction(st, &tr)) throw ErroBancoDados(mensagem(st));
    }

    void Descartar() noexcept {
        ISC_STATUS_ARRAY st;
        // A successful drop also ends the attachment, so clearing the handle stops the destructor
        // from detaching; after a failed drop the destructor still detaches.
        if (db_ && isc_drop_database(st, &db_) == 0) db_ = 0;
    }

  private:
    isc_db_handle db_ = 0;
};

}  // namespace

std::vector<std::string> ComandosDoScript(const std::string& script) {
    std::vector<std::string> comandos;
    std::istringstream in(script);
    std::string linha, atual;
    while (std::getline(in, linha)) {
        std::string t = aparar(linha);
        // Such a line is skipped even in the middle of a statement; "--" after other text on a
        // line stays in it.
        if (t.rfind("--", 0) == 0) continue;
        if (!t.empty() && t.back() == ';') {
            t.pop_back();
            atual += t;
            std::string c = aparar(atual);
            if (!c.empty()) comandos.push_back(c);
            atual.clear();
        } else if (!t.empty()) {
            atual += t;
            atual += '\n';
        }
    }
    // A last statement without ';' still counts.
    std::string resto = aparar(atual);
    if (!resto.empty()) comandos.push_back(resto);
    return comandos;
}

void CriarBanco(const std::string& caminho, const std::string& usuario, const std::string& senha,
                const std::string& esquemaSql) {
    DefinicaoConexao d;
    d.parametros["Database"] = caminho;
    std::error_code ec;
    // With ec, exists() does not throw; a path that cannot be examined passes, and Firebird
    // decides.
    if (d.Embarcado() && std::filesystem::exists(caminho, ec))
        throw ErroBancoDados("O arquivo já existe: " + caminho);

    std::string sql = "CREATE DATABASE " + literal(caminho);
    if (!usuario.empty()) sql += " USER " + literal(usuario);
    if (!senha.empty()) sql += " PASSWORD " + literal(senha);
    sql += " PAGE_SIZE 16384 SET NAMES 'UTF8' DEFAULT CHARACTER SET UTF8";

    Anexo anexo;
    ISC_STATUS_ARRAY st;
    // CREATE DATABASE runs outside any transaction, so this handle stays 0; the call fills the
    // Anexo's handle instead.
    isc_tr_handle tr = 0;
    if (isc_dsql_execute_immediate(st, anexo.Handle(), &tr, 0, sql.c_str(), SQL_DIALECT_V6,
                                   nullptr)) {
        // Firebird refuses an existing file itself too (a server path is not checked above).
        throw ErroBancoDados(mensagem(st));
    }
    try {
        for (const std::string& comando : ComandosDoScript(esquemaSql)) anexo.Executar(comando);
    } catch (...) {
        anexo.Descartar();
        throw;
    }
}

}  // namespace platform::db

#pragma once
// Running one statement over a SOCI Firebird session: named parameters,
// text blobs and rows of any column type. Used by Conexao; the transaction
// around the statement is the caller's.
#include <ctime>
#include <string>
#include <vector>

#include "platform/db/linha.h"
#include "platform/db/parametros.h"

namespace soci {
class session;
}

namespace platform::db::detalhe {

// The SQL with each ":NOME" outside quotes and comments replaced by "?", and
// the names in the order they occur.
struct SqlPosicional {
    std::string sql;
    std::vector<std::string> nomes;
};
SqlPosicional ReescreverParametros(const std::string& sql);

// A date as the database client libraries give it (ParaTm, data_hora.h, the other way).
TDateTime DeTm(const std::tm& t, bool somenteHora);

// Runs the statement; with `linhas`, fetches every row into it. Returns the
// rows affected. Raises soci::soci_error or ErroBancoDados.
long long ExecutarComando(soci::session& sessao, const std::string& sql,
                          const Parametros& parametros, std::vector<Linha>* linhas);

}  // namespace platform::db::detalhe

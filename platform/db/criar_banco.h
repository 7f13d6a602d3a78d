#pragma once
// Creating a database file from a schema script. The service itself never
// issues DDL; this is for the creation tool and the test fixtures.
#include <string>
#include <vector>

namespace platform::db {

// Creates the database `caminho` (a bare path for the embedded engine, or
// "host/port:path" through a server) with UTF8 as its default character set
// and page size 16384, then runs each statement of `esquemaSql` in order,
// each committed on its own. An existing file is refused with
// "O arquivo já existe: " + caminho; a failure in the script drops the new
// file again. Raises ErroBancoDados with the database's message.
void CriarBanco(const std::string& caminho, const std::string& usuario, const std::string& senha,
                const std::string& esquemaSql);

// The statements of a script: each ends with ';' at the end of a line; lines
// starting with "--" are comments. The ';' is not part of the statement.
std::vector<std::string> ComandosDoScript(const std::string& script);

}  // namespace platform::db

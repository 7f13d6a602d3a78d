#pragma once

namespace db {

// The schema script of the service database (the five tables and three generators).
const char* EsquemaSQL();

}  // namespace db

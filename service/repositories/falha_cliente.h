#pragma once
// What a client reads when a database write fails: the database's own text
// (table, column and constraint names) goes to the service log, never to the
// answer; the system's own messages pass unchanged.
#include <exception>
#include <string>

namespace service {

std::string TextoFalhaParaCliente(const std::exception& e);

}  // namespace service

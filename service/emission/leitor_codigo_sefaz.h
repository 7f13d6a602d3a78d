#pragma once
// Reads the status code out of the text of a failed exchange with the
// authority, where no answer of its own carries one.
#include <string>

namespace service {

// The status code in an authority exception text (after ".\r\nERRO:", else
// the transport's "Erro Interno: N" or "Erro: N"), else 403/404 for
// "HTTP: 403"/"HTTP: 404", else `padrao`.
int getCodMsgSefaz(const std::string& texto, int padrao);

}  // namespace service

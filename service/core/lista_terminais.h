#pragma once
// The terminals connected over the socket link and the queue of requests
// forwarded to them, both in-memory tables of the data module. Every helper
// holds its table's lock (csListaSock, csListaReqTerminal) for the whole
// operation; they may be called from any thread once the data module exists.
#include <memory>
#include <string>

#include "service/core/dm_gerencia_filas.h"
#include "service/core/documento_fiscal.h"

namespace service {

// The row of that terminal id, or none. The caller holds csListaSock and
// uses the row only while holding it.
SockConexao* LocalizaConexaoTerminal(const std::string& id_terminal);
// Updates the terminal's row, or appends one; the printers only when the
// terminal sent a list.
void AdicionaTerminalListaConexao(const TDadosTerminal& dados);
// The connected terminals of one emitter, in table order.
TListaDadosTerminal RetornaListaConexaoSock(const std::string& cnpj);
// First resets handle (0), id_terminal ("0"), cnpj, ip_terminal and
// Nome_terminal, then fills them and the SAT data from the terminal's row.
void RetornaDadosTerminalLogado(const std::string& id_terminal, TDadosTerminal& dados);
// Drops every row of that socket handle.
void RemoveHandleConexao(long long handle);

// Appends the record's forwarded request (status "A") and returns its id.
int AdicionaRequisicaoTerminalFila(const TDocumentoFiscalXML& docFiscal);
// Stores the terminal's answer (status "F"); an unknown id changes nothing.
void RegistraProcessamentoTerminalFila(int id, const std::string& resposta);
// The request with its status and answer, or an empty record. A request
// whose answer is read here ("F") leaves the queue.
std::unique_ptr<TDocumentoFiscalXML> BuscaRequisicaoTerminalFila(int id);
// Drops a request nobody will read any more (the wait for its answer ended).
void RemoveRequisicaoTerminalFila(int id);

// On a connector, its own terminal as received at login. Written by the
// socket link and read by the workers, hence the copies under a lock.
TDadosTerminal TerminalLogado();
void DefinirTerminalLogado(const TDadosTerminal& dados);

}  // namespace service

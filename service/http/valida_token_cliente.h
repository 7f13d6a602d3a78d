#pragma once
// The client programs' credentials: the software house's CNPJ and its token,
// checked against the pairs the current mode accepts.
#include <string>
#include <utility>
#include <vector>

namespace service {

using ParCredencial = std::pair<std::string, std::string>;  // (CNPJ, token)

struct ListasCredenciais {
    std::vector<ParCredencial> serverTestes;  // "SERVER_TESTES"
    std::vector<ParCredencial> server;        // "SERVER"
    std::vector<ParCredencial> padrao;        // every other mode
};

// The shipped pairs (8, 7 and 5; each shorter list inside the longer ones).
ListasCredenciais CredenciaisPadrao();
// The lists in force: <application folder>/Credenciais.ini when it exists
// (sections [SERVER_TESTES], [SERVER], [PADRAO]; each line "nome = CNPJ TOKEN";
// a section present replaces that list), else the shipped pairs. Loaded once.
const ListasCredenciais& CredenciaisAtivas();
// Reads a file in the format above over `base`.
ListasCredenciais LerCredenciais(const std::string& caminho, ListasCredenciais base);

// True when the pair equals one accepted pair of the current mode, exactly
// (case counts, no trimming). Compares without early exit so the time does
// not tell how much of a token matched. Never raises.
bool ValidaTokenCliente(const std::string& cnpj, const std::string& token);
bool ValidaTokenCliente(const std::vector<ParCredencial>& lista, const std::string& cnpj,
                        const std::string& token);

}  // namespace service

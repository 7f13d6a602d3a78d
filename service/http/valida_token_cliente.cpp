/*
 * Decides whether a CNPJ and token form an accepted pair for the current mode. The built-in lists
 * are the base, and sections of Credenciais.ini replace them one by one. The merged lists are
 * built on first use and then kept, so a changed file takes effect only in a new process.
 */
#include "service/http/valida_token_cliente.h"

#include <ini.h>
#include <openssl/crypto.h>

#include <sstream>

#include "platform/util/caminhos.h"
#include "service/core/svc_dfe_util.h"

namespace service {

namespace {
// The comparison takes the same time wherever the bytes differ; only unequal lengths return early,
// as CRYPTO_memcmp needs both buffers to hold that many bytes.
bool igual(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}
}  // namespace

ListasCredenciais CredenciaisPadrao() {
    const std::vector<ParCredencial> todos = {
        {"01781332000113", "59cdf55dc312d822e6d4418271f79b83"},
        {"01781332000113", "5053835612dc322b6146866cdb076ceb"},
        {"03488391000123", "8d1974211321ecc8cc2ff4720552590a"},
        {"28606842000100", "880c7x79v2wqaiy1vf3x3mk52i94foxi"},
        {"12629682000185", "f53ae137f6ec7fcbaccf9151af1a10c2"},
        {"83930904000143", "4a94f05582ac9aa2d790d8fcb5673a5b"},
        {"21352942000109", "70e176fd990a7a3702a275b02b636e4a"},
        {"11774544000127", "57ba633551063981f7dd8f487e0af2a4"},
    };
    ListasCredenciais l;
    l.serverTestes = todos;
    l.server.assign(todos.begin(), todos.begin() + 7);
    l.padrao.assign(todos.begin(), todos.begin() + 5);
    return l;
}

ListasCredenciais LerCredenciais(const std::string& caminho, ListasCredenciais base) {
    struct Leitura {
        ListasCredenciais listas;
        bool vistoTestes = false, vistoServer = false, vistoPadrao = false;
    } leitura{std::move(base)};
    // Captures nothing, so that it converts to the C callback; its state travels through usuario.
    // Returning 1 tells the parser to go on.
    auto tratar = [](void* usuario, const char* secao, const char*, const char* valor) -> int {
        auto* l = static_cast<Leitura*>(usuario);
        std::string s = secao;
        std::vector<ParCredencial>* lista = nullptr;
        bool* visto = nullptr;
        if (s == "SERVER_TESTES")
            lista = &l->listas.serverTestes, visto = &l->vistoTestes;
        else if (s == "SERVER")
            lista = &l->listas.server, visto = &l->vistoServer;
        else if (s == "PADRAO")
            lista = &l->listas.padrao, visto = &l->vistoPadrao;
        if (!lista) return 1;
        // The first entry of a section discards the defaults and later ones append. A section
        // without entries keeps them.
        if (!*visto) {
            lista->clear();
            *visto = true;
        }
        std::istringstream in(valor);
        std::string cnpj, token;
        // The key is ignored; a value with fewer than two words adds no pair.
        if (in >> cnpj >> token) lista->emplace_back(cnpj, token);
        return 1;
    };
    // If the file cannot be opened the callback never runs, and base is returned unchanged.
    ini_parse(caminho.c_str(), tratar, &leitura);
    return leitura.listas;
}

const ListasCredenciais& CredenciaisAtivas() {
    static const ListasCredenciais listas =
        LerCredenciais(platform::CaminhoAplicacao("Credenciais.ini"), CredenciaisPadrao());
    return listas;
}

bool ValidaTokenCliente(const std::vector<ParCredencial>& lista, const std::string& cnpj,
                        const std::string& token) {
    bool aceito = false;
    for (const auto& [c, t] : lista) {
        // Both halves always compared: no early exit on the CNPJ.
        const int par = static_cast<int>(igual(c, cnpj)) & static_cast<int>(igual(t, token));
        aceito = aceito || par != 0;
    }
    return aceito;
}

bool ValidaTokenCliente(const std::string& cnpj, const std::string& token) {
    try {
        const auto& l = CredenciaisAtivas();
        switch (getTipoTovrin()) {
            case TTipoTovrin::ttvServerTestes:
                return ValidaTokenCliente(l.serverTestes, cnpj, token);
            case TTipoTovrin::ttvServer:
                return ValidaTokenCliente(l.server, cnpj, token);
            default:
                return ValidaTokenCliente(l.padrao, cnpj, token);
        }
    } catch (...) {
        // A failure while loading the lists refuses the client.
        return false;
    }
}

}  // namespace service

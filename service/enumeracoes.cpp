/*
 * Turns the running mode into text and back. TipoTovrinParaString holds the names, and
 * StringParaTipoTovrin has no table of its own: it asks that function for each known mode and
 * compares, so a name is spelled in one place.
 */
#include "service/enumeracoes.h"

#include <stdexcept>

#include "service/svc_dfe_util.h"

namespace service {

namespace {
// Changes ASCII a to z only; the bytes of accented UTF-8 letters pass through as they are.
std::string maiusculas(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}
}  // namespace

std::string TipoTovrinParaString(TTipoTovrin tipo) {
    switch (tipo) {
        case TTipoTovrin::ttvClientStaging: return "CLIENT_STAGING";
        case TTipoTovrin::ttvClientProducao: return "CLIENT_PRODUCAO";
        case TTipoTovrin::ttvOffline: return "OFFLINE";
        case TTipoTovrin::ttvServer: return "SERVER";
        case TTipoTovrin::ttvServerTestes: return "SERVER_TESTES";
        case TTipoTovrin::ttvDesconhecido: break;
    }
    throw std::runtime_error("Tipo não conhecido");
}

TTipoTovrin StringParaTipoTovrin(const std::string& texto) {
    const std::string t = maiusculas(texto);
    // ttvDesconhecido stays out of this list because converting it raises. A new mode must be
    // added here too, or its name reads back as unknown.
    for (auto tipo : {TTipoTovrin::ttvClientStaging, TTipoTovrin::ttvClientProducao, TTipoTovrin::ttvOffline,
                      TTipoTovrin::ttvServer, TTipoTovrin::ttvServerTestes}) {
        if (TipoTovrinParaString(tipo) == t) return tipo;
    }
    return TTipoTovrin::ttvDesconhecido;
}

std::string DescricaoTipoTovrin() {
    switch (getTipoTovrin()) {
        case TTipoTovrin::ttvClientStaging: return "CLIENT HOMOLOGAÇÃO";
        case TTipoTovrin::ttvClientProducao: return "CLIENT PRODUÇÃO";
        case TTipoTovrin::ttvOffline: return "LOCAL";
        case TTipoTovrin::ttvServer: return "PRODUÇÃO";
        case TTipoTovrin::ttvServerTestes: return "HOMOLOGAÇÃO";
        default: return "DESCONHECIDO";
    }
}

}  // namespace service

#pragma once
// Service enumerations and their text forms.
#include <string>

namespace service {

enum class TTipoTovrin { ttvDesconhecido, ttvClientStaging, ttvClientProducao, ttvOffline, ttvServer, ttvServerTestes };

// "CLIENT_STAGING", "CLIENT_PRODUCAO", "OFFLINE", "SERVER", "SERVER_TESTES";
// ttvDesconhecido raises "Tipo não conhecido".
std::string TipoTovrinParaString(TTipoTovrin tipo);
// The five names back, compared without case; anything else gives ttvDesconhecido.
TTipoTovrin StringParaTipoTovrin(const std::string& texto);
// Display name of the mode fixed at start-up.
std::string DescricaoTipoTovrin();

}  // namespace service

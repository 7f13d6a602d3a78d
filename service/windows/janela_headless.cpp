#include "service/windows/janela_headless.h"

#include "platform/util/log.h"

namespace service {

void TJanelaHeadless::MostrarMensagem(const std::string& texto) {
    platform::LogErro(texto);
}
void TJanelaHeadless::DefinirDicaBandeja(const std::string& texto) {
    platform::LogInfo(texto);
}
void TJanelaHeadless::DefinirRotuloIP(const std::string& texto) {
    platform::LogInfo(texto);
}
void TJanelaHeadless::DefinirTitulo(const std::string& texto) {
    platform::LogInfo(texto);
}

}  // namespace service

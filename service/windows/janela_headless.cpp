/*
 * Sends operator messages to the error log, and the tray hint, IP label and title to the info log,
 * as no window shows them.
 */
#include "service/windows/janela_headless.h"

#include "platform/util/log.h"

namespace service {

void JanelaHeadless::MostrarMensagem(const std::string& texto) {
    platform::LogErro(texto);
}
void JanelaHeadless::DefinirDicaBandeja(const std::string& texto) {
    platform::LogInfo(texto);
}
void JanelaHeadless::DefinirRotuloIP(const std::string& texto) {
    platform::LogInfo(texto);
}
void JanelaHeadless::DefinirTitulo(const std::string& texto) {
    platform::LogInfo(texto);
}

}  // namespace service

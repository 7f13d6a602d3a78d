// The service with the scripted test family registered for every document
// type: each transmission is authorised after TOVRIN_TESTE_DEMORA_MS (real
// milliseconds, default 0). End-to-end tests run it in place of `tovrin`.
#include <chrono>
#include <cstdlib>
#include <thread>

#include "service/requests/familia_teste.h"
#include "service/startup/programa_servico.h"

int main(int argc, char** argv) {
    using namespace service::teste;
    const char* demora = std::getenv("TOVRIN_TESTE_DEMORA_MS");
    const int ms = demora ? std::atoi(demora) : 0;
    Roteiro().resultado = [ms](const std::string&) {
        if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return DesfechoTeste("autorizado");
    };
    auto criador = [] { return std::make_unique<EmissorTeste>(); };
    service::RegistrarFamiliaNFe(criador);
    service::RegistrarFamiliaSAT(criador);
    service::RegistrarFamiliaMDFe(criador);
    return service::ExecutarServico(argc, argv, service::TTipoTovrin::ttvOffline);
}

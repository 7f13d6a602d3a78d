#include "service/programa_servico.h"

int main(int argc, char** argv) {
    return service::ExecutarServico(argc, argv, service::TTipoTovrin::ttvOffline);
}

#include "app/familias_programa.h"
#include "service/programa_servico.h"

int main(int argc, char** argv) {
    app::RegistrarFamiliasPrograma();
    return service::ExecutarServico(argc, argv, service::TTipoTovrin::ttvOffline);
}

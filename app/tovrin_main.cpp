#include "app/familias_programa.h"
#include "service/startup/programa_servico.h"

int main(int argc, char** argv) {
    // The families this program issues, before any thread starts.
    app::RegistrarFamiliasPrograma();
    return service::ExecutarServico(argc, argv, service::TTipoTovrin::ttvOffline);
}

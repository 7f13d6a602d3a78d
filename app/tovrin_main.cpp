#include <cstdio>
#include <cstdlib>

#include "app/familias_programa.h"
#include "sat/device/dispositivo_sat.h"
#include "service/startup/programa_servico.h"

int main(int argc, char** argv) {
    // The families this program issues, before any thread starts.
    app::RegistrarFamiliasPrograma();
    const int rc = service::ExecutarServico(argc, argv, service::TTipoTovrin::ttvOffline);
    // A device call that never came back is still inside its vendor library:
    // the process ends without the libraries' finalisers, which it may not
    // survive, so the library stays loaded to the last.
    if (sat::ChamadasSATAbandonadas() > 0) {
        std::fflush(nullptr);
        std::_Exit(rc);
    }
    return rc;
}

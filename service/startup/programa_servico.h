#pragma once
#include "service/core/enumeracoes.h"

namespace service {

// The main program of the service: fixes the mode, creates the data module and
// the main window, runs the message loop until "Finalizar Serviço" or
// SIGTERM/SIGINT, and stops in order. Returns the process's exit code.
int ExecutarServico(int argc, char** argv, TTipoTovrin modo);

// Plugs the HTTP routes, the thread manager, the connection test and the XML
// export window's source into the start-up.
void LigarComponentesServico();

}  // namespace service

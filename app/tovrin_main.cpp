#include "nfe/issuing/service/componente_nfe_fdk.h"
#include "nfe/issuing/service/nfe_emissor.h"
#include "printouts/danfe/frl_danfe_rl_retrato.h"
#include "service/programa_servico.h"

int main(int argc, char** argv) {
    // The families this program issues, before any thread starts.
    printouts::RegistrarLayoutsDANFE();
    nfe::RegistrarComponenteNFe(nfe::NovoComponenteNFeFdk);
    nfe::RegistrarFamiliaNFeServico();
    return service::ExecutarServico(argc, argv, service::TTipoTovrin::ttvOffline);
}

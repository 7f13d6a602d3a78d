#include "app/familias_programa.h"

#include "nfe/issuing/service/nfe_emissor.h"
#include "printouts/danfe/frl_danfe_rl_retrato.h"

namespace app {

void RegistrarFamiliasPrograma() {
    nfe::RegistrarFamiliaNFeServico();
    printouts::RegistrarLayoutsDANFE();
}

}  // namespace app

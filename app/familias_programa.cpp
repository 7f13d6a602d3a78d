#include "app/familias_programa.h"

#include "nfe/issuing/service/nfe_emissor.h"

namespace app {

void RegistrarFamiliasPrograma() {
    nfe::RegistrarFamiliaNFeServico();
}

}  // namespace app

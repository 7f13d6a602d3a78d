/*
 * Passes through the DANFE layout, NF-e, MDF-e and SAT registrations in one fixed sequence, giving
 * NF-e its component function just before the NF-e family itself registers.
 */
#include "app/familias_programa.h"

#include "mdfe/service/mdfe_emissor.h"
#include "nfe/printouts/danfe/frl_danfe_rl_retrato.h"
#include "nfe/service/componente_nfe_fdk.h"
#include "nfe/service/nfe_emissor.h"
#include "sat/service/sat_emissor.h"

namespace app {

void RegistrarFamiliasPrograma() {
    printouts::RegistrarLayoutsDANFE();
    nfe::RegistrarComponenteNFe(nfe::NovoComponenteNFeFdk);
    nfe::RegistrarFamiliaNFeServico();
    mdfe::RegistrarFamiliaMDFeServico();
    sat::RegistrarFamiliaSATServico();
}

}  // namespace app

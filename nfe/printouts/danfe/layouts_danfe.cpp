/*
 * Hands the DANFE printing side one factory for each page layout and one for the event printout,
 * so a form is built only when its factory is called.
 */
#include <mutex>

#include "nfe/printouts/danfe/frl_danfe_rl_paisagem.h"
#include "nfe/printouts/danfe/frl_danfe_rl_retrato.h"
#include "nfe/printouts/danfe/frl_danfe_rl_simplificado.h"
#include "nfe/printouts/events/frl_danfe_evento_rl_retrato.h"

namespace printouts {

void RegistrarLayoutsDANFE() {
    static std::once_flag uma;
    // Repeated calls do nothing, and a concurrent caller waits until the first has finished, so
    // the factories are in place whenever this function returns.
    std::call_once(uma, [] {
        RegistrarFormDANFe(LayoutDANFe::fdRetrato,
                           [] { return std::make_unique<TfrlDANFeRLRetrato>(); });
        RegistrarFormDANFe(LayoutDANFe::fdPaisagem,
                           [] { return std::make_unique<TfrlDANFeRLPaisagem>(); });
        RegistrarFormDANFe(LayoutDANFe::fdSimplificado,
                           [] { return std::make_unique<TfrlDANFeRLSimplificado>(); });
        RegistrarFormDANFe(LayoutDANFe::fdEtiqueta,
                           [] { return std::make_unique<TfrlDANFeRLEtiqueta>(); });
        RegistrarFormEvento([] { return std::make_unique<TfrlDANFeEventoRLRetrato>(); });
    });
}

}  // namespace printouts

/*
 * Registers the factories of the portrait DANFE form and of the event form, with call_once so that
 * repeated or concurrent calls register them once.
 */
#include <mutex>

#include "printouts/danfe/frl_danfe_rl_retrato.h"
#include "printouts/events/frl_danfe_evento_rl_retrato.h"

namespace printouts {

void RegistrarLayoutsDANFE() {
    static std::once_flag uma;
    std::call_once(uma, [] {
        RegistrarFormDANFe(TFormDANFe::fdRetrato,
                           [] { return std::make_unique<TfrlDANFeRLRetrato>(); });
        RegistrarFormEvento([] { return std::make_unique<TfrlDANFeEventoRLRetrato>(); });
    });
}

}  // namespace printouts

#pragma once
// The NF-e component of the service: TFdkNFe with its document list, its
// certificate and the authority services (TWebServices), set from the
// record's settings.
#include <memory>

#include "nfe/service/nfe_emissor.h"

namespace nfe {

std::unique_ptr<IComponenteNFeServico> NovoComponenteNFeFdk(const ConfigComponenteNFe& config);

}  // namespace nfe

#pragma once
// The SAT component of the service: TFdkSAT set from the record's settings,
// with the narrow side the transmitter works through.
#include <memory>

#include "sat/service/sat_emissor.h"

namespace sat {

// The component is a TFdkSAT and also the record's IComponenteSATServico.
std::unique_ptr<TFdkSAT> NovoComponenteSATFdk(ConfigComponenteSAT config);

}  // namespace sat

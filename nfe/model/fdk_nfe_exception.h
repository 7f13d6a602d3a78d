#pragma once
// Document errors of the NF-e family (components, printouts, services).
#include "dfe/fdk_exception.h"

namespace nfe {

class EFdkNFeException : public dfe::EFdkDFeException {
  public:
    using dfe::EFdkDFeException::EFdkDFeException;
};

}  // namespace nfe

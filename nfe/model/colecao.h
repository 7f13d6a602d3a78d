#pragma once
// The owning list of the document models lives in the foundation, shared by
// every family.
#include "dfe/colecao.h"

namespace nfe {
using dfe::ColecaoItens;
}  // namespace nfe

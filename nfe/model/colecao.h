#pragma once
// The model's owning list is the one every document family shares.
#include "dfe/colecao.h"

namespace nfe {
using dfe::TColecao;
}  // namespace nfe

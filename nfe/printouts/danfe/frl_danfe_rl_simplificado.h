#pragma once
// The narrow DANFE layouts: the simplified strip of 90 mm (with a shorter
// label variant without items) and the 110 x 150 mm label.
#include "nfe/printouts/danfe/frl_danfe_rl.h"

namespace printouts {

class TfrlDANFeRLSimplificado : public TfrlDANFeRL {
  public:
    void Montar() override;
};

class TfrlDANFeRLEtiqueta : public TfrlDANFeRL {
  public:
    void Montar() override;
};

}  // namespace printouts

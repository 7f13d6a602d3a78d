#pragma once
// Reads a CF-e cancellation (input or complete form) into a TCFeCanc, which
// is cleared first.
#include "dfe/leitor.h"
#include "sat/model/cfe_canc.h"

namespace sat::fisCFeCancR {

class TCFeCancR {
  public:
    explicit TCFeCancR(fisCFeCanc::TCFeCanc& CFeCanc) : CFeCanc(CFeCanc) {}

    dfe::TLeitor Leitor;

    // True; a date or time that is none raises a conversion error.
    bool LerXml();

  private:
    fisCFeCanc::TCFeCanc& CFeCanc;
};

}  // namespace sat::fisCFeCancR

namespace sat {
using fisCFeCancR::TCFeCancR;
}

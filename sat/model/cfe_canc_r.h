#pragma once
// Reads a CF-e cancellation (input or complete form) into a TCFeCanc, which
// is cleared first.
#include "dfe/leitor.h"
#include "sat/model/cfe_canc.h"
#include "sat/model/leitura.h"

namespace sat::fisCFeCancR {

class TCFeCancR {
  public:
    explicit TCFeCancR(fisCFeCanc::TCFeCanc& CFeCanc) : CFeCanc(CFeCanc) {}

    dfe::TLeitor Leitor;

    // True; a date or time that is none raises a conversion error.
    // Over the parse tree when the text is well-formed, by the text else.
    bool LerXml();
    // By the text alone, as LerXml reads a text that is not well-formed.
    bool LerXmlDoTexto();
    // False when the last reading was of a text that is not well-formed.
    bool TextoBemFormado = true;

  private:
    bool Ler(leitura::Fonte& l);
    fisCFeCanc::TCFeCanc& CFeCanc;
};

}  // namespace sat::fisCFeCancR

namespace sat {
using fisCFeCancR::TCFeCancR;
}

#pragma once
// Reads CF-e sale XML, the device-input text or the complete signed CF-e,
// into a TCFe. It cuts groups out of the text and reads their fields (no
// schema, no signature check). A complete CF-e replaces the document; an
// input text is read over it (lists grow).
// Version rules are keyed on versao (TCFeCancR alike); a text that is not
// UTF-8 is taken as Windows-1252.
#include "dfe/leitor.h"
#include "sat/model/cfe.h"
#include "sat/model/leitura.h"

namespace sat::fisCFeR {

class TCFeR {
  public:
    explicit TCFeR(fisCFe::TCFe& CFe) : CFe(CFe) {}

    // Its Arquivo holds the text to read.
    dfe::TLeitor Leitor;

    // True; an item number that is not a number, and a date or time that is
    // none, raise a conversion error (the document keeps what was read).
    // Over the parse tree when the text is well-formed, by the text else.
    bool LerXml();
    // By the text alone, as LerXml reads a text that is not well-formed.
    bool LerXmlDoTexto();
    // False when the last reading was of a text that is not well-formed.
    bool TextoBemFormado = true;

  private:
    bool Ler(leitura::Fonte& l);
    void LerItens(leitura::Fonte& l);
    fisCFe::TCFe& CFe;
};

}  // namespace sat::fisCFeR

namespace sat {
using fisCFeR::TCFeR;
}

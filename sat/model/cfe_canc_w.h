#pragma once
// Writes a CF-e cancellation: the device-input form (dadosCancelamento) or
// the complete form the device returns. Checks record alerts, never raise.
#include <string>

#include "dfe/gerador.h"
#include "sat/model/cfe_canc.h"
#include "sat/model/gerador_opcoes.h"

namespace sat::fisCFeCancW {

using sat::TGeradorOpcoes;

class TCFeCancW {
  public:
    explicit TCFeCancW(fisCFeCanc::TCFeCanc& CFeCanc);

    bool ApenasTagsAplicacao = false;
    // Its ArquivoFormatoXML holds the text, with its XML declaration.
    dfe::TGerador Gerador;
    TGeradorOpcoes Opcoes;

    // True when no alert was recorded.
    bool GerarXml(bool ApenasTagsAplicacao);
    // The digits of the key followed by "-can-cfe.xml".
    std::string ObterNomeArquivo() const;

  private:
    int SoCompleto(int ocorrencia) const { return ApenasTagsAplicacao ? -1 : ocorrencia; }
    fisCFeCanc::TCFeCanc& CFeCanc;
};

}  // namespace sat::fisCFeCancW

namespace sat {
using fisCFeCancW::TCFeCancW;
}

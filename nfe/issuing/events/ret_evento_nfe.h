#pragma once
// TRetEventoNFe: reads event XML coming back from outside - the authority's
// answer to a batch (retEnvEvento), a stored processed event (procEventoNFe),
// the download wrapper NFeDFe, a bare signed evento or an envEvento request -
// through the safe parse. Results are kept in the order of the answer.
#include <cstdint>
#include <string>

#include "dfe/signature.h"
#include "nfe/issuing/events/inf_evento.h"

namespace dfe {
class TFdkXmlNode;
}

namespace nfe {

class TRetEventoNFe {
  public:
    int64_t idLote = 0;
    std::string versao;
    TFdkTipoAmbiente tpAmb = TFdkTipoAmbiente::taProducao;
    std::string verAplic;
    int cOrgao = 0;
    int cStat = 0;
    std::string xMotivo;
    TRetInfEventoCollection retEvento;
    // The event of a stored event document.
    TInfEvento InfEvento;
    dfe::TSignature signature;
    // The text to read.
    std::string XmlRetorno;
    // A copy of the document text kept by callers beside the data.
    std::string XML;

    // False for an empty text, an unreadable one, a missing evento or a code
    // that a strict converter rejects; what was read before a failure stays.
    // A second call overwrites the single fields and adds to the lists.
    bool LerXml();

  private:
    void LerRetorno(const dfe::TFdkXmlNode& no);
    void LerInfEvento(const dfe::TFdkXmlNode& no);
    void LerDetEvento(const dfe::TFdkXmlNode& no);
};

}  // namespace nfe

#pragma once
// TRetEventoMDFe: reads the authority's event answer (retEventoMDFe), a
// processed event (procEventoMDFe, whose event may be named evento) or a bare
// event request. tpAmb is strict; every other missing value reads as empty.
#include <cstdint>
#include <string>

#include "dfe/signature.h"
#include "mdfe/issuing/events/inf_evento.h"

namespace dfe {
class TFdkXmlNode;
}

namespace mdfe {

class TRetEventoMDFe {
  public:
    int64_t idLote = 0;
    std::string versao;
    TFdkTipoAmbiente tpAmb = TFdkTipoAmbiente::taProducao;
    std::string verAplic;
    int cStat = 0;
    int cOrgao = 0;
    std::string xMotivo;
    TRetInfEventoCollection retEvento;
    TInfEvento InfEvento;
    dfe::TSignature signature;
    std::string XML;
    std::string XmlRetorno;

    // False for an empty or unreadable text, a tpAmb other than "1" or "2"
    // and a processed event without its event; what was read stays.
    // Registrations are appended: use a fresh reader per answer.
    bool LerXml();

  private:
    void LerInfEvento(const dfe::TFdkXmlNode& no);
    void LerRegistros(const dfe::TFdkXmlNode& no);
};

}  // namespace mdfe

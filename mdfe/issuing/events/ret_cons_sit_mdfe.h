#pragma once
// TRetConsSitMDFe: the situation answer (retConsSitMDFe) with the manifest's
// protocol, the infrastructure protocol and the processed events; the
// synchronous send's answer is read by it too. TRetConsMDFeNaoEnc: the
// answer of the query of manifests not yet closed.
#include <memory>
#include <string>

#include "dfe/proc_dfe.h"
#include "mdfe/issuing/events/ret_evento_mdfe.h"
#include "mdfe/model/mdfe.h"

namespace mdfe {

struct TRetEventoMDFeCollectionItem {
    TRetEventoMDFe RetEventoMDFe;
};
using TRetEventoMDFeCollection = ColecaoItens<TRetEventoMDFeCollectionItem>;

class TRetConsSitMDFe {
  public:
    explicit TRetConsSitMDFe(const std::string& Versao = "3.00");

    std::string versao;
    TFdkTipoAmbiente tpAmb = TFdkTipoAmbiente::taProducao;
    std::string verAplic;
    int cStat = 0;
    std::string xMotivo;
    int cUF = 0;
    std::string chMDFe;
    TProcDFe protMDFe;
    // Absent until the first read.
    std::unique_ptr<TRetEventoMDFeCollection> procEventoMDFe;
    std::string XMLprotMDFe;
    TProcInfraSA procInfraSA;
    std::string XmlRetorno;

    // False for an empty or unreadable text, one without root and a strict
    // value that fails. The protocol is read only for cStat 100, 101 and 132.
    bool LerXml();
};

struct TRetInfMDFeCollectionItem {
    std::string chMDFe;
    std::string nProt;
};
using TRetInfMDFeCollection = ColecaoItens<TRetInfMDFeCollectionItem>;

class TRetConsMDFeNaoEnc {
  public:
    std::string versao;
    TFdkTipoAmbiente tpAmb = TFdkTipoAmbiente::taProducao;
    std::string verAplic;
    int cStat = 0;
    std::string xMotivo;
    int cUF = 0;
    // Absent until the first read.
    std::unique_ptr<TRetInfMDFeCollection> InfMDFe;
    std::string XmlRetorno;

    bool LerXml();
};

}  // namespace mdfe

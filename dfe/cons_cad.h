/*
 * Plain data holders for both directions, where the caller fills the public fields and then calls
 * the one method of the class.
 */
#pragma once
// Taxpayer-register query: request and answer.
#include <string>
#include <vector>

#include "platform/util/data_hora.h"

namespace dfe {

class TConsCad {
  public:
    // Fill one of IE, CNPJ or CPF; when several are set, GerarXML uses the first in that order.
    std::string UF, IE, CNPJ, CPF, Versao;
    std::string GerarXML() const;
};

struct InfCadCollectionItem {
    std::string CNPJ, CPF, IE, UF;
    int cSit = 0, indCredNFe = 0, indCredCTe = 0;
    std::string xNome, xFant, xRegApur;
    int CNAE = 0;
    platform::TDateTime dIniAtiv = 0, dUltSit = 0, dBaixa = 0;
    std::string IEUnica, IEAtual;
    std::string xLgr, nro, xCpl, xBairro;
    int cMun = 0;
    // Kept as text because an integer would lose the leading zeros of a CEP.
    std::string xMun, CEP;
};

class TRetConsCad {
  public:
    std::string versao, CNPJ, CPF, verAplic;
    int cStat = 0;
    std::string xMotivo, UF, IE;
    platform::TDateTime dhCons = 0;
    int cUF = 0;
    std::vector<InfCadCollectionItem> InfCad;
    std::string XmlRetorno;
    bool LerXml();
};

}  // namespace dfe

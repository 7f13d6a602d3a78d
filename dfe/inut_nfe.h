#pragma once
// Voiding of a range of unused NF-e numbers: request and answer.
#include <string>

#include "dfe/conversao_dfe.h"
#include "dfe/signature.h"
#include "platform/util/data_hora.h"

namespace dfe {

class TRetInutNFe {
  public:
    std::string versao;
    std::string Id;
    TFdkTipoAmbiente tpAmb = TFdkTipoAmbiente::taHomologacao;
    std::string verAplic;
    int cStat = 0;
    std::string xMotivo;
    std::string xJust;
    int cUF = 0;
    int ano = 0;
    std::string CNPJ;
    int Modelo = 0;
    int Serie = 0;
    int nNFIni = 0;
    int nNFFin = 0;
    platform::TDateTime dhRecbto = 0;
    std::string nProt;
    std::string XmlRetorno;

    bool LerXml();
};

class TinutNFe {
  public:
    TFdkTipoAmbiente tpAmb = TFdkTipoAmbiente::taHomologacao;
    int cUF = 0;
    int ano = 0;
    std::string CNPJ;
    int modelo = 0;
    int serie = 0;
    int nNFIni = 0;
    int nNFFin = 0;
    std::string xJust;
    std::string IDInutilizacao;
    std::string Versao;
    TRetInutNFe RetInutNFe;
    TSignature signature;

    // Sets IDInutilizacao; a four-digit year is kept as two digits afterwards.
    std::string GerarXML();
    std::string ObterNomeArquivo() const;
};

}  // namespace dfe

/*
 * Holds the data of a CSC request, which turns itself into XML, and of its answer, which fills
 * itself from XML and may bring several codes.
 */
#pragma once
// Administration of the NFC-e security code (CSC): request and answer.
#include <string>
#include <vector>

#include "dfe/conversao_dfe.h"

namespace dfe {

// The order matters: the XML code is the position plus one, in both directions.
enum class TfisIndOperacao { ioConsultaCSC, ioNovoCSC, ioRevogaCSC };

class TAdmCSCNFCe {
  public:
    TFdkTipoAmbiente tpAmb = TFdkTipoAmbiente::taHomologacao;
    TfisIndOperacao indOP = TfisIndOperacao::ioConsultaCSC;
    std::string raizCNPJ;
    int idCsc = 0;
    std::string codigoCsc;
    std::string Versao;

    std::string GerarXML() const;
    std::string ObterNomeArquivo() const;
};

struct DadosCscItem {
    int idCsc = 0;
    std::string codigoCsc;
};

class TRetAdmCSCNFCe {
  public:
    std::string versao;
    TFdkTipoAmbiente tpAmb = TFdkTipoAmbiente::taHomologacao;
    TfisIndOperacao indOP = TfisIndOperacao::ioConsultaCSC;
    int cStat = 0;
    std::string xMotivo;
    std::vector<DadosCscItem> dadosCsc;
    // Input of LerXml, set by the caller before the call; the other members are its output.
    std::string XmlRetorno;
    bool LerXml();
};

}  // namespace dfe

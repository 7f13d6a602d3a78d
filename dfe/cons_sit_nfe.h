#pragma once
// NF-e situation query: the request and the answer with the authorisation
// protocol, the cancellation and the events recorded for the key.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dfe/conversao_dfe.h"
#include "dfe/proc_dfe.h"
#include "platform/util/data_hora.h"

namespace dfe {

class TConsSitNFe {
  public:
    TFdkTipoAmbiente tpAmb = TFdkTipoAmbiente::taHomologacao;
    std::string chNFe;
    std::string Versao;

    std::string GerarXML() const;
    std::string ObterNomeArquivo() const;
};

struct TRetCancNFe {
    std::string versao;
    TFdkTipoAmbiente tpAmb = TFdkTipoAmbiente::taHomologacao;
    platform::TDateTime dhRecbto = 0;
    int cStat = 0;
    int cUF = 0;
    std::string chNFE;
    std::string verAplic;
    std::string nProt;
    std::string xMotivo;
};

// The event-answer reader of the NF-e family, which registers its factory
// at start-up; without one the items keep only the element's text.
class RetEventoNFeLeitor {
  public:
    virtual ~RetEventoNFeLeitor() = default;
    std::string XmlRetorno;
    std::string XML;
    virtual bool LerXml() = 0;
};
using FabricaRetEventoNFe = std::function<std::unique_ptr<RetEventoNFeLeitor>()>;
void RegistrarLeitorRetEventoNFe(FabricaRetEventoNFe fabrica);

struct TRetEventoNFeCollectionItem {
    std::string XML;  // the "procEventoNFe" element as text
    std::unique_ptr<RetEventoNFeLeitor> RetEventoNFe;
};

class TRetEventoNFeCollection {
  public:
    TRetEventoNFeCollectionItem& New() {
        itens_.push_back(std::make_unique<TRetEventoNFeCollectionItem>());
        return *itens_.back();
    }
    TRetEventoNFeCollectionItem& Add() { return New(); }
    std::size_t Count() const { return itens_.size(); }
    TRetEventoNFeCollectionItem& Items(std::size_t i) const { return *itens_.at(i); }

  private:
    std::vector<std::unique_ptr<TRetEventoNFeCollectionItem>> itens_;
};

class TRetConsSitNFe {
  public:
    explicit TRetConsSitNFe(const std::string& AVersao = "4.00");

    std::string versao;
    TFdkTipoAmbiente tpAmb = TFdkTipoAmbiente::taHomologacao;
    std::string verAplic;
    int cStat = 0;
    std::string xMotivo;
    int cUF = 0;
    platform::TDateTime dhRecbto = 0;
    std::string chNFe;
    std::string nRec;
    std::string XMLprotNFe;
    std::string XmlRetorno;
    TProcDFe protNFe;
    TRetCancNFe retCancNFe;
    std::unique_ptr<TRetEventoNFeCollection> procEventoNFe;

    bool LerXml();
};

}  // namespace dfe

/*
 * Holds the data on both sides of a receipt query: the request is configured and then generated,
 * and the answer is parsed from Leitor.Arquivo into header fields and ProtDFe. Both classes take
 * the document's tag suffix at construction because their element names depend on it.
 */
#pragma once
// Receipt-query request and answer with its list of protocols.
#include <memory>
#include <string>
#include <vector>

#include "dfe/conversao_dfe.h"
#include "dfe/gerador.h"
#include "dfe/leitor.h"
#include "platform/util/data_hora.h"

namespace dfe {

class TConsReciDFe {
  public:
    // All three arguments are strings, so a swap compiles; note that the tag comes before the
    // namespace, unlike the member order.
    TConsReciDFe(std::string AVersao, std::string AtagGrupoMsg, std::string ANameSpace)
        : Versao(std::move(AVersao)),
          NameSpace(std::move(ANameSpace)),
          tagGrupoMsg(std::move(AtagGrupoMsg)) {}

    TGerador Gerador;
    TFdkTipoAmbiente tpAmb = TFdkTipoAmbiente::taHomologacao;
    std::string nRec;
    std::string Versao;
    // Holds the complete xmlns attribute, not just the URI, since it is written into the opening
    // tag as is.
    std::string NameSpace;
    std::string tagGrupoMsg;

    // True when no alert was recorded; the text is in Gerador.ArquivoFormatoXML.
    bool GerarXML();
    std::string ObterNomeArquivo() const;
};

struct TProtDFeCollectionItem {
    std::string Id;
    TFdkTipoAmbiente tpAmb = TFdkTipoAmbiente::taHomologacao;
    std::string verAplic;
    std::string chDFe;
    platform::TDateTime dhRecbto = 0;
    std::string nProt;
    std::string digVal;
    int cStat = 0;
    std::string xMotivo;
    std::string XMLprotDFe;
    int cMsg = 0;
    std::string xMsg;
};

class TProtDFeCollection {
  public:
    TProtDFeCollectionItem& New() {
        // Items are allocated separately so that a reference returned by New stays valid while the
        // vector grows. Clear ends it.
        itens_.push_back(std::make_unique<TProtDFeCollectionItem>());
        return *itens_.back();
    }
    std::size_t Count() const { return itens_.size(); }
    // An index at or beyond Count() throws std::out_of_range.
    TProtDFeCollectionItem& Items(std::size_t i) const { return *itens_.at(i); }
    void Clear() { itens_.clear(); }

  private:
    std::vector<std::unique_ptr<TProtDFeCollectionItem>> itens_;
};

class TRetConsReciDFe {
  public:
    explicit TRetConsReciDFe(std::string AtagGrupoMsg) : tagGrupoMsg(std::move(AtagGrupoMsg)) {}

    TLeitor Leitor;
    TProtDFeCollection ProtDFe;
    std::string versao;
    TFdkTipoAmbiente tpAmb = TFdkTipoAmbiente::taHomologacao;
    std::string verAplic;
    std::string nRec;
    int cStat = 0;
    std::string xMotivo;
    int cUF = 0;
    int cMsg = 0;
    std::string xMsg;
    std::string tagGrupoMsg;

    bool LerXML();
};

}  // namespace dfe

#pragma once
// Distribution of documents addressed to a taxpayer: request and answer.
#include <optional>
#include <string>
#include <vector>

#include "dfe/conversao_dfe.h"
#include "platform/util/data_hora.h"

namespace dfe {

class TFdkDFe;

class TDistDFeInt {
  public:
    // NF-e: (version, true, "chNFe", "consChNFe", "nfeDadosMsg", NF-e namespace);
    // MDF-e: (version, false, "chMDFe", "consChMDFe", "", MDF-e namespace).
    TDistDFeInt(std::string AVersao, bool AGerarcUFAutor, std::string AtagChave,
                std::string AtagConsChave, std::string AtagGrupo, std::string ANameSpace)
        : Versao(std::move(AVersao)),
          GerarcUFAutor(AGerarcUFAutor),
          tagChave(std::move(AtagChave)),
          tagConsChave(std::move(AtagConsChave)),
          tagGrupo(std::move(AtagGrupo)),
          NameSpace(std::move(ANameSpace)) {}

    TFdkTipoAmbiente tpAmb = TFdkTipoAmbiente::taHomologacao;
    int cUFAutor = 0;
    std::string CNPJCPF;
    std::string ultNSU;
    std::string NSU;
    std::string Chave;

    std::string GerarXML();
    std::string ObterNomeArquivo() const;

  private:
    std::string Versao;
    bool GerarcUFAutor;
    std::string tagChave, tagConsChave, tagGrupo, NameSpace;
};

struct TdocZipCollectionItem {
    std::string NSU;
    TSchemaDFe schema = TSchemaDFe::schresNFe;
    std::string InfZip;  // the decoded document, UTF-8
    std::string XML;     // the element with an XML declaration in front
    std::string chDFe, CNPJCPF, xNome, IE, digVal, nProt, Id, cOrgao, xEvento;
    platform::TDateTime dhEmi = 0, dhRecbto = 0, dhEvento = 0;
    int tpNF = 0, cSit = 0, cStat = 0, nSeqEvento = 0;
    std::string tpEvento;
    double vNF = 0;
    std::string NomeArq;
};

class TRetDistDFeInt {
  public:
    // The largest document a distribution answer may inflate to.
    static constexpr std::size_t kLimiteDocumento = 16u * 1024 * 1024;

    TRetDistDFeInt(TFdkDFe* AOwner, std::string AtagDFe)
        : FOwner(AOwner), tagDFe(std::move(AtagDFe)) {}

    std::string versao;
    TFdkTipoAmbiente tpAmb = TFdkTipoAmbiente::taHomologacao;
    std::string verAplic;
    int cStat = 0;
    std::string xMotivo;
    platform::TDateTime dhResp = 0;
    std::string ultNSU, maxNSU;
    std::string XML;
    std::vector<TdocZipCollectionItem> docZip;

    bool LerXml();

  private:
    void NomearArquivo(TdocZipCollectionItem& item);

    TFdkDFe* FOwner;
    std::string tagDFe;
};

// Gzip or zlib data inflated; raises EFdkDFeException above `limite` bytes
// or for damaged data.
std::string DescompactarGZip(const std::string& dados, std::size_t limite);

// `dados` deflated in gzip form at zlib level `nivel`; empty when zlib fails,
// so each caller raises its own error.
std::optional<std::string> CompactarGZip(const std::string& dados, int nivel);

}  // namespace dfe

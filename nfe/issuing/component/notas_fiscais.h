#pragma once
// The document list of the NF-e component: each entry holds one NF-e or
// NFC-e as a model with its XML texts, and turns text into documents and
// documents into signed, validated and named XML.
// Text is taken bare or wrapped with its protocol (nfeProc, procNFe); a
// document is signed once the certificate's CNPJ is checked against its
// issuer's.
#include <memory>
#include <string>
#include <vector>

#include "dfe/documento_xml.h"
#include "nfe/issuing/reader/nfe_xml_reader.h"
#include "nfe/model/nfe.h"
#include "nfe/model/nfe_xml_writer.h"
#include "platform/util/fdk_component.h"

namespace nfe {

class TFdkNFe;
class TConfiguracoesNFe;
class TNotasFiscais;

class NotaFiscal : public dfe::DocumentoXml {
  public:
    explicit NotaFiscal(TNotasFiscais& Collection);
    NotaFiscal(const NotaFiscal&) = delete;
    NotaFiscal& operator=(const NotaFiscal&) = delete;

    TNFe NFe;

    std::string NomeArq;
    const std::string& Alertas() const { return FAlertas; }
    const std::string& ErroValidacao() const { return FErroValidacao; }
    const std::string& ErroValidacaoCompleto() const { return FErroValidacaoCompleto; }

    int cStat() const { return NFe.procNFe.cStat; }
    const std::string& Msg() const { return NFe.procNFe.xMotivo; }
    bool Confirmada() const;
    bool Processada() const;
    // The digits of infNFe.ID: the access key once the document has an ID.
    std::string NumID() const;

    bool LerXML(const std::string& AXML);
    std::string GerarXML();
    void Assinar() override;
    void Validar();
    bool GravarXML(const std::string& NomeArquivo = "", const std::string& PathArquivo = "");
    void Imprimir();

    std::string CalcularNomeArquivo() const;
    std::string CalcularPathArquivo();
    std::string CalcularNomeArquivoCompleto(std::string NomeArquivo = "",
                                            std::string PathArquivo = "");

  private:
    friend class TNotasFiscais;
    TFdkNFe& Componente() const;
    TConfiguracoesNFe& Configuracoes() const;

    TNotasFiscais& FCollection;
    TNFeXmlWriter FNFeW;
    TNFeXmlReader FNFeR;
    std::string FAlertas;
    std::string FErroValidacao;
    std::string FErroValidacaoCompleto;
};

class TNotasFiscais {
  public:
    // AOwner must be a TFdkNFe ("AOwner deve ser do tipo TFdkNFe").
    explicit TNotasFiscais(platform::TFdkComponent* AOwner);
    TNotasFiscais(const TNotasFiscais&) = delete;
    TNotasFiscais& operator=(const TNotasFiscais&) = delete;

    TFdkNFe& Owner() const { return *FFdkNFe; }
    TConfiguracoesNFe& Configuracoes() const;

    NotaFiscal& Add();
    NotaFiscal& Insert(int Index);
    NotaFiscal& Items(int Index) const { return *FItens.at(static_cast<std::size_t>(Index)); }
    // Copies the given entry's document and texts into entry Index.
    void SetItem(int Index, const NotaFiscal& Value);
    int Count() const { return static_cast<int>(FItens.size()); }
    void Clear() { FItens.clear(); }

    void Assinar();
    void Validar();
    // One entry per document of the text (bare NFe, "nfeProc" or "procNFe");
    // true when the list then holds an entry.
    bool LoadFromString(const std::string& AXMLString, bool AGerarNFe = false);

  private:
    TFdkNFe* FFdkNFe = nullptr;
    std::vector<std::unique_ptr<NotaFiscal>> FItens;
};

}  // namespace nfe

#pragma once
// The MDF-e component's list of manifests: each item holds its model with
// its writer and reader and the manifest's texts (the last one generated or
// loaded, and the signed one); it signs (with the QR supplement), validates
// against the published schemas (the manifest and its modal group apart),
// verifies its signature, and names and writes its file.
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "dfe/documento_xml.h"
#include "mdfe/model/mdfe.h"
#include "mdfe/model/mdfe_xml_reader.h"
#include "mdfe/model/mdfe_xml_writer.h"

namespace mdfe {

class TFdkMDFe;
class TConfiguracoesMDFe;
class TManifestos;

class TManifesto : public dfe::DocumentoXml {
  public:
    explicit TManifesto(TManifestos& Collection);
    TManifesto(const TManifesto&) = delete;
    TManifesto& operator=(const TManifesto&) = delete;

    TMDFe MDFe;
    TMDFeXmlReader MDFeR{&MDFe};
    TMDFeXmlWriter MDFeW{MDFe};
    std::string NomeArq;
    std::string ErroRegrasdeNegocios;

    void SetXML(const std::string& AValue) { LerXML(AValue); }
    const std::string& Alertas() const { return FAlertas; }
    const std::string& ErroValidacao() const { return FErroValidacao; }
    const std::string& ErroValidacaoCompleto() const { return FErroValidacaoCompleto; }

    // The digits of the infMDFe Id.
    std::string NumID() const;
    int cStat() const { return MDFe.procMDFe.cStat; }
    const std::string& Msg() const { return MDFe.procMDFe.xMotivo; }
    bool Confirmado() const;
    bool Processado() const;
    bool Cancelado() const;

    void Assinar() override;
    void Validar();
    bool VerificarAssinatura();
    bool LerXML(const std::string& AXML);
    std::string GerarXML();
    bool GravarXML(const std::string& NomeArquivo = "", const std::string& PathArquivo = "");
    bool GravarStream(std::ostream& AStream);
    std::string CalcularNomeArquivo() const;
    std::string CalcularPathArquivo();
    std::string CalcularNomeArquivoCompleto(std::string NomeArquivo = "",
                                            std::string PathArquivo = "");
    void Imprimir();
    void ImprimirPDF();
    // The DAMDFE PDF into AStream instead of a file.
    void ImprimirPDF(std::string& AStream);
    // True when the manifest breaks none of the authority's rules checked
    // here; the broken ones are in ErroRegrasdeNegocios.
    bool ValidarRegrasdeNegocios();
    // Through the component's mail: "<NumID>-mdfe.xml" and, with EnviaPDF,
    // the DAMDFE as "<NumID>-mdfe.pdf".
    void EnviarEmail(const std::string& sPara, const std::string& sAssunto,
                     const std::string& sMensagem = "", bool EnviaPDF = true,
                     const std::vector<std::string>& sCC = {},
                     const std::vector<std::string>& Anexos = {},
                     const std::vector<std::string>& sReplyTo = {});

  private:
    TFdkMDFe& Componente() const;
    TConfiguracoesMDFe& Configuracoes() const;

    TManifestos& FColecao;
    std::string FAlertas;
    std::string FErroValidacao;
    std::string FErroValidacaoCompleto;
};

class TManifestos {
  public:
    explicit TManifestos(TFdkMDFe& AOwner);

    TFdkMDFe& FdkMDFe;
    TConfiguracoesMDFe& Configuracoes() const;

    int Count() const { return static_cast<int>(FItens.size()); }
    TManifesto& Items(int i) { return *FItens.at(static_cast<std::size_t>(i)); }
    TManifesto& Add();
    void Clear() { FItens.clear(); }

    // Appends one item per manifest the text holds (bare, mdfeProc, MDFeProc,
    // procMDFe); true when the list holds any afterwards.
    bool LoadFromString(const std::string& AXMLString, bool AGerarMDFe = false);
    bool LoadFromFile(const std::string& CaminhoArquivo, bool AGerarMDFe = false);
    // The whole stream, from its start.
    bool LoadFromStream(std::istream& AStream, bool AGerarMDFe = false);
    void Assinar();
    void Validar();
    bool VerificarAssinatura(std::string& Erros);
    bool ValidarRegrasdeNegocios(std::string& Erros);
    bool GravarXML(const std::string& PathNomeArquivo = "");
    void GerarMDFe();
    void Imprimir();
    void ImprimirPDF();
    void ImprimirPDF(std::string& AStream);

  private:
    std::vector<std::unique_ptr<TManifesto>> FItens;
};

}  // namespace mdfe

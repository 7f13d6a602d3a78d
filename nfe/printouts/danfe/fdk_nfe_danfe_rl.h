#pragma once
// The A4 DANFE component: chooses the layout form, prints one or several
// NF-e as one job, writes one PDF per document (or into memory) and prints
// or writes the event printouts.
#include <string>

#include "nfe/printouts/danfe/fdk_nfe_danfe_class.h"
#include "nfe/printouts/danfe/frl_danfe_rl.h"

namespace printouts {

enum class TNomeFonte { nfTimesNewRoman, nfCourierNew, nfArial };

class TFonte : public platform::TFdkComponent {
  public:
    std::string Name = "Fonte";
    TNomeFonte Nome = TNomeFonte::nfTimesNewRoman;
    bool Negrito = false;
    int TamanhoFonteRazaoSocial = 8;
    int TamanhoFonteEndereco = 0;  // 0: the layout's own size
    int TamanhoFonteInformacoesComplementares = 8;
    int TamanhoFonteDemaisCampos = 8;
    // The family the report engine draws (see platform::report::FonteInstalada).
    std::string NomeFamilia() const;
};

class TFdkNFeDANFeRL : public TFdkNFeDANFEClass {
  public:
    std::string MarcadAgua;
    int LarguraCodProd = 54;
    TFonte Fonte;
    bool ExibeEAN() const { return exibeEAN_; }
    virtual void SetExibeEAN(bool valor);  // never true for the portrait layout
    int AltLinhaComun = 30;
    int EspacoEntreProdutos = 7;
    bool AlternaCoresProdutos = false;
    uint32_t CorDestaqueProdutos = 0xFFFFFF;
    int TamanhoLogoHeight = 0;
    int TamanhoLogoWidth = 0;
    int RecuoEndereco = 0;
    int RecuoEmpresa = 0;
    bool LogoemCima = false;
    int RecuoLogo = 0;
    bool ImprimeContinuacaoDadosAdicionaisPrimeiraPagina = false;

    void SetTipoDANFE(TFdkTipoImpressao valor) override;
    void ImprimirDANFE(const nfe::TNFe* NFE = nullptr) override;
    void ImprimirDANFECancelado(const nfe::TNFe* NFE = nullptr) override;
    void ImprimirDANFEPDF(const nfe::TNFe* NFE = nullptr) override;
    void ImprimirDANFEPDF(std::string* AStream, const nfe::TNFe* NFE = nullptr) override;
    void ImprimirEVENTO(const nfe::TNFe* NFE = nullptr) override;
    void ImprimirEVENTOPDF(const nfe::TNFe* NFE = nullptr) override;
    void ImprimirEVENTOPDF(std::string* AStream, const nfe::TNFe* NFE = nullptr) override;
    // The voiding the linked component holds; the document is not read.
    void ImprimirINUTILIZACAO(const nfe::TNFe* NFE = nullptr) override;
    void ImprimirINUTILIZACAOPDF(const nfe::TNFe* NFE = nullptr) override;
    void ImprimirINUTILIZACAOPDF(std::string* AStream, const nfe::TNFe* NFE = nullptr) override;

    // The layout form that TipoDANFE and Etiqueta choose.
    LayoutDANFe FormEscolhido() const;
    // The PDF file of one document: NomeDocumento or the key + "-nfe.pdf", in
    // the PDF folder unless it names its own.
    std::string ImprimirDANFEPDFTipo(const nfe::TNFe& ANFe);
    std::string ImprimirEVENTOPDFTipo(int AEvento, const nfe::TNFe* ANFe);

    std::string NomeClasse() const override { return "TFdkNFeDANFeRL"; }

  private:
    std::vector<const nfe::TNFe*> Documentos(const nfe::TNFe* NFE) const;
    const nfe::TNFe* DocumentoDoEvento(int evento, const nfe::TNFe* NFE) const;
    const dfe::TinutNFe& Inutilizacao() const;
    std::string ArquivoNaPasta(const std::string& padrao);
    bool exibeEAN_ = false;
};

}  // namespace printouts

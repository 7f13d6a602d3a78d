#pragma once
// Settings every printout component shares (printer, PDF folder and name,
// margins, logo, credit lines, decimal places) and the number formats built
// on them. The layouts apply them to the report engine through
// TDFeReportBandas.
#include <string>

#include "platform/util/fdk_component.h"

namespace dfe {

enum class TDetFormato { tdetInteger, tdetMascara };

class TCasasDecimais : public platform::TFdkComponent {
  public:
    std::string Name = "CasasDecimais";
    TDetFormato Formato = TDetFormato::tdetInteger;
    std::string MaskqCom = ",0.00";
    std::string MaskvUnCom = ",0.00";
    std::string MaskAliquota = ",0.00";

    int qCom() const { return qCom_; }
    void SetqCom(int valor);  // clamped to 0-4
    int vUnCom() const { return vUnCom_; }
    void SetvUnCom(int valor);  // clamped to 0-10
    int Aliquota() const { return aliquota_; }
    void SetAliquota(int valor);  // clamped to 0-4

  private:
    int qCom_ = 2;
    int vUnCom_ = 2;
    int aliquota_ = 2;
};

class TExpandeLogoMarcaConfig : public platform::TFdkComponent {
  public:
    std::string Name = "ExpandeLogoMarcaConfig";
    int Altura = 0;
    int Esquerda = 0;
    int Topo = 0;
    int Largura = 0;
    bool Dimensionar = false;  // scale keeping the proportions
    bool Esticar = true;       // stretch to the frame
};

class TFdkDFeReport : public platform::TFdkComponent {
  public:
    TFdkDFeReport();
    ~TFdkDFeReport() override = default;

    std::string Impressora;  // empty keeps the current printer
    int NumCopias() const { return numCopias_; }
    void SetNumCopias(int valor);  // a negative value is ignored
    bool MostraPreview = true;
    bool MostraSetup = false;
    bool MostraStatus = true;

    // The PDF folder: the stored one, else the application folder's "pdf/";
    // with UsaSeparadorPathPDF the family's sub-folder is added.
    std::string GetPathPDF() const;
    void SetPathPDF(const std::string& valor);
    std::string PathPDFArmazenado() const { return pathPDF_; }
    const std::string& NomeDocumento() const { return nomeDocumento_; }
    void SetNomeDocumento(const std::string& valor);
    bool UsaSeparadorPathPDF = false;
    const std::string& ArquivoPDF() const { return arquivoPDF_; }
    // PDF files are written only inside this folder (empty: the application
    // folder); the owner widens it to an archive folder it configured.
    std::string PastaBasePDF;

    std::string Logo;  // a file name, or the picture bytes themselves
    bool ExpandeLogoMarca = false;
    TExpandeLogoMarcaConfig ExpandeLogoMarcaConfig;
    std::string Sistema = "Tovrin - Documentos Fiscais Eletrônicos";
    std::string Usuario;
    std::string Site;
    std::string Email;
    double MargemSuperior = 8;  // millimetres
    double MargemInferior = 8;
    double MargemEsquerda = 6;
    double MargemDireita = 5.1;
    TCasasDecimais CasasDecimais;
    bool AlterarEscalaPadrao = false;
    int NovaEscala = 96;
    bool FormularioContinuo = false;
    // Index, in the linked component's list, of the document rendered to PDF.
    int IndexImpressaoIndividual = 0;

    virtual std::string GetSeparadorPathPDF(const std::string& aInitialPath) const;
    virtual std::string FormatarQuantidade(double dValor, bool dForcarDecimais = true) const;
    virtual std::string FormatarValorUnitario(double dValor) const;
    virtual std::string FormatarAliquota(double dValor) const;

  protected:
    void SetArquivoPDF(const std::string& valor) { arquivoPDF_ = valor; }

  private:
    int numCopias_ = 1;
    std::string pathPDF_;
    std::string nomeDocumento_;
    std::string arquivoPDF_;
};

// The mask of n decimal places: "0" for none, else ",0." and n zeros.
std::string MascaraCasasDecimais(int casas);

}  // namespace dfe

#pragma once
// Base of the CF-e receipt layouts: the receipt's settings, the sale or
// cancellation to print (taken from the linked SAT component when none is
// given), the QR-code text and the roll-paper settings.
#include <string>

#include "dfe/fdk_dfe_report.h"
#include "sat/issuing/fdk_sat.h"

namespace sat {

enum class TFdkSATExtratoFiltro { fiNenhum, fiPDF, fiHTML, fiSVG, fiPNG };
enum class TFdkSATExtratoLayOut { lCompleto, lResumido, lCancelamento };

// The QR-code text: key, emission "yyyymmddhhnnss", the total with two
// decimals and a point, the trimmed consumer document and the device's QR
// signature, joined by "|".
std::string CalcularConteudoQRCode(const std::string& ID, TDateTime dEmi_hEmi, Currency Valor,
                                   const std::string& CNPJCPF, const std::string& assinaturaQRCODE);

class TFdkSATExtratoReportClass : public dfe::TFdkDFeReport, public TFdkSATExtratoClass {
  public:
    TFdkSATExtratoReportClass();

    bool ImprimeQRCode = true;
    bool ImprimeMsgOlhoNoImposto = true;
    bool ImprimeCPFNaoInformado = true;
    // Picture bytes (any format the report engine decodes) used when Logo names no readable file.
    std::string PictureLogo;
    TFdkSATExtratoFiltro Filtro = TFdkSATExtratoFiltro::fiNenhum;
    std::string MsgAppQRCode;
    bool ImprimeEmUmaLinha = true;
    bool ImprimeDescAcrescItem = true;
    bool ImprimeCodigoEan = false;
    bool ImprimeQRCodeLateral = true;
    bool ImprimeLogoLateral = true;

    // Roll paper.
    int LarguraBobina = 302;  // screen pixels
    int EspacoFinal = 0;
    int LogoWidth = 77;
    int LogoHeigth = 50;
    bool LogoStretch = false;
    bool LogoAutoSize = true;
    bool LogoCenter = true;
    bool LogoVisible = true;

    TFdkSATExtratoLayOut LayOut = TFdkSATExtratoLayOut::lCompleto;
    TCFe* CFe = nullptr;
    TCFeCanc* CFeCanc = nullptr;

    void ImprimirExtrato(TCFe* ACFe = nullptr) override;
    void ImprimirExtratoResumido(TCFe* ACFe = nullptr) override;
    void ImprimirExtratoCancelamento(TCFe* ACFe = nullptr, TCFeCanc* ACFeCanc = nullptr) override;
    // The stream forms: the layout writes the PDF into `AStream`.
    virtual void ImprimirExtrato(std::string& AStream, TCFe* ACFe = nullptr);
    virtual void ImprimirExtratoResumido(std::string& AStream, TCFe* ACFe = nullptr);
    virtual void ImprimirExtratoCancelamento(std::string& AStream, TCFe* ACFe = nullptr,
                                             TCFeCanc* ACFeCanc = nullptr);

    // The PDF folder's "SAT" sub-folder.
    std::string GetSeparadorPathPDF(const std::string& aInitialPath) const override;

  protected:
    void SetInternalCFe(TCFe* ACFe);
    void SetInternalCFeCanc(TCFeCanc* ACFeCanc);
    void VerificaExisteFdkSAT() const;
    std::string* Stream() const { return fpStream; }
    void EsquecerStream() { fpStream = nullptr; }

  private:
    std::string* fpStream = nullptr;
};

// A layout: each document form selects the document, then renders it.
class FdkSATExtratoLayout : public TFdkSATExtratoReportClass {
  public:
    void ImprimirExtrato(TCFe* ACFe = nullptr) override;
    void ImprimirExtratoResumido(TCFe* ACFe = nullptr) override;
    void ImprimirExtratoCancelamento(TCFe* ACFe = nullptr, TCFeCanc* ACFeCanc = nullptr) override;
    using TFdkSATExtratoReportClass::ImprimirExtrato;
    using TFdkSATExtratoReportClass::ImprimirExtratoCancelamento;
    using TFdkSATExtratoReportClass::ImprimirExtratoResumido;

    // Renders the selected layout to the output of Filtro.
    virtual void Imprimir() = 0;
};

}  // namespace sat

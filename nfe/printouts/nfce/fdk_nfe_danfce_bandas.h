#pragma once
// The NFC-e receipt (DANFC-e) on a roll of unlimited height: issuer, items,
// totals and payments, the consultation address with the key, the QR code
// with the consumer and authorisation data, observations and the footer.
#include <string>

#include "nfe/printouts/danfe/fdk_nfe_danfe_class.h"
#include "platform/report/relatorio.h"

namespace printouts {

enum class TTipoFonte { tfPadrao, tfNormal, tfNegrito };

class TFdkNFeDANFCeBandas : public TFdkNFeDANFCEClass {
  public:
    platform::report::TFonte FonteLinhaItem{"Arial", 7};
    int TamanhoLogoHeight = 50;
    int TamanhoLogoWidth = 77;
    TTipoFonte TipoFonteCabecalho = TTipoFonte::tfPadrao;
    TTipoFonte TipoFonteItens = TTipoFonte::tfPadrao;
    TTipoFonte TipoFonteTotalizador = TTipoFonte::tfPadrao;
    TTipoFonte TipoFonteFormaPagamento = TTipoFonte::tfPadrao;
    TTipoFonte TipoFonteDadosConsumidor = TTipoFonte::tfPadrao;
    TTipoFonte TipoFonteChaveAcesso = TTipoFonte::tfPadrao;
    TTipoFonte TipoFonteObs = TTipoFonte::tfPadrao;
    const nfe::TNFe* FpNFe = nullptr;

    void ImprimirDANFE(const nfe::TNFe* NFE = nullptr) override;
    void ImprimirDANFECancelado(const nfe::TNFe* NFE = nullptr) override;
    void ImprimirDANFEResumido(const nfe::TNFe* NFE = nullptr) override;
    void ImprimirDANFEPDF(const nfe::TNFe* NFE = nullptr) override;
    using TFdkNFeDANFCEClass::ImprimirDANFEPDF;
    void ImprimirDANFEResumidoPDF(const nfe::TNFe* NFE = nullptr) override;
    using TFdkNFeDANFCEClass::ImprimirDANFEResumidoPDF;
    void ImprimirEVENTO(const nfe::TNFe* NFE = nullptr) override;
    void ImprimirEVENTOPDF(const nfe::TNFe* NFE = nullptr) override;
    using TFdkNFeDANFCEClass::ImprimirEVENTOPDF;

    std::string NomeClasse() const override { return "TFdkNFeDANFCeBandas"; }

    enum class SaidaDANFCe { Nenhuma, PDF };
    // Lays the receipt out (no output); for tests and the PDF worker.
    platform::report::DocumentoPreparado Preparar(const nfe::TNFe& ANFe, bool cancelado,
                                                  bool resumido);

  private:
    void AtribuirNFe(const nfe::TNFe* NFE);
    void ImprimirInterno(bool cancelado, bool resumido, SaidaDANFCe saida);
};

}  // namespace printouts

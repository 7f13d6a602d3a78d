#pragma once
// The CF-e receipt on a roll of unlimited height: the sale (complete or
// summary) and the cancellation, with the key's two Code 128 halves and the
// QR code, printed through CUPS or saved as PDF (file or memory) or HTML.
#include "platform/report/relatorio.h"
#include "sat/printouts/fdk_sat_extrato.h"

namespace sat {

class TFdkSATExtratoBandas : public FdkSATExtratoLayout {
  public:
    using FdkSATExtratoLayout::ImprimirExtrato;
    using FdkSATExtratoLayout::ImprimirExtratoCancelamento;
    using FdkSATExtratoLayout::ImprimirExtratoResumido;
    void ImprimirExtrato(std::string& AStream, TCFe* ACFe = nullptr) override;
    void ImprimirExtratoResumido(std::string& AStream, TCFe* ACFe = nullptr) override;
    void ImprimirExtratoCancelamento(std::string& AStream, TCFe* ACFe = nullptr,
                                     TCFeCanc* ACFeCanc = nullptr) override;

    void Imprimir() override;
    // Lays the selected layout out without output (tests and timing).
    platform::report::DocumentoPreparado Preparar();
    // "CFe-" or "CFeCan-" and the key in groups of four joined by "_".
    static std::string FormatarTitulo(const std::string& prefixo, const std::string& chave);
};

}  // namespace sat

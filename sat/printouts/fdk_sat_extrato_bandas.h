#pragma once
// The CF-e receipt on a roll of unlimited height: the sale (complete or
// summary) and the cancellation, printed through CUPS or saved as PDF.
#include "platform/report/relatorio.h"
#include "sat/printouts/fdk_sat_extrato.h"

namespace sat {

class TFdkSATExtratoBandas : public TFdkSATExtratoReportClass {
  public:
    void ImprimirExtrato(TCFe* ACFe = nullptr) override;
    void ImprimirExtratoResumido(TCFe* ACFe = nullptr) override;
    void ImprimirExtratoCancelamento(TCFe* ACFe = nullptr, TCFeCanc* ACFeCanc = nullptr) override;
    void ImprimirExtrato(std::string& AStream, TCFe* ACFe = nullptr) override;
    void ImprimirExtratoResumido(std::string& AStream, TCFe* ACFe = nullptr) override;
    void ImprimirExtratoCancelamento(std::string& AStream, TCFe* ACFe = nullptr,
                                     TCFeCanc* ACFeCanc = nullptr) override;

    // Renders the selected layout to the output of Filtro.
    void Imprimir();
    // Lays the selected layout out without output (tests and timing).
    platform::report::TDocumentoPreparado Preparar();
    // "CFe-" or "CFeCan-" and the key in groups of four joined by "_".
    static std::string FormatarTitulo(const std::string& prefixo, const std::string& chave);
};

}  // namespace sat

#pragma once
// The landscape A4 DANFE: the receipt stub is a vertical strip beside the
// bands of the first page, every box carries its title turned upwards in a
// column at its left edge, and the item table runs across 997 pixels. From
// page 2 on the strip is gone and the header, item header and item lines take
// its width.
#include <string>
#include <vector>

#include "nfe/printouts/danfe/frl_danfe_rl_retrato.h"

namespace printouts {

class TfrlDANFeRLPaisagem : public TfrlDANFeRLRetrato {
  public:
    void Montar() override;

    int fNumItem = 0;
    std::string fRecebemoDe =
        "RECEBEMOS DE %s OS PRODUTOS / SERVIÇOS CONSTANTES DA NOTA FISCAL INDICADO AO LADO";
    int fTamanhoBandInf = 0;

  private:
    using ControleRelatorio = platform::report::ControleRelatorio;

    // Box title turned upwards in the 32-pixel column, then its divider.
    void TituloVertical(BandaRelatorio& b, double topo, double altura,
                        const std::vector<std::string>& t);
    // Moves a control right by fx and widens it by fw times the strip's width
    // on the pages where the strip is gone.
    void Alargar(ControleRelatorio& c, double fx, double fw);
    RotuloRelatorio& ValorP(
        BandaRelatorio& b, double x, double yBase, double largura, const std::string& texto,
        platform::report::AlinhamentoTexto al = platform::report::AlinhamentoTexto::taEsquerda);
    void Celulas(BandaRelatorio& b, double y, double altura, const std::vector<double>& bordas,
                 const std::vector<std::string>& legendas, const std::vector<std::string>& valores,
                 const std::vector<platform::report::AlinhamentoTexto>& alinhamentos = {});

    void MontarCanhotoLateral();
    void MontarEmitenteP();
    void MontarDestinatarioP();
    void MontarLocalP(bool retirada);
    void MontarFaturaRealP();
    void MontarSlots(bool duplicatas);
    void MontarImpostoP();
    void MontarTransporteP();
    void MontarAvisosP();
    void MontarItensP();
    void MontarRodapeP();
    void AjustaFontesReportP();

    double extra_ = 0;      // width the header takes over once the strip is gone
    double faixa_ = 73;     // stub and cut line
    bool esquerda_ = true;  // the strip sits left of the bands
};

}  // namespace printouts

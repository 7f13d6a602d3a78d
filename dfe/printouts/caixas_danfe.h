#pragma once
// The pieces the A4 layouts draw their boxes with: captions one pixel below a
// row's top, values ending at its bottom, frames and one-pixel lines.
#include <string>
#include <vector>

#include "platform/report/relatorio.h"

namespace printouts::caixas {

using platform::report::AlinhamentoTexto;
using platform::report::BandaRelatorio;
using platform::report::RotuloRelatorio;

constexpr double kPx = 0.75;  // points per report pixel

RotuloRelatorio& Legenda(BandaRelatorio& b, double x, double y, double largura,
                         const std::string& texto, int tag = 10);
RotuloRelatorio& Valor(BandaRelatorio& b, double x, double yBase, double largura,
                       const std::string& texto,
                       AlinhamentoTexto alinhamento = AlinhamentoTexto::taEsquerda, int tag = 703,
                       double px = 11);
RotuloRelatorio& Titulo(BandaRelatorio& b, double x, double y, double largura,
                        const std::string& texto, double px = 8);
void Quadro(BandaRelatorio& b, double x, double y, double largura, double altura,
            uint32_t fundo = 0xFFFFFF, bool transparente = true);
void LinhaV(BandaRelatorio& b, double x, double y, double altura);
void LinhaH(BandaRelatorio& b, double x, double y, double largura, bool pontilhada = false);
// One row of cells between the edges in `bordas` (both outer edges included):
// inner dividers, captions and values in order.
void Celulas(BandaRelatorio& b, double y, double altura, const std::vector<double>& bordas,
             const std::vector<std::string>& legendas, const std::vector<std::string>& valores,
             const std::vector<AlinhamentoTexto>& alinhamentos = {}, int tagValor = 703,
             double pxValor = 11);

}  // namespace printouts::caixas

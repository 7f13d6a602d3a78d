#pragma once
// The pieces the A4 layouts draw their boxes with: captions one pixel below a
// row's top, values ending at its bottom, frames and one-pixel lines.
#include <string>

#include "platform/report/relatorio.h"

namespace printouts::caixas {

using platform::report::TAlinhamento;
using platform::report::TBanda;
using platform::report::TRotulo;

constexpr double kPx = 0.75;  // points per report pixel

TRotulo& Legenda(TBanda& b, double x, double y, double largura, const std::string& texto,
                 int tag = 10);
TRotulo& Valor(TBanda& b, double x, double yBase, double largura, const std::string& texto,
               TAlinhamento alinhamento = TAlinhamento::taEsquerda, int tag = 703, double px = 11);
TRotulo& Titulo(TBanda& b, double x, double y, double largura, const std::string& texto,
                double px = 8);
void Quadro(TBanda& b, double x, double y, double largura, double altura, uint32_t fundo = 0xFFFFFF,
            bool transparente = true);
void LinhaV(TBanda& b, double x, double y, double altura);
void LinhaH(TBanda& b, double x, double y, double largura, bool pontilhada = false);

}  // namespace printouts::caixas

/*
 * Draws the captions, values, titles, frames and lines of the boxes by adding one report object
 * per call to the band it is given. Positions and sizes are in report pixels, and only font sizes
 * are turned into points through kPx. Celulas builds a whole row from LinhaV, Legenda and Valor.
 */
#include "dfe/printouts/caixas_danfe.h"

namespace printouts::caixas {

using namespace platform::report;

RotuloRelatorio& Legenda(BandaRelatorio& b, double x, double y, double largura,
                         const std::string& texto, int tag) {
    auto& r = b.Adicionar<RotuloRelatorio>(x, y, largura, 9);
    r.Fonte.Nome = "Arial";
    r.Fonte.Tamanho = 7 * kPx;
    r.Tag = tag;
    r.Texto = texto;
    return r;
}

RotuloRelatorio& Valor(BandaRelatorio& b, double x, double yBase, double largura,
                       const std::string& texto, AlinhamentoTexto alinhamento, int tag, double px) {
    // Callers give the bottom edge and the box grows upwards from it: px 11 makes a box 13 high
    // starting at yBase - 13, with a font of 8.25 points.
    const double altura = px + 2;
    auto& r = b.Adicionar<RotuloRelatorio>(x, yBase - altura, largura, altura);
    r.Fonte.Nome = "Arial";
    r.Fonte.Tamanho = px * kPx;
    r.Fonte.Negrito = true;
    r.Tag = tag;
    r.Texto = texto;
    r.Alinhamento = alinhamento;
    r.AlinhamentoVertical = AlinhamentoVerticalTexto::tvBase;
    return r;
}

RotuloRelatorio& Titulo(BandaRelatorio& b, double x, double y, double largura,
                        const std::string& texto, double px) {
    auto& r = b.Adicionar<RotuloRelatorio>(x, y, largura, px + 3);
    r.Fonte.Nome = "Arial";
    r.Fonte.Tamanho = px * kPx;
    r.Fonte.Negrito = true;
    r.Tag = 30;
    r.Texto = texto;
    return r;
}

void Quadro(BandaRelatorio& b, double x, double y, double largura, double altura, uint32_t fundo,
            bool transparente) {
    auto& q = b.Adicionar<QuadroRelatorio>(x, y, largura, altura);
    q.CorFundo = fundo;
    q.Transparente = transparente;
}

void LinhaV(BandaRelatorio& b, double x, double y, double altura) {
    // Half a pixel back centres the one-pixel line on x, so it covers both neighbouring cells
    // equally.
    auto& l = b.Adicionar<LinhaRelatorio>(x - 0.5, y, 1, altura);
    l.Direcao = DirecaoLinha::dlVertical;
}

void LinhaH(BandaRelatorio& b, double x, double y, double largura, bool pontilhada) {
    auto& l = b.Adicionar<LinhaRelatorio>(x, y - 0.5, largura, 1);
    l.Pontilhada = pontilhada;
}

void Celulas(BandaRelatorio& b, double y, double altura, const std::vector<double>& bordas,
             const std::vector<std::string>& legendas, const std::vector<std::string>& valores,
             const std::vector<AlinhamentoTexto>& alinhamentos, int tagValor, double pxValor) {
    // Only inner edges get a divider. Writing i + 1 < size instead of i < size - 1 keeps an empty
    // `bordas` from wrapping around.
    for (size_t i = 1; i + 1 < bordas.size(); ++i) LinhaV(b, bordas[i], y, altura);
    for (size_t i = 0; i + 1 < bordas.size() && i < legendas.size(); ++i) {
        // Edges 0, 100 and 250 give captions at 3 and 103, 96 and 146 wide, and values 94 and 144
        // wide. A cell without a caption gets no value either; a missing value prints empty and a
        // missing alignment means left.
        Legenda(b, bordas[i] + 3, y + 1, bordas[i + 1] - bordas[i] - 4, legendas[i]);
        const AlinhamentoTexto al =
            i < alinhamentos.size() ? alinhamentos[i] : AlinhamentoTexto::taEsquerda;
        Valor(b, bordas[i] + 3, y + altura - 1, bordas[i + 1] - bordas[i] - 6,
              i < valores.size() ? valores[i] : "", al, tagValor, pxValor);
    }
}

}  // namespace printouts::caixas

#include "dfe/printouts/caixas_danfe.h"

namespace printouts::caixas {

using namespace platform::report;

TRotulo& Legenda(TBanda& b, double x, double y, double largura, const std::string& texto, int tag) {
    auto& r = b.Adicionar<TRotulo>(x, y, largura, 9);
    r.Fonte.Nome = "Arial";
    r.Fonte.Tamanho = 7 * kPx;
    r.Tag = tag;
    r.Texto = texto;
    return r;
}

TRotulo& Valor(TBanda& b, double x, double yBase, double largura, const std::string& texto,
               TAlinhamento alinhamento, int tag, double px) {
    const double altura = px + 2;
    auto& r = b.Adicionar<TRotulo>(x, yBase - altura, largura, altura);
    r.Fonte.Nome = "Arial";
    r.Fonte.Tamanho = px * kPx;
    r.Fonte.Negrito = true;
    r.Tag = tag;
    r.Texto = texto;
    r.Alinhamento = alinhamento;
    r.AlinhamentoVertical = TAlinhamentoVertical::tvBase;
    return r;
}

TRotulo& Titulo(TBanda& b, double x, double y, double largura, const std::string& texto,
                double px) {
    auto& r = b.Adicionar<TRotulo>(x, y, largura, px + 3);
    r.Fonte.Nome = "Arial";
    r.Fonte.Tamanho = px * kPx;
    r.Fonte.Negrito = true;
    r.Tag = 30;
    r.Texto = texto;
    return r;
}

void Quadro(TBanda& b, double x, double y, double largura, double altura, uint32_t fundo,
            bool transparente) {
    auto& q = b.Adicionar<TQuadro>(x, y, largura, altura);
    q.CorFundo = fundo;
    q.Transparente = transparente;
}

void LinhaV(TBanda& b, double x, double y, double altura) {
    auto& l = b.Adicionar<TLinha>(x - 0.5, y, 1, altura);
    l.Direcao = TDirecaoLinha::dlVertical;
}

void LinhaH(TBanda& b, double x, double y, double largura, bool pontilhada) {
    auto& l = b.Adicionar<TLinha>(x, y - 0.5, largura, 1);
    l.Pontilhada = pontilhada;
}

void Celulas(TBanda& b, double y, double altura, const std::vector<double>& bordas,
             const std::vector<std::string>& legendas, const std::vector<std::string>& valores,
             const std::vector<TAlinhamento>& alinhamentos, int tagValor, double pxValor) {
    for (size_t i = 1; i + 1 < bordas.size(); ++i) LinhaV(b, bordas[i], y, altura);
    for (size_t i = 0; i + 1 < bordas.size() && i < legendas.size(); ++i) {
        Legenda(b, bordas[i] + 3, y + 1, bordas[i + 1] - bordas[i] - 4, legendas[i]);
        const TAlinhamento al =
            i < alinhamentos.size() ? alinhamentos[i] : TAlinhamento::taEsquerda;
        Valor(b, bordas[i] + 3, y + altura - 1, bordas[i + 1] - bordas[i] - 6,
              i < valores.size() ? valores[i] : "", al, tagValor, pxValor);
    }
}

}  // namespace printouts::caixas

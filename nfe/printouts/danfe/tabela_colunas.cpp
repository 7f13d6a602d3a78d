/*
 * Draws the parts of a printed form whose height or number of entries varies: an item table's
 * line, a grid of slots and the line of an item's additional information. A table is set up once,
 * adding its fields in column order and then its rules; Preencher then runs for each line,
 * measuring every field before it resizes the controls to one common height. The controls are
 * created in the band and the table keeps only pointers to them, so the band and the Medidor must
 * outlive the table.
 */
#include "nfe/printouts/danfe/tabela_colunas.h"

#include <algorithm>

#include "dfe/campo_util.h"
#include "dfe/printouts/caixas_danfe.h"
#include "nfe/issuing/component/fdk_dfe_danfe_report.h"
#include "nfe/model/nfe.h"

namespace printouts {

using namespace platform::report;

// The line height is measured with the member fonte_, because the parameter has been moved from by
// then; this relies on fonte_ being declared before alturaLinha_.
TabelaColunas::TabelaColunas(BandaRelatorio& banda, const Medidor& medidor, TFonte fonte,
                             OpcoesTabela opcoes)
    : banda_(banda),
      medidor_(medidor),
      fonte_(std::move(fonte)),
      op_(opcoes),
      alturaLinha_(medidor.AlturaLinha(fonte_)) {}

// Only the last shading added is remembered, and Preencher stretches it even while it is hidden.
RotuloRelatorio& TabelaColunas::Fundo(uint32_t cor) {
    auto& f = banda_.Adicionar<RotuloRelatorio>(0, 0, op_.largura, op_.alturaMinima);
    f.Transparente = false;
    f.CorFundo = cor;
    f.Visivel = false;
    fundo_ = &f;
    return f;
}

MemoRelatorio& TabelaColunas::Campo(double x, double largura, AlinhamentoTexto alinhamento,
                                    MedidaAltura medida) {
    auto& m = banda_.Adicionar<MemoRelatorio>(x, op_.topoCampos, largura,
                                              op_.alturaMinima - op_.topoCampos);
    m.Fonte = fonte_;
    m.Alinhamento = alinhamento;
    m.Tag = 705;
    // The field and its way of measuring are pushed together, so one index serves both vectors in
    // Preencher.
    campos_.push_back(&m);
    medidas_.push_back(medida);
    return m;
}

void TabelaColunas::Regras(const std::vector<double>& divisores) {
    auto vertical = [this](double x) {
        // Half a pixel to the left centres the 1 px rule on x: a divider at 100 covers 99.5 to
        // 100.5.
        auto& l = banda_.Adicionar<LinhaRelatorio>(x - 0.5, 0, 1, op_.alturaMinima);
        l.Direcao = DirecaoLinha::dlVertical;
        regras_.push_back(&l);
    };
    for (double d : divisores) vertical(d);
    // The edges join the same list as the dividers, so they stretch with the line too.
    vertical(0);
    vertical(op_.largura);
    base_ = &banda_.Adicionar<LinhaRelatorio>(0, op_.alturaMinima - 0.5, op_.largura, 1);
}

// With a minimum of 20, fields starting at 2, room of 3 and a text line of 10, a text with two
// line breaks needs 3 x 10 + 3 = 33: the fields become 31 high and the closing line sits at 32.5.
double TabelaColunas::Preencher(const std::vector<std::string>& textos, double folgaQuebra) {
    // Starting from the minimum, not from the band's present height, lets the line shrink again
    // after a tall item.
    double altura = op_.alturaMinima;
    for (std::size_t i = 0; i < campos_.size(); ++i) {
        MemoRelatorio& c = *campos_[i];
        if (i < textos.size()) c.Texto = textos[i];
        double h = 0;
        switch (medidas_[i]) {
            case MedidaAltura::Quebrada:
                h = medidor_.AlturaQuebrada(c.Texto, c.Fonte, c.Largura + folgaQuebra, true);
                break;
            case MedidaAltura::Linhas:
                h = alturaLinha_ * (1 + std::count(c.Texto.begin(), c.Texto.end(), '\n'));
                break;
            case MedidaAltura::Nenhuma:
                // Goes on to the next field, so this one never raises the height.
                continue;
        }
        altura = std::max(altura, h + op_.folga);
    }
    // A second pass, since the common height is known only once the last field has been measured.
    for (auto* c : campos_) c->Altura = altura - op_.topoCampos;
    for (auto* l : regras_) l->Altura = altura;
    // Null until Regras has run; Base() dereferences it without this check, so call that only
    // after Regras.
    if (base_) base_->Topo = altura - 0.5;
    banda_.Altura = altura;
    if (fundo_) fundo_->Altura = altura;
    return altura;
}

void GradeSlots(BandaRelatorio& banda, const MedidasGradeSlots& grade,
                const std::vector<ColunaSlot>& colunas,
                const std::vector<std::vector<std::string>>& entradas) {
    // The captions are drawn over every group even when there are no entries.
    for (double g : grade.grupos)
        for (const auto& c : colunas) {
            auto& l = caixas::Legenda(banda, g + c.deslocamento, grade.topoLegendas,
                                      c.larguraLegenda, c.legenda);
            if (c.alinhamento != AlinhamentoTexto::taEsquerda) l.Alinhamento = c.alinhamento;
        }
    // With entries to place, there must be at least one group, since the index is divided by this
    // count.
    const std::size_t porLinha = grade.grupos.size();
    for (std::size_t i = 0; i < entradas.size(); ++i) {
        // With three groups, entry 4 goes to group 4 % 3 = 1 and row 4 / 3 = 1, the second of
        // each. The row is divided as integers before the cast; a fractional result would shift
        // the slots down.
        const double g = grade.grupos[i % porLinha];
        const double y = grade.topoSlots + grade.alturaSlot * static_cast<double>(i / porLinha);
        for (std::size_t k = 0; k < colunas.size() && k < entradas[i].size(); ++k) {
            const auto& c = colunas[k];
            auto& r = banda.Adicionar<RotuloRelatorio>(g + c.deslocamento, y, c.largura,
                                                       grade.alturaSlot);
            r.Texto = entradas[i][k];
            r.Fonte.Tamanho = 8 * caixas::kPx * 1.1;
            r.Alinhamento = c.alinhamento;
            if (grade.tagSlot) r.Tag = grade.tagSlot;
        }
    }
}

ControlesLinhaInformacao LinhaInformacao(BandaRelatorio& banda, double largura, double alturaMemo,
                                         const TFonte& fonte) {
    // Leaves 1 px above and below the memo: a memo of 10 gives sides of 12 and a closing line at
    // 11.5.
    const double altura = alturaMemo + 2;
    ControlesLinhaInformacao l;
    l.memo = &banda.Adicionar<MemoRelatorio>(2, 1, largura - 4, alturaMemo);
    l.memo->Fonte = fonte;
    l.memo->Tag = 705;
    l.esquerda = &banda.Adicionar<LinhaRelatorio>(-0.5, 0, 1, altura);
    l.esquerda->Direcao = DirecaoLinha::dlVertical;
    l.direita = &banda.Adicionar<LinhaRelatorio>(largura - 0.5, 0, 1, altura);
    l.direita->Direcao = DirecaoLinha::dlVertical;
    l.base = &banda.Adicionar<LinhaRelatorio>(0, altura - 0.5, largura, 1);
    return l;
}

// `item` is the zero-based position in Det, not the printed nItem.
std::string TextoInformacaoItem(const nfe::TNFe& nota, int item, const TFdkDFeDANFeReport& danfe) {
    if (danfe.ExibeInforAdicProduto != TinfAdcProd::infSeparadamente) return {};
    const std::string t = dfe::campo::Trim(nota.Det[item].infAdProd);
    return dfe::campo::Substituir(t, danfe.CaractereQuebraDeLinha(), "\n");
}

// A text measured at 20 returns 22, with the band and the sides at 23 and the closing line at
// 22.5. The memo's own height is not changed here.
double AjustarLinhaInformacao(const ControlesLinhaInformacao& l, BandaRelatorio& banda,
                              const std::string& texto, const Medidor& medidor) {
    l.memo->Texto = texto;
    const double h = medidor.AlturaQuebrada(texto, l.memo->Fonte, l.memo->Largura, true) + 2;
    banda.Altura = h + 1;
    l.esquerda->Altura = l.direita->Altura = h + 1;
    l.base->Topo = h + 0.5;
    return h;
}

}  // namespace printouts

#include "nfe/printouts/danfe/tabela_colunas.h"

#include <algorithm>

#include "dfe/campo_util.h"
#include "dfe/printouts/caixas_danfe.h"
#include "nfe/issuing/component/fdk_dfe_danfe_report.h"
#include "nfe/model/nfe.h"

namespace printouts {

using namespace platform::report;

TTabelaColunas::TTabelaColunas(TBanda& banda, const TMedidor& medidor, TFonte fonte, TOpcoes opcoes)
    : banda_(banda),
      medidor_(medidor),
      fonte_(std::move(fonte)),
      op_(opcoes),
      alturaLinha_(medidor.AlturaLinha(fonte_)) {}

TRotulo& TTabelaColunas::Fundo(uint32_t cor) {
    auto& f = banda_.Adicionar<TRotulo>(0, 0, op_.largura, op_.alturaMinima);
    f.Transparente = false;
    f.CorFundo = cor;
    f.Visivel = false;
    fundo_ = &f;
    return f;
}

TMemo& TTabelaColunas::Campo(double x, double largura, TAlinhamento alinhamento, TMedida medida) {
    auto& m =
        banda_.Adicionar<TMemo>(x, op_.topoCampos, largura, op_.alturaMinima - op_.topoCampos);
    m.Fonte = fonte_;
    m.Alinhamento = alinhamento;
    m.Tag = 705;
    campos_.push_back(&m);
    medidas_.push_back(medida);
    return m;
}

void TTabelaColunas::Regras(const std::vector<double>& divisores) {
    auto vertical = [this](double x) {
        auto& l = banda_.Adicionar<TLinha>(x - 0.5, 0, 1, op_.alturaMinima);
        l.Direcao = TDirecaoLinha::dlVertical;
        regras_.push_back(&l);
    };
    for (double d : divisores) vertical(d);
    vertical(0);
    vertical(op_.largura);
    base_ = &banda_.Adicionar<TLinha>(0, op_.alturaMinima - 0.5, op_.largura, 1);
}

double TTabelaColunas::Preencher(const std::vector<std::string>& textos, double folgaQuebra) {
    double altura = op_.alturaMinima;
    for (std::size_t i = 0; i < campos_.size(); ++i) {
        TMemo& c = *campos_[i];
        if (i < textos.size()) c.Texto = textos[i];
        double h = 0;
        switch (medidas_[i]) {
            case TMedida::Quebrada:
                h = medidor_.AlturaQuebrada(c.Texto, c.Fonte, c.Largura + folgaQuebra, true);
                break;
            case TMedida::Linhas:
                h = alturaLinha_ * (1 + std::count(c.Texto.begin(), c.Texto.end(), '\n'));
                break;
            case TMedida::Nenhuma:
                continue;
        }
        altura = std::max(altura, h + op_.folga);
    }
    for (auto* c : campos_) c->Altura = altura - op_.topoCampos;
    for (auto* l : regras_) l->Altura = altura;
    if (base_) base_->Topo = altura - 0.5;
    banda_.Altura = altura;
    if (fundo_) fundo_->Altura = altura;
    return altura;
}

void GradeSlots(TBanda& banda, const TGradeSlots& grade, const std::vector<TColunaSlot>& colunas,
                const std::vector<std::vector<std::string>>& entradas) {
    for (double g : grade.grupos)
        for (const auto& c : colunas) {
            auto& l = caixas::Legenda(banda, g + c.deslocamento, grade.topoLegendas,
                                      c.larguraLegenda, c.legenda);
            if (c.alinhamento != TAlinhamento::taEsquerda) l.Alinhamento = c.alinhamento;
        }
    const std::size_t porLinha = grade.grupos.size();
    for (std::size_t i = 0; i < entradas.size(); ++i) {
        const double g = grade.grupos[i % porLinha];
        const double y = grade.topoSlots + grade.alturaSlot * static_cast<double>(i / porLinha);
        for (std::size_t k = 0; k < colunas.size() && k < entradas[i].size(); ++k) {
            const auto& c = colunas[k];
            auto& r = banda.Adicionar<TRotulo>(g + c.deslocamento, y, c.largura, grade.alturaSlot);
            r.Texto = entradas[i][k];
            r.Fonte.Tamanho = 8 * caixas::kPx * 1.1;
            r.Alinhamento = c.alinhamento;
            if (grade.tagSlot) r.Tag = grade.tagSlot;
        }
    }
}

TLinhaInformacao LinhaInformacao(TBanda& banda, double largura, double alturaMemo,
                                 const TFonte& fonte) {
    const double altura = alturaMemo + 2;
    TLinhaInformacao l;
    l.memo = &banda.Adicionar<TMemo>(2, 1, largura - 4, alturaMemo);
    l.memo->Fonte = fonte;
    l.memo->Tag = 705;
    l.esquerda = &banda.Adicionar<TLinha>(-0.5, 0, 1, altura);
    l.esquerda->Direcao = TDirecaoLinha::dlVertical;
    l.direita = &banda.Adicionar<TLinha>(largura - 0.5, 0, 1, altura);
    l.direita->Direcao = TDirecaoLinha::dlVertical;
    l.base = &banda.Adicionar<TLinha>(0, altura - 0.5, largura, 1);
    return l;
}

std::string TextoInformacaoItem(const nfe::TNFe& nota, int item, const TFdkDFeDANFeReport& danfe) {
    if (danfe.ExibeInforAdicProduto != TinfAdcProd::infSeparadamente) return {};
    const std::string t = dfe::campo::Trim(nota.Det[item].infAdProd);
    return dfe::campo::Substituir(t, danfe.CaractereQuebraDeLinha(), "\n");
}

double AjustarLinhaInformacao(const TLinhaInformacao& l, TBanda& banda, const std::string& texto,
                              const TMedidor& medidor) {
    l.memo->Texto = texto;
    const double h = medidor.AlturaQuebrada(texto, l.memo->Fonte, l.memo->Largura, true) + 2;
    banda.Altura = h + 1;
    l.esquerda->Altura = l.direita->Altura = h + 1;
    l.base->Topo = h + 0.5;
    return h;
}

}  // namespace printouts

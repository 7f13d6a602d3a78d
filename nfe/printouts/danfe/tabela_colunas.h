#pragma once
// The item tables of the A4 forms (portrait and landscape DANFE): a detail
// band with one field per column, the rules between the columns, the two
// edges and the closing line, all following the height that the tallest
// field needs once the line is filled; and the line of an item's additional
// information under it.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/report/relatorio.h"

namespace nfe {
class TNFe;
}

namespace printouts {

class TFdkDFeDANFeReport;

class TabelaColunas {
  public:
    // How a field counts for the line's height.
    enum class MedidaAltura {
        Linhas,    // one line per line break
        Quebrada,  // wrapped to the field's width
        Nenhuma,   // never taller than the line
    };
    struct OpcoesTabela {
        double largura;       // from edge to edge
        double alturaMinima;  // the line's height with one line of text
        double topoCampos;    // the fields start this far below the line's top
        double folga;         // room under the tallest text
    };
    TabelaColunas(platform::report::BandaRelatorio& banda, const platform::report::Medidor& medidor,
                  platform::report::TFonte fonte, OpcoesTabela opcoes);

    // The shading behind the line, hidden until shown.
    platform::report::RotuloRelatorio& Fundo(uint32_t cor);
    // The next column's field, in the order the texts come to Preencher.
    platform::report::MemoRelatorio& Campo(double x, double largura,
                                           platform::report::AlinhamentoTexto alinhamento,
                                           MedidaAltura medida = MedidaAltura::Linhas);
    // The rules at `divisores`, the two edges and the closing line.
    void Regras(const std::vector<double>& divisores);

    // Fills the fields in order (a field without a text keeps its own) and
    // sizes the line; wrapped fields are measured `folgaQuebra` wider.
    double Preencher(const std::vector<std::string>& textos, double folgaQuebra = 0);

    platform::report::BandaRelatorio& Banda() const { return banda_; }
    platform::report::RotuloRelatorio* FundoLinha() const { return fundo_; }
    platform::report::LinhaRelatorio& Base() const { return *base_; }
    const std::vector<platform::report::MemoRelatorio*>& Campos() const { return campos_; }

  private:
    platform::report::BandaRelatorio& banda_;
    const platform::report::Medidor& medidor_;
    platform::report::TFonte fonte_;
    OpcoesTabela op_;
    double alturaLinha_;
    platform::report::RotuloRelatorio* fundo_ = nullptr;
    std::vector<platform::report::MemoRelatorio*> campos_;
    std::vector<MedidaAltura> medidas_;
    std::vector<platform::report::LinhaRelatorio*> regras_;
    platform::report::LinhaRelatorio* base_ = nullptr;
};

// A box of slots in groups side by side (the duplicates, the payments): the
// columns' captions over every group, then one slot per entry, filling the
// groups of a row before the next row.
struct ColunaSlot {
    double deslocamento;    // from the group's left
    double largura;         // of the slot
    double larguraLegenda;  // of the caption
    std::string legenda;
    platform::report::AlinhamentoTexto alinhamento;
};
struct MedidasGradeSlots {
    std::vector<double> grupos;  // left of each group
    double topoLegendas;
    double topoSlots;
    double alturaSlot;
    int tagSlot;  // the parameters' tag of the slots' texts, or 0
};
void GradeSlots(platform::report::BandaRelatorio& banda, const MedidasGradeSlots& grade,
                const std::vector<ColunaSlot>& colunas,
                const std::vector<std::vector<std::string>>& entradas);

// The line of an item's additional information: one memo framed at left,
// right and bottom across the table's width.
struct ControlesLinhaInformacao {
    platform::report::MemoRelatorio* memo = nullptr;
    platform::report::LinhaRelatorio* esquerda = nullptr;
    platform::report::LinhaRelatorio* direita = nullptr;
    platform::report::LinhaRelatorio* base = nullptr;
};
ControlesLinhaInformacao LinhaInformacao(platform::report::BandaRelatorio& banda, double largura,
                                         double alturaMemo, const platform::report::TFonte& fonte);
// The item's text for that line; empty when the line is not printed.
std::string TextoInformacaoItem(const nfe::TNFe& nota, int item, const TFdkDFeDANFeReport& danfe);
// Puts the text in and sizes the line to it; gives the memo's height.
double AjustarLinhaInformacao(const ControlesLinhaInformacao& l,
                              platform::report::BandaRelatorio& banda, const std::string& texto,
                              const platform::report::Medidor& medidor);

}  // namespace printouts

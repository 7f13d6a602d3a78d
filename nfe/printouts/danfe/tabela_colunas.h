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

class TTabelaColunas {
  public:
    // How a field counts for the line's height.
    enum class TMedida {
        Linhas,    // one line per line break
        Quebrada,  // wrapped to the field's width
        Nenhuma,   // never taller than the line
    };
    struct TOpcoes {
        double largura;       // from edge to edge
        double alturaMinima;  // the line's height with one line of text
        double topoCampos;    // the fields start this far below the line's top
        double folga;         // room under the tallest text
    };
    TTabelaColunas(platform::report::TBanda& banda, const platform::report::TMedidor& medidor,
                   platform::report::TFonte fonte, TOpcoes opcoes);

    // The shading behind the line, hidden until shown.
    platform::report::TRotulo& Fundo(uint32_t cor);
    // The next column's field, in the order the texts come to Preencher.
    platform::report::TMemo& Campo(double x, double largura,
                                   platform::report::TAlinhamento alinhamento,
                                   TMedida medida = TMedida::Linhas);
    // The rules at `divisores`, the two edges and the closing line.
    void Regras(const std::vector<double>& divisores);

    // Fills the fields in order (a field without a text keeps its own) and
    // sizes the line; wrapped fields are measured `folgaQuebra` wider.
    double Preencher(const std::vector<std::string>& textos, double folgaQuebra = 0);

    platform::report::TBanda& Banda() const { return banda_; }
    platform::report::TRotulo* FundoLinha() const { return fundo_; }
    platform::report::TLinha& Base() const { return *base_; }
    const std::vector<platform::report::TMemo*>& Campos() const { return campos_; }

  private:
    platform::report::TBanda& banda_;
    const platform::report::TMedidor& medidor_;
    platform::report::TFonte fonte_;
    TOpcoes op_;
    double alturaLinha_;
    platform::report::TRotulo* fundo_ = nullptr;
    std::vector<platform::report::TMemo*> campos_;
    std::vector<TMedida> medidas_;
    std::vector<platform::report::TLinha*> regras_;
    platform::report::TLinha* base_ = nullptr;
};

// A box of slots in groups side by side (the duplicates, the payments): the
// columns' captions over every group, then one slot per entry, filling the
// groups of a row before the next row.
struct TColunaSlot {
    double deslocamento;    // from the group's left
    double largura;         // of the slot
    double larguraLegenda;  // of the caption
    std::string legenda;
    platform::report::TAlinhamento alinhamento;
};
struct TGradeSlots {
    std::vector<double> grupos;  // left of each group
    double topoLegendas;
    double topoSlots;
    double alturaSlot;
    int tagSlot;  // the parameters' tag of the slots' texts, or 0
};
void GradeSlots(platform::report::TBanda& banda, const TGradeSlots& grade,
                const std::vector<TColunaSlot>& colunas,
                const std::vector<std::vector<std::string>>& entradas);

// The line of an item's additional information: one memo framed at left,
// right and bottom across the table's width.
struct TLinhaInformacao {
    platform::report::TMemo* memo = nullptr;
    platform::report::TLinha* esquerda = nullptr;
    platform::report::TLinha* direita = nullptr;
    platform::report::TLinha* base = nullptr;
};
TLinhaInformacao LinhaInformacao(platform::report::TBanda& banda, double largura, double alturaMemo,
                                 const platform::report::TFonte& fonte);
// The item's text for that line; empty when the line is not printed.
std::string TextoInformacaoItem(const nfe::TNFe& nota, int item, const TFdkDFeDANFeReport& danfe);
// Puts the text in and sizes the line to it; gives the memo's height.
double AjustarLinhaInformacao(const TLinhaInformacao& l, platform::report::TBanda& banda,
                              const std::string& texto, const platform::report::TMedidor& medidor);

}  // namespace printouts

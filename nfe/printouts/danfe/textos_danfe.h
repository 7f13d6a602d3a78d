#pragma once
// Text pieces of the NF-e that every DANFE layout prints the same way.
#include <string>

#include "dfe/printouts/textos_impressao.h"
#include "nfe/model/nfe.h"

namespace printouts {

// xLgr + ", " + nro (left out when "0") + " " + xCpl (when not empty), trimmed.
std::string LogradouroNumero(const nfe::TEndereco& e, const std::string& antesComplemento = " ");
// 44 digits of the Id in groups of four.
std::string ChaveFormatada(const nfe::TNFe& n);
std::string ChaveDigitos(const nfe::TNFe& n);

// The item table's code and description titles by their width: the short
// text below 114 (code) and 73 px (description), on two lines up to 90 and
// 128 px, else on one.
struct TituloColuna {
    std::string texto;
    bool duasLinhas;
};
TituloColuna TituloCodigo(double largura);
TituloColuna TituloDescricao(double largura);

}  // namespace printouts

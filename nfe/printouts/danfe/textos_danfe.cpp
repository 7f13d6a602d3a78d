/*
 * Builds the address, access key and column title texts of the DANFE; the grouped key is made from
 * the bare digits, so both forms agree.
 */
#include "nfe/printouts/danfe/textos_danfe.h"

#include "dfe/campo_util.h"
#include "dfe/chave_acesso.h"

namespace printouts {

using dfe::campo::Digitos;
using dfe::campo::Trim;

std::string LogradouroNumero(const nfe::TEndereco& e, const std::string& antesComplemento) {
    std::string r = Trim(e.xLgr);
    if (Trim(e.nro) != "0") r += ", " + Trim(e.nro);
    if (!Trim(e.xCpl).empty()) r += antesComplemento + Trim(e.xCpl);
    return r;
}

std::string ChaveDigitos(const nfe::TNFe& n) {
    // Drops the "NFe" prefix of the Id.
    return Digitos(n.infNFe.ID);
}

std::string ChaveFormatada(const nfe::TNFe& n) {
    return dfe::FormatarChaveAcesso(ChaveDigitos(n));
}

TituloColuna TituloCodigo(double largura) {
    // A width of 100 gives the short title on one line.
    return {largura < 114 ? "CÓDIGO DO PROD. / SERV." : "CÓDIGO DO PRODUTO / SERVIÇO",
            largura <= 90};
}

TituloColuna TituloDescricao(double largura) {
    // A width of 100 gives the long title on two lines, 60 the short one.
    return {largura < 73 ? "DESCR. PROD. / SERV." : "DESCRIÇÃO DO PRODUTO / SERVIÇO",
            largura <= 128};
}

}  // namespace printouts

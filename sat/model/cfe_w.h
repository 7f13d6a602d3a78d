#pragma once
// Writes a CF-e sale in the device-input form (the point-of-sale data the
// device takes as its dadosVenda) or in the complete form (everything the
// device returns, with the signature when the document carries one). Bad
// data never raises: each check records an alert line and the element is
// written anyway.
// Version rules 0.07 to 0.10 are keyed on versaoDadosEnt (TCFeCancW alike);
// the complete form carries the device's RSA-SHA256 signature.
#include <string>

#include "dfe/gerador.h"
#include "sat/model/cfe.h"
#include "sat/model/gerador_opcoes.h"

namespace sat::fisCFeW {

using sat::TGeradorOpcoes;

class TCFeW {
  public:
    explicit TCFeW(fisCFe::TCFe& CFe);

    bool ApenasTagsAplicacao = false;
    // Its ArquivoFormatoXML holds the text (no XML declaration) and its
    // ListaDeAlertas the alerts.
    dfe::TGerador Gerador;
    TGeradorOpcoes Opcoes;

    // True when no alert was recorded. Sets each item's indRegra from
    // EhCombustivel.
    bool GerarXml(bool ApenasTagsAplicacao);
    // The digits of the access key followed by "-cfe.xml".
    std::string ObterNomeArquivo() const;

  private:
    void GerarIde();
    void GerarEmit();
    void GerarDest();
    void GerarEntrega();
    void GerarDet();
    void GerarProd(fisCFe::TDetCollectionItem& item);
    void GerarImposto(const fisCFe::TImposto& imposto);
    void GerarICMS(const fisCFe::TICMS& icms);
    void GerarPIS(const fisCFe::TPIS& pis);
    void GerarPISST(const fisCFe::TPISST& st);
    void GerarCOFINS(const fisCFe::TCOFINS& cofins);
    void GerarCOFINSST(const fisCFe::TCOFINSST& st);
    void GerarISSQN(const fisCFe::TISSQN& issqn);
    void GerarTotal();
    void GerarPagto();
    void GerarInfAdic();
    bool Completo() const { return !ApenasTagsAplicacao; }
    // The elements of the complete form only: occurrence -1 in the input form.
    int SoCompleto(int ocorrencia) const { return Completo() ? ocorrencia : -1; }

    fisCFe::TCFe& CFe;
};

}  // namespace sat::fisCFeW

namespace sat {
using fisCFeW::TCFeW;
}

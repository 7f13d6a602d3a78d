#pragma once
// The payments of the document (pag): a list of payments that also holds the
// change given back.
#include <string>

#include "dfe/conversao_dfe.h"
#include "nfe/model/colecao.h"
#include "nfe/model/conversao_nfe.h"
#include "platform/util/currency.h"
#include "platform/util/data_hora.h"

namespace nfe {

using dfe::TtpIntegra;
using platform::Currency;
using platform::TDateTime;

// detPag: one payment. It starts without a payment indicator and with the
// absent card brand (the value 255), both written as the empty code.
struct TpagCollectionItem {
    TfisIndicadorPagamento indPag = TfisIndicadorPagamento::ipNenhum;
    TfisFormaPagamento tPag = TfisFormaPagamento::fpDinheiro;
    std::string xPag;  // own description of the means "other"
    Currency vPag;
    TtpIntegra tpIntegra = TtpIntegra::tiNaoInformado;
    std::string CNPJ;  // the acquirer's
    TfisBandeiraCartao tBand = EnumAusente<TfisBandeiraCartao>;
    std::string cAut;
    TDateTime dPag = 0;
    std::string CNPJPag;
    std::string UFPag;
    std::string CNPJReceb;
    std::string idTermPag;
};

class TpagCollection : public ColecaoItens<TpagCollectionItem> {
  public:
    Currency vTroco;

    // Copies vTroco, then the payments in order (the former ones are gone).
    void Assign(const TpagCollection& o) {
        ColecaoItens<TpagCollectionItem>::Assign(o);
        vTroco = o.vTroco;
    }
};

}  // namespace nfe

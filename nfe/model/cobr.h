#pragma once
// Billing of the document: the invoice and its instalments.
#include <string>

#include "nfe/model/colecao.h"
#include "platform/util/currency.h"
#include "platform/util/data_hora.h"

namespace nfe {

using platform::Currency;
using platform::TDateTime;

// fat: the invoice.
struct TFat {
    std::string nFat;
    Currency vOrig;
    Currency vDesc;
    Currency vLiq;
};

// dup: one instalment.
struct TDupCollectionItem {
    std::string nDup;
    TDateTime dVenc = 0;
    Currency vDup;
};
using TDupCollection = ColecaoItens<TDupCollectionItem>;

// cobr: billing.
struct TCobr {
    TFat Fat;
    TDupCollection Dup;
};

}  // namespace nfe

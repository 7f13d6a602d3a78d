#pragma once
// The cancellation of a CF-e sale: what the point of sale gives the device to
// cancel the last sale, and the signed cancellation the device returns.
// Its groups share names with the sale's but not their fields.
#include <string>

#include "dfe/colecao.h"
#include "dfe/signature.h"
#include "platform/util/currency.h"
#include "sat/model/grupos_comuns.h"
#include "sat/model/versoes.h"

namespace sat {

using platform::Currency;

namespace fisCFeCanc {

using dfe::TSignature;

struct TInfCFe : comum::GrupoDataHoraEmissao {
    Currency versao;
    // The 44 digits of the cancellation's own key.
    std::string ID;
    // Key of the cancelled sale, with its "CFe" prefix.
    std::string chCanc;
    // dhEmi: the emission of the cancelled sale.

    void Clear() { *this = TInfCFe(); }
};

// dhEmi: the emission of the cancellation.
struct Tide : comum::IdeBase {};

using comum::TenderEmit;

struct TEmit : comum::EmitBase {
    void Clear() { *this = TEmit(); }
};

struct TDest {
    std::string CNPJCPF;

    void Clear() { *this = TDest(); }
};

struct TTotal {
    Currency vCFe;

    void Clear() { *this = TTotal(); }
};

using comum::TobsFiscoCollection;
using comum::TobsFiscoCollectionItem;

struct TInfAdic {
    TobsFiscoCollection obsFisco;

    void Clear() { *this = TInfAdic(); }
};

class TCFeCanc : public comum::DocumentoXML {
  public:
    TInfCFe infCFe;
    Tide ide;
    TEmit Emit;
    TDest Dest;
    TTotal Total;
    TInfAdic InfAdic;
    TSignature signature;

    TCFeCanc() { Clear(); }

    void Clear();
    // Keeps infCFe (chCanc included), the fixed part of ide and the issuer.
    void ClearSessao();

    // The device-input form (dadosCancelamento) or the complete form, with
    // its own UTF-8 declaration.
    std::string GerarXML(bool ApenasTagsAplicacao) override;
    void SetXMLString(const std::string& AValue) override;
    using comum::DocumentoXML::AsXMLString;
};

using TLoteCFeCancCollection = dfe::ColecaoItens<TCFeCanc>;

}  // namespace fisCFeCanc

using fisCFeCanc::TCFeCanc;

}  // namespace sat

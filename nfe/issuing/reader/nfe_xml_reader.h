#pragma once
// The NF-e and NFC-e XML reader (layouts 2.00 to 4.00 with the tax-reform
// groups): the text of one document, alone or wrapped with its protocol
// ("nfeProc", "procNFe"), read into the document model. Elements are found
// by local name among the direct children of their parent, so order and
// prefixes do not matter; a missing element reads as empty, a missing group
// leaves its target as it was.
//
// Where the input is plainly wrong the read stops with an exception and the
// model keeps what was read up to there: a wrapper without "NFe", a missing
// or unknown "tpAmb", an integer field that is not a whole number of digits
// ("-5", "1.5"), an unreadable date, a code outside a strict table.
#include <string>

#include "dfe/fdk_xml_reader.h"
#include "nfe/model/nfe.h"

namespace nfe {

class TNFeXmlReader : public dfe::TFdkXmlReader {
  public:
    using No = dfe::TFdkXmlNode;

    // The document is not owned; null only to be refused by LerXml.
    explicit TNFeXmlReader(TNFe* AOwner) : NFe(AOwner) {}

    TNFe* NFe;

    // Reads Arquivo into NFe; true when the read ends, every failure raises.
    // The lists the read appends to are emptied first, so reading the same
    // text twice gives the same document.
    bool LerXml() override;

  private:
    double Versao() const { return NFe->infNFe.Versao; }

    void EsvaziarListas();
    void LerProtNFe(const No* ANode);
    void LerInfNFe(const No* ANode);
    void LerIde(const No* ANode);
    void LerIdeNFref(const No* ANode);
    void Ler_gCompraGov(const No* ANode);
    void Ler_gPagAntecipado(const No* ANode);
    void LerEmit(const No* ANode);
    void LerEmitEnderEmit(const No* ANode);
    void LerAvulsa(const No* ANode);
    void LerDest(const No* ANode);
    void LerDestEnderDest(const No* ANode);
    void LerRetirada(const No* ANode);
    void LerEntrega(const No* ANode);
    void LerAgropecuario(const No* ANode);
    void LerInfNFeSupl(const No* ANode);

    // Items and product data.
    void LerDet(const No* ANode);
    void LerDetProd(TDetCollectionItem& Item, const No* ANode);
    void LerDetProdDI(TDetCollectionItem& Item, const No* ANode);
    void LerDetProdDetExport(TDetCollectionItem& Item, const No* ANode);
    void LerDetProdRastro(TDetCollectionItem& Item, const No* ANode);
    void LerDetProdVeicProd(TDetCollectionItem& Item, const No* ANode);
    void LerDetProdMed(TDetCollectionItem& Item, const No* ANode);
    void LerDetProdArma(TDetCollectionItem& Item, const No* ANode);
    void LerDetProdComb(TDetCollectionItem& Item, const No* ANode);
    void LerDetObsItem(TDetCollectionItem& Item, const No* ANode);
    void Ler_Det_DFeReferenciado(TDetCollectionItem& Item, const No* ANode);

    // Item taxes.
    void LerDetImposto(TDetCollectionItem& Item, const No* ANode);
    void LerICMS(TICMS& ICMS, const No* ANode);
    void LerIPI(TIPI& IPI, const No* ANode);
    void LerPIS(TPIS& PIS, const No* ANode);
    void LerCOFINS(TCOFINS& COFINS, const No* ANode);
    void LerISSQN(TISSQN& ISSQN, const No* ANode);
    void Ler_ISel(TgIS& ISel, const No* ANode);
    void Ler_IBSCBS(TIBSCBS& IBSCBS, const No* ANode);
    void Ler_IBSCBS_gIBSCBS(TgIBSCBS& g, const No* ANode);
    void Ler_IBSCBS_gIBSCBSMono(TgIBSCBSMono& g, const No* ANode);
    void Ler_IBSCBS_gCredPresOper(TgCredPresOper& g, const No* ANode);

    // Totals, transport, billing, payment and the closing groups.
    void LerTotal(const No* ANode);
    void Ler_IBSCBSTot(const No* ANode);
    void LerTransp(const No* ANode);
    void LerTranspVol(const No* ANode);
    void LerCobr(const No* AInfNFe);
    void LerPag(const No* ANode);
    void LerInfIntermed(const No* ANode);
    void LerInfAdic(const No* ANode);
    void LerExporta(const No* ANode);
    void LerCompra(const No* ANode);
    void LerCana(const No* ANode);
    void LerInfRespTec(const No* ANode);
};

}  // namespace nfe

#pragma once
// One CF-e sale as a SAT or MFE device takes it (the point-of-sale data) and
// returns it (numbered, computed and signed). The model knows no device and
// no file layout: TCFeW writes it, TCFeR reads it.
//
// Money amounts, rates, quantities and unit prices are Currency (four
// places): every value reaches the XML text by decimal arithmetic alone.
// Date-times are TDateTime, 0 meaning not set.
#include <string>

#include "dfe/colecao.h"
#include "dfe/conversao_dfe.h"
#include "dfe/signature.h"
#include "platform/util/currency.h"
#include "sat/model/grupos_comuns.h"
#include "sat/model/versoes.h"

namespace sat {

using platform::Currency;

namespace fisCFe {

using dfe::TCodigoMP;
using dfe::TCSOSNIcms;
using dfe::TCSTCofins;
using dfe::TCSTIcms;
using dfe::TCSTPis;
using dfe::TFdkTipoAmbiente;
using dfe::TindIncentivo;
using dfe::TindRatISSQN;
using dfe::TindRegra;
using dfe::TOrigemMercadoria;
using dfe::TRegTrib;
using dfe::TRegTribISSQN;
using dfe::TSignature;

struct TInfCFe {
    Currency versao;
    // The version the writer's rules follow.
    Currency versaoDadosEnt;
    int versaoSB = 0;
    // The 44 digits of the access key, without the "CFe" prefix.
    std::string ID;

    void Clear() { *this = TInfCFe(); }
};

struct Tide : comum::IdeBase {
    TFdkTipoAmbiente tpAmb = TFdkTipoAmbiente::taHomologacao;

    void Clear() { *this = Tide(); }
};

using comum::TenderEmit;

struct TEmit : comum::EmitBase {
    TRegTrib cRegTrib = TRegTrib::RTSimplesNacional;
    TRegTribISSQN cRegTribISSQN = TRegTribISSQN::RTISSNenhum;
    TindRatISSQN indRatISSQN = TindRatISSQN::irSim;

    void Clear() { *this = TEmit(); }
};

struct TDest {
    // A CNPJ or a CPF, told apart by its number of digits when written.
    std::string CNPJCPF;
    std::string xNome;

    void Clear() { *this = TDest(); }
};

struct TEntrega {
    std::string xLgr;
    std::string nro;
    std::string xCpl;
    std::string xBairro;
    std::string xMun;
    std::string UF;

    void Clear() { *this = TEntrega(); }
};

struct TobsFiscoDetCollectionItem {
    std::string xCampoDet;
    std::string xTextoDet;
};
using TobsFiscoDetCollection = dfe::ColecaoItens<TobsFiscoDetCollectionItem>;

struct TProd {
    std::string cProd;
    std::string cEAN;
    // Fuel: truncated item value and three decimals of unit price.
    bool EhCombustivel = false;
    std::string xProd;
    std::string NCM;
    std::string CEST;
    std::string CFOP;
    std::string uCom;
    Currency qCom;
    Currency vUnCom;
    Currency vProd;
    TindRegra indRegra = TindRegra::irArredondamento;
    Currency vDesc;
    Currency vOutro;
    Currency vItem;
    Currency vRatDesc;
    Currency vRatAcr;
    TobsFiscoDetCollection obsFiscoDet;
    int cANP = 0;

    void Clear() { *this = TProd(); }
};

struct TICMS {
    TOrigemMercadoria orig = TOrigemMercadoria::oeNacional;
    TCSTIcms CST = TCSTIcms::cst00;
    TCSOSNIcms CSOSN = TCSOSNIcms::csosnVazio;
    Currency pICMS;
    Currency vICMS;
};

struct TPIS {
    TCSTPis CST = TCSTPis::pis01;
    Currency vBC;
    Currency pPIS;
    Currency vPIS;
    Currency qBCProd;
    Currency vAliqProd;
};

// Its elements are vBC and pPIS.
struct TPISST {
    Currency vBc;
    Currency pPis;
    Currency qBCProd;
    Currency vAliqProd;
    Currency vPIS;
};

struct TCOFINS {
    TCSTCofins CST = TCSTCofins::cof01;
    Currency vBC;
    Currency pCOFINS;
    Currency vCOFINS;
    Currency vAliqProd;
    Currency qBCProd;
};

struct TCOFINSST {
    Currency vBC;
    Currency pCOFINS;
    Currency qBCProd;
    Currency vAliqProd;
    Currency vCOFINS;
};

struct TISSQN {
    Currency vDeducISSQN;
    Currency vBC;
    Currency vAliq;
    Currency vISSQN;
    int cMunFG = 0;
    std::string cListServ;
    std::string cServTribMun;
    // Above 0: the item is a service, taxed by ISSQN in place of ICMS.
    int cNatOp = 0;
    TindIncentivo indIncFisc = TindIncentivo::iiNao;
};

struct TImposto {
    Currency vItem12741;
    TICMS ICMS;
    TPIS PIS;
    TPISST PISST;
    TCOFINS COFINS;
    TCOFINSST COFINSST;
    TISSQN ISSQN;

    void Clear() { *this = TImposto(); }
};

struct TDetCollectionItem {
    int nItem = 0;
    TProd Prod;
    TImposto Imposto;
    std::string infAdProd;

    void Clear() { *this = TDetCollectionItem(); }
};
using TDetCollection = dfe::ColecaoItens<TDetCollectionItem>;

struct TICMSTot {
    Currency vICMS;
    Currency vProd;
    Currency vDesc;
    Currency vPIS;
    Currency vCOFINS;
    Currency vPISST;
    Currency vCOFINSST;
    Currency vOutro;
};

struct TISSQNtot {
    Currency vBC;
    Currency vISS;
    Currency vPIS;
    Currency vCOFINS;
    Currency vPISST;
    Currency vCOFINSST;
};

struct TDescAcrEntr {
    Currency vDescSubtot;
    Currency vAcresSubtot;
};

struct TTotal {
    TICMSTot ICMSTot;
    Currency vCFe;
    TISSQNtot ISSQNtot;
    TDescAcrEntr DescAcrEntr;
    Currency vCFeLei12741;

    void Clear() { *this = TTotal(); }
};

struct TMPCollectionItem {
    TCodigoMP cMP = TCodigoMP::mpDinheiro;
    Currency vMP;
    int cAdmC = 0;
    std::string cAut;
};

// The payments and the change.
class TMPCollection : public dfe::ColecaoItens<TMPCollectionItem> {
  public:
    Currency vTroco;

    void Clear() {
        dfe::ColecaoItens<TMPCollectionItem>::Clear();
        vTroco = Currency();
    }
};

using comum::TobsFiscoCollection;
using comum::TobsFiscoCollectionItem;

struct TInfAdic {
    std::string infCpl;
    // Observations inside infAdic (layouts up to 0.07).
    TobsFiscoCollection obsFisco;

    void Clear() { *this = TInfAdic(); }
};

class TCFe : public comum::DocumentoXML {
  public:
    TInfCFe infCFe;
    Tide ide;
    TEmit Emit;
    TDest Dest;
    TEntrega Entrega;
    TDetCollection Det;
    TTotal Total;
    TMPCollection Pagto;
    TInfAdic InfAdic;
    // Document-level observations (layout 0.08 on).
    TobsFiscoCollection obsFisco;
    TSignature signature;
    // Writer option; like the text options it survives Clear and ClearSessao.
    bool AjustarTagNro = true;

    TCFe() { Clear(); }

    void Clear();
    // Ready for the next sale of the same terminal: keeps infCFe, the fixed
    // part of ide and the issuer.
    void ClearSessao();

    // With the UTF-8 declaration in front.
    std::string GerarXML(bool ApenasTagsAplicacao) override;
    void SetXMLString(const std::string& AValue) override;
    // The same, the text moved in: a large sale is not copied again.
    void SetXMLString(std::string&& AValue);
    using comum::DocumentoXML::AsXMLString;
    // Replaces the sale with the one of an INI text, or of the file it names
    // (the sections of TFdkSAT::GerarCFeIni; the items end at a product code
    // "FIM").
    bool LoadFromIni(const std::string& AIniString);
};

// A batch of sales.
using TLoteCFeCollection = dfe::ColecaoItens<TCFe>;

}  // namespace fisCFe

using fisCFe::TCFe;

}  // namespace sat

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
#include "sat/model/data_emissao.h"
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

struct Tide {
    int cUF = 0;
    int cNF = 0;
    int modelo = 0;
    int nserieSAT = 0;
    int nCFe = 0;
    TDateTime dhEmi = 0;
    int cDV = 0;
    TFdkTipoAmbiente tpAmb = TFdkTipoAmbiente::taHomologacao;
    // The software house that wrote the point-of-sale application.
    std::string CNPJ;
    std::string signAC;
    std::string assinaturaQRCODE;
    int numeroCaixa = 0;

    TDateTime dEmi() const { return DataDe(dhEmi); }
    void dEmi(TDateTime d) { dhEmi = ComData(dhEmi, d); }
    TDateTime hEmi() const { return HoraDe(dhEmi); }
    void hEmi(TDateTime h) { dhEmi = ComHora(dhEmi, h); }

    void Clear();
    // The per-sale part only: the terminal's fixed data stays.
    void ClearSessao();
};

struct TenderEmit {
    std::string xLgr;
    std::string nro;
    std::string xCpl;
    std::string xBairro;
    std::string xMun;
    int CEP = 0;

    void Clear() { *this = TenderEmit(); }
};

struct TEmit {
    std::string CNPJ;
    std::string xNome;
    std::string xFant;
    TenderEmit EnderEmit;
    std::string IE;
    std::string IM;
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
using TobsFiscoDetCollection = dfe::TColecao<TobsFiscoDetCollectionItem>;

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
using TDetCollection = dfe::TColecao<TDetCollectionItem>;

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
class TMPCollection : public dfe::TColecao<TMPCollectionItem> {
  public:
    Currency vTroco;

    void Clear() {
        dfe::TColecao<TMPCollectionItem>::Clear();
        vTroco = Currency();
    }
};

struct TobsFiscoCollectionItem {
    std::string xCampo;
    std::string xTexto;
};
using TobsFiscoCollection = dfe::TColecao<TobsFiscoCollectionItem>;

struct TInfAdic {
    std::string infCpl;
    // Observations inside infAdic (layouts up to 0.07).
    TobsFiscoCollection obsFisco;

    void Clear() { *this = TInfAdic(); }
};

class TCFe {
  public:
    // Writer options; they survive Clear and ClearSessao.
    bool IdentarXML = false;
    TInfCFe infCFe;
    Tide ide;
    TEmit Emit;
    TDest Dest;
    TEntrega Entrega;
    TDetCollection Det;
    std::string NomeArquivo;
    bool RetirarAcentos = true;
    bool RetirarEspacos = true;
    int TamanhoIdentacao = 3;
    TTotal Total;
    TMPCollection Pagto;
    TInfAdic InfAdic;
    // Document-level observations (layout 0.08 on).
    TobsFiscoCollection obsFisco;
    TSignature signature;
    bool AjustarTagNro = true;

    TCFe() { Clear(); }

    void Clear();
    // Ready for the next sale of the same terminal: keeps infCFe, the fixed
    // part of ide and the issuer.
    void ClearSessao();

    // The device-input form (true) or the complete form, with the UTF-8
    // declaration in front; it becomes XMLOriginal.
    std::string GerarXML(bool ApenasTagsAplicacao);
    // XMLOriginal while it is not empty, else the complete form.
    std::string GetAsXMLString();
    // Reads the text into the document and keeps it, as received, as
    // XMLOriginal; a reading error leaves XMLOriginal as it was.
    void SetXMLString(const std::string& AValue);
    std::string AsXMLString() { return GetAsXMLString(); }
    void AsXMLString(const std::string& AValue) { SetXMLString(AValue); }
    // The text last read or generated (the document's bytes).
    const std::string& XMLOriginal() const { return FXMLOriginal; }

    // Writes GetAsXMLString to the file, replacing it; file errors raise.
    bool SaveToFile(const std::string& CaminhoArquivo);
    bool LoadFromFile(const std::string& CaminhoArquivo);

  private:
    std::string FXMLOriginal;
};

// A batch of sales.
using TLoteCFeCollection = dfe::TColecao<TCFe>;

}  // namespace fisCFe

using fisCFe::TCFe;

}  // namespace sat

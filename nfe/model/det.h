#pragma once
// The items of an NF-e (det): the product or service with the groups only
// some products carry, the item's taxes, its observations, the returned
// goods and the referenced document of the tax reform.
#include <string>

#include "nfe/model/colecao.h"
#include "nfe/model/conversao_nfe.h"
#include "nfe/model/imposto.h"
#include "platform/util/currency.h"
#include "platform/util/data_hora.h"

namespace nfe {

// NVE: one nomenclature code.
struct TNVECollectionItem {
    std::string NVE;
};
using TNVECollection = ColecaoItens<TNVECollectionItem>;

// adi: one addition of an import declaration.
struct TAdiCollectionItem {
    int nAdicao = 0;
    int nSeqAdi = 0;
    std::string cFabricante;
    Currency vDescDI;
    std::string nDraw;
};
using TAdiCollection = ColecaoItens<TAdiCollectionItem>;

// DI: one import declaration.
struct TDICollectionItem {
    std::string nDi;
    TDateTime dDi = 0;
    std::string xLocDesemb;
    std::string UFDesemb;
    TDateTime dDesemb = 0;
    TfisTipoViaTransp tpViaTransp = TfisTipoViaTransp::tvMaritima;
    Currency vAFRMM;
    TfisTipoIntermedio tpIntermedio = TfisTipoIntermedio::tiContaPropria;
    std::string CNPJ;
    std::string UFTerceiro;
    std::string cExportador;
    TAdiCollection adi;
};
using TDICollection = ColecaoItens<TDICollectionItem>;

// detExport: one export detail.
struct TdetExportCollectionItem {
    std::string nDraw;
    std::string nRE;
    std::string chNFe;
    Currency qExport;
};
using TdetExportCollection = ColecaoItens<TdetExportCollectionItem>;

// rastro: one traceable batch.
struct TRastroCollectionItem {
    std::string nLote;
    Currency qLote;
    TDateTime dFab = 0;
    TDateTime dVal = 0;
    std::string cAgreg;
};
using TRastroCollection = ColecaoItens<TRastroCollectionItem>;

// veicProd: new-vehicle details; most elements are kept as text.
struct TveicProd {
    TfisTipoOperacao tpOP = TfisTipoOperacao::toVendaConcessionaria;
    std::string chassi;
    std::string cCor;
    std::string xCor;
    std::string pot;
    std::string Cilin;
    std::string pesoL;
    std::string pesoB;
    std::string nSerie;
    std::string tpComb;
    std::string nMotor;
    std::string CMT;
    std::string dist;
    int anoMod = 0;
    int anoFab = 0;
    std::string tpPint;
    int tpVeic = 0;
    int espVeic = 0;
    std::string VIN;
    TfisCondicaoVeiculo condVeic = TfisCondicaoVeiculo::cvAcabado;
    std::string cMod;
    std::string cCorDENATRAN;
    int lota = 0;
    int tpRest = 0;

    // The short fuel text of tpComb ("02 - GASOLINA"); tpComb itself for a
    // code outside 1 to 18.
    std::string CombDescricao() const;
};

// med: one medicine detail.
struct TMedCollectionItem {
    std::string cProdANVISA;
    std::string xMotivoIsencao;
    std::string nLote;
    Currency qLote;
    TDateTime dFab = 0;
    TDateTime dVal = 0;
    Currency vPMC;
};
using TMedCollection = ColecaoItens<TMedCollectionItem>;

// arma: one weapon.
struct TArmaCollectionItem {
    TfisTipoArma tpArma = TfisTipoArma::taUsoPermitido;
    std::string nSerie;
    std::string nCano;
    std::string descr;
};
using TArmaCollection = ColecaoItens<TArmaCollectionItem>;

// CIDE of a fuel.
struct TCIDE {
    Currency qBCProd;
    Currency vAliqProd;
    Currency vCIDE;
};

// ICMSComb: ICMS of a fuel (written only before layout 2.00).
struct TICMSComb {
    Currency vBCICMS;
    Currency vICMS;
    Currency vBCICMSST;
    Currency vICMSST;
};

// ICMSInter: interstate ICMS of a fuel.
struct TICMSInter {
    Currency vBCICMSSTDest;
    Currency vICMSSTDest;
};

// ICMSCons: ICMS of the consuming state of a fuel.
struct TICMSCons {
    Currency vBCICMSSTCons;
    Currency vICMSSTCons;
    std::string UFcons;
};

// encerrante: pump meter readings.
struct Tencerrante {
    int nBico = 0;
    int nBomba = 0;
    int nTanque = 0;
    Currency vEncIni;
    Currency vEncFin;
};

// origComb: one origin of a fuel.
struct TorigCombCollectionItem {
    TindImport indImport = TindImport::iiNacional;
    int cUFOrig = 0;
    Currency pOrig;
};
using TorigCombCollection = ColecaoItens<TorigCombCollectionItem>;

// comb: fuel details.
struct TComb {
    int cProdANP = 0;
    Currency pMixGN;
    std::string descANP;
    Currency pGLP;
    Currency pGNn;
    Currency pGNi;
    Currency vPart;
    std::string CODIF;
    Currency qTemp;
    std::string UFcons;
    TCIDE CIDE;
    TICMSComb ICMS;
    TICMSInter ICMSInter;
    TICMSCons ICMSCons;
    Tencerrante encerrante;
    Currency pBio;
    TorigCombCollection origComb;
};

// gCred: one presumed credit of an item.
struct TCredPresumidoCollectionItem {
    std::string cCredPresumido;
    double pCredPresumido = 0;
    double vCredPresumido = 0;
};
using TCredPresumidoCollection = ColecaoItens<TCredPresumidoCollectionItem>;

// prod: the product or service of an item.
struct TProd {
    std::string cProd;
    int nItem = 0;  // the det element's attribute nItem
    std::string cEAN;
    std::string cBarra;
    std::string xProd;
    std::string NCM;
    TNVECollection NVE;
    std::string EXTIPI;
    std::string CFOP;
    std::string uCom;
    Currency qCom;
    double vUnCom = 0;
    Currency vProd;
    std::string cEANTrib;
    std::string cBarraTrib;
    std::string uTrib;
    Currency qTrib;
    double vUnTrib = 0;
    Currency vFrete;
    Currency vSeg;
    Currency vDesc;
    Currency vOutro;
    TfisIndicadorTotal IndTot = TfisIndicadorTotal::itSomaTotalNFe;
    TDICollection DI;
    std::string xPed;
    std::string nItemPed;
    TdetExportCollection detExport;
    TRastroCollection rastro;
    TveicProd veicProd;
    TMedCollection med;
    TArmaCollection arma;
    TComb comb;
    std::string nRECOPI;
    std::string nFCI;
    std::string CEST;
    TfisIndEscala indEscala = TfisIndEscala::ieNenhum;
    std::string CNPJFab;
    std::string cBenef;
    TCredPresumidoCollection CredPresumido;
    TIndicadorEx indBemMovelUsado = TIndicadorEx::tieNenhum;
    TTpCredPresIBSZFM tpCredPresIBSZFM = TTpCredPresIBSZFM::tcpNenhum;
};

// obsCont or obsFisco of an item: one observation.
struct TobsItem {
    std::string xCampo;
    std::string xTexto;
};

// DFeReferenciado: an item (nItem) of another document (chaveAcesso).
struct TDFeReferenciado {
    std::string chaveAcesso;
    int nItem = 0;
};

// det: one item of the document.
struct TDetCollectionItem {
    TProd Prod;
    TImposto Imposto;
    Currency pDevol;     // impostoDevol: percentage of goods returned
    Currency vIPIDevol;  // impostoDevol: IPI returned
    std::string infAdProd;
    TobsItem obsCont;
    TobsItem obsFisco;
    Currency vItem;  // the item's total of the tax-reform layout
    TDFeReferenciado DFeReferenciado;
};
using TDetCollection = ColecaoItens<TDetCollectionItem>;

}  // namespace nfe

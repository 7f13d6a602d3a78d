#pragma once
// The document's totals as the issuer declares them; the model does not sum
// the items.
#include "dfe/conversao_dfe.h"
#include "nfe/model/ibscbs.h"
#include "platform/util/currency.h"
#include "platform/util/data_hora.h"

namespace nfe {

using dfe::TRegTribISSQN;
using platform::Currency;

// ICMSTot: totals of ICMS and of the document's values.
struct TICMSTot {
    Currency vBC;
    Currency vICMS;
    Currency vICMSDeson;
    Currency vFCPUFDest;
    Currency vICMSUFDest;
    Currency vICMSUFRemet;
    Currency vFCP;
    Currency vBCST;
    Currency vST;
    Currency vFCPST;
    Currency vFCPSTRet;
    Currency vProd;
    Currency vFrete;
    Currency vSeg;
    Currency vDesc;
    Currency vII;
    Currency vIPI;
    Currency vIPIDevol;
    Currency vPIS;
    Currency vCOFINS;
    Currency vOutro;
    Currency vNF;
    Currency vTotTrib;
    Currency vICMSMono;
    Currency vICMSMonoReten;
    Currency vICMSMonoRet;
    Currency qBCMono;
    Currency qBCMonoReten;
    Currency qBCMonoRet;
};

// ISSQNtot: totals of the service tax.
struct TISSQNtot {
    Currency vServ;
    Currency vBC;
    Currency vISS;
    Currency vPIS;
    Currency vCOFINS;
    TDateTime dCompet = 0;
    Currency vDeducao;
    Currency vOutro;
    Currency vDescIncond;
    Currency vDescCond;
    Currency vISSRet;
    TRegTribISSQN cRegTrib = TRegTribISSQN::RTISSMicroempresaMunicipal;
};

// retTrib: taxes withheld.
struct TretTrib {
    Currency vRetPIS;
    Currency vRetCOFINS;
    Currency vRetCSLL;
    Currency vBCIRRF;
    Currency vIRRF;
    Currency vBCRetPrev;
    Currency vRetPrev;
};

// ISTot: total of the selective tax.
struct TISTot {
    double vIS = 0;
};

// total: totals of the document.
struct TTotal {
    TICMSTot ICMSTot;
    TISSQNtot ISSQNtot;
    TretTrib retTrib;
    TISTot ISTot;
    TIBSCBSTot IBSCBSTot;
    double vNFTot = 0;  // the document's total of the tax-reform layout
};

}  // namespace nfe

#pragma once
// The taxes of one NF-e item. One TICMS holds every ICMS variant of the
// layout: its CST (normal regime) or CSOSN (Simples Nacional) tells which
// properties a variant uses. Classic taxes hold decimals (Currency); the
// selective tax and the IBS/CBS groups hold real numbers.
#include <string>

#include "dfe/conversao_dfe.h"
#include "nfe/model/conversao_nfe.h"
#include "nfe/model/ibscbs.h"
#include "platform/util/currency.h"

namespace nfe {

using dfe::TCSOSNIcms;
using dfe::TCSTCofins;
using dfe::TCSTIcms;
using dfe::TCSTPis;
using dfe::TindIncentivo;
using dfe::TOrigemMercadoria;
using platform::Currency;

// ICMS of an item, every variant in one group.
struct TICMS {
    TOrigemMercadoria orig = TOrigemMercadoria::oeNacional;
    TCSTIcms CST = TCSTIcms::cstVazio;
    TCSOSNIcms CSOSN = TCSOSNIcms::csosnVazio;
    TfisDeterminacaoBaseIcms modBC = TfisDeterminacaoBaseIcms::dbiMargemValorAgregado;
    Currency pRedBC;
    Currency vBC;
    Currency pICMS;
    Currency vICMS;
    TfisDeterminacaoBaseIcmsST modBCST = TfisDeterminacaoBaseIcmsST::dbisPrecoTabelado;
    Currency pMVAST;
    Currency pRedBCST;
    Currency vBCST;
    Currency pICMSST;
    Currency vICMSST;
    std::string UFST;
    Currency pBCOp;
    Currency vBCSTRet;
    Currency vICMSSTRet;
    TfisMotivoDesoneracaoICMS motDesICMS = TfisMotivoDesoneracaoICMS::mdiTaxi;
    Currency pCredSN;
    Currency vCredICMSSN;
    Currency vBCSTDest;
    Currency vICMSSTDest;
    Currency vICMSDeson;
    Currency vICMSOp;
    Currency pDif;
    Currency vICMSDif;
    Currency vBCFCP;
    Currency pFCP;
    Currency vFCP;
    Currency vBCFCPST;
    Currency pFCPST;
    Currency vFCPST;
    Currency vBCFCPSTRet;
    Currency pFCPSTRet;
    Currency vFCPSTRet;
    Currency pST;
    Currency pRedBCEfet;
    Currency vBCEfet;
    Currency pICMSEfet;
    Currency vICMSEfet;
    Currency vICMSSubstituto;
    Currency vICMSSTDeson;
    TfisMotivoDesoneracaoICMS motDesICMSST = TfisMotivoDesoneracaoICMS::mdiTaxi;
    Currency pFCPDif;
    Currency vFCPDif;
    Currency vFCPEfet;
    Currency adRemICMS;
    Currency vICMSMono;
    Currency qBCMono;
    Currency adRemICMSReten;
    Currency vICMSMonoReten;
    Currency qBCMonoReten;
    Currency pRedAdRem;
    TmotRedAdRem motRedAdRem = TmotRedAdRem::motTranspColetivo;
    Currency vICMSMonoOp;
    Currency vICMSMonoDif;
    Currency adRemICMSRet;
    Currency vICMSMonoRet;
    Currency qBCMonoRet;
    TIndicadorEx indDeduzDeson = TIndicadorEx::tieNenhum;
    std::string cBenefRBC;
};

// IPI: general data and the taxed or untaxed variant, told by CST.
struct TIPI {
    std::string clEnq;
    std::string CNPJProd;
    std::string cSelo;
    int qSelo = 0;
    std::string cEnq;
    TfisCstIpi CST = TfisCstIpi::ipi00;
    Currency vBC;
    Currency qUnid;
    Currency vUnid;
    Currency pIPI;
    Currency vIPI;
};

// II: import tax.
struct TII {
    Currency vBc;
    Currency vDespAdu;
    Currency vII;
    Currency vIOF;
};

struct TPIS {
    TCSTPis CST = TCSTPis::pis01;
    Currency vBC;
    Currency pPIS;
    Currency vPIS;
    Currency qBCProd;
    Currency vAliqProd;
};

// PISST: PIS by tax substitution (vBc and pPis hold vBC and pPIS).
struct TPISST {
    Currency vBc;
    Currency pPis;
    Currency qBCProd;
    Currency vAliqProd;
    Currency vPIS;
    TIndSomaPISST indSomaPISST = TIndSomaPISST::ispNenhum;
};

struct TCOFINS {
    TCSTCofins CST = TCSTCofins::cof01;
    Currency vBC;
    Currency pCOFINS;
    Currency vCOFINS;
    Currency vBCProd;
    Currency vAliqProd;
    Currency qBCProd;
};

// COFINSST: COFINS by tax substitution.
struct TCOFINSST {
    Currency vBC;
    Currency pCOFINS;
    Currency qBCProd;
    Currency vAliqProd;
    Currency vCOFINS;
    TIndSomaCOFINSST indSomaCOFINSST = TIndSomaCOFINSST::iscNenhum;
};

// ISSQN: service tax.
struct TISSQN {
    Currency vBC;
    Currency vAliq;
    Currency vISSQN;
    int cMunFG = 0;
    std::string cListServ;
    TfisISSQNcSitTrib cSitTrib = TfisISSQNcSitTrib::ISSQNcSitTribVazio;
    Currency vDeducao;
    Currency vOutro;
    Currency vDescIncond;
    Currency vDescCond;
    TfisindISSRet indISSRet = TfisindISSRet::iirSim;
    Currency vISSRet;
    TfisindISS indISS = TfisindISS::iiExigivel;
    std::string cServico;
    int cMun = 0;
    int cPais = 0;
    std::string nProcesso;
    TindIncentivo indIncentivo = TindIncentivo::iiSim;
};

// ICMSUFDest: ICMS of the state of destination.
struct TICMSUFDest {
    Currency vBCUFDest;
    Currency vBCFCPUFDest;
    Currency pFCPUFDest;
    Currency pICMSUFDest;
    Currency pICMSInter;
    Currency pICMSInterPart;
    Currency vFCPUFDest;
    Currency vICMSUFDest;
    Currency vICMSUFRemet;
};

// IS: selective tax.
struct TgIS {
    std::string CSTIS;
    std::string cClassTribIS;
    double vBCIS = 0;
    double pIS = 0;
    double pISEspec = 0;
    std::string uTrib;
    double qTrib = 0;
    double vIS = 0;
};

// imposto: the taxes of an item.
struct TImposto {
    Currency vTotTrib;
    TICMS ICMS;
    TIPI IPI;
    TII II;
    TPIS PIS;
    TPISST PISST;
    TCOFINS COFINS;
    TCOFINSST COFINSST;
    TISSQN ISSQN;
    TICMSUFDest ICMSUFDest;
    TgIS ISel;
    TIBSCBS IBSCBS;
};

}  // namespace nfe

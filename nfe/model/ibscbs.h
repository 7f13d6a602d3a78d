#pragma once
// The IBS and CBS groups of the tax reform: per item (TIBSCBS, the item's
// Imposto.IBSCBS) and per document (TIBSCBSTot, the document's
// Total.IBSCBSTot). Every amount, rate and quantity is a real number.
//
// Like every group of the document model these are values: each sub-group is
// a member, always present, empty when the document has none; a copy
// (the Assign of the model) is a deep copy.
#include <string>

#include "dfe/conversao_dfe.h"
#include "nfe/model/conversao_nfe.h"
#include "platform/util/data_hora.h"

namespace nfe {

using dfe::TcCredPres;
using dfe::TCSTIBSCBS;
using dfe::TIndicadorEx;
using platform::TDateTime;

// gDif: deferral.
struct TgDif {
    double pDif = 0;
    double vDif = 0;
};

// gDevTrib: tax returned.
struct TgDevTrib {
    double vDevTrib = 0;
};

// gRed: rate reduction.
struct TgRed {
    double pRedAliq = 0;
    double pAliqEfet = 0;
};

// gIBSUF: IBS of the state.
struct TgIBSUF {
    double pIBSUF = 0;
    TgDif gDif;
    TgDevTrib gDevTrib;
    TgRed gRed;
    double vIBSUF = 0;
};

// gIBSMun: IBS of the municipality.
struct TgIBSMun {
    double pIBSMun = 0;
    TgDif gDif;
    TgDevTrib gDevTrib;
    TgRed gRed;
    double vIBSMun = 0;
};

// gCBS: CBS.
struct TgCBS {
    double pCBS = 0;
    TgDif gDif;
    TgDevTrib gDevTrib;
    TgRed gRed;
    double vCBS = 0;
};

// gTribRegular: regular taxation.
struct TgTribRegular {
    TCSTIBSCBS CSTReg = TCSTIBSCBS::cstNenhum;
    std::string cClassTribReg;
    double pAliqEfetRegIBSUF = 0;
    double vTribRegIBSUF = 0;
    double pAliqEfetRegIBSMun = 0;
    double vTribRegIBSMun = 0;
    double pAliqEfetRegCBS = 0;
    double vTribRegCBS = 0;
};

// gTribCompraGov: taxation of a government purchase.
struct TgTribCompraGov {
    double pAliqIBSUF = 0;
    double vTribIBSUF = 0;
    double pAliqIBSMun = 0;
    double vTribIBSMun = 0;
    double pAliqCBS = 0;
    double vTribCBS = 0;
};

// gIBSCBS: base and values of IBS and CBS.
struct TgIBSCBS {
    double vBC = 0;
    double vIBS = 0;
    TgIBSUF gIBSUF;
    TgIBSMun gIBSMun;
    TgCBS gCBS;
    TgTribRegular gTribRegular;
    TgTribCompraGov gTribCompraGov;
};

// gMonoPadrao: standard single-phase taxation.
struct TgMonoPadrao {
    double qBCMono = 0;
    double adRemIBS = 0;
    double adRemCBS = 0;
    double vIBSMono = 0;
    double vCBSMono = 0;
};

// gMonoReten: single-phase with retention.
struct TgMonoReten {
    double qBCMonoReten = 0;
    double adRemIBSReten = 0;
    double vIBSMonoReten = 0;
    double adRemCBSReten = 0;
    double vCBSMonoReten = 0;
};

// gMonoRet: single-phase retained before.
struct TgMonoRet {
    double qBCMonoRet = 0;
    double adRemIBSRet = 0;
    double vIBSMonoRet = 0;
    double adRemCBSRet = 0;
    double vCBSMonoRet = 0;
};

// gMonoDif: single-phase deferral.
struct TgMonoDif {
    double pDifIBS = 0;
    double vIBSMonoDif = 0;
    double pDifCBS = 0;
    double vCBSMonoDif = 0;
};

// gIBSCBSMono: single-phase taxation of fuels.
struct TgIBSCBSMono {
    TgMonoPadrao gMonoPadrao;
    TgMonoReten gMonoReten;
    TgMonoRet gMonoRet;
    TgMonoDif gMonoDif;
    double vTotIBSMonoItem = 0;
    double vTotCBSMonoItem = 0;
};

// gTransfCred: credit transfer.
struct TgTransfCred {
    double vIBS = 0;
    double vCBS = 0;
};

// gAjusteCompet: adjustment of the period of assessment (year and month count).
struct TgAjusteCompet {
    TDateTime competApur = 0;
    double vIBS = 0;
    double vCBS = 0;
};

// gEstornoCred: credit reversal (in an item and in the totals).
struct TgEstornoCred {
    double vIBSEstCred = 0;
    double vCBSEstCred = 0;
};

// gIBSCredPres or gCBSCredPres: presumed credit of IBS or CBS.
struct TgIBSCBSCredPres {
    double pCredPres = 0;
    double vCredPres = 0;
    double vCredPresCondSus = 0;
};

// gCredPresOper: presumed credit of the operation.
struct TgCredPresOper {
    double vBCCredPres = 0;
    TcCredPres cCredPres = TcCredPres::cpNenhum;
    TgIBSCBSCredPres gIBSCredPres;
    TgIBSCBSCredPres gCBSCredPres;
};

// gCredPresIBSZFM: presumed IBS credit of the free-trade zone.
struct TCredPresIBSZFM {
    TDateTime competApur = 0;
    TTpCredPresIBSZFM tpCredPresIBSZFM = TTpCredPresIBSZFM::tcpNenhum;
    double vCredPresIBSZFM = 0;
};

// IBSCBS: IBS and CBS of an item.
struct TIBSCBS {
    TCSTIBSCBS CST = TCSTIBSCBS::cstNenhum;
    std::string cClassTrib;
    TIndicadorEx indDoacao = TIndicadorEx::tieNenhum;
    TgIBSCBS gIBSCBS;
    TgIBSCBSMono gIBSCBSMono;
    TgTransfCred gTransfCred;
    TgAjusteCompet gAjusteCompet;
    TgEstornoCred gEstornoCred;
    TgCredPresOper gCredPresOper;
    TCredPresIBSZFM gCredPresIBSZFM;
};

// gIBSUF of the totals: state IBS totals.
struct TgIBSUFTot {
    double vDif = 0;
    double vDevTrib = 0;
    double vIBSUF = 0;
};

// gIBSMun of the totals: municipal IBS totals.
struct TgIBSMunTot {
    double vDif = 0;
    double vDevTrib = 0;
    double vIBSMun = 0;
};

// gIBS of the totals.
struct TgIBSTot {
    TgIBSUFTot gIBSUFTot;
    TgIBSMunTot gIBSMunTot;
    double vIBS = 0;
    double vCredPres = 0;
    double vCredPresCondSus = 0;
};

// gCBS of the totals.
struct TgCBSTot {
    double vDif = 0;
    double vDevTrib = 0;
    double vCBS = 0;
    double vCredPres = 0;
    double vCredPresCondSus = 0;
};

// gMono of the totals: single-phase totals.
struct TgMono {
    double vIBSMono = 0;
    double vCBSMono = 0;
    double vIBSMonoReten = 0;
    double vCBSMonoReten = 0;
    double vIBSMonoRet = 0;
    double vCBSMonoRet = 0;
};

// IBSCBSTot: IBS and CBS totals of the document.
struct TIBSCBSTot {
    double vBCIBSCBS = 0;
    TgIBSTot gIBS;
    TgCBSTot gCBS;
    TgMono gMono;
    TgEstornoCred gEstornoCred;
};

}  // namespace nfe

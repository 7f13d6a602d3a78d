#pragma once
// Transport data of the document: freight mode, carrier, ICMS withheld on
// the transport, vehicle, trailers and volumes.
#include <string>

#include "nfe/model/colecao.h"
#include "nfe/model/conversao_nfe.h"
#include "platform/util/currency.h"

namespace nfe {

using platform::Currency;

// transporta: the carrier; CNPJCPF holds a CNPJ or a CPF, digits only.
struct TTransporta {
    std::string CNPJCPF;
    std::string xNome;
    std::string IE;
    std::string xEnder;
    std::string xMun;
    std::string UF;
};

// retTransp: ICMS withheld on transport.
struct TretTransp {
    Currency vServ;
    Currency vBCRet;
    Currency pICMSRet;
    Currency vICMSRet;
    std::string CFOP;
    int cMunFG = 0;
};

// veicTransp: the vehicle.
struct TveicTransp {
    std::string placa;
    std::string UF;
    std::string RNTC;
};

// reboque: one trailer.
struct TReboqueCollectionItem {
    std::string placa;
    std::string UF;
    std::string RNTC;
};
using TReboqueCollection = ColecaoItens<TReboqueCollectionItem>;

// lacres: one seal.
struct TLacresCollectionItem {
    std::string nLacre;
};
using TLacresCollection = ColecaoItens<TLacresCollectionItem>;

// vol: one kind of volume.
struct TVolCollectionItem {
    int qVol = 0;
    std::string esp;
    std::string marca;
    std::string nVol;
    Currency pesoL;
    Currency pesoB;
    TLacresCollection Lacres;
};
using TVolCollection = ColecaoItens<TVolCollectionItem>;

// transp: transport; vagao and balsa identify a wagon or a ferry.
struct TTransp {
    TfisModalidadeFrete modFrete = TfisModalidadeFrete::mfContaEmitente;
    TTransporta Transporta;
    TretTransp retTransp;
    TveicTransp veicTransp;
    TVolCollection Vol;
    TReboqueCollection Reboque;
    std::string vagao;
    std::string balsa;
};

}  // namespace nfe

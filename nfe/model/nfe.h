#pragma once
// One NF-e or NFC-e of layout 4.00 with the groups of the tax reform, held in
// memory. The model is data only: it knows neither XML nor the layout's
// rules; the writer, the reader and the printouts work on it.
//
// Conventions of every group of the model:
// - each element is a public field named after the element;
// - a group holds its sub-groups and lists as members: they are always
//   present and empty (all fields at their defaults) when the document has
//   none;
// - every field starts at zero, empty text, the first value of its
//   enumeration or an empty list, unless a default says otherwise;
// - groups and lists are values: a copy (the model's Assign) is a deep copy
//   that shares nothing with its source. Lists (ColecaoItens) keep their items
//   on the heap, so a reference from New stays valid while the list grows.
// Decimals of the classic groups are Currency (four places); "real" fields
// are double; dates are TDateTime (0 = never set).
#include <string>

#include "dfe/conversao_dfe.h"
#include "dfe/proc_nfe.h"
#include "dfe/signature.h"
#include "nfe/model/aut_xml.h"
#include "nfe/model/cobr.h"
#include "nfe/model/colecao.h"
#include "nfe/model/conversao_nfe.h"
#include "nfe/model/det.h"
#include "nfe/model/pag.h"
#include "nfe/model/total.h"
#include "nfe/model/transp.h"
#include "platform/util/currency.h"
#include "platform/util/data_hora.h"

namespace nfe {

using dfe::TFdkProcessoEmissao;
using dfe::TFdkTipoAmbiente;
using dfe::TFdkTipoEmissao;
using dfe::TFdkTipoImpressao;
using dfe::TindIEDest;
using dfe::TProcNFe;
using dfe::TSignature;
using dfe::TTipoNFe;
using dfe::TtpEnteGov;
using dfe::TtpOperGov;

// infNFe: ID is "NFe" + the 44-digit access key; Versao the layout version
// as a number (4.00), by which the writer and reader choose the variant.
struct TinfNFe {
    std::string ID;
    double Versao = 0;
};

// refNF: a referenced paper invoice of model 1 or 1A.
struct TRefNF {
    int cUF = 0;
    std::string AAMM;
    std::string CNPJ;
    int modelo = 0;
    int serie = 0;
    int nNF = 0;
};

// refNFP: a referenced rural producer's invoice.
struct TRefNFP {
    int cUF = 0;
    std::string AAMM;
    std::string CNPJCPF;
    std::string IE;
    std::string modelo;
    int serie = 0;
    int nNF = 0;
};

// refECF: a referenced fiscal-printer coupon.
struct TRefECF {
    TfisECFModRef modelo = TfisECFModRef::ECFModRefVazio;
    std::string nECF;
    std::string nCOO;
};

// NFref: one referenced document; one member is used, the others stay empty.
struct TNFrefCollectionItem {
    std::string refNFe;
    std::string refNFeSig;
    std::string refCTe;
    TRefNF RefNF;
    TRefECF RefECF;
    TRefNFP RefNFP;
};
using TNFrefCollection = ColecaoItens<TNFrefCollectionItem>;

// gCompraGov: purchase by a government body.
struct TgCompraGov {
    TtpEnteGov tpEnteGov = TtpEnteGov::tcgNenhum;
    double pRedutor = 0;
    TtpOperGov tpOperGov = TtpOperGov::togNenhum;
};

// gPagAntecipado: one NF-e of an advance payment.
struct TgPagAntecipadoCollectionItem {
    std::string refNFe;
};
using TgPagAntecipadoCollection = ColecaoItens<TgPagAntecipadoCollectionItem>;

// ide: identification of the document. dEmi is the emission date and time,
// dSaiEnt and hSaiEnt the date and the time of exit or entry, modelo 55 or 65,
// cNF and cDV the numeric code and check digit of the access key, dhCont and
// xJust the moment of and reason for entering contingency.
struct TIde {
    int cUF = 0;
    int cNF = 0;
    std::string natOp;
    TfisIndicadorPagamento indPag = TfisIndicadorPagamento::ipVista;
    int modelo = 0;
    int serie = 0;
    int nNF = 0;
    TDateTime dEmi = 0;
    TDateTime dSaiEnt = 0;
    TDateTime hSaiEnt = 0;
    TTipoNFe tpNF = TTipoNFe::tnEntrada;
    TfisDestinoOperacao idDest = TfisDestinoOperacao::doInterna;
    int cMunFG = 0;
    TNFrefCollection NFref;
    TFdkTipoImpressao tpImp = TFdkTipoImpressao::tiSemGeracao;
    TFdkTipoEmissao tpEmis = TFdkTipoEmissao::teNormal;
    int cDV = 0;
    TFdkTipoAmbiente tpAmb = TFdkTipoAmbiente::taProducao;
    TfisFinalidadeNFe finNFe = TfisFinalidadeNFe::fnNormal;
    TfisConsumidorFinal indFinal = TfisConsumidorFinal::cfNao;
    TfisPresencaComprador indPres = TfisPresencaComprador::pcNao;
    TindIntermed indIntermed = TindIntermed::iiSemOperacao;
    TFdkProcessoEmissao procEmi = TFdkProcessoEmissao::peAplicativoContribuinte;
    std::string verProc;
    TDateTime dhCont = 0;
    std::string xJust;
    TDateTime dPrevEntrega = 0;
    int cMunFGIBS = 0;
    TtpNFDebito tpNFDebito = TtpNFDebito::tdNenhum;
    TtpNFCredito tpNFCredito = TtpNFCredito::tcNenhum;
    TgCompraGov gCompraGov;
    TgPagAntecipadoCollection gPagAntecipado;
};

// An address of the issuer or the recipient (enderEmit, enderDest).
struct TEndereco {
    std::string xLgr;
    std::string nro;
    std::string xCpl;
    std::string xBairro;
    int cMun = 0;
    std::string xMun;
    std::string UF;
    int CEP = 0;
    int cPais = 0;
    std::string xPais;
    std::string fone;
};

// enderEmit: the issuer's address. The country defaults "BRASIL"/1058 are
// set by TNFe, not here.
struct TenderEmit : TEndereco {};

// emit: the issuer; CNPJCPF holds a CNPJ or a CPF.
struct TEmit {
    std::string CNPJCPF;
    std::string xNome;
    std::string xFant;
    TenderEmit EnderEmit;
    std::string IE;
    std::string IEST;
    std::string IM;
    std::string CNAE;
    TfisCRT CRT = TfisCRT::crtRegimeNormal;
};

// avulsa: the tax office that issues the document.
struct TAvulsa {
    std::string CNPJ;
    std::string xOrgao;
    std::string matr;
    std::string xAgente;
    std::string fone;
    std::string UF;
    std::string nDAR;
    TDateTime dEmi = 0;
    Currency vDAR;
    std::string repEmi;
    TDateTime dPag = 0;
};

// enderDest: the recipient's address.
struct TEnderDest : TEndereco {};

// dest: the recipient; idEstrangeiro identifies a foreign recipient.
struct TDest {
    std::string CNPJCPF;
    std::string idEstrangeiro;
    std::string xNome;
    TEnderDest EnderDest;
    TindIEDest indIEDest = TindIEDest::inContribuinte;
    std::string IE;
    std::string ISUF;
    std::string IM;
    std::string Email;
};

// A place of pick-up or delivery (retirada, entrega): a party and its
// address.
struct TLocal : TEndereco {
    std::string CNPJCPF;
    std::string xNome;
    std::string Email;
    std::string IE;
};

// retirada: the place of pick-up.
struct TRetirada : TLocal {};

// entrega: the place of delivery.
struct TEntrega : TLocal {};

// infIntermed: the intermediary of the transaction.
struct TinfIntermed {
    std::string CNPJ;
    std::string idCadIntTran;
};

// obsCont: one observation of the taxpayer.
struct TobsContCollectionItem {
    std::string xCampo;
    std::string xTexto;
};
using TobsContCollection = ColecaoItens<TobsContCollectionItem>;

// obsFisco: one observation for the tax authority.
struct TobsFiscoCollectionItem {
    std::string xCampo;
    std::string xTexto;
};
using TobsFiscoCollection = ColecaoItens<TobsFiscoCollectionItem>;

// procRef: one referenced process.
struct TprocRefCollectionItem {
    std::string nProc;
    TfisIndicadorProcesso indProc = TfisIndicadorProcesso::ipSEFAZ;
    TtpAto tpAto = TtpAto::taNenhum;
};
using TprocRefCollection = ColecaoItens<TprocRefCollectionItem>;

// infAdic: additional information.
struct TInfAdic {
    std::string infAdFisco;
    std::string infCpl;
    TobsContCollection obsCont;
    TobsFiscoCollection obsFisco;
    TprocRefCollection procRef;
};

// exporta: export.
struct TExporta {
    std::string UFembarq;
    std::string xLocEmbarq;
    std::string UFSaidaPais;
    std::string xLocExporta;
    std::string xLocDespacho;
};

// compra: purchase data.
struct TCompra {
    std::string xNEmp;
    std::string xPed;
    std::string xCont;
};

// forDia: one day of supply.
struct TForDiaCollectionItem {
    int dia = 0;
    Currency qtde;
};
using TForDiaCollection = ColecaoItens<TForDiaCollectionItem>;

// deduc: one deduction.
struct TDeducCollectionItem {
    std::string xDed;
    Currency vDed;
};
using TDeducCollection = ColecaoItens<TDeducCollectionItem>;

// cana: sugar-cane supply.
struct Tcana {
    std::string safra;
    std::string ref;
    TForDiaCollection fordia;
    double qTotMes = 0;
    double qTotAnt = 0;
    double qTotGer = 0;
    TDeducCollection deduc;
    Currency vFor;
    Currency vTotDed;
    Currency vLiqFor;
};

// infNFeSupl: NFC-e supplementary data.
struct TinfNFeSupl {
    std::string qrCode;
    std::string urlChave;
};

// infRespTec: the technical responsible of the issuing program. idCSRT and
// hashCSRT hold what a read document carries; the writer builds both from
// its own settings.
struct TinfRespTec {
    std::string CNPJ;
    std::string xContato;
    std::string email;
    std::string fone;
    int idCSRT = 0;
    std::string hashCSRT;
};

// defensivo: one pesticide prescription.
struct TdefensivoCollectionItem {
    std::string nReceituario;
    std::string CPFRespTec;
};
using TdefensivoCollection = ColecaoItens<TdefensivoCollectionItem>;

// guiaTransito: the transit guide.
struct TguiaTransito {
    std::string UFGuia;
    TtpGuia tpGuia = TtpGuia::tpgNenhum;
    std::string serieGuia;
    std::string nGuia;
};

// agropecuario: agricultural products.
struct Tagropecuario {
    TdefensivoCollection defensivo;
    TguiaTransito guiaTransito;
};

// The document. A new one has an issuer and a recipient in "BRASIL" (1058),
// no items, no payments and infNFe.Versao 0.
class TNFe {
  public:
    TinfNFe infNFe;
    TIde Ide;
    TEmit Emit;
    TAvulsa Avulsa;
    TDest Dest;
    TRetirada Retirada;
    TEntrega Entrega;
    TautXMLCollection autXML;
    TDetCollection Det;
    TTotal Total;
    TTransp Transp;
    TCobr Cobr;
    TpagCollection pag;
    TinfIntermed infIntermed;
    TInfAdic InfAdic;
    TExporta exporta;
    TCompra compra;
    Tcana cana;
    TinfNFeSupl infNFeSupl;
    TSignature signature;
    TProcNFe procNFe;
    TinfRespTec infRespTec;
    Tagropecuario agropecuario;

    TNFe();
    TNFe(const TNFe& o);
    TNFe& operator=(const TNFe& o);
    TNFe(TNFe&&) noexcept = default;
    TNFe& operator=(TNFe&&) noexcept = default;
    ~TNFe() = default;

    // The deep copy: every group and list, the signature's four values and
    // the processed-document data (their generators are left alone).
    void Assign(const TNFe& o);
};

}  // namespace nfe

/*
 * Declares the tree of plain groups that makes up one manifest, with TMDFe at the root. Callers
 * fill fields directly and append list entries through the collections' New(), then hand the whole
 * object to the code that writes, reads or prints it. Documents hang below the town where they are
 * unloaded, and the document kinds share the same transport-unit, load-unit and seal types.
 * Nothing here derives one field from another, so totals, counts, keys and the chosen modal have
 * to be kept in step by whoever changes the data.
 */
#pragma once
// One MDF-e (cargo manifest, layout 3.00, and the older 1.00) held in memory.
// The model is data only; the writer, the reader and the printouts work on it.
//
// Conventions of every group:
// - each element is a public field named after the element (`TIde::modelo`
//   holds `mod`, `Taquav::nViagem` holds `nViag`, `TSegCollectionItem::aver`
//   the repeated `nAver`);
// - sub-groups and lists are members: always present, empty when the document
//   has none; a copy is a deep copy that shares nothing with its source;
// - every field starts at zero (empty text, 0, date-time 0 = not set, the
//   first value of its enumeration) unless a default is written beside it;
// - values are doubles and date-times TDateTime (days since 1899-12-30).
// All four modal groups exist at once; `Ide.modal` says which one is written
// and read. `infModal`, `trem`, `infResp`, `infSeg` and `infLotacao` have no
// class: their fields live in the enclosing group.
#include <string>

#include "dfe/colecao.h"
#include "dfe/conversao_dfe.h"
#include "dfe/proc_dfe.h"
#include "dfe/signature.h"
#include "mdfe/model/conversao_mdfe.h"
#include "platform/util/data_hora.h"

namespace mdfe {

using dfe::ColecaoItens;
using dfe::TFdkProcessoEmissao;
using dfe::TFdkTipoAmbiente;
using dfe::TFdkTipoEmissao;
using dfe::TIndicador;
using dfe::TIndicadorEx;
using dfe::TProcDFe;
using dfe::TSignature;
using dfe::TTipoCarroceria;
using dfe::TTipoNavegacao;
using dfe::TTipoRodado;
using dfe::TtpProp;
using dfe::TUnidCarga;
using dfe::TUnidMed;
using dfe::TUnidTransp;
using platform::TDateTime;

struct TinfMDFe {
    std::string Id;  // "MDFe" + the 44-digit access key
    // The zero start matches neither layout: DblToVersaoMDFe answers ve100 with ok false for it,
    // so it has to be set before the version is looked up.
    double versao = 0;
};

struct TinfMunCarregaCollectionItem {
    // Code and name are independent fields; setting one does not look up the other.
    int cMunCarrega = 0;
    std::string xMunCarrega;
};
using TinfMunCarregaCollection = ColecaoItens<TinfMunCarregaCollectionItem>;

// A group of its own although it holds one text, because the XML repeats the whole element:
// <infPercurso><UFPer>MG</UFPer></infPercurso>.
struct TinfPercursoCollectionItem {
    std::string UFPer;
};
using TinfPercursoCollection = ColecaoItens<TinfPercursoCollectionItem>;

struct TIde {
    int cUF = 0;
    // A manifest left untouched is a production one, so a test manifest has to say so here.
    TFdkTipoAmbiente tpAmb = TFdkTipoAmbiente::taProducao;
    TTpEmitenteMDFe tpEmit = TTpEmitenteMDFe::teTransportadora;
    TTransportadorMDFe tpTransp = TTransportadorMDFe::ttNenhum;
    std::string modelo;  // element `mod`, "58"
    int serie = 0;
    int nMDF = 0;
    // Kept as a number, so leading zeros are lost: 00001234 is held as 1234 and padding is up to
    // whoever builds the text.
    int cMDF = 0;
    // Not recomputed when the number, series or code changes; the same holds for the key in
    // TinfMDFe::Id.
    int cDV = 0;
    // Filling another modal's group is not enough: until this is changed, the manifest counts as a
    // road one.
    TModalMDFe modal = TModalMDFe::moRodoviario;
    // Holds no time zone. The offset seen in the XML, such as -03:00, has to be supplied when the
    // text is written.
    TDateTime dhEmi = 0;
    TFdkTipoEmissao tpEmis = TFdkTipoEmissao::teNormal;
    TFdkProcessoEmissao procEmi = TFdkProcessoEmissao::peAplicativoContribuinte;
    std::string verProc;
    std::string UFIni;
    std::string UFFim;
    TinfMunCarregaCollection infMunCarrega;
    TinfPercursoCollection infPercurso;
    TDateTime dhIniViagem = 0;
    // Written out because tiSim is the zero value of TIndicador; a zero start would answer yes.
    TIndicador indCanalVerde = TIndicador::tiNao;
    // When tiSim, the unloading towns are expected in the XML without any documents under them.
    TIndicador indCarregaPosterior = TIndicador::tiNao;
};

struct TenderEmit {
    std::string xLgr;
    std::string nro;
    std::string xCpl;
    std::string xBairro;
    int cMun = 0;
    std::string xMun;
    // A number, so a postal code such as 01310-100 is held as 1310100 and needs padding back to
    // eight digits; 0 stands for none.
    int CEP = 0;
    std::string UF;
    std::string fone;
    std::string email;
};

struct Temit {
    // One text for either kind of taxpayer number: 14 digits for a CNPJ, 11 for a CPF. The length
    // tells which one it is.
    std::string CNPJCPF;
    std::string IE;
    std::string xNome;
    std::string xFant;
    TenderEmit enderEmit;
};

// ---- Road modal ----

struct TinfCIOTCollectionItem {
    std::string CIOT;
    std::string CNPJCPF;
};
using TinfCIOTCollection = ColecaoItens<TinfCIOTCollectionItem>;

struct TdispCollectionItem {
    std::string CNPJForn;
    // Takes a CPF as well, despite the name: an 11-digit value is expected in the XML as `CPFPg`
    // instead of `CNPJPg`.
    std::string CNPJPg;
    std::string nCompra;
    double vValePed = 0;
    // tvpNenhum corresponds to the empty text, which StrTotpValePed accepts with ok true, so a
    // missing element is not a read error.
    TtpValePed tpValePed = TtpValePed::tvpNenhum;
};
using TdispCollection = ColecaoItens<TdispCollectionItem>;

// The axle category belongs to the group, so all the toll entries in `disp` share one value.
struct TvalePed {
    TdispCollection disp;
    TcategCombVeic categCombVeic = TcategCombVeic::tcNenhum;
};

struct TinfContrato {
    std::string NroContrato;
    double vContratoGlobal = 0;
};

struct TinfContratanteCollectionItem {
    std::string xNome;
    std::string CNPJCPF;
    // For a payer without a Brazilian taxpayer number; CNPJCPF is then left empty.
    std::string idEstrangeiro;
    TinfContrato infContrato;
};
using TinfContratanteCollection = ColecaoItens<TinfContratanteCollectionItem>;

struct TCompCollectionItem {
    // The start is a real component type, so an entry given only an amount is a toll component.
    TComp tpComp = TComp::tcValePedagio;
    double vComp = 0;
    // The description of the component, useful where tpComp is tcOutros and the type alone says
    // nothing.
    std::string xComp;
};
using TCompCollection = ColecaoItens<TCompCollectionItem>;

struct TInfPrazoCollectionItem {
    // Set by the caller and not taken from the position in the list.
    int nParcela = 0;
    TDateTime dVenc = 0;
    double vParcela = 0;
};
using TInfPrazoCollection = ColecaoItens<TInfPrazoCollectionItem>;

// Covers three ways of being paid: bank and branch together, a payment institution's CNPJ, or a
// PIX key. No field says which was chosen; it shows from the texts that are filled.
struct TinfBanc {
    std::string codBanco;
    std::string codAgencia;
    std::string CNPJIPEF;
    std::string PIX;
};

// One freight payment; also the payment item of the MDF-e events.
struct TinfPagCollectionItem {
    std::string xNome;
    std::string CNPJCPF;
    std::string idEstrangeiro;
    TCompCollection Comp;
    double vContrato = 0;
    // A new payment therefore answers "1" until it is set to tiNao, whose text is empty.
    TIndicador indAltoDesemp = TIndicador::tiSim;  // zero start
    TIndPag indPag = TIndPag::ipVista;
    double vAdiant = 0;
    TIndicador indAntecipaAdiant = TIndicador::tiNao;
    TInfPrazoCollection infPrazo;
    // taNenhum and taNaoPermiteAntecipar are different values, so a payment that says nothing
    // about anticipation is not confused with one that forbids it.
    TtpAntecip tpAntecip = TtpAntecip::taNenhum;
    TinfBanc infBanc;
};
using TinfPagCollection = ColecaoItens<TinfPagCollectionItem>;

struct TinfANTT {
    std::string RNTRC;
    TinfCIOTCollection infCIOT;
    TinfContratanteCollection infContratante;
    TvalePed valePed;
    TinfPagCollection infPag;
};

// Shared by the tractor and the trailers. The group always exists, so a vehicle without a separate
// owner is one whose texts here are empty.
struct Tprop {
    std::string CNPJCPF;
    std::string RNTRC;
    std::string xNome;
    // May hold a word instead of digits, such as "ISENTO", and may carry punctuation, which is
    // expected to be gone from the XML.
    std::string IE;
    std::string UF;
    // Has this value even when no owner was given, so it cannot be used to tell whether the group
    // was filled.
    TtpProp tpProp = TtpProp::tpTACAgregado;
};

struct TcondutorCollectionItem {
    std::string xNome;
    std::string CPF;
};
using TcondutorCollection = ColecaoItens<TcondutorCollectionItem>;

struct TveicTracao {
    std::string cInt;
    std::string placa;
    std::string RENAVAM;
    int tara = 0;
    int capKG = 0;
    int capM3 = 0;
    Tprop prop;
    // Drivers belong to the tractor alone; trailers have no such list.
    TcondutorCollection condutor;
    TTipoRodado tpRod = TTipoRodado::trNaoAplicavel;
    TTipoCarroceria tpCar = TTipoCarroceria::tcNaoAplicavel;
    std::string UF;
};

struct TveicReboqueCollectionItem {
    std::string cInt;
    std::string placa;
    std::string RENAVAM;
    int tara = 0;
    // A trailer whose capacity was not set is still expected to show <capKG>0</capKG> in the XML,
    // so 0 does not mean that the element is left out.
    int capKG = 0;
    int capM3 = 0;
    Tprop prop;
    TTipoCarroceria tpCar = TTipoCarroceria::tcNaoAplicavel;
    std::string UF;
};
using TveicReboqueCollection = ColecaoItens<TveicReboqueCollectionItem>;

struct TlacresCollectionItem {
    std::string nLacre;
};
using TlacresCollection = ColecaoItens<TlacresCollectionItem>;

struct Trodo {
    std::string RNTRC;  // layout 1.00 position
    std::string CIOT;   // layout 1.00 position
    // Has its own RNTRC and valePed beside the ones of Trodo. Nothing copies between the two
    // places, so the layout in use decides which must be filled.
    TinfANTT infANTT;
    TveicTracao veicTracao;
    TveicReboqueCollection veicReboque;
    TvalePed valePed;  // layout 1.00 position
    std::string codAgPorto;
    TlacresCollection lacRodo;
};

// ---- Air, waterway and rail modals ----

struct Taereo {
    std::string nac;
    std::string matr;
    std::string nVoo;
    std::string cAerEmb;
    std::string cAerDes;
    // Only the day matters: it is written as a date without a time, such as 2026-03-06.
    TDateTime dVoo = 0;
};

struct TinfTermCarregCollectionItem {
    std::string cTermCarreg;
    std::string xTermCarreg;
};
using TinfTermCarregCollection = ColecaoItens<TinfTermCarregCollectionItem>;

struct TinfTermDescarregCollectionItem {
    std::string cTermDescarreg;
    std::string xTermDescarreg;
};
using TinfTermDescarregCollection = ColecaoItens<TinfTermDescarregCollectionItem>;

struct TinfEmbCombCollectionItem {
    std::string cEmbComb;
    std::string xBalsa;
};
using TinfEmbCombCollection = ColecaoItens<TinfEmbCombCollectionItem>;

struct TinfUnidCargaVaziaCollectionItem {
    std::string idUnidCargaVazia;
    // A real unit type from the start, so an entry given only an identifier is a container.
    TUnidCarga tpUnidCargaVazia = TUnidCarga::ucContainer;
};
using TinfUnidCargaVaziaCollection = ColecaoItens<TinfUnidCargaVaziaCollectionItem>;

struct TinfUnidTranspVaziaCollectionItem {
    std::string idUnidTranspVazia;
    TUnidTransp tpUnidTranspVazia = TUnidTransp::utRodoTracao;
};
using TinfUnidTranspVaziaCollection = ColecaoItens<TinfUnidTranspVaziaCollectionItem>;

struct Taquav {
    std::string CNPJAgeNav;
    std::string irin;
    std::string tpEmb;
    std::string cEmbar;
    std::string xEmbar;
    std::string nViagem;  // element `nViag`
    std::string cPrtEmb;
    std::string cPrtDest;
    std::string prtTrans;
    TTipoNavegacao tpNav = TTipoNavegacao::tnInterior;
    TinfTermCarregCollection infTermCarreg;
    TinfTermDescarregCollection infTermDescarreg;
    TinfEmbCombCollection infEmbComb;
    TinfUnidCargaVaziaCollection infUnidCargaVazia;
    TinfUnidTranspVaziaCollection infUnidTranspVazia;
    std::string MMSI;
};

struct TvagCollectionItem {
    double pesoBC = 0;
    double pesoR = 0;
    std::string tpVag;
    std::string serie;  // text here, unlike the documents' series
    int nVag = 0;
    // Assigned by the caller; reordering or removing wagons in the list does not renumber it.
    int nSeq = 0;
    double TU = 0;
};
using TvagCollection = ColecaoItens<TvagCollectionItem>;

struct Tferrov {
    std::string xPref;
    TDateTime dhTrem = 0;
    std::string xOri;
    std::string xDest;
    // Not derived from the size of `vag`, so it has to be updated with the list.
    int qVag = 0;
    TvagCollection vag;
};

// ---- Documents carried ----

struct TinfUnidCargaCollectionItem {
    TUnidCarga tpUnidCarga = TUnidCarga::ucContainer;
    std::string idUnidCarga;
    TlacresCollection lacUnidCarga;
    double qtdRat = 0;
};
using TinfUnidCargaCollection = ColecaoItens<TinfUnidCargaCollectionItem>;

// Nests two levels: the transport unit has its own seals and a list of load units, each again with
// its own seals and share.
struct TinfUnidTranspCollectionItem {
    TUnidTransp tpUnidTransp = TUnidTransp::utRodoTracao;
    std::string idUnidTransp;
    TlacresCollection lacUnidTransp;
    TinfUnidCargaCollection infUnidCarga;
    // The share of the transport unit itself, apart from those of its load units. In the XML it
    // comes after them, as in
    // <qtdRat>1.50</qtdRat></infUnidCarga><qtdRat>2.25</qtdRat></infUnidTransp>.
    double qtdRat = 0;
};
using TinfUnidTranspCTeCollection = ColecaoItens<TinfUnidTranspCollectionItem>;

// One dangerous product; the quantities are texts and keep what was written.
struct TPeriCollectionItem {
    std::string nONU;
    std::string xNomeAE;
    std::string xClaRisco;
    std::string grEmb;
    std::string qTotProd;
    std::string qVolTipo;
};
using TPeriCTeCollection = ColecaoItens<TPeriCollectionItem>;

// Always present in a CT-e entry, so a delivery that is not partial shows as zero quantities.
struct TinfEntregaParcial {
    double qtdTotal = 0;
    double qtdParcial = 0;
};

struct TinfNFePrestParcialCollectionItem {
    std::string chNFe;
};
using TinfNFePrestParcialCollection = ColecaoItens<TinfNFePrestParcialCollectionItem>;

struct TinfCTeCollectionItem {
    std::string chCTe;
    std::string SegCodBarra;
    // A text and not an indicator: empty when the document says nothing, "1" when it is a
    // redelivery.
    std::string indReentrega;
    TinfUnidTranspCTeCollection infUnidTransp;
    TPeriCTeCollection peri;
    TinfEntregaParcial infEntregaParcial;
    // Uses the indicator with a third state, so that not stated stays apart from yes and no.
    TIndicadorEx indPrestacaoParcial = TIndicadorEx::tieNenhum;
    TinfNFePrestParcialCollection infNFePrestParcial;
};
using TinfCTeCollection = ColecaoItens<TinfCTeCollectionItem>;

struct TinfCTCollectionItem {
    std::string nCT;  // text, unlike the paper invoice's number
    int serie = 0;
    int subser = 0;
    TDateTime dEmi = 0;
    double vCarga = 0;
    TinfUnidTranspCTeCollection infUnidTransp;
};
using TinfCTCollection = ColecaoItens<TinfCTCollectionItem>;

struct TinfNFeCollectionItem {
    std::string chNFe;
    std::string SegCodBarra;
    std::string indReentrega;
    TinfUnidTranspCTeCollection infUnidTransp;
    TPeriCTeCollection peri;
};
using TinfNFeCollection = ColecaoItens<TinfNFeCollectionItem>;

struct TinfNFCollectionItem {
    std::string CNPJ;
    std::string UF;
    int nNF = 0;
    int serie = 0;
    TDateTime dEmi = 0;
    double vNF = 0;
    int PIN = 0;
    TinfUnidTranspCTeCollection infUnidTransp;
};
using TinfNFCollection = ColecaoItens<TinfNFCollectionItem>;

struct TinfMDFeTranspCollectionItem {
    std::string chMDFe;
    std::string indReentrega;
    TinfUnidTranspCTeCollection infUnidTransp;
    TPeriCTeCollection peri;
};
using TinfMDFeTranspCollection = ColecaoItens<TinfMDFeTranspCollectionItem>;

// One town can hold several kinds of document at once, each in its own list. A town with all five
// lists empty is valid data in the model.
struct TinfMunDescargaCollectionItem {
    int cMunDescarga = 0;
    std::string xMunDescarga;
    TinfCTeCollection infCTe;
    TinfCTCollection infCT;
    TinfNFeCollection infNFe;
    TinfNFCollection infNF;
    TinfMDFeTranspCollection infMDFeTransp;
};
using TinfMunDescargaCollection = ColecaoItens<TinfMunDescargaCollectionItem>;

struct TinfDoc {
    TinfMunDescargaCollection infMunDescarga;
};

// ---- Insurance, totals and the rest ----

struct TAverCollectionItem {
    std::string nAver;
};
using TAverCollection = ColecaoItens<TAverCollectionItem>;

// Flattens two XML groups. CNPJCPF is the number of the party responsible for the insurance and
// CNPJ that of the insurer, so mixing them up puts a number in the wrong group. With xSeg and CNPJ
// empty, `infSeg` is expected to be absent.
struct TSegCollectionItem {
    TRspSegMDFe respSeg = TRspSegMDFe::rsEmitente;  // infResp
    std::string CNPJCPF;                            // infResp
    std::string xSeg;                               // infSeg
    std::string CNPJ;                               // infSeg
    std::string nApol;
    TAverCollection aver;  // repeated `nAver`
};
using TSegCollection = ColecaoItens<TSegCollectionItem>;

// Declared figures, not computed ones: adding an NF-e to a town leaves qNFe as it was.
struct Ttot {
    int qCTe = 0;
    int qCT = 0;
    int qNFe = 0;
    int qNF = 0;
    int qMDFe = 0;
    double vCarga = 0;
    // Starts at cubic metres, so a cargo measured by weight needs its unit set together with
    // qCarga.
    TUnidMed cUnid = TUnidMed::uM3;
    double qCarga = 0;
};

struct TautXMLCollectionItem {
    std::string CNPJCPF;
};
using TautXMLCollection = ColecaoItens<TautXMLCollectionItem>;

struct TinfAdic {
    std::string infAdFisco;
    std::string infCpl;
};

struct TinfRespTec {
    std::string CNPJ;
    std::string xContato;
    std::string email;
    std::string fone;
    int idCSRT = 0;
    std::string hashCSRT;
};

struct TinfMDFeSupl {
    std::string qrCodMDFe;  // the QR text, without a CDATA wrapper
};

// A place is given by postal code or by coordinates. Zero means not set for all three, so a filled
// CEP goes with coordinates left at 0.
struct TinfLocal {
    int CEP = 0;
    double latitude = 0;
    double longitude = 0;
};

struct TprodPred {
    // Starts at a real cargo type, so the texts of the group, not this field, show whether a
    // product was given.
    TCarga tpCarga = TCarga::tcGranelSolido;
    std::string xProd;
    std::string cEAN;
    std::string NCM;
    TinfLocal infLocalCarrega;     // infLotacao
    TinfLocal infLocalDescarrega;  // infLotacao
};

// The authority's protocol of a manifest, held in the MDF-e namespace.
TProcDFe NovoProcMDFe();

class TMDFe {
  public:
    TinfMDFe infMDFe;
    TIde Ide;
    Temit emit;
    Trodo rodo;
    Taereo aereo;
    Taquav aquav;
    Tferrov ferrov;
    TinfDoc infDoc;
    TSegCollection seg;
    Ttot tot;
    // Seals of the manifest as a whole; those of the road vehicle are in `rodo.lacRodo` and those
    // of units are in the units.
    TlacresCollection lacres;
    TautXMLCollection autXML;
    TinfAdic infAdic;
    TinfRespTec infRespTec;
    TinfMDFeSupl infMDFeSupl;
    TprodPred prodPred;
    // Built by a call because the protocol needs its names and namespace before anything is read
    // into it. It starts with version "3.00" whatever infMDFe.versao says.
    TProcDFe procMDFe = NovoProcMDFe();
    TSignature signature;
};

// The procInfraSA group of a situation answer.
struct TProcInfraSA {
    std::string nProtDTe;
    TDateTime dhProt = 0;
};

}  // namespace mdfe

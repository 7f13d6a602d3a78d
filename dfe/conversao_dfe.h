/*
 * Defines the enumerations of the fiscal documents and ties each coded one to a compile-time array
 * of texts through a CodigosEnum specialisation. Position is the only link: the enumerator with
 * ordinal i has the text at index i, so declaration and table must change together and in the same
 * order. CodigoEnum reads the tables in one direction; the TryStr and StrTo functions declared at
 * the end search them in the other. Where two enumerators share a code, writing still works, but a
 * plain search cannot tell them apart and reading needs rows of its own.
 */
#pragma once
// Enumerations shared by every document family and their code texts: the
// exact texts the published layouts carry in the XML element of each field.
// A value's code is found by its ordinal; the tables are compile-time
// constants, safe to read from any thread.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/util/fdk_exception.h"

namespace dfe {

using platform::EFdkException;

// Code table of an enumeration, indexed by the value's ordinal.
template <typename T>
struct CodigosEnum;

// The code text of a value; a value outside its table gives the empty text.
template <typename T>
std::string CodigoEnum(T valor) {
    const auto& t = CodigosEnum<T>::tabela;
    // An enum class can hold a cast integer outside its enumerators, so the index is checked
    // before use; a negative value turns into a huge size_t and fails the same test.
    const auto i = static_cast<std::size_t>(valor);
    return i < t.size() ? std::string(t[i]) : std::string();
}

// Number of values of an enumeration that has a code table.
template <typename T>
constexpr std::size_t TamanhoEnum() {
    // Being constexpr, it can size other arrays, as the payment and event description tables do.
    // It counts the rows of the table, not the enumerators.
    return CodigosEnum<T>::tabela.size();
}

// Codes begin at 1 and ordinals at 0, so taProducao is ordinal 0 with code "1", and a cast to int
// would not give the XML value. The request and answer classes start at taHomologacao, the test
// environment, so production has to be chosen explicitly.
enum class TFdkTipoAmbiente { taProducao, taHomologacao };
template <>
struct CodigosEnum<TFdkTipoAmbiente> {
    // The size is written out by hand here and in the tables below. Too many texts do not compile,
    // but too few leave default-constructed views at the end, so count both sides when adding a
    // value.
    static constexpr std::array<std::string_view, 2> tabela{"1", "2"};
};

enum class TFdkTipoEmissao {
    teNormal,
    teContingencia,
    teSCAN,
    teDPEC,
    teFSDA,
    teSVCAN,
    teSVCRS,
    teSVCSP,
    teOffLine
};
template <>
struct CodigosEnum<TFdkTipoEmissao> {
    static constexpr std::array<std::string_view, 9> tabela{"1", "2", "3", "4", "5",
                                                            "6", "7", "8", "9"};
};

enum class TFdkTipoImpressao {
    tiSemGeracao,
    tiRetrato,
    tiPaisagem,
    tiSimplificado,
    tiNFCe,
    tiMsgEletronica
};
template <>
struct CodigosEnum<TFdkTipoImpressao> {
    static constexpr std::array<std::string_view, 6> tabela{"0", "1", "2", "3", "4", "5"};
};

enum class TFdkProcessoEmissao {
    peAplicativoContribuinte,
    peAvulsaFisco,
    peAvulsaContribuinte,
    peContribuinteAplicativoFisco
};
template <>
struct CodigosEnum<TFdkProcessoEmissao> {
    static constexpr std::array<std::string_view, 4> tabela{"0", "1", "2", "3"};
};

enum class TTipoNFe { tnEntrada, tnSaida };
template <>
struct CodigosEnum<TTipoNFe> {
    static constexpr std::array<std::string_view, 2> tabela{"0", "1"};
};

// tiSim comes first, so it has ordinal 0 but code "1", and tiNao has ordinal 1 but code "0".
// Casting a bool to this type would swap yes and no.
enum class TIndicador { tiSim, tiNao };
template <>
struct CodigosEnum<TIndicador> {
    static constexpr std::array<std::string_view, 2> tabela{"1", "0"};
};

// tieNenhum stands before yes and no, so tieSim is ordinal 1 here while tiSim is ordinal 0 in
// TIndicador; ordinals cannot be carried from one type to the other.
enum class TIndicadorEx { tieNenhum, tieSim, tieNao };
template <>
struct CodigosEnum<TIndicadorEx> {
    static constexpr std::array<std::string_view, 3> tabela{"", "1", "0"};
};

// tiNaoInformado holds ordinal 0, so a value-initialised field means "not informed" and the two
// real answers have codes equal to their ordinals.
enum class TtpIntegra { tiNaoInformado, tiPagIntegrado, tiPagNaoIntegrado };
template <>
struct CodigosEnum<TtpIntegra> {
    static constexpr std::array<std::string_view, 3> tabela{"", "1", "2"};
};

// The last code jumps: inNaoContribuinte is ordinal 2 but "9", so no arithmetic on the ordinal can
// replace the table.
enum class TindIEDest { inContribuinte, inIsento, inNaoContribuinte };
template <>
struct CodigosEnum<TindIEDest> {
    static constexpr std::array<std::string_view, 3> tabela{"1", "2", "9"};
};

// Here "no" is "2", not the "0" that TIndicador uses.
enum class TindIncentivo { iiSim, iiNao };
template <>
struct CodigosEnum<TindIncentivo> {
    static constexpr std::array<std::string_view, 2> tabela{"1", "2"};
};

// CodigoEnum gives "3" for RTRegimeNormal and "1" for RTSimplesNacional. RegTribToStr and
// StrToRegTrib do not use this table but three rows of their own, where "0" stands for
// RTRegimeNormal too.
enum class TRegTrib { RTRegimeNormal, RTSimplesNacional };
template <>
struct CodigosEnum<TRegTrib> {
    static constexpr std::array<std::string_view, 2> tabela{"3", "1"};
};

// RTISSNenhum is last, with code "0", while ordinal 0 is RTISSMicroempresaMunicipal; a zeroed
// variable therefore means a real regime, not the absence of one.
enum class TRegTribISSQN {
    RTISSMicroempresaMunicipal,
    RTISSEstimativa,
    RTISSSociedadeProfissionais,
    RTISSCooperativa,
    RTISSMEI,
    RTISSMEEPP,
    RTISSNenhum
};
template <>
struct CodigosEnum<TRegTribISSQN> {
    static constexpr std::array<std::string_view, 7> tabela{"1", "2", "3", "4", "5", "6", "0"};
};

enum class TindRatISSQN { irSim, irNao };
template <>
struct CodigosEnum<TindRatISSQN> {
    static constexpr std::array<std::string_view, 2> tabela{"S", "N"};
};

enum class TindRegra { irArredondamento, irTruncamento };
template <>
struct CodigosEnum<TindRegra> {
    static constexpr std::array<std::string_view, 2> tabela{"A", "T"};
};

// oeVazio comes after the ten coded origins, so ordinals 0 to 9 equal the codes "0" to "9". The
// price is that a value-initialised field means oeNacional, not oeVazio.
enum class TOrigemMercadoria {
    oeNacional,
    oeEstrangeiraImportacaoDireta,
    oeEstrangeiraAdquiridaBrasil,
    oeNacionalConteudoImportacaoSuperior40,
    oeNacionalProcessosBasicos,
    oeNacionalConteudoImportacaoInferiorIgual40,
    oeEstrangeiraImportacaoDiretaSemSimilar,
    oeEstrangeiraAdquiridaBrasilSemSimilar,
    oeNacionalConteudoImportacaoSuperior70,
    oeReservadoParaUsoFuturo,
    oeVazio
};
template <>
struct CodigosEnum<TOrigemMercadoria> {
    static constexpr std::array<std::string_view, 11> tabela{"0", "1", "2", "3", "4", "5",
                                                             "6", "7", "8", "9", ""};
};

// The order is not numeric and other code depends on it: the ICMS conversions of
// conversao_dfe_antigo.cpp take just the first 25 values, cstVazio to cst61. Add a new situation
// at the end, as one inserted earlier would push cst61 out of that range.
enum class TCSTIcms {
    cstVazio,
    cst00,
    cst10,
    cst20,
    cst30,
    cst40,
    cst41,
    cst45,
    cst50,
    cst51,
    cst60,
    cst70,
    cst80,
    cst81,
    cst90,
    cstICMSOutraUF,
    cstICMSSN,
    cstPart10,
    cstPart90,
    cstRep41,
    cstRep60,
    cst02,
    cst15,
    cst53,
    cst61,
    cst01,
    cst12,
    cst13,
    cst14,
    cst21,
    cst72,
    cst73,
    cst74
};
template <>
struct CodigosEnum<TCSTIcms> {
    // Codes repeat: "90" belongs to cst90 (ordinal 14), cstICMSOutraUF (15) and cstPart90 (18),
    // and "10", "41" and "60" have two owners each. A first-match search would give the plain
    // situation, so StrToCSTICMS reads from texts such as "91" and "10part" instead.
    static constexpr std::array<std::string_view, 33> tabela{
        "",   "00", "10", "20", "30", "40", "41", "45", "50", "51", "60",
        "70", "80", "81", "90", "90", "SN", "10", "90", "41", "60", "02",
        "15", "53", "61", "01", "12", "13", "14", "21", "72", "73", "74"};
};

// The table holds each situation's own three-digit code. The group it is written in comes from
// CSOSNToStrTagPos, which folds 102, 103, 300 and 400 into one.
enum class TCSOSNIcms {
    csosnVazio,
    csosn101,
    csosn102,
    csosn103,
    csosn201,
    csosn202,
    csosn203,
    csosn300,
    csosn400,
    csosn500,
    csosn900
};
template <>
struct CodigosEnum<TCSOSNIcms> {
    static constexpr std::array<std::string_view, 11> tabela{
        "", "101", "102", "103", "201", "202", "203", "300", "400", "500", "900"};
};

// The digits in the name follow the code, the ordinal does not: pis01 to pis09 are ordinals 0 to
// 8, then pis49 is ordinal 9 and pis50 is 10.
enum class TCSTPis {
    pis01,
    pis02,
    pis03,
    pis04,
    pis05,
    pis06,
    pis07,
    pis08,
    pis09,
    pis49,
    pis50,
    pis51,
    pis52,
    pis53,
    pis54,
    pis55,
    pis56,
    pis60,
    pis61,
    pis62,
    pis63,
    pis64,
    pis65,
    pis66,
    pis67,
    pis70,
    pis71,
    pis72,
    pis73,
    pis74,
    pis75,
    pis98,
    pis99
};
template <>
struct CodigosEnum<TCSTPis> {
    static constexpr std::array<std::string_view, 33> tabela{
        "01", "02", "03", "04", "05", "06", "07", "08", "09", "49", "50",
        "51", "52", "53", "54", "55", "56", "60", "61", "62", "63", "64",
        "65", "66", "67", "70", "71", "72", "73", "74", "75", "98", "99"};
};

// Same codes in the same order as TCSTPis, yet a separate type, so the compiler rejects a PIS
// situation passed where a COFINS one is wanted. A code valid for both taxes must be added to both
// enumerations and both tables.
enum class TCSTCofins {
    cof01,
    cof02,
    cof03,
    cof04,
    cof05,
    cof06,
    cof07,
    cof08,
    cof09,
    cof49,
    cof50,
    cof51,
    cof52,
    cof53,
    cof54,
    cof55,
    cof56,
    cof60,
    cof61,
    cof62,
    cof63,
    cof64,
    cof65,
    cof66,
    cof67,
    cof70,
    cof71,
    cof72,
    cof73,
    cof74,
    cof75,
    cof98,
    cof99
};
template <>
struct CodigosEnum<TCSTCofins> {
    static constexpr std::array<std::string_view, 33> tabela{
        "01", "02", "03", "04", "05", "06", "07", "08", "09", "49", "50",
        "51", "52", "53", "54", "55", "56", "60", "61", "62", "63", "64",
        "65", "66", "67", "70", "71", "72", "73", "74", "75", "98", "99"};
};

// Leading zeros are part of the code and texts are compared exactly, so "010" gives cst010 while
// "10" is unknown.
enum class TCSTIBSCBS {
    cstNenhum,
    cst000,
    cst010,
    cst011,
    cst200,
    cst220,
    cst221,
    cst222,
    cst400,
    cst410,
    cst510,
    cst515,
    cst550,
    cst620,
    cst800,
    cst810,
    cst811,
    cst820,
    cst830
};
template <>
struct CodigosEnum<TCSTIBSCBS> {
    static constexpr std::array<std::string_view, 19> tabela{
        "",    "000", "010", "011", "200", "220", "221", "222", "400", "410",
        "510", "515", "550", "620", "800", "810", "811", "820", "830"};
};

enum class TcCredPres {
    cpNenhum,
    cp01,
    cp02,
    cp03,
    cp04,
    cp05,
    cp06,
    cp07,
    cp08,
    cp09,
    cp10,
    cp11,
    cp12,
    cp13
};
template <>
struct CodigosEnum<TcCredPres> {
    static constexpr std::array<std::string_view, 14> tabela{
        "", "01", "02", "03", "04", "05", "06", "07", "08", "09", "10", "11", "12", "13"};
};

enum class TtpEnteGov { tcgNenhum, tcgUniao, tcgEstados, tcgDistritoFederal, tcgMunicipios };
template <>
struct CodigosEnum<TtpEnteGov> {
    static constexpr std::array<std::string_view, 5> tabela{"", "1", "2", "3", "4"};
};

enum class TtpOperGov { togNenhum, togFornecimento, togRecebimentoPag };
template <>
struct CodigosEnum<TtpOperGov> {
    static constexpr std::array<std::string_view, 3> tabela{"", "1", "2"};
};

enum class TIndAceitacao { iaNaoAceite, iaAceite };
template <>
struct CodigosEnum<TIndAceitacao> {
    static constexpr std::array<std::string_view, 2> tabela{"0", "1"};
};

enum class TSituacaoDFe { snAutorizado, snDenegado, snCancelado, snEncerrado };
template <>
struct CodigosEnum<TSituacaoDFe> {
    static constexpr std::array<std::string_view, 4> tabela{"1", "2", "3", "4"};
};

enum class TModal {
    mdRodoviario,
    mdAereo,
    mdAquaviario,
    mdFerroviario,
    mdDutoviario,
    mdMultimodal
};
template <>
struct CodigosEnum<TModal> {
    static constexpr std::array<std::string_view, 6> tabela{"01", "02", "03", "04", "05", "06"};
};

// The code is the ordinal padded to two digits, whereas in TModal it is the ordinal plus one:
// trTruck is ordinal 1 and "01", mdRodoviario is ordinal 0 and also "01".
enum class TTipoRodado {
    trNaoAplicavel,
    trTruck,
    trToco,
    trCavaloMecanico,
    trVAN,
    trUtilitario,
    trOutros
};
template <>
struct CodigosEnum<TTipoRodado> {
    static constexpr std::array<std::string_view, 7> tabela{"00", "01", "02", "03",
                                                            "04", "05", "06"};
};

enum class TTipoCarroceria {
    tcNaoAplicavel,
    tcAberta,
    tcFechada,
    tcGraneleira,
    tcPortaContainer,
    tcSider
};
template <>
struct CodigosEnum<TTipoCarroceria> {
    static constexpr std::array<std::string_view, 6> tabela{"00", "01", "02", "03", "04", "05"};
};

enum class TUnidTransp {
    utRodoTracao,
    utRodoReboque,
    utNavio,
    utBalsa,
    utAeronave,
    utVagao,
    utOutros
};
template <>
struct CodigosEnum<TUnidTransp> {
    static constexpr std::array<std::string_view, 7> tabela{"1", "2", "3", "4", "5", "6", "7"};
};

enum class TUnidCarga { ucContainer, ucULD, ucPallet, ucOutros };
template <>
struct CodigosEnum<TUnidCarga> {
    static constexpr std::array<std::string_view, 4> tabela{"1", "2", "3", "4"};
};

enum class TtpProp { tpTACAgregado, tpTACIndependente, tpOutros };
template <>
struct CodigosEnum<TtpProp> {
    static constexpr std::array<std::string_view, 3> tabela{"0", "1", "2"};
};

enum class TUnidMed { uM3, uKG, uTON, uUNIDADE, uLITROS, uMMBTU };
template <>
struct CodigosEnum<TUnidMed> {
    static constexpr std::array<std::string_view, 6> tabela{"00", "01", "02", "03", "04", "05"};
};

enum class TTipoNavegacao { tnInterior, tnCabotagem };
template <>
struct CodigosEnum<TTipoNavegacao> {
    static constexpr std::array<std::string_view, 2> tabela{"0", "1"};
};

// The codes have gaps: mpCreditoLoja is "05" and the next value "10", and after mpValeCombustivel
// "13" comes mpBoletoBancario "15". The ordinal also indexes kDescricoesMP, so a new means of
// payment needs a row at the same place in three lists.
enum class TCodigoMP {
    mpDinheiro,
    mpCheque,
    mpCartaodeCredito,
    mpCartaodeDebito,
    mpCreditoLoja,
    mpValeAlimentacao,
    mpValeRefeicao,
    mpValePresente,
    mpValeCombustivel,
    mpBoletoBancario,
    mpDepositoBancario,
    mpPagamentoInstantaneo,
    mpTransfBancario,
    mpProgramaFidelidade,
    mpSemPagamento,
    mpOutros
};
template <>
struct CodigosEnum<TCodigoMP> {
    static constexpr std::array<std::string_view, 16> tabela{"01", "02", "03", "04", "05", "10",
                                                             "11", "12", "13", "15", "16", "17",
                                                             "18", "19", "90", "99"};
};

// One list gathers the events of several document families. Its ordinals index the codes below and
// kDescricoesEvento as well, so insert in all three at the same place. teNaoMapeado is also what
// StrToTpEventoDFe returns when no registered reader matches the document name.
enum class TFdkTipoEvento {
    teNaoMapeado,
    teCCe,
    teCancelamento,
    teManifDestConfirmacao,
    teManifDestCiencia,
    teManifDestDesconhecimento,
    teManifDestOperNaoRealizada,
    teEncerramento,
    teEPEC,
    teInclusaoCondutor,
    teMultiModal,
    teRegistroPassagem,
    teRegistroPassagemBRId,
    teEPECNFe,
    teRegistroCTe,
    teRegistroPassagemNFeCancelado,
    teRegistroPassagemNFeRFID,
    teCTeCancelado,
    teMDFeCancelado,
    teVistoriaSuframa,
    tePedProrrog1,
    tePedProrrog2,
    teCanPedProrrog1,
    teCanPedProrrog2,
    teEventoFiscoPP1,
    teEventoFiscoPP2,
    teEventoFiscoCPP1,
    teEventoFiscoCPP2,
    teRegistroPassagemNFe,
    teConfInternalizacao,
    teCTeAutorizado,
    teMDFeAutorizado,
    tePrestDesacordo,
    teGTV,
    teMDFeAutorizado2,
    teNaoEmbarque,
    teMDFeCancelado2,
    teMDFeAutorizadoComCTe,
    teRegPasNfeProMDFe,
    teRegPasNfeProMDFeCte,
    teRegPasAutMDFeComCte,
    teCancelamentoMDFeAutComCTe,
    teAverbacaoExportacao,
    teAutCteComplementar,
    teCancCteComplementar,
    teCTeSubstituicao,
    teCTeAnulacao,
    teLiberacaoEPEC,
    teLiberacaoPrazoCanc,
    teAutorizadoRedespacho,
    teautorizadoRedespIntermed,
    teAutorizadoSubcontratacao,
    teautorizadoServMultimodal,
    teCancSubst,
    teAlteracaoPoltrona,
    teComprEntrega,
    teCancComprEntrega,
    teInclusaoDFe,
    teAutorizadoSubstituicao,
    teAutorizadoAjuste,
    teLiberacaoPrazoCancelado,
    tePagamentoOperacao,
    teExcessoBagagem,
    teEncerramentoFisco,
    teComprEntregaNFe,
    teCancComprEntregaNFe,
    teAtorInteressadoNFe,
    teComprEntregaCTe,
    teCancComprEntregaCTe,
    teConfirmaServMDFe,
    teAlteracaoPagtoServMDFe,
    teCancPrestDesacordo,
    teInsucessoEntregaCTe,
    teCancInsucessoEntregaCTe,
    teInsucessoEntregaNFe,
    teCancInsucessoEntregaNFe,
    teConcFinanceira,
    teCancConcFinanceira,
    teRegistroPassagemMDFe,
    teCancGenerico,
    tePagIntegLibCredPresAdq,
    teImporALCZFM,
    tePerecPerdaRouboFurtoTranspContratFornec,
    teFornecNaoRealizPagAntec,
    teSolicApropCredPres,
    teDestItemConsPessoal,
    tePerecPerdaRouboFurtoTranspContratAqu,
    teAceiteDebitoApuracaoNotaCredito,
    teImobilizacaoItem,
    teSolicApropCredCombustivel,
    teSolicApropCredBensServicos,
    teManifPedTransfCredIBSSucessao,
    teManifPedTransfCredCBSSucessao,
    teAtualizacaoDataPrevisaoEntrega
};
template <>
struct CodigosEnum<TFdkTipoEvento> {
    // Seven codes occur twice: "110112" is teEncerramento (ordinal 7) and teCancSubst (ordinal
    // 53), "110115" is teNaoEmbarque and teInclusaoDFe. Text is therefore turned into an event by
    // a reader registered for one family, not by a search of this whole table.
    static constexpr std::array<std::string_view, 94> tabela{
        "-99999", "110110", "110111", "210200", "210210", "210220", "210240", "110112", "110113",
        "110114", "110160", "310620", "510620", "110140", "610600", "610501", "610550", "610601",
        "610611", "990900", "111500", "111501", "111502", "111503", "411500", "411501", "411502",
        "411503", "610500", "990910", "000000", "610610", "610110", "110170", "310610", "110115",
        "310611", "610614", "610510", "610514", "610554", "610615", "790700", "240130", "240131",
        "240140", "240150", "240160", "240170", "440130", "440140", "440150", "440160", "110112",
        "110116", "110180", "110181", "110115", "240140", "240150", "240170", "110116", "110117",
        "310112", "110130", "110131", "110150", "610130", "610131", "110117", "110118", "610111",
        "110190", "110191", "110192", "110193", "110750", "110751", "510630", "110001", "112110",
        "112120", "112130", "112140", "211110", "211120", "211124", "211128", "211130", "211140",
        "211150", "212110", "212120", "112150",
    };
};

// Enumerations without code texts.
enum class TFdkTipoCampo {
    // CodigosEnum has no specialisation for this type or the ones after it, so CodigoEnum does not
    // compile with them.
    tcStr,
    tcInt,
    tcInt64,
    tcDat,
    tcDatHor,
    tcEsp,
    tcDe1,
    tcDe2,
    tcDe3,
    tcDe4,
    tcDe5,
    tcDe6,
    tcDe7,
    tcDe8,
    tcDe10,
    tcHor,
    tcDatCFe,
    tcHorCFe,
    tcDatVcto,
    tcDatHorCFe,
    tcBool,
    tcStrOrig,
    tcNumStr,
    tcDatUSA,
    tcBoolStr,
    tcDatBol
};
enum class TFdkTagAssinatura { taSempre, taNunca, taSomenteSeAssinada, taSomenteParaNaoAssinada };
enum class TPosRecibo { prCabecalho, prRodape, prEsquerda };
enum class TPosReciboLayout { prlPadrao, prlBarra };
// kNomesSchemaDFe repeats this order, and StrToSchemaDFe casts the index of the name it finds to
// this type; schprocNFe, for one, must stay at position 2 in both.
enum class TSchemaDFe {
    schresNFe,
    schresEvento,
    schprocNFe,
    schprocEventoNFe,
    schresCTe,
    schprocCTe,
    schprocCTeOS,
    schprocEventoCTe,
    schresMDFe,
    schprocMDFe,
    schprocEventoMDFe,
    schresBPe,
    schprocBPe,
    schprocEventoBPe,
    schprocGTVe,
    schprocCTeSimp
};

// Value to code text; none of these fails.
std::string TipoAmbienteToStr(TFdkTipoAmbiente valor);
std::string tpEnteGovToStr(TtpEnteGov valor);
std::string tpOperGovToStr(TtpOperGov valor);
std::string CSTIBSCBSToStr(TCSTIBSCBS valor);
std::string cCredPresToStr(TcCredPres valor);
std::string indAceitacaoToStr(TIndAceitacao valor);

// Suffix of the Simples Nacional ICMS group name ("ICMSSN" + suffix): one
// group serves several situations.
std::string CSOSNToStrTagPos(TCSOSNIcms valor);

namespace Conversao {
// fisConversao has functions with the same names and parameters, so a call has to name its
// namespace. The results can differ: CSTICMSToStr here covers all 33 situations, there the first
// 25.
std::string TpImpToStr(TFdkTipoImpressao valor);
std::string procEmiToStr(TFdkProcessoEmissao valor);
std::string tpNFToStr(TTipoNFe valor);
std::string TIndicadorExToStr(TIndicadorEx valor);
std::string tpIntegraToStr(TtpIntegra valor);
std::string indIEDestToStr(TindIEDest valor);
std::string indIncentivoToStr(TindIncentivo valor);
std::string RegTribISSQNToStr(TRegTribISSQN valor);
std::string OrigToStr(TOrigemMercadoria valor);
std::string CSTICMSToStr(TCSTIcms valor);
std::string CSOSNIcmsToStr(TCSOSNIcms valor);
std::string CSTPISToStr(TCSTPis valor);
std::string CSTCOFINSToStr(TCSTCofins valor);
}  // namespace Conversao

// Code text to value, compared exactly. The checking form leaves `valor`
// untouched when the text is unknown; the raising form throws EFdkException
// "Valor string inválido para <type>: <text>".
bool TryStrToTipoAmbiente(const std::string& texto, TFdkTipoAmbiente& valor);
bool TryStrTotpEnteGov(const std::string& texto, TtpEnteGov& valor);
bool TryStrTotpOperGov(const std::string& texto, TtpOperGov& valor);
bool TryStrToCSTIBSCBS(const std::string& texto, TCSTIBSCBS& valor);
bool TryStrTocCredPres(const std::string& texto, TcCredPres& valor);
bool TryStrToIndAceitacao(const std::string& texto, TIndAceitacao& valor);

TFdkTipoAmbiente StrToTipoAmbiente(const std::string& texto);
TtpEnteGov StrTotpEnteGov(const std::string& texto);
TtpOperGov StrTotpOperGov(const std::string& texto);
TCSTIBSCBS StrToCSTIBSCBS(const std::string& texto);
TcCredPres StrTocCredPres(const std::string& texto);
TIndAceitacao StrToIndAceitacao(const std::string& texto);

}  // namespace dfe

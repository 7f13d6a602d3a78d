#pragma once
// The NF-e and NFC-e code tables: the enumerations that the document model
// holds for coded fields, their converters to and from the codes the XML
// carries, the texts the printouts show, and the model, version, service,
// schema and event-code helpers of the family.
//
// Every enumeration is one byte, numbered from 0 in the order given. Where a
// field can be absent without a named value for it, the value 255
// (`EnumAusente<T>`) stands for the absent code: it converts to the empty
// code and the empty code reads back as it.
//
// Table converters never fail: a value outside the table gives the empty
// text; a text matching no code (letter case ignored, the last match wins)
// gives the first row's value with ok false. The converters named "(raises)"
// compare exactly and throw EFdkException
// "Valor string inválido para <type>: <text>". All are pure functions.
#include <cstdint>
#include <string>

#include "dfe/conversao_dfe.h"
#include "dfe/conversao_dfe_antigo.h"
#include "dfe/fdk_exception.h"

namespace nfe {

// The namespace of the published NF-e layouts.
inline constexpr const char* kNamespaceNFe = "http://www.portalfiscal.inf.br/nfe";

using dfe::EFdkException;
using dfe::TFdkTipoEvento;

template <typename T>
inline constexpr T EnumAusente = static_cast<T>(255);

// ---- Item and tax codes ----

enum class TfisIndicadorPagamento : std::uint8_t { ipVista, ipPrazo, ipOutras, ipNenhum };
enum class TfisDeterminacaoBaseIcms : std::uint8_t {
    dbiMargemValorAgregado,
    dbiPauta,
    dbiPrecoTabelado,
    dbiValorOperacao,
    dbiNenhum
};
enum class TfisDeterminacaoBaseIcmsST : std::uint8_t {
    dbisPrecoTabelado,
    dbisListaNegativa,
    dbisListaPositiva,
    dbisListaNeutra,
    dbisMargemValorAgregado,
    dbisPauta,
    dbisValordaOperacao
};
enum class TfisMotivoDesoneracaoICMS : std::uint8_t {
    mdiTaxi,
    mdiDeficienteFisico,
    mdiProdutorAgropecuario,
    mdiFrotistaLocadora,
    mdiDiplomaticoConsular,
    mdiAmazoniaLivreComercio,
    mdiSuframa,
    mdiVendaOrgaosPublicos,
    mdiOutros,
    mdiDeficienteCondutor,
    mdiDeficienteNaoCondutor,
    mdiOrgaoFomento,
    mdiOlimpiadaRio2016,
    mdiSolicitadoFisco
};
enum class TfisCstIpi : std::uint8_t {
    ipi00,
    ipi49,
    ipi50,
    ipi99,
    ipi01,
    ipi02,
    ipi03,
    ipi04,
    ipi05,
    ipi51,
    ipi52,
    ipi53,
    ipi54,
    ipi55
};
enum class TfisIndicadorTotal : std::uint8_t { itSomaTotalNFe, itNaoSomaTotalNFe };
enum class TfisISSQNcSitTrib : std::uint8_t {
    ISSQNcSitTribVazio,
    ISSQNcSitTribNORMAL,
    ISSQNcSitTribRETIDA,
    ISSQNcSitTribSUBSTITUTA,
    ISSQNcSitTribISENTA
};
enum class TfisindISS : std::uint8_t {
    iiExigivel,
    iiNaoIncidencia,
    iiIsencao,
    iiExportacao,
    iiImunidade,
    iiExigSuspDecisaoJudicial,
    iiExigSuspProcessoAdm
};
enum class TIndSomaPISST : std::uint8_t { ispNenhum, ispPISSTNaoCompoe, ispPISSTCompoe };
enum class TIndSomaCOFINSST : std::uint8_t { iscNenhum, iscCOFINSSTNaoCompoe, iscCOFINSSTCompoe };
enum class TfisIndEscala : std::uint8_t { ieRelevante, ieNaoRelevante, ieNenhum };
enum class TfisTipoViaTransp : std::uint8_t {
    tvMaritima,
    tvFluvial,
    tvLacustre,
    tvAerea,
    tvPostal,
    tvFerroviaria,
    tvRodoviaria,
    tvConduto,
    tvMeiosProprios,
    tvEntradaSaidaFicta,
    tvCourier,
    tvEmMaos,
    tvPorReboque
};
enum class TfisTipoIntermedio : std::uint8_t { tiContaPropria, tiContaOrdem, tiEncomenda };
enum class TfisTipoOperacao : std::uint8_t {
    toVendaConcessionaria,
    toFaturamentoDireto,
    toVendaDireta,
    toOutros
};
enum class TfisCondicaoVeiculo : std::uint8_t { cvAcabado, cvInacabado, cvSemiAcabado };
enum class TfisTipoArma : std::uint8_t { taUsoPermitido, taUsoRestrito };
enum class TindImport : std::uint8_t { iiNacional, iiImportado };
enum class TmotRedAdRem : std::uint8_t { motTranspColetivo, motOutros };
enum class TTpCredPresIBSZFM : std::uint8_t {
    tcpNenhum,
    tcpSemCredito,
    tcpBensConsumoFinal,
    tcpBensCapital,
    tcpBensIntermediarios,
    tcpBensInformaticaOutros
};

// ---- Document, party, payment and transport codes ----

enum class TfisFinalidadeNFe : std::uint8_t {
    fnNormal,
    fnComplementar,
    fnAjuste,
    fnDevolucao,
    fnCredito,
    fnDebito
};
enum class TfisDestinoOperacao : std::uint8_t { doInterna, doInterestadual, doExterior };
enum class TfisConsumidorFinal : std::uint8_t { cfNao, cfConsumidorFinal };
enum class TfisPresencaComprador : std::uint8_t {
    pcNao,
    pcPresencial,
    pcInternet,
    pcTeleatendimento,
    pcEntregaDomicilio,
    pcPresencialForaEstabelecimento,
    pcOutros
};
enum class TindIntermed : std::uint8_t {
    iiSemOperacao,
    iiOperacaoSemIntermediador,
    iiOperacaoComIntermediador
};
enum class TfisCRT : std::uint8_t {
    crtSimplesNacional,
    crtSimplesExcessoReceita,
    crtRegimeNormal,
    crtMEI
};
enum class TfisECFModRef : std::uint8_t { ECFModRefVazio, ECFModRef2B, ECFModRef2C, ECFModRef2D };
enum class TfisIndicadorProcesso : std::uint8_t {
    ipSEFAZ,
    ipJusticaFederal,
    ipJusticaEstadual,
    ipSecexRFB,
    ipCONFAZ,
    ipOutros
};
enum class TtpAto : std::uint8_t {
    taNenhum,
    taTermoAcordo,
    taRegimeEspecial,
    taAutorizacaoEspecifica,
    taAjusteSNIEF,
    taConvenioICMS
};
enum class TAutorizacao : std::uint8_t { taNaoPermite, taPermite, taNaoInformar };
enum class TfisTipoAutor : std::uint8_t {
    taEmpresaEmitente,
    taEmpresaDestinataria,
    taEmpresa,
    taFisco,
    taRFB,
    taOutros,
    taEmpresaSucessora
};
enum class TfisIndOperacao : std::uint8_t { ioConsultaCSC, ioNovoCSC, ioRevogaCSC };
enum class TtpMotivo : std::uint8_t { tmNaoEncontrado, tmRecusa, tmInexistente, tmOutro };
enum class TfisModalidadeFrete : std::uint8_t {
    mfContaEmitente,
    mfContaDestinatario,
    mfContaTerceiros,
    mfProprioRemetente,
    mfProprioDestinatario,
    mfSemFrete
};
enum class TfisFormaPagamento : std::uint8_t {
    fpDinheiro,
    fpCheque,
    fpCartaoCredito,
    fpCartaoDebito,
    fpCreditoLoja,
    fpValeAlimentacao,
    fpValeRefeicao,
    fpValePresente,
    fpValeCombustivel,
    fpDuplicataMercantil,
    fpBoletoBancario,
    fpDepositoBancario,
    fpPagamentoInstantaneo,
    fpTransfBancario,
    fpProgramaFidelidade,
    fpSemPagamento,
    fpRegimeEspecial,
    fpOutro,
    fpPagamentoInstantaneoEstatico,
    fpCreditoEmLojaPorDevolucao,
    fpFalhaHardware,
    fpPagamentoPosterior
};
enum class TfisBandeiraCartao : std::uint8_t {
    bcVisa,
    bcMasterCard,
    bcAmericanExpress,
    bcSorocred,
    bcDinersClub,
    bcElo,
    bcHipercard,
    bcAura,
    bcCabal,
    bcAlelo,
    bcBanesCard,
    bcCalCard,
    bcCredz,
    bcDiscover,
    bcGoodCard,
    bcGreenCard,
    bcHiper,
    bcJcB,
    bcMais,
    bcMaxVan,
    bcPolicard,
    bcRedeCompras,
    bcSodexo,
    bcValeCard,
    bcVerocheque,
    bcVR,
    bcTicket,
    bcOutros
};
enum class TtpGuia : std::uint8_t {
    tpgNenhum,
    tpgGTA,
    tpgTTA,
    tpgDTA,
    tpgATV,
    tpgPTV,
    tpgGTV,
    tpgGuiaFlorestal
};
enum class TtpNFDebito : std::uint8_t {
    tdNenhum,
    tdTransferenciaCreditoCooperativa,
    tdAnulacao,
    tdDebitosNaoProcessadas,
    tdMultaJuros,
    tdTransferenciaCreditoSucessao,
    tdPagamentoAntecipado,
    tdPerdaEmEstoque,
    tdDesenquadramentodoSN
};
enum class TtpNFCredito : std::uint8_t {
    tcNenhum,
    tcMultaJuros,
    tcApropriacaoCreditoPresumido,
    tcRetorno,
    tcReducaoValores,
    tcTransferenciaCreditoSucessao
};

// Without converters: the ISS-withheld indicator of the service tax, and
// options of the DANFE printouts.
enum class TfisindISSRet : std::uint8_t { iirSim, iirNao };
enum class TfisPercentualTributos : std::uint8_t { ptValorProdutos, ptValorNF, ptPersonalizado };
enum class TfisImprimeDescAcrescItem : std::uint8_t { idaiSempre, idaiNunca, idaiComValor };
enum class TImprimirUnidQtdeValor : std::uint8_t {
    iuComercial,
    iuTributavel,
    iuComercialETributavel
};
enum class TfisInformacoesDePagamento : std::uint8_t { eipNunca, eipAdicionais, eipQuadro };

// ---- Model, versions, services, schemas ----

enum class TfisModeloDF : std::uint8_t { moNFe, moNFCe };
enum class TfisVersaoDF : std::uint8_t { ve200, ve300, ve310, ve400 };
enum class TfisVersaoQrCode : std::uint8_t { veqr000, veqr100, veqr200, veqr300 };
enum class TLayOut : std::uint8_t {
    LayNfeRecepcao,
    LayNfeRetRecepcao,
    LayNfeCancelamento,
    LayNfeInutilizacao,
    LayNfeConsulta,
    LayNfeStatusServico,
    LayNfeCadastro,
    LayNFeCCe,
    LayNFeEvento,
    LayNFeEventoAN,
    LayNFeConsNFeDest,
    LayNFeDownloadNFe,
    LayNfeAutorizacao,
    LayNfeRetAutorizacao,
    LayAdministrarCSCNFCe,
    LayDistDFeInt,
    LayNFCeEPEC,
    LayNFeURLQRCode,
    LayURLConsultaNFe,
    LayURLConsultaNFCe
};
// Activity state of the NF-e component while it calls a service.
enum class TStatusFdkNFe : std::uint8_t {
    stIdle,
    stNFeStatusServico,
    stNFeRecepcao,
    stNFeRetRecepcao,
    stNFeConsulta,
    stNFeCancelamento,
    stNFeInutilizacao,
    stNFeRecibo,
    stNFeCadastro,
    stNFeEmail,
    stNFeCCe,
    stNFeEvento,
    stConsNFeDest,
    stDownloadNFe,
    stAdmCSCNFCe,
    stDistDFeInt,
    stEnvioWebService
};
// Writer options that force optional tags.
enum class TForcarGeracaoTag : std::uint8_t {
    fgtNunca,
    fgtSomenteProducao,
    fgtSomenteHomologacao,
    fgtSempre
};
enum class TSchemaNFe : std::uint8_t {
    schErro,
    schNfe,
    schcancNFe,
    schInutNFe,
    schEnvCCe,
    schEnvEventoCancNFe,
    schEnvConfRecebto,
    schEnvEPEC,
    schconsReciNFe,
    schconsSitNFe,
    schconsStatServ,
    schconsCad,
    schenvEvento,
    schconsNFeDest,
    schdownloadNFe,
    schretEnviNFe,
    schadmCscNFCe,
    schdistDFeInt,
    scheventoEPEC,
    schCancSubst,
    schPedProrrog1,
    schPedProrrog2,
    schCanPedProrrog1,
    schCanPedProrrog2,
    schManifDestConfirmacao,
    schManifDestCiencia,
    schManifDestDesconhecimento,
    schManifDestOperNaoRealizada,
    schCompEntrega,
    schCancCompEntrega,
    schAtorInteressadoNFe,
    schInsucessoEntregaNFe,
    schCancInsucessoEntregaNFe,
    schConcFinanceira,
    schCancConcFinanceira,
    schCancGenerico,
    schPagIntegLibCredPresAdq,
    schImporALCZFM,
    schPerecPerdaRouboFurtoTranspContratFornec,
    schFornecNaoRealizPagAntec,
    schSolicApropCredPres,
    schDestItemConsPessoal,
    schPerecPerdaRouboFurtoTranspContratAqu,
    schAceiteDebitoApuracaoNotaCredito,
    schImobilizacaoItem,
    schSolicApropCredCombustivel,
    schSolicApropCredBensServicos,
    schManifPedTransfCredIBSSucessao,
    schManifPedTransfCredCBSSucessao,
    schAtualizacaoDataPrevisaoEntrega
};

// ---- Converters of the field codes ----

std::string IndpagToStr(TfisIndicadorPagamento valor);
TfisIndicadorPagamento StrToIndpag(bool& ok, const std::string& texto);
std::string IndpagToStrEX(TfisIndicadorPagamento valor);
TfisIndicadorPagamento StrToIndpagEX(const std::string& texto);  // raises

std::string modBCToStr(TfisDeterminacaoBaseIcms valor);
TfisDeterminacaoBaseIcms StrTomodBC(bool& ok, const std::string& texto);
std::string modBCSTToStr(TfisDeterminacaoBaseIcmsST valor);
TfisDeterminacaoBaseIcmsST StrTomodBCST(bool& ok, const std::string& texto);
std::string motDesICMSToStr(TfisMotivoDesoneracaoICMS valor);
TfisMotivoDesoneracaoICMS StrTomotDesICMS(bool& ok, const std::string& texto);
std::string CSTIPIToStr(TfisCstIpi valor);
TfisCstIpi StrToCSTIPI(bool& ok, const std::string& texto);
std::string indProcToStr(TfisIndicadorProcesso valor);
TfisIndicadorProcesso StrToindProc(bool& ok, const std::string& texto);
// The empty code also reads as crtRegimeNormal, which is written "3".
std::string CRTToStr(TfisCRT valor);
TfisCRT StrToCRT(bool& ok, const std::string& texto);
std::string indTotToStr(TfisIndicadorTotal valor);
TfisIndicadorTotal StrToindTot(bool& ok, const std::string& texto);
std::string ECFModRefToStr(TfisECFModRef valor);
TfisECFModRef StrToECFModRef(bool& ok, const std::string& texto);
std::string ISSQNcSitTribToStr(TfisISSQNcSitTrib valor);
TfisISSQNcSitTrib StrToISSQNcSitTrib(bool& ok, const std::string& texto);
std::string DestinoOperacaoToStr(TfisDestinoOperacao valor);
TfisDestinoOperacao StrToDestinoOperacao(bool& ok, const std::string& texto);
std::string ConsumidorFinalToStr(TfisConsumidorFinal valor);
TfisConsumidorFinal StrToConsumidorFinal(bool& ok, const std::string& texto);
std::string PresencaCompradorToStr(TfisPresencaComprador valor);
TfisPresencaComprador StrToPresencaComprador(bool& ok, const std::string& texto);
std::string FormaPagamentoToStr(TfisFormaPagamento valor);
TfisFormaPagamento StrToFormaPagamento(bool& ok, const std::string& texto);
std::string BandeiraCartaoToStr(TfisBandeiraCartao valor);
TfisBandeiraCartao StrToBandeiraCartao(bool& ok, const std::string& texto);
std::string TipoViaTranspToStr(TfisTipoViaTransp valor);
TfisTipoViaTransp StrToTipoViaTransp(bool& ok, const std::string& texto);
std::string TipoIntermedioToStr(TfisTipoIntermedio valor);
TfisTipoIntermedio StrToTipoIntermedio(bool& ok, const std::string& texto);
std::string indISSToStr(TfisindISS valor);
TfisindISS StrToindISS(bool& ok, const std::string& texto);
std::string TipoAutorToStr(TfisTipoAutor valor);
TfisTipoAutor StrToTipoAutor(bool& ok, const std::string& texto);
std::string IndOperacaoToStr(TfisIndOperacao valor);
TfisIndOperacao StrToIndOperacao(bool& ok, const std::string& texto);
std::string indSomaPISSTToStr(TIndSomaPISST valor);
TIndSomaPISST StrToindSomaPISST(bool& ok, const std::string& texto);
std::string indSomaCOFINSSTToStr(TIndSomaCOFINSST valor);
TIndSomaCOFINSST StrToindSomaCOFINSST(bool& ok, const std::string& texto);
std::string FinNFeToStr(TfisFinalidadeNFe valor);
TfisFinalidadeNFe StrToFinNFe(bool& ok, const std::string& texto);
std::string tpOPToStr(TfisTipoOperacao valor);
TfisTipoOperacao StrTotpOP(bool& ok, const std::string& texto);
std::string condVeicToStr(TfisCondicaoVeiculo valor);
TfisCondicaoVeiculo StrTocondVeic(bool& ok, const std::string& texto);
std::string tpArmaToStr(TfisTipoArma valor);
TfisTipoArma StrTotpArma(bool& ok, const std::string& texto);
std::string IndEscalaToStr(TfisIndEscala valor);
TfisIndEscala StrToIndEscala(bool& ok, const std::string& texto);
std::string modFreteToStr(TfisModalidadeFrete valor);
TfisModalidadeFrete StrTomodFrete(bool& ok, const std::string& texto);
std::string AutorizacaoToStr(TAutorizacao valor);
TAutorizacao StrToAutorizacao(bool& ok, const std::string& texto);
std::string IndIntermedToStr(TindIntermed valor);
TindIntermed StrToIndIntermed(bool& ok, const std::string& texto);
std::string tpAtoToStr(TtpAto valor);
TtpAto StrTotpAto(bool& ok, const std::string& texto);
std::string indImportToStr(TindImport valor);
TindImport StrToindImport(bool& ok, const std::string& texto);
std::string motRedAdRemToStr(TmotRedAdRem valor);
TmotRedAdRem StrTomotRedAdRem(bool& ok, const std::string& texto);
std::string tpMotivoToStr(TtpMotivo valor);
TtpMotivo StrTotpMotivo(bool& ok, const std::string& texto);

std::string TtpGuiaToStr(TtpGuia valor);
TtpGuia StrToTtpGuia(const std::string& texto);  // raises
std::string tpNFDebitoToStr(TtpNFDebito valor);
TtpNFDebito StrTotpNFDebito(const std::string& texto);  // raises
std::string tpNFCreditoToStr(TtpNFCredito valor);
TtpNFCredito StrTotpNFCredito(const std::string& texto);  // raises
std::string TpCredPresIBSZFMToStr(TTpCredPresIBSZFM valor);
TTpCredPresIBSZFM StrToTpCredPresIBSZFM(const std::string& texto);  // raises

// ---- Texts printed for a human reader ----

std::string indProcToDescrStr(TfisIndicadorProcesso valor);
// For fpOutro with a non-empty xPag, xPag itself.
std::string FormaPagamentoToDescricao(TfisFormaPagamento valor, const std::string& xPag = "");
std::string BandeiraCartaoToDescStr(TfisBandeiraCartao valor);
std::string VeiculosCondicaoStr(TfisCondicaoVeiculo valor);
std::string VeiculosTipoOperStr(TfisTipoOperacao valor);
std::string ArmaTipoStr(TfisTipoArma valor);
// The freight box's text; from layout 4.00 the issuer's account reads
// "0 - REMETENTE".
std::string modFreteToDesStr(TfisModalidadeFrete valor, TfisVersaoDF versao);
std::string VeiculosRestricaoStr(int tpRest);
std::string VeiculosEspecieStr(int espVeic);
std::string VeiculosTipoStr(int tpVeic);
std::string VeiculosCorDENATRANStr(const std::string& cCorDENATRAN);
std::string VeiculosCombustivelStr(const std::string& tpComb);
std::string VeiculosVinStr(const std::string& VIN);

// ---- Model, version, service, schema and event helpers ----

std::string ModeloDFToStr(TfisModeloDF valor);
TfisModeloDF StrToModeloDF(bool& ok, const std::string& texto);
// "NFCe" for moNFCe, "NFe" otherwise: the word naming files and messages.
std::string ModeloDFToPrefixo(TfisModeloDF valor);

std::string VersaoDFToStr(TfisVersaoDF valor);
double VersaoDFToDbl(TfisVersaoDF valor);
// By ranges: below 3.00 ve200, below 3.10 ve300, below 4.00 ve310, else ve400.
TfisVersaoDF DblToVersaoDF(bool& ok, double versao);

std::string VersaoQrCodeToStr(TfisVersaoQrCode valor);
double VersaoQrCodeToDbl(TfisVersaoQrCode valor);

namespace fisConversaoNFe {
// The key under which the service-address tables hold a service; the three
// event layouts share "RecepcaoEvento", which reads back as LayNFeEventoAN.
std::string LayOutToServico(TLayOut valor);
TLayOut ServicoToLayOut(bool& ok, const std::string& servico);
TSchemaNFe LayOutToSchema(TLayOut valor);
}  // namespace fisConversaoNFe

// The schema file stem: the value's name without "sch" ("Nfe", "consReciNFe").
std::string SchemaNFeToStr(TSchemaNFe valor);
// "e" + event code for an event schema; the empty text for any other.
std::string SchemaEventoToStr(TSchemaNFe valor);

// Event type of a six-character NF-e event code; registered as the reader of
// the family "NFe".
TFdkTipoEvento StrToTpEventoNFe(bool& ok, const std::string& codigo);

namespace detalhe {
bool RegistraStrToTpEventoNFe();
}
// Every program that includes this header has the reader registered before
// main, even one that reaches NF-e event codes only through the registry.
[[maybe_unused]] inline const bool kStrToTpEventoNFeRegistrado =
    detalhe::RegistraStrToTpEventoNFe();

}  // namespace nfe

/*
 * Pins the text codes and printed texts that the NFe conversion functions exchange with their
 * enums, so that a changed code, fallback or label makes a test fail. The code tables go through
 * the template Linha, which runs the same round trip and unknown-text checks on whichever pair of
 * converters it is given. The later tests cover what one table row cannot express: one-way
 * readings, converters that throw, descriptions for print, version thresholds, service layouts and
 * event codes. Converters that report through an ok flag have it preset to the opposite of the
 * expected result in many checks, which shows that the call itself wrote it. The tests share no
 * state and can run in any order.
 */
#include "nfe/model/conversao_nfe.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace nfe {
namespace {

// One row of the code table: every value with its code, and the value an
// unknown text falls back to. Each code is written by the to-text side,
// reads back (also in lower case) with ok, and "xyz" gives the fallback with
// ok false. A value outside the table is written as the empty text.
template <typename T>
void Linha(const char* nome, std::string (*paraTexto)(T), T (*deTexto)(bool&, const std::string&),
           std::vector<std::pair<T, std::string>> pares, T fallback) {
    // The same assertions run for dozens of enums, so a bare failure line would not say which
    // table broke. The trace adds nome to each failure raised in this call.
    SCOPED_TRACE(nome);
    for (const auto& [valor, codigo] : pares) {
        // The value is streamed as an int so that the message shows a readable number for the
        // enum.
        EXPECT_EQ(paraTexto(valor), codigo) << static_cast<int>(valor);
        // Starting from false means a converter that finds the code but forgets to set ok is
        // caught by the check below.
        bool ok = false;
        EXPECT_EQ(deTexto(ok, codigo), valor) << codigo;
        EXPECT_TRUE(ok) << codigo;
        // For numeric codes the lower-case copy equals the original. The second reading matters
        // for codes with letters, such as "N" read as "n" or "2B" read as "2b".
        std::string minusculo = codigo;
        // The cast to unsigned char is required because std::tolower is undefined for negative
        // values other than EOF, which a plain char can hold for non-ASCII bytes.
        for (char& c : minusculo)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // The first reading left ok true, so it must be cleared or the second check would prove
        // nothing.
        ok = false;
        EXPECT_EQ(deTexto(ok, minusculo), valor) << minusculo;
        EXPECT_TRUE(ok);
    }
    // Here the preset is true, because an unknown text has to clear the flag as well as return the
    // fallback.
    bool ok = true;
    EXPECT_EQ(deTexto(ok, "xyz"), fallback);
    EXPECT_FALSE(ok);
    // 200 stands for a value no table lists. It differs from the absent value, which is 255 and
    // has the empty text as a proper row in some tables. An enum that gains a member with the
    // value 200 would break this check.
    EXPECT_EQ(paraTexto(static_cast<T>(200)), "");
}

// Shorthand for the tables whose enum has no named member for the empty text. They pair "" with
// this value instead.
template <typename T>
constexpr T A = EnumAusente<T>;

// The order of the pairs in a table has no effect, since each pair is checked on its own. The last
// argument is the fallback, which is often the first row but not always, so it has to be checked
// separately when a table changes.
TEST(ConversaoNFe, TabelaDeCodigosComFallback) {
    using IP = TfisIndicadorPagamento;
    // Empty and unknown texts differ here: "" is a real code that gives ipNenhum with ok true,
    // while "xyz" gives ipVista with ok false. A caller that ignores ok cannot tell an unknown
    // text from "0".
    Linha<IP>("Indpag", IndpagToStr, StrToIndpag,
              {{IP::ipVista, "0"}, {IP::ipPrazo, "1"}, {IP::ipOutras, "2"}, {IP::ipNenhum, ""}},
              IP::ipVista);
    using MB = TfisDeterminacaoBaseIcms;
    Linha<MB>("modBC", modBCToStr, StrTomodBC,
              {{MB::dbiMargemValorAgregado, "0"},
               {MB::dbiPauta, "1"},
               {MB::dbiPrecoTabelado, "2"},
               {MB::dbiValorOperacao, "3"},
               {MB::dbiNenhum, ""}},
              MB::dbiMargemValorAgregado);
    using MS = TfisDeterminacaoBaseIcmsST;
    // Unlike modBC, whose empty text has the named value dbiNenhum, this enum uses the absent
    // value for it.
    Linha<MS>("modBCST", modBCSTToStr, StrTomodBCST,
              {{MS::dbisPrecoTabelado, "0"},
               {MS::dbisListaNegativa, "1"},
               {MS::dbisListaPositiva, "2"},
               {MS::dbisListaNeutra, "3"},
               {MS::dbisMargemValorAgregado, "4"},
               {MS::dbisPauta, "5"},
               {MS::dbisValordaOperacao, "6"},
               {A<MS>, ""}},
              MS::dbisPrecoTabelado);
    using MD = TfisMotivoDesoneracaoICMS;
    // The codes jump from "12" to "16" and then to "90", so a code cannot be derived from a
    // position in the list. "1", "10", "11", "12" and "16" also share their first digit, so a
    // reading has to match the whole text.
    Linha<MD>("motDesICMS", motDesICMSToStr, StrTomotDesICMS,
              {{MD::mdiTaxi, "1"},
               {MD::mdiDeficienteFisico, "2"},
               {MD::mdiProdutorAgropecuario, "3"},
               {MD::mdiFrotistaLocadora, "4"},
               {MD::mdiDiplomaticoConsular, "5"},
               {MD::mdiAmazoniaLivreComercio, "6"},
               {MD::mdiSuframa, "7"},
               {MD::mdiVendaOrgaosPublicos, "8"},
               {MD::mdiOutros, "9"},
               {MD::mdiDeficienteCondutor, "10"},
               {MD::mdiDeficienteNaoCondutor, "11"},
               {MD::mdiOrgaoFomento, "12"},
               {MD::mdiOlimpiadaRio2016, "16"},
               {MD::mdiSolicitadoFisco, "90"},
               {A<MD>, ""}},
              MD::mdiTaxi);
    using CI = TfisCstIpi;
    // The leading zero is part of the code: ipi01 is written "01", not "1".
    Linha<CI>("CSTIPI", CSTIPIToStr, StrToCSTIPI,
              {{CI::ipi00, "00"},
               {CI::ipi49, "49"},
               {CI::ipi50, "50"},
               {CI::ipi99, "99"},
               {CI::ipi01, "01"},
               {CI::ipi02, "02"},
               {CI::ipi03, "03"},
               {CI::ipi04, "04"},
               {CI::ipi05, "05"},
               {CI::ipi51, "51"},
               {CI::ipi52, "52"},
               {CI::ipi53, "53"},
               {CI::ipi54, "54"},
               {CI::ipi55, "55"}},
              CI::ipi00);
    using IT = TfisIndicadorTotal;
    // The fallback is the second row, the value written "0", so an unknown text does not become
    // itSomaTotalNFe.
    Linha<IT>("indTot", indTotToStr, StrToindTot,
              {{IT::itSomaTotalNFe, "1"}, {IT::itNaoSomaTotalNFe, "0"}}, IT::itNaoSomaTotalNFe);
    using ST = TfisISSQNcSitTrib;
    // The fallback is also the value of the empty text. Both "" and "xyz" return
    // ISSQNcSitTribVazio, and only ok tells them apart: true for the first, false for the second.
    Linha<ST>("ISSQNcSitTrib", ISSQNcSitTribToStr, StrToISSQNcSitTrib,
              {{ST::ISSQNcSitTribVazio, ""},
               {ST::ISSQNcSitTribNORMAL, "N"},
               {ST::ISSQNcSitTribRETIDA, "R"},
               {ST::ISSQNcSitTribSUBSTITUTA, "S"},
               {ST::ISSQNcSitTribISENTA, "I"}},
              ST::ISSQNcSitTribVazio);
    using IS = TfisindISS;
    Linha<IS>("indISS", indISSToStr, StrToindISS,
              {{IS::iiExigivel, "1"},
               {IS::iiNaoIncidencia, "2"},
               {IS::iiIsencao, "3"},
               {IS::iiExportacao, "4"},
               {IS::iiImunidade, "5"},
               {IS::iiExigSuspDecisaoJudicial, "6"},
               {IS::iiExigSuspProcessoAdm, "7"}},
              IS::iiExigivel);
    using SP = TIndSomaPISST;
    // An unknown text falls back to the value with the empty code, so writing the result back
    // gives "" rather than "0" or "1".
    Linha<SP>("indSomaPISST", indSomaPISSTToStr, StrToindSomaPISST,
              {{SP::ispNenhum, ""}, {SP::ispPISSTNaoCompoe, "0"}, {SP::ispPISSTCompoe, "1"}},
              SP::ispNenhum);
    using SC = TIndSomaCOFINSST;
    Linha<SC>("indSomaCOFINSST", indSomaCOFINSSTToStr, StrToindSomaCOFINSST,
              {{SC::iscNenhum, ""}, {SC::iscCOFINSSTNaoCompoe, "0"}, {SC::iscCOFINSSTCompoe, "1"}},
              SC::iscNenhum);
    using IE = TfisIndEscala;
    // The fallback is ieRelevante although ieNenhum exists for the empty text, so an unknown text
    // that is read and written back turns into "S".
    Linha<IE>("IndEscala", IndEscalaToStr, StrToIndEscala,
              {{IE::ieRelevante, "S"}, {IE::ieNaoRelevante, "N"}, {IE::ieNenhum, ""}},
              IE::ieRelevante);
    using TV = TfisTipoViaTransp;
    // Codes here have no leading zero, so one-digit and two-digit codes mix: "1" is tvMaritima
    // while "13" is tvPorReboque.
    Linha<TV>("TipoViaTransp", TipoViaTranspToStr, StrToTipoViaTransp,
              {{TV::tvMaritima, "1"},
               {TV::tvFluvial, "2"},
               {TV::tvLacustre, "3"},
               {TV::tvAerea, "4"},
               {TV::tvPostal, "5"},
               {TV::tvFerroviaria, "6"},
               {TV::tvRodoviaria, "7"},
               {TV::tvConduto, "8"},
               {TV::tvMeiosProprios, "9"},
               {TV::tvEntradaSaidaFicta, "10"},
               {TV::tvCourier, "11"},
               {TV::tvEmMaos, "12"},
               {TV::tvPorReboque, "13"}},
              TV::tvMaritima);
    using TI = TfisTipoIntermedio;
    Linha<TI>("TipoIntermedio", TipoIntermedioToStr, StrToTipoIntermedio,
              {{TI::tiContaPropria, "1"}, {TI::tiContaOrdem, "2"}, {TI::tiEncomenda, "3"}},
              TI::tiContaPropria);
    using TO = TfisTipoOperacao;
    // Code "0" exists, yet the fallback is the value of "1". An unknown text therefore does not
    // become toOutros.
    Linha<TO>("tpOP", tpOPToStr, StrTotpOP,
              {{TO::toVendaConcessionaria, "1"},
               {TO::toFaturamentoDireto, "2"},
               {TO::toVendaDireta, "3"},
               {TO::toOutros, "0"}},
              TO::toVendaConcessionaria);
    using CV = TfisCondicaoVeiculo;
    Linha<CV>("condVeic", condVeicToStr, StrTocondVeic,
              {{CV::cvAcabado, "1"}, {CV::cvInacabado, "2"}, {CV::cvSemiAcabado, "3"}},
              CV::cvAcabado);
    using TA = TfisTipoArma;
    Linha<TA>("tpArma", tpArmaToStr, StrTotpArma,
              {{TA::taUsoPermitido, "0"}, {TA::taUsoRestrito, "1"}}, TA::taUsoPermitido);
    using II = TindImport;
    Linha<II>("indImport", indImportToStr, StrToindImport,
              {{II::iiNacional, "0"}, {II::iiImportado, "1"}}, II::iiNacional);
    using MR = TmotRedAdRem;
    Linha<MR>("motRedAdRem", motRedAdRemToStr, StrTomotRedAdRem,
              {{MR::motTranspColetivo, "1"}, {MR::motOutros, "9"}}, MR::motTranspColetivo);

    using FN = TfisFinalidadeNFe;
    Linha<FN>("FinNFe", FinNFeToStr, StrToFinNFe,
              {{FN::fnNormal, "1"},
               {FN::fnComplementar, "2"},
               {FN::fnAjuste, "3"},
               {FN::fnDevolucao, "4"},
               {FN::fnCredito, "5"},
               {FN::fnDebito, "6"}},
              FN::fnNormal);
    using DO = TfisDestinoOperacao;
    Linha<DO>("DestinoOperacao", DestinoOperacaoToStr, StrToDestinoOperacao,
              {{DO::doInterna, "1"}, {DO::doInterestadual, "2"}, {DO::doExterior, "3"}},
              DO::doInterna);
    using CF = TfisConsumidorFinal;
    Linha<CF>("ConsumidorFinal", ConsumidorFinalToStr, StrToConsumidorFinal,
              {{CF::cfNao, "0"}, {CF::cfConsumidorFinal, "1"}}, CF::cfNao);
    using PC = TfisPresencaComprador;
    Linha<PC>("PresencaComprador", PresencaCompradorToStr, StrToPresencaComprador,
              {{PC::pcNao, "0"},
               {PC::pcPresencial, "1"},
               {PC::pcInternet, "2"},
               {PC::pcTeleatendimento, "3"},
               {PC::pcEntregaDomicilio, "4"},
               {PC::pcPresencialForaEstabelecimento, "5"},
               {PC::pcOutros, "9"}},
              PC::pcNao);
    using IM = TindIntermed;
    Linha<IM>("IndIntermed", IndIntermedToStr, StrToIndIntermed,
              {{IM::iiSemOperacao, ""},
               {IM::iiOperacaoSemIntermediador, "0"},
               {IM::iiOperacaoComIntermediador, "1"}},
              IM::iiSemOperacao);
    using CR = TfisCRT;
    // The fallback is the third row, not the first. The empty text is also accepted as
    // crtRegimeNormal, but it cannot be a row here because Linha requires each code to be written
    // back unchanged, and that value is written "3".
    Linha<CR>("CRT", CRTToStr, StrToCRT,
              {{CR::crtSimplesNacional, "1"},
               {CR::crtSimplesExcessoReceita, "2"},
               {CR::crtRegimeNormal, "3"},
               {CR::crtMEI, "4"}},
              CR::crtRegimeNormal);
    using EC = TfisECFModRef;
    Linha<EC>("ECFModRef", ECFModRefToStr, StrToECFModRef,
              {{EC::ECFModRefVazio, ""},
               {EC::ECFModRef2B, "2B"},
               {EC::ECFModRef2C, "2C"},
               {EC::ECFModRef2D, "2D"}},
              EC::ECFModRefVazio);
    using PR = TfisIndicadorProcesso;
    Linha<PR>("indProc", indProcToStr, StrToindProc,
              {{PR::ipSEFAZ, "0"},
               {PR::ipJusticaFederal, "1"},
               {PR::ipJusticaEstadual, "2"},
               {PR::ipSecexRFB, "3"},
               {PR::ipCONFAZ, "4"},
               {PR::ipOutros, "9"}},
              PR::ipSEFAZ);
    using AT = TtpAto;
    // "08" keeps its zero, and the numbering has gaps, so each code must be mapped explicitly.
    Linha<AT>("tpAto", tpAtoToStr, StrTotpAto,
              {{AT::taNenhum, ""},
               {AT::taTermoAcordo, "08"},
               {AT::taRegimeEspecial, "10"},
               {AT::taAutorizacaoEspecifica, "12"},
               {AT::taAjusteSNIEF, "14"},
               {AT::taConvenioICMS, "15"}},
              AT::taNenhum);
    using AU = TAutorizacao;
    // The empty text means taNaoInformar with ok true, while an unknown text gives taNaoPermite
    // with ok false.
    Linha<AU>("Autorizacao", AutorizacaoToStr, StrToAutorizacao,
              {{AU::taNaoPermite, "0"}, {AU::taPermite, "1"}, {AU::taNaoInformar, ""}},
              AU::taNaoPermite);
    using TU = TfisTipoAutor;
    // The codes skip "4" and "7", and "9" is listed before "8". The texts are what must stay
    // fixed, whatever order the members are in.
    Linha<TU>("TipoAutor", TipoAutorToStr, StrToTipoAutor,
              {{TU::taEmpresaEmitente, "1"},
               {TU::taEmpresaDestinataria, "2"},
               {TU::taEmpresa, "3"},
               {TU::taFisco, "5"},
               {TU::taRFB, "6"},
               {TU::taOutros, "9"},
               {TU::taEmpresaSucessora, "8"}},
              TU::taEmpresaEmitente);
    using IO = TfisIndOperacao;
    Linha<IO>("IndOperacao", IndOperacaoToStr, StrToIndOperacao,
              {{IO::ioConsultaCSC, "1"}, {IO::ioNovoCSC, "2"}, {IO::ioRevogaCSC, "3"}},
              IO::ioConsultaCSC);
    using TM = TtpMotivo;
    Linha<TM>("tpMotivo", tpMotivoToStr, StrTotpMotivo,
              {{TM::tmNaoEncontrado, "1"},
               {TM::tmRecusa, "2"},
               {TM::tmInexistente, "3"},
               {TM::tmOutro, "4"}},
              TM::tmNaoEncontrado);
    using MF = TfisModalidadeFrete;
    Linha<MF>("modFrete", modFreteToStr, StrTomodFrete,
              {{MF::mfContaEmitente, "0"},
               {MF::mfContaDestinatario, "1"},
               {MF::mfContaTerceiros, "2"},
               {MF::mfProprioRemetente, "3"},
               {MF::mfProprioDestinatario, "4"},
               {MF::mfSemFrete, "9"}},
              MF::mfContaEmitente);
    using FP = TfisFormaPagamento;
    // These codes have two digits, and the zero counts: "01" is fpDinheiro, while "1" is refused
    // in CasosDeBordaDasTabelas.
    Linha<FP>("FormaPagamento", FormaPagamentoToStr, StrToFormaPagamento,
              {{FP::fpDinheiro, "01"},
               {FP::fpCheque, "02"},
               {FP::fpCartaoCredito, "03"},
               {FP::fpCartaoDebito, "04"},
               {FP::fpCreditoLoja, "05"},
               {FP::fpValeAlimentacao, "10"},
               {FP::fpValeRefeicao, "11"},
               {FP::fpValePresente, "12"},
               {FP::fpValeCombustivel, "13"},
               {FP::fpDuplicataMercantil, "14"},
               {FP::fpBoletoBancario, "15"},
               {FP::fpDepositoBancario, "16"},
               {FP::fpPagamentoInstantaneo, "17"},
               {FP::fpTransfBancario, "18"},
               {FP::fpProgramaFidelidade, "19"},
               {FP::fpSemPagamento, "90"},
               {FP::fpRegimeEspecial, "98"},
               {FP::fpOutro, "99"},
               {FP::fpPagamentoInstantaneoEstatico, "20"},
               {FP::fpCreditoEmLojaPorDevolucao, "21"},
               {FP::fpFalhaHardware, "22"},
               {FP::fpPagamentoPosterior, "91"}},
              FP::fpDinheiro);
    using BC = TfisBandeiraCartao;
    // Codes run from "01" to "27" and then jump to "99". The empty text is the absent value, which
    // is separate from both bcOutros and the fallback bcVisa.
    Linha<BC>("BandeiraCartao", BandeiraCartaoToStr, StrToBandeiraCartao,
              {{BC::bcVisa, "01"},
               {BC::bcMasterCard, "02"},
               {BC::bcAmericanExpress, "03"},
               {BC::bcSorocred, "04"},
               {BC::bcDinersClub, "05"},
               {BC::bcElo, "06"},
               {BC::bcHipercard, "07"},
               {BC::bcAura, "08"},
               {BC::bcCabal, "09"},
               {BC::bcAlelo, "10"},
               {BC::bcBanesCard, "11"},
               {BC::bcCalCard, "12"},
               {BC::bcCredz, "13"},
               {BC::bcDiscover, "14"},
               {BC::bcGoodCard, "15"},
               {BC::bcGreenCard, "16"},
               {BC::bcHiper, "17"},
               {BC::bcJcB, "18"},
               {BC::bcMais, "19"},
               {BC::bcMaxVan, "20"},
               {BC::bcPolicard, "21"},
               {BC::bcRedeCompras, "22"},
               {BC::bcSodexo, "23"},
               {BC::bcValeCard, "24"},
               {BC::bcVerocheque, "25"},
               {BC::bcVR, "26"},
               {BC::bcTicket, "27"},
               {BC::bcOutros, "99"},
               {A<BC>, ""}},
              BC::bcVisa);

    using MO = TfisModeloDF;
    // Any other model text falls back to moNFe, so a caller must look at ok before relying on the
    // result. ModeloVersoesEServicos shows this with "57".
    Linha<MO>("ModeloDF", ModeloDFToStr, StrToModeloDF, {{MO::moNFe, "55"}, {MO::moNFCe, "65"}},
              MO::moNFe);
}

TEST(ConversaoNFe, CasosDeBordaDasTabelas) {
    bool ok = true;
    // "1" is not the code of fpDinheiro ("01").
    EXPECT_EQ(StrToFormaPagamento(ok, "1"), TfisFormaPagamento::fpDinheiro);
    // The value alone looks like a successful reading, because the fallback happens to be
    // fpDinheiro. Only the cleared flag shows that "1" was not recognised.
    EXPECT_FALSE(ok);
    // The empty code is crtRegimeNormal too, which is still written "3".
    ok = false;
    // This reading goes one way: "" becomes crtRegimeNormal with ok true, and writing that value
    // gives "3", not "".
    EXPECT_EQ(StrToCRT(ok, ""), TfisCRT::crtRegimeNormal);
    EXPECT_TRUE(ok);
    EXPECT_EQ(CRTToStr(TfisCRT::crtRegimeNormal), "3");
    ok = true;
    EXPECT_EQ(StrToindTot(ok, "7"), TfisIndicadorTotal::itNaoSomaTotalNFe);
    EXPECT_FALSE(ok);
    // A code with blanks around it is not a code.
    ok = true;
    // If blanks were trimmed, " 9" would give mfSemFrete. The expected value is the fallback
    // instead, with ok false.
    EXPECT_EQ(StrTomodFrete(ok, " 9"), TfisModalidadeFrete::mfContaEmitente);
    EXPECT_FALSE(ok);
    // The absent value is distinct from every named one and survives a round trip.
    ok = false;
    const auto absento = StrTomodBCST(ok, "");
    EXPECT_TRUE(ok);
    // Pins the number behind the absent value. It has to stay clear of the named members, and of
    // the 200 that Linha uses as an unlisted value.
    EXPECT_EQ(static_cast<int>(absento), 255);
    EXPECT_EQ(modBCSTToStr(absento), "");
}

// These from-text converters take no ok flag. An unknown text raises EFdkException, while the
// empty text is an ordinary code for the types that have a member for it, such as ipNenhum,
// tpgNenhum and tdNenhum.
TEST(ConversaoNFe, ConversoresQueRecusam) {
    EXPECT_EQ(IndpagToStrEX(TfisIndicadorPagamento::ipNenhum), "");
    EXPECT_EQ(StrToIndpagEX("2"), TfisIndicadorPagamento::ipOutras);
    EXPECT_EQ(StrToIndpagEX(""), TfisIndicadorPagamento::ipNenhum);
    EXPECT_EQ(StrToTtpGuia(""), TtpGuia::tpgNenhum);
    EXPECT_EQ(StrToTtpGuia("7"), TtpGuia::tpgGuiaFlorestal);
    EXPECT_EQ(TtpGuiaToStr(TtpGuia::tpgPTV), "5");
    EXPECT_EQ(StrTotpNFDebito(""), TtpNFDebito::tdNenhum);
    EXPECT_EQ(StrTotpNFDebito("08"), TtpNFDebito::tdDesenquadramentodoSN);
    EXPECT_EQ(tpNFDebitoToStr(TtpNFDebito::tdAnulacao), "02");
    EXPECT_EQ(StrTotpNFCredito("05"), TtpNFCredito::tcTransferenciaCreditoSucessao);
    EXPECT_EQ(tpNFCreditoToStr(TtpNFCredito::tcNenhum), "");
    // For this type the no-credit value has the code "0", not the empty text used by the other
    // converters in this test.
    EXPECT_EQ(StrToTpCredPresIBSZFM("0"), TTpCredPresIBSZFM::tcpSemCredito);
    EXPECT_EQ(TpCredPresIBSZFMToStr(TTpCredPresIBSZFM::tcpBensInformaticaOutros), "4");

    // Each converter works on a different enum, so they cannot share one function type directly.
    // Wrapping the reading inside the matching to-text function hides the enum, and lambdas
    // without captures convert to this plain function pointer.
    struct Recusa {
        std::string (*converte)(const std::string&);
        std::string texto;
        std::string mensagem;
    };
    // Each message names the type and ends with the refused text exactly as given, so the blank in
    // "1 " must appear there too. The comparison is byte by byte, which means the accented
    // "inválido" needs the same encoding here and in the converters.
    const std::vector<Recusa> recusas = {
        {[](const std::string& t) { return IndpagToStrEX(StrToIndpagEX(t)); }, "3",
         "Valor string inválido para TfisIndicadorPagamento: 3"},
        // Exact comparison: no trimming, no case folding.
        {[](const std::string& t) { return TtpGuiaToStr(StrToTtpGuia(t)); }, "1 ",
         "Valor string inválido para TtpGuia: 1 "},
        {[](const std::string& t) { return tpNFDebitoToStr(StrTotpNFDebito(t)); }, "09",
         "Valor string inválido para TtpNFDebito: 09"},
        {[](const std::string& t) { return tpNFDebitoToStr(StrTotpNFDebito(t)); }, "1",
         "Valor string inválido para TtpNFDebito: 1"},
        {[](const std::string& t) { return tpNFCreditoToStr(StrTotpNFCredito(t)); }, "06",
         "Valor string inválido para TtpNFCredito: 06"},
        {[](const std::string& t) { return TpCredPresIBSZFMToStr(StrToTpCredPresIBSZFM(t)); }, "5",
         "Valor string inválido para TTpCredPresIBSZFM: 5"},
    };
    for (const auto& r : recusas) {
        try {
            r.converte(r.texto);
            // Reached only when no exception was thrown. ADD_FAILURE records the failure without
            // leaving the loop, so the remaining rows still run.
            ADD_FAILURE() << "aceitou " << r.texto;
        } catch (const EFdkException& e) {
            EXPECT_EQ(std::string(e.what()), r.mensagem);
        }
    }
    // The other converters of the same types never raise.
    bool ok = true;
    // The same text "3" that makes StrToIndpagEX throw above gives the fallback here, with ok
    // false.
    EXPECT_EQ(StrToIndpag(ok, "3"), TfisIndicadorPagamento::ipVista);
    EXPECT_FALSE(ok);
}

TEST(ConversaoNFe, TextosImpressos) {
    using FP = TfisFormaPagamento;
    // The second argument replaces the description only for fpOutro, and only when it is not
    // empty. With fpDinheiro the text "Permuta" is ignored.
    EXPECT_EQ(FormaPagamentoToDescricao(FP::fpOutro, ""), "Outro");
    EXPECT_EQ(FormaPagamentoToDescricao(FP::fpOutro, "Permuta"), "Permuta");
    EXPECT_EQ(FormaPagamentoToDescricao(FP::fpDinheiro, "Permuta"), "Dinheiro");
    EXPECT_EQ(FormaPagamentoToDescricao(FP::fpPagamentoInstantaneo), "PIX - Dinâmico");
    EXPECT_EQ(FormaPagamentoToDescricao(FP::fpPagamentoPosterior), "Pagamento Posterior");
    EXPECT_EQ(BandeiraCartaoToDescStr(TfisBandeiraCartao::bcDinersClub), "Diners Club");
    EXPECT_EQ(BandeiraCartaoToDescStr(TfisBandeiraCartao::bcOutros), "Outros");
    EXPECT_EQ(BandeiraCartaoToDescStr(EnumAusente<TfisBandeiraCartao>), "");
    EXPECT_EQ(indProcToDescrStr(TfisIndicadorProcesso::ipJusticaFederal), "JUSTIÇA FEDERAL");
    EXPECT_EQ(indProcToDescrStr(TfisIndicadorProcesso::ipOutros), "OUTROS");
    EXPECT_EQ(VeiculosCondicaoStr(TfisCondicaoVeiculo::cvSemiAcabado), "3-SEMI-ACABADO");
    EXPECT_EQ(VeiculosTipoOperStr(TfisTipoOperacao::toOutros), "0-OUTROS");
    EXPECT_EQ(ArmaTipoStr(TfisTipoArma::taUsoRestrito), "1-USO RESTRITO");
    // 9 matches no TfisTipoArma member. The result is the empty text, without a code prefix or an
    // undefined label.
    EXPECT_EQ(ArmaTipoStr(static_cast<TfisTipoArma>(9)), "");

    // The freight box: the first two texts change with layout 4.00.
    using MF = TfisModalidadeFrete;
    using V = TfisVersaoDF;
    // The rows for ve310 and ve400 sit on both sides of the change: mode 0 goes from "0 -
    // EMITENTE" to "0 - REMETENTE". mfSemFrete is tested on both sides to show that its text stays
    // the same, and the cast 40 shows that an unlisted mode prints nothing.
    const std::vector<std::tuple<MF, V, std::string>> fretes = {
        {MF::mfContaEmitente, V::ve200, "0 - EMITENTE"},
        {MF::mfContaEmitente, V::ve310, "0 - EMITENTE"},
        {MF::mfContaEmitente, V::ve400, "0 - REMETENTE"},
        {MF::mfContaDestinatario, V::ve300, "1 - DEST/REM"},
        {MF::mfContaDestinatario, V::ve310, "1 - DEST/REM"},
        {MF::mfContaDestinatario, V::ve400, "1 - DESTINATARIO"},
        {MF::mfContaTerceiros, V::ve400, "2 - TERCEIROS"},
        {MF::mfProprioRemetente, V::ve200, "3 - PROP/REMT"},
        {MF::mfProprioDestinatario, V::ve400, "4 - PROP/DEST"},
        {MF::mfSemFrete, V::ve310, "9 - SEM FRETE"},
        {MF::mfSemFrete, V::ve400, "9 - SEM FRETE"},
        {static_cast<MF>(40), V::ve400, ""},
    };
    for (const auto& [modo, versao, texto] : fretes)
        EXPECT_EQ(modFreteToDesStr(modo, versao), texto)
            << static_cast<int>(modo) << " " << static_cast<int>(versao);

    // A known number prints as code, dash and label, while an unknown one is put straight before
    // the undefined text with no dash: 5 gives "5NÃO DEFINIDO".
    EXPECT_EQ(VeiculosRestricaoStr(0), "0-NÃO HÁ");
    EXPECT_EQ(VeiculosRestricaoStr(9), "9-OUTRAS");
    EXPECT_EQ(VeiculosRestricaoStr(5), "5NÃO DEFINIDO");
    // A known one-digit species is padded, so 7 gives "07-COLEÇÃO". An unknown one is not, so 8
    // gives "8NÃO DEFINIDA".
    EXPECT_EQ(VeiculosEspecieStr(7), "07-COLEÇÃO");
    EXPECT_EQ(VeiculosEspecieStr(8), "8NÃO DEFINIDA");
    EXPECT_EQ(VeiculosTipoStr(26), "26-MOTOR-CASA");
    EXPECT_EQ(VeiculosTipoStr(0), "0NÃO DEFINIDO");
    // This converter takes text, and an input that is not a number is echoed like any other
    // unknown code: "X" gives "XNÃO DEFINIDA" rather than an exception.
    EXPECT_EQ(VeiculosCorDENATRANStr("01"), "01-AMARELO");
    EXPECT_EQ(VeiculosCorDENATRANStr("16"), "16-FANTASIA");
    EXPECT_EQ(VeiculosCorDENATRANStr("99"), "99NÃO DEFINIDA");
    EXPECT_EQ(VeiculosCorDENATRANStr("X"), "XNÃO DEFINIDA");
    // The unpadded "2" is recognised and printed with two digits. "27" is a known code, and "28"
    // already takes the undefined form.
    EXPECT_EQ(VeiculosCombustivelStr("2"), "02-GASOLINA");
    EXPECT_EQ(VeiculosCombustivelStr("27"), "27-ETANOL/ELÉTRICO");
    EXPECT_EQ(VeiculosCombustivelStr("28"), "28NÃO DEFINIDO");
    EXPECT_EQ(VeiculosVinStr("R"), "R-REMARCADO");
    EXPECT_EQ(VeiculosVinStr("N"), "N-NORMAL");
    // The match is case sensitive, unlike the readings in Linha, and the refused text is not
    // echoed before the undefined label.
    EXPECT_EQ(VeiculosVinStr("r"), "NÃO DEFINIDA");
}

TEST(ConversaoNFe, ModeloVersoesEServicos) {
    bool ok = true;
    EXPECT_EQ(StrToModeloDF(ok, "57"), TfisModeloDF::moNFe);
    EXPECT_FALSE(ok);
    EXPECT_EQ(ModeloDFToPrefixo(TfisModeloDF::moNFe), "NFe");
    EXPECT_EQ(ModeloDFToPrefixo(TfisModeloDF::moNFCe), "NFCe");

    EXPECT_EQ(VersaoDFToStr(TfisVersaoDF::ve310), "3.10");
    // EXPECT_EQ compares doubles exactly, so the function must return the same double as the
    // literal 3.1, not a nearby result of arithmetic.
    EXPECT_EQ(VersaoDFToDbl(TfisVersaoDF::ve310), 3.1);
    EXPECT_EQ(VersaoDFToStr(TfisVersaoDF::ve400), "4.00");
    // A number selects the highest version that does not exceed it: 3.09 still gives ve300, and
    // 3.1 gives ve310. Below the lowest version the result is ve200, as 1.0 shows, and above the
    // highest it stays ve400. All these readings set ok to true.
    const std::vector<std::pair<double, TfisVersaoDF>> versoes = {
        {1.0, TfisVersaoDF::ve200},  {2.99, TfisVersaoDF::ve200}, {3.0, TfisVersaoDF::ve300},
        {3.09, TfisVersaoDF::ve300}, {3.1, TfisVersaoDF::ve310},  {3.99, TfisVersaoDF::ve310},
        {4.0, TfisVersaoDF::ve400},  {4.01, TfisVersaoDF::ve400}};
    for (const auto& [numero, versao] : versoes) {
        ok = false;
        EXPECT_EQ(DblToVersaoDF(ok, numero), versao) << numero;
        EXPECT_TRUE(ok);
        // Every version reads back from its own number.
        EXPECT_EQ(DblToVersaoDF(ok, VersaoDFToDbl(versao)), versao);
    }
    EXPECT_EQ(VersaoQrCodeToStr(TfisVersaoQrCode::veqr000), "0");
    EXPECT_EQ(VersaoQrCodeToStr(TfisVersaoQrCode::veqr300), "3");
    EXPECT_EQ(VersaoQrCodeToDbl(TfisVersaoQrCode::veqr200), 2.0);

    namespace C = fisConversaoNFe;
    ok = false;
    // Several layouts can share one service name. LayNFeCCe is written "RecepcaoEvento", but
    // reading that name in any case gives LayNFeEventoAN, so ServicoToLayOut is not a strict
    // inverse of LayOutToServico.
    EXPECT_EQ(C::ServicoToLayOut(ok, "recepcaoevento"), TLayOut::LayNFeEventoAN);
    EXPECT_TRUE(ok);
    EXPECT_EQ(C::ServicoToLayOut(ok, "NFeRecepcaoEvento4"), TLayOut::LayNfeRecepcao);
    EXPECT_FALSE(ok);
    EXPECT_EQ(C::ServicoToLayOut(ok, ""), TLayOut::LayNfeRecepcao);
    EXPECT_FALSE(ok);
    EXPECT_EQ(C::LayOutToServico(TLayOut::LayNFeCCe), "RecepcaoEvento");
    EXPECT_EQ(C::LayOutToServico(TLayOut::LayNfeConsulta), "NfeConsultaProtocolo");
    EXPECT_EQ(C::LayOutToServico(TLayOut::LayNFCeEPEC), "EventoEPEC");
    // A layout without a service is written as the empty text, and its schema is schErro.
    EXPECT_EQ(C::LayOutToServico(TLayOut::LayNFeURLQRCode), "");
    EXPECT_EQ(C::LayOutToSchema(TLayOut::LayNFeURLQRCode), TSchemaNFe::schErro);
    EXPECT_EQ(C::LayOutToSchema(TLayOut::LayNfeAutorizacao), TSchemaNFe::schNfe);
    EXPECT_EQ(C::LayOutToSchema(TLayOut::LayNfeRecepcao), TSchemaNFe::schNfe);
    EXPECT_EQ(C::LayOutToSchema(TLayOut::LayNfeRetAutorizacao), TSchemaNFe::schretEnviNFe);
    // Each service name leads back to its own layout's schema.
    for (int i = 0; i <= static_cast<int>(TLayOut::LayURLConsultaNFCe); ++i) {
        // The cast relies on the layouts being numbered without gaps from 0 up to
        // LayURLConsultaNFCe. A layout added after that one is not visited until the loop's bound
        // is moved.
        const auto layout = static_cast<TLayOut>(i);
        const std::string servico = C::LayOutToServico(layout);
        // The empty name must be skipped, since reading it back gives LayNfeRecepcao with ok
        // false.
        if (servico.empty()) continue;
        // Schemas are compared instead of layouts because of the shared names. LayNFeCCe comes
        // back as LayNFeEventoAN, and the check holds as long as both lead to the same schema.
        EXPECT_EQ(C::LayOutToSchema(C::ServicoToLayOut(ok, servico)), C::LayOutToSchema(layout))
            << servico;
        EXPECT_TRUE(ok);
    }

    EXPECT_EQ(SchemaNFeToStr(TSchemaNFe::schNfe), "Nfe");
    EXPECT_EQ(SchemaNFeToStr(TSchemaNFe::schconsReciNFe), "consReciNFe");
    EXPECT_EQ(SchemaNFeToStr(TSchemaNFe::schErro), "Erro");
    EXPECT_EQ(SchemaNFeToStr(TSchemaNFe::schAtualizacaoDataPrevisaoEntrega),
              "AtualizacaoDataPrevisaoEntrega");
    // A schema that does not belong to an event has no stem, and the loop in CodigosDeEvento uses
    // this empty text to skip it.
    EXPECT_EQ(SchemaEventoToStr(TSchemaNFe::schNfe), "");
    EXPECT_EQ(SchemaEventoToStr(TSchemaNFe::schEnvCCe), "e110110");
    EXPECT_EQ(SchemaEventoToStr(TSchemaNFe::schAtualizacaoDataPrevisaoEntrega), "e112150");
}

TEST(ConversaoNFe, CodigosDeEvento) {
    bool ok = false;
    EXPECT_EQ(StrToTpEventoNFe(ok, "110111"), TFdkTipoEvento::teCancelamento);
    EXPECT_TRUE(ok);
    EXPECT_EQ(StrToTpEventoNFe(ok, "110113"), TFdkTipoEvento::teNaoMapeado);
    EXPECT_FALSE(ok);
    // teNaoMapeado has its own code, "-99999", which reads with ok true. An unknown code such as
    // "110113" gives the same value with ok false, so the flag is the only way to tell them apart.
    EXPECT_EQ(StrToTpEventoNFe(ok, "-99999"), TFdkTipoEvento::teNaoMapeado);
    EXPECT_TRUE(ok);
    EXPECT_EQ(StrToTpEventoNFe(ok, "610131"), TFdkTipoEvento::teCancComprEntregaCTe);
    // Reached through the registry under the family's name, any letter case.
    ok = false;
    EXPECT_EQ(dfe::StrToTpEventoDFe(ok, "110110", "nfe"), TFdkTipoEvento::teCCe);
    EXPECT_TRUE(ok);
    // Every event schema's stem is "e" + a code the family knows, and that
    // code is the one the shared table writes for the event type.
    int eventos = 0;
    for (int i = 0; i <= static_cast<int>(TSchemaNFe::schAtualizacaoDataPrevisaoEntrega); ++i) {
        const std::string stem = SchemaEventoToStr(static_cast<TSchemaNFe>(i));
        if (stem.empty()) continue;
        ++eventos;
        // ASSERT ends the test here, because the index and substr calls that follow need a stem of
        // the expected length: "e" plus six characters.
        ASSERT_EQ(stem.size(), 7u);
        EXPECT_EQ(stem[0], 'e');
        ok = false;
        // For "e110110" the code is "110110", which reads as teCCe, and the shared table must
        // write that type as "110110" again.
        const auto tipo = StrToTpEventoNFe(ok, stem.substr(1));
        EXPECT_TRUE(ok) << stem;
        EXPECT_EQ(dfe::TpEventoToStr(tipo), stem.substr(1)) << stem;
    }
    // Schemas with an empty stem are skipped silently, so without this count the loop would still
    // pass if stems went missing. Adding or removing an event schema means changing the number.
    EXPECT_EQ(eventos, 34);
}

}  // namespace
}  // namespace nfe

/*
 * Checks the strict converters, which come in two forms: one returns false and leaves its target
 * alone, the other raises EFdkException with the type and the text. Templates walk whole
 * enumerations through both forms, using the shared code table as the source of texts. The later
 * tests look at that table itself, listing which codes belong to more than one value, because such
 * a code cannot be read back to a single value without further context.
 */
#include "dfe/conversao_dfe.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

namespace dfe {
namespace {

// Every value reads back from its own code, both forms.
template <typename T, typename Try, typename Raising>
void IdaEVolta(Try tryStr, Raising str) {
    // Assumes the enumerators run from 0 without gaps, and that no two share a code; a shared code
    // could return only one of its values.
    for (std::size_t i = 0; i < TamanhoEnum<T>(); ++i) {
        const T v = static_cast<T>(i);
        const std::string codigo = CodigoEnum(v);
        // Starts from the mirrored position so that a reader that reports success without storing
        // anything is noticed: with two values, reading value 0 starts from value 1. With an odd
        // count the middle value starts equal to itself, and there this check proves less.
        T lido = static_cast<T>(TamanhoEnum<T>() - 1 - i);
        EXPECT_TRUE(tryStr(codigo, lido)) << codigo;
        EXPECT_EQ(lido, v) << codigo;
        EXPECT_EQ(str(codigo), v) << codigo;
    }
}

// Compares the complete message, so the type name and the refused text must both appear exactly,
// including blanks or an empty text at the end.
template <typename T, typename Raising>
void Recusa(Raising str, const std::string& tipo, const std::string& texto) {
    try {
        str(texto);
        // Records the failure without throwing, so the handler below does not see it. An exception
        // of another type is not caught here and fails the test in the framework.
        ADD_FAILURE() << "no exception for [" << texto << "]";
    } catch (const EFdkException& e) {
        EXPECT_EQ(std::string(e.what()), "Valor string inválido para " + tipo + ": " + texto);
    }
}

TEST(ConversaoDFeTest, SeisTiposComConversaoEstrita) {
    IdaEVolta<TFdkTipoAmbiente>(TryStrToTipoAmbiente, StrToTipoAmbiente);
    IdaEVolta<TtpEnteGov>(TryStrTotpEnteGov, StrTotpEnteGov);
    IdaEVolta<TtpOperGov>(TryStrTotpOperGov, StrTotpOperGov);
    IdaEVolta<TCSTIBSCBS>(TryStrToCSTIBSCBS, StrToCSTIBSCBS);
    IdaEVolta<TcCredPres>(TryStrTocCredPres, StrTocCredPres);
    IdaEVolta<TIndAceitacao>(TryStrToIndAceitacao, StrToIndAceitacao);

    // Near misses of the valid "1": the strict form neither trims blanks nor parses numbers, so
    // "01" is refused. The empty text is refused because this table has no blank row.
    for (const char* texto : {"", " 1", "1 ", "01", "3", "x"})
        Recusa<TFdkTipoAmbiente>(StrToTipoAmbiente, "TFdkTipoAmbiente", texto);
    Recusa<TtpEnteGov>(StrTotpEnteGov, "TtpEnteGov", "5");
    Recusa<TtpOperGov>(StrTotpOperGov, "TtpOperGov", "0");
    // The codes are compared as texts of fixed width: "000" is valid, but "0" and "00" are not
    // padded to it.
    Recusa<TCSTIBSCBS>(StrToCSTIBSCBS, "TCSTIBSCBS", "0");
    Recusa<TCSTIBSCBS>(StrToCSTIBSCBS, "TCSTIBSCBS", "00");
    // "1" is refused although two-digit codes such as "13" exist; a missing leading zero is not
    // supplied.
    Recusa<TcCredPres>(StrTocCredPres, "TcCredPres", "1");
    Recusa<TcCredPres>(StrTocCredPres, "TcCredPres", "14");
    Recusa<TIndAceitacao>(StrToIndAceitacao, "TIndAceitacao", "2");
    Recusa<TIndAceitacao>(StrToIndAceitacao, "TIndAceitacao", "");
}

TEST(ConversaoDFeTest, CasosDeBorda) {
    EXPECT_EQ(StrToTipoAmbiente("1"), TFdkTipoAmbiente::taProducao);
    EXPECT_EQ(StrToTipoAmbiente("2"), TFdkTipoAmbiente::taHomologacao);
    // These four types have a "none" value whose code is the empty text, so an absent field reads
    // successfully instead of raising.
    EXPECT_EQ(StrTotpEnteGov(""), TtpEnteGov::tcgNenhum);
    EXPECT_EQ(StrTotpOperGov(""), TtpOperGov::togNenhum);
    EXPECT_EQ(StrToCSTIBSCBS(""), TCSTIBSCBS::cstNenhum);
    EXPECT_EQ(StrToCSTIBSCBS("000"), TCSTIBSCBS::cst000);
    EXPECT_EQ(StrTocCredPres(""), TcCredPres::cpNenhum);

    // A refused text must leave the target as it was, so a caller can preset a default and keep it
    // on failure.
    TIndAceitacao aceite = TIndAceitacao::iaAceite;
    EXPECT_FALSE(TryStrToIndAceitacao("2", aceite));
    EXPECT_EQ(aceite, TIndAceitacao::iaAceite);

    EXPECT_EQ(Conversao::CSTICMSToStr(TCSTIcms::cstICMSSN), "SN");
    // Two different situations are written with the same "90", so the written text does not tell
    // which one it was.
    EXPECT_EQ(Conversao::CSTICMSToStr(TCSTIcms::cstPart90), "90");
    EXPECT_EQ(Conversao::CSTICMSToStr(TCSTIcms::cstICMSOutraUF), "90");
    EXPECT_EQ(Conversao::CSTICMSToStr(TCSTIcms::cstVazio), "");
    // The older fisConversao writer gives the empty text for this value, so the two functions of
    // the same name are not interchangeable.
    EXPECT_EQ(Conversao::CSTICMSToStr(TCSTIcms::cst74), "74");
    // A "none" value is not always blank: here it is written "0", while the blank origin below
    // gives the empty text.
    EXPECT_EQ(Conversao::RegTribISSQNToStr(TRegTribISSQN::RTISSNenhum), "0");
    EXPECT_EQ(Conversao::OrigToStr(TOrigemMercadoria::oeVazio), "");
    EXPECT_EQ(Conversao::OrigToStr(TOrigemMercadoria::oeReservadoParaUsoFuturo), "9");
    EXPECT_EQ(Conversao::CSTPISToStr(TCSTPis::pis49), "49");
    EXPECT_EQ(Conversao::CSTCOFINSToStr(TCSTCofins::cof99), "99");
    EXPECT_EQ(Conversao::indIEDestToStr(TindIEDest::inNaoContribuinte), "9");
    EXPECT_EQ(Conversao::indIncentivoToStr(TindIncentivo::iiNao), "2");
    EXPECT_EQ(Conversao::TpImpToStr(TFdkTipoImpressao::tiMsgEletronica), "5");
    EXPECT_EQ(Conversao::procEmiToStr(TFdkProcessoEmissao::peContribuinteAplicativoFisco), "3");
    EXPECT_EQ(Conversao::tpNFToStr(TTipoNFe::tnSaida), "1");
    EXPECT_EQ(Conversao::TIndicadorExToStr(TIndicadorEx::tieNenhum), "");
    EXPECT_EQ(Conversao::tpIntegraToStr(TtpIntegra::tiPagNaoIntegrado), "2");
    EXPECT_EQ(Conversao::CSOSNIcmsToStr(TCSOSNIcms::csosn900), "900");
    EXPECT_EQ(TipoAmbienteToStr(TFdkTipoAmbiente::taHomologacao), "2");
    EXPECT_EQ(tpEnteGovToStr(TtpEnteGov::tcgMunicipios), "4");
    EXPECT_EQ(tpOperGovToStr(TtpOperGov::togRecebimentoPag), "2");
    EXPECT_EQ(CSTIBSCBSToStr(TCSTIBSCBS::cst830), "830");
    EXPECT_EQ(cCredPresToStr(TcCredPres::cp13), "13");
    EXPECT_EQ(indAceitacaoToStr(TIndAceitacao::iaNaoAceite), "0");
    // A value outside its table (a bad cast) gives the empty text.
    EXPECT_EQ(TipoAmbienteToStr(static_cast<TFdkTipoAmbiente>(7)), "");
}

TEST(ConversaoDFeTest, GrupoDoSimplesNacional) {
    // The suffix names a group and not the code itself: 103, 300 and 400 share the group of 102,
    // and 203 shares that of 202. Building the suffix straight from the code would be wrong for
    // those four.
    const std::map<TCSOSNIcms, std::string> esperado = {
        {TCSOSNIcms::csosnVazio, ""},  {TCSOSNIcms::csosn101, "101"}, {TCSOSNIcms::csosn102, "102"},
        {TCSOSNIcms::csosn103, "102"}, {TCSOSNIcms::csosn201, "201"}, {TCSOSNIcms::csosn202, "202"},
        {TCSOSNIcms::csosn203, "202"}, {TCSOSNIcms::csosn300, "102"}, {TCSOSNIcms::csosn400, "102"},
        {TCSOSNIcms::csosn500, "500"}, {TCSOSNIcms::csosn900, "900"},
    };
    // Makes a newly added value fail until it gets a row here; the loop below visits only the rows
    // listed and would miss it.
    ASSERT_EQ(esperado.size(), TamanhoEnum<TCSOSNIcms>());
    for (const auto& [v, sufixo] : esperado) EXPECT_EQ(CSOSNToStrTagPos(v), sufixo);
}

// Codes that repeat within one table.
template <typename T>
std::map<std::string, std::vector<T>> Repetidos() {
    // Values are appended in enumeration order, so the expected lists further down must follow
    // that order too: for "90" it is cst90, cstICMSOutraUF, cstPart90.
    std::map<std::string, std::vector<T>> porCodigo;
    for (std::size_t i = 0; i < TamanhoEnum<T>(); ++i)
        porCodigo[CodigoEnum(static_cast<T>(i))].push_back(static_cast<T>(i));
    std::map<std::string, std::vector<T>> repetidos;
    for (auto& [c, vs] : porCodigo)
        if (vs.size() > 1) repetidos[c] = vs;
    return repetidos;
}

// Without repeats, a code leads back to exactly one value, which the round trips depend on. The
// name is passed in so that a failure says which table broke.
template <typename T>
void SemRepeticao(const char* nome) {
    EXPECT_TRUE(Repetidos<T>().empty()) << nome;
}

// The list is kept by hand, so a new enumeration is checked only once it is added here. TCSTIcms
// and TFdkTipoEvento are absent because they do repeat codes; the next test covers them.
TEST(ConversaoDFeTest, TabelasSemCodigosRepetidos) {
    SemRepeticao<TFdkTipoAmbiente>("TFdkTipoAmbiente");
    SemRepeticao<TFdkTipoEmissao>("TFdkTipoEmissao");
    SemRepeticao<TFdkTipoImpressao>("TFdkTipoImpressao");
    SemRepeticao<TFdkProcessoEmissao>("TFdkProcessoEmissao");
    SemRepeticao<TTipoNFe>("TTipoNFe");
    SemRepeticao<TIndicador>("TIndicador");
    SemRepeticao<TIndicadorEx>("TIndicadorEx");
    SemRepeticao<TtpIntegra>("TtpIntegra");
    SemRepeticao<TindIEDest>("TindIEDest");
    SemRepeticao<TindIncentivo>("TindIncentivo");
    SemRepeticao<TRegTrib>("TRegTrib");
    SemRepeticao<TRegTribISSQN>("TRegTribISSQN");
    SemRepeticao<TindRatISSQN>("TindRatISSQN");
    SemRepeticao<TindRegra>("TindRegra");
    SemRepeticao<TOrigemMercadoria>("TOrigemMercadoria");
    SemRepeticao<TCSOSNIcms>("TCSOSNIcms");
    SemRepeticao<TCSTPis>("TCSTPis");
    SemRepeticao<TCSTCofins>("TCSTCofins");
    SemRepeticao<TCSTIBSCBS>("TCSTIBSCBS");
    SemRepeticao<TcCredPres>("TcCredPres");
    SemRepeticao<TtpEnteGov>("TtpEnteGov");
    SemRepeticao<TtpOperGov>("TtpOperGov");
    SemRepeticao<TIndAceitacao>("TIndAceitacao");
    SemRepeticao<TSituacaoDFe>("TSituacaoDFe");
    SemRepeticao<TModal>("TModal");
    SemRepeticao<TTipoRodado>("TTipoRodado");
    SemRepeticao<TTipoCarroceria>("TTipoCarroceria");
    SemRepeticao<TUnidTransp>("TUnidTransp");
    SemRepeticao<TUnidCarga>("TUnidCarga");
    SemRepeticao<TtpProp>("TtpProp");
    SemRepeticao<TUnidMed>("TUnidMed");
    SemRepeticao<TTipoNavegacao>("TTipoNavegacao");
    SemRepeticao<TCodigoMP>("TCodigoMP");
}

TEST(ConversaoDFeTest, CodigosCompartilhados) {
    // ICMS: the partition, repasse and other-state situations share codes.
    using C = TCSTIcms;
    const std::map<std::string, std::vector<C>> icms = {
        {"10", {C::cst10, C::cstPart10}},
        {"41", {C::cst41, C::cstRep41}},
        {"60", {C::cst60, C::cstRep60}},
        {"90", {C::cst90, C::cstICMSOutraUF, C::cstPart90}},
    };
    // Equality is exact in both directions: a new shared code fails, and so does the loss of one
    // listed here.
    EXPECT_EQ(Repetidos<C>(), icms);
    // The pinned sizes make adding or removing a value a deliberate change to this test.
    EXPECT_EQ(TamanhoEnum<C>(), 33u);
    EXPECT_EQ(TamanhoEnum<TCSTPis>(), 33u);

    // Events: seven codes name different events in different families.
    using E = TFdkTipoEvento;
    const std::map<std::string, std::vector<E>> eventos = {
        {"110112", {E::teEncerramento, E::teCancSubst}},
        {"110115", {E::teNaoEmbarque, E::teInclusaoDFe}},
        {"110116", {E::teAlteracaoPoltrona, E::tePagamentoOperacao}},
        {"110117", {E::teExcessoBagagem, E::teConfirmaServMDFe}},
        {"240140", {E::teCTeSubstituicao, E::teAutorizadoSubstituicao}},
        {"240150", {E::teCTeAnulacao, E::teAutorizadoAjuste}},
        {"240170", {E::teLiberacaoPrazoCanc, E::teLiberacaoPrazoCancelado}},
    };
    // For these codes the family has to be known before reading; "110112" alone could mean
    // teEncerramento or teCancSubst.
    EXPECT_EQ(Repetidos<E>(), eventos);
    EXPECT_EQ(TamanhoEnum<E>(), 94u);
    EXPECT_EQ(CodigoEnum(E::teNaoMapeado), "-99999");
    // Codes are texts, so the leading zeros count; through a number this one would become "0".
    EXPECT_EQ(CodigoEnum(E::teCTeAutorizado), "000000");
    EXPECT_EQ(CodigoEnum(E::teAtualizacaoDataPrevisaoEntrega), "112150");
    // Leaves out index 0 and requires six characters of the rest, which catches a code that lost a
    // leading zero or gained a digit.
    for (std::size_t i = 1; i < TamanhoEnum<E>(); ++i)
        EXPECT_EQ(CodigoEnum(static_cast<E>(i)).size(), 6u) << i;
}

}  // namespace
}  // namespace dfe

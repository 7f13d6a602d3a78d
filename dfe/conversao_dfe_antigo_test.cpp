/*
 * Checks the older text converters table by table: values are written to text, read back, and then
 * an unknown text is read to see the fallback value and the flag. Two templates do this for whole
 * enumerations, and the separate cases cover tables where writing and reading are not mirror
 * images, as with ICMS. The flag is usually preset to the opposite of the expected outcome, so a
 * reader that forgot to write it would fail. The last test adds stub readers to the process-wide
 * event registry, and they stay there after it ends.
 */
#include "dfe/conversao_dfe_antigo.h"

#include <gtest/gtest.h>

#include "platform/util/municipios.h"

namespace dfe {
namespace {

// Every value written by the to-text side reads back with ok; an unknown
// text gives the first row's value with ok false.
template <typename T>
void IdaEVolta(std::string (*paraTexto)(T), T (*deTexto)(bool&, const std::string&), T primeiro,
               const char* nome) {
    // Casting the index works because the enumerations run from 0 without gaps. The round trip
    // also needs a different text for each value: if two values shared one, reading would return
    // the same value for both and one comparison would fail. That is why the ICMS situations are
    // not passed here and have their own test.
    for (std::size_t i = 0; i < TamanhoEnum<T>(); ++i) {
        const T v = static_cast<T>(i);
        bool ok = false;
        EXPECT_EQ(deTexto(ok, paraTexto(v)), v) << nome << " " << i;
        EXPECT_TRUE(ok) << nome << " " << i;
    }
    // Starts true so that the false below must come from the reader. The expected fallback is a
    // parameter because it is the value in the table's first row, which need not be the enumerator
    // numbered 0.
    bool ok = true;
    EXPECT_EQ(deTexto(ok, "xyz"), primeiro) << nome;
    EXPECT_FALSE(ok) << nome;
}

// For types whose older side has a reader but no writer. The text comes from the shared code table
// instead, so this also ties the older reader to the codes used by the newer converters.
template <typename T>
void SoLeitura(T (*deTexto)(bool&, const std::string&), T primeiro, const char* nome) {
    for (std::size_t i = 0; i < TamanhoEnum<T>(); ++i) {
        bool ok = false;
        EXPECT_EQ(deTexto(ok, CodigoEnum(static_cast<T>(i))), static_cast<T>(i)) << nome;
        EXPECT_TRUE(ok);
    }
    bool ok = true;
    EXPECT_EQ(deTexto(ok, "xyz"), primeiro) << nome;
    EXPECT_FALSE(ok);
}

TEST(ConversaoDFeAntigoTest, TabelasIdaEVolta) {
    IdaEVolta(fisConversao::TpImpToStr, StrToTpImp, TFdkTipoImpressao::tiSemGeracao, "TpImp");
    IdaEVolta(TpEmisToStr, StrToTpEmis, TFdkTipoEmissao::teNormal, "TpEmis");
    IdaEVolta(TpAmbToStr, StrToTpAmb, TFdkTipoAmbiente::taProducao, "TpAmb");
    IdaEVolta(fisConversao::procEmiToStr, StrToprocEmi,
              TFdkProcessoEmissao::peAplicativoContribuinte, "procEmi");
    IdaEVolta(fisConversao::tpNFToStr, StrToTpNF, TTipoNFe::tnEntrada, "tpNF");
    IdaEVolta(TIndicadorToStr, StrToTIndicador, TIndicador::tiSim, "TIndicador");
    IdaEVolta(fisConversao::TIndicadorExToStr, StrToTIndicadorEx, TIndicadorEx::tieNenhum,
              "TIndicadorEx");
    IdaEVolta(fisConversao::tpIntegraToStr, StrTotpIntegra, TtpIntegra::tiNaoInformado,
              "tpIntegra");
    IdaEVolta(fisConversao::indIEDestToStr, StrToindIEDest, TindIEDest::inContribuinte,
              "indIEDest");
    IdaEVolta(fisConversao::indIncentivoToStr, StrToindIncentivo, TindIncentivo::iiSim,
              "indIncentivo");
    // The round trip holds because the writer gives "3", which reads back as the same value. The
    // fallback is RTRegimeNormal too, so only the flag separates a known "3" from an unknown text.
    IdaEVolta(RegTribToStr, StrToRegTrib, TRegTrib::RTRegimeNormal, "RegTrib");
    IdaEVolta(fisConversao::RegTribISSQNToStr, StrToRegTribISSQN, TRegTribISSQN::RTISSNenhum,
              "RegTribISSQN");
    IdaEVolta(indRatISSQNToStr, StrToindRatISSQN, TindRatISSQN::irSim, "indRatISSQN");
    IdaEVolta(indRegraToStr, StrToindRegra, TindRegra::irArredondamento, "indRegra");
    // This table has a blank value, oeVazio, yet an unknown text falls back to oeNacional, because
    // the fallback follows row order and not meaning.
    IdaEVolta(fisConversao::OrigToStr, StrToOrig, TOrigemMercadoria::oeNacional, "Orig");
    IdaEVolta(fisConversao::CSOSNIcmsToStr, StrToCSOSNIcms, TCSOSNIcms::csosnVazio, "CSOSN");
    IdaEVolta(fisConversao::CSTPISToStr, StrToCSTPIS, TCSTPis::pis01, "CSTPIS");
    IdaEVolta(fisConversao::CSTCOFINSToStr, StrToCSTCOFINS, TCSTCofins::cof01, "CSTCOFINS");
    IdaEVolta(CodigoMPToStr, StrToCodigoMP, TCodigoMP::mpDinheiro, "CodigoMP");
    IdaEVolta(TpRodadoToStr, StrToTpRodado, TTipoRodado::trNaoAplicavel, "TpRodado");
    IdaEVolta(TpCarroceriaToStr, StrToTpCarroceria, TTipoCarroceria::tcNaoAplicavel,
              "TpCarroceria");
    IdaEVolta(TpPropToStr, StrToTpProp, TtpProp::tpTACAgregado, "TpProp");
    IdaEVolta(UnidTranspToStr, StrToUnidTransp, TUnidTransp::utRodoTracao, "UnidTransp");
    IdaEVolta(UnidCargaToStr, StrToUnidCarga, TUnidCarga::ucContainer, "UnidCarga");
    IdaEVolta(UnidMedToStr, StrToUnidMed, TUnidMed::uM3, "UnidMed");
    IdaEVolta(TpNavegacaoToStr, StrToTpNavegacao, TTipoNavegacao::tnInterior, "TpNavegacao");
    SoLeitura(StrToSituacaoDFe, TSituacaoDFe::snAutorizado, "SituacaoDFe");
    SoLeitura(StrToTpModal, TModal::mdRodoviario, "TpModal");
}

TEST(ConversaoDFeAntigoTest, CasosDeBorda) {
    bool ok = true;
    // The fallback for an unknown environment is production, a perfectly usable value, so a caller
    // that ignores the flag would take "3" for production.
    EXPECT_EQ(StrToTpAmb(ok, "3"), TFdkTipoAmbiente::taProducao);
    EXPECT_FALSE(ok);
    EXPECT_EQ(StrToTpAmb(ok, "2"), TFdkTipoAmbiente::taHomologacao);
    EXPECT_TRUE(ok);
    EXPECT_EQ(StrToindRatISSQN(ok, "s"), TindRatISSQN::irSim);
    EXPECT_TRUE(ok);
    // "7" and "0" give the same value; the flag alone tells the unknown text from the real code.
    EXPECT_EQ(StrToRegTribISSQN(ok, "7"), TRegTribISSQN::RTISSNenhum);
    EXPECT_FALSE(ok);
    EXPECT_EQ(StrToRegTribISSQN(ok, "0"), TRegTribISSQN::RTISSNenhum);
    EXPECT_TRUE(ok);
    // An empty text is a code only where the table has a row for it: here it reads as oeVazio,
    // while for the emission type below it is unknown and falls back to teNormal.
    EXPECT_EQ(StrToOrig(ok, ""), TOrigemMercadoria::oeVazio);
    EXPECT_TRUE(ok);
    EXPECT_EQ(StrToTpEmis(ok, ""), TFdkTipoEmissao::teNormal);
    EXPECT_FALSE(ok);

    // Two rows read as RTRegimeNormal; the last one is what gets written.
    EXPECT_EQ(StrToRegTrib(ok, "0"), TRegTrib::RTRegimeNormal);
    EXPECT_TRUE(ok);
    EXPECT_EQ(RegTribToStr(TRegTrib::RTRegimeNormal), "3");
    EXPECT_EQ(RegTribToStr(TRegTrib::RTSimplesNacional), "1");

    // The comparison is byte for byte, so the accented letters need the same encoding here and in
    // the converter's table.
    EXPECT_EQ(CodigoMPToDescricao(TCodigoMP::mpPagamentoInstantaneo),
              "Pagamento Instantâneo (PIX)");
    EXPECT_EQ(CodigoMPToDescricao(TCodigoMP::mpCartaodeDebito), "Cartão de Débito");
    EXPECT_EQ(CodigoMPToStr(TCodigoMP::mpOutros), "99");
}

TEST(ConversaoDFeAntigoTest, SituacaoDoICMS) {
    using C = TCSTIcms;
    // Each row holds the text read, the value expected and the flag expected. "01", "12" and "74"
    // are refused although the enumeration has cst01, cst12 and cst74: this reader does not know
    // them and returns cstVazio, the same value that the empty text gives with the flag true.
    struct {
        const char* texto;
        C valor;
        bool ok;
    } leitura[] = {
        {"", C::cstVazio, true},         {"00", C::cst00, true},
        {"10", C::cst10, true},          {"41", C::cst41, true},
        {"60", C::cst60, true},          {"90", C::cst90, true},
        {"91", C::cstICMSOutraUF, true}, {"SN", C::cstICMSSN, true},
        {"sn", C::cstICMSSN, true},      {"10part", C::cstPart10, true},
        {"10PART", C::cstPart10, true},  {"90part", C::cstPart90, true},
        {"41rep", C::cstRep41, true},    {"60Rep", C::cstRep60, true},
        {"02", C::cst02, true},          {"15", C::cst15, true},
        {"53", C::cst53, true},          {"61", C::cst61, true},
        {"01", C::cstVazio, false},      {"12", C::cstVazio, false},
        {"74", C::cstVazio, false},      {"x", C::cstVazio, false},
    };
    for (const auto& c : leitura) {
        // The opposite of the expected flag: the row for "01" starts at true and must end at
        // false.
        bool ok = !c.ok;
        EXPECT_EQ(StrToCSTICMS(ok, c.texto), c.valor) << c.texto;
        EXPECT_EQ(ok, c.ok) << c.texto;
    }
    EXPECT_EQ(fisConversao::CSTICMSToStr(C::cst61), "61");
    // Writing loses the distinction that reading makes: "10part" reads as cstPart10, which is
    // written "10", and "10" reads as cst10. The other-state value likewise goes out as "90" and
    // would come back as cst90.
    EXPECT_EQ(fisConversao::CSTICMSToStr(C::cstPart10), "10");
    EXPECT_EQ(fisConversao::CSTICMSToStr(C::cstICMSOutraUF), "90");
    // These values are written as the empty text, which reads back as cstVazio with the flag true,
    // so a round trip through this pair changes them without any sign of failure.
    for (C v : {C::cst01, C::cst12, C::cst13, C::cst14, C::cst21, C::cst72, C::cst73, C::cst74})
        EXPECT_EQ(fisConversao::CSTICMSToStr(v), "");
}

TEST(ConversaoDFeAntigoTest, BuscaGenerica) {
    enum class X { a, b, c };
    // In the first search "k" matches row 0 and, ignoring case, row 2. Stopping at the first match
    // would give X::a instead of X::c.
    bool ok = false;
    // The last matching row wins; an unknown text gives the first row's value.
    EXPECT_EQ(StrToEnumerado(ok, "k", {"k", "z", "K"}, {X::a, X::b, X::c}), X::c);
    EXPECT_TRUE(ok);
    // The first row deliberately holds X::b, so the result shows that the fallback is the first
    // row and not a value-initialised X::a.
    EXPECT_EQ(StrToEnumerado(ok, "q", {"k", "z"}, {X::b, X::a}), X::b);
    EXPECT_FALSE(ok);
    // Only the first letter differs in case, so this passes only if case folding covers accented
    // letters and not just ASCII.
    EXPECT_EQ(StrToEnumerado(ok, "Ção", {"ção"}, {X::c}), X::c);
    EXPECT_TRUE(ok);
    // X::a sits in rows 0 and 2, so the later code "3" replaces "0"; the tax regime table relies
    // on the same rule.
    EXPECT_EQ(EnumeradoToStr(X::a, {"0", "1", "3"}, {X::a, X::b, X::a}), "3");
    EXPECT_EQ(EnumeradoToStr(X::c, {"0", "1"}, {X::a, X::b}), "");
}

TEST(ConversaoDFeAntigoTest, Eventos) {
    using E = TFdkTipoEvento;
    // This code also belongs to teEncerramento, so writing it is unambiguous but reading it back
    // depends on the document family.
    EXPECT_EQ(TpEventoToStr(E::teCancSubst), "110112");
    EXPECT_EQ(TpEventoToStr(E::teCCe), "110110");
    EXPECT_EQ(TpEventoToDescStr(E::teInclusaoDFe), "");
    EXPECT_EQ(TpEventoToDescStr(E::teCancSubst), "CancelamentoPorSubstituicao");
    EXPECT_EQ(TpEventoToDescStr(E::teautorizadoRedespIntermed), "AutorizadoRedespIntermed");
    EXPECT_EQ(TpEventoToDescStr(E::teNaoMapeado), "NaoMapeado");
    // Counted over the whole enumeration, so a new event added without a description changes the
    // total. teNaoMapeado has a description and is not among the eleven.
    int semDescricao = 0;
    for (std::size_t i = 0; i < TamanhoEnum<E>(); ++i)
        if (TpEventoToDescStr(static_cast<E>(i)).empty()) ++semDescricao;
    EXPECT_EQ(semDescricao, 11);
}

TEST(ConversaoDFeAntigoTest, TabelaDeEstados) {
    EXPECT_EQ(CUFtoUF(35), "SP");
    EXPECT_EQ(CUFtoUF(53), "DF");
    // The table's codes run from 11 to 53, so 0 and 99 fall outside on either side.
    EXPECT_EQ(CUFtoUF(0), "");
    EXPECT_EQ(CUFtoUF(99), "");
    // The same pairs as the municipality table's states.
    for (std::size_t i = 0; i < TabelaUF.size(); ++i)
        EXPECT_EQ(platform::TFdkIBGE::SiglaUF(TabelaCodigoUF[i]), TabelaUF[i]);
}

TEST(ConversaoDFeAntigoTest, SchemaDFe) {
    // The inputs vary what may surround the name: a version suffix, a "sch" prefix already in
    // place, and another letter case.
    EXPECT_EQ(StrToSchemaDFe("procEventoNFe_v1.00.xsd"), TSchemaDFe::schprocEventoNFe);
    EXPECT_EQ(StrToSchemaDFe("resNFe_v1.01.xsd"), TSchemaDFe::schresNFe);
    EXPECT_EQ(StrToSchemaDFe("schprocMDFe"), TSchemaDFe::schprocMDFe);
    EXPECT_EQ(StrToSchemaDFe("PROCCTESIMP_v4.00.xsd"), TSchemaDFe::schprocCTeSimp);
    try {
        StrToSchemaDFe("xyz");
        // Reached only if nothing was thrown; without it a missing exception would pass unnoticed.
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        // The message shows the name after the prefix was added: "xyz" is reported as "schxyz".
        EXPECT_EQ(std::string(e.what()), "\"schxyz\" não é um valor TSchemaDFe válido.");
        // Code that catches only EFdkException will not catch this error. Catching by reference
        // keeps the dynamic type that the cast inspects.
        EXPECT_EQ(dynamic_cast<const EFdkException*>(&e), nullptr);
    }
}

TEST(ConversaoDFeAntigoTest, LeitorDoCTe) {
    using E = TFdkTipoEvento;
    struct {
        const char* codigo;
        E valor;
    } linhas[] = {
        {"-99999", E::teNaoMapeado},           {"110110", E::teCCe},
        {"110111", E::teCancelamento},         {"110113", E::teEPEC},
        {"110160", E::teMultiModal},           {"110170", E::teGTV},
        {"110180", E::teComprEntrega},         {"110181", E::teCancComprEntrega},
        {"610110", E::tePrestDesacordo},       {"310610", E::teMDFeAutorizado2},
        {"310611", E::teMDFeCancelado2},       {"610111", E::teCancPrestDesacordo},
        {"110190", E::teInsucessoEntregaCTe},  {"110191", E::teCancInsucessoEntregaCTe},
        {"510630", E::teRegistroPassagemMDFe},
    };
    for (const auto& l : linhas) {
        // The flag matters most for "-99999": it is a known code for teNaoMapeado, the same value
        // an unknown code gives.
        bool ok = false;
        EXPECT_EQ(StrToTpEventoCTe(ok, l.codigo), l.valor) << l.codigo;
        EXPECT_TRUE(ok) << l.codigo;
    }
    bool ok = true;
    EXPECT_EQ(StrToTpEventoCTe(ok, "110112"), E::teNaoMapeado);  // a code of other families
    EXPECT_FALSE(ok);
}

// Stub with the registry's reader signature; it knows a single code, enough to show which reader
// was called.
TFdkTipoEvento LeitorNFeDeTeste(bool& ok, const std::string& texto) {
    ok = texto == "110111";
    return ok ? TFdkTipoEvento::teCancelamento : TFdkTipoEvento::teNaoMapeado;
}

// Returns a value and a flag that the other stub never gives for "110111", so the lookup below
// would fail if this one had taken its place.
TFdkTipoEvento LeitorQueNuncaLe(bool& ok, const std::string&) {
    ok = false;
    return TFdkTipoEvento::teEPEC;
}

TEST(ConversaoDFeAntigoTest, RegistroDosLeitoresDeEvento) {
    // The CT-e reader is there before anyone registers anything.
    const auto& lista = ListaStrToTpEventoDFe();
    ASSERT_FALSE(lista.empty());
    bool ok = false;
    EXPECT_EQ(StrToTpEventoDFe(ok, "610110", "cte"), TFdkTipoEvento::tePrestDesacordo);
    EXPECT_TRUE(ok);

    // The registry offers no removal, so this stub serves "NFe" for the rest of the process. The
    // checks below need it to be the first reader registered for that family in the test program.
    RegisterStrToTpEventoDFe(LeitorNFeDeTeste, "NFe");
    RegisterStrToTpEventoDFe(LeitorQueNuncaLe, "nfe");  // the first registration stays
    std::size_t nfe = 0;
    for (const auto& item : ListaStrToTpEventoDFe())
        if (item.NomeDFe == "NFE") {
            // Counting catches a duplicate entry that a lookup stopping at the first match would
            // hide.
            ++nfe;
            EXPECT_EQ(item.StrToTpEventoMethod, &LeitorNFeDeTeste);
        }
    EXPECT_EQ(nfe, 1u);
    EXPECT_EQ(StrToTpEventoDFe(ok, "110111", "NFe"), TFdkTipoEvento::teCancelamento);
    EXPECT_TRUE(ok);

    // A family nobody registered: teNaoMapeado, the flag untouched.
    ok = true;
    EXPECT_EQ(StrToTpEventoDFe(ok, "110111", "BPe"), TFdkTipoEvento::teNaoMapeado);
    EXPECT_TRUE(ok);
    // Repeated with the opposite start, since one run could not tell an untouched flag from one
    // set to that value. Callers must preset the flag to false, or an unregistered family looks
    // like a successful read.
    ok = false;
    EXPECT_EQ(StrToTpEventoDFe(ok, "110111", "BPe"), TFdkTipoEvento::teNaoMapeado);
    EXPECT_FALSE(ok);
}

}  // namespace
}  // namespace dfe

/*
 * Checks the MDF-e code tables through their public functions: one table of texts read back with
 * value and flag, a full write-and-read trip over one enumeration, the version, schema and
 * service-key lookups, and the event reader reached through the shared registry. The reading
 * functions differ in return type, so each call is wrapped in a closure that yields an ordinal and
 * a single loop can run them all. The registry test calls the shared reader before registering
 * anything itself, so it depends on the registration made at program start.
 */
#include "mdfe/model/conversao_mdfe.h"

#include <gtest/gtest.h>

#include <functional>

namespace mdfe {
namespace {

// A text read back: the ordinal of the value and the ok flag.
struct CasoLeitura {
    // Printed with a failed check, since the loop would otherwise not tell which row failed.
    const char* nome;
    std::function<int(bool&)> ler;
    int esperado;
    // Needed beside the value because a failed read also gives a real value: "05" and a true toll
    // code both yield tcValePedagio, and the flag alone separates them.
    bool ok;
};

// Binds a reader to its text and erases the enumeration type. The text is taken by value and
// copied into the closure, because the closure runs after the temporary string built from the
// literal is gone. For example, StrToModal with "4" becomes a call that returns 3, the ordinal of
// moFerroviario.
template <typename T>
std::function<int(bool&)> Le(T (*f)(bool&, const std::string&), std::string texto) {
    return [f, texto](bool& ok) { return static_cast<int>(f(ok, texto)); };
}

TEST(ConversaoMDFe, TextosLidosComOkFalsoDevolvemAPrimeiraLinha) {
    using L = TLayOutMDFe;
    // The rows pair hits with misses that give the same value: "-99999" is itself the code of
    // teNaoMapeado and reads with ok true, while "110110" falls back to that value with ok false.
    const CasoLeitura casos[] = {
        {"comp 99", Le(StrToTComp, "99"), int(TComp::tcOutros), true},
        {"comp 05", Le(StrToTComp, "05"), int(TComp::tcValePedagio), false},
        {"alto desemp 0", Le(StrToindAltoDesemp, "0"), int(TIndicador::tiSim), false},
        {"alto desemp vazio", Le(StrToindAltoDesemp, ""), int(TIndicador::tiNao), true},
        {"categ 03", Le(StrTocategCombVeic, "03"), int(TcategCombVeic::tcNenhum), false},
        {"categ 04", Le(StrTocategCombVeic, "04"), int(TcategCombVeic::tcVeicCom3Eixos), true},
        {"categ 14", Le(StrTocategCombVeic, "14"), int(TcategCombVeic::tcVeicComAcima10Eixos),
         true},
        {"modal 5", Le(StrToModal, "5"), int(TModalMDFe::moRodoviario), false},
        {"modal 4", Le(StrToModal, "4"), int(TModalMDFe::moFerroviario), true},
        {"vale vazio", Le(StrTotpValePed, ""), int(TtpValePed::tvpNenhum), true},
        {"antecip 2", Le(StrTotpAntecip, "2"), int(TtpAntecip::taPermiteAnteciparComConfirmacao),
         true},
        {"carga 12", Le(StrToTCarga, "12"), int(TCarga::tcGranelPressurizada), true},
        {"transp 3", Le(StrToTTransportador, "3"), int(TTransportadorMDFe::ttCTC), true},
        {"servico caixa", Le(pmdfeConversaoMDFe::ServicoToLayOut, "mdferecepcaosinc"),
         int(L::LayMDFeRecepcaoSinc), true},
        {"servico qrcode", Le(pmdfeConversaoMDFe::ServicoToLayOut, "URL-QRCode"),
         int(L::LayMDFeRecepcao), false},
        {"evento cce nfe", Le(StrToTpEventoMDFe, "110110"), int(TFdkTipoEvento::teNaoMapeado),
         false},
        {"evento nao mapeado", Le(StrToTpEventoMDFe, "-99999"), int(TFdkTipoEvento::teNaoMapeado),
         true},
        {"evento encerramento fisco", Le(StrToTpEventoMDFe, "310112"),
         int(TFdkTipoEvento::teEncerramentoFisco), true},
    };
    for (const auto& c : casos) {
        // Starts as the opposite of the expected flag, so a reader that forgets to set it fails
        // the check.
        bool ok = !c.ok;
        EXPECT_EQ(c.ler(ok), c.esperado) << c.nome;
        EXPECT_EQ(ok, c.ok) << c.nome;
    }
}

TEST(ConversaoMDFe, CadaValorTemSeuCodigoEVoltaAoMesmoValor) {
    for (int i = 0; i <= int(TcategCombVeic::tcVeicComAcima10Eixos); ++i) {
        // Reset on each pass so that a true left by the previous value cannot hide a failed read.
        bool ok = false;
        auto v = static_cast<TcategCombVeic>(i);
        EXPECT_EQ(StrTocategCombVeic(ok, categCombVeicToStr(v)), v);
        EXPECT_TRUE(ok);
    }
    // The round trip would also pass with two codes swapped, so fixed codes are checked too. Six
    // axles is "08" because 03 and 05 are skipped.
    EXPECT_EQ(categCombVeicToStr(TcategCombVeic::tcVeicCom6Eixos), "08");
    EXPECT_EQ(TCompToStr(TComp::tcOutros), "99");
    EXPECT_EQ(indAltoDesempToStr(TIndicador::tiNao), "");
    EXPECT_EQ(RspSeguroMDFeToStrText(TRspSegMDFe::rsTomadorServico), "TOMADOR SERVICO");
    EXPECT_EQ(TpEmitenteToStr(TTpEmitenteMDFe::teTranspCTeGlobalizado), "3");
    EXPECT_EQ(TCompToStr(static_cast<TComp>(40)), "");
}

TEST(ConversaoMDFe, VersoesLayoutsESchemas) {
    bool ok = false;
    EXPECT_EQ(DblToVersaoMDFe(ok, 3.0), TVersaoMDFe::ve300);
    EXPECT_TRUE(ok);
    // The match is exact, not nearest: 3.1 is refused instead of being taken as 3.00.
    EXPECT_EQ(DblToVersaoMDFe(ok, 3.1), TVersaoMDFe::ve100);
    EXPECT_FALSE(ok);
    EXPECT_EQ(VersaoMDFeToDbl(TVersaoMDFe::ve300), 3.0);
    EXPECT_EQ(VersaoMDFeToStr(TVersaoMDFe::ve100), "1.00");
    EXPECT_EQ(GetVersaoModalMDFe(TVersaoMDFe::ve300, TModalMDFe::moAquaviario), "3.00");
    // A modal outside the enumeration gives the empty text even though the version is valid.
    EXPECT_EQ(GetVersaoModalMDFe(TVersaoMDFe::ve300, static_cast<TModalMDFe>(9)), "");
    EXPECT_EQ(SchemaMDFeToStr(TSchemaMDFe::schevAlteracaoPagtoServMDFe),
              "evAlteracaoPagtoServMDFe");
    EXPECT_EQ(SchemaMDFeToStr(TSchemaMDFe::schErro), "Erro");
    using namespace pmdfeConversaoMDFe;
    EXPECT_EQ(LayOutToServico(TLayOutMDFe::LayMDFeConsulta), "MDFeConsultaProtocolo");
    EXPECT_EQ(LayOutToServico(TLayOutMDFe::LayMDFeURLQRCode), "");
    EXPECT_EQ(LayOutToSchema(TLayOutMDFe::LayMDFeRecepcaoSinc), TSchemaMDFe::schMDFe);
    EXPECT_EQ(LayOutToSchema(TLayOutMDFe::LayMDFeEvento), TSchemaMDFe::schEventoMDFe);
    EXPECT_EQ(LayOutToSchema(TLayOutMDFe::LayURLConsultaMDFe), TSchemaMDFe::schErro);
}

TEST(ConversaoMDFe, OLeitorDeEventosFicaRegistradoSobMDFe) {
    bool ok = false;
    EXPECT_EQ(dfe::StrToTpEventoDFe(ok, "110114", "mdfe"), TFdkTipoEvento::teInclusaoCondutor);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(detalhe::RegistraStrToTpEventoMDFe());  // a second registration is harmless
    EXPECT_EQ(dfe::StrToTpEventoDFe(ok, "110118", "MDFE"),
              TFdkTipoEvento::teAlteracaoPagtoServMDFe);
}

}  // namespace
}  // namespace mdfe

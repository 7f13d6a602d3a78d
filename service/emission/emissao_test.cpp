/*
 * Covers the validators' error results, the flattening of tag text, the failure of an operation a
 * family lacks, the emitter registry and the Base64 helper. Outcomes are told apart with
 * dynamic_cast, because the class of a result is its meaning. The emitter registry outlives a
 * single test, so the test that fills it also empties it.
 */
#include "service/emission/emissao.h"

#include <gtest/gtest.h>

#include <type_traits>

#include "service/core/lista_terminais.h"
#include "service/core/pasta_teste.h"
#include "service/emission/fabrica_emissor.h"
#include "service/emission/transmissor_vazio_teste.h"
#include "service/text/srv_dfe_base64.h"

namespace service {
namespace {

// Adds no check of its own, so validar shows exactly what respostaPorErros makes of the errors
// added by hand.
class ValidadorDeTeste : public TValidador {
  public:
    std::unique_ptr<TRespostaTransmissao> validar(TDocumentoFiscalXML&, ComponenteFDK*) override {
        return respostaPorErros();
    }
};

TEST(Validador, RespostaPorErrosCopiaOsErrosNaOrdem) {
    auto validador = std::make_unique<ValidadorDeTeste>();
    TDocumentoFiscalXML doc;
    // With no error added yet, the outcome is the success class and not an empty error list.
    EXPECT_NE(dynamic_cast<TRVSucessoValidacao*>(validador->validar(doc, nullptr).get()), nullptr);

    validador->adicionarErro(TErroValidacao(1.5, "225", "Falha no Schema", "xNome", "emit/xNome"));
    validador->adicionarErro(TErroValidacao(2.5, "539", "Duplicidade", "chNFe", ""));
    std::unique_ptr<TRespostaTransmissao> r = validador->validar(doc, nullptr);
    validador.reset();  // the result does not depend on the validator
    auto* erros = dynamic_cast<TRVErrosValidacao*>(r.get());
    ASSERT_NE(erros, nullptr);
    ASSERT_EQ(erros->erros.size(), 2u);
    EXPECT_EQ(erros->erros[0].codErro, "225");
    EXPECT_EQ(erros->erros[0].campo, "xNome");
    EXPECT_EQ(erros->erros[0].caminho, "emit/xNome");
    EXPECT_EQ(erros->erros[0].dhRejeicao, 1.5);
    EXPECT_EQ(erros->erros[1].descrErro, "Duplicidade");
}

TEST(Validador, RetornaValorTagXMLMarcaOsNiveis) {
    ValidadorDeTeste v;
    // The inner text "<a>1</a><b>2</b>" becomes "<a>1</a->b>2</b>", then "a1/a-b2/b" once the
    // brackets are gone, and "a1/a->b2/b" at the end. The tag is found as "motivo" because case is
    // ignored.
    EXPECT_EQ(
        v.RetornaValorTagXML("<r><Motivo>Rejeicao: <a>1</a><b>2</b></Motivo></r>", "motivo", true),
        "Rejeicao: a1/a->b2/b");
    // A hyphen of the content itself is written as an arrow too.
    EXPECT_EQ(v.RetornaValorTagXML("<r><x>A-B</x></r>", "x", false), "A->B");
    // With case respected, "x" does not match "X", and a tag that is not found gives an empty
    // text.
    EXPECT_EQ(v.RetornaValorTagXML("<r><X>1</X></r>", "x", false), "");
}

// A family's transmitter must supply every common operation (the compiler
// checks it); one without an interface the core asks for is told so by name.
TEST(Transmissor, OperacaoDeOutraFamiliaFalhaPeloNome) {
    // Fails the build if TTransmissor loses its last pure virtual method, which is what forces a
    // family to supply the operations.
    static_assert(std::is_abstract_v<TTransmissor>);
    teste::TransmissorVazio t;
    try {
        OperacaoDaFamilia<IEncerramentoMDFe>(t, "Encerramento");
        // Reached only if the cast wrongly succeeds; without it a missing exception would pass
        // unnoticed.
        FAIL();
    } catch (const AbstractError& e) {
        EXPECT_STREQ(e.what(), "Operação abstrata não implementada: TTransmissor.Encerramento");
    }
    EXPECT_THROW(OperacaoDaFamilia<IConfiguracaoSAT>(t, "ConfiguraSAT"), AbstractError);
}

class ValidadorGeral : public teste::PastaAplicacao {};

TEST_F(ValidadorGeral, TerminalNomeadoPrecisaEstarConectado) {
    TDadosTerminal conectado;
    conectado.id_terminal = "T1";
    conectado.cnpj = "11222333000181";
    conectado.handle = 3;
    AdicionaTerminalListaConexao(conectado);

    struct Caso {
        const char* id;
        // A blank id names no terminal and passes unchecked, and " T1 " passes because the id is
        // trimmed before the lookup. Only T2 names a terminal that is not in the list.
        bool passa;
    } casos[] = {{"", true}, {"   ", true}, {"T1", true}, {" T1 ", true}, {"T2", false}};
    for (const auto& c : casos) {
        // A new validator for each case keeps the errors of one from counting in the next, which
        // the size check below relies on.
        TValidadorGeral v;
        TDocumentoFiscalXML doc;
        doc.vDadosTerminal.id_terminal = c.id;
        auto r = v.validar(doc, nullptr);
        if (c.passa) {
            EXPECT_NE(dynamic_cast<TRVSucessoValidacao*>(r.get()), nullptr) << c.id;
            continue;
        }
        auto* erros = dynamic_cast<TRVErrosValidacao*>(r.get());
        ASSERT_NE(erros, nullptr) << c.id;
        ASSERT_EQ(erros->erros.size(), 1u);
        EXPECT_EQ(erros->erros[0].codErro, "99");
        EXPECT_EQ(erros->erros[0].descrErro, "Terminal T2 não localizado");
        EXPECT_EQ(erros->erros[0].campo, "terminal");
        EXPECT_GT(erros->erros[0].dhRejeicao, 0);
    }
}

// Runs without the PastaAplicacao fixture, so the terminal lookup throws and validar must answer
// with code 5 rather than let the exception out. The text is the exception's own, so it is only
// checked for not being empty.
TEST(ValidadorGeralSemModuloDeDados, FalhaDaConsultaViraErroCinco) {
    TValidadorGeral v;
    TDocumentoFiscalXML doc;
    doc.vDadosTerminal.id_terminal = "T1";
    auto r = v.validar(doc, nullptr);
    auto* erros = dynamic_cast<TRVErrosValidacao*>(r.get());
    ASSERT_NE(erros, nullptr);
    ASSERT_EQ(erros->erros.size(), 1u);
    EXPECT_EQ(erros->erros[0].codErro, "5");
    EXPECT_FALSE(erros->erros[0].descrErro.empty());
}

// The factory test only looks at the emitter's class, so the objects it hands out are the simplest
// that satisfy the interface.
class EmissorNFeDeTeste : public TEmissor {
  public:
    std::unique_ptr<TTransmissor> transmissor(TDocumentoFiscalXML&) override {
        return std::make_unique<teste::TransmissorVazio>();
    }
    std::unique_ptr<TValidador> validador(TDocumentoFiscalXML&) override {
        return std::make_unique<TValidadorGeral>();
    }
    std::unique_ptr<TObjetoFDK> objetoFdk(TDocumentoFiscalXML&) override { return nullptr; }
};

TEST(FabricaEmissor, FamiliasRegistradasEOsTiposSemEmissor) {
    auto criar = [] { return std::make_unique<EmissorNFeDeTeste>(); };
    RegistrarEmissor(TTipoDocumentoFiscal::tdfNfe, criar);
    RegistrarEmissor(TTipoDocumentoFiscal::tdfNfce, criar);

    auto nfce = classeDocFiscalPorTipo(TTipoDocumentoFiscal::tdfNfce)();
    // The factory chooses by this field, not by the document's class.
    nfce->tipo = TTipoDocumentoFiscal::tdfNfce;
    auto emissor = EmissorDocFiscalporTipo(*nfce);
    EXPECT_NE(dynamic_cast<EmissorNFeDeTeste*>(emissor.get()), nullptr);

    using T = TTipoDocumentoFiscal;
    // The first four types can never have an emitter, while tdfSat and tdfMDFe could but are not
    // registered here; both cases must give the same error.
    for (T tipo : {T::tdfNfse, T::tdfCTe, T::tdfGeral, T::tdfDesconhecido, T::tdfSat, T::tdfMDFe}) {
        TDocumentoFiscalXML doc;
        doc.tipo = tipo;
        try {
            EmissorDocFiscalporTipo(doc);
            ADD_FAILURE() << static_cast<int>(tipo);
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Não implementado");
        }
    }
    // A type without a family is refused at registration, even with a valid creator.
    EXPECT_THROW(RegistrarEmissor(T::tdfCTe, criar), std::invalid_argument);
    EXPECT_THROW(RegistrarEmissor(T::tdfNfse, criar), std::invalid_argument);

    // A null creator removes the entry, so the NF-e is refused again just below.
    RegistrarEmissor(T::tdfNfe, nullptr);
    TDocumentoFiscalXML nfe;
    nfe.tipo = T::tdfNfe;
    EXPECT_THROW(EmissorDocFiscalporTipo(nfe), std::runtime_error);
    // Leaves the shared registry without this test's creators.
    RegistrarEmissor(T::tdfNfce, nullptr);
}

TEST(SrvDfeBase64, CodificaEmAnsiEDecodificaBytes) {
    // One byte left over gives two padding signs, two bytes give one, and three fill the group
    // with none.
    EXPECT_EQ(TSrvDfeBase64::Code64(""), "");
    EXPECT_EQ(TSrvDfeBase64::Code64("f"), "Zg==");
    EXPECT_EQ(TSrvDfeBase64::Code64("fo"), "Zm8=");
    EXPECT_EQ(TSrvDfeBase64::Code64("foo"), "Zm9v");
    EXPECT_EQ(TSrvDfeBase64::Code64("ação"), "Yefjbw==");  // 61 e7 e3 6f in Windows-1252
    EXPECT_EQ(TSrvDfeBase64::Decode64("Zm9vYmFy"), "foobar");
    // The line break inside the encoded text is skipped and does not end the decoding.
    EXPECT_EQ(TSrvDfeBase64::Decode64("Zm9v\r\nYg=="), "foob");
    // The length is given because the data holds a zero byte; without it the string would stop
    // after 8 of the 10 bytes.
    const std::string binario("\x89PNG\r\n\x1a\n\0\xff", 10);
    EXPECT_EQ(TSrvDfeBase64::Decode64("iVBORw0KGgoA/w=="), binario);
}

}  // namespace
}  // namespace service

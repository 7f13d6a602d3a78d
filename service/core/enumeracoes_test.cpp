/*
 * Checks the enumeration converters against expected texts written out as literals, so a change to
 * a word, XML root or folder shows up as a failure. Most tests walk a table of cases, convert in
 * both directions and then try texts that lie just outside the accepted ones. A shared helper
 * checks failures by exception type and exact message. The cases also pin down where the two
 * directions differ and where unknown input gives a default value instead of an exception.
 */
#include "service/core/enumeracoes.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "service/text/texto_ascii.h"

namespace service {
namespace {

// Expects `f` to raise std::runtime_error with exactly `mensagem`.
template <class F>
void falhaCom(F f, const std::string& mensagem, const std::string& contexto) {
    // Both outcomes report without stopping the test, so the remaining cases still run. An
    // exception of another type is not caught here and fails the whole test.
    try {
        f();
        // Reached only when f returns normally; without it a converter that stopped raising would
        // pass unnoticed.
        ADD_FAILURE() << contexto << ": não falhou";
    } catch (const std::runtime_error& e) {
        // The comparison is by content, because mensagem is a std::string. The texts must match to
        // the byte, accents and case included.
        EXPECT_EQ(e.what(), mensagem) << contexto;
    }
}

// Runs the four writers and the reader over one table, so each row states everything expected of
// an action.
TEST(Acoes, TextosDeCadaAcao) {
    struct Caso {
        tAcao acao;
        const char* palavra;  // nullptr: raises
        // Whether the word is accepted as input. It is false for two actions that do have a word,
        // "LISTA IMPRESSORAS" and "CONSULTA GTIN".
        bool lida;
        const char* raiz;
        const char* resposta;
        // Folder expected with status tssAutorizado, which is why taEnvio has "Autorizados" here
        // although its folder depends on the status. As with the other texts, nullptr means the
        // call must raise.
        const char* pasta;
    } casos[] = {
        {tAcao::taEnvio, "ENVIAR", true, "docautorizacao", "retornodocautorizacao", "Autorizados"},
        {tAcao::taCancelamento, "CANCELAR", true, "doccancelamento", "retornodoccancelamento",
         "Cancelados"},
        {tAcao::taInutilizacao, "INUTILIZAR", true, "docinutilizacao", "retornodocinutilizacao",
         "Inutilizados"},
        {tAcao::taCartaCorrecao, "CARTA CORR", true, "doccartacorrecao", "retornodoccartacorrecao",
         "Corrigidos"},
        {tAcao::taConsulta, "CONSULTAR", true, "docconsulta", "retornodocconsulta", nullptr},
        {tAcao::taEncerramento, "ENCERRAR", true, "docencerramento", "retornodocencerramento",
         "Encerrados"},
        {tAcao::taConsultaNaoEncerradas, "CONSULTAR NÃO ENCERRADOS", true, "consultanaoencerrados",
         "retornoconsultanaoencerrados", "Cosulta Não Encerrado"},
        {tAcao::taEnvioCertificado, "ENVIAR CERTIFICADO", true, "dadoscertificado",
         "retornodadoscertificado", nullptr},
        {tAcao::taEnvioCSC, "ENVIAR CSC", true, "dadoscsc", "retornodadoscsc", nullptr},
        {tAcao::taConfigEmail, "CONFIG EMAIL", true, "configemail", "retornoconfigemail", nullptr},
        {tAcao::taImpressao, "IMPRIMIR", true, "docmpressao", "retornoimpressao", "Impressão"},
        {tAcao::taEnvioEmail, "ENVIAR EMAIL", true, "envioemail", "retornoenvioemail",
         "Envio Email"},
        {tAcao::taConsultaStatusAutorizador, "CONSULTAR SITUACAO SEFAZ", true, "situacaosefaz",
         "retornosituacaosefaz", "Consulta Situação Sefaz"},
        {tAcao::taListaImpressoras, "LISTA IMPRESSORAS", false, nullptr, "retornolistaimpressoras",
         nullptr},
        {tAcao::taSincronizaSefaz, "SINCRONIZA DOCUMENTO SEFAZ", true, nullptr, nullptr,
         "Consulta Documento Sefaz"},
        {tAcao::taSincronizaBase, nullptr, false, "sincronizabase", "sincronizabase", nullptr},
        {tAcao::taEnvioLogo, "ENVIAR LOGO", true, "enviologo", "retornoenviologo", nullptr},
        {tAcao::taConfigImpressao, "CONFIG IMPRESSAO", true, "configimpressao",
         "retornoconfigimpressao", nullptr},
        {tAcao::taRegistraTerminal, "REGISTRAR TERMINAL", true, "registraterminal",
         "retornoregistraterminal", nullptr},
        {tAcao::taConfiguraSAT, "CONFIGURAR SAT", true, "configurasat", "retornoconfigurasat",
         nullptr},
        {tAcao::taPing, "PING", true, "ping", "retornoping", nullptr},
        {tAcao::taServerEnviaClient, "ENVIAR CLIENT", true, "docenviaclient", nullptr, nullptr},
        {tAcao::taLogin, "LOGIN", true, "login", "retornologin", nullptr},
        {tAcao::taConsultaGtin, "CONSULTA GTIN", false, nullptr, "retornoconsultagtin", nullptr},
        {tAcao::taDesconhecida, nullptr, false, nullptr, nullptr, nullptr},
        {tAcao::taEnvioOffline, nullptr, false, nullptr, nullptr, nullptr},
        {tAcao::taEnvioInterrompidos, nullptr, false, nullptr, nullptr, nullptr},
        {tAcao::taDownloadXML, nullptr, false, nullptr, nullptr, nullptr},
        {tAcao::taDownloadPDFMes, nullptr, false, nullptr, nullptr, nullptr},
        {tAcao::taGeraZips, nullptr, false, nullptr, nullptr, nullptr},
        {tAcao::taResolveSefaz, nullptr, false, nullptr, nullptr, nullptr},
    };
    for (const auto& c : casos) {
        // A scoped enum has no text form of its own for the failure output, so its ordinal labels
        // the case: 1 stands for taEnvio.
        const std::string ctx = std::to_string(static_cast<int>(c.acao));
        // Takes the converter as auto so that both plain functions and the lambda below fit. A
        // null expected text switches from comparing the result to requiring the given error.
        auto confere = [&](auto conversor, const char* esperado, const char* erro) {
            if (esperado)
                EXPECT_EQ(conversor(c.acao), esperado) << ctx;
            else
                falhaCom([&] { conversor(c.acao); }, erro, ctx);
        };
        confere(AcaoDocFiscalparaString, c.palavra, "Ação Desconhecida");
        confere(AcaoDocFiscalparaTagXML, c.raiz, "Ação Desconhecida");
        confere(AcaoDocFiscalparaTagXMLResposta, c.resposta, "Ação Desconhecida");
        // Fixes the status to give the two-argument folder converter the one-argument shape that
        // confere calls. The status matters only for taEnvio; its variations have their own test.
        confere(
            [](tAcao a) { return AcaoDocFiscalparaDiretorio(a, TSituacaoSefaz::tssAutorizado); },
            c.pasta, "DESCONHECIDA");
        // Three situations: a readable word must lead back to the same action, a word closed to
        // reading must raise, and an action without a word leaves nothing to read.
        if (c.palavra && c.lida) {
            EXPECT_EQ(AcaoDocFiscalporStr(c.palavra), c.acao) << c.palavra;
        } else if (c.palavra) {
            falhaCom([&] { AcaoDocFiscalporStr(c.palavra); }, "AÇÃO DESCONHECIDA", c.palavra);
        }
    }
}

// Separates what the comparison forgives, the case of ASCII letters, from what it does not.
TEST(Acoes, LeituraIgnoraCaixaSomenteAscii) {
    for (const char* t : {"enviar", "Enviar", "ENVIAR", "eNvIaR"})
        EXPECT_EQ(AcaoDocFiscalporStr(t), tAcao::taEnvio) << t;
    // Passes because the accented letter is already in upper case and only the ASCII letters
    // around it differ.
    EXPECT_EQ(AcaoDocFiscalporStr("consultar NÃO encerrados"), tAcao::taConsultaNaoEncerradas);
    // The accented letter is not upper-cased, nor are blanks trimmed, nor prefixes taken.
    for (const char* t : {"consultar não encerrados", " ENVIAR", "ENVIAR ", "ENVIA", "", "CARTA"})
        falhaCom([&] { AcaoDocFiscalporStr(t); }, "AÇÃO DESCONHECIDA", t);
}

// Covers each named folder and three statuses that have none.
TEST(Acoes, PastaDeEnvioSegueASituacao) {
    struct Caso {
        TSituacaoSefaz situacao;
        const char* pasta;
    } casos[] = {
        {TSituacaoSefaz::tssDesconhecido, "Autorizados"},
        {TSituacaoSefaz::tssAutorizado, "Autorizados"},
        {TSituacaoSefaz::tssCancelado, "Autorizados"},
        {TSituacaoSefaz::tssAutorizadoOff, "Autorizados-Offline"},
        {TSituacaoSefaz::tssDenegadoEmit, "Emitente-Denegado"},
        {TSituacaoSefaz::tssDenegadoDest, "Destinatario-Denegado"},
        {TSituacaoSefaz::tssRejeitado, ""},
        {TSituacaoSefaz::tssInutilizado, ""},
        {TSituacaoSefaz::tssAtrasoProcessamento, ""},
    };
    // The last three rows expect an empty text and not an exception, so a change that made those
    // statuses raise would fail here.
    for (const auto& c : casos)
        EXPECT_EQ(AcaoDocFiscalparaDiretorio(tAcao::taEnvio, c.situacao), c.pasta);
    // Other actions do not look at the status.
    EXPECT_EQ(AcaoDocFiscalparaDiretorio(tAcao::taCancelamento, TSituacaoSefaz::tssRejeitado),
              "Cancelados");
}

// The two directions are not exact inverses, so the written text and the value read back are
// listed separately.
TEST(TiposDocumento, NasDuasDirecoes) {
    using T = TTipoDocumentoFiscal;
    struct Caso {
        T tipo;
        const char* texto;
        // Value expected when texto is read. It differs from tipo in two rows: tdfDesconhecido is
        // written as "GERAL" and returns as tdfGeral, and "NFSE" returns as tdfDesconhecido.
        T lido;
    } casos[] = {
        {T::tdfDesconhecido, "GERAL", T::tdfGeral},
        {T::tdfGeral, "GERAL", T::tdfGeral},
        {T::tdfNfe, "NFE", T::tdfNfe},
        {T::tdfNfce, "NFCE", T::tdfNfce},
        {T::tdfNfse, "NFSE", T::tdfDesconhecido},
        {T::tdfSat, "SAT", T::tdfSat},
        {T::tdfMfe, "MFE", T::tdfMfe},
        {T::tdfMDFe, "MDFE", T::tdfMDFe},
        {T::tdfCTe, "CTE", T::tdfCTe},
    };
    // Each row goes through both converters, with the literal in the middle, so an error in one
    // cannot be hidden by the same error in the other.
    for (const auto& c : casos) {
        EXPECT_EQ(TipoDocFiscalparaString(c.tipo), c.texto);
        EXPECT_EQ(tipoDocFiscalPorStr(c.texto), c.lido) << c.texto;
    }
    EXPECT_EQ(tipoDocFiscalPorStr("nfce"), T::tdfNfce);
    EXPECT_EQ(tipoDocFiscalPorStr("mdfe"), T::tdfMDFe);
    // Punctuation is not removed: "NF-E" is not taken for "NFE" and gives the unknown type without
    // raising.
    EXPECT_EQ(tipoDocFiscalPorStr("NF-E"), T::tdfDesconhecido);
    EXPECT_EQ(tipoDocFiscalPorStr(""), T::tdfDesconhecido);
}

// All six known versions are exact inverses, so one value per row is enough.
TEST(Versoes, NasDuasDirecoes) {
    using V = TVersaoDocumentoFiscal;
    struct Caso {
        V versao;
        const char* texto;
    } casos[] = {{V::tvd007, "007"}, {V::tvd008, "008"}, {V::tvd100, "100"},
                 {V::tvd300, "300"}, {V::tvd310, "310"}, {V::tvd400, "400"}};
    for (const auto& c : casos) {
        EXPECT_EQ(VersaoDocFiscalParaString(c.versao), c.texto);
        EXPECT_EQ(VersaoDocFiscalPorStr(c.texto), c.versao);
    }
    // The unknown version is written as empty text, yet the empty text raises in the list below,
    // so this value does not survive a round trip.
    EXPECT_EQ(VersaoDocFiscalParaString(V::tvdDesconhecido), "");
    // Rejects an empty text, a dotted version, a number without its leading zeros and a leading
    // blank.
    for (const char* t : {"", "4.00", "7", " 400"})
        falhaCom([&] { VersaoDocFiscalPorStr(t); }, "Versão Do Documento Desconhecida", t);
}

// Contrasts two policies for unknown text: the environment falls back to tamDesconhecido, while
// the emission type raises.
TEST(AmbienteEEmissao, NasDuasDirecoes) {
    EXPECT_EQ(AmbienteparaString(TAmbiente::tamHomologacao), "HOMOLOGACAO");
    EXPECT_EQ(AmbienteparaString(TAmbiente::tamProducao), "PRODUCAO");
    EXPECT_EQ(AmbienteparaString(TAmbiente::tamDesconhecido), "DESCONHECIDO");
    EXPECT_EQ(AmbientePorStr("homologacao"), TAmbiente::tamHomologacao);
    EXPECT_EQ(AmbientePorStr("Producao"), TAmbiente::tamProducao);
    // Accented letters differ from the plain ones in "PRODUCAO", so the correctly accented word is
    // not recognised.
    EXPECT_EQ(AmbientePorStr("PRODUÇÃO"), TAmbiente::tamDesconhecido);
    // No branch of the reader handles this word; it gives the right value because that is also the
    // fallback.
    EXPECT_EQ(AmbientePorStr("DESCONHECIDO"), TAmbiente::tamDesconhecido);

    using E = TTipoEmissao;
    struct Caso {
        E tipo;
        const char* texto;
        // Expected component value. Two rows share teNormal, so this mapping cannot be reversed.
        dfe::TFdkTipoEmissao fdk;
    } casos[] = {
        {E::tteDesconhecido, "DESCONHECIDO", dfe::TFdkTipoEmissao::teNormal},
        {E::tteNORMAL, "NORMAL", dfe::TFdkTipoEmissao::teNormal},
        {E::tteOFFLINE, "OFFLINE", dfe::TFdkTipoEmissao::teOffLine},
        {E::tteSVCAN, "SVCAN", dfe::TFdkTipoEmissao::teSVCAN},
        {E::tteSVCRS, "SVCRS", dfe::TFdkTipoEmissao::teSVCRS},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(TipoEmissaoParaString(c.tipo), c.texto);
        EXPECT_EQ(TipoEmissaoporStr(c.texto), c.tipo);
        // Repeats the reading with the word in lower case, such as "svcan", to show that case is
        // ignored for each entry.
        EXPECT_EQ(TipoEmissaoporStr(MinusculasAscii(c.texto)), c.tipo);
        EXPECT_EQ(TipoEmissaoParaFormaFDK(c.tipo), c.fdk);
    }
    // The empty text raises here, unlike for statuses and print sizes, where it is a valid input.
    for (const char* t : {"", "CONTINGENCIA", " NORMAL"})
        falhaCom([&] { TipoEmissaoporStr(t); }, "Forma de Emissão Desconhecida", t);
}

// Statuses are compared exactly, unlike actions and emission types, so the same word in lower case
// is an error.
TEST(SituacaoSefaz, ComparaComCaixa) {
    using S = TSituacaoSefaz;
    struct Caso {
        S situacao;
        const char* texto;
    } casos[] = {
        {S::tssDesconhecido, ""},
        {S::tssAutorizado, "AUTORIZADO"},
        {S::tssAutorizadoOff, "AUTORIZADO-OFF"},
        {S::tssDenegadoEmit, "DENEGADOEMIT"},
        {S::tssDenegadoDest, "DENEGADODEST"},
        {S::tssInutilizado, "INUTILIZADO"},
        {S::tssCorrigido, "CORRIGIDO"},
        {S::tssCancelado, "CANCELADO"},
        {S::tssRejeitado, "REJEITADO"},
        {S::tssAtrasoProcessamento, "ATRASO-SEFAZ"},
        {S::tssEncerrado, "ENCERRADO"},
    };
    // The first row ties tssDesconhecido to the empty text in both directions; the other rows
    // check the words.
    for (const auto& c : casos) {
        EXPECT_EQ(SituacaoSefazParaString(c.situacao), c.texto);
        EXPECT_EQ(SituacaoSefazPorStr(c.texto), c.situacao) << c.texto;
    }
    // Kept out of the table because this status has no text and writing it must raise. The lambda
    // needs no capture, since the enumerator is a constant.
    falhaCom([] { SituacaoSefazParaString(S::tssConsultaNaoEncerrados); }, "Situação Inválida",
             "tssConsultaNaoEncerrados");
    // "DESCONHECIDO" is refused because an unknown status is written as empty text, whereas for
    // emission types the same word is valid.
    for (const char* t : {"autorizado", "Autorizado", "AUTORIZADO ", "DESCONHECIDO"})
        falhaCom([&] { SituacaoSefazPorStr(t); }, "Situação Inválida", t);
}

// Both readers ignore case and raise on anything they do not know, each with its own message.
TEST(Certificado, TiposEConfiguracao) {
    EXPECT_EQ(TipoCertificadoparaString(TTipoCertificado::tcA1), "A1");
    EXPECT_EQ(TipoCertificadoparaString(TTipoCertificado::tcA3), "A3");
    EXPECT_EQ(TipoCertificadoPorStr("a1"), TTipoCertificado::tcA1);
    EXPECT_EQ(TipoCertificadoPorStr("A3"), TTipoCertificado::tcA3);
    falhaCom([] { TipoCertificadoPorStr("A2"); }, "Tipo de Certificado Desconhecido", "A2");
    EXPECT_EQ(TipoConfigCertificadoPorStr("padrao"), TTipoConfigCertificado::tccPadrao);
    EXPECT_EQ(TipoConfigCertificadoPorStr("EXTERNA"), TTipoConfigCertificado::tccExterna);
    // The label "vazio" stands in for the input in the failure output, where an empty text would
    // show nothing.
    falhaCom([] { TipoConfigCertificadoPorStr(""); }, "Tipo de Config de Certificado Desconhecido",
             "vazio");
}

// Groups the print settings, whose readers react differently to unknown input: size and print type
// raise, the font falls back to a default.
TEST(Impressao, TamanhoTipoEFonte) {
    EXPECT_EQ(TamanhoImpressaoporStr(""), TTamanhoImpressao::tiPadrao);
    EXPECT_EQ(TamanhoImpressaoporStr("58"), TTamanhoImpressao::ti58mm);
    EXPECT_EQ(TamanhoImpressaoporStr("80"), TTamanhoImpressao::ti80mm);
    // Neither a unit suffix nor a blank is stripped, and a width outside the two known ones is not
    // rounded to the nearest.
    for (const char* t : {"76", "58mm", " 80"})
        falhaCom([&] { TamanhoImpressaoporStr(t); }, "Tamanho de Impressão Desconhecida", t);

    // Covers the whole accepted range, 0 to 5, through casts, so the check depends on the ordinals
    // and not on the names of the print types.
    for (int i = 0; i <= 5; ++i) {
        const auto tipo = static_cast<dfe::TFdkTipoImpressao>(i);
        EXPECT_EQ(TipoImpressaoParaString(tipo), std::to_string(i));
        EXPECT_EQ(TipoImpressaoPorStr(std::to_string(i)), tipo);
    }
    // "6" is just above the range, "01" has a valid value but two characters, and "a" is a single
    // character that is not a digit.
    for (const char* t : {"6", "", "01", "a"})
        falhaCom([&] { TipoImpressaoPorStr(t); }, "Forma de Impressão Desconhecida", t);

    EXPECT_EQ(TipoFonteImpressaoParaString(TTipoFonte::tfPadrao), "PADRAO");
    EXPECT_EQ(TipoFonteImpressaoParaString(TTipoFonte::tfNormal), "NORMAL");
    EXPECT_EQ(TipoFonteImpressaoParaString(TTipoFonte::tfNegrito), "NEGRITO");
    EXPECT_EQ(TipoFonteImpressaoPorStr("negrito"), TTipoFonte::tfNegrito);
    EXPECT_EQ(TipoFonteImpressaoPorStr("Normal"), TTipoFonte::tfNormal);
    // An unknown or empty font word gives tfPadrao without an error.
    EXPECT_EQ(TipoFonteImpressaoPorStr("ITALICO"), TTipoFonte::tfPadrao);
    EXPECT_EQ(TipoFonteImpressaoPorStr(""), TTipoFonte::tfPadrao);

    EXPECT_EQ(TipoArquivoparaString(TTipoArquivo::taXML), "xml");
    EXPECT_EQ(TipoArquivoparaString(TTipoArquivo::taPDF), "pdf");
    EXPECT_EQ(TipoArquivoparaString(TTipoArquivo::taDesconhecido), "");
}

// Each named mode must survive being written and read back, so the loop needs no literals; only
// the extra cases below spell a name out.
TEST(TipoTovrin, NomesDosModos) {
    for (auto t : {TTipoTovrin::ttvClientStaging, TTipoTovrin::ttvClientProducao,
                   TTipoTovrin::ttvOffline, TTipoTovrin::ttvServer, TTipoTovrin::ttvServerTestes})
        EXPECT_EQ(StringParaTipoTovrin(TipoTovrinParaString(t)), t);
    EXPECT_EQ(StringParaTipoTovrin("server_testes"), TTipoTovrin::ttvServerTestes);
    // "LOCAL" is what DescricaoTipoTovrin shows for ttvOffline. It is not the name of the mode, so
    // the reader must not accept it.
    EXPECT_EQ(StringParaTipoTovrin("LOCAL"), TTipoTovrin::ttvDesconhecido);
    // The two directions treat the unknown mode differently: reading can return it, writing it
    // raises.
    falhaCom([] { TipoTovrinParaString(TTipoTovrin::ttvDesconhecido); }, "Tipo não conhecido",
             "ttvDesconhecido");
}

}  // namespace
}  // namespace service

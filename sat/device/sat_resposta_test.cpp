/*
 * Checks the reply decoder on handwritten cases and on the published sample replies, and the
 * status conversions on single values. The handwritten table pins the splitting rules one by one,
 * while the sweep over the fixture folder applies them to every sample line and checks the
 * documents carried inside. The samples are read through the emulator's test helper, and the
 * folder is located from TOVRIN_SOURCE_DIR, so the source tree must be present when the tests run.
 */
#include "sat/device/sat_resposta.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "platform/util/base64.h"
#include "sat/device/emulador_teste.h"

namespace sat {
namespace {

// One row: the text given to the decoder, then the values expected from it. The members are filled
// by position, so their order has to follow the rows.
struct CasoResposta {
    std::string texto;
    int numeroSessao, codigoDeRetorno, codigoDeErro;
    std::string mensagemRetorno;
    int codigoSEFAZ;
    std::string mensagemSEFAZ;
    std::size_t campos;
};

TEST(RespostaSAT, CamposDaResposta) {
    // The rows cover a reply with an error code, one without, one too short for a message, a text
    // with no separator, an empty text, stray blanks, and empty trailing fields. In the last row
    // the two closing bars produce two empty fields, which makes six in all.
    const std::vector<CasoResposta> casos{
        {"123456|06000|0000|Emitido|0|Ok", 123456, 6000, 0, "Emitido", 0, "Ok", 6},
        {"5|08000|a message|0|Ok", 5, 8000, 0, "a message", 0, "Ok", 5},
        {"5|10000", 5, 10000, 0, "5|10000", 0, "", 2},
        {"sem separador", 0, 0, 0, "sem separador", 0, "", 1},
        {"", 0, 0, 0, "", 0, "", 0},
        // Blanks and line breaks around fields go; empty fields stay.
        {" 000042 | 06010 |  Erro de validação \r\n|12| SEFAZ \n", 42, 6010, 0, "Erro de validação",
         12, "SEFAZ", 5},
        {"7|06001|1234|msg||", 7, 6001, 1234, "msg", 0, "", 6},
    };
    for (const auto& c : casos) {
        TFdkSATResposta r;
        r.SetRetornoStr(c.texto);
        EXPECT_EQ(r.numeroSessao, c.numeroSessao) << c.texto;
        EXPECT_EQ(r.codigoDeRetorno, c.codigoDeRetorno) << c.texto;
        EXPECT_EQ(r.codigoDeErro, c.codigoDeErro) << c.texto;
        EXPECT_EQ(r.mensagemRetorno, c.mensagemRetorno) << c.texto;
        EXPECT_EQ(r.codigoSEFAZ, c.codigoSEFAZ) << c.texto;
        EXPECT_EQ(r.mensagemSEFAZ, c.mensagemSEFAZ) << c.texto;
        EXPECT_EQ(r.RetornoLst.size(), c.campos) << c.texto;
        EXPECT_EQ(r.RetornoStr, c.texto);
    }
}

// A sale's reply runs to megabytes: clearing the reply (as the component does
// when it lets the device go, before the receipt is drawn) gives its buffers
// back, and a new reply after it is read whole.
TEST(RespostaSAT, LimparDevolveOTextoDaResposta) {
    TFdkSATResposta r;
    // The seventh field is one mebibyte long, far beyond what a string keeps inside itself, so the
    // capacity check below really measures a released heap buffer.
    r.SetRetornoStr("123456|06000|0000|Emitido|0|Ok|" + std::string(1 << 20, 'A') + "|x");
    ASSERT_EQ(r.RetornoLst.size(), 8u);
    r.Clear();
    EXPECT_TRUE(r.RetornoStr.empty());
    // Emptiness alone would also hold for a string that kept its megabyte; the small capacity is
    // what proves the buffer was released.
    EXPECT_LT(r.RetornoStr.capacity(), 1024u);
    EXPECT_TRUE(r.RetornoLst.empty());
    EXPECT_EQ(r.codigoDeRetorno, 0);
    r.SetRetornoStr("5|08000|a message|0|Ok");
    EXPECT_EQ(r.codigoDeRetorno, 8000);
    EXPECT_EQ(r.RetornoLst.size(), 5u);
}

// Every published reply: the return code belongs to its command's family and
// the fields keep their places; the malformed ones decode to nothing.
TEST(RespostaSAT, TodasAsRespostasPublicadas) {
    // Command prefix of the file name against the thousands of its return codes: 6000 / 1000 = 6
    // for a sale. The lookup uses at(), so a file for a command missing here fails the test
    // instead of being passed over.
    const std::map<std::string, int> familia{{"ativarsat", 4},
                                             {"comunicarcertificadoicpbrasil", 5},
                                             {"enviardadosvenda", 6},
                                             {"cancelarultimavenda", 7},
                                             {"testefimafim", 9},
                                             {"consultarstatusoperacional", 10},
                                             {"configurarinterfacederede", 12},
                                             {"associarassinatura", 13},
                                             {"atualizarsoftwaresat", 14},
                                             {"extrairlogs", 15},
                                             {"bloquearsat", 16},
                                             {"desbloquearsat", 17},
                                             {"trocarcodigodeativacao", 18},
                                             {"consultarultimasessaofiscal", 19}};
    int lidas = 0;
    for (const auto& e : std::filesystem::directory_iterator(std::string(TOVRIN_SOURCE_DIR) +
                                                             "/sat/emulator/fixtures/respostas")) {
        const std::string nome = e.path().filename().string();
        // The command is what stands before the double underscore:
        // "enviardadosvenda__respostas-de-sucesso.txt" gives "enviardadosvenda".
        const std::string comando = nome.substr(0, nome.find("__"));
        const bool invalida = nome.find("invalidas") != std::string::npos;
        for (const auto& linha : teste::LinhasAmostra("respostas/" + nome)) {
            ++lidas;
            TFdkSATResposta r;
            r.SetRetornoStr(linha);
            // Malformed samples must leave both numbers at 0, and the remaining checks, which
            // assume a well-formed line, are skipped for them.
            if (invalida) {
                EXPECT_EQ(r.numeroSessao, 0) << linha;
                EXPECT_EQ(r.codigoDeRetorno, 0) << linha;
                continue;
            }
            ASSERT_GE(r.RetornoLst.size(), 3u) << linha;
            // The expected session is read straight from the first six characters of the line,
            // independently of the decoder being tested.
            EXPECT_EQ(r.numeroSessao, std::stoi(linha.substr(0, 6))) << linha;
            const int fam = r.codigoDeRetorno / 1000;
            // The session query answers with the queried command's reply.
            if (comando != "consultarnumerosessao" && comando != "consultarultimasessaofiscal") {
                EXPECT_EQ(fam, familia.at(comando)) << linha;
            }
            if (r.codigoDeRetorno == 6000 || r.codigoDeRetorno == 7000) {
                ASSERT_GE(r.RetornoLst.size(), 7u);
                EXPECT_EQ(r.codigoDeErro, 0);
                // Field 6 holds the document of an accepted sale or cancellation. Decoding it
                // proves that a long field came through the split unharmed; the root element then
                // tells a sale from a cancellation.
                const std::string xml = platform::DeBase64(r.RetornoLst[6]);
                EXPECT_EQ(xml.rfind("<?xml", 0), 0u) << linha.substr(0, 60);
                EXPECT_NE(xml.find(r.codigoDeRetorno == 6000 ? "<CFe>" : "<CFeCanc>"),
                          std::string::npos);
            } else if (r.codigoDeRetorno == 9000 || r.codigoDeRetorno == 15000) {
                ASSERT_GE(r.RetornoLst.size(), 6u);
                EXPECT_FALSE(platform::DeBase64(r.RetornoLst[5]).empty());
            } else if (r.codigoDeRetorno != 10000) {
                // Field 2 is the message: never taken for an error code.
                EXPECT_EQ(r.mensagemRetorno, r.RetornoLst.size() > 4 ? r.RetornoLst[2] : linha)
                    << linha;
            }
        }
    }
    // An exact total keeps the loops from passing on an empty or partly read folder. Adding or
    // removing a sample line means changing this number.
    EXPECT_EQ(lidas, 150);
}

TEST(RespostaSAT, StatusComVinteESeteEVinteEOitoCampos) {
    const auto linhas =
        teste::LinhasAmostra("respostas/consultarstatusoperacional__respostas-de-sucesso.txt");
    ASSERT_EQ(linhas.size(), 2u);
    TFdkSATResposta a, b;
    a.SetRetornoStr(linhas[0]);
    b.SetRetornoStr(linhas[1]);
    EXPECT_EQ(a.RetornoLst.size(), 28u);
    EXPECT_EQ(b.RetornoLst.size(), 28u);
    // An empty field in the middle is kept, so the fields after it hold their indexes.
    EXPECT_EQ(b.RetornoLst[22], "");
    EXPECT_EQ(a.RetornoLst[13], "CONECTADO");
    EXPECT_EQ(a.mensagemRetorno, "Resposta com sucesso");
}

TEST(StatusSAT, TextosDasEnumeracoes) {
    bool ok = true;
    EXPECT_EQ(TFdkSATStatus::StrToStatusLan(ok, "conectado"), TFdkSATStatusLan::lanCONECTADO);
    EXPECT_EQ(TFdkSATStatus::StrToStatusLan(ok, "xx"), TFdkSATStatusLan::lanNAO_CONECTADO);
    // Still true after the unknown text "xx": the LAN conversion doesn't report failure through
    // the flag.
    EXPECT_TRUE(ok);
    EXPECT_EQ(TFdkSATStatus::StrToNivelBateria(ok, "medio"), TFdkSATNivelBateria::batMEDIO);
    EXPECT_TRUE(ok);
    EXPECT_EQ(TFdkSATStatus::StrToEstadoOperacao(ok, "bloqueio_sefaz"),
              TFdkSATEstadoOperacao::opBLOQUEIO_SEFAZ);
    EXPECT_TRUE(ok);
    // An unknown level falls back to the first enumerator and lowers the flag. This comes after
    // the successful conversions because the flag is never raised again.
    EXPECT_EQ(TFdkSATStatus::StrToNivelBateria(ok, "cheio"), TFdkSATNivelBateria::batALTO);
    EXPECT_FALSE(ok);
    EXPECT_EQ(TFdkSATStatus::EstadoOperacaoToStr(TFdkSATEstadoOperacao::opBLOQUEIO_DESATIVACAO),
              "BLOQUEIO_DESATIVACAO");
    // A value with no entry in the table gives an empty text.
    EXPECT_EQ(TFdkSATStatus::NivelBateriaToStr(static_cast<TFdkSATNivelBateria>(9)), "");
    EXPECT_EQ(TFdkSATStatus::StatusLanToStr(TFdkSATStatusLan::lanNAO_CONECTADO), "NAO_CONECTADO");
}

}  // namespace
}  // namespace sat

/*
 * Checks the log writer against real files in the application folder of the fixture, with the
 * clock stopped so that folder and file names can be compared exactly. The tests cover the folder
 * layout, refused values, encoded client ids, file permissions, hidden secrets, the background
 * queue and failed writes. Most read the names from the lists of the shared `repo`; the background
 * test has to rebuild them, as its jobs use instances of their own.
 */
#include "service/repositories/repositorio_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/util/caminhos.h"
#include "service/core/pasta_teste.h"
#include "service/core/segundo_plano.h"

namespace service {
namespace {

using namespace std::chrono;

// The clock stands still at 5 March 2025, 14:03:07.045 in São Paulo.
class RelogioParado : public platform::Relogio {
  public:
    // The time is built in UTC: 17:03:07.045 there is 14:03:07.045 at UTC-3, which gives 140307045
    // in the file names and 202503/05 in the folders.
    system_clock::time_point Agora() const override {
        return sys_days{year{2025} / 3 / 5} + hours{17} + minutes{3} + seconds{7} +
               milliseconds{45};
    }
    // Intervals still use the real steady clock, while Dormir returns at once.
    steady_clock::time_point Monotonico() const override { return steady_clock::now(); }
    void Dormir(Duracao) const override {}
};

class RepositorioLog : public teste::PastaAplicacao {
  protected:
    // The base runs first, and only then is its clock replaced by the stopped one.
    void SetUp() override {
        PastaAplicacao::SetUp();
        platform::DefinirRelogio(std::make_shared<RelogioParado>());
    }
    // Binary mode keeps the closing \r\n visible to the comparisons. A file that can't be opened
    // reads as an empty text.
    static std::string ler(const std::string& caminho) {
        std::ifstream f(caminho, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), {}};
    }
    TRepositorioLog repo;
};

TEST_F(RepositorioLog, PastaPorEmitenteTipoDiaEAcao) {
    EXPECT_EQ(repo.RetornaDiretorioLog(TTipoDocumentoFiscal::tdfNfce, tAcao::taEnvio, "",
                                       TTipoLog::tlRequisicao),
              pasta + "Logs/Sem CNPJ/NFCE/202503/05/ENVIAR/Requisições");
    EXPECT_EQ(repo.RetornaDiretorioLog(TTipoDocumentoFiscal::tdfNfe, tAcao::taCartaCorrecao,
                                       "11222333000181", TTipoLog::tlTransmissao),
              pasta + "Logs/11222333000181/NFE/202503/05/CARTA CORR/Transmissões");
    // Letters are accepted in a 14-character CNPJ, and an unknown document type goes to GERAL.
    EXPECT_EQ(repo.RetornaDiretorioLog(TTipoDocumentoFiscal::tdfDesconhecido, tAcao::taPing,
                                       "AB12CD34EF5601", TTipoLog::tlBackground),
              pasta + "Logs/AB12CD34EF5601/GERAL/202503/05/PING/BackGround");
    // Eleven digits pass as a CPF.
    EXPECT_EQ(repo.RetornaDiretorioLog(TTipoDocumentoFiscal::tdfSat, tAcao::taEnvio, "12345678909",
                                       TTipoLog::tlRequisicao),
              pasta + "Logs/12345678909/SAT/202503/05/ENVIAR/Requisições");
}

TEST_F(RepositorioLog, ValoresQueNaoCabemNumCaminhoSaoRecusados) {
    // In turn: a path that climbs out, 13 digits instead of 14, a slash inside 14 characters, and
    // letters in the last two places.
    for (const char* cnpj : {"../../../etc", "1122233300018", "11222333/00181", "112223330001AB"}) {
        EXPECT_THROW(repo.RetornaDiretorioLog(TTipoDocumentoFiscal::tdfNfe, tAcao::taEnvio, cnpj,
                                              TTipoLog::tlRequisicao),
                     platform::ErroCaminhoInvalido)
            << cnpj;
    }
    EXPECT_THROW(repo.RetornaDiretorioLog(TTipoDocumentoFiscal::tdfNfe, tAcao::taDesconhecida, "",
                                          TTipoLog::tlRequisicao),
                 platform::ErroCaminhoInvalido);
    // Working out a folder creates nothing, so refused values leave no trace on disk.
    EXPECT_FALSE(std::filesystem::exists(pasta + "Logs"));
    EXPECT_TRUE(repo.ListaNomeArqEnvREQ.empty());
}

// Any client id gets its log, under a file name made safe; logs are closed
// to other users.
TEST_F(RepositorioLog, IdQualquerTemSeuLogComNomeSeguro) {
    // Slashes, backslashes, blanks and a leading dot are percent-encoded, while later dots stay:
    // "../../x" becomes "%2E.%2F..%2Fx". Encoding goes byte by byte, so the º of two UTF-8 bytes
    // becomes %C2%BA.
    const struct {
        const char* id;
        const char* nome;
    } casos[] = {
        {"../../x", "%2E.%2F..%2Fx"}, {".oculto", "%2Eoculto"}, {"/etc/passwd", "%2Fetc%2Fpasswd"},
        {"a\\..\\b", "a%5C..%5Cb"},   {"a b\n", "a%20b%0A"},    {"Nº-1_a.b", "N%C2%BA-1_a.b"},
    };
    const std::string dir = pasta + "Logs/Sem CNPJ/NFE/202503/05/ENVIAR/Requisições/";
    for (const auto& c : casos) {
        repo.registrarLogRequisicao(TTipoDocumentoFiscal::tdfNfe, tAcao::taEnvio, c.id, 1, "",
                                    "<a/>", "<b/>");
        // The whole path is compared, which shows that the encoded id stays one name inside the
        // expected folder.
        EXPECT_EQ(repo.ListaNomeArqEnvREQ.back(),
                  dir + "ENV_" + c.nome + "_0000000001_140307045.xml");
        EXPECT_TRUE(std::filesystem::is_regular_file(repo.ListaNomeArqEnvREQ.back())) << c.id;
    }
    namespace fs = std::filesystem;
    const auto outros = fs::perms::others_all;
    // Masks the bits that must be clear: anything for other users, and writing for the group.
    // Reading by the group is left unchecked because it is allowed.
    EXPECT_EQ(fs::status(repo.ListaNomeArqEnvREQ.back()).permissions() &
                  (outros | fs::perms::group_write),
              fs::perms::none);
    EXPECT_EQ(fs::status(dir).permissions() & outros, fs::perms::none);
    EXPECT_EQ(fs::status(pasta + "Logs").permissions() & outros, fs::perms::none);
}

TEST_F(RepositorioLog, GravaOParDeArquivosSemSegredos) {
    // The blank and the line break inside the senha tags check that a tag written loosely is still
    // recognised.
    const std::string req =
        "<dadoscertificado><cnpj>11222333000181</cnpj>"
        "<certificado>MIIKZg==</certificado><senha >1234</senha\n>"
        "</dadoscertificado>";
    repo.registrarLogRequisicao(TTipoDocumentoFiscal::tdfNfe, tAcao::taEnvioCertificado, "A1", 42,
                                "11222333000181", req, "<retorno>ok</retorno>");
    const std::string dir =
        pasta + "Logs/11222333000181/NFE/202503/05/ENVIAR CERTIFICADO/Requisições/";
    ASSERT_EQ(repo.ListaNomeArqEnvREQ.size(), 1u);
    ASSERT_EQ(repo.ListaNomeArqRetREQ.size(), 1u);
    EXPECT_EQ(repo.ListaNomeArqEnvREQ[0], dir + "ENV_A1_0000000042_140307045.xml");
    EXPECT_EQ(repo.ListaNomeArqRetREQ[0], dir + "RET_A1_0000000042_140307045.xml");
    // The contents become *** and the loose tags come out in plain form; the cnpj, being no
    // secret, is kept.
    EXPECT_EQ(ler(repo.ListaNomeArqEnvREQ[0]),
              "<dadoscertificado><cnpj>11222333000181</cnpj><certificado>***</certificado>"
              "<senha>***</senha></dadoscertificado>\r\n");
    EXPECT_EQ(ler(repo.ListaNomeArqRetREQ[0]), "<retorno>ok</retorno>\r\n");

    // Same ids in the same millisecond: the later pair overwrites the earlier.
    repo.registrarLogRequisicao(TTipoDocumentoFiscal::tdfNfe, tAcao::taEnvioCertificado, "A1", 42,
                                "11222333000181", "<segundo/>", "<r/>");
    EXPECT_EQ(ler(repo.ListaNomeArqEnvREQ[0]), "<segundo/>\r\n");
    // The list records writes, not distinct files, so the same name now stands in it twice.
    EXPECT_EQ(repo.ListaNomeArqEnvREQ.size(), 2u);
}

// Off the answer's path: every pair queued is written, one that fails
// (a CNPJ that is no CNPJ) holds back none of the others.
TEST_F(RepositorioLog, EmSegundoPlanoNadaSePerde) {
    // Forty jobs, of which number 7 has a CNPJ that can't be a folder and so fails inside the
    // writer.
    for (int i = 1; i <= 40; ++i)
        RegistrarLogRequisicaoEmSegundoPlano(TTipoDocumentoFiscal::tdfNfe, tAcao::taEnvio,
                                             "B" + std::to_string(i), i,
                                             i == 7 ? "../fora" : "11222333000181",
                                             "<req>" + std::to_string(i) + "</req>", "<ret/>");
    // The files are written by another thread, so they may be looked at only after the queue has
    // been emptied.
    AguardarSegundoPlano();
    const std::string dir = pasta + "Logs/11222333000181/NFE/202503/05/ENVIAR/Requisições/";
    for (int i = 1; i <= 40; ++i) {
        // Rebuilds the padded row number: 7 gets nine zeros in front, 12 gets eight.
        const std::string base = "_B" + std::to_string(i) + "_" +
                                 std::string(10 - std::to_string(i).size(), '0') +
                                 std::to_string(i) + "_140307045.xml";
        // Expects the file for every number but 7, including those queued after the failure.
        EXPECT_EQ(std::filesystem::exists(dir + "ENV" + base), i != 7) << i;
        if (i == 7) continue;
        EXPECT_EQ(ler(dir + "ENV" + base), "<req>" + std::to_string(i) + "</req>\r\n");
        EXPECT_EQ(ler(dir + "RET" + base), "<ret/>\r\n");
    }
}

TEST_F(RepositorioLog, SemIdDeConsultaESemCnpj) {
    // An empty client id leaves nothing between the two underscores, and the largest int already
    // has ten digits, so it gets no padding.
    repo.registrarLogRequisicao(TTipoDocumentoFiscal::tdfGeral, tAcao::taPing, "", 2147483647, "",
                                "<ping/>", "<servico/>");
    ASSERT_EQ(repo.ListaNomeArqEnvREQ.size(), 1u);
    EXPECT_EQ(
        repo.ListaNomeArqEnvREQ[0],
        pasta + "Logs/Sem CNPJ/GERAL/202503/05/PING/Requisições/ENV__2147483647_140307045.xml");
}

TEST_F(RepositorioLog, FalhaDeGravacaoViraErroProprio) {
    // A plain file named Logs keeps the folders from being created, which makes the failure
    // independent of the user's rights.
    std::ofstream(pasta + "Logs") << "um arquivo no lugar da pasta";
    try {
        repo.registrarLogRequisicao(TTipoDocumentoFiscal::tdfNfe, tAcao::taEnvio, "A1", 1, "",
                                    "<a/>", "<b/>");
        FAIL() << "não falhou";
    } catch (const ErroRegistroLogRequisicao& e) {
        EXPECT_STREQ(e.what(), "Erro ao Registrar Log de Requisição");
    }
    // Called directly, the folder check raises its own message; through registrarLogRequisicao the
    // same failure arrived as the general one.
    try {
        repo.VerificaDiretorioLog(pasta + "Logs/x");
        ADD_FAILURE() << "não falhou";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Falha ao Criar Diretórios de Logs...");
    }
    // The failure came before a file was written, so no name was listed.
    EXPECT_TRUE(repo.ListaNomeArqEnvREQ.empty());
}

}  // namespace
}  // namespace service

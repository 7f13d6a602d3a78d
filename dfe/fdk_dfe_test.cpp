/*
 * Checks the base component the document families share: finding a service address in an INI
 * table, choosing a schema file by version, saving XML, reporting errors and telling the time in
 * the configured zone. A lookup goes from model, state and environment to a section, follows its
 * "Usar" redirections and then picks a version of the service. Versions are passed by reference,
 * so the tests compare the value left behind with the one requested. Table and schema tests write
 * their own small files where they need exact contents, and otherwise use the built-in table or
 * the project's schemas.
 */
#include "dfe/fdk_dfe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "dfe/conversao_dfe_antigo.h"
#include "platform/util/dados_teste.h"
#include "platform/util/formatos.h"
#include "platform/util/relogio.h"
#include "tests/support/processo.h"

namespace dfe {
namespace {

using platform::teste::CaminhoDados;

// Binary mode keeps "\r\n" as written. The temporary stream closes at the end of the statement, so
// the file is complete when the function returns.
void Gravar(const std::string& caminho, const std::string& texto) {
    std::ofstream(caminho, std::ios::binary) << texto;
}

// A file that cannot be opened gives an empty text, which then fails the comparison in the caller.
std::string Ler(const std::string& caminho) {
    std::ifstream f(caminho, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// A component over the NF-e table, as the NF-e family configures it.
struct ComponenteNFe : TFdkDFe {
    ComponenteNFe() { Configuracoes().WebServices().ResourceName = "FdkNFeServicos"; }
};

TEST(TabelaServicos, TodaUFResolveCadaServicoNosDoisAmbientes) {
    ComponenteNFe c;
    // The path names no file, so the lookups fall back to the table built into the program.
    c.Configuracoes().Arquivos().SetIniServicos("/nao/existe.ini");
    for (const char* modelo : {"NFe", "NFCe"})
        for (std::string_view uf : TabelaUF)
            for (auto amb : {TFdkTipoAmbiente::taProducao, TFdkTipoAmbiente::taHomologacao})
                for (const char* servico :
                     {"NfeStatusServico", "NfeAutorizacao", "NfeRetAutorizacao",
                      "NfeConsultaProtocolo", "RecepcaoEvento"}) {
                    double versao = std::string(servico) == "RecepcaoEvento" ? 1.00 : 4.00;
                    // LerServicoDeParams overwrites versao with the version it found. The copy
                    // lets the test require an exact match, not just a lower version that would
                    // also be accepted.
                    const double pedida = versao;
                    std::string url;
                    c.LerServicoDeParams(modelo, std::string(uf), amb, servico, versao, url);
                    // Searching backwards from position 0 can match only at the start, so this is
                    // a prefix test.
                    EXPECT_EQ(url.rfind("https://", 0), 0u)
                        << modelo << " " << uf << " " << servico;
                    EXPECT_DOUBLE_EQ(versao, pedida) << modelo << " " << uf << " " << servico;
                }
}

TEST(TabelaServicos, UsarLevaAoEnderecoEAcaoDaSecaoCompartilhada) {
    ComponenteNFe c;
    c.Configuracoes().Arquivos().SetIniServicos("/nao/existe.ini");
    double v = 4.00;
    std::string url, servico, acao;
    c.LerServicoDeParams("NFe", "AC", TFdkTipoAmbiente::taHomologacao, "NfeStatusServico", v, url,
                         servico, acao);
    // Acre reaches this address through the shared section its own section points to, which is why
    // the host is not one of the state's own.
    EXPECT_EQ(url,
              "https://nfe-homologacao.svrs.rs.gov.br/ws/NfeStatusServico/NfeStatusServico4.asmx");
    // Bahia names its own SOAP actions.
    c.LerServicoDeParams("NFe", "BA", TFdkTipoAmbiente::taProducao, "NFeStatusServico", v, url,
                         servico, acao);
    EXPECT_EQ(acao, "http://www.portalfiscal.inf.br/nfe/wsdl/NFeStatusServico4/nfeStatusServicoNF");
    // Maranhão goes to SVAN, the NFC-e of Bahia to SVRS; MDF-e of any state to SVRS.
    EXPECT_NE(c.LerURLDeParams("NFe", "MA", TFdkTipoAmbiente::taProducao, "NfeAutorizacao", 4)
                  .find("sefazvirtual"),
              std::string::npos);
    EXPECT_NE(c.LerURLDeParams("NFCe", "BA", TFdkTipoAmbiente::taProducao, "NfeAutorizacao", 4)
                  .find("nfce.svrs.rs.gov.br"),
              std::string::npos);
    // An NFC-e state keeps its own QR-code address beside its "Usar".
    EXPECT_NE(c.LerURLDeParams("NFCe", "BA", TFdkTipoAmbiente::taProducao, "URL-QRCode", 0)
                  .find("sefaz.ba.gov.br"),
              std::string::npos);
    // The table is chosen by ResourceName, so the plain component is enough to read the MDF-e one.
    TFdkDFe mdfe;
    mdfe.Configuracoes().WebServices().ResourceName = "FdkMDFeServicos";
    mdfe.Configuracoes().Arquivos().SetIniServicos("/nao/existe.ini");
    EXPECT_NE(
        mdfe.LerURLDeParams("MDFe", "PE", TFdkTipoAmbiente::taHomologacao, "MDFeRecepcaoSinc", 3)
            .find("mdfe-homologacao.svrs.rs.gov.br"),
        std::string::npos);
}

// Serves both as a fixture and as a plain object. The empty TestBody makes that possible: it is
// pure virtual in the base class, and without it the local variables of this type below would not
// compile.
struct TabelaPropria : ::testing::Test {
    void TestBody() override {}
    TFdkDFe c;
    void Tabela(const std::string& texto) {
        // Each call writes its table in a temporary folder and points the component there, so two
        // objects can hold different tables in one test.
        const std::string pasta = testes::PastaTemporaria();
        Gravar(pasta + "servicos.ini", texto);
        c.Configuracoes().Arquivos().SetIniServicos(pasta + "servicos.ini");
    }
};

TEST_F(TabelaPropria, ArquivoAoLadoSubstituiATabelaEmbutida) {
    Tabela("[NFe_SP_H]\r\nNfeStatusServico_4.00=https://127.0.0.1:9/ws\r\n");
    c.Configuracoes().WebServices().ResourceName = "FdkNFeServicos";
    // The service name is given in lower case and still matches, and the "\r" ending the line is
    // not part of the address.
    EXPECT_EQ(c.LerURLDeParams("NFe", "SP", TFdkTipoAmbiente::taHomologacao, "nfestatusservico", 4),
              "https://127.0.0.1:9/ws");
    // Minas Gerais is in the built-in table but not in this file. The error shows that the file
    // replaces the whole table instead of adding to it.
    EXPECT_THROW(
        c.LerURLDeParams("NFe", "MG", TFdkTipoAmbiente::taHomologacao, "NfeStatusServico", 4),
        EFdkDFeException);
}

TEST_F(TabelaPropria, RedirecionamentoCircularNomeiaASecaoVistaDuasVezes) {
    // The lookup goes from AC to BA and back to AC, so AC is the section met twice and the one
    // named in the message.
    Tabela("[NFe_AC_H]\nUsar=NFe_BA_H\n[NFe_BA_H]\nUsar=NFe_AC_H\n");
    try {
        c.LerURLDeParams("NFe", "AC", TFdkTipoAmbiente::taHomologacao, "NfeStatusServico", 4);
        FAIL();
    } catch (const EFdkDFeException& e) {
        EXPECT_STREQ(
            e.what(),
            "Redirecionamento circular detectado: Sessão \"NFe_AC_H\" no arquivo \"FdkServicos\"");
    }
    try {
        // A section that does not exist has its own message, different from the one for a section
        // that exists without the service.
        c.LerURLDeParams("NFe", "RS", TFdkTipoAmbiente::taHomologacao, "NfeStatusServico", 4);
        FAIL();
    } catch (const EFdkDFeException& e) {
        EXPECT_STREQ(e.what(), "Sessão \"NFe_RS_H\", não encontrada no arquivo \"FdkServicos\"");
    }
    // A second object is needed because AC redirects in the first table; here its section exists,
    // has no "Usar" and lacks the service.
    TabelaPropria outra;
    outra.Tabela("[NFe_AC_H]\nOutro_4.00=x\n");
    try {
        outra.c.LerURLDeParams("NFe", "AC", TFdkTipoAmbiente::taHomologacao, "NfeStatusServico", 4);
        FAIL();
    } catch (const EFdkDFeException& e) {
        EXPECT_STREQ(e.what(),
                     "URL para o serviço \"NfeStatusServico\" não encontrada na sessão "
                     "\"NFe_AC_H\" no arquivo \"FdkServicos\"");
    }
    EXPECT_THROW(c.LerURLDeParams("", "AC", TFdkTipoAmbiente::taHomologacao, "X", 4),
                 EFdkDFeException);
}

TEST_F(TabelaPropria, VersaoMaisAltaNaoAcimaDaPedida) {
    Tabela(
        "[NFe_SP_P]\nNfeConsultaCadastro_2.00=u200\nNfeConsultaCadastro_3.10=u310\n"
        "[NFe_RJ_P]\nNfeConsultaCadastro_2.0=u20\n");
    struct Caso {
        const char* uf;
        double pedida, obtida;
        // Asking for 4.00 gives 3.10, the highest one listed, and 2.50 gives 2.00 because 3.10 is
        // above it. The RJ key is written "2.0" and must still be read as version 2.00.
        const char* url;
    } casos[] = {{"SP", 4.00, 3.10, "u310"}, {"SP", 2.50, 2.00, "u200"}, {"RJ", 4.00, 2.00, "u20"}};
    for (const auto& k : casos) {
        // A fresh copy for each case, because the call replaces it with the version found.
        double v = k.pedida;
        std::string url;
        c.LerServicoDeParams("NFe", k.uf, TFdkTipoAmbiente::taProducao, "NfeConsultaCadastro", v,
                             url);
        EXPECT_EQ(url, k.url);
        EXPECT_DOUBLE_EQ(v, k.obtida);
    }
}

TEST(Schemas, VersaoMaisProximaSemDistinguirCaixa) {
    TFdkDFe c;
    const std::string pasta = testes::PastaTemporaria();
    c.Configuracoes().Arquivos().SetPathSchemas(pasta);
    double v = 4.0;
    std::string arq;
    // A folder without schemas is an error, unlike the later case where schemas exist but all are
    // too new.
    EXPECT_THROW(c.AchaArquivoSchema("nfe", v, arq), EFdkDFeException);
    Gravar(pasta + "nfe_v4.00.xsd", "");
    Gravar(pasta + "nfe_v3.10.xsd", "");
    Gravar(pasta + "leiaute.txt", "");
    // The path is set again after the files are written, since the lookup above already ran on the
    // empty folder.
    c.Configuracoes().Arquivos().SetPathSchemas(pasta);
    v = 4.10;
    c.AchaArquivoSchema("NFe", v, arq);
    EXPECT_EQ(arq, pasta + "nfe_v4.00.xsd");
    EXPECT_DOUBLE_EQ(v, 4.00);
    v = 3.10;
    c.AchaArquivoSchema("nfe", v, arq);
    EXPECT_EQ(arq, pasta + "nfe_v3.10.xsd");
    // Both files are newer than 2.00. Nothing is thrown: the caller has to notice the empty name
    // and the version 0.
    v = 2.00;
    c.AchaArquivoSchema("nfe", v, arq);
    EXPECT_EQ(arq, "");
    EXPECT_DOUBLE_EQ(v, 0);
    EXPECT_EQ(c.ExtrairVersaoNomeArquivoSchema("consStatServ_v4.00.xsd"), "4.00");
    EXPECT_EQ(c.VersaoSchemaDoubleToString(0), "");
    EXPECT_DOUBLE_EQ(c.VersaoSchemaStringToDouble("abc"), 0);
}

// Tables and schema lists are kept between components: an edited table and a
// schema added to the folder must still reach the next component.
TEST(Schemas, ComponenteNovoVeTabelaEditadaEPastaAlterada) {
    TabelaPropria t;
    t.Tabela("[NFe_SP_H]\nNfeStatusServico_4.00=https://127.0.0.1:9/a\n");
    EXPECT_EQ(
        t.c.LerURLDeParams("NFe", "SP", TFdkTipoAmbiente::taHomologacao, "NfeStatusServico", 4),
        "https://127.0.0.1:9/a");
    // This component must get the address ending in "b" from its own table, although the one
    // ending in "a" was read just before.
    TabelaPropria editada;
    editada.Tabela("[NFe_SP_H]\nNfeStatusServico_4.00=https://127.0.0.1:9/b\n");
    EXPECT_EQ(editada.c.LerURLDeParams("NFe", "SP", TFdkTipoAmbiente::taHomologacao,
                                       "NfeStatusServico", 4),
              "https://127.0.0.1:9/b");

    const std::string pasta = testes::PastaTemporaria();
    Gravar(pasta + "nfe_v3.10.xsd", "");
    // A folder last changed long ago: its listing is kept.
    const timespec antigo[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, pasta.c_str(), antigo, 0), 0);
    // Builds a new component for each search, so a list kept from an earlier one can be noticed.
    // The version is taken by value, so the change made by the lookup stays inside.
    auto acha = [&](double v) {
        TFdkDFe c;
        c.Configuracoes().Arquivos().SetPathSchemas(pasta);
        std::string arq;
        c.AchaArquivoSchema("nfe", v, arq);
        return arq;
    };
    EXPECT_EQ(acha(4.00), pasta + "nfe_v3.10.xsd");
    // Creating a file updates the folder's modification time, which now differs from the old one
    // set above and marks the kept listing as out of date.
    Gravar(pasta + "nfe_v4.00.xsd", "");
    EXPECT_EQ(acha(4.00), pasta + "nfe_v4.00.xsd");
}

TEST(Schemas, OsPublicadosVemComOProjeto) {
    TFdkDFe c;
    c.Configuracoes().Arquivos().SetPathSchemas(std::string(TOVRIN_SOURCE_DIR) +
                                                "/schemas/nfe/PL_010b_NT2025_002_v1.30");
    for (const char* nome : {"consStatServ", "enviNFe", "consReciNFe", "consSitNFe", "inutNFe",
                             "envEvento", "consCad", "distDFeInt"}) {
        // These two are requested at 1.01 and the others at 4.00. A version below the lowest one
        // in the folder would give an empty name, which fails the exists check too.
        double v =
            std::string(nome) == "envEvento" || std::string(nome) == "distDFeInt" ? 1.01 : 4.00;
        std::string arq;
        c.AchaArquivoSchema(nome, v, arq);
        EXPECT_TRUE(std::filesystem::exists(arq)) << nome;
    }
}

TEST(Gravar, ArquivoSoDoDonoComDeclaracaoUTF8) {
    TFdkDFe c;
    const std::string pasta = testes::PastaTemporaria() + "sub/";
    // One call covers three effects: the "sub/" folder is created, the declared encoding becomes
    // UTF-8 and the "<->" marks are removed from the content.
    ASSERT_TRUE(c.Gravar("a.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>é<-><-></a>",
                         pasta, false));
    EXPECT_EQ(Ler(pasta + "a.xml"), "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>é</a>");
    struct stat st {};
    ASSERT_EQ(::stat((pasta + "a.xml").c_str(), &st), 0);
    // The mask drops the file-type bits of st_mode, leaving the permissions: read and write for
    // the owner, nothing for the rest.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    try {
        // The argument is a folder ending in "/", so no file name is left after the path is split.
        c.Gravar(pasta, "<a/>");
        FAIL();
    } catch (const EFdkDFeException& e) {
        EXPECT_STREQ(e.what(), "Nome de arquivo não informado");
    }
    // A handled failure returns false.
    c.OnGerarLog = [](const std::string& msg, bool& tratado) {
        EXPECT_EQ(msg, "ERRO: Nome de arquivo não informado");
        // Setting this flag tells the component that the error was dealt with, so the same call
        // that threw above now returns false.
        tratado = true;
    };
    EXPECT_FALSE(c.Gravar(pasta, "<a/>"));
}

TEST(GerarException, JuntaMensagensELogComPrefixo) {
    TFdkDFe c;
    std::string log;
    // The handler stores the text but leaves the flag alone, so the exception is still thrown and
    // both texts can be compared. The "ERRO: " prefix goes to the log only.
    c.OnGerarLog = [&](const std::string& m, bool&) { log = m; };
    std::runtime_error e("causa");
    try {
        c.GerarException("Falhou", &e);
        FAIL();
    } catch (const EFdkDFeException& x) {
        EXPECT_STREQ(x.what(), "Falhou\r\ncausa");
    }
    EXPECT_EQ(log, "ERRO: Falhou\r\ncausa");
    try {
        // The mail component is checked before anything is sent, so the empty lists do not matter
        // here.
        c.EnviarEmail("a@b.com", "s", "m", {}, {});
        FAIL();
    } catch (const EFdkDFeException& x) {
        EXPECT_STREQ(x.what(), "Componente FdkMail não associado");
    }
}

// Now by the time-zone mode: the host's clock, the state's legal time or a
// fixed offset, on a clock stopped at a known instant (12:00 UTC).
TEST(FusoDoComponente, DataHoraPeloModoDeDeteccao) {
    // Just the wall clock is stopped. The monotonic clock keeps running, and sleeping returns at
    // once so that nothing waits on a time that does not advance.
    struct Parado : platform::Relogio {
        std::chrono::system_clock::time_point Agora() const override {
            return std::chrono::system_clock::from_time_t(1767268800);  // 2026-01-01 12:00 UTC
        }
        std::chrono::steady_clock::time_point Monotonico() const override {
            return std::chrono::steady_clock::now();
        }
        void Dormir(Duracao) const override {}
    };
    // The clock is shared by the whole process, so it has to be put back at the end of the test.
    platform::DefinirRelogio(std::make_shared<Parado>());
    ComponenteNFe c;
    auto& ws = c.Configuracoes().WebServices();
    // The state's legal time is four hours behind UTC, so 12:00 becomes 08:00 in the tzFis case.
    ws.SetUF("AM");
    struct Caso {
        TimeZoneModoDeteccao modo;
        const char* fuso;
        const char* esperado;
    } casos[] = {
        {TimeZoneModoDeteccao::tzSistema, "", "01/01/2026 09:00:00"},  // TZ=America/Sao_Paulo
        {TimeZoneModoDeteccao::tzFis, "", "01/01/2026 08:00:00"},
        {TimeZoneModoDeteccao::tzManual, "-05:00", "01/01/2026 07:00:00"},
        {TimeZoneModoDeteccao::tzManual, "+01:30", "01/01/2026 13:30:00"},
        {TimeZoneModoDeteccao::tzManual, "cinco", "01/01/2026 08:00:00"},
    };
    for (const Caso& k : casos) {
        ws.TimeZoneConf.ModoDeteccao = k.modo;
        ws.TimeZoneConf.TimeZoneStr = k.fuso;
        EXPECT_EQ(platform::FormatDateTime("dd/mm/yyyy hh:nn:ss", c.DataHoraTimeZoneModoDeteccao()),
                  k.esperado)
            << k.fuso;
    }
    // The checks above do not stop the test when they fail, so this line still runs and later
    // tests get the real clock.
    platform::DefinirRelogio(std::make_shared<platform::RelogioSistema>());
}

}  // namespace
}  // namespace dfe

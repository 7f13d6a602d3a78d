/*
 * Checks the configuration tree hanging from TFdkDFe through its public setters, path builder and
 * INI round trip. Each test builds fresh objects, so no settings pass from one test to the next
 * except through the INI files that one of them writes and reads back. Expected failures are
 * checked by exact message text, which makes those strings part of what a change must preserve.
 */
#include "dfe/configuracoes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "dfe/fdk_dfe.h"
#include "tests/support/processo.h"

namespace dfe {
namespace {

TEST(Configuracoes, RegrasDosSetters) {
    TFdkDFe d;
    TConfiguracoes& c = d.Configuracoes();
    // Zero and negative counts both end as 5, so a retry count below one never reaches the caller.
    for (int t : {0, -3}) {
        c.WebServices().SetTentativas(t);
        EXPECT_EQ(c.WebServices().Tentativas(), 5);
    }
    // 200 lies under the minimum and reads back as 1000.
    c.WebServices().SetIntervaloTentativas(200);
    EXPECT_EQ(c.WebServices().IntervaloTentativas(), 1000u);
    // Day folders need month folders: turning day on turns month on, and turning month off takes
    // day down with it.
    c.Arquivos().SetSepararPorDia(true);
    EXPECT_TRUE(c.Arquivos().SepararPorMes());
    c.Arquivos().SetSepararPorMes(false);
    EXPECT_FALSE(c.Arquivos().SepararPorDia());
    // An unknown state must leave name and code agreeing, here SP with 35; a known one moves the
    // code as well, MG giving 31.
    c.WebServices().SetUF("XX");
    EXPECT_EQ(c.WebServices().UF(), "SP");
    EXPECT_EQ(c.WebServices().UFCodigo(), 35);
    c.WebServices().SetUF("MG");
    EXPECT_EQ(c.WebServices().UFCodigo(), 31);
    // Inner and outer spaces are dropped and letters raised, so serial numbers pasted in different
    // layouts compare equal.
    c.Certificados().SetNumeroSerie(" 0a 1b  2c ");
    EXPECT_EQ(c.Certificados().NumeroSerie(), "0A1B2C");
    c.Geral().SetFormatoAlerta("sem marcadores");
    EXPECT_EQ(c.Geral().FormatoAlerta(), kFormatoAlertaConf);
    c.Certificados().SetSenha("segredo");
    EXPECT_EQ(c.Certificados().Senha(), "segredo");
    // Neither value was set in this test, so these two lines pin the defaults.
    EXPECT_EQ(c.Geral().FormaEmissaoCodigo(), 1);
    EXPECT_EQ(c.WebServices().AmbienteCodigo(), 2);
}

TEST(Configuracoes, BibliotecasSSL) {
    TFdkDFe d;
    TGeralConf& g = d.Configuracoes().Geral();
    // SSLLib is derived from the individual choices: WinCrypt with WinINet matches no preset and
    // reads as libCustom, while switching HTTP to WinHttp completes the libWinCrypt set.
    g.SetSSLCryptLib(TSSLCryptLib::cryWinCrypt);
    g.SetSSLHttpLib(TSSLHttpLib::httpWinINet);
    g.SetSSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
    EXPECT_EQ(g.SSLLib(), TSSLLib::libCustom);
    g.SetSSLHttpLib(TSSLHttpLib::httpWinHttp);
    EXPECT_EQ(g.SSLLib(), TSSLLib::libWinCrypt);
    g.SetSSLLib(TSSLLib::libOpenSSL);
    EXPECT_EQ(g.SSLCryptLib(), TSSLCryptLib::cryOpenSSL);
    EXPECT_EQ(g.SSLHttpLib(), TSSLHttpLib::httpOpenSSL);
    // A refused preset must throw before changing anything, so all four getters still show the
    // libOpenSSL state set above.
    for (TSSLLib lib : {TSSLLib::libCapicom, TSSLLib::libCapicomSoap}) {
        EXPECT_THROW(g.SetSSLLib(lib), EFdkDFeException);
        EXPECT_EQ(g.SSLLib(), TSSLLib::libOpenSSL);
        EXPECT_EQ(g.SSLCryptLib(), TSSLCryptLib::cryOpenSSL);
        EXPECT_EQ(g.SSLHttpLib(), TSSLHttpLib::httpOpenSSL);
        EXPECT_EQ(g.SSLXmlSignLib(), TSSLXmlSignLib::xsLibXml2);
    }
}

TEST(Configuracoes, DonoQueNaoEComponenteERecusado) {
    platform::TFdkComponent outro;
    try {
        TConfiguracoes c(&outro);
        // FAIL() returns from the test instead of throwing, so the catch below cannot swallow it.
        FAIL();
    } catch (const EFdkDFeException& e) {
        EXPECT_STREQ(e.what(), "Owner de TConfiguracoes deve ser do tipo TFdkDFe");
    }
    // Having no owner at all is allowed, unlike an owner of the wrong type, and the path then
    // reads as empty.
    TConfiguracoes semDono;
    EXPECT_EQ(semDono.Arquivos().PathSalvar(), "");
}

TEST(Configuracoes, PastasPorData) {
    TFdkDFe d;
    TArquivosConf& a = d.Configuracoes().Arquivos();
    const std::string base = testes::PastaTemporaria();
    const auto data = platform::EncodeDate(2024, 3, 5);
    a.SetSepararPorMes(true);
    EXPECT_EQ(a.GetPath(base, "", "", "", data), base + "202403");
    // The first GetPath call filled the order with month alone; clearing it lets the next call
    // rebuild it from the current switches.
    a.OrdenacaoPath.clear();
    a.SetSepararPorAno(true);
    a.SepararPorCNPJ = true;
    // The CNPJ is reduced to its 14 digits, and with the year in its own folder the month shrinks
    // from 202403 to 03.
    EXPECT_EQ(a.GetPath(base, "", "12.345.678/0001-95", "", data), base + "12345678000195/2024/03");
    // The filled order stays until cleared.
    a.SepararPorCNPJ = false;
    EXPECT_EQ(a.GetPath(base, "", "", "", data), base + "2024/03");
}

TEST(Configuracoes, IniNuncaGuardaSegredoEmClaro) {
    const std::string arq = testes::PastaTemporaria() + "dfe.ini";
    {
        TFdkDFe d;
        TConfiguracoes& c = d.Configuracoes();
        c.SessaoIni = "NFe";
        c.Certificados().SetSenha("senhaPFX");
        c.Certificados().SetDadosPFX("BYTESPFX");
        c.WebServices().SetProxyHost("proxy");
        c.WebServices().SetProxyPass("senhaProxy");
        c.WebServices().SetUF("RS");
        c.WebServices().Ambiente = TFdkTipoAmbiente::taProducao;
        c.GravarIni(arq);
    }
    struct stat st {};
    ASSERT_EQ(::stat(arq.c_str(), &st), 0);
    // The mask drops the file-type bits, leaving read and write for the owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::ifstream f(arq);
    // The empty braces build the end-of-stream iterator, so the whole file is read.
    const std::string texto((std::istreambuf_iterator<char>(f)), {});
    for (const char* segredo : {"senhaPFX", "BYTESPFX", "senhaProxy"})
        EXPECT_EQ(texto.find(segredo), std::string::npos) << segredo;
    // Without this check an empty file would pass the searches above.
    EXPECT_NE(texto.find("UF=RS"), std::string::npos);
    {
        TFdkDFe d;
        d.Configuracoes().SessaoIni = "NFe";
        // A new object reads the file, so matching values can only have come from disk; with no
        // key set, the secrets come back empty.
        d.Configuracoes().LerIni(arq);
        EXPECT_EQ(d.Configuracoes().WebServices().UF(), "RS");
        EXPECT_EQ(d.Configuracoes().WebServices().Ambiente, TFdkTipoAmbiente::taProducao);
        EXPECT_EQ(d.Configuracoes().Certificados().Senha(), "");
        EXPECT_EQ(d.Configuracoes().Certificados().DadosPFX(), "");
    }
    // With a key the secrets travel enciphered and read back.
    const std::string arq2 = testes::PastaTemporaria() + "dfe.ini";
    {
        TFdkDFe d;
        d.Configuracoes().ChaveCryptINI = "chave";
        d.Configuracoes().Certificados().SetSenha("senhaPFX");
        d.Configuracoes().Certificados().SetDadosPFX("BYTESPFX");
        d.Configuracoes().GravarIni(arq2);
    }
    std::ifstream f2(arq2);
    const std::string texto2((std::istreambuf_iterator<char>(f2)), {});
    EXPECT_EQ(texto2.find("senhaPFX"), std::string::npos);
    EXPECT_EQ(texto2.find("BYTESPFX"), std::string::npos);
    TFdkDFe d;
    // The key is not taken from the file: the reader must set the same one before LerIni.
    d.Configuracoes().ChaveCryptINI = "chave";
    d.Configuracoes().LerIni(arq2);
    EXPECT_EQ(d.Configuracoes().Certificados().Senha(), "senhaPFX");
    EXPECT_EQ(d.Configuracoes().Certificados().DadosPFX(), "BYTESPFX");
}

TEST(Configuracoes, AmbienteInvalidoNoIni) {
    TFdkDFe d;
    d.Configuracoes().SessaoIni = "NFe";
    try {
        // The INI does not accept the numeric code 2 for Ambiente, although AmbienteCodigo reports
        // that number.
        d.Configuracoes().LerIni(IniMemoria("[NFe]\nAmbiente=2\n"));
        FAIL();
    } catch (const platform::EFdkConversaoEnumeradoException& e) {
        EXPECT_STREQ(e.what(), "2não é valor válido para Ambiente");
    }
    try {
        d.Configuracoes().LerParams("/nao/existe");
        FAIL();
    } catch (const EFdkDFeException& e) {
        EXPECT_STREQ(e.what(), "Arquivo de Parâmetro não encontrado: /nao/existe");
    }
}

}  // namespace
}  // namespace dfe

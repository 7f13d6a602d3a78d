/*
 * Drives the base class's SOAP steps through a small status service, first with a transmit handler
 * that answers in memory, then over mutual TLS against a local fake authority. The derived service
 * supplies the address, action, message and reading of the answer, while the fixtures prepare the
 * component, its configuration and a temporary folder before each test. The tests then look at
 * what a caller or the authority can observe: the envelope text, the action, the saved files, the
 * number of transmissions and the exception text. Handlers belong to the fixture's component, so
 * one replaced in the middle of a test serves the service objects run after it.
 */
#include "dfe/dfe_web_service.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "dfe/cons_stat_serv.h"
#include "dfe/mensagens_util.h"
#include "tests/support/autoridade_teste.h"
#include "tests/support/pki_teste.h"
#include "tests/support/processo.h"

namespace dfe {
namespace {

// Serves twice: as the service name, which becomes the xmlns of the header and body elements in
// the envelope, and as the first part of the action.
constexpr const char* kWsdlStatus = "http://www.portalfiscal.inf.br/nfe/wsdl/NFeStatusServico4";

struct ComponenteNFe : TFdkDFe {
    ComponenteNFe() { Configuracoes().WebServices().ResourceName = "FdkNFeServicos"; }
    std::string GetNameSpaceURI() override { return "http://www.portalfiscal.inf.br/nfe"; }
};

// The NF-e status service, as a family builds it on the base.
class StatusTeste : public TDFeWebService {
  public:
    using TDFeWebService::TDFeWebService;
    std::string ClassName() const override { return "StatusTeste"; }
    // Public so that a test can replace it before Executar; DefinirServicoEAction copies it into
    // the base's field.
    std::string acao = std::string(kWsdlStatus) + "/nfeStatusServicoNF";
    TRetConsStatServ ret;
    // With no header element name the envelope is built without any Header, which the first test
    // checks.
    void SemCabecalho() { FPHeaderElement.clear(); }
    // Sets the name endings for the request and answer files. An empty env means that no request
    // file is saved, so a run leaves two files instead of four.
    void Arquivos(std::string env, std::string resp) {
        FPArqEnv = std::move(env);
        FPArqResp = std::move(resp);
    }

  protected:
    // State and environment come from the same configuration that DefinirDadosMsg reads, so the
    // address and the message agree on both.
    void DefinirURL() override {
        auto& w = FPConfiguracoes.WebServices();
        FPURL = FPDFeOwner.LerURLDeParams("NFe", w.UF(), w.Ambiente, "NfeStatusServico", 4.00);
    }
    void DefinirServicoEAction() override {
        FPServico = kWsdlStatus;
        FPSoapAction = acao;
    }
    // The message carries the NF-e namespace, not the WSDL one: the envelope puts the WSDL
    // namespace on nfeDadosMsg and this one on consStatServ inside it.
    void DefinirDadosMsg() override {
        TConsStatServ c("4.00", true, "", "xmlns=\"http://www.portalfiscal.inf.br/nfe\"");
        c.tpAmb = FPConfiguracoes.WebServices().Ambiente;
        c.cUF = FPConfiguracoes.WebServices().UFCodigo();
        FPDadosMsg = c.GerarXML();
    }
    // Has to agree with the 4.00 used for the address and for the message; the envelope places it
    // in the header right after cUF.
    std::string GerarVersaoDadosSoap() override { return "<versaoDados>4.00</versaoDados>"; }
    // Success means that the answer could be read and that its cStat is 107. A well-formed
    // rejection such as 999 therefore makes Executar return false without an exception, and ret
    // keeps the values for the test to inspect.
    bool TratarResposta() override {
        FPRetWS = ExtrairElemento(FPRetornoWS, "retConsStatServ");
        ret.XmlRetorno = FPRetWS;
        return ret.LerXml() && ret.cStat == 107;
    }
};

// Uses the prefix soap where the request uses soap12, so reading must go by the retConsStatServ
// element and not by the envelope's prefix. It has no XML declaration, which the saving test
// relies on.
const std::string kResposta =
    "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body>"
    "<nfeResultMsg><retConsStatServ xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">"
    "<tpAmb>2</tpAmb><cStat>107</cStat><xMotivo>Serviço em Operação</xMotivo><cUF>35</cUF>"
    "</retConsStatServ></nfeResultMsg></soap:Body></soap:Envelope>";

// Replaces the network with a handler that counts the calls and keeps the action it was given.
struct Servico : ::testing::Test {
    ComponenteNFe dfe;
    std::string pasta = testes::PastaTemporaria();
    int chamadas = 0;
    // Starts with a text no service sends, so an empty action that was really transmitted differs
    // from a handler that never ran.
    std::string acaoEnviada = "nenhuma";
    void SetUp() override {
        // Names no existing file, so the addresses cannot come from a table on disk.
        dfe.Configuracoes().Arquivos().SetIniServicos("/nao/existe.ini");
        dfe.Configuracoes().Arquivos().SetPathSalvar(pasta);
        // Fills in the answer and HTTP 200 through the reference parameters and leaves the
        // internal error alone, which the call takes as a successful transmission.
        dfe.OnTransmit = [this](const std::string&, const std::string&, const std::string&,
                                const std::string& acao, std::string& ret, int& http, int&) {
            ++chamadas;
            acaoEnviada = acao;
            ret = kResposta;
            http = 200;
        };
    }
    std::vector<std::string> Arquivos() {
        std::vector<std::string> r;
        if (DIR* d = ::opendir(pasta.c_str())) {
            while (dirent* e = ::readdir(d))
                if (e->d_name[0] != '.') r.push_back(e->d_name);
            ::closedir(d);
        }
        // readdir gives no fixed order; sorting lets the tests compare whole lists.
        std::sort(r.begin(), r.end());
        return r;
    }
};

TEST_F(Servico, EnvelopeComESemCabecalho) {
    StatusTeste s(dfe);
    ASSERT_TRUE(s.Executar());
    EXPECT_EQ(
        s.EnvelopeSoap(),
        "<soap12:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
        "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"><soap12:Header>"
        "<nfeCabecMsg xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/NFeStatusServico4\">"
        "<cUF>35</cUF><versaoDados>4.00</versaoDados></nfeCabecMsg></soap12:Header><soap12:Body>"
        "<nfeDadosMsg xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/NFeStatusServico4\">"
        "<consStatServ xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
        "versao=\"4.00\"><tpAmb>2</tpAmb>"
        "<cUF>35</cUF><xServ>STATUS</xServ></consStatServ></nfeDadosMsg></soap12:Body>"
        "</soap12:Envelope>");
    EXPECT_EQ(s.ret.xMotivo, "Serviço em Operação");
    EXPECT_EQ(acaoEnviada, std::string(kWsdlStatus) + "/nfeStatusServicoNF");
    StatusTeste sem(dfe);
    sem.SemCabecalho();
    // "*" asks for no action. The handler still holds the first service's action at this point, so
    // the empty string checked below must come from this second call.
    sem.acao = "*";
    ASSERT_TRUE(sem.Executar());
    EXPECT_EQ(sem.EnvelopeSoap().find("Header"), std::string::npos);
    EXPECT_NE(sem.EnvelopeSoap().find("<soap12:Envelope xmlns:xsi"), std::string::npos);
    EXPECT_EQ(acaoEnviada, "");
}

// An answer is saved before it is read, and a value that cannot name a file
// (the service's own prefix) falls back to the time stamp instead of undoing
// an answer already applied.
TEST_F(Servico, RespostaSalvaMesmoIlegivelEPrefixoInvalidoNaoDesfaz) {
    // Two switches choose the failure: lida set to false makes reading the answer throw, and an
    // empty prefixo makes naming the file throw.
    class Ilegivel : public StatusTeste {
      public:
        using StatusTeste::StatusTeste;
        bool lida = false;
        std::string prefixo = "20240510100000";

      protected:
        bool TratarResposta() override {
            // Filled before the throw, so the extracted answer is there to be saved although
            // reading fails.
            FPRetWS = ExtrairElemento(FPRetornoWS, "retConsStatServ");
            if (!lida) throw EFdkDFeException("DigestValue do documento não confere.");
            return StatusTeste::TratarResposta();
        }
        std::string GerarPrefixoArquivo() override {
            if (prefixo.empty()) throw EFdkDFeException("Recibo inválido para nome de arquivo");
            return prefixo;
        }
    };
    dfe.Configuracoes().Geral().Salvar = true;
    dfe.Configuracoes().WebServices().Salvar = true;
    Ilegivel s(dfe);
    // No request ending, so the folder holds just the two files of the answer and their names can
    // be compared exactly.
    s.Arquivos("", "sta");
    EXPECT_THROW(s.Executar(), EFdkDFeException);
    EXPECT_EQ(Arquivos(),
              (std::vector<std::string>{"20240510100000-sta-soap.xml", "20240510100000-sta.xml"}));
    EXPECT_NE(testes::LerArquivoTexto(pasta + "20240510100000-sta.xml").find("<cStat>107"),
              std::string::npos);
    s.lida = true;
    // Now the prefix throws while the answer is fine. Executar must still return true, and two
    // files named by the time stamp join the two earlier ones, which gives 4.
    s.prefixo.clear();
    EXPECT_TRUE(s.Executar());
    EXPECT_EQ(s.ret.cStat, 107);
    EXPECT_EQ(Arquivos().size(), 4u);
}

TEST_F(Servico, ArquivosSalvosNuncaSeSobrepoem) {
    dfe.Configuracoes().Geral().Salvar = true;
    dfe.Configuracoes().WebServices().Salvar = true;
    StatusTeste s(dfe);
    // Each run saves the message and the envelope on both sides, four files, so two runs must
    // leave 2 x 4 = 8.
    s.Arquivos("ped-sta", "sta");
    ASSERT_TRUE(s.Executar());
    ASSERT_TRUE(s.Executar());  // the same second: four more files, none replaced
    const auto nomes = Arquivos();
    ASSERT_EQ(nomes.size(), 8u);
    for (const auto& n : nomes) {
        // The size test comes first because begin() + 14 would run past the end of a shorter name.
        // Fourteen digits are a full date and time; more may follow before the hyphen.
        EXPECT_TRUE(n.size() > 15 && std::all_of(n.begin(), n.begin() + 14, ::isdigit)) << n;
        // Cut at the first hyphen rather than at position 14, so digits added to the stamp do not
        // matter.
        const std::string resto = n.substr(n.find('-'));
        EXPECT_TRUE(resto == "-ped-sta.xml" || resto == "-ped-sta-soap.xml" ||
                    resto == "-sta.xml" || resto == "-sta-soap.xml")
            << n;
        // Zeroed so that a failed stat leaves mode 0, which does not pass the permission check
        // below.
        struct stat st {};
        ::stat((pasta + n).c_str(), &st);
        // The mask drops the file type bits; 0600 lets only the owner read and write.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << n;
    }
    // A hyphen sorts before a dot, so among names with the same prefix -sta-soap.xml precedes
    // -sta.xml and the last one is the extracted answer. The declaration found in it was added on
    // the way to disk.
    const std::string umaResposta = testes::LerArquivoTexto(pasta + nomes.back());
    EXPECT_NE(umaResposta.find("<?xml"), std::string::npos);
    StatusTeste semEnvio(dfe);
    semEnvio.Arquivos("", "sta");
    ASSERT_TRUE(semEnvio.Executar());
    // The 8 files from before plus the answer's two.
    EXPECT_EQ(Arquivos().size(), 10u);
}

TEST_F(Servico, TempoEsgotadoMesmoQuandoOTratadorPedeNovaTentativa) {
    dfe.OnTransmit = [this](const std::string&, const std::string&, const std::string&,
                            const std::string&, std::string&, int&, int& interno) {
        ++chamadas;
        // Only the internal error is set; this code alone must lead to the time-out exception.
        interno = 10060;
    };
    int erros = 0;
    dfe.OnTransmitError = [&](int, int interno, const std::string&, const std::string&,
                              const std::string&, bool& retentar, bool&) {
        ++erros;
        EXPECT_EQ(interno, 10060);
        // Asks for another attempt, which a time-out must not grant: one transmission and one
        // error event are expected below.
        retentar = true;
    };
    std::string log;
    dfe.OnGerarLog = [&](const std::string& m, bool&) { log = m; };
    StatusTeste s(dfe);
    try {
        s.Executar();
        // Reached only if Executar returns; an exception of another type is not caught here and
        // fails the test as well.
        FAIL();
    } catch (const EFdkDFeExceptionTimeOut& e) {
        EXPECT_STREQ(e.what(), "Connection Time Out - Erro Interno: 10060");
    }
    EXPECT_EQ(chamadas, 1);
    EXPECT_EQ(erros, 1);
    EXPECT_EQ(log, "ERRO: Connection Time Out - Erro Interno: 10060");
}

TEST_F(Servico, TentativasTerminamEFalhaTratadaDeixaRespostaVazia) {
    // The limit counts all transmissions, the first included: 3 means three calls, not one and
    // three repeats.
    dfe.Configuracoes().WebServices().SetTentativas(3);
    dfe.OnTransmit = [this](const std::string&, const std::string&, const std::string&,
                            const std::string&, std::string&, int&, int& interno) {
        ++chamadas;
        interno = 12029;
    };
    // Asks for a retry every time, so only the limit can end the loop.
    dfe.OnTransmitError = [&](int, int, const std::string&, const std::string&, const std::string&,
                              bool& retentar, bool&) { retentar = true; };
    StatusTeste s(dfe);
    try {
        s.Executar();
        FAIL();
    } catch (const EFdkDFeException& e) {
        EXPECT_STREQ(e.what(), "Erro ao Transmitir");
    }
    EXPECT_EQ(chamadas, 3);
    // Marks the error as handled. The transmission still fails with 12029, but Executar now
    // returns false instead of throwing, and both answer texts stay empty.
    dfe.OnTransmitError = [&](int, int, const std::string&, const std::string&, const std::string&,
                              bool&, bool& tratado) { tratado = true; };
    StatusTeste t(dfe);
    EXPECT_FALSE(t.Executar());
    EXPECT_EQ(t.RetornoWS(), "");
    EXPECT_EQ(t.RetWS(), "");
}

TEST_F(Servico, PassosQueOServicoDeveFornecer) {
    // The base can be created on its own, and the first step without an implementation stops the
    // run. The message joins the step's name with ClassName(), so a service that overrides
    // ClassName is named in its own errors.
    TDFeWebService base(dfe);
    try {
        base.Executar();
        FAIL();
    } catch (const EFdkDFeException& e) {
        EXPECT_STREQ(e.what(), "DefinirURL não implementado para: TDFeWebService");
    }
}

// The same service over mutual TLS against the fake authority, through the
// facade's OpenSSL, libcurl and libxml2 back-ends.
struct ServicoAutoridade : ::testing::Test {
    const testes::PkiTeste& pki = testes::PkiTeste::Instancia();
    testes::AutoridadeTeste autoridade{
        testes::CredenciaisDaPkiTeste(),
        std::string(TOVRIN_SOURCE_DIR) + "/schemas/nfe/PL_010b_NT2025_002_v1.30"};
    ComponenteNFe dfe;
    std::string pasta = testes::PastaTemporaria();

    void SetUp() override {
        // Started before its table is asked for, so that the addresses written to the ini file are
        // those of the running authority.
        autoridade.Iniciar();
        Tabela(autoridade.TabelaServicos());
        TConfiguracoes& c = dfe.Configuracoes();
        c.Geral().SetSSLLib(TSSLLib::libOpenSSL);
        c.Certificados().SetDadosPFX(pki.a1.pfx);
        c.Certificados().SetSenha(pki.a1.senha);
        // Ample for a local answer; the stalled-answer test lowers it to 1000.
        c.WebServices().SetTimeOut(15000);
        // The authority's certificate is checked against the test PKI's own CA file.
        dfe.SSL().ArquivoCA = pki.arquivoCA;
    }
    void Tabela(const std::string& texto) {
        const std::string arq = testes::PastaTemporaria() + "FdkNFeServicos.ini";
        // The temporary stream closes the file at the end of this statement, so the text is
        // complete before LerParamsIni reads it.
        std::ofstream(arq, std::ios::binary) << texto;
        dfe.Configuracoes().Arquivos().SetIniServicos(arq);
        // Emptied first so that no address from an earlier table remains; one test calls this a
        // second time with changed addresses.
        dfe.Configuracoes().WebServices().Params.clear();
        dfe.LerParamsIni();
    }
};

TEST_F(ServicoAutoridade, RodaOsPassosComTlsMutuo) {
    StatusTeste s(dfe);
    ASSERT_TRUE(s.Executar());
    EXPECT_EQ(s.ret.cStat, 107);
    // Checks the call as the authority saw it, after the envelope has passed through the real TLS
    // and HTTP layers.
    const auto rec = autoridade.Recebidas();
    ASSERT_EQ(rec.size(), 1u);
    EXPECT_EQ(rec[0].caminho, "/NFeStatusServico4");
    EXPECT_EQ(rec[0].acaoSoap, std::string(kWsdlStatus) + "/nfeStatusServicoNF");
    EXPECT_EQ(rec[0].cUF, "35");
    EXPECT_EQ(rec[0].raizCorpo, "consStatServ");
    // "*": no action at all.
    StatusTeste semAcao(dfe);
    semAcao.acao = "*";
    ASSERT_TRUE(semAcao.Executar());
    EXPECT_EQ(autoridade.Recebidas().back().acaoSoap, "");
}

TEST_F(ServicoAutoridade, CertificadoExpiradoFalhaAntesDeConectar) {
    dfe.Configuracoes().Certificados().SetDadosPFX(pki.expirado.pfx);
    dfe.Configuracoes().Certificados().SetSenha(pki.expirado.senha);
    StatusTeste s(dfe);
    try {
        s.Executar();
        FAIL();
    } catch (const EFdkDFeException& e) {
        // The expired certificate's validity ended a day before the test PKI was made.
        const std::string ontem = platform::FormatDateTime("dd/mm/yyyy", platform::Now() - 1);
        EXPECT_EQ(std::string(e.what()), "Data de Validade do Certificado já expirou: " + ontem);
    }
    // Zero requests show that the validity check stopped the call before anything was posted.
    EXPECT_EQ(autoridade.TotalRecebidas(), 0u);
}

TEST_F(ServicoAutoridade, RespostaParadaEsgotaOTempoMesmoComNovaTentativa) {
    // The answer is held back for 60 seconds against a time-out of 1000, so the client gives up
    // first. The request itself did arrive, hence the single one counted below; a repeat would
    // make it two.
    autoridade.Programar("NFeStatusServico4",
                         testes::Resultado::Autorizado().Atrasado(std::chrono::seconds(60)));
    dfe.Configuracoes().WebServices().SetTimeOut(1000);
    int erros = 0;
    dfe.OnTransmitError = [&](int, int, const std::string&, const std::string&, const std::string&,
                              bool& retentar, bool&) {
        ++erros;
        retentar = true;
    };
    StatusTeste s(dfe);
    EXPECT_THROW(s.Executar(), EFdkDFeExceptionTimeOut);
    EXPECT_EQ(erros, 1);
    EXPECT_EQ(autoridade.TotalRecebidas(), 1u);
}

TEST_F(ServicoAutoridade, DesfechosDeTransporte) {
    using R = testes::Resultado;
    // excecao tells whether Executar must throw, and trecho is a piece of the expected text. HTTP
    // errors and a dropped connection throw, whereas an empty body, broken XML or a rejection only
    // gives false.
    struct Caso {
        R resultado;
        bool excecao;
        const char* trecho;
    } casos[] = {
        {R::ErroHttp(403), true, "Erro HTTP: 403"},
        {R::ErroHttp(500), true, "Erro HTTP: 500"},
        {R::CorpoVazio(), false, ""},
        {R::XmlQuebrado(), false, ""},
        {R::ConexaoInterrompida(), true, "Erro Interno"},
        {R::Rejeicao(999, "Rejeição: Erro não catalogado"), false, ""},
    };
    for (const auto& k : casos) {
        autoridade.Programar("NFeStatusServico4", k.resultado);
        StatusTeste s(dfe);
        try {
            // If Executar returns where an exception was due, the next check fails and prints the
            // expected text; the handler below covers the opposite case.
            EXPECT_FALSE(s.Executar());
            EXPECT_FALSE(k.excecao) << k.trecho;
        } catch (const EFdkDFeException& e) {
            EXPECT_TRUE(k.excecao);
            EXPECT_NE(std::string(e.what()).find(k.trecho), std::string::npos) << e.what();
        }
    }
    std::string tabela = autoridade.TabelaServicos();
    const std::string certo = autoridade.Url("NFeStatusServico4");
    const std::string errado = autoridade.UrlCertificadoErrado("NFeStatusServico4");
    // Searches from the start after each replacement, so it ends only because the new address does
    // not contain the old one.
    for (std::size_t p; (p = tabela.find(certo)) != std::string::npos;)
        tabela.replace(p, certo.size(), errado);
    // Same service and path table, but now at an address whose server shows the wrong certificate;
    // the call must fail.
    Tabela(tabela);
    StatusTeste s(dfe);
    EXPECT_THROW(s.Executar(), EFdkDFeException);
}

}  // namespace
}  // namespace dfe

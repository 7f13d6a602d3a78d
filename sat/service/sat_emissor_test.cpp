#include "sat/service/sat_emissor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

#include "sat/device/emulador_teste.h"
#include "sat/printouts/fdk_sat_extrato_bandas.h"
#include "service/core/modelos_sat.h"
#include "service/core/svc_dfe_util.h"
#include "service/repositories/emissor_teste.h"
#include "service/text/requisicao_texto.h"

namespace sat {
namespace {

using service::tAcao;
using service::TDocumentoFiscalXML;
using service::TRespostaTransmissao;

// The rows' stored session numbers, as the document table keeps them.
class RepoSessoes : public nfe::teste::RepoNotasFalso {
  public:
    std::map<int, int> sessoes;
    bool falharSessao = false;
    void registrarSessaoSAT(int id, int s) override {
        if (falharSessao) throw std::runtime_error("banco indisponível");
        sessoes[id] = s;
    }
    int SessaoSAT(int id) override { return sessoes.count(id) ? sessoes[id] : 0; }
    std::vector<int> recentes;
    std::vector<int> SessoesSATRecentes(const std::string&, int) override { return recentes; }
};

std::string SemDeclaracao(std::string x) {
    if (x.rfind("<?xml", 0) == 0) x.erase(0, x.find("?>") + 2);
    return x;
}

service::XmlDocumento Xml(const std::string& t) {
    return std::make_shared<platform::xml::Documento>(platform::xml::Documento::Ler(t));
}

class SatEmissorTest : public teste::EmuladorTeste {
  protected:
    void SetUp() override {
        EmuladorTeste::SetUp();
        setenv("TOVRIN_HOME", pasta.c_str(), 1);
        Controle("reiniciar");
        t_.FRepoNotas = &repo_;
        repo_.pastaPDF = pasta + "pdf/";
        objeto_.NovoRepoTerminais = nullptr;
        objeto_.NovoRepoParametros = [] {
            struct Vazio : service::TRepositorioParametros {
                void BuscaDadosParametro(const std::string&, const std::string&,
                                         service::TTipoDocumentoFiscal, const std::string&,
                                         const std::string&) override {}
            };
            return std::make_unique<Vazio>();
        };
        t_.NovoRepoTerminais = nullptr;
    }
    void TearDown() override {
        unsetenv("TOVRIN_HOME");
        EmuladorTeste::TearDown();
    }
    std::unique_ptr<TDocumentoFiscalXML> Documento(tAcao acao, int id) {
        auto d = std::make_unique<TDocumentoFiscalXML>();
        d->tipo = service::TTipoDocumentoFiscal::tdfSat;
        d->Acao = acao;
        d->cnpj = "14200166000166";
        d->cnpj_SH = "16716114000172";
        d->autorizador = "SP";
        d->TipoEmissao = service::TTipoEmissao::tteNORMAL;
        d->DadosDoc.front()->id_Controle = id;
        d->xmlReq = Xml("<docautorizacao><dadosdoc>" +
                        SemDeclaracao(teste::Amostra("cfe/cfe-entrada-ac-0.06.xml")) +
                        "</dadosdoc></docautorizacao>");
        auto& s = d->vDadosTerminal.SAT;
        s.Identificador = service::TModelosSat::tmsEmulador;
        s.Cod_AtivacaoSat = "12345678";
        s.AssinaturaSat = "SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT";
        return d;
    }
    // One attempt as the emission manager runs it: fresh components.
    std::unique_ptr<TRespostaTransmissao> Executar(TDocumentoFiscalXML& d, bool retentativa,
                                                   std::chrono::milliseconds limite = {}) {
        auto c = objeto_.RetornaFDKConfigurado(d);
        auto& sat = static_cast<TFdkSAT&>(*c);
        sat.SetNomeDLL(teste::CaminhoEmulador());
        if (limite.count()) sat.TempoLimite = limite;
        if (retentativa) {
            d.SituacaoSEFAZ = service::TSituacaoSefaz::tssAtrasoProcessamento;
            return t_.ConsultaDocumentoSefaz(d, c.get(), nullptr);
        }
        if (d.Acao == tAcao::taCancelamento) return t_.Cancelar(d, c.get(), nullptr);
        return t_.autorizar(d, c.get(), nullptr, true);
    }
    // One pass of the delay loop: the query of the stored session, and the
    // command sent again when the query shows the device never registered it.
    std::unique_ptr<TRespostaTransmissao> Retomar(TDocumentoFiscalXML& d) {
        auto r = Executar(d, true);
        if (dynamic_cast<service::TRTAutorizacaoNegada*>(r.get())) r = Executar(d, false);
        return r;
    }
    // Retries while undecided, as the delay loop does; the last answer.
    std::unique_ptr<TRespostaTransmissao> AteDecidir(TDocumentoFiscalXML& d) {
        auto r = Executar(d, false);
        for (int i = 0; i < 3 && dynamic_cast<service::TRTAutorizacaoAtrasoSefaz*>(r.get()); ++i)
            r = Retomar(d);
        // Nothing the device may hold is ever answered as refused on the way.
        return r;
    }
    int Chamadas(const std::string& funcao) {
        const auto c = Registro()["chamadas"];
        return c.contains(funcao) ? c[funcao].get<int>() : 0;
    }
    int Vendas() {
        int n = 0;
        const auto r = Registro();
        for (const auto& c : r["cfes"]) n += c["tipo"] == "venda";
        return n;
    }

    RepoSessoes repo_;
    TSatTransmissor t_;
    TObjetoFDKSAT objeto_;
};

// Every form of a lost or garbled reply, and a transient code: the sale ends
// as the device holds it, and the device holds exactly one CF-e.
TEST_F(SatEmissorTest, FalhasDoDispositivoTerminamComoORegistroDoDispositivo) {
    const char* roteiros[] = {"",
                              "pagina_8bits 1",
                              "proxima perder:outra_venda",
                              "proxima perder:vazio",
                              "proxima perder:nulo",
                              "proxima perder:sem_separador",
                              "proxima perder:campos_inesperados",
                              "proxima perder:curta",
                              "proxima perder:nao_utf8",
                              "proxima perder:barra_na_mensagem",
                              "proxima perder:outra_sessao",
                              "proxima recusar:06098",
                              "proxima recusar:06099"};
    int id = 1;
    for (const char* roteiro : roteiros) {
        SCOPED_TRACE(roteiro);
        Controle("reiniciar");
        auto d = Documento(tAcao::taEnvio, id++);
        // The status check comes first: the script is for the sale.
        if (std::string(roteiro).rfind("proxima", 0) == 0) {
            Controle("proxima normal");
            Controle(roteiro);
        } else if (*roteiro) {
            Controle(roteiro);
        }
        auto r = AteDecidir(*d);
        auto* ok = dynamic_cast<TRASATAutorizacaoAutorizado*>(r.get());
        ASSERT_NE(ok, nullptr)
            << (dynamic_cast<service::TRTAutorizacaoNegada*>(r.get())
                    ? dynamic_cast<service::TRTAutorizacaoNegada*>(r.get())->motivo
                    : "");
        EXPECT_EQ(Vendas(), 1);
        EXPECT_EQ("CFe" + ok->chaveacesso,
                  "CFe" + Registro()["cfes"][0]["chave"].get<std::string>());
        EXPECT_TRUE(Registro()["falhas"].empty()) << Registro()["falhas"].dump();
    }
}
const char* Motivo(const TRespostaTransmissao* r) {
    auto* n = dynamic_cast<const service::TRTAutorizacaoNegada*>(r);
    if (n) return n->motivo.c_str();
    auto* a = dynamic_cast<const service::TRTAutorizacaoAtrasoSefaz*>(r);
    return a ? a->motivo.c_str() : "";
}

// A device that hangs past the time-out leaves the sale undecided; once it
// answers again, the retry finds the sale by its session and sends nothing.
TEST_F(SatEmissorTest, TravamentoAlemDoPrazoFicaIndecisoEARetentativaConsultaASessao) {
    auto d = Documento(tAcao::taEnvio, 7);
    Controle("proxima normal");
    Controle("proxima travar");
    auto r = Executar(*d, false, std::chrono::milliseconds(300));
    EXPECT_NE(dynamic_cast<service::TRTAutorizacaoAtrasoSefaz*>(r.get()), nullptr)
        << Motivo(r.get());
    EXPECT_GT(repo_.SessaoSAT(7), 0);
    // Meanwhile the device is busy at once, without waiting for the call inside.
    auto ocupado = Executar(*d, true, std::chrono::milliseconds(60000));
    EXPECT_NE(std::string(Motivo(ocupado.get())).find("SAT ocupado!"), std::string::npos)
        << Motivo(ocupado.get());
    Controle("liberar");
    // The device stays busy until the hung call returns.
    ASSERT_TRUE(DispositivoSAT::DaBiblioteca(teste::CaminhoEmulador())
                    ->AguardarLivre(std::chrono::seconds(60)));
    std::unique_ptr<TRespostaTransmissao> fim;
    for (int i = 0; i < 50; ++i) {
        fim = Executar(*d, true, std::chrono::milliseconds(2000));
        if (!dynamic_cast<service::TRTAutorizacaoAtrasoSefaz*>(fim.get())) break;
    }
    EXPECT_NE(dynamic_cast<TRASATAutorizacaoAutorizado*>(fim.get()), nullptr) << Motivo(fim.get());
    EXPECT_EQ(Vendas(), 1);
}

// Decided refusals and failures before anything left are refusals; a session
// number that cannot be stored sends nothing.
TEST_F(SatEmissorTest, RecusasDecididasENadaEnviadoSemSessaoGuardada) {
    {
        auto d = Documento(tAcao::taEnvio, 8);
        Controle("ativado 0");
        auto r = Executar(*d, false);
        auto* n = dynamic_cast<TRASATAutorizacaoNegada*>(r.get());
        ASSERT_NE(n, nullptr) << Motivo(r.get());
        EXPECT_EQ(n->codErro, "6002");
        Controle("ativado 1");
    }
    {
        auto d = Documento(tAcao::taEnvio, 9);
        d->xmlReq = Xml("<docautorizacao><sem/></docautorizacao>");
        auto r = Executar(*d, false);
        auto* n = dynamic_cast<TRASATAutorizacaoNegada*>(r.get());
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->codErro, "0");
        EXPECT_EQ(n->motivo, "Parâmetro: \"dadosVenda\" não informado");
    }
    {
        repo_.falharSessao = true;
        auto d = Documento(tAcao::taEnvio, 10);
        auto r = Executar(*d, false);
        EXPECT_NE(dynamic_cast<TRASATAutorizacaoNegada*>(r.get()), nullptr);
        repo_.falharSessao = false;
    }
    EXPECT_EQ(Vendas(), 0);
}

// Cancellation within 30 minutes, with its reply lost, retried after it was
// done, and after 30 minutes on the device's clock.
TEST_F(SatEmissorTest, CancelamentoPeloRelogioDoDispositivo) {
    auto venda = Documento(tAcao::taEnvio, 20);
    auto r = Executar(*venda, false);
    auto* ok = dynamic_cast<TRASATAutorizacaoAutorizado*>(r.get());
    ASSERT_NE(ok, nullptr) << Motivo(r.get());
    auto cancelamento = [&](int id) {
        auto d = Documento(tAcao::taCancelamento, id);
        d->xmlAutorizado = Xml(ok->xmlAutorizado);
        return d;
    };

    auto c = cancelamento(21);
    Controle("proxima normal");
    Controle("proxima perder:vazio");
    auto rc = AteDecidir(*c);
    ASSERT_NE(dynamic_cast<TRASATAutorizacaoCancelado*>(rc.get()), nullptr) << Motivo(rc.get());
    // Its retry is answered by the session: cancelled, never the 30-minute text.
    Controle("defasagem 3600");
    auto de_novo = Executar(*c, true);
    EXPECT_NE(dynamic_cast<TRASATAutorizacaoCancelado*>(de_novo.get()), nullptr)
        << Motivo(de_novo.get());
    {
        const auto reg = Registro();
        int cancelamentos = 0;
        for (const auto& x : reg["cfes"]) cancelamentos += x["tipo"] == "cancelamento";
        EXPECT_EQ(cancelamentos, 1);
    }

    Controle("defasagem 0");
    auto venda2 = Documento(tAcao::taEnvio, 22);
    auto r2 = Executar(*venda2, false);
    ok = dynamic_cast<TRASATAutorizacaoAutorizado*>(r2.get());
    ASSERT_NE(ok, nullptr);
    Controle("defasagem 1860");
    auto tarde = cancelamento(23);
    auto rt = Executar(*tarde, false);
    auto* n = dynamic_cast<TRASATAutorizacaoNegada*>(rt.get());
    ASSERT_NE(n, nullptr) << Motivo(rt.get());
    EXPECT_EQ(n->codErro, "7007");
    // The rule's text whatever the device said, the device's words beside it.
    EXPECT_EQ(n->motivo.rfind(kMsg30Minutos, 0), 0u) << n->motivo;
    EXPECT_NE(n->motivo.find("Erro de validação do conteúdo"), std::string::npos) << n->motivo;
}

// A sale whose text holds an escaped "<" is cancelled from its stored
// authorised text as stored; the device's cancellation names that sale.
TEST_F(SatEmissorTest, CancelamentoDeVendaComTextoEscapado) {
    auto venda = Documento(tAcao::taEnvio, 30);
    std::string cfe = SemDeclaracao(teste::Amostra("cfe/cfe-entrada-ac-0.06.xml"));
    cfe.replace(cfe.find("<infCpl>") + 8, 0, "Troca: valor &lt; 10 &amp; sem nota; ");
    venda->xmlReq = Xml("<docautorizacao><dadosdoc>" + cfe + "</dadosdoc></docautorizacao>");
    auto r = Executar(*venda, false);
    auto* ok = dynamic_cast<TRASATAutorizacaoAutorizado*>(r.get());
    ASSERT_NE(ok, nullptr) << Motivo(r.get());
    ASSERT_NE(ok->xmlAutorizado.find("&lt; 10"), std::string::npos);
    auto c = Documento(tAcao::taCancelamento, 31);
    c->xmlAutorizado = Xml(ok->xmlAutorizado);
    auto rc = Executar(*c, false);
    auto* cancelado = dynamic_cast<TRASATAutorizacaoCancelado*>(rc.get());
    ASSERT_NE(cancelado, nullptr) << Motivo(rc.get());
    const auto reg = Registro();
    ASSERT_EQ(reg["cfes"].size(), 2u);
    EXPECT_EQ(reg["cfes"][1]["cancela"], ok->chaveacesso);
}

// A free-text field holding an escaped tag reaches the device and the model
// as the point of sale wrote it: the sale is issued and its CF-e keeps it.
TEST_F(SatEmissorTest, VendaComMarcacaoEscapadaNosTextosLivres) {
    // Each row: the sample's text and what replaces it.
    struct Caso {
        std::string campo, de, para, guardado;
    } casos[] = {
        {"infCpl", "<infCpl>", "<infCpl>Cliente &lt;A&gt; ", "Cliente &lt;A&gt;"},
        {"uCom", "<uCom>UN</uCom>", "<uCom>&lt;U&gt;</uCom>", "<uCom>&lt;U&gt;</uCom>"},
        {"xTextoDet", "<indRegra>A</indRegra>",
         "<indRegra>A</indRegra><obsFiscoDet xCampoDet=\"Cod\"><xTextoDet>Cliente &lt;A&gt;"
         "</xTextoDet></obsFiscoDet>",
         "<xTextoDet>Cliente &lt;A&gt;</xTextoDet>"},
    };
    int id = 60;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.campo);
        std::string cfe = SemDeclaracao(teste::Amostra("cfe/cfe-entrada-ac-0.06.xml"));
        const auto p = cfe.find(c.de);
        ASSERT_NE(p, std::string::npos);
        cfe.replace(p, c.de.size(), c.para);
        auto venda = Documento(tAcao::taEnvio, ++id);
        venda->xmlReq = Xml("<docautorizacao><dadosdoc>" + cfe + "</dadosdoc></docautorizacao>");
        auto r = Executar(*venda, false);
        auto* ok = dynamic_cast<TRASATAutorizacaoAutorizado*>(r.get());
        ASSERT_NE(ok, nullptr) << Motivo(r.get());
        EXPECT_NE(ok->xmlAutorizado.find(c.guardado), std::string::npos) << ok->xmlAutorizado;
    }
    EXPECT_EQ(Vendas(), static_cast<int>(std::size(casos)));
}

// A sale of over a megabyte with its receipt: the record's request, let go
// while the device works, and the device's CF-e, let go while the receipt
// is drawn, come back as they were; the outcome carries the device's text.
TEST_F(SatEmissorTest, VendaGrandeComExtratoGuardaOsTextosComoEram) {
    std::string cfe = SemDeclaracao(teste::Amostra("cfe/cfe-entrada-ac-0.06.xml"));
    const auto ini = cfe.find("<det nItem=\"1\">");
    const auto fim = cfe.find("</det>", ini) + 6;
    ASSERT_NE(ini, std::string::npos);
    const std::string det = cfe.substr(ini + 15, fim - ini - 15);
    std::string itens;
    int n = 1;
    while (itens.size() < (std::size_t{3} << 20) / 2)
        itens += "<det nItem=\"" + std::to_string(++n) + "\">" + det;
    cfe.insert(fim, itens);
    const auto vmp = cfe.find("<vMP>2.00</vMP>");
    ASSERT_NE(vmp, std::string::npos);
    cfe.replace(vmp, 15, "<vMP>" + std::to_string(2 * n) + ".00</vMP>");
    const std::string req = std::string(platform::xml::kDeclaracaoEscrita) +
                            "\n<docautorizacao><dadosdoc>" + cfe + "</dadosdoc></docautorizacao>";
    auto venda = Documento(tAcao::taEnvio, 90);
    venda->xmlReq = service::XmlAdiado::Escrito(req);
    auto c = objeto_.RetornaFDKConfigurado(*venda);
    static_cast<TFdkSAT&>(*c).SetNomeDLL(teste::CaminhoEmulador());
    auto e = objeto_.RetornaFDKDanfeConfigurado(*venda, c.get());
    auto r = t_.autorizar(*venda, c.get(), e.get(), true);
    auto* ok = dynamic_cast<TRASATAutorizacaoAutorizado*>(r.get());
    ASSERT_NE(ok, nullptr) << Motivo(r.get());
    // Compared whole, not printed: each is over a megabyte.
    EXPECT_TRUE(venda->xmlReq.Texto() == req);
    EXPECT_GT(venda->textoAutorizado.size(), std::size_t{1} << 20);
    EXPECT_TRUE(ok->xmlAutorizado == venda->textoAutorizado);
    EXPECT_NE(venda->textoAutorizado.find("<det nItem=\"" + std::to_string(n) + "\">"),
              std::string::npos);
    int pdfs = 0;
    for (const auto& a : std::filesystem::recursive_directory_iterator(repo_.pastaPDF))
        pdfs += a.path().extension() == ".pdf" && std::filesystem::file_size(a.path()) > 0;
    EXPECT_EQ(pdfs, 1);
}

// A session the device never registered is sent again once per pass, and a
// refused resend is the outcome: it is not sent again.
TEST_F(SatEmissorTest, ReenvioSoDeSessaoNaoRegistradaEUmaVezPorPassagem) {
    auto d = Documento(tAcao::taEnvio, 40);
    Controle("proxima normal");
    Controle("proxima recusar:06098");
    auto r = Executar(*d, false);
    ASSERT_NE(dynamic_cast<service::TRTAutorizacaoAtrasoSefaz*>(r.get()), nullptr)
        << Motivo(r.get());
    EXPECT_EQ(Chamadas("EnviarDadosVenda"), 1);
    // The device now refuses this point of sale's signature.
    Controle("assinatura OUTRO AC");
    auto fim = Retomar(*d);
    auto* n = dynamic_cast<TRASATAutorizacaoNegada*>(fim.get());
    ASSERT_NE(n, nullptr) << Motivo(fim.get());
    EXPECT_EQ(n->codErro, "6004");
    EXPECT_EQ(Chamadas("EnviarDadosVenda"), 2);
    EXPECT_EQ(Vendas(), 0);
}

// Every command's session avoids the emitter's stored sessions (another
// process's rows): here all numbers but three are taken.
TEST_F(SatEmissorTest, SessaoNuncaEhUmaDasGuardadas) {
    const std::vector<int> livres = {111111, 222222, 333333};
    for (int n = 1; n <= 999998; ++n)
        if (std::find(livres.begin(), livres.end(), n) == livres.end()) repo_.recentes.push_back(n);
    auto d = Documento(tAcao::taEnvio, 50);
    auto r = Executar(*d, false);
    ASSERT_NE(dynamic_cast<TRASATAutorizacaoAutorizado*>(r.get()), nullptr) << Motivo(r.get());
    EXPECT_NE(std::find(livres.begin(), livres.end(), repo_.SessaoSAT(50)), livres.end())
        << repo_.SessaoSAT(50);
    for (const auto& s : Registro()["ultimasSessoes"])
        EXPECT_NE(std::find(livres.begin(), livres.end(), s.get<int>()), livres.end()) << s;
}

// Success only after the device confirmed it; a refused activation is the outcome.
TEST_F(SatEmissorTest, ConfiguracaoSoSucedeQuandoODispositivoConfirma) {
    struct Caso {
        bool configurar;
        std::string codigo;
        bool sucesso;
    } casos[] = {{false, "12345678", true}, {true, "12345678", true}, {true, "00000000", false}};
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.codigo + (caso.configurar ? " ativa" : " só verifica"));
        Controle("reiniciar");
        auto d = Documento(tAcao::taConfiguraSAT, 0);
        d->vDadosTerminal.configurar = caso.configurar;
        d->vDadosTerminal.SAT.Cod_AtivacaoSat = caso.codigo;
        d->vDadosTerminal.SAT.cnpj_SH = "16716114000172";
        auto c = objeto_.RetornaFDKConfigurado(*d);
        static_cast<TFdkSAT&>(*c).SetNomeDLL(teste::CaminhoEmulador());
        auto r = t_.ConfiguraSAT(*d, c.get());
        EXPECT_EQ(dynamic_cast<TRASATConfiguracaoSucesso*>(r.get()) != nullptr, caso.sucesso)
            << Motivo(r.get());
        EXPECT_EQ(d->vDadosTerminal.LoginSucesso, caso.sucesso);
    }
}

// The device confirmed it but the terminal could not be stored: the client
// hears the failure, never "SUCESSO".
TEST_F(SatEmissorTest, ConfiguracaoNaoGravadaEhFalha) {
    struct RepoQueFalha : service::TRepositorioTerminais {
        service::TDadosTerminal LoginTerminal(const std::string&, long long) override { return {}; }
        void RegistraTerminal(const std::string&, const std::string&, const std::string&,
                              const std::string&, const std::string&, const std::string&) override {
        }
        void ConfiguraSat(const std::string&, const std::string&, service::TModelosSat,
                          const std::string&, const std::string&) override {
            throw std::runtime_error("Malformed string");
        }
        void LimpaConfiguraSat(const std::string&, const std::string&) override {}
        service::TDadosTerminal GetDadosTerminal(const std::string&, const std::string&) override {
            return {};
        }
    };
    t_.NovoRepoTerminais = [] { return std::make_unique<RepoQueFalha>(); };
    auto d = Documento(tAcao::taConfiguraSAT, 0);
    d->vDadosTerminal.configurar = true;
    d->vDadosTerminal.SAT.cnpj_SH = "16716114000172";
    auto c = objeto_.RetornaFDKConfigurado(*d);
    static_cast<TFdkSAT&>(*c).SetNomeDLL(teste::CaminhoEmulador());
    auto r = t_.ConfiguraSAT(*d, c.get());
    auto* n = dynamic_cast<service::TRTAutorizacaoNegada*>(r.get());
    ASSERT_NE(n, nullptr) << Motivo(r.get());
    EXPECT_NE(n->motivo.find("Configuração do SAT não gravada: Malformed string"),
              std::string::npos)
        << n->motivo;
    EXPECT_FALSE(d->vDadosTerminal.LoginSucesso);
}

// The settings of a record's component: the device of its terminal, the
// terminal's fixed CNPJs before the record's, and the sale read from the
// device's own CF-e before the request's.
TEST(SatConfigComponente, DoRegistroEDoTerminal) {
    TDocumentoFiscalXML d;
    d.cnpj = "14200166000166";
    d.cnpj_SH = "16716114000172";
    d.xmlReq = Xml("<docautorizacao><dadosdoc><CFe>pedido</CFe></dadosdoc></docautorizacao>");
    auto& sat = d.vDadosTerminal.SAT;
    sat.Identificador = service::TModelosSat::tmsEmulador;
    sat.Cod_AtivacaoSat = "12345678";
    sat.AssinaturaSat = "AC";
    auto c = MontaConfigComponenteSAT(d, "/log/");
    EXPECT_EQ(c.NomeDLL, service::GetDLLPorModeloSAT(service::TModelosSat::tmsEmulador));
    EXPECT_FALSE(c.NomeDLL.empty());
    EXPECT_EQ(c.CodigoAtivacao, "12345678");
    EXPECT_EQ(c.Assinatura, "AC");
    EXPECT_EQ(c.CnpjEmitente, d.cnpj);
    EXPECT_EQ(c.CnpjSoftwareHouse, d.cnpj_SH);
    EXPECT_EQ(c.ArquivoLog, "/log/SAT.log");
    EXPECT_EQ(c.TextoVenda, "<CFe>pedido</CFe>");
    EXPECT_TRUE(c.TextoCancelamento.empty());
    EXPECT_TRUE(MontaConfigComponenteSAT(d, "").ArquivoLog.empty());

    sat.cnpj_emit_fixo = "11111111000191";
    sat.cnpj_SH = "22222222000191";
    d.xmlAutorizado = Xml("<a><dadosdoc><CFe>arvore</CFe></dadosdoc></a>");
    c = MontaConfigComponenteSAT(d, "");
    EXPECT_EQ(c.CnpjEmitente, "11111111000191");
    EXPECT_EQ(c.CnpjSoftwareHouse, "22222222000191");
    EXPECT_EQ(c.TextoVenda, "<CFe>arvore</CFe>");
    d.textoAutorizado = "<CFe>do dispositivo</CFe>";
    d.textoCancelado = "<CFeCanc/>";
    c = MontaConfigComponenteSAT(d, "");
    EXPECT_EQ(c.TextoVenda, "<CFe>do dispositivo</CFe>");
    EXPECT_EQ(c.TextoCancelamento, "<CFeCanc/>");
}

// A device scripted by the test, through the transmitter's port: each
// command draws its session through the transmitter and gets the script's
// reply fields after the session, or raises when the script has none.
class PortaRoteirizada : public platform::TFdkComponent, public IComponenteSATServico {
  public:
    std::map<std::string, std::string> roteiro;
    bool ocupado = false;
    std::vector<std::string> comandos;

    void ReservarDispositivo() override {
        if (ocupado) throw ErroFdkSATOcupado("SAT ocupado!");
    }
    void LiberarDispositivo() override {}
    bool Inicializado() const override { return inicializado_; }
    void Inicializar() override { inicializado_ = true; }
    void DesInicializar() override { inicializado_ = false; }
    void InicializaCFe() override {}
    void DefinirGeradorSessao(std::function<void(int&)> gerador) override {
        gerador_ = std::move(gerador);
    }
    const std::string& ArquivoLog() const override { return log_; }
    void ConsultarSAT() override { Comando("status"); }
    void ConsultarNumeroSessao(int) override { Comando("sessao"); }
    void EnviarDadosVenda(std::string) override { Comando("venda"); }
    void CancelarUltimaVenda() override { Comando("cancelamento"); }
    void AtivarSAT(int, const std::string&, int) override { Comando("ativacao"); }
    void AssociarAssinatura(const std::string&, const std::string&) override {
        Comando("associacao");
    }
    void DecodificaRetorno6000() override {}
    void DecodificaRetorno7000() override {}
    const TFdkSATResposta& Resposta() const override { return resposta_; }
    const std::string& TextoResposta() const override { return resposta_.RetornoStr; }
    TCFe& Venda() override { return venda_; }
    TCFeCanc& Cancelamento() override { return cancelamento_; }

  private:
    void Comando(const std::string& nome) {
        comandos.push_back(nome);
        int sessao = 0;
        if (gerador_) gerador_(sessao);
        const auto r = roteiro.find(nome);
        if (r == roteiro.end()) throw ErroFdkSATSemResposta("sem resposta a " + nome);
        resposta_.SetRetornoStr(std::to_string(sessao) + "|" + r->second);
    }
    bool inicializado_ = false;
    std::function<void(int&)> gerador_;
    std::string log_;
    TFdkSATResposta resposta_;
    TCFe venda_;
    TCFeCanc cancelamento_;
};

// The outcome rule over the port alone: what never went out may be refused,
// what went out without a decided reply stays undecided with its session
// kept, and only the device's decided refusal refuses it.
TEST(SatTransmissorPorta, DesfechoDeCadaRespostaDoDispositivo) {
    const std::string emOperacao = "08000|SAT em operação";
    struct Caso {
        const char* nome;
        std::map<std::string, std::string> roteiro;
        bool ocupado;
        int sessaoAnterior;
        bool soConsulta;
        const char* desfecho;  // "negada", "indecisa"
        const char* motivo;
        std::vector<std::string> comandos;
        bool sessaoGuardada;
    };
    const Caso casos[] = {
        {"status sem resposta",
         {},
         false,
         0,
         false,
         "negada",
         "sem resposta a status",
         {"status"},
         false},
        {"ocupado",
         {{"status", emOperacao}},
         true,
         0,
         false,
         "indecisa",
         "SAT ocupado!",
         {},
         false},
        {"venda sem resposta",
         {{"status", emOperacao}},
         false,
         0,
         false,
         "indecisa",
         "sem resposta a venda",
         {"status", "venda"},
         true},
        {"venda recusada",
         {{"status", emOperacao}, {"venda", "06010|Erro de validação"}},
         false,
         0,
         false,
         "negada",
         "Erro de validação",
         {"status", "venda"},
         true},
        {"venda em código transitório",
         {{"status", emOperacao}, {"venda", "06098|SAT em processamento"}},
         false,
         0,
         false,
         "indecisa",
         "SAT em processamento",
         {"status", "venda"},
         true},
        // A stored session the device never registered: asked, never sent by the query.
        {"sessão não registrada",
         {{"status", emOperacao}, {"sessao", "11003|Não registrada"}},
         false,
         41,
         true,
         "negada",
         "",
         {"status", "sessao"},
         true},
        // The query that cannot tell keeps the row undecided.
        {"sessão sem resposta",
         {{"status", emOperacao}},
         false,
         41,
         true,
         "indecisa",
         "sem resposta a sessao",
         {"status", "sessao"},
         true},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        RepoSessoes repo;
        TSatTransmissor t;
        t.FRepoNotas = &repo;
        t.NovoRepoTerminais = nullptr;
        if (caso.sessaoAnterior) repo.sessoes[5] = caso.sessaoAnterior;
        TDocumentoFiscalXML d;
        d.tipo = service::TTipoDocumentoFiscal::tdfSat;
        d.Acao = tAcao::taEnvio;
        d.cnpj = "14200166000166";
        d.DadosDoc.front()->id_Controle = 5;
        PortaRoteirizada porta;
        porta.roteiro = caso.roteiro;
        porta.ocupado = caso.ocupado;
        std::unique_ptr<TRespostaTransmissao> r;
        if (caso.soConsulta) {
            d.SituacaoSEFAZ = service::TSituacaoSefaz::tssAtrasoProcessamento;
            r = t.ConsultaDocumentoSefaz(d, &porta, nullptr);
        } else {
            r = t.autorizar(d, &porta, nullptr, true);
        }
        if (std::string(caso.desfecho) == "negada")
            EXPECT_NE(dynamic_cast<service::TRTAutorizacaoNegada*>(r.get()), nullptr);
        else
            EXPECT_NE(dynamic_cast<service::TRTAutorizacaoAtrasoSefaz*>(r.get()), nullptr);
        EXPECT_NE(std::string(Motivo(r.get())).find(caso.motivo), std::string::npos)
            << Motivo(r.get());
        EXPECT_EQ(porta.comandos, caso.comandos);
        EXPECT_EQ(repo.SessaoSAT(5) > 0, caso.sessaoGuardada);
        EXPECT_FALSE(porta.Inicializado());
    }
    // A component without the port is told as such, nothing sent.
    TSatTransmissor t;
    TDocumentoFiscalXML d;
    platform::TFdkComponent alheio;
    auto r = t.autorizar(d, &alheio, nullptr, true);
    EXPECT_STREQ(Motivo(r.get()), "Componente FdkSAT não atribuído");
}

TEST(SatValidador, RegrasDoDocumento) {
    TSATValidador v;
    TDocumentoFiscalXML d;
    d.Acao = tAcao::taEnvio;
    d.autorizador = "RJ";
    d.TipoEmissao = service::TTipoEmissao::tteNORMAL;
    auto r = v.validar(d, nullptr);
    auto* e = dynamic_cast<service::TRVErrosValidacao*>(r.get());
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(v.ultimosErros.size(), 2u);
    EXPECT_EQ(v.ultimosErros[0].campo, "autorizador");
    EXPECT_EQ(v.ultimosErros[1].campo, "Configuração Sat");

    // A cancellation's key as the CF-e's Id: refused in words, never stored.
    d.Acao = tAcao::taCancelamento;
    d.autorizador = "SP";
    d.vDadosTerminal.SAT.AssinaturaSat = "AC";
    d.chave_acesso = "CFe35210814200166000166599000238700000482452078";
    v.validar(d, nullptr);
    ASSERT_EQ(v.ultimosErros.size(), 1u);
    EXPECT_EQ(v.ultimosErros[0].campo, "chaveacesso");
    EXPECT_EQ(v.ultimosErros[0].descrErro, kMsgChaveCFe);
    EXPECT_TRUE(d.chave_acesso.empty());
    // A key of no sale of this emitter: refused here, never sent blank to the device.
    d.chave_acesso = "35210814200166000166599000238700000482452078";
    v.validar(d, nullptr);
    ASSERT_EQ(v.ultimosErros.size(), 1u);
    EXPECT_EQ(v.ultimosErros[0].campo, "chaveacesso");
    EXPECT_EQ(v.ultimosErros[0].descrErro, std::string(kMsgVendaNaoLocalizada) + d.chave_acesso);
    // The sale found, as its tree or as the device's own text alone.
    d.xmlAutorizado = service::CarregarXml("<CFe/>");
    v.validar(d, nullptr);
    EXPECT_TRUE(v.ultimosErros.empty());
    d.xmlAutorizado.reset();
    d.textoAutorizado = "<CFe></CFe>";
    v.validar(d, nullptr);
    EXPECT_TRUE(v.ultimosErros.empty());
}

}  // namespace
}  // namespace sat

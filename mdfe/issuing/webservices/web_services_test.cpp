// The MDF-e services against the fake authority over mutual TLS: what is
// sent validates and verifies there, and only a decided answer changes a
// manifest.
#include "mdfe/issuing/webservices/web_services.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "mdfe/issuing/mdfe_teste.h"
#include "platform/http/cliente.h"
#include "tests/support/autoridade_teste.h"

namespace mdfe {
namespace {

namespace fs = std::filesystem;
using R = testes::Resultado;
using teste::ErrosSchema;
using teste::Xmlsec;

// Ties a component to an authority that runs for one test. The test framework builds a new fixture
// object per test, so manifests, programmed answers and the list of received requests start empty,
// and a count such as TotalRecebidas covers that test alone.
struct WebServicesMDFe : ::testing::Test {
    testes::AutoridadeTeste autoridade{
        testes::CredenciaisDaPkiTeste(),
        std::string(TOVRIN_SOURCE_DIR) + "/schemas/nfe/PL_010b_NT2025_002_v1.30"};
    // The trailing slash matters: names are appended straight to this text, as in pasta +
    // "eventos".
    std::string pasta = testes::PastaTemporaria() + "/";
    TFdkMDFe comp;

    void SetUp() override {
        autoridade.Iniciar();
        // The service table comes from the authority after it has started, and gives the component
        // the addresses that its requests go to.
        teste::Configurar(comp, pasta, autoridade.TabelaServicos("FdkMDFeServicos"));
    }
    // Adds one more manifest on top of those already loaded: two calls leave two in the list.
    // Clear the list first when a test needs a fresh copy in place of the old one.
    TManifesto& Manifesto() { return teste::CarregarManifesto(comp); }
    // Reads the first loaded manifest, so one must be loaded before the call.
    std::string Chave() { return comp.Manifestos().Items(0).NumID(); }
    // Sends and expects the failure to raise; the send's own code stays readable.
    std::string FalhaAoEnviar() {
        try {
            comp.Enviar(1, false);
        } catch (const std::exception& e) {
            return e.what();
        }
        // ADD_FAILURE records the failure and goes on, where FAIL would not compile in a function
        // that returns a value. The empty text returned next then fails the caller's comparison
        // too.
        ADD_FAILURE() << "o envio não falhou";
        return "";
    }
    // Closes the first loaded manifest under the authorisation protocol given. The result of the
    // send is not checked here: callers look at the event's own return or ask the authority
    // afterwards.
    void Encerrar(const std::string& nProt) {
        // Events from an earlier call would go out again with this one, and Items(0) would not be
        // the closing.
        comp.EventoMDFe().Evento.Clear();
        TInfEvento& e = comp.EventoMDFe().Evento.New().InfEvento;
        e.tpEvento = TFdkTipoEvento::teEncerramento;
        e.chMDFe = Chave();
        e.dhEvento = platform::EncodeDateTime(2026, 1, 10, 10, 0, 0);
        e.detEvento.nProt = nProt;
        e.detEvento.dtEnc = platform::EncodeDate(2026, 1, 10);
        e.detEvento.cUF = 29;
        // The municipality code starts with the state code set above: 29, then 27408.
        e.detEvento.cMun = 2927408;
        comp.EnviarEvento(1);
    }
};

TEST_F(WebServicesMDFe, AutorizadoViraMdfeProcQueValidaEVerifica) {
    Manifesto();
    // Must be on before the send, because the file read back further down is written while the
    // answer is handled.
    comp.Configuracoes().Arquivos().Salvar = true;
    ASSERT_TRUE(comp.Enviar(1, false));
    const TMDFeRecepcao& env = comp.WebServices().Enviar;
    EXPECT_EQ(env.cStat, 100);
    EXPECT_EQ(env.Protocolo.size(), 15u);
    // The protocol in the answer belongs to the manifest that was sent; the opposite case is
    // covered with forged answers and with a changed digest.
    EXPECT_FALSE(env.ProtocoloNaoConfere);
    TManifesto& m = comp.Manifestos().Items(0);
    EXPECT_EQ(m.MDFe.procMDFe.nProt, env.Protocolo);
    EXPECT_TRUE(m.Confirmado());
    const std::string proc = m.XMLOriginal();
    // ErrosSchema returns the errors as text, so an empty string means that the document is valid.
    EXPECT_EQ(ErrosSchema(proc, "procMDFe_v3.00.xsd"), "");
    EXPECT_EQ(Xmlsec(proc, "infMDFe"), "OK");
    EXPECT_NE(proc.find("<qrCodMDFe>"), std::string::npos);
    // The processed manifest replaced the signed one on disk.
    EXPECT_NE(teste::LerArquivo(m.CalcularNomeArquivoCompleto()).find(proc), std::string::npos);
    const auto rec = autoridade.Recebidas();
    ASSERT_EQ(rec.size(), 1u);
    EXPECT_EQ(rec[0].servico, "MDFeRecepcaoSinc");
    EXPECT_EQ(rec[0].cUF, "24");
    // Comparing the whole vector also proves that the request carried this one key and no other.
    EXPECT_EQ(rec[0].chaves, std::vector<std::string>{Chave()});
}

// Asked for an asynchronous send, the synchronous service answers; the
// authorised manifest is not followed by a receipt query for nothing.
TEST_F(WebServicesMDFe, PedidoAssincronoUsaOServicoSincrono) {
    Manifesto();
    // The third argument is what asks for the asynchronous send.
    ASSERT_TRUE(comp.Enviar(1, false, false));
    EXPECT_EQ(comp.WebServices().Enviar.cStat, 100);
    EXPECT_TRUE(comp.Manifestos().Items(0).Confirmado());
    // A receipt query would have raised this count to 2.
    ASSERT_EQ(autoridade.TotalRecebidas(), 1u);
    EXPECT_EQ(autoridade.Recebidas()[0].servico, "MDFeRecepcaoSinc");
}

// Records the waits instead of sleeping.
struct RelogioTeste : platform::Relogio {
    // Mutable because Dormir is const in the interface and still has to record.
    mutable std::vector<long long> esperas;
    // Both clock readings stay real; just the sleeping is replaced, so code that measures time
    // sees almost none pass between polls.
    std::chrono::system_clock::time_point Agora() const override {
        return std::chrono::system_clock::now();
    }
    std::chrono::steady_clock::time_point Monotonico() const override {
        return std::chrono::steady_clock::now();
    }
    // Stores the bare count in the unit of Duracao, which the test compares directly with the
    // configured 3000.
    void Dormir(Duracao d) const override { esperas.push_back(d.count()); }
};

// A batch the authority took for later (sent by hand: the component's send
// is always synchronous), polled until it is processed.
TEST_F(WebServicesMDFe, ReciboConsultadoAteOLoteSerProcessado) {
    TManifesto& m = Manifesto();
    // The component's send is bypassed here, so the test has to sign the manifest itself before it
    // takes the text.
    m.Assinar();
    // One address serves three places: the action in the content type, the namespace of the header
    // and the namespace of the body. They have to agree.
    const std::string wsdl = "http://www.portalfiscal.inf.br/mdfe/wsdl/MDFeRecepcao";
    const std::string assinado = m.XMLAssinado();
    platform::http::Requisicao q;
    q.metodo = "POST";
    q.url = autoridade.Url("MDFeRecepcao");
    q.cabecalhos = {{"Content-Type", "application/soap+xml; charset=utf-8; action=\"" + wsdl +
                                         "/mdfeRecepcaoLote\""}};
    // The signed text is cut from "<MDFe" on, since an XML declaration may not appear in the
    // middle of a document. Were the tag absent, substr would throw and the test would fail there.
    q.corpo =
        "<soap12:Envelope xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\">"
        "<soap12:Header><mdfeCabecMsg xmlns=\"" +
        wsdl +
        "\"><cUF>24</cUF><versaoDados>3.00</versaoDados></mdfeCabecMsg></soap12:Header>"
        "<soap12:Body><mdfeDadosMsg xmlns=\"" +
        wsdl +
        "\"><enviMDFe xmlns=\"http://www.portalfiscal.inf.br/mdfe\" versao=\"3.00\">"
        "<idLote>9</idLote>" +
        assinado.substr(assinado.find("<MDFe")) +
        "</enviMDFe></mdfeDadosMsg></soap12:Body></soap12:Envelope>";
    // Mutual TLS needs both sides: the CA file to check the authority, and the PKCS#12 file with
    // its password to present the client.
    q.arquivoCA = testes::PkiTeste::Instancia().arquivoCA;
    q.certificadoPkcs12 = testes::PkiTeste::Instancia().a1.pfx;
    q.senhaPkcs12 = testes::PkiTeste::Instancia().a1.senha;
    std::smatch achado;
    // Kept in a named string because the match holds iterators into it, and achado[1] is read
    // further down. A temporary would be gone by then.
    const std::string resposta = platform::http::Executar(q).corpo;
    ASSERT_TRUE(std::regex_search(resposta, achado, std::regex("<nRec>([0-9]+)<"))) << resposta;

    // A programmed answer serves one request, so two of them hold back the first two queries and
    // the third gets the processed batch.
    autoridade.Programar("MDFeRetRecepcao", R::EmProcessamento());
    autoridade.Programar("MDFeRetRecepcao", R::EmProcessamento());
    RelogioTeste relogio;
    TMDFeRetRecepcao& r = comp.WebServices().Retorno;
    // The component keeps a pointer to this local clock, so the clock has to outlive Executar.
    r.Relogio = &relogio;
    // The first capture group: the digits of the receipt number without the tags.
    r.Recibo = achado[1];
    comp.Configuracoes().WebServices().AguardarConsultaRet = 3000;
    ASSERT_TRUE(r.Executar());
    // The configured 3000 comes first, then 1000 for each of the two answers that said the batch
    // was still in process. Three waits go with three queries.
    EXPECT_EQ(relogio.esperas, (std::vector<long long>{3000, 1000, 1000}));
    EXPECT_EQ(r.cStat, 100);
    EXPECT_EQ(r.Protocolo.size(), 15u);
    // The query also updated the loaded manifest, found by its key, although that manifest never
    // went through the component's send.
    EXPECT_EQ(m.MDFe.procMDFe.nProt, r.Protocolo);
    EXPECT_EQ(ErrosSchema(m.XMLOriginal(), "procMDFe_v3.00.xsd"), "");
    // One hand-made batch plus three receipt queries.
    EXPECT_EQ(autoridade.TotalRecebidas(), 4u);
}

TEST_F(WebServicesMDFe, RejeitadoEDuplicidadeNaoMudamOManifesto) {
    Manifesto();
    // The refusal is tied to this key and used up by one send, which is why the second send below
    // is authorised.
    autoridade.ProgramarChave(Chave(), R::Rejeicao(611, "Rejeição: Existe MDF-e não encerrado"));
    EXPECT_EQ(FalhaAoEnviar(), "Rejeição: Existe MDF-e não encerrado");
    EXPECT_EQ(comp.WebServices().Enviar.cStat, 611);
    // The receipt object shows the same refusal as the send, so a caller may read the code from
    // either.
    EXPECT_EQ(comp.WebServices().Retorno.cStat, 611);
    // Zero is the state of a manifest with no decision on it; a refusal must not leave its 611
    // there.
    EXPECT_EQ(comp.Manifestos().Items(0).cStat(), 0);

    ASSERT_TRUE(comp.Enviar(1, false));
    // Copied as text, because the next send overwrites the Protocolo of the same object.
    const std::string nProt = comp.WebServices().Enviar.Protocolo;
    // Loading again gives the same key without its protocol. The component therefore takes it for
    // an unsent manifest, while the authority already knows it.
    comp.Manifestos().Clear();
    Manifesto();
    // The refusal quotes the protocol of the first authorisation, which lets the user find the
    // manifest that was accepted.
    EXPECT_NE(FalhaAoEnviar().find("Duplicidade de MDF-e [nProt:" + nProt + "]"),
              std::string::npos);
    EXPECT_EQ(comp.WebServices().Enviar.cStat, 204);
    EXPECT_EQ(comp.Manifestos().Items(0).cStat(), 0);
}

// Undecided answers leave the manifest as it was; the situation query decides.
TEST_F(WebServicesMDFe, SemDecisaoAteAConsultaDaSituacao) {
    // The name goes into SCOPED_TRACE, so a failed check inside the loop tells which answer was
    // being tried.
    struct Caso {
        const char* nome;
        R resultado;
    } casos[] = {
        {"em processamento", R::EmProcessamento()},
        {"resposta perdida depois de decidir", R::ConexaoInterrompida()},
        {"HTTP 500", R::ErroHttp(500)},
        {"corpo vazio", R::CorpoVazio()},
        {"XML quebrado", R::XmlQuebrado()},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // A new authority for each case: the loaded manifest has the same key each time, and an
        // authority that had authorised it in the case before would answer with a duplicate.
        testes::AutoridadeTeste a{
            testes::CredenciaisDaPkiTeste(),
            std::string(TOVRIN_SOURCE_DIR) + "/schemas/nfe/PL_010b_NT2025_002_v1.30"};
        a.Iniciar();
        TFdkMDFe k;
        teste::Configurar(k, testes::PastaTemporaria() + "/", a.TabelaServicos("FdkMDFeServicos"));
        k.Configuracoes().WebServices().SetTentativas(1);
        TManifesto& m = teste::CarregarManifesto(k);
        a.Programar("MDFeRecepcaoSinc", c.resultado);
        // The cases fail in different layers, from a broken connection to unreadable XML, so the
        // type of the exception is left open.
        EXPECT_ANY_THROW(k.Enviar(1, false));
        EXPECT_EQ(m.cStat(), 0);
        // The text must still be the plain manifest: wrapping it without a protocol would pass it
        // off as authorised.
        EXPECT_EQ(m.XMLOriginal().find("mdfeProc"), std::string::npos);
        TMDFeConsulta& q = k.WebServices().Consulta;
        // The query goes by key, and the same key leads it back to the loaded manifest, which is
        // why m changes below without being sent again.
        q.SetMDFeChave(m.NumID());
        const bool decidido = q.Executar();
        // The authority decided before the answer went wrong.
        EXPECT_TRUE(decidido);
        EXPECT_EQ(q.cStat, 100);
        EXPECT_EQ(m.cStat(), 100);
        EXPECT_EQ(m.MDFe.procMDFe.nProt, q.Protocolo);
        EXPECT_EQ(ErrosSchema(m.XMLOriginal(), "procMDFe_v3.00.xsd"), "");
    }
}

TEST_F(WebServicesMDFe, EncerramentoComProcEventoQueValidaEVerifica) {
    Manifesto();
    // Set before the closing is sent, so that the event's file exists when it is read below.
    comp.Configuracoes().Arquivos().SalvarEvento = true;
    ASSERT_TRUE(comp.Enviar(1, false));
    Encerrar(comp.WebServices().Enviar.Protocolo);
    const TInfEventoCollectionItem& ev = comp.EventoMDFe().Evento.Items(0);
    // The Id is built from "ID", the event type 110112, the manifest's key and the sequence in two
    // digits, 01. The file name below uses the same parts without "ID".
    EXPECT_EQ(ev.InfEvento.Id, "ID110112" + Chave() + "01");
    EXPECT_EQ(ev.RetInfEvento.cStat, 135);
    EXPECT_EQ(ev.RetInfEvento.nProt.size(), 15u);
    const std::string proc = ev.RetInfEvento.XML;
    EXPECT_EQ(ErrosSchema(proc, "procEventoMDFe_v3.00.xsd"), "");
    EXPECT_EQ(Xmlsec(proc, "infEvento"), "OK");
    // NomeArquivo comes from the event's return, so this checks that the recorded path leads to
    // the same text that is held in memory.
    EXPECT_NE(teste::LerArquivo(ev.RetInfEvento.NomeArquivo).find(proc), std::string::npos);
    EXPECT_EQ(fs::path(ev.RetInfEvento.NomeArquivo).filename(),
              "110112" + Chave() + "01-procEventoMDFe.xml");

    // Closed: the authority refuses the cancellation, and says why.
    try {
        comp.Cancelamento("Manifesto emitido com erro de digitacao", 2);
        FAIL();
    } catch (const EFdkMDFeException& e) {
        EXPECT_STREQ(e.what(), "Rejeição: MDF-e já está encerrado");
    }
}

TEST_F(WebServicesMDFe, CancelamentoPeloProtocoloDaConsulta) {
    Manifesto();
    ASSERT_TRUE(comp.Enviar(1, false));
    const std::string nProt = comp.WebServices().Enviar.Protocolo;
    // A copy of the processed text from before the cancellation, for the comparison at the end of
    // the test.
    const std::string processado = comp.Manifestos().Items(0).XMLOriginal();
    // Refused before it leaves: the reason is ours, not an empty answer's.
    try {
        comp.Cancelamento("curta", 2);
        FAIL();
    } catch (const EFdkMDFeException& e) {
        // Searching backwards from position 0 can match just at the start, so this checks the
        // beginning of the message and leaves the details after it free.
        EXPECT_EQ(std::string(e.what()).rfind("Falha na validação dos dados do Evento: ", 0), 0u)
            << e.what();
    }
    // Counted after the refused attempt, so whatever that call did is left out of the difference.
    const std::size_t enviados = autoridade.TotalRecebidas();
    ASSERT_TRUE(comp.Cancelamento("Manifesto emitido com erro de digitacao", 2));
    EXPECT_EQ(autoridade.TotalRecebidas(), enviados + 2);  // situation, then the event
    const TInfEventoCollectionItem& ev = comp.EventoMDFe().Evento.Items(0);
    // The test never hands this protocol to the cancellation: it was taken from the situation
    // query that went out first.
    EXPECT_EQ(ev.InfEvento.detEvento.nProt, nProt);
    EXPECT_EQ(ev.RetInfEvento.cStat, 135);
    EXPECT_EQ(ErrosSchema(ev.RetInfEvento.XML, "procEventoMDFe_v3.00.xsd"), "");
    EXPECT_EQ(Xmlsec(ev.RetInfEvento.XML, "infEvento"), "OK");

    TMDFeConsulta& q = comp.WebServices().Consulta;
    q.SetMDFeChave(Chave());
    ASSERT_TRUE(q.Executar());
    EXPECT_EQ(q.cStat, 101);
    // Once cancelled, the query reports the protocol of the cancellation event and no longer that
    // of the authorisation.
    EXPECT_EQ(q.Protocolo, ev.RetInfEvento.nProt);
    // Only the code of a cancelled manifest changes; its text stays.
    EXPECT_EQ(comp.Manifestos().Items(0).cStat(), 101);
    EXPECT_EQ(comp.Manifestos().Items(0).XMLOriginal(), processado);
}

TEST_F(WebServicesMDFe, NaoEncerradosEConsultaGravamOsArquivos) {
    Manifesto();
    ASSERT_TRUE(comp.Enviar(1, false));
    const std::string nProt = comp.WebServices().Enviar.Protocolo;
    // The punctuation is dropped on the way out: 11.222.333/0001-81 is sent as 11222333000181, as
    // the request body shows below.
    ASSERT_TRUE(comp.ConsultarMDFeNaoEnc("11.222.333/0001-81"));
    const TMDFeConsultaMDFeNaoEnc& n = comp.WebServices().ConsMDFeNaoEnc;
    EXPECT_EQ(n.cStat, 111);
    // An ASSERT, because Items(0) is read next and needs at least one entry.
    ASSERT_EQ(n.InfMDFe->Count(), 1);
    EXPECT_EQ(n.InfMDFe->Items(0).chMDFe, Chave());
    EXPECT_EQ(n.InfMDFe->Items(0).nProt, nProt);
    EXPECT_NE(autoridade.Recebidas().back().corpo.find("<CNPJ>11222333000181</CNPJ>"),
              std::string::npos);

    Encerrar(nProt);
    ASSERT_TRUE(comp.ConsultarMDFeNaoEnc("11222333000181"));
    // With its only open manifest closed, the same taxpayer gets 112 where it got 111 before.
    EXPECT_EQ(comp.WebServices().ConsMDFeNaoEnc.cStat, 112);

    TArquivosConfMDFe& arq = comp.Configuracoes().Arquivos();
    // Turned on after the send and the closing, and before the query, whose files are what the
    // rest of the test reads.
    arq.Salvar = arq.SalvarEvento = true;
    TMDFeConsulta& q = comp.WebServices().Consulta;
    // Asks the query to take out the events found in its answer; the closing event checked below
    // is one of them.
    q.ExtrairEventos = true;
    q.SetMDFeChave(Chave());
    ASSERT_TRUE(q.Executar());
    EXPECT_EQ(q.cStat, 132);
    TManifesto& m = comp.Manifestos().Items(0);
    // The query answers 132 for a closed manifest, yet the text must stay a valid authorised
    // document.
    EXPECT_EQ(ErrosSchema(m.XMLOriginal(), "procMDFe_v3.00.xsd"), "");
    EXPECT_NE(teste::LerArquivo(m.CalcularNomeArquivoCompleto()).find(m.XMLOriginal()),
              std::string::npos);
    const std::string dfe = teste::LerArquivo(m.CalcularPathArquivo() + Chave() + "-MDFeDFe.xml");
    EXPECT_NE(dfe.find("<MDFeDFe><procMDFe versao=\"3.00\">"), std::string::npos);
    EXPECT_NE(dfe.find("<retEventoMDFe"), std::string::npos);
    int eventos = 0;
    // The search is recursive so that the test does not depend on the folders made below
    // "eventos". A missing folder makes the iterator throw, which fails the test as well.
    for (const auto& f : fs::recursive_directory_iterator(pasta + "eventos"))
        if (f.path().filename() == "110112" + Chave() + "01-procEventoMDFe.xml") {
            ++eventos;
            EXPECT_EQ(ErrosSchema(teste::LerArquivo(f.path()), "procEventoMDFe_v3.00.xsd"), "");
        }
    // Exactly one: zero means that the event was not extracted, two that it was saved twice.
    EXPECT_EQ(eventos, 1);
}

TEST_F(WebServicesMDFe, DigestDivergenteFicaGuardadoEAvisado) {
    Manifesto();
    ASSERT_TRUE(comp.Enviar(1, false));
    const std::string nProt = comp.WebServices().Enviar.Protocolo;
    // The same key signed again over other content: another digest.
    comp.Manifestos().Clear();
    TManifesto& m = Manifesto();
    // The additional text is not part of the key, so the key stays while the signed content, and
    // with it the digest, changes.
    m.MDFe.infAdic.infCpl = "outro texto";
    m.Assinar();
    // The signed text before the query, to prove at the end that the query left it alone.
    const std::string assinado = m.XMLOriginal();
    TMDFeConsulta& q = comp.WebServices().Consulta;
    q.SetMDFeChave(m.NumID());
    // True although the protocol is not applied: the authority did answer for the key, and the
    // mismatch is reported through ProtocoloNaoConfere and Aviso.
    EXPECT_TRUE(q.Executar());
    EXPECT_EQ(q.cStat, 100);
    EXPECT_EQ(q.Protocolo, nProt);
    EXPECT_TRUE(q.ProtocoloNaoConfere);
    EXPECT_EQ(q.Aviso, "DigestValue do documento " + m.NumID() + " não confere.");
    // The raw answer is kept, so the protocol can still be recovered from it.
    EXPECT_NE(q.RetWS().find(nProt), std::string::npos);
    EXPECT_EQ(m.cStat(), 0);
    EXPECT_EQ(m.XMLOriginal(), assinado);
}

TEST_F(WebServicesMDFe, RecusadoAntesDeEnviar) {
    // Loaded twice on purpose: one manifest per send is the limit, and the message must quote the
    // 2 that are there.
    Manifesto();
    Manifesto();
    try {
        comp.Enviar(1, false);
        FAIL();
    } catch (const dfe::EFdkDFeException& e) {
        EXPECT_STREQ(e.what(),
                     "ERRO: Conjunto de MDF-e transmitidos (máximo de 1 MDF-e) excedido. "
                     "Quantidade atual: 2");
    }
    comp.Manifestos().Clear();
    TManifesto& m = Manifesto();
    // The environment is the one difference from the manifest that the other tests send with
    // success, and it is enough to stop the send.
    m.MDFe.Ide.tpAmb = dfe::TFdkTipoAmbiente::taHomologacao;
    EXPECT_THROW(comp.Enviar(1, false), EFdkMDFeException);
    EXPECT_EQ(autoridade.TotalRecebidas(), 0u);
    // Shows that the connection works, so the zero above comes from the two refusals and not from
    // an authority out of reach.
    EXPECT_TRUE(comp.WebServices().StatusServico.Executar());
    EXPECT_EQ(comp.WebServices().StatusServico.cStat, 107);
}

// Answers made by hand, for what the fake authority does not send.
struct RespostaForjada : ::testing::Test {
    TFdkMDFe comp;
    // A test fills resposta with the inner XML before it calls the component; enviado keeps the
    // last request that went out.
    std::string resposta, enviado;
    void SetUp() override {
        // The first section holds no addresses and points to the second through Usar, so the
        // lookup has to follow that step.
        std::string tabela = "[MDFe_RN_P]\r\nUsar=MDFe_SVRS_P\r\n\r\n[MDFe_SVRS_P]\r\n";
        for (const char* s : {"MDFeRecepcaoSinc", "RecepcaoEvento", "MDFeConsultaProtocolo"})
            tabela += std::string(s) + "_3.00=https://localhost:1/" + s + "\r\n";
        tabela += "URL-QRCode=https://localhost:1/qr\r\n";
        teste::Configurar(comp, testes::PastaTemporaria() + "/", tabela);
        // Captures the fixture by pointer and reads resposta at the moment of the call, so a test
        // can change the answer between two sends. The component is a member of the same fixture
        // and does not outlive it.
        comp.OnTransmit = [this](const std::string& env, const std::string&, const std::string&,
                                 const std::string&, std::string& ret, int& http, int& interno) {
            enviado = env;
            ret =
                "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body>"
                "<r xmlns=\"http://www.portalfiscal.inf.br/mdfe/wsdl/x\">" +
                resposta + "</r></soap:Body></soap:Envelope>";
            // Status 200 with internal code 0 makes the exchange look complete, so what a test
            // sees comes from the reading of the answer.
            http = 200;
            interno = 0;
        };
    }
    // An accepted event return in which key, type and sequence vary; code 135 and the protocol are
    // fixed.
    static std::string Registro(const std::string& chave, const char* tipo, const char* seq) {
        return std::string(
                   "<retEventoMDFe xmlns=\"http://www.portalfiscal.inf.br/mdfe\" "
                   "versao=\"3.00\"><infEvento><tpAmb>1</tpAmb><verAplic>X</verAplic>"
                   "<cOrgao>24</cOrgao><cStat>135</cStat><xMotivo>Evento registrado e "
                   "vinculado a MDF-e</xMotivo><chMDFe>") +
               chave + "</chMDFe><tpEvento>" + tipo + "</tpEvento><nSeqEvento>" + seq +
               "</nSeqEvento><dhRegEvento>2026-01-10T10:00:00-03:00</dhRegEvento><nProt>"
               "242600000000009</nProt></infEvento></retEventoMDFe>";
    }
};

TEST_F(RespostaForjada, ProtocoloSemManifestoFicaGuardadoEAvisado) {
    TManifesto& m = teste::CarregarManifesto(comp);
    // A key that differs from the loaded manifest's, so the protocol in the answer has no manifest
    // to go to.
    const std::string outra = "24210240783110000191580010000004731520374563";
    resposta =
        "<mdfeRecepcaoResult><retMDFe xmlns=\"http://www.portalfiscal.inf.br/mdfe\" "
        "versao=\"3.00\"><tpAmb>1</tpAmb><cUF>24</cUF><verAplic>X</verAplic><cStat>100"
        "</cStat><xMotivo>Autorizado o uso do MDF-e</xMotivo><protMDFe versao=\"3.00\">"
        "<infProt><tpAmb>1</tpAmb><verAplic>X</verAplic><chMDFe>" +
        outra +
        "</chMDFe><dhRecbto>2026-01-10T10:00:00-03:00</dhRecbto><nProt>242600000000007"
        "</nProt><cStat>100</cStat><xMotivo>Autorizado o uso do MDF-e</xMotivo></infProt>"
        "</protMDFe></retMDFe></mdfeRecepcaoResult>";
    // The send still succeeds: the batch was authorised, and reporting a failure would invite a
    // second send.
    ASSERT_TRUE(comp.Enviar(1, false));
    const TMDFeRecepcao& env = comp.WebServices().Enviar;
    EXPECT_EQ(env.cStat, 100);
    EXPECT_EQ(env.Protocolo, "242600000000007");
    EXPECT_TRUE(env.ProtocoloNaoConfere);
    // The warning names the key that was left over, so that the protocol can be traced by hand.
    EXPECT_NE(env.Aviso.find(outra), std::string::npos);
    EXPECT_NE(env.RetWS().find("242600000000007"), std::string::npos);
    EXPECT_EQ(m.cStat(), 0);

    // The same from a situation query for a key that no loaded manifest has.
    resposta =
        "<mdfeConsultaMDFResult><retConsSitMDFe xmlns=\"http://www.portalfiscal.inf.br/"
        "mdfe\" versao=\"3.00\"><tpAmb>1</tpAmb><verAplic>X</verAplic><cStat>100</cStat>"
        "<xMotivo>Autorizado o uso do MDF-e</xMotivo><cUF>24</cUF><protMDFe versao=\"3.00\">"
        "<infProt><tpAmb>1</tpAmb><verAplic>X</verAplic><chMDFe>" +
        outra +
        "</chMDFe><dhRecbto>2026-01-10T10:00:00-03:00</dhRecbto><nProt>242600000000007"
        "</nProt><cStat>100</cStat><xMotivo>Autorizado o uso do MDF-e</xMotivo></infProt>"
        "</protMDFe></retConsSitMDFe></mdfeConsultaMDFResult>";
    TMDFeConsulta& q = comp.WebServices().Consulta;
    q.SetMDFeChave(outra);
    EXPECT_TRUE(q.Executar());
    EXPECT_EQ(q.Protocolo, "242600000000007");
    EXPECT_TRUE(q.ProtocoloNaoConfere);
    EXPECT_EQ(m.cStat(), 0);
    // The same key with its last digit, the check digit, changed from 3 to 4: it is refused when
    // set, before any query.
    EXPECT_THROW(q.SetMDFeChave("24210240783110000191580010000004731520374564"), EFdkMDFeException);
}

TEST_F(RespostaForjada, ResultadoDoEventoPorChaveTipoESequenciaOuSoPelaChave) {
    TManifesto& m = teste::CarregarManifesto(comp);
    m.Assinar();
    // The expected code is 135 when the return finds its event and 0 when it does not. The second
    // record differs in both type and sequence, the third in the key.
    struct Caso {
        std::string registro;
        int cStat;
    } casos[] = {
        {Registro(m.NumID(), "110112", "1"), 135},
        {Registro(m.NumID(), "110111", "3"), 135},  // the key alone still matches
        {Registro("24210240783110000191580010000004731520374563", "110112", "1"), 0},
    };
    for (const Caso& c : casos) {
        resposta = "<mdfeRecepcaoEventoResult>" + c.registro + "</mdfeRecepcaoEventoResult>";
        comp.EventoMDFe().Evento.Clear();
        // The key is left unset, and the first two cases match all the same, because the loaded
        // manifest supplies it.
        TInfEvento& e = comp.EventoMDFe().Evento.New().InfEvento;
        e.tpEvento = TFdkTipoEvento::teEncerramento;
        e.dhEvento = platform::EncodeDateTime(2026, 1, 10, 10, 0, 0);
        e.detEvento.nProt = "242600000000001";
        e.detEvento.dtEnc = platform::EncodeDate(2026, 1, 10);
        e.detEvento.cUF = 29;
        e.detEvento.cMun = 2927408;
        // True for the third case too: the authority answered, and whether this event got a result
        // shows in its own return.
        ASSERT_TRUE(comp.EnviarEvento(1));
        const TRetInfEvento& r = comp.EventoMDFe().Evento.Items(0).RetInfEvento;
        EXPECT_EQ(r.cStat, c.cStat) << c.registro;
        // The processed XML exists exactly when a return was matched, so an unmatched event cannot
        // be taken for a registered one.
        EXPECT_EQ(r.XML.empty(), c.cStat == 0);
        if (c.cStat) {
            EXPECT_EQ(ErrosSchema(r.XML, "procEventoMDFe_v3.00.xsd"), "");
        }
    }
}

// A change of payment carries one payment, the first, however many the
// event holds.
TEST_F(RespostaForjada, AlteracaoDePagamentoLevaSoOPrimeiro) {
    TManifesto& m = teste::CarregarManifesto(comp);
    m.Assinar();
    resposta = "<mdfeRecepcaoEventoResult>" + Registro(m.NumID(), "110118", "1") +
               "</mdfeRecepcaoEventoResult>";
    comp.EventoMDFe().Evento.Clear();
    TInfEvento& e = comp.EventoMDFe().Evento.New().InfEvento;
    e.tpEvento = TFdkTipoEvento::teAlteracaoPagtoServMDFe;
    e.dhEvento = platform::EncodeDateTime(2026, 1, 10, 10, 0, 0);
    e.detEvento.nProt = "242600000000001";
    // The two payments differ in name alone, so the name found in the request tells which one went
    // out.
    for (const char* nome : {"Primeiro Pagador", "Segundo Pagador"}) {
        auto& p = e.detEvento.infPag.New();
        p.xNome = nome;
        p.CNPJCPF = "10290739000139";
        auto& c = p.Comp.New();
        c.tpComp = TComp::tcFrete;
        c.vComp = 1500;
        // Equal to the sum of the components, here a single one of 1500.
        p.vContrato = 1500;
        p.indPag = TIndPag::ipVista;
        p.infBanc.PIX = "pix@transportes.com.br";
    }
    try {
        comp.EnviarEvento(1);
    } catch (const std::exception&) {
        // the forged answer may not fit this event: what went out is what counts
    }
    // Guards against an exception raised before the request went out, which the catch above would
    // also swallow.
    ASSERT_FALSE(enviado.empty());
    size_t n = 0;
    for (auto a = enviado.find("<infPag>"); a != std::string::npos;
         a = enviado.find("<infPag>", a + 1))
        ++n;
    EXPECT_EQ(n, 1u) << enviado;
    EXPECT_NE(enviado.find("Primeiro Pagador"), std::string::npos);
    EXPECT_EQ(e.detEvento.infPag.Count(), 2);  // the request's own list stays whole
}

}  // namespace
}  // namespace mdfe

/*
 * Exercises the service set end to end, with requests going either to a test authority started by
 * the fixture or to an OnTransmit handler that hands back a canned answer. The fixture ties one
 * owner, one document list and one event batch to the services; tests fill them with NovaNota and
 * Cancelamento and then execute. Results are read from the service objects, the document's model
 * and XML, the files written and the requests the authority recorded. Waits go to a recording
 * clock, so receipt polling is checked without sleeping. The tests at the end need no fixture and
 * check free functions.
 */
#include "nfe/issuing/webservices/web_services.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "dfe/mensagens_util.h"
#include "nfe/model/fdk_nfe_exception.h"
#include "platform/util/base64.h"
#include "platform/util/digitos.h"
#include "tests/support/autoridade_teste.h"
#include "tests/support/pki_teste.h"
#include "tests/support/processo.h"

namespace nfe {
namespace {

using R = testes::Resultado;

// Ends with a slash because schema file names are appended directly, as in kSchemas +
// "procNFe_v4.00.xsd".
const std::string kSchemas =
    std::string(TOVRIN_SOURCE_DIR) + "/schemas/nfe/PL_010b_NT2025_002_v1.30/";
// The 44-digit access key of the sample: state 35, year and month 2601, CNPJ 11222333000181, model
// 55, series 001, number 000001234, then emission type, code and check digit. NovaNota sets the
// same state, model and number, and canned answers quote this key so that they match the loaded
// document.
const std::string kChave = "35260111222333000181550010000012341123456788";

// Reads the bytes unchanged. A file that cannot be opened gives "", so a missing file shows up as
// a failed check further on and not as an exception here.
std::string Ler(const std::string& arq) {
    std::ifstream f(arq, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// xmlsec1's verdict on a signed document: "OK", or its output.
std::string Xmlsec(const std::string& xml, const char* elemento, const std::string& ca) {
    const std::string pasta = testes::PastaTemporaria();
    const std::string arquivo = pasta + "/doc.xml";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before xmlsec1 opens it.
    std::ofstream(arquivo, std::ios::binary) << xml;
    // The --id-attr option declares Id on the named element to be an XML ID; without it xmlsec1
    // could not resolve the signature's "#..." reference to the signed element.
    testes::ProcessoFilho p("/usr/bin/xmlsec1",
                            {"--verify", "--trusted-pem", ca, "--id-attr:Id", elemento, arquivo},
                            {});
    const int rc = p.AguardarFim(std::chrono::seconds(30));
    return rc == 0 ? "OK" : p.Saida();
}

// One envelope serves the send, distribution and status answers, so its result namespace ends in a
// plain x where a service name would stand.
std::string Soap(const std::string& corpo) {
    return "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body>"
           "<nfeResultMsg xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/x\">" +
           corpo + "</nfeResultMsg></soap:Body></soap:Envelope>";
}

// ResourceName is set in the constructor, so it is in place before SetUp loads the service table.
// GetNameSpaceURI supplies the namespace that the services ask of their DFe component.
struct Componente : dfe::TFdkDFe {
    Componente() { Configuracoes().WebServices().ResourceName = "FdkNFeServicos"; }
    std::string GetNameSpaceURI() override { return kNamespaceNFe; }
};

// Records the waits instead of sleeping.
struct RelogioTeste : platform::Relogio {
    // Mutable because Dormir is const in the interface and still has to record. Values are counts
    // in Duracao's own unit, so a configured wait of 3000 appears as 3000.
    mutable std::vector<long long> esperas;
    // Both clocks are the real ones and do not move forward by the recorded waits, so code that
    // measures elapsed time sees only the test's own running time.
    std::chrono::system_clock::time_point Agora() const override {
        return std::chrono::system_clock::now();
    }
    std::chrono::steady_clock::time_point Monotonico() const override {
        return std::chrono::steady_clock::now();
    }
    void Dormir(Duracao d) const override { esperas.push_back(d.count()); }
};

// The owner that the services under test are built on. Its public fields let a test switch model
// or event saving between calls, and the services see the change because the overrides read the
// fields on each call.
struct Dono : DonoNFe {
    Componente dfe;
    TfisModeloDF modelo = TfisModeloDF::moNFe;
    RelogioTeste relogio;
    bool salvarEvento = false;
    std::vector<TStatusFdkNFe> status;
    dfe::TFdkDFe& DFe() override { return dfe; }
    TfisModeloDF ModeloDF() const override { return modelo; }
    TfisVersaoDF VersaoDF() const override { return TfisVersaoDF::ve400; }
    bool SalvarEvento() const override { return salvarEvento; }
    void SetStatus(TStatusFdkNFe s) override {
        // The history is kept here, but the current value lives in a private field of DonoNFe;
        // without the base call below, Status() would stay at stIdle for good.
        status.push_back(s);
        DonoNFe::SetStatus(s);
    }
    const platform::Relogio& Relogio() const override { return relogio; }
};

// The sample NF-e signed with the test certificate.
struct Nota : NotaFiscalWS {
    TNFe nfe;
    // assinado is what goes out in a batch, while original is what SetXMLOriginal replaces and
    // GravarXML writes. Keeping them apart lets a test send the same signed document again after
    // its original has become an nfeProc.
    std::string assinado, original, pasta;
    std::vector<std::string> gravados;
    TNFe& NFe() override { return nfe; }
    std::string XMLAssinado() override { return assinado; }
    std::string XMLOriginal() const override { return original; }
    void SetXMLOriginal(const std::string& x) override { original = x; }
    std::string NomeArq() const override { return ""; }
    std::string CalcularNomeArquivoCompleto() override { return pasta + kChave + "-nfe.xml"; }
    void GravarXML(const std::string& nome) override {
        gravados.push_back(nome);
        std::ofstream(nome, std::ios::binary) << original;
    }
    // Leaves the XML alone: the model holds only the few fields NovaNota fills in, so a document
    // rebuilt from it would not be the signed sample.
    void GerarXML() override {}
};

struct Lista : ListaNotasWS {
    // Held by pointer so that the references NovaNota returns stay valid when the vector grows.
    std::vector<std::unique_ptr<Nota>> notas;
    std::size_t Count() const override { return notas.size(); }
    NotaFiscalWS& Items(std::size_t i) override { return *notas.at(i); }
};

// Shared set-up for the service tests. Each test gets its own instance, so the authority's memory
// of keys, the event batch and the recorded waits do not carry over from one test to the next.
struct WebServicesNFeTeste : ::testing::Test {
    const testes::PkiTeste& pki = testes::PkiTeste::Instancia();
    testes::AutoridadeTeste autoridade{testes::CredenciaisDaPkiTeste(), kSchemas};
    Dono dono;
    Lista lista;
    TEventoNFe evento;
    // Declared after dono, lista and evento because members are initialised in declaration order
    // and ws is constructed from references to those three. They are also destroyed after it.
    TWebServices ws{dono, lista, evento};
    std::string pasta = testes::PastaTemporaria();

    // The authority starts first and its address table is loaded next, so requests go to the test
    // server and not to the built-in addresses. Tests that need other addresses replace the table
    // afterwards.
    void SetUp() override {
        autoridade.Iniciar();
        Tabela(autoridade.TabelaServicos());
        dfe::TConfiguracoes& c = dono.dfe.Configuracoes();
        c.Geral().SetSSLLib(dfe::TSSLLib::libOpenSSL);
        c.Certificados().SetDadosPFX(pki.a1.pfx);
        c.Certificados().SetSenha(pki.a1.senha);
        c.WebServices().SetTimeOut(15000);
        c.WebServices().SetUF("SP");
        c.WebServices().Ambiente = dfe::TFdkTipoAmbiente::taProducao;
        c.Arquivos().SetPathSalvar(pasta);
        c.Arquivos().SetPathSchemas(kSchemas);
        // A different switch from Arquivos().Salvar, which the voiding test turns on to get its
        // file.
        c.Geral().Salvar = false;
        // The authority presents a credential of the test PKI, so the client needs that PKI's CA
        // file to verify it.
        dono.dfe.SSL().ArquivoCA = pki.arquivoCA;
    }
    // Replaces the service-address table. The text goes to an ini file in a temporary folder, and
    // the parameters already loaded are cleared before the new file is read, so that entries of
    // the earlier table do not linger.
    void Tabela(const std::string& texto) {
        const std::string arq = testes::PastaTemporaria() + "FdkNFeServicos.ini";
        std::ofstream(arq, std::ios::binary) << texto;
        dono.dfe.Configuracoes().Arquivos().SetIniServicos(arq);
        dono.dfe.Configuracoes().WebServices().Params.clear();
        dono.dfe.LerParamsIni();
    }
    // Appends one signed document to the list and returns a reference that holds as long as the
    // document stays there. The golden file's own signature is cut out and a new one made with the
    // test certificate. The model fields are set by hand to agree with the XML, since nothing here
    // parses it. Repeated calls add documents with the same key.
    Nota& NovaNota() {
        auto n = std::make_unique<Nota>();
        std::string xml = Ler(std::string(TOVRIN_SOURCE_DIR) + "/tests/data/nfe/golden_nfe.xml");
        const auto a = xml.find("<Signature");
        const auto b = xml.find("</Signature>");
        // The closing tag "</Signature>" has 12 characters, so b + 12 - a covers the element up to
        // and including it. Leaving the old signature in would give the document two.
        if (a != std::string::npos) xml.erase(a, b + 12 - a);
        n->assinado = dono.dfe.SSL().Assinar(xml, "NFe", "infNFe");
        n->original = n->assinado;
        n->pasta = pasta;
        n->nfe.infNFe.ID = "NFe" + kChave;
        n->nfe.infNFe.Versao = 4.0;
        n->nfe.Ide.cUF = 35;
        n->nfe.Ide.modelo = 55;
        n->nfe.Ide.nNF = 1234;
        n->nfe.Ide.tpAmb = dfe::TFdkTipoAmbiente::taProducao;
        lista.notas.push_back(std::move(n));
        // n is empty after the move, so the reference has to come from the list.
        return *lista.notas.back();
    }
    // Adds a cancellation to the batch without clearing earlier ones, so two calls for one key
    // give two events told apart by seq. The authorisation protocol quoted is a fixed text, not
    // the one the authority returned for the document.
    void Cancelamento(const std::string& chave, int seq = 1) {
        auto& item = evento.Evento.New();
        TInfEvento& inf = item.InfEvento;
        inf.tpEvento = TFdkTipoEvento::teCancelamento;
        inf.tpAmb = dfe::TFdkTipoAmbiente::taProducao;
        inf.CNPJ = "11222333000181";
        inf.chNFe = chave;
        inf.dhEvento = platform::Now();
        inf.nSeqEvento = seq;
        inf.detEvento.nProt = "135260000012345";
        inf.detEvento.xJust = "Preenchimento incorreto dos dados";
    }
    // The authority answers every post with these results of an event batch.
    void ResponderEventos(const std::string& retEventos) {
        // The batch as a whole is always reported as 128, processed; the outcome of the single
        // events comes from retEventos, which takes the NF-e namespace from the enclosing element.
        const std::string resposta =
            "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body>"
            "<nfeResultMsg><retEnvEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
            "versao=\"1.00\"><idLote>1</idLote><tpAmb>1</tpAmb><verAplic>T</verAplic>"
            "<cOrgao>35</cOrgao><cStat>128</cStat><xMotivo>Lote processado</xMotivo>" +
            retEventos + "</retEnvEvento></nfeResultMsg></soap:Body></soap:Envelope>";
        // resposta is captured by value because the handler runs after this method has returned,
        // when a reference to the local would dangle.
        dono.dfe.OnTransmit = [resposta](const std::string&, const std::string&, const std::string&,
                                         const std::string&, std::string& ret, int& http, int&) {
            ret = resposta;
            http = 200;
        };
    }
    // Turns an exception into its message so that a test can compare it. "" means that nothing was
    // thrown, and a false return from Executar also gives "", because the result is not looked at
    // here.
    std::string ErroDe(const std::function<void()>& f) {
        try {
            f();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
};

TEST_F(WebServicesNFeTeste, StatusEmOperacaoEParalisado) {
    EXPECT_TRUE(ws.StatusServico.Executar());
    EXPECT_EQ(ws.StatusServico.cStat, 107);
    EXPECT_EQ(ws.StatusServico.Msg(), "Serviço em Operação\r\n");
    // A programmed answer takes the place of the authority's normal one for the next request to
    // that service. Code 108 makes Executar return false without throwing, and the code and reason
    // stay readable on the object.
    autoridade.Programar("NFeStatusServico4",
                         R::Rejeicao(108, "Serviço Paralisado Momentaneamente"));
    EXPECT_FALSE(ws.StatusServico.Executar());
    EXPECT_EQ(ws.StatusServico.cStat, 108);
    EXPECT_EQ(ws.StatusServico.xMotivo, "Serviço Paralisado Momentaneamente");
    const auto rec = autoridade.Recebidas();
    ASSERT_EQ(rec.size(), 2u);
    // Layout 4.00: no SOAP header at all.
    EXPECT_EQ(rec[0].cUF, "");
    EXPECT_EQ(rec[0].acaoSoap,
              "http://www.portalfiscal.inf.br/nfe/wsdl/NFeStatusServico4/nfeStatusServicoNF");
    // The owner is idle again once the calls are over, while the first recorded status shows what
    // was announced as the first call ran.
    EXPECT_EQ(dono.Status(), TStatusFdkNFe::stIdle);
    EXPECT_EQ(dono.status.front(), TStatusFdkNFe::stNFeStatusServico);
}

// Follows one protocol to the places it has to reach: the send service, the document's model, its
// XML as an nfeProc, and the file saved under the default name.
TEST_F(WebServicesNFeTeste, AutorizacaoSincronaGuardaProtocoloENfeProc) {
    Nota& n = NovaNota();
    ASSERT_TRUE(ws.Envia(1, true));
    EXPECT_EQ(ws.Enviar.cStat, 100);
    EXPECT_FALSE(ws.Enviar.Protocolo.empty());
    EXPECT_EQ(n.nfe.procNFe.nProt, ws.Enviar.Protocolo);
    EXPECT_EQ(n.nfe.procNFe.cStat, 100);
    ASSERT_NE(n.original.find("<nfeProc"), std::string::npos);
    std::string erro;
    EXPECT_TRUE(dono.dfe.SSL().Validar(n.original, kSchemas + "procNFe_v4.00.xsd", erro)) << erro;
    // Wrapping the document into an nfeProc must leave the signed content as it was; this check
    // fails if infNFe is altered on the way.
    EXPECT_EQ(Xmlsec(n.original, "infNFe", pki.arquivoCA), "OK");
    ASSERT_EQ(n.gravados.size(), 1u);
    EXPECT_EQ(n.gravados[0], pasta + kChave + "-nfe.xml");
    EXPECT_EQ(autoridade.Recebidas().at(0).indSinc, "1");
    EXPECT_EQ(autoridade.TotalRecebidas(), 1u);  // never polled
}

TEST_F(WebServicesNFeTeste, AutorizacaoAssincronaConsultaORecibo) {
    Nota& n = NovaNota();
    auto& conf = dono.dfe.Configuracoes().WebServices();
    conf.AguardarConsultaRet = 3000;
    // 500 is below the one-second floor, so the recorded intervals come out as 1000.
    conf.SetIntervaloTentativas(500);
    // Ten tries are more than the three queries needed here, so the limit plays no part in the
    // result.
    conf.SetTentativas(10);
    autoridade.Programar("NFeAutorizacao4", R::LoteRecebido());
    // Programmed answers are used up in order, one per request: two queries find the batch still
    // in processing, and the third gets the authority's normal answer with the protocol.
    autoridade.Programar("NFeRetAutorizacao4", R::EmProcessamento());
    autoridade.Programar("NFeRetAutorizacao4", R::EmProcessamento());
    ASSERT_TRUE(ws.Envia(7, false));
    EXPECT_EQ(ws.Enviar.cStat, 103);
    EXPECT_EQ(ws.Retorno.cStat, 100);
    EXPECT_EQ(ws.Retorno.ChaveNFe, kChave);
    EXPECT_EQ(n.nfe.procNFe.cStat, 100);
    EXPECT_NE(n.original.find("<nfeProc"), std::string::npos);
    // First wait, then two intervals (never under a second) between three queries.
    EXPECT_EQ(dono.relogio.esperas, (std::vector<long long>{3000, 1000, 1000}));
    // One send and three receipt queries.
    EXPECT_EQ(autoridade.TotalRecebidas(), 4u);
    EXPECT_EQ(autoridade.Recebidas().at(0).indSinc, "0");
}

// A denial is no authorisation, but its protocol is the document's legal
// record: the document becomes the nfeProc with it. A rejection leaves the
// document as it was.
TEST_F(WebServicesNFeTeste, DenegacaoGuardaOProtocoloRejeicaoNao) {
    Nota& n = NovaNota();
    for (int c : {110, 301, 302}) {
        autoridade.Programar("NFeAutorizacao4", R::Denegado(c));
        // Envia reports a denial by throwing, yet the protocol and the nfeProc must already be in
        // the document by then, so a caller that catches the exception still finds the record.
        EXPECT_NE(ErroDe([&] { ws.Envia(1, true); }), "") << c;
        EXPECT_EQ(ws.Enviar.cStat, c);
        EXPECT_FALSE(n.nfe.procNFe.nProt.empty()) << c;
        EXPECT_EQ(ws.Enviar.Protocolo, n.nfe.procNFe.nProt) << c;
        EXPECT_NE(n.original.find("<nfeProc"), std::string::npos) << c;
        EXPECT_NE(n.original.find("<cStat>" + std::to_string(c) + "</cStat>"), std::string::npos)
            << n.original;
        // Sent again, the key is denied already: a statement, no new protocol.
        const std::string negada = n.original;
        EXPECT_NE(ErroDe([&] { ws.Envia(1, true); }), "") << c;
        EXPECT_EQ(ws.Enviar.cStat, 205);
        EXPECT_EQ(n.original, negada);
        // Clears the authority's memory of the key, so the next code in the loop starts from a
        // document it has not yet denied.
        autoridade.Esquecer(kChave);
    }
    // The document still carries the nfeProc of the last denial, 302, so this part shows that a
    // 204 rejection leaves even an earlier record untouched.
    const std::string antes = n.original;
    autoridade.Programar("NFeAutorizacao4", R::Duplicidade());
    // rfind with position 0 is a prefix test: it returns 0 only when the message begins with the
    // text.
    EXPECT_EQ(ErroDe([&] { ws.Envia(1, true); }).rfind("Rejeição: Duplicidade de NF-e", 0), 0u);
    EXPECT_EQ(ws.Enviar.cStat, 204);
    EXPECT_EQ(n.original, antes);
}

// The answer authorises the right key but carries a digest that is not the document's, so the
// protocol belongs to some other content. The send must throw and leave both model and XML without
// a protocol, even though the status is 100.
TEST_F(WebServicesNFeTeste, DigestQueNaoConfere) {
    Nota& n = NovaNota();
    dono.dfe.OnTransmit = [&](const std::string&, const std::string&, const std::string&,
                              const std::string&, std::string& ret, int& http, int&) {
        ret = Soap(
            "<retEnviNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">"
            "<tpAmb>1</tpAmb><verAplic>SP</verAplic><cStat>104</cStat>"
            "<xMotivo>Lote processado</xMotivo><cUF>35</cUF>"
            "<dhRecbto>2026-01-12T11:30:00-03:00</dhRecbto><protNFe versao=\"4.00\">"
            "<infProt><tpAmb>1</tpAmb><verAplic>SP</verAplic><chNFe>" +
            kChave +
            "</chNFe><dhRecbto>2026-01-12T11:30:00-03:00</dhRecbto>"
            "<nProt>135260000000009</nProt><digVal>AAAAAAAAAAAAAAAAAAAAAAAAAAA=</digVal>"
            "<cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo></infProt>"
            "</protNFe></retEnviNFe>");
        http = 200;
    };
    EXPECT_EQ(ErroDe([&] { ws.Envia(1, true); }),
              "DigestValue do documento " + kChave + " não confere.");
    EXPECT_EQ(n.nfe.procNFe.nProt, "");
    EXPECT_EQ(n.original.find("<nfeProc"), std::string::npos);
}

// 51 documents are one over the limit for NF-e. No request may have reached the authority at the
// end, which shows that the count is checked before anything is transmitted.
TEST_F(WebServicesNFeTeste, LimitesDoLoteAntesDeEnviar) {
    for (int i = 0; i < 51; ++i) NovaNota();
    EXPECT_EQ(ErroDe([&] { ws.Envia(1, false); }),
              "ERRO: Conjunto de NF-e transmitidas (máximo de 50 NF-e) excedido. Quantidade "
              "atual: 51");
    // Two is the smallest count over the NFC-e limit of one. The documents still say model 55 and
    // only the owner's model changes, so the limit follows the owner.
    lista.notas.resize(2);
    dono.modelo = TfisModeloDF::moNFCe;
    EXPECT_EQ(ErroDe([&] { ws.Envia(1, false); }),
              "ERRO: Conjunto de NFC-e transmitidas (máximo de 1 NFC-e) excedido. Quantidade "
              "atual: 2");
    EXPECT_EQ(autoridade.TotalRecebidas(), 0u);
}

// Finds the size limit by measuring a real message first and then padding the document to land on
// 512000 bytes and on 512001. The handler counts the messages that get as far as transmission.
TEST_F(WebServicesNFeTeste, TamanhoMaximoDaMensagem) {
    Nota& n = NovaNota();
    std::size_t tamanho = 0;
    int enviados = 0;
    dono.dfe.OnTransmit = [&](const std::string&, const std::string&, const std::string&,
                              const std::string&, std::string& ret, int& http, int&) {
        ++enviados;
        ret =
            "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body>"
            "<nfeResultMsg><retEnviNFe><cStat>225</cStat></retEnviNFe></nfeResultMsg>"
            "</soap:Body></soap:Envelope>";
        http = 200;
    };
    ws.Enviar.SetLote("1");
    ws.Enviar.Sincrono = true;
    // The result is ignored: the canned 225 is a rejection, and this call only serves to build a
    // message that can be measured.
    ws.Enviar.Executar();
    tamanho = ws.Enviar.DadosMsg().size();
    ASSERT_EQ(enviados, 1);
    // Padding inside the document moves the message to the limit exactly.
    const std::size_t falta = 512000 - tamanho;
    const auto p = n.assinado.find("</NFe>");
    // The comment marks "<!--" and "-->" take 7 bytes, so falta - 7 fillers add exactly falta. A
    // message of 10000 bytes, for example, needs 502000 more: 501993 fillers and the 7 marks.
    n.assinado.insert(p, "<!--" + std::string(falta - 7, 'x') + "-->");
    EXPECT_EQ(ErroDe([&] { ws.Enviar.Executar(); }), "");
    EXPECT_EQ(ws.Enviar.DadosMsg().size(), 512000u);
    EXPECT_EQ(enviados, 2);
    // p is an index and still points just before the padding. One more byte makes 512001, which is
    // refused before transmission, so enviados stays at 2; 512001 / 1024 still shows as 500 in the
    // message.
    n.assinado.insert(p, "y");
    EXPECT_EQ(ErroDe([&] { ws.Enviar.Executar(); }),
              "Tamanho do XML de Dados superior a 500 Kbytes. Tamanho atual: 500 Kbytes");
    EXPECT_EQ(enviados, 2);
}

// Checks that the emission type alone moves the services to a contingency address, with the
// configured state left at SP. Each call records the address it was given.
TEST_F(WebServicesNFeTeste, LugaresDeContingencia) {
    // The built-in table with the real addresses; nothing leaves the test.
    dono.dfe.Configuracoes().Arquivos().SetIniServicos("/nao/existe.ini");
    dono.dfe.Configuracoes().WebServices().Params.clear();
    dono.dfe.LerParamsIni();
    std::vector<std::string> urls;
    dono.dfe.OnTransmit = [&](const std::string&, const std::string& url, const std::string&,
                              const std::string&, std::string& ret, int& http, int&) {
        urls.push_back(url);
        // This answer lacks the result element the services look for, so each call ends in the
        // same error, after its address has been recorded.
        ret = "<a/>";
        http = 200;
    };
    auto& geral = dono.dfe.Configuracoes().Geral();
    NovaNota();
    Cancelamento(kChave);
    struct Caso {
        dfe::TFdkTipoEmissao tipo;
        const char* trecho;
    } casos[] = {{dfe::TFdkTipoEmissao::teNormal, "fazenda.sp.gov.br"},
                 {dfe::TFdkTipoEmissao::teSVCAN, "sefazvirtual.fazenda.gov.br"},
                 {dfe::TFdkTipoEmissao::teSVCRS, "nfe.svrs.rs.gov.br"}};
    for (const auto& c : casos) {
        geral.FormaEmissao = c.tipo;
        urls.clear();
        // The braced list runs all five calls, in order, before the loop body sees the first
        // message: status, send, receipt, situation and events.
        for (const auto& e : {ErroDe([&] { ws.StatusServico.Executar(); }),
                              ErroDe([&] { ws.Enviar.Executar(); }), ErroDe([&] {
                                  ws.Retorno.SetRecibo("351000000000001");
                                  ws.Retorno.Executar();
                              }),
                              ErroDe([&] {
                                  ws.Consulta.SetNFeChave(kChave);
                                  ws.Consulta.Executar();
                              }),
                              ErroDe([&] { ws.EnvEvento.Executar(); })})
            EXPECT_EQ(e.rfind("Erro ao obter resposta do webservice.", 0), 0u) << e;
        ASSERT_EQ(urls.size(), 5u);
        for (const auto& u : urls) EXPECT_NE(u.find(c.trecho), std::string::npos) << u;
        // Voiding always goes to the configured state.
        urls.clear();
        // The call fails on the canned answer like the others; ErroDe is used here just to swallow
        // the exception, since only the address matters.
        ErroDe(
            [&] { ws.Inutiliza("11222333000181", "Numeracao pulada por falha", 26, 55, 1, 5, 6); });
        ASSERT_EQ(urls.size(), 1u);
        EXPECT_NE(urls[0].find("fazenda.sp.gov.br"), std::string::npos) << urls[0];
    }
}

TEST_F(WebServicesNFeTeste, LugarDeCadaTipoDeEvento) {
    using E = TFdkTipoEvento;
    // Each row gives an event type and the owner's model, then the layout and place expected for
    // state SP, code 35. The model matters: teEPECNFe goes to AN for NF-e but to SP with its own
    // layout for NFC-e, and teConcFinanceira goes to SVRS for the first and SP for the second.
    struct Caso {
        E tipo;
        TfisModeloDF modelo;
        TLayOut layout;
        const char* lugar;
    } casos[] = {
        {E::teCancelamento, TfisModeloDF::moNFe, TLayOut::LayNFeEvento, "SP"},
        {E::teCCe, TfisModeloDF::moNFe, TLayOut::LayNFeEvento, "SP"},
        {E::teManifDestConfirmacao, TfisModeloDF::moNFe, TLayOut::LayNFeEventoAN, "AN"},
        {E::teEPECNFe, TfisModeloDF::moNFe, TLayOut::LayNFeEventoAN, "AN"},
        {E::teEPECNFe, TfisModeloDF::moNFCe, TLayOut::LayNFCeEPEC, "SP"},
        {E::teInsucessoEntregaNFe, TfisModeloDF::moNFe, TLayOut::LayNFeEvento, "SVRS"},
        {E::teConcFinanceira, TfisModeloDF::moNFe, TLayOut::LayNFeEvento, "SVRS"},
        {E::teConcFinanceira, TfisModeloDF::moNFCe, TLayOut::LayNFeEvento, "SP"},
        {E::teComprEntregaNFe, TfisModeloDF::moNFe, TLayOut::LayNFeEventoAN, "AN"},
    };
    for (const auto& c : casos) {
        TLayOut layout;
        std::string lugar;
        LugarDoEvento(c.tipo, c.modelo, 35, "SP", layout, lugar);
        EXPECT_EQ(layout, c.layout) << static_cast<int>(c.tipo);
        EXPECT_EQ(lugar, c.lugar) << static_cast<int>(c.tipo);
    }
}

// Follows one key through three states: unknown to the authority (217, false), authorised (100,
// true) and cancelled (101, true). A cancelled document still counts as a successful query.
TEST_F(WebServicesNFeTeste, ConsultaSituacao) {
    Nota& n = NovaNota();
    // Blanks and dots are dropped, which leaves the 44 digits of kChave.
    ws.Consulta.SetNFeChave("3526 0111.2223 3300 0181 5500 1000 0012 3411 2345 6788");
    EXPECT_EQ(ws.Consulta.NFeChave(), kChave);
    EXPECT_FALSE(ws.Consulta.Executar());
    EXPECT_EQ(ws.Consulta.cStat, 217);
    ASSERT_TRUE(ws.Envia(1, true));
    const std::string protocolo = ws.Enviar.Protocolo;
    EXPECT_TRUE(ws.Consulta.Executar());
    EXPECT_EQ(ws.Consulta.cStat, 100);
    EXPECT_EQ(ws.Consulta.Protocolo, protocolo);
    // Cancelled: the event's protocol takes the place of the authorisation's.
    Cancelamento(kChave);
    ws.EnvEvento.idLote = 1;
    ASSERT_TRUE(ws.EnvEvento.Executar()) << ws.EnvEvento.Msg();
    const std::string protEvento = evento.Evento.Items(0).RetInfEvento.nProt;
    EXPECT_TRUE(ws.Consulta.Executar());
    EXPECT_EQ(ws.Consulta.cStat, 101);
    EXPECT_EQ(ws.Consulta.Protocolo, protEvento);
    // The answer still carries the authorisation protocol, which the document keeps.
    EXPECT_EQ(n.nfe.procNFe.nProt, protocolo);
    // The setter itself throws, so a malformed key is stopped before Executar is reached.
    EXPECT_EQ(ErroDe([&] { ws.Consulta.SetNFeChave("123"); }), "Chave \"123\" inválida.");
}

TEST_F(WebServicesNFeTeste, CancelamentoGeraProcEvento) {
    NovaNota();
    ASSERT_TRUE(ws.Envia(1, true));
    // Turns on the saving of events, since the file is read back below through NomeArquivo.
    dono.salvarEvento = true;
    Cancelamento(kChave);
    ws.EnvEvento.idLote = 42;
    ASSERT_TRUE(ws.EnvEvento.Executar()) << ws.EnvEvento.Msg();
    const TRetInfEvento& r = evento.Evento.Items(0).RetInfEvento;
    EXPECT_EQ(r.cStat, 135);
    EXPECT_FALSE(r.nProt.empty());
    std::string erro;
    EXPECT_TRUE(dono.dfe.SSL().Validar(r.XML, kSchemas + "procEventoCancNFe_v1.00.xsd", erro))
        << erro << r.XML;
    ASSERT_FALSE(r.NomeArquivo.empty());
    // The event id is reduced to its digits, which drops the letters in front, and those digits
    // begin the file name.
    EXPECT_NE(r.NomeArquivo.find(platform::SomenteNumeros(evento.Evento.Items(0).InfEvento.id) +
                                 "-procEventoNFe.xml"),
              std::string::npos);
    // Verified from the file and not from r.XML, so the bytes written to disk are covered as well.
    EXPECT_EQ(Xmlsec(Ler(r.NomeArquivo), "infEvento", pki.arquivoCA), "OK");
}

// The answers come back in reverse order, sequence 2 before sequence 1, and both name the same
// key. Matching by position or by key alone would swap or merge the results; the sequence number
// has to decide which event each one belongs to.
TEST_F(WebServicesNFeTeste, DoisEventosDaMesmaChaveTemSeusResultados) {
    const std::string resposta =
        "<retEvento versao=\"1.00\"><infEvento><tpAmb>1</tpAmb><verAplic>T</verAplic>"
        "<cOrgao>35</cOrgao><cStat>573</cStat><xMotivo>Rejeição: Duplicidade de evento</xMotivo>"
        "<chNFe>" +
        kChave +
        "</chNFe><tpEvento>110111</tpEvento><nSeqEvento>2</nSeqEvento>"
        "</infEvento></retEvento>"
        "<retEvento versao=\"1.00\"><infEvento><tpAmb>1</tpAmb><verAplic>T</verAplic>"
        "<cOrgao>35</cOrgao><cStat>135</cStat><xMotivo>Evento registrado</xMotivo>"
        "<chNFe>" +
        kChave +
        "</chNFe><tpEvento>110111</tpEvento><nSeqEvento>1</nSeqEvento>"
        "<dhRegEvento>2026-01-12T11:30:00-03:00</dhRegEvento><nProt>135260000000001</nProt>"
        "</infEvento></retEvento>";
    ResponderEventos(resposta);
    Cancelamento(kChave, 1);
    Cancelamento(kChave, 2);
    ws.EnvEvento.idLote = 1;
    ASSERT_TRUE(ws.EnvEvento.Executar());
    EXPECT_EQ(evento.Evento.Items(0).RetInfEvento.cStat, 135);
    EXPECT_EQ(evento.Evento.Items(0).RetInfEvento.nProt, "135260000000001");
    EXPECT_NE(evento.Evento.Items(0).RetInfEvento.XML.find("<procEventoNFe"), std::string::npos);
    EXPECT_EQ(evento.Evento.Items(1).RetInfEvento.cStat, 573);
    // A rejected event has no registration to record, so no procEventoNFe is built for it.
    EXPECT_EQ(evento.Evento.Items(1).RetInfEvento.XML, "");
}

// A rejection that names only the key (no type, no sequence) is still the
// answer to the one event of that key.
TEST_F(WebServicesNFeTeste, ResultadoSoComAChaveEhDoEventoDaChave) {
    const std::string resposta =
        "<retEvento versao=\"1.00\"><infEvento><tpAmb>1</tpAmb><verAplic>T</verAplic>"
        "<cOrgao>35</cOrgao><cStat>573</cStat><xMotivo>Rejeição: Duplicidade de evento</xMotivo>"
        "<chNFe>" +
        kChave + "</chNFe></infEvento></retEvento>";
    ResponderEventos(resposta);
    Cancelamento(kChave, 1);
    ws.EnvEvento.idLote = 1;
    // True although the only event was refused: the return value speaks for the batch, which was
    // processed with 128, and the event's own 573 must be read from its RetInfEvento.
    ASSERT_TRUE(ws.EnvEvento.Executar());
    EXPECT_EQ(evento.Evento.Items(0).RetInfEvento.cStat, 573);
    EXPECT_EQ(evento.Evento.Items(0).RetInfEvento.xMotivo, "Rejeição: Duplicidade de evento");
    EXPECT_EQ(evento.Evento.Items(0).RetInfEvento.XML, "");
}

TEST_F(WebServicesNFeTeste, Inutilizacao) {
    dono.dfe.Configuracoes().Arquivos().Salvar = true;
    // The CNPJ goes in with its punctuation and the justification with outer blanks. Trimmed,
    // "Numeracao pulada" has 16 characters, just over the minimum of 15.
    ws.Inutiliza("11.222.333/0001-81", "  Numeracao pulada  ", 26, 55, 1, 10, 12);
    EXPECT_EQ(ws.Inutilizacao.cStat, 102);
    EXPECT_FALSE(ws.Inutilizacao.Protocolo.empty());
    EXPECT_EQ(ws.Inutilizacao.Justificativa(), "Numeracao pulada");
    std::string erro;
    EXPECT_TRUE(dono.dfe.SSL().Validar(ws.Inutilizacao.XML_ProcInutNFe,
                                       kSchemas + "procInutNFe_v4.00.xsd", erro))
        << erro;
    EXPECT_NE(ws.Inutilizacao.NomeArquivo.find("-procInutNFe.xml"), std::string::npos);
    EXPECT_EQ(Ler(ws.Inutilizacao.NomeArquivo), ws.Inutilizacao.XML_ProcInutNFe);
    // The last check digit is 0 where 1 is right, so the CNPJ is refused before any field of the
    // voiding service is set.
    EXPECT_EQ(ErroDe([&] { ws.Inutiliza("11222333000180", "Numeracao pulada", 26, 55, 1, 1, 2); }),
              "CNPJ: 11222333000180, inválido.");
    // Three characters remain after trimming, and the setter throws without waiting for Executar.
    EXPECT_EQ(ErroDe([&] { ws.Inutilizacao.SetJustificativa("   abc   "); }),
              "A Justificativa para Inutilização de numeração da Nota Fiscal Eletronica deve ter "
              "no minimo 15 caracteres");
}

// Takes the status service through three transport failures: an HTTP 500, a broken connection, and
// a server whose certificate does not fit. Each must reach the caller as an exception, not as a
// false return.
TEST_F(WebServicesNFeTeste, FalhasDeTransporteChegamAosServicos) {
    autoridade.Programar("NFeStatusServico4", R::ErroHttp(500));
    EXPECT_NE(ErroDe([&] { ws.StatusServico.Executar(); }).find("Erro HTTP: 500"),
              std::string::npos);
    autoridade.Programar("NFeStatusServico4", R::ConexaoInterrompida());
    EXPECT_NE(ErroDe([&] { ws.StatusServico.Executar(); }), "");
    std::string tabela = autoridade.TabelaServicos();
    const std::string certo = autoridade.Url("NFeStatusServico4");
    const std::string errado = autoridade.UrlCertificadoErrado("NFeStatusServico4");
    // Replaces all occurrences of the address, searching from the start each time. The loop ends
    // only because the new address does not contain the old one.
    for (std::size_t p; (p = tabela.find(certo)) != std::string::npos;)
        tabela.replace(p, certo.size(), errado);
    Tabela(tabela);
    EXPECT_NE(ErroDe([&] { ws.StatusServico.Executar(); }), "");
    EXPECT_NE(dono.dfe.SSL().InternalErrorCode(), 0);
    // The three calls all ended in exceptions, so the return to idle cannot depend on a call
    // finishing normally.
    EXPECT_EQ(dono.Status(), TStatusFdkNFe::stIdle);
}

TEST_F(WebServicesNFeTeste, OutrosServicosDoConjunto) {
    // Taxpayer register: the last identifier set is the only one sent.
    ws.ConsultaCadastro.UF = "SP";
    ws.ConsultaCadastro.SetCNPJ("11222333000181");
    ws.ConsultaCadastro.SetCPF("12345678909");
    EXPECT_EQ(ws.ConsultaCadastro.CNPJ(), "");
    // SetCPF has emptied the CNPJ, so it is set again for the query itself, which in turn replaces
    // the CPF.
    ws.ConsultaCadastro.SetCNPJ("11222333000181");
    EXPECT_TRUE(ws.ConsultaCadastro.Executar()) << ws.ConsultaCadastro.Msg();
    EXPECT_EQ(ws.ConsultaCadastro.cStat, 111);
    // CSC administration always sends the SOAP header.
    dono.modelo = TfisModeloDF::moNFCe;
    ws.AdministrarCSCNFCe.RaizCNPJ = "11222333";
    EXPECT_TRUE(ws.AdministrarCSCNFCe.Executar()) << ws.AdministrarCSCNFCe.Msg();
    EXPECT_EQ(autoridade.Recebidas().back().cUF, "35");
    // The address lookup depends on the model, so the owner goes back to NF-e before the next
    // service runs.
    dono.modelo = TfisModeloDF::moNFe;
    // Distribution: nothing found.
    ws.DistribuicaoDFe.cUFAutor = 35;
    ws.DistribuicaoDFe.CNPJCPF = "11222333000181";
    ws.DistribuicaoDFe.ultNSU = "0";
    EXPECT_TRUE(ws.DistribuicaoDFe.Executar()) << ws.DistribuicaoDFe.Msg();
    // 137 means that no document was found. It is still a successful call, with an empty file
    // list.
    EXPECT_EQ(ws.DistribuicaoDFe.retDistDFeInt().cStat, 137);
    EXPECT_TRUE(ws.DistribuicaoDFe.ListaArqs.empty());
    // The generic send takes the message and the address as they are.
    ws.EnvioWebService.XMLEnvio =
        "<consStatServ xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
        "versao=\"4.00\"><tpAmb>1</tpAmb>"
        "<cUF>35</cUF><xServ>STATUS</xServ></consStatServ>";
    ws.EnvioWebService.URLEnvio = autoridade.Url("NFeStatusServico4");
    ws.EnvioWebService.SoapActionEnvio =
        "http://www.portalfiscal.inf.br/nfe/wsdl/NFeStatusServico4";
    EXPECT_TRUE(ws.EnvioWebService.Executar());
    // The test does not set Versao; the value agrees with the versao attribute of the message in
    // XMLEnvio.
    EXPECT_EQ(ws.EnvioWebService.Versao, "4.00");
    EXPECT_NE(ws.EnvioWebService.RetWS().find("<cStat>107</cStat>"), std::string::npos);
}

// Feeds distribution one full document and one event summary, and checks the file name worked out
// for each and whether the file was really written.
TEST_F(WebServicesNFeTeste, DistribuicaoNomeiaESalvaOsDocumentos) {
    const std::string proc =
        Ler(std::string(TOVRIN_SOURCE_DIR) + "/tests/data/nfe/nfe_layout4_com_prot.xml");
    // The key of the document in the data file read above. The event summary quotes it too, so
    // both expected file names contain it.
    const std::string chave = "43180906929383000163550010000000261000010301";
    const std::string resEvento =
        "<resEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
        "versao=\"1.01\"><cOrgao>43</cOrgao>"
        "<CNPJ>06929383000163</CNPJ><chNFe>" +
        chave +
        "</chNFe>"
        "<dhEvento>2018-09-25T10:00:00-03:00</dhEvento><tpEvento>110111</tpEvento>"
        "<nSeqEvento>1</nSeqEvento><xEvento>Cancelamento</xEvento>"
        "<dhRecbto>2018-09-25T10:00:01-03:00</dhRecbto><nProt>143180000000001</nProt></resEvento>";
    // Each docZip holds its document compressed with gzip first and Base64-encoded second, and its
    // schema attribute tells a full document from a summary.
    const std::string resposta = Soap(
        "<retDistDFeInt xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
        "versao=\"1.01\"><tpAmb>1</tpAmb>"
        "<verAplic>AN</verAplic><cStat>138</cStat><xMotivo>Documento localizado</xMotivo>"
        "<dhResp>2026-01-12T11:30:00-03:00</dhResp><ultNSU>000000000000002</ultNSU>"
        "<maxNSU>000000000000002</maxNSU><loteDistDFeInt>"
        "<docZip NSU=\"000000000000001\" schema=\"procNFe_v4.00.xsd\">" +
        platform::Base64(CompactarGZip(proc)) +
        "</docZip><docZip NSU=\"000000000000002\" schema=\"resEvento_v1.01.xsd\">" +
        platform::Base64(CompactarGZip(resEvento)) + "</docZip></loteDistDFeInt></retDistDFeInt>");
    dono.dfe.OnTransmit = [&](const std::string&, const std::string&, const std::string&,
                              const std::string&, std::string& ret, int& http, int&) {
        ret = resposta;
        http = 200;
    };
    ws.DistribuicaoDFe.CNPJCPF = "11222333000181";
    ASSERT_TRUE(ws.DistribuicaoDFe.Executar()) << ws.DistribuicaoDFe.Msg();
    // This local hides the fixture's document list of the same name; it holds file names.
    const auto& lista = ws.DistribuicaoDFe.ListaArqs;
    ASSERT_EQ(lista.size(), 2u);
    EXPECT_NE(lista[0].find(chave + "-nfe.xml"), std::string::npos) << lista[0];
    // The name is built from the event type 110111, the key, and the sequence number as two
    // digits, 1 becoming 01.
    EXPECT_NE(lista[1].find("110111" + chave + "01-resEventoNFe.xml"), std::string::npos)
        << lista[1];
    // Events are saved only with SalvarEvento.
    EXPECT_TRUE(std::ifstream(lista[0]).good());
    // The list names the event's file even though it was not written, so an entry in ListaArqs
    // does not prove that the file exists.
    EXPECT_FALSE(std::ifstream(lista[1]).good());
}

// Checks both sides of a threshold for SVRS answers: a receipt time 51 minutes ahead of now is
// taken back by one hour, while one 50 minutes ahead is kept as it stands.
TEST_F(WebServicesNFeTeste, HoraDoRecebimentoDaSVRS) {
    dono.dfe.Configuracoes().Arquivos().SetIniServicos("/nao/existe.ini");
    dono.dfe.Configuracoes().WebServices().Params.clear();
    dono.dfe.LerParamsIni();
    dono.dfe.Configuracoes().WebServices().SetUF("AC");  // served by SVRS
    // Captured by reference below, so each call is answered with the text assigned just before it.
    std::string dh;
    dono.dfe.OnTransmit = [&](const std::string&, const std::string&, const std::string&,
                              const std::string&, std::string& ret, int& http, int&) {
        ret = Soap(
            "<retConsStatServ xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">"
            "<tpAmb>1</tpAmb><verAplic>SVRS</verAplic><cStat>107</cStat>"
            "<xMotivo>Servico em Operacao</xMotivo><cUF>12</cUF><dhRecbto>" +
            dh + "</dhRecbto></retConsStatServ>");
        http = 200;
    };
    // The answer's clock time in UTC-03:00, `minutos` from now, whatever the host's zone.
    auto texto = [](int minutos) {
        // Three hours are taken off first, so that gmtime_r yields the wall clock of UTC-03:00.
        // The 10 extra seconds absorb the time that passes before the service compares: 51 min 10
        // s may shrink by up to 10 s and still count as 51 minutes.
        const std::time_t t = std::time(nullptr) - 3 * 3600 + minutos * 60 + 10;
        std::tm tm{};
        ::gmtime_r(&t, &tm);
        char b[40];
        std::strftime(b, sizeof b, "%Y-%m-%dT%H:%M:%S-03:00", &tm);
        return std::string(b);
    };
    dh = texto(51);
    ASSERT_TRUE(ws.StatusServico.Executar());
    // TDateTime counts days, so an hour is 1/24. The tolerance of 1e-6 day used below is a little
    // under a tenth of a second.
    const double umaHora = 1.0 / 24.0;
    EXPECT_NEAR(ws.StatusServico.dhRecbto, DataHoraTexto(dh) - umaHora, 1e-6);
    dh = texto(50);
    ASSERT_TRUE(ws.StatusServico.Executar());
    EXPECT_NEAR(ws.StatusServico.dhRecbto, DataHoraTexto(dh), 1e-6);
}

TEST_F(WebServicesNFeTeste, ReciboUnicoNaoTocaOsDocumentos) {
    Nota& n = NovaNota();
    autoridade.Programar("NFeAutorizacao4", R::LoteRecebido());
    ws.Enviar.SetLote("3");
    // Enviar is run directly because Envia would go on to poll through Retorno, and that stores
    // the protocol in the document.
    EXPECT_TRUE(ws.Enviar.Executar());
    ws.Recibo.SetRecibo(ws.Enviar.Recibo());
    EXPECT_TRUE(ws.Recibo.Executar());
    // 104 is the status of the batch; the document's own result stays in the single ProtDFe entry.
    // In the polling test Retorno ends with the document's 100 instead.
    EXPECT_EQ(ws.Recibo.cStat, 104);
    EXPECT_EQ(ws.Recibo.NFeRetorno().ProtDFe.Count(), 1u);
    EXPECT_EQ(n.nfe.procNFe.nProt, "");
    EXPECT_TRUE(dono.relogio.esperas.empty());
    EXPECT_EQ(dono.Status(), TStatusFdkNFe::stIdle);
}

TEST(HoraDoRecebimento, LeODeslocamentoDaResposta) {
    using namespace std::chrono;
    // 14:27 UTC, which is 11:27 at offset -03:00. The system clock plays no part, so the expected
    // minutes are fixed.
    const auto agora = sys_days{year{2026} / 1 / 12} + hours{14} + minutes{27};  // 11:27 -03:00
    long long m = 0;
    ASSERT_TRUE(MinutosDeDiferenca("2026-01-12T11:27:13-03:00", agora, m));
    EXPECT_EQ(m, 0);
    // 12:18:13 at -03:00 is 15:18:13 UTC, 51 minutes and 13 seconds after agora; the seconds do
    // not count, which leaves 51.
    ASSERT_TRUE(MinutosDeDiferenca("2026-01-12T12:18:13-03:00", agora, m));
    EXPECT_EQ(m, 51);
    ASSERT_TRUE(MinutosDeDiferenca("2026-01-12T14:27:00Z", agora, m));
    EXPECT_EQ(m, 0);
    // Without an offset the text does not fix a moment, so the function reports failure and does
    // not assume a zone.
    EXPECT_FALSE(MinutosDeDiferenca("2026-01-12T11:27:13", agora, m));
}

// The value becomes part of a file name, so one with a separator, dot or blank is refused whole
// and not stripped: "35 1" throws and does not turn into "351".
TEST(PrefixoDeArquivo, SoLetrasEDigitos) {
    EXPECT_EQ(PrefixoArquivoSeguro("351000000000001", "Recibo"), "351000000000001");
    EXPECT_THROW(PrefixoArquivoSeguro("../../etc/x", "Recibo"), EFdkNFeException);
    EXPECT_THROW(PrefixoArquivoSeguro("35 1", "Recibo"), EFdkNFeException);
}

}  // namespace
}  // namespace nfe

/*
 * Lets tests drive request handling and emission without a real document family or tax authority.
 * AmbienteFamilia registers EmissorTeste, whose validator, transmitter and component builder keep
 * no state of their own: they record calls in the process-wide Roteiro() and answer from the
 * outcomes a test stored there. A test therefore sets the outcomes first, runs the request code,
 * then reads the calls back. The remaining helpers build requests, outcomes and certificates, and
 * read the answers.
 */
#pragma once
// Test support only (included by *_test.cpp files): a document family that
// the tests register through the emitter factory, whose outcomes a test
// chooses and whose every call is recorded; a fresh application folder with
// the data module and a fresh database of the test's own; and a loopback HTTP
// receiver for the client notifications.
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/db/conexao.h"
#include "platform/http/servidor_teste.h"
#include "platform/util/relogio.h"
#include "service/core/dm_gerencia_filas.h"
#include "service/core/svc_dfe_util.h"
#include "service/emission/servicos_familias.h"
#include "service/emission/transmissor_vazio_teste.h"
#include "service/repositories/repositorio_docs_fiscais.h"
#include "service/requests/gerenciador_requisicao.h"
#include "tests/support/banco_teste.h"
#include "tests/support/processo.h"

namespace service::teste {

// A component of the test family, named after what built it.
class ComponenteFamiliaTeste : public platform::TFdkComponent {
  public:
    explicit ComponenteFamiliaTeste(std::string n) : nome(std::move(n)) {}
    std::string nome;
};

// One call that reached the family.
struct ChamadaFamilia {
    // The names are those passed to registrar, and Chamadas compares them exactly, so a misspelt
    // name gives an empty list and not an error.
    std::string operacao;  // "autorizar", "Imprimir", "RetornaFDKDanfeConfigurado", ...
    int id = 0;            // the record's row id
    // Not owned: the component may already be destroyed when a test reads the call, so compare the
    // address and do not follow it.
    const ComponenteFDK* componente = nullptr;
    const ComponenteFDK* danfe = nullptr;
};

// What the family answers, chosen by the test, and what it was asked.
struct RoteiroFamilia {
    // Guards the list of calls. The outcomes below are read without it, so a test sets them before
    // it starts work on another thread.
    std::mutex mtx;
    std::vector<ChamadaFamilia> chamadas;
    // Outcome of the transmitter operations of GerenciaPadrao (none: no outcome).
    std::function<std::unique_ptr<TRespostaTransmissao>(const std::string& operacao)> resultado;
    std::vector<TErroValidacao> errosValidacao;
    std::function<std::unique_ptr<TRespostaSituacaoAutorizador>()> status;
    std::function<std::unique_ptr<TRespostaTransmissao>()> configuraSat;
    std::function<std::unique_ptr<TRespostaImpressao>()> impressao;
    std::function<std::unique_ptr<TRespostaEnvioEmail>()> email;
    bool emailReal = false;  // EnviarEmail sends through the document e-mail
    // Receives the record and the flag that tells whether an existing PDF is to be replaced.
    std::function<std::unique_ptr<TRespostaImpressaoPDF>(TDocumentoFiscalXML&, bool)> pdf;
    // Gets the record itself, so a test can fill it with the result of the query.
    std::function<void(TDocumentoFiscalXML&)> naoEncerrados;

    // Needs a record that has its first document element, because the row id is taken from there.
    void registrar(const std::string& op, const TDocumentoFiscalXML& d, const ComponenteFDK* c,
                   const ComponenteFDK* p) {
        std::lock_guard lk(mtx);
        chamadas.push_back({op, d.DadosDoc.front()->id_Controle, c, p});
    }
    // Returns copies in the order the calls arrived, so the result stays usable while other
    // threads go on recording.
    std::vector<ChamadaFamilia> Chamadas(const std::string& op) {
        std::lock_guard lk(mtx);
        std::vector<ChamadaFamilia> r;
        for (const auto& c : chamadas)
            if (c.operacao == op) r.push_back(c);
        return r;
    }
    // Drops the outcomes as well as the calls, so a test has to set its outcomes again after this.
    void Limpar() {
        std::lock_guard lk(mtx);
        chamadas.clear();
        resultado = nullptr;
        errosValidacao.clear();
        status = nullptr;
        configuraSat = nullptr;
        impressao = nullptr;
        email = nullptr;
        emailReal = false;
        pdf = nullptr;
        naoEncerrados = nullptr;
    }
};

// The emission code creates the family's objects itself and a test cannot hand them anything; this
// single instance, shared by all source files of the program, is how the two sides meet.
inline RoteiroFamilia& Roteiro() {
    static RoteiroFamilia r;
    return r;
}

// Also implements the SAT configuration and MDFe closing interfaces, so one transmitter can stand
// for the families registered below.
class TransmissorTeste : public teste::TransmissorVazio,
                         public IConfiguracaoSAT,
                         public IEncerramentoMDFe {
  public:
    // Records before answering, so the call is visible even when the outcome function throws.
    // Without a function the answer is null, which stands for no outcome.
    std::unique_ptr<TRespostaTransmissao> responder(const std::string& op, TDocumentoFiscalXML& d,
                                                    ComponenteFDK* c, ComponenteFDK* p) {
        Roteiro().registrar(op, d, c, p);
        return Roteiro().resultado ? Roteiro().resultado(op) : nullptr;
    }
    // The last flag is ignored and does not appear in the recorded call.
    std::unique_ptr<TRespostaTransmissao> autorizar(TDocumentoFiscalXML& d, ComponenteFDK* c,
                                                    ComponenteFDK* p, bool) override {
        return responder("autorizar", d, c, p);
    }
    std::unique_ptr<TRespostaTransmissao> Cancelar(TDocumentoFiscalXML& d, ComponenteFDK* c,
                                                   ComponenteFDK* p) override {
        return responder("Cancelar", d, c, p);
    }
    // This operation receives no print component, so the call is recorded with a null one.
    std::unique_ptr<TRespostaTransmissao> Inutilizar(TDocumentoFiscalXML& d,
                                                     ComponenteFDK* c) override {
        return responder("Inutilizar", d, c, nullptr);
    }
    std::unique_ptr<TRespostaTransmissao> CartadeCorrecao(TDocumentoFiscalXML& d, ComponenteFDK* c,
                                                          ComponenteFDK* p) override {
        return responder("CartadeCorrecao", d, c, p);
    }
    std::unique_ptr<TRespostaTransmissao> Encerramento(TDocumentoFiscalXML& d, ComponenteFDK* c,
                                                       ComponenteFDK* p) override {
        return responder("Encerramento", d, c, p);
    }
    std::unique_ptr<TRespostaTransmissao> ConsultaDocumentoSefaz(TDocumentoFiscalXML& d,
                                                                 ComponenteFDK* c,
                                                                 ComponenteFDK* p) override {
        return responder("ConsultaDocumentoSefaz", d, c, p);
    }
    // Unlike the operations that go through responder, printing succeeds when the test chose
    // nothing.
    std::unique_ptr<TRespostaImpressao> Imprimir(TDocumentoFiscalXML& d, ComponenteFDK* c,
                                                 ComponenteFDK* p) override {
        Roteiro().registrar("Imprimir", d, c, p);
        if (Roteiro().impressao) return Roteiro().impressao();
        return std::make_unique<TRISucessoImpressao>();
    }
    std::unique_ptr<TRespostaEnvioEmail> EnviarEmail(TDocumentoFiscalXML& d, ComponenteFDK* c,
                                                     ComponenteFDK* p) override {
        Roteiro().registrar("EnviarEmail", d, c, p);
        // The repository has to be lent to the transmitter before e-mail is sent, since
        // TransmiteEmail reads the parameters and files through it.
        EXPECT_NE(FRepoNotas, nullptr);
        // The real sending takes precedence over a chosen e-mail outcome, and goes out with no PDF
        // and no extra lines.
        if (Roteiro().emailReal) return TransmiteEmail(d, "", nullptr);
        if (Roteiro().email) return Roteiro().email();
        return std::make_unique<TRESucessoEnvio>();
    }
    std::unique_ptr<TRespostaSituacaoAutorizador> ConsultaStatusAutorizador(
        TDocumentoFiscalXML& d, ComponenteFDK* c) override {
        Roteiro().registrar("ConsultaStatusAutorizador", d, c, nullptr);
        if (Roteiro().status) return Roteiro().status();
        return std::make_unique<TRSOnline>();
    }
    std::unique_ptr<TRespostaTransmissao> ConfiguraSAT(TDocumentoFiscalXML& d,
                                                       ComponenteFDK* c) override {
        Roteiro().registrar("ConfiguraSAT", d, c, nullptr);
        if (Roteiro().configuraSat) return Roteiro().configuraSat();
        return std::make_unique<TRTConfiguracaoSucesso>();
    }
    // The test's function changes the record, but the type of the answer is the same either way.
    std::unique_ptr<TRespostaTransmissao> ConsultaNaoEncerrados(TDocumentoFiscalXML& d,
                                                                ComponenteFDK* c,
                                                                ComponenteFDK* p) override {
        Roteiro().registrar("ConsultaNaoEncerrados", d, c, p);
        if (Roteiro().naoEncerrados) Roteiro().naoEncerrados(d);
        return std::make_unique<TRTAutorizacaoConsultaNaoEncerrados>();
    }
    std::unique_ptr<TRespostaImpressaoPDF> ImprimirPDF(TDocumentoFiscalXML& d, ComponenteFDK* c,
                                                       ComponenteFDK* p, bool subst) override {
        // The flag becomes part of the recorded name, so a test can count replacing and keeping
        // calls separately.
        Roteiro().registrar(subst ? "ImprimirPDF-substitui" : "ImprimirPDF-mantem", d, c, p);
        if (Roteiro().pdf) return Roteiro().pdf(d, subst);
        return nullptr;
    }
};

class ValidadorTeste : public TValidador {
  public:
    // Feeds the chosen errors through the base class, so the answer is built by the same code a
    // real validator uses.
    std::unique_ptr<TRespostaTransmissao> validar(TDocumentoFiscalXML& d,
                                                  ComponenteFDK* c) override {
        Roteiro().registrar("validar", d, c, nullptr);
        for (const auto& e : Roteiro().errosValidacao) adicionarErro(e);
        return respostaPorErros();
    }
};

class ObjetoFDKTeste : public TObjetoFDK {
  public:
    std::unique_ptr<ComponenteFDK> RetornaFDKConfigurado(TDocumentoFiscalXML& d) override {
        auto c = std::make_unique<ComponenteFamiliaTeste>("documento");
        // The address recorded here stays the same when the unique_ptr is returned, so a test can
        // match this component with the one later passed to the transmitter.
        Roteiro().registrar("RetornaFDKConfigurado", d, c.get(), nullptr);
        return c;
    }
    std::unique_ptr<ComponenteFDK> RetornaFDKDanfeConfigurado(TDocumentoFiscalXML& d,
                                                              ComponenteFDK* objFDK) override {
        auto c = std::make_unique<ComponenteFamiliaTeste>("danfe");
        // Records the document component it was given next to the new print component, which shows
        // that the two were built as a pair.
        Roteiro().registrar("RetornaFDKDanfeConfigurado", d, objFDK, c.get());
        return c;
    }
};

// Makes a new object on each request; what must outlast them is kept in Roteiro().
class EmissorTeste : public TEmissor {
  public:
    std::unique_ptr<TTransmissor> transmissor(TDocumentoFiscalXML&) override {
        return std::make_unique<TransmissorTeste>();
    }
    std::unique_ptr<TValidador> validador(TDocumentoFiscalXML&) override {
        return std::make_unique<ValidadorTeste>();
    }
    std::unique_ptr<TObjetoFDK> objetoFdk(TDocumentoFiscalXML&) override {
        return std::make_unique<ObjetoFDKTeste>();
    }
};

// Records what the client programs receive at their notification address.
class ReceptorNotificacao {
  public:
    struct Recebida {
        std::string corpo;
        std::string tipo;
        std::string agente;
        std::string codificacao;
    };
    // The port is bound before the thread starts, so Url() is valid as soon as the constructor
    // returns and early connections can wait in the socket's queue.
    ReceptorNotificacao() {
        srv_.Post("/notifica", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lk(mtx_);
            recebidas_.push_back({req.body, req.get_header_value("Content-Type"),
                                  req.get_header_value("User-Agent"),
                                  req.get_header_value("Content-Encoding")});
            res.set_content("ok", "text/plain");
        });
        // Answers 500 and records nothing, for tests of a client that fails.
        srv_.Post("/falha",
                  [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
        porta_ = srv_.bind_to_any_port("127.0.0.1");
        th_ = std::thread([this] { srv_.listen_after_bind(); });
    }
    // Waits for the server to run first, because stopping one that has not started has no effect
    // and the join would then wait forever.
    ~ReceptorNotificacao() {
        while (!srv_.is_running()) std::this_thread::yield();
        srv_.stop();
        th_.join();
    }
    std::string Url(const std::string& caminho = "/notifica") const {
        return "http://127.0.0.1:" + std::to_string(porta_) + caminho;
    }
    // Returns a copy under the lock, as the server's threads may be adding entries at the same
    // moment.
    std::vector<Recebida> Recebidas() {
        std::lock_guard lk(mtx_);
        return recebidas_;
    }

  private:
    httplib::Server srv_;
    std::thread th_;
    int porta_ = 0;
    std::mutex mtx_;
    std::vector<Recebida> recebidas_;
};

// The text of the first element `tag` of an answer ("" when absent).
inline std::string Tag(const std::string& xml, const std::string& tag) {
    // Matches the bare opening tag, so an element written with attributes is not found.
    const auto i = xml.find("<" + tag + ">");
    if (i == std::string::npos) return "";
    // Skips the name and its two angle brackets: for "situacao" that is 8 + 2 = 10 characters.
    const auto ini = i + tag.size() + 2;
    // Ends at the first closing tag after the opening one; an element that is never closed gives
    // "".
    const auto f = xml.find("</" + tag + ">", ini);
    return f == std::string::npos ? "" : xml.substr(ini, f - ini);
}

// Advances one character after each match, so overlapping ones count: "aa" occurs twice in "aaa".
inline int Ocorrencias(const std::string& texto, const std::string& parte) {
    int n = 0;
    for (auto p = texto.find(parte); p != std::string::npos; p = texto.find(parte, p + 1)) ++n;
    return n;
}

inline constexpr const char* kEmitente = "11222333000181";
inline constexpr const char* kSH = "99888777000166";

// Builds a send request with one document. The arguments are inserted as they are, so text with
// "&" or "<" must arrive already escaped.
inline std::string RequisicaoEnvioTeste(const std::string& id, const std::string& tipoEmissao,
                                        const std::string& impressora, const std::string& email,
                                        const std::string& url) {
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><docautorizacao><cnpj>" +
                    std::string(kEmitente) +
                    "</cnpj><tipo>NFE</tipo><ambiente>HOMOLOGACAO</ambiente>"
                    "<autorizador>SP</autorizador><versao>400</versao><tipoemissao>" +
                    tipoEmissao + "</tipoemissao>";
    // An empty argument leaves its element out altogether, so a test can send a request without
    // printer, address or e-mail.
    if (!impressora.empty()) x += "<impressora>" + impressora + "</impressora>";
    if (!url.empty()) x += "<url_notificacao>" + url + "</url_notificacao>";
    x += "<gerar_zip>NAO</gerar_zip><documentos><doc_item><id_consulta>" + id + "</id_consulta>";
    if (!email.empty()) x += "<emaildestinatarios>" + email + "</emaildestinatarios>";
    x += "<dadosdoc><NFe><infNFe><ide><nNF>1</nNF><dhEmi>2024-05-10T10:00:00-03:00</dhEmi></ide>"
         "</infNFe></NFe></dadosdoc></doc_item></documentos></docautorizacao>";
    return x;
}

// Maps a short name to a filled answer of the matching type. The dates and protocols are fixed, so
// tests can compare stored rows with known values.
inline std::unique_ptr<TRespostaTransmissao> DesfechoTeste(const std::string& tipo) {
    const platform::TDateTime quando = platform::EncodeDateTime(2024, 5, 10, 10, 1, 0);
    const std::string xml =
        "<NFe><infNFe><ide><dhEmi>2024-05-10T10:00:00-03:00</dhEmi></ide>"
        "</infNFe></NFe>";
    if (tipo == "autorizado") {
        auto r = std::make_unique<TRTAutorizacaoAutorizado>();
        r->protocolo = "135240000000001";
        // A placeholder key of 44 equal digits; the offline answer uses the same one.
        r->chaveacesso = std::string(44, '3');
        r->xmlAutorizado = xml;
        r->dhAutorizacao = quando;
        return r;
    }
    if (tipo == "offline") {
        auto r = std::make_unique<TRTAutorizacaoAutorizadoOffline>();
        r->chaveacesso = std::string(44, '3');
        r->xmlGerado = xml;
        r->dhGerado = quando;
        return r;
    }
    if (tipo == "cancelado") {
        auto r = std::make_unique<TRTAutorizacaoCancelado>();
        r->protocoloCancelamento = "135240000000002";
        r->dhCancelamento = quando;
        r->xmlCancelamento = "<procEventoNFe/>";
        return r;
    }
    // The two denials carry the same data and differ in their type alone.
    if (tipo == "denegado-emit" || tipo == "denegado-dest") {
        std::unique_ptr<TRespostaTransmissao> r;
        if (tipo == "denegado-emit") {
            auto d = std::make_unique<TRTAutorizacaoDenegadaEmit>();
            d->XmlDenegado = xml;
            d->dhDenegado = quando;
            r = std::move(d);
        } else {
            auto d = std::make_unique<TRTAutorizacaoDenegadaDest>();
            d->XmlDenegado = xml;
            d->dhDenegado = quando;
            r = std::move(d);
        }
        return r;
    }
    if (tipo == "corrigido") {
        auto r = std::make_unique<TRTAutorizacaoCartaCorrecao>();
        r->xmlCartaCorrecao = "<procEventoNFe/>";
        r->dhCorrecao = quando;
        return r;
    }
    if (tipo == "encerrado") {
        auto r = std::make_unique<TRTAutorizacaoEncerrado>();
        r->XmlEncerrado = "<procEventoMDFe/>";
        r->dhEncerrado = quando;
        return r;
    }
    if (tipo == "inutilizado") {
        auto r = std::make_unique<TRTAutorizacaoInutilizada>();
        r->xmlInutilizacao = "<procInutNFe/>";
        r->dhInutilizacao = quando;
        return r;
    }
    if (tipo == "negada") {
        auto r = std::make_unique<TRTAutorizacaoNegada>();
        r->motivo = "Rejeição: NF-e não consta na base de dados da SEFAZ";
        r->codErro = "217";
        r->dhRejeicao = quando;
        return r;
    }
    if (tipo == "atraso") {
        auto r = std::make_unique<TRTAutorizacaoAtrasoSefaz>();
        r->motivo = "Serviço paralisado";
        r->codErro = "108";
        r->dhUltimaConsulta = quando;
        return r;
    }
    // An unknown name gives null, the same as no outcome, so a typing error shows up as a missing
    // result.
    return nullptr;
}

// Keeps the private key beside the encoded file, so a test can use the key without opening the
// package again.
struct Pfx {
    std::string bytes;
    platform::http::teste::Chave chave;
};

// A PKCS#12 with an RSA key; the certificate's validity ends `diasValidade`
// from now (negative: already expired).
inline Pfx NovoPfx(const std::string& cn, const std::string& senha, long diasValidade = 30,
                   const char* alternativos = nullptr) {
    Pfx r;
    r.chave.reset(EVP_RSA_gen(2048));
    platform::http::teste::Cert c =
        platform::http::teste::NovoCert(r.chave.get(), cn, nullptr, nullptr, false, alternativos);
    // The offset is in seconds from now: 30 days are 2,592,000, and -1 puts the end at yesterday.
    X509_gmtime_adj(X509_getm_notAfter(c.get()), diasValidade * 86400L);
    // Signed after the date is set, because the signature covers the validity period.
    X509_sign(c.get(), r.chave.get(), EVP_sha256());
    // The zeros select the library's default algorithms and iteration counts.
    PKCS12* p12 =
        PKCS12_create(senha.c_str(), cn.c_str(), r.chave.get(), c.get(), nullptr, 0, 0, 0, 0, 0);
    // Starting from null makes the library allocate the buffer, which is why it is released with
    // OPENSSL_free.
    unsigned char* der = nullptr;
    const int n = i2d_PKCS12(p12, &der);
    r.bytes.assign(reinterpret_cast<char*>(der), static_cast<std::size_t>(n));
    OPENSSL_free(der);
    PKCS12_free(p12);
    return r;
}

inline std::string Base64Teste(const std::string& bytes) {
    // Four characters for every three bytes begun, plus one for the terminator the encoder writes:
    // 5 bytes need 4 * 2 + 1 = 9.
    std::string b(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    // The returned length leaves the terminator out, so this cuts the string to the text itself.
    b.resize(static_cast<std::size_t>(n));
    return b;
}

// A fresh application folder with the data module, a fresh database and the
// test family registered for every document type.
class AmbienteFamilia : public ::testing::Test {
  protected:
    // The home folder and the mode are in place before the data module is created, and the
    // database is defined before the connections are activated. Code that depends on any of them
    // belongs after the matching step.
    void SetUp() override {
        pasta = testes::PastaTemporaria();
        setenv("TOVRIN_HOME", pasta.c_str(), 1);
        // Removes a value inherited from the shell, so the result does not depend on the machine
        // that runs the tests.
        unsetenv("TOVRIN_CHAVE_SEGREDOS");
        ConfiguraTipoTovrin(TTipoTovrin::ttvOffline);
        CriarDataModule();
        banco = std::make_unique<testes::BancoTeste>("DFE.FDB");
        conexoes = std::make_unique<platform::db::GerenciadorConexoes>();
        conexoes->AdicionarDefinicao(banco->Definicao());
        conexoes->Ativar();
        // The script outlives a single test, so leftovers of an earlier one are cleared here too.
        Roteiro().Limpar();
        // One creator serves the three registrations, so documents of these families reach the
        // same test classes.
        auto criador = [] { return std::make_unique<EmissorTeste>(); };
        RegistrarFamiliaNFe(criador);
        RegistrarFamiliaSAT(criador);
        RegistrarFamiliaMDFe(criador);
    }
    // Undoes process-wide settings, including the clock and the terminal sender a test may have
    // replaced. The connections go before the database they point to, and the folder is deleted
    // after the data module is released.
    void TearDown() override {
        RegistrarFamiliaNFe({});
        RegistrarFamiliaSAT({});
        RegistrarFamiliaMDFe({});
        Roteiro().Limpar();
        DefinirEnvioTerminal({});
        conexoes.reset();
        banco.reset();
        LiberarDataModule();
        platform::DefinirRelogio(nullptr);
        ConfiguraTipoTovrin(TTipoTovrin::ttvDesconhecido);
        std::filesystem::remove_all(pasta);
        unsetenv("TOVRIN_HOME");
    }

    // The manager gets a plain pointer to the connections, so it must not be used after TearDown.
    std::unique_ptr<TGerenciadorRequisicao> Gerenciador() {
        return std::make_unique<TGerenciadorRequisicao>(conexoes.get());
    }
    // Cloud modes: the history database comes with "SERVER".
    void Modo(TTipoTovrin modo) {
        // The history database is created on the first change to the server mode and kept from
        // then on; repeating the call adds no second definition.
        ConfiguraTipoTovrin(modo);
        if (modo == TTipoTovrin::ttvServer && !historico) {
            historico = std::make_unique<testes::BancoTeste>("DFESERVERHISTORICO.FDB");
            conexoes->AdicionarDefinicao(historico->Definicao("Firebird_Pooled_Historico"));
        }
    }
    // Registers one send request and loads its row as the worker would.
    std::unique_ptr<TDocumentoFiscalXML> LinhaRegistrada(TGerenciadorRequisicao& g,
                                                         const std::string& id,
                                                         const std::string& tipoEmissao = "NORMAL",
                                                         const std::string& impressora = "PDF",
                                                         const std::string& email = "",
                                                         const std::string& url = "") {
        const std::string resp =
            g.RequisicaoEnvio(kSH, RequisicaoEnvioTeste(id, tipoEmissao, impressora, email, url));
        EXPECT_EQ(Tag(resp, "situacao"), "RECEBIDO") << resp;
        // The leading "0" lets a missing id become 0 where an empty text would make stoi throw;
        // "17" is read as "017" and still gives 17.
        auto doc = g.RepoNotas().GetDocFiscalBD(std::stoi("0" + Tag(resp, "id_controle")));
        // A row that was not found is reported here, with the record's own error text as the
        // message.
        EXPECT_GT(doc->DadosDoc.front()->id_Controle, 0) << doc->DadosDoc.front()->erro;
        return doc;
    }
    // A row already processed with the outcome `desfecho`; the family's record of calls is cleared.
    int LinhaProcessada(TGerenciadorRequisicao& g, const std::string& id,
                        const std::string& desfecho = "autorizado", tAcao acao = tAcao::taEnvio) {
        // The printer is left empty, so the request carries no printer element.
        auto doc = LinhaRegistrada(g, id, "NORMAL", "");
        // Takes the name by value, as the function is stored in the shared script and may not
        // refer to a local of this call.
        Roteiro().resultado = [desfecho](const std::string&) { return DesfechoTeste(desfecho); };
        // The action does not select the outcome: a caller who wants a cancelled row passes both
        // "cancelado" and the matching action.
        g.gerenciadorEmissao->GerenciaPadrao(*doc, acao, true);
        Roteiro().Limpar();
        return doc->DadosDoc.front()->id_Controle;
    }
    // Reads the row straight from the table, so a test checks what was stored without passing
    // through the repository under test.
    std::optional<platform::db::Linha> Linha(int id) {
        return conexoes->Abrir("Firebird_Pooled")
            .ConsultarPrimeira("SELECT * FROM DOCUMENTO WHERE ID_DOCUMENTO = :ID",
                               platform::db::Parametros().Inteiro("ID", id));
    }

    std::string pasta;  // ends with '/'
    std::unique_ptr<testes::BancoTeste> banco;
    // Null until Modo switches to the server mode.
    std::unique_ptr<testes::BancoTeste> historico;
    std::unique_ptr<platform::db::GerenciadorConexoes> conexoes;
};

}  // namespace service::teste

#pragma once
#include "tests/support/processo.h"
// A fake tax authority for the tests: HTTPS on loopback demanding a client
// certificate of the test PKI, SOAP 1.2 as the authorities speak it, every
// NF-e service and the MDF-e services (synchronous send of the compressed
// manifest, batch send and receipt query, status, situation, events, the
// issuer's manifests not yet closed), outcomes scripted per test (by service, by access key or as
// the default), each as a queue. It checks what it receives against the
// published schemas and verifies every signature with xmlsec1; a failure
// is recorded and fails the test that caused it unless the test takes it.
// Like an authority it keeps what it decided: a situation query lists every
// event of the key; a repeated event is answered 573 (631 for an MDF-e), a
// range voided before 563, an event dated hours after its receipt 578.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testes {

// One scripted outcome.
struct Resultado {
    enum class Tipo {
        Padrao,               // what the service answers when nothing is scripted
        Autorizado,           // 100 (or 150 late), protocol built from what arrived
        Rejeicao,             // any code and text, for the message or the document
        LoteRecebido,         // 103 with a receipt; the documents are decided then
        EmProcessamento,      // 105 to a receipt query; an MDF-e sent synchronously
                              // is decided (authorised) but answered 105
        ErroHttp,             // HTTP status with a short body
        CorpoVazio,           // 200 with nothing
        XmlQuebrado,          // 200 with text that does not parse
        ConexaoInterrompida,  // the answer is cut before its end (what was decided stays)
        RespostaPerdida,      // read and decided, then the connection closed without a byte
        Recusada,             // refused with HTTP 503 before anything is decided
    };
    Tipo tipo = Tipo::Padrao;
    int cStat = 0;
    std::string xMotivo;
    int http = 200;
    // The answer waits this long first (a late answer).
    std::chrono::milliseconds atraso{0};
    // Decided as scripted, then the answer lost before its first byte.
    bool perdida = false;
    // A manifest's protocol answered with a digest other than the one the
    // authority holds (the ledger and its queries keep the true one).
    bool digestTrocado = false;
    // An event registered as usual, its answer 135 without the protocol, or
    // naming the next sequence (the ledger keeps the truth).
    bool eventoSemProtocolo = false;
    bool eventoDeOutraSequencia = false;

    static Resultado De(Tipo tipo, int cStat = 0, std::string xMotivo = "", int http = 200) {
        Resultado r;
        r.tipo = tipo;
        r.cStat = cStat;
        r.xMotivo = std::move(xMotivo);
        r.http = http;
        return r;
    }

    static Resultado Autorizado() { return De(Tipo::Autorizado, 100, "Autorizado o uso da NF-e"); }
    static Resultado Denegado(int cStat = 110);  // 110, 301, 302
    static Resultado Duplicidade() {
        return De(Tipo::Rejeicao, 204, "Rejeição: Duplicidade de NF-e");
    }
    static Resultado NaoEncontrado() {
        return De(Tipo::Rejeicao, 217, "Rejeição: NF-e não consta na base de dados da SEFAZ");
    }
    static Resultado Bloqueado() { return De(Tipo::Rejeicao, 656, "Rejeição: Consumo Indevido"); }
    static Resultado Rejeicao(int cStat, std::string xMotivo) {
        return De(Tipo::Rejeicao, cStat, std::move(xMotivo));
    }
    static Resultado LoteRecebido() {
        return De(Tipo::LoteRecebido, 103, "Lote recebido com sucesso");
    }
    static Resultado EmProcessamento() {
        return De(Tipo::EmProcessamento, 105, "Lote em processamento");
    }
    static Resultado ErroHttp(int status) { return De(Tipo::ErroHttp, 0, "", status); }
    static Resultado CorpoVazio() { return De(Tipo::CorpoVazio); }
    static Resultado XmlQuebrado() { return De(Tipo::XmlQuebrado); }
    static Resultado ConexaoInterrompida() { return De(Tipo::ConexaoInterrompida); }
    static Resultado RespostaPerdida() { return De(Tipo::RespostaPerdida); }
    static Resultado Recusada() { return De(Tipo::Recusada, 0, "", 503); }
    // The same outcome, its protocol carrying a digest that differs from the manifest's.
    Resultado ComDigestTrocado() const {
        Resultado r = *this;
        r.digestTrocado = true;
        return r;
    }
    // An event registered, answered 135 without its protocol.
    static Resultado EventoSemProtocolo() {
        Resultado r;
        r.eventoSemProtocolo = true;
        return r;
    }
    // An event registered, answered 135 for another sequence.
    static Resultado EventoDeOutraSequencia() {
        Resultado r;
        r.eventoDeOutraSequencia = true;
        return r;
    }
    // The same outcome, decided and its answer lost.
    Resultado ComRespostaPerdida() const {
        Resultado r = *this;
        r.perdida = true;
        return r;
    }
    // The same outcome, answered late.
    Resultado Atrasado(std::chrono::milliseconds espera) const {
        Resultado r = *this;
        r.atraso = espera;
        return r;
    }
};

// What one request carried.
struct RequisicaoRecebida {
    std::string caminho;
    std::string servico;   // "NFeAutorizacao4", "MDFeRecepcaoSinc", ...
    std::string acaoSoap;  // from the content type (or a SOAPAction header)
    std::string tipoConteudo;
    std::string cUF;        // of the SOAP header; empty without header
    std::string raizCorpo;  // local name of the message in the body
    std::string idLote;
    std::string indSinc;
    int documentos = 0;  // NF-e in a batch, events in an event batch
    std::vector<std::string> chaves;
    std::string corpo;  // the whole envelope
    // Serial number (upper-case hexadecimal) of the certificate the client presented.
    std::string certificadoCliente;
};

// What the authority holds for one access key.
struct LancamentoLivro {
    int cStat = 0;  // 100, 150, 110, 301, 302; 0: nothing held
    std::string nProt;
    bool cancelado = false;
    bool encerrado = false;  // a closed manifest
    // The protocols of a manifest's registered cancellation and closing.
    std::string nProtCancelamento, nProtEncerramento;
    int autorizacoes = 0;  // protocols issued for the key
};

// Server certificate, key and the CA whose client certificates are accepted (PEM).
struct CredenciaisServidor {
    std::string certificadoPem;
    std::string chavePem;
    std::string caClientesPem;
    // What the listener of UrlCertificadoErrado presents: a certificate no
    // client trusts.
    std::string certificadoErradoPem;
    std::string chaveErradaPem;
};

// The server of the test PKI (localhost, trusting its CA's client
// certificates), with its unknown-CA certificate as the wrong one.
CredenciaisServidor CredenciaisDaPkiTeste();

class AutoridadeTeste {
  public:
    // pastaSchemas: the NF-e schema package folder; the MDF-e package is
    // looked for beside it (../../mdfe/<package>).
    AutoridadeTeste(const CredenciaisServidor& credenciais, std::string pastaSchemas);
    ~AutoridadeTeste();
    AutoridadeTeste(const AutoridadeTeste&) = delete;
    AutoridadeTeste& operator=(const AutoridadeTeste&) = delete;

    // Listening on 127.0.0.1 and a free port once this returns (0: any port).
    void Iniciar(int porta = 0);
    void Parar();
    int Porta() const { return porta_; }
    // https://localhost:<port>/<servico>
    std::string Url(const std::string& servico) const;
    // A second listener presenting a certificate no test CA issued.
    std::string UrlCertificadoErrado(const std::string& servico);

    // A service-address table ("FdkNFeServicos", "FdkMDFeServicos" or "FdkGTINServicos") that
    // points every state, environment and service at this server.
    std::string TabelaServicos(const std::string& recurso = "FdkNFeServicos") const;

    // Outcomes, each used once in order; a key queue wins over a service
    // queue, which wins over the default queue. `servico` is the path name
    // ("NFeAutorizacao4") or the body root ("enviNFe").
    void Programar(const std::string& servico, const Resultado& r);
    void ProgramarChave(const std::string& chave, const Resultado& r);
    void ProgramarPadrao(const Resultado& r);
    // Drops every outcome still queued.
    void LimparProgramacao();
    // Drops what the ledger holds for the key: the next case of a test
    // sends the same document as new.
    void Esquecer(const std::string& chave);

    std::vector<RequisicaoRecebida> Recebidas() const;
    // The ledger: what the authority holds for the key.
    LancamentoLivro Livro(const std::string& chave) const;
    std::size_t TotalRecebidas() const;
    // Time spent answering so far (checks, xmlsec1, the answer): a benchmark
    // of the client takes it out of its figures.
    std::chrono::nanoseconds TempoProprio() const {
        return std::chrono::nanoseconds(tempoProprio_.load());
    }

    // Schema, signature and envelope failures found so far.
    std::vector<std::string> Falhas() const;
    // Takes the failures over (a test that expects them); otherwise the
    // destructor reports each as a test failure.
    std::vector<std::string> TomarFalhas();

    // GET /programar?servico=X|chave=K&cStat=N&xMotivo=T (or &http=N,
    // &tipo=vazio|quebrado|interrompida|perdida|recebido|processamento|recusada,
    // &atraso=ms) queues an outcome: how a person scripts the program by
    // hand; GET /livro?chave=K answers the ledger's line for the key.
    void AceitarProgramacaoRemota();

    // Each request is also written here as a line (the program's log).
    void RegistrarEm(std::function<void(const std::string&)> log);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int porta_ = 0;
    std::atomic<long long> tempoProprio_{0};
};

}  // namespace testes

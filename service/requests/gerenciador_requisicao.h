#pragma once
// The request manager: what one HTTP request, one queue worker, one socket
// message or one follow-up of the emission manager works with. It owns the
// emission manager, the request decoder and one instance of every
// repository, and it has one method per kind of request. An instance belongs
// to one thread for its whole life.
//
// Handlers take the software house's CNPJ (header "client_cnpj") and the
// request text and answer response XML, unless said otherwise. A request the
// decoder refuses is answered with its error and nothing is stored.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/conexao.h"
#include "service/core/documento_fiscal.h"
#include "service/core/respostas.h"
#include "service/decoding/decodificador_requisicao.h"
#include "service/emission/emissao.h"
#include "service/requests/gerenciador_emissao.h"

namespace service {

class TRepositorioDocsFiscaisBD;
class TRepositorioCertificadosBD;
class TRepositorioLog;
class TRepositorioConfiguracaoBD;
class TRepositorioTerminaisBD;
class TRepositorioRegistroBD;

// Sends a text to a connected terminal over the socket link; the socket
// server installs it when it starts. Without one, forwarding to a terminal
// fails with "Link com os terminais indisponível".
using EnvioTerminal = std::function<void(const std::string& idTerminal, const std::string& texto)>;
void DefinirEnvioTerminal(EnvioTerminal envio);
// Sends through the installed link; raises "Link com os terminais indisponível" without one.
void EnviaTextoTerminal(const std::string& idTerminal, const std::string& texto);

// The one client identity that may fetch monthly PDF archives from a cloud
// server (setting TOVRIN_CNPJ_SH_PDF_MENSAL; none by default).
std::string CnpjSHDownloadPDFMensal();

// The client's notification post: short time-outs, no redirects, http or https only.
inline constexpr std::chrono::milliseconds kTempoConexaoNotificacao{5000};
inline constexpr std::chrono::milliseconds kTempoTotalNotificacao{15000};

// How long a request forwarded to a terminal waits for its answer, and how often it looks.
inline constexpr std::chrono::milliseconds kEsperaTerminalConfiguraSat{300000};
inline constexpr std::chrono::milliseconds kEsperaTerminal{20000};
inline constexpr std::chrono::milliseconds kPassoEsperaTerminal{200};

class TGerenciadorRequisicao : public ISeguimentosEmissao {
  public:
    // Repositories on the data module's pool, or on `conexoes` when given
    // (tools and tests); the emission manager works with the same, and its
    // follow-ups are this manager's requests.
    explicit TGerenciadorRequisicao(platform::db::GerenciadorConexoes* conexoes = nullptr);
    ~TGerenciadorRequisicao();
    TGerenciadorRequisicao(const TGerenciadorRequisicao&) = delete;
    TGerenciadorRequisicao& operator=(const TGerenciadorRequisicao&) = delete;

    std::string Token;  // not used
    std::unique_ptr<TGerenciadorEmissao> gerenciadorEmissao;
    TDecodificadorRequisicao decodificador;

    // --- requests registered in the queue and configuration uploads ---
    // "RECEBIDO" with id_consulta, id_controle and the reception time per
    // document; a registration that failed answers its error.
    std::string RequisicaoEnvio(const std::string& CNPJ_SH, const std::string& Req);
    std::string RequisicaoCancelamento(const std::string& CNPJ_SH, const std::string& Req);
    std::string RequisicaoInutilizacao(const std::string& CNPJ_SH, const std::string& Req);
    std::string RequisicaoCartaCorrecao(const std::string& CNPJ_SH, const std::string& Req);
    std::string RequisicaoEncerramento(const std::string& CNPJ_SH, const std::string& Req);
    std::string RequisicaoEnvioCertificado(const std::string& CNPJ_SH, const std::string& Req);
    std::string RequisicaoEnvioCSC(const std::string& CNPJ_SH, const std::string& Req);
    std::string RequisicaoConfigEmail(const std::string& CNPJ_SH, const std::string& Req);
    std::string RequisicaoConfigImpressao(const std::string& CNPJ_SH, const std::string& Req);
    std::string RequisicaoEnvioLogo(const std::string& CNPJ_SH, const std::string& Req);
    std::string RequisicaoConsultaGtin(const std::string& CNPJ_SH, const std::string& Req);
    // The eleven above. Database failures while registering are not caught.
    std::string RequisicaoPadrao(const std::string& CNPJ_SH, const std::string& Req, tAcao Acao);

    // --- queries, printing, e-mail, notification ---
    std::string RequisicaoConsulta(const std::string& CNPJ_SH, const std::string& Req);
    // Over HTTP `doc` and the components are none; after an outcome the
    // emission manager passes the record and its two components.
    std::string RequisicaoImpressao(const std::string& CNPJ_SH, const std::string& Req,
                                    TDocumentoFiscalXML* doc = nullptr,
                                    ComponenteFDK* vFdkDFe = nullptr,
                                    ComponenteFDK* FdkDanfe = nullptr);
    std::string RequisicaoEnvioEmail(const std::string& CNPJ_SH, const std::string& Req,
                                     TDocumentoFiscalXML* doc = nullptr,
                                     ComponenteFDK* vFdkDFe = nullptr,
                                     ComponenteFDK* FdkDanfe = nullptr);
    // Posts the row's query answer to its notification address, when it has
    // one. Any failure is ignored.
    void RequisicaoEnviaNotificacao(int ID_Documento);

    // The emission manager's follow-ups: the three requests above for the
    // record just stored, with the components that transmitted it.
    void ImprimirSeguimento(TDocumentoFiscalXML& docFiscal, const std::string& Req,
                            ComponenteFDK* vFdkDFe, ComponenteFDK* FdkDanfe) override;
    void EnviarEmailSeguimento(TDocumentoFiscalXML& docFiscal, const std::string& Req,
                               ComponenteFDK* vFdkDFe, ComponenteFDK* FdkDanfe) override;
    void NotificarSeguimento(int ID_Documento) override;

    // --- answers without queueing ---
    std::string RequisicaStatusSefaz(const std::string& CNPJ_SH, const std::string& Req);
    std::string RequisicaoSincronizaSefaz(const std::string& CNPJ_SH, const std::string& Req);
    std::string RequisicaoConsultaNaoEncerrados(const std::string& CNPJ_SH, const std::string& Req);
    std::string RequisicaoListaImpressoras(const std::string& Req);
    std::string RequisicaoListaSats(const std::string& Req);
    std::string RequisicaoListaTerminais(const std::string& CNPJ_SH, const std::string& Req);
    std::string RequisicaoPing();
    std::string RequisicaoRegistraTerminal(const std::string& CNPJ_SH, const std::string& Req);
    // Locally through the SAT family; in the cloud modes forwarded to the terminal.
    std::string RequisicaoConfiguraSat(const std::string& CNPJ_SH, const std::string& Req);
    std::string RequisicaoServerConfiguraSat(const std::string& CNPJ_SH, const std::string& Req);
    // Forwards the request to its terminal and waits for the answer on the
    // process clock (300 s for a SAT configuration, 20 s otherwise).
    std::string RequisicaoSocketTerminalReq(const std::string& CNPJ_SH, const std::string& Req,
                                            tAcao Acao, TAcaoJson AcaoJson);
    std::string RequisicaoUltimaVersaoClient();
    // Cloud side of a terminal's login over the socket link.
    TDadosTerminal RequisicaoLogin(const std::string& IDTerminal, const std::string& NomeTerminal,
                                   const std::string& IpTerminal,
                                   const std::optional<std::vector<std::string>>& Impressoras,
                                   const std::string& VersaoClient, long long Handle);
    // Connector side of a login answer.
    TConexaoCloud RegistraDadosLogin(TDocumentoFiscalXML& docFiscal);
    // Stores a connector's summary ("/AUDITA_BASE").
    void RequisicaoRegistraResumo(const std::string& IP, const std::string& Req);

    // --- downloads; the caller owns the answer ---
    // Renders the PDF out of process (the tovrin-danfe worker).
    std::unique_ptr<TRespostaDownload> RequisicaoDownloadPDFExterno(const std::string& CNPJ_SH,
                                                                    const std::string& Req);
    std::unique_ptr<TRespostaDownload> RequisicaoDownloadXML(const std::string& CNPJ_SH,
                                                             const std::string& Req);
    std::unique_ptr<TRespostaDownload> RequisicaoDownloadXMLPeriodo(const std::string& CNPJ_SH,
                                                                    const std::string& Req);
    std::unique_ptr<TRespostaDownload> RequisicaoDownloadPDFPeriodo(const std::string& CNPJ_SH,
                                                                    const std::string& Req);
    // The certificate package when it exists, else none.
    std::unique_ptr<TRespostaDownload> RequisicaoDownloadCertEnvio();
    // The PDF rendered in process (the worker's own entry).
    std::unique_ptr<TRespostaDownload> RequisicaoDownloadPDF(const std::string& CNPJ_SH,
                                                             const std::string& Req);
    // tamanhoImpressao tiPadrao and TipoImpressao tiSemGeracao mean "not given".
    std::unique_ptr<TRespostaDownload> GeraPDFByID(int ID, TTamanhoImpressao tamanhoImpressao,
                                                   bool ModoEtiqueta,
                                                   dfe::TFdkTipoImpressao TipoImpressao);
    std::unique_ptr<TRespostaDownload> GeraXMLByID(int ID);

    TRepositorioDocsFiscaisBD& RepoNotas() { return *FRepoNotas; }

  private:
    void InstanciaObjetos();
    void DestroiObjetos();
    // The request log; a log that cannot be written does not fail the request.
    void registrarLog(const TDocumentoFiscalXML& doc, tAcao Acao, const std::string& Req,
                      const std::string& Resp);
    // The answer to a request, written to the request log on the way out.
    std::string responderRegistrando(const TDocumentoFiscalXML& doc, tAcao Acao,
                                     const std::string& Req);
    // The query of a request, with the software house set; raises the
    // decoder's error when it refused the query.
    std::unique_ptr<TDocumentoFiscalXML> decodificarConsulta(const std::string& CNPJ_SH,
                                                             const std::string& Req,
                                                             bool cnpjObrigatorio,
                                                             bool idObrigatorio);
    // In the cloud modes an emitter's archives belong to the software houses
    // that sent its documents.
    bool EmitenteDaSoftwareHouse(const std::string& CNPJ_SH, const std::string& CNPJ);
    std::unique_ptr<TRespostaDownload> downloadMensal(const std::string& CNPJ_SH,
                                                      const std::string& Req, const char* raiz);

    platform::db::GerenciadorConexoes* conexoes_;
    std::unique_ptr<TRepositorioDocsFiscaisBD> FRepoNotas;
    std::unique_ptr<TRepositorioCertificadosBD> FRepoCerts;
    std::unique_ptr<TRepositorioLog> FRepoLog;
    std::unique_ptr<TRepositorioConfiguracaoBD> FRepoConfig;
    std::unique_ptr<TRepositorioTerminaisBD> FRepoTerminais;
    std::unique_ptr<TRepositorioRegistroBD> FRepoRegistro;
};

}  // namespace service

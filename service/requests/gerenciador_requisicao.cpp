// The request manager's life cycle and the document requests.
#include "service/requests/gerenciador_requisicao.h"

#include <stdexcept>

#include "dfe/dfe_open_ssl.h"
#include "platform/db/banco_dados.h"
#include "platform/http/cliente.h"
#include "platform/util/log.h"
#include "service/core/svc_dfe_util.h"
#include "service/repositories/repositorio_certificados.h"
#include "service/repositories/repositorio_configuracao.h"
#include "service/repositories/repositorio_docs_fiscais.h"
#include "service/repositories/repositorio_log.h"
#include "service/repositories/repositorio_registro.h"
#include "service/repositories/repositorio_terminais.h"
#include "service/text/texto_ascii.h"

namespace service {

namespace {

// A query that could not be answered: its entry's id is no row's and not 0
// (which answers "INVALIDO", an id the service does not know).
constexpr int kIdSemResposta = -1;
// Travels with kIdSemResposta as the control id, so the client gets both a text and an id that
// differ from those of an unknown document (-1 here, 0 there).
constexpr const char* kMsgConsultaSemResposta =
    "Não foi possível consultar o documento agora (falha no banco de dados). Consulte novamente.";

// Writes straight into the first entry, so it counts on a new record already holding one in
// DadosDoc. The id 0 makes the record fail the "id_Controle < 1" tests that guard printing, e-mail
// and notification.
std::unique_ptr<TDocumentoFiscalXML> registroDeErro(const std::string& erro) {
    auto doc = std::make_unique<TDocumentoFiscalXML>();
    doc->DadosDoc.front()->id_Controle = 0;
    doc->DadosDoc.front()->erro = erro;
    return doc;
}

// A request that failed: logged, and its error kept on the record (a blank
// one when nothing was loaded yet).
TDocumentoFiscalXML* anotarFalha(const std::exception& e, TDocumentoFiscalXML* doc,
                                 std::unique_ptr<TDocumentoFiscalXML>& carregado) {
    sendLogException(e);
    // `carregado` belongs to the caller and takes ownership of the blank record, so the raw
    // pointer returned here stays valid while the caller builds its answer. A record that was
    // already loaded keeps its ids, and the answer can still name the document.
    if (!doc) {
        carregado = registroDeErro("");
        doc = carregado.get();
    }
    doc->DadosDoc.front()->erro = e.what();
    return doc;
}

bool enderecoHttp(const std::string& url) {
    const std::string u = MinusculasAscii(Aparar(url));
    return u.rfind("http://", 0) == 0 || u.rfind("https://", 0) == 0;
}

}  // namespace

// `conexoes_` has to be set before the body runs, because InstanciaObjetos picks each repository's
// connection source from it. The pool is borrowed, not owned.
TGerenciadorRequisicao::TGerenciadorRequisicao(platform::db::GerenciadorConexoes* conexoes)
    : conexoes_(conexoes) {
    InstanciaObjetos();
}

TGerenciadorRequisicao::~TGerenciadorRequisicao() {
    DestroiObjetos();
}

// There is no COM on this platform, so nothing is initialised per thread.
void TGerenciadorRequisicao::InstanciaObjetos() {
    // A request's session is opened by its first call: a database that drops
    // meanwhile is answered by the request's own error, not by the server's.
    constexpr auto abertura = TRepositorioDocsFiscaisBD::AberturaSessao::NoPrimeiroUso;
    // This repository takes the pool by reference, so a null `conexoes_` needs the other
    // constructor. The repositories below accept the pointer itself, null included.
    FRepoNotas = conexoes_ ? std::make_unique<TRepositorioDocsFiscaisBD>(*conexoes_, abertura)
                           : std::make_unique<TRepositorioDocsFiscaisBD>(abertura);
    FRepoCerts = std::make_unique<TRepositorioCertificadosBD>(conexoes_);
    FRepoLog = std::make_unique<TRepositorioLog>();
    FRepoConfig = std::make_unique<TRepositorioConfiguracaoBD>(conexoes_);
    FRepoTerminais = std::make_unique<TRepositorioTerminaisBD>(conexoes_);
    FRepoRegistro = std::make_unique<TRepositorioRegistroBD>(conexoes_);
    // Raw pointers to four of the repositories, which must therefore exist by now; ownership stays
    // with this object. Replacing one of them later would leave the emission manager with the old
    // address.
    const RepositoriosEmprestados emprestados{.FRepoNotas = FRepoNotas.get(),
                                              .FRepoCerts = FRepoCerts.get(),
                                              .FRepoLog = FRepoLog.get(),
                                              .FRepoConfig = FRepoConfig.get()};
    // `*this` is passed as the follow-up interface: after an outcome the emission manager calls
    // the ...Seguimento methods, which run this object's own print, e-mail and notification
    // requests. Those may call back into the emission manager.
    gerenciadorEmissao = std::make_unique<TGerenciadorEmissao>(emprestados, *this);
}

// reset() leaves each pointer null, so the automatic destruction of the members after the
// destructor's body finds nothing left to free.
void TGerenciadorRequisicao::DestroiObjetos() {
    FRepoConfig.reset();
    FRepoLog.reset();
    FRepoCerts.reset();
    FRepoTerminais.reset();
    FRepoRegistro.reset();
    FRepoNotas.reset();
    gerenciadorEmissao.reset();
}

// The answer is generated once, and the same text is logged and returned, so the log shows what
// the caller got. Errors must be on the record before this call, since nothing else carries them
// into the answer.
std::string TGerenciadorRequisicao::responderRegistrando(const TDocumentoFiscalXML& doc, tAcao Acao,
                                                         const std::string& Req) {
    const std::string resposta = decodificador.GeraXmlResposta(doc, Acao);
    registrarLog(doc, Acao, Req, resposta);
    return resposta;
}

void TGerenciadorRequisicao::registrarLog(const TDocumentoFiscalXML& doc, tAcao Acao,
                                          const std::string& Req, const std::string& Resp) {
    // Written by the log writer: the answer does not wait for the disk.
    const TDadosDocFiscail& item = *doc.DadosDoc.front();
    // Only the first entry's ids are passed as log keys. For a request with three documents, the
    // other two can be found in the log only through the request and response texts.
    RegistrarLogRequisicaoEmSegundoPlano(doc.tipo, Acao, item.id_Consulta, item.id_Controle,
                                         doc.cnpj, Req, Resp);
}

// Turns both kinds of refusal, no record at all and a record carrying an error, into exceptions,
// so the result is never null. Printing and e-mail rely on this: their handlers put the text on
// the answer. RequisicaoConsulta decodes for itself because it answers with the refused record.
std::unique_ptr<TDocumentoFiscalXML> TGerenciadorRequisicao::decodificarConsulta(
    const std::string& CNPJ_SH, const std::string& Req, bool cnpjObrigatorio, bool idObrigatorio) {
    auto q = decodificador.decodificarDocFiscalCons("application/xml", Req, cnpjObrigatorio,
                                                    idObrigatorio);
    if (!q) throw std::runtime_error("Tipo Arquivo Desconhecido");
    q->cnpj_SH = CNPJ_SH;
    if (!q->DadosDoc.front()->erro.empty()) throw std::runtime_error(q->DadosDoc.front()->erro);
    return q;
}

// This entry point and the next four have no case of their own in RequisicaoPadrao. They take its
// default branches, where one acceptable document is enough for the request to be registered.
std::string TGerenciadorRequisicao::RequisicaoEnvio(const std::string& CNPJ_SH,
                                                    const std::string& Req) {
    return RequisicaoPadrao(CNPJ_SH, Req, tAcao::taEnvio);
}
std::string TGerenciadorRequisicao::RequisicaoCancelamento(const std::string& CNPJ_SH,
                                                           const std::string& Req) {
    return RequisicaoPadrao(CNPJ_SH, Req, tAcao::taCancelamento);
}
std::string TGerenciadorRequisicao::RequisicaoInutilizacao(const std::string& CNPJ_SH,
                                                           const std::string& Req) {
    return RequisicaoPadrao(CNPJ_SH, Req, tAcao::taInutilizacao);
}
std::string TGerenciadorRequisicao::RequisicaoCartaCorrecao(const std::string& CNPJ_SH,
                                                            const std::string& Req) {
    return RequisicaoPadrao(CNPJ_SH, Req, tAcao::taCartaCorrecao);
}
std::string TGerenciadorRequisicao::RequisicaoEncerramento(const std::string& CNPJ_SH,
                                                           const std::string& Req) {
    return RequisicaoPadrao(CNPJ_SH, Req, tAcao::taEncerramento);
}
// From here on the actions have their own cases in RequisicaoPadrao, and an error on the first
// entry alone stops the request.
std::string TGerenciadorRequisicao::RequisicaoEnvioCertificado(const std::string& CNPJ_SH,
                                                               const std::string& Req) {
    return RequisicaoPadrao(CNPJ_SH, Req, tAcao::taEnvioCertificado);
}
std::string TGerenciadorRequisicao::RequisicaoEnvioCSC(const std::string& CNPJ_SH,
                                                       const std::string& Req) {
    return RequisicaoPadrao(CNPJ_SH, Req, tAcao::taEnvioCSC);
}
std::string TGerenciadorRequisicao::RequisicaoConfigEmail(const std::string& CNPJ_SH,
                                                          const std::string& Req) {
    return RequisicaoPadrao(CNPJ_SH, Req, tAcao::taConfigEmail);
}
std::string TGerenciadorRequisicao::RequisicaoConfigImpressao(const std::string& CNPJ_SH,
                                                              const std::string& Req) {
    return RequisicaoPadrao(CNPJ_SH, Req, tAcao::taConfigImpressao);
}
std::string TGerenciadorRequisicao::RequisicaoEnvioLogo(const std::string& CNPJ_SH,
                                                        const std::string& Req) {
    return RequisicaoPadrao(CNPJ_SH, Req, tAcao::taEnvioLogo);
}
std::string TGerenciadorRequisicao::RequisicaoConsultaGtin(const std::string& CNPJ_SH,
                                                           const std::string& Req) {
    return RequisicaoPadrao(CNPJ_SH, Req, tAcao::taConsultaGtin);
}

// Decodes, decides whether there is anything to do, does it, then answers from the same record.
// Whatever the steps write on the record, errors included, reaches the client that way. An
// exception leaves before the answer is built, so such a request gets no log entry here.
std::string TGerenciadorRequisicao::RequisicaoPadrao(const std::string& CNPJ_SH,
                                                     const std::string& Req, tAcao Acao) {
    auto doc = decodificador.decodificarDocFiscalReq("application/xml", Req, false, Acao);
    doc->cnpj_SH = CNPJ_SH;
    TDadosDocFiscail& item = *doc->DadosDoc.front();
    bool valido = item.erro.empty();
    // The configuration actions and the GTIN query keep the verdict of the first entry. For the
    // others any clean entry is enough: with errors "x", "" and "x", `valido` starts false, turns
    // true at the second entry and stays true. If every entry was refused it stays false, nothing
    // is registered, and the errors are answered.
    switch (Acao) {
        case tAcao::taEnvioCertificado:
        case tAcao::taEnvioCSC:
        case tAcao::taConfigEmail:
        case tAcao::taEnvioLogo:
        case tAcao::taConfigImpressao:
        case tAcao::taConsultaGtin:
            break;
        default:
            // Each document is answered on its own: a refused one does not
            // hold back the others.
            for (const auto& entrada : doc->DadosDoc) valido = valido || entrada->erro.empty();
            break;
    }
    if (valido) {
        switch (Acao) {
            case tAcao::taEnvioCertificado:
                doc->ValidadeCertificado = RetornaDataValidadeCertificado(*doc);
                // `item` refers to the record's first entry, so an error noted there while the
                // expiry date was being read shows up here. The break leaves only the inner
                // switch: the certificate is not stored, but the request is still answered and
                // logged.
                if (!item.erro.empty()) break;
                FRepoNotas->registrarEnvioCertificadoCSC(*doc, tAcao::taEnvioCertificado);
                // The next document reads the certificate from the database again.
                dfe::EsquecerCertificadosLidos();
                // Parameters only go with a certificate that was stored.
                if (item.erro.empty() && !doc->vListaParam.empty())
                    FRepoConfig->RegistraParametroBD(*doc);
                break;
            case tAcao::taEnvioCSC:
                // Shares the certificate's registration method, and the action passed tells the
                // two apart.
                FRepoNotas->registrarEnvioCertificadoCSC(*doc, tAcao::taEnvioCSC);
                break;
            case tAcao::taConfigEmail:
            case tAcao::taEnvioLogo:
            case tAcao::taConfigImpressao:
                // The action is not passed on, so what kind of setting to store has to be read
                // from the record itself.
                FRepoConfig->RegistraParametroBD(*doc);
                break;
            case tAcao::taConsultaGtin:
                // Nothing is queued: the result is expected on the record, which is answered
                // below. The certificate repository is only lent for the call.
                ConsultaGtin(*doc, doc->cnpj_SH, doc->cnpj, doc->GTIN, *FRepoCerts);
                break;
            default:
                // Receives the whole record, refused entries included; these still carry their
                // errors.
                FRepoNotas->registrarRequisicaoUnica(*doc);
                break;
        }
    }
    // Also reached when nothing was valid, so a refusal is answered and logged like a success.
    return responderRegistrando(*doc, Acao, Req);
}

std::string TGerenciadorRequisicao::RequisicaoConsulta(const std::string& CNPJ_SH,
                                                       const std::string& Req) {
    std::unique_ptr<TDocumentoFiscalXML> doc;
    // Declared outside the try so that both handlers can return the id the client sent. It stays
    // empty when decoding itself throws.
    std::string idConsulta;
    try {
        auto q = decodificador.decodificarDocFiscalCons("application/xml", Req, true, true);
        if (!q) throw std::runtime_error("Tipo Arquivo Desconhecido");
        q->cnpj_SH = CNPJ_SH;
        idConsulta = q->DadosDoc.front()->id_Consulta;
        if (!q->DadosDoc.front()->erro.empty()) {
            // The refused query serves as the answer with its own error, and no database session
            // is opened. `idConsulta` was copied earlier because `q` is empty after the move.
            doc = std::move(q);
        } else {
            // Both reads run inside one callback, so the id lookup and the status come from the
            // same session. The id is passed on unchecked, which leaves the answer for an unknown
            // id to GetSituacaoDocFiscalBD.
            FRepoNotas->ComNovaSessao([&] {
                const int id = FRepoNotas->GetIDPorIDCliente(CNPJ_SH, q->cnpj, idConsulta);
                doc = FRepoNotas->GetSituacaoDocFiscalBD(id);
            });
        }
    } catch (const platform::db::ErroBancoDados& e) {
        // Nothing was learnt about the id: the client is told to ask again,
        // never that the id is unknown (it would send the document again).
        platform::LogErro(std::string("Falha ao consultar o documento \"") + idConsulta +
                          "\" no banco de dados: " + e.what());
        doc = registroDeErro(kMsgConsultaSemResposta);
        // Replaces the 0 set by registroDeErro, which would be answered as an unknown id.
        doc->DadosDoc.front()->id_Controle = kIdSemResposta;
        doc->Acao = tAcao::taConsulta;
        doc->DadosDoc.front()->id_Consulta = idConsulta;
    } catch (const std::exception& e) {
        // Keeps id 0 and the exception's own text. The database handler must stay ahead of this
        // broader one, or its failures would end up here and be answered as unknown ids.
        doc = registroDeErro(e.what());
        doc->Acao = tAcao::taConsulta;
        doc->DadosDoc.front()->id_Consulta = idConsulta;
    }
    return responderRegistrando(*doc, tAcao::taConsulta, Req);
}

std::string TGerenciadorRequisicao::RequisicaoImpressao(const std::string& CNPJ_SH,
                                                        const std::string& Req,
                                                        TDocumentoFiscalXML* doc,
                                                        ComponenteFDK* vFdkDFe,
                                                        ComponenteFDK* FdkDanfe) {
    // Owns the record only when it is loaded here. `doc` points either into it or to the caller's
    // record, so errors set through `doc` also reach a caller that passed one in.
    std::unique_ptr<TDocumentoFiscalXML> carregado;
    std::unique_ptr<TRespostaImpressao> resultado;
    try {
        if (!doc) {
            auto q = decodificarConsulta(CNPJ_SH, Req, true, true);
            const std::string& idConsulta = q->DadosDoc.front()->id_Consulta;
            int id = 0;
            try {
                id = FRepoNotas->getDocAutorizado(CNPJ_SH, q->cnpj, idConsulta, true,
                                                  TSituacaoSefaz::tssDesconhecido);
            } catch (const ErroDocumentoNaoLocalizado&) {
                // Only a missing document is "not found"; a database failure
                // is answered as what it is.
                id = 0;
            }
            // Covers both ways of finding nothing: the exception turned into 0 above and an id
            // below 1 returned by the lookup.
            if (id < 1)
                throw std::runtime_error("ID:" + idConsulta + " Não localizado na base de Dados");
            carregado = FRepoNotas->GetDocFiscalBD(id);
            doc = carregado.get();
            // Printer, print type and copies come from the request and replace those of the loaded
            // row. A record passed in by the caller keeps its own.
            doc->Impressora = q->Impressora;
            doc->TipoImpressao = q->TipoImpressao;
            doc->Numero_Copias = q->Numero_Copias;
        }
        if (doc->Impressora.empty()) throw std::runtime_error("Informe a Impressora");
        // Such a record has no stored document to print. Its error takes the shape of a print
        // result, so the step after the try handles it like a failure reported by the emission
        // manager.
        if (doc->DadosDoc.front()->id_Controle < 1) {
            auto erro = std::make_unique<TRIErroImpressao>();
            erro->erros = doc->DadosDoc.front()->erro;
            resultado = std::move(erro);
        } else {
            resultado = gerenciadorEmissao->Imprimir(*doc, vFdkDFe, FdkDanfe);
            // A family that answers nothing has not printed.
            if (!resultado) throw std::runtime_error(kMsgSemRetornoEmissor);
        }
    } catch (const std::exception& e) {
        doc = anotarFalha(e, doc, carregado);
    }
    // After an exception `resultado` is null; the cast then gives null too, and the text set by
    // anotarFalha stays.
    if (auto* erro = dynamic_cast<TRIErroImpressao*>(resultado.get()))
        doc->DadosDoc.front()->erro = erro->erros;
    return responderRegistrando(*doc, tAcao::taImpressao, Req);
}

std::string TGerenciadorRequisicao::RequisicaoEnvioEmail(const std::string& CNPJ_SH,
                                                         const std::string& Req,
                                                         TDocumentoFiscalXML* doc,
                                                         ComponenteFDK* vFdkDFe,
                                                         ComponenteFDK* FdkDanfe) {
    std::unique_ptr<TDocumentoFiscalXML> carregado;
    try {
        if (!doc) {
            auto q = decodificarConsulta(CNPJ_SH, Req, true, true);
            // Unlike printing, a missing document is not caught separately here: the exception's
            // own text becomes the answer.
            const int id =
                FRepoNotas->getDocAutorizado(CNPJ_SH, q->cnpj, q->DadosDoc.front()->id_Consulta,
                                             false, TSituacaoSefaz::tssDesconhecido);
            carregado = FRepoNotas->GetDocFiscalBD(id);
            doc = carregado.get();
            const auto& destinatarios = q->DadosDoc.front()->DestinatariosEmail;
            // Recipients must come with the request; those of the stored row are not used as a
            // fallback. `doc` already points to the loaded record, so this error is answered with
            // the document's ids.
            if (destinatarios.empty())
                throw std::runtime_error("Informe o destinatário para envio de e-mail");
            doc->DadosDoc.front()->DestinatariosEmail = destinatarios;
        }
        if (doc->DadosDoc.front()->id_Controle < 1)
            throw std::runtime_error(doc->DadosDoc.front()->erro);
        auto resultado = gerenciadorEmissao->EnviarEmail(*doc, vFdkDFe, FdkDanfe);
        // The reported error is tested first, since it carries a text of its own. The cast accepts
        // a null result and leaves that case to the next test.
        if (auto* erro = dynamic_cast<TREErroEnvio*>(resultado.get()))
            throw std::runtime_error(erro->erros);
        if (!resultado) throw std::runtime_error(kMsgSemRetornoEmissor);
    } catch (const std::exception& e) {
        doc = anotarFalha(e, doc, carregado);
    }
    return responderRegistrando(*doc, tAcao::taEnvioEmail, Req);
}

// The answer text is dropped: the outcome remains in the request log and, on failure, in the
// record's error. As a record is passed in, `Req` is not decoded again and serves only the log.
void TGerenciadorRequisicao::ImprimirSeguimento(TDocumentoFiscalXML& docFiscal,
                                                const std::string& Req, ComponenteFDK* vFdkDFe,
                                                ComponenteFDK* FdkDanfe) {
    RequisicaoImpressao(docFiscal.cnpj_SH, Req, &docFiscal, vFdkDFe, FdkDanfe);
}

void TGerenciadorRequisicao::EnviarEmailSeguimento(TDocumentoFiscalXML& docFiscal,
                                                   const std::string& Req, ComponenteFDK* vFdkDFe,
                                                   ComponenteFDK* FdkDanfe) {
    RequisicaoEnvioEmail(docFiscal.cnpj_SH, Req, &docFiscal, vFdkDFe, FdkDanfe);
}

// Only the id is passed and the row is read again, so the outcome must be stored before this is
// called.
void TGerenciadorRequisicao::NotificarSeguimento(int ID_Documento) {
    RequisicaoEnviaNotificacao(ID_Documento);
}

void TGerenciadorRequisicao::RequisicaoEnviaNotificacao(int ID_Documento) {
    try {
        auto doc = FRepoNotas->GetDocFiscalBD(ID_Documento);
        if (doc->UrlNotificacao.empty() || doc->DadosDoc.front()->id_Controle < 1) return;
        // Any other scheme ends the notification quietly, without a debug entry.
        if (!enderecoHttp(doc->UrlNotificacao)) return;
        platform::http::Requisicao r;
        r.metodo = "POST";
        // Trimmed as in the test above but with its letter case kept, because paths can be
        // case-sensitive.
        r.url = Aparar(doc->UrlNotificacao);
        // The same format as the answer of RequisicaoConsulta, so a client can read both alike. It
        // bypasses responderRegistrando, so no request log entry is written.
        r.corpo = decodificador.GeraXmlResposta(*doc, tAcao::taConsulta);
        r.agenteUsuario = "Mozilla/3.0 (compatible; Indy Library)";
        r.cabecalhos = {
            {"Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"},
            {"Content-Type", "application/xml; charset=UTF-8"},
            {"Content-Encoding", "utf-8"},
        };
        // At most 5 s to connect and 15 s in all, which limits how long an unresponsive address
        // can hold up the follow-up.
        r.tempoConexao = kTempoConexaoNotificacao;
        r.tempoTotal = kTempoTotalNotificacao;
        r.seguirRedirecionamentos = false;
        platform::http::Executar(r);  // the client's reply is of no interest
    } catch (const std::exception& e) {
        // The document's outcome stands whatever became of the notification.
        try {
            // Has its own try because an exception thrown inside a handler is not caught by that
            // handler's siblings and would reach the emission manager.
            registraDebugTxt(ID_Documento, std::string("FALHA NOTIFICACAO: ") + e.what());
        } catch (const std::exception&) {
        }
    }
}

}  // namespace service

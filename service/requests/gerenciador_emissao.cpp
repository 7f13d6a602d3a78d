/*
 * Takes a fiscal document through validation, transmission, storage of the outcome and the
 * follow-ups (print, notification, e-mail). The emission actions and the query all enter
 * GerenciaPadrao, which runs preparar, transmitir, armazenar and seguimentos in that order over
 * one shared PreparoEmissao; a false from preparar stops before transmission, and a false from
 * armazenar stops before the follow-ups. Status queries, SAT configuration, reprints and e-mails
 * asked for directly skip that chain and build their own short-lived components through two
 * templates. The free functions at the end serve GTIN lookups, the SAT linking code, mail settings
 * and the certificate's expiry date.
 */
#include "service/requests/gerenciador_emissao.h"

#include <ctime>
#include <mutex>
#include <stdexcept>

#include "dfe/dfe_ssl.h"
#include "platform/util/caminhos.h"
#include "platform/util/cnpj_cpf.h"
#include "service/core/svc_dfe_util.h"
#include "service/emission/fabrica_emissor.h"
#include "service/emission/servicos_familias.h"
#include "service/repositories/repositorio_certificados.h"
#include "service/repositories/repositorio_docs_fiscais.h"
#include "service/repositories/repositorio_parametros.h"
#include "service/text/srv_dfe_base64.h"
#include "service/text/texto_ascii.h"

namespace service {

namespace {

// --- the outcome matrix -------------------------------------------------

template <class T>
bool eh(const TRespostaTransmissao* r) {
    // The pointer form of dynamic_cast gives null for a null r, so a missing answer matches no
    // outcome instead of throwing. Classes derived from T match too.
    return dynamic_cast<const T*>(r) != nullptr;
}

// Printing and the client's notification: every final outcome but an
// authorisation of a document issued offline, which was printed then.
bool imprimeENotifica(const TRespostaTransmissao* r, TTipoEmissao tipoEmissao) {
    // This return is final: an authorisation under another emission type gives false and never
    // reaches the list below. Such a document had its turn earlier, when
    // TRTAutorizacaoAutorizadoOffline matched in that list.
    if (eh<TRTAutorizacaoAutorizado>(r))
        return tipoEmissao == TTipoEmissao::tteNORMAL || tipoEmissao == TTipoEmissao::tteSVCAN ||
               tipoEmissao == TTipoEmissao::tteSVCRS;
    return eh<TRTAutorizacaoAutorizadoOffline>(r) || eh<TRTAutorizacaoDenegadaEmit>(r) ||
           eh<TRTAutorizacaoDenegadaDest>(r) || eh<TRTAutorizacaoCancelado>(r) ||
           eh<TRTAutorizacaoCartaCorrecao>(r) || eh<TRTAutorizacaoEncerrado>(r);
}

// Unlike printing, this ignores the emission type: a document issued offline is e-mailed when its
// authorisation arrives, although it is not printed again. Denials, correction letters and
// closures print but send no e-mail.
bool enviaEmail(const TRespostaTransmissao* r) {
    return eh<TRTAutorizacaoAutorizado>(r) || eh<TRTAutorizacaoCancelado>(r);
}

// Reading the text may throw. An empty string stands in for it, so the follow-ups still run
// without the request text.
std::string textoDoDocumento(const XmlAdiado& xml) {
    try {
        return xml.Texto();
    } catch (const std::exception&) {
        return "";
    }
}

// --- certificates ------------------------------------------------------

// The bare component's certificate facade: the "system store" back-end, which
// opens PFX data in memory and finds a certificate named by its serial number
// on the PKCS#11 token (TOVRIN_MODULO_PKCS11).
std::unique_ptr<dfe::TDFeSSL> carregarCertificado(const CertificadoComponente& c) {
    // The libraries, the certificate's source and the password must all be set before
    // CarregarCertificado, which works from them.
    auto ssl = std::make_unique<dfe::TDFeSSL>();
    ssl->SetSSLCryptLib(dfe::TSSLCryptLib::cryWinCrypt);
    ssl->SetSSLXmlSignLib(dfe::TSSLXmlSignLib::xsLibXml2);
    // The serial number wins: when it is filled, DadosPFX is ignored even if it is present too.
    if (!c.NumeroSerie.empty())
        ssl->SetNumeroSerie(c.NumeroSerie);
    else
        ssl->SetDadosPFX(c.DadosPFX);
    ssl->SetSenha(c.Senha);
    ssl->CarregarCertificado();
    return ssl;
}

// Turns a formatted number into bare digits, for example "11.222.333/0001-81" into
// "11222333000181", so that punctuation cannot change what is hashed later.
std::string soDigitos(const std::string& s) {
    std::string r;
    for (char ch : s)
        if (ch >= '0' && ch <= '9') r += ch;
    return r;
}

// The stored row is found by the pair CNPJ_SH and CNPJ. This only prepares the certificate
// settings; nothing is opened until they reach carregarCertificado or a component.
CertificadoComponente certificadoArmazenado(TRepositorioCertificados& repo,
                                            const std::string& CNPJ_SH, const std::string& CNPJ) {
    auto dados = repo.dadosCertificado(CNPJ_SH, CNPJ);
    return CertificadoDeDadosArmazenados(dados->certificado, dados->senha);
}

}  // namespace

// --- TGerenciadorEmissao ------------------------------------------------

// What one emission works with, built for the record.
struct TGerenciadorEmissao::PreparoEmissao {
    // Members are destroyed in reverse order of declaration: danfe goes before the componente it
    // was configured from, and the emissor that created the others goes last. Keep this order when
    // adding members.
    std::unique_ptr<TEmissor> emissor;
    std::unique_ptr<TTransmissor> transmissor;
    std::unique_ptr<TValidador> validador;
    std::unique_ptr<TObjetoFDK> objeto;
    std::unique_ptr<ComponenteFDK> componente;
    // Stays null for operations without comImpressao, so code that receives it must accept null.
    std::unique_ptr<ComponenteFDK> danfe;
    // What the row held before: an undecided answer leaves it so.
    TSituacaoSefaz situacaoAntes = TSituacaoSefaz::tssDesconhecido;
};

// Each emissor gets the manager's repositories here, before anything is asked of it; create them
// through this method and not straight from the factory.
std::unique_ptr<TEmissor> TGerenciadorEmissao::emissorDocFiscal(TDocumentoFiscalXML& docFiscal) {
    auto emissor = EmissorDocFiscalporTipo(docFiscal);
    emissor->Repositorios() = repositorios_;
    return emissor;
}

// Never returns null: a family without a transmitter raises an exception, which is why callers
// dereference the result unchecked.
std::unique_ptr<TTransmissor> TGerenciadorEmissao::transmissorDe(TEmissor& emissor,
                                                                 TDocumentoFiscalXML& docFiscal) {
    auto t = emissor.transmissor(docFiscal);
    if (!t) throw std::runtime_error(kMsgSemRetornoEmissor);
    t->Repositorios() = repositorios_;
    return t;
}

// The only action that passes on the caller's TrataDuplicidade; the others fix it at false. Like
// the other void actions it drops the answer, so its caller learns the outcome from what armazenar
// recorded.
void TGerenciadorEmissao::autorizar(TDocumentoFiscalXML& docFiscal, bool TrataDuplicidade) {
    GerenciaPadrao(docFiscal, tAcao::taEnvio, TrataDuplicidade);
}
void TGerenciadorEmissao::cancelar(TDocumentoFiscalXML& docFiscal) {
    GerenciaPadrao(docFiscal, tAcao::taCancelamento, false);
}
void TGerenciadorEmissao::Inutilizar(TDocumentoFiscalXML& docFiscal) {
    GerenciaPadrao(docFiscal, tAcao::taInutilizacao, false);
}
void TGerenciadorEmissao::CartadeCorrecao(TDocumentoFiscalXML& docFiscal) {
    GerenciaPadrao(docFiscal, tAcao::taCartaCorrecao, false);
}
void TGerenciadorEmissao::Encerrar(TDocumentoFiscalXML& docFiscal) {
    GerenciaPadrao(docFiscal, tAcao::taEncerramento, false);
}
// Hands the answer back to the asking client. It is null when validation stopped the query or the
// transmitter gave nothing.
std::unique_ptr<TRespostaTransmissao> TGerenciadorEmissao::SincronizarDocSefaz(
    TDocumentoFiscalXML& docFiscal) {
    return GerenciaPadrao(docFiscal, tAcao::taSincronizaSefaz, false);
}

std::unique_ptr<TRespostaTransmissao> TGerenciadorEmissao::GerenciaPadrao(
    TDocumentoFiscalXML& docFiscal, tAcao Acao, bool TrataDuplicidade) {
    // DadosDoc must hold at least one item: front() on an empty list is undefined behaviour, and
    // the later steps rely on the same first item.
    registraDebugTxt(docFiscal.DadosDoc.front()->id_Controle, "INICIO DE TUDO");
    // May be null for an action without an entry. preparar tests for that and transmitir throws on
    // it, so the dereferences below are reached only with a real operation.
    const OperacaoAcao* operacao = OperacaoDaAcao(Acao);
    PreparoEmissao p;
    if (!preparar(docFiscal, operacao, p)) return nullptr;
    auto resultado = transmitir(docFiscal, Acao, operacao, p, TrataDuplicidade);
    // armazenar returns false for a null resultado, which is what allows *resultado on the next
    // line.
    if (armazenar(docFiscal, *operacao, p, resultado.get()))
        seguimentos(docFiscal, *operacao, p, *resultado);
    return resultado;
}

bool TGerenciadorEmissao::preparar(TDocumentoFiscalXML& docFiscal, const OperacaoAcao* operacao,
                                   PreparoEmissao& p) {
    p.emissor = emissorDocFiscal(docFiscal);
    p.transmissor = transmissorDe(*p.emissor, docFiscal);
    p.validador = p.emissor->validador(docFiscal);
    p.objeto = p.emissor->objetoFdk(docFiscal);
    if (!p.validador || !p.objeto) throw std::runtime_error(kMsgSemRetornoEmissor);
    // Built ahead of validation because the validator works with the configured component.
    p.componente = p.objeto->RetornaFDKConfigurado(docFiscal);

    std::unique_ptr<TRespostaTransmissao> validacao =
        p.validador->validar(docFiscal, p.componente.get());
    if (!validacao) {
        // A family that answers nothing must not leave the row in processing.
        p.validador->adicionarErro(
            TErroValidacao(platform::Now(), "0", kMsgSemRetornoEmissor, "", ""));
        validacao = p.validador->respostaPorErros();
    }
    // Only this answer type blocks the transmission; any other answer lets the document go on. The
    // errors are recorded here, so the caller has nothing left to store.
    if (eh<TRVErrosValidacao>(validacao.get())) {
        repositorios_.FRepoNotas->registrarDocProcessado(docFiscal, *validacao);
        return false;
    }
    // Copied before transmission, which receives docFiscal by mutable reference. armazenar decides
    // by this earlier state, not by whatever the field holds afterwards.
    p.situacaoAntes = docFiscal.SituacaoSEFAZ;
    // The print component is built only once validation has passed and only for operations that
    // print. It is configured from the main component, which must therefore exist first.
    if (operacao && operacao->comImpressao)
        p.danfe = p.objeto->RetornaFDKDanfeConfigurado(docFiscal, p.componente.get());
    return true;
}

std::unique_ptr<TRespostaTransmissao> TGerenciadorEmissao::transmitir(
    TDocumentoFiscalXML& docFiscal, tAcao Acao, const OperacaoAcao* operacao, PreparoEmissao& p,
    bool TrataDuplicidade) {
    const long long id = docFiscal.DadosDoc.front()->id_Controle;
    registraDebugTxt(id, "ANTES ROTINA DE ENVIO");
    // The exception leaves through GerenciaPadrao with nothing recorded by armazenar; storing that
    // error falls to whoever called the manager.
    if (!operacao)
        throw std::runtime_error("Ação não suportada pelo gerenciador de emissão: " +
                                 AcaoDocFiscalparaString(Acao));
    // The operation's table entry picks the transmitter call, so a new action needs an entry there
    // and no new branch here.
    auto resultado = operacao->transmitir(*p.transmissor, docFiscal, p.componente.get(),
                                          p.danfe.get(), TrataDuplicidade);
    registraDebugTxt(id, "APÓS ROTINA DE ENVIO");
    return resultado;
}

// Records the outcome and tells whether follow-ups may run. The order of the tests matters:
// missing answer first, then queries, then offline documents, then refusals; each one returns
// false before the general storage at the end.
bool TGerenciadorEmissao::armazenar(TDocumentoFiscalXML& docFiscal, const OperacaoAcao& operacao,
                                    PreparoEmissao& p, const TRespostaTransmissao* resultado) {
    const long long id = docFiscal.DadosDoc.front()->id_Controle;
    TRepositorioDocsFiscais& notas = *repositorios_.FRepoNotas;
    // No answer is recorded as an error, so the row gets an outcome. This must come first, since
    // the code below dereferences resultado.
    if (!resultado) {
        p.validador->adicionarErro(
            TErroValidacao(platform::Now(), "0", kMsgSemRetornoEmissor, "", ""));
        notas.registrarDocProcessado(docFiscal, *p.validador->respostaPorErros());
        return false;
    }

    // Undecided means the authority gave no final word; refused means it did, against the
    // document. The two lead to different treatment below.
    const bool indeciso = eh<TRTAutorizacaoAtrasoSefaz>(resultado);
    const bool negada = eh<TRTAutorizacaoNegada>(resultado);
    const bool emAtraso = p.situacaoAntes == TSituacaoSefaz::tssAtrasoProcessamento;
    // A query decides only when it finds the document's outcome: its failure
    // or refusal is the asking client's answer, never the row's.
    if (operacao.consulta && (indeciso || negada)) {
        registraDebugTxt(id, "SINCRONIZACAO SEM DECISAO DA SEFAZ");
        // The delay loop's row stays delayed, tried again after its pause.
        if (indeciso && emAtraso) notas.registrarDocProcessado(docFiscal, *resultado);
        return false;
    }
    // A document already given out as issued offline stays in the
    // contingency selection until the authority decides.
    if (indeciso && p.situacaoAntes == TSituacaoSefaz::tssAutorizadoOff) {
        registraDebugTxt(id, "CONTINGENCIA SEM DECISAO DA SEFAZ");
        // Undoes the start of processing instead of registering the undecided answer, which would
        // replace the offline state.
        notas.CancelarInicioProcessamento(static_cast<int>(id));
        return false;
    }

    // A refusal is not stored as it came: its date, code and reason become a validation error, so
    // refusals and local validation failures are recorded in the same form.
    if (auto* n = dynamic_cast<const TRTAutorizacaoNegada*>(resultado)) {
        p.validador->adicionarErro(TErroValidacao(n->dhRejeicao, n->codErro, n->motivo, "", ""));
        auto erros = p.validador->respostaPorErros();
        // The error entry has no place for the XML, so it is copied onto the answer itself. If the
        // answer is of another type the copy is skipped, but the refusal is still recorded.
        if (auto* e = dynamic_cast<TRVErrosValidacao*>(erros.get())) e->xmlErro = n->xmlErro;
        notas.registrarDocProcessado(docFiscal, *erros);
        return false;
    }

    registraDebugTxt(id, "ANTES REGISTRA DOC PROCESSADO");
    // An undecided answer to a sending also lands here, unless the document had been issued
    // offline. It returns true, yet its type is in neither follow-up list, so nothing is printed,
    // notified or e-mailed.
    notas.registrarDocProcessado(docFiscal, *resultado);
    registraDebugTxt(id, "APÓS REGISTRA DOC PROCESSADO");
    return true;
}

void TGerenciadorEmissao::seguimentos(TDocumentoFiscalXML& docFiscal, const OperacaoAcao& operacao,
                                      PreparoEmissao& p, const TRespostaTransmissao& resultado) {
    const long long id = docFiscal.DadosDoc.front()->id_Controle;
    const bool imprime = imprimeENotifica(&resultado, docFiscal.TipoEmissao);
    // A query never prints or e-mails, but it can still notify: notifica below does not test
    // operacao.consulta.
    const bool naImpressora = imprime && !docFiscal.Impressora.empty() && !operacao.consulta;
    // The notification address comes with the row's request: without one the
    // row is not read again for nothing.
    const bool notifica = imprime && !docFiscal.UrlNotificacao.empty();
    const bool email = enviaEmail(&resultado) &&
                       !docFiscal.DadosDoc.front()->DestinatariosEmail.empty() &&
                       !operacao.consulta;
    // Leaves before the request text is read, which is needed only when there is something to do.
    if (!naImpressora && !notifica && !email) return;

    // The outcome is stored: whatever happens to the follow-ups must not
    // reach the dispatcher, which would store an error over it.
    try {
        // Read once and shared by printing and e-mail.
        const std::string req = textoDoDocumento(docFiscal.xmlReq);
        if (naImpressora)
            seguimentos_.ImprimirSeguimento(docFiscal, req, p.componente.get(), p.danfe.get());
        // The three follow-ups share one try, so an exception in an earlier one skips those after
        // it.
        if (notifica) seguimentos_.NotificarSeguimento(static_cast<int>(id));
        if (email)
            seguimentos_.EnviarEmailSeguimento(docFiscal, req, p.componente.get(), p.danfe.get());
    } catch (const std::exception& e) {
        sendLogException(e);
        // Writing the debug record can itself fail, and an exception thrown inside a catch block
        // would escape to the caller.
        try {
            registraDebugTxt(id, std::string("FALHA NOS SEGUIMENTOS: ") + e.what());
        } catch (const std::exception&) {
        }
    }
}

// Builds what a single call needs, without validating or storing anything. The objects die when
// this returns, so the operation must not keep the pointers it receives; its result is passed back
// as it is.
template <class Operacao>
auto TGerenciadorEmissao::comTransmissor(TDocumentoFiscalXML& docFiscal, Operacao&& operacao) {
    auto emissor = emissorDocFiscal(docFiscal);
    auto transmissor = transmissorDe(*emissor, docFiscal);
    auto objeto = emissor->objetoFdk(docFiscal);
    if (!objeto) throw std::runtime_error(kMsgSemRetornoEmissor);
    auto componente = objeto->RetornaFDKConfigurado(docFiscal);
    return operacao(*transmissor, componente.get());
}

std::unique_ptr<TRespostaSituacaoAutorizador> TGerenciadorEmissao::ConsultaStatusAutorizador(
    TDocumentoFiscalXML& docFiscal) {
    return comTransmissor(docFiscal, [&](TTransmissor& t, ComponenteFDK* c) {
        return t.ConsultaStatusAutorizador(docFiscal, c);
    });
}

std::unique_ptr<TRespostaTransmissao> TGerenciadorEmissao::ConfiguraSat(
    TDocumentoFiscalXML& docFiscal) {
    return comTransmissor(docFiscal, [&](TTransmissor& t, ComponenteFDK* c) {
        // The operation belongs to a family interface and not to TTransmissor in general, so it is
        // looked up on the transmitter by interface; the text names the operation asked for.
        return OperacaoDaFamilia<IConfiguracaoSAT>(t, "ConfiguraSAT").ConfiguraSAT(docFiscal, c);
    });
}

std::unique_ptr<TRespostaTransmissao> TGerenciadorEmissao::ConsultaMDFeNaoEncerrados(
    TDocumentoFiscalXML& docFiscal) {
    return comTransmissor(docFiscal, [&](TTransmissor& t, ComponenteFDK* c) {
        return OperacaoDaFamilia<IEncerramentoMDFe>(t, "ConsultaNaoEncerrados")
            .ConsultaNaoEncerrados(docFiscal, c, nullptr);
    });
}

// Uses the caller's components when given and builds only the missing ones. Built ones are owned
// here and end with the call, while the caller's remain the caller's.
template <class Operacao>
auto TGerenciadorEmissao::comComponentesImpressao(TDocumentoFiscalXML& docFiscal,
                                                  ComponenteFDK* vFdkDFe, ComponenteFDK* FdkDanfe,
                                                  Operacao&& operacao) {
    auto emissor = emissorDocFiscal(docFiscal);
    auto transmissor = transmissorDe(*emissor, docFiscal);
    auto objeto = emissor->objetoFdk(docFiscal);
    if (!objeto) throw std::runtime_error(kMsgSemRetornoEmissor);
    std::unique_ptr<ComponenteFDK> componente, danfe;
    if (!vFdkDFe) {
        componente = objeto->RetornaFDKConfigurado(docFiscal);
        vFdkDFe = componente.get();
    }
    // Comes after the main component is settled, because the print component is configured from
    // it, whether it was passed in or has just been built.
    if (!FdkDanfe) {
        danfe = objeto->RetornaFDKDanfeConfigurado(docFiscal, vFdkDFe);
        FdkDanfe = danfe.get();
    }
    return operacao(*transmissor, vFdkDFe, FdkDanfe);
}

std::unique_ptr<TRespostaImpressao> TGerenciadorEmissao::Imprimir(TDocumentoFiscalXML& docFiscal,
                                                                  ComponenteFDK* vFdkDFe,
                                                                  ComponenteFDK* FdkDanfe) {
    return comComponentesImpressao(docFiscal, vFdkDFe, FdkDanfe,
                                   [&](TTransmissor& t, ComponenteFDK* dfe, ComponenteFDK* danfe) {
                                       return t.Imprimir(docFiscal, dfe, danfe);
                                   });
}

std::unique_ptr<TRespostaEnvioEmail> TGerenciadorEmissao::EnviarEmail(
    TDocumentoFiscalXML& docFiscal, ComponenteFDK* vFdkDFe, ComponenteFDK* FdkDanfe) {
    return comComponentesImpressao(docFiscal, vFdkDFe, FdkDanfe,
                                   [&](TTransmissor& t, ComponenteFDK* dfe, ComponenteFDK* danfe) {
                                       return t.EnviarEmail(docFiscal, dfe, danfe);
                                   });
}

// --- component helpers --------------------------------------------------

void ConsultaGtin(TDocumentoFiscalXML& DocXml, const std::string& CNPJ_SH,
                  const std::string& CNPJEmitente, const std::string& Gtin,
                  TRepositorioCertificados& repoCerts) {
    // Answers at once, without reading a certificate or contacting the service. Only Motivo is
    // filled in.
    if (Gtin.empty()) {
        DocXml.DadosGtin = std::make_unique<TDadosGtin>();
        DocXml.DadosGtin->Motivo = "Informe o GTIN";
        return;
    }
    auto consulta = NovaConsultaGtin();
    ConfigConsultaGtin config;
    config.ModoNuvem = ModoCloud();
    config.PastaSchemas = platform::PastaExecutavel() + "Schemas/GTIN";
    // The query is made with the issuer's certificate, stored under the pair CNPJ_SH and
    // CNPJEmitente.
    config.Certificado = certificadoArmazenado(repoCerts, CNPJ_SH, CNPJEmitente);
    consulta->Configurar(config);
    const RetornoConsultaGtin r = consulta->Consultar(Gtin);
    // The result is gathered apart and moved in at the end, so an exception in the query leaves
    // any previous DadosGtin untouched.
    auto dados = std::make_unique<TDadosGtin>();
    dados->Status = r.cStat;
    dados->Motivo = r.xMotivo;
    dados->TipoGtin = r.tpGTIN;
    dados->Produto = r.xProd;
    dados->NCM = r.NCM;
    dados->Cest = r.CEST;
    DocXml.DadosGtin = std::move(dados);
}

std::string GeraCodVinculacaoSat(const std::string& CNPJ_SH, const std::string& CNPJEmitente,
                                 TModelosSat ModeloSAT, TRepositorioCertificados& repoCerts) {
    // The emulator and the development models get fixed texts and need no certificate. Every other
    // model falls to default and has its code computed below.
    switch (ModeloSAT) {
        case TModelosSat::tmsEmulador:
            return std::string(344, 'a');
        case TModelosSat::tmsElginLinkerIIDev:
        case TModelosSat::tmsDarumaDS_100IDev:
        case TModelosSat::tmsDimepDev:
        case TModelosSat::tmsControlIDSATIDDev:
            return "SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT";
        case TModelosSat::tmsMFeDev:
            return "CODIGO DE VINCULACAO AC DO MFE-CFE";
        default:
            break;
    }
    // CNPJ_SH is passed twice on purpose: the certificate used is the one stored for CNPJ_SH
    // itself, not the issuer's.
    auto ssl = carregarCertificado(certificadoArmazenado(repoCerts, CNPJ_SH, CNPJ_SH));
    // The order is part of the result: CNPJ_SH digits first, then the issuer's, joined without a
    // separator. Two 14-digit numbers give a 28-character input.
    return ssl->CalcHash(soDigitos(CNPJ_SH) + soDigitos(CNPJEmitente), dfe::TSSLDgst::dgstSHA256,
                         dfe::TSSLHashOutput::outBase64, true);
}

std::unique_ptr<platform::mail::TFdkMail> RetornaFDKMailConfigurado(
    const TRepositorioParametros& RepoParam) {
    // With no parameters there is no mail set-up, and callers must be ready for null.
    if (RepoParam.qtdeParam() == 0) return nullptr;
    auto valor = [&](const char* nome) { return RepoParam.getParametroLista(nome).Valor_Param; };
    auto mail = std::make_unique<platform::mail::TFdkMail>();
    mail->Host = valor("SERVIDOR");
    int porta = 0;
    try {
        // Spaces around the number are tolerated: " 587 " gives 587. Empty or non-numeric text
        // throws and ends as 0 instead of failing the whole configuration.
        porta = platform::StrToInt(Aparar(valor("PORTA")));
    } catch (const std::exception&) {
        porta = 0;  // the component's default port
    }
    mail->Port = porta;
    mail->Username = valor("USUARIO");
    mail->Password = valor("SENHA");
    mail->From = valor("EMAIL_CONTA");
    // The login doubles as the sender when no account address is set.
    if (mail->From.empty()) mail->From = valor("USUARIO");
    mail->FromName = valor("REMETENTE");
    mail->IsHTML = true;
    // Only an exact capital "S" turns the option on; "s" or an empty value leaves it off. SSL and
    // TLS are read independently.
    mail->SetSSL = valor("UTILIZASSL") == "S";
    mail->SetTLS = valor("UTILIZATLS") == "S";
    mail->ReadingConfirmation = false;
    mail->UseThread = false;
    return mail;
}

// Returns 0 for every failure it handles and puts the reason in the first item's erro; callers
// must test for 0 before using the date. On success erro is left as it was.
platform::TDateTime RetornaDataValidadeCertificado(TDocumentoFiscalXML& docFiscal) {
    TDadosDocFiscail& item = *docFiscal.DadosDoc.front();
    try {
        // The certificate comes in base64 with the document itself, not from the repository.
        // Decoding is inside the try, so malformed data is reported through erro too.
        const CertificadoComponente dados = CertificadoDeDadosArmazenados(
            TSrvDfeBase64::Decode64(docFiscal.DadosCertificado), docFiscal.SenhaCertificado);
        auto ssl = carregarCertificado(dados);
        const std::string cnpjCert = ssl->CertCNPJ();
        // Branches of the same company (same first eight characters) share a certificate.
        if (cnpjCert.size() < 8 || cnpjCert.substr(0, 8) != docFiscal.cnpj.substr(0, 8)) {
            item.erro = "CNPJ do certificado diferente do informado";
            return 0;
        }
        const platform::TDateTime validade = ssl->CertDataVenc();
        // Expiry is checked only after ownership, so a certificate that is both foreign and
        // expired reports the CNPJ difference.
        if (platform::Now() > validade) {
            item.erro = "O Certificado Digital está fora da data de Validade. Data de Validade:" +
                        platform::FormatDateTime("dd/mm/yyyy", validade);
            return 0;
        }
        return validade;
    } catch (const std::exception& e) {
        sendLogException(e);
        item.erro = e.what();
        return 0;
    }
}

}  // namespace service

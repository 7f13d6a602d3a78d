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
#include "service/requests/gerenciador_requisicao.h"
#include "service/text/srv_dfe_base64.h"
#include "service/text/texto_ascii.h"

namespace service {

namespace {

// --- the outcome matrix -------------------------------------------------

template <class T>
bool eh(const TRespostaTransmissao* r) {
    return dynamic_cast<const T*>(r) != nullptr;
}

// Printing and the client's notification: every final outcome but an
// authorisation of a document issued offline, which was printed then.
bool imprimeENotifica(const TRespostaTransmissao* r, TTipoEmissao tipoEmissao) {
    if (eh<TRTAutorizacaoAutorizado>(r))
        return tipoEmissao == TTipoEmissao::tteNORMAL || tipoEmissao == TTipoEmissao::tteSVCAN ||
               tipoEmissao == TTipoEmissao::tteSVCRS;
    return eh<TRTAutorizacaoAutorizadoOffline>(r) || eh<TRTAutorizacaoDenegadaEmit>(r) ||
           eh<TRTAutorizacaoDenegadaDest>(r) || eh<TRTAutorizacaoCancelado>(r) ||
           eh<TRTAutorizacaoCartaCorrecao>(r) || eh<TRTAutorizacaoEncerrado>(r);
}

bool enviaEmail(const TRespostaTransmissao* r) {
    return eh<TRTAutorizacaoAutorizado>(r) || eh<TRTAutorizacaoCancelado>(r);
}

std::string textoDoDocumento(const TXmlAdiado& xml) {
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
std::unique_ptr<dfe::TDFeSSL> carregarCertificado(const TCertificadoComponente& c) {
    auto ssl = std::make_unique<dfe::TDFeSSL>();
    ssl->SetSSLCryptLib(dfe::TSSLCryptLib::cryWinCrypt);
    ssl->SetSSLXmlSignLib(dfe::TSSLXmlSignLib::xsLibXml2);
    if (!c.NumeroSerie.empty())
        ssl->SetNumeroSerie(c.NumeroSerie);
    else
        ssl->SetDadosPFX(c.DadosPFX);
    ssl->SetSenha(c.Senha);
    ssl->CarregarCertificado();
    return ssl;
}

std::string soDigitos(const std::string& s) {
    std::string r;
    for (char ch : s)
        if (ch >= '0' && ch <= '9') r += ch;
    return r;
}

TCertificadoComponente certificadoArmazenado(TRepositorioCertificados& repo,
                                             const std::string& CNPJ_SH, const std::string& CNPJ) {
    auto dados = repo.dadosCertificado(CNPJ_SH, CNPJ);
    return CertificadoDeDadosArmazenados(dados->certificado, dados->senha);
}

}  // namespace

// --- TGerenciadorEmissao ------------------------------------------------

std::unique_ptr<TEmissor> TGerenciadorEmissao::emissorDocFiscal(TDocumentoFiscalXML& docFiscal) {
    auto emissor = EmissorDocFiscalporTipo(docFiscal);
    emissor->FRepoNotas = FRepoNotas;
    emissor->FRepoCerts = FRepoCerts;
    emissor->FRepoLog = FRepoLog;
    return emissor;
}

std::unique_ptr<TTransmissor> TGerenciadorEmissao::transmissorDe(TEmissor& emissor,
                                                                 TDocumentoFiscalXML& docFiscal) {
    auto t = emissor.transmissor(docFiscal);
    if (!t) throw std::runtime_error(kMsgSemRetornoEmissor);
    t->FRepoNotas = emissor.FRepoNotas;
    t->FRepoCerts = emissor.FRepoCerts;
    t->FRepoLog = emissor.FRepoLog;
    t->FRepoConfig = FRepoConfig;
    return t;
}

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
std::unique_ptr<TRespostaTransmissao> TGerenciadorEmissao::SincronizarDocSefaz(
    TDocumentoFiscalXML& docFiscal) {
    return GerenciaPadrao(docFiscal, tAcao::taSincronizaSefaz, false);
}

std::unique_ptr<TRespostaTransmissao> TGerenciadorEmissao::GerenciaPadrao(
    TDocumentoFiscalXML& docFiscal, tAcao Acao, bool TrataDuplicidade) {
    const long long id = docFiscal.DadosDoc.front()->id_Controle;
    registraDebugTxt(id, "INICIO DE TUDO");

    auto emissor = emissorDocFiscal(docFiscal);
    auto transmissor = transmissorDe(*emissor, docFiscal);
    auto validador = emissor->validador(docFiscal);
    auto objeto = emissor->objetoFdk(docFiscal);
    if (!validador || !objeto) throw std::runtime_error(kMsgSemRetornoEmissor);
    std::unique_ptr<TComponenteFDK> componente = objeto->RetornaFDKConfigurado(docFiscal);

    std::unique_ptr<TRespostaTransmissao> validacao =
        validador->validar(docFiscal, componente.get());
    if (!validacao) {
        // A family that answers nothing must not leave the row in processing.
        validador->adicionarErro(
            TErroValidacao(platform::Now(), "0", kMsgSemRetornoEmissor, "", ""));
        validacao = validador->respostaPorErros();
    }
    if (eh<TRVErrosValidacao>(validacao.get())) {
        FRepoNotas->registrarDocProcessado(docFiscal, *validacao);
        return nullptr;
    }
    // What the row held before: an undecided answer leaves it so.
    const TSituacaoSefaz situacaoAntes = docFiscal.SituacaoSEFAZ;

    std::unique_ptr<TComponenteFDK> danfe;
    switch (Acao) {
        case tAcao::taEnvio:
        case tAcao::taCancelamento:
        case tAcao::taCartaCorrecao:
        case tAcao::taSincronizaSefaz:
        case tAcao::taEncerramento:
            danfe = objeto->RetornaFDKDanfeConfigurado(docFiscal, componente.get());
            break;
        default:
            break;
    }

    registraDebugTxt(id, "ANTES ROTINA DE ENVIO");
    std::unique_ptr<TRespostaTransmissao> resultado;
    switch (Acao) {
        case tAcao::taEnvio:
            resultado =
                transmissor->autorizar(docFiscal, componente.get(), danfe.get(), TrataDuplicidade);
            break;
        case tAcao::taCancelamento:
            resultado = transmissor->Cancelar(docFiscal, componente.get(), danfe.get());
            break;
        case tAcao::taInutilizacao:
            resultado = transmissor->Inutilizar(docFiscal, componente.get());
            break;
        case tAcao::taCartaCorrecao:
            resultado = transmissor->CartadeCorrecao(docFiscal, componente.get(), danfe.get());
            break;
        case tAcao::taEncerramento:
            resultado = OperacaoDaFamilia<IEncerramentoMDFe>(*transmissor, "Encerramento")
                            .Encerramento(docFiscal, componente.get(), danfe.get());
            break;
        case tAcao::taSincronizaSefaz:
            resultado =
                transmissor->ConsultaDocumentoSefaz(docFiscal, componente.get(), danfe.get());
            break;
        default:
            throw std::runtime_error("Ação não suportada pelo gerenciador de emissão: " +
                                     AcaoDocFiscalparaString(Acao));
    }
    registraDebugTxt(id, "APÓS ROTINA DE ENVIO");

    if (!resultado) {
        validador->adicionarErro(
            TErroValidacao(platform::Now(), "0", kMsgSemRetornoEmissor, "", ""));
        FRepoNotas->registrarDocProcessado(docFiscal, *validador->respostaPorErros());
        return nullptr;
    }

    const bool indeciso = eh<TRTAutorizacaoAtrasoSefaz>(resultado.get());
    const bool negada = eh<TRTAutorizacaoNegada>(resultado.get());
    const bool emAtraso = situacaoAntes == TSituacaoSefaz::tssAtrasoProcessamento;
    // A query decides only when it finds the document's outcome: its failure
    // or refusal is the asking client's answer, never the row's.
    if (Acao == tAcao::taSincronizaSefaz && (indeciso || negada)) {
        registraDebugTxt(id, "SINCRONIZACAO SEM DECISAO DA SEFAZ");
        // The delay loop's row stays delayed, tried again after its pause.
        if (indeciso && emAtraso) FRepoNotas->registrarDocProcessado(docFiscal, *resultado);
        return resultado;
    }
    // A document already given out as issued offline stays in the
    // contingency selection until the authority decides.
    if (indeciso && situacaoAntes == TSituacaoSefaz::tssAutorizadoOff) {
        registraDebugTxt(id, "CONTINGENCIA SEM DECISAO DA SEFAZ");
        FRepoNotas->CancelarInicioProcessamento(static_cast<int>(id));
        return resultado;
    }

    if (auto* n = dynamic_cast<TRTAutorizacaoNegada*>(resultado.get())) {
        validador->adicionarErro(TErroValidacao(n->dhRejeicao, n->codErro, n->motivo, "", ""));
        auto erros = validador->respostaPorErros();
        if (auto* e = dynamic_cast<TRVErrosValidacao*>(erros.get())) e->xmlErro = n->xmlErro;
        emissor->FRepoNotas->registrarDocProcessado(docFiscal, *erros);
        return resultado;
    }

    registraDebugTxt(id, "ANTES REGISTRA DOC PROCESSADO");
    FRepoNotas->registrarDocProcessado(docFiscal, *resultado);
    registraDebugTxt(id, "APÓS REGISTRA DOC PROCESSADO");

    const bool imprime = imprimeENotifica(resultado.get(), docFiscal.TipoEmissao);
    const bool naImpressora =
        imprime && !docFiscal.Impressora.empty() && Acao != tAcao::taSincronizaSefaz;
    // The notification address comes with the row's request: without one the
    // row is not read again for nothing.
    const bool notifica = imprime && !docFiscal.UrlNotificacao.empty();
    const bool email = enviaEmail(resultado.get()) &&
                       !docFiscal.DadosDoc.front()->DestinatariosEmail.empty() &&
                       Acao != tAcao::taSincronizaSefaz;
    if (!naImpressora && !notifica && !email) return resultado;

    // The outcome is stored: whatever happens to the follow-ups must not
    // reach the dispatcher, which would store an error over it.
    try {
        TGerenciadorRequisicao seguimento(conexoes_);
        const std::string req = textoDoDocumento(docFiscal.xmlReq);
        if (naImpressora)
            seguimento.RequisicaoImpressao(docFiscal.cnpj_SH, req, &docFiscal, componente.get(),
                                           danfe.get());
        if (notifica) seguimento.RequisicaoEnviaNotificacao(static_cast<int>(id));
        if (email)
            seguimento.RequisicaoEnvioEmail(docFiscal.cnpj_SH, req, &docFiscal, componente.get(),
                                            danfe.get());
    } catch (const std::exception& e) {
        sendLogException(e);
        try {
            registraDebugTxt(id, std::string("FALHA NOS SEGUIMENTOS: ") + e.what());
        } catch (const std::exception&) {
        }
    }
    return resultado;
}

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
    return comTransmissor(docFiscal, [&](TTransmissor& t, TComponenteFDK* c) {
        return t.ConsultaStatusAutorizador(docFiscal, c);
    });
}

std::unique_ptr<TRespostaTransmissao> TGerenciadorEmissao::ConfiguraSat(
    TDocumentoFiscalXML& docFiscal) {
    return comTransmissor(docFiscal, [&](TTransmissor& t, TComponenteFDK* c) {
        return OperacaoDaFamilia<IConfiguracaoSAT>(t, "ConfiguraSAT").ConfiguraSAT(docFiscal, c);
    });
}

std::unique_ptr<TRespostaTransmissao> TGerenciadorEmissao::ConsultaMDFeNaoEncerrados(
    TDocumentoFiscalXML& docFiscal) {
    return comTransmissor(docFiscal, [&](TTransmissor& t, TComponenteFDK* c) {
        return OperacaoDaFamilia<IEncerramentoMDFe>(t, "ConsultaNaoEncerrados")
            .ConsultaNaoEncerrados(docFiscal, c, nullptr);
    });
}

template <class Operacao>
auto TGerenciadorEmissao::comComponentesImpressao(TDocumentoFiscalXML& docFiscal,
                                                  TComponenteFDK* vFdkDFe, TComponenteFDK* FdkDanfe,
                                                  Operacao&& operacao) {
    auto emissor = emissorDocFiscal(docFiscal);
    auto transmissor = transmissorDe(*emissor, docFiscal);
    auto objeto = emissor->objetoFdk(docFiscal);
    if (!objeto) throw std::runtime_error(kMsgSemRetornoEmissor);
    std::unique_ptr<TComponenteFDK> componente, danfe;
    if (!vFdkDFe) {
        componente = objeto->RetornaFDKConfigurado(docFiscal);
        vFdkDFe = componente.get();
    }
    if (!FdkDanfe) {
        danfe = objeto->RetornaFDKDanfeConfigurado(docFiscal, vFdkDFe);
        FdkDanfe = danfe.get();
    }
    return operacao(*emissor, *transmissor, vFdkDFe, FdkDanfe);
}

std::unique_ptr<TRespostaImpressao> TGerenciadorEmissao::Imprimir(TDocumentoFiscalXML& docFiscal,
                                                                  TComponenteFDK* vFdkDFe,
                                                                  TComponenteFDK* FdkDanfe) {
    return comComponentesImpressao(
        docFiscal, vFdkDFe, FdkDanfe,
        [&](TEmissor&, TTransmissor& t, TComponenteFDK* dfe, TComponenteFDK* danfe) {
            return t.Imprimir(docFiscal, dfe, danfe);
        });
}

std::unique_ptr<TRespostaEnvioEmail> TGerenciadorEmissao::EnviarEmail(
    TDocumentoFiscalXML& docFiscal, TComponenteFDK* vFdkDFe, TComponenteFDK* FdkDanfe) {
    return comComponentesImpressao(
        docFiscal, vFdkDFe, FdkDanfe,
        [&](TEmissor& e, TTransmissor& t, TComponenteFDK* dfe, TComponenteFDK* danfe) {
            t.FRepoNotas = e.FRepoNotas;
            return t.EnviarEmail(docFiscal, dfe, danfe);
        });
}

// --- component helpers --------------------------------------------------

void ConsultaGtin(TDocumentoFiscalXML& DocXml, const std::string& CNPJ_SH,
                  const std::string& CNPJEmitente, const std::string& Gtin,
                  TRepositorioCertificados& repoCerts) {
    if (Gtin.empty()) {
        DocXml.DadosGtin = std::make_unique<TDadosGtin>();
        DocXml.DadosGtin->Motivo = "Informe o GTIN";
        return;
    }
    auto consulta = NovaConsultaGtin();
    TConfigConsultaGtin config;
    config.ModoNuvem = ModoCloud();
    config.PastaSchemas = platform::PastaExecutavel() + "Schemas/GTIN";
    config.Certificado = certificadoArmazenado(repoCerts, CNPJ_SH, CNPJEmitente);
    consulta->Configurar(config);
    const TRetornoConsultaGtin r = consulta->Consultar(Gtin);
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
    auto ssl = carregarCertificado(certificadoArmazenado(repoCerts, CNPJ_SH, CNPJ_SH));
    return ssl->CalcHash(soDigitos(CNPJ_SH) + soDigitos(CNPJEmitente), dfe::TSSLDgst::dgstSHA256,
                         dfe::TSSLHashOutput::outBase64, true);
}

std::unique_ptr<platform::mail::TFdkMail> RetornaFDKMailConfigurado(
    const TRepositorioParametros& RepoParam) {
    if (RepoParam.qtdeParam() == 0) return nullptr;
    auto valor = [&](const char* nome) { return RepoParam.getParametroLista(nome).Valor_Param; };
    auto mail = std::make_unique<platform::mail::TFdkMail>();
    mail->Host = valor("SERVIDOR");
    int porta = 0;
    try {
        porta = platform::StrToInt(Aparar(valor("PORTA")));
    } catch (const std::exception&) {
        porta = 0;  // the component's default port
    }
    mail->Port = porta;
    mail->Username = valor("USUARIO");
    mail->Password = valor("SENHA");
    mail->From = valor("EMAIL_CONTA");
    if (mail->From.empty()) mail->From = valor("USUARIO");
    mail->FromName = valor("REMETENTE");
    mail->IsHTML = true;
    mail->SetSSL = valor("UTILIZASSL") == "S";
    mail->SetTLS = valor("UTILIZATLS") == "S";
    mail->ReadingConfirmation = false;
    mail->UseThread = false;
    return mail;
}

platform::TDateTime RetornaDataValidadeCertificado(TDocumentoFiscalXML& docFiscal) {
    TDadosDocFiscail& item = *docFiscal.DadosDoc.front();
    try {
        const TCertificadoComponente dados = CertificadoDeDadosArmazenados(
            TSrvDfeBase64::Decode64(docFiscal.DadosCertificado), docFiscal.SenhaCertificado);
        auto ssl = carregarCertificado(dados);
        const std::string cnpjCert = ssl->CertCNPJ();
        // Branches of the same company (same first eight characters) share a certificate.
        if (cnpjCert.size() < 8 || cnpjCert.substr(0, 8) != docFiscal.cnpj.substr(0, 8)) {
            item.erro = "CNPJ do certificado diferente do informado";
            return 0;
        }
        const platform::TDateTime validade = ssl->CertDataVenc();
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

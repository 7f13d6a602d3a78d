#include "service/requests/processamento_documento.h"

#include <cmath>
#include <mutex>

#include "platform/util/log.h"
#include "service/core/lista_terminais.h"
#include "service/core/svc_dfe_util.h"
#include "service/repositories/repositorio_docs_fiscais.h"
#include "service/repositories/repositorio_fila.h"

namespace service {

namespace {
std::mutex mtxEnvio;
EnvioServidor& envioServidor() {
    static EnvioServidor e;
    return e;
}

void guardarErro(TGerenciadorRequisicao& g, TDocumentoFiscalXML& doc, int ID,
                 const std::string& cod, const std::string& descricao, const std::string& campo) {
    doc.DadosDoc.at(0)->id_Controle = ID;
    TValidadorGeral validador;
    validador.adicionarErro(TErroValidacao(platform::Now(), cod, descricao, campo, ""));
    auto resposta = validador.respostaPorErros();
    g.RepoNotas().registrarDocProcessado(doc, *resposta);
}

// A row that cannot be rebuilt is never dispatched: its load error becomes
// its stored outcome. False when it did not load.
bool carregou(TGerenciadorRequisicao& g, TDocumentoFiscalXML& doc, int ID) {
    const TDadosDocFiscail& item = *doc.DadosDoc.at(0);
    if (item.id_Controle > 0 && item.erro.empty()) return true;
    const std::string erro =
        item.erro.empty() ? "Registro nao localizado para o ID:" + std::to_string(ID) : item.erro;
    guardarErro(g, doc, ID, "0", erro, "");
    return false;
}

// An action a row is queued for: one the emission manager carries out,
// other than a query.
bool AcaoDeLinha(tAcao acao) {
    const OperacaoAcao* operacao = OperacaoDaAcao(acao);
    return operacao && !operacao->consulta;
}

// Carries out a row's action through the emission manager; false for an
// action that is not a row's.
bool ExecutarAcaoDaLinha(TGerenciadorRequisicao& g, TDocumentoFiscalXML& doc, tAcao acao) {
    if (!AcaoDeLinha(acao)) return false;
    // Only a send looks at the duplicate handling; a worker's send always asks for it.
    g.gerenciadorEmissao->GerenciaPadrao(doc, acao, true);
    return true;
}

// A delayed row is resolved by what the authority holds. A query that finds
// nothing for the row's action means the authority has not got it: the
// action runs again (a duplicate is then settled by what the authority
// holds). Anything else undecided keeps the row delayed.
void ResolverAtraso(TGerenciadorRequisicao& g, TDocumentoFiscalXML& doc) {
    const tAcao acaoLinha = doc.Acao;
    // An action the situation query cannot settle (a voiding) is settled by
    // asking for it again, its answer stored as any; the earlier attempt may
    // have carried it out.
    const OperacaoAcao* operacao = OperacaoDaAcao(acaoLinha);
    if (operacao && !operacao->resolvidaPorConsulta) {
        doc.AcaoPodeTerSaido = true;
        ExecutarAcaoDaLinha(g, doc, acaoLinha);
        return;
    }
    auto r = g.gerenciadorEmissao->SincronizarDocSefaz(doc);
    if (!dynamic_cast<TRTAutorizacaoNegada*>(r.get())) return;
    // The authority said it holds nothing of the action: it runs anew.
    doc.Acao = acaoLinha;
    doc.AcaoPodeTerSaido = false;
    if (ExecutarAcaoDaLinha(g, doc, acaoLinha)) return;
    TRTAutorizacaoAtrasoSefaz atraso;
    atraso.dhUltimaConsulta = platform::Now();
    g.RepoNotas().registrarDocProcessado(doc, atraso);
}

// A document given out as issued offline may have reached the authority in
// an earlier pass whose answers were lost: it is asked about first, and sent
// only when the authority holds nothing for its key. Undecided, it goes back
// to the contingency selection.
void TransmitirContingencia(TGerenciadorRequisicao& g, TDocumentoFiscalXML& doc, int ID) {
    if (doc.SituacaoSEFAZ != TSituacaoSefaz::tssAutorizadoOff) {
        g.gerenciadorEmissao->autorizar(doc, true);
        return;
    }
    const tAcao acaoLinha = doc.Acao;
    auto r = g.gerenciadorEmissao->SincronizarDocSefaz(doc);
    if (dynamic_cast<TRTAutorizacaoNegada*>(r.get())) {
        doc.Acao = acaoLinha;
        doc.AcaoPodeTerSaido = false;
        g.gerenciadorEmissao->autorizar(doc, true);
    } else if (dynamic_cast<TRTAutorizacaoAtrasoSefaz*>(r.get())) {
        g.RepoNotas().CancelarInicioProcessamento(ID);
    }
}
}  // namespace

void DefinirEnvioServidor(EnvioServidor envio) {
    std::lock_guard lk(mtxEnvio);
    envioServidor() = std::move(envio);
}

int HorasNoFuturo(platform::TDateTime emissao, platform::TDateTime agora) {
    if (emissao <= agora) return 0;
    return static_cast<int>(std::floor((emissao - agora) * 24.0 + 1e-9));
}

void BuscaDadosPadrao(TGerenciadorRequisicao& g, int ID, tAcao Acao) {
    std::unique_ptr<TDocumentoFiscalXML> doc;
    TSituacaoSefaz situacaoLida = TSituacaoSefaz::tssDesconhecido;
    try {
        doc = g.RepoNotas().GetDocFiscalBD(ID);
        if (!carregou(g, *doc, ID)) return;
        situacaoLida = doc->SituacaoSEFAZ;
        // A row taken over from a dead worker, or waiting delayed: its action
        // may have gone out.
        doc->AcaoPodeTerSaido = Acao == tAcao::taEnvioInterrompidos ||
                                Acao == tAcao::taResolveSefaz ||
                                situacaoLida == TSituacaoSefaz::tssAtrasoProcessamento;
        if (HorasNoFuturo(doc->DataEmissaoDoc, platform::Now()) >= 1) {
            guardarErro(g, *doc, ID, "5", "Data de Emissão Diferente da Data do Servidor", "dhEmi");
            return;
        }
        std::unique_ptr<TRespostaSituacaoAutorizador> status;
        const bool consulta =
            (Acao == tAcao::taEnvioOffline || Acao == tAcao::taEnvioInterrompidos) &&
            (doc->tipo == TTipoDocumentoFiscal::tdfNfe ||
             doc->tipo == TTipoDocumentoFiscal::tdfNfce);
        if (consulta) status = g.gerenciadorEmissao->ConsultaStatusAutorizador(*doc);
        if (!consulta || dynamic_cast<TRSOnline*>(status.get())) {
            if (Acao == tAcao::taEnvioOffline) {
                TransmitirContingencia(g, *doc, ID);
            } else if (Acao == tAcao::taResolveSefaz ||
                       (Acao == tAcao::taEnvioInterrompidos && doc->Acao != tAcao::taEnvio)) {
                // An interrupted event or voiding may be held already: asked
                // about first, as a delayed row is, never sent blind.
                if (Acao == tAcao::taEnvioInterrompidos)
                    doc->SituacaoSEFAZ = TSituacaoSefaz::tssAtrasoProcessamento;
                ResolverAtraso(g, *doc);
            } else {
                // An interrupted send is sent again (the same key: a duplicate
                // is settled by what the authority holds).
                ExecutarAcaoDaLinha(g, *doc,
                                    Acao == tAcao::taEnvioInterrompidos ? tAcao::taEnvio : Acao);
            }
        } else if (auto* invalido = dynamic_cast<TRSCertInvalido*>(status.get())) {
            throw std::runtime_error(invalido->Motivo);
        } else if (Acao == tAcao::taEnvioOffline) {
            // The authority is still offline: back to "F", tried again next pass.
            g.RepoNotas().CancelarInicioProcessamento(ID);
        }
        // An interrupted row of any action stays "I" and is taken again after 420 s.
    } catch (const std::exception& e) {
        try {
            sendLogException(e);
        } catch (...) {
        }
        // A document the authority may hold (issued offline, delayed, or
        // interrupted while being sent) keeps its state: a local failure
        // decides nothing, and its loop takes the row again.
        if (situacaoLida == TSituacaoSefaz::tssAutorizadoOff ||
            situacaoLida == TSituacaoSefaz::tssAtrasoProcessamento ||
            Acao == tAcao::taEnvioInterrompidos) {
            try {
                registraDebugTxt(ID, std::string("FALHA SEM DECISAO DA SEFAZ: ") + e.what());
                if (Acao != tAcao::taEnvioInterrompidos)
                    g.RepoNotas().CancelarInicioProcessamento(ID);
            } catch (const std::exception&) {
            }
            return;
        }
        if (!doc) doc = std::make_unique<TDocumentoFiscalXML>();
        guardarErro(g, *doc, ID, "0", e.what(), "certificado digital");
    }
}

void BuscaDadosAutorizar(TGerenciadorRequisicao& g, int ID) {
    BuscaDadosPadrao(g, ID, tAcao::taEnvio);
}
void BuscaDadosCancelar(TGerenciadorRequisicao& g, int ID) {
    BuscaDadosPadrao(g, ID, tAcao::taCancelamento);
}
void BuscaDadosInutilizar(TGerenciadorRequisicao& g, int ID) {
    BuscaDadosPadrao(g, ID, tAcao::taInutilizacao);
}
void BuscaDadosCartaCorrecao(TGerenciadorRequisicao& g, int ID) {
    BuscaDadosPadrao(g, ID, tAcao::taCartaCorrecao);
}
void BuscaDadosEncerrar(TGerenciadorRequisicao& g, int ID) {
    BuscaDadosPadrao(g, ID, tAcao::taEncerramento);
}
void BuscaDadosEnviaContingencia(TGerenciadorRequisicao& g, int ID) {
    BuscaDadosPadrao(g, ID, tAcao::taEnvioOffline);
}
void BuscaDadosAutInterrompidos(TGerenciadorRequisicao& g, int ID) {
    BuscaDadosPadrao(g, ID, tAcao::taEnvioInterrompidos);
}
void BuscaDadosResolver(TGerenciadorRequisicao& g, int ID) {
    BuscaDadosPadrao(g, ID, tAcao::taResolveSefaz);
}

void BuscaDadosEnviaClientProcessar(TGerenciadorRequisicao& g, int ID) {
    auto doc = g.RepoNotas().GetDocFiscalBD(ID);
    if (!carregou(g, *doc, ID)) return;
    TValidadorGeral validador;
    auto resposta = validador.validar(*doc, nullptr);
    if (dynamic_cast<TRVErrosValidacao*>(resposta.get())) {
        g.RepoNotas().registrarDocProcessado(*doc, *resposta);
        return;
    }
    long long handle = 0;
    {
        std::lock_guard lk(csListaSock);
        if (SockConexao* c = LocalizaConexaoTerminal(doc->vDadosTerminal.id_terminal))
            handle = c->handle;
    }
    // Without a live connection nothing is sent; the row is taken again after 60 s.
    if (handle <= 0) return;
    doc->Status_Processamento = "A";
    const std::string texto = g.decodificador.GeraXmlReqTerminal(*doc, tAcao::taServerEnviaClient);
    EnviaTextoTerminal(doc->vDadosTerminal.id_terminal, texto);
    g.RepoNotas().registrarDocEnviadosSincronizacao(ID);
}

void BuscaDadosEnviaServer(TGerenciadorRequisicao& g, int ID) {
    try {
        auto doc = g.RepoNotas().GetDocFiscalBD(ID);
        // The row holds its outcome already: an unreadable row is not sent, and not overwritten.
        if (doc->DadosDoc.front()->id_Controle < 1)
            throw std::runtime_error(doc->DadosDoc.front()->erro);
        if (doc->SituacaoSEFAZ != TSituacaoSefaz::tssRejeitado) {
            auto pdf =
                g.GeraPDFByID(ID, doc->tamanhoImpressao, doc->ModoEtiqueta, doc->TipoImpressao);
            if (auto* ok = dynamic_cast<TRDSucesso*>(pdf.get()))
                doc->vPathFullPDF = ok->CaminhoArquivo;
            auto xml = g.GeraXMLByID(ID);
            if (auto* ok = dynamic_cast<TRDSucesso*>(xml.get()))
                doc->vPathFullXML = ok->CaminhoArquivo;
        }
        doc->Status_Processamento = "F";
        const std::string texto =
            g.decodificador.GeraXmlReqTerminal(*doc, tAcao::taServerEnviaClient);
        EnvioServidor envio;
        {
            std::lock_guard lk(mtxEnvio);
            envio = envioServidor();
        }
        if (!envio) throw std::runtime_error("Link com o servidor indisponível");
        envio(texto);
    } catch (const std::exception& e) {
        // The row stays "C" and is selected again after 60 s.
        try {
            sendLogException(e);
        } catch (...) {
        }
        platform::LogErro("Envio ao servidor do documento " + std::to_string(ID) + ": " + e.what());
    }
}

void ProcessarDocumento(const TProxDocProcessar& doc) {
    auto gerenciador = std::make_unique<TGerenciadorRequisicao>();
    try {
        auto& g = *gerenciador;
        switch (doc.TipoProcessamento) {
            case TTipoProcessamento::tpEnvioContingencia:
                BuscaDadosEnviaContingencia(g, doc.ID);
                break;
            case TTipoProcessamento::tpInterrompidos:
                BuscaDadosAutInterrompidos(g, doc.ID);
                break;
            case TTipoProcessamento::tpEnviaClient:
                BuscaDadosEnviaClientProcessar(g, doc.ID);
                break;
            case TTipoProcessamento::tpEnviaServer:
                BuscaDadosEnviaServer(g, doc.ID);
                break;
            case TTipoProcessamento::tpResolveSefaz:
                BuscaDadosResolver(g, doc.ID);
                break;
            case TTipoProcessamento::tpComum:
                if (AcaoDeLinha(doc.Acao)) BuscaDadosPadrao(g, doc.ID, doc.Acao);
                break;
        }
    } catch (...) {
        LiberaGerenciadorRequisicao(gerenciador);
        throw;
    }
    LiberaGerenciadorRequisicao(gerenciador);
}

DependenciasFila DependenciasFilaServico() {
    DependenciasFila d;
    d.criarRepositorio = [] { return std::make_unique<RepositorioFilaBD>(); };
    d.processarDocumento = ProcessarDocumento;
    d.linkServidorAutenticado = [] {
        std::lock_guard lk(mtxEnvio);
        return static_cast<bool>(envioServidor());
    };
    return d;
}

}  // namespace service

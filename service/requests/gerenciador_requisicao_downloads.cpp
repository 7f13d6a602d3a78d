// The request manager's downloads: stored XML and PDF of one document, the
// monthly archives and the certificate package. The PDF of a download is
// rendered by the worker program in its own process.
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "platform/util/caminhos.h"
#include "service/core/svc_dfe_util.h"
#include "service/repositories/repositorio_docs_fiscais.h"
#include "service/requests/gerenciador_requisicao.h"
#include "service/requests/pacote_certificado.h"
#include "service/requests/processo_pdf.h"

namespace service {

namespace {

template <class T>
std::unique_ptr<TRespostaDownload> falha(T&& mensagem) {
    auto r = std::make_unique<TRDFalha>();
    r->Erro = std::forward<T>(mensagem);
    return r;
}

std::unique_ptr<TRespostaDownload> sucesso(const std::string& caminho) {
    auto r = std::make_unique<TRDSucesso>();
    r->CaminhoArquivo = caminho;
    return r;
}

std::string doisDigitos(int n) {
    std::string s = std::to_string(n);
    return s.size() < 2 ? std::string(2 - s.size(), '0') + s : s;
}

// The loaded row, or the repository's reason for not having one.
std::unique_ptr<TDocumentoFiscalXML> carregar(TRepositorioDocsFiscaisBD& repo, int ID) {
    auto doc = repo.GetDocFiscalBD(ID);
    if (doc->DadosDoc.front()->id_Controle < 1)
        throw std::runtime_error(doc->DadosDoc.front()->erro);
    return doc;
}

}  // namespace

std::string CnpjSHDownloadPDFMensal() {
    const char* v = std::getenv("TOVRIN_CNPJ_SH_PDF_MENSAL");
    return v ? v : "";
}

std::unique_ptr<TRespostaDownload> TGerenciadorRequisicao::RequisicaoDownloadPDFExterno(
    const std::string& CNPJ_SH, const std::string& Req) {
    std::vector<std::string> argumentos;
    try {
        auto q = decodificarConsulta(CNPJ_SH, Req, true, false);
        argumentos =
            ArgumentosDanfe(getTipoTovrin(), CNPJ_SH, q->cnpj, q->DadosDoc.front()->id_Consulta,
                            q->TipoImpressao, q->ModoEtiqueta);
    } catch (const std::exception& e) {
        return falha(e.what());
    }
    return ExecutaDanfe(argumentos);
}

std::unique_ptr<TRespostaDownload> TGerenciadorRequisicao::RequisicaoDownloadPDF(
    const std::string& CNPJ_SH, const std::string& Req) {
    try {
        auto q = decodificarConsulta(CNPJ_SH, Req, true, true);
        const int id = FRepoNotas->getDocAutorizado(
            CNPJ_SH, q->cnpj, q->DadosDoc.front()->id_Consulta, true, q->SituacaoSEFAZ);
        return GeraPDFByID(id, q->tamanhoImpressao, q->ModoEtiqueta, q->TipoImpressao);
    } catch (const std::exception& e) {
        sendLogException(e);
        return falha(e.what());
    }
}

std::unique_ptr<TRespostaDownload> TGerenciadorRequisicao::GeraPDFByID(
    int ID, TTamanhoImpressao tamanhoImpressao, bool ModoEtiqueta,
    dfe::TFdkTipoImpressao TipoImpressao) {
    try {
        auto doc = carregar(*FRepoNotas, ID);
        const bool outroFormato = (TipoImpressao != dfe::TFdkTipoImpressao::tiSemGeracao &&
                                   TipoImpressao != doc->TipoImpressao) ||
                                  ModoEtiqueta != doc->ModoEtiqueta ||
                                  (tamanhoImpressao != TTamanhoImpressao::tiPadrao &&
                                   tamanhoImpressao != doc->tamanhoImpressao);
        // A size asked for replaces the PDF; otherwise the cloud keeps what it has.
        bool substituir = !ModoCloud();
        if (tamanhoImpressao != TTamanhoImpressao::tiPadrao) {
            doc->tamanhoImpressao = tamanhoImpressao;
            substituir = true;
        }
        if (TipoImpressao != dfe::TFdkTipoImpressao::tiSemGeracao)
            doc->TipoImpressao = TipoImpressao;
        doc->ModoEtiqueta = ModoEtiqueta;
        doc->PDFForaDoArquivo = outroFormato;

        // A document this service did not issue (the import tool registered it
        // from its file, with the PDF it made) may have no certificate here
        // to render with: its stored PDF is what the client gets, unless
        // another form was asked for.
        const auto guardado = [&]() -> std::string {
            if (outroFormato || tamanhoImpressao != TTamanhoImpressao::tiPadrao) return "";
            std::error_code ec;
            const std::string pdf = FRepoNotas->RetornaCaminhoPDF(*doc);
            return std::filesystem::is_regular_file(pdf, ec) ? pdf : std::string();
        };
        std::unique_ptr<TRespostaImpressaoPDF> r;
        try {
            auto emissor = gerenciadorEmissao->emissorDocFiscal(*doc);
            auto transmissor = emissor->transmissor(*doc);
            auto objeto = emissor->objetoFdk(*doc);
            if (!transmissor || !objeto) throw std::runtime_error(kMsgSemRetornoEmissor);
            transmissor->FRepoNotas = emissor->FRepoNotas;
            transmissor->FRepoCerts = emissor->FRepoCerts;
            transmissor->FRepoLog = emissor->FRepoLog;
            auto componente = objeto->RetornaFDKConfigurado(*doc);
            auto danfe = objeto->RetornaFDKDanfeConfigurado(*doc, componente.get());
            r = transmissor->ImprimirPDF(*doc, componente.get(), danfe.get(), substituir);
        } catch (const std::exception& e) {
            if (const std::string pdf = guardado(); !pdf.empty()) {
                sendLogException(e);
                return sucesso(pdf);
            }
            throw;
        }
        if (auto* s = dynamic_cast<TRISucessoImpressaoPDF*>(r.get())) return sucesso(s->CaminhoPDF);
        if (const std::string pdf = guardado(); !pdf.empty()) return sucesso(pdf);
        if (auto* e = dynamic_cast<TRIErroImpressaoPDF*>(r.get())) return falha(e->erros);
        return falha("O Arquivo PDF informado não foi localizado.");
    } catch (const std::exception& e) {
        sendLogException(e);
        return falha(std::string("Erro ao realizar download de PDF: ") + e.what());
    }
}

std::unique_ptr<TRespostaDownload> TGerenciadorRequisicao::GeraXMLByID(int ID) {
    try {
        auto doc = carregar(*FRepoNotas, ID);
        std::unique_ptr<TRespostaGeraXML> r;
        switch (doc->SituacaoSEFAZ) {
            case TSituacaoSefaz::tssAutorizado:
            case TSituacaoSefaz::tssAutorizadoOff:
                r = FRepoNotas->GeraXMLAutorizado(*doc);
                break;
            case TSituacaoSefaz::tssDenegadoEmit:
                r = FRepoNotas->GeraXMLDenegadoEmit(*doc);
                break;
            case TSituacaoSefaz::tssDenegadoDest:
                r = FRepoNotas->GeraXMLDenegadoDest(*doc);
                break;
            case TSituacaoSefaz::tssInutilizado:
                r = FRepoNotas->GeraXMLInutilizado(*doc);
                break;
            case TSituacaoSefaz::tssCorrigido:
                r = FRepoNotas->GeraXMLCartaCorrecao(*doc);
                break;
            case TSituacaoSefaz::tssCancelado:
                r = FRepoNotas->GeraXMLCancelado(*doc);
                break;
            case TSituacaoSefaz::tssEncerrado:
                r = FRepoNotas->GeraXMLEncerrado(*doc);
                break;
            default:
                throw std::runtime_error("Situação Inválida para geração de XML");
        }
        if (auto* s = dynamic_cast<TRGXSucesso*>(r.get())) return sucesso(s->Link);
        return falha("O Arquivo XML informado não foi localizado.");
    } catch (const std::exception& e) {
        sendLogException(e);
        return falha(std::string("Erro ao realizar download de PDF: ") + e.what());
    }
}

std::unique_ptr<TRespostaDownload> TGerenciadorRequisicao::RequisicaoDownloadXML(
    const std::string& CNPJ_SH, const std::string& Req) {
    try {
        auto q = decodificarConsulta(CNPJ_SH, Req, true, true);
        const int id = FRepoNotas->getDocAutorizado(
            CNPJ_SH, q->cnpj, q->DadosDoc.front()->id_Consulta, false, q->SituacaoSEFAZ);
        return GeraXMLByID(id);
    } catch (const std::exception& e) {
        sendLogException(e);
        return falha(e.what());
    }
}

bool TGerenciadorRequisicao::EmitenteDaSoftwareHouse(const std::string& CNPJ_SH,
                                                     const std::string& CNPJ) {
    platform::db::Parametros p;
    p.Texto("CNPJ_SH", CNPJ_SH).Texto("CNPJ_EMITENTE", CNPJ);
    const auto linhas = FRepoNotas->rodaQueryComHistorico(
        "SELECT MAX(ID_DOCUMENTO) AS ID_DOCUMENTO FROM DOCUMENTO "
        "WHERE CNPJ_SH = :CNPJ_SH AND CNPJ_EMITENTE = :CNPJ_EMITENTE",
        p);
    return !linhas.empty() && !linhas.front().Valor("ID_DOCUMENTO").EhNulo();
}

std::unique_ptr<TRespostaDownload> TGerenciadorRequisicao::downloadMensal(
    const std::string& CNPJ_SH, const std::string& Req, const char* raiz) {
    auto q = decodificador.decodificarDocFiscalCons("application/xml", Req, true, false);
    if (!q) return falha("Tipo Arquivo Desconhecido");
    q->cnpj_SH = CNPJ_SH;
    if (!q->DadosDoc.front()->erro.empty()) return falha(q->DadosDoc.front()->erro);
    if (!platform::DocumentoValidoParaCaminho(q->cnpj))
        return falha("CNPJ inválido para o download.");
    if (ModoCloud() && !EmitenteDaSoftwareHouse(CNPJ_SH, q->cnpj))
        return falha("Arquivo Não encontrado no servidor");

    std::string caminho;
    try {
        const std::string mes = std::to_string(q->AnoNotas) + doisDigitos(q->MesNotas);
        caminho = platform::CaminhoAplicacao(std::string(raiz) + "/" + q->cnpj + "/" +
                                             TipoDocFiscalparaString(q->tipo) + "/" + mes + "/" +
                                             mes + ".zip");
    } catch (const std::exception&) {
        return falha("Arquivo Não encontrado no servidor");
    }
    std::error_code ec;
    if (std::filesystem::is_regular_file(caminho, ec)) return sucesso(caminho);
    return falha("Arquivo Não encontrado no servidor");
}

std::unique_ptr<TRespostaDownload> TGerenciadorRequisicao::RequisicaoDownloadXMLPeriodo(
    const std::string& CNPJ_SH, const std::string& Req) {
    return downloadMensal(CNPJ_SH, Req, "XMLs");
}

std::unique_ptr<TRespostaDownload> TGerenciadorRequisicao::RequisicaoDownloadPDFPeriodo(
    const std::string& CNPJ_SH, const std::string& Req) {
    if (getTipoTovrin() != TTipoTovrin::ttvOffline) {
        const std::string permitido = CnpjSHDownloadPDFMensal();
        if (permitido.empty() || CNPJ_SH != permitido) return falha("Serviço Inativo");
    }
    return downloadMensal(CNPJ_SH, Req, "PDFs");
}

std::unique_ptr<TRespostaDownload> TGerenciadorRequisicao::RequisicaoDownloadCertEnvio() {
    const std::string caminho = CaminhoPacoteCertificado();
    std::error_code ec;
    if (std::filesystem::is_regular_file(caminho, ec)) return sucesso(caminho);
    return nullptr;
}

}  // namespace service

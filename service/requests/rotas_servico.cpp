/*
 * Connects the HTTP paths to the request manager's methods. A handler builds a manager on its own
 * stack, passes it the parts of the request that its method takes and turns the result into an
 * HTTP response, either as text or as a file download. Two adapters cover the methods that take
 * the software house's CNPJ and the body; the others have their own lambdas. All of it goes into
 * the shared table returned by RotasHttp(), so registration has to run before requests are looked
 * up there.
 */
#include "service/requests/rotas_servico.h"

#include <memory>

#include "service/http/servidor_http.h"
#include "service/requests/gerenciador_requisicao.h"

namespace service {

namespace {

using MetodoTexto = std::string (TGerenciadorRequisicao::*)(const std::string&, const std::string&);
using Download = std::unique_ptr<TRespostaDownload> (TGerenciadorRequisicao::*)(const std::string&,
                                                                                const std::string&);

RespostaHttp texto(std::string t) {
    RespostaHttp r;
    r.texto = std::move(t);
    return r;
}

// The concrete type of the answer decides the response. A null pointer makes both casts yield
// null, so it ends in the general error, as does a type other than these two.
RespostaHttp download(std::unique_ptr<TRespostaDownload> resposta) {
    if (auto* ok = dynamic_cast<TRDSucesso*>(resposta.get()))
        return RespostaDownloadArquivo(ok->CaminhoArquivo);
    if (auto* falha = dynamic_cast<TRDFalha*>(resposta.get()))
        return RespostaDownloadErro(falha->Erro);
    return RespostaDownloadErro("O arquivo não pôde ser gerado.");
}

// The method pointer is captured by value because the handler runs long after this call has
// returned. Building the manager inside the lambda keeps requests from sharing its state.
ManipuladorHttp comTexto(MetodoTexto metodo) {
    return [metodo](const RequisicaoHttp& r) {
        TGerenciadorRequisicao g;
        return texto((g.*metodo)(r.cnpjSH, r.corpo));
    };
}

ManipuladorHttp comDownload(Download metodo) {
    return [metodo](const RequisicaoHttp& r) {
        TGerenciadorRequisicao g;
        // The manager lives until the response has been built from its answer.
        return download((g.*metodo)(r.cnpjSH, r.corpo));
    };
}

}  // namespace

void RegistrarRotasServico() {
    // Must be a reference; filling a copy would leave the shared table unchanged.
    TabelaRotasHttp& rotas = RotasHttp();
    using G = TGerenciadorRequisicao;
    // Assignment replaces the table's earlier content, so a route added to it before this call is
    // lost.
    rotas.exatas = {
        {"/CARTACORRECAO", comTexto(&G::RequisicaoCartaCorrecao)},
        {"/ENVIAR", comTexto(&G::RequisicaoEnvio)},
        {"/ENCERRAR", comTexto(&G::RequisicaoEncerramento)},
        {"/CONSULTANAOENCERRADOS", comTexto(&G::RequisicaoConsultaNaoEncerrados)},
        {"/CANCELAR", comTexto(&G::RequisicaoCancelamento)},
        {"/INUTILIZAR", comTexto(&G::RequisicaoInutilizacao)},
        {"/CONSULTAR", comTexto(&G::RequisicaoConsulta)},
        {"/ENVIARCERTIFICADO", comTexto(&G::RequisicaoEnvioCertificado)},
        {"/ENVIARCSC", comTexto(&G::RequisicaoEnvioCSC)},
        {"/CONFIGEMAIL", comTexto(&G::RequisicaoConfigEmail)},
        {"/CONFIGIMPRESSAO", comTexto(&G::RequisicaoConfigImpressao)},
        {"/LOGO", comTexto(&G::RequisicaoEnvioLogo)},
        {"/IMPRIMIR",
         [](const RequisicaoHttp& r) {
             TGerenciadorRequisicao g;
             return texto(g.RequisicaoImpressao(r.cnpjSH, r.corpo));
         }},
        {"/ENVIAREMAIL",
         [](const RequisicaoHttp& r) {
             TGerenciadorRequisicao g;
             return texto(g.RequisicaoEnvioEmail(r.cnpjSH, r.corpo));
         }},
        {"/PING",
         [](const RequisicaoHttp&) {
             TGerenciadorRequisicao g;
             // Takes no arguments, so its type does not fit comTexto.
             return texto(g.RequisicaoPing());
         }},
        {"/STATUSSEFAZ", comTexto(&G::RequisicaStatusSefaz)},
        {"/CONSULTARDOCSEFAZ", comTexto(&G::RequisicaoSincronizaSefaz)},
        {"/IMPRESSORAS",
         [](const RequisicaoHttp& r) {
             TGerenciadorRequisicao g;
             // Only the body is passed on; the CNPJ in the request is not used for this list.
             return texto(g.RequisicaoListaImpressoras(r.corpo));
         }},
        {"/SATS",
         [](const RequisicaoHttp& r) {
             TGerenciadorRequisicao g;
             return texto(g.RequisicaoListaSats(r.corpo));
         }},
        {"/REGISTRATERMINAL", comTexto(&G::RequisicaoRegistraTerminal)},
        {"/CONFIGURASAT", comTexto(&G::RequisicaoConfiguraSat)},
        {"/CONSULTATERMINAIS", comTexto(&G::RequisicaoListaTerminais)},
        {"/DOWNLOADCERTSIGN",
         [](const RequisicaoHttp&) {
             TGerenciadorRequisicao g;
             auto resposta = g.RequisicaoDownloadCertEnvio();
             if (auto* ok = dynamic_cast<TRDSucesso*>(resposta.get()))
                 return RespostaDownloadArquivo(ok->CaminhoArquivo);
             // Anything but a success is answered with a default response, without the error text
             // that download() would send; that is why this route does not use it.
             return RespostaHttp{};
         }},
    };
    // "/DOWNLOADXML" also begins "/DOWNLOADXMLMES", and the PDF pair is alike, so a plain
    // starts-with test cannot tell these keys apart.
    rotas.prefixos15 = {
        {"/DOWNLOADPDF", comDownload(&G::RequisicaoDownloadPDFExterno)},
        {"/DOWNLOADXML", comDownload(&G::RequisicaoDownloadXML)},
        {"/DOWNLOADXMLMES", comDownload(&G::RequisicaoDownloadXMLPeriodo)},
        {"/DOWNLOADPDFMES", comDownload(&G::RequisicaoDownloadPDFPeriodo)},
        {"/CONSULTAGTIN", comTexto(&G::RequisicaoConsultaGtin)},
    };
    rotas.getVersaoClient = [](const RequisicaoHttp&) {
        TGerenciadorRequisicao g;
        return texto(g.RequisicaoUltimaVersaoClient());
    };
    rotas.registraResumo = [](const RequisicaoHttp& r) {
        TGerenciadorRequisicao g;
        // Gives the manager the caller's address instead of a CNPJ and returns no response of its
        // own.
        g.RequisicaoRegistraResumo(r.ip, r.corpo);
    };
}

}  // namespace service

/*
 * Connects the NF-e/NFC-e family to the emission service. TNfeEmissor hands out the transmitter,
 * the validator and the object builder; the builder collects folders and certificate from the
 * repositories, has MontaConfigComponenteNFe turn them into settings, and passes these to the
 * registered maker. The maker is process-wide state behind a mutex and must be registered before a
 * component is requested, or the request throws.
 */
#include "nfe/service/nfe_emissor.h"

#include <algorithm>
#include <mutex>

#include "nfe/model/fdk_nfe_exception.h"
#include "nfe/service/danfe_nfe_servico.h"
#include "nfe/service/nfe_transmissor.h"
#include "nfe/service/nfe_validador.h"
#include "platform/util/caminhos.h"
#include "service/core/svc_dfe_util.h"
#include "service/emission/servicos_familias.h"
#include "service/repositories/repositorios_emissor.h"
#include "service/text/xml_texto.h"

namespace nfe {

using service::tAcao;
using service::TDocumentoFiscalXML;
using service::TTipoDocumentoFiscal;

namespace {

std::mutex mtxCriadores;
// The maker lives in a function-local static, so it is constructed on first use and a registration
// made during static initialisation still finds it. Callers hold mtxCriadores while they use the
// reference.
CriadorComponenteNFe& CriadorComponente() {
    static CriadorComponenteNFe c;
    return c;
}
std::string Maiusculas(std::string s) {
    // The parameter is unsigned char because toupper is undefined for negative values, which a
    // plain char can give for accented bytes.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
    return s;
}

}  // namespace

ConfigComponenteNFe MontaConfigComponenteNFe(const TDocumentoFiscalXML& doc,
                                             const std::string& pastaNotas,
                                             const std::string& pastaLog,
                                             const service::TDadosCertificadoDfe& cert) {
    ConfigComponenteNFe c;
    c.PathSchemas = service::PastaSchemasFamilia("NFe", "nfe");
    // The notes folder goes into the one path field that fits the action; for other actions all
    // three stay empty.
    switch (doc.Acao) {
        case tAcao::taEnvio:
            c.PathNFe = pastaNotas;
            break;
        case tAcao::taCancelamento:
        case tAcao::taCartaCorrecao:
            c.PathEvento = pastaNotas;
            break;
        case tAcao::taInutilizacao:
            c.PathInu = pastaNotas;
            break;
        default:
            break;
    }
    c.Salvar = true;
    c.PathSalvar = pastaLog;

    const std::string uf = Maiusculas(doc.autorizador);
    const std::string req = service::TextoDoXml(doc.xmlReq);
    const std::string forca = Maiusculas(service::LerTagXML(req, "forcatagicmssubstituto", true));
    // A value in the request beats the default of the state. With no tag, SP and MG force the tag;
    // with one, nothing but SIM does, so "nao" switches it off even in SP.
    if (forca.empty() ? (uf == "SP" || uf == "MG") : forca == "SIM")
        c.ForcarGerarTagRejeicao938 = TForcarGeracaoTag::fgtSempre;

    c.RetirarAcentos = uf == "MT" || doc.RemoveAcentos;
    if (doc.tipo == TTipoDocumentoFiscal::tdfNfce) {
        c.ModeloDF = TfisModeloDF::moNFCe;
        const std::string sh = CnpjSoftwareHouseQRCodeV3();
        // Version 3 applies in the test environment or when the record's software house is the
        // configured one. The check for an empty sh keeps two blank values from counting as a
        // match.
        c.VersaoQRCode =
            doc.ambiente == service::TAmbiente::tamHomologacao || (!sh.empty() && doc.cnpj_SH == sh)
                ? TfisVersaoQrCode::veqr300
                : TfisVersaoQrCode::veqr200;
    }

    // The authorised XML wins over the request, and the content of dadosdoc is used when that tag
    // is present; otherwise the whole text is the document.
    const std::string fonte = doc.xmlAutorizado ? service::TextoDoXml(doc.xmlAutorizado) : req;
    const std::string dados = service::RetornaTagXML(fonte, "dadosdoc", true);
    c.TextoDocumento = dados.empty() ? fonte : service::LerTagXML(fonte, "dadosdoc", true);
    if (doc.xmlRetornoProcessamento &&
        (doc.Acao == tAcao::taCartaCorrecao || doc.Acao == tAcao::taCancelamento)) {
        const std::string t =
            service::TrataXML(service::TextoDoXml(doc.xmlRetornoProcessamento), false);
        const std::string ev = service::LerTagXML(
            t, doc.Acao == tAcao::taCartaCorrecao ? "xmlcartacorrecao" : "xmlcancelado", true);
        // Without the expected event tag, the whole processing answer is passed on as the events
        // text.
        c.TextoEventos = ev.empty() ? t : ev;
    }

    c.FormaEmissao = service::TipoEmissaoParaFormaFDK(doc.TipoEmissao);
    c.Ambiente = service::AmbienteParaFDK(doc.ambiente);
    c.UF = doc.autorizador;
    c.ModoNuvem = service::getTipoTovrin() == service::TTipoTovrin::ttvServer ||
                  service::getTipoTovrin() == service::TTipoTovrin::ttvServerTestes;
    // Other versions keep the default of the settings, ve400.
    if (doc.versao == service::TVersaoDocumentoFiscal::tvd310) c.VersaoDF = TfisVersaoDF::ve310;

    const auto cc = service::CertificadoDeDadosArmazenados(cert.certificado, cert.senha);
    c.NumeroSerie = cc.NumeroSerie;
    c.DadosPFX = cc.DadosPFX;
    c.Senha = cc.Senha;
    if (doc.tipo == TTipoDocumentoFiscal::tdfNfce) {
        c.IdCSC = cert.idCSC;
        c.CSC = cert.CSC;
    }
    return c;
}

void RegistrarComponenteNFe(CriadorComponenteNFe criador) {
    std::lock_guard lk(mtxCriadores);
    CriadorComponente() = std::move(criador);
}

std::unique_ptr<IComponenteNFeServico> TObjetoFDKNfe::Componente(TDocumentoFiscalXML& doc) {
    CriadorComponenteNFe criador;
    {
        // The maker is copied under the lock and called after its release, so building a component
        // does not block a registration, and a new registration cannot replace the function during
        // the call.
        std::lock_guard lk(mtxCriadores);
        criador = CriadorComponente();
    }
    // Calling an empty std::function would throw bad_function_call; this gives the caller a
    // message that names the cause.
    if (!criador) throw EFdkNFeException("Componente NF-e não disponível neste programa");
    service::RepositoriosEmissor repos(notas_, certs_, log_);
    // The folder is requested with taDesconhecida; doc.Acao decides later which path field
    // receives it.
    const std::string pastaNotas = repos.Notas().RetornaDiretorioNotas(doc, tAcao::taDesconhecida);
    const std::string pastaLog = repos.PastaLogTransmissao(doc);
    const auto cert = repos.Certificados().dadosCertificado(doc.cnpj_SH, doc.cnpj);
    // A missing certificate record is not an error at this point: the settings are built from
    // blank certificate data.
    return criador(MontaConfigComponenteNFe(doc, pastaNotas, pastaLog,
                                            cert ? *cert : service::TDadosCertificadoDfe{}));
}

std::unique_ptr<service::ComponenteFDK> TObjetoFDKNfe::RetornaFDKConfigurado(
    TDocumentoFiscalXML& doc) {
    return Componente(doc);
}

std::unique_ptr<service::ComponenteFDK> TObjetoFDKNfe::RetornaFDKDanfeConfigurado(
    TDocumentoFiscalXML& doc, service::ComponenteFDK* objFDK) {
    // A null result tells the caller that this family has no DANFE for the type.
    if (doc.tipo != TTipoDocumentoFiscal::tdfNfe && doc.tipo != TTipoDocumentoFiscal::tdfNfce)
        return nullptr;
    auto parametros = NovoRepoParametros();
    return RetornaDanfeConfigurado(doc, ComponenteNFe(objFDK), notas_, *parametros);
}

std::unique_ptr<service::TTransmissor> TNfeEmissor::transmissor(TDocumentoFiscalXML&) {
    return TransmissorComComponente<TNfeTransmissor, TObjetoFDKNfe>();
}

std::unique_ptr<service::TValidador> TNfeEmissor::validador(TDocumentoFiscalXML& doc) {
    switch (doc.versao) {
        case service::TVersaoDocumentoFiscal::tvd310:
            return std::make_unique<TNfeValidador310>();
        case service::TVersaoDocumentoFiscal::tvd400:
            return std::make_unique<TNfeValidador400>();
        case service::TVersaoDocumentoFiscal::tvd100:
        case service::TVersaoDocumentoFiscal::tvd300:
            throw EFdkNFeException("Versão de NF-e Não Implementada!");
        default:
            throw EFdkNFeException("Versão de NF-e Inválida!");
    }
}

std::unique_ptr<service::TObjetoFDK> TNfeEmissor::objetoFdk(TDocumentoFiscalXML&) {
    return std::make_unique<TObjetoFDKNfe>(FRepoNotas, FRepoCerts, FRepoLog);
}

void RegistrarFamiliaNFeServico() {
    // The lambda creates a new emitter on each call, so emitters share no object.
    service::RegistrarFamiliaNFe([] { return std::make_unique<TNfeEmissor>(); });
}

}  // namespace nfe

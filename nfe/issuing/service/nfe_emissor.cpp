/*
 * Builds a configured component for a fiscal document record and hands out the transmitter,
 * validator and FDK object that work with it. TNfeEmissor passes its repository pointers on; the
 * transmitter it returns calls TObjetoFDKNfe::Componente, which gathers folders and certificate,
 * has MontaConfigComponenteNFe turn them into a configuration and passes that to the registered
 * creator. The creator is state shared by the whole process and guarded by a mutex, so
 * RegistrarComponenteNFe must have run before a component is asked for, otherwise Componente
 * throws.
 */
#include "nfe/issuing/service/nfe_emissor.h"

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "nfe/issuing/service/danfe_nfe_servico.h"
#include "nfe/issuing/service/nfe_transmissor.h"
#include "nfe/issuing/service/nfe_validador.h"
#include "nfe/model/fdk_nfe_exception.h"
#include "platform/util/caminhos.h"
#include "service/core/svc_dfe_util.h"
#include "service/emission/servicos_familias.h"
#include "service/repositories/repositorio_docs_fiscais.h"
#include "service/repositories/repositorio_log.h"
#include "service/text/xml_texto.h"

namespace nfe {

using service::tAcao;
using service::TDocumentoFiscalXML;
using service::TTipoDocumentoFiscal;

namespace {

// Guards the creator below: registration writes it and Componente copies it, possibly from
// different threads.
std::mutex mtxCriadores;
// The creator is a local static, built on first use, so a registration made during static
// initialisation of another unit still finds it constructed.
TCriadorComponenteNFe& CriadorComponente() {
    static TCriadorComponenteNFe c;
    return c;
}
std::string Maiusculas(std::string s) {
    // The cast to unsigned char matters because toupper is undefined for negative values, which
    // the bytes of accented UTF-8 letters can be.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
    return s;
}

// A null document reads as empty text, so callers can search it for tags without testing it first.
std::string Texto(const service::TXmlDocumento& d) {
    return d ? d->Xml() : "";
}


}  // namespace

// Translates the record into component settings. Which fields are filled depends on action,
// document type and state; whatever is not set here keeps the default of TConfigComponenteNFe.
TConfigComponenteNFe MontaConfigComponenteNFe(const TDocumentoFiscalXML& doc,
                                              const std::string& pastaNotas,
                                              const std::string& pastaLog,
                                              const service::TDadosCertificadoDfe& cert) {
    TConfigComponenteNFe c;
    c.PathSchemas = service::PastaSchemasFamilia("NFe", "nfe");
    // The one notes folder goes into the path that belongs to the action: documents for sending,
    // events for cancellation and correction letter, inutilização for number ranges. Other actions
    // leave these three paths at their defaults.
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
    const std::string req = Texto(doc.xmlReq);
    // A value in the request wins over the state rule. With SP and no tag the generation is
    // forced; with SP and "nao" the text becomes "NAO", which is neither empty nor "SIM", so it is
    // not.
    const std::string forca = Maiusculas(service::LerTagXML(req, "forcatagicmssubstituto", true));
    if (forca.empty() ? (uf == "SP" || uf == "MG") : forca == "SIM")
        c.ForcarGerarTagRejeicao938 = TForcarGeracaoTag::fgtSempre;

    // For MT accents are removed whatever the record asks for; elsewhere the record's own flag
    // decides.
    c.RetirarAcentos = uf == "MT" || doc.RemoveAcentos;
    if (doc.tipo == TTipoDocumentoFiscal::tdfNfce) {
        c.ModeloDF = TfisModeloDF::moNFCe;
        const std::string sh = CnpjSoftwareHouseQRCodeV3();
        // Homologação uses version 3 of the QR code. Production does so when the software house of
        // the record is the configured one; the empty test keeps an unset configuration from
        // matching a record whose cnpj_SH is empty too.
        c.VersaoQRCode =
            doc.ambiente == service::TAmbiente::tamHomologacao || (!sh.empty() && doc.cnpj_SH == sh)
                ? TfisVersaoQrCode::veqr300
                : TfisVersaoQrCode::veqr200;
    }

    // The authorised XML is preferred to the request because it is the later state of the same
    // document.
    const std::string fonte = doc.xmlAutorizado ? Texto(doc.xmlAutorizado) : req;
    const std::string dados = service::RetornaTagXML(fonte, "dadosdoc", true);
    // The document may come wrapped in a dadosdoc element. When that is found its content is used,
    // otherwise the whole text is taken as the document.
    c.TextoDocumento = dados.empty() ? fonte : service::LerTagXML(fonte, "dadosdoc", true);
    // Event text is loaded for the two event actions alone. If the wrapper tag of the action is
    // absent or empty, the whole treated return text is used.
    if (doc.xmlRetornoProcessamento &&
        (doc.Acao == tAcao::taCartaCorrecao || doc.Acao == tAcao::taCancelamento)) {
        const std::string t = service::TrataXML(Texto(doc.xmlRetornoProcessamento), false);
        const std::string ev = service::LerTagXML(
            t, doc.Acao == tAcao::taCartaCorrecao ? "xmlcartacorrecao" : "xmlcancelado", true);
        c.TextoEventos = ev.empty() ? t : ev;
    }

    c.FormaEmissao = service::TipoEmissaoParaFormaFDK(doc.TipoEmissao);
    // Every value other than production falls to homologação, so an unset environment cannot issue
    // real documents.
    c.Ambiente = doc.ambiente == service::TAmbiente::tamProducao
                     ? dfe::TFdkTipoAmbiente::taProducao
                     : dfe::TFdkTipoAmbiente::taHomologacao;
    c.UF = doc.autorizador;
    c.ModoNuvem = service::getTipoTovrin() == service::TTipoTovrin::ttvServer ||
                  service::getTipoTovrin() == service::TTipoTovrin::ttvServerTestes;
    if (doc.versao == service::TVersaoDocumentoFiscal::tvd310) c.VersaoDF = TfisVersaoDF::ve310;

    // The same field carries either a serial number or the certificate content, told apart by
    // length: up to 200 characters is taken as a serial number, 201 or more as PFX data.
    if (cert.certificado.size() < 201)
        c.NumeroSerie = cert.certificado;
    else
        c.DadosPFX = cert.certificado;
    c.Senha = cert.senha;
    // The CSC pair is passed for NFC-e alone, where the QR code needs it.
    if (doc.tipo == TTipoDocumentoFiscal::tdfNfce) {
        c.IdCSC = cert.idCSC;
        c.CSC = cert.CSC;
    }
    return c;
}

// A later registration replaces the earlier one. Components already created are not touched.
void RegistrarComponenteNFe(TCriadorComponenteNFe criador) {
    std::lock_guard lk(mtxCriadores);
    CriadorComponente() = std::move(criador);
}

// The repositories are borrowed, not owned, and must outlive this object. Notes, certificates and
// log may each be null, in which case Componente makes its own for the call.
TObjetoFDKNfe::TObjetoFDKNfe(service::TRepositorioDocsFiscais* notas,
                             service::TRepositorioCertificados* certs,
                             service::TRepositorioLog* log)
    : NovoRepoParametros([] { return std::make_unique<service::TRepositorioParametrosBD>(); }),
      notas_(notas),
      certs_(certs),
      log_(log) {}

// Collects what the configuration needs and calls the creator. Repositories made here die when the
// call returns, which works because the configuration receives folder texts and certificate data,
// not the repositories.
std::unique_ptr<IComponenteNFeServico> TObjetoFDKNfe::Componente(TDocumentoFiscalXML& doc) {
    TCriadorComponenteNFe criador;
    {
        // The creator is copied under the lock and called after it is released, so building a
        // component does not hold up other threads or deadlock if the creator registers another
        // one.
        std::lock_guard lk(mtxCriadores);
        criador = CriadorComponente();
    }
    if (!criador) throw EFdkNFeException("Componente NF-e não disponível neste programa");
    std::unique_ptr<service::TRepositorioDocsFiscaisBD> notasProprio;
    service::TRepositorioDocsFiscais* notas = notas_;
    if (!notas) {
        notasProprio = std::make_unique<service::TRepositorioDocsFiscaisBD>();
        notas = notasProprio.get();
    }
    service::TRepositorioLog logProprio;
    service::TRepositorioLog& log = log_ ? *log_ : logProprio;
    std::unique_ptr<service::TRepositorioCertificados> certsProprio;
    service::TRepositorioCertificados* certs = certs_;
    if (!certs) {
        certsProprio = std::make_unique<service::TRepositorioCertificadosBD>();
        certs = certsProprio.get();
    }
    const std::string pastaNotas = notas->RetornaDiretorioNotas(doc, tAcao::taDesconhecida);
    const std::string pastaLog =
        log.RetornaDiretorioLog(doc.tipo, doc.Acao, doc.cnpj, service::TTipoLog::tlTransmissao);
    // The SOAP traffic holds the documents and the parties: owner only.
    log.VerificaDiretorioLog(pastaLog);
    // Runs after the folder check because the folder has to exist. This overload throws when the
    // mode cannot be changed, and then no component is built.
    std::filesystem::permissions(pastaLog, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    const auto cert = certs->dadosCertificado(doc.cnpj_SH, doc.cnpj);
    // With no certificate found, empty data is passed on; its length of 0 falls under the serial
    // number case, so NumeroSerie stays empty.
    return criador(MontaConfigComponenteNFe(doc, pastaNotas, pastaLog,
                                            cert ? *cert : service::TDadosCertificadoDfe{}));
}

std::unique_ptr<service::TComponenteFDK> TObjetoFDKNfe::RetornaFDKConfigurado(
    TDocumentoFiscalXML& doc) {
    return Componente(doc);
}

std::unique_ptr<service::TComponenteFDK> TObjetoFDKNfe::RetornaFDKDanfeConfigurado(
    TDocumentoFiscalXML& doc, service::TComponenteFDK* objFDK) {
    // Other document types give null instead of an exception, so the caller has to test the
    // result.
    if (doc.tipo != TTipoDocumentoFiscal::tdfNfe && doc.tipo != TTipoDocumentoFiscal::tdfNfce)
        return nullptr;
    auto parametros = NovoRepoParametros();
    return RetornaDanfeConfigurado(doc, ComponenteNFe(objFDK), notas_, *parametros);
}

std::unique_ptr<service::TTransmissor> TNfeEmissor::transmissor(TDocumentoFiscalXML&) {
    auto t = std::make_unique<TNfeTransmissor>();
    auto* notas = FRepoNotas;
    auto* certs = FRepoCerts;
    auto* log = FRepoLog;
    // The lambda copies the three pointers and not this, so the transmitter may outlive the
    // emitter, though not the repositories behind any non-null pointer.
    t->NovoComponente = [notas, certs, log](TDocumentoFiscalXML& d) {
        return TObjetoFDKNfe(notas, certs, log).Componente(d);
    };
    return t;
}

std::unique_ptr<service::TValidador> TNfeEmissor::validador(TDocumentoFiscalXML& doc) {
    // The layout version picks the validator. Versions 1.00 and 3.00 are recognised but refused
    // with their own message, apart from values that are no known version.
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

// Makes the emitter available to the service layer. The component creator is registered
// separately, and transmission needs both.
void RegistrarFamiliaNFeServico() {
    service::RegistrarFamiliaNFe([] { return std::make_unique<TNfeEmissor>(); });
}

}  // namespace nfe

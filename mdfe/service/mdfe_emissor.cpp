/*
 * Assembles what the service uses to emit one MDF-e record: the configured component, its DAMDFE,
 * the transmitter and the validator. TObjetoFDKMDFe::Componente finds the folders, completes a
 * request that lacks its numeric code, looks up the stored certificate and passes the lot through
 * MontaConfigComponenteMDFe to NovoComponenteMDFeFdk. The code has to be in doc.xmlReq before the
 * settings are assembled, because the manifest's text is taken from there. TMDFeEmissor creates
 * these objects on request, and RegistrarFamiliaMDFeServico makes it known to the emitter factory.
 */
#include "mdfe/service/mdfe_emissor.h"

#include <cstdlib>
#include <filesystem>
#include <regex>

#include "dfe/chave_acesso.h"
#include "mdfe/printouts/fdk_mdfe_damdfe_class.h"
#include "mdfe/service/mdfe_validador.h"
#include "platform/util/caminhos.h"
#include "service/core/svc_dfe_util.h"
#include "service/emission/servicos_familias.h"
#include "service/repositories/repositorios_emissor.h"
#include "service/text/srv_dfe_base64.h"
#include "service/text/xml_texto.h"

namespace mdfe {

using dfe::TFdkTipoEvento;
using printouts::TFdkMDFeDAMDFeRL;
using service::tAcao;
using service::TextoDoXml;
using service::XmlOuNenhum;

// Walks the <ide> blocks and copies text to r when a block changes. Positions refer to the
// untouched request, so a longer replacement does not shift the next search.
std::string ComCodigoNumerico(const std::string& requisicao) {
    static const std::regex numero("<nMDF>\\s*([0-9]+)\\s*</nMDF>");
    static const std::regex codigo("<cMDF>\\s*([0-9]*)\\s*</cMDF>|<cMDF\\s*/>");
    std::string r;
    std::size_t de = 0;
    for (auto a = requisicao.find("<ide>"); a != std::string::npos;
         a = requisicao.find("<ide>", a + 1)) {
        const auto b = requisicao.find("</ide>", a);
        if (b == std::string::npos) break;
        std::string ide = requisicao.substr(a, b - a);
        std::smatch n, c;
        // A block without a number is left as it is, since the draw takes the number as input.
        if (!std::regex_search(ide, n, numero)) continue;
        const bool temCodigo = std::regex_search(ide, c, codigo);
        // The leading "0" lets an empty tag parse: "" becomes 0 and gets a code, while "01234567"
        // becomes 1234567 and is kept. A self-closed tag leaves the group unmatched and also gets
        // one.
        if (temCodigo && c[1].matched && std::stoll("0" + c[1].str()) != 0) continue;
        std::string novo = std::to_string(dfe::GerarCodigoDFe(std::stoi(n[1].str()), 8));
        // The code is padded to eight digits, so 4321 is written as 00004321.
        novo = "<cMDF>" + std::string(8 - novo.size(), '0') + novo + "</cMDF>";
        // An existing tag is replaced where it stands; a missing one is inserted right after
        // </nMDF>.
        if (temCodigo)
            ide.replace(c.position(0), c.length(0), novo);
        else
            ide.insert(n.position(0) + n.length(0), novo);
        r += requisicao.substr(de, a - de) + ide;
        // The closing </ide> is not copied yet; it goes out with the next stretch or with the
        // tail.
        de = b;
    }
    // A de of 0 means that no block changed, and the request comes back identical, which
    // Componente relies on to tell whether a code was drawn.
    return de == 0 ? requisicao : r + requisicao.substr(de);
}

// ------------------------------------------------------------- TObjetoFDKMDFe

ConfigComponenteMDFe MontaConfigComponenteMDFe(const TDocumentoFiscalXML& doc,
                                               const std::string& pastaNotas,
                                               const std::string& pastaLog,
                                               const service::TDadosCertificadoDfe* cert) {
    ConfigComponenteMDFe c;
    c.PathSchemas = service::PastaSchemasFamilia("MDFe", "mdfe");
    c.PathMDFe = pastaNotas;
    c.PathSalvar = pastaLog;
    // A variable that is set but empty counts as absent, so the built-in service table stays in
    // use.
    if (const char* ini = std::getenv("TOVRIN_INI_SERVICOS_MDFE"); ini && *ini) c.IniServicos = ini;
    c.FormaEmissao = service::TipoEmissaoParaFormaFDK(doc.TipoEmissao);
    c.Ambiente = service::AmbienteParaFDK(doc.ambiente);
    c.UF = doc.autorizador;
    // Without a certificate CertificadoArmazenado stays false, and the builder then skips the
    // certificate's data altogether.
    if (cert) {
        const auto cc = service::CertificadoDeDadosArmazenados(cert->certificado, cert->senha);
        c.CertificadoArmazenado = true;
        c.NumeroSerie = cc.NumeroSerie;
        c.DadosPFX = cc.DadosPFX;
        c.Senha = cc.Senha;
    }
    if (const char* ca = std::getenv("TOVRIN_ARQUIVO_CA"); ca && *ca) c.ArquivoCA = ca;
    // The manifest: the authorised one when stored, else the request's.
    const std::string fonte =
        doc.xmlAutorizado ? TextoDoXml(doc.xmlAutorizado) : TextoDoXml(doc.xmlReq);
    c.TextoManifesto = service::LerTagXML(fonte, "dadosdoc", true);
    // A text without the dadosdoc wrapper is used whole.
    if (c.TextoManifesto.empty()) c.TextoManifesto = fonte;
    if (doc.Acao == tAcao::taEncerramento) {
        // The row's own processed event: the stored answer wraps it, and a
        // delayed row's answer holds none.
        std::string evento = TextoDoXml(doc.xmlEncerrado);
        if (evento.find("<procEventoMDFe") == std::string::npos && doc.xmlRetornoProcessamento)
            evento = service::TrataXML(TextoDoXml(doc.xmlRetornoProcessamento), false);
        c.TextoEvento = ProcEventoMDFe(evento, TFdkTipoEvento::teEncerramento);
    }
    return c;
}

std::unique_ptr<IComponenteMDFeServico> TObjetoFDKMDFe::Componente(TDocumentoFiscalXML& doc) {
    service::RepositoriosEmissor repos(notas_, certs_, log_);
    service::TRepositorioDocsFiscais& notas = repos.Notas();
    const std::string pastaNotas = notas.RetornaDiretorioNotas(doc, tAcao::taDesconhecida);
    const std::string pastaLog = repos.PastaLogTransmissao(doc);
    // An authorised manifest is left alone: its code is part of the signed key, so a new one would
    // make it another document.
    if (!doc.xmlAutorizado && doc.xmlReq) {
        // A manifest without its code gets one drawn once, kept with the row.
        const std::string fonte = TextoDoXml(doc.xmlReq);
        const std::string comCodigo = ComCodigoNumerico(fonte);
        if (!fonte.empty() && comCodigo != fonte) {
            const int id = doc.DadosDoc.empty() ? 0 : doc.DadosDoc.front()->id_Controle;
            // Without a positive row id the code lives in doc.xmlReq alone and is not stored.
            if (id > 0) notas.registrarDadosDocumento(id, comCodigo);
            doc.xmlReq = XmlOuNenhum(comCodigo);
        }
    }
    const auto cert = repos.Certificados().dadosCertificado(doc.cnpj_SH, doc.cnpj);
    return NovoComponenteMDFeFdk(
        MontaConfigComponenteMDFe(doc, pastaNotas, pastaLog, cert ? &*cert : nullptr));
}

std::unique_ptr<ComponenteFDK> TObjetoFDKMDFe::RetornaFDKConfigurado(TDocumentoFiscalXML& doc) {
    return Componente(doc);
}

std::unique_ptr<ComponenteFDK> TObjetoFDKMDFe::RetornaFDKDanfeConfigurado(TDocumentoFiscalXML& doc,
                                                                          ComponenteFDK* objFDK) {
    auto d = std::make_unique<TFdkMDFeDAMDFeRL>();
    // Without an MDF-e component the printout is still built, just not linked to one.
    if (const auto porta = PortaMDFe::Se(objFDK)) (*porta)->LigarDAMDFE(*d);
    // The logo: the emitter's stored picture, else logo.png or logo.jpg of the program.
    auto params = NovoRepoParametros();
    params->BuscaDadosParametro(doc.cnpj_SH, doc.cnpj, doc.tipo, "LOGO_EMITENTE", "");
    std::string logo;
    bool expandir = false;
    if (params->qtdeParam() > 0) {
        const std::string dados =
            service::TSrvDfeBase64::Decode64(params->getParametroLista("LOGO").Valor_Param);
        if (!dados.empty()) logo = dados;  // picture bytes: no temporary file to leave behind
        expandir = params->getParametroLista("EXPANDIR").Valor_Param == "SIM";
    }
    if (logo.empty())
        for (const char* nome : {"logo.png", "logo.jpg"})
            if (std::filesystem::exists(platform::PastaAplicacao() + nome)) {
                logo = platform::PastaAplicacao() + nome;
                break;
            }
    service::RepositoriosEmissor repos(notas_);
    d->SetPathPDF(repos.Notas().RetornaDiretorioPDF(doc, tAcao::taDesconhecida));
    // Read back after SetPathPDF, which has to come first for this folder to be the record's.
    d->PastaBasePDF = d->PathPDFArmazenado();
    d->Impressora = doc.Impressora;
    d->SetNumCopias(doc.Numero_Copias);
    d->CasasDecimais.SetqCom(3);
    d->CasasDecimais.MaskqCom = ",0.000";
    d->CasasDecimais.MaskvUnCom = ",0.000";
    d->MostraPreview = false;
    d->MostraStatus = false;
    d->Sistema = !doc.DadosDoc.empty() ? doc.DadosDoc.front()->dados_rodape : "";
    if (d->Sistema.empty()) d->Sistema = "Transmitido por Tovrin";
    // A margin of 0 means not configured and keeps the printout's own value; the same goes for the
    // other three.
    if (doc.ConfigDanfe.MargemEsquerda != 0) d->MargemEsquerda = doc.ConfigDanfe.MargemEsquerda;
    if (doc.ConfigDanfe.MargemDireita != 0) d->MargemDireita = doc.ConfigDanfe.MargemDireita;
    if (doc.ConfigDanfe.MargemSuperior != 0) d->MargemSuperior = doc.ConfigDanfe.MargemSuperior;
    if (doc.ConfigDanfe.MargemInferior != 0) d->MargemInferior = doc.ConfigDanfe.MargemInferior;
    d->Cancelada = doc.Acao == tAcao::taCancelamento;
    d->ExpandeLogoMarca = false;
    if (!logo.empty()) {
        d->Logo = logo;
        d->ExpandeLogoMarca = expandir;
    }
    return d;
}

// --------------------------------------------------------------- TMDFeEmissor

std::unique_ptr<service::TTransmissor> TMDFeEmissor::transmissor(TDocumentoFiscalXML&) {
    return TransmissorComComponente<TMDFeTransmissor, TObjetoFDKMDFe>();
}

// The version is checked before anything is built, so a record of another version gets an
// exception and no validator.
std::unique_ptr<service::TValidador> TMDFeEmissor::validador(TDocumentoFiscalXML& doc) {
    if (doc.versao != service::TVersaoDocumentoFiscal::tvd300)
        throw EFdkMDFeException("Versão de NF-e Inválida!");
    return std::make_unique<TMDFeValidador300>();
}

std::unique_ptr<service::TObjetoFDK> TMDFeEmissor::objetoFdk(TDocumentoFiscalXML&) {
    return std::make_unique<TObjetoFDKMDFe>(FRepoNotas, FRepoCerts, FRepoLog);
}

void RegistrarFamiliaMDFeServico() {
    // The factory receives a function and not an object, so a new emitter is made at each call.
    service::RegistrarFamiliaMDFe([] { return std::make_unique<TMDFeEmissor>(); });
}

}  // namespace mdfe

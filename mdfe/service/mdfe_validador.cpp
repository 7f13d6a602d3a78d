/*
 * Supplies the MDF-e part of a request's validation: certificate expiry, the send and the closing
 * of a manifest. Each method reaches the component through PortaMDFe::Se and copes with getting
 * nothing back. Broken closing rules are collected with erro, while a send without a manifest
 * throws.
 */
#include "mdfe/service/mdfe_validador.h"

#include "mdfe/issuing/component/manifestos.h"
#include "mdfe/service/componente_mdfe_fdk.h"

namespace mdfe {

using service::TDocumentoFiscalXML;

platform::TDateTime TMDFeValidador::VencimentoCertificado(service::ComponenteFDK* oFDKDFE) {
    const auto porta = PortaMDFe::Se(oFDKDFE);
    if (!porta) return 0;
    try {
        return (*porta)->VencimentoCertificado();
    } catch (const std::exception&) {
        return 0;  // no certificate to load: the send reports it
    }
}

void TMDFeValidador::validarEnvio(TDocumentoFiscalXML& doc, service::ComponenteFDK* c) {
    const auto porta = PortaMDFe::Se(c);
    TManifesto* manifesto = porta ? (*porta)->Manifesto() : nullptr;
    if (!manifesto) throw EFdkMDFeException("Nenhum MDF-e carregado para validação");
    // A manifest loaded from the request has no alerts until it is written.
    TManifesto& m = *manifesto;
    // Alerts already gathered are reused, so the XML is written here only when the list is empty.
    if (m.Alertas().empty()) m.GerarXML();
    adicionarAlertas(m.Alertas());
    validarAmbienteRequisicao(doc);
}

void TMDFeValidador::validarOutraAcao(TDocumentoFiscalXML& doc, service::ComponenteFDK* c) {
    if (doc.Acao != service::tAcao::taEncerramento) return;
    if (doc.TipoEmissao != service::TTipoEmissao::tteNORMAL) {
        erro("tipoemissao",
             "O Tipo de Emissão para Encerramento não pode ser diferente de \"Normal\"");
        // Ends the checks, so a wrong emission type is the only closing error reported even when
        // the key is bad too.
        return;
    }
    if (doc.chave_acesso.size() != 44)
        erro("chaveacesso", "A Chave de Acesso deve conter 44 caracteres");
    int seq = 0;
    if (!service::TextoInteiro(doc.SeqEvento, seq)) {
        erro("seqevento", "O Sequencial do Evento deve ser numérico");
    } else if (seq < 1) {
        erro("seqevento", "O Sequencial do Evento deve ser maior que 0");
    } else {
        // Reached only with a sequence of 1 or more. A loaded manifest makes the protocol in the
        // request optional.
        const auto porta = PortaMDFe::Se(c);
        const bool temManifesto = porta && (*porta)->Manifesto();
        if (!temManifesto && doc.protocolo_autorizacao.empty())
            erro("protocolo", "O Protocolo de Autorização deve ser informado");
    }
}

}  // namespace mdfe

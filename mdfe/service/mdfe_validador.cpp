#include "mdfe/service/mdfe_validador.h"

#include "mdfe/issuing/component/fdk_mdfe.h"
#include "mdfe/issuing/component/manifestos.h"

namespace mdfe {

using service::TDocumentoFiscalXML;

namespace {

TFdkMDFe* Componente(service::TComponenteFDK* c) {
    return dynamic_cast<TFdkMDFe*>(c);
}

}  // namespace

platform::TDateTime TMDFeValidador::VencimentoCertificado(service::TComponenteFDK* oFDKDFE) {
    TFdkMDFe* comp = Componente(oFDKDFE);
    if (!comp) return 0;
    try {
        return comp->SSL().CertDataVenc();
    } catch (const std::exception&) {
        return 0;  // no certificate to load: the send reports it
    }
}

void TMDFeValidador::validarEnvio(TDocumentoFiscalXML& doc, service::TComponenteFDK* c) {
    TFdkMDFe* comp = Componente(c);
    if (!comp || comp->Manifestos().Count() == 0)
        throw EFdkMDFeException("Nenhum MDF-e carregado para validação");
    // A manifest loaded from the request has no alerts until it is written.
    TManifesto& m = comp->Manifestos().Items(0);
    if (m.Alertas().empty()) m.GerarXML();
    adicionarAlertas(m.Alertas());
    validarAmbienteRequisicao(doc);
}

void TMDFeValidador::validarOutraAcao(TDocumentoFiscalXML& doc, service::TComponenteFDK* c) {
    if (doc.Acao != service::tAcao::taEncerramento) return;
    if (doc.TipoEmissao != service::TTipoEmissao::tteNORMAL) {
        erro("tipoemissao",
             "O Tipo de Emissão para Encerramento não pode ser diferente de \"Normal\"");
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
        TFdkMDFe* comp = Componente(c);
        const bool temManifesto = comp && comp->Manifestos().Count() > 0;
        if (!temManifesto && doc.protocolo_autorizacao.empty())
            erro("protocolo", "O Protocolo de Autorização deve ser informado");
    }
}

}  // namespace mdfe

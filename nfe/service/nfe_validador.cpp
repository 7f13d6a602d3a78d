/*
 * Holds back an NF-e or NFC-e whose data would not pass, by feeding the base validator with the
 * certificate's expiry, the alerts of the generated XML and a check of the request's model against
 * the record's type.
 */
#include "nfe/service/nfe_validador.h"

#include "nfe/service/nfe_transmissor.h"
#include "service/text/xml_texto.h"

namespace nfe {

using service::TDocumentoFiscalXML;

platform::TDateTime TNfeValidador::VencimentoCertificado(service::ComponenteFDK* oFDKDFE) {
    auto* comp = dynamic_cast<IComponenteNFeServico*>(oFDKDFE);
    return comp ? comp->VencimentoCertificado() : 0;
}

void TNfeValidador::validarEnvio(TDocumentoFiscalXML& doc, service::ComponenteFDK* c) {
    IComponenteNFeServico& comp = ComponenteNFe(c);
    if (comp.QuantidadeNotas() == 0)
        throw std::runtime_error("Nenhuma NF-e carregada para validação");
    // The writer's alerts exist only once the XML has been generated.
    comp.GerarXML();
    adicionarAlertas(comp.Alertas());
    if (!doc.xmlReq) return;
    const std::string req = doc.xmlReq.Texto();
    const std::string mod = service::LerTagXML(req, "mod", true);
    // Model 55 must go with tdfNfe and 65 with tdfNfce; another model value raises no error here.
    if ((mod == "55" && doc.tipo != service::TTipoDocumentoFiscal::tdfNfe) ||
        (mod == "65" && doc.tipo != service::TTipoDocumentoFiscal::tdfNfce))
        erro("tipo", "O Tipo de Documento está diferente do que foi informado no cabeçalho.");
    validarAmbienteRequisicao(doc);
}

}  // namespace nfe

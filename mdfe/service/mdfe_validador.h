#pragma once
// Checks an MDF-e request before anything is sent: the fields of its action,
// the certificate's validity and, for a send, the writer's schema alerts of
// the first manifest and the request's environment.
#include "service/emission/validador_documento.h"

namespace mdfe {

class TMDFeValidador : public service::ValidadorDocumento {
  protected:
    platform::TDateTime VencimentoCertificado(service::ComponenteFDK* oFDKDFE) override;
    void validarEnvio(service::TDocumentoFiscalXML& doc, service::ComponenteFDK* c) override;
    void validarOutraAcao(service::TDocumentoFiscalXML& doc, service::ComponenteFDK* c) override;
};

class TMDFeValidador300 : public TMDFeValidador {};

}  // namespace mdfe

#pragma once
// Checks an NF-e/NFC-e record and its loaded document before the action is
// transmitted; every problem becomes one validation error.
#include "service/emission/validador_documento.h"

namespace nfe {

class TNfeValidador : public service::ValidadorDocumento {
  protected:
    platform::TDateTime VencimentoCertificado(service::ComponenteFDK* oFDKDFE) override;
    void validarEnvio(service::TDocumentoFiscalXML& doc, service::ComponenteFDK* c) override;
};

class TNfeValidador310 : public TNfeValidador {};
class TNfeValidador400 : public TNfeValidador {};

}  // namespace nfe

#pragma once
// Checks a CF-e record before its sale, cancellation or device
// configuration goes to the device.
#include <memory>

#include "service/emission/emissao.h"

namespace sat {

extern const char* const kMsgChaveCFe;
// Followed by the key: a cancellation of a key for which the emitter holds no sale.
extern const char* const kMsgVendaNaoLocalizada;

class TSATValidador : public service::TValidador {
  public:
    std::unique_ptr<service::TRespostaTransmissao> validar(service::TDocumentoFiscalXML& doc,
                                                           service::ComponenteFDK* sat) override;
};

}  // namespace sat

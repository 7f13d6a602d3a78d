#pragma once
// The emitter factory. The service core knows no document family: each
// program registers the families it links (NF-e for tdfNfe and tdfNfce, SAT
// for tdfSat and tdfMfe, MDF-e for tdfMDFe) before its threads start.
#include <functional>
#include <memory>

#include "service/core/documento_fiscal.h"
#include "service/emission/emissao.h"

namespace service {

using CriadorEmissor = std::function<std::unique_ptr<TEmissor>()>;

// Registers (or, with an empty creator, removes) the emitter of a document
// type; types that have no emitter family raise std::invalid_argument.
void RegistrarEmissor(TTipoDocumentoFiscal tipo, CriadorEmissor criador);
// A new emitter for the record's document type; a type without a registered
// family (NFS-e, CT-e, general, unknown) raises "Não implementado".
std::unique_ptr<TEmissor> EmissorDocFiscalporTipo(const TDocumentoFiscalXML& docFiscal);

}  // namespace service

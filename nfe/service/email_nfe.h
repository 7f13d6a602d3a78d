#pragma once
// The HTML body lines of an NF-e or NFC-e e-mail. Every value taken from the
// document or the record is escaped before it goes into the HTML.
#include <string>
#include <vector>

#include "nfe/model/nfe.h"
#include "service/core/documento_fiscal.h"

namespace nfe {

// The national NF-e portal the e-mail links for model 55 (TOVRIN_URL_PORTAL_NFE).
std::string UrlPortalNFe();

// `link` is the QR-code text (NFC-e) or the portal address (NF-e);
// `xmlAssinado` is searched for the authorisation protocol.
std::vector<std::string> CorpoEmailNFe(const TNFe& nfe, const service::TDocumentoFiscalXML& doc,
                                       const std::string& link, const std::string& xmlAssinado);

}  // namespace nfe

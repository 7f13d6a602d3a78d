#pragma once
// The XML signature and schema back-end of the facade, on platform/xml
// (libxml2): enveloped XML-DSig signatures of fiscal documents, their
// verification, and XSD validation. Every parse uses the layer's safe
// per-call options (no entity expansion, no DTD, no network).
#include <string_view>

#include "dfe/dfe_ssl.h"

namespace platform::xml {
class Documento;
class No;
}  // namespace platform::xml

namespace dfe {

class TDFeSSLXmlSignLibXml2 : public TDFeSSLXmlSignClass {
  public:
    using TDFeSSLXmlSignClass::TDFeSSLXmlSignClass;
    std::string ClassName() const override { return "TDFeSSLXmlSignLibXml2"; }

    // Line breaks are taken out before the digest is computed, so the signed
    // text (which carries none) is the text that was digested.
    std::string Assinar(const std::string& ConteudoXML, const std::string& docElement,
                        const std::string& infElement, const std::string& SignatureNode,
                        const std::string& SelectionNamespaces, const std::string& IdSignature,
                        const std::string& IdAttr, const std::string& IdSignatureValue) override;
    // Schemas are parsed once per process (again when the file changes).
    bool Validar(const std::string& ConteudoXML, const std::string& ArqSchema,
                 std::string& MsgErro) override;
    // The signed element is the one the Reference's URI names by its Id.
    bool VerificarAssinatura(const std::string& ConteudoXML, std::string& MsgErro,
                             const std::string& infElement, const std::string& SignatureNode,
                             const std::string& SelectionNamespaces, const std::string& IdSignature,
                             const std::string& IdAttr) override;

  private:
    // The text as it is signed (its own UTF-8 declaration or none).
    std::string assinarDoTexto(std::string_view xml, const std::string& uri,
                               const std::string& docElement, const std::string& IdAttr,
                               const std::string& IdSignature, const std::string& IdSignatureValue);
};

}  // namespace dfe

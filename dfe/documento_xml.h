#pragma once
// The texts of a document held by a component list: the last one generated
// or loaded, and the signed one.
#include <string>

namespace dfe {

class DocumentoXml {
  public:
    virtual ~DocumentoXml() = default;

    const std::string& XMLOriginal() const { return FXMLOriginal; }
    // Stores the text; a signed text is also the signed one, else that empties.
    void SetXMLOriginal(const std::string& AValue);
    // Signs first while there is no signed text.
    const std::string& XMLAssinado();

    virtual void Assinar() = 0;

  protected:
    DocumentoXml() = default;
    DocumentoXml(const DocumentoXml&) = delete;
    DocumentoXml& operator=(const DocumentoXml&) = delete;

    std::string FXMLOriginal;
    std::string FXMLAssinado;
};

}  // namespace dfe

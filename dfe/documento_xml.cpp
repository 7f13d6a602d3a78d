#include "dfe/documento_xml.h"

#include "dfe/utilidades_dfe.h"

namespace dfe {

void DocumentoXml::SetXMLOriginal(const std::string& AValue) {
    // Text is UTF-8 throughout the program: nothing to convert.
    FXMLOriginal = AValue;
    if (XmlEstaAssinado(FXMLOriginal))
        FXMLAssinado = FXMLOriginal;
    else
        FXMLAssinado.clear();
}

const std::string& DocumentoXml::XMLAssinado() {
    if (FXMLAssinado.empty()) Assinar();
    return FXMLAssinado;
}

}  // namespace dfe

#pragma once
// Helpers shared by the source files of the repositories; not for other callers.
#include <exception>
#include <string>

#include "service/text/xml_texto.h"

namespace service::interno {

// TrataXML, unless it turns a well-formed text into one that is not.
std::string LimparXml(const std::string& texto, bool trataAmpersand);
// A text the service stored itself (an outcome, a processed document): kept
// as it is when well-formed, since cleaning would escape its values again and
// break its signature; only a text that does not parse goes through LimparXml.
std::string XmlArmazenado(std::string texto, bool trataAmpersand);
// The two above with the parse that follows them, each text parsed once: the
// original is tried again only when its cleaned form does not parse. A text
// that parses in neither form raises the cleaned form's error.
XmlDocumento CarregarLimpo(const std::string& texto, bool trataAmpersand);
XmlDocumento CarregarArmazenado(const std::string& texto, bool trataAmpersand);
// CarregarLimpo's document as its Xml() writes it, read without its tree.
std::string LimparEscrito(const std::string& texto, bool trataAmpersand);
// The document serialised with its declaration; "" for none.
std::string TextoXml(const XmlDocumento& doc);
inline std::string TextoXml(const XmlAdiado& doc) {
    return doc.Texto();
}
std::string TextoXmlSemDeclaracao(const XmlDocumento& doc);
// Raises a new exception with the same message (a database failure stays one).
[[noreturn]] void RelancarComMensagem(const std::exception& e);

}  // namespace service::interno

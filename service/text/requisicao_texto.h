#pragma once
// Text work shared by the request decoder, the response writers and whoever
// rebuilds a record from a stored request: normalising a request, reading a
// frame element's value, whole numbers the lenient way, and making any value
// safe to write into XML.
#include <string>
#include <string_view>

#include "service/text/xml_texto.h"

namespace service {

// The request text the decoder searches. CR LF pairs, tabs and byte-order
// marks are dropped first. A text that then parses is rebuilt from its tree:
// every element whose only content is text holding a well-formed XML document
// (escaped or in a CDATA section) gets that document as nested markup, so
// embedded documents read the same however the client sent them, while plain
// values keep exactly one level of escaping. A text that does not parse gets
// the legacy repair (TrataXML without the ampersand repair).
std::string NormalizarRequisicao(const std::string& texto);

// The value of an element's content taken as XML text: character references
// decoded and CDATA sections taken literally. Content holding nested markup
// (an embedded document or fragment) is returned unchanged.
std::string TextoDoConteudo(const std::string& conteudo);

// The value of the first element `tag` of a (normalised) request, found by
// text search ignoring case, decoded as TextoDoConteudo; "" when absent.
std::string LerValorRequisicao(std::string_view texto, const std::string& tag);

// The raw content of the first element `tag` (for elements that hold XML).
std::string LerConteudoRequisicao(const std::string& texto, const std::string& tag);

// A whole number: the text itself when it is one (blanks around and a sign
// allowed), else the number formed by its leading digits (0 when none).
int InteiroDosDigitosIniciais(const std::string& texto);

// True when the text is a whole number (platform::TryStrToInt rules).
bool EhInteiro(const std::string& texto, int& valor);

// Parses a stored or embedded XML text (an XML declaration is allowed).
// Raises platform::xml::XmlErro when it is not well-formed.
XmlDocumento CarregarXml(const std::string& texto);
// The same document kept as its written text, read without its tree.
XmlAdiado CarregarXmlAdiado(const std::string& texto);

// The value as text that XML 1.0 can carry: invalid UTF-8 sequences become
// "?", and control characters other than tab, line feed and carriage return
// (and U+FFFE, U+FFFF) are dropped. Every value a writer puts into XML passes
// through here, so the client always receives well-formed XML.
std::string TextoValidoXml(std::string_view texto);

}  // namespace service

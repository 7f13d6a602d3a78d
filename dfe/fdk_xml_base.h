#pragma once
// Typed reading of element text and the other helpers of the document model.
#include <functional>
#include <string>
#include <string_view>

#include "dfe/conversao_dfe.h"
#include "dfe/fdk_xml_document.h"
#include "dfe/signature.h"
#include "dfe/variant.h"

namespace dfe {

// A process-wide hook, empty unless a caller sets it (before any thread
// reads). Given the node, the type and the trimmed text it may fill the
// result and answer true to stand for the standard reading.
using GanchoConteudoTag = std::function<bool(const TFdkXmlNode* ANode, TFdkTipoCampo Tipo,
                                             const std::string& Texto, Variant& Resultado)>;
extern GanchoConteudoTag OnObterConteudoTag;

// The node's trimmed text converted by field type; a missing node reads as
// empty text. Unreadable numbers and dates give 0 (see the .cpp for the rest).
Variant ObterConteudoTag(const TFdkXmlNode* ANode, TFdkTipoCampo Tipo);
// The attribute's value, trimmed; empty for a missing attribute.
std::string ObterConteudoTag(const TFdkXmlAttribute* AAtt);
// Trimmed text of the child "CNPJ", or of "CPF" when that is empty or missing.
std::string ObterConteudoTagCNPJCPF(const TFdkXmlNode* ANode);
// Fills the four values from a "Signature" element (children by local name in
// any namespace); a missing node leaves the record unchanged.
void LerSignature(const TFdkXmlNode* ASignatureNode, TSignature& Signature);
// "True" when the text in lower case is "true", otherwise "False".
std::string NormatizarBoolean(const std::string& aBool);

namespace FdkXmlBase {

// Text before it becomes element content: accents removed (and any other
// character outside printable ASCII but line feed, carriage return and
// backspace made a blank), runs of blanks collapsed, line breaks replaced by
// QuebraLinha, trimmed. Escaping is left to the library.
std::string FiltrarTextoXML(bool RetirarEspacos, std::string aTexto, bool RetirarAcentos = true,
                            bool SubstituirQuebrasLinha = true, std::string_view QuebraLinha = ";");

}  // namespace FdkXmlBase

}  // namespace dfe

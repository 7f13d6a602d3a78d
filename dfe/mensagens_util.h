#pragma once
// Helpers shared by the authority messages: reading a child by local name,
// the protocol's date-time text and the UTC offset of a state.
#include <memory>
#include <string>

#include "dfe/fdk_xml_base.h"
#include "dfe/fdk_xml_document.h"
#include "platform/util/data_hora.h"

namespace dfe {

// The answer text parsed (safe options); none when it does not parse or has no root.
std::unique_ptr<TFdkXmlDocument> LerDocumentoResposta(const std::string& texto);
// First child of that local name in any namespace; none for a missing parent.
const TFdkXmlNode* Filho(const TFdkXmlNode* pai, const std::string& nome);
std::string TextoFilho(const TFdkXmlNode* pai, const std::string& nome);
int InteiroFilho(const TFdkXmlNode* pai, const std::string& nome);
platform::TDateTime DataHoraFilho(const TFdkXmlNode* pai, const std::string& nome);
std::string AtributoNo(const TFdkXmlNode* no, const std::string& nome);

// "YYYY-MM-DDThh:nn:ss".
std::string DataHoraXml(platform::TDateTime dt);
// The text between the first `abre` and the following `fecha` (both kept).
std::string TrechoEntre(const std::string& texto, const std::string& abre,
                        const std::string& fecha);
// Text of the first element `tag` in `texto` (a plain search); "" when absent.
std::string TextoTag(const std::string& texto, const std::string& tag);
// XML text escaping of "&", "<" and ">".
std::string EscaparXml(const std::string& texto);

}  // namespace dfe

namespace dfe {
// The first element named `elemento` (local name, any namespace, any depth)
// of an answer such as a SOAP envelope, as text; "" when absent or unparsable.
std::string ExtrairElemento(const std::string& resposta, const std::string& elemento);
}  // namespace dfe

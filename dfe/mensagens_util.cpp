/*
 * Gets values out of the authority's answers in two ways: through a parsed tree, starting at
 * LerDocumentoResposta, and by plain text search in TrechoEntre and TextoTag. The tree readers go
 * through Filho, which passes a null parent on as null, so lookups can be chained. The text
 * searches copy characters exactly as they stand. No state is kept between calls.
 */
#include "dfe/mensagens_util.h"

#include "dfe/fdk_xml_base.h"
#include "platform/util/digitos.h"
#include "platform/xml/texto.h"

namespace dfe {

std::unique_ptr<TFdkXmlDocument> LerDocumentoResposta(const std::string& texto) {
    if (texto.empty()) return nullptr;
    auto doc = std::make_unique<TFdkXmlDocument>();
    try {
        doc->LoadFromXml(texto);
    } catch (const std::exception&) {
        return nullptr;
    }
    // Empty text, a failed parse and a missing root all give null, so a caller that gets a
    // document can use Root() without testing it.
    if (!doc->Root()) return nullptr;
    return doc;
}

const TFdkXmlNode* Filho(const TFdkXmlNode* pai, const std::string& nome) {
    return pai ? pai->Childrens().FindAnyNs(nome) : nullptr;
}

std::string TextoFilho(const TFdkXmlNode* pai, const std::string& nome) {
    return ObterConteudoTag(Filho(pai, nome), TFdkTipoCampo::tcStr).AsString();
}

int InteiroFilho(const TFdkXmlNode* pai, const std::string& nome) {
    return ObterConteudoTag(Filho(pai, nome), TFdkTipoCampo::tcInt).AsInteger();
}

platform::TDateTime DataHoraFilho(const TFdkXmlNode* pai, const std::string& nome) {
    return ObterConteudoTag(Filho(pai, nome), TFdkTipoCampo::tcDatHor).AsDateTime();
}

std::string AtributoNo(const TFdkXmlNode* no, const std::string& nome) {
    return no ? ObterConteudoTag(no->Attributes().Items(nome)) : std::string();
}

std::string DataHoraXml(platform::TDateTime dt) {
    return platform::FormatDateTime("yyyy-mm-dd", dt) + "T" +
           platform::FormatDateTime("hh:nn:ss", dt);
}

std::string TrechoEntre(const std::string& texto, const std::string& abre,
                        const std::string& fecha) {
    const auto a = texto.find(abre);
    if (a == std::string::npos) return "";
    // Searching from `a` skips a closing mark that comes before the opening one. In "x<a>1</a>"
    // with "<a" and "</a>", a is 1 and b is 5, so 5 + 4 - 1 = 8 characters are kept.
    const auto b = texto.find(fecha, a);
    if (b == std::string::npos) return "";
    return texto.substr(a, b + fecha.size() - a);
}

std::string TextoTag(const std::string& texto, const std::string& tag) {
    std::size_t a = 0;
    while ((a = texto.find("<" + tag, a)) != std::string::npos) {
        // The character after the name tells a whole name from a longer one: looking for "cStat",
        // "<cStatus>" has 'u' there and the search goes on.
        const std::size_t depois = a + 1 + tag.size();
        if (depois < texto.size() && (texto[depois] == '>' || texto[depois] == ' ')) break;
        a = depois;
    }
    if (a == std::string::npos) return "";
    const auto fimAbre = texto.find('>', a);
    if (fimAbre == std::string::npos || texto[fimAbre - 1] == '/') return "";
    const auto fim = texto.find("</" + tag + ">", fimAbre);
    if (fim == std::string::npos) return "";
    // Entities such as "&amp;" stay escaped, so the result can go back into XML without
    // EscaparXml.
    return texto.substr(fimAbre + 1, fim - fimAbre - 1);
}

std::string EscaparXml(const std::string& texto) {
    return platform::xml::EscaparTexto(texto);
}

}  // namespace dfe

namespace dfe {
namespace {
// Depth first, the node itself before its children, so the first match in document order wins.
const TFdkXmlNode* Procurar(const TFdkXmlNode* no, const std::string& nome) {
    if (!no) return nullptr;
    if (no->LocalName() == nome) return no;
    for (std::size_t i = 0; i < no->Childrens().Count(); ++i)
        if (const TFdkXmlNode* r = Procurar(no->Childrens().Items(i), nome)) return r;
    return nullptr;
}
}  // namespace

std::string ExtrairElemento(const std::string& resposta, const std::string& elemento) {
    auto doc = LerDocumentoResposta(resposta);
    if (!doc) return "";
    const TFdkXmlNode* no = Procurar(doc->Root(), elemento);
    return no ? no->OuterXml() : "";
}
}  // namespace dfe

/*
 * Turns raw SOAP answers into plain payload text and typed values, and prepares outgoing text and
 * file names. ExtrairResposta parses the envelope and returns the inner XML, which Resposta then
 * reads by element name. ElementoInteiro and Conteudo cut elements straight from the text without
 * parsing, so the original bytes are kept.
 */
#include "mdfe/issuing/webservices/resposta_mdfe.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <exception>

#include "dfe/dist_dfe_int.h"
#include "dfe/mensagens_util.h"
#include "mdfe/issuing/component/fdk_mdfe.h"
#include "mdfe/issuing/events/leitura_mdfe.h"
#include "platform/util/formatos.h"

namespace mdfe::resposta {

namespace {

std::string Aparar(const std::string& s) {
    const auto a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return "";
    return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

// Depth-first search in document order, the node itself included. nome must already be in lower
// case, and the pointer returned belongs to the searched document.
const dfe::TFdkXmlNode* Procurar(const dfe::TFdkXmlNode* no, const std::string& nome) {
    if (!no) return nullptr;
    if (Minusculas(no->LocalName()) == nome) return no;
    for (std::size_t i = 0; i < no->Childrens().Count(); ++i)
        if (const auto* r = Procurar(no->Childrens().Items(i), nome)) return r;
    return nullptr;
}

std::string DesfazerEntidades(std::string t) {
    // The ampersand comes last so that one level is undone: "&amp;lt;" ends as "&lt;", whereas
    // replacing it first would go on to "<".
    static const std::pair<const char*, const char*> kEntidades[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    for (const auto& [de, por] : kEntidades) {
        std::string r;
        std::size_t p = 0;
        for (std::size_t q; (q = t.find(de, p)) != std::string::npos; p = q + std::strlen(de))
            r += t.substr(p, q - p) + por;
        t = r + t.substr(p);
    }
    return t;
}

}  // namespace

std::string Minusculas(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Positions are found in the lowered copy and used on the original, which works because Minusculas
// keeps the length. de must not be empty, since the search advances by its size.
std::string SubstituirSemCaixa(const std::string& texto, const std::string& de,
                               const std::string& por) {
    const std::string baixo = Minusculas(texto), alvo = Minusculas(de);
    std::string r;
    std::size_t p = 0;
    for (std::size_t q; (q = baixo.find(alvo, p)) != std::string::npos; p = q + alvo.size())
        r += texto.substr(p, q - p) + por;
    return r + texto.substr(p);
}

// Names are tried in the order given, and the first one present wins even if its content is blank.
std::string ExtrairResposta(const std::string& resposta, std::initializer_list<const char*> nomes) {
    auto doc = dfe::LerDocumentoResposta(resposta);
    if (!doc) return "";
    for (const char* nome : nomes)
        if (const auto* no = Procurar(doc->Root(), Minusculas(nome))) {
            std::string t = Aparar(no->InnerXml());
            // Unescaping happens just when the content starts with an escaped tag; in real XML the
            // entities belong to the values and must stay.
            if (t.rfind("&lt;", 0) == 0) t = Aparar(DesfazerEntidades(t));
            return SemDeclaracao(t);
        }
    return "";
}

// Removes a UTF-8 byte order mark before looking for the declaration, which would otherwise not be
// at the start. A declaration with no closing mark is left as it is.
std::string SemDeclaracao(std::string t) {
    if (t.rfind("\xEF\xBB\xBF", 0) == 0) t.erase(0, 3);
    const auto a = t.find_first_not_of(" \t\r\n");
    if (a != std::string::npos && t.compare(a, 5, "<?xml") == 0) {
        const auto b = t.find("?>", a);
        if (b != std::string::npos) t.erase(0, b + 2);
    }
    return t;
}

std::string CompactarGZip(const std::string& dados) {
    auto saida = dfe::CompactarGZip(dados, Z_DEFAULT_COMPRESSION);
    if (!saida) throw EFdkMDFeException("Falha ao compactar o MDF-e");
    return std::move(*saida);
}

std::string DataLog(platform::TDateTime dt) {
    return dt == 0 ? "" : platform::FormatDateTime("dd/mm/yyyy hh:nn:ss", dt);
}

// Cut to 64 characters; "12/3-A" becomes "123A", so no path separator gets into a file name.
std::string ArquivoSeguro(const std::string& valor) {
    std::string r;
    for (unsigned char c : valor)
        if (std::isalnum(c)) r += static_cast<char>(c);
    return r.substr(0, 64);
}

std::string ElementoInteiro(const std::string& xml, const std::string& tag) {
    std::size_t a = 0;
    for (;;) {
        a = xml.find("<" + tag, a);
        if (a == std::string::npos) return "";
        // The character after the name must end it: searching for infMDFe skips an element called
        // infMDFeSupl. The null stands for the end of the text and matches nothing.
        const char c = a + tag.size() + 1 < xml.size() ? xml[a + tag.size() + 1] : '\0';
        if (c == ' ' || c == '>' || c == '/') break;
        ++a;
    }
    const std::string fecha = "</" + tag + ">";
    const auto b = xml.find(fecha, a);
    return b == std::string::npos ? "" : xml.substr(a, b + fecha.size() - a);
}

// For "<a>xy</a>" the first '>' is at 2 and the last "</" at 5, giving the 2 characters from
// position 3. An absent or empty element gives "".
std::string Conteudo(const std::string& xml, const std::string& tag) {
    const std::string e = ElementoInteiro(xml, tag);
    const auto a = e.find('>');
    const auto b = e.rfind("</");
    return a == std::string::npos || b == std::string::npos || b <= a ? ""
                                                                      : e.substr(a + 1, b - a - 1);
}

// A parse failure and a missing root end in the same exception, which carries the text. Once
// constructed, raiz_ is not null, so the readers below use it unchecked; it points into doc_.
Resposta::Resposta(const std::string& xml) {
    try {
        doc_.LoadFromXml(xml);
        raiz_ = doc_.Root();
    } catch (const std::exception&) {
        raiz_ = nullptr;
    }
    if (!raiz_) throw EFdkMDFeException("Resposta da autoridade ilegível:\r\n" + xml);
}

std::string Resposta::Txt(const char* nome) const {
    return leitura::Txt(*raiz_, nome);
}
int Resposta::Int(const char* nome) const {
    return leitura::Int(*raiz_, nome);
}
platform::TDateTime Resposta::DataHora(const char* nome) const {
    return leitura::Data(*raiz_, nome);
}
std::string Resposta::Atributo(const char* nome) const {
    return leitura::Atributo(*raiz_, nome);
}
dfe::TFdkTipoAmbiente Resposta::Ambiente() const {
    return leitura::Ambiente(*raiz_);
}

}  // namespace mdfe::resposta

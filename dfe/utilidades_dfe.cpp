/*
 * Helpers for fiscal documents that work on plain strings and numbers: they build an empty
 * signature skeleton, find elements and ids by text search, turn prefixed namespaces into default
 * ones, hash a key, validate codes and check digits, and look up municipalities. The validators
 * search constant lists whose items stand between separators, or compute the digit themselves, or
 * hand over to the platform checks. Only the namespace rewrite parses the XML; the other searches
 * scan the text. "Not found" is reported as an empty text, false or 0, while unclosed quotes and a
 * failed hash raise EFdkDFeException.
 */
#include "dfe/utilidades_dfe.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <set>

#include "dfe/fdk_exception.h"
#include "platform/util/acentos.h"
#include "platform/util/cnpj_cpf.h"
#include "platform/util/data_hora.h"
#include "platform/util/digitos.h"
#include "platform/util/gtin.h"
#include "platform/util/inscricao_estadual.h"
#include "platform/util/modulo11.h"

namespace dfe {

namespace {

constexpr const char* kNsXmlDSig = "http://www.w3.org/2000/09/xmldsig#";
constexpr const char* kC14N = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
constexpr const char* kC14NExclusivo = "http://www.w3.org/2001/10/xml-exc-c14n#";
constexpr const char* kEnveloped = "http://www.w3.org/2000/09/xmldsig#enveloped-signature";

// Codes are searched with their separators around them. 91 (national
// environment) closes the state list with a separator, so it is found too.
constexpr std::string_view kCodigosUF =
    ".12.27.16.13.29.23.53.32.52.21.51.50.31.15.25.41.26.22.33.24.43.11.14.42.35.28.17.90.91.";
// "EX" is on the list, so ValidarUF accepts it alongside the states.
constexpr std::string_view kSiglasUF =
    ".AC.AL.AP.AM.BA.CE.DF.ES.GO.MA.MT.MS.MG.PA.PB.PR.PE.PI.RJ.RN.RS.RO.RR.SC.SP.SE.TO.EX.";
// Municipality codes whose last digit is not a check digit.
constexpr std::string_view kExcecoesMunicipio =
    "|2201919|2202251|2201988|2611533|3117836|3152131|4305871|5203939|5203962|";
// The doubled bars do not disturb the lookup: it searches for one item with a bar on either side,
// such as |705|, and that still matches.
constexpr std::string_view kListaServicos =
    "|101|102|103|104|105|106|107|108|201|302|303||304|305|401|402|403|404|405|406|407|408|409||"
    "410|411|412|413|414|"
    "415|416|417|418|419|420||421|422|423|501|502|503|504|505|506|507|508||509|601|602|603|604|605|"
    "701|702|703|704|"
    "705||706|707|708|709|710|711|712|713|716|717|718||719|720|721|722|801|802|901|902|903||1001|"
    "1002|1003|1004|"
    "1005|1006|1007|1008|1009|1010|1101||1102|1103|1104|1201|1202|1203|1204|1205|1206|1207|1208||"
    "1209|1210|1211|"
    "1212|1213|1214|1215|1216|1217|1302|1303||1304|1305|1401|1402|1403|1404|1405|1406|1407|1408|"
    "1409||1410|1411|"
    "1412|1413|1501|1502|1503|1504|1505|1506|1507||1508|1509|1510|1511|1512|1513|1514|1515|1516|"
    "1517|1518||1601|"
    "1701|1702|1703|1704|1705|1706|1708|1709|1710|1711||1712|1713|1714|1715|1716|1717|1718|1719|"
    "1720|1721|1722||"
    "1723|1724|1801|1901|2001|2002|2003|2101|2201|2301|2401||2501|2502|2503|2504|2601|2701|2801|"
    "2901|3001|3101|"
    "3201||3301|3401|3501|3601|3701|3801|3901|4001|";
// Country codes accepted without the check-digit test.
constexpr std::string_view kPaises =
    "|9946|0132|7560|0175|0230|0370|0400|0418|0434|0477|0531|0590|0639|0647|0655|0698|0728|0736|"
    "0779|0809|9950|0817|"
    "0833|0850|0876|0884|2291|0906|0973|0990|0981|1015|1058|1082|1112|0310|1155|1198|1279|1457|"
    "1414|1490|1511|1546|"
    "1376|1538|7889|1589|1600|1635|5118|7412|1651|1694|1732|1775|8885|1830|1872|1902|1937|1961|"
    "1988|1953|1996|2003|"
    "2321|7838|2356|2402|6874|2445|2399|2437|2470|2461|2453|2496|2518|7544|2534|2550|2593|8702|"
    "2674|2712|1619|2755|"
    "2810|2852|2895|2917|2933|2976|3018|3050|3093|3131|3174|1504|3379|3255|3298|3344|3310|3417|"
    "3450|3514|3557|3573|"
    "3611|3654|3727|3697|3751|3794|3832|3867|3913|3999|1508|3964|4030|4111|4200|4235|4260|4278|"
    "4316|4340|4383|4405|"
    "4421|4456|4472|4499|4502|4525|4553|4588|4618|4642|4677|3595|4723|4740|4766|4774|4855|4880|"
    "4885|4936|0930|4995|"
    "4901|5053|4944|4952|4979|4985|5010|5070|5088|5177|5215|5258|5282|5312|5355|5380|5428|5487|"
    "5568|9970|5665|5738|"
    "5754|5780|5800|5452|5762|5860|5894|5932|5991|6033|6114|6076|9903|6238|6254|6289|6408|6475|"
    "6602|6700|6750|6769|"
    "6858|6781|6777|6904|6912|6971|7102|7153|6955|6980|6998|0699|7005|7200|7056|7285|7358|7370|"
    "7315|7447|7480|7501|"
    "7595|7600|7641|7676|7706|7722|7765|7803|7919|7820|7951|8001|8109|8052|8150|8206|8230|8249|"
    "8273|8281|8311|8338|"
    "8451|8478|5517|8486|8508|8583|8630|8664|8737|8907|6653|8958|";

// A plain substring search, so the caller has to put the separators around the item. Without them
// 70 would be found inside 705.
bool Contem(std::string_view lista, const std::string& item) {
    return lista.find(item) != std::string_view::npos;
}

int AnoCorrente2Digitos() {
    return platform::DecodeDateTime(platform::Now()).ano % 100;
}

// Gives 0 to 9 only for a digit character; the text has to be known as numeric before this is used
// on it.
int Dig(char c) {
    return c - '0';
}

// The Windows-1252 bytes of a UTF-8 text; characters outside the code page
// become "?".
std::string ParaCP1252(const std::string& texto) {
    // The code points that Windows-1252 places in bytes 0x80 to 0x9F, the range where it departs
    // from Latin-1. From 0xA0 to 0xFF the byte equals the code point, so no entry is needed.
    static constexpr struct {
        char32_t cp;
        unsigned char byte;
    } kEspeciais[] = {{0x20AC, 0x80}, {0x201A, 0x82}, {0x0192, 0x83}, {0x201E, 0x84},
                      {0x2026, 0x85}, {0x2020, 0x86}, {0x2021, 0x87}, {0x02C6, 0x88},
                      {0x2030, 0x89}, {0x0160, 0x8A}, {0x2039, 0x8B}, {0x0152, 0x8C},
                      {0x017D, 0x8E}, {0x2018, 0x91}, {0x2019, 0x92}, {0x201C, 0x93},
                      {0x201D, 0x94}, {0x2022, 0x95}, {0x2013, 0x96}, {0x2014, 0x97},
                      {0x02DC, 0x98}, {0x2122, 0x99}, {0x0161, 0x9A}, {0x203A, 0x9B},
                      {0x0153, 0x9C}, {0x017E, 0x9E}, {0x0178, 0x9F}};
    std::string out;
    for (std::size_t i = 0; i < texto.size();) {
        const auto b = static_cast<unsigned char>(texto[i]);
        // The leading bits give the length of the sequence: 0xC3 starts with 110, so two bytes. A
        // stray continuation byte, or 0xF8 and above, gives 0 and is handled as invalid.
        std::size_t n = b < 0x80             ? 1
                        : (b & 0xE0) == 0xC0 ? 2
                        : (b & 0xF0) == 0xE0 ? 3
                        : (b & 0xF8) == 0xF0 ? 4
                                             : 0;
        char32_t cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
        bool valido = n != 0 && i + n <= texto.size();
        // Each continuation byte adds six bits. For the bytes C3 A9 the lead leaves 0x03, which
        // shifts to 0xC0 and takes 0x29, giving 0xE9. A byte without the leading bits 10 ends the
        // loop as invalid.
        for (std::size_t k = 1; valido && k < n; ++k) {
            const auto c = static_cast<unsigned char>(texto[i + k]);
            valido = (c & 0xC0) == 0x80;
            cp = (cp << 6) | (c & 0x3F);
        }
        // Just one byte is skipped, so decoding resumes at the next one and a valid character
        // after a broken sequence is not lost.
        if (!valido) {
            out += '?';
            ++i;
            continue;
        }
        i += n;
        // The controls U+0080 to U+009F are kept out of this shortcut. They are not in the table
        // either, so they end as "?".
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            out += static_cast<char>(cp);
            continue;
        }
        char byte = '?';
        for (const auto& e : kEspeciais)
            if (e.cp == cp) byte = static_cast<char>(e.byte);
        out += byte;
    }
    return out;
}

// Changes bytes in place and keeps the length, so a position found in the lowered text is valid in
// the original. LerTagXML relies on this.
std::string MinusculasAscii(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool FimDeNome(char c) {
    return c == '>' || c == '/' || std::isspace(static_cast<unsigned char>(c));
}

// Content of the first element `tag`, with or without a namespace prefix,
// letter case ignored; the tags themselves are not kept.
std::string LerTagXML(const std::string& xml, const std::string& tag) {
    // Searching is done on the lowered copy, but the content is cut from xml, so its letter case
    // is preserved.
    const std::string baixo = MinusculasAscii(xml);
    const std::string nome = MinusculasAscii(tag);
    if (nome.empty()) return "";
    for (std::size_t p = baixo.find('<'); p != std::string::npos; p = baixo.find('<', p + 1)) {
        std::size_t fimNome = p + 1;
        while (fimNome < baixo.size() && !FimDeNome(baixo[fimNome])) ++fimNome;
        const std::string qualificado = baixo.substr(p + 1, fimNome - p - 1);
        const std::size_t doisPontos = qualificado.find(':');
        const std::string local =
            doisPontos == std::string::npos ? qualificado : qualificado.substr(doisPontos + 1);
        // A closing tag with a prefix, such as "/ns:det", has the local name "det" and would pass
        // the name test, hence the separate look at the slash.
        if (local != nome || qualificado.empty() || qualificado[0] == '/') continue;
        const std::size_t fimTag = baixo.find('>', fimNome);
        if (fimTag == std::string::npos) return "";
        if (baixo[fimTag - 1] == '/') return "";  // an empty element
        // The closing tag must carry the same prefix as the opening one. After the name only
        // spaces and ">" may follow, so the end of "detPag" is not taken for the end of "det".
        // With nested elements of the same name, the first closing tag ends the content.
        const std::string fechamento = "</" + qualificado;
        for (std::size_t f = baixo.find(fechamento, fimTag); f != std::string::npos;
             f = baixo.find(fechamento, f + 1)) {
            std::size_t q = f + fechamento.size();
            while (q < baixo.size() && std::isspace(static_cast<unsigned char>(baixo[q]))) ++q;
            if (q < baixo.size() && baixo[q] == '>') return xml.substr(fimTag + 1, f - fimTag - 1);
        }
        // Only the first element of that name is tried: if it is never closed, the result is empty
        // and later ones are not looked at.
        return "";
    }
    return "";
}

}  // namespace

// Returns a skeleton whose digest, signature and certificate values are empty. idSignature and
// idSignatureValue are pasted straight into the opening tags, so each must be empty or a whole
// attribute with its leading space.
std::string SignatureElement(const std::string& URI, bool AddX509Data,
                             const std::string& idSignature, TSSLDgst digest,
                             const std::string& idSignatureValue, TSSLC14NMode c14n) {
    const std::string canon = c14n == TSSLC14NMode::cmC14N_EXCLUSIVE ? kC14NExclusivo : kC14N;
    std::string metodo, resumo;
    switch (digest) {
        case TSSLDgst::dgstSHA256:
            metodo = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256";
            resumo = "http://www.w3.org/2001/04/xmlenc#sha256";
            break;
        case TSSLDgst::dgstSHA512:
            metodo = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha512";
            resumo = "http://www.w3.org/2001/04/xmlenc#sha512";
            break;
        // Any digest other than SHA-256 and SHA-512, MD5 included, gets the SHA-1 pair.
        default:
            metodo = "http://www.w3.org/2000/09/xmldsig#rsa-sha1";
            resumo = "http://www.w3.org/2000/09/xmldsig#sha1";
            break;
    }
    // These empty elements have a space before the slash, which TSignature::GerarXML does not
    // write, so the two texts are not equal byte for byte.
    auto algoritmo = [](const std::string& elemento, const std::string& id) {
        return "<" + elemento + " Algorithm=\"" + id + "\" />";
    };
    std::string s = std::string("<Signature xmlns=\"") + kNsXmlDSig + "\"" + idSignature + ">";
    s += "<SignedInfo>";
    s += algoritmo("CanonicalizationMethod", canon);
    s += algoritmo("SignatureMethod", metodo);
    // The "#" is added here, so the URI must come without it. An empty URI stays empty, which in
    // XML-DSig refers to the document that holds the signature.
    s += "<Reference URI=\"" + (URI.empty() ? std::string() : "#" + URI) + "\">";
    // The enveloped transform takes the Signature element itself out of the data to be digested,
    // since a digest cannot cover its own value. The result is then canonicalized with the same
    // method as SignedInfo.
    s += "<Transforms>" + algoritmo("Transform", kEnveloped) + algoritmo("Transform", canon) +
         "</Transforms>";
    s += algoritmo("DigestMethod", resumo);
    s += "<DigestValue></DigestValue></Reference></SignedInfo>";
    s += "<SignatureValue" + idSignatureValue + "></SignatureValue>";
    s += "<KeyInfo>";
    if (AddX509Data) s += "<X509Data><X509Certificate></X509Certificate></X509Data>";
    s += "</KeyInfo></Signature>";
    return s;
}

// Returns the value of the first id attribute found from the element onwards, or from the start of
// the text when no element is given. A missing element or attribute gives an empty text, but an
// attribute without both its quotes raises. For Id="ID35" the result is ID35, without a "#".
std::string EncontrarURI(const std::string& xml, const std::string& elemento,
                         const std::string& atributoId) {
    const std::string atributo = atributoId.empty() ? "Id" : atributoId;
    std::size_t inicio = 0;
    if (!elemento.empty()) {
        inicio = xml.find("<" + elemento);
        if (inicio == std::string::npos) return "";
    }
    const std::size_t p = xml.find(atributo + "=", inicio);
    if (p == std::string::npos) return "";
    // Only double quotes are recognised as delimiters.
    const std::size_t abre = xml.find('"', p + 1);
    if (abre == std::string::npos)
        throw EFdkDFeException("Não encontrei inicio do URI: aspas inicial");
    const std::size_t fecha = xml.find('"', abre + 1);
    if (fecha == std::string::npos)
        throw EFdkDFeException("Não encontrei inicio do URI: aspas final");
    return xml.substr(abre + 1, fecha - abre - 1);
}

// Looks for an unprefixed Signature start tag in any letter case. It says nothing about whether
// the values inside are filled in or correct.
bool XmlEstaAssinado(const std::string& xml) {
    return MinusculasAscii(xml).find("<signature") != std::string::npos;
}

// Tries two ways. If the element is unprefixed and xmlns is its first attribute, its text is
// returned as it stands. Otherwise the content is taken through LerTagXML, which accepts prefixes
// and any letter case, and is wrapped in a new tag with nameSpace; other attributes of the old tag
// are not carried over.
std::string ObterDFeXML(const std::string& xml, const std::string& elemento,
                        const std::string& nameSpace) {
    std::string declaracao;
    if (const auto d = xml.find("<?xml"); d != std::string::npos) {
        const auto fim = xml.find("?>", d);
        if (fim != std::string::npos) declaracao = xml.substr(d, fim + 2 - d);
    }
    const std::string abre = "<" + elemento + " xmlns";
    const std::string fecha = "</" + elemento + ">";
    std::string resultado;
    const auto i = xml.find(abre);
    // A missing start or end both leave j at npos, so one test below is enough to choose the
    // second way.
    const auto j = i == std::string::npos ? std::string::npos : xml.find(fecha, i + abre.size());
    if (j != std::string::npos) {
        resultado = abre + xml.substr(i + abre.size(), j - i - abre.size()) + fecha;
    } else {
        const std::string conteudo = LerTagXML(xml, elemento);
        if (!conteudo.empty())
            resultado =
                "<" + elemento + " xmlns=\"" + nameSpace + "\">" + conteudo + "</" + elemento + ">";
    }
    // The XML declaration is added only to a result that was found, so a caller can take an empty
    // text as "not there".
    return resultado.empty() ? resultado : declaracao + resultado;
}

namespace {

// An array and not a pointer, so that sizeof minus one is the length of the text without its
// terminator. Both prefix comparisons use that length.
constexpr const char kNamespacesFiscais[] = "http://www.portalfiscal.inf.br/";

bool NamespaceFiscal(const xmlNs* ns) {
    return ns && ns->href &&
           std::strncmp(reinterpret_cast<const char*>(ns->href), kNamespacesFiscais,
                        sizeof kNamespacesFiscais - 1) == 0;
}

// A text test that spares the parsing when there is nothing to rewrite. Only declarations with a
// prefix count: a plain xmlns has no colon after it and is not found.
bool TemPrefixoFiscal(const std::string& xml) {
    for (auto p = xml.find("xmlns:"); p != std::string::npos; p = xml.find("xmlns:", p + 6)) {
        const auto igual = xml.find('=', p);
        if (igual == std::string::npos) return false;
        auto v = xml.find_first_not_of(" \t\r\n", igual + 1);
        // Since v is inside the text, v + 1 is at most its size, and compare accepts that position
        // without throwing.
        if (v != std::string::npos && (xml[v] == '"' || xml[v] == '\'') &&
            xml.compare(v + 1, sizeof kNamespacesFiscais - 1, kNamespacesFiscais) == 0)
            return true;
    }
    return false;
}

// The default declaration of `href` for `e`: its parent's when the parent
// is already in it, else one declared on `e`; none when `e` declares another
// default namespace of its own.
xmlNs* NamespacePadrao(xmlNode* e, const xmlChar* href) {
    // TirarPrefixos works from the top down, so the parent has already been moved to its default
    // namespace. Its children reuse that record and no declaration is repeated on every level.
    if (e->parent && e->parent->type == XML_ELEMENT_NODE && e->parent->ns &&
        !e->parent->ns->prefix && xmlStrEqual(e->parent->ns->href, href))
        return e->parent->ns;
    // An element can hold only one default declaration. If it already has one for another
    // namespace, the null result makes the caller keep the prefix.
    for (xmlNs* d = e->nsDef; d; d = d->next)
        if (!d->prefix) return xmlStrEqual(d->href, href) ? d : nullptr;
    return xmlNewNs(e, href, nullptr);
}

// Moves elements of the fiscal namespaces to a default declaration and collects the namespaces
// still in use. Attributes keep theirs, because a default namespace does not apply to attributes.
// The walk over the whole tree must finish before TirarDeclaracoes runs, since a deeper element
// may still use a prefix declared higher up.
void TirarPrefixos(xmlNode* e, std::set<const xmlNs*>& usados) {
    for (; e; e = e->next) {
        if (e->type != XML_ELEMENT_NODE) continue;
        if (NamespaceFiscal(e->ns) && e->ns->prefix)
            if (xmlNs* padrao = NamespacePadrao(e, e->ns->href)) xmlSetNs(e, padrao);
        // Read after the change above, so an element that was just moved no longer holds on to its
        // old prefix.
        if (e->ns && e->ns->prefix) usados.insert(e->ns);
        for (xmlAttr* a = e->properties; a; a = a->next)
            if (a->ns) usados.insert(a->ns);
        TirarPrefixos(e->children, usados);
    }
}

// Drops the prefixed declarations of the authorities' namespaces that no
// element or attribute uses any more.
void TirarDeclaracoes(xmlNode* e, const std::set<const xmlNs*>& usados) {
    for (; e; e = e->next) {
        if (e->type != XML_ELEMENT_NODE) continue;
        // d points to the link and not to the record, so the first entry is unlinked in the same
        // way as a later one. After a removal d stays where it is and already leads to the next
        // record.
        for (xmlNs** d = &e->nsDef; *d;) {
            xmlNs* ns = *d;
            if (ns->prefix && NamespaceFiscal(ns) && !usados.count(ns)) {
                *d = ns->next;
                ns->next = nullptr;
                // Elements and attributes point directly to these records. Freeing one that is
                // still in usados would leave such pointers dangling.
                xmlFreeNs(ns);
            } else {
                d = &ns->next;
            }
        }
        TirarDeclaracoes(e->children, usados);
    }
}

}  // namespace

// Parses the text, moves the elements to default namespaces, drops the unused declarations and
// writes the tree back. The input is returned unchanged when it declares no such prefix or cannot
// be parsed. A rewritten text holds only the top-level elements, one after the other: the XML
// declaration and anything between them are left out.
std::string SemPrefixoNamespaceFiscal(const std::string& xml) {
    if (!TemPrefixoFiscal(xml)) return xml;
    // Wrapped, so that a text holding several documents parses as one.
    std::string declaracao, corpo = xml;
    // XML allows the declaration only at the very start, so it has to be taken off the body and
    // put before the wrapper.
    if (const auto d = xml.find("<?xml"); d != std::string::npos) {
        if (const auto fim = xml.find("?>", d); fim != std::string::npos) {
            declaracao = xml.substr(0, fim + 2);
            corpo = xml.substr(fim + 2);
        }
    }
    const std::string envolto = declaracao + "<tovrin-envelope>" + corpo + "</tovrin-envelope>";
    // The tree is freed on each way out, the early return included. NONET forbids network access
    // while parsing, and HUGE lifts the parser's built-in size limits.
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
        xmlReadMemory(envolto.data(), static_cast<int>(envolto.size()), nullptr, nullptr,
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE),
        xmlFreeDoc);
    xmlNode* raiz = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    if (!raiz) return xml;
    std::set<const xmlNs*> usados;
    // The two passes cannot be swapped: the second one frees whatever the first did not record.
    TirarPrefixos(raiz->children, usados);
    TirarDeclaracoes(raiz->children, usados);
    std::unique_ptr<xmlBuffer, decltype(&xmlBufferFree)> buf(xmlBufferCreate(), xmlBufferFree);
    // Dumping the wrapper's children one by one leaves the wrapper itself out. Format 0 adds no
    // spaces or line breaks.
    for (xmlNode* n = raiz->children; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE) xmlNodeDump(buf.get(), doc.get(), n, 0, 0);
    return std::string(reinterpret_cast<const char*>(xmlBufferContent(buf.get())),
                       static_cast<std::size_t>(xmlBufferLength(buf.get())));
}

// SHA-1 over the CSRT followed directly by the key, both as Windows-1252 bytes. The 20 raw bytes
// go into Base64, not their hexadecimal form, so the result has 28 characters.
std::string CalcularHashCSRT(const std::string& CSRT, const std::string& chave) {
    const std::string dados = ParaCP1252(CSRT + chave);
    unsigned char resumo[SHA_DIGEST_LENGTH];
    unsigned int tamanho = 0;
    if (EVP_Digest(dados.data(), dados.size(), resumo, &tamanho, EVP_sha1(), nullptr) != 1)
        throw EFdkDFeException("Não foi possível calcular o hash do CSRT.");
    // For 20 bytes this is 4 * 7 + 1 = 29: 28 characters and the terminator that EVP_EncodeBlock
    // writes. The count it returns leaves the terminator out.
    unsigned char base64[4 * ((SHA_DIGEST_LENGTH + 2) / 3) + 1];
    const int n = EVP_EncodeBlock(base64, resumo, static_cast<int>(tamanho));
    return std::string(reinterpret_cast<const char*>(base64), static_cast<std::size_t>(n));
}

// Empty and twelve zeros both pass as "no number". Otherwise twelve digits are needed, with the
// first two a year at most one away from the current one and the last three not 000. In a year
// ending in 24, a start of 23, 24 or 25 passes.
bool ValidaRE(const std::string& re) {
    if (re.empty() || re == "000000000000") return true;
    if (re.size() != 12 || !platform::EhNumerico(re)) return false;
    const int ano = std::stoi(re.substr(0, 2));
    const int atual = AnoCorrente2Digitos();
    return ano >= atual - 1 && ano <= atual + 1 && re.substr(9, 3) != "000";
}

bool ValidaDrawback(const std::string& drawback) {
    std::string s = platform::SomenteNumeros(drawback);
    // Eleven digits carry the year in four, so the first two are dropped to reach the nine-digit
    // form: 20241234567 becomes 241234567.
    if (s.size() == 11) s = s.substr(2);
    if (s.size() != 9) return false;
    const int ano = std::stoi(s.substr(0, 2));
    const int atual = AnoCorrente2Digitos();
    if (ano < atual - 2 || ano > atual + 2) return false;
    // The ninth digit has to equal the modulus 11 digit of the eight before it.
    return Dig(s[8]) == platform::Modulo11(std::string_view(s).substr(0, 8));
}

bool ValidaRECOPI(const std::string& recopi) {
    const std::string s = platform::SomenteNumeros(recopi);
    if (s.size() != 20) return false;
    // The second check digit is computed over 19 digits, the first check digit among them, so an
    // error in the first also affects the second.
    return Dig(s[18]) == platform::Modulo11(std::string_view(s).substr(0, 18), 1, 18) &&
           Dig(s[19]) == platform::Modulo11(std::string_view(s).substr(0, 19), 1, 19);
}

// Two unaccented letters in either case and then four digits, as in AB0001.
bool ValidaNVE(const std::string& nve) {
    if (nve.size() != 6) return false;
    for (std::size_t i = 0; i < 2; ++i)
        if (!((nve[i] >= 'A' && nve[i] <= 'Z') || (nve[i] >= 'a' && nve[i] <= 'z'))) return false;
    return platform::EhNumerico(nve.substr(2));
}

// The year is not limited, only the month: 2412 passes and 2413 does not.
bool ValidarAAMM(const std::string& aamm) {
    if (aamm.size() != 4 || !platform::EhNumerico(aamm)) return false;
    const int mes = std::stoi(aamm.substr(2));
    return mes >= 1 && mes <= 12;
}

bool ValidarCListServ(int item) {
    return Contem(kListaServicos, "|" + std::to_string(item) + "|");
}

// Three results: 1 for a listed code, 0 for one not listed whose check digit is right, and -1 for
// the rest. A caller must not use it as a bool, because -1 would count as true.
int ValidarCodigoPais(int codigo) {
    if (codigo < 0) return -1;
    std::string s = std::to_string(codigo);
    // Padding brings 132 to the listed form 0132. Of a longer number only the last four digits
    // count, so 12345 is tested as 2345.
    s = s.size() > 4 ? s.substr(s.size() - 4) : platform::PreencherEsquerda(s, 4);
    if (Contem(kPaises, "|" + s + "|")) return 1;
    // For 1236 the sum is 4 + 6 + 6 = 16, the remainder 5 and the expected digit 11 - 5 = 6, so it
    // fits. A remainder of 0 or 1 would ask for 11 or 10, which is no single digit, and 0 is
    // expected instead.
    const int r = (Dig(s[0]) * 4 + Dig(s[1]) * 3 + Dig(s[2]) * 2) % 11;
    const int dv = Dig(s[3]);
    if (dv == 11 - r || (r <= 1 && dv == 0)) return 0;
    return -1;
}

bool ValidarCodigoUF(int codigo) {
    return Contem(kCodigosUF, "." + std::to_string(codigo) + ".");
}

// Letter case matters: "SP" is found and "sp" is not. An empty text is searched as two dots and
// fails.
bool ValidarUF(const std::string& uf) {
    return Contem(kSiglasUF, "." + uf + ".");
}

bool ValidarMunicipio(int codigo) {
    // The code that AjustarMunicipioUF gives to places abroad; it would fail the state test below.
    if (codigo == 9999999) return true;
    const std::string s = std::to_string(codigo);
    // The first six digits decide whether the code is an exception, and then the seventh must
    // match the list. So 2201919 passes, while 2201910 fails here without reaching the check-digit
    // test.
    if (codigo > 0 && Contem(kExcecoesMunicipio, "|" + s.substr(0, 6)))
        return Contem(kExcecoesMunicipio, "|" + s + "|");
    if (s.size() != 7 || codigo < 0) return false;
    // The first two digits must be a known state code, and the four after them may not be all
    // zeros.
    if (!ValidarCodigoUF(std::stoi(s.substr(0, 2))) || s.substr(2, 4) == "0000") return false;
    // Weights alternate between 1 and 2, the digits of a two-digit product are added, and the
    // weight 0 leaves the check digit out. For 3550308 that is 3 + 1 + 5 + 0 + 3 + 0 = 12, the
    // remainder is 2 and the expected digit 10 - 2 = 8.
    static constexpr int pesos[7] = {1, 2, 1, 2, 1, 2, 0};
    int total = 0;
    for (int i = 0; i < 7; ++i) {
        const int p = Dig(s[static_cast<std::size_t>(i)]) * pesos[i];
        total += p >= 10 ? p / 10 + p % 10 : p;
    }
    const int soma = total % 10;
    return Dig(s[6]) == (soma == 0 ? 0 : 10 - soma);
}

bool ValidarMod(int modelo, double versao) {
    if (versao >= 4.0) return modelo == 1 || modelo == 2;
    return modelo == 1;
}

bool ValidarISUF(const std::string& isuf) {
    // Counting the digits first also guarantees nine characters for the substr below. A separator
    // within those nine makes the number fail.
    if (platform::SomenteNumeros(isuf).size() < 9) return false;
    if (!platform::EhNumerico(isuf.substr(0, 9))) return false;
    int soma = 0;
    for (int i = 0; i < 9; ++i) soma += Dig(isuf[static_cast<std::size_t>(i)]) * (9 - i);
    int verificador = 11 - soma % 11;
    if (verificador > 9) verificador = 0;
    return Dig(isuf[8]) == verificador;
}

bool ValidarNumeros(const std::string& texto) {
    return platform::EhNumerico(texto);
}
// The platform checks return a text that is empty when the value is valid. The wrappers from here
// on reduce it to a bool, so the reason for a refusal is lost.
bool ValidarCNPJ(const std::string& cnpj) {
    return platform::VerificarCNPJ(cnpj).empty();
}
bool ValidarCPF(const std::string& cpf) {
    return platform::VerificarCPF(cpf).empty();
}
bool ValidarCNPJouCPF(const std::string& documento) {
    return platform::VerificarCNPJouCPF(documento).empty();
}
bool ValidarIE(const std::string& ie, const std::string& uf) {
    return platform::VerificarIE(ie, uf).empty();
}
bool ValidarGTIN(const std::string& gtin) {
    return platform::VerificarGTIN(gtin).empty();
}
bool ValidarPrefixoGTIN(const std::string& gtin) {
    return platform::VerificarPrefixoGTIN(gtin).empty();
}

// The directory is ignored: whatever path is passed, the same shared instance is returned.
const platform::TFdkIBGE& GetFdkIBGE(const std::string&) {
    return platform::TFdkIBGE::Instancia();
}

// UF is an output, cleared first and filled only when the code is found. An unknown code gives an
// empty name without raising, even with gerarExcecao; that flag decides only what happens when the
// lookup itself throws.
std::string ObterNomeMunicipio(int codigo, std::string& UF, const std::string& diretorio,
                               bool gerarExcecao) {
    UF.clear();
    const std::string s = std::to_string(codigo);
    if (codigo <= 0 || s.size() < 2 || !ValidarCodigoUF(std::stoi(s.substr(0, 2)))) return "";
    try {
        const auto cidades = GetFdkIBGE(diretorio).BuscarPorCodigo(codigo);
        if (cidades.empty()) return "";
        UF = cidades.front().UF;
        return cidades.front().Municipio;
    } catch (const std::exception& e) {
        UF.clear();
        if (gerarExcecao) throw EFdkDFeException(e.what());
        return "";
    }
}

// Returns 0 when nothing matches and takes the first of several matches. Unlike ObterNomeMunicipio
// it lets exceptions from the lookup through.
int ObterCodigoMunicipio(const std::string& nome, const std::string& UF,
                         const std::string& diretorio) {
    const auto cidades = GetFdkIBGE(diretorio).BuscarPorNome(nome, UF, false);
    return cidades.empty() ? 0 : cidades.front().CodMunicipio;
}

// With corrigir, a numeric text is filled up to three digits: 7 becomes 007, 45 becomes 045 and
// 1234 stays. Texts such as "S/N" are only trimmed.
std::string ExecutarAjusteTagNro(bool corrigir, const std::string& numero) {
    const std::string s = platform::Aparar(numero);
    if (corrigir && platform::EhNumerico(s)) {
        if (s.size() == 1) return "00" + s;
        if (s.size() == 2) return "0" + s;
    }
    return s;
}

// Writes the address into the three reference arguments. Country 1058, also assumed for 0, takes
// the given values; any other country gets the fixed values for abroad, whatever was passed in.
// With normatizar, a missing code is then looked up by name, or a missing name by code.
void AjustarMunicipioUF(std::string& xUF, std::string& xMun, int& cMun, int cPais,
                        const std::string& vxUF, const std::string& vxMun, int vcMun,
                        bool normatizar, const std::string& diretorio) {
    if (cPais == 0) cPais = 1058;
    if (cPais == 1058) {
        cMun = vcMun;
        xMun = vxMun;
        xUF = vxUF;
    } else {
        cMun = 9999999;
        xMun = "EXTERIOR";
        xUF = "EX";
    }
    if (!normatizar) return;
    // The values for abroad enter neither branch, since their code is 9999999. The name test is
    // for a caller that passes "EXTERIOR" with code 0 under country 1058.
    if (cMun == 0 && xMun != "EXTERIOR") {
        cMun = ObterCodigoMunicipio(xMun, xUF, diretorio);
    } else if (xMun.empty() && cMun != 9999999) {
        // The state is replaced too: the lookup clears xUF and fills it from the table, so an
        // unknown code leaves both texts empty. Passing true makes a failing lookup raise.
        xMun = ObterNomeMunicipio(cMun, xUF, diretorio, true);
    }
}

}  // namespace dfe

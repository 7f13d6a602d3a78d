/*
 * Finds, repairs, escapes, formats and masks XML, mostly by working on the text itself instead of
 * a tree. Tag reading rests on one locator, which the repair steps also use to find the fields
 * they escape; those steps share a working text that is copied only when something changes.
 * Masking first rewrites the text as it is read, then tries a tree and last a plain text scan, and
 * calls itself for markup embedded in values. A deferred document holds its text until its tree is
 * first asked for, and from then on holds only the tree.
 */
#include "service/text/xml_texto.h"

#include <iconv.h>
#include <libxml/tree.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "platform/util/cnpj_cpf.h"
#include "platform/util/data_hora.h"
#include "platform/util/formatos.h"
#include "service/text/texto_ascii.h"

namespace service {

namespace {

constexpr std::size_t npos = std::string::npos;

std::size_t procurar(std::string_view texto, std::string_view alvo, std::size_t inicio,
                     bool ignorarCaixa) {
    return ignorarCaixa ? PosIgnorandoCaixa(texto, alvo, inicio) : texto.find(alvo, inicio);
}

// Where the first element `tag` lies: its opening tag, content and closing tag
// (fim npos when the closing tag is missing).
struct Ocorrencia {
    // npos here means that the element was not found, and then the other two positions are npos as
    // well.
    std::size_t abre = npos;
    std::size_t conteudo = npos;
    std::size_t fim = npos;
};

// The opening tag must read exactly "<tag>", so one with attributes or blanks is not matched. The
// first closing tag after it ends the element. In "<a>1</a>" the positions are 0, 3 and 4.
Ocorrencia localizar(std::string_view texto, const std::string& tag, bool ignorarCaixa,
                     std::size_t inicio = 0) {
    Ocorrencia o;
    const std::string abertura = "<" + tag + ">";
    o.abre = procurar(texto, abertura, inicio, ignorarCaixa);
    if (o.abre == npos) return o;
    o.conteudo = o.abre + abertura.size();
    o.fim = procurar(texto, "</" + tag + ">", o.conteudo, ignorarCaixa);
    return o;
}

std::string conteudoDe(std::string_view texto, const Ocorrencia& o) {
    if (o.abre == npos) return {};
    if (o.fim != npos) return std::string(texto.substr(o.conteudo, o.fim - o.conteudo));
    // No closing tag: up to the end, leaving out the last character.
    if (texto.size() <= o.conteudo + 1) return {};
    // The length test above keeps this unsigned subtraction from wrapping when nothing follows the
    // opening tag.
    return std::string(texto.substr(o.conteudo, texto.size() - 1 - o.conteudo));
}

// Length announced by a lead byte. A byte that cannot lead counts as 1, so a caller skipping
// broken input always moves forward.
std::size_t tamanhoSequenciaUtf8(unsigned char c) {
    if (c >= 0xF0 && c <= 0xF4) return 4;
    if (c >= 0xE0) return 3;
    if (c >= 0xC2 && c <= 0xDF) return 2;
    return 1;
}

// iconv with "?" for every character the target lacks (and for broken input).
std::string converter(const std::string& texto, const char* para, const char* de, bool origemUtf8) {
    iconv_t cd = iconv_open(para, de);
    // Without a converter for this pair the text goes back unconverted.
    if (cd == reinterpret_cast<iconv_t>(-1)) return texto;
    std::string saida;
    saida.reserve(texto.size() * (origemUtf8 ? 1 : 2));
    char* entrada = const_cast<char*>(texto.data());
    std::size_t restante = texto.size();
    std::array<char, 1024> buffer;
    while (restante > 0) {
        char* out = buffer.data();
        std::size_t livre = buffer.size();
        std::size_t r = iconv(cd, &entrada, &restante, &out, &livre);
        saida.append(buffer.data(), out);
        if (r != static_cast<std::size_t>(-1)) continue;
        // The output buffer was full. What it held is already appended, and the next round goes on
        // from where iconv stopped with an empty buffer.
        if (errno == E2BIG) continue;
        // Unconvertible or broken sequence: one "?" for the whole character.
        std::size_t pular =
            origemUtf8 ? tamanhoSequenciaUtf8(static_cast<unsigned char>(*entrada)) : 1;
        if (pular > restante) pular = restante;
        if (origemUtf8) {
            // Stops the skip at the first byte that is no continuation, so a cut-off character
            // does not take its neighbour along: C3 followed by "A" becomes "?A".
            for (std::size_t k = 1; k < pular; ++k) {
                if ((static_cast<unsigned char>(entrada[k]) & 0xC0) != 0x80) {
                    pular = k;
                    break;
                }
            }
        }
        saida += '?';
        entrada += pular;
        restante -= pular;
        // Puts the converter back in its initial state before it goes on past the skipped bytes.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    return saida;
}

bool somenteDigitos(const std::string& t) {
    if (t.empty()) return false;
    for (char c : t)
        if (c < '0' || c > '9') return false;
    return true;
}

// `ok` is only ever set to false, so a row of calls can be checked once at the end. `inicio` must
// not lie beyond the text, or substr throws; the short slices asked for here keep stoi within
// range.
int numero(const std::string& texto, std::size_t inicio, std::size_t tamanho, bool& ok) {
    std::string parte = texto.substr(inicio, tamanho);
    if (!somenteDigitos(parte)) {
        ok = false;
        return 0;
    }
    return std::stoi(parte);
}

// Reads the digits of a form such as 2024-03-05T14:07:09-03:00 at fixed positions. The separators
// and whatever follows position 18 are not looked at. The caller has already checked that the
// value has 25 characters.
std::optional<std::string> dataHoraLayout(const std::string& valor) {
    bool ok = true;
    int ano = numero(valor, 0, 4, ok), mes = numero(valor, 5, 2, ok), dia = numero(valor, 8, 2, ok);
    int hora = numero(valor, 11, 2, ok), minuto = numero(valor, 14, 2, ok),
        segundo = numero(valor, 17, 2, ok);
    if (!ok) return std::nullopt;
    try {
        return platform::FormatDateTime(
            "dd/mm/yyyy hh:nn:ss", platform::EncodeDateTime(ano, mes, dia, hora, minuto, segundo));
    } catch (const platform::ConvertError&) {
        return std::nullopt;
    }
}

}  // namespace

// Each source character is handled once, so the "&" of an entity just written is not escaped
// again. Text that is already escaped does gain another level: "&lt;" becomes "&amp;lt;".
std::string EscaparEntidadesXML(const std::string& texto, bool quebrasComoReferencias) {
    std::string r;
    r.reserve(texto.size());
    for (char c : texto) {
        switch (c) {
            case '&':
                r += "&amp;";
                break;
            case '<':
                r += "&lt;";
                break;
            case '>':
                r += "&gt;";
                break;
            case '"':
                r += "&quot;";
                break;
            case '\'':
                r += "&#39;";
                break;
            case '\r':
            case '\n':
            case '\t':
                // An XML reader turns a literal line break or tab in an attribute into a space,
                // and a carriage return in text into a line feed. References such as "&#10;"
                // survive reading.
                if (quebrasComoReferencias)
                    r += "&#" + std::to_string(static_cast<int>(c)) + ";";
                else
                    r += c;
                break;
            default:
                r += c;
        }
    }
    return r;
}

std::string Utf8ParaAnsi(const std::string& texto) {
    return converter(texto, "WINDOWS-1252", "UTF-8", true);
}

std::string AnsiParaUtf8(const std::string& texto) {
    return converter(texto, "UTF-8", "WINDOWS-1252", false);
}

std::string LerTagXML(std::string_view texto, const std::string& tag, bool ignorarCaixa) {
    return conteudoDe(texto, localizar(texto, tag, ignorarCaixa));
}

std::string RetornaTagXML(std::string_view texto, const std::string& tag, bool ignorarCaixa) {
    Ocorrencia o = localizar(texto, tag, ignorarCaixa);
    if (o.abre == npos) return {};
    if (o.fim == npos) return std::string(texto.substr(o.abre));
    // The closing tag is the name plus three characters, "</" and ">". For "<a>1</a>x" the end is
    // 4 + 1 + 3 = 8.
    return std::string(texto.substr(o.abre, o.fim + tag.size() + 3 - o.abre));
}

namespace {

std::size_t achar(const std::string& t, std::string_view de, std::size_t i) {
    return t.find(de, i);
}

std::size_t acharSemCaixa(const std::string& t, std::string_view de, std::size_t i) {
    return PosIgnorandoCaixa(t, de, i);
}

// Whether replacing every match of `de` (found by `busca`, left to right)
// with `para` changes the text: only a match that does not already read
// `para` does.
template <class Busca>
bool mudaria(const std::string& t, std::string_view de, std::string_view para, Busca busca) {
    if (de.empty()) return false;
    for (std::size_t i = busca(t, de, 0); i != npos; i = busca(t, de, i + de.size()))
        if (t.compare(i, de.size(), para) != 0) return true;
    return false;
}

// A text that steps change one after another: the caller's own until a step
// changes it, so that a text that needs nothing is never copied.
class TextoEmTrabalho {
  public:
    // Holds a pointer to the caller's text, which must therefore outlive this object.
    explicit TextoEmTrabalho(const std::string& original) : atual_(&original) {}
    const std::string& Texto() const { return *atual_; }
    bool Mudou() const { return atual_ == &proprio_; }
    // Takes the new text by value, so it is complete before the old one, from which it may have
    // been built, is overwritten.
    void Trocar(std::string novo) {
        proprio_ = std::move(novo);
        atual_ = &proprio_;
    }
    // The changed text, taken away; only when Mudou().
    std::string Levar() { return std::move(proprio_); }
    void SubstituirTudo(std::string_view de, std::string_view para) {
        if (mudaria(Texto(), de, para, achar)) Trocar(service::SubstituirTudo(Texto(), de, para));
    }
    void SubstituirIgnorandoCaixa(std::string_view de, std::string_view para) {
        if (mudaria(Texto(), de, para, acharSemCaixa))
            Trocar(SubstituirTudoIgnorandoCaixa(Texto(), de, para));
    }

  private:
    const std::string* atual_;
    std::string proprio_;
};

// TrataTagNoXML on the working text: the search runs over the text as the
// step finds it, the replacements go to the result.
void trataTag(TextoEmTrabalho& t, const std::string& tag) {
    std::string guardado;  // the step's text, when the work's own text gives way
    // Searching an unchanging text keeps `inicio` and the found positions valid while replacements
    // alter the length of the result.
    const std::string* texto = &t.Texto();
    std::size_t inicio = 0;
    while (true) {
        Ocorrencia o = localizar(*texto, tag, true, inicio);
        if (o.abre == npos) break;
        const std::string conteudo = conteudoDe(*texto, o);
        // Plain ASCII with nothing to escape comes back as it is.
        const bool simples = std::none_of(conteudo.begin(), conteudo.end(), [](char c) {
            return static_cast<unsigned char>(c) >= 0x80 || c == '&' || c == '<' || c == '>' ||
                   c == '"' || c == '\'';
        });
        const std::string escapado =
            simples ? conteudo : AnsiParaUtf8(EscaparEntidadesXML(Utf8ParaAnsi(conteudo)));
        // The replacement reaches each place where this content occurs in the working text, in
        // either case, not just the element found.
        if (escapado != conteudo && mudaria(t.Texto(), conteudo, escapado, acharSemCaixa)) {
            std::string novo = SubstituirTudoIgnorandoCaixa(t.Texto(), conteudo, escapado);
            // Trocar is about to overwrite the text being searched, so that text moves to
            // `guardado` first. When the search runs over the caller's own text nothing has to
            // move, since Trocar leaves that one alone. Levar empties the working text, so Trocar
            // must follow before it is read again.
            if (texto == &t.Texto() && t.Mudou()) {
                guardado = t.Levar();
                texto = &guardado;
            }
            t.Trocar(std::move(novo));
        }
        // An unclosed element reached to the end of the text, so no further one can follow it.
        if (o.fim == npos) break;
        inicio = o.fim + tag.size() + 3;
    }
}

// TrataXML's steps on the working text.
void trataXML(TextoEmTrabalho& t, bool trataAmpersand) {
    // Decoding comes first so that markup embedded as escaped text shows its tags to the field
    // steps below, which then escape the field contents again.
    t.SubstituirTudo("&lt;", "<");
    t.SubstituirTudo("&gt;", ">");
    t.SubstituirTudo("&quot;", "\"");
    t.SubstituirTudo("\r\n", "");
    // The byte-order mark, raw and as it reads when taken for Latin-1 text.
    t.SubstituirTudo("\xEF\xBB\xBF", "");
    t.SubstituirTudo("\xC3\xAF\xC2\xBB\xC2\xBF", "");
    t.SubstituirTudo("\t", "");
    t.SubstituirTudo("<?xml version=\"1.0\"?>", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    if (trataAmpersand) {
        // Removing every "amp;" takes off all levels at once: "&amp;amp;" becomes "&". This runs
        // after the decoding above, so "&amp;lt;" ends as "&lt;" and is not turned into "<".
        t.SubstituirIgnorandoCaixa("amp;", "");
        t.SubstituirIgnorandoCaixa("&amp", "&");
    }
    for (const char* tag : {"xNome", "xFant", "xLgr", "xCpl", "xBairro", "xMun", "cProd", "xProd",
                            "infAdProd", "email", "marca"}) {
        trataTag(t, tag);
    }
    // Exactly one level of escaping for the name fields.
    const std::string nome = LerTagXML(t.Texto(), "xNome", false);
    if (!nome.empty()) {
        // Dropping the levels before adding one makes the step repeatable for ampersands: "A
        // &amp;amp; B" and "A &amp; B" both end as "A &amp; B".
        std::string novo = SubstituirTudoIgnorandoCaixa(nome, "amp;", "");
        novo = SubstituirTudo(novo, "&", "&amp;");
        t.SubstituirIgnorandoCaixa(nome, novo);
    }
}

}  // namespace

std::string TrataTagNoXML(const std::string& texto, const std::string& tag) {
    TextoEmTrabalho t(texto);
    trataTag(t, tag);
    return t.Mudou() ? t.Levar() : texto;
}

// No value means that nothing had to change, so the caller can go on using its own text without a
// copy.
std::optional<std::string> TrataXMLSeMudar(const std::string& texto, bool trataAmpersand) {
    TextoEmTrabalho t(texto);
    trataXML(t, trataAmpersand);
    if (!t.Mudou()) return std::nullopt;
    return t.Levar();
}

std::string TrataXML(const std::string& texto, bool trataAmpersand) {
    std::optional<std::string> mudado = TrataXMLSeMudar(texto, trataAmpersand);
    return mudado ? std::move(*mudado) : texto;
}

XmlDocumento getXMLConfigurado() {
    return std::make_shared<platform::xml::Documento>();
}

platform::xml::OpcoesEscrita OpcoesXMLConfigurado() {
    return platform::xml::OpcoesEscrita{
        .declaracao = true, .indentar = true, .tagVaziaCurta = true};
}

bool TestaEstruturaXML(const std::string& texto) {
    try {
        platform::xml::Documento::Verificar(texto);
        return true;
    } catch (...) {
        return false;
    }
}

XmlDocumento XmlOuNenhum(const std::string& texto) {
    if (texto.empty()) return {};
    try {
        return std::make_shared<platform::xml::Documento>(platform::xml::Documento::Ler(texto));
    } catch (const std::exception&) {
        return {};
    }
}

std::string TextoDoXml(const XmlDocumento& d) {
    return d ? d->Xml() : "";
}

// Collects what stands between each "[" and the next "]": "[a] x [b]" gives "a" and "b", and "[]"
// gives an empty name. A bracket that is never closed ends the scan, and a text without pairs
// gives no value instead of an empty list.
std::optional<std::vector<std::string>> LerTagPersonalizada(const std::string& texto) {
    std::vector<std::string> nomes;
    std::size_t pos = 0;
    while (true) {
        std::size_t abre = texto.find('[', pos);
        if (abre == npos) break;
        std::size_t fecha = texto.find(']', abre + 1);
        if (fecha == npos) break;
        nomes.push_back(texto.substr(abre + 1, fecha - abre - 1));
        pos = fecha + 1;
    }
    if (nomes.empty()) return std::nullopt;
    return nomes;
}

// The field name is tried first, then the length of the value. A test that fails falls through to
// the next one, and a value that fits none comes back unchanged.
std::string formataCampoXML(const std::string& valor, const std::string& campo) {
    if (IguaisIgnorandoCaixa(campo, "NNF")) {
        double n = 0;
        if (platform::TryStrToFloat(valor, n)) return platform::FormatFloat("###,##0", n);
    }
    if (IguaisIgnorandoCaixa(campo, "CEP")) {
        std::string digitos;
        for (char c : valor)
            if (c >= '0' && c <= '9') digitos += c;
        // Exactly eight digits are needed, whatever separates them: "12.345-678" becomes
        // "12345-678".
        if (digitos.size() == 8) return digitos.substr(0, 5) + "-" + digitos.substr(5);
    }
    if (valor.size() == 25) {
        if (auto data = dataHoraLayout(valor)) return *data;
    }
    // An empty answer from the check counts as a valid number; eleven characters that fail it stay
    // as they are.
    if (valor.size() == 11 && platform::VerificarCPF(valor).empty())
        return platform::FormatarCPF(valor);
    if (valor.size() == 14 && platform::VerificarCNPJ(valor).empty())
        return platform::FormatarCNPJ(valor);
    return valor;
}

namespace {

namespace xml = platform::xml;

constexpr const char* kNomesSecretos[] = {"certificado", "senha", "csc", "cod_ativacao_sat"};

bool nomeSecreto(std::string_view nome) {
    // The namespace prefix is dropped before comparing, so "ns:Senha" matches "senha".
    if (const std::size_t dois = nome.rfind(':'); dois != std::string_view::npos)
        nome.remove_prefix(dois + 1);
    for (const char* s : kNomesSecretos)
        if (IguaisIgnorandoCaixa(std::string(nome), s)) return true;
    return false;
}

// Bytes from 0x80 up count as part of a name, so a UTF-8 name is read whole, and the colon keeps a
// prefix attached to it.
bool caractereDeNome(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == ':' || c == '.' || c == '-' || static_cast<unsigned char>(c) >= 0x80;
}

bool branco(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Markup that does not parse: from each opening tag of a secret element
// (raw or escaped, any case, prefix, attributes or blanks) to its closing tag,
// or to the end of the text when none follows, the text becomes "***".
std::string ocultarSemAnalise(const std::string& texto) {
    std::string r = texto;
    // An entity declaration could hold a secret's value that a reference shows.
    for (std::size_t e = 0; (e = PosIgnorandoCaixa(r, "<!ENTITY", e)) != npos;) {
        const std::size_t inicio = e + 8;
        std::size_t fim = inicio;
        // `aspa` holds the open quote, because a ">" inside quotes does not end the declaration:
        // <!ENTITY a "x>y"> becomes <!ENTITY ***>.
        for (char aspa = 0; fim < r.size() && (aspa || r[fim] != '>'); ++fim) {
            if (aspa && r[fim] == aspa)
                aspa = 0;
            else if (!aspa && (r[fim] == '"' || r[fim] == '\''))
                aspa = r[fim];
        }
        r.replace(inicio, fim - inicio, " ***");
        e = inicio;
    }
    std::size_t pos = 0;
    while (pos < r.size()) {
        std::size_t abre = r.find('<', pos);
        const std::size_t abreEsc = PosIgnorandoCaixa(r, "&lt;", pos);
        bool escapado = false;
        // Takes whichever comes first, the raw or the escaped "<", so that both kinds are handled
        // in text order.
        if (abreEsc != npos && (abre == npos || abreEsc < abre)) {
            abre = abreEsc;
            escapado = true;
        }
        if (abre == npos) break;
        std::size_t i = abre + (escapado ? 4 : 1);
        const std::size_t inicioNome = i;
        while (i < r.size() && caractereDeNome(r[i])) ++i;
        const std::string nome = r.substr(inicioNome, i - inicioNome);
        const bool fimDeNome =
            i >= r.size() || branco(r[i]) || r[i] == '>' || r[i] == '/' || r[i] == '&';
        // Closing tags end up here too: the "/" after "<" leaves the name empty. Moving on by one
        // character is enough to find the next tag.
        if (nome.empty() || !fimDeNome || !nomeSecreto(nome)) {
            pos = abre + 1;
            continue;
        }
        const std::string fechaTag = escapado ? "&gt;" : ">";
        std::size_t inicio = PosIgnorandoCaixa(r, fechaTag, i);
        if (inicio != npos && inicio > i && r[inicio - 1] == '/') {  // <senha/>
            pos = inicio + fechaTag.size();
            continue;
        }
        // If the opening tag never ends, masking starts right after the name.
        inicio = inicio == npos ? i : inicio + fechaTag.size();
        // The closing tag of the same name, blanks allowed before its end.
        const std::string fecha = (escapado ? "&lt;/" : "</") + nome;
        std::size_t fim = inicio;
        while ((fim = PosIgnorandoCaixa(r, fecha, fim)) != npos) {
            std::size_t j = fim + fecha.size();
            while (j < r.size() && branco(r[j])) ++j;
            // Only blanks may stand between the name and the tag's end, so "</senhaX>" does not
            // close "senha". The second test accepts "&GT;" as well.
            if (r.compare(j, fechaTag.size(), fechaTag) == 0 ||
                (escapado && PosIgnorandoCaixa(r, fechaTag, j) == j))
                break;
            ++fim;
        }
        if (fim == npos) fim = r.size();
        // In "<senha>ab</senha>" positions 7 to 9 are replaced, and the scan goes on at 10, on the
        // closing tag.
        r.replace(inicio, fim - inicio, "***");
        pos = inicio + 3;
    }
    return r;
}

// Declared ahead because masking a document and masking its children call each other.
std::string ocultar(const std::string& texto, int profundidade);

void ocultarFilhos(xml::No no, int profundidade) {
    for (xml::No filho : no.Filhos()) {
        if (filho.EhElemento()) {
            if (nomeSecreto(filho.Nome())) {
                // A secret element loses its whole content, so there is no need to descend into
                // it.
                filho.DefinirTexto("***");
                continue;
            }
            for (const auto& [nome, valor] : filho.Atributos()) {
                if (nomeSecreto(nome))
                    filho.DefinirAtributo(nome, "***");
                else if (valor.find('<') != npos)
                    filho.DefinirAtributo(nome, ocultar(valor, profundidade + 1));
            }
            // The depth stays the same here: it counts documents embedded in values, not nested
            // elements.
            ocultarFilhos(filho, profundidade);
        } else if (filho.EhTexto() || filho.Tipo() == xml::TipoNo::Comentario) {
            // Markup embedded as escaped text or CDATA.
            const std::string t = filho.Texto();
            if (t.find('<') == npos) continue;
            const std::string oculto = ocultar(t, profundidade + 1);
            // On a text or comment node the content is stored as given and escaped when the tree
            // is written. Unchanged nodes are left alone.
            if (oculto != t)
                xmlNodeSetContent(filho.Lib(), reinterpret_cast<const xmlChar*>(oculto.c_str()));
        }
    }
}

// The tree's masking (below) made as the text is read: a large request's
// tree would take many times its size.
struct AjusteSegredos : xml::AjusteReescrita {
    explicit AjusteSegredos(int p) : profundidade(p) {}
    std::optional<std::string> Conteudo(std::string_view nome, int) override {
        if (nomeSecreto(nome)) return "***";
        return std::nullopt;
    }
    std::string Atributo(std::string_view nome, std::string valor, int nivel) override {
        if (nomeSecreto(nome)) return "***";
        // At level 0 only the name counts, in step with the tree route, which masks the root's
        // attributes by name alone.
        if (nivel > 0 && valor.find('<') != npos) return ocultar(valor, profundidade + 1);
        return valor;
    }
    std::string Texto(std::string valor, bool) override {
        if (valor.find('<') == npos) return valor;
        return ocultar(valor, profundidade + 1);
    }
    int profundidade;
};

std::string ocultar(const std::string& texto, int profundidade) {
    // Depths 0 to 8 are parsed; from 9 on the text scan takes over. It does not call back, so the
    // recursion ends however deep the embedding goes.
    if (profundidade > 8) return ocultarSemAnalise(texto);
    {
        std::size_t inicio = 0;
        while (inicio < texto.size() && branco(texto[inicio])) ++inicio;
        AjusteSegredos ajuste(profundidade);
        // A declaration is asked for only if the text had one. No result from the rewriter leads
        // to the tree route below.
        if (auto r =
                xml::Documento::Reescrever(texto, ajuste, texto.compare(inicio, 5, "<?xml") == 0)) {
            while (!r->empty() && r->back() == '\n') r->pop_back();
            return std::move(*r);
        }
    }
    xml::Documento doc;
    try {
        // A text that does not parse is still masked, by the scan that needs no well-formed
        // markup.
        doc = xml::Documento::Ler(texto);
    } catch (...) {
        return ocultarSemAnalise(texto);
    }
    // Entity declarations could carry a secret's value: they are not kept.
    if (xmlDtdPtr dtd = xmlGetIntSubset(doc.Lib())) {
        // xmlFreeDtd does not detach the node, so without unlinking the document would keep a
        // pointer to freed memory and free it again.
        xmlUnlinkNode(reinterpret_cast<xmlNodePtr>(dtd));
        xmlFreeDtd(dtd);
    }
    xml::No raiz = doc.Raiz();
    // The root is tested here because ocultarFilhos looks only at what lies below the node it is
    // given.
    if (nomeSecreto(raiz.Nome())) {
        raiz.DefinirTexto("***");
    } else {
        for (const auto& [nome, valor] : raiz.Atributos())
            if (nomeSecreto(nome)) raiz.DefinirAtributo(nome, "***");
        ocultarFilhos(raiz, profundidade);
    }
    std::size_t inicio = 0;
    while (inicio < texto.size() && branco(texto[inicio])) ++inicio;
    const bool declaracao = texto.compare(inicio, 5, "<?xml") == 0;
    std::string r = doc.Xml(
        xml::OpcoesEscrita{.declaracao = declaracao, .indentar = false, .tagVaziaCurta = true});
    while (!r.empty() && r.back() == '\n') r.pop_back();
    return r;
}

}  // namespace

// Text known to be in written form is returned without parsing. A part gets the declaration and a
// line feed in front; otherwise the tree is built if needed and written out, and an object holding
// neither gives an empty text.
std::string XmlAdiado::Texto() const {
    if (texto_ && escrito_) {
        if (parte_.empty()) return *texto_;
        std::string r;
        r.reserve(platform::xml::kDeclaracaoEscrita.size() + 1 + parte_.size());
        return r.append(platform::xml::kDeclaracaoEscrita).append("\n").append(parte_);
    }
    return Documento() ? doc_->Xml() : std::string();
}

const XmlDocumento& XmlAdiado::Documento() const {
    if (!doc_ && texto_) {
        // A written part is read as its text reads, declaration included.
        const std::string escritoParte = escrito_ && !parte_.empty() ? Texto() : std::string();
        // `doc_` is set only after reading succeeds. If Ler throws, the text is still held and a
        // later call tries again.
        doc_ = std::make_shared<platform::xml::Documento>(
            platform::xml::Documento::Ler(!escritoParte.empty() ? std::string_view(escritoParte)
                                          : parte_.empty()      ? std::string_view(*texto_)
                                                                : parte_));
        // From here on the tree is the only source, so Texto writes from it and later calls return
        // the same document.
        texto_.reset();
        parte_ = {};
    }
    return doc_;
}

std::string OcultarSegredosXML(const std::string& texto) {
    return ocultar(texto, 0);
}

std::string FormatarDataXML(platform::TDateTime data) {
    return platform::FormatDateTime("yyyy-mm-dd hh:nn:ss", data);
}

}  // namespace service

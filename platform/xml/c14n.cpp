/*
 * Produces canonical XML by three routes. A tree node goes through a direct writer when the mode
 * is inclusive and its subtree is simple enough, and otherwise through libxml2 with a callback
 * that picks the visible nodes. Text that has not been parsed goes through a one-pass scanner,
 * which copies runs already canonical and rewrites the rest; when it meets something it does not
 * handle it gives up and its partial result is dropped. The direct writer and the scanner share
 * the escaping and the sorted writing of namespace declarations, so those rules have to hold for
 * both.
 */
#include "platform/xml/c14n.h"

#include <libxml/c14n.h>
#include <libxml/tree.h>
#include <libxml/uri.h>
#include <libxml/xmlIO.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/xml/texto.h"

namespace platform::xml {

namespace {

// Passed to libxml2 as the callback's untyped data, so it has to outlive the call to Executar; the
// callers keep it on their stack.
struct Subconjunto {
    xmlNodePtr raiz = nullptr;     // nullptr: the whole document
    xmlNodePtr excluir = nullptr;  // left out with its subtree
};

// Climbs from n to the top of the tree, n itself included, so the cost grows with the depth. A
// null n gives false.
bool Dentro(xmlNodePtr n, xmlNodePtr topo) {
    for (; n; n = n->parent)
        if (n == topo) return true;
    return false;
}

// libxml2 calls this for each node it considers and writes those that give 1. Exclusion is tested
// before the root, so an excluded element inside the chosen subtree stays out together with its
// attributes and namespaces.
int Visivel(void* dados, xmlNodePtr no, xmlNodePtr pai) {
    const auto* s = static_cast<const Subconjunto*>(dados);
    // Namespace and attribute nodes count by their element.
    xmlNodePtr elemento = no;
    // A namespace node has no parent link of its own, so the element has to come from the parent
    // that libxml2 hands over.
    if (no == nullptr || no->type == XML_NAMESPACE_DECL)
        elemento = pai;
    else if (no->type == XML_ATTRIBUTE_NODE)
        elemento = no->parent ? no->parent : pai;
    if (elemento == nullptr) return 0;
    if (s->excluir && Dentro(elemento, s->excluir)) return 0;
    if (s->raiz && !Dentro(elemento, s->raiz)) return 0;
    return 1;
}

// Runs libxml2's canonicaliser into a memory buffer and copies the bytes out before the buffer is
// closed. A null `sub` means no callback, which makes the whole document visible. A buffer that
// cannot be allocated and a negative result both throw XmlErro.
std::string Executar(xmlDocPtr doc, const Subconjunto* sub, ModoC14N modo,
                     const std::vector<std::string>& prefixos) {
    Inicializar();
    std::vector<xmlChar*> lista;
    for (const auto& p : prefixos)
        lista.push_back(reinterpret_cast<xmlChar*>(const_cast<char*>(p.c_str())));
    // libxml2 finds the end of the prefix list by its null entry. The pointers before it borrow
    // the strings of `prefixos`, which live through the call.
    lista.push_back(nullptr);
    std::unique_ptr<xmlOutputBuffer, decltype(&xmlOutputBufferClose)> buf(
        xmlAllocOutputBuffer(nullptr), &xmlOutputBufferClose);
    if (!buf) throw XmlErro("Erro ao aplicar transformação C14N");
    int m = modo == ModoC14N::Exclusivo ? XML_C14N_EXCLUSIVE_1_0 : XML_C14N_1_0;
    // The 0 after the prefixes leaves comments out. An empty list is passed as null rather than as
    // a list holding only the terminator.
    int r = xmlC14NExecute(doc, sub ? &Visivel : nullptr, const_cast<Subconjunto*>(sub), m,
                           prefixos.empty() ? nullptr : lista.data(), 0, buf.get());
    if (r < 0) throw XmlErro("Erro ao aplicar transformação C14N");
    return std::string(reinterpret_cast<const char*>(xmlOutputBufferGetContent(buf.get())),
                       xmlOutputBufferGetSize(buf.get()));
}

// Appends t to the output, copying untouched runs whole. `ini` marks where the pending run begins:
// for the text a<b, the '<' at 1 flushes "a", adds &lt; and sets ini to 2, and the final append
// adds "b".
void EscaparC14N(std::string& saida_, std::string_view t, bool atributo) {
    std::size_t ini = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const char* troca = nullptr;
        switch (t[i]) {
            case '&':
                troca = "&amp;";
                break;
            case '<':
                troca = "&lt;";
                break;
            case '>':
                // Canonical XML escapes '>' in text only, while quotes, tabs and newlines are
                // escaped in attribute values only. A carriage return is escaped in both.
                if (!atributo) troca = "&gt;";
                break;
            case '"':
                if (atributo) troca = "&quot;";
                break;
            case '\t':
                if (atributo) troca = "&#x9;";
                break;
            case '\n':
                if (atributo) troca = "&#xA;";
                break;
            case '\r':
                troca = "&#xD;";
                break;
            default:
                break;
        }
        if (!troca) continue;
        saida_.append(t.data() + ini, i - ini);
        saida_ += troca;
        ini = i + 1;
    }
    saida_.append(t.data() + ini, t.size() - ini);
}

// A declaration met below the apex changes the scope of the output; it is
// written only when it changes what is in scope.
template <class Escopo, class Texto>
bool MudaEscopo(Escopo& escopo, const Texto& p, const Texto& u) {
    // An undeclared prefix counts as bound to the empty URI. So xmlns="" with no default in scope
    // gives false and is not written, though it is still recorded for the descendants.
    Texto antes{};
    bool havia = false;
    for (auto& [q, v] : escopo)
        if (q == p) {
            antes = v;
            havia = true;
            // The binding is replaced in place, which keeps one entry per prefix; the return value
            // compares against the URI saved just before.
            v = u;
        }
    if (!havia) escopo.emplace_back(p, u);
    return antes != u;
}

// Namespace declarations, sorted by prefix (the default one first).
template <class Lista>
void EscreverDeclaracoes(std::string& o, Lista& declarar) {
    // Sorts the caller's list in place. Pairs compare by prefix first, and the empty prefix comes
    // before any other, which puts the default declaration in front.
    std::sort(declarar.begin(), declarar.end());
    for (const auto& [p, u] : declarar) {
        o += p.empty() ? " xmlns" : " xmlns:";
        o += p;
        o += "=\"";
        EscaparC14N(o, u, true);
        o += '"';
    }
}

// Inclusive Canonical XML 1.0 without comments, written straight from the
// tree: libxml2's writer spends most of its time on namespace bookkeeping.
// Used when nothing needs what only the general one does (xml:* attributes
// inherited from outside the subtree, entity references, DTD nodes).
class Escritor {
  public:
    // One writer serves one call: Elemento appends to saida_, which the caller then moves out. A
    // null `excluir` matches no element, so nothing is left out.
    explicit Escritor(xmlNodePtr excluir) : excluir_(excluir) {}
    using Escopo = std::vector<std::pair<std::string_view, std::string_view>>;

    // Has to be asked before Elemento, which silently skips the node types that Simples refuses.
    // The climb starts at the parent because xml:* attributes on the apex itself are written like
    // any other; only inherited ones need libxml2.
    static bool Serve(xmlNodePtr apice) {
        for (xmlNodePtr a = apice->parent; a && a->type == XML_ELEMENT_NODE; a = a->parent)
            for (xmlAttrPtr at = a->properties; at; at = at->next)
                if (at->ns && at->ns->prefix && xmlStrEqual(at->ns->prefix, BAD_CAST "xml"))
                    return false;
        return Simples(apice);
    }

    // Namespaces in scope at the apex, nearest declaration first.
    static Escopo EscopoDe(xmlNodePtr apice) {
        Escopo e;
        for (xmlNodePtr a = apice; a && a->type == XML_ELEMENT_NODE; a = a->parent)
            for (xmlNsPtr ns = a->nsDef; ns; ns = ns->next) {
                std::string_view p = ns->prefix ? S(ns->prefix) : std::string_view();
                if (p == "xml") continue;
                bool ja = false;
                // The climb goes outwards, so a prefix already in the list was redeclared closer
                // to the apex and the outer binding is hidden. With p bound to A outside and to B
                // inside, only B is kept.
                for (const auto& [q, u] : e) ja = ja || q == p;
                if (!ja) e.emplace_back(p, ns->href ? S(ns->href) : std::string_view());
            }
        return e;
    }

    // Writes n and its subtree depth first. `herdado` is what the parent has in scope; at the apex
    // it is the full list from EscopoDe, which already includes the apex's own declarations.
    void Elemento(xmlNodePtr n, const Escopo& herdado, bool apice) {
        if (n == excluir_) return;
        saida_ += '<';
        Nome(n);
        // The apex declares everything in scope; below, what changed.
        Escopo escopo = herdado;
        std::vector<std::pair<std::string_view, std::string_view>> declarar;
        if (apice) {
            for (const auto& d : herdado)
                if (!(d.first.empty() && d.second.empty())) declarar.push_back(d);
        } else {
            for (xmlNsPtr ns = n->nsDef; ns; ns = ns->next) {
                std::string_view p = ns->prefix ? S(ns->prefix) : std::string_view();
                std::string_view u = ns->href ? S(ns->href) : std::string_view();
                // The prefix test comes first so that xml never enters the scope. MudaEscopo
                // updates this element's own copy, so siblings still see the parent's bindings.
                if (p != "xml" && MudaEscopo(escopo, p, u)) declarar.emplace_back(p, u);
            }
        }
        EscreverDeclaracoes(saida_, declarar);
        if (n->properties) {
            std::vector<xmlAttrPtr> atributos;
            for (xmlAttrPtr a = n->properties; a; a = a->next) atributos.push_back(a);
            // Canonical order is by namespace URI and then by local name, not by prefix. An
            // attribute without a namespace has an empty URI and so goes first: for z, a:x and b,
            // with a bound to some URI, the order is b, z, a:x.
            std::sort(atributos.begin(), atributos.end(), [](xmlAttrPtr a, xmlAttrPtr b) {
                std::string_view ua = a->ns && a->ns->href ? S(a->ns->href) : std::string_view();
                std::string_view ub = b->ns && b->ns->href ? S(b->ns->href) : std::string_view();
                if (ua != ub) return ua < ub;
                return S(a->name) < S(b->name);
            });
            for (xmlAttrPtr a : atributos) {
                saida_ += ' ';
                if (a->ns && a->ns->prefix) {
                    saida_ += S(a->ns->prefix);
                    saida_ += ':';
                }
                saida_ += S(a->name);
                saida_ += "=\"";
                // A value may be split over several text nodes, which are joined here. Serve has
                // already ruled out values holding anything but text nodes.
                for (xmlNodePtr t = a->children; t; t = t->next)
                    if (t->content) Escapar(S(t->content), true);
                saida_ += '"';
            }
        }
        saida_ += '>';
        for (xmlNodePtr c = n->children; c; c = c->next) {
            switch (c->type) {
                case XML_ELEMENT_NODE:
                    // The children receive the updated scope, so a declaration repeated below with
                    // the same URI is not written again.
                    Elemento(c, escopo, false);
                    break;
                case XML_TEXT_NODE:
                case XML_CDATA_SECTION_NODE:
                    // CDATA loses its wrapper and is escaped as ordinary text.
                    if (c->content) Escapar(S(c->content), false);
                    break;
                case XML_PI_NODE:
                    saida_ += "<?";
                    saida_ += S(c->name);
                    // The blank belongs only before actual data: a processing instruction without
                    // any comes out as its bare target.
                    if (c->content && *c->content) {
                        saida_ += ' ';
                        saida_ += S(c->content);
                    }
                    saida_ += "?>";
                    break;
                // Comments fall here and are dropped, as this is the form without comments.
                default:
                    break;
            }
        }
        // The end tag is written even for an element without children, because canonical XML has
        // no <a/> form.
        saida_ += "</";
        Nome(n);
        saida_ += '>';
    }

    std::string saida_;

  private:
    static std::string_view S(const xmlChar* s) {
        return std::string_view(reinterpret_cast<const char*>(s));
    }
    // Only elements, text, CDATA, comments and PIs below.
    static bool Simples(xmlNodePtr n) {
        // Recursion covers the whole subtree, so one unsuitable node at any depth sends the apex
        // to libxml2.
        for (xmlNodePtr c = n->children; c; c = c->next) {
            switch (c->type) {
                case XML_ELEMENT_NODE:
                    if (!Simples(c)) return false;
                    break;
                case XML_TEXT_NODE:
                case XML_CDATA_SECTION_NODE:
                case XML_COMMENT_NODE:
                case XML_PI_NODE:
                    break;
                default:
                    return false;
            }
        }
        for (xmlAttrPtr a = n->properties; a; a = a->next)
            for (xmlNodePtr t = a->children; t; t = t->next)
                if (t->type != XML_TEXT_NODE) return false;
        return true;
    }
    void Nome(xmlNodePtr n) {
        if (n->ns && n->ns->prefix) {
            saida_ += S(n->ns->prefix);
            saida_ += ':';
        }
        saida_ += S(n->name);
    }
    void Escapar(std::string_view t, bool atributo) { EscaparC14N(saida_, t, atributo); }
    xmlNodePtr excluir_;
};

// The canonical form of one element read straight from the text, without a
// parser: one pass over the plain form the writers produce (an optional
// UTF-8 declaration, elements, attributes, text, the five predefined
// entities, character references and CDATA). Anything else (a document type,
// a comment, a processing instruction, an xml:* attribute, a carriage return,
// non-ASCII names, an odd namespace URI) or anything not well formed
// stops it: the caller reads the document as a tree instead. Where the text
// is already in canonical form it is copied in runs, not rewritten.
class Varredor {
  public:
    // The scanner keeps views into `texto` and writes straight into `r`, so both have to outlive
    // it. An empty `atributo` makes `valor` the local name of the apex instead of an attribute
    // value; an empty `escopo` makes the root the scope element.
    Varredor(std::string_view texto, std::string_view atributo, std::string_view valor,
             std::string_view escopo, ResultadoTexto& r)
        : ini_(texto.data()),
          p_(texto.data()),
          fim_(texto.data() + texto.size()),
          atributo_(atributo),
          valor_(valor),
          escopoNome_(escopo),
          r_(r),
          o_(r.canonico) {}

    // True means the whole text was read, not that the apex was found; achouApice tells that.
    // Anything but blanks after the root's end tag gives false. On false, r_ may already be partly
    // filled and is not fit for use.
    bool Ler() {
        if (static_cast<std::size_t>(fim_ - ini_) > kMaxTexto || !Declaracao()) return false;
        Espacos();
        if (p_ == fim_ || *p_ != '<' || !Elementos()) return false;
        Espacos();
        return p_ == fim_;
    }

  private:
    using Par = std::pair<std::string_view, std::string_view>;
    // An open element. The name is kept as written, prefix included, because the end tag has to
    // repeat it exactly.
    struct Aberto {
        std::string_view nome;
        std::size_t decls;  // where its declarations begin in decls_
    };
    // All four are views into the text. `uri` is resolved only in tags that need rewriting; for an
    // unprefixed attribute it stays empty, since the default namespace does not apply to
    // attributes.
    struct Attr {
        std::string_view prefixo, local, bruto, uri;
        bool simples;  // the value is its own canonical form
    };

    // Beyond these libxml2 has limits of its own; the tree decides.
    static constexpr std::size_t kMaxTexto = 8u << 20;
    static constexpr std::size_t kMaxProfundidade = 200;
    // In bytes, for the whole name with its prefix and colon.
    static constexpr std::size_t kMaxNome = 1000;
    // The checks for repeated names are quadratic: an element with more
    // attributes, or more declarations in scope, goes to the tree.
    static constexpr std::size_t kMaxAtributos = 64;
    static constexpr std::size_t kMaxDeclaracoes = 256;

    // One bit per class, so a single table lookup answers whether a byte can be passed over. Bytes
    // in no class go to the slower branches of Texto and Valor.
    enum : std::uint8_t { kInicioNome = 1, kNome = 2, kTexto = 4, kValor = 8, kEspaco = 16 };
    // Built at compile time. kTexto leaves out '>' because text has to escape it and check for
    // "]]>"; kValor allows it but leaves out both quotes. Bytes from 0x80 up have no class, so
    // they reach the UTF-8 check. The carriage return is missing from kEspaco, which makes it stop
    // the scan between tags as well.
    static constexpr std::array<std::uint8_t, 256> kClasses = [] {
        std::array<std::uint8_t, 256> t{};
        for (int c = 0; c < 256; ++c) {
            const bool letra = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
            const bool nome = letra || (c >= '0' && c <= '9') || c == '-' || c == '.';
            const bool ascii = c >= 0x20 && c < 0x80;
            t[c] = static_cast<std::uint8_t>(
                (letra ? kInicioNome : 0) | (nome ? kNome : 0) |
                (ascii && c != '<' && c != '&' && c != '>' ? kTexto : 0) |
                (ascii && c != '<' && c != '&' && c != '"' && c != '\'' ? kValor : 0) |
                (c == ' ' || c == '\t' || c == '\n' ? kEspaco : 0));
        }
        return t;
    }();
    static bool E(char c, std::uint8_t classe) {
        // The cast matters: where char is signed, a byte from 0x80 up would give a negative index.
        return kClasses[static_cast<unsigned char>(c)] & classe;
    }

    bool Comeca(std::string_view s) const {
        return static_cast<std::size_t>(fim_ - p_) >= s.size() &&
               std::memcmp(p_, s.data(), s.size()) == 0;
    }
    // How many blanks were skipped.
    std::size_t Espacos() {
        const char* a = p_;
        while (p_ != fim_ && E(*p_, kEspaco)) ++p_;
        return static_cast<std::size_t>(p_ - a);
    }

    // <?xml version="1.0" encoding="UTF-8" standalone="yes"?>, the last two optional.
    bool Declaracao() {
        // The declaration is optional, so its absence is success with p_ unmoved.
        if (!Comeca("<?xml")) return true;
        p_ += 5;
        // Reads blanks, a name, '=' and a quoted value. When the name is not there it puts p_
        // back, so the next optional one can be tried from the same place.
        auto pseudo = [&](std::string_view nome, std::string_view& v) {
            const char* antes = p_;
            if (!Espacos() || !Comeca(nome)) {
                p_ = antes;
                return false;
            }
            p_ += nome.size();
            Espacos();
            if (p_ == fim_ || *p_ != '=') return false;
            ++p_;
            Espacos();
            if (p_ == fim_ || (*p_ != '"' && *p_ != '\'')) return false;
            const char q = *p_++;
            const char* a = p_;
            while (p_ != fim_ && *p_ != q && *p_ != '<' && *p_ != '>') ++p_;
            if (p_ == fim_ || *p_ != q) return false;
            v = std::string_view(a, static_cast<std::size_t>(p_ - a));
            ++p_;
            return true;
        };
        std::string_view v;
        if (!pseudo("version", v) || v != "1.0") return false;
        if (pseudo("encoding", v)) {
            // The length test comes first so that the loop compares exactly five characters. The
            // comparison ignores letter case.
            if (v.size() != 5) return false;
            for (std::size_t i = 0; i < 5; ++i)
                if (std::tolower(static_cast<unsigned char>(v[i])) != "utf-8"[i]) return false;
        }
        if (pseudo("standalone", v) && v != "yes" && v != "no") return false;
        Espacos();
        if (!Comeca("?>")) return false;
        p_ += 2;
        return true;
    }

    // NCName (":" NCName)?, ASCII only.
    bool Nome(std::string_view& qnome, std::string_view& prefixo, std::string_view& local) {
        const char* a = p_;
        if (p_ == fim_ || !E(*p_, kInicioNome)) return false;
        ++p_;
        while (p_ != fim_ && E(*p_, kNome)) ++p_;
        const char* dois = nullptr;
        if (p_ != fim_ && *p_ == ':') {
            dois = p_++;
            if (p_ == fim_ || !E(*p_, kInicioNome)) return false;
            ++p_;
            while (p_ != fim_ && E(*p_, kNome)) ++p_;
        }
        if (static_cast<std::size_t>(p_ - a) > kMaxNome) return false;
        qnome = std::string_view(a, static_cast<std::size_t>(p_ - a));
        if (dois) {
            prefixo = std::string_view(a, static_cast<std::size_t>(dois - a));
            local = std::string_view(dois + 1, static_cast<std::size_t>(p_ - dois - 1));
        } else {
            prefixo = {};
            local = qnome;
        }
        return true;
    }

    // Length of the valid UTF-8 sequence of one XML character at p (its
    // first byte at or above 0x80), 0 when there is none.
    static std::size_t Utf8(const char* p, const char* fim) {
        const auto b = [&](std::size_t i) { return static_cast<unsigned char>(p[i]); };
        const std::size_t resta = static_cast<std::size_t>(fim - p);
        const unsigned char c = b(0);
        // Checks the bounds before reading, so a sequence cut off by the end of the text gives 0.
        auto cont = [&](std::size_t i) { return i < resta && (b(i) & 0xC0) == 0x80; };
        // C0 and C1 could only begin overlong forms, so two-byte sequences start at C2.
        if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
        if (c >= 0xE0 && c <= 0xEF) {
            if (!cont(1) || !cont(2)) return 0;
            if (c == 0xE0 && b(1) < 0xA0) return 0;                   // overlong
            if (c == 0xED && b(1) >= 0xA0) return 0;                  // surrogate
            if (c == 0xEF && b(1) == 0xBF && b(2) >= 0xBE) return 0;  // U+FFFE, U+FFFF
            return 3;
        }
        if (c >= 0xF0 && c <= 0xF4) {
            if (!cont(1) || !cont(2) || !cont(3)) return 0;
            // F0 90 begins U+10000, and anything lower would be overlong; F4 8F is the last start
            // within U+10FFFF.
            if (c == 0xF0 && b(1) < 0x90) return 0;
            if (c == 0xF4 && b(1) >= 0x90) return 0;
            return 4;
        }
        return 0;
    }

    // The characters XML 1.0 allows, applied to numeric references: &#0; is refused although its
    // digits are valid.
    static bool CaractereXml(std::uint32_t c) {
        return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
               (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
    }

    // A reference at p ('&'): its character, p moved past the ';'.
    static bool Referencia(const char*& p, const char* fim, std::uint32_t& c) {
        const char* q = p + 1;
        if (q != fim && *q == '#') {
            ++q;
            const bool hexa = q != fim && *q == 'x';
            if (hexa) ++q;
            const char* digitos = q;
            std::uint32_t v = 0;
            for (; q != fim && *q != ';'; ++q) {
                int d;
                if (*q >= '0' && *q <= '9')
                    d = *q - '0';
                else if (hexa && *q >= 'a' && *q <= 'f')
                    d = *q - 'a' + 10;
                else if (hexa && *q >= 'A' && *q <= 'F')
                    d = *q - 'A' + 10;
                else
                    return false;
                v = v * (hexa ? 16 : 10) + static_cast<std::uint32_t>(d);
                // Testing after each digit also prevents overflow: v is at most 0x10FFFF before
                // the next step, and sixteen times that plus 15 still fits in 32 bits. For &#x41;
                // v goes 4, then 65.
                if (v > 0x10FFFF) return false;
            }
            // No digits, as in &#;, is refused here along with a missing semicolon.
            if (q == fim || q == digitos || !CaractereXml(v)) return false;
            c = v;
            p = q + 1;
            return true;
        }
        static constexpr std::pair<std::string_view, char> kPredefinidas[] = {
            {"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''}};
        // The names include their semicolon, so a longer name that merely begins with amp does not
        // match.
        for (const auto& [nome, ch] : kPredefinidas)
            if (static_cast<std::size_t>(fim - q) >= nome.size() &&
                std::memcmp(q, nome.data(), nome.size()) == 0) {
                c = static_cast<unsigned char>(ch);
                p = q + nome.size();
                return true;
            }
        return false;
    }

    // One character of a reference in its canonical form (or, `cru`, itself).
    void EscreverCaractere(std::uint32_t c, bool atributo, bool cru = false) {
        if (c >= 0x80) {
            AcrescentarUtf8(o_, c);
            return;
        }
        const char ch = static_cast<char>(c);
        if (cru)
            o_ += ch;
        else
            EscaparC14N(o_, std::string_view(&ch, 1), atributo);
    }

    // An attribute value between quotes q, checked; `simples` when it needs
    // neither decoding nor escaping.
    bool Valor(char q, std::string_view& bruto, bool& simples) {
        const char* a = p_;
        simples = true;
        while (p_ != fim_) {
            const char c = *p_;
            if (E(c, kValor)) {
                ++p_;
                continue;
            }
            if (c == q) break;
            const unsigned char u = static_cast<unsigned char>(c);
            if (c == '&') {
                std::uint32_t x;
                if (!Referencia(p_, fim_, x)) return false;
                simples = false;
            } else if (c == '"' || c == '\'') {
                // Only the quote other than q gets here. The output uses double quotes, so an
                // apostrophe may stay as it is, but a double quote from a single-quoted value has
                // to be escaped.
                simples = simples && c == '\'';
                ++p_;
            } else if (c == '\t' || c == '\n') {
                simples = false;
                ++p_;
            } else if (u >= 0x80) {
                const std::size_t n = Utf8(p_, fim_);
                if (!n) return false;
                p_ += n;
            } else {
                return false;  // '<', '\r', control characters
            }
        }
        if (p_ == fim_) return false;
        bruto = std::string_view(a, static_cast<std::size_t>(p_ - a));
        ++p_;
        return true;
    }

    // A checked value, decoded, in its canonical form (or, `cru`, just decoded).
    void EscreverValor(std::string_view v, bool cru = false) {
        const char* p = v.data();
        const char* fim = p + v.size();
        while (p != fim) {
            const char c = *p;
            if (c == '&') {
                std::uint32_t x = 0;
                Referencia(p, fim, x);
                EscreverCaractere(x, true, cru);
                continue;
            }
            // A literal tab or newline becomes a space, whereas one written as a reference took
            // the branch above and keeps its identity, escaped as &#x9; or &#xA;.
            if (c == '\t' || c == '\n')
                o_ += ' ';  // attribute-value normalisation
            else if (c == '"' && !cru)
                o_ += "&quot;";
            else
                o_ += c;
            ++p;
        }
    }

    // The decoded value of a checked attribute against `v`.
    bool Igual(const Attr& a, std::string_view v) {
        if (a.simples) return a.bruto == v;
        std::string salvo;
        // The output is set aside so that EscreverValor, which appends to o_, can decode into an
        // empty string. It has to be swapped back before returning, or the canonical text written
        // so far would be lost. A value written A&#66; is compared as AB.
        salvo.swap(o_);
        EscreverValor(a.bruto, true);
        const bool igual = o_ == v;
        salvo.swap(o_);
        return igual;
    }

    // A namespace URI taken as it is: absolute, of plain URI characters.
    static bool UriSimples(std::string_view u) {
        if (u.empty() || !E(u[0], kInicioNome) || u[0] == '_') return false;
        bool esquema = true;
        for (char c : u) {
            const bool alnum =
                (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
            if (esquema) {
                if (c == ':')
                    esquema = false;
                else if (!alnum && c != '+' && c != '-' && c != '.')
                    return false;
            } else if (!alnum && !std::strchr("-._~:/?#@!$()*+,;=", c)) {
                return false;
            }
        }
        if (esquema || u == "http://www.w3.org/XML/1998/namespace" ||
            u == "http://www.w3.org/2000/xmlns/")
            return false;
        // libxml2's canonicaliser refuses what its URI parser does not take;
        // the few URIs a process meets are parsed once.
        thread_local std::vector<std::string> aceitas;
        if (std::find(aceitas.begin(), aceitas.end(), u) != aceitas.end()) return true;
        std::unique_ptr<xmlURI, decltype(&xmlFreeURI)> uri(xmlParseURI(std::string(u).c_str()),
                                                           &xmlFreeURI);
        if (!uri || !uri->scheme || !*uri->scheme) return false;
        if (aceitas.size() < 16) aceitas.emplace_back(u);
        return true;
    }

    // Nearest declaration of the prefix among the first `ate` of decls_.
    bool Resolver(std::string_view prefixo, std::size_t ate, std::string_view& uri) const {
        for (std::size_t i = ate; i-- > 0;)
            if (decls_[i].first == prefixo) {
                uri = decls_[i].second;
                return true;
            }
        return false;
    }

    // Walks from the innermost declaration outwards and keeps the first one seen for each prefix,
    // so hidden outer bindings do not appear.
    std::vector<Par> EmEscopo() const {
        std::vector<Par> e;
        for (std::size_t i = decls_.size(); i-- > 0;) {
            bool ja = false;
            for (const auto& x : e) ja = ja || x.first == decls_[i].first;
            if (!ja) e.push_back(decls_[i]);
        }
        return e;
    }

    // The output takes the text up to p as it is.
    void Ate(const char* p) {
        o_.append(copiado_, static_cast<std::size_t>(p - copiado_));
        copiado_ = p;
    }

    // From '<' of the root to past its end tag.
    bool Elementos() {
        if (p_ + 1 == fim_ || !E(p_[1], kInicioNome) || !InicioTag()) return false;
        while (!pilha_.empty() && p_ != fim_) {
            if (*p_ != '<') {
                if (!Texto()) return false;
                continue;
            }
            if (p_ + 1 == fim_) return false;
            if (p_[1] == '/') {
                if (!FimTag()) return false;
            } else if (Comeca("<![CDATA[")) {
                if (!CData()) return false;
            } else if (p_[1] == '!' || p_[1] == '?') {
                // CDATA, which also starts with '!', was tested before this.
                return false;
            } else if (!InicioTag()) {
                return false;
            }
        }
        return pilha_.empty();
    }

    bool Texto() {
        // Fixed for the whole run, as text neither opens nor closes an element. Outside the apex
        // the characters are still checked, but nothing is written.
        const bool dentro = profApice_ >= 0;
        while (p_ != fim_) {
            const char c = *p_;
            if (E(c, kTexto)) {
                ++p_;
                continue;
            }
            if (c == '<') break;
            const unsigned char u = static_cast<unsigned char>(c);
            if (c == '&') {
                const char* ref = p_;
                std::uint32_t x;
                if (!Referencia(p_, fim_, x)) return false;
                // &amp; &lt; &gt; are their own canonical form.
                if (dentro && !(ref[1] != '#' && (x == '&' || x == '<' || x == '>'))) {
                    // Numeric references and &quot; or &apos; are replaced. For a&quot;b, Ate
                    // copies "a", a plain quote is written, and copiado_ moves past the semicolon,
                    // leaving b for a later copy.
                    Ate(ref);
                    EscreverCaractere(x, false);
                    copiado_ = p_;
                }
            } else if (c == '>') {
                // XML forbids a literal "]]>" in text. The distance test keeps the look back
                // inside the text.
                if (p_ - ini_ >= 2 && p_[-1] == ']' && p_[-2] == ']') return false;
                if (dentro) {
                    Ate(p_);
                    o_ += "&gt;";
                    copiado_ = p_ + 1;
                }
                ++p_;
            } else if (u >= 0x80) {
                const std::size_t n = Utf8(p_, fim_);
                if (!n) return false;
                p_ += n;
            } else if (c == '\t' || c == '\n') {
                // Unlike in attributes, tabs and newlines in text are already canonical, so they
                // stay in the pending run.
                ++p_;
            } else {
                return false;  // '\r', control characters
            }
        }
        return true;
    }

    // A CDATA section: its characters, escaped as text.
    bool CData() {
        const char* abre = p_;
        p_ += 9;
        const char* a = p_;
        while (p_ != fim_ && !Comeca("]]>")) {
            const unsigned char u = static_cast<unsigned char>(*p_);
            if (u >= 0x80) {
                const std::size_t n = Utf8(p_, fim_);
                if (!n) return false;
                p_ += n;
            } else if (u >= 0x20 || u == '\t' || u == '\n') {
                ++p_;
            } else {
                return false;
            }
        }
        // The loop ended at the end of the text, so the closing marker is missing.
        if (p_ == fim_) return false;
        if (profApice_ >= 0) {
            Ate(abre);
            EscaparC14N(o_, std::string_view(a, static_cast<std::size_t>(p_ - a)), false);
            copiado_ = p_ + 3;
        }
        p_ += 3;
        return true;
    }

    // Reads a whole start tag before deciding anything, because a declaration may come after the
    // prefixes that use it. Then it checks names and prefixes, looks for the scope element and the
    // apex, writes the tag if it has to be rewritten, and last either pushes the element or closes
    // it at once.
    bool InicioTag() {
        const char* abre = p_++;
        std::string_view nome, prefixo, local;
        if (!Nome(nome, prefixo, local)) return false;
        // Declarations from this index on belong to this tag, both for spotting repeats and for
        // removing them when the element closes.
        const std::size_t marca = decls_.size();
        attrs_.clear();
        // Whether the tag as written is its canonical form.
        bool cru = true;
        bool vazio = false;
        for (;;) {
            const char* branco = p_;
            const std::size_t espacos = Espacos();
            if (p_ == fim_) return false;
            if (*p_ == '>') {
                cru = cru && espacos == 0;
                ++p_;
                break;
            }
            if (*p_ == '/') {
                if (p_ + 1 == fim_ || p_[1] != '>') return false;
                p_ += 2;
                vazio = true;
                // A self-closed tag is always rewritten, as its canonical form has a separate end
                // tag.
                cru = false;
                break;
            }
            // Attributes need a blank before them. The limit counts this tag's attributes and
            // declarations together.
            if (!espacos || attrs_.size() + decls_.size() - marca >= kMaxAtributos) return false;
            cru = cru && espacos == 1 && *branco == ' ';
            std::string_view an, ap, al;
            if (!Nome(an, ap, al)) return false;
            if (Espacos()) cru = false;
            if (p_ == fim_ || *p_ != '=') return false;
            ++p_;
            if (Espacos()) cru = false;
            if (p_ == fim_ || (*p_ != '"' && *p_ != '\'')) return false;
            const char q = *p_++;
            std::string_view bruto;
            bool simples;
            if (!Valor(q, bruto, simples)) return false;
            if (an == "xmlns" || ap == "xmlns") {
                // xmlns="u" declares the empty prefix; xmlns:p="u" declares p.
                const std::string_view prefixoNs = ap.empty() ? std::string_view() : al;
                if (prefixoNs == "xml" || prefixoNs == "xmlns") return false;
                // An empty URI is accepted only for the default namespace, where it undoes an
                // outer declaration. Any other URI has to need no decoding and pass UriSimples.
                if (!(bruto.empty() && prefixoNs.empty()) && (!simples || !UriSimples(bruto)))
                    return false;
                if (decls_.size() >= kMaxDeclaracoes) return false;
                for (std::size_t i = marca; i < decls_.size(); ++i)
                    if (decls_[i].first == prefixoNs) return false;
                decls_.emplace_back(prefixoNs, bruto);
                // A declaration may be redundant or out of order, so the tag is handed to
                // Escrever, which works out what to keep.
                cru = false;
                continue;
            }
            if (ap == "xml") return false;
            // Strictly increasing local names prove both the order and the absence of repeats.
            // With b then a, or a twice, the tag loses `cru` and goes through the full check
            // below.
            cru = cru && q == '"' && simples && ap.empty() &&
                  (attrs_.empty() || attrs_.back().local < al);
            attrs_.push_back({ap, al, bruto, {}, simples});
        }
        if (pilha_.size() >= kMaxProfundidade) return false;
        std::string_view uri;
        // Checked even outside the apex, so an undeclared prefix anywhere stops the scan.
        if (!prefixo.empty() && !Resolver(prefixo, decls_.size(), uri)) return false;
        // A tag still `cru` has only unprefixed attributes in strict order, so there is nothing to
        // resolve and no repeat to find.
        if (!cru) {
            for (std::size_t i = 0; i < attrs_.size(); ++i) {
                Attr& a = attrs_[i];
                if (!a.prefixo.empty() && !Resolver(a.prefixo, decls_.size(), a.uri)) return false;
                // Repeats are judged by namespace, not by prefix: a:x and b:x clash when both
                // prefixes are bound to the same URI.
                for (std::size_t j = 0; j < i; ++j)
                    if (attrs_[j].local == a.local && attrs_[j].uri == a.uri) return false;
            }
        }
        // Noted wherever such an element appears in the text, inside the apex or not. With no
        // prefix, the default namespace decides.
        if (local == "Signature" && (!prefixo.empty() || Resolver({}, decls_.size(), uri)) &&
            uri == "http://www.w3.org/2000/09/xmldsig#")
            r_.temAssinatura = true;
        const bool escopo =
            !r_.achouEscopo && (escopoNome_.empty() ? pilha_.empty() : local == escopoNome_);
        if (escopo) {
            r_.achouEscopo = true;
            r_.nomeEscopo = std::string(nome);
            // The element's own declarations are already in decls_, so they are part of the
            // recorded scope.
            for (const auto& [p, u] : EmEscopo()) r_.escopo.emplace_back(p, u);
            profEscopo_ = pilha_.size();
        }
        bool apice = false;
        // Only the first match becomes the apex; later elements that match are read as ordinary
        // ones.
        if (profApice_ < 0 && !r_.achouApice) {
            if (atributo_.empty()) apice = local == valor_;
            // Only unprefixed attributes are compared, and by their decoded value.
            for (const Attr& a : attrs_)
                if (!apice && a.prefixo.empty() && a.local == atributo_ && Igual(a, valor_))
                    apice = true;
        }
        if (apice) {
            r_.achouApice = true;
            // The depth before the push, which is the same number FimTag works out for the
            // matching end tag.
            profApice_ = static_cast<int>(pilha_.size());
            copiado_ = abre;
        }
        // The apex is written anew even when its tag is canonical, since it may have to declare
        // namespaces inherited from outside. Other canonical tags stay in the pending run and cost
        // nothing here.
        if (profApice_ >= 0 && (!cru || apice)) {
            Ate(abre);
            Escrever(nome, marca, apice);
            if (vazio) {
                o_ += "</";
                o_ += nome;
                o_ += '>';
            }
            copiado_ = p_;
        }
        if (vazio) {
            // No end tag will follow, so the declarations leave scope here and any apex or scope
            // opened by this tag closes. fimEscopo is not set in this case.
            decls_.resize(marca);
            if (apice) profApice_ = -1;
            if (escopo) escopoFechado_ = true;
            return true;
        }
        pilha_.push_back({nome, marca});
        return true;
    }

    // Writes the start tag from attrs_ and decls_ in canonical order. Attribute URIs have to be
    // resolved already, because the sort depends on them.
    void Escrever(std::string_view nome, std::size_t marca, bool apice) {
        o_ += '<';
        o_ += nome;
        // The apex declares everything in scope; below, what changed.
        declarar_.clear();
        if (apice) {
            for (const auto& d : EmEscopo())
                if (!(d.first.empty() && d.second.empty())) declarar_.push_back(d);
        } else {
            for (std::size_t i = marca; i < decls_.size(); ++i) {
                std::string_view antes;
                // Looks only among the ancestors. Without a match `antes` stays empty, so an
                // xmlns="" that undoes nothing is left out, as is a declaration repeating the
                // outer URI.
                Resolver(decls_[i].first, marca, antes);
                if (antes != decls_[i].second) declarar_.push_back(decls_[i]);
            }
        }
        if (!declarar_.empty()) EscreverDeclaracoes(o_, declarar_);
        if (attrs_.size() > 1)
            std::sort(attrs_.begin(), attrs_.end(), [](const Attr& a, const Attr& b) {
                return a.uri != b.uri ? a.uri < b.uri : a.local < b.local;
            });
        for (const Attr& a : attrs_) {
            o_ += ' ';
            if (!a.prefixo.empty()) {
                o_ += a.prefixo;
                o_ += ':';
            }
            o_ += a.local;
            o_ += "=\"";
            if (a.simples)
                o_ += a.bruto;
            else
                EscreverValor(a.bruto);
            o_ += '"';
        }
        o_ += '>';
    }

    // Checks the end tag against the innermost open element, closes the apex or the scope if this
    // is theirs, and drops the element's declarations.
    bool FimTag() {
        const char* abre = p_;
        if (pilha_.empty()) return false;
        const std::string_view nome = pilha_.back().nome;
        p_ += 2;
        // This length check is what keeps the loop below from reading past the end of the text.
        if (static_cast<std::size_t>(fim_ - p_) < nome.size()) return false;
        // Names are short: a loop costs less than a call to memcmp.
        for (const char c : nome)
            if (*p_++ != c) return false;
        const std::size_t espacos = Espacos();
        // Also refuses a longer name: for an open a, the tag </ab> passes the loop and fails here
        // on the b.
        if (p_ == fim_ || *p_ != '>') return false;
        ++p_;
        const std::size_t prof = pilha_.size() - 1;
        if (profApice_ >= 0) {
            // Blanks after the name, as in </a >, are the only thing in an end tag that needs
            // rewriting.
            if (espacos) {
                Ate(abre);
                o_ += "</";
                o_ += nome;
                o_ += '>';
                copiado_ = p_;
            }
            if (profApice_ == static_cast<int>(prof)) {
                // Flushes everything up to and including the apex's end tag before the apex is
                // marked closed; after this nothing more is written.
                Ate(p_);
                profApice_ = -1;
            }
        }
        if (r_.achouEscopo && !escopoFechado_ && profEscopo_ == prof) {
            // The offset of the '<' of the end tag, which is where the scope element's content
            // ends.
            r_.fimEscopo = static_cast<std::size_t>(abre - ini_);
            escopoFechado_ = true;
        }
        // The outer bindings come back simply by cutting the list. The length is read from the
        // stack, so this has to come before the pop.
        if (decls_.size() != pilha_.back().decls) decls_.resize(pilha_.back().decls);
        pilha_.pop_back();
        return true;
    }

    const char* ini_;
    const char* p_;
    const char* fim_;
    const char* copiado_ = nullptr;  // in the apex: the text up to here is in the output
    std::string_view atributo_, valor_, escopoNome_;
    ResultadoTexto& r_;
    std::string& o_;
    std::vector<Aberto> pilha_;
    std::vector<Par> decls_;  // of the open elements, in order
    std::vector<Attr> attrs_;
    // Members rather than locals so that attrs_ and this list keep their capacity from tag to tag.
    std::vector<Par> declarar_;
    int profApice_ = -1;  // depth of the open apex, -1 outside it
    // Has meaning only once r_.achouEscopo is set; until then its 0 is not a depth.
    std::size_t profEscopo_ = 0;
    bool escopoFechado_ = false;
};

}  // namespace

// A false `ok` means the scanner gave up, and the caller has to work from a tree. A true `ok` can
// still come with achouApice false, when the text was read to the end without a match.
ResultadoTexto CanonizarElementoDoTexto(std::string_view texto, std::string_view atributo,
                                        std::string_view valor, std::string_view escopo) {
    ResultadoTexto r;
    r.canonico.reserve(texto.size());
    Varredor v(texto, atributo, valor, escopo, r);
    // A fresh result replaces r, which may hold half an output and flags set before the scan
    // stopped.
    if (!v.Ler()) return ResultadoTexto{};
    r.ok = true;
    return r;
}

namespace detalhe {
// Goes to libxml2 whatever the mode or the shape of the subtree, without trying the direct writer.
// An empty node, or one without a document, throws.
std::string CanonizarLibxml2(No no, ModoC14N modo, No excluir) {
    if (!no || !no.Lib()->doc) throw XmlErro("Erro ao selecionar os elementos do XML.");
    Subconjunto s{no.Lib(), excluir.Lib()};
    return Executar(no.Lib()->doc, &s, modo, {});
}
}  // namespace detalhe

std::string Canonizar(const Documento& doc, ModoC14N modo,
                      const std::vector<std::string>& prefixosInclusivos) {
    return Executar(doc.Lib(), nullptr, modo, prefixosInclusivos);
}

std::string Canonizar(No no, ModoC14N modo, No excluir,
                      const std::vector<std::string>& prefixosInclusivos) {
    if (!no || !no.Lib()->doc) throw XmlErro("Erro ao selecionar os elementos do XML.");
    // The direct writer handles inclusive mode and element nodes only. The prefix list is not
    // consulted there, because it has a meaning only in exclusive canonicalisation.
    if (modo == ModoC14N::Inclusivo && no.Lib()->type == XML_ELEMENT_NODE &&
        Escritor::Serve(no.Lib())) {
        Escritor e(excluir.Lib());
        e.saida_.reserve(4096);
        e.Elemento(no.Lib(), Escritor::EscopoDe(no.Lib()), true);
        // saida_ is a member, so without the move the return would copy the whole output.
        return std::move(e.saida_);
    }
    Subconjunto s{no.Lib(), excluir.Lib()};
    return Executar(no.Lib()->doc, &s, modo, prefixosInclusivos);
}

}  // namespace platform::xml

#include "platform/xml/c14n.h"

#include <libxml/c14n.h>
#include <libxml/tree.h>
#include <libxml/xmlIO.h>

#include <algorithm>
#include <memory>
#include <string_view>

namespace platform::xml {

namespace {

struct Subconjunto {
    xmlNodePtr raiz = nullptr;     // nullptr: the whole document
    xmlNodePtr excluir = nullptr;  // left out with its subtree
};

bool Dentro(xmlNodePtr n, xmlNodePtr topo) {
    for (; n; n = n->parent)
        if (n == topo) return true;
    return false;
}

int Visivel(void* dados, xmlNodePtr no, xmlNodePtr pai) {
    const auto* s = static_cast<const Subconjunto*>(dados);
    // Namespace and attribute nodes count by their element.
    xmlNodePtr elemento = no;
    if (no == nullptr || no->type == XML_NAMESPACE_DECL)
        elemento = pai;
    else if (no->type == XML_ATTRIBUTE_NODE)
        elemento = no->parent ? no->parent : pai;
    if (elemento == nullptr) return 0;
    if (s->excluir && Dentro(elemento, s->excluir)) return 0;
    if (s->raiz && !Dentro(elemento, s->raiz)) return 0;
    return 1;
}

std::string Executar(xmlDocPtr doc, const Subconjunto* sub, ModoC14N modo,
                     const std::vector<std::string>& prefixos) {
    Inicializar();
    std::vector<xmlChar*> lista;
    for (const auto& p : prefixos)
        lista.push_back(reinterpret_cast<xmlChar*>(const_cast<char*>(p.c_str())));
    lista.push_back(nullptr);
    std::unique_ptr<xmlOutputBuffer, decltype(&xmlOutputBufferClose)> buf(
        xmlAllocOutputBuffer(nullptr), &xmlOutputBufferClose);
    if (!buf) throw EXmlErro("Erro ao aplicar transformação C14N");
    int m = modo == ModoC14N::Exclusivo ? XML_C14N_EXCLUSIVE_1_0 : XML_C14N_1_0;
    int r = xmlC14NExecute(doc, sub ? &Visivel : nullptr, const_cast<Subconjunto*>(sub), m,
                           prefixos.empty() ? nullptr : lista.data(), 0, buf.get());
    if (r < 0) throw EXmlErro("Erro ao aplicar transformação C14N");
    return std::string(reinterpret_cast<const char*>(xmlOutputBufferGetContent(buf.get())),
                       xmlOutputBufferGetSize(buf.get()));
}

// Inclusive Canonical XML 1.0 without comments, written straight from the
// tree: libxml2's writer spends most of its time on namespace bookkeeping.
// Used when nothing needs what only the general one does (xml:* attributes
// inherited from outside the subtree, entity references, DTD nodes).
class Escritor {
  public:
    explicit Escritor(xmlNodePtr excluir) : excluir_(excluir) {}
    using Escopo = std::vector<std::pair<std::string_view, std::string_view>>;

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
                for (const auto& [q, u] : e) ja = ja || q == p;
                if (!ja) e.emplace_back(p, ns->href ? S(ns->href) : std::string_view());
            }
        return e;
    }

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
                if (p == "xml") continue;
                std::string_view antes;
                bool havia = false;
                for (auto& [q, v] : escopo)
                    if (q == p) {
                        antes = v;
                        havia = true;
                        v = u;
                    }
                if (!havia) escopo.emplace_back(p, u);
                if (antes != u) declarar.emplace_back(p, u);
            }
        }
        std::sort(declarar.begin(), declarar.end());
        for (const auto& [p, u] : declarar) {
            saida_ += p.empty() ? " xmlns" : " xmlns:";
            saida_ += p;
            saida_ += "=\"";
            Escapar(u, true);
            saida_ += '"';
        }
        if (n->properties) {
            std::vector<xmlAttrPtr> atributos;
            for (xmlAttrPtr a = n->properties; a; a = a->next) atributos.push_back(a);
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
                for (xmlNodePtr t = a->children; t; t = t->next)
                    if (t->content) Escapar(S(t->content), true);
                saida_ += '"';
            }
        }
        saida_ += '>';
        for (xmlNodePtr c = n->children; c; c = c->next) {
            switch (c->type) {
                case XML_ELEMENT_NODE:
                    Elemento(c, escopo, false);
                    break;
                case XML_TEXT_NODE:
                case XML_CDATA_SECTION_NODE:
                    if (c->content) Escapar(S(c->content), false);
                    break;
                case XML_PI_NODE:
                    saida_ += "<?";
                    saida_ += S(c->name);
                    if (c->content && *c->content) {
                        saida_ += ' ';
                        saida_ += S(c->content);
                    }
                    saida_ += "?>";
                    break;
                default:
                    break;
            }
        }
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
    void Escapar(std::string_view t, bool atributo) {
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
    xmlNodePtr excluir_;
};

}  // namespace

namespace detalhe {
std::string CanonizarLibxml2(No no, ModoC14N modo, No excluir) {
    if (!no || !no.Lib()->doc) throw EXmlErro("Erro ao selecionar os elementos do XML.");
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
    if (!no || !no.Lib()->doc) throw EXmlErro("Erro ao selecionar os elementos do XML.");
    if (modo == ModoC14N::Inclusivo && no.Lib()->type == XML_ELEMENT_NODE &&
        Escritor::Serve(no.Lib())) {
        Escritor e(excluir.Lib());
        e.saida_.reserve(4096);
        e.Elemento(no.Lib(), Escritor::EscopoDe(no.Lib()), true);
        return std::move(e.saida_);
    }
    Subconjunto s{no.Lib(), excluir.Lib()};
    return Executar(no.Lib()->doc, &s, modo, prefixosInclusivos);
}

}  // namespace platform::xml

#include "platform/xml/c14n.h"

#include <libxml/c14n.h>
#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlIO.h>

#include <algorithm>
#include <cstring>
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
    Texto antes{};
    bool havia = false;
    for (auto& [q, v] : escopo)
        if (q == p) {
            antes = v;
            havia = true;
            v = u;
        }
    if (!havia) escopo.emplace_back(p, u);
    return antes != u;
}

// Namespace declarations, sorted by prefix (the default one first).
template <class Lista>
void EscreverDeclaracoes(std::string& o, Lista& declarar) {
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
                if (p != "xml" && MudaEscopo(escopo, p, u)) declarar.emplace_back(p, u);
            }
        }
        EscreverDeclaracoes(saida_, declarar);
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
    void Escapar(std::string_view t, bool atributo) { EscaparC14N(saida_, t, atributo); }
    xmlNodePtr excluir_;
};

// The canonical form of one element read straight from the text by the SAX
// parser (the same safe options: no DTD, no entity, no network), without
// building a tree. Anything it does not take leaves `ok` false.
struct Leitor {
    std::string_view atributo, valor, escopoNome;
    ResultadoTexto* r = nullptr;
    using Decl = std::pair<std::string, std::string>;
    // Declarations of the open elements, flat, and where each element's begin.
    std::vector<std::pair<std::string_view, std::string_view>> decls;
    std::vector<std::size_t> marcas;
    // In the apex: the declarations in scope per open element, an index into
    // `quadros`; an element that declares nothing shares its parent's.
    std::vector<std::vector<Decl>> quadros;
    std::vector<std::size_t> escopos;
    struct Attr {
        std::string_view uri, local, prefixo, valor;
    };
    std::vector<Attr> lista;  // reused from element to element
    std::vector<Decl> declarar;
    int profundidadeApice = -1;
    bool xmlHerdado = false;  // an xml:* attribute on an open element outside the apex

    static Leitor& De(void* ctx) {
        return *static_cast<Leitor*>(static_cast<xmlParserCtxtPtr>(ctx)->_private);
    }
    static void Parar(void* ctx) {
        De(ctx).r->ok = false;
        De(ctx).r->recusado = true;
        xmlStopParser(static_cast<xmlParserCtxtPtr>(ctx));
    }
    std::vector<Decl> EmEscopo() const {
        std::vector<Decl> e;
        for (auto d = decls.rbegin(); d != decls.rend(); ++d) {
            bool ja = false;
            for (const auto& x : e) ja = ja || x.first == d->first;
            if (!ja) e.emplace_back(std::string(d->first), std::string(d->second));
        }
        return e;
    }
    static std::string S(const xmlChar* c) { return c ? reinterpret_cast<const char*>(c) : ""; }
    static std::string_view V(const xmlChar* c) {
        return c ? std::string_view(reinterpret_cast<const char*>(c)) : std::string_view();
    }

    static void Inicio(void* ctx, const xmlChar* local, const xmlChar* prefixo, const xmlChar* uri,
                       int nns, const xmlChar** nss, int nattr, int, const xmlChar** attrs) {
        Leitor& l = De(ctx);
        l.marcas.push_back(l.decls.size());
        for (int i = 0; i < nns; ++i) l.decls.emplace_back(V(nss[2 * i]), V(nss[2 * i + 1]));
        const std::string_view nomeLocal = V(local);
        if (nomeLocal == "Signature" && V(uri) == "http://www.w3.org/2000/09/xmldsig#")
            l.r->temAssinatura = true;
        if (!l.r->achouEscopo && (l.escopoNome.empty() || l.escopoNome == nomeLocal)) {
            l.r->achouEscopo = true;
            l.r->nomeEscopo =
                prefixo ? S(prefixo) + ":" + std::string(nomeLocal) : std::string(nomeLocal);
            l.r->escopo = l.EmEscopo();
        }
        const bool dentro = l.profundidadeApice >= 0;
        bool apice = false;
        if (!dentro && !l.r->achouApice)
            for (int i = 0; i < nattr; ++i) {
                const xmlChar** a = attrs + 5 * i;
                if (!a[1] && l.atributo == S(a[0]) &&
                    l.valor == std::string_view(reinterpret_cast<const char*>(a[3]),
                                                static_cast<std::size_t>(a[4] - a[3])))
                    apice = true;
            }
        if (!dentro && !apice) {
            for (int i = 0; i < nattr; ++i)
                if (attrs[5 * i + 1] && S(attrs[5 * i + 1]) == "xml") l.xmlHerdado = true;
            return;
        }
        if (apice) {
            if (l.xmlHerdado) {
                l.r->ok = false;
                xmlStopParser(static_cast<xmlParserCtxtPtr>(ctx));
                return;
            }
            l.r->achouApice = true;
            l.profundidadeApice = static_cast<int>(l.marcas.size());
        }
        std::string& o = l.r->canonico;
        o += '<';
        if (prefixo) {
            o += V(prefixo);
            o += ':';
        }
        o += nomeLocal;
        std::vector<Decl>& declarar = l.declarar;
        declarar.clear();
        if (apice) {
            l.quadros.push_back(l.EmEscopo());
            l.escopos.push_back(l.quadros.size() - 1);
            for (const auto& d : l.quadros.back())
                if (!(d.first.empty() && d.second.empty()) && d.first != "xml")
                    declarar.push_back(d);
        } else if (l.marcas.back() == l.decls.size()) {
            l.escopos.push_back(l.escopos.back());
        } else {
            std::vector<Decl> escopo = l.quadros[l.escopos.back()];
            for (std::size_t k = l.marcas.back(); k < l.decls.size(); ++k) {
                const std::string p(l.decls[k].first), u(l.decls[k].second);
                if (p != "xml" && MudaEscopo(escopo, p, u)) declarar.emplace_back(p, u);
            }
            l.quadros.push_back(std::move(escopo));
            l.escopos.push_back(l.quadros.size() - 1);
        }
        EscreverDeclaracoes(o, declarar);
        std::vector<Attr>& lista = l.lista;
        lista.clear();
        auto sv = [](const xmlChar* c) {
            return c ? std::string_view(reinterpret_cast<const char*>(c)) : std::string_view();
        };
        for (int i = 0; i < nattr; ++i) {
            const xmlChar** a = attrs + 5 * i;
            lista.push_back({sv(a[2]), sv(a[0]), sv(a[1]),
                             std::string_view(reinterpret_cast<const char*>(a[3]),
                                              static_cast<std::size_t>(a[4] - a[3]))});
        }
        if (lista.size() > 1)
            std::sort(lista.begin(), lista.end(), [](const Attr& a, const Attr& b) {
                return a.uri != b.uri ? a.uri < b.uri : a.local < b.local;
            });
        for (const Attr& a : lista) {
            o += ' ';
            if (!a.prefixo.empty()) {
                o += a.prefixo;
                o += ':';
            }
            o += a.local;
            o += "=\"";
            EscaparC14N(o, a.valor, true);
            o += '"';
        }
        o += '>';
    }
    static void Fim(void* ctx, const xmlChar* local, const xmlChar* prefixo, const xmlChar*) {
        Leitor& l = De(ctx);
        if (l.profundidadeApice >= 0) {
            std::string& o = l.r->canonico;
            o += "</";
            if (prefixo) {
                o += V(prefixo);
                o += ':';
            }
            o += V(local);
            o += '>';
            // A frame of its own goes with the element.
            const std::size_t q = l.escopos.back();
            l.escopos.pop_back();
            if (q + 1 == l.quadros.size() && (l.escopos.empty() || l.escopos.back() != q))
                l.quadros.pop_back();
            if (static_cast<int>(l.marcas.size()) == l.profundidadeApice) l.profundidadeApice = -1;
        }
        l.decls.resize(l.marcas.back());
        l.marcas.pop_back();
    }
    static void Texto(void* ctx, const xmlChar* t, int n) {
        Leitor& l = De(ctx);
        if (l.profundidadeApice >= 0)
            EscaparC14N(
                l.r->canonico,
                std::string_view(reinterpret_cast<const char*>(t), static_cast<std::size_t>(n)),
                false);
    }
    static void Instrucao(void* ctx, const xmlChar* alvo, const xmlChar* dados) {
        Leitor& l = De(ctx);
        if (l.profundidadeApice < 0) return;
        std::string& o = l.r->canonico;
        o += "<?";
        o += S(alvo);
        if (dados && *dados) {
            o += ' ';
            o += S(dados);
        }
        o += "?>";
    }
    static void Dtd(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) { Parar(ctx); }
    static void Referencia(void* ctx, const xmlChar*) { Parar(ctx); }
    static xmlEntityPtr Entidade(void* ctx, const xmlChar* nome) {
        // The five predefined ones only.
        if (xmlEntityPtr e = xmlGetPredefinedEntity(nome)) return e;
        Parar(ctx);
        return nullptr;
    }
    static void Declaracao(void* ctx, const xmlChar*, int, const xmlChar*, const xmlChar*,
                           xmlChar*) {
        Parar(ctx);
    }
};

}  // namespace

ResultadoTexto CanonizarElementoDoTexto(std::string_view texto, std::string_view atributo,
                                        std::string_view valor, std::string_view escopo) {
    Inicializar();
    ResultadoTexto r;
    std::unique_ptr<xmlParserCtxt, decltype(&xmlFreeParserCtxt)> ctx(
        xmlCreateMemoryParserCtxt(texto.data(), static_cast<int>(texto.size())),
        &xmlFreeParserCtxt);
    if (!ctx) return r;
    Leitor l;
    l.atributo = atributo;
    l.valor = valor;
    l.escopoNome = escopo;
    l.r = &r;
    r.ok = true;
    r.canonico.reserve(texto.size());
    ctx->_private = &l;
    xmlSAXHandlerPtr h = ctx->sax;
    std::memset(h, 0, sizeof *h);
    h->initialized = XML_SAX2_MAGIC;
    h->startElementNs = &Leitor::Inicio;
    h->endElementNs = &Leitor::Fim;
    h->characters = &Leitor::Texto;
    h->ignorableWhitespace = &Leitor::Texto;
    h->cdataBlock = &Leitor::Texto;
    h->processingInstruction = &Leitor::Instrucao;
    h->internalSubset = &Leitor::Dtd;
    h->externalSubset = &Leitor::Dtd;
    h->reference = &Leitor::Referencia;
    h->getEntity = &Leitor::Entidade;
    h->entityDecl = &Leitor::Declaracao;
    ctx->userData = ctx.get();
    xmlCtxtUseOptions(ctx.get(),
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOENT);
    // The SAX handler is the context's own: it must not be freed with a user one.
    const int rc = xmlParseDocument(ctx.get());
    if (rc != 0 || !ctx->wellFormed) r.ok = false;
    if (!r.ok) r.canonico.clear();
    return r;
}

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

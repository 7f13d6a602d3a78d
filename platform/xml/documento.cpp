/*
 * Wraps libxml2 trees in C++ handles and also rewrites or searches XML text without building a
 * tree. Documento owns a tree, No is a plain pointer into one, and NoSolto owns a node that is not
 * linked yet, so a No must not be used after its tree or node is freed. Parsing goes through a
 * context whose callbacks refuse entity declarations, and failures come out as XmlErro. Writing
 * uses libxml2's save functions, while ReescreverPorLeitor streams the same output from a reader
 * and gives up where it cannot match the tree. ElementoEscrito finds elements by offsets in text
 * that has already been written out.
 */
#include "platform/xml/documento.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>
#include <libxml/xmlsave.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>

#include "platform/xml/texto.h"

namespace platform::xml {

namespace {

// The pointer belongs to the string. A temporary in a call argument lasts until the call returns,
// so X(std::string(nome)) suits a call but must not be kept.
const xmlChar* X(const std::string& s) {
    return reinterpret_cast<const xmlChar*>(s.c_str());
}

// Null turns into an empty string, so callers cannot tell an absent value from an empty one.
std::string S(const xmlChar* s) {
    return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
}

// Takes ownership of a string libxml2 allocated.
std::string Tomar(xmlChar* s) {
    // The copy comes first because the buffer has to go back to libxml2's own allocator, not to
    // delete.
    std::string r = S(s);
    if (s) xmlFree(s);
    return r;
}

// Trims the end alone; libxml2 finishes its messages with a line break.
std::string Aparar(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

ErroXml Converter(const xmlError* e) {
    ErroXml r;
    // No error leaves the message empty, which callers test before falling back to a text of their
    // own.
    if (e == nullptr || e->code == 0) return r;
    r.codigo = e->code;
    r.linha = e->line;
    r.mensagem = Aparar(e->message ? e->message : "");
    return r;
}

// Replaces libxml2's default handler, which prints to standard error.
void Silencio(void*, const char*, ...) {}

// Refuses every network URL, whatever the caller's options.
xmlParserInputPtr CarregadorSemRede(const char* url, const char* id, xmlParserCtxtPtr ctxt) {
    if (url && (std::strncmp(url, "http:", 5) == 0 || std::strncmp(url, "https:", 6) == 0 ||
                std::strncmp(url, "ftp:", 4) == 0)) {
        return nullptr;
    }
    return xmlNoNetExternalEntityLoader(url, id, ctxt);
}

// Guards operations whose effect would be lost on an empty handle. Queries return empty values
// instead, so lookups can be chained without checks.
void Exigir(const No& no, const char* operacao) {
    if (!no) throw XmlErro(std::string("Nó XML vazio em ") + operacao);
}

// Per-parse state: the entity declaration that stopped the parser.
struct EstadoLeitura {
    bool entidadeRecusada = false;
    std::string nomeEntidade;
};

// Runs during the parse, called by libxml2 when it meets an entity declaration. Nothing is thrown
// here, since the callers are C frames: the name goes into the state behind _private, the parser
// is stopped, and the reader throws once control is back. Only the first name is kept.
void RecusarEntidade(void* ctx, const xmlChar* nome, int, const xmlChar*, const xmlChar*,
                     xmlChar*) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    auto* estado = static_cast<EstadoLeitura*>(ctxt->_private);
    if (estado && !estado->entidadeRecusada) {
        estado->entidadeRecusada = true;
        estado->nomeEntidade = S(nome);
    }
    xmlStopParser(ctxt);
}

// Unparsed (NDATA) entities arrive through a separate callback with its own signature. The type
// passed on as 0 is not looked at.
void RecusarEntidadeNaoAnalisada(void* ctx, const xmlChar* nome, const xmlChar* p, const xmlChar* s,
                                 const xmlChar*) {
    RecusarEntidade(ctx, nome, 0, p, s, nullptr);
}

int OpcoesLib(const OpcoesLeitura& o) {
    // No XML_PARSE_NOENT, DTDLOAD, DTDATTR or DTDVALID: entities stay references
    // and no DTD is read. NODICT lets nodes move between documents safely.
    int op = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    if (!o.nomesCompartilhados) op |= XML_PARSE_NODICT;
    if (o.descartarBrancos) op |= XML_PARSE_NOBLANKS;
    // Compact storage keeps short texts inside the node itself, and libxml2 does not allow such a
    // tree to be changed afterwards. That ties it to the read-only option.
    if (o.somenteLeitura) op |= XML_PARSE_COMPACT;
    return op;
}

using CtxtPtr = std::unique_ptr<xmlParserCtxt, decltype(&xmlFreeParserCtxt)>;

// xmlCtxtReadMemory over the text, read where it lies: the memory form
// copies the whole text into the parser's input first.
xmlDocPtr LerMemoria(xmlParserCtxtPtr ctxt, std::string_view texto, const char* url, int opcoes) {
    // Lives on this stack frame, which is enough because the whole input is consumed before
    // xmlCtxtReadIO returns.
    struct Fonte {
        const char* p;
        std::size_t resto;
    } fonte{texto.data(), texto.size()};
    // A lambda without captures converts to the C callback, so its position travels in the context
    // pointer. With 10000 bytes and requests of 4000 it returns 4000, 4000, 2000 and then 0, which
    // libxml2 takes as the end of input.
    auto ler = [](void* contexto, char* destino, int tamanho) -> int {
        auto* f = static_cast<Fonte*>(contexto);
        const std::size_t n = std::min(f->resto, static_cast<std::size_t>(tamanho));
        std::memcpy(destino, f->p, n);
        f->p += n;
        f->resto -= n;
        return static_cast<int>(n);
    };
    // The null close callback fits a source that has nothing to release.
    return xmlCtxtReadIO(ctxt, ler, nullptr, &fonte, url, nullptr, opcoes);
}

xmlDocPtr LerComContexto(std::string_view texto, const char* url, const OpcoesLeitura& opcoes) {
    Inicializar();
    // Freed on every way out, throws included. The parsed document is separate from the context
    // and needs its own release on the error paths.
    CtxtPtr ctxt(xmlNewParserCtxt(), &xmlFreeParserCtxt);
    if (!ctxt) throw XmlErro("Não foi possível criar o contexto de leitura do XML");
    EstadoLeitura estado;
    // The callbacks reach the state through this pointer, so it has to be set before parsing
    // starts. The handler table changed next belongs to this context, so other parses are
    // unaffected.
    ctxt->_private = &estado;
    ctxt->sax->entityDecl = &RecusarEntidade;
    ctxt->sax->unparsedEntityDecl = &RecusarEntidadeNaoAnalisada;
    xmlDocPtr doc = LerMemoria(ctxt.get(), texto, url, OpcoesLib(opcoes));
    // Looked at before the null check, because stopping the parser also looks like a failed parse
    // and would give a less telling message.
    if (estado.entidadeRecusada) {
        if (doc) xmlFreeDoc(doc);
        throw XmlErro("XML com declaração de entidade não é aceito (" + estado.nomeEntidade + ")");
    }
    if (!doc) {
        ErroXml e = Converter(xmlCtxtGetLastError(ctxt.get()));
        throw XmlErro(e.mensagem.empty() ? "XML inválido" : e.mensagem);
    }
    if (xmlDocGetRootElement(doc) == nullptr) {
        // The message is copied before the document goes. This branch is for a parse that yields a
        // document without a root element.
        ErroXml e = Converter(xmlCtxtGetLastError(ctxt.get()));
        xmlFreeDoc(doc);
        throw XmlErro(e.mensagem.empty() ? "XML sem elemento raiz" : e.mensagem);
    }
    return doc;
}

int OpcoesSalvar(const OpcoesEscrita& o, bool documento) {
    int op = XML_SAVE_AS_XML;
    if (o.indentar) op |= XML_SAVE_FORMAT;
    if (!o.tagVaziaCurta) op |= XML_SAVE_NO_EMPTY;
    // A single node is written without the XML declaration, whatever the options say.
    if (!documento || !o.declaracao) op |= XML_SAVE_NO_DECL;
    return op;
}

using BufferPtr = std::unique_ptr<xmlBuffer, decltype(&xmlBufferFree)>;

// A null node selects the whole document. The result is UTF-8 in both cases.
std::string SalvarEmTexto(xmlDocPtr doc, xmlNodePtr no, const OpcoesEscrita& opcoes) {
    Inicializar();
    BufferPtr buf(xmlBufferCreate(), &xmlBufferFree);
    if (!buf) throw XmlErro("Não foi possível criar o buffer de saída do XML");
    xmlSaveCtxtPtr ctx = xmlSaveToBuffer(buf.get(), "UTF-8", OpcoesSalvar(opcoes, no == nullptr));
    if (!ctx) throw XmlErro("Não foi possível criar o contexto de gravação do XML");
    long r = no ? xmlSaveTree(ctx, no) : xmlSaveDoc(ctx, doc);
    // Closing flushes what is still pending into the buffer, so the content is read after it and
    // its result counts as much as that of the save itself.
    int fim = xmlSaveClose(ctx);
    if (r < 0 || fim < 0) {
        ErroXml e = UltimoErro();
        throw XmlErro(e.mensagem.empty() ? "Erro ao gravar o XML" : e.mensagem);
    }
    std::string texto(reinterpret_cast<const char*>(xmlBufferContent(buf.get())),
                      static_cast<size_t>(xmlBufferLength(buf.get())));
    // A document always ends with a line break; a compact one is wanted whole.
    if (no == nullptr && !opcoes.indentar && !texto.empty() && texto.back() == '\n')
        texto.pop_back();
    return texto;
}

// An empty URI accepts any namespace. With a URI given, a name stored as "ds:x" without a
// namespace object does not match, because there is no URI to compare.
bool NomeLocalIgual(xmlNodePtr n, std::string_view nomeLocal, std::string_view uri) {
    if (n->type != XML_ELEMENT_NODE || n->name == nullptr) return false;
    std::string_view nome(reinterpret_cast<const char*>(n->name));
    // A name made with its prefix but without a namespace object ("ds:x").
    if (auto p = nome.find(':'); p != std::string_view::npos) nome = nome.substr(p + 1);
    if (nome != nomeLocal) return false;
    if (uri.empty()) return true;
    return n->ns && n->ns->href &&
           std::string_view(reinterpret_cast<const char*>(n->ns->href)) == uri;
}

xmlNodePtr BuscarProfundo(xmlNodePtr n, std::string_view nomeLocal, std::string_view uri) {
    // The starting node is tested first, then its children depth first, so the result is the
    // earliest match in document order. Recursion goes as deep as the tree.
    if (NomeLocalIgual(n, nomeLocal, uri)) return n;
    for (xmlNodePtr c = n->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE) continue;
        if (xmlNodePtr r = BuscarProfundo(c, nomeLocal, uri)) return r;
    }
    return nullptr;
}

xmlNodePtr BuscarAtributo(xmlNodePtr n, const std::string& atributo, std::string_view valor) {
    if (n->type == XML_ELEMENT_NODE) {
        // Looks at attributes without a namespace. Null means the attribute is absent, so
        // searching for an empty value finds elements that carry it empty, not those that lack it.
        if (xmlChar* v = xmlGetNoNsProp(n, X(atributo))) {
            bool igual = std::string_view(reinterpret_cast<const char*>(v)) == valor;
            xmlFree(v);
            if (igual) return n;
        }
    }
    for (xmlNodePtr c = n->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE) continue;
        if (xmlNodePtr r = BuscarAtributo(c, atributo, valor)) return r;
    }
    return nullptr;
}

xmlNsPtr NovoNs(xmlNodePtr n, std::string_view uri, std::string_view prefixo) {
    std::string u(uri), p(prefixo);
    xmlNsPtr ns = xmlNewNs(n, X(u), p.empty() ? nullptr : X(p));
    if (ns == nullptr) {
        // Already declared with this prefix here: replace the URI.
        for (xmlNsPtr d = n->nsDef; d; d = d->next) {
            if (S(d->prefix) == p) {
                if (d->href) xmlFree(const_cast<xmlChar*>(d->href));
                // The declaration is changed in place, and names already bound to it follow. If p
                // stood for urn:a, calling this with urn:b moves every element and attribute using
                // that declaration to urn:b.
                d->href = xmlStrdup(X(u));
                return d;
            }
        }
        throw XmlErro("Erro ao declarar o namespace " + u);
    }
    return ns;
}

}  // namespace

ErroXml UltimoErro() {
    return Converter(xmlGetLastError());
}

void LimparUltimoErro() {
    xmlResetLastError();
}

// Has to run before the first parse, so the parsing and saving functions call it themselves. The
// entity loader is process wide; the error function is set as the default for threads to come and
// for the current one.
void Inicializar() {
    static std::once_flag uma;
    std::call_once(uma, [] {
        xmlInitParser();
        xmlSetExternalEntityLoader(&CarregadorSemRede);
        xmlThrDefSetGenericErrorFunc(nullptr, &Silencio);
        xmlSetGenericErrorFunc(nullptr, &Silencio);
    });
}

// ---------------------------------------------------------------- No

int No::TipoLib() const {
    return no_ ? static_cast<int>(no_->type) : 0;
}

TipoNo No::Tipo() const {
    int t = TipoLib();
    // Numbers outside 1 to 14 map to Desconhecido, among them the 0 that TipoLib gives for an
    // empty handle.
    return (t >= 1 && t <= 14) ? static_cast<TipoNo>(t) : TipoNo::Desconhecido;
}

bool No::EhElemento() const {
    return no_ && no_->type == XML_ELEMENT_NODE;
}

bool No::EhTexto() const {
    // A CDATA section counts as text.
    return no_ && (no_->type == XML_TEXT_NODE || no_->type == XML_CDATA_SECTION_NODE);
}

std::string No::Nome() const {
    if (!no_ || !no_->name) return {};
    std::string nome = S(no_->name);
    // The prefix is added only when the stored name has no colon. A node created as "ds:x" and
    // later given a namespace with prefix ds would otherwise come out as "ds:ds:x".
    if (no_->type == XML_ELEMENT_NODE && no_->ns && no_->ns->prefix &&
        nome.find(':') == std::string::npos)
        return S(no_->ns->prefix) + ":" + nome;
    return nome;
}

bool No::TemNomeLocal(std::string_view nomeLocal) const {
    // An empty handle matches the empty name and nothing else, the same answer as comparing
    // NomeLocal() but without building a string.
    if (!no_ || !no_->name) return nomeLocal.empty();
    std::string_view nome(reinterpret_cast<const char*>(no_->name));
    if (auto p = nome.find(':'); p != std::string_view::npos) nome.remove_prefix(p + 1);
    return nome == nomeLocal;
}

// The view points into the node, so it ends when the node is renamed or freed.
std::string_view No::NomeGuardado() const {
    return no_ && no_->name ? std::string_view(reinterpret_cast<const char*>(no_->name))
                            : std::string_view();
}

bool No::TemPrefixo() const {
    if (!no_) return false;
    if (no_->ns && no_->ns->prefix && *no_->ns->prefix) return true;
    // Covers names stored with their prefix and no namespace object. A colon in first place does
    // not count as a prefix.
    return no_->name && std::strchr(reinterpret_cast<const char*>(no_->name), ':') != nullptr &&
           *reinterpret_cast<const char*>(no_->name) != ':';
}

std::string_view No::TextoGuardado() const {
    if (!EhTexto() || !no_->content) return {};
    return std::string_view(reinterpret_cast<const char*>(no_->content));
}

std::string No::NomeLocal() const {
    std::string nome = no_ && no_->name ? S(no_->name) : std::string();
    auto p = nome.find(':');
    return p == std::string::npos ? nome : nome.substr(p + 1);
}

std::string No::Prefixo() const {
    if (!no_) return {};
    // The namespace object wins. With a default namespace it has no prefix, and the stored name
    // decides.
    if (no_->ns && no_->ns->prefix) return S(no_->ns->prefix);
    std::string nome = S(no_->name);
    auto p = nome.find(':');
    return p == std::string::npos ? std::string() : nome.substr(0, p);
}

std::string No::NamespaceUri() const {
    return no_ && no_->ns ? S(no_->ns->href) : std::string();
}

std::string No::Texto() const {
    // Gathers the text of all descendants, not just of direct children. The string returned is
    // allocated by libxml2, so Tomar frees it.
    return no_ ? Tomar(xmlNodeGetContent(no_)) : std::string();
}

No No::Pai() const {
    // The document node is hidden, so a climb through Pai ends with an empty handle after the
    // root.
    if (!no_ || !no_->parent || no_->parent->type == XML_DOCUMENT_NODE) return No();
    return No(no_->parent);
}
No No::PrimeiroFilho() const {
    return No(no_ ? no_->children : nullptr);
}
No No::UltimoFilho() const {
    return No(no_ ? no_->last : nullptr);
}
No No::Proximo() const {
    // Siblings of any kind, texts and comments included; ProximoElemento steps over those.
    return No(no_ ? no_->next : nullptr);
}
No No::Anterior() const {
    return No(no_ ? no_->prev : nullptr);
}

No No::PrimeiroElemento() const {
    for (xmlNodePtr c = no_ ? no_->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) return No(c);
    return No();
}

No No::ProximoElemento() const {
    for (xmlNodePtr c = no_ ? no_->next : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) return No(c);
    return No();
}

No No::Filho(std::string_view nome) const {
    for (xmlNodePtr c = no_ ? no_->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && No(c).Nome() == nome) return No(c);
    return No();
}

No No::FilhoLocal(std::string_view nomeLocal, std::string_view uri) const {
    for (xmlNodePtr c = no_ ? no_->children : nullptr; c; c = c->next)
        if (NomeLocalIgual(c, nomeLocal, uri)) return No(c);
    return No();
}

std::string No::TextoFilho(std::string_view nome) const {
    // A missing child gives an empty handle, whose text is empty, so absent and empty children
    // read alike.
    return Filho(nome).Texto();
}

std::vector<No> No::Filhos() const {
    std::vector<No> r;
    for (xmlNodePtr c = no_ ? no_->children : nullptr; c; c = c->next) r.emplace_back(c);
    return r;
}

std::vector<No> No::Elementos(std::string_view nome) const {
    std::vector<No> r;
    for (xmlNodePtr c = no_ ? no_->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && (nome.empty() || No(c).Nome() == nome))
            r.emplace_back(c);
    return r;
}

No No::Descendente(std::string_view nomeLocal, std::string_view uri) const {
    // The node itself is a candidate, not just what lies below it.
    return no_ ? No(BuscarProfundo(no_, nomeLocal, uri)) : No();
}

No No::DescendentePorAtributo(std::string_view atributo, std::string_view valor) const {
    return no_ ? No(BuscarAtributo(no_, std::string(atributo), valor)) : No();
}

bool No::TemAtributo(std::string_view nome) const {
    // Tells an absent attribute from an empty one, which Atributo cannot, since it returns an
    // empty string for both.
    return EhElemento() && xmlHasNsProp(no_, X(std::string(nome)), nullptr) != nullptr;
}

std::string No::Atributo(std::string_view nome) const {
    if (!EhElemento()) return {};
    return Tomar(xmlGetNoNsProp(no_, X(std::string(nome))));
}

std::vector<std::pair<std::string, std::string>> No::Atributos() const {
    std::vector<std::pair<std::string, std::string>> r;
    if (!EhElemento()) return r;
    // Namespace declarations are kept by libxml2 in a separate list and do not show up here;
    // Namespaces returns those.
    for (xmlAttrPtr a = no_->properties; a; a = a->next) {
        std::string nome = S(a->name);
        if (a->ns && a->ns->prefix) nome = S(a->ns->prefix) + ":" + nome;
        r.emplace_back(nome, Tomar(xmlNodeListGetString(no_->doc, a->children, 1)));
    }
    return r;
}

void No::DefinirAtributo(std::string_view nome, std::string_view valor) {
    Exigir(*this, "DefinirAtributo");
    // An attribute that already exists gets the new value instead of a second entry.
    if (xmlSetProp(no_, X(std::string(nome)), X(std::string(valor))) == nullptr)
        throw XmlErro("Erro ao adicionar atributo");
}

bool No::RemoverAtributo(std::string_view nome) {
    if (!EhElemento()) return false;
    xmlAttrPtr a = xmlHasNsProp(no_, X(std::string(nome)), nullptr);
    return a && xmlRemoveProp(a) == 0;
}

std::vector<std::pair<std::string, std::string>> No::Namespaces() const {
    std::vector<std::pair<std::string, std::string>> r;
    if (!EhElemento()) return r;
    for (xmlNsPtr d = no_->nsDef; d; d = d->next) r.emplace_back(S(d->prefix), S(d->href));
    return r;
}

void No::DeclararNamespace(std::string_view uri, std::string_view prefixo) {
    Exigir(*this, "DeclararNamespace");
    if (uri.empty()) throw XmlErro("Namespace não pode ser vazio");
    // Only declares the namespace: neither this element nor its descendants move into it.
    // DefinirNamespace also binds the element itself.
    NovoNs(no_, uri, prefixo);
}

void No::DefinirNamespace(std::string_view uri, std::string_view prefixo) {
    Exigir(*this, "DefinirNamespace");
    if (uri.empty()) throw XmlErro("Namespace não pode ser vazio");
    xmlSetNs(no_, NovoNs(no_, uri, prefixo));
}

bool No::RemoverNamespace(std::string_view prefixo) {
    if (!EhElemento()) return false;
    xmlNsPtr anterior = nullptr;
    for (xmlNsPtr d = no_->nsDef; d; anterior = d, d = d->next) {
        // The loop's step runs on continue too, so anterior trails one entry behind, as unlinking
        // from a singly linked list requires. It stays null when the first entry matches.
        if (S(d->prefix) != prefixo) continue;
        // Whatever was in it below this element is left without namespace,
        // so nothing points at the freed declaration.
        (anterior ? anterior->next : no_->nsDef) = d->next;
        d->next = nullptr;
        // Clears references from elements and attributes throughout the subtree. The lambda
        // receives itself as an argument because it has no name to recurse with.
        auto trocar = [d](xmlNodePtr n, auto&& self) -> void {
            if (n->ns == d) n->ns = nullptr;
            if (n->type == XML_ELEMENT_NODE)
                for (xmlAttrPtr a = n->properties; a; a = a->next)
                    if (a->ns == d) a->ns = nullptr;
            for (xmlNodePtr c = n->children; c; c = c->next) self(c, self);
        };
        trocar(no_, trocar);
        // Comes last, after no node below refers to the declaration any longer.
        xmlFreeNs(d);
        return true;
    }
    return false;
}

No No::AdicionarElemento(std::string_view nome, std::string_view texto) {
    Exigir(*this, "AdicionarElemento");
    // The name is stored as given and no namespace is looked up. For "p:x" the colon stays in the
    // name, a form the name methods here recognise.
    xmlNodePtr n = xmlNewDocNode(no_->doc, nullptr, X(std::string(nome)), nullptr);
    if (!n) throw XmlErro("Erro ao criar o elemento " + std::string(nome));
    if (!texto.empty())
        xmlNodeAddContentLen(n, X(std::string(texto)), static_cast<int>(texto.size()));
    return No(xmlAddChild(no_, n));
}

No No::AdicionarTexto(std::string_view texto) {
    Exigir(*this, "AdicionarTexto");
    xmlNodePtr t =
        xmlNewDocTextLen(no_->doc, X(std::string(texto)), static_cast<int>(texto.size()));
    // If the last child is already a text, libxml2 merges the new one into it and frees the new
    // node. The handle must therefore come from the call's result, not from t.
    return No(xmlAddChild(no_, t));
}

No No::AdicionarCData(std::string_view texto) {
    Exigir(*this, "AdicionarCData");
    xmlNodePtr c =
        xmlNewCDataBlock(no_->doc, X(std::string(texto)), static_cast<int>(texto.size()));
    return No(xmlAddChild(no_, c));
}

No No::AnexarFilho(NoSolto filho) {
    Exigir(*this, "AnexarFilho");
    if (!filho) return No();
    // A node of another document is copied into this one, and the original is freed when filho
    // goes out of scope.
    if (filho.no().Lib()->doc != no_->doc) return AnexarCopia(filho.no());
    // From here filho no longer owns the node, so a failed attachment has to free it by hand.
    xmlNodePtr n = filho.Soltar();
    xmlNodePtr r = xmlAddChild(no_, n);
    if (r == nullptr) {
        xmlFreeNode(n);
        throw XmlErro("Erro ao anexar o nó");
    }
    return No(r);
}

No No::AnexarCopia(No origem) {
    Exigir(*this, "AnexarCopia");
    if (!origem) return No();
    // The 1 asks for a deep copy with attributes, namespaces and children. The source stays where
    // it is.
    xmlNodePtr copia = xmlDocCopyNode(origem.Lib(), no_->doc, 1);
    if (!copia) throw XmlErro("Erro ao copiar o nó");
    xmlNodePtr r = xmlAddChild(no_, copia);
    if (!r) {
        xmlFreeNode(copia);
        throw XmlErro("Erro ao anexar o nó");
    }
    return No(r);
}

void No::AcrescentarTexto(std::string_view texto) {
    Exigir(*this, "AcrescentarTexto");
    xmlNodeAddContentLen(no_, X(std::string(texto)), static_cast<int>(texto.size()));
}

void No::DefinirTexto(std::string_view texto) {
    Exigir(*this, "DefinirTexto");
    // xmlNodeSetContent would read entity references in the text; the text is literal.
    while (no_->children) {
        // Handles still held to the old children point at freed nodes after this.
        xmlNodePtr c = no_->children;
        xmlUnlinkNode(c);
        xmlFreeNode(c);
    }
    if (!texto.empty()) AcrescentarTexto(texto);
}

void No::Renomear(std::string_view nome) {
    Exigir(*this, "Renomear");
    if (nome.empty()) throw XmlErro("O nome do nó não pode ser vazio.");
    xmlNodeSetName(no_, X(std::string(nome)));
}

NoSolto No::Desanexar() {
    Exigir(*this, "Desanexar");
    if (no_->parent && no_->doc) {
        // Namespaces declared on ancestors would be left behind with them, so this call redirects
        // such references to declarations kept by the document. The detached node therefore still
        // depends on its document being alive. A plain unlink is the fallback when the call fails.
        if (xmlDOMWrapRemoveNode(nullptr, no_->doc, no_, 0) != 0) xmlUnlinkNode(no_);
    } else {
        xmlUnlinkNode(no_);
    }
    return NoSolto(no_);
}

void No::Remover() {
    if (!no_) return;
    xmlUnlinkNode(no_);
    xmlFreeNode(no_);
    // Clears this handle alone; copies of it still hold the freed address.
    no_ = nullptr;
}

std::string No::Xml(const OpcoesEscrita& opcoes) const {
    if (!no_) return {};
    return SalvarEmTexto(no_->doc, no_, opcoes);
}

std::string No::XmlInterno(const OpcoesEscrita& opcoes) const {
    std::string r;
    // Joins the children of all kinds in order, each written without a declaration.
    for (xmlNodePtr c = no_ ? no_->children : nullptr; c; c = c->next) r += No(c).Xml(opcoes);
    return r;
}

// ---------------------------------------------------------------- NoSolto

NoSolto& NoSolto::operator=(NoSolto&& o) noexcept {
    if (this != &o) {
        if (no_) xmlFreeNode(no_);
        no_ = std::exchange(o.no_, nullptr);
    }
    return *this;
}

NoSolto::~NoSolto() {
    // Only a node that nobody linked meanwhile is ours to free.
    if (no_ && no_->parent == nullptr) xmlFreeNode(no_);
}

// ---------------------------------------------------------------- Documento

Documento::Documento() {
    Inicializar();
    doc_ = xmlNewDoc(X("1.0"));
    if (!doc_) throw XmlErro("Não foi possível criar o documento XML");
}

Documento::Documento(std::string_view nomeRaiz, std::string_view uri, std::string_view prefixo)
    : Documento() {
    // The delegated constructor has finished by now, so if creating the root throws, the
    // destructor still runs and frees the document.
    if (!nomeRaiz.empty()) CriarRaiz(nomeRaiz, uri, prefixo);
}

Documento::Documento(Documento&& o) noexcept : doc_(std::exchange(o.doc_, nullptr)) {}

Documento& Documento::operator=(Documento&& o) noexcept {
    if (this != &o) {
        if (doc_) xmlFreeDoc(doc_);
        // The source is left with a null document, which the destructor skips and Raiz answers
        // with an empty handle.
        doc_ = std::exchange(o.doc_, nullptr);
    }
    return *this;
}

Documento::~Documento() {
    if (doc_) xmlFreeDoc(doc_);
}

Documento Documento::Ler(std::string_view texto, const OpcoesLeitura& opcoes) {
    return Documento(LerComContexto(texto, nullptr, opcoes));
}

Documento Documento::LerArquivo(const std::string& caminho, const OpcoesLeitura& opcoes) {
    // Opened as binary so the bytes arrive unchanged, since the XML itself says how they are
    // encoded. The path is passed on as the document's URL.
    std::ifstream f(caminho, std::ios::binary);
    if (!f) throw XmlErro("Não foi possível abrir o arquivo " + caminho);
    std::string texto((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    return Documento(LerComContexto(texto, caminho.c_str(), opcoes));
}

namespace {

// RecusarEntidade reads the same _private pointer as an EstadoLeitura, with a cast from void. That
// needs the base to sit at the start of this object, so it has to remain the first base.
struct EstadoVerificacao : EstadoLeitura {
    bool raiz = false;
};

void MarcarRaiz(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*, int, const xmlChar**,
                int, int, const xmlChar**) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    // Called for each element that starts, not just for the root; setting the flag again does no
    // harm.
    static_cast<EstadoVerificacao*>(ctxt->_private)->raiz = true;
}

}  // namespace

void Documento::Verificar(std::string_view texto) {
    Inicializar();
    CtxtPtr ctxt(xmlNewParserCtxt(), &xmlFreeParserCtxt);
    if (!ctxt) throw XmlErro("Não foi possível criar o contexto de leitura do XML");
    // The parse's own events only, with the readers' refusal of entities: no tree.
    xmlSAXHandler sax{};
    // Marks the table as SAX2, without which libxml2 would not call startElementNs and the root
    // would go unnoticed.
    sax.initialized = XML_SAX2_MAGIC;
    sax.entityDecl = &RecusarEntidade;
    sax.unparsedEntityDecl = &RecusarEntidadeNaoAnalisada;
    sax.startElementNs = &MarcarRaiz;
    *ctxt->sax = sax;
    EstadoVerificacao estado;
    ctxt->_private = &estado;
    xmlDocPtr doc = LerMemoria(ctxt.get(), texto, nullptr, OpcoesLib({}));
    if (doc) xmlFreeDoc(doc);
    if (estado.entidadeRecusada)
        throw XmlErro("XML com declaração de entidade não é aceito (" + estado.nomeEntidade + ")");
    // With no tree to look at, the context's own flag tells whether the text was accepted.
    // Entities were checked before it, for the same reason as in LerComContexto.
    if (!ctxt->wellFormed) {
        ErroXml e = Converter(xmlCtxtGetLastError(ctxt.get()));
        throw XmlErro(e.mensagem.empty() ? "XML inválido" : e.mensagem);
    }
    if (!estado.raiz) {
        ErroXml e = Converter(xmlCtxtGetLastError(ctxt.get()));
        throw XmlErro(e.mensagem.empty() ? "XML sem elemento raiz" : e.mensagem);
    }
}

bool Documento::BemFormado(std::string_view texto) {
    try {
        Verificar(texto);
        return true;
    } catch (const XmlErro&) {
        return false;
    }
}

Documento Documento::Copia() const {
    xmlDocPtr c = xmlCopyDoc(doc_, 1);
    if (!c) throw XmlErro("Não foi possível copiar o documento XML");
    return Documento(c);
}

No Documento::Raiz() const {
    return No(doc_ ? xmlDocGetRootElement(doc_) : nullptr);
}

No Documento::DefinirRaiz(NoSolto raiz) {
    // An empty node leaves the document as it is and returns the present root.
    if (!raiz) return Raiz();
    // The assignment frees the node of the other document and keeps the copy made for this one.
    if (raiz.no().Lib()->doc != doc_) raiz = Importar(raiz.no());
    xmlNodePtr n = raiz.Soltar();
    xmlNodePtr antiga = xmlDocSetRootElement(doc_, n);
    // The replaced root is unlinked but not freed by libxml2. Handles into the old tree are dead
    // from here on.
    if (antiga && antiga != n) xmlFreeNode(antiga);
    return No(n);
}

No Documento::CriarRaiz(std::string_view nome, std::string_view uri, std::string_view prefixo) {
    No r = DefinirRaiz(CriarElemento(nome));
    if (!uri.empty()) r.DefinirNamespace(uri, prefixo);
    return r;
}

void Documento::Limpar() {
    xmlNodePtr raiz = xmlDocGetRootElement(doc_);
    if (!raiz) return;
    // Takes out the root element with all it holds. Comments and instructions beside it at
    // document level stay.
    xmlUnlinkNode(raiz);
    xmlFreeNode(raiz);
}

NoSolto Documento::CriarElemento(std::string_view nome, std::string_view texto) {
    if (nome.empty()) throw XmlErro("O nome do nó não pode ser vazio.");
    xmlNodePtr n = xmlNewDocNode(doc_, nullptr, X(std::string(nome)), nullptr);
    if (!n) throw XmlErro("Erro ao criar o elemento " + std::string(nome));
    // Ownership starts before the text is added, so a throw from AcrescentarTexto still frees the
    // node.
    NoSolto r(n);
    if (!texto.empty()) r.no().AcrescentarTexto(texto);
    return r;
}

NoSolto Documento::CriarTexto(std::string_view texto) {
    return NoSolto(xmlNewDocTextLen(doc_, X(std::string(texto)), static_cast<int>(texto.size())));
}

NoSolto Documento::CriarCData(std::string_view texto) {
    return NoSolto(xmlNewCDataBlock(doc_, X(std::string(texto)), static_cast<int>(texto.size())));
}

NoSolto Documento::Importar(No origem) {
    if (!origem) return NoSolto();
    xmlNodePtr c = xmlDocCopyNode(origem.Lib(), doc_, 1);
    if (!c) throw XmlErro("Erro ao copiar o nó");
    return NoSolto(c);
}

std::string Documento::Xml(const OpcoesEscrita& opcoes) const {
    return SalvarEmTexto(doc_, nullptr, opcoes);
}

void Documento::Salvar(const std::string& caminho, const OpcoesEscrita& opcoes) const {
    // The text is complete before the file is opened with truncation, so a failure in writing the
    // XML leaves an existing file untouched.
    std::string texto = Xml(opcoes);
    std::ofstream f(caminho, std::ios::binary | std::ios::trunc);
    if (!f) throw XmlErro("Não foi possível gravar o arquivo " + caminho);
    f.write(texto.data(), static_cast<std::streamsize>(texto.size()));
    if (!f) throw XmlErro("Não foi possível gravar o arquivo " + caminho);
}

}  // namespace platform::xml

namespace platform::xml {

namespace {

// Text as the tree's writer escapes it, which also keeps a carriage return
// of element content as a reference; non-ASCII stays UTF-8.
void AcrescentarEscapado(std::string& r, const char* v, bool atributo) {
    for (; v && *v; ++v) {
        // ReferenciaEscrita returns an empty view for a character that needs no reference, and it
        // is then copied as it stands. The carriage return is settled first, in texts and
        // attributes alike.
        const std::string_view ref = *v == '\r' ? "&#13;" : ReferenciaEscrita(*v, atributo);
        if (ref.empty())
            r += *v;
        else
            r += ref;
    }
}

using LeitorPtr = std::unique_ptr<xmlTextReader, decltype(&xmlFreeTextReader)>;

// What Xml() writes of the text's document, read node by node; none where
// the stream holds what only the tree writes faithfully (a DOCTYPE, entity
// references, a declaration other than a plain 1.0 one) or where the reader
// stops (the tree's parse then gives the error).
std::optional<std::string> ReescreverPorLeitor(std::string_view texto, AjusteReescrita* ajuste,
                                               bool declaracao) {
    Inicializar();
    LeitorPtr leitor(xmlReaderForMemory(texto.data(), static_cast<int>(texto.size()), nullptr,
                                        nullptr, OpcoesLib({})),
                     &xmlFreeTextReader);
    if (!leitor) return std::nullopt;
    xmlTextReaderPtr l = leitor.get();
    auto c = [](const xmlChar* v) { return reinterpret_cast<const char*>(v); };
    std::string r;
    r.reserve(texto.size() + 64);
    // The declaration can be judged only after the first read, so both the check and the output
    // wait for the first node.
    bool declarado = false;
    bool tagAberta = false;  // "<nome ..." written, its ">" or "/>" not yet
    bool raiz = false;
    // The closing bracket is held back until the next event shows whether the element has content.
    // That way <a></a> and <a/> both come out as <a/>.
    auto fecharTag = [&] {
        if (tagAberta) r += '>';
        tagAberta = false;
    };
    // The element being written holds only text so far: where its content
    // starts in `r`, and that text as read.
    const bool expande = ajuste && ajuste->ExpandeTextos();
    bool pendente = false, temTexto = false;
    std::size_t inicioPendente = 0;
    std::string acumulado;
    auto acumular = [&](const char* v) {
        if (!pendente) return;
        if (v) acumulado += v;
        temTexto = true;
    };
    bool pular = false;  // the element's subtree is not read
    int lido = xmlTextReaderRead(l);
    for (; lido == 1; lido = pular ? xmlTextReaderNext(l) : xmlTextReaderRead(l)) {
        if (!declarado) {
            const char* versao = c(xmlTextReaderConstXmlVersion(l));
            // standalone: -1 without a declaration, -2 with one that does not say.
            if ((versao && std::strcmp(versao, "1.0") != 0) || xmlTextReaderStandalone(l) >= 0)
                return std::nullopt;
            if (declaracao) {
                r += kDeclaracaoEscrita;
                r += '\n';
            }
            declarado = true;
        }
        const int profundidade = xmlTextReaderDepth(l);
        const bool topo = profundidade == 0;
        pular = false;
        switch (xmlTextReaderNodeType(l)) {
            case XML_READER_TYPE_ELEMENT: {
                fecharTag();
                pendente = false;
                raiz = true;
                r += '<';
                const char* nome = c(xmlTextReaderConstName(l));
                r += nome;
                const bool vazio = xmlTextReaderIsEmptyElement(l) == 1;
                std::optional<std::string> conteudo;
                // Asked before the attributes are written, since the answer changes how they are
                // treated. When content is supplied, attributes are copied without adjustment and
                // the original subtree is skipped.
                if (ajuste) conteudo = ajuste->Conteudo(nome, profundidade);
                for (int a = xmlTextReaderMoveToFirstAttribute(l); a == 1;
                     a = xmlTextReaderMoveToNextAttribute(l)) {
                    const char* valor = c(xmlTextReaderConstValue(l));
                    r += ' ';
                    r += c(xmlTextReaderConstName(l));
                    r += "=\"";
                    if (xmlTextReaderIsNamespaceDecl(l) == 1) {
                        // A quote in it has the tree's writer choose other quotes.
                        if (valor && std::strchr(valor, '"')) return std::nullopt;
                        if (valor) r += valor;
                    } else if (ajuste && !conteudo) {
                        const std::string v = ajuste->Atributo(c(xmlTextReaderConstName(l)),
                                                               valor ? valor : "", profundidade);
                        AcrescentarEscapado(r, v.c_str(), true);
                    } else {
                        AcrescentarEscapado(r, valor, true);
                    }
                    r += '"';
                }
                // The loop leaves the reader on an attribute; it has to stand on the element again
                // before the next step.
                xmlTextReaderMoveToElement(l);
                if (conteudo) {
                    r += '>';
                    AcrescentarEscapado(r, conteudo->c_str(), false);
                    r += "</";
                    r += nome;
                    r += '>';
                    if (topo) r += '\n';
                    // xmlTextReaderNext passes over the subtree together with its end tag, so no
                    // end event will follow. That is why the closing tag is written above.
                    pular = !vazio;
                } else if (vazio) {
                    r += "/>";
                    if (topo) r += '\n';
                } else {
                    tagAberta = true;
                    if (expande) {
                        pendente = true;
                        temTexto = false;
                        // If r ends in "<a" with size 2, the bracket will take index 2 and the
                        // content will start at index 3.
                        inicioPendente = r.size() + 1;  // after its ">"
                        acumulado.clear();
                    }
                }
                break;
            }
            case XML_READER_TYPE_END_ELEMENT:
                if (pendente && temTexto) {
                    if (auto m = ajuste->Expandir(acumulado)) {
                        // Drops what was already written as content and puts the replacement in as
                        // given, without escaping. Expandir sees the text as read, before Texto
                        // adjusted it.
                        r.resize(inicioPendente);
                        r += *m;
                    }
                }
                pendente = false;
                if (tagAberta) {
                    r += "/>";
                    tagAberta = false;
                } else {
                    r += "</";
                    r += c(xmlTextReaderConstName(l));
                    r += '>';
                }
                if (topo) r += '\n';
                break;
            case XML_READER_TYPE_TEXT:
            case XML_READER_TYPE_WHITESPACE:
            case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
                fecharTag();
                acumular(c(xmlTextReaderConstValue(l)));
                // Text at document level is not passed to the adjustment, which applies inside the
                // root.
                if (ajuste && !topo)
                    AcrescentarEscapado(
                        r, ajuste->Texto(c(xmlTextReaderConstValue(l)), false).c_str(), false);
                else
                    AcrescentarEscapado(r, c(xmlTextReaderConstValue(l)), false);
                break;
            case XML_READER_TYPE_CDATA:
                fecharTag();
                acumular(c(xmlTextReaderConstValue(l)));
                r += "<![CDATA[";
                // Written without escaping, as a CDATA section requires. The second argument of
                // Texto is false here and for plain text, true for comments.
                if (const char* v = c(xmlTextReaderConstValue(l)))
                    r += ajuste && !topo ? ajuste->Texto(v, false) : std::string(v);
                r += "]]>";
                break;
            case XML_READER_TYPE_COMMENT:
                fecharTag();
                r += "<!--";
                if (const char* v = c(xmlTextReaderConstValue(l)))
                    r += ajuste && !topo ? ajuste->Texto(v, true) : std::string(v);
                r += "-->";
                if (topo) r += '\n';
                break;
            case XML_READER_TYPE_PROCESSING_INSTRUCTION: {
                fecharTag();
                r += "<?";
                r += c(xmlTextReaderConstName(l));
                // An instruction without data gets no blank after its name, as in <?vazio?>.
                if (const char* v = c(xmlTextReaderConstValue(l)); v && *v) {
                    r += ' ';
                    r += v;
                }
                r += "?>";
                if (topo) r += '\n';
                break;
            }
            default:
                return std::nullopt;
        }
    }
    // The reader ends with 0 on a complete document and with a negative value on an error. In the
    // latter case the partial text is thrown away.
    if (lido != 0 || !raiz || tagAberta) return std::nullopt;
    // A document ends with a line break, which Xml() takes off.
    if (!r.empty() && r.back() == '\n') r.pop_back();
    return r;
}

constexpr auto npos = std::string_view::npos;

// The end of the comment, CDATA section or instruction at `i`; 0 when none
// starts there, npos when it does not end.
std::size_t FimDeMarcacaoEspecial(std::string_view t, std::size_t i) {
    // Returns the position after the terminator. For "<!--a-->" at 0 the search starts at 4, finds
    // "-->" at 5 and returns 8. Starting past the opening keeps its own characters from being
    // taken as part of the end.
    auto ate = [&](std::size_t desde, std::string_view fim) {
        const auto f = t.find(fim, desde);
        return f == npos ? npos : f + fim.size();
    };
    if (t.compare(i, 4, "<!--") == 0) return ate(i + 4, "-->");
    if (t.compare(i, 9, "<![CDATA[") == 0) return ate(i + 9, "]]>");
    if (t.compare(i, 2, "<?") == 0) return ate(i + 2, "?>");
    return 0;
}

}  // namespace

std::optional<std::string> Documento::Reescrever(std::string_view texto, AjusteReescrita& ajuste,
                                                 bool declaracao) {
    return ReescreverPorLeitor(texto, &ajuste, declaracao);
}

std::string Documento::Reescrever(std::string_view texto) {
    // Both ways are meant to give the same text; the tree costs more and is built just when the
    // reader declines.
    if (auto r = ReescreverPorLeitor(texto, nullptr, true)) return std::move(*r);
    return Ler(texto).Xml();
}

// ---------------------------------------------------------------- ElementoEscrito

ElementoEscrito::ElementoEscrito(std::string_view t, std::size_t inicio) : inicio_(inicio) {
    // No ">" is left unescaped in a written value.
    std::size_t k = t.find('>', inicio);
    // The text view is stored only once the end has been found, so on this and the other early
    // returns the object stays as an empty one.
    if (k == npos) return;
    if (t[k - 1] == '/') {
        // All three offsets meet after the tag: for "<a/>" at 0 they are 4, which makes the
        // content empty.
        conteudo_ = fimConteudo_ = fim_ = k + 1;
        t_ = t;
        return;
    }
    conteudo_ = k + 1;
    // Counts open elements without comparing names, so it relies on text that is well formed. In
    // "<a><b>x</b></a>" the depth goes 1, 2, 1, 0, giving content from 3 to 11 and an end at 15.
    int profundidade = 1;
    for (std::size_t i = conteudo_;;) {
        const std::size_t j = t.find('<', i);
        if (j == npos || j + 1 >= t.size()) return;
        // Comments, CDATA and instructions are jumped whole, since brackets inside them are not
        // tags and would upset the count.
        if (const std::size_t e = FimDeMarcacaoEspecial(t, j)) {
            if (e == npos) return;
            i = e;
            continue;
        }
        k = t.find('>', j);
        if (k == npos) return;
        if (t[j + 1] == '/') {
            if (--profundidade == 0) {
                fimConteudo_ = j;
                fim_ = k + 1;
                t_ = t;
                return;
            }
        } else if (t[k - 1] != '/') {
            ++profundidade;
        }
        i = k + 1;
    }
}

ElementoEscrito ElementoEscrito::Raiz(std::string_view texto) {
    for (std::size_t i = 0;;) {
        const std::size_t j = texto.find('<', i);
        if (j == npos || j + 1 >= texto.size()) return {};
        const std::size_t e = FimDeMarcacaoEspecial(texto, j);
        if (e == npos) return {};
        if (e != 0) {
            i = e;
            continue;
        }
        if (texto.compare(j, 9, "<!DOCTYPE") != 0) return ElementoEscrito(texto, j);
        // Its internal subset, if any, ends with "]" and then ">".
        const std::size_t k = texto.find_first_of("[>", j);
        if (k == npos) return {};
        // Without an internal subset the first ">" ends the declaration. With one, the search goes
        // on after its "]", because declarations inside carry brackets of their own. A terminator
        // that is not found comes through as npos and gives an empty result.
        i = texto[k] == '>' ? k + 1 : texto.find('>', texto.find(']', k));
        if (i == npos) return {};
    }
}

std::string ElementoEscrito::Nome() const {
    if (!*this) return {};
    std::size_t i = inicio_ + 1;
    while (i < t_.size() && t_[i] != ' ' && t_[i] != '/' && t_[i] != '>') ++i;
    return std::string(t_.substr(inicio_ + 1, i - inicio_ - 1));
}

template <class F>
void ElementoEscrito::paraCadaFilho(F&& f) const {
    for (std::size_t i = conteudo_; *this && i < fimConteudo_;) {
        const std::size_t j = t_.find('<', i);
        // Also true when no bracket is left, since npos is larger than any offset.
        if (j >= fimConteudo_) return;
        if (const std::size_t e = FimDeMarcacaoEspecial(t_, j)) {
            i = e;
            continue;
        }
        ElementoEscrito filho(t_, j);
        // The callback returns true to go on and false to stop. Continuing from the child's end
        // skips its descendants, so direct children alone are visited.
        if (!filho || !f(filho)) return;
        i = filho.fim_;
    }
}

ElementoEscrito ElementoEscrito::Filho(std::string_view nome) const {
    ElementoEscrito r;
    paraCadaFilho([&](const ElementoEscrito& e) {
        if (e.Nome() != nome) return true;
        // Copies offsets and a view, not text; the result depends on the same underlying text as
        // this object.
        r = e;
        return false;
    });
    return r;
}

ElementoEscrito ElementoEscrito::PrimeiroElemento() const {
    ElementoEscrito r;
    paraCadaFilho([&](const ElementoEscrito& e) {
        r = e;
        return false;
    });
    return r;
}

std::vector<ElementoEscrito> ElementoEscrito::Elementos(std::string_view nome) const {
    std::vector<ElementoEscrito> r;
    paraCadaFilho([&](const ElementoEscrito& e) {
        if (nome.empty() || e.Nome() == nome) r.push_back(e);
        return true;
    });
    return r;
}

std::string ElementoEscrito::Texto() const {
    std::string r;
    for (std::size_t i = conteudo_; *this && i < fimConteudo_;) {
        const std::size_t j = std::min(t_.find('<', i), fimConteudo_);
        // References are decoded in plain text but not in CDATA, where an ampersand is literal.
        // Tags are stepped over and the text inside them is kept, so "a&amp;<b>c</b><![CDATA[<]]>"
        // gives "a&c<".
        r += DecodificarReferencias(t_.substr(i, j - i));
        if (j == fimConteudo_) break;
        if (t_.compare(j, 9, "<![CDATA[") == 0) {
            const std::size_t f = t_.find("]]>", j + 9);
            // The 9 is the length of the CDATA opening, and the 3 below that of its terminator.
            r += t_.substr(j + 9, f - j - 9);
            i = f + 3;
        } else if (const std::size_t e = FimDeMarcacaoEspecial(t_, j)) {
            i = e;
        } else {
            i = t_.find('>', j) + 1;
        }
    }
    return r;
}

}  // namespace platform::xml

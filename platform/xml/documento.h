#pragma once
// The one layer over libxml2: documents, nodes, parsing and serialising.
//
// Parsing is safe for outside input: no network access, no DTD loading, no
// entity expansion; a document that declares an entity is refused. Text is
// UTF-8 in and out. Node handles (No) do not own anything: they stay valid
// while their document lives and the node is not removed. An element made
// but not yet attached is held by a NoSolto, which frees it unless it is
// attached.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct _xmlDoc;
struct _xmlNode;

namespace platform::xml {

class XmlErro : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One libxml2 diagnostic (codigo 0: none).
struct ErroXml {
    int codigo = 0;
    int linha = 0;
    std::string mensagem;  // without the trailing line break
};

// The last libxml2 error of this thread.
ErroXml UltimoErro();
void LimparUltimoErro();

// Initialises libxml2 once per process; every entry point of this layer calls it.
void Inicializar();

struct OpcoesLeitura {
    bool descartarBrancos = false;  // drop whitespace-only text between elements
    // Names kept once in the document's dictionary: a faster parse, but no
    // node may then be moved (Desanexar and attached elsewhere) to another
    // document; copies are fine.
    bool nomesCompartilhados = false;
    // Short texts held inside their nodes: a faster parse, for a tree that
    // is only read (no node or text of it may change).
    bool somenteLeitura = false;
};

struct OpcoesEscrita {
    bool declaracao = true;     // <?xml version="1.0" encoding="UTF-8"?> (documents only)
    bool indentar = false;      // one element per line, indented
    bool tagVaziaCurta = true;  // <a/>; false writes <a></a>
};

// Node types, numbered as libxml2 numbers them.
enum class TipoNo {
    Desconhecido = 0,
    Elemento = 1,
    Atributo = 2,
    Texto = 3,
    CData = 4,
    ReferenciaEntidade = 5,
    Entidade = 6,
    Instrucao = 7,
    Comentario = 8,
    Documento = 9,
    TipoDocumento = 10,
    Fragmento = 11,
    Notacao = 12,
    DocumentoHtml = 13,
    Dtd = 14,
};

class NoSolto;

class No {
  public:
    No() = default;
    explicit No(_xmlNode* no) : no_(no) {}
    explicit operator bool() const { return no_ != nullptr; }
    _xmlNode* Lib() const { return no_; }
    friend bool operator==(No a, No b) { return a.no_ == b.no_; }

    // libxml2's node type number (1 element, 3 text, 4 CDATA, 8 comment...).
    int TipoLib() const;
    TipoNo Tipo() const;
    bool EhElemento() const;
    bool EhTexto() const;  // text or CDATA

    std::string Nome() const;       // as held: "ds:Signature"
    std::string NomeLocal() const;  // after the first ':'
    // NomeLocal() == nomeLocal, without building the text (lookups run it per child).
    bool TemNomeLocal(std::string_view nomeLocal) const;
    // The name as libxml2 holds it (the namespace prefix apart), without
    // building a text; valid while the node lives.
    std::string_view NomeGuardado() const;
    bool TemPrefixo() const;  // Prefixo() is not empty
    // The content of a text or CDATA node as held, without building a text;
    // empty for other kinds.
    std::string_view TextoGuardado() const;
    std::string Prefixo() const;  // prefix of the element's namespace
    std::string NamespaceUri() const;
    // Text of the node and all its descendants, concatenated.
    std::string Texto() const;

    No Pai() const;
    No PrimeiroFilho() const;  // of any kind
    No UltimoFilho() const;
    No Proximo() const;  // next sibling of any kind
    No Anterior() const;
    No PrimeiroElemento() const;  // first element child
    No ProximoElemento() const;   // next element sibling
    // First element child whose name equals `nome` exactly (prefix included).
    No Filho(std::string_view nome) const;
    // First element child by local name, any prefix; with `uri` also by namespace.
    No FilhoLocal(std::string_view nomeLocal, std::string_view uri = {}) const;
    // Text of Filho(nome); empty when absent.
    std::string TextoFilho(std::string_view nome) const;
    std::vector<No> Filhos() const;  // every child, any kind, in order
    // Element children; with a name only those whose name equals it exactly.
    std::vector<No> Elementos(std::string_view nome = {}) const;
    // This node or the first descendant (depth first, document order) whose
    // local name equals `nomeLocal` (and namespace `uri` when given).
    No Descendente(std::string_view nomeLocal, std::string_view uri = {}) const;
    // First element at or below this node whose attribute `atributo` equals `valor`.
    No DescendentePorAtributo(std::string_view atributo, std::string_view valor) const;

    // Attributes without namespace.
    bool TemAtributo(std::string_view nome) const;
    std::string Atributo(std::string_view nome) const;  // empty when absent
    std::vector<std::pair<std::string, std::string>> Atributos() const;
    void DefinirAtributo(std::string_view nome, std::string_view valor);
    bool RemoverAtributo(std::string_view nome);

    // Namespace declarations on this element: (prefix, URI); empty prefix = default.
    std::vector<std::pair<std::string, std::string>> Namespaces() const;
    // Declares a namespace here (prefixed when `prefixo` is not empty). The
    // element itself stays where it was; unprefixed children written below
    // it serialise in a declared default namespace.
    void DeclararNamespace(std::string_view uri, std::string_view prefixo = {});
    // Declares the namespace and puts the element in it.
    void DefinirNamespace(std::string_view uri, std::string_view prefixo = {});
    // Drops a declaration of this element; true when there was one.
    bool RemoverNamespace(std::string_view prefixo);

    // Building. Text is escaped when serialised.
    No AdicionarElemento(std::string_view nome, std::string_view texto = {});
    No AdicionarTexto(std::string_view texto);
    No AdicionarCData(std::string_view texto);
    // Appends as last child; libxml2 may merge a text node into a neighbouring
    // one, so the returned handle is the node that holds the result. A node of
    // another document is copied instead.
    No AnexarFilho(NoSolto filho);
    // Deep copy of a node of any document, appended as last child.
    No AnexarCopia(No origem);
    void AcrescentarTexto(std::string_view texto);  // adds to the present text
    void DefinirTexto(std::string_view texto);      // replaces every child by the text
    void Renomear(std::string_view nome);
    // Unlinks the node (namespace references kept sound); the caller owns it.
    NoSolto Desanexar();
    // Unlinks and frees the node; handles to it and below become invalid.
    void Remover();

    // The node serialised (never a declaration).
    std::string Xml(const OpcoesEscrita& opcoes = {}) const;
    // The children serialised one after the other.
    std::string XmlInterno(const OpcoesEscrita& opcoes = {}) const;

  private:
    _xmlNode* no_ = nullptr;
};

// An element (or text) not attached to a tree; freed with it unless attached.
class NoSolto {
  public:
    NoSolto() = default;
    explicit NoSolto(_xmlNode* no) : no_(no) {}
    NoSolto(NoSolto&& o) noexcept : no_(std::exchange(o.no_, nullptr)) {}
    NoSolto& operator=(NoSolto&& o) noexcept;
    NoSolto(const NoSolto&) = delete;
    NoSolto& operator=(const NoSolto&) = delete;
    ~NoSolto();

    explicit operator bool() const { return no_ != nullptr; }
    No no() const { return No(no_); }
    // Gives up ownership (the node has been linked by other means).
    _xmlNode* Soltar() { return std::exchange(no_, nullptr); }

  private:
    _xmlNode* no_ = nullptr;
};

// The declaration Documento::Xml writes, before a line break.
inline constexpr std::string_view kDeclaracaoEscrita = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// What a rewrite changes as it reads (see Documento::Reescrever); the depth
// of the root is 0.
struct AjusteReescrita {
    virtual ~AjusteReescrita() = default;
    // The text that replaces the element's whole content; its attributes
    // are then written as they are.
    virtual std::optional<std::string> Conteudo(std::string_view, int) { return std::nullopt; }
    virtual std::string Atributo(std::string_view, std::string valor, int) { return valor; }
    // Text, CDATA or comment content inside the root.
    virtual std::string Texto(std::string valor, bool /*comentario*/) { return valor; }
    // With ExpandeTextos, an element that holds only text and CDATA (and
    // comments or instructions) has its whole content replaced by the
    // written markup Expandir gives for that text, when it gives one.
    virtual bool ExpandeTextos() const { return false; }
    virtual std::optional<std::string> Expandir(const std::string&) { return std::nullopt; }
};

class Documento {
  public:
    // An empty document of version "1.0" without root.
    Documento();
    // A document whose root is `nomeRaiz`, declaring `uri` on it (as its
    // default namespace, or with `prefixo`) and putting the root in it.
    explicit Documento(std::string_view nomeRaiz, std::string_view uri = {},
                       std::string_view prefixo = {});
    Documento(Documento&& o) noexcept;
    Documento& operator=(Documento&& o) noexcept;
    Documento(const Documento&) = delete;
    Documento& operator=(const Documento&) = delete;
    ~Documento();

    // Safe parse (see top). XmlErro with libxml2's message on failure; a
    // document without root element fails too.
    static Documento Ler(std::string_view texto, const OpcoesLeitura& opcoes = {});
    static Documento LerArquivo(const std::string& caminho, const OpcoesLeitura& opcoes = {});
    // True when Ler would succeed.
    static bool BemFormado(std::string_view texto);
    // Raises XmlErro where Ler would, with its message, without building
    // the tree (whose size is many times the text's).
    static void Verificar(std::string_view texto);
    // The text Ler(texto).Xml() writes, with Ler's refusals, read as a
    // stream: only the text is held, never the tree.
    static std::string Reescrever(std::string_view texto);
    // The same with the changes `ajuste` makes, and with the declaration only
    // if asked; none where only the tree would write the text faithfully (a
    // DOCTYPE, an entity reference) or where it does not parse.
    static std::optional<std::string> Reescrever(std::string_view texto, AjusteReescrita& ajuste,
                                                 bool declaracao);

    Documento Copia() const;
    _xmlDoc* Lib() const { return doc_; }

    No Raiz() const;
    // Makes `raiz` the root; the former root is freed.
    No DefinirRaiz(NoSolto raiz);
    No CriarRaiz(std::string_view nome, std::string_view uri = {}, std::string_view prefixo = {});
    // Frees the root and its tree; the document stays.
    void Limpar();

    NoSolto CriarElemento(std::string_view nome, std::string_view texto = {});
    NoSolto CriarTexto(std::string_view texto);
    NoSolto CriarCData(std::string_view texto);
    // Deep copy of a node of any document into this one, not attached.
    NoSolto Importar(No origem);

    std::string Xml(const OpcoesEscrita& opcoes = {}) const;
    void Salvar(const std::string& caminho, const OpcoesEscrita& opcoes = {}) const;

  private:
    explicit Documento(_xmlDoc* doc) : doc_(doc) {}
    _xmlDoc* doc_ = nullptr;
};

// An element of a text that Documento::Xml wrote without indentation (values
// escaped, attributes in double quotes), found by reading the text: the
// parts of a large document are reached without its tree.
class ElementoEscrito {
  public:
    ElementoEscrito() = default;
    // The root element; none when the text has none.
    static ElementoEscrito Raiz(std::string_view texto);
    explicit operator bool() const { return !t_.empty(); }
    // From its "<" to the end of its closing tag, as No::Xml writes it.
    std::string_view Xml() const { return t_.substr(inicio_, fim_ - inicio_); }
    std::string Nome() const;
    // As No's functions of the same names.
    ElementoEscrito Filho(std::string_view nome) const;
    ElementoEscrito PrimeiroElemento() const;
    std::vector<ElementoEscrito> Elementos(std::string_view nome) const;
    std::string Texto() const;
    std::string TextoFilho(std::string_view nome) const { return Filho(nome).Texto(); }

  private:
    ElementoEscrito(std::string_view t, std::size_t inicio);
    // Each element child, in order, until `f` returns false.
    template <class F>
    void paraCadaFilho(F&& f) const;

    std::string_view t_;
    std::size_t inicio_ = 0, conteudo_ = 0, fimConteudo_ = 0, fim_ = 0;
};

}  // namespace platform::xml

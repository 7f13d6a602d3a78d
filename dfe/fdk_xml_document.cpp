/*
 * Keeps a tree of wrapper objects in step with a libxml2 tree. Wrappers hold names, prefixes and
 * child order, while text and values are read from the library node on each call. A created node
 * owns its library node through dono_ until AppendChild or SetRootElement hands that ownership to
 * the tree; from then on the wrapper's destructor unlinks it. Loading parses first, then
 * Substituir swaps the document and wraps the new tree from the root down. Wrappers must go before
 * the library document they point into.
 */
#include "dfe/fdk_xml_document.h"

#include <libxml/tree.h>

#include <algorithm>
#include <fstream>
#include <istream>
#include <iterator>
#include <ostream>

#include "dfe/campo_util.h"
#include "platform/util/formatos.h"

namespace dfe {

namespace px = platform::xml;

namespace {

// Runs f and turns the platform's XML error into EFdkXmlException with the same text, so callers
// have one type to catch. Other exceptions pass through unchanged.
template <typename F>
auto Traduzir(F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const px::XmlErro& e) {
        throw EFdkXmlException(e.what());
    }
}

// Date settings taken from a pattern such as "yyyy-mm-dd hh:nn:ss".
platform::FormatSettings ConfiguracaoData(const std::string& formato) {
    // Only the part before the first blank is used: "dd/mm/yyyy hh:nn" gives the date format
    // "dd/mm/yyyy" and the separator "/". A pattern of letters alone, such as "yyyymmdd", leaves
    // the default separator.
    platform::FormatSettings fs;
    std::string data = formato.substr(0, formato.find(' '));
    fs.ShortDateFormat = data;
    for (char c : data) {
        char m = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (m != 'd' && m != 'm' && m != 'y') {
            fs.DateSeparator = c;
            break;
        }
    }
    return fs;
}

}  // namespace

// ---------------------------------------------------------------- attributes

std::string TFdkXmlAttribute::Content() const {
    // Looked up by name on each call; the wrapper stores no value, so a change made through
    // SetAttribute shows here at once.
    return node_->no_.Atributo(name_);
}

void TFdkXmlAttribute::SetContent(const std::string& Value) {
    Traduzir([&] {
        node_->no_.DefinirAtributo(name_, Value);
        return 0;
    });
}

void TFdkXmlAttribute::SetName(const std::string& Value) {
    if (campo::Trim(Value).empty())
        throw EFdkXmlException("O nome do atributo não pode ser vazio.");
    // The value has to be read before the removal, because Content looks it up under the old name.
    // name_ must then change before SetContent, which writes under the current name.
    std::string valor = Content();
    node_->no_.RemoverAtributo(name_);
    name_ = Value;
    SetContent(valor);
}

// ---------------------------------------------------------------- namespaces

std::string TFdkXmlNamespace::Content() const {
    // A prefix that is not declared on this element gives an empty URI; declarations of its
    // ancestors are not searched by this loop.
    for (const auto& [p, uri] : node_->no_.Namespaces())
        if (p == prefixo_) return uri;
    return {};
}

void TFdkXmlNamespace::SetContent(const std::string& Value) {
    if (campo::Trim(Value).empty())
        throw EFdkXmlException("Erro Namespace não pode ser vazio ou nulo");
    try {
        node_->no_.DeclararNamespace(Value, prefixo_);
    } catch (const px::XmlErro&) {
        throw EFdkXmlException("Erro ao adicionar namespace");
    }
}

void TFdkXmlNamespace::SetPrefixo(const std::string& Value) {
    // Read while prefixo_ still holds the old prefix; after the removal the lookup would find
    // nothing to declare again.
    std::string uri = Content();
    node_->no_.RemoverNamespace(prefixo_);
    prefixo_ = Value;
    try {
        node_->no_.DeclararNamespace(uri, prefixo_);
    } catch (const px::XmlErro&) {
        throw EFdkXmlException("Erro ao adicionar namespace");
    }
}

// ---------------------------------------------------------------- lists

TFdkXmlNode* TFdkXMLNodeList::Find(const std::string& Name) const {
    // The first match in child order wins. The pointer stays owned by the list and dies with the
    // item.
    for (const auto& n : itens_)
        if (n->Name() == Name) return n.get();
    return nullptr;
}

// No match gives an empty array. The pointers are borrowed, so removing one of these nodes from
// the list leaves its entry dangling.
TFdkXmlNodeArray TFdkXMLNodeList::FindAll(const std::string& Name) const {
    TFdkXmlNodeArray r;
    for (const auto& n : itens_)
        if (n->Name() == Name) r.push_back(n.get());
    return r;
}

// "Signature" matches both "Signature" and "ds:Signature", where Find would need the exact prefix.
TFdkXmlNode* TFdkXMLNodeList::FindAnyNs(const std::string& Name) const {
    for (const auto& n : itens_)
        if (n->XmlNode().TemNomeLocal(Name)) return n.get();
    return nullptr;
}

TFdkXmlNodeArray TFdkXMLNodeList::FindAllAnyNs(const std::string& Name) const {
    TFdkXmlNodeArray r;
    for (const auto& n : itens_)
        if (n->XmlNode().TemNomeLocal(Name)) r.push_back(n.get());
    return r;
}

void TFdkXMLNodeList::Remove(TFdkXmlNode* Item) {
    auto it =
        std::find_if(itens_.begin(), itens_.end(), [&](const auto& n) { return n.get() == Item; });
    if (it == itens_.end()) throw EFdkXmlException("Item não se encontra na lista.");
    // Erasing runs the wrapper's destructor, which unlinks the library node, so Item is dangling
    // afterwards. Later items move down one place: removing the current child inside a
    // GetNextChild loop makes the loop pass over the one after it.
    itens_.erase(it);
}

TFdkXmlAttribute* TFdkXMLAttributeList::Items(const std::string& Name) const {
    for (const auto& a : itens_)
        if (a->Name() == Name) return a.get();
    return nullptr;
}

void TFdkXMLAttributeList::Remove(TFdkXmlAttribute* Item) {
    auto it =
        std::find_if(itens_.begin(), itens_.end(), [&](const auto& a) { return a.get() == Item; });
    if (it == itens_.end()) throw EFdkXmlException("Item não se encontra na lista.");
    // An attribute wrapper has no destructor work of its own, so the library side is removed by
    // hand, and before the erase, while the name can still be read.
    parent_->no_.RemoverAtributo((*it)->Name());
    itens_.erase(it);
}

TFdkXmlNamespace* TFdkXMLNamespaceList::Add(const std::string& ANamespace,
                                            const std::string& APrefix) {
    if (campo::Trim(ANamespace).empty())
        throw EFdkXmlException("Erro Namespace não pode ser vazio ou nulo");
    try {
        // The prefix is trimmed here and in the wrapper lookup alike, so that both sides know the
        // namespace by the same prefix. A prefix already listed gets its existing wrapper back.
        parent_->no_.DefinirNamespace(ANamespace, campo::Trim(APrefix));
    } catch (const px::XmlErro&) {
        throw EFdkXmlException("Erro ao adicionar namespace");
    }
    return parent_->GarantirNamespace(campo::Trim(APrefix));
}

void TFdkXMLNamespaceList::Remove(TFdkXmlNamespace* Item) {
    auto it =
        std::find_if(itens_.begin(), itens_.end(), [&](const auto& n) { return n.get() == Item; });
    if (it == itens_.end()) throw EFdkXmlException("Item não se encontra na lista.");
    // As with attributes, the declaration is dropped first because the prefix comes from the item
    // about to be freed.
    parent_->no_.RemoverNamespace((*it)->Prefixo());
    itens_.erase(it);
}

// ---------------------------------------------------------------- nodes

TFdkXmlNode::TFdkXmlNode(TFdkXmlDocument* xmlDoc, px::No xmlNode) : doc_(xmlDoc), no_(xmlNode) {
    // Building a node wraps its whole subtree by recursion. The new wrapper does not own its
    // library node; CreateElement, CreateCDATA and SetRootElement fill dono_ afterwards for
    // detached nodes.
    if (!xmlDoc) throw EFdkXmlException("XmlDocument não pode ser nulo.");
    if (!xmlNode) throw EFdkXmlException("XmlNode não pode ser nulo.");
    for (const auto& [prefixo, uri] : no_.Namespaces())
        namespaces_.itens_.push_back(std::make_unique<TFdkXmlNamespace>(this, prefixo));
    // Walked in place: a list per node would cost an allocation for every
    // element of a large document.
    for (px::No filho = no_.PrimeiroFilho(); filho; filho = filho.Proximo())
        childrens_.itens_.push_back(std::make_unique<TFdkXmlNode>(doc_, filho));
    for (const auto& [nome, valor] : no_.Atributos())
        attributes_.itens_.push_back(std::make_unique<TFdkXmlAttribute>(this, nome));
}

TFdkXmlNode::~TFdkXmlNode() {
    // Children go first because each one unlinks its own library node, which must still exist at
    // that moment; freeing the parent's node earlier would take theirs with it.
    childrens_.itens_.clear();
    attributes_.itens_.clear();
    namespaces_.itens_.clear();
    // With dono_ set, the detached node is released by that member, and removing it here as well
    // would free it twice. no_ is null after a text merge in AppendChild, and then nothing is left
    // to do.
    if (!dono_ && no_) no_.Remover();
}

std::string TFdkXmlNode::Name() const {
    return no_.Nome();
}

void TFdkXmlNode::SetName(const std::string& Value) {
    if (Value.empty()) throw EFdkXmlException("O nome do nó não pode ser vazio.");
    Traduzir([&] {
        no_.Renomear(Value);
        return 0;
    });
}

std::string TFdkXmlNode::LocalName() const {
    std::string nome = Name();
    // "ds:Signature" gives "Signature"; a name without a colon is returned whole.
    auto p = nome.find(':');
    return p == std::string::npos ? nome : nome.substr(p + 1);
}

std::string TFdkXmlNode::Content() const {
    return no_.Texto();
}

void TFdkXmlNode::SetContent(const std::string& Value) {
    // Only a value that is one whole section becomes CDATA (the QR texts the
    // writers wrap); any other text, markers included, is data and is written
    // escaped, every character kept.
    static constexpr std::string_view abre = "<![CDATA[", fecha = "]]>";
    // The shortest text to pass is the two bare markers, 9 + 3 = 12 characters, which gives an
    // empty section.
    if (Value.size() >= abre.size() + fecha.size() && Value.compare(0, abre.size(), abre) == 0 &&
        Value.compare(Value.size() - fecha.size(), fecha.size(), fecha) == 0) {
        const std::string conteudo =
            Value.substr(abre.size(), Value.size() - abre.size() - fecha.size());
        // A closing marker inside means the text is not one single section, and a CDATA section
        // cannot contain it, so such a value falls through to plain text.
        if (conteudo.find(fecha) == std::string::npos) {
            AppendChild(doc_->CreateCDATA(conteudo));
            return;
        }
    }
    // Adds to what is there: setting "a" and then "b" leaves "ab". The text goes straight to the
    // library node and gets no wrapper in childrens_.
    no_.AcrescentarTexto(Value);
}

std::string TFdkXmlNode::OuterXml() const {
    // Fixed options, whatever the document's SaveOptions say: no declaration, no indentation that
    // would add blanks to the content, and empty elements written with a separate closing tag.
    return Traduzir(
        [&] { return no_.Xml({.declaracao = false, .indentar = false, .tagVaziaCurta = false}); });
}

std::string TFdkXmlNode::InnerXml() const {
    std::string r;
    for (const auto& c : childrens_.itens_) r += c->OuterXml();
    return r;
}

TFdkXmlNodeType TFdkXmlNode::NodeType() const {
    // The cast relies on the enumerators keeping libxml2's order, for example 1 for an element and
    // 3 for text. Numbers outside 1 to 21 become ntUnknown.
    int t = no_.TipoLib();
    return (t >= 1 && t <= 21) ? static_cast<TFdkXmlNodeType>(t) : TFdkXmlNodeType::ntUnknown;
}

TFdkXmlNode* TFdkXmlNode::AddChild(const std::string& AName, const std::string& ANamespace,
                                   const std::string& APrefix) {
    return AppendChild(doc_->CreateElement(AName, ANamespace, APrefix));
}

TFdkXmlNode* TFdkXmlNode::AppendChild(std::unique_ptr<TFdkXmlNode> ANode) {
    if (!ANode || !ANode->no_) return nullptr;
    // Only a detached node of the same library document can be moved in. One without dono_ is
    // already linked somewhere, so it is copied too.
    if (ANode->no_.Lib()->doc != no_.Lib()->doc || !ANode->dono_) {
        // A node of another document comes in as a copy; the original goes.
        px::No copia = Traduzir([&] { return no_.AnexarCopia(ANode->no_); });
        // The copy must exist by now, since this frees the original wrapper and its library node.
        // The caller gets a new wrapper: pointers into the old subtree are dead, and
        // FloatIsIntString is back to false.
        ANode.reset();
        childrens_.itens_.push_back(std::make_unique<TFdkXmlNode>(doc_, copia));
        return childrens_.itens_.back().get();
    }
    // Kept for the comparison below, which tells whether the library linked this very node or
    // merged it into another.
    px::No original = ANode->no_;
    px::No r = Traduzir([&] { return no_.AnexarFilho(std::move(ANode->dono_)); });
    if (r != original) {
        // libxml2 merged a text node into its neighbour and freed it.
        ANode->no_ = px::No();
        // The surviving neighbour may already have a wrapper; a second one for the same node would
        // unlink it twice.
        for (const auto& c : childrens_.itens_)
            if (c->no_ == r) return c.get();
        childrens_.itens_.push_back(std::make_unique<TFdkXmlNode>(doc_, r));
        return childrens_.itens_.back().get();
    }
    // In this case the wrapper itself is kept, so pointers the caller took before the call stay
    // valid.
    ANode->doc_ = doc_;
    childrens_.itens_.push_back(std::move(ANode));
    return childrens_.itens_.back().get();
}

// Touches only the wrapper list and writes nothing to the library. Items are held by unique_ptr,
// so the returned pointer survives later growth of the vector.
TFdkXmlAttribute* TFdkXmlNode::GarantirAtributo(const std::string& nome) {
    if (TFdkXmlAttribute* a = attributes_.Items(nome)) return a;
    attributes_.itens_.push_back(std::make_unique<TFdkXmlAttribute>(this, nome));
    return attributes_.itens_.back().get();
}

TFdkXmlNamespace* TFdkXmlNode::GarantirNamespace(const std::string& prefixo) {
    for (const auto& n : namespaces_.itens_)
        if (n->Prefixo() == prefixo) return n.get();
    namespaces_.itens_.push_back(std::make_unique<TFdkXmlNamespace>(this, prefixo));
    return namespaces_.itens_.back().get();
}

void TFdkXmlNode::SetAttribute(const std::string& AName, const std::string& AContent) {
    try {
        // The library goes first: if it refuses the attribute, no wrapper is left behind for
        // something that does not exist.
        no_.DefinirAtributo(AName, AContent);
    } catch (const px::XmlErro&) {
        throw EFdkXmlException("Erro ao adicionar atributo");
    }
    // One wrapper per attribute name: setting it again replaces the value.
    GarantirAtributo(AName);
}

void TFdkXmlNode::SetNamespace(const std::string& AHref, const std::string& APrefix) {
    if (campo::Trim(AHref).empty())
        throw EFdkXmlException("Erro Namespace não pode ser vazio ou nulo");
    // Trimmed once for both the declaration and the wrapper, so a blank prefix means the default
    // namespace on both sides.
    const std::string prefixo = campo::Trim(APrefix);
    try {
        no_.DeclararNamespace(AHref, prefixo);
    } catch (const px::XmlErro&) {
        throw EFdkXmlException("Erro ao adicionar namespace");
    }
    GarantirNamespace(prefixo);
}

void TFdkXmlNode::ImportXml(const std::string& AXmlString) {
    if (AXmlString.empty()) return;
    // The enclosing element gives the text a single root, so several sibling elements can be
    // parsed at once. The text must not bring its own XML declaration, which is allowed only at
    // the start of a document. A failed parse happens before anything is appended.
    px::Documento separado =
        Traduzir([&] { return px::Documento::Ler("<a>" + AXmlString + "</a>"); });
    for (px::No filho : separado.Raiz().Elementos()) {
        // Copies are needed because separado and its nodes are freed at the end of this method.
        px::No copia = Traduzir([&] { return no_.AnexarCopia(filho); });
        childrens_.itens_.push_back(std::make_unique<TFdkXmlNode>(doc_, copia));
    }
}

bool TFdkXmlNode::GetNextChild(TFdkXmlNode*& ANode) {
    // The position lives in the node, not in the caller. It resets when the end is reached, so a
    // loop left early resumes where it stopped, and two nested loops over the same node would
    // share one position.
    bool ok = enumChildrens_.MoveNext();
    ANode = ok ? enumChildrens_.Current() : nullptr;
    return ok;
}

bool TFdkXmlNode::GetNextAttribute(TFdkXmlAttribute*& AAttribute) {
    bool ok = enumAttributes_.MoveNext();
    AAttribute = ok ? enumAttributes_.Current() : nullptr;
    return ok;
}

bool TFdkXmlNode::GetNextNamespace(TFdkXmlNamespace*& ANamespace) {
    bool ok = enumNamespaces_.MoveNext();
    ANamespace = ok ? enumNamespaces_.Current() : nullptr;
    return ok;
}

int TFdkXmlNode::AsInteger() const {
    return platform::StrToInt(campo::Trim(Content()));
}

double TFdkXmlNode::AsDouble() const {
    return platform::StrToFloat(Content());
}

platform::TDateTime TFdkXmlNode::AsDateTime(const std::string& Format) const {
    // Format serves only for the order and separator of the date; its time part is not used.
    return platform::StrToDateTime(Content(), ConfiguracaoData(Format));
}

platform::TDateTime TFdkXmlNode::AsDate(const std::string& Format) const {
    return platform::StrToDate(Content(), ConfiguracaoData(Format));
}

platform::TDateTime TFdkXmlNode::AsTime(const std::string& Format) const {
    return platform::StrToTime(Content(), ConfiguracaoData(Format));
}

// ---------------------------------------------------------------- document

TFdkXmlDocument::TFdkXmlDocument(const std::string& AName, const std::string& ANamespace,
                                 const std::string& APrefix) {
    // Without a name the document has no root, and Root() is null until one is set or loaded.
    if (AName.empty()) return;
    TFdkXmlNode* raiz = SetRootElement(CreateElement(AName));
    if (!ANamespace.empty()) raiz->SetNamespace(ANamespace, APrefix);
}

TFdkXmlDocument::~TFdkXmlDocument() {
    // The wrappers' destructors unlink library nodes, so they have to run while doc_ still exists.
    root_.reset();
}

TFdkXmlNode* TFdkXmlDocument::SetRootElement(std::unique_ptr<TFdkXmlNode> ANode) {
    if (!ANode) return root_.get();
    // A node of another document, or one already linked, is imported as a detached copy; the new
    // wrapper then owns that copy just as one from CreateElement would. Null input has already
    // returned the present root untouched.
    if (ANode->no_.Lib()->doc != doc_.Lib() || !ANode->dono_) {
        px::NoSolto copia = Traduzir([&] { return doc_.Importar(ANode->no_); });
        ANode.reset();
        ANode = std::make_unique<TFdkXmlNode>(this, copia.no());
        ANode->dono_ = std::move(copia);
    }
    // The old wrappers go before the new root is set, while the library nodes they unlink are
    // still in place.
    root_.reset();
    px::No r = doc_.DefinirRaiz(std::move(ANode->dono_));
    ANode->no_ = r;
    ANode->doc_ = this;
    root_ = std::move(ANode);
    return root_.get();
}

std::string TFdkXmlDocument::Name() const {
    const char* nome = doc_.Lib() ? doc_.Lib()->name : nullptr;
    return nome ? std::string(nome) : std::string();
}

px::OpcoesEscrita TFdkXmlDocument::Opcoes() const {
    // The two "No" flags are inverted. The default SaveOptions thus give a declaration,
    // indentation and short empty tags; the flags not tested here do not change the output.
    return px::OpcoesEscrita{.declaracao = !SaveOptions.Contem(SaveOption::xmlSaveNoDecl),
                             .indentar = SaveOptions.Contem(SaveOption::xmlSaveFormat),
                             .tagVaziaCurta = !SaveOptions.Contem(SaveOption::xmlSaveNoEmpty)};
}

std::string TFdkXmlDocument::Xml() const {
    return Traduzir([&] { return doc_.Xml(Opcoes()); });
}

std::unique_ptr<TFdkXmlNode> TFdkXmlDocument::CreateElement(const std::string& AName,
                                                            const std::string& ANamespace,
                                                            const std::string& APrefix) {
    px::NoSolto solto = Traduzir([&] { return doc_.CriarElemento(AName); });
    // The wrapper is built from the raw node first and takes ownership after. If the caller drops
    // the result without attaching it, dono_ releases the library node.
    auto no = std::make_unique<TFdkXmlNode>(this, solto.no());
    no->dono_ = std::move(solto);
    if (!ANamespace.empty()) no->SetNamespace(ANamespace, APrefix);
    return no;
}

std::unique_ptr<TFdkXmlNode> TFdkXmlDocument::CreateCDATA(const std::string& AContent) {
    px::NoSolto solto = doc_.CriarCData(AContent);
    auto no = std::make_unique<TFdkXmlNode>(this, solto.no());
    no->dono_ = std::move(solto);
    return no;
}

void TFdkXmlDocument::Clear() {
    root_.reset();
}

void TFdkXmlDocument::SaveToFile(const std::string& AFilename) const {
    Traduzir([&] {
        doc_.Salvar(AFilename, Opcoes());
        return 0;
    });
}

void TFdkXmlDocument::SaveToStream(std::ostream& AStream) const {
    AStream << Xml();
}

void TFdkXmlDocument::Substituir(px::Documento novo) {
    // The old wrappers point into the old tree and must go before doc_ is replaced. novo arrives
    // already parsed, so a parse error never gets this far. Node pointers held by callers are
    // invalid after this.
    root_.reset();
    doc_ = std::move(novo);
    if (px::No raiz = doc_.Raiz()) root_ = std::make_unique<TFdkXmlNode>(this, raiz);
}

void TFdkXmlDocument::LoadFromXml(const std::string& AXmlDocument) {
    Substituir(Traduzir([&] { return px::Documento::Ler(AXmlDocument); }));
}

void TFdkXmlDocument::LoadFromFile(const std::string& AFilename) {
    Substituir(Traduzir([&] { return px::Documento::LerArquivo(AFilename); }));
}

void TFdkXmlDocument::LoadFromStream(std::istream& AStream) {
    // Reads from the current position to the end of the stream, byte for byte; an exhausted stream
    // hands empty text to the parser.
    std::string texto((std::istreambuf_iterator<char>(AStream)), std::istreambuf_iterator<char>());
    LoadFromXml(texto);
}

}  // namespace dfe

#pragma once
// The XML document model of the document families: an object tree that
// mirrors a libxml2 tree (through platform::xml), every node with its
// attribute and namespace lists. Parsing is the platform's safe parse.
#include <cstddef>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "platform/util/data_hora.h"
#include "platform/util/fdk_exception.h"
#include "platform/xml/documento.h"

namespace dfe {

class EFdkXmlException : public platform::EFdkException {
  public:
    using platform::EFdkException::EFdkException;
};

// Ordinals 1 to 21 are libxml2's node-type numbers.
enum class TFdkXmlNodeType {
    ntUnknown,
    ntElement,
    ntAttribute,
    ntText,
    ntCData,
    ntEntityRef,
    ntEntity,
    ntProcessingInstr,
    ntComment,
    ntDocument,
    ntDocType,
    ntDocFragment,
    ntNotation,
    ntHtmlDocument,
    ntDtd,
    ntElementDeclaration,
    ntAttributeDeclaration,
    ntEntityDeclaration,
    ntNamespaceDeclaration,
    ntXIncludeStart,
    ntXIncludeEnd,
    ntDocbDocument
};

// libxml2's save options, each with the library's bit value.
enum class SaveOption : unsigned {
    xmlSaveFormat = 1,
    xmlSaveNoDecl = 2,
    xmlSaveNoEmpty = 4,
    xmlSaveNoXHtml = 8,
    xmlSaveXHtml = 16,
    xmlSaveAsXml = 32,
    xmlSaveAsHtml = 64,
    xmlSaveWsNonSig = 128
};

class TSaveOptions {
  public:
    constexpr TSaveOptions() = default;
    constexpr TSaveOptions(std::initializer_list<SaveOption> opcoes) {
        for (auto o : opcoes) soma_ |= static_cast<unsigned>(o);
    }
    // The sum of the members, as the library receives it.
    constexpr unsigned Soma() const { return soma_; }
    constexpr bool Contem(SaveOption o) const { return (soma_ & static_cast<unsigned>(o)) != 0; }
    constexpr TSaveOptions& Incluir(SaveOption o) {
        soma_ |= static_cast<unsigned>(o);
        return *this;
    }
    constexpr TSaveOptions& Excluir(SaveOption o) {
        soma_ &= ~static_cast<unsigned>(o);
        return *this;
    }
    friend constexpr bool operator==(TSaveOptions, TSaveOptions) = default;

  private:
    unsigned soma_ = 0;
};

class TFdkXmlDocument;
class TFdkXmlNode;

class TFdkXmlAttribute {
  public:
    TFdkXmlAttribute(TFdkXmlNode* ANode, std::string AName)
        : node_(ANode), name_(std::move(AName)) {}
    TFdkXmlNode* Node() const { return node_; }
    const std::string& Name() const { return name_; }
    // Renames by removing the attribute and setting the new name with the old value.
    void SetName(const std::string& Value);
    std::string Content() const;
    void SetContent(const std::string& Value);

  private:
    TFdkXmlNode* node_;
    std::string name_;
};

class TFdkXmlNamespace {
  public:
    TFdkXmlNamespace(TFdkXmlNode* ANode, std::string APrefixo)
        : node_(ANode), prefixo_(std::move(APrefixo)) {}
    TFdkXmlNode* Node() const { return node_; }
    const std::string& Prefixo() const { return prefixo_; }
    void SetPrefixo(const std::string& Value);
    // The URI.
    std::string Content() const;
    void SetContent(const std::string& Value);

  private:
    TFdkXmlNode* node_;
    std::string prefixo_;
};

// Index from -1: MoveNext advances while an item is left; at the end it goes
// back to -1 and answers false.
template <typename Lista, typename Item>
class FdkXMLListEnumerator {
  public:
    explicit FdkXMLListEnumerator(const Lista* lista) : lista_(lista) {}
    bool MoveNext() {
        if (indice_ + 1 < static_cast<int>(lista_->Count())) {
            ++indice_;
            return true;
        }
        indice_ = -1;
        return false;
    }
    Item* Current() const {
        return indice_ < 0 ? nullptr : lista_->Items(static_cast<std::size_t>(indice_));
    }

  private:
    const Lista* lista_;
    int indice_ = -1;
};

using TFdkXmlNodeArray = std::vector<TFdkXmlNode*>;

class TFdkXMLNodeList {
  public:
    explicit TFdkXMLNodeList(TFdkXmlNode* AParent) : parent_(AParent) {}
    TFdkXmlNode* Parent() const { return parent_; }
    std::size_t Count() const { return itens_.size(); }
    TFdkXmlNode* Items(std::size_t i) const { return itens_.at(i).get(); }
    // Direct children, names compared exactly (prefix included).
    TFdkXmlNode* Find(const std::string& Name) const;
    TFdkXmlNodeArray FindAll(const std::string& Name) const;
    // Direct children by local name, whatever the prefix.
    TFdkXmlNode* FindAnyNs(const std::string& Name) const;
    TFdkXmlNodeArray FindAllAnyNs(const std::string& Name) const;
    // Frees the item and its library node; EFdkXmlException when not in the list.
    void Remove(TFdkXmlNode* Item);
    FdkXMLListEnumerator<TFdkXMLNodeList, TFdkXmlNode> GetEnumerator() const {
        return FdkXMLListEnumerator<TFdkXMLNodeList, TFdkXmlNode>(this);
    }

  private:
    friend class TFdkXmlNode;
    TFdkXmlNode* parent_;
    std::vector<std::unique_ptr<TFdkXmlNode>> itens_;
};

class TFdkXMLAttributeList {
  public:
    explicit TFdkXMLAttributeList(TFdkXmlNode* AParent) : parent_(AParent) {}
    TFdkXmlNode* Parent() const { return parent_; }
    std::size_t Count() const { return itens_.size(); }
    TFdkXmlAttribute* Items(std::size_t i) const { return itens_.at(i).get(); }
    // By attribute name; none when absent.
    TFdkXmlAttribute* Items(const std::string& Name) const;
    // Removes the attribute from the element and frees the item.
    void Remove(TFdkXmlAttribute* Item);
    FdkXMLListEnumerator<TFdkXMLAttributeList, TFdkXmlAttribute> GetEnumerator() const {
        return FdkXMLListEnumerator<TFdkXMLAttributeList, TFdkXmlAttribute>(this);
    }

  private:
    friend class TFdkXmlNode;
    TFdkXmlNode* parent_;
    std::vector<std::unique_ptr<TFdkXmlAttribute>> itens_;
};

class TFdkXMLNamespaceList {
  public:
    explicit TFdkXMLNamespaceList(TFdkXmlNode* AParent) : parent_(AParent) {}
    TFdkXmlNode* Parent() const { return parent_; }
    std::size_t Count() const { return itens_.size(); }
    TFdkXmlNamespace* Items(std::size_t i) const { return itens_.at(i).get(); }
    // Declares the namespace on the parent and puts the parent in it.
    TFdkXmlNamespace* Add(const std::string& ANamespace, const std::string& APrefix = "");
    // Drops the declaration from the element and frees the item.
    void Remove(TFdkXmlNamespace* Item);
    FdkXMLListEnumerator<TFdkXMLNamespaceList, TFdkXmlNamespace> GetEnumerator() const {
        return FdkXMLListEnumerator<TFdkXMLNamespaceList, TFdkXmlNamespace>(this);
    }

  private:
    friend class TFdkXmlNode;
    TFdkXmlNode* parent_;
    std::vector<std::unique_ptr<TFdkXmlNamespace>> itens_;
};

class TFdkXmlNode {
  public:
    // Wraps a library node and, with it, its whole subtree.
    TFdkXmlNode(TFdkXmlDocument* xmlDoc, platform::xml::No xmlNode);
    TFdkXmlNode(const TFdkXmlNode&) = delete;
    TFdkXmlNode& operator=(const TFdkXmlNode&) = delete;
    // Frees the child wrappers and then its library node.
    ~TFdkXmlNode();

    TFdkXmlDocument* Document() const { return doc_; }
    platform::xml::No XmlNode() const { return no_; }
    TFdkXMLNamespaceList& Namespaces() { return namespaces_; }
    const TFdkXMLNamespaceList& Namespaces() const { return namespaces_; }
    TFdkXMLNodeList& Childrens() { return childrens_; }
    const TFdkXMLNodeList& Childrens() const { return childrens_; }
    TFdkXMLAttributeList& Attributes() { return attributes_; }
    const TFdkXMLAttributeList& Attributes() const { return attributes_; }

    // Decimal types of ObterConteudoTag read digits with implied decimals.
    bool FloatIsIntString = false;

    std::string Name() const;
    void SetName(const std::string& Value);
    std::string LocalName() const;
    // Text of the node and all its descendants.
    std::string Content() const;
    // "<![CDATA[...]]>" becomes a CDATA child; other text is added to the content.
    void SetContent(const std::string& Value);
    std::string OuterXml() const;
    std::string InnerXml() const;
    TFdkXmlNodeType NodeType() const;

    TFdkXmlNode* AddChild(const std::string& AName, const std::string& ANamespace = "",
                          const std::string& APrefix = "");
    // Links the node as last child and takes it over; returns it (none for none).
    TFdkXmlNode* AppendChild(std::unique_ptr<TFdkXmlNode> ANode);
    void SetAttribute(const std::string& AName, const std::string& AContent);
    // Declares a namespace (prefixed when APrefix is not blank); the element
    // itself is not moved into it.
    void SetNamespace(const std::string& AHref, const std::string& APrefix = "");
    // Parses the text as element children and appends copies of them.
    void ImportXml(const std::string& AXmlString);

    bool GetNextChild(TFdkXmlNode*& ANode);
    bool GetNextAttribute(TFdkXmlAttribute*& AAttribute);
    bool GetNextNamespace(TFdkXmlNamespace*& ANamespace);

    std::string AsString() const { return Content(); }
    // Raise platform::ConvertError for other text.
    int AsInteger() const;
    double AsDouble() const;
    platform::TDateTime AsDateTime(const std::string& Format) const;
    platform::TDateTime AsDate(const std::string& Format) const;
    platform::TDateTime AsTime(const std::string& Format) const;

  private:
    friend class TFdkXmlDocument;
    friend class TFdkXMLNodeList;
    friend class TFdkXMLAttributeList;
    friend class TFdkXMLNamespaceList;
    friend class TFdkXmlAttribute;
    friend class TFdkXmlNamespace;

    TFdkXmlAttribute* GarantirAtributo(const std::string& nome);
    TFdkXmlNamespace* GarantirNamespace(const std::string& prefixo);

    TFdkXmlDocument* doc_;
    platform::xml::No no_;
    platform::xml::NoSolto dono_;  // the library node while nobody holds it
    TFdkXMLNamespaceList namespaces_{this};
    TFdkXMLNodeList childrens_{this};
    TFdkXMLAttributeList attributes_{this};
    FdkXMLListEnumerator<TFdkXMLNamespaceList, TFdkXmlNamespace> enumNamespaces_{&namespaces_};
    FdkXMLListEnumerator<TFdkXMLNodeList, TFdkXmlNode> enumChildrens_{&childrens_};
    FdkXMLListEnumerator<TFdkXMLAttributeList, TFdkXmlAttribute> enumAttributes_{&attributes_};
};

class TFdkXmlDocument {
  public:
    // With a name: a root of that name, declaring ANamespace on it.
    explicit TFdkXmlDocument(const std::string& AName = "", const std::string& ANamespace = "",
                             const std::string& APrefix = "");
    TFdkXmlDocument(const TFdkXmlDocument&) = delete;
    TFdkXmlDocument& operator=(const TFdkXmlDocument&) = delete;
    ~TFdkXmlDocument();

    // Format the output and save as XML unless changed.
    TSaveOptions SaveOptions{SaveOption::xmlSaveFormat, SaveOption::xmlSaveAsXml};

    TFdkXmlNode* Root() const { return root_.get(); }
    // Frees the present root (unless it is the node given) and makes the node the root.
    TFdkXmlNode* SetRootElement(std::unique_ptr<TFdkXmlNode> ANode);
    std::string Name() const;
    std::string Xml() const;

    // Unattached nodes of this document: the caller appends them or lets them go.
    std::unique_ptr<TFdkXmlNode> CreateElement(const std::string& AName,
                                               const std::string& ANamespace = "",
                                               const std::string& APrefix = "");
    std::unique_ptr<TFdkXmlNode> CreateCDATA(const std::string& AContent);
    // Frees the root and its tree; the document stays.
    void Clear();

    void SaveToFile(const std::string& AFilename) const;
    void SaveToStream(std::ostream& AStream) const;
    // A failed parse raises with the library's message and leaves the document as it was.
    void LoadFromXml(const std::string& AXmlDocument);
    void LoadFromFile(const std::string& AFilename);
    void LoadFromStream(std::istream& AStream);

    platform::xml::Documento& XmlDoc() { return doc_; }
    const platform::xml::Documento& XmlDoc() const { return doc_; }

  private:
    platform::xml::OpcoesEscrita Opcoes() const;
    void Substituir(platform::xml::Documento novo);

    platform::xml::Documento doc_;
    std::unique_ptr<TFdkXmlNode> root_;
};

}  // namespace dfe

#include "platform/xml/c14n.h"

#include <libxml/c14n.h>
#include <libxml/tree.h>
#include <libxml/xmlIO.h>

#include <memory>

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

}  // namespace

std::string Canonizar(const Documento& doc, ModoC14N modo,
                      const std::vector<std::string>& prefixosInclusivos) {
    return Executar(doc.Lib(), nullptr, modo, prefixosInclusivos);
}

std::string Canonizar(No no, ModoC14N modo, No excluir,
                      const std::vector<std::string>& prefixosInclusivos) {
    if (!no || !no.Lib()->doc) throw EXmlErro("Erro ao selecionar os elementos do XML.");
    Subconjunto s{no.Lib(), excluir.Lib()};
    return Executar(no.Lib()->doc, &s, modo, prefixosInclusivos);
}

}  // namespace platform::xml

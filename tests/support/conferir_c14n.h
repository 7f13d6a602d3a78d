#pragma once
// The text pass of the canonicaliser against libxml2 on one document: the
// pass may refuse any text (the signer then reads it as a tree), but what it
// takes libxml2 must read too, with the same canonical form of the element
// named by atributo="valor" (the first named `valor` when `atributo` is
// empty), the same signature flag, the same scope element
// with the same namespaces in scope, and the end tag of that element where it
// says. Header-only, so that a fuzz target can use it without the test support.
#include <libxml/tree.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/xml/c14n.h"
#include "platform/xml/documento.h"

namespace testes {

struct ConferenciaC14N {
    bool aceito = false;  // the text pass took the document
    bool lido = false;    // libxml2 read it
    std::string erro;     // empty: it agrees with libxml2
};

inline ConferenciaC14N ConferirCanonizacaoDoTexto(const std::string& texto,
                                                  const std::string& atributo,
                                                  const std::string& valor,
                                                  const std::string& escopo) {
    using namespace platform::xml;
    ConferenciaC14N c;
    const ResultadoTexto r = CanonizarElementoDoTexto(texto, atributo, valor, escopo);
    c.aceito = r.ok;
    Documento doc;
    try {
        doc = Documento::Ler(texto);
    } catch (const XmlErro& e) {
        if (r.ok) c.erro = std::string("taken, but libxml2 refuses it: ") + e.what();
        return c;
    }
    c.lido = true;
    if (!r.ok) return c;
    No raiz = doc.Raiz();

    No apice =
        atributo.empty() ? raiz.Descendente(valor) : raiz.DescendentePorAtributo(atributo, valor);
    if (r.achouApice != static_cast<bool>(apice)) {
        c.erro = r.achouApice ? "found an element libxml2 does not" : "missed the element";
        return c;
    }
    if (apice) {
        std::string esperado;
        try {
            esperado = detalhe::CanonizarLibxml2(apice, ModoC14N::Inclusivo);
        } catch (const XmlErro& e) {
            c.erro = std::string("taken, but libxml2 cannot canonicalise it: ") + e.what();
            return c;
        }
        if (r.canonico != esperado) {
            c.erro = "canonical form differs\n ours: " + r.canonico + "\n libxml2: " + esperado;
            return c;
        }
    }
    if (r.temAssinatura !=
        static_cast<bool>(raiz.Descendente("Signature", "http://www.w3.org/2000/09/xmldsig#"))) {
        c.erro = "signature flag differs";
        return c;
    }

    No alvo = escopo.empty() ? raiz : raiz.Descendente(escopo);
    if (r.achouEscopo != static_cast<bool>(alvo)) {
        c.erro = "scope element found by one only";
        return c;
    }
    if (!alvo) return c;
    if (r.nomeEscopo != alvo.Nome()) {
        c.erro = "scope element name " + r.nomeEscopo + " against " + alvo.Nome();
        return c;
    }
    std::vector<std::pair<std::string, std::string>> ns;
    if (xmlNsPtr* lista = xmlGetNsList(doc.Lib(), alvo.Lib())) {
        for (xmlNsPtr* n = lista; *n; ++n)
            ns.emplace_back((*n)->prefix ? reinterpret_cast<const char*>((*n)->prefix) : "",
                            (*n)->href ? reinterpret_cast<const char*>((*n)->href) : "");
        xmlFree(lista);
    }
    auto nossos = r.escopo;
    std::sort(ns.begin(), ns.end());
    std::sort(nossos.begin(), nossos.end());
    if (ns != nossos) {
        c.erro = "namespaces in scope differ";
        return c;
    }
    if (r.fimEscopo != std::string::npos) {
        // An element put in there must be the scope element's last child.
        const std::string fecha = "</" + r.nomeEscopo;
        if (texto.compare(r.fimEscopo, fecha.size(), fecha) != 0) {
            c.erro = "no end tag of the scope element where given";
            return c;
        }
        const std::string com =
            texto.substr(0, r.fimEscopo) + "<marca-9/>" + texto.substr(r.fimEscopo);
        try {
            Documento d = Documento::Ler(com);
            No e = escopo.empty() ? d.Raiz() : d.Raiz().Descendente(escopo);
            No u = e ? e.UltimoFilho() : No();
            if (!u || u.Nome() != "marca-9") c.erro = "the end tag given is not the scope's";
        } catch (const XmlErro& e) {
            c.erro = std::string("the end tag given is not a tag: ") + e.what();
        }
    }
    return c;
}

}  // namespace testes

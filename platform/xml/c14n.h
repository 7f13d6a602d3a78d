#pragma once
// Canonical XML 1.0 (inclusive or exclusive), always without comments.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/xml/documento.h"

namespace platform::xml {

enum class ModoC14N { Inclusivo, Exclusivo };

// The whole document.
std::string Canonizar(const Documento& doc, ModoC14N modo = ModoC14N::Inclusivo,
                      const std::vector<std::string>& prefixosInclusivos = {});

// The subtree of `no` as a document subset in its context (the form of a
// same-document reference "#id"): namespaces in scope appear on it. The
// subtree of `excluir`, when given, is left out (the enveloped-signature
// transform). `prefixosInclusivos` is the InclusiveNamespaces list of the
// exclusive mode.
std::string Canonizar(No no, ModoC14N modo = ModoC14N::Inclusivo, No excluir = {},
                      const std::vector<std::string>& prefixosInclusivos = {});

// What one pass over a text gives for signing it.
struct ResultadoTexto {
    bool ok = false;  // false: read it as a tree instead
    bool achouApice = false;
    // Inclusive form of the first element with atributo="valor" (with
    // `atributo` empty, of the first one named `valor`).
    std::string canonico;
    bool temAssinatura = false;  // an XML-DSig Signature element is present
    bool achouEscopo = false;
    std::string nomeEscopo;  // as written ("NFe", "p:NFe")
    // Namespaces in scope at the first element named `escopo` (the root when
    // empty): (prefix, URI), the default one with an empty prefix.
    std::vector<std::pair<std::string, std::string>> escopo;
    // Where the end tag of that element begins; npos when it has none (<a/>).
    std::size_t fimEscopo = std::string::npos;
};

// Inclusive Canonical XML 1.0 of one element, read from the text without
// building a tree (so a large document costs one quick pass). Only the plain
// form is taken (no document type, comment, processing instruction, xml:*
// attribute or carriage return; ASCII names; absolute namespace URIs of
// plain characters; the five predefined entities and character references);
// anything else, or anything not well formed, leaves `ok` false.
ResultadoTexto CanonizarElementoDoTexto(std::string_view texto, std::string_view atributo,
                                        std::string_view valor, std::string_view escopo);

namespace detalhe {
// libxml2's own canonicaliser for a subtree, which Canonizar stands in for in
// the common inclusive case; the tests compare the two.
std::string CanonizarLibxml2(No no, ModoC14N modo, No excluir = {});
}  // namespace detalhe

}  // namespace platform::xml

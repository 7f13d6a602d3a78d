#pragma once
// Canonical XML 1.0 (inclusive or exclusive), always without comments.
#include <string>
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

namespace detalhe {
// libxml2's own canonicaliser for a subtree, which Canonizar stands in for in
// the common inclusive case; the tests compare the two.
std::string CanonizarLibxml2(No no, ModoC14N modo, No excluir = {});
}  // namespace detalhe

}  // namespace platform::xml

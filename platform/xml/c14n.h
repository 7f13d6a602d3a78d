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

}  // namespace platform::xml

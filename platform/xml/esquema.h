#pragma once
// XSD validation. A parsed schema is read-only and may be shared between threads.
#include <memory>
#include <string>
#include <vector>

#include "platform/xml/documento.h"

namespace platform::xml {

class Esquema {
  public:
    // Parses the XSD file and the files it includes or imports (local files
    // only). EXmlErro when it is not a usable schema.
    static Esquema Carregar(const std::string& arquivoXsd);

    // Every violation found; empty when the document is valid.
    std::vector<ErroXml> Validar(const Documento& doc) const;
    bool Valido(const Documento& doc) const { return Validar(doc).empty(); }

  private:
    struct Dados;
    std::shared_ptr<Dados> dados_;
};

}  // namespace platform::xml

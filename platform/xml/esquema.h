#pragma once
// XSD validation. A parsed schema is read-only and may be shared between threads.
#include <memory>
#include <string>
#include <vector>

#include "platform/xml/documento.h"

namespace platform::xml {

// A schema file that does not parse as XSD; the diagnostics say why.
class ErroEsquemaInvalido : public XmlErro {
  public:
    ErroEsquemaInvalido(const std::string& mensagem, std::vector<ErroXml> erros)
        : XmlErro(mensagem), erros_(std::move(erros)) {}
    const std::vector<ErroXml>& Erros() const { return erros_; }

  private:
    std::vector<ErroXml> erros_;
};

class Esquema {
  public:
    // Parses the XSD file and the files it includes or imports (local files
    // only). XmlErro when it is not a usable schema.
    static Esquema Carregar(const std::string& arquivoXsd);
    // The same, kept for the process: a file is parsed again only when it
    // changed on disk. Parsed schemas are read-only, so threads share them.
    static Esquema CarregarCache(const std::string& arquivoXsd);

    // Every violation found; empty when the document is valid.
    std::vector<ErroXml> Validar(const Documento& doc) const;
    bool Valido(const Documento& doc) const { return Validar(doc).empty(); }

  private:
    struct Dados;
    std::shared_ptr<Dados> dados_;
};

}  // namespace platform::xml

#pragma once
// Base of the DOM readers: the text to read, a document to parse it into and
// typed reading of elements.
#include <iosfwd>
#include <memory>
#include <string>

#include "dfe/conversao_dfe.h"
#include "dfe/fdk_xml_document.h"
#include "dfe/variant.h"

namespace dfe {

class TFdkXmlReader {
  public:
    TFdkXmlReader();
    TFdkXmlReader(const TFdkXmlReader&) = delete;
    TFdkXmlReader& operator=(const TFdkXmlReader&) = delete;
    virtual ~TFdkXmlReader();

    std::string Arquivo;
    // Without root until a reader parses Arquivo into it.
    std::unique_ptr<TFdkXmlDocument> Document;

    // The file as lines (a byte-order mark dropped) joined by CR LF, each line
    // ended by it; std::runtime_error when the file cannot be read.
    bool CarregarArquivo(const std::string& CaminhoArquivo);
    // The stream from its position to its end.
    bool CarregarArquivo(std::istream& Stream);
    Variant ObterConteudo(const TFdkXmlNode* ANode, TFdkTipoCampo Tipo) const;
    // Text of the child "CNPJ"; when blank, of the child "CPF".
    std::string ObterCNPJCPF(const TFdkXmlNode* ANode) const;
    virtual bool LerXml() = 0;
};

}  // namespace dfe

/*
 * Loads the text to be read into Arquivo and offers typed reads over elements of a parsed tree.
 * The file overload normalizes line ends, while the stream overload keeps the characters as they
 * come. Neither one parses, so Document stays as it was until a reader fills it.
 */
#include "dfe/fdk_xml_reader.h"

#include <fstream>
#include <istream>
#include <iterator>
#include <stdexcept>

#include "dfe/campo_util.h"
#include "dfe/fdk_xml_base.h"

namespace dfe {

using campo::Trim;

TFdkXmlReader::TFdkXmlReader() : Document(std::make_unique<TFdkXmlDocument>()) {}

TFdkXmlReader::~TFdkXmlReader() = default;

bool TFdkXmlReader::CarregarArquivo(const std::string& CaminhoArquivo) {
    std::ifstream f(CaminhoArquivo, std::ios::binary);
    if (!f) throw std::runtime_error("Não foi possível abrir o arquivo " + CaminhoArquivo);
    std::string bruto((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (bruto.compare(0, 3, "\xEF\xBB\xBF") == 0) bruto.erase(0, 3);
    std::string texto;
    size_t i = 0;
    while (i < bruto.size()) {
        size_t f2 = bruto.find_first_of("\r\n", i);
        // The last line gets its CR LF even when the file has none: "a\nb" becomes "a\r\nb\r\n".
        texto += bruto.substr(i, f2 == std::string::npos ? std::string::npos : f2 - i) + "\r\n";
        if (f2 == std::string::npos) break;
        // Stepping over CR LF as one break keeps it from producing an extra empty line.
        i = f2 + ((bruto[f2] == '\r' && f2 + 1 < bruto.size() && bruto[f2 + 1] == '\n') ? 2 : 1);
    }
    Arquivo = std::move(texto);
    return true;
}

bool TFdkXmlReader::CarregarArquivo(std::istream& Stream) {
    Arquivo.assign(std::istreambuf_iterator<char>(Stream), std::istreambuf_iterator<char>());
    return true;
}

Variant TFdkXmlReader::ObterConteudo(const TFdkXmlNode* ANode, TFdkTipoCampo Tipo) const {
    return ObterConteudoTag(ANode, Tipo);
}

std::string TFdkXmlReader::ObterCNPJCPF(const TFdkXmlNode* ANode) const {
    if (!ANode) return {};
    const TFdkXmlNode* cnpj = ANode->Childrens().Find("CNPJ");
    std::string r = cnpj ? cnpj->Content() : std::string();
    // Trim just decides whether to fall back to CPF; the text returned keeps its own blanks.
    if (Trim(r).empty()) {
        const TFdkXmlNode* cpf = ANode->Childrens().Find("CPF");
        r = cpf ? cpf->Content() : std::string();
    }
    return r;
}

}  // namespace dfe

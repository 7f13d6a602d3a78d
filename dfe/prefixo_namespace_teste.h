#pragma once
// Tests: a document as common XML libraries write it, every element of the
// authority's namespace under the prefix "ns0"; the signature stays as it is.
#include <regex>
#include <string>

namespace dfe::teste {

inline std::string ComPrefixoNs0(const std::string& xml) {
    static const std::regex tag("<(/?)([A-Za-z])");
    std::string r;
    std::size_t p = 0;
    while (p < xml.size()) {
        const auto ini = xml.find("<Signature", p);
        const auto fim = ini == std::string::npos ? ini : xml.find("</Signature>", ini);
        const std::string parte = xml.substr(p, ini == std::string::npos ? ini : ini - p);
        r += std::regex_replace(std::regex_replace(parte, tag, "<$1ns0:$2"),
                                std::regex("xmlns=\"http://www.portalfiscal"),
                                "xmlns:ns0=\"http://www.portalfiscal");
        if (fim == std::string::npos) break;
        r += xml.substr(ini, fim + 12 - ini);
        p = fim + 12;
    }
    return r;
}

}  // namespace dfe::teste

#pragma once
// autXML: one party authorised to obtain the XML (of a document or an event).
#include <string>

#include "nfe/model/colecao.h"

namespace nfe {

struct TautXMLCollectionItem {
    std::string CNPJCPF;
    void Assign(const TautXMLCollectionItem& Source) { CNPJCPF = Source.CNPJCPF; }
};
using TautXMLCollection = ColecaoItens<TautXMLCollectionItem>;

}  // namespace nfe

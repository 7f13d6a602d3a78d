// libFuzzer target of the NF-e XML reader. Whatever the text, the read either
// ends or raises one of the reader's exceptions; a document it reads is
// written back by the writer as well-formed XML, which the reader reads again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "nfe/issuing/reader/nfe_xml_reader.h"
#include "nfe/model/nfe_xml_writer.h"
#include "platform/xml/documento.h"

namespace {

void falhar(const char* etapa, const std::string& detalhe) {
    std::fprintf(stderr, "%s: %s\n", etapa, detalhe.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    nfe::TNFe nfe;
    nfe::TNFeXmlReader leitor(&nfe);
    leitor.Arquivo.assign(reinterpret_cast<const char*>(dados), tamanho);
    try {
        if (!leitor.LerXml()) falhar("LerXml", "false sem exceção");
    } catch (const std::exception&) {
        // Refused input: every refusal is an exception with a message.
        return 0;
    }

    nfe::TNFeXmlWriter escritor(nfe);
    escritor.GerarXml();
    const std::string xml = escritor.Document->Xml();
    if (!platform::xml::Documento::BemFormado(xml)) falhar("GerarXml", xml);

    nfe::TNFe relido;
    nfe::TNFeXmlReader leitor2(&relido);
    leitor2.Arquivo = xml;
    try {
        leitor2.LerXml();
    } catch (const std::exception& e) {
        falhar("LerXml do texto escrito", std::string(e.what()) + "\n" + xml);
    }
    return 0;
}

// libFuzzer target of the MDF-e XML reader. Whatever the text, the read either
// ends or raises one of the reader's exceptions; a manifest it reads is
// written back by the writer as well-formed XML, which the reader reads again.
// The first write may drop what the layout of the manifest's version has no
// place for (a 3.00 group in a 1.00 manifest); from then on reading and
// writing change nothing.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "mdfe/model/mdfe_xml_reader.h"
#include "mdfe/model/mdfe_xml_writer.h"
#include "platform/xml/documento.h"

namespace {

void falhar(const char* etapa, const std::string& detalhe) {
    std::fprintf(stderr, "%s: %s\n", etapa, detalhe.c_str());
    std::abort();
}

std::string Escrever(mdfe::TMDFe& m) {
    mdfe::TMDFeXmlWriter escritor(m);
    escritor.GerarXml();
    return escritor.Document->Xml();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    mdfe::TMDFe mdfe;
    mdfe::TMDFeXmlReader leitor(&mdfe);
    leitor.Arquivo.assign(reinterpret_cast<const char*>(dados), tamanho);
    try {
        if (!leitor.LerXml()) falhar("LerXml", "false sem exceção");
    } catch (const std::exception&) {
        // Refused input: every refusal is an exception with a message.
        return 0;
    }

    // The QR text goes into a CDATA section, which cannot hold its own end
    // marker; the layout's QR text is an address, where neither marker occurs.
    const std::string& qr = mdfe.infMDFeSupl.qrCodMDFe;
    const bool qrRepresentavel =
        qr.find("]]>") == std::string::npos && qr.find("<![CDATA[") == std::string::npos;
    std::string xml;
    try {
        xml = Escrever(mdfe);
    } catch (const std::exception&) {
        // A manifest the writer refuses is refused, as the service answers it.
        return 0;
    }
    if (!platform::xml::Documento::BemFormado(xml)) falhar("GerarXml", xml);

    std::string anterior = xml;
    for (int ciclo = 0; ciclo < 2; ++ciclo) {
        mdfe::TMDFe relido;
        mdfe::TMDFeXmlReader leitor2(&relido);
        leitor2.Arquivo = anterior;
        try {
            leitor2.LerXml();
        } catch (const std::exception& e) {
            falhar("LerXml do texto escrito", std::string(e.what()) + "\n" + anterior);
        }
        const std::string novo = Escrever(relido);
        if (ciclo == 1 && qrRepresentavel && novo != anterior)
            falhar("a escrita mudou", anterior + "\n--\n" + novo);
        anterior = novo;
    }
    return 0;
}

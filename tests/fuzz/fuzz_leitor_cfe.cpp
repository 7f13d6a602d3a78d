// libFuzzer target of the CF-e readers (sale and cancellation). Whatever the
// text, a read either ends or raises; a document it reads is written back in
// the complete form as well-formed XML, which the reader reads again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "platform/xml/documento.h"
#include "sat/model/cfe.h"
#include "sat/model/cfe_canc.h"

namespace {

void falhar(const char* etapa, const std::string& detalhe) {
    std::fprintf(stderr, "%s: %s\n", etapa, detalhe.c_str());
    std::abort();
}

template <typename Documento>
void IdaEVolta(const std::string& texto, const char* nome) {
    Documento doc;
    try {
        doc.SetXMLString(texto);
    } catch (const std::exception&) {
        return;  // refused: every refusal is an exception
    }
    if (doc.XMLOriginal() != texto) falhar(nome, "XMLOriginal difere do texto lido");
    const std::string xml = doc.GerarXML(false);
    if (!platform::xml::Documento::BemFormado(xml)) falhar(nome, xml);
    Documento relido;
    try {
        relido.SetXMLString(xml);
    } catch (const std::exception& e) {
        falhar(nome, std::string("texto escrito recusado: ") + e.what() + "\n" + xml);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    const std::string texto(reinterpret_cast<const char*>(dados), tamanho);
    IdaEVolta<sat::TCFe>(texto, "TCFe");
    IdaEVolta<sat::TCFeCanc>(texto, "TCFeCanc");
    return 0;
}

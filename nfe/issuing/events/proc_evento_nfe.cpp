/*
 * Builds the XML document that is stored for a processed event, from the signed event and the
 * authority's registration of it, and derives the file name for that document. The input texts are
 * parsed and checked first, so output starts only once all three needed nodes are found.
 */
#include <exception>
#include <string>

#include "nfe/issuing/events/evento_nfe.h"
#include "platform/util/digitos.h"
#include "platform/xml/documento.h"

namespace nfe {

namespace px = platform::xml;

std::string GerarProcEventoNFe(const std::string& Versao, const std::string& XmlEventoAssinado,
                               const std::string& XmlRetInfEvento) {
    // Declared outside the try because the nodes taken from them are still copied after it.
    px::Documento enviado, resultado;
    try {
        enviado = px::Documento::Ler(XmlEventoAssinado);
        resultado = px::Documento::Ler(XmlRetInfEvento);
    } catch (const std::exception& e) {
        throw EventoException(std::string("XML do evento ilegível: ") + e.what());
    }
    const px::No evento = enviado.Raiz().Descendente("evento");
    const px::No inf = evento ? evento.FilhoLocal("infEvento") : px::No();
    const px::No assinatura = evento ? evento.FilhoLocal("Signature") : px::No();
    if (!inf || !assinatura) throw EventoException("Evento assinado não encontrado no XML");
    // This text may be a bare infEvento, as TRetInfEvento::XML holds it, so the root itself has to
    // match.
    const px::No ret = resultado.Raiz().Descendente("infEvento");
    if (!ret) throw EventoException("Retorno do evento sem infEvento");

    px::Documento proc("procEventoNFe", kNamespaceNFe);
    px::No raiz = proc.Raiz();
    raiz.DefinirAtributo("versao", Versao);
    px::No ev = raiz.AdicionarElemento("evento");
    ev.DefinirAtributo("versao", Versao);
    // The signed parts are copied as they are, so the signature still holds.
    ev.AnexarCopia(inf);
    ev.AnexarCopia(assinatura);
    px::No retEvento = raiz.AdicionarElemento("retEvento");
    retEvento.DefinirAtributo("versao", Versao);
    retEvento.AnexarCopia(ret);
    return proc.Xml();
}

std::string NomeArquivoProcEventoNFe(const std::string& IdEvento) {
    // Drops the letters of the Id: "ID110111..." gives "110111...-procEventoNFe.xml".
    return platform::SomenteNumeros(IdEvento) + "-procEventoNFe.xml";
}

}  // namespace nfe

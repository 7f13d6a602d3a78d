/*
 * Moves a document's text to and from files, preferring stored text over newly generated text, and
 * hands the text options to a generator.
 */
#include "sat/model/grupos_comuns.h"

#include "sat/model/arquivo_xml.h"

namespace sat::comum {

std::string DocumentoXML::GetAsXMLString() {
    // Non-empty stored text wins even over fields changed since; LimparTexto or TomarXMLOriginal
    // empties it, forcing generation.
    return FXMLOriginal.empty() ? GerarXML(false) : FXMLOriginal;
}

bool DocumentoXML::SaveToFile(const std::string& CaminhoArquivo) {
    arquivo::Gravar(CaminhoArquivo, GetAsXMLString());
    NomeArquivo = CaminhoArquivo;
    return true;
}

bool DocumentoXML::LoadFromFile(const std::string& CaminhoArquivo) {
    SetXMLString(arquivo::Ler(CaminhoArquivo));
    // Set after the reading, because a LimparTexto run later would erase the name.
    NomeArquivo = CaminhoArquivo;
    return true;
}

void DocumentoXML::AplicarOpcoes(dfe::TGerador& g) const {
    g.Opcoes.RetirarAcentos = RetirarAcentos;
    g.Opcoes.RetirarEspacos = RetirarEspacos;
    g.Opcoes.IdentarXML = IdentarXML;
    g.Opcoes.TamanhoIdentacao = TamanhoIdentacao;
}

}  // namespace sat::comum

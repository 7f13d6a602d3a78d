#include "sat/model/grupos_comuns.h"

#include "sat/model/arquivo_xml.h"

namespace sat::comum {

std::string TDocumentoXML::GetAsXMLString() {
    return FXMLOriginal.empty() ? GerarXML(false) : FXMLOriginal;
}

bool TDocumentoXML::SaveToFile(const std::string& CaminhoArquivo) {
    arquivo::Gravar(CaminhoArquivo, GetAsXMLString());
    NomeArquivo = CaminhoArquivo;
    return true;
}

bool TDocumentoXML::LoadFromFile(const std::string& CaminhoArquivo) {
    SetXMLString(arquivo::Ler(CaminhoArquivo));
    NomeArquivo = CaminhoArquivo;
    return true;
}

void TDocumentoXML::AplicarOpcoes(dfe::TGerador& g) const {
    g.Opcoes.RetirarAcentos = RetirarAcentos;
    g.Opcoes.RetirarEspacos = RetirarEspacos;
    g.Opcoes.IdentarXML = IdentarXML;
    g.Opcoes.TamanhoIdentacao = TamanhoIdentacao;
}

}  // namespace sat::comum

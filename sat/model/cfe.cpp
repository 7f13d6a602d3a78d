#include "sat/model/cfe.h"

#include "sat/model/arquivo_xml.h"
#include "sat/model/cfe_r.h"
#include "sat/model/cfe_w.h"

namespace sat::fisCFe {

void Tide::Clear() {
    cUF = 0;
    modelo = 0;
    nserieSAT = 0;
    tpAmb = TFdkTipoAmbiente::taHomologacao;
    CNPJ.clear();
    signAC.clear();
    numeroCaixa = 0;
    ClearSessao();
}

void Tide::ClearSessao() {
    cNF = 0;
    nCFe = 0;
    dhEmi = 0;
    cDV = 0;
    assinaturaQRCODE.clear();
}

void TCFe::Clear() {
    infCFe.Clear();
    ide.Clear();
    Emit.Clear();
    ClearSessao();
}

void TCFe::ClearSessao() {
    FXMLOriginal.clear();
    NomeArquivo.clear();
    ide.ClearSessao();
    Dest.Clear();
    Entrega.Clear();
    Det.Clear();
    Total.Clear();
    Pagto.Clear();
    InfAdic.Clear();
    obsFisco.Clear();
    signature.Clear();
}

std::string TCFe::GerarXML(bool ApenasTagsAplicacao) {
    TCFeW w(*this);
    escrita::AplicarOpcoesTexto(w.Gerador, RetirarAcentos, RetirarEspacos, IdentarXML,
                                TamanhoIdentacao);
    w.Opcoes.AjustarTagNro = AjustarTagNro;
    w.GerarXml(ApenasTagsAplicacao);
    FXMLOriginal = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + w.Gerador.ArquivoFormatoXML;
    return FXMLOriginal;
}

std::string TCFe::GetAsXMLString() {
    return FXMLOriginal.empty() ? GerarXML(false) : FXMLOriginal;
}

void TCFe::SetXMLString(const std::string& AValue) {
    TCFeR r(*this);
    r.Leitor.Arquivo = arquivo::ComoUTF8(
        arquivo::DeclaraUTF8(AValue) ? arquivo::SemDeclaracao(AValue) : AValue);
    r.LerXml();
    FXMLOriginal = AValue;
}

bool TCFe::SaveToFile(const std::string& CaminhoArquivo) {
    arquivo::Gravar(CaminhoArquivo, GetAsXMLString());
    NomeArquivo = CaminhoArquivo;
    return true;
}

bool TCFe::LoadFromFile(const std::string& CaminhoArquivo) {
    SetXMLString(arquivo::Ler(CaminhoArquivo));
    NomeArquivo = CaminhoArquivo;
    return true;
}

}  // namespace sat::fisCFe

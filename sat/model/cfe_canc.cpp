#include "sat/model/cfe_canc.h"

#include "sat/model/arquivo_xml.h"
#include "sat/model/cfe_canc_r.h"
#include "sat/model/cfe_canc_w.h"

namespace sat::fisCFeCanc {

void Tide::Clear() {
    cUF = 0;
    modelo = 0;
    nserieSAT = 0;
    numeroCaixa = 0;
    CNPJ.clear();
    signAC.clear();
    ClearSessao();
}

void Tide::ClearSessao() {
    cNF = 0;
    nCFe = 0;
    dhEmi = 0;
    cDV = 0;
    assinaturaQRCODE.clear();
}

void TCFeCanc::Clear() {
    infCFe.Clear();
    ide.Clear();
    Emit.Clear();
    ClearSessao();
}

void TCFeCanc::ClearSessao() {
    FXMLOriginal.clear();
    NomeArquivo.clear();
    ide.ClearSessao();
    Dest.Clear();
    Total.Clear();
    InfAdic.Clear();
    signature.Clear();
}

std::string TCFeCanc::GerarXML(bool ApenasTagsAplicacao) {
    TCFeCancW w(*this);
    escrita::AplicarOpcoesTexto(w.Gerador, RetirarAcentos, RetirarEspacos, IdentarXML,
                                TamanhoIdentacao);
    w.GerarXml(ApenasTagsAplicacao);
    FXMLOriginal = w.Gerador.ArquivoFormatoXML;
    return FXMLOriginal;
}

std::string TCFeCanc::GetAsXMLString() {
    return FXMLOriginal.empty() ? GerarXML(false) : FXMLOriginal;
}

void TCFeCanc::SetXMLString(const std::string& AValue) {
    TCFeCancR r(*this);
    r.Leitor.Arquivo = arquivo::ComoUTF8(AValue);
    r.LerXml();
    FXMLOriginal = AValue;
}

bool TCFeCanc::SaveToFile(const std::string& CaminhoArquivo) {
    arquivo::Gravar(CaminhoArquivo, GetAsXMLString());
    NomeArquivo = CaminhoArquivo;
    return true;
}

bool TCFeCanc::LoadFromFile(const std::string& CaminhoArquivo) {
    SetXMLString(arquivo::Ler(CaminhoArquivo));
    NomeArquivo = CaminhoArquivo;
    return true;
}

}  // namespace sat::fisCFeCanc

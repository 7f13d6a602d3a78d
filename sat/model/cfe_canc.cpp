/*
 * Resets, writes and reads a cancellation, with FXMLOriginal holding the last text written or
 * received. Clear resets the lasting groups and leaves the rest to ClearSessao, so a new per-sale
 * group belongs in the latter.
 */
#include "sat/model/cfe_canc.h"

#include "sat/model/arquivo_xml.h"
#include "sat/model/cfe_canc_r.h"
#include "sat/model/cfe_canc_w.h"

namespace sat::fisCFeCanc {

void TCFeCanc::Clear() {
    infCFe.Clear();
    ide.Clear();
    Emit.Clear();
    ClearSessao();
}

void TCFeCanc::ClearSessao() {
    LimparTexto();
    ide.ClearSessao();
    Dest.Clear();
    Total.Clear();
    InfAdic.Clear();
    signature.Clear();
}

std::string TCFeCanc::GerarXML(bool ApenasTagsAplicacao) {
    TCFeCancW w(*this);
    AplicarOpcoes(w.Gerador);
    w.GerarXml(ApenasTagsAplicacao);
    FXMLOriginal = w.Gerador.ArquivoFormatoXML;
    return FXMLOriginal;
}

void TCFeCanc::SetXMLString(const std::string& AValue) {
    TCFeCancR r(*this);
    // Only the reader's copy is converted; the original below keeps its received encoding.
    r.Leitor.Arquivo = arquivo::ComoUTF8(AValue);
    r.LerXml();
    if (!r.TextoBemFormado) leitura::ConferirReescrita(*this);
    FXMLOriginal = AValue;
}

}  // namespace sat::fisCFeCanc

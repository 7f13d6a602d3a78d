/*
 * Resets a sale, writes it through TCFeW and reads it through TCFeR. FXMLOriginal ties the two
 * directions together: GerarXML stores what it wrote, while both SetXMLString overloads store the
 * text they were given, so the document keeps its source beside the parsed fields.
 */
#include "sat/model/cfe.h"

#include "platform/util/utf8.h"
#include "sat/model/arquivo_xml.h"
#include "sat/model/cfe_r.h"
#include "sat/model/cfe_w.h"

namespace sat::fisCFe {

void TCFe::Clear() {
    infCFe.Clear();
    ide.Clear();
    Emit.Clear();
    ClearSessao();
}

void TCFe::ClearSessao() {
    LimparTexto();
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
    AplicarOpcoes(w.Gerador);
    // Options go in before GerarXml, which builds the text under them.
    w.Opcoes.AjustarTagNro = AjustarTagNro;
    w.GerarXml(ApenasTagsAplicacao);
    FXMLOriginal = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + w.Gerador.ArquivoFormatoXML;
    return FXMLOriginal;
}

void TCFe::SetXMLString(std::string&& AValue) {
    // Text in another encoding needs a converted copy anyway, so the copying overload takes it and
    // keeps the received bytes as the original.
    if (!platform::UTF8Valido(AValue)) return SetXMLString(static_cast<const std::string&>(AValue));
    // The declaration is read apart and put back in the same buffer: a large
    // CF-e is held once.
    std::string declaracao;
    if (platform::DeclaraUTF8(AValue)) {
        const auto i = AValue.find_first_not_of(" \t\r\n");
        const auto f = i == std::string::npos || AValue.compare(i, 5, "<?xml") != 0
                           ? std::string::npos
                           : AValue.find("?>", i);
        if (f != std::string::npos) {
            // Blanks before the declaration go with it, so putting it back in front restores the
            // text exactly.
            declaracao = AValue.substr(0, f + 2);
            AValue.erase(0, f + 2);
        }
    }
    // Read as it is, and kept as the original: the reader gives its text
    // back as it took it.
    TCFeR r(*this);
    r.Leitor.Arquivo = std::move(AValue);
    r.LerXml();
    if (!r.TextoBemFormado) leitura::ConferirReescrita(*this);
    // Taken back only after the check, so an exception there or in the reader skips this
    // assignment.
    FXMLOriginal = std::move(r.Leitor.Arquivo);
    FXMLOriginal.insert(0, declaracao);
}

void TCFe::SetXMLString(const std::string& AValue) {
    TCFeR r(*this);
    std::string texto = platform::DeclaraUTF8(AValue) ? arquivo::SemDeclaracao(AValue) : AValue;
    // The reader gets UTF-8 either way; only the working copy is converted, never AValue.
    r.Leitor.Arquivo = platform::UTF8Valido(texto) ? std::move(texto) : arquivo::ComoUTF8(texto);
    r.LerXml();
    if (!r.TextoBemFormado) leitura::ConferirReescrita(*this);
    FXMLOriginal = AValue;
}

}  // namespace sat::fisCFe

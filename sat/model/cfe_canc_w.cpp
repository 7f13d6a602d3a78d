/*
 * Builds the cancellation text in Gerador.ArquivoFormatoXML by writing groups and fields in a
 * fixed order. GerarXml first stores the requested form in ApenasTagsAplicacao, since SoCompleto
 * reads it to pass a field's occurrence through or turn it into -1. Problems gather in
 * Gerador.ListaDeAlertas while writing goes on to the end, and the result tells whether that list
 * is empty.
 */
#include "sat/model/cfe_canc_w.h"

#include "dfe/campo_util.h"
#include "dfe/utilidades_dfe.h"

namespace sat::fisCFeCancW {

using dfe::campo::Digitos;
using dfe::campo::PreencherZeros;
using T = dfe::TFdkTipoCampo;
using namespace fisCFeCanc;

TCFeCancW::TCFeCancW(TCFeCanc& CFeCanc) : CFeCanc(CFeCanc) {
    Gerador.IgnorarTagNivel = escrita::kIgnorarTagNivel;
}

// Reducing the ID to digits gives the same name with or without the CFe prefix.
std::string TCFeCancW::ObterNomeArquivo() const {
    return Digitos(CFeCanc.infCFe.ID) + "-can-cfe.xml";
}

bool TCFeCancW::GerarXml(bool AApenasTagsAplicacao) {
    // Set before any field is written, because each SoCompleto call below depends on it.
    ApenasTagsAplicacao = AApenasTagsAplicacao;
    dfe::TGerador& g = Gerador;
    g.LayoutArquivoTXT.clear();
    g.ArquivoFormatoTXT.clear();
    g.ArquivoFormatoXML = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    if (g.Opcoes.IdentarXML) g.ArquivoFormatoXML += "\r\n";

    const TInfCFe& inf = CFeCanc.infCFe;
    const bool completo = !ApenasTagsAplicacao;
    const std::string id = escrita::IdDoCFe(inf.ID);
    g.wGrupo("CFeCanc");
    const std::string chCanc = "chCanc=\"" + escrita::Atributo(inf.chCanc) + "\"";
    // The complete form carries versao, Id and chCanc, parted by two spaces; the input form
    // carries chCanc alone.
    if (completo)
        g.wGrupo("infCFe versao=\"" + escrita::TextoVersao(inf.versao) + "\"  Id=\"" +
                 escrita::Atributo(id) + "\"  " + chCanc);
    else
        g.wGrupo("infCFe " + chCanc);
    // The date and time of the cancelled sale, written as those of ide are.
    g.wCampo(T::tcDatCFe, "A07", "dEmi", 8, 8, SoCompleto(0), inf.dhEmi, "Data da venda");
    g.wCampo(T::tcHorCFe, "A08", "hEmi", 6, 6, SoCompleto(0), inf.dhEmi, "Hora da venda");

    const Tide& ide = CFeCanc.ide;
    g.wGrupo("ide", "B01");
    // The code is checked only for the complete form, as the input form leaves cUF out; a bad one
    // adds an alert and is still written.
    if (completo && !dfe::ValidarCodigoUF(ide.cUF))
        g.wAlerta("B02", "cUF", "Código IBGE da UF", "Conteúdo inválido");
    g.wCampo(T::tcInt, "B02", "cUF", 2, 2, SoCompleto(1), ide.cUF, "Código IBGE da UF");
    // Padded here and written as a string, so that leading zeros survive: 42 becomes 000042.
    g.wCampo(T::tcStr, "B03", "cNF", 6, 6, SoCompleto(1),
             PreencherZeros(std::to_string(ide.cNF), 6), "Código numérico");
    g.wCampo(T::tcInt, "B04", "mod", 2, 2, SoCompleto(1), ide.modelo, "Modelo");
    g.wCampo(T::tcInt, "B05", "nserieSAT", 9, 9, SoCompleto(1), ide.nserieSAT,
             "Número de série do SAT");
    g.wCampo(T::tcInt, "B06", "nCFe", 6, 6, SoCompleto(1), ide.nCFe, "Número do CF-e");
    g.wCampo(T::tcDatCFe, "B07", "dEmi", 8, 8, SoCompleto(1), ide.dhEmi, "Data de emissão");
    g.wCampo(T::tcHorCFe, "B08", "hEmi", 6, 6, SoCompleto(0), ide.dhEmi, "Hora de emissão");
    g.wCampo(T::tcInt, "B09", "cDV", 1, 1, SoCompleto(1), ide.cDV, "Dígito verificador");
    g.wCampoCNPJCPF("B10", "B10", ide.CNPJ);
    g.wCampo(T::tcStr, "B11", "signAC", 1, 344, 1, ide.signAC, "Assinatura do AC");
    g.wCampo(T::tcStr, "B12", "assinaturaQRCODE", 344, 344, SoCompleto(1), ide.assinaturaQRCODE,
             "Assinatura do QR Code");
    // Like signAC above, this has a fixed occurrence of 1 instead of SoCompleto, so both forms
    // carry it.
    g.wCampo(T::tcInt, "B13", "numeroCaixa", 3, 3, 1, ide.numeroCaixa, "Número do caixa");
    g.wGrupo("/ide");

    const TEmit& e = CFeCanc.Emit;
    g.wGrupo("emit", "C01");
    // The emit group is opened and closed in both forms, and the input form leaves it empty.
    if (completo) {
        g.wCampoCNPJCPF("C02", "C02", e.CNPJ);
        g.wCampo(T::tcStr, "C03", "xNome", 1, 60, 1, e.xNome, "Razão social");
        g.wCampo(T::tcStr, "C04", "xFant", 1, 60, 0, e.xFant, "Nome fantasia");
        escrita::EscreverEnderEmit(g, e.EnderEmit, Opcoes.AjustarTagNro, true);
        g.wCampo(T::tcStr, "C12", "IE", 2, 14, 1, Digitos(e.IE), "Inscrição estadual");
        g.wCampo(T::tcStr, "C13", "IM", 1, 15, 0, e.IM, "Inscrição municipal");
    }
    g.wGrupo("/emit");

    g.wGrupo("dest", "E01");
    // Version 0.06 writes the buyer in both forms; 0.08 writes it in the complete form only.
    if (inf.versao < kVersao007 || completo)
        g.wCampoCNPJCPF("E02", "E03", CFeCanc.Dest.CNPJCPF, false);
    g.wGrupo("/dest");

    g.wGrupo("total", "W01");
    g.wCampo(T::tcDe2, "W11", "vCFe", 1, 15, SoCompleto(1), CFeCanc.Total.vCFe, "Total do CF-e");
    g.wGrupo("/total");

    const TobsFiscoCollection& obs = CFeCanc.InfAdic.obsFisco;
    if (!obs.Vazia()) {
        g.wGrupo("infAdic", "Z01");
        // With observations present, the input form gets an empty infAdic. In the complete form
        // the version picks the alert code of xCampo: 0.08 gives ZA02, 0.07 gives Z04.
        if (completo)
            escrita::EscreverObsFisco(g, obs, "Z03", inf.versao >= kVersao008 ? "ZA02" : "Z04",
                                      "Z05");
        g.wGrupo("/infAdic");
    }
    g.wGrupo("/infCFe");

    // The signature follows the closed infCFe inside CFeCanc, and receives the same id that went
    // into the Id attribute.
    if (completo) escrita::EscreverAssinatura(g, CFeCanc.signature, Opcoes.GerarTagAssinatura, id);
    g.wGrupo("/CFeCanc");
    return g.ListaDeAlertas.empty();
}

}  // namespace sat::fisCFeCancW

/*
 * Builds the HTML body of an NF-e or NFC-e e-mail as an ordered list of fragments: document data,
 * issuer, recipient, cancellation lines and the link to the printout. The values read from the
 * note pass through E before they are joined to the literal markup. The protocol comes from the
 * signed XML text instead of the note, and the link is handed in by the caller, for whom
 * UrlPortalNFe offers an address.
 */
#include "nfe/service/email_nfe.h"

#include <cstdlib>

#include "platform/util/cnpj_cpf.h"
#include "platform/util/data_hora.h"
#include "platform/util/formatos.h"
#include "service/core/svc_dfe_util.h"
#include "service/emission/transmissao.h"
#include "service/text/xml_texto.h"

namespace nfe {

namespace {

std::string E(const std::string& v) {
    return service::EscaparEntidadesXML(v);
}

}  // namespace

std::string UrlPortalNFe() {
    // A variable that is set but empty counts as unset, so the built-in address is used and not an
    // empty link.
    const char* v = std::getenv("TOVRIN_URL_PORTAL_NFE");
    return v && *v ? v
                   : "https://www.nfe.fazenda.gov.br/portal/consultaRecaptcha.aspx?"
                     "tipoConsulta=resumo&tipoConteudo=7PhJ+gAVw2g=";
}

std::vector<std::string> CorpoEmailNFe(const TNFe& n, const service::TDocumentoFiscalXML& doc,
                                       const std::string& link, const std::string& xmlAssinado) {
    // The value 65 gives NFC-e; every other model number falls to the NF-e label.
    const std::string modelo = n.Ide.modelo == 65 ? "NFC-e" : "NF-e";
    const std::string fonte =
        "<font face=\"Arial, Helvetica, Times, sans-serif\" color=\"#006d83\" "
        "style=\"font-size:15px\">";
    std::vector<std::string> l;
    l.push_back("<br><br>");
    l.push_back(
        "<font face=\"Helvetica, Times, sans-serif\" color=\"#006d83\" style=\"font-size:18px\">");
    l.push_back("<b>Dados " + modelo + ": </b><br><br>");
    l.push_back("</font>");
    l.push_back(fonte);
    l.push_back("<b>Número: </b>" + E(platform::FormatFloat("###,##0", n.Ide.nNF)) + "<br>");
    l.push_back("<b>Série: </b>" + E(std::to_string(n.Ide.serie)) + "<br>");
    l.push_back("<b>Valor: </b>" + E(platform::FormatCurr(",0.00", n.Total.ICMSTot.vNF)) + "<br>");
    l.push_back("<b>Data de Emissão: </b>" +
                E(platform::FormatDateTime("dd/mm/yyyy hh:nn:ss", n.Ide.dEmi)) + "<br>");
    // The Id holds the key behind the prefix "NFe", so "NFe3524..." is shown as "3524...". An Id
    // without the prefix, or with nothing after it, is shown as it stands.
    const std::string chave = n.infNFe.ID.size() > 3 && n.infNFe.ID.compare(0, 3, "NFe") == 0
                                  ? n.infNFe.ID.substr(3)
                                  : n.infNFe.ID;
    l.push_back("<b>Chave de Acesso: </b>" + E(chave) + "<br>");
    const std::string prot = service::LerTagXML(xmlAssinado, "nProt", true);
    // A note whose XML has no nProt yet gets no protocol line at all, instead of an empty one.
    if (!prot.empty()) l.push_back("<b>Protocolo:</b>" + E(prot) + "</b><br>");
    l.push_back(fonte + "<br><br>");
    l.push_back("<b>Emitente: </b><br>");
    l.push_back("</font>");
    l.push_back("<b>Razão Social: </b>" + E(n.Emit.xNome) + "<br>");
    l.push_back("<b>CNPJ: </b>" + E(platform::FormatarCNPJouCPF(n.Emit.CNPJCPF)) + "</b><br>");
    l.push_back("<b>Nome Fantasia: </b>" + E(n.Emit.xFant) + "</b><br><br>");
    l.push_back("<b>Destinatário: </b></b><br>");
    // Fourteen characters select the company labels. An 11-digit CPF, an empty value or any other
    // length gets "Nome" and "CPF".
    const bool pj = n.Dest.CNPJCPF.size() == 14;
    l.push_back(std::string("<b>") + (pj ? "Razão Social" : "Nome") + ":</b>" + E(n.Dest.xNome) +
                "<br>");
    l.push_back(std::string("<b>") + (pj ? "CNPJ" : "CPF") + ": </b>" +
                E(platform::FormatarCNPJouCPF(n.Dest.CNPJCPF)) + "</b><br>");
    // The loop variable is a non-const reference into the returned vector, which is what lets each
    // line be moved and not copied.
    for (auto& linha : service::LinhasCancelamentoEmail(doc, modelo + " Cancelada"))
        l.push_back(std::move(linha));
    l.push_back("<p><a href=\"" + E(link) +
                "\" target=\"_blank\"><b>Visualizar Danfe</b></a></p></font>");
    return l;
}

}  // namespace nfe

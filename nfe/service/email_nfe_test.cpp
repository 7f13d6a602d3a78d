/*
 * Builds an e-mail body from a sample note whose fields contain markup and quotes, joins the
 * fragments and searches the text for the escaped values, the labels and the formatted numbers.
 */
#include "nfe/service/email_nfe.h"

#include <gtest/gtest.h>

#include "nfe/printouts/danfe/nota_exemplo_teste.h"

namespace nfe {
namespace {

// A line break follows each fragment, so a searched text is found only when it lies within one
// fragment.
std::string Juntar(const std::vector<std::string>& l) {
    std::string r;
    for (const auto& s : l) r += s + "\n";
    return r;
}

TEST(EmailNFe, ValoresEscapadosEDestinatarioPorCPF) {
    TNFe n = printouts::teste::NotaExemplo(1, 65);
    n.Dest.CNPJCPF = "98765432100";
    n.Dest.xNome = "<script>alert('x')</script> & Cia";
    n.Emit.xFant = "A\"B";
    service::TDocumentoFiscalXML doc;
    const std::string corpo =
        Juntar(CorpoEmailNFe(n, doc, "https://qr.exemplo/?p=1\"onmouseover=\"x",
                             "<x><nProt>135240000000001</nProt></x>"));
    // Absence of the raw tag would also hold if the name were dropped, so the next check requires
    // its escaped form.
    EXPECT_EQ(corpo.find("<script>"), std::string::npos);
    EXPECT_NE(corpo.find("&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; Cia"),
              std::string::npos)
        << corpo;
    EXPECT_NE(corpo.find("A&quot;B"), std::string::npos);
    // An unescaped quote would end the href early and turn the rest into a new attribute.
    EXPECT_NE(corpo.find("href=\"https://qr.exemplo/?p=1&quot;onmouseover=&quot;x\""),
              std::string::npos);
    EXPECT_NE(corpo.find("<b>Dados NFC-e: </b>"), std::string::npos);
    EXPECT_NE(corpo.find("<b>Nome:</b>"), std::string::npos);
    EXPECT_NE(corpo.find("<b>CPF: </b>987.654.321-00"), std::string::npos);
    EXPECT_NE(corpo.find("<b>Número: </b>1.234<br>"), std::string::npos);
    EXPECT_NE(corpo.find("<b>Protocolo:</b>135240000000001"), std::string::npos);
    EXPECT_NE(corpo.find("<b>Chave de Acesso: </b>" + n.infNFe.ID.substr(3)), std::string::npos);
}

}  // namespace
}  // namespace nfe

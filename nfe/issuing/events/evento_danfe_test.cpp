// The event printout over the public event samples, read by the event reader.
#include "nfe/issuing/events/evento_danfe.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "dfe/campo_util.h"
#include "nfe/issuing/events/evento_danfe_pdf_teste.h"
#include "nfe/issuing/events/evento_nfe.h"
#include "tests/support/ferramentas_pdf.h"
#include "tests/support/processo.h"

namespace nfe {
namespace {

// Turns each run of blanks into one space and drops those at the start, so that a line break made
// by the page layout cannot hide a phrase. "A \n B" becomes "A B"; one space may remain at the
// end.
std::string Normalizado(const std::string& t) {
    std::string r;
    for (char c : t) {
        const bool branco = c == ' ' || c == '\n' || c == '\r' || c == '\f';
        if (branco && (r.empty() || r.back() == ' ')) continue;
        r += branco ? ' ' : c;
    }
    return r;
}

TEST(EventoDanfeTest, CartaDeCorrecaoDaAmostra) {
    const std::string pasta = testes::PastaTemporaria();
    setenv("TOVRIN_HOME", pasta.c_str(), 1);
    struct Caso {
        const char* arquivo;
        std::vector<std::string> textos;
    };
    for (const Caso& c :
         {Caso{"procEventoNFe_cce.xml",
               {"CONDIÇÕES DE USO", "CORREÇÃO",
                "Nota 6670 referente a serviços de transportes (Frete)", "110110"}}}) {
        SCOPED_TRACE(c.arquivo);
        TEventoNFe eventos;
        ASSERT_TRUE(
            eventos.LerXML(std::string(TOVRIN_SOURCE_DIR) + "/tests/data/eventos/" + c.arquivo));
        ASSERT_EQ(eventos.Evento.Count(), 1);
        const std::string pdf =
            teste::PDFEventos({EventoParaImpressao(eventos.Evento[0])}, pasta + "/pdf");
        const std::string t = Normalizado(testes::TextoPDF(pdf));
        const std::string chave = dfe::campo::Digitos(eventos.Evento[0].InfEvento.chNFe);
        std::string grupos;
        // The printout shows the key in groups of four digits, so 35240611 is searched as "3524
        // 0611". A key of 44 digits gives eleven groups.
        for (size_t i = 0; i < chave.size(); i += 4) grupos += (i ? " " : "") + chave.substr(i, 4);
        EXPECT_NE(t.find(grupos), std::string::npos);
        for (const auto& s : c.textos) EXPECT_NE(t.find(s), std::string::npos) << s;
        // With -singlefile the tool adds no page number to the name, so the image is found as
        // ev.png below.
        testes::SaidaComando({"pdftoppm", "-r", "150", "-png", "-singlefile", pdf, pasta + "/ev"});
        const auto codigos = testes::CodigosImagem(pasta + "/ev.png");
        // The bar code must hold the whole key without the spaces of the printed form, so it is
        // compared with chave and not with grupos.
        EXPECT_NE(std::find(codigos.begin(), codigos.end(), "CODE-128:" + chave), codigos.end())
            << ::testing::PrintToString(codigos);
    }
    unsetenv("TOVRIN_HOME");
}

}  // namespace
}  // namespace nfe

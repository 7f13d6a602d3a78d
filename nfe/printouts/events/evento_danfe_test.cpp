// The event printout over the public event samples, read by the event reader.
#include "nfe/issuing/events/evento_danfe.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "dfe/campo_util.h"
#include "dfe/utilidades_dfe.h"
#include "nfe/issuing/events/evento_nfe.h"
#include "nfe/printouts/events/evento_danfe_pdf_teste.h"
#include "tests/support/ferramentas_pdf.h"
#include "tests/support/processo.h"

namespace nfe {
namespace {

// Takes each sample the whole way: the event reader, the conversion to print data, the PDF, and
// back to text and bar code. One sample is a complete event document, the other a request from
// which the event is cut out first.
TEST(EventoDanfeTest, EventosDasAmostras) {
    const std::string pasta = testes::PastaTemporaria();
    setenv("TOVRIN_HOME", pasta.c_str(), 1);
    struct Caso {
        const char* arquivo;
        // The element read: the request sample is the message body the
        // authority receives (nfeDadosMsg), not an event document.
        const char* elemento;
        TFdkTipoEvento tipo;
        // The last text of each case is the event's code: 110110 for a correction letter, 110111
        // for a cancellation.
        std::vector<std::string> textos;
    };
    for (const Caso& c : {Caso{"procEventoNFe_cce.xml",
                               nullptr,
                               TFdkTipoEvento::teCCe,
                               {"CONDIÇÕES DE USO", "CORREÇÃO",
                                "Nota 6670 referente a serviços de transportes (Frete)", "110110"}},
                          Caso{"envEvento_cancelamento.xml",
                               "evento",
                               TFdkTipoEvento::teCancelamento,
                               {"JUSTIFICATIVA", "Preenchimento incorreto dos dados", "110111"}}}) {
        SCOPED_TRACE(c.arquivo);
        const std::string caminho =
            std::string(TOVRIN_SOURCE_DIR) + "/tests/data/eventos/" + c.arquivo;
        TEventoNFe eventos;
        // A null element means the file can be read as it stands.
        if (c.elemento) {
            std::ifstream in(caminho, std::ios::binary);
            // The empty braces are the end-of-stream iterator, so the whole file is taken.
            const std::string xml{std::istreambuf_iterator<char>(in), {}};
            ASSERT_TRUE(eventos.LerXMLFromString(dfe::ObterDFeXML(xml, c.elemento, kNamespaceNFe)));
        } else {
            ASSERT_TRUE(eventos.LerXML(caminho));
        }
        // Guards the Evento[0] accesses that follow.
        ASSERT_EQ(eventos.Evento.Count(), 1);
        EXPECT_EQ(eventos.Evento[0].InfEvento.tpEvento, c.tipo);
        EXPECT_EQ(eventos.Evento[0].InfEvento.nSeqEvento, 1);
        const std::string pdf =
            teste::PDFEventos({EventoParaImpressao(eventos.Evento[0])}, pasta + "/pdf");
        const std::string t = testes::TextoNormalizado(testes::TextoPDF(pdf));
        const std::string chave = dfe::campo::Digitos(eventos.Evento[0].InfEvento.chNFe);
        std::string grupos;
        // The key is searched for as printed, in groups of four digits separated by one blank.
        for (size_t i = 0; i < chave.size(); i += 4) grupos += (i ? " " : "") + chave.substr(i, 4);
        EXPECT_NE(t.find(grupos), std::string::npos);
        for (const auto& s : c.textos) EXPECT_NE(t.find(s), std::string::npos) << s;
        // Renders the first page alone, under the fixed name ev.png that the next line reads.
        testes::SaidaComando({"pdftoppm", "-r", "150", "-png", "-singlefile", pdf, pasta + "/ev"});
        const auto codigos = testes::CodigosImagem(pasta + "/ev.png");
        // The bar code carries the key's bare digits, not the grouped form looked for in the text.
        EXPECT_NE(std::find(codigos.begin(), codigos.end(), "CODE-128:" + chave), codigos.end())
            << ::testing::PrintToString(codigos);
    }
    unsetenv("TOVRIN_HOME");
}

}  // namespace
}  // namespace nfe

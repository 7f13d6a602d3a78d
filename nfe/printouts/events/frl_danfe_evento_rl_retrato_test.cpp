/*
 * Prints events through TFdkNFeDANFeRL and reads the resulting PDFs back as text, metadata and a
 * decoded barcode. NFeComEventos stands in for the NF-e component with two plain vectors, which
 * each test fills before it prints. Evento builds the sample data, and the fixture gives each test
 * its own temporary folder. The tests compare which sections appear for a correction letter with
 * and without its NF-e, and for a cancellation that has no result yet.
 */
#include "nfe/printouts/events/frl_danfe_evento_rl_retrato.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "nfe/printouts/danfe/fdk_nfe_danfe_rl.h"
#include "nfe/printouts/danfe/frl_danfe_rl_retrato.h"
#include "nfe/printouts/danfe/nota_exemplo_teste.h"
#include "platform/util/data_hora.h"
#include "tests/support/ferramentas_pdf.h"
#include "tests/support/processo.h"

namespace printouts {
namespace {

namespace fs = std::filesystem;
using dfe::TFdkTipoEvento;

// The NF-e component as the event printout sees it.
class NFeComEventos : public FdkNFeParaDANFE {
  public:
    // Tests change these between prints to add or remove the note and the events. The accessors
    // use at(), so a wrong index throws instead of reading past the end.
    std::vector<nfe::TNFe> notas;
    std::vector<EventoDANFE> eventos;
    int QuantidadeNotas() const override { return static_cast<int>(notas.size()); }
    const nfe::TNFe& Nota(int i) const override { return notas.at(i); }
    int QuantidadeEventos() const override { return static_cast<int>(eventos.size()); }
    std::string ChaveEvento(int i) const override { return eventos.at(i).chNFe; }
    std::string IdEvento(int i) const override { return eventos.at(i).Id; }
    EventoDANFE DadosEvento(int i) const override { return eventos.at(i); }
    // Returns the folder unchanged, so no subfolders by date or issuer are added to the path the
    // test configured.
    std::string GetPath(const std::string& pasta, const std::string&, const std::string&,
                        const std::string&, platform::TDateTime,
                        const std::string&) const override {
        return pasta;
    }
};

// Holds state 35, year and month 2406, model 55, series 001 and number 000001234, which the
// printout must split out again.
const char* kChave = "35240612345678000195550010000012341000012345";

// Builds an event that already has a result (cStat 135). Types other than teCCe get the
// cancellation fields, and the Id keeps 110110 for them too.
EventoDANFE Evento(TFdkTipoEvento tipo) {
    EventoDANFE e;
    e.Id = std::string("ID110110") + kChave + "01";
    e.tpAmb = dfe::TFdkTipoAmbiente::taHomologacao;
    e.cOrgao = 35;
    e.chNFe = kChave;
    e.dhEvento = platform::EncodeDateTime(2024, 6, 11, 9, 30, 0);
    e.tpEvento = tipo;
    e.nSeqEvento = 1;
    e.versaoEvento = "1.00";
    e.cStat = 135;
    e.xMotivo = "Evento registrado e vinculado a NF-e";
    e.nProt = "135240000099999";
    e.dhRegEvento = platform::EncodeDateTime(2024, 6, 11, 9, 31, 0);
    if (tipo == TFdkTipoEvento::teCCe) {
        e.TipoEvento = "110110";
        e.DescEvento = e.descEvento = "Carta de Correção";
        // Contains ": I" so the text passes through the line split before the first item.
        e.xCondUso =
            "A Carta de Correção é disciplinada pelo § 1º-A do art. 7º do Convênio S/N: I - "
            "as variáveis que determinam o valor do imposto;";
        // The bar is the line-break marker; the test looks for the text on each side of it
        // separately.
        e.xCorrecao = "Onde se lê RUA DAS FLORES leia-se RUA DAS ROSAS|Volumes: 4";
    } else {
        e.TipoEvento = "110111";
        e.DescEvento = e.descEvento = "Cancelamento";
        e.xJust = "Pedido cancelado pelo cliente antes da entrega";
    }
    return e;
}

class EventoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        pasta_ = testes::PastaTemporaria();
        // Has to be set before the component is used, so that the program's home lies in the
        // temporary folder; TearDown removes it again.
        setenv("TOVRIN_HOME", pasta_.c_str(), 1);
        RegistrarLayoutsDANFE();
        danfe_.SetPathPDF(pasta_ + "/pdf");
        danfe_.SetFdkNFE(&nfe_);
    }
    void TearDown() override { unsetenv("TOVRIN_HOME"); }
    std::string pasta_;
    // Declared before danfe_, which is given its address, so it is destroyed after it.
    NFeComEventos nfe_;
    TFdkNFeDANFeRL danfe_;
};

TEST_F(EventoTest, CartaDeCorrecaoComENotaESemEla) {
    nfe_.eventos = {Evento(TFdkTipoEvento::teCCe)};
    nfe_.notas = {teste::NotaExemplo(1)};
    danfe_.ImprimirEVENTOPDF();
    const std::string pdf = danfe_.ArquivoPDF();
    // The file takes its name from the event Id without the leading ID.
    EXPECT_EQ(fs::path(pdf).filename(), std::string("110110") + kChave + "01-procEventoNFe.pdf");
    std::string t = testes::TextoPDF(pdf);
    for (const char* s :
         {"Carta de Correção", "Não possui valor fiscal", "NOTA FISCAL ELETRÔNICA", "000.001.234",
          "06/24", "3524 0612 3456 7800 0195 5500 1000 0012 3410 0001 2345",
          "HOMOLOGAÇÃO - SEM VALOR FISCAL", "110110", "135 - Evento registrado", "135240000099999",
          "11/06/2024 09:31:00", "CONDIÇÕES DE USO", "CORREÇÃO",
          "Onde se lê RUA DAS FLORES leia-se RUA DAS ROSAS", "Volumes: 4", "EMITENTE",
          "EMPRESA ÁGUA CRISTALINA LTDA", "JOSÉ DA CONCEIÇÃO"})
        EXPECT_NE(t.find(s), std::string::npos) << s;
    EXPECT_EQ(t.find("JUSTIFICATIVA"), std::string::npos);
    EXPECT_EQ(testes::CampoPDF(pdf, "Title"), "Evento - Nota fiscal nº 000.001.234");
    const std::string png = pasta_ + "/evento";
    // With -singlefile, pdftoppm writes one image and adds .png to the given name. The barcode is
    // then decoded from the rendered page, which proves that it can be read and not merely that it
    // was drawn.
    testes::SaidaComando({"pdftoppm", "-r", "150", "-png", "-singlefile", pdf, png});
    const auto codigos = testes::CodigosImagem(png + ".png");
    EXPECT_NE(std::find(codigos.begin(), codigos.end(), std::string("CODE-128:") + kChave),
              codigos.end())
        << ::testing::PrintToString(codigos);

    // Without its NF-e: no issuer or recipient, the texts still there.
    nfe_.notas.clear();
    danfe_.ImprimirEVENTOPDF();
    t = testes::TextoPDF(danfe_.ArquivoPDF());
    EXPECT_EQ(t.find("EMITENTE"), std::string::npos);
    EXPECT_NE(t.find("Volumes: 4"), std::string::npos);
    // The title is built from the NF-e number, so it is empty when there is no note.
    EXPECT_EQ(testes::CampoPDF(danfe_.ArquivoPDF(), "Title"), "");
}

TEST_F(EventoTest, CancelamentoMostraAJustificativa) {
    EventoDANFE e = Evento(TFdkTipoEvento::teCancelamento);
    // Evento fills in a result, so status and registration date are cleared to get an event
    // without an answer.
    e.cStat = 0;
    e.dhRegEvento = 0;
    nfe_.eventos = {e};
    danfe_.ImprimirEVENTOPDF();
    const std::string t = testes::TextoPDF(danfe_.ArquivoPDF());
    EXPECT_NE(t.find("JUSTIFICATIVA"), std::string::npos);
    EXPECT_NE(t.find("Pedido cancelado pelo cliente antes da entrega"), std::string::npos);
    EXPECT_EQ(t.find("CONDIÇÕES DE USO"), std::string::npos);
    // The dash matters: the protocol 135240000099999 is still printed, and a search for 135 alone
    // would find it.
    EXPECT_EQ(t.find("135 - "), std::string::npos);  // no status without a result
}

}  // namespace
}  // namespace printouts

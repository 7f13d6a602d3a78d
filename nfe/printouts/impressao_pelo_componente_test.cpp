// What the printouts linked to the NF-e component read through it: the NFC-e
// QR code and address, the contingency key and the events.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "nfe/issuing/component/componente_teste.h"
#include "nfe/printouts/danfe/fdk_nfe_danfe_rl.h"
#include "nfe/printouts/danfe/frl_danfe_rl_retrato.h"
#include "nfe/printouts/nfce/fdk_nfe_danfce_bandas.h"
#include "tests/support/ferramentas_pdf.h"

namespace nfe {
namespace {

using teste::ComponenteTeste;
using ::testing::HasSubstr;

// The printouts linked to the component print what only the component can
// compute: the NFC-e QR code and address, the contingency key, the events.
class ImpressaoPeloComponente : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("TOVRIN_HOME", t_.pasta.c_str(), 1);
        printouts::RegistrarLayoutsDANFE();
    }
    void TearDown() override { unsetenv("TOVRIN_HOME"); }
    std::vector<std::string> Codigos(const std::string& pdf) {
        testes::SaidaComando({"pdftoppm", "-r", "200", "-png", "-f", "1", "-l", "1", "-singlefile",
                              pdf, t_.pasta + "/pagina"});
        return testes::CodigosImagem(t_.pasta + "/pagina.png");
    }
    static bool Contem(const std::vector<std::string>& v, const std::string& s) {
        return std::find(v.begin(), v.end(), s) != v.end();
    }
    ComponenteTeste t_{false};
};

TEST_F(ImpressaoPeloComponente, NFCeSemQRCodeRecebeOCodigoEOEnderecoDoComponente) {
    t_.nfe.Configuracoes().Geral().SetModeloDF(TfisModeloDF::moNFCe);
    NotaFiscal& nota = t_.NovaNota(true);
    nota.Assinar();
    const std::string assinado = nota.NFe.infNFeSupl.qrCode;
    ASSERT_FALSE(assinado.empty());
    // As a document stored without its supplement arrives.
    nota.NFe.infNFeSupl.qrCode.clear();
    nota.NFe.infNFeSupl.urlChave.clear();
    const std::string qr = t_.nfe.GetURLQRCode(nota.NFe);
    EXPECT_EQ(qr, assinado);

    printouts::TFdkNFeDANFCeBandas d;
    d.SetPathPDF(t_.pasta + "/pdf");
    t_.nfe.SetDANFE(&d);
    d.ImprimirDANFEPDF();
    EXPECT_TRUE(Contem(Codigos(d.ArquivoPDF()), "QR-Code:" + qr))
        << ::testing::PrintToString(Codigos(d.ArquivoPDF()));
    const std::string consulta = t_.nfe.GetURLConsultaNFCe(nota.NFe);
    EXPECT_EQ(consulta, "https://www.homologacao.nfce.fazenda.sp.gov.br/NFCeConsultaPublica");
    EXPECT_THAT(testes::TextoPDF(d.ArquivoPDF()), HasSubstr(consulta));

    // Without a CSC no code can be made: the printout stops with the reason.
    t_.nfe.Configuracoes().Geral().SetCSC("");
    try {
        d.ImprimirDANFEPDF();
        FAIL();
    } catch (const EFdkNFeException& e) {
        EXPECT_THAT(e.what(), HasSubstr("CSC não configurado"));
    }
}

TEST_F(ImpressaoPeloComponente, DanfeFSDALevaOCodigoDeBarrasDaChaveDeContingencia) {
    NotaFiscal& nota = t_.NovaNota();
    nota.NFe.Ide.tpNF = dfe::TTipoNFe::tnSaida;
    nota.NFe.Ide.tpEmis = dfe::TFdkTipoEmissao::teFSDA;
    nota.NFe.Dest.CNPJCPF = "11222333000181";  // digits, as read from a document
    nota.Assinar();
    const std::string chave = t_.nfe.GerarChaveContingencia(nota.NFe);
    ASSERT_EQ(chave.size(), 36u);

    printouts::TFdkNFeDANFeRL d;
    d.SetPathPDF(t_.pasta + "/pdf");
    t_.nfe.SetDANFE(&d);
    d.ImprimirDANFEPDF();
    const auto codigos = Codigos(d.ArquivoPDF());
    EXPECT_TRUE(Contem(codigos, "CODE-128:" + chave)) << ::testing::PrintToString(codigos);
    EXPECT_TRUE(Contem(codigos, "CODE-128:" + nota.NumID())) << ::testing::PrintToString(codigos);
}

TEST_F(ImpressaoPeloComponente, CartaDeCorrecaoMostraSeuTexto) {
    ASSERT_TRUE(t_.nfe.EventoNFe().LerXML(std::string(TOVRIN_SOURCE_DIR) +
                                          "/tests/data/eventos/procEventoNFe_cce.xml"));
    const printouts::EventoDANFE dados = t_.nfe.DadosEvento(0);
    EXPECT_EQ(dados.chNFe, t_.nfe.ChaveEvento(0));
    EXPECT_EQ(dados.TipoEvento, "110110");
    EXPECT_EQ(dados.versaoEvento, "1.00");

    printouts::TFdkNFeDANFeRL d;
    d.SetPathPDF(t_.pasta + "/pdf");
    t_.nfe.SetDANFE(&d);
    t_.nfe.ImprimirEventoPDF();
    // Wrapped lines read as one: runs of blanks become one blank.
    std::string texto;
    for (char c : testes::TextoPDF(d.ArquivoPDF())) {
        const bool branco = c == ' ' || c == '\n' || c == '\r' || c == '\f';
        if (!branco || (!texto.empty() && texto.back() != ' ')) texto += branco ? ' ' : c;
    }
    EXPECT_THAT(texto, HasSubstr("CORREÇÃO"));
    EXPECT_THAT(texto, HasSubstr("Nota 6670 referente a serviços de transportes (Frete)"));
}

// An event built here for sending, not read back, prints the version it
// goes out with.
TEST_F(ImpressaoPeloComponente, EventoFeitoAquiMostraSuaVersao) {
    t_.nfe.EventoNFe().Evento.New().InfEvento.tpEvento = dfe::TFdkTipoEvento::teCCe;
    EXPECT_EQ(t_.nfe.DadosEvento(0).versaoEvento, "1.00");
    t_.nfe.EventoNFe().Versao = "1.01";
    EXPECT_EQ(t_.nfe.DadosEvento(0).versaoEvento, "1.01");
}

}  // namespace
}  // namespace nfe

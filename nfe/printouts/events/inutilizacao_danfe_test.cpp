// The voiding printout: what the component holds, read back from the PDF.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "nfe/issuing/component/fdk_nfe.h"
#include "nfe/printouts/danfe/fdk_nfe_danfe_rl.h"
#include "nfe/printouts/danfe/frl_danfe_rl_retrato.h"
#include "platform/util/data_hora.h"
#include "tests/support/ferramentas_pdf.h"
#include "tests/support/processo.h"

namespace printouts {
namespace {

namespace fs = std::filesystem;

// After ID come state 35, year 26, the CNPJ, model 55, series 001 and the numbers 10 and 12 padded
// to nine digits each, 41 digits in all.
const char* const kId = "ID35261122233300018155001000000010000000012";

// With respondida false the answer keeps its defaults, so its cStat stays 0 and the printout falls
// back to the request. The reason text, protocol and date exist only in the answer.
void Preencher(dfe::TinutNFe& inu, bool respondida) {
    inu.tpAmb = dfe::TFdkTipoAmbiente::taProducao;
    inu.cUF = 35;
    // Two digits on purpose: the page has to show 2026.
    inu.ano = 26;
    inu.CNPJ = "11222333000181";
    inu.modelo = 55;
    inu.serie = 1;
    inu.nNFIni = 10;
    inu.nNFFin = 12;
    inu.xJust = "Numeracao pulada por falha no sistema de vendas";
    inu.IDInutilizacao = kId;
    if (!respondida) return;
    auto& r = inu.RetInutNFe;
    r.Id = kId;
    r.tpAmb = dfe::TFdkTipoAmbiente::taProducao;
    r.cStat = 102;
    r.xMotivo = "Inutilizacao de numero homologado";
    r.cUF = 35;
    r.ano = 26;
    r.CNPJ = "11222333000181";
    r.Modelo = 55;
    r.Serie = 1;
    r.nNFIni = 10;
    r.nNFFin = 12;
    r.nProt = "135260000001234";
    r.dhRecbto = platform::EncodeDateTime(2026, 11, 3, 14, 25, 7, 0);
}

// Runs the same checks with and without an answer, and compares the PDF file with the one made in
// memory.
TEST(InutilizacaoDanfe, PDFEmArquivoEEmMemoriaComOsDadosDaInutilizacao) {
    RegistrarLayoutsDANFE();
    const std::string pasta = testes::PastaTemporaria();
    setenv("TOVRIN_HOME", pasta.c_str(), 1);
    struct Caso {
        bool respondida;
        std::vector<std::string> textos, ausentes;
    };
    for (const Caso& c :
         {Caso{true,
               {"INUTILIZAÇÃO DE NUMERAÇÃO DA NF-e", "35 - SP", "PRODUÇÃO", "11.222.333/0001-81",
                "MODELO SÉRIE ANO NUMERAÇÃO 55 1 2026 10 a 12",
                "Numeracao pulada por falha no sistema de vendas",
                "102 - Inutilizacao de numero homologado", "135260000001234", "03/11/2026 14:25:07",
                "35261122233300018155001000000010000000012"},
               {}},
          // Before the answer: the request, with no protocol.
          Caso{false, {"55 1 2026 10 a 12", "Numeracao pulada"}, {"135260000001234"}}}) {
        SCOPED_TRACE(c.respondida);
        nfe::TFdkNFe nfe;
        Preencher(nfe.InutNFe(), c.respondida);
        TFdkNFeDANFeRL danfe;
        danfe.SetPathPDF(pasta + "/pdf");
        danfe.SetFdkNFE(static_cast<FdkNFeParaDANFE*>(&nfe));
        danfe.ImprimirINUTILIZACAOPDF();
        const std::string arquivo = danfe.ArquivoPDF();
        // The name is the Id without its ID prefix, plus a fixed suffix.
        EXPECT_EQ(fs::path(arquivo).filename(),
                  "35261122233300018155001000000010000000012-procInutNFe.pdf");
        ASSERT_TRUE(fs::exists(arquivo));
        EXPECT_EQ(testes::CampoPDF(arquivo, "Pages"), "1");
        const std::string t = testes::TextoNormalizado(testes::TextoPDF(arquivo));
        for (const auto& s : c.textos) EXPECT_NE(t.find(s), std::string::npos) << s << "\n" << t;
        for (const auto& s : c.ausentes) EXPECT_EQ(t.find(s), std::string::npos) << s;

        // Starts with junk to prove that the string is replaced: the rfind at position 0 below
        // succeeds only if %PDF comes first.
        std::string memoria = "lixo";
        danfe.ImprimirINUTILIZACAOPDF(&memoria);
        EXPECT_EQ(memoria.rfind("%PDF", 0), 0u);
        const std::string copia = pasta + "/memoria.pdf";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // it is read back.
        std::ofstream(copia, std::ios::binary) << memoria;
        // The texts can match because the footer prints the time only with a Usuario, and this
        // test sets none.
        EXPECT_EQ(testes::TextoNormalizado(testes::TextoPDF(copia)), t);
    }

    // With a name of its own the file takes it, in the PDF folder.
    nfe::TFdkNFe nfe;
    Preencher(nfe.InutNFe(), true);
    TFdkNFeDANFeRL danfe;
    danfe.SetPathPDF(pasta + "/outra");
    danfe.SetFdkNFE(static_cast<FdkNFeParaDANFE*>(&nfe));
    // A name set here replaces the one derived from the Id, and .pdf is added to it.
    danfe.SetNomeDocumento("inutilizadas");
    danfe.ImprimirINUTILIZACAOPDF();
    // Both paths are normalised, so a doubled or redundant separator does not make them differ.
    EXPECT_EQ(fs::path(danfe.ArquivoPDF()).lexically_normal().string(),
              fs::path(pasta + "/outra/inutilizadas.pdf").lexically_normal().string());
    EXPECT_TRUE(fs::exists(danfe.ArquivoPDF()));
    unsetenv("TOVRIN_HOME");
}

// Checks the exact message for each missing precondition, and that a failed attempt leaves no file
// name behind.
TEST(InutilizacaoDanfe, SemComponenteSemInutilizacaoOuSemMemoria) {
    RegistrarLayoutsDANFE();
    // Returns the message of the exception, or "sem erro" when nothing was thrown, so a call that
    // wrongly succeeds shows up as a mismatch. Other exception types pass through and fail the
    // test.
    const auto mensagem = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const nfe::EFdkNFeException& e) {
            return std::string(e.what());
        }
        return std::string("sem erro");
    };
    TFdkNFeDANFeRL sem;
    EXPECT_EQ(mensagem([&] { sem.ImprimirINUTILIZACAOPDF(); }), "Componente FdkNFe não atribuído");
    // A component with no voiding loaded, which must give a different message from having no
    // component at all.
    nfe::TFdkNFe vazio;
    TFdkNFeDANFeRL danfe;
    danfe.SetFdkNFE(static_cast<FdkNFeParaDANFE*>(&vazio));
    EXPECT_EQ(mensagem([&] { danfe.ImprimirINUTILIZACAOPDF(); }),
              "Nenhuma inutilização carregada no componente FdkNFe");
    EXPECT_EQ(mensagem([&] { danfe.ImprimirINUTILIZACAO(); }),
              "Nenhuma inutilização carregada no componente FdkNFe");
    // The component is still empty here, yet the message is about the stream, so the null stream
    // has to be checked before the loaded data.
    EXPECT_EQ(mensagem([&] { danfe.ImprimirINUTILIZACAOPDF(nullptr, nullptr); }),
              "AStream precisa estar definido");
    EXPECT_TRUE(danfe.ArquivoPDF().empty());
}

}  // namespace
}  // namespace printouts

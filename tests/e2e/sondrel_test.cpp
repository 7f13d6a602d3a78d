// The import tool's unattended packing, started as the README's command
// does: no window, no display, every archive file once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>

#include "tests/e2e/ambiente_servico.h"
#include "tests/support/ferramentas_pdf.h"
#include "tests/support/processo.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// With a Qt platform that cannot open here, a widget would end the program.
const std::map<std::string, std::string> kSemTela = {
    {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", "xcb"}};

struct Execucao {
    int codigo;
    std::string saida;
};

// `semPrivilegios`: as a user whom file modes bind (root reads every file).
Execucao GeraZip(std::vector<std::string> argumentos, bool semPrivilegios = false) {
    std::string programa = testes::Binario("sondrel");
    if (semPrivilegios && ::geteuid() == 0) {
        argumentos.insert(argumentos.begin(),
                          {"--reuid=65534", "--regid=65534", "--clear-groups", programa});
        programa = "/usr/bin/setpriv";
    }
    testes::ProcessoFilho p(programa, argumentos, kSemTela);
    const int codigo = p.AguardarFim(60s);
    return {codigo, p.Saida()};
}

void Gravar(const fs::path& caminho, const std::string& texto) {
    fs::create_directories(caminho.parent_path());
    std::ofstream(caminho) << texto;
}

std::vector<std::string> Entradas(const fs::path& zip) {
    const std::string lista = testes::SaidaComando({"unzip", "-Z1", zip.string()});
    std::vector<std::string> r;
    std::size_t ini = 0;
    for (std::size_t p; (p = lista.find('\n', ini)) != std::string::npos; ini = p + 1)
        r.push_back(lista.substr(ini, p - ini));
    return r;
}

TEST(SondrelGeraZip, EmpacotaAsDuasArvoresSemJanelaCadaArquivoUmaVez) {
    const fs::path pasta = testes::PastaTemporaria();
    const fs::path fora = testes::PastaTemporaria();
    const fs::path xml = pasta / "XMLs" / "11222333000181" / "NFE" / "202601";
    const fs::path pdf = pasta / "PDFs" / "11222333000181" / "NFE" / "202601";
    Gravar(xml / "Autorizados" / "k1-nfe.xml", "<a/>");
    Gravar(xml / "Autorizados" / "k2-nfe.xml", "<b/>");
    Gravar(xml / "Cancelados" / "k1-nfeCancel.xml", "<c/>");
    Gravar(pdf / "Autorizados" / "k1-nfe.pdf", "%PDF");
    // Another form of k1 rendered by a download: no stored file of the month.
    Gravar(pdf / "Autorizados" / "Avulsos" / "k1-nfe.pdf", "%PDF avulso");
    Gravar(fora / "Autorizados" / "alheio-nfe.xml", "<x/>");
    // A link to a folder elsewhere is not followed.
    fs::create_directory_symlink(fora, xml / "atalho");

    for (const char* chave : {"GERAZIP", "gerazip"}) {
        const auto r = GeraZip({chave, pasta.string()});
        EXPECT_EQ(r.codigo, 0) << r.saida;
        // Each file is listed once.
        const std::string k2 = (xml / "Autorizados" / "k2-nfe.xml").string();
        const auto primeira = r.saida.find(k2);
        ASSERT_NE(primeira, std::string::npos) << r.saida;
        EXPECT_EQ(r.saida.find(k2, primeira + 1), std::string::npos) << r.saida;
    }
    EXPECT_EQ(Entradas(xml / "202601.zip"),
              (std::vector<std::string>{"Autorizados/k1-nfe.xml", "Autorizados/k2-nfe.xml",
                                        "Cancelados/k1-nfeCancel.xml"}));
    EXPECT_EQ(Entradas(pdf / "202601.zip"), (std::vector<std::string>{"Autorizados/k1-nfe.pdf"}));
    EXPECT_EQ(testes::SaidaComando(
                  {"unzip", "-p", (pdf / "202601.zip").string(), "Autorizados/k1-nfe.pdf"}),
              "%PDF");
    EXPECT_FALSE(fs::exists(pdf / "Autorizados" / "Autori.zip"));
    EXPECT_FALSE(fs::exists(fora / "Autorizados.zip"));
    fs::remove_all(pasta);
    fs::remove_all(fora);
}

TEST(SondrelGeraZip, PastaInexistenteEErroSemJanelaESubpastaAusenteEPulada) {
    const auto r = GeraZip({"GERAZIP", "/nao/existe/tovrin"});
    EXPECT_EQ(r.codigo, 1);
    EXPECT_NE(r.saida.find("Diretório não Encontrado: /nao/existe/tovrin"), std::string::npos)
        << r.saida;
    const auto semPasta = GeraZip({"GERAZIP"});
    EXPECT_EQ(semPasta.codigo, 1) << semPasta.saida;
    EXPECT_NE(semPasta.saida.find("Informe o Caminho dos Arquivos para Compactação"),
              std::string::npos)
        << semPasta.saida;

    // Only PDFs/ there: the XML tree is skipped without a word.
    const fs::path pasta = testes::PastaTemporaria();
    Gravar(pasta / "PDFs" / "1" / "NFE" / "202601" / "Autorizados" / "k.pdf", "%PDF");
    const auto soPdf = GeraZip({"GERAZIP", pasta.string()});
    EXPECT_EQ(soPdf.codigo, 0) << soPdf.saida;
    EXPECT_TRUE(fs::exists(pasta / "PDFs" / "1" / "NFE" / "202601" / "202601.zip"));
    fs::remove_all(pasta);
}

// What cannot be read is named, the rest is packed, and the exit code says
// that something was left out.
TEST(SondrelGeraZip, ArquivoEPastaIlegiveisNomeadosESaidaDiferenteDeZero) {
    const fs::path pasta = testes::PastaTemporaria();
    const fs::path mes = pasta / "XMLs" / "11222333000181" / "NFE" / "202601";
    const fs::path fechada = pasta / "XMLs" / "11222333000181" / "NFE" / "202602";
    Gravar(mes / "Autorizados" / "k1-nfe.xml", "<a/>");
    Gravar(mes / "Autorizados" / "k2-nfe.xml", "<b/>");
    Gravar(fechada / "Autorizados" / "k3-nfe.xml", "<c/>");
    if (::geteuid() == 0) testes::SaidaComando({"chown", "-R", "65534:65534", pasta.string()});
    ::chmod((mes / "Autorizados" / "k2-nfe.xml").c_str(), 0);
    ::chmod(fechada.c_str(), 0);

    const auto r = GeraZip({"GERAZIP", pasta.string()}, true);
    EXPECT_EQ(r.codigo, 2) << r.saida;
    EXPECT_NE(r.saida.find("erro: " + (mes / "Autorizados" / "k2-nfe.xml").string() +
                           ": Arquivo ilegível (sem permissão de leitura)"),
              std::string::npos)
        << r.saida;
    EXPECT_NE(
        r.saida.find("erro: Pasta ilegível: " + fechada.string() + " (sem permissão de leitura)"),
        std::string::npos)
        << r.saida;
    EXPECT_NE(r.saida.find("2 arquivos ou pastas ficaram fora dos zips"), std::string::npos)
        << r.saida;
    EXPECT_EQ(r.saida.find("Falha ao gravar o arquivo zip"), std::string::npos) << r.saida;
    EXPECT_EQ(Entradas(mes / "202601.zip"), (std::vector<std::string>{"Autorizados/k1-nfe.xml"}));
    ::chmod(fechada.c_str(), 0755);
    fs::remove_all(pasta);
}

// The window without a display: said in words, and GERAZIP named, not an abort.
TEST(SondrelJanela, SemTelaDizQuePrecisaDelaESaiComUm) {
    const auto r = GeraZip({});
    EXPECT_EQ(r.codigo, 1) << r.saida;
    EXPECT_NE(r.saida.find("precisa de uma tela"), std::string::npos) << r.saida;
    EXPECT_NE(r.saida.find("GERAZIP"), std::string::npos) << r.saida;
}

}  // namespace

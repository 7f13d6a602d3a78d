// The import tool's folder import: N authorised NF-e (copies of one sample
// under distinct keys) into a database of the Firebird server, timed without
// the PDFs and with them rendered on every core.
//
//   TOVRIN_FB_HOST=127.0.0.1 TOVRIN_FB_PORTA=3050 TOVRIN_FB_SENHA=...
//   TOVRIN_FB_PASTA=/var/tmp/fb-x tovrin-bench-importacao [N [sem-pdf]]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/familias_programa.h"
#include "service/core/dm_gerencia_filas.h"
#include "service/core/svc_dfe_util.h"
#include "tests/support/banco_teste.h"
#include "tools/importer/dm_sondrel.h"

namespace {

namespace fs = std::filesystem;
using Relogio = std::chrono::steady_clock;

const std::string kChave = "43180906929383000163550010000000261000010301";

std::string Ler(const std::string& arquivo) {
    std::ifstream f(arquivo);
    return {std::istreambuf_iterator<char>(f), {}};
}

std::string SubstituirTudo(std::string s, const std::string& de, const std::string& para) {
    for (std::size_t p = 0; (p = s.find(de, p)) != std::string::npos; p += para.size())
        s.replace(p, de.size(), para);
    return s;
}

// The sample's key with another number (positions 26-34) and its check digit.
std::string Chave(int numero) {
    char nNF[16];
    std::snprintf(nNF, sizeof nNF, "%09d", numero);
    std::string k = kChave.substr(0, 25) + nNF + kChave.substr(34, 9);
    int soma = 0;
    int peso = 2;
    for (int i = 42; i >= 0; --i) {
        soma += (k[static_cast<std::size_t>(i)] - '0') * peso;
        peso = peso == 9 ? 2 : peso + 1;
    }
    const int resto = soma % 11;
    return k + std::to_string(resto < 2 ? 0 : 11 - resto);
}

void GerarPasta(const fs::path& pasta, const std::string& modelo, int primeiro, int n) {
    fs::create_directories(pasta);
    for (int i = 0; i < n; ++i) {
        const std::string chave = Chave(primeiro + i);
        std::ofstream(pasta / (chave + "-nfe.xml")) << SubstituirTudo(modelo, kChave, chave);
    }
}

double Importar(const fs::path& pasta, unsigned threads, int n) {
    sondrel::TdmSondrel dm;
    dm.ThreadsPDF = threads;
    if (const char* t = std::getenv("SONDREL_BENCH_THREADS")) dm.ThreadsImportacao = std::atoi(t);
    const auto ini = Relogio::now();
    const auto r = dm.Importar(pasta);
    const double s = std::chrono::duration<double>(Relogio::now() - ini).count();
    if (r.importados != n || r.erros != 0)
        std::fprintf(stderr, "importados %d de %d, %d erros\n", r.importados, n, r.erros);
    return n / s;
}

}  // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 1000;
    const auto servidor = testes::ServidorFirebirdTeste();
    if (!servidor) {
        std::fprintf(stderr, "defina TOVRIN_FB_HOST, TOVRIN_FB_PORTA, TOVRIN_FB_SENHA e TOVRIN_FB_PASTA\n");
        return 2;
    }
    testes::BancoServidorTeste banco(*servidor);
    std::ofstream(banco.Pasta() + "Tovrin.ini")
        << "[Banco]\nPorta=" << servidor->porta << "\nSenha=" << servidor->senha << "\n";
    setenv("TOVRIN_HOME", banco.Pasta().c_str(), 1);
    service::ConfiguraTipoTovrin(service::TTipoTovrin::ttvOffline);
    app::RegistrarFamiliasPrograma();
    service::CriarDataModule();

    const std::string modelo =
        Ler(std::string(TOVRIN_SOURCE_DIR) + "/tests/data/nfe/nfe_layout4_com_prot.xml");
    const fs::path semPDF = fs::path(banco.Pasta()) / "importar-sem-pdf";
    const fs::path comPDF = fs::path(banco.Pasta()) / "importar-com-pdf";
    GerarPasta(semPDF, modelo, 1, n);
    GerarPasta(comPDF, modelo, n + 1, n);

    const unsigned nucleos = std::max(1u, std::thread::hardware_concurrency());
    const double taxaSem = Importar(semPDF, 0, n);
    std::printf("import of %d authorised NF-e without PDFs: %.0f documents/s (aim: >= 100/s)\n", n,
                taxaSem);
    if (argc > 2 && std::string(argv[2]) == "sem-pdf") {
        service::LiberarDataModule();
        return taxaSem >= 100 ? 0 : 1;
    }
    const double taxaCom = Importar(comPDF, nucleos, n);
    std::printf("import of %d authorised NF-e with PDFs on %u threads: %.1f documents/s\n", n,
                nucleos, taxaCom);
    service::LiberarDataModule();
    return taxaSem >= 100 ? 0 : 1;
}

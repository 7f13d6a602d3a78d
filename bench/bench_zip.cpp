// tovrin-bench-zip [N [SONDREL]]: the monthly archives.
//
// 1. N (10,000) stored PDFs of 46 KB (a real NFC-e receipt) added one by one
//    to their month's archive by the service's own AdicionarArquivoaoZip, as
//    every authorised document is. In each round the growing archive's add
//    alternates with the 1st add to a new archive, so both feel the same
//    machine; the median of the last 50 adds to the growing archive is
//    printed beside the median of the 1st adds (aim: ≤ 1.25×), with the
//    figures at the 100th and 1,000th adds too.
// 2. "sondrel GERAZIP" (the program beside this one, or SONDREL) started as
//    the README says, on an installation folder with one month of 2,000 XML
//    files: files per second, start-up included (aim: ≥ 1,000 files/s).
// Left out: the renders and database writes that precede an add.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "service/core/arquivos_doc.h"
#include "service/core/dm_gerencia_filas.h"

namespace {

namespace fs = std::filesystem;
using Relogio = std::chrono::steady_clock;

double Mediana(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double Adicionar(const std::string& arquivo) {
    const auto inicio = Relogio::now();
    service::AdicionarArquivoaoZip(arquivo, service::TTipoArquivo::taPDF);
    return std::chrono::duration<double, std::milli>(Relogio::now() - inicio).count();
}

int Executar(const std::vector<std::string>& argumentos) {
    std::vector<char*> argv;
    for (const auto& a : argumentos) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        if (!freopen("/dev/null", "w", stdout)) _exit(127);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 10000;
    const std::string sondrel =
        argc > 2 ? argv[2] : (fs::path(argv[0]).parent_path() / "sondrel").string();
    if (n < 100) {
        std::fprintf(stderr, "uso: %s [N ≥ 100 [SONDREL]]\n", argv[0]);
        return 2;
    }
    const fs::path pasta =
        fs::temp_directory_path() / ("tovrin-bench-zip-" + std::to_string(getpid()));
    setenv("TOVRIN_HOME", pasta.c_str(), 1);
    service::CriarDataModule();
    const fs::path pdf = fs::path(TOVRIN_SOURCE_DIR) / "tests/data/nfe/paginas/nfce.pdf";
    bool todas = true;

    // 1. Adds to a growing archive beside 1st adds to new ones.
    const fs::path mes = pasta / "PDFs/11222333000181/NFCE/202501/Autorizados";
    fs::create_directories(mes);
    std::vector<double> crescente(n), primeiras(n);
    for (int i = 0; i < n; ++i) {
        const fs::path doc =
            mes / ("35250111222333000181650010000" + std::to_string(100000 + i) + "-nfce.pdf");
        fs::create_hard_link(pdf, doc);
        const fs::path novo = pasta / "PDFs/11222333000181/NFCE" / std::to_string(300000 + i) /
                              "Autorizados" / doc.filename();
        fs::create_directories(novo.parent_path());
        fs::create_hard_link(pdf, novo);
        if (i % 2) {
            crescente[i] = Adicionar(doc.string());
            primeiras[i] = Adicionar(novo.string());
        } else {
            primeiras[i] = Adicionar(novo.string());
            crescente[i] = Adicionar(doc.string());
        }
        fs::remove_all(novo.parent_path().parent_path());  // the new archive and its month
    }
    const auto janela = [&](const std::vector<double>& v, int ate) {
        return Mediana({v.begin() + std::max(0, ate - 50), v.begin() + ate});
    };
    const double primeira = Mediana(primeiras);
    const double ultima = janela(crescente, n);
    std::printf("zip do mês, PDF de %ju bytes: 1ª adição a um zip novo %.3f ms (mediana de %d)\n",
                static_cast<uintmax_t>(fs::file_size(pdf)), primeira, n);
    for (int marca : {100, 1000})
        if (marca < n)
            std::printf("  adições %d–%d: %.3f ms (%.2f×)\n", marca - 49, marca,
                        janela(crescente, marca), janela(crescente, marca) / primeira);
    const bool okZip = ultima <= 1.25 * primeira;
    todas = todas && okZip;
    std::printf("  adições %d–%d: %.3f ms, %.2f× a 1ª (meta ≤ 1,25×: %s); zip de %.1f MB\n", n - 49,
                n, ultima, ultima / primeira, okZip ? "atingida" : "não",
                fs::file_size(mes.parent_path() / "202501.zip") / 1e6);
    fs::remove_all(pasta / "PDFs");

    // 2. GERAZIP on one month of 2,000 files.
    const int arquivos = 2000;
    const fs::path xmls = pasta / "XMLs/11222333000181/NFE/202502/Autorizados";
    fs::create_directories(xmls);
    const fs::path xml = fs::path(TOVRIN_SOURCE_DIR) / "tests/data/nfe/nfe_layout4_com_prot.xml";
    for (int i = 0; i < arquivos; ++i)
        fs::copy_file(
            xml, xmls / ("3525021122233300018155001000" + std::to_string(100000 + i) + "-nfe.xml"));
    std::vector<double> taxas;
    for (int rodada = 0; rodada < 3; ++rodada) {
        fs::remove(xmls.parent_path() / "202502.zip");
        const auto inicio = Relogio::now();
        const int saida = Executar({sondrel, "GERAZIP", pasta.string()});
        const double s = std::chrono::duration<double>(Relogio::now() - inicio).count();
        if (saida != 0) {
            std::fprintf(stderr, "erro: %s terminou com %d\n", sondrel.c_str(), saida);
            return 1;
        }
        taxas.push_back(arquivos / s);
    }
    const double taxa = Mediana(taxas);
    const bool okGera = taxa >= 1000;
    todas = todas && okGera;
    std::printf("sondrel GERAZIP, um mês de %d XML: %.0f arquivos/s (rodadas:", arquivos, taxa);
    for (double t : taxas) std::printf(" %.0f", t);
    std::printf("; meta ≥ 1.000/s: %s)\n", okGera ? "atingida" : "não");
    std::printf("metas %s\n", todas ? "atingidas" : "não atingidas");
    service::LiberarDataModule();
    fs::remove_all(pasta);
    return 0;
}

// The import tool's folder import on a tree of the public samples (an
// authorised NF-e and a CC-e, re-keyed copies in month folders) of several
// sizes, into a database of the Firebird server: without and with the PDFs,
// each with one import thread and with the default threads, the four kinds
// alternated round by round; the median of the rounds in documents per second.
//
//   TOVRIN_FB_HOST=127.0.0.1 TOVRIN_FB_PORTA=3050 TOVRIN_FB_SENHA=...
//   TOVRIN_FB_PASTA=/var/tmp/fb-x tovrin-bench-importacao [TAMANHOS [sem-pdf [RODADAS]]]
//
// TAMANHOS: files per tree, separated by commas (default 200,1000).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/familias_programa.h"
#include "service/core/dm_gerencia_filas.h"
#include "service/core/svc_dfe_util.h"
#include "tests/support/banco_teste.h"
#include "tools/importer/dm_sondrel.h"

namespace {

namespace fs = std::filesystem;
using Relogio = std::chrono::steady_clock;

const std::string kChaveNFe = "43180906929383000163550010000000261000010301";
const std::string kChaveCCe = "53181011028793000173550010000066701204276800";

std::string Ler(const std::string& arquivo) {
    std::ifstream f(arquivo, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

std::string SubstituirTudo(std::string s, const std::string& de, const std::string& para) {
    for (std::size_t p = 0; (p = s.find(de, p)) != std::string::npos; p += para.size())
        s.replace(p, de.size(), para);
    return s;
}

// `base` with another number (positions 26-34) and its check digit.
std::string Chave(const std::string& base, int numero) {
    char nNF[16];
    std::snprintf(nNF, sizeof nNF, "%09d", numero);
    std::string k = base.substr(0, 25) + nNF + base.substr(34, 9);
    int soma = 0;
    int peso = 2;
    for (int i = 42; i >= 0; --i) {
        soma += (k[static_cast<std::size_t>(i)] - '0') * peso;
        peso = peso == 9 ? 2 : peso + 1;
    }
    const int resto = soma % 11;
    return k + std::to_string(resto < 2 ? 0 : 11 - resto);
}

struct Amostras {
    std::string nfe;
    std::string cce;
};

// `n` files: NF-e and CC-e by turns, a hundred per folder, keys from `primeiro`.
void GerarArvore(const fs::path& pasta, const Amostras& a, int primeiro, int n) {
    for (int i = 0; i < n; ++i) {
        const fs::path dir = pasta / ("lote" + std::to_string(i / 100));
        fs::create_directories(dir);
        const int numero = primeiro + i;
        if (i % 2 == 0) {
            const std::string chave = Chave(kChaveNFe, numero);
            std::ofstream(dir / (chave + "-nfe.xml"), std::ios::binary)
                << SubstituirTudo(a.nfe, kChaveNFe, chave);
        } else {
            const std::string chave = Chave(kChaveCCe, numero);
            std::ofstream(dir / (chave + "-cce.xml"), std::ios::binary)
                << SubstituirTudo(a.cce, kChaveCCe, chave);
        }
    }
}

struct Tipo {
    const char* nome;
    bool pdf;
    bool umaThread;
    double meta;  // documents per second
};

double Importar(const fs::path& pasta, const Tipo& t, int n) {
    sondrel::TdmSondrel dm;
    dm.ThreadsPDF = t.pdf ? std::max(1u, std::thread::hardware_concurrency()) : 0;
    if (t.umaThread) dm.ThreadsImportacao = 1;
    const auto ini = Relogio::now();
    const auto r = dm.Importar(pasta);
    const double s = std::chrono::duration<double>(Relogio::now() - ini).count();
    if (r.importados != n || r.erros != 0)
        std::fprintf(stderr, "importados %d de %d, %d erros\n", r.importados, n, r.erros);
    return r.importados / s;
}

double Mediana(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> tamanhos;
    {
        std::stringstream lista(argc > 1 ? argv[1] : "200,1000");
        for (std::string t; std::getline(lista, t, ',');)
            if (std::atoi(t.c_str()) > 0) tamanhos.push_back(std::atoi(t.c_str()));
    }
    const bool semPDF = argc > 2 && std::string(argv[2]) == "sem-pdf";
    const int rodadas = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    const auto servidor = testes::ServidorFirebirdTeste();
    if (!servidor || tamanhos.empty()) {
        std::fprintf(stderr,
                     "defina TOVRIN_FB_HOST, TOVRIN_FB_PORTA, TOVRIN_FB_SENHA e TOVRIN_FB_PASTA\n");
        return 2;
    }
    testes::BancoServidorTeste banco(*servidor);
    std::ofstream(banco.Pasta() + "Tovrin.ini")
        << "[Banco]\nPorta=" << servidor->porta << "\nSenha=" << servidor->senha << "\n";
    setenv("TOVRIN_HOME", banco.Pasta().c_str(), 1);
    service::ConfiguraTipoTovrin(service::TTipoTovrin::ttvOffline);
    app::RegistrarFamiliasPrograma();
    service::CriarDataModule();

    const std::string dados = std::string(TOVRIN_SOURCE_DIR) + "/tests/data/";
    const Amostras amostras{Ler(dados + "nfe/nfe_layout4_com_prot.xml"),
                            Ler(dados + "eventos/procEventoNFe_cce.xml")};
    // Aims from the window's figures before the import read files on its threads.
    std::vector<Tipo> tipos = {{"sem PDF, 1 thread de importação", false, true, 60},
                               {"sem PDF, threads padrão", false, false, 230}};
    if (!semPDF) {
        tipos.push_back({"com PDF, 1 thread de importação", true, true, 60});
        tipos.push_back({"com PDF, threads padrão", true, false, 140});
    }
    bool abaixo = false;
    int proximo = 1;
    for (const int n : tamanhos) {
        std::vector<std::vector<double>> taxas(tipos.size());
        for (int r = 0; r < rodadas; ++r)
            for (std::size_t k = 0; k < tipos.size(); ++k) {
                // Each round starts with another kind, so none always runs first.
                const std::size_t i = (k + static_cast<std::size_t>(r)) % tipos.size();
                const fs::path pasta = fs::path(banco.Pasta()) / "importar";
                GerarArvore(pasta, amostras, proximo, n);
                proximo += n;
                taxas[i].push_back(Importar(pasta, tipos[i], n));
                fs::remove_all(pasta);
            }
        for (std::size_t i = 0; i < tipos.size(); ++i) {
            const double m = Mediana(taxas[i]);
            abaixo = abaixo || m < tipos[i].meta;
            std::printf("%5d arquivos, %-32s %7.1f documentos/s (meta: >= %.0f/s)%s\n", n,
                        tipos[i].nome, m, tipos[i].meta, m < tipos[i].meta ? "  ABAIXO" : "");
        }
    }
    service::LiberarDataModule();
    return abaixo ? 1 : 0;
}

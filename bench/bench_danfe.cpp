// tovrin-bench-danfe [N [PASTA [iguais]]]: renders three documents as PDF,
// one after the other in each of N rounds (so machine noise falls on all of
// them alike), and prints each one's median beside its aim: a one-page
// portrait DANFE (the public sample with its protocol), the same NF-e with 41
// items (two pages) and the 80 mm NFC-e receipt with its QR code beside the
// items. Each round changes the number, recipient and items of every document
// ("iguais": the same documents every round). The last PDFs stay in
// PASTA/<documento>/ (a temporary folder when none is given).
//
// tovrin-bench-danfe XML PASTA N: one NF-e or NFC-e file N times, with the
// layout its tpImp asks for, and the median per document.
//
// Each document is also rendered as the service renders it, on a new thread
// with a new printout component (a worker's), in turns with the warm one, and
// that median is printed beside the warm one with its aim (≤ 1.2×). Left out:
// the worker's database reads and the PDF's font embedding (cloud modes).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "nfe/issuing/reader/nfe_xml_reader.h"
#include "nfe/printouts/danfe/fdk_nfe_danfe_rl.h"
#include "nfe/printouts/danfe/frl_danfe_rl_retrato.h"
#include "nfe/printouts/danfe/nota_exemplo_teste.h"
#include "nfe/printouts/nfce/fdk_nfe_danfce_bandas.h"

namespace {

using Relogio = std::chrono::steady_clock;

nfe::TNFe Ler(const std::string& arquivo) {
    nfe::TNFe nota;
    nfe::TNFeXmlReader leitor(&nota);
    if (!leitor.CarregarArquivo(arquivo))
        throw std::runtime_error("Arquivo não encontrado: " + arquivo);
    leitor.LerXml();
    return nota;
}

bool EhNFCe(const nfe::TNFe& n) {
    return n.Ide.tpImp == dfe::TFdkTipoImpressao::tiNFCe ||
           n.Ide.tpImp == dfe::TFdkTipoImpressao::tiMsgEletronica;
}

// One document and the component that prints it, as a user's set-up would.
class Documento {
  public:
    Documento(std::string nome, nfe::TNFe nota, const std::string& pasta, double meta, bool variar)
        : Nome(std::move(nome)),
          Meta(meta),
          base_(nota),
          nota_(std::move(nota)),
          variar_(variar),
          pasta_(pasta) {
        std::filesystem::create_directories(pasta);
        relatorio_ = NovoRelatorio();
    }
    std::string Nome;
    double Meta;  // ms; 0: none
    std::vector<double> Tempos;
    std::vector<double> TemposServico;  // on a new thread with a new component, as a worker does

    // Each round prints another document of the same shape: its number, the
    // recipient, the QR code and every item's code, description, quantity and
    // value change, as from one sale to the next, so only what documents share
    // is already laid out.
    void Variar(int rodada) {
        if (!variar_) return;
        const std::string sufixo = " " + std::to_string(rodada);
        nota_.Ide.nNF = base_.Ide.nNF + rodada;
        nota_.Dest.xNome = base_.Dest.xNome + sufixo;
        // An NFC-e's QR code carries its own key and hash.
        std::string& qr = nota_.infNFeSupl.qrCode;
        qr = base_.infNFeSupl.qrCode;
        if (qr.size() > 16) {
            char h[9];
            std::snprintf(h, sizeof h, "%08X", static_cast<unsigned>(rodada));
            qr.replace(qr.size() - 16, 8, h);
        }
        for (int i = 0; i < nota_.Det.Count(); ++i) {
            const int64_t k = int64_t{rodada} * 1000 + i;
            auto& p = nota_.Det[i].Prod;
            const auto& b = base_.Det[i].Prod;
            p.xProd = b.xProd + sufixo;
            p.cProd = b.cProd + "-" + std::to_string(k);
            p.qCom = b.qCom + platform::Currency::DeBruto(k * 10000);
            p.vProd = b.vProd + platform::Currency::DeBruto(k * 100);
        }
    }
    double Gerar() {
        const auto inicio = Relogio::now();
        relatorio_->ImprimirDANFEPDF(&nota_);
        return std::chrono::duration<double, std::milli>(Relogio::now() - inicio).count();
    }
    // As the service renders it: each document has a worker thread of its own,
    // which sets up a printout component for it.
    double GerarComoServico() {
        double ms = 0;
        std::exception_ptr erro;
        std::thread([&] {
            try {
                const auto inicio = Relogio::now();
                NovoRelatorio()->ImprimirDANFEPDF(&nota_);
                ms = std::chrono::duration<double, std::milli>(Relogio::now() - inicio).count();
            } catch (...) {
                erro = std::current_exception();
            }
        }).join();
        if (erro) std::rethrow_exception(erro);
        return ms;
    }
    std::string Arquivo() const { return relatorio_->ArquivoPDF(); }
    int Itens() const { return nota_.Det.Count(); }
    static double Mediana(std::vector<double> t) {
        std::sort(t.begin(), t.end());
        const size_t n = t.size();
        return n == 0 ? 0 : n % 2 ? t[n / 2] : (t[n / 2 - 1] + t[n / 2]) / 2;
    }

  private:
    std::unique_ptr<printouts::TFdkDFeDANFeReport> NovoRelatorio() const {
        std::unique_ptr<printouts::TFdkDFeDANFeReport> r;
        if (EhNFCe(nota_)) {
            auto d = std::make_unique<printouts::TFdkNFeDANFCeBandas>();
            d->ImprimeQRCodeLateral = true;
            d->SetImprimeEmUmaLinha(true);
            r = std::move(d);
        } else {
            auto d = std::make_unique<printouts::TFdkNFeDANFeRL>();
            const auto tipo = nota_.Ide.tpImp;
            d->SetTipoDANFE(tipo == dfe::TFdkTipoImpressao::tiSemGeracao
                                ? dfe::TFdkTipoImpressao::tiRetrato
                                : tipo);
            r = std::move(d);
        }
        r->PastaBasePDF = pasta_;
        r->SetPathPDF(pasta_);
        r->SetNumCopias(0);  // no printer set-up for PDF output
        r->MostraStatus = false;
        return r;
    }
    nfe::TNFe base_, nota_;
    bool variar_;
    std::string pasta_;
    std::unique_ptr<printouts::TFdkDFeDANFeReport> relatorio_;
};

void Rodar(std::vector<std::unique_ptr<Documento>>& docs, int rodadas) {
    for (auto& d : docs) d->Gerar();  // warm-up: fonts and caches
    for (int r = 0; r < rodadas; ++r)
        // A different one first in each round.
        for (size_t k = 0; k < docs.size(); ++k) {
            Documento& d = *docs[(k + r) % docs.size()];
            d.Variar(r + 1);
            // Warm and as the service does it, in turns.
            if (r % 2) {
                d.TemposServico.push_back(d.GerarComoServico());
                d.Tempos.push_back(d.Gerar());
            } else {
                d.Tempos.push_back(d.Gerar());
                d.TemposServico.push_back(d.GerarComoServico());
            }
        }
}

}  // namespace

int main(int argc, char** argv) {
    try {
        printouts::RegistrarLayoutsDANFE();
        std::vector<std::unique_ptr<Documento>> docs;
        int rodadas = 0;
        bool temporaria = false;
        std::string pasta;
        const bool iguais = argc == 4 && std::string(argv[3]) == "iguais";
        if (argc == 4 && !iguais) {
            pasta = std::filesystem::absolute(argv[2]).string();
            rodadas = std::stoi(argv[3]);
            docs.push_back(std::make_unique<Documento>(argv[1], Ler(argv[1]), pasta, 0, false));
        } else if (argc <= 4) {
            rodadas = argc >= 2 ? std::stoi(argv[1]) : 30;
            const bool variar = !iguais;
            if (argc >= 3) {
                pasta = std::filesystem::absolute(argv[2]).string();
            } else {
                pasta = (std::filesystem::temp_directory_path() /
                         ("tovrin-bench-danfe-" + std::to_string(getpid())))
                            .string();
                temporaria = true;
            }
            const std::string dados = std::string(TOVRIN_SOURCE_DIR) + "/tests/data/nfe/";
            const nfe::TNFe nfe = Ler(dados + "nfe_layout4_com_prot.xml");
            docs.push_back(std::make_unique<Documento>("DANFE de uma página", nfe,
                                                       pasta + "/uma-pagina", 8, variar));
            docs.push_back(std::make_unique<Documento>("DANFE de 41 itens",
                                                       printouts::teste::ComItensRepetidos(nfe, 41),
                                                       pasta + "/41-itens", 20, variar));
            docs.push_back(std::make_unique<Documento>(
                "cupom NFC-e", Ler(dados + "nfce_com_qrcode.xml"), pasta + "/nfce", 8, variar));
        } else {
            std::fprintf(stderr, "uso: %s [N [PASTA [iguais]]] | XML PASTA N\n", argv[0]);
            return 2;
        }
        if (rodadas <= 0) throw std::invalid_argument("N deve ser maior que zero");
        Rodar(docs, rodadas);
        bool todas = true;
        for (auto& d : docs) {
            const double m = Documento::Mediana(d->Tempos);
            std::printf("%s: %d itens, mediana %.2f ms por documento", d->Nome.c_str(), d->Itens(),
                        m);
            if (d->Meta > 0) {
                std::printf(" (meta ≤ %.0f ms: %s)", d->Meta, m <= d->Meta ? "atingida" : "não");
                todas = todas && m <= d->Meta;
            }
            std::printf(", %d rodadas\n", rodadas);
            const double s = Documento::Mediana(d->TemposServico);
            const bool ok = s <= 1.2 * m;
            std::printf(
                "  como o serviço (thread e componente novos por documento): mediana %.2f ms,"
                " %.2f× o aquecido (meta ≤ 1,2×: %s)\n",
                s, m > 0 ? s / m : 0, ok ? "atingida" : "não");
            todas = todas && ok;
            if (!temporaria) std::printf("  arquivo: %s\n", d->Arquivo().c_str());
        }
        if (docs.size() > 1)
            std::printf("rodadas alternadas entre os documentos, %s; metas %s\n",
                        iguais ? "os mesmos em todas" : "outros a cada rodada",
                        todas ? "atingidas" : "não atingidas");
        if (temporaria) std::filesystem::remove_all(pasta);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "erro: %s\n", e.what());
        return 1;
    }
}

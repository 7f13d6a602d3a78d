// tovrin-bench-danfe XML FOLDER N: reads an NF-e or NFC-e (bare or nfeProc),
// renders it N times as PDF into FOLDER with the layout its tpImp asks for
// and prints the milliseconds per document.
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "nfe/issuing/reader/nfe_xml_reader.h"
#include "printouts/danfe/fdk_nfe_danfe_rl.h"
#include "printouts/danfe/frl_danfe_rl_retrato.h"
#include "printouts/nfce/fdk_nfe_danfce_bandas.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "uso: %s XML PASTA N\n", argv[0]);
        return 2;
    }
    try {
        const std::string pasta = std::filesystem::absolute(argv[2]).string();
        const int n = std::stoi(argv[3]);
        if (n <= 0) throw std::invalid_argument("N deve ser maior que zero");
        std::filesystem::create_directories(pasta);
        nfe::TNFe nota;
        nfe::TNFeXmlReader leitor(&nota);
        if (!leitor.CarregarArquivo(argv[1]))
            throw std::runtime_error(std::string("Arquivo não encontrado: ") + argv[1]);
        leitor.LerXml();
        printouts::RegistrarLayoutsDANFE();

        const auto tipo = nota.Ide.tpImp;
        const bool nfce = tipo == dfe::TFdkTipoImpressao::tiNFCe ||
                          tipo == dfe::TFdkTipoImpressao::tiMsgEletronica;
        printouts::TFdkNFeDANFeRL danfe;
        printouts::TFdkNFeDANFCeBandas danfce;
        danfe.SetTipoDANFE(tipo == dfe::TFdkTipoImpressao::tiSemGeracao
                               ? dfe::TFdkTipoImpressao::tiRetrato
                               : tipo);
        for (dfe::TFdkDFeReport* r : {static_cast<dfe::TFdkDFeReport*>(&danfe),
                                      static_cast<dfe::TFdkDFeReport*>(&danfce)}) {
            r->PastaBasePDF = pasta;
            r->SetPathPDF(pasta);
            r->SetNumCopias(0);  // no printer set-up for PDF output
            r->MostraStatus = false;
        }
        danfce.ImprimeQRCodeLateral = true;
        danfce.SetImprimeEmUmaLinha(true);
        auto gerar = [&] {
            if (nfce)
                danfce.ImprimirDANFEPDF(&nota);
            else
                danfe.ImprimirDANFEPDF(&nota);
        };
        gerar();  // warm-up: fonts and caches
        const auto inicio = std::chrono::steady_clock::now();
        for (int i = 0; i < n; ++i) gerar();
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - inicio)
                .count();
        std::printf("%s: %d itens, %s, %.2f ms por documento (%d documentos)\n", argv[1],
                    nota.Det.Count(), nfce ? "DANFC-e" : "DANFE", ms / n, n);
        std::printf("arquivo: %s\n",
                    nfce ? danfce.ArquivoPDF().c_str() : danfe.ArquivoPDF().c_str());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "erro: %s\n", e.what());
        return 1;
    }
}

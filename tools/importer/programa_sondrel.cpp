/*
 * Chooses between packing a folder's files unattended and opening the tool's window. ModoGeraZip
 * reads the command line first, and a packing run that needs no window goes to ExecutarGeraZip and
 * ends there. Otherwise TelaDisponivel must agree before the QApplication is made. The data module
 * is then created before the window and released after it.
 */
#include "tools/importer/programa_sondrel.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "platform/ui/janela_progresso.h"
#include "platform/ui/tela.h"
#include "service/core/dm_gerencia_filas.h"
#include "service/core/svc_dfe_util.h"
#include "service/text/texto_ascii.h"
#include "tools/importer/dm_dados.h"
#include "tools/importer/dm_sondrel.h"
#include "tools/importer/janela_sondrel.h"

namespace sondrel {

bool ModoGeraZip(int argc, char** argv) {
    return argc > 1 && service::MaiusculasAscii(argv[1]) == "GERAZIP";
}

// Returns 2 when GerarZips finished but counted something left out; 1 covers a refused folder or
// an exception.
int ExecutarGeraZip(const std::string& pasta, std::ostream& saida, std::ostream& erros) {
    std::error_code ec;
    if (pasta.empty()) {
        erros << "Informe o Caminho dos Arquivos para Compactação" << std::endl;
        return 1;
    }
    // The error_code overload returns false for a path it cannot query instead of throwing, which
    // matters outside the try below.
    if (!std::filesystem::is_directory(pasta, ec)) {
        erros << "Diretório não Encontrado: " << pasta << std::endl;
        return 1;
    }
    try {
        TdmSondrel dm;
        dm.vMemo = [&saida](const std::string& linha) { saida << linha << '\n'; };
        const int faltas = dm.GerarZips(pasta, true, true, true);
        // The lines above end in '\n' without a flush, so this puts them out before the error
        // text.
        saida << std::flush;
        if (faltas == 0) return 0;
        // What was left out is named above; the caller learns it from the code.
        erros << TextoForaDosZips(faltas) << std::endl;
        return 2;
    } catch (const std::exception& e) {
        erros << e.what() << std::endl;
        return 1;
    }
}

bool TelaDisponivel() {
    if (platform::ui::HaDesktop()) return true;
    // A platform that needs no display (offscreen); Qt's default one needs X.
    const char* plataforma = std::getenv("QT_QPA_PLATFORM");
    // A prefix test: "xcb" matches at position 0 and gives false, "offscreen" gives npos and true.
    // Unset or empty is false.
    return plataforma && *plataforma && std::string(plataforma).rfind("xcb", 0) != 0;
}

int ExecutarSondrel(int argc, char** argv) {
    bool geraZipSemPasta = false;
    if (ModoGeraZip(argc, argv)) {
        const std::string pasta = argc > 2 ? argv[2] : "";
        std::error_code ec;
        // On a desktop a missing folder opens the window on the packing tab
        // with the error; unattended, it is an error on standard error.
        geraZipSemPasta = platform::ui::HaDesktop() &&
                          (pasta.empty() || !std::filesystem::is_directory(pasta, ec));
        if (!geraZipSemPasta) return ExecutarGeraZip(pasta, std::cout, std::cerr);
    }
    // Without a display Qt would abort the program.
    if (!TelaDisponivel()) {
        std::cerr << "A janela do sondrel precisa de uma tela (DISPLAY). Sem tela, use: sondrel "
                     "GERAZIP <pasta de instalação do Tovrin>"
                  << std::endl;
        return 1;
    }

    // Must come before any widget, including the message box for a failed CriarDataModule.
    const auto app = platform::ui::NovaAplicacao(argc, argv);
    platform::ui::InstalarJanelaProgresso();
    service::ConfiguraTipoTovrin(service::TTipoTovrin::ttvOffline);
    TdmSondrel dmSondrel;
    TdmDados dmDados;
    try {
        service::CriarDataModule();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QString::fromUtf8(kTituloJanela),
                              QString::fromUtf8(e.what()));
        return 1;
    }
    int codigo = 0;
    {
        // The inner block destroys the window before LiberarDataModule runs; dmSondrel, declared
        // outside, outlives it.
        TForm1 Form1(dmSondrel);
        if (geraZipSemPasta)
            Form1.GeraZipSemPasta();
        else
            Form1.Janela()->show();
        codigo = app->exec();
    }
    service::LiberarDataModule();
    return codigo;
}

}  // namespace sondrel

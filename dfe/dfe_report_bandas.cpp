/*
 * Copies the shared printout settings into the report engine's objects: report, margins, PDF
 * export, logo and memo font. The functions are static and keep no state between calls; what they
 * change is the object passed in, and AjustarFiltroPDF may also create a folder. File names for
 * the PDF and the logo go through DentroDe, which gives an empty name when they would leave the
 * base folder. A bad PDF target raises, while a missing logo or a failed text measurement does
 * not.
 */
#include "dfe/dfe_report_bandas.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "dfe/campo_util.h"
#include "dfe/fdk_exception.h"
#include "platform/report/documento_preparado.h"
#include "platform/util/caminhos.h"

namespace dfe {

namespace fs = std::filesystem;
using namespace platform::report;

void TDFeReportBandas::AjustarReport(RelatorioBandas& FReport, const TFdkDFeReport& AConfig) {
    FReport.MostrarProgresso = AConfig.MostraStatus;
    // With the preview on, the print dialog is not asked for here.
    FReport.MostrarDialogoImpressao = AConfig.MostraSetup && !AConfig.MostraPreview;
    if (AConfig.NumCopias() <= 0) return;
    // The printer that would be used now: naming that same one changes nothing and skips the
    // lookup.
    const std::string atual =
        FReport.Impressora.empty() ? ImpressoraPadraoCUPS() : FReport.Impressora;
    if (!AConfig.Impressora.empty() && AConfig.Impressora != atual &&
        ImpressoraExiste(AConfig.Impressora))
        FReport.Impressora = AConfig.Impressora;
    FReport.FrenteVerso = false;
    FReport.Copias = AConfig.NumCopias();
}

void TDFeReportBandas::AjustarMargem(RelatorioBandas& FReport, const TFdkDFeReport& AConfig) {
    FReport.Pagina.MargemSuperior = AConfig.MargemSuperior;
    FReport.Pagina.MargemInferior = AConfig.MargemInferior;
    FReport.Pagina.MargemEsquerda = AConfig.MargemEsquerda;
    FReport.Pagina.MargemDireita = AConfig.MargemDireita;
}

namespace {

// The absolute file for `nome` (relative names below `base`), or empty when
// it would leave `base`.
std::string DentroDe(const std::string& base, const std::string& nome) {
    try {
        if (!nome.empty() && nome.front() == '/') {
            // Both paths are resolved before comparing, so with base "/app" the name
            // "/app/../etc/x" becomes "../etc/x" and is refused. The weak form accepts a file that
            // does not exist yet, as a new PDF does not.
            const fs::path a = fs::weakly_canonical(nome);
            const fs::path relativo = a.lexically_relative(fs::weakly_canonical(base));
            if (relativo.empty() || *relativo.begin() == "..") return "";
            return a.string();
        }
        return platform::CaminhoAbaixoDe(base, nome);
    } catch (const std::exception&) {
        return "";
    }
}

}  // namespace

void TDFeReportBandas::AjustarFiltroPDF(ExportacaoPDF& PDFFilter, const TFdkDFeReport& AConfig,
                                        const std::string& AFile) {
    // "pdf\nota.pdf" becomes "pdf/nota.pdf", so the test for a bare name below sees its folder.
    const std::string nome = campo::Substituir(campo::Trim(AFile), "\\", "/");
    if (nome.empty()) throw EFdkDFeException("Erro ao gerar PDF. Arquivo não informado");
    std::string arquivo;
    if (nome.find('/') == std::string::npos) {
        arquivo = DentroDe(platform::PastaAplicacao(), nome);
    } else {
        arquivo = DentroDe(
            AConfig.PastaBasePDF.empty() ? platform::PastaAplicacao() : AConfig.PastaBasePDF, nome);
    }
    if (arquivo.empty())
        throw EFdkDFeException("Erro ao gerar PDF. Arquivo fora da pasta permitida: " + nome);
    const std::string pasta = fs::path(arquivo).parent_path().string();
    std::error_code ec;
    if (!fs::is_directory(pasta, ec)) {
        fs::create_directories(pasta, ec);
        // The second look decides, not the error of the creation: a folder made meanwhile by
        // another process is fine.
        if (!fs::is_directory(pasta))
            throw EFdkDFeException("Erro ao gerar PDF. Diretório: " + pasta +
                                   " não pode ser criado");
    }
    PDFFilter.MostrarProgresso = AConfig.MostraStatus;
    PDFFilter.Arquivo = arquivo;
}

bool TDFeReportBandas::CarregarLogo(ImagemRelatorio& ALogoImage, const std::string& ALogo) {
    // Emptied first, so a blank ALogo does not leave the previous picture in place.
    ALogoImage.Limpar();
    if (campo::Trim(ALogo).empty()) return false;
    // A name only when it could be one; picture bytes never are.
    if (ALogo.size() < 4096 && ALogo.find('\0') == std::string::npos) {
        const std::string arquivo =
            DentroDe(platform::PastaAplicacao(), campo::Substituir(campo::Trim(ALogo), "\\", "/"));
        std::error_code ec;
        if (!arquivo.empty() && fs::is_regular_file(arquivo, ec)) {
            std::ifstream in(arquivo, std::ios::binary);
            std::ostringstream ss;
            ss << in.rdbuf();
            return ALogoImage.CarregarBytes(ss.str());
        }
    }
    // A short text that names no regular file below the folder also ends here and is tried as
    // picture bytes.
    return ALogoImage.CarregarBytes(ALogo);
}

void TDFeReportBandas::AjustarLogo(ImagemRelatorio& ALogoImage,
                                   const TExpandeLogoMarcaConfig& APropExpandeLogoMarca) {
    const auto& c = APropExpandeLogoMarca;
    ALogoImage.Proporcional = c.Dimensionar;
    ALogoImage.Esticar = c.Esticar;
    // One value above 0 applies all four, zeros included; with none, the layout's own placement
    // stays.
    if (c.Altura > 0 || c.Esquerda > 0 || c.Topo > 0 || c.Largura > 0) {
        ALogoImage.Topo = c.Topo;
        ALogoImage.Esquerda = c.Esquerda;
        ALogoImage.Altura = c.Altura;
        ALogoImage.Largura = c.Largura;
    }
}

void TDFeReportBandas::DiminuirFonteSeNecessario(MemoRelatorio& ARLMemo, int TamanhoMinimo) {
    const int minimo = std::max(1, TamanhoMinimo);
    TFonte fonte = ARLMemo.Fonte;
    try {
        Medidor medidor;
        // The left border costs its thickness on both sides: width 100 and thickness 1 leave 98.
        const double largura =
            ARLMemo.Largura - 2 * ARLMemo.Bordas.Espessura * (ARLMemo.Bordas.Esquerda ? 1 : 0);
        // From 10 points with a minimum of 6, a text that first fits at 8 is measured at 10, 9 and
        // 8. One that never fits ends at 6.
        while (fonte.Tamanho > minimo) {
            double w = 0, h = 0;
            medidor.Medir(ARLMemo.Texto, fonte, w, h);
            if (w <= largura) break;
            fonte.Tamanho -= 1;
        }
    } catch (const std::exception&) {
    }
    // Also reached after a measuring error, with the size found up to then.
    ARLMemo.Fonte = fonte;
}

}  // namespace dfe

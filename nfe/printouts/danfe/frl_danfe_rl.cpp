#include "nfe/printouts/danfe/frl_danfe_rl.h"

#include <map>
#include <mutex>

#include "dfe/dfe_report_bandas.h"
#include "nfe/printouts/danfe/fdk_nfe_danfe_rl.h"
#include "platform/ui/impressao.h"
#include "platform/util/formatos.h"

namespace printouts {

using namespace platform::report;

namespace {

const char* const kCriador = "Tovrin - DANFE";
const char* const kAutor = "Tovrin - motor de relatórios em cairo e pango";

struct Registro {
    std::mutex trava;
    std::map<LayoutDANFe, TfrlDANFeRL::Fabrica> formas;
    FabricaFormEvento evento;
};

Registro& Registros() {
    static Registro r;
    return r;
}

const char* NomeForma(LayoutDANFe f) {
    switch (f) {
        case LayoutDANFe::fdRetrato:
            return "TfrlDANFeRLRetrato";
        case LayoutDANFe::fdPaisagem:
            return "TfrlDANFeRLPaisagem";
        case LayoutDANFe::fdSimplificado:
            return "TfrlDANFeRLSimplificado";
        case LayoutDANFe::fdEtiqueta:
            return "TfrlDANFeRLEtiqueta";
    }
    return "";
}

}  // namespace

void RegistrarFormDANFe(LayoutDANFe forma, TfrlDANFeRL::Fabrica fabrica) {
    std::lock_guard<std::mutex> l(Registros().trava);
    Registros().formas[forma] = std::move(fabrica);
}

TfrlDANFeRL::Fabrica FormDANFe(LayoutDANFe forma) {
    std::lock_guard<std::mutex> l(Registros().trava);
    auto it = Registros().formas.find(forma);
    if (it == Registros().formas.end() || !it->second)
        throw EFdkNFeException(std::string("Layout de DANFE não disponível: ") + NomeForma(forma));
    return it->second;
}

void RegistrarFormEvento(FabricaFormEvento fabrica) {
    std::lock_guard<std::mutex> l(Registros().trava);
    Registros().evento = std::move(fabrica);
}

FabricaFormEvento FormEvento() {
    std::lock_guard<std::mutex> l(Registros().trava);
    if (!Registros().evento)
        throw EFdkNFeException(
            "Layout de impressão de evento não disponível: TfrlDANFeEventoRLRetrato");
    return Registros().evento;
}

TfrlDANFeRL::TfrlDANFeRL() {
    RLNFe.Pagina.Largura = 794;
    RLNFe.Pagina.Altura = 1123;
    RLNFe.FontePadrao.Nome = "Arial";
    RLNFe.FontePadrao.Tamanho = 13 * 72.0 / 96.0;  // 13 pixels
    RLNFe.Titulo = "DANFe";
    RLNFe.MostrarProgresso = false;
    RLPDFFilter1.NomeExibicao = "Documento PDF";
    RLPDFFilter1.Info.Criador = kCriador;
    RLPDFFilter1.Info.Autor = kAutor;
}

void TfrlDANFeRL::AjustarEscala() {
    // Report pixels are fixed at 96 per inch; a layout scales by fpEscala.
    fpEscala = fpDANFe && fpDANFe->AlterarEscalaPadrao && fpDANFe->NovaEscala > 0
                   ? fpDANFe->NovaEscala / 96.0
                   : 1;
}

void TfrlDANFeRL::AdicionaInformacaoPDF() {
    if (!fpNFe || !fpDANFe) return;
    const nfe::TNFe& n = *fpNFe;
    const std::string numero = fpDANFe->NumeroDocumento(n.Ide.nNF);
    RLPDFFilter1.Info.Titulo = "DANFE - Nota fiscal nº " + numero;
    RLPDFFilter1.Info.PalavrasChave =
        "Número:" + numero +
        "; Data de emissão: " + platform::FormatDateTime("dd/mm/yyyy", n.Ide.dEmi) +
        "; Destinatário: " + n.Dest.xNome + "; CNPJ: " + n.Dest.CNPJCPF +
        "; Valor total: " + TextoMoeda(n.Total.ICMSTot.vNF);
}

DocumentoPreparado TfrlDANFeRL::Preparar(TFdkNFeDANFeRL& ADANFe, const nfe::TNFe& ANFe,
                                         int diferencaPDF) {
    fpNFe = &ANFe;
    fpDANFe = &ADANFe;
    AjustarEscala();
    fpAuxDiferencaPDF = diferencaPDF;
    Montar();
    return RLNFe.Preparar();
}

void TfrlDANFeRL::Imprimir(const Fabrica& AClasse, TFdkNFeDANFeRL& ADANFe,
                           const std::vector<const nfe::TNFe*>& ANFes) {
    if (ANFes.empty()) return;
    std::vector<std::unique_ptr<TfrlDANFeRL>> formas;
    DocumentoPreparado trabalho;
    for (const nfe::TNFe* n : ANFes) {
        formas.push_back(AClasse());
        trabalho.Anexar(formas.back()->Preparar(ADANFe, *n, 0));
    }
    RelatorioBandas& primeiro = formas.front()->RLNFe;
    dfe::TDFeReportBandas::AjustarReport(primeiro, ADANFe);
    if (!ADANFe.MostraPreview) {
        platform::ui::ImprimirRelatorio(trabalho, primeiro);
        return;
    }
    // Saving from the preview writes what the last form's PDF export would.
    TfrlDANFeRL& ultimo = *formas.back();
    ultimo.AdicionaInformacaoPDF();
    platform::ui::Preview preview{"DANFe", ultimo.RLPDFFilter1};
    platform::ui::ImprimirRelatorio(trabalho, primeiro, &preview);
}

void TfrlDANFeRL::SalvarPDF(const Fabrica& AClasse, TFdkNFeDANFeRL& ADANFe, const nfe::TNFe& ANFe,
                            const std::string& AFile) {
    std::unique_ptr<TfrlDANFeRL> f = AClasse();
    f->fpNFe = &ANFe;
    f->fpDANFe = &ADANFe;
    f->AjustarEscala();
    dfe::TDFeReportBandas::AjustarReport(f->RLNFe, ADANFe);
    dfe::TDFeReportBandas::AjustarFiltroPDF(f->RLPDFFilter1, ADANFe, AFile);
    f->AdicionaInformacaoPDF();
    f->RLPDFFilter1.Salvar(f->Preparar(ADANFe, ANFe, 10));
}

void TfrlDANFeRL::SalvarPDF(const Fabrica& AClasse, TFdkNFeDANFeRL& ADANFe, const nfe::TNFe& ANFe,
                            std::string& AStream) {
    std::unique_ptr<TfrlDANFeRL> f = AClasse();
    f->fpNFe = &ANFe;
    f->fpDANFe = &ADANFe;
    f->AjustarEscala();
    dfe::TDFeReportBandas::AjustarReport(f->RLNFe, ADANFe);
    f->RLPDFFilter1.MostrarProgresso = ADANFe.MostraStatus;
    f->AdicionaInformacaoPDF();
    AStream = f->RLPDFFilter1.Gerar(f->Preparar(ADANFe, ANFe, 10));
}

}  // namespace printouts

#pragma once
// The report frame every DANFE layout form inherits, and the registry through
// which the layouts (portrait, landscape, simplified, label, events) make
// themselves known to the DANFE component.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "nfe/model/nfe.h"
#include "platform/report/relatorio.h"

namespace printouts {

class TFdkNFeDANFeRL;

class TfrlDANFeRL {
  public:
    TfrlDANFeRL();
    virtual ~TfrlDANFeRL() = default;
    TfrlDANFeRL(const TfrlDANFeRL&) = delete;
    TfrlDANFeRL& operator=(const TfrlDANFeRL&) = delete;

    // A4 (794 x 1123 report pixels), Arial of 13 pixels, titled "DANFe".
    platform::report::RelatorioBandas RLNFe;
    // "Documento PDF", with the component's and the engine's credit texts.
    platform::report::ExportacaoPDF RLPDFFilter1;
    const nfe::TNFe* fpNFe = nullptr;
    TFdkNFeDANFeRL* fpDANFe = nullptr;
    uint32_t fpCorDestaqueProdutos = 0xE5E5E5;
    int fpLinhasUtilizadas = 0;
    int fpQuantItens = 0;
    int fpItemAtual = 0;
    int fpAuxDiferencaPDF = 0;  // 0 printing, 10 writing PDF
    double fpEscala = 1;        // NovaEscala / 96 when AlterarEscalaPadrao

    // The layout builds its bands on RLNFe from fpNFe and fpDANFe; it runs
    // once, right before the report is laid out.
    virtual void Montar() = 0;

    void AdicionaInformacaoPDF();
    void AjustarEscala();

    using Fabrica = std::function<std::unique_ptr<TfrlDANFeRL>()>;
    // One job for all documents, page numbers restarting per document.
    static void Imprimir(const Fabrica& AClasse, TFdkNFeDANFeRL& ADANFe,
                         const std::vector<const nfe::TNFe*>& ANFes);
    static void SalvarPDF(const Fabrica& AClasse, TFdkNFeDANFeRL& ADANFe, const nfe::TNFe& ANFe,
                          const std::string& AFile);
    static void SalvarPDF(const Fabrica& AClasse, TFdkNFeDANFeRL& ADANFe, const nfe::TNFe& ANFe,
                          std::string& AStream);

  private:
    platform::report::DocumentoPreparado Preparar(TFdkNFeDANFeRL& ADANFe, const nfe::TNFe& ANFe,
                                                  int diferencaPDF);
};

// The printout of one event (correction letter, cancellation...) of the
// linked NF-e component, with the document it belongs to or none.
class TfrlDANFeEventoRLBase {
  public:
    virtual ~TfrlDANFeEventoRLBase() = default;
    virtual void Imprimir(TFdkNFeDANFeRL& ADANFe, int AEvento, const nfe::TNFe* ANFe) = 0;
    virtual void SalvarPDF(TFdkNFeDANFeRL& ADANFe, int AEvento, const nfe::TNFe* ANFe,
                           const std::string& AFile) = 0;
    virtual void SalvarPDF(TFdkNFeDANFeRL& ADANFe, int AEvento, const nfe::TNFe* ANFe,
                           std::string& AStream) = 0;
};

enum class LayoutDANFe { fdRetrato, fdPaisagem, fdSimplificado, fdEtiqueta };

// Layout forms register while the program starts, before any thread prints.
void RegistrarFormDANFe(LayoutDANFe forma, TfrlDANFeRL::Fabrica fabrica);
// Raises EFdkNFeException when no such layout is registered.
TfrlDANFeRL::Fabrica FormDANFe(LayoutDANFe forma);
using FabricaFormEvento = std::function<std::unique_ptr<TfrlDANFeEventoRLBase>()>;
void RegistrarFormEvento(FabricaFormEvento fabrica);
FabricaFormEvento FormEvento();

}  // namespace printouts

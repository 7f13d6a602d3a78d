// Support of evento_danfe_test.cpp (no tests of its own).
#include <stdexcept>

#include "nfe/printouts/danfe/fdk_nfe_danfe_rl.h"
#include "nfe/printouts/danfe/frl_danfe_rl_retrato.h"
#include "nfe/printouts/events/evento_danfe_pdf_teste.h"

namespace nfe::teste {
namespace {

// Feeds the DANFE component from a plain vector of events. It reports no notes, and asking for one
// throws; an event index out of range throws as well, through at().
class ComponenteEventos : public printouts::FdkNFeParaDANFE {
  public:
    std::vector<printouts::EventoDANFE> eventos;
    int QuantidadeNotas() const override { return 0; }
    const TNFe& Nota(int) const override { throw std::out_of_range("sem notas"); }
    int QuantidadeEventos() const override { return static_cast<int>(eventos.size()); }
    std::string ChaveEvento(int i) const override { return eventos.at(i).chNFe; }
    std::string IdEvento(int i) const override { return eventos.at(i).Id; }
    printouts::EventoDANFE DadosEvento(int i) const override { return eventos.at(i); }
    std::string GetPath(const std::string& pasta, const std::string&, const std::string&,
                        const std::string&, platform::TDateTime,
                        const std::string&) const override {
        // The folder comes back unchanged whatever the other arguments, so no subfolder is added
        // to the path.
        return pasta;
    }
};

}  // namespace

std::string PDFEventos(const std::vector<printouts::EventoDANFE>& eventos,
                       const std::string& pasta) {
    printouts::RegistrarLayoutsDANFE();
    // Declared before `danfe`, which receives its address, so it is destroyed after it.
    ComponenteEventos nfe;
    nfe.eventos = eventos;
    printouts::TFdkNFeDANFeRL danfe;
    danfe.SetPathPDF(pasta);
    danfe.SetFdkNFE(&nfe);
    danfe.ImprimirEVENTOPDF();
    // Read after printing, for the name of the file just written.
    return danfe.ArquivoPDF();
}

}  // namespace nfe::teste

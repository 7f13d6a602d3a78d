/*
 * Connects a printing component to an MDF-e component and sends each print request to the portrait
 * layouts. A request works on the manifest passed in or on those loaded in the component, and the
 * event operations walk the component's event list. File output builds a name, stores it as the
 * current PDF file and then saves under it, while stream output writes into the caller's string.
 * The link is kept on both sides, so setting or destroying one end must also update the other.
 */
#include "mdfe/printouts/fdk_mdfe_damdfe_class.h"

#include <stdexcept>

#include "dfe/campo_util.h"
#include "mdfe/issuing/component/manifestos.h"
#include "mdfe/printouts/frl_damdfe_rl_retrato.h"
#include "mdfe/printouts/frm_mdfe_da_evento_rl_retrato.h"
#include "platform/util/data_hora.h"

namespace printouts {

using dfe::campo::Digitos;
using mdfe::EFdkMDFeException;
using mdfe::TMDFe;

TFdkMDFeDAMDFeClass::~TFdkMDFeDAMDFeClass() {
    // The back pointer is cleared only while it still points here, so a component that has since
    // been given another printer keeps it.
    if (FFdkMDFe && FFdkMDFe->DAMDFE() == this) FFdkMDFe->SetDAMDFE(nullptr);
}

void TFdkMDFeDAMDFeClass::SetFdkMDFe(mdfe::TFdkMDFe* Value) {
    if (Value == FFdkMDFe) return;
    mdfe::TFdkMDFe* antigo = FFdkMDFe;
    // The new link is stored before either component is called, so a call back into this setter
    // with the same value stops at the first test instead of recursing.
    FFdkMDFe = Value;
    if (antigo && antigo->DAMDFE() == this) antigo->SetDAMDFE(nullptr);
    if (Value && Value->DAMDFE() != this) Value->SetDAMDFE(this);
}

void TFdkMDFeDAMDFeClass::Notification(mdfe::TFdkMDFe* AComponent) {
    if (AComponent && FFdkMDFe) FFdkMDFe = nullptr;
}

std::string TFdkMDFeDAMDFeClass::CaractereQuebraDeLinha() const {
    if (!FFdkMDFe) return "|";
    return FFdkMDFe->Configuracoes().WebServices().QuebradeLinha;
}

std::string TFdkMDFeDAMDFeClass::GetSeparadorPathPDF(const std::string& aInitialPath) const {
    if (!FFdkMDFe || FFdkMDFe->Manifestos().Count() == 0) return aInitialPath;
    // The manifest at index 0 alone supplies the emitter data and date for the folder, however
    // many are loaded.
    const TMDFe& m = FFdkMDFe->Manifestos().Items(0).MDFe;
    auto& arq = FFdkMDFe->Configuracoes().Arquivos();
    const platform::TDateTime data = arq.EmissaoPathMDFe ? m.Ide.dhEmi : platform::Now();
    return arq.GetPath(aInitialPath, "MDFe", m.emit.CNPJCPF, m.emit.IE, data, "MDFe");
}

void TFdkMDFeDAMDFeClass::ImprimirDAMDFe(TMDFe*) {
    throw std::runtime_error("ImprimirDAMDFe");
}
void TFdkMDFeDAMDFeClass::ImprimirDAMDFePDF(TMDFe*) {
    throw std::runtime_error("ImprimirDAMDFePDF");
}
void TFdkMDFeDAMDFeClass::ImprimirDAMDFePDF(std::string*, TMDFe*) {
    throw std::runtime_error("ImprimirDAMDFePDF");
}
void TFdkMDFeDAMDFeClass::ImprimirEVENTO(TMDFe*) {
    throw std::runtime_error("ImprimirEVENTO");
}
void TFdkMDFeDAMDFeClass::ImprimirEVENTOPDF(TMDFe*) {
    throw std::runtime_error("ImprimirEVENTOPDF");
}
void TFdkMDFeDAMDFeClass::ImprimirEVENTOPDF(std::string*, TMDFe*) {
    throw std::runtime_error("ImprimirEVENTOPDF");
}

// ------------------------------------------------------------ TFdkMDFeDAMDFeRL

mdfe::TFdkMDFe& TFdkMDFeDAMDFeRL::Componente() const {
    if (!FdkMDFe()) throw EFdkMDFeException("Componente MDFe não associado.");
    return *FdkMDFe();
}

std::string TFdkMDFeDAMDFeRL::NomeArquivoPDF(const TMDFe& M) const {
    std::string sufixo;
    // The Cancelada setting wins over the stored status, so a denied manifest with it set is named
    // "Cancel".
    if (Cancelada)
        sufixo = "Cancel";
    else if (M.procMDFe.cStat == 301 || M.procMDFe.cStat == 303)
        sufixo = "Deneg";
    // Nothing is put between folder and key, so the folder text must already end in a separator.
    return GetPathPDF() + Digitos(M.infMDFe.Id) + "-mdfe" + sufixo + ".pdf";
}

TMDFe* TFdkMDFeDAMDFeRL::ManifestoDoEvento(const std::string& chave, bool digitos) const {
    auto& lista = Componente().Manifestos();
    // Only the manifest side is always reduced to digits. With digitos false, a chave holding a
    // prefix or spaces matches nothing and the result is null.
    const std::string k = digitos ? Digitos(chave) : chave;
    for (int i = 0; i < lista.Count(); ++i)
        if (Digitos(lista.Items(i).MDFe.infMDFe.Id) == k) return &lista.Items(i).MDFe;
    return nullptr;
}

void TFdkMDFeDAMDFeRL::ImprimirDAMDFe(TMDFe* AMDFe) {
    std::vector<const TMDFe*> lista;
    // A manifest passed in needs no linked component; Componente(), which throws without one, is
    // reached only for the loaded list.
    if (AMDFe) {
        lista.push_back(AMDFe);
    } else {
        auto& ms = Componente().Manifestos();
        for (int i = 0; i < ms.Count(); ++i) lista.push_back(&ms.Items(i).MDFe);
    }
    TfrlDAMDFeRLRetrato::Imprimir(*this, lista);
}

void TFdkMDFeDAMDFeRL::ImprimirDAMDFePDF(TMDFe* AMDFe) {
    // Cleared first so that a failure or an empty list does not leave an earlier file name behind;
    // after a batch it holds the last name.
    SetArquivoPDF("");
    const auto salvar = [this](const TMDFe& m) {
        SetArquivoPDF(NomeArquivoPDF(m));
        TfrlDAMDFeRLRetrato::SalvarPDF(*this, m, ArquivoPDF());
    };
    if (AMDFe) return salvar(*AMDFe);
    auto& ms = Componente().Manifestos();
    for (int i = 0; i < ms.Count(); ++i) salvar(ms.Items(i).MDFe);
}

void TFdkMDFeDAMDFeRL::ImprimirDAMDFePDF(std::string* AStream, TMDFe* AMDFe) {
    if (!AStream) throw EFdkMDFeException("AStream precisa estar definido");
    if (AMDFe) {
        AStream->clear();
        return TfrlDAMDFeRLRetrato::SalvarPDF(*this, *AMDFe, *AStream);
    }
    auto& ms = Componente().Manifestos();
    // Each pass replaces the previous content, so the string ends with the last manifest's PDF; an
    // empty list leaves it untouched.
    for (int i = 0; i < ms.Count(); ++i) {
        AStream->clear();
        TfrlDAMDFeRLRetrato::SalvarPDF(*this, ms.Items(i).MDFe, *AStream);
    }
}

void TFdkMDFeDAMDFeRL::ImprimirEVENTO(TMDFe* AMDFe) {
    auto& eventos = Componente().EventoMDFe().Evento;
    for (int i = 0; i < eventos.Count(); ++i) {
        const auto& ev = eventos.Items(i);
        // A manifest passed in is used for every event, whatever its key; otherwise the layout may
        // receive null.
        const TMDFe* m = AMDFe ? AMDFe : ManifestoDoEvento(ev.InfEvento.chMDFe, false);
        TfrmMDFeDAEventoRLRetrato::Imprimir(*this, ev, m);
    }
}

void TFdkMDFeDAMDFeRL::ImprimirEVENTOPDF(TMDFe* AMDFe) {
    SetArquivoPDF("");
    auto& comp = Componente();
    auto& eventos = comp.EventoMDFe().Evento;
    // The folder comes from the printer registered in the component, which may be another object;
    // a null or unrelated one makes the cast null and this object's folder is used.
    const auto* dono = dynamic_cast<const dfe::TFdkDFeReport*>(comp.DAMDFE());
    const std::string pasta = (dono ? dono : this)->GetPathPDF();
    for (int i = 0; i < eventos.Count(); ++i) {
        const auto& ev = eventos.Items(i);
        // Every event of a key is written under the closing's name, as it always was.
        SetArquivoPDF(pasta + Digitos(ev.InfEvento.chMDFe) + "-mdfeEncer.pdf");
        // Here the argument counts only when no manifests are loaded, unlike in ImprimirEVENTO,
        // where it takes precedence.
        const TMDFe* m =
            comp.Manifestos().Count() == 0 ? AMDFe : ManifestoDoEvento(ev.InfEvento.chMDFe, false);
        TfrmMDFeDAEventoRLRetrato::SalvarPDF(*this, ev, m, ArquivoPDF());
    }
}

void TFdkMDFeDAMDFeRL::ImprimirEVENTOPDF(std::string* AStream, TMDFe* AMDFe) {
    if (!AStream) throw EFdkMDFeException("AStream precisa estar definido");
    auto& comp = Componente();
    auto& eventos = comp.EventoMDFe().Evento;
    std::string parte;
    // This branch writes at most one event: the first whose key matches the given manifest, else
    // the first in the list with no manifest. Output is appended, so earlier content of the string
    // stays.
    if (AMDFe || comp.Manifestos().Count() == 0) {
        const std::string k = AMDFe ? Digitos(AMDFe->infMDFe.Id) : "";
        for (int i = 0; i < eventos.Count(); ++i)
            if (!k.empty() && Digitos(eventos.Items(i).InfEvento.chMDFe) == k) {
                TfrmMDFeDAEventoRLRetrato::SalvarPDF(*this, eventos.Items(i), AMDFe, parte);
                *AStream += parte;
                return;
            }
        if (eventos.Count() > 0) {
            TfrmMDFeDAEventoRLRetrato::SalvarPDF(*this, eventos.Items(0), nullptr, parte);
            *AStream += parte;
        }
        return;
    }
    for (int i = 0; i < eventos.Count(); ++i) {
        const auto& ev = eventos.Items(i);
        TfrmMDFeDAEventoRLRetrato::SalvarPDF(*this, ev,
                                             ManifestoDoEvento(ev.InfEvento.chMDFe, true), parte);
        *AStream += parte;
    }
}

}  // namespace printouts

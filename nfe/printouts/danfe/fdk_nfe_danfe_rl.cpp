/*
 * Sends DANFE, event and number-invalidation documents to the printer, to PDF files or to a memory
 * stream. A request first settles its data, either the note passed in or what the attached FdkNFe
 * component has loaded, then picks a layout and hands it this object as the source of options.
 * File output also builds a name through ArquivoNaPasta and records the result with SetArquivoPDF.
 * Events and invalidations need the component even when a note is passed, because their data lives
 * there.
 */
#include "nfe/printouts/danfe/fdk_nfe_danfe_rl.h"

#include "dfe/campo_util.h"
#include "nfe/printouts/events/frl_danfe_inutilizacao_rl_retrato.h"
#include "platform/report/controle.h"

namespace printouts {

using dfe::campo::Digitos;

// Each typeface goes through FonteInstalada rather than being used directly. Values other than
// Courier New and Arial end up as Times New Roman.
std::string TFonte::NomeFamilia() const {
    switch (Nome) {
        case TNomeFonte::nfCourierNew:
            return platform::report::FonteInstalada("Courier New");
        case TNomeFonte::nfArial:
            return platform::report::FonteInstalada("Arial");
        default:
            return platform::report::FonteInstalada("Times New Roman");
    }
}

// Portrait does not show the EAN, so a request for it is dropped there. Choose the DANFE type
// before turning the EAN on: true set in portrait is stored as false and stays false after a
// change to landscape.
void TFdkNFeDANFeRL::SetExibeEAN(bool valor) {
    exibeEAN_ = TipoDANFE() == TFdkTipoImpressao::tiRetrato ? false : valor;
}

// Keeps the same rule from the other side: moving to portrait clears an EAN option that was
// already on.
void TFdkNFeDANFeRL::SetTipoDANFE(TFdkTipoImpressao valor) {
    TFdkNFeDANFEClass::SetTipoDANFE(valor);
    if (valor == TFdkTipoImpressao::tiRetrato) exibeEAN_ = false;
}

// The DANFE type outranks Etiqueta, so the label layout is used only when the type is neither
// landscape nor simplified.
LayoutDANFe TFdkNFeDANFeRL::FormEscolhido() const {
    if (TipoDANFE() == TFdkTipoImpressao::tiPaisagem) return LayoutDANFe::fdPaisagem;
    if (TipoDANFE() == TFdkTipoImpressao::tiSimplificado) return LayoutDANFe::fdSimplificado;
    if (Etiqueta) return LayoutDANFe::fdEtiqueta;
    return LayoutDANFe::fdRetrato;
}

// A note passed in works without a component. Otherwise the pointers refer to notes held by the
// component, so its list must not change while they are in use. A component with no notes gives an
// empty list, not an error.
std::vector<const nfe::TNFe*> TFdkNFeDANFeRL::Documentos(const nfe::TNFe* NFE) const {
    if (NFE) return {NFE};
    if (!FdkNFe()) throw EFdkNFeException("Componente FdkNFe não atribuído");
    std::vector<const nfe::TNFe*> r;
    for (int i = 0; i < FdkNFe()->QuantidadeNotas(); ++i) r.push_back(&FdkNFe()->Nota(i));
    return r;
}

void TFdkNFeDANFeRL::ImprimirDANFE(const nfe::TNFe* NFE) {
    const auto docs = Documentos(NFE);
    if (docs.empty()) return;
    // All notes go to the layout in one call, unlike the PDF file path, which saves them one by
    // one.
    TfrlDANFeRL::Imprimir(FormDANFe(FormEscolhido()), *this, docs);
}

void TFdkNFeDANFeRL::ImprimirDANFECancelado(const nfe::TNFe* NFE) {
    NFeCancelada = true;
    ImprimirDANFE(NFE);
    NFeCancelada = false;
}

std::string TFdkNFeDANFeRL::ArquivoNaPasta(const std::string& padrao) {
    const std::string nome = NomeDocumento().empty() ? padrao : NomeDocumento();
    // A name containing a slash is taken as a path chosen by the caller and is used as it is.
    // Otherwise the folder and name are joined with nothing between them, so the folder must bring
    // its own trailing separator.
    if (nome.find('/') != std::string::npos) return nome;
    return GetPathPDF() + nome;
}

std::string TFdkNFeDANFeRL::ImprimirDANFEPDFTipo(const nfe::TNFe& ANFe) {
    const std::string arquivo = ArquivoNaPasta(Digitos(ANFe.infNFe.ID) + "-nfe.pdf");
    TfrlDANFeRL::SalvarPDF(FormDANFe(FormEscolhido()), *this, ANFe, arquivo);
    return arquivo;
}

void TFdkNFeDANFeRL::ImprimirDANFEPDF(const nfe::TNFe* NFE) {
    SetArquivoPDF("");
    if (NFE) {
        SetArquivoPDF(ImprimirDANFEPDFTipo(*NFE));
        return;
    }
    const auto docs = Documentos(nullptr);
    std::string nomes;
    try {
        for (size_t i = 0; i < docs.size(); ++i) {
            // Tells the layout which note of the batch is being saved. It returns to 0 on success
            // and on failure alike, so a later single print does not inherit an old position.
            IndexImpressaoIndividual = static_cast<int>(i);
            const std::string arquivo = ImprimirDANFEPDFTipo(*docs[i]);
            nomes += (nomes.empty() ? "" : kCRLF) + arquivo;
            // Updated after each file, so if the third note fails, the names of the first two
            // remain recorded, separated by CRLF.
            SetArquivoPDF(nomes);
        }
    } catch (...) {
        IndexImpressaoIndividual = 0;
        throw;
    }
    IndexImpressaoIndividual = 0;
}

void TFdkNFeDANFeRL::ImprimirDANFEPDF(std::string* AStream, const nfe::TNFe* NFE) {
    if (!AStream) throw EFdkNFeException("AStream precisa estar definido");
    for (const nfe::TNFe* n : Documentos(NFE)) {
        AStream->clear();
        TfrlDANFeRL::SalvarPDF(FormDANFe(FormEscolhido()), *this, *n, *AStream);
    }
}

// Callers must have checked that the component is assigned. A note passed in always wins;
// otherwise the event's access key is matched against the loaded notes, and nullptr means the
// event is printed without one.
const nfe::TNFe* TFdkNFeDANFeRL::DocumentoDoEvento(int evento, const nfe::TNFe* NFE) const {
    if (NFE || FdkNFe()->QuantidadeNotas() == 0) return NFE;
    // Both sides are reduced to digits because a note's ID carries the "NFe" prefix before the
    // key.
    const std::string chave = Digitos(FdkNFe()->ChaveEvento(evento));
    for (int i = 0; i < FdkNFe()->QuantidadeNotas(); ++i)
        if (Digitos(FdkNFe()->Nota(i).infNFe.ID) == chave) return &FdkNFe()->Nota(i);
    return nullptr;
}

void TFdkNFeDANFeRL::ImprimirEVENTO(const nfe::TNFe* NFE) {
    if (!FdkNFe()) throw EFdkNFeException("Componente FdkNFe não atribuído");
    for (int e = 0; e < FdkNFe()->QuantidadeEventos(); ++e)
        FormEvento()()->Imprimir(*this, e, DocumentoDoEvento(e, NFE));
}

std::string TFdkNFeDANFeRL::ImprimirEVENTOPDFTipo(int AEvento, const nfe::TNFe* ANFe) {
    const std::string arquivo =
        ArquivoNaPasta(Digitos(FdkNFe()->IdEvento(AEvento)) + "-procEventoNFe.pdf");
    FormEvento()()->SalvarPDF(*this, AEvento, ANFe, arquivo);
    return arquivo;
}

void TFdkNFeDANFeRL::ImprimirEVENTOPDF(const nfe::TNFe* NFE) {
    // Checked before the recorded file name is cleared, so a missing component leaves the previous
    // name in place.
    if (!FdkNFe()) throw EFdkNFeException("Componente FdkNFe não atribuído");
    SetArquivoPDF("");
    std::string nomes;
    for (int e = 0; e < FdkNFe()->QuantidadeEventos(); ++e) {
        nomes += (nomes.empty() ? "" : kCRLF) + ImprimirEVENTOPDFTipo(e, DocumentoDoEvento(e, NFE));
        SetArquivoPDF(nomes);
    }
}

void TFdkNFeDANFeRL::ImprimirEVENTOPDF(std::string* AStream, const nfe::TNFe* NFE) {
    if (!AStream) throw EFdkNFeException("AStream precisa estar definido");
    if (!FdkNFe()) throw EFdkNFeException("Componente FdkNFe não atribuído");
    for (int e = 0; e < FdkNFe()->QuantidadeEventos(); ++e) {
        AStream->clear();
        FormEvento()()->SalvarPDF(*this, e, DocumentoDoEvento(e, NFE), *AStream);
    }
}

// Returns a reference to data owned by the component and throws when there is nothing to print.
const dfe::TinutNFe& TFdkNFeDANFeRL::Inutilizacao() const {
    if (!FdkNFe()) throw EFdkNFeException("Componente FdkNFe não atribuído");
    const dfe::TinutNFe* inu = FdkNFe()->DadosInutilizacao();
    // The record counts as empty only when the request and the reply both lack an ID and a final
    // number. A request with final number 20 and no ID is still accepted.
    const bool vazia = inu && inu->IDInutilizacao.empty() && inu->RetInutNFe.Id.empty() &&
                       inu->nNFFin == 0 && inu->RetInutNFe.nNFFin == 0;
    if (!inu || vazia)
        throw EFdkNFeException("Nenhuma inutilização carregada no componente FdkNFe");
    return *inu;
}

void TFdkNFeDANFeRL::ImprimirINUTILIZACAO(const nfe::TNFe*) {
    TfrlDANFeInutilizacaoRLRetrato::Imprimir(*this, Inutilizacao());
}

void TFdkNFeDANFeRL::ImprimirINUTILIZACAOPDF(const nfe::TNFe*) {
    // Cleared before the data is fetched, so if no invalidation is loaded the exception leaves no
    // old file name behind.
    SetArquivoPDF("");
    const dfe::TinutNFe& inu = Inutilizacao();
    const std::string id =
        Digitos(!inu.RetInutNFe.Id.empty() ? inu.RetInutNFe.Id : inu.IDInutilizacao);
    const std::string arquivo = ArquivoNaPasta(id + "-procInutNFe.pdf");
    TfrlDANFeInutilizacaoRLRetrato::SalvarPDF(*this, inu, arquivo);
    // Recorded only after saving, so a failed save does not report a file.
    SetArquivoPDF(arquivo);
}

void TFdkNFeDANFeRL::ImprimirINUTILIZACAOPDF(std::string* AStream, const nfe::TNFe*) {
    if (!AStream) throw EFdkNFeException("AStream precisa estar definido");
    // Emptied before the data check, so a failure does not leave an earlier PDF in the caller's
    // buffer.
    AStream->clear();
    TfrlDANFeInutilizacaoRLRetrato::SalvarPDF(*this, Inutilizacao(), *AStream);
}

}  // namespace printouts

#pragma once
// The NF-e's and NFC-e's own codes by name: its event types and the lists of
// statuses its transmitter reads (the authorities' codes themselves are in
// service/emission/codigos_sefaz.h).
#include "service/emission/codigos_sefaz.h"

namespace nfe {

// The document models.
inline constexpr int kModeloNFe = 55;
inline constexpr int kModeloNFCe = 65;

// Event types.
inline constexpr int kTpEventoCartaCorrecao = 110110;
inline constexpr int kTpEventoCancelamento = 110111;
inline constexpr int kTpEventoCancelamentoSubstituicao = 110112;

// A cancellation the mapping stores: the voiding's statuses (151 is one
// registered after its deadline) and the cancellation event's.
inline constexpr int kListaCanceladoNFe[] = {
    service::kCStatCancelamentoHomologado, service::kCStatCancelamentoForaDePrazo,
    service::kCStatEventoCancelamentoForaDePrazo, service::kCStatEventoRegistrado};
// A situation answer of a cancelled note that carries the cancellation itself.
inline constexpr int kListaSituacaoCanceladaNFe[] = {service::kCStatCancelamentoHomologado,
                                                     service::kCStatCancelamentoForaDePrazo};

// Statuses of a key the authority already holds for some document: the
// NF-e's situation answer names a cancelled note by its cancellation's status
// or its event's, so every status of kListaCanceladoNFe counts (the MDF-e's
// list differs: its query names a closed manifest, 132).
inline bool ChaveEmUsoNFe(int cStat) {
    return service::NaLista(cStat, service::kListaAutorizado) ||
           service::NaLista(cStat, service::kListaDenegado) ||
           service::NaLista(cStat, kListaCanceladoNFe);
}

// Statuses whose mapping stores the document, which gets its processed form
// (with the protocol): the key in use, less the event's own registration.
inline bool GuardaDocumentoNFe(int cStat) {
    return ChaveEmUsoNFe(cStat) && cStat != service::kCStatEventoRegistrado;
}

// Answers that keep the processed document when the component raised them:
// a denial, or the key held by another document.
inline bool DenegadaOuDuplicidadeNFe(int cStat) {
    return service::NaLista(cStat, service::kListaDenegado) || cStat == service::kCStatDuplicidade;
}

}  // namespace nfe

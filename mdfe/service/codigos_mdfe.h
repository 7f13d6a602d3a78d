#pragma once
// The MDF-e's own codes by name: its event types, its statuses, and the
// lists its transmitter reads (the authorities' codes shared with the NF-e
// are in service/emission/codigos_sefaz.h).
#include <string>

#include "service/emission/codigos_sefaz.h"

namespace mdfe {

// Event types, as the events' texts write them.
inline constexpr int kTpEventoCancelamentoMDFe = 110111;
inline constexpr int kTpEventoEncerramentoMDFe = 110112;

// The closing of a manifest, registered.
inline constexpr int kCStatEncerramentoHomologado = 132;
// The query of unclosed manifests: some found, none found.
inline constexpr int kCStatNaoEncerradosEncontrados = 111;
inline constexpr int kCStatNaoEncerradosNenhum = 112;
// An event the authority already registered (a repeat of one that went out).
inline constexpr int kCStatEventoDuplicadoMDFe = 631;

// Statuses of a key the authority holds for a manifest. Its situation answer
// names a closed manifest (132) and a cancelled one by the voiding's status
// alone, so the NF-e's event statuses (135, 151, 155) are not among them.
inline constexpr int kListaChaveEmUsoMDFe[] = {service::kCStatAutorizado,
                                               service::kCStatCancelamentoHomologado,
                                               service::kCStatUsoDenegado,
                                               kCStatEncerramentoHomologado,
                                               service::kCStatAutorizadoForaDePrazo,
                                               service::kCStatDenegadoEmitente,
                                               service::kCStatDenegadoDestinatario};

// The denials the mapping stores. Outside the query of unclosed manifests a
// 111 is read as a denial too, and the recipient's in its state (303) counts,
// which the NF-e's list leaves out.
inline constexpr int kListaDenegadoMDFe[] = {
    service::kCStatUsoDenegado, kCStatNaoEncerradosEncontrados, service::kCStatDenegadoDestinatario,
    service::kCStatDenegadoDestinatarioNaUF, service::kCStatDenegadoEmitente};

inline bool ChaveEmUsoMDFe(int cStat) {
    return service::NaLista(cStat, kListaChaveEmUsoMDFe);
}

}  // namespace mdfe

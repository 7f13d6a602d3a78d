#pragma once
// UTC offsets of the date-times the documents carry. Workers for issuers of
// different states run side by side, so the offset is asked per call with the
// state and the moment; nothing here reads or sets a process-wide time zone
// except the "system" mode, which reads the process's own offset.
#include <chrono>
#include <string>

#include "platform/util/data_hora.h"

namespace dfe {

enum class ModoFusoHorario {
    mfSistema,  // the offset of the process's local time
    mfFixo,     // one configured offset for every state
    mfUF,       // the state's legal time
};

struct RegraFusoHorario {
    ModoFusoHorario Modo = ModoFusoHorario::mfUF;
    // "-03:00" style; used by mfFixo.
    std::string Fixo = "-03:00";

    // "±hh:mm" of the state (two letters, "90"/"91"/empty count as DF) at the
    // local date-time `dt`.
    std::string DeslocamentoUTC(const std::string& UF, platform::TDateTime dt) const;
    // "yyyy-mm-ddThh:nn:ss" followed by the offset (25 characters).
    std::string DataHoraComFuso(platform::TDateTime dt, const std::string& UF) const;
};

// The clock time of the state (its legal offset) at an instant, whatever the
// host's zone: the time the service stamps on what it sends for that state.
platform::TDateTime HoraLegalDaUF(const std::string& UF,
                                  std::chrono::system_clock::time_point instante);
// The same at the process clock's now (platform::RelogioAtual).
platform::TDateTime AgoraNaUF(const std::string& UF);
// The process clock's now on the clock of a fixed offset ("-03:00" style).
platform::TDateTime AgoraNoDeslocamento(const std::string& deslocamento);
// Whether a text is an offset of the "±hh:mm" form.
bool DeslocamentoValido(const std::string& deslocamento);

// An XML date-time ("2026-01-12T11:27:13-03:00", "...Z", fractions allowed)
// as the host's local clock time of the instant it names: answers give every
// date-time in one zone. A text without offset is taken as written; 0 when
// it does not read.
platform::TDateTime DataHoraNoFusoLocal(const std::string& texto);
// The date-time of `tag` in an answer's text in the host's zone (the text
// keeps the authority's offset, which a reader of the model drops); `lido`
// when the text has none.
platform::TDateTime DataHoraLocalDaResposta(const std::string& resposta, const std::string& tag,
                                            platform::TDateTime lido);

// The state rule alone: AM, RR, RO, MT, MS -04:00, AC -05:00, the others -03:00,
// an hour less in the daylight-saving periods that Brazil kept (2008 to 2019)
// for the states of the South, South-East and Centre-West.
std::string DeslocamentoUTCdaUF(const std::string& UF, platform::TDateTime dt);

}  // namespace dfe

#pragma once
// The date and the time of day of one date-time, each read and replaced
// alone, so that `dEmi` and `hEmi` can be set in either order.
#include "platform/util/data_hora.h"

namespace sat {

using platform::TDateTime;

inline TDateTime DataDe(TDateTime dh) {
    return platform::DateOf(dh);
}
inline TDateTime HoraDe(TDateTime dh) {
    return platform::TimeOf(dh);
}
inline TDateTime ComData(TDateTime dh, TDateTime data) {
    return platform::DateOf(data) + platform::TimeOf(dh);
}
inline TDateTime ComHora(TDateTime dh, TDateTime hora) {
    return platform::DateOf(dh) + platform::TimeOf(hora);
}

}  // namespace sat

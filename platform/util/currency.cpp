/*
 * Converts and scales fixed-point money held as a 64-bit integer. Multiplication and division
 * share one 128-bit helper that rounds and checks the range, throwing before the stored value
 * changes.
 */
#include "platform/util/currency.h"

#include <limits>
#include <stdexcept>

#include "platform/util/data_hora.h"
#include "platform/util/formatos.h"

namespace platform {

namespace {

// a * b / d rounded half away from zero, in 128 bits so products do not overflow.
int64_t MultDiv(int64_t a, int64_t b, int64_t d) {
    __int128 p = static_cast<__int128>(a) * b;
    __int128 q = p / d, r = p % d;
    __int128 dobro = (r < 0 ? -r : r) * 2;
    __int128 absd = d < 0 ? -d : d;
    // Comparing twice the remainder with the divisor finds halves exactly: 5 / 2 leaves 1, so 2
    // becomes 3, and -5 / 2 becomes -3.
    if (dobro >= absd) q += ((p < 0) != (d < 0)) ? -1 : 1;
    if (q > std::numeric_limits<int64_t>::max() || q < std::numeric_limits<int64_t>::min())
        throw std::overflow_error("Valor fora do intervalo de Currency");
    return static_cast<int64_t>(q);
}

}  // namespace

Currency Currency::DeDouble(double valor) {
    // Rounding to four places happens in the text form, which is then parsed back with the same
    // separator.
    std::string t = FormatarDecimal(valor, 4, '.');
    Currency c;
    if (!TryStrToCurr(t, c, FormatSettings{.DecimalSeparator = '.', .ThousandSeparator = 0}))
        throw ConvertError("Valor fora do intervalo de Currency: " + t);
    return c;
}

std::string Currency::ParaTexto(int casas, char separador) const {
    return FormatarDecimal(*this, casas, separador);
}

Currency& Currency::operator*=(Currency o) {
    // The raw product carries the scale twice; dividing by kEscala removes one.
    bruto_ = MultDiv(bruto_, o.bruto_, kEscala);
    return *this;
}

Currency& Currency::operator/=(Currency o) {
    if (o.bruto_ == 0) throw std::domain_error("Divisão por zero");
    bruto_ = MultDiv(bruto_, kEscala, o.bruto_);
    return *this;
}

}  // namespace platform

/*
 * Converts the single value a Variant holds into the type a caller asks for. The Try methods look
 * at which alternative is stored and give an empty optional when it cannot be converted; the As
 * methods for numbers, dates and Booleans call them and pass the result through one helper, which
 * turns an empty result into a default or an exception. Text goes through local readers that try
 * the default format first and a second layout afterwards.
 */
#include "dfe/variant.h"

#include <cmath>
#include <limits>

#include "platform/util/formatos.h"

namespace dfe {

namespace {

using platform::ConvertError;

// Second chance for numbers in text: it is used only after the default settings refuse the text,
// so text that both accept keeps the default reading.
const platform::FormatSettings kPonto{.DecimalSeparator = '.', .ThousandSeparator = 0};

// Shared end of the As methods. Only a null origin falls back to T{}; an empty string is not null,
// so if it does not convert it raises like other text.
template <typename T>
T Exigir(const std::optional<T>& v, const Variant& origem, const char* tipo) {
    if (v) return *v;
    if (origem.IsNull()) return T{};
    throw ConvertError("Não foi possível converter '" + origem.AsString() + "' para " + tipo);
}

std::optional<double> TextoParaDouble(const std::string& t) {
    double d = 0;
    if (platform::TryStrToFloat(t, d)) return d;
    if (platform::TryStrToFloat(t, d, kPonto)) return d;
    return std::nullopt;
}

// Blanks at both ends are cut first because the layout test below relies on fixed positions; its
// length test comes before the indexing.
std::optional<TDateTime> TextoParaData(const std::string& texto) {
    std::string_view t = texto;
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    TDateTime dt = 0;
    if (platform::TryStrToDateTime(t, dt)) return dt;
    // yyyy-mm-dd[Thh:nn:ss]
    if (t.size() >= 10 && t[4] == '-' && t[7] == '-') {
        std::string s(t);
        if (s.size() > 10 && (s[10] == 'T' || s[10] == ' ')) s[10] = ' ';
        // Keeps date, blank and time, 10 + 1 + 8 characters. "2026-03-15T10:20:30-03:00" becomes
        // "2026-03-15 10:20:30": the offset is discarded, not applied.
        if (s.size() > 19) s.resize(19);
        platform::FormatSettings iso{.DateSeparator = '-', .ShortDateFormat = "yyyy/mm/dd"};
        if (platform::TryStrToDateTime(s, dt, iso)) return dt;
    }
    return std::nullopt;
}

}  // namespace

std::string Variant::AsString() const {
    // std::visit needs a call for each alternative, so a type added to valor_ needs its overload
    // here.
    struct Visitante {
        std::string operator()(std::monostate) const { return {}; }
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(int64_t v) const { return std::to_string(v); }
        std::string operator()(double v) const { return platform::FloatToStr(v); }
        std::string operator()(bool v) const { return v ? "True" : "False"; }
        std::string operator()(Currency v) const { return platform::CurrToStr(v); }
    };
    return std::visit(Visitante{}, valor_);
}

std::optional<int64_t> Variant::TryInt64() const {
    auto deDouble = [](double d) -> std::optional<int64_t> {
        // NaN would pass the size comparison, so finiteness is tested first. The limit lies just
        // under 2^63 (about 9.22e18), which keeps llround within range.
        if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) return std::nullopt;
        return static_cast<int64_t>(std::llround(d));
    };
    if (auto* i = std::get_if<int64_t>(&valor_)) return *i;
    // True is -1 as a number, here and in TryDouble, not 1.
    if (auto* b = std::get_if<bool>(&valor_)) return *b ? -1 : 0;
    if (auto* d = std::get_if<double>(&valor_)) return deDouble(*d);
    if (auto* c = std::get_if<Currency>(&valor_)) {
        int64_t b = c->Bruto();
        // Rounds in whole numbers, without going through double. Division truncates towards zero
        // and the remainder keeps the sign: with a scale of 10000, raw 25000 gives 2 and 5000, so
        // 3, and raw -25000 gives -3.
        int64_t q = b / Currency::kEscala, r = b % Currency::kEscala;
        if (r >= Currency::kEscala / 2) ++q;
        if (r <= -Currency::kEscala / 2) --q;
        return q;
    }
    if (auto* s = std::get_if<std::string>(&valor_)) {
        int64_t v = 0;
        // Whole text is read as an integer first, because a double cannot hold every value beyond
        // 2^53. Only then is "2,5" read as a fraction and rounded to 3.
        if (platform::TryStrToInt64(*s, v)) return v;
        if (auto d = TextoParaDouble(*s)) return deDouble(*d);
    }
    return std::nullopt;
}

std::optional<double> Variant::TryDouble() const {
    if (auto* d = std::get_if<double>(&valor_)) return *d;
    if (auto* i = std::get_if<int64_t>(&valor_)) return static_cast<double>(*i);
    if (auto* b = std::get_if<bool>(&valor_)) return *b ? -1.0 : 0.0;
    if (auto* c = std::get_if<Currency>(&valor_)) return c->ParaDouble();
    if (auto* s = std::get_if<std::string>(&valor_)) return TextoParaDouble(*s);
    return std::nullopt;
}

std::optional<Currency> Variant::TryCurrency() const {
    if (auto* c = std::get_if<Currency>(&valor_)) return *c;
    if (auto* i = std::get_if<int64_t>(&valor_)) {
        // Checked by division, so that the test itself cannot overflow before the value is scaled.
        if (*i > std::numeric_limits<int64_t>::max() / Currency::kEscala ||
            *i < std::numeric_limits<int64_t>::min() / Currency::kEscala)
            return std::nullopt;
        return Currency(*i);
    }
    if (auto* s = std::get_if<std::string>(&valor_)) {
        Currency c;
        if (platform::TryStrToCurr(*s, c) || platform::TryStrToCurr(*s, c, kPonto)) return c;
        return std::nullopt;
    }
    // Only double, Boolean and null get this far; null leaves with an empty optional.
    auto d = TryDouble();
    if (!d || !std::isfinite(*d) || std::fabs(*d) > 9.2e14) return std::nullopt;
    return Currency::DeDouble(*d);
}

std::optional<TDateTime> Variant::TryDateTime() const {
    if (auto* s = std::get_if<std::string>(&valor_)) return TextoParaData(*s);
    // Without this, true would become -1 and read as the day before 1899-12-30.
    if (std::holds_alternative<bool>(valor_)) return std::nullopt;
    return TryDouble();
}

std::optional<bool> Variant::TryBoolean() const {
    if (auto* b = std::get_if<bool>(&valor_)) return *b;
    if (auto* s = std::get_if<std::string>(&valor_)) {
        std::string t;
        // The cast matters for accented bytes: tolower has undefined behaviour for negative values
        // other than EOF.
        for (char c : *s) t += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (t == "true") return true;
        if (t == "false") return false;
    }
    // Text other than the two words still counts if it is a number, so "0" is false and "-1" is
    // true.
    if (auto d = TryDouble()) return *d != 0;
    return std::nullopt;
}

int Variant::AsInteger() const {
    auto v = TryInt64();
    // An out-of-range value is emptied so that it raises in Exigir instead of being cut by the
    // cast.
    if (v && (*v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max()))
        v.reset();
    return static_cast<int>(Exigir(v, *this, "Integer"));
}
int64_t Variant::AsInt64() const {
    return Exigir(TryInt64(), *this, "Int64");
}
double Variant::AsDouble() const {
    return Exigir(TryDouble(), *this, "Double");
}
Currency Variant::AsCurrency() const {
    return Exigir(TryCurrency(), *this, "Currency");
}
// Null gives day 0, which is 1899-12-30, not an empty date.
TDateTime Variant::AsDateTime() const {
    return Exigir(TryDateTime(), *this, "Date");
}
bool Variant::AsBoolean() const {
    return Exigir(TryBoolean(), *this, "Boolean");
}

}  // namespace dfe

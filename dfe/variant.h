#pragma once
// Variant: the value a writer receives for one field and a typed read gives
// back: nothing, text, whole number, floating-point number (also a TDateTime),
// Boolean or Currency.
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/util/currency.h"
#include "platform/util/data_hora.h"

namespace dfe {

using platform::Currency;
using platform::TDateTime;

class Variant {
  public:
    Variant() = default;
    Variant(const char* v) : valor_(std::string(v ? v : "")) {}
    Variant(std::string v) : valor_(std::move(v)) {}
    Variant(std::string_view v) : valor_(std::string(v)) {}
    template <std::integral T>
    requires(!std::same_as<T, bool>) Variant(T v) : valor_(static_cast<int64_t>(v)) {}
    Variant(double v) : valor_(v) {}
    Variant(bool v) : valor_(v) {}
    Variant(Currency v) : valor_(v) {}

    bool IsNull() const { return valor_.index() == 0; }
    bool IsString() const { return std::holds_alternative<std::string>(valor_); }
    bool IsInteger() const { return std::holds_alternative<int64_t>(valor_); }
    bool IsDouble() const { return std::holds_alternative<double>(valor_); }
    bool IsBoolean() const { return std::holds_alternative<bool>(valor_); }
    bool IsCurrency() const { return std::holds_alternative<Currency>(valor_); }

    // The value as text: "" for nothing, decimal for numbers (Brazilian
    // separator for fractions), "True"/"False".
    std::string AsString() const;

    // Conversions that give nothing when the value does not convert. Text is
    // read as a number with "," or "." as decimal separator; fractions become
    // whole numbers rounded half away from zero.
    std::optional<int64_t> TryInt64() const;
    std::optional<double> TryDouble() const;
    std::optional<Currency> TryCurrency() const;
    // Numbers are days since 1899-12-30; text is a Brazilian date-time
    // ("dd/mm/yyyy hh:nn:ss") or a layout one ("yyyy-mm-ddThh:nn:ss").
    std::optional<TDateTime> TryDateTime() const;
    std::optional<bool> TryBoolean() const;

    // The same, raising platform::ConvertError when the value does not
    // convert; nothing converts to 0, "" or false.
    int AsInteger() const;
    int64_t AsInt64() const;
    double AsDouble() const;
    Currency AsCurrency() const;
    TDateTime AsDateTime() const;
    bool AsBoolean() const;

    friend bool operator==(const Variant&, const Variant&) = default;

  private:
    std::variant<std::monostate, std::string, int64_t, double, bool, Currency> valor_;
};

}  // namespace dfe

#pragma once
// Currency: a fixed-point amount with four decimal places, held as an int64
// scaled by 10,000. Conversions from double and products round half away from
// zero to the fourth place.
#include <compare>
#include <cstdint>
#include <string>

namespace platform {

class Currency {
  public:
    static constexpr int64_t kEscala = 10000;

    constexpr Currency() = default;
    constexpr Currency(int valor) : bruto_(static_cast<int64_t>(valor) * kEscala) {}
    constexpr Currency(int64_t valor) : bruto_(valor * kEscala) {}
    // From a binary floating-point number, rounded to four places by its
    // shortest decimal form (so 1.00005 gives 1.0001). NaN and infinities give 0.
    static Currency DeDouble(double valor);
    static constexpr Currency DeBruto(int64_t bruto) {
        Currency c;
        c.bruto_ = bruto;
        return c;
    }

    constexpr int64_t Bruto() const { return bruto_; }
    double ParaDouble() const { return static_cast<double>(bruto_) / kEscala; }
    // The whole part, cut toward zero.
    constexpr int64_t Inteiro() const { return bruto_ / kEscala; }
    constexpr bool EhInteiro() const { return bruto_ % kEscala == 0; }

    // Exactly `casas` decimals (0 to 18), half away from zero, no thousands
    // separator; "-" only when the written value is not zero.
    std::string ParaTexto(int casas = 4, char separador = '.') const;

    constexpr Currency operator-() const { return DeBruto(-bruto_); }
    constexpr Currency& operator+=(Currency o) {
        bruto_ += o.bruto_;
        return *this;
    }
    constexpr Currency& operator-=(Currency o) {
        bruto_ -= o.bruto_;
        return *this;
    }
    Currency& operator*=(Currency o);
    Currency& operator/=(Currency o);  // division by zero raises std::domain_error

    friend constexpr Currency operator+(Currency a, Currency b) { return a += b; }
    friend constexpr Currency operator-(Currency a, Currency b) { return a -= b; }
    friend Currency operator*(Currency a, Currency b) { return a *= b; }
    friend Currency operator/(Currency a, Currency b) { return a /= b; }
    friend constexpr bool operator==(Currency a, Currency b) = default;
    friend constexpr auto operator<=>(Currency a, Currency b) = default;

  private:
    int64_t bruto_ = 0;
};

}  // namespace platform

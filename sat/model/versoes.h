#pragma once
// Layout versions of the CF-e, as the version rules compare them.
#include "platform/util/currency.h"

namespace sat {

inline constexpr platform::Currency kVersao007 = platform::Currency::DeBruto(700);
inline constexpr platform::Currency kVersao008 = platform::Currency::DeBruto(800);
inline constexpr platform::Currency kVersao009 = platform::Currency::DeBruto(900);
inline constexpr platform::Currency kVersao010 = platform::Currency::DeBruto(1000);

}  // namespace sat

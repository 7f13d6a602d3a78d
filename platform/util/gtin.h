#pragma once
// GTIN (EAN/UPC) bar-code numbers: GS1 check digit and GS1 prefix ranges.
#include <string>
#include <string_view>

namespace platform {

// The empty text for a valid GTIN-8, -12, -13 or -14, otherwise the reason.
std::string VerificarGTIN(std::string_view gtin);

// The empty text when the GTIN is valid and its GS1 prefix belongs to a GS1
// member organisation (restricted-circulation numbers, coupons, refund
// receipts and unassigned prefixes are refused), otherwise the reason.
std::string VerificarPrefixoGTIN(std::string_view gtin);

// GS1 check digit of the digits before it (weights 3, 1, 3 ... from the right).
int DigitoGTIN(std::string_view semDigito);

}  // namespace platform

#pragma once
// Number and date texts. Nothing here reads or sets the C or C++ locale: the
// separators come from a FormatSettings, by default the Brazilian one
// (decimal ",", thousands ".", dates dd/mm/yyyy).
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/util/currency.h"
#include "platform/util/data_hora.h"

namespace platform {

struct FormatSettings {
    char DecimalSeparator = ',';
    char ThousandSeparator = '.';
    char DateSeparator = '/';
    char TimeSeparator = ':';
    std::string ShortDateFormat = "dd/mm/yyyy";
    std::string LongTimeFormat = "hh:nn:ss";
};

// The Brazilian settings (the defaults above).
const FormatSettings& FormatoBrasil();

// Fixed decimals, half away from zero, no thousands separator; "-" only for a
// written value that is not zero. A double is rounded by its shortest decimal
// form, so 1.005 gives "1.01". NaN and infinities give zero. `casas` 0 to 18.
std::string FormatarDecimal(double valor, int casas, char separador = '.');
std::string FormatarDecimal(Currency valor, int casas, char separador = '.');
// The number rounded to `casas` decimals, half away from zero (as above).
double ArredondarDecimal(double valor, int casas);

// Delphi-style number patterns: "0" (digit), "#" (optional digit), "." (decimal
// point), "," (thousands grouping), text in quotes or other characters copied;
// up to three sections "positive;negative;zero". Rounding half away from zero.
std::string FormatFloat(std::string_view formato, double valor,
                        const FormatSettings& fs = FormatoBrasil());
std::string FormatCurr(std::string_view formato, Currency valor,
                       const FormatSettings& fs = FormatoBrasil());

// Up to 15 significant digits, decimal separator of the settings.
std::string FloatToStr(double valor, const FormatSettings& fs = FormatoBrasil());
// Shortest form of the amount (no trailing zeros).
std::string CurrToStr(Currency valor, const FormatSettings& fs = FormatoBrasil());

// Blanks around, a sign, digits with one decimal separator of the settings and
// an exponent ("E+3"); no thousands separators. ConvertError otherwise.
double StrToFloat(std::string_view texto, const FormatSettings& fs = FormatoBrasil());
bool TryStrToFloat(std::string_view texto, double& valor,
                   const FormatSettings& fs = FormatoBrasil());
double StrToFloatDef(std::string_view texto, double padrao,
                     const FormatSettings& fs = FormatoBrasil());
// As StrToFloat, exactly to four places (half away from zero), no exponent.
Currency StrToCurr(std::string_view texto, const FormatSettings& fs = FormatoBrasil());
bool TryStrToCurr(std::string_view texto, Currency& valor,
                  const FormatSettings& fs = FormatoBrasil());

// Whole numbers: blanks around, a sign and decimal digits (or "$"/"0x" hex).
bool TryStrToInt(std::string_view texto, int& valor);
int StrToIntDef(std::string_view texto, int padrao);
bool TryStrToInt64(std::string_view texto, int64_t& valor);
int64_t StrToInt64(std::string_view texto);
int64_t StrToInt64Def(std::string_view texto, int64_t padrao);

// Dates with the settings' short date format and long time format. The time
// is left out of DateTimeToStr when it is midnight.
std::string DateToStr(TDateTime dt, const FormatSettings& fs = FormatoBrasil());
std::string TimeToStr(TDateTime dt, const FormatSettings& fs = FormatoBrasil());
std::string DateTimeToStr(TDateTime dt, const FormatSettings& fs = FormatoBrasil());
// Day, month and year in the order of ShortDateFormat separated by
// DateSeparator (a two-digit year is 20xx below 50, else 19xx), optionally
// followed by a blank and hh:nn[:ss[.zzz]]. ConvertError otherwise.
TDateTime StrToDate(std::string_view texto, const FormatSettings& fs = FormatoBrasil());
TDateTime StrToTime(std::string_view texto, const FormatSettings& fs = FormatoBrasil());
TDateTime StrToDateTime(std::string_view texto, const FormatSettings& fs = FormatoBrasil());
bool TryStrToDateTime(std::string_view texto, TDateTime& valor,
                      const FormatSettings& fs = FormatoBrasil());
TDateTime StrToDateTimeDef(std::string_view texto, TDateTime padrao,
                           const FormatSettings& fs = FormatoBrasil());

}  // namespace platform

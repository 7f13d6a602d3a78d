#pragma once
// TDateTime: days since 1899-12-30 as a double, the fraction being the time of
// day; zero means "no date".
#include <chrono>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>

namespace platform {

using TDateTime = double;

class ConvertError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct PartesDataHora {
    int ano = 0, mes = 0, dia = 0, hora = 0, minuto = 0, segundo = 0, milissegundo = 0;
};

// Raise ConvertError for a date or time out of range.
TDateTime EncodeDate(int ano, int mes, int dia);
TDateTime EncodeTime(int hora, int minuto, int segundo, int milissegundo = 0);
TDateTime EncodeDateTime(int ano, int mes, int dia, int hora, int minuto, int segundo,
                         int milissegundo = 0);
PartesDataHora DecodeDateTime(TDateTime dt);
// The same instant as broken-down local time, to whole seconds (tm_isdst left to mktime).
std::tm ParaTm(TDateTime v);

// Local time of the process's clock (platform::RelogioAtual).
TDateTime Now();
TDateTime ParaTDateTime(std::chrono::system_clock::time_point t);

// The instant an XML date-time names ("2026-01-12T11:27:13-03:00", "...Z",
// fractions of a second allowed); none when it does not read or carries no offset.
std::optional<std::chrono::system_clock::time_point> InstanteDataHoraXml(const std::string& texto);

// Delphi-style patterns: yyyy, yy, mm, dd, hh, nn, ss, zzz; other characters
// are copied ("dd/mm/yyyy hh:nn:ss:zzz").
std::string FormatDateTime(const std::string& formato, TDateTime dt);

// Whole number from text; ConvertError when the text is not a number.
int StrToInt(const std::string& texto);

// Non-raising forms of the encoders: false for a date or time out of range.
bool TryEncodeDate(int ano, int mes, int dia, TDateTime& dt);
bool TryEncodeTime(int hora, int minuto, int segundo, int milissegundo, TDateTime& dt);
bool TryEncodeDateTime(int ano, int mes, int dia, int hora, int minuto, int segundo,
                       int milissegundo, TDateTime& dt);

// The date part (whole days) and the time part (the fraction) of a date-time.
TDateTime DateOf(TDateTime dt);
TDateTime TimeOf(TDateTime dt);

}  // namespace platform

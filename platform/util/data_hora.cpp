/*
 * Converts dates between calendar fields, TDateTime day counts, system_clock instants and text.
 * The encoders check ranges and build the day count with the std::chrono calendar; DecodeDateTime
 * reverses that, and FormatDateTime and ParaTm work from the fields it returns. The raising
 * encoders throw ConvertError, while the Try forms return false and leave their output untouched.
 * Clock instants become local time on the way in, whereas the XML reader applies the written
 * offset and returns an absolute instant.
 */
#include "platform/util/data_hora.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "platform/util/relogio.h"

namespace platform {

namespace {
using namespace std::chrono;
constexpr int kDiasAte1970 = 25569;  // 1899-12-30 .. 1970-01-01

std::string doisDigitos(int v, int largura) {
    std::string s = std::to_string(v);
    while (static_cast<int>(s.size()) < largura) s.insert(s.begin(), '0');
    return s;
}
}  // namespace

TDateTime EncodeDate(int ano, int mes, int dia) {
    year_month_day ymd{year{ano}, month{static_cast<unsigned>(mes)},
                       day{static_cast<unsigned>(dia)}};
    if (ano < 1 || ano > 9999 || mes < 1 || mes > 12 || dia < 1 || !ymd.ok())
        throw ConvertError("Data inválida: " + std::to_string(ano) + "-" + std::to_string(mes) +
                           "-" + std::to_string(dia));
    // sys_days counts from 1970-01-01, so that date becomes 0 + 25569.
    return static_cast<double>(sys_days{ymd}.time_since_epoch().count() + kDiasAte1970);
}

TDateTime EncodeTime(int hora, int minuto, int segundo, int milissegundo) {
    if (hora < 0 || hora > 23 || minuto < 0 || minuto > 59 || segundo < 0 || segundo > 59 ||
        milissegundo < 0 || milissegundo > 999)
        throw ConvertError("Hora inválida: " + std::to_string(hora) + ":" + std::to_string(minuto) +
                           ":" + std::to_string(segundo));
    // The milliseconds since midnight over those in a day: 12:00 is 43,200,000 / 86,400,000 = 0.5.
    return (((hora * 60.0 + minuto) * 60.0 + segundo) * 1000.0 + milissegundo) / 86400000.0;
}

TDateTime EncodeDateTime(int ano, int mes, int dia, int hora, int minuto, int segundo,
                         int milissegundo) {
    return EncodeDate(ano, mes, dia) + EncodeTime(hora, minuto, segundo, milissegundo);
}

PartesDataHora DecodeDateTime(TDateTime dt) {
    PartesDataHora p;
    // Floor rather than truncation keeps the time of day non-negative before 1899-12-30: -1.25
    // splits into day -2 and fraction 0.75, which is 18:00. This matches EncodeDateTime, which
    // adds the time forward from the day.
    double dias = std::floor(dt);
    long long ms = std::llround((dt - dias) * 86400000.0);
    // Rounding can reach a full day, as with a fraction of 0.999999999999. Without the carry into
    // the date the hour would come out as 24.
    if (ms >= 86400000LL) {
        dias += 1;
        ms -= 86400000LL;
    }
    year_month_day ymd{sys_days{days{static_cast<long long>(dias) - kDiasAte1970}}};
    p.ano = static_cast<int>(ymd.year());
    p.mes = static_cast<int>(static_cast<unsigned>(ymd.month()));
    p.dia = static_cast<int>(static_cast<unsigned>(ymd.day()));
    p.hora = static_cast<int>(ms / 3600000);
    p.minuto = static_cast<int>(ms / 60000 % 60);
    p.segundo = static_cast<int>(ms / 1000 % 60);
    p.milissegundo = static_cast<int>(ms % 1000);
    return p;
}

TDateTime ParaTDateTime(system_clock::time_point t) {
    auto ms = duration_cast<milliseconds>(t.time_since_epoch()).count();
    // Division rounds down for instants before 1970, so the remainder stays within 0 to 999: -1 ms
    // gives second -1 and remainder 999. A negative remainder would make EncodeDateTime throw.
    std::time_t secs = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    int resto = static_cast<int>(ms - static_cast<long long>(secs) * 1000);
    std::tm local{};
    localtime_r(&secs, &local);
    return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                          local.tm_min, local.tm_sec, resto);
}

TDateTime Now() {
    return ParaTDateTime(RelogioAtual().Agora());
}

std::optional<system_clock::time_point> InstanteDataHoraXml(const std::string& texto) {
    int a = 0, me = 0, d = 0, h = 0, mi = 0, s = 0, n = 0;
    // %n stores the number of characters read and does not count in the result, so 6 means that
    // all the fields matched and n points just past the seconds.
    if (std::sscanf(texto.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &a, &me, &d, &h, &mi, &s, &n) != 6)
        return std::nullopt;
    TDateTime escrito = 0;
    if (!TryEncodeDateTime(a, me, d, h, mi, s, 0, escrito)) return std::nullopt;
    std::size_t p = static_cast<std::size_t>(n);
    // Digits of a fractional second are skipped, not kept; the result has whole seconds.
    if (p < texto.size() && texto[p] == '.')
        while (++p < texto.size() && std::isdigit(static_cast<unsigned char>(texto[p]))) {
        }
    long long deslocamento = 0;
    if (p < texto.size() && (texto[p] == 'Z' || texto[p] == 'z')) {
        deslocamento = 0;
    } else if (p + 6 <= texto.size() && (texto[p] == '+' || texto[p] == '-') &&
               std::isdigit(static_cast<unsigned char>(texto[p + 1])) &&
               std::isdigit(static_cast<unsigned char>(texto[p + 2])) && texto[p + 3] == ':' &&
               std::isdigit(static_cast<unsigned char>(texto[p + 4])) &&
               std::isdigit(static_cast<unsigned char>(texto[p + 5]))) {
        const int oh = (texto[p + 1] - '0') * 10 + (texto[p + 2] - '0');
        const int om = (texto[p + 4] - '0') * 10 + (texto[p + 5] - '0');
        // Signed seconds east of UTC: "-03:00" gives -10800.
        deslocamento = (texto[p] == '-' ? -1 : 1) * (oh * 3600LL + om * 60LL);
    } else {
        // Without an offset the text does not fix an instant, so local time is not assumed.
        return std::nullopt;
    }
    // Subtracting the offset leads to UTC: 11:27:13 at -03:00 becomes 14:27:13. Rounding is needed
    // because a time held as a fraction of a day may fall just short of its whole second.
    const long long segundos = std::llround((escrito - kDiasAte1970) * 86400.0) - deslocamento;
    return system_clock::time_point{seconds(segundos)};
}

std::string FormatDateTime(const std::string& formato, TDateTime dt) {
    PartesDataHora p = DecodeDateTime(dt);
    std::string r;
    size_t i = 0;
    // compare clips the range at the end of the pattern, so a token cut short there simply does
    // not match.
    auto comeca = [&](const char* tok) {
        return formato.compare(i, std::char_traits<char>::length(tok), tok) == 0;
    };
    while (i < formato.size()) {
        // The four-letter token must be tried before "yy", which would otherwise match its first
        // half and write the short year twice. Tokens are case-sensitive, and minutes are "nn"
        // because "mm" is the month.
        if (comeca("yyyy")) {
            r += doisDigitos(p.ano, 4);
            i += 4;
        } else if (comeca("yy")) {
            r += doisDigitos(p.ano % 100, 2);
            i += 2;
        } else if (comeca("mm")) {
            r += doisDigitos(p.mes, 2);
            i += 2;
        } else if (comeca("dd")) {
            r += doisDigitos(p.dia, 2);
            i += 2;
        } else if (comeca("hh")) {
            r += doisDigitos(p.hora, 2);
            i += 2;
        } else if (comeca("nn")) {
            r += doisDigitos(p.minuto, 2);
            i += 2;
        } else if (comeca("ss")) {
            r += doisDigitos(p.segundo, 2);
            i += 2;
        } else if (comeca("zzz")) {
            r += doisDigitos(p.milissegundo, 3);
            i += 3;
        } else {
            r += formato[i];
            ++i;
        }
    }
    return r;
}

int StrToInt(const std::string& texto) {
    if (texto.empty()) throw ConvertError("'' não é um valor inteiro válido");
    size_t i = 0;
    bool neg = false;
    if (texto[0] == '-' || texto[0] == '+') {
        neg = texto[0] == '-';
        i = 1;
    }
    if (i >= texto.size()) throw ConvertError("'" + texto + "' não é um valor inteiro válido");
    long long v = 0;
    for (; i < texto.size(); ++i) {
        if (texto[i] < '0' || texto[i] > '9')
            throw ConvertError("'" + texto + "' não é um valor inteiro válido");
        v = v * 10 + (texto[i] - '0');
        // Checked after each digit, so v cannot overflow however long the text is. The limit is
        // one above the largest int to let -2147483648 through; the check after the sign is
        // applied rejects the positive 2147483648.
        if (v > 2147483648LL) throw ConvertError("'" + texto + "' não é um valor inteiro válido");
    }
    if (neg) v = -v;
    if (v > 2147483647LL) throw ConvertError("'" + texto + "' não é um valor inteiro válido");
    return static_cast<int>(v);
}

bool TryEncodeDate(int ano, int mes, int dia, TDateTime& dt) {
    // Bounds come before the casts because std::chrono's month and day may keep only the low byte
    // of a larger number. ok() then settles the length of the month, including 29 February.
    if (ano < 1 || ano > 9999 || mes < 1 || mes > 12 || dia < 1 || dia > 31) return false;
    year_month_day ymd{year{ano}, month{static_cast<unsigned>(mes)},
                       day{static_cast<unsigned>(dia)}};
    if (!ymd.ok()) return false;
    dt = static_cast<double>(sys_days{ymd}.time_since_epoch().count() + kDiasAte1970);
    return true;
}

bool TryEncodeTime(int hora, int minuto, int segundo, int milissegundo, TDateTime& dt) {
    if (hora < 0 || hora > 23 || minuto < 0 || minuto > 59 || segundo < 0 || segundo > 59 ||
        milissegundo < 0 || milissegundo > 999)
        return false;
    // The ranges tested above are those of EncodeTime, so this call does not throw.
    dt = EncodeTime(hora, minuto, segundo, milissegundo);
    return true;
}

bool TryEncodeDateTime(int ano, int mes, int dia, int hora, int minuto, int segundo,
                       int milissegundo, TDateTime& dt) {
    // Both halves go to temporaries, so dt stays unchanged when the date is good but the time is
    // not.
    TDateTime d = 0, t = 0;
    if (!TryEncodeDate(ano, mes, dia, d) || !TryEncodeTime(hora, minuto, segundo, milissegundo, t))
        return false;
    dt = d + t;
    return true;
}

TDateTime DateOf(TDateTime dt) {
    return std::trunc(dt);
}

// For 45000.75, DateOf gives 45000 and this gives 0.75.
TDateTime TimeOf(TDateTime dt) {
    return std::fabs(dt - std::trunc(dt));
}

std::tm ParaTm(TDateTime v) {
    const PartesDataHora p = DecodeDateTime(v);
    std::tm t{};
    t.tm_year = p.ano - 1900;
    t.tm_mon = p.mes - 1;
    t.tm_mday = p.dia;
    t.tm_hour = p.hora;
    t.tm_min = p.minuto;
    t.tm_sec = p.segundo;
    // A negative value tells mktime to work out daylight saving itself; zero would assert that it
    // is not in force.
    t.tm_isdst = -1;
    return t;
}

}  // namespace platform

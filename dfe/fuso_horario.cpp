/*
 * Works out UTC offsets, by Brazilian state or by a configured rule, and converts instants into
 * the clock time they give. DeslocamentoUTCdaUF takes a state's standard offset and adds daylight
 * saving; HoraLegalDaUF applies it to an instant, and RegraFusoHorario uses it unless set to a
 * fixed text or the system's zone. Offsets travel as text such as "-03:00", written by Texto and
 * read back by Minutos. TDateTime counts days, hence the divisions by 1440 and 86400000.
 */
#include "dfe/fuso_horario.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <set>

#include "dfe/mensagens_util.h"
#include "platform/util/data_hora.h"
#include "platform/util/relogio.h"

namespace dfe {

namespace {

using platform::TDateTime;

// The sign is written apart from the digits, so -30 gives "-00:30" where a signed hour of zero
// would lose it.
std::string Texto(int minutos) {
    char buf[16];
    const int a = std::abs(minutos);
    std::snprintf(buf, sizeof buf, "%c%02d:%02d", minutos < 0 ? '-' : '+', a / 60, a % 60);
    return buf;
}

// The n-th Sunday (1-based) of a month.
TDateTime Domingo(int ano, int mes, int n) {
    TDateTime d = platform::EncodeDate(ano, mes, 1);
    // TDateTime 1 (1899-12-31) was a Sunday.
    const int semana = static_cast<int>(std::fmod(std::floor(d) - 1, 7.0));
    // Days from the 1st to the first Sunday. February 2018 began on a Thursday: semana is 4, ate
    // is 3, and the third Sunday is 4 + 14, the 18th.
    const int ate = semana == 0 ? 0 : 7 - semana;
    return d + ate + 7 * (n - 1);
}

// Daylight saving of the decree of 2008 (third Sunday of October to the third
// Sunday of February; from 2018 it began on the first Sunday of November), as
// kept until it was abolished in 2019. Carnival shifts are not modelled.
bool HorarioDeVerao(TDateTime dt) {
    const platform::PartesDataHora p = platform::DecodeDateTime(dt);
    auto inicio = [](int ano) { return ano >= 2018 ? Domingo(ano, 11, 1) : Domingo(ano, 10, 3); };
    auto fim = [](int ano) { return Domingo(ano, 2, 3); };
    // A season crosses the new year, so its start and its end are tested apart, each with its own
    // range of years. The start day counts from midnight; the end day is already outside.
    if (p.ano >= 2008 && p.ano <= 2018 && dt >= inicio(p.ano)) return true;
    if (p.ano >= 2009 && p.ano <= 2019 && dt < fim(p.ano)) return true;
    return false;
}

}  // namespace

std::string DeslocamentoUTCdaUF(const std::string& UF, TDateTime dt) {
    static const std::set<std::string> menos4 = {"AM", "RR", "RO", "MT", "MS"};
    static const std::set<std::string> comVerao = {"SP", "RJ", "ES", "MG", "PR", "SC",
                                                   "RS", "GO", "DF", "MT", "MS"};
    // The codes "90" and "91" and an empty state follow DF, daylight saving included.
    const std::string uf = UF == "90" || UF == "91" || UF.empty() ? "DF" : UF;
    int minutos = uf == "AC" ? -300 : menos4.count(uf) ? -240 : -180;
    // MT and MS are in both sets, so in summer they go from -240 to -180 minutes. A state in
    // neither set stays at -180.
    if (comVerao.count(uf) && HorarioDeVerao(dt)) minutos += 60;
    return Texto(minutos);
}

namespace {
// Reads fixed positions, so the text must have the form "+hh:mm". The sign covers hours and
// minutes together: "-03:30" gives -210.
int Minutos(const std::string& deslocamento) {
    const int h = std::atoi(deslocamento.substr(1, 2).c_str());
    const int m = std::atoi(deslocamento.substr(4, 2).c_str());
    return (deslocamento[0] == '-' ? -1 : 1) * (h * 60 + m);
}

// The instant as a date-time of UTC's clock.
TDateTime EmUTC(std::chrono::system_clock::time_point instante) {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(instante.time_since_epoch()).count();
    // 25569 is the TDateTime of 1970-01-01, where the system clock's count starts.
    return 25569.0 + static_cast<double>(ms) / 86400000.0;
}
}  // namespace

TDateTime HoraLegalDaUF(const std::string& UF, std::chrono::system_clock::time_point instante) {
    const TDateTime utc = EmUTC(instante);
    // The rule is written for the state's own clock: asked at the standard
    // time first, then at the time it gives.
    TDateTime local = utc + Minutos(DeslocamentoUTCdaUF(UF, utc - 3.0 / 24)) / 1440.0;
    local = utc + Minutos(DeslocamentoUTCdaUF(UF, local)) / 1440.0;
    // Whole milliseconds, as every other clock reading.
    return std::round(local * 86400000.0) / 86400000.0;
}

TDateTime AgoraNaUF(const std::string& UF) {
    return HoraLegalDaUF(UF, platform::RelogioAtual().Agora());
}

bool DeslocamentoValido(const std::string& d) {
    auto digito = [&](std::size_t i) { return std::isdigit(static_cast<unsigned char>(d[i])); };
    // The length is tested first, which keeps the indexed reads that follow within the text.
    return d.size() == 6 && (d[0] == '+' || d[0] == '-') && digito(1) && digito(2) && d[3] == ':' &&
           digito(4) && digito(5);
}

// The offset must have the form DeslocamentoValido accepts, since Minutos reads it by position.
TDateTime AgoraNoDeslocamento(const std::string& deslocamento) {
    const TDateTime local =
        EmUTC(platform::RelogioAtual().Agora()) + Minutos(deslocamento) / 1440.0;
    return std::round(local * 86400000.0) / 86400000.0;
}

TDateTime DataHoraNoFusoLocal(const std::string& texto) {
    // A text that names an instant is converted to the local zone; otherwise its date and time are
    // taken as written. Zero means that neither worked.
    if (const auto instante = platform::InstanteDataHoraXml(texto))
        return platform::ParaTDateTime(*instante);
    int a = 0, me = 0, d = 0, h = 0, mi = 0, se = 0;
    if (std::sscanf(texto.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &a, &me, &d, &h, &mi, &se) != 6)
        return 0;
    TDateTime escrito = 0;
    return platform::TryEncodeDateTime(a, me, d, h, mi, se, 0, escrito) ? escrito : 0;
}

TDateTime DataHoraLocalDaResposta(const std::string& resposta, const std::string& tag,
                                  TDateTime lido) {
    const TDateTime t = DataHoraNoFusoLocal(TextoTag(resposta, tag));
    // Zero marks a tag without a usable date, and the value already read is kept.
    return t != 0 ? t : lido;
}

std::string RegraFusoHorario::DeslocamentoUTC(const std::string& UF, TDateTime dt) const {
    switch (Modo) {
        case ModoFusoHorario::mfFixo:
            return Fixo;
        case ModoFusoHorario::mfSistema: {
            // dt is taken as the system's own clock time, so the offset is the one in force on
            // that date and not today's. tm_gmtoff is in seconds: -10800 becomes -180 minutes,
            // "-03:00".
            std::tm t = platform::ParaTm(dt);
            const std::time_t instante = std::mktime(&t);
            std::tm local{};
            localtime_r(&instante, &local);
            return Texto(static_cast<int>(local.tm_gmtoff / 60));
        }
        case ModoFusoHorario::mfUF:
            break;
    }
    return DeslocamentoUTCdaUF(UF, dt);
}

std::string RegraFusoHorario::DataHoraComFuso(TDateTime dt, const std::string& UF) const {
    // The offset is asked for the same dt that is printed: under the state rule, noon of
    // 2017-11-05 in SP ends in "-02:00".
    return platform::FormatDateTime("yyyy-mm-ddThh:nn:ss", dt) + DeslocamentoUTC(UF, dt);
}

}  // namespace dfe

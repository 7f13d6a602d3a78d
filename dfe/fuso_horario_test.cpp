/*
 * Checks the offset rules and the conversions between an instant and a clock time. Fixed
 * date-times go through the state rule and the three modes first. Known instants are then turned
 * into state clocks, and date-time texts into host clocks, while a guard object switches the
 * process's TZ. Since TZ belongs to the whole process, the guard must restore it before the next
 * case runs.
 */
#include "dfe/fuso_horario.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace dfe {
namespace {

using platform::EncodeDateTime;

// Pairs of rows bracket the changes of the clock. In 2017, 23:00 on 14 October still gives -03:00
// for SP and 01:00 on the 15th gives -02:00. In 2018 the period starts later: 21 October is still
// -03:00 and 4 November is -02:00.
TEST(FusoHorario, RegraDaUF) {
    struct Caso {
        const char* uf;
        int ano, mes, dia, hora;
        const char* esperado;
    } casos[] = {
        {"SP", 2026, 1, 12, 11, "-03:00"},
        {"AM", 2026, 1, 12, 11, "-04:00"},
        {"RR", 2026, 6, 1, 0, "-04:00"},
        {"RO", 2026, 6, 1, 0, "-04:00"},
        {"MT", 2026, 6, 1, 0, "-04:00"},
        {"MS", 2026, 6, 1, 0, "-04:00"},
        {"AC", 2026, 1, 12, 11, "-05:00"},
        {"91", 2026, 1, 12, 11, "-03:00"},
        {"", 2026, 1, 12, 11, "-03:00"},
        {"BA", 2026, 1, 12, 11, "-03:00"},
        // Daylight saving while Brazil kept it.
        {"SP", 2015, 1, 10, 12, "-02:00"},
        {"MS", 2015, 1, 10, 12, "-03:00"},
        {"AC", 2015, 1, 10, 12, "-05:00"},
        {"BA", 2015, 1, 10, 12, "-03:00"},
        {"SP", 2015, 2, 22, 12, "-03:00"},
        {"SP", 2017, 10, 15, 1, "-02:00"},
        {"SP", 2017, 10, 14, 23, "-03:00"},
        {"SP", 2018, 10, 21, 12, "-03:00"},
        {"SP", 2018, 11, 4, 12, "-02:00"},
        {"RS", 2019, 2, 10, 12, "-02:00"},
        {"RS", 2019, 2, 17, 12, "-03:00"},
        {"RS", 2019, 11, 10, 12, "-03:00"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(DeslocamentoUTCdaUF(c.uf, EncodeDateTime(c.ano, c.mes, c.dia, c.hora, 0, 0)),
                  c.esperado)
            << c.uf << " " << c.ano << "-" << c.mes << "-" << c.dia;
}

TEST(FusoHorario, ModosPorChamada) {
    const auto dt = EncodeDateTime(2026, 1, 12, 11, 27, 13);
    RegraFusoHorario uf;
    // The clock digits are not shifted: 11:27:13 is taken as the state's own time and just the
    // suffix depends on the state.
    EXPECT_EQ(uf.DataHoraComFuso(dt, "AM"), "2026-01-12T11:27:13-04:00");
    RegraFusoHorario fixo{ModoFusoHorario::mfFixo, "-05:00"};
    EXPECT_EQ(fixo.DataHoraComFuso(dt, "SP"), "2026-01-12T11:27:13-05:00");
    // The tests run with TZ=America/Sao_Paulo.
    RegraFusoHorario sistema{ModoFusoHorario::mfSistema};
    // AC has -05:00 by the state rule, so -03:00 here shows that this mode ignores the state.
    EXPECT_EQ(sistema.DeslocamentoUTC("AC", dt), "-03:00");
}

// Runs a piece of a test with the host's clock in another zone.
class ZonaDoHospedeiro {
  public:
    explicit ZonaDoHospedeiro(const char* tz) {
        // The old value is copied before setenv, which may invalidate the pointer getenv returned.
        if (const char* v = std::getenv("TZ")) anterior_ = v;
        setenv("TZ", tz, 1);
        // The C library may keep the zone it read earlier until tzset runs.
        tzset();
    }
    ~ZonaDoHospedeiro() {
        if (anterior_)
            setenv("TZ", anterior_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

  private:
    // Empty when TZ was not set at all, so that the destructor removes the variable instead of
    // setting it to an empty text.
    std::optional<std::string> anterior_;
};

// What the service stamps is the state's clock of the instant, whatever the
// host's zone; what it reads from an authority is the host's clock of the
// instant the authority named.
TEST(FusoHorario, HoraDaUFEHoraLocalDasRespostas) {
    // 2026-01-12 14:27:13 UTC.
    const auto instante = std::chrono::system_clock::time_point{std::chrono::seconds(1768228033)};
    const RegraFusoHorario uf;
    for (const char* host : {"UTC", "America/Sao_Paulo", "Asia/Tokyo"}) {
        SCOPED_TRACE(host);
        // Lives for one round of the loop, so the former zone is back before the next host is
        // tried.
        ZonaDoHospedeiro zona(host);
        EXPECT_EQ(uf.DataHoraComFuso(HoraLegalDaUF("SP", instante), "SP"),
                  "2026-01-12T11:27:13-03:00");
        EXPECT_EQ(uf.DataHoraComFuso(HoraLegalDaUF("AM", instante), "AM"),
                  "2026-01-12T10:27:13-04:00");
        EXPECT_EQ(uf.DataHoraComFuso(HoraLegalDaUF("AC", instante), "AC"),
                  "2026-01-12T09:27:13-05:00");
    }
    // Daylight saving while Brazil kept it: 2015-01-10 15:00 UTC was 13:00 in SP.
    const auto verao = std::chrono::system_clock::time_point{std::chrono::seconds(1420902000)};
    EXPECT_EQ(uf.DataHoraComFuso(HoraLegalDaUF("SP", verao), "SP"), "2015-01-10T13:00:00-02:00");

    const struct {
        const char* host;
        const char* texto;
        const char* local;
    } casos[] = {
        {"UTC", "2026-01-12T11:27:13-03:00", "2026-01-12 14:27:13"},
        {"UTC", "2026-01-12T10:27:13-04:00", "2026-01-12 14:27:13"},
        {"America/Sao_Paulo", "2026-01-12T10:27:13-04:00", "2026-01-12 11:27:13"},
        {"America/Sao_Paulo", "2026-01-12T14:27:13Z", "2026-01-12 11:27:13"},
        {"America/Sao_Paulo", "2026-01-12T14:27:13.250+00:00", "2026-01-12 11:27:13"},
        {"Asia/Tokyo", "2026-01-12T23:30:00-03:00", "2026-01-13 11:30:00"},
        // Without an offset the text is the clock as written.
        {"UTC", "2026-01-12T11:27:13", "2026-01-12 11:27:13"},
    };
    // The Tokyo row crosses midnight: 23:30 at -03:00 is 02:30 UTC on the 13th, and nine hours
    // more give 11:30 on the 13th.
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.host) + " " + c.texto);
        ZonaDoHospedeiro zona(c.host);
        EXPECT_EQ(platform::FormatDateTime("yyyy-mm-dd hh:nn:ss", DataHoraNoFusoLocal(c.texto)),
                  c.local);
    }
    // A text that is no date-time gives 0 and raises nothing.
    EXPECT_EQ(DataHoraNoFusoLocal("ontem"), 0);
}

}  // namespace
}  // namespace dfe

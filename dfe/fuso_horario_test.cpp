#include "dfe/fuso_horario.h"

#include <gtest/gtest.h>

namespace dfe {
namespace {

using platform::EncodeDateTime;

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
    TFusoHorario uf;
    EXPECT_EQ(uf.DataHoraComFuso(dt, "AM"), "2026-01-12T11:27:13-04:00");
    TFusoHorario fixo{TModoFusoHorario::mfFixo, "-05:00"};
    EXPECT_EQ(fixo.DataHoraComFuso(dt, "SP"), "2026-01-12T11:27:13-05:00");
    // The tests run with TZ=America/Sao_Paulo.
    TFusoHorario sistema{TModoFusoHorario::mfSistema};
    EXPECT_EQ(sistema.DeslocamentoUTC("AC", dt), "-03:00");
}

}  // namespace
}  // namespace dfe

/*
 * Makes both registrations before ExecutarSondrel runs, and that function's result becomes the
 * exit code.
 */
#include "app/familias_programa.h"
#include "tools/importer/fdk_sat_extrato_bandas_tovrin.h"
#include "tools/importer/programa_sondrel.h"

int main(int argc, char** argv) {
    app::RegistrarFamiliasPrograma();
    sondrel::RegistrarLayoutExtratoSondrel();
    return sondrel::ExecutarSondrel(argc, argv);
}

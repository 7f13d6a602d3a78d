#include "app/familias_programa.h"
#include "tools/importer/programa_sondrel.h"

int main(int argc, char** argv) {
    app::RegistrarFamiliasPrograma();
    return sondrel::ExecutarSondrel(argc, argv);
}

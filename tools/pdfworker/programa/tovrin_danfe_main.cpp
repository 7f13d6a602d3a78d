/*
 * Registers the families, then runs ExecutarDanfe on the standard streams.
 */
#include <iostream>

#include "app/familias_programa.h"
#include "tools/pdfworker/programa_danfe.h"

int main(int argc, char** argv) {
    app::RegistrarFamiliasPrograma();
    return pdfworker::ExecutarDanfe(argc, argv, std::cout, std::cerr);
}

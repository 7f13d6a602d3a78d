#pragma once
// The import tool's main program. "GERAZIP <folder>" (the switch in any
// case) packs the folder's "XMLs" and "PDFs" trees without a window, writing
// each file to `saida`; a missing folder opens the window on the packing tab
// with the error on a desktop, and without a display is an error on `erros`
// and exit code 1, so a scheduled job never waits on a dialog. Any other
// command line opens the window on the service's database.
#include <ostream>
#include <string>

namespace sondrel {

// True when the command line asks for the unattended packing.
bool ModoGeraZip(int argc, char** argv);

// The unattended packing of `pasta`; 0 when it ran, 1 otherwise.
int ExecutarGeraZip(const std::string& pasta, std::ostream& saida, std::ostream& erros);

// The whole program, after the families were registered.
int ExecutarSondrel(int argc, char** argv);

}  // namespace sondrel

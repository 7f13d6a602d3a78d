#pragma once
// The one QApplication of the test program, on the offscreen platform. It is
// made on first use and destroyed when the tests end, before the program's
// exit handlers (Qt's own statics must outlive it).
namespace sondrel {

void GarantirQApplication();

}  // namespace sondrel

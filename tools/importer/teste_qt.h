#pragma once
// The one QApplication of a test program, on the offscreen platform.
#include <QApplication>
#include <cstdlib>
#include <memory>

namespace sondrel {

inline void GarantirQApplication() {
    static int argc = 1;
    static char nome[] = "tovrin_importer_test";
    static char* argv[] = {nome, nullptr};
    static std::unique_ptr<QApplication> app;
    if (app) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    app = std::make_unique<QApplication>(argc, argv);
}

}  // namespace sondrel

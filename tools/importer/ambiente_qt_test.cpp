#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <memory>

#include "tools/importer/teste_qt.h"

namespace sondrel {

namespace {

std::unique_ptr<QApplication>& Aplicacao() {
    static std::unique_ptr<QApplication> app;
    return app;
}

class AmbienteQt : public ::testing::Environment {
  public:
    void TearDown() override { Aplicacao().reset(); }
};

[[maybe_unused]] ::testing::Environment* const kAmbienteQt =
    ::testing::AddGlobalTestEnvironment(new AmbienteQt);  // owned by GoogleTest

}  // namespace

void GarantirQApplication() {
    static int argc = 1;
    static char nome[] = "tovrin_importer_test";
    static char* argv[] = {nome, nullptr};
    if (Aplicacao()) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    Aplicacao() = std::make_unique<QApplication>(argc, argv);
}

}  // namespace sondrel

#pragma once
// Test fixture: a fresh application folder (TOVRIN_HOME) with the data
// module created in it, both removed afterwards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/util/relogio.h"
#include "service/core/dm_gerencia_filas.h"
#include "service/core/svc_dfe_util.h"
#include "tests/support/processo.h"

namespace service::teste {

class PastaAplicacao : public ::testing::Test {
  protected:
    void SetUp() override {
        pasta = testes::PastaTemporaria();
        setenv("TOVRIN_HOME", pasta.c_str(), 1);
        ConfiguraTipoTovrin(TTipoTovrin::ttvOffline);
        CriarDataModule();
    }
    void TearDown() override {
        LiberarDataModule();
        platform::DefinirRelogio(nullptr);
        ConfiguraTipoTovrin(TTipoTovrin::ttvDesconhecido);
        std::filesystem::remove_all(pasta);
        unsetenv("TOVRIN_HOME");
    }
    std::string pasta;  // ends with '/'
};

}  // namespace service::teste

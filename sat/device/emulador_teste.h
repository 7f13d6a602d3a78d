/*
 * Gives each test its own ledger file and a way to talk to an emulator library. SetUp creates the
 * folder and sets the environment variable before the test body runs, and TearDown undoes both.
 * Controle and Ultima go through Exportacao into the library, while Registro reads the state file
 * directly.
 */
#pragma once
// Test support: the emulator libraries built beside the tests, their ledger
// in a fresh folder, and their control and inspection exports.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "sat/device/registro_emulador.h"
#include "tests/support/processo.h"

namespace sat::teste {

inline std::string CaminhoEmulador(const std::string& variante = "Emulador") {
    return std::string(TOVRIN_EMULADORES_SAT) + "/" + variante + ".so";
}

inline std::string Amostra(const std::string& relativo) {
    // A file that cannot be opened gives an empty text rather than an error, and LinhasAmostra
    // then gives an empty list.
    std::ifstream f(std::string(TOVRIN_SOURCE_DIR) + "/sat/emulator/fixtures/" + relativo,
                    std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

inline std::vector<std::string> LinhasAmostra(const std::string& relativo) {
    std::vector<std::string> r;
    std::istringstream in(Amostra(relativo));
    for (std::string l; std::getline(in, l);)
        if (!l.empty()) r.push_back(l);
    return r;
}

class EmuladorTeste : public ::testing::Test {
  protected:
    void SetUp() override {
        pasta = testes::PastaTemporaria();
        registro = pasta + "registro.json";
        setenv("TOVRIN_EMULADOR_SAT_REGISTRO", registro.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("TOVRIN_EMULADOR_SAT_REGISTRO");
        std::filesystem::remove_all(pasta);
    }

    // The export of the emulator, through a handle of the test's own.
    static std::string Exportacao(const std::string& variante, const char* nome,
                                  const std::string& arg) {
        void* h = dlopen(CaminhoEmulador(variante).c_str(), RTLD_NOW | RTLD_LOCAL);
        // This text is neither "OK" nor valid JSON, so Controle fails its assertion and Ultima
        // throws while parsing.
        if (!h) return "sem biblioteca";
        auto f = reinterpret_cast<const char* (*)(const char*)>(dlsym(h, nome));
        // Copied before dlclose, since the returned text may lie in memory that goes away with the
        // library.
        std::string r = f(arg.c_str());
        dlclose(h);
        return r;
    }
    static void Controle(const std::string& comando, const std::string& variante = "Emulador") {
        // A failed ASSERT leaves only this function: the test is marked as failed, but its body
        // goes on after the call.
        ASSERT_EQ(Exportacao(variante, "EmuladorControle", comando), "OK") << comando;
    }
    static nlohmann::json Ultima(const std::string& variante = "Emulador") {
        return nlohmann::json::parse(Exportacao(variante, "EmuladorInspecao", "ultima"));
    }
    // This device's ledger, read from its files (no load of the library).
    nlohmann::json Registro(const std::string& variante = "Emulador") const {
        // Devices are keyed by library path, so a variant that is not in the file gives an empty
        // object.
        return emulador::RegistroDoArquivo(registro, CaminhoEmulador(variante));
    }

    std::string pasta;
    std::string registro;
};

}  // namespace sat::teste

#pragma once
// The built-in IBGE tables (municipios_tabela.cpp, generated).
#include <cstddef>

namespace platform::dados_ibge {

struct DadosEstado {
    int codigo;
    const char* sigla;
    const char* nome;
};

struct DadosMunicipio {
    int codigo;  // seven digits; the first two are the state's code
    const char* nome;
    int fuso;  // index into kFusos
};

extern const DadosEstado kEstados[];
extern const std::size_t kTotalEstados;
extern const char* const kFusos[];
extern const DadosMunicipio kMunicipios[];
extern const std::size_t kTotalMunicipios;

}  // namespace platform::dados_ibge

#pragma once
// Small pieces the files of the NF-e writer share.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dfe/campo_util.h"

namespace nfe {

inline constexpr const char* kConteudoInvalido = "Conteúdo inválido";
inline constexpr const char* kAlertaOcorrencias =
    "Número de ocorrências maior que o máximo permitido - Máximo ";
inline constexpr const char* kDestinatarioHomologacao =
    "NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL";
inline constexpr const char* kProdutoHomologacao =
    "NOTA FISCAL EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL";

// Layout versions are compared as written (two decimals), not as binary fractions.
inline bool MenorQue(double versao, double limite) {
    return versao < limite - 0.005;
}

// "#0.00" with a point.
inline std::string VersaoTexto(double versao) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", versao);
    return buf;
}

// The digits of a text as a number (0 when there are none).
inline long long InteiroDoTexto(const std::string& texto) {
    const std::string d = dfe::campo::Digitos(texto);
    return d.empty() || d.size() > 18 ? 0 : std::atoll(d.c_str());
}

}  // namespace nfe

#pragma once
// Modulus-11 check digits, the rule of most Brazilian registrations and keys.
#include <string_view>

namespace platform {

// Sum of each character's value (its code less '0', so letters count as in
// the alphanumeric CNPJ) times its weight; the rightmost character weighs
// `pesoInicial`, each one to its left one more, starting over at
// `pesoInicial` after `pesoFinal`.
int SomaPonderadaModulo11(std::string_view texto, int pesoInicial = 2, int pesoFinal = 9);

// 11 minus the remainder of that sum by 11; 0 when the remainder is 0 or 1.
int Modulo11(std::string_view texto, int pesoInicial = 2, int pesoFinal = 9);

}  // namespace platform

/*
 * Weighs the characters from the right end, then turns the sum's remainder into a check digit.
 */
#include "platform/util/modulo11.h"

namespace platform {

int SomaPonderadaModulo11(std::string_view texto, int pesoInicial, int pesoFinal) {
    int soma = 0;
    int peso = pesoInicial;
    for (auto it = texto.rbegin(); it != texto.rend(); ++it) {
        soma += (static_cast<unsigned char>(*it) - '0') * peso;
        peso = peso >= pesoFinal ? pesoInicial : peso + 1;
    }
    return soma;
}

int Modulo11(std::string_view texto, int pesoInicial, int pesoFinal) {
    const int resto = SomaPonderadaModulo11(texto, pesoInicial, pesoFinal) % 11;
    // With the default weights "12" sums 2*2 + 1*3 = 7, giving 4.
    return resto < 2 ? 0 : 11 - resto;
}

}  // namespace platform

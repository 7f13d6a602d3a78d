/*
 * Validates bar-code numbers in two stages and reports the outcome as text, empty for success and
 * a Portuguese reason otherwise. The first stage trims the input, checks characters and length,
 * and recomputes the check digit. The second runs the first, reduces the number to its three
 * prefix digits and searches a table of ranges.
 */
#include "platform/util/gtin.h"

#include "platform/util/acentos.h"
#include "platform/util/digitos.h"

namespace platform {

namespace {

// Both ends are inclusive; a range such as {383, 383} holds a single prefix.
struct Faixa {
    int de, ate;
};

// GS1 prefixes of the member organisations, GS1 Global Office, ISSN and ISBN
// (first three digits of the GTIN-13 form).
constexpr Faixa kPrefixosValidos[] = {
    {0, 19},    {30, 39},   {60, 139},  {300, 380}, {383, 383}, {385, 385}, {387, 387}, {389, 390},
    {400, 440}, {450, 471}, {474, 509}, {520, 521}, {528, 531}, {535, 535}, {539, 549}, {560, 560},
    {569, 579}, {590, 590}, {594, 594}, {599, 601}, {603, 606}, {608, 609}, {611, 611}, {613, 613},
    {615, 632}, {640, 649}, {680, 681}, {690, 709}, {729, 746}, {750, 750}, {754, 755}, {759, 771},
    {773, 773}, {775, 775}, {777, 780}, {784, 784}, {786, 786}, {789, 790}, {800, 850}, {858, 860},
    {865, 865}, {867, 881}, {883, 885}, {888, 888}, {890, 890}, {893, 894}, {896, 896}, {899, 919},
    {930, 951}, {955, 955}, {958, 969}, {977, 979},
};

bool PrefixoValido(int prefixo) {
    for (const auto& f : kPrefixosValidos)
        if (prefixo >= f.de && prefixo <= f.ate) return true;
    return false;
}

}  // namespace

// Expects digits only. For 789100031550 the weighted sum is 73, so the result is 10 - 3 = 7.
int DigitoGTIN(std::string_view semDigito) {
    int soma = 0;
    int peso = 3;
    for (auto it = semDigito.rbegin(); it != semDigito.rend(); ++it) {
        soma += (*it - '0') * peso;
        peso = peso == 3 ? 1 : 3;
    }
    // The outer remainder turns 10 into 0 when the sum is a multiple of ten.
    return (10 - soma % 10) % 10;
}

std::string VerificarGTIN(std::string_view gtin) {
    const std::string s = Aparar(gtin);
    if (!EhNumerico(s)) return "Código GTIN inválido, o código GTIN deve conter somente números.";
    if (s.size() != 8 && s.size() != 12 && s.size() != 13 && s.size() != 14)
        return "Código GTIN inválido, o código GTIN deve ter 8, 12, 13 ou 14 caracteres.";
    if (DigitoGTIN(std::string_view(s).substr(0, s.size() - 1)) != s.back() - '0')
        return "Código GTIN inválido.";
    return "";
}

std::string VerificarPrefixoGTIN(std::string_view gtin) {
    std::string erro = VerificarGTIN(gtin);
    // Past this point the text has digits only and a supported length, which substr and stoi below
    // rely on.
    if (!erro.empty()) return erro;
    std::string s = Aparar(gtin);
    if (s.size() == 8) {
        // GTIN-8 numbers starting with 0 or 2 are for restricted circulation.
        if (s[0] == '0' || s[0] == '2') return "Prefixo do código GTIN inválido.";
    } else if (s.size() == 12) {
        // Padding aligns the prefix: 036000291452 is looked up as 003.
        s = "0" + s;
    } else if (s.size() == 14) {
        s = s.substr(1);  // the packaging indicator
    }
    if (!PrefixoValido(std::stoi(s.substr(0, 3)))) return "Prefixo do código GTIN inválido.";
    return "";
}

}  // namespace platform

/*
 * Validates CNPJ and CPF numbers by recomputing their check digits, and lays them out for display.
 * The checks strip the mask, then test length, characters, repeated digits and check digits in
 * that order, so the first failure decides the message. Formatting does not validate.
 */
#include "platform/util/cnpj_cpf.h"

#include "platform/util/acentos.h"
#include "platform/util/digitos.h"
#include "platform/util/modulo11.h"

namespace platform {

namespace {

std::string SemMascara(std::string_view texto) {
    std::string out;
    for (char c : Aparar(texto))
        if (c != '.' && c != '/' && c != '-') out += c;
    return out;
}

bool Alfanumerico(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

std::string DigitosCNPJ(std::string_view base12) {
    std::string s(base12);
    s += static_cast<char>('0' + Modulo11(s));
    // The second digit is computed over the base with the first one already appended, so these two
    // lines cannot be swapped or merged.
    s += static_cast<char>('0' + Modulo11(s));
    return s.substr(s.size() - 2);
}

std::string DigitosCPF(std::string_view base9) {
    std::string s(base9);
    s += static_cast<char>('0' + Modulo11(s, 2, 11));
    s += static_cast<char>('0' + Modulo11(s, 2, 11));
    return s.substr(s.size() - 2);
}

std::string VerificarCNPJ(std::string_view cnpj) {
    const std::string s = SemMascara(cnpj);
    if (s.size() != 14) return "CNPJ deve ter 14 caracteres.";
    for (char c : s)
        if (!Alfanumerico(c)) return "CNPJ deve conter somente letras e dígitos.";
    // All zeros would satisfy the check-digit arithmetic, so it is refused separately.
    if (s == std::string(14, '0')) return "CNPJ inválido.";
    // Letters in the last two places passed the character test above; here they get the check
    // digit message.
    if (!EhNumerico(s.substr(12)) || DigitosCNPJ(s.substr(0, 12)) != s.substr(12))
        return "Dígito verificador do CNPJ inválido.";
    return "";
}

std::string VerificarCPF(std::string_view cpf) {
    const std::string s = SemMascara(cpf);
    if (s.size() != 11) return "CPF deve ter 11 dígitos.";
    if (!EhNumerico(s)) return "CPF deve conter somente dígitos.";
    // A repeated digit, as in 11111111111, also yields matching check digits. The length test
    // above makes s[0] valid.
    if (s == std::string(11, s[0])) return "CPF inválido.";
    if (DigitosCPF(s.substr(0, 9)) != s.substr(9)) return "Dígito verificador do CPF inválido.";
    return "";
}

std::string VerificarCNPJouCPF(std::string_view documento) {
    // The length is taken without the mask, so "529.982.247-25" counts as 11.
    return SemMascara(documento).size() == 11 ? VerificarCPF(documento) : VerificarCNPJ(documento);
}

std::string FormatarCNPJ(std::string_view cnpj) {
    const std::string s = PreencherEsquerda(SomenteLetrasENumeros(cnpj), 14);
    return s.substr(0, 2) + "." + s.substr(2, 3) + "." + s.substr(5, 3) + "/" + s.substr(8, 4) +
           "-" + s.substr(12, 2);
}

std::string FormatarCPF(std::string_view cpf) {
    const std::string s = PreencherEsquerda(SomenteNumeros(cpf), 11);
    return s.substr(0, 3) + "." + s.substr(3, 3) + "." + s.substr(6, 3) + "-" + s.substr(9, 2);
}

std::string FormatarCNPJouCPF(std::string_view documento) {
    const std::string s = SomenteLetrasENumeros(documento);
    if (s.size() == 11) return FormatarCPF(s);
    if (s.size() == 14) return FormatarCNPJ(s);
    return std::string(documento);
}

}  // namespace platform

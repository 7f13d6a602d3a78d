#pragma once
// CNPJ and CPF: check digits and display forms. The CNPJ may be the numeric
// one or the alphanumeric form (twelve letters or digits and two numeric
// check digits, each character counting as its code less 48).
//
// The Verificar... functions give the empty text for a valid value and the
// reason otherwise. The mask characters ". / -" and outer blanks are ignored.
#include <string>
#include <string_view>

namespace platform {

std::string VerificarCNPJ(std::string_view cnpj);
std::string VerificarCPF(std::string_view cpf);
// By length: 11 characters are a CPF, anything else a CNPJ.
std::string VerificarCNPJouCPF(std::string_view documento);

// The two check digits of a CNPJ base of twelve letters or digits, or of a
// CPF base of nine digits.
std::string DigitosCNPJ(std::string_view base12);
std::string DigitosCPF(std::string_view base9);

// 00.000.000/0000-00 and 000.000.000-00 (padded with zeros on the left);
// FormatarCNPJouCPF keeps a text of another length unchanged.
std::string FormatarCNPJ(std::string_view cnpj);
std::string FormatarCPF(std::string_view cpf);
std::string FormatarCNPJouCPF(std::string_view documento);

}  // namespace platform

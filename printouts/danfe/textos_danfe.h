#pragma once
// Masks and text pieces every DANFE layout prints the same way.
#include <string>

#include "nfe/model/nfe.h"

namespace printouts {

// 99999-999; empty for 0.
std::string FormatarCEP(int cep);
// (99)9999-9999 or (99)99999-9999 by the number of digits; other lengths unchanged.
std::string FormatarFone(const std::string& fone);
// xLgr + ", " + nro (left out when "0") + " " + xCpl (when not empty), trimmed.
std::string LogradouroNumero(const nfe::TEndereco& e, const std::string& antesComplemento = " ");
// 44 digits of the Id in groups of four.
std::string ChaveFormatada(const nfe::TNFe& n);
std::string ChaveDigitos(const nfe::TNFe& n);
std::string TextoData(platform::TDateTime d);      // DD/MM/YYYY, empty for 0
std::string TextoDataHora(platform::TDateTime d);  // DD/MM/YYYY hh:nn:ss, empty for 0
// CR LF, CR or LF become "\n".
std::string QuebrasNormalizadas(const std::string& texto);

}  // namespace printouts
